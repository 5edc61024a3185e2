// win.h - the window-system interface the application is written against.
//
// The application was designed for a 32-bit desktop window system with
// overlapped windows, a message queue and a device-context drawing model.
// This header gives that model its customary names (HWND, WM_PAINT,
// PeekMessage, BitBlt, ...) so the application reads as designed, but every
// value and every line of the implementation is this layer's own.  Numbers
// are arbitrary except where the application depends on one (the internal
// timer message 0x118, the virtual-key codes, the packed DIB layout).
//
// Conventions:
//  - Results follow the model: BOOL (nonzero = success), NULL handles or 0.
//  - Integer types are fixed for LP64: LONG is 32 bits so file structures keep
//    their byte layout; WPARAM/LPARAM/LRESULT are pointer-sized.
//  - Window extra data is counted in pointer-sized slots: cbWndExtra = 4 means
//    one slot, and Get/SetWindowLong(hwnd, 0, ...) store a whole pointer.
//  - Strings are single-byte (Windows-1252) throughout.
//
// No back-end (SDL, FreeType, libpng) header is included here, so none of
// their names can collide with the application's.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t ATOM;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t INT_PTR;
typedef intptr_t LRESULT;
typedef uint32_t COLORREF;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define CALLBACK
#define WINAPI
#define APIENTRY

// Handles: distinct opaque pointer types, so a pen cannot be passed where a
// window is expected.  GDI objects share a base so SelectObject(hdc, pen)
// needs no cast; the bodies are private to the layer.
struct WindowObj;
struct DcObj;
struct MenuObj;
struct IconObj;
struct InstanceObj;
struct GlobalObj;

struct GdiObj {
    const unsigned gdi_kind;
    GdiObj(const GdiObj&) = delete;
    GdiObj& operator=(const GdiObj&) = delete;

protected:
    explicit GdiObj(unsigned kind) : gdi_kind(kind) {}
    ~GdiObj() = default;
};
struct PenObj : GdiObj {
protected:
    using GdiObj::GdiObj;
};
struct BrushObj : GdiObj {
protected:
    using GdiObj::GdiObj;
};
struct FontObj : GdiObj {
protected:
    using GdiObj::GdiObj;
};
struct BitmapObj : GdiObj {
protected:
    using GdiObj::GdiObj;
};
struct PaletteObj : GdiObj {
protected:
    using GdiObj::GdiObj;
};
struct RgnObj : GdiObj {
protected:
    using GdiObj::GdiObj;
};

typedef WindowObj* HWND;
typedef DcObj* HDC;
typedef MenuObj* HMENU;
typedef IconObj* HICON;
typedef IconObj* HCURSOR;
typedef InstanceObj* HINSTANCE;
typedef InstanceObj* HMODULE;
typedef GlobalObj* HGLOBAL;
typedef GdiObj* HGDIOBJ;
typedef PenObj* HPEN;
typedef BrushObj* HBRUSH;
typedef FontObj* HFONT;
typedef BitmapObj* HBITMAP;
typedef PaletteObj* HPALETTE;
typedef RgnObj* HRGN;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef void(CALLBACK* LINEDDAPROC)(int, int, LPARAM);

// Integer resource names (stock cursors and icons, numbered resources).
#define MAKEINTRESOURCE(i) ((LPSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p)) >> 16 == 0)

// ---------------------------------------------------------------------------
// Packing helpers

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKELONG(a, b)                                                                             \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff)))     \
                                                      << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))

// Colours: 0x00bbggrr.  The top byte marks palette-relative forms.
#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | (((DWORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000u | (DWORD)(WORD)(i)))
#define GetRValue(c) ((BYTE)((c)&0xff))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xff))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xff))
#define CLR_INVALID 0xFFFFFFFFu

// ---------------------------------------------------------------------------
// Records

struct POINT {
    LONG x, y;
};
typedef POINT* LPPOINT;
struct POINTS {
    SHORT x, y;
};
struct SIZE {
    LONG cx, cy;
};
typedef SIZE* LPSIZE;
struct RECT {
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
typedef WNDCLASS WNDCLASSA;

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};
typedef WINDOWPOS* LPWINDOWPOS;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
typedef MINMAXINFO* LPMINMAXINFO;

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
typedef OSVERSIONINFO* LPOSVERSIONINFO;

// GDI records
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};
enum { LF_FACESIZE = 32 };
struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONT* LPLOGFONT;

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRIC* LPTEXTMETRIC;

// Glyph outlines (glyphout.cpp).  The native outline is a run of polygon
// headers, each followed by its curve records, in 16.16 fixed point.
struct FIXED {
    WORD fract;
    short value;
};
struct POINTFX {
    FIXED x;
    FIXED y;
};
struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
};
typedef GLYPHMETRICS* LPGLYPHMETRICS;
struct TTPOLYGONHEADER {
    DWORD cb;  // bytes of the header and its curve records
    DWORD dwType;
    POINTFX pfxStart;
};
struct TTPOLYCURVE {
    WORD wType;
    WORD cpfx;
    POINTFX apfx[1];
};
enum : UINT { GGO_METRICS = 0, GGO_NATIVE = 2 };
enum : DWORD { TT_POLYGON_TYPE = 24 };
enum : WORD { TT_PRIM_LINE = 1, TT_PRIM_QSPLINE = 2, TT_PRIM_CSPLINE = 3 };
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
// Only the fields the program reads.
struct OUTLINETEXTMETRIC {
    UINT otmSize;
    TEXTMETRIC otmTextMetrics;
    UINT otmEMSquare;
    int otmAscent;
    int otmDescent;
    UINT otmLineGap;
};
typedef OUTLINETEXTMETRIC* LPOUTLINETEXTMETRIC;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// The packed-DIB header: 40 bytes, little-endian, as stored in files, on the
// clipboard and in workspace blocks.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER must keep its 40-byte file layout");
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");

// bmiColors holds as many entries as the header says (callers allocate the
// header and the table in one block).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;

// The BMP file header is 14 bytes on disk.  Write and read it field by field;
// never dump this struct.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
// PALETTEENTRY peFlags
enum : BYTE { PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04 };
// palPalEntry holds palNumEntries entries (allocated in one block).
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
typedef LOGPALETTE* LPLOGPALETTE;

// ---------------------------------------------------------------------------
// Messages.  Mouse and key messages are contiguous so PeekMessage ranges work;
// 0x118 is the internal timer that drives the caret.

enum : UINT {
    WM_NULL = 0x0000,

    // life of a window
    WM_CREATE = 0x0001,
    WM_NCCREATE = 0x0002,
    WM_DESTROY = 0x0003,
    WM_NCDESTROY = 0x0004,
    WM_CLOSE = 0x0005,
    WM_QUIT = 0x0006,
    WM_QUERYENDSESSION = 0x0007,
    WM_ENDSESSION = 0x0008,

    // geometry and state
    WM_MOVE = 0x0010,
    WM_SIZE = 0x0011,
    WM_WINDOWPOSCHANGING = 0x0012,
    WM_WINDOWPOSCHANGED = 0x0013,
    WM_GETMINMAXINFO = 0x0014,
    WM_SHOWWINDOW = 0x0015,
    WM_QUERYOPEN = 0x0016,
    WM_SYSCOMMAND = 0x0017,
    WM_ENABLE = 0x0018,
    WM_NCCALCSIZE = 0x0019,

    // activation, focus, capture and the pointer
    WM_ACTIVATE = 0x0020,
    WM_NCACTIVATE = 0x0021,
    WM_MOUSEACTIVATE = 0x0022,
    WM_SETFOCUS = 0x0023,
    WM_KILLFOCUS = 0x0024,
    WM_CAPTURECHANGED = 0x0025,
    WM_CANCELMODE = 0x0026,
    WM_SETCURSOR = 0x0027,
    WM_NCHITTEST = 0x0028,

    // painting
    WM_PAINT = 0x0030,
    WM_ERASEBKGND = 0x0031,
    WM_NCPAINT = 0x0032,
    WM_PAINTICON = 0x0033,
    WM_QUERYDRAGICON = 0x0034,
    WM_QUERYNEWPALETTE = 0x0035,
    WM_PALETTECHANGED = 0x0036,

    // text and fonts
    WM_SETTEXT = 0x0040,
    WM_GETTEXT = 0x0041,
    WM_GETTEXTLENGTH = 0x0042,
    WM_SETFONT = 0x0043,
    WM_GETFONT = 0x0044,

    // commands, menus, dialogs and controls
    WM_COMMAND = 0x0050,
    WM_INITMENUPOPUP = 0x0051,
    WM_INITDIALOG = 0x0052,
    WM_DRAWITEM = 0x0053,
    WM_MEASUREITEM = 0x0054,
    WM_VSCROLL = 0x0055,
    WM_HSCROLL = 0x0056,
    WM_GETDLGCODE = 0x0057,
    WM_NEXTDLGCTL = 0x0058,
    WM_COPY = 0x0059,
    WM_PASTE = 0x005A,
    WM_CUT = 0x005B,
    WM_CLEAR = 0x005C,
    WM_UNDO = 0x005D,
    WM_NOTIFY = 0x005E,

    // keyboard (contiguous)
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0103,
    WM_SYSKEYUP = 0x0104,
    WM_SYSCHAR = 0x0105,
    WM_KEYFIRST = WM_KEYDOWN,
    WM_KEYLAST = WM_SYSCHAR,

    // timers
    WM_TIMER = 0x0110,
    WM_SYSTIMER = 0x0118,

    // mouse in the client area (contiguous)
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEFIRST = WM_MOUSEMOVE,
    WM_MOUSELAST = WM_MBUTTONDBLCLK,

    // mouse over the frame (same order as the client messages)
    WM_NCMOUSEMOVE = 0x0220,
    WM_NCLBUTTONDOWN = 0x0221,
    WM_NCLBUTTONUP = 0x0222,
    WM_NCLBUTTONDBLCLK = 0x0223,
    WM_NCRBUTTONDOWN = 0x0224,
    WM_NCRBUTTONUP = 0x0225,
    WM_NCRBUTTONDBLCLK = 0x0226,
    WM_NCMBUTTONDOWN = 0x0227,
    WM_NCMBUTTONUP = 0x0228,
    WM_NCMBUTTONDBLCLK = 0x0229,

    WM_USER = 0x0400,
    WM_APP = 0x8000,
    // RegisterWindowMessage hands out 0xC000..0xFFFF.
};

// WM_ACTIVATE
enum : UINT { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_MOUSEACTIVATE results
enum : LRESULT {
    MA_ACTIVATE = 1,
    MA_ACTIVATEANDEAT = 2,
    MA_NOACTIVATE = 3,
    MA_NOACTIVATEANDEAT = 4
};
// WM_SIZE
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_SHOWWINDOW lParam
enum : LPARAM { SW_PARENTCLOSING = 1, SW_PARENTOPENING = 3 };
// WM_SYSCOMMAND (compare wParam & 0xFFF0)
enum : WPARAM {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_VSCROLL = 0xF070,
    SC_MOUSEMENU = 0xF090,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
};
// The edge of a sizing system command (SC_SIZE + edge).
enum : WPARAM {
    WMSZ_LEFT = 1,
    WMSZ_RIGHT = 2,
    WMSZ_TOP = 3,
    WMSZ_TOPLEFT = 4,
    WMSZ_TOPRIGHT = 5,
    WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7,
    WMSZ_BOTTOMRIGHT = 8,
};
// WM_NCHITTEST results
enum : LRESULT {
    HTERROR = -2,
    HTTRANSPARENT = -1,
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTMENU = 5,
    HTHSCROLL = 6,
    HTVSCROLL = 7,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTBORDER = 18,
    HTCLOSE = 20,
};
// Mouse message wParam
enum : WPARAM {
    MK_LBUTTON = 0x01,
    MK_RBUTTON = 0x02,
    MK_SHIFT = 0x04,
    MK_CONTROL = 0x08,
    MK_MBUTTON = 0x10
};

// Virtual keys: these are the codes the application tests for.
enum : int {
    VK_LBUTTON = 1,
    VK_RBUTTON = 2,
    VK_MBUTTON = 4,
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_INSERT = 45,
    VK_DELETE = 46,
    // '0'..'9' and 'A'..'Z' are their ASCII codes.
    VK_F1 = 112,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
    // A typed character with no key of its own (punctuation from text input).
    VK_PACKET = 231,
};

// ---------------------------------------------------------------------------
// Window classes and styles

enum : UINT {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0004,
    CS_OWNDC = 0x0008,
    CS_CLASSDC = 0x0010,
    CS_PARENTDC = 0x0020,
    CS_NOCLOSE = 0x0040,
    CS_SAVEBITS = 0x0080,
    CS_GLOBALCLASS = 0x0100,
};

enum : DWORD {
    WS_OVERLAPPED = 0x00000000u,
    WS_TABSTOP = 0x00000001u,
    WS_GROUP = 0x00000002u,
    WS_MAXIMIZEBOX = 0x00000004u,
    WS_MINIMIZEBOX = 0x00000008u,
    WS_THICKFRAME = 0x00000010u,
    WS_SYSMENU = 0x00000020u,
    WS_HSCROLL = 0x00000040u,
    WS_VSCROLL = 0x00000080u,
    WS_DLGFRAME = 0x00000100u,
    WS_BORDER = 0x00000200u,
    WS_CAPTION = WS_BORDER | WS_DLGFRAME,
    WS_MAXIMIZE = 0x00000400u,
    WS_CLIPCHILDREN = 0x00000800u,
    WS_CLIPSIBLINGS = 0x00001000u,
    WS_DISABLED = 0x00002000u,
    WS_VISIBLE = 0x00004000u,
    WS_MINIMIZE = 0x00008000u,
    WS_CHILD = 0x00010000u,
    WS_POPUP = 0x80000000u,
    WS_SIZEBOX = WS_THICKFRAME,
    WS_ICONIC = WS_MINIMIZE,
    WS_CHILDWINDOW = WS_CHILD,
    WS_OVERLAPPEDWINDOW =
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
    WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU,
};

enum : DWORD {
    WS_EX_DLGMODALFRAME = 0x0001u,
    WS_EX_TOPMOST = 0x0002u,
    WS_EX_TOOLWINDOW = 0x0004u,
    WS_EX_NOPARENTNOTIFY = 0x0008u,
    WS_EX_TRANSPARENT = 0x0010u,
    WS_EX_CLIENTEDGE = 0x0020u,
};

#define CW_USEDEFAULT ((int)0x80000000)

// Get/SetWindowLong indices; non-negative indices are byte offsets into the
// extra data, one pointer-sized slot per 4 bytes.
enum : int {
    GWL_WNDPROC = -4,
    GWL_HINSTANCE = -6,
    GWL_HWNDPARENT = -8,
    GWL_ID = -12,
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GWL_USERDATA = -21,
    GWLP_WNDPROC = GWL_WNDPROC,
    GWLP_HINSTANCE = GWL_HINSTANCE,
    GWLP_ID = GWL_ID,
    GWLP_USERDATA = GWL_USERDATA,
};
enum : int {
    GCL_MENUNAME = -8,
    GCL_HBRBACKGROUND = -10,
    GCL_HCURSOR = -12,
    GCL_HICON = -14,
    GCL_CBWNDEXTRA = -18,
    GCL_WNDPROC = -24,
    GCL_STYLE = -26,
    GCLP_HBRBACKGROUND = GCL_HBRBACKGROUND,
    GCLP_HCURSOR = GCL_HCURSOR,
    GCLP_HICON = GCL_HICON,
};

// GetWindow
enum : UINT {
    GW_HWNDFIRST = 0,
    GW_HWNDLAST = 1,
    GW_HWNDNEXT = 2,
    GW_HWNDPREV = 3,
    GW_OWNER = 4,
    GW_CHILD = 5
};

// ShowWindow commands
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_NORMAL = SW_SHOWNORMAL,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_MAXIMIZE = SW_SHOWMAXIMIZED,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

// SetWindowPos
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOREDRAW = 0x0008,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOCOPYBITS = 0x0100,
    SWP_NOOWNERZORDER = 0x0200,
    SWP_NOSENDCHANGING = 0x0400,
    // Set by the layer in WM_WINDOWPOSCHANGED when the client area kept its
    // size or position; the default procedure then sends no WM_SIZE/WM_MOVE.
    SWP_NOCLIENTSIZE = 0x0800,
    SWP_NOCLIENTMOVE = 0x1000,
    SWP_DRAWFRAME = SWP_FRAMECHANGED,
};
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(intptr_t{1});
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t{-1});
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t{-2});

// WINDOWPLACEMENT flags
enum : UINT { WPF_SETMINPOSITION = 0x0001, WPF_RESTORETOMAXIMIZED = 0x0002 };

// RedrawWindow-style flags of ScrollWindowEx
enum : UINT { SW_SCROLLCHILDREN = 0x0001, SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004 };
// Scroll bars
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// PeekMessage
enum : UINT { PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002 };
// GetQueueStatus
enum : UINT {
    QS_KEY = 0x0001,
    QS_MOUSEMOVE = 0x0002,
    QS_MOUSEBUTTON = 0x0004,
    QS_POSTMESSAGE = 0x0008,
    QS_TIMER = 0x0010,
    QS_PAINT = 0x0020,
    QS_SENDMESSAGE = 0x0040,
    QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON,
    QS_INPUT = QS_MOUSE | QS_KEY,
    QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT,
    QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE,
};

// System metrics
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN,
    SM_CXVSCROLL,
    SM_CYHSCROLL,
    SM_CYCAPTION,
    SM_CXBORDER,
    SM_CYBORDER,
    SM_CXDLGFRAME,
    SM_CYDLGFRAME,
    SM_CXFRAME,
    SM_CYFRAME,
    SM_CXICON,
    SM_CYICON,
    SM_CXCURSOR,
    SM_CYCURSOR,
    SM_CYMENU,
    SM_CXSIZE,
    SM_CYSIZE,
    SM_CXMIN,
    SM_CYMIN,
    SM_CXMINTRACK,
    SM_CYMINTRACK,
    SM_CXDOUBLECLK,
    SM_CYDOUBLECLK,
    SM_CXICONSPACING,
    SM_CYICONSPACING,
    SM_CXFULLSCREEN,
    SM_CYFULLSCREEN,
    SM_CXMAXIMIZED,
    SM_CYMAXIMIZED,
    SM_CMOUSEBUTTONS,
    SM_CXSIZEFRAME = SM_CXFRAME,
    SM_CYSIZEFRAME = SM_CYFRAME,
    SM_CXFIXEDFRAME = SM_CXDLGFRAME,
    SM_CYFIXEDFRAME = SM_CYDLGFRAME,
};

// System colours
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND,
    COLOR_ACTIVECAPTION,
    COLOR_INACTIVECAPTION,
    COLOR_MENU,
    COLOR_WINDOW,
    COLOR_WINDOWFRAME,
    COLOR_MENUTEXT,
    COLOR_WINDOWTEXT,
    COLOR_CAPTIONTEXT,
    COLOR_ACTIVEBORDER,
    COLOR_INACTIVEBORDER,
    COLOR_APPWORKSPACE,
    COLOR_HIGHLIGHT,
    COLOR_HIGHLIGHTTEXT,
    COLOR_BTNFACE,
    COLOR_BTNSHADOW,
    COLOR_GRAYTEXT,
    COLOR_BTNTEXT,
    COLOR_INACTIVECAPTIONTEXT,
    COLOR_BTNHIGHLIGHT,
    COLOR_3DDKSHADOW,
    COLOR_3DLIGHT,
    COLOR_INFOTEXT,
    COLOR_INFOBK,
    COLOR_DESKTOP = COLOR_BACKGROUND,
    COLOR_3DFACE = COLOR_BTNFACE,
    COLOR_3DSHADOW = COLOR_BTNSHADOW,
    COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT,
    COLOR_COUNT = 25,
};

// Stock cursors and icons
#define IDC_ARROW MAKEINTRESOURCE(0x7F01)
#define IDC_IBEAM MAKEINTRESOURCE(0x7F02)
#define IDC_WAIT MAKEINTRESOURCE(0x7F03)
#define IDC_CROSS MAKEINTRESOURCE(0x7F04)
#define IDC_SIZEALL MAKEINTRESOURCE(0x7F05)
#define IDC_NO MAKEINTRESOURCE(0x7F06)
#define IDC_SIZENWSE MAKEINTRESOURCE(0x7F07)
#define IDC_SIZENESW MAKEINTRESOURCE(0x7F08)
#define IDC_SIZEWE MAKEINTRESOURCE(0x7F09)
#define IDC_SIZENS MAKEINTRESOURCE(0x7F0A)
#define IDI_APPLICATION MAKEINTRESOURCE(0x7F10)
// The system's own bitmaps (LoadBitmap with a null instance).
#define OBM_RESTORE MAKEINTRESOURCE(0x7F20)

// Dialog results (the dialog templates use 1 and 2)
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// MessageBeep / MessageBox types
enum : UINT {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_ICONHAND = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONASTERISK = 0x0040,
    MB_ICONERROR = MB_ICONHAND,
    MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONINFORMATION = MB_ICONASTERISK,
    MB_DEFBUTTON1 = 0x0000,
    MB_DEFBUTTON2 = 0x0100,
    MB_DEFBUTTON3 = 0x0200,
};

// ---------------------------------------------------------------------------
// GDI constants

enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    HOLLOW_BRUSH = NULL_BRUSH,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17,
};

enum : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6
};
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int {
    R2_BLACK = 1,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOP = 11,
    R2_COPYPEN = 13,
    R2_WHITE = 16,
};
// Raster operations of BitBlt/StretchBlt.
enum : DWORD {
    SRCCOPY = 0x00CC0020u,
    SRCINVERT = 0x00660046u,
    DSTINVERT = 0x00550009u,
    BLACKNESS = 0x00000042u,
    WHITENESS = 0x00FF0062u,
};
enum : int {
    BLACKONWHITE = 1,
    WHITEONBLACK = 2,
    COLORONCOLOR = 3,
    HALFTONE = 4,
    STRETCH_DELETESCANS = COLORONCOLOR
};

enum : UINT { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };
enum : DWORD { CBM_INIT = 4 };

// GetDeviceCaps
enum : int {
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMCOLORS = 24,
    RASTERCAPS = 38,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
    NUMRESERVED = 106,
    COLORRES = 108,
};
// GetClipBox results
enum : int { NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int {
    RC_BITBLT = 0x0001,
    RC_PALETTE = 0x0100,
    RC_DI_BITMAP = 0x0080,
    RC_STRETCHBLT = 0x0800
};

// Fonts
enum : int {
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_HEAVY = 900,
};
enum : BYTE {
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50,
};
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255 };
enum : BYTE {
    OUT_DEFAULT_PRECIS = 0,
    CLIP_DEFAULT_PRECIS = 0,
    DEFAULT_QUALITY = 0,
    PROOF_QUALITY = 2
};
// tmPitchAndFamily bit: set for a proportional font.
enum : BYTE { TMPF_VARIABLE_PITCH = 0x01 };

// ExtTextOut and DrawText
enum : UINT { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };
enum : UINT {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_EXPANDTABS = 0x0040,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
};

// Version query
enum : DWORD { VER_PLATFORM_WIN32s = 0, VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2 };

// ---------------------------------------------------------------------------
// Menus

enum : UINT {
    MF_STRING = 0x0000,
    MF_BYCOMMAND = 0x0000,
    MF_ENABLED = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_BITMAP = 0x0004,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_BYPOSITION = 0x0400,
    MF_SEPARATOR = 0x0800,
    MF_RIGHTJUSTIFY = 0x4000,  // this item and the ones after it sit at the right end of the bar
    MF_HELP = MF_RIGHTJUSTIFY,
};
enum : UINT {
    TPM_LEFTALIGN = 0x0000,
    TPM_TOPALIGN = 0x0000,
    TPM_LEFTBUTTON = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_CENTERALIGN = 0x0004,
    TPM_RIGHTALIGN = 0x0008,
    TPM_BOTTOMALIGN = 0x0020,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};

// ---------------------------------------------------------------------------
// Dialogs and controls

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Dialog styles (with the window styles of the template; bits 17 and up).
inline constexpr DWORD DS_MODALFRAME = 0x00020000u;
inline constexpr DWORD DS_CENTER = 0x00040000u;
// Get/SetWindowLong index of a dialog: the result of the message being handled.
enum : int {
    DWLP_MSGRESULT = -40,
    DWL_MSGRESULT = DWLP_MSGRESULT,
    DWLP_DLGPROC = -41,
    DWLP_USER = -42
};
// WM_GETDLGCODE results
enum : LRESULT {
    DLGC_WANTARROWS = 0x0001,
    DLGC_WANTTAB = 0x0002,
    DLGC_WANTALLKEYS = 0x0004,
    DLGC_HASSETSEL = 0x0008,
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_RADIOBUTTON = 0x0040,
    DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100,
    DLGC_BUTTON = 0x2000,
};
// DM_GETDEFID answers with this in the high word when a default exists.
enum : UINT { DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1 };
enum : WORD { DC_HASDEFID = 0x534B };

// Control styles live in bits 17 to 30, clear of the window styles, so a
// control's style word holds both without collisions.
inline constexpr DWORD SS_LEFT = 0x00000000u;
inline constexpr DWORD SS_CENTER = 0x00020000u;
inline constexpr DWORD SS_RIGHT = 0x00040000u;
inline constexpr DWORD SS_NOPREFIX = 0x01000000u;

inline constexpr DWORD BS_PUSHBUTTON = 0x00000000u;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x00020000u;
inline constexpr DWORD BS_CHECKBOX = 0x00040000u;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x00060000u;
inline constexpr DWORD BS_RADIOBUTTON = 0x00080000u;
inline constexpr DWORD BS_GROUPBOX = 0x000E0000u;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x00120000u;
inline constexpr DWORD BS_OWNERDRAW = 0x00160000u;
inline constexpr DWORD BS_TYPEMASK = 0x001E0000u;

inline constexpr DWORD ES_LEFT = 0x00000000u;
inline constexpr DWORD ES_MULTILINE = 0x00080000u;
inline constexpr DWORD ES_AUTOVSCROLL = 0x00800000u;
inline constexpr DWORD ES_AUTOHSCROLL = 0x01000000u;
inline constexpr DWORD ES_READONLY = 0x10000000u;
inline constexpr DWORD ES_WANTRETURN = 0x20000000u;
inline constexpr DWORD ES_NUMBER = 0x40000000u;

inline constexpr DWORD LBS_NOTIFY = 0x00020000u;
inline constexpr DWORD LBS_SORT = 0x00040000u;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x00200000u;
inline constexpr DWORD LBS_HASSTRINGS = 0x00800000u;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x10000000u;
inline constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;

inline constexpr DWORD UDS_WRAP = 0x00020000u;
inline constexpr DWORD UDS_SETBUDDYINT = 0x00040000u;
inline constexpr DWORD UDS_AUTOBUDDY = 0x00200000u;

// Control notifications (HIWORD of WM_COMMAND's wParam)
enum : WORD {
    BN_CLICKED = 0,
    BN_DOUBLECLICKED = 5,
    EN_CHANGE = 0x0300,
    EN_MAXTEXT = 0x0501,
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2,
};

// Button, edit and list-box messages
enum : UINT {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_GETSTATE = 0x00F2,
    BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,

    EM_GETSEL = 0x00B0,
    EM_SETSEL = 0x00B1,
    EM_SCROLLCARET = 0x00B7,
    EM_GETMODIFY = 0x00B8,
    EM_SETMODIFY = 0x00B9,
    EM_GETLINECOUNT = 0x00BA,
    EM_LINEINDEX = 0x00BB,
    EM_LINELENGTH = 0x00C1,
    EM_REPLACESEL = 0x00C2,
    EM_LIMITTEXT = 0x00C5,
    EM_SETLIMITTEXT = EM_LIMITTEXT,
    EM_GETLIMITTEXT = 0x00D5,
    EM_SETREADONLY = 0x00CF,

    LB_ADDSTRING = 0x0180,
    LB_INSERTSTRING = 0x0181,
    LB_DELETESTRING = 0x0182,
    LB_SELITEMRANGE = 0x0183,
    LB_RESETCONTENT = 0x0184,
    LB_SETSEL = 0x0185,
    LB_SETCURSEL = 0x0186,
    LB_GETSEL = 0x0187,
    LB_GETCURSEL = 0x0188,
    LB_GETTEXT = 0x0189,
    LB_GETTEXTLEN = 0x018A,
    LB_GETCOUNT = 0x018B,
    LB_SELECTSTRING = 0x018C,
    LB_GETTOPINDEX = 0x018E,
    LB_FINDSTRING = 0x018F,
    LB_GETSELCOUNT = 0x0190,
    LB_GETSELITEMS = 0x0191,
    LB_SETTOPINDEX = 0x0197,
    LB_GETITEMRECT = 0x0198,
    LB_GETITEMDATA = 0x0199,
    LB_SETITEMDATA = 0x019A,
    LB_SETCARETINDEX = 0x019E,
    LB_GETCARETINDEX = 0x019F,
    LB_SETITEMHEIGHT = 0x01A0,
    LB_GETITEMHEIGHT = 0x01A1,
    LB_FINDSTRINGEXACT = 0x01A2,
};
enum : LRESULT { LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2 };
enum : UINT { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_PUSHED = 4, BST_FOCUS = 8 };

// Owner-drawn controls
enum : UINT { ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : UINT {
    ODS_SELECTED = 0x0001,
    ODS_GRAYED = 0x0002,
    ODS_DISABLED = 0x0004,
    ODS_CHECKED = 0x0008,
    ODS_FOCUS = 0x0010
};

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

// WM_NOTIFY
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
typedef NMHDR* LPNMHDR;

// The up-down (spin) control: two arrows that step a position through a
// range, optionally shown in a buddy edit field, faster while held.
#define UPDOWN_CLASS "msctls_updown32"
struct UDACCEL {
    UINT nSec;  // after this many seconds of holding ...
    UINT nInc;  // ... the position steps by this much
};
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
typedef NMUPDOWN* LPNMUPDOWN;
enum : UINT {
    UDM_SETRANGE = WM_USER + 101,
    UDM_GETRANGE = WM_USER + 102,
    UDM_SETPOS = WM_USER + 103,
    UDM_GETPOS = WM_USER + 104,
    UDM_SETBUDDY = WM_USER + 105,
    UDM_GETBUDDY = WM_USER + 106,
    UDM_SETACCEL = WM_USER + 107,
    UDM_GETACCEL = WM_USER + 108,
    UDM_SETRANGE32 = WM_USER + 111,
    UDM_GETRANGE32 = WM_USER + 112,
    UDM_SETPOS32 = WM_USER + 113,
    UDM_GETPOS32 = WM_USER + 114,
};
// Notification codes are negative numbers in the unsigned code field.
enum : UINT { UDN_DELTAPOS = (UINT)(0U - 722U) };

// ---------------------------------------------------------------------------
// Common dialogs

enum : DWORD {
    OFN_READONLY = 0x00000001u,
    OFN_OVERWRITEPROMPT = 0x00000002u,
    OFN_HIDEREADONLY = 0x00000004u,
    OFN_NOCHANGEDIR = 0x00000008u,
    OFN_PATHMUSTEXIST = 0x00000800u,
    OFN_FILEMUSTEXIST = 0x00001000u,
};

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR
    lpstrFilter;  // pairs of description and pattern, each NUL-terminated, ending with an empty one
    LPSTR lpstrCustomFilter;  // unused
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based, in and out
    LPSTR lpstrFile;     // in: the initial name; out: the chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;  // out: the file name without its folder (may be null)
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;     // out: where the file name starts in lpstrFile
    WORD nFileExtension;  // out: where its extension starts (0 without one)
    LPCSTR lpstrDefExt;   // appended (with a dot) to a name typed without extension
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};
typedef OPENFILENAME* LPOPENFILENAME;

typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
enum : DWORD {
    CF_SCREENFONTS = 0x00000001u,
    CF_ENABLEHOOK = 0x00000008u,
    CF_ENABLETEMPLATE = 0x00000010u,
    CF_INITTOLOGFONTSTRUCT = 0x00000040u,
    CF_TTONLY = 0x00040000u,
    CF_FORCEFONTEXIST = 0x00010000u,
};
struct CHOOSEFONT {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LPLOGFONT lpLogFont;  // in (with CF_INITTOLOGFONTSTRUCT) and out
    INT iPointSize;       // out: tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;   // sees every message first; 0 lets the dialog go on
    LPCSTR lpTemplateName;   // a registered dialog template holding the font controls
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;
    INT nSizeMin;
    INT nSizeMax;
};
typedef CHOOSEFONT* LPCHOOSEFONT;
// The font dialog's own controls: face, style and size lists, the sample.
enum : int { kFontFaceList = 1136, kFontStyleList = 1137, kFontSizeList = 1138,
             kFontSample = 1092 };

// Path pieces of _splitpath/_makepath; buffers of these sizes always suffice.
enum : int { _MAX_PATH = 4096, _MAX_DRIVE = 3, _MAX_DIR = 4096, _MAX_FNAME = 256, _MAX_EXT = 256 };

// ---------------------------------------------------------------------------
// Start-up of the layer (not part of the classic interface)

enum class PlatformBackend { Headless, Display };
enum class PlatformProfile { AsGiven, ConfigFolder, Memory, File };

struct PlatformOptions {
    PlatformBackend backend = PlatformBackend::Headless;
    int width = 0;   // 0: the back end's default (headless 1024 x 768,
    int height = 0;  //    display 1280 x 800, or BRONT_SCREEN=WxH)
    // The headless program reads its input script from standard input: plain
    // lines are typed, lines starting with '@' are directives, and at the end
    // of the input the main window is asked to close.
    bool script_stdin = false;
    // Where the program's own profile file lives (a name in the program's
    // folder): as given, in $XDG_CONFIG_HOME/bront/, in memory for the run
    // only, or in settings_file.
    PlatformProfile profile = PlatformProfile::AsGiven;
    const char* settings_file = nullptr;
    // An option whose value is not understood ("--screen abc"): the program
    // refuses to start, as for an unknown option.
    const char* bad_option = nullptr;
};

// The smallest and largest screen "--screen WxH" takes: below the minimum
// the viewports have no room to draw in.
constexpr int PlatformMinScreenWidth = 320;
constexpr int PlatformMinScreenHeight = 240;
constexpr int PlatformMaxScreenSide = 16384;

// Picks the back end for a program run: "--headless" forces the headless
// one, otherwise the display one when DISPLAY or WAYLAND_DISPLAY is set.
// "--screen WxH" sets the screen size (a value that is not two decimal
// numbers in range is named in bad_option).  "--settings FILE" names the
// settings file; without it a display run keeps its settings in
// $XDG_CONFIG_HOME/bront/ and a headless run in memory only.  Recognised
// arguments are removed from argv.
PlatformOptions PlatformOptionsFromArgs(int* argc, char** argv);
// Brings the layer up: fonts, the screen, the back end.  FALSE with a message
// on stderr when something essential (a font, the display) is missing.
BOOL PlatformInit(const PlatformOptions& options);
// Frees every window, DC, GDI object and font without sending messages.
void PlatformShutdown();
// The program's instance handle (prints as a stable decimal).
HINSTANCE PlatformInstance();
// Mirrors console text to standard output in the headless program; nothing
// in the display back end.
void EchoToStdout(const char* text);
// A command run from the command line has ended: in the headless program a
// scripted message-box or file answer it left unused is stale, and is
// reported and dropped rather than kept for a later, unrelated question.
void ScriptCommandEnded(const char* command);

// ---------------------------------------------------------------------------
// Windows (window.cpp)

ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR name, WNDCLASS* wc);
int GetClassName(HWND hwnd, LPSTR buffer, int size);
LONG_PTR GetClassLong(HWND hwnd, int index);
LONG_PTR SetClassLong(HWND hwnd, int index, LONG_PTR value);
inline LONG_PTR GetClassLongPtr(HWND hwnd, int index)
{
    return GetClassLong(hwnd, index);
}
inline LONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    return SetClassLong(hwnd, index, value);
}

HWND CreateWindowEx(DWORD exstyle, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                    LPVOID param);
inline HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                         LPVOID param)
{
    return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu_or_id,
                          instance, param);
}
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
inline LONG_PTR GetWindowLong(HWND hwnd, int index)
{
    return GetWindowLongPtr(hwnd, index);
}
inline LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value)
{
    return SetWindowLongPtr(hwnd, index, value);
}

BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);

HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDesktopWindow();
int GetDlgCtrlID(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
HANDLE BeginDeferWindowPos(int count);
HANDLE DeferWindowPos(HANDLE batch, HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                      UINT flags);
BOOL EndDeferWindowPos(HANDLE batch);
BOOL BringWindowToTop(HWND hwnd);

BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
UINT ArrangeIconicWindows(HWND parent);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exstyle);
int GetSystemMetrics(int index);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip,
                   void* update_region, LPRECT update, UINT flags);
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);

// ---------------------------------------------------------------------------
// Rectangles (region.cpp).  Rectangles are half-open: [left, right) x [top, bottom).

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);

// ---------------------------------------------------------------------------
// Messages and time (queue.cpp)

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
// Blocks until a message may be waiting or ms milliseconds have passed; the
// timed loops use it between polls to spare the processor.
void MsgWaitTimeout(DWORD ms);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessage(DWORD thread, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int code);
DWORD GetQueueStatus(UINT flags);
DWORD GetMessagePos();
LONG GetMessageTime();
UINT RegisterWindowMessage(LPCSTR name);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
DWORD GetTickCount();
DWORD GetCurrentThreadId();

// ---------------------------------------------------------------------------
// Input (input.cpp)

HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetCursorPos(LPPOINT point);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(LPRECT rect);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
BOOL DestroyCursor(HCURSOR cursor);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
UINT GetCaretBlinkTime();
UINT GetDoubleClickTime();
BOOL MessageBeep(UINT type);

// ---------------------------------------------------------------------------
// Drawing (gdi.cpp)

HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HWND WindowFromDC(HDC hdc);
int GetClipBox(HDC hdc, LPRECT rect);
BOOL GdiFlush();

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
int GetObject(HGDIOBJ obj, int size, LPVOID out);
HGDIOBJ GetStockObject(int which);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int rop);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);
// Polygon regions (lasso selection).  A pixel belongs to the region when
// Polygon with the same corners would fill it: its centre (x + 0.5, y + 0.5)
// lies inside by the fill mode.  Freed with DeleteObject; never selected
// into a DC.
enum { ALTERNATE = 1, WINDING = 2 };
HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
BOOL InvertRect(HDC hdc, const RECT* rect);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop);

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage);
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* bmi,
              UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* bmi, UINT usage);
UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors);
UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors);

HPALETTE CreatePalette(const LOGPALETTE* lp);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
COLORREF GetNearestColor(HDC hdc, COLORREF color);
int GetDeviceCaps(HDC hdc, int index);

// ---------------------------------------------------------------------------
// Text (text.cpp)

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeout, DWORD charset, DWORD out_precision,
                 DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT* lf);
BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm);
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const INT* dx);
int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);

// The unhinted TrueType outline of the DC's font (a DejaVu face).  Without
// a buffer the size it needs; with one the bytes written.
UINT GetOutlineTextMetrics(HDC hdc, UINT size, LPOUTLINETEXTMETRIC otm);
// GGO_NATIVE: the outline at the font's size (design units at a height of
// minus the EM square), the byte count, 0 for a glyph without contours;
// GGO_METRICS: metrics only.  Only the identity matrix is taken.
// GDI_ERROR on failure or a buffer too small.
DWORD GetGlyphOutline(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD size, void* buffer,
                      const MAT2* mat);

// ---------------------------------------------------------------------------
// Message boxes (commdlg.cpp)

// The box's answer (IDOK, IDCANCEL, IDYES, IDNO).  Every box is logged; the
// headless back end answers from its script, or with the least destructive
// button.  A NULL caption gives "Error".
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---------------------------------------------------------------------------
// Clipboard and global memory (clipboard.cpp)

enum : UINT { CF_TEXT = 1, CF_DIB = 8 };
enum : UINT {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT
};

// Global memory blocks: only the clipboard and packed bitmaps use them.  A
// block handed to the clipboard belongs to the clipboard from then on.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// NULL (and the block unchanged) when it cannot grow or is locked.
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// NULL when freed; the block itself when it could not be (unknown, or owned
// by the clipboard).
HGLOBAL GlobalFree(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Needs the clipboard open; the clipboard takes the block.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The clipboard's own block (not to be freed); NULL when closed or absent.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// ---------------------------------------------------------------------------
// Private profile files (profile.cpp)

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                              LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// ---------------------------------------------------------------------------
// System services (system.cpp)

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetVersion();
BOOL GetVersionEx(LPOSVERSIONINFO info);
void InitCommonControls();
// The 3-D dialog control library: nothing to do, dialogs are drawn in 3-D.
BOOL Ctl3dRegister(HINSTANCE instance);
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
BOOL Ctl3dUnregister(HINSTANCE instance);

// ---------------------------------------------------------------------------
// Resources declared in code (resources.cpp; see platform/resources.h)

// A new bitmap of a registered bitmap resource, or of a system bitmap
// (OBM_RESTORE) with a null instance; the caller deletes it.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);

// ---------------------------------------------------------------------------
// Menus (menu.cpp)

HMENU CreateMenu();
HMENU CreatePopupMenu();
// A new menu bar built from a registered menu resource.
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
// Destroys a menu and its popups (a window destroys its own menu).
BOOL DestroyMenu(HMENU menu);
// Gives a top-level window a menu bar (null removes it); the old menu is
// not destroyed.  The client area shrinks or grows by the bar.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
// MF_GRAYED, MF_CHECKED, MF_POPUP, ... of an item; 0xFFFFFFFF when there is none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
// The previous state (MF_GRAYED/MF_ENABLED, MF_CHECKED/MF_UNCHECKED), or
// 0xFFFFFFFF when the item does not exist.  By command, popups are searched too.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// id_or_popup is the item's command number, or the popup's HMENU with
// MF_POPUP; with MF_BITMAP the text is the HBITMAP to show.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
// DeleteMenu destroys the popup of the removed item; RemoveMenu keeps it.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
// Shows a popup menu at a screen point and runs it.  With TPM_RETURNCMD the
// chosen command number (0 for none) is returned; otherwise the choice is
// posted to `owner` as WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* reserved_rect);

// ---------------------------------------------------------------------------
// Dialogs (dialog.cpp)

// Runs a dialog modally: the owner's top-level window is disabled, the
// dialog procedure gets WM_INITDIALOG with `param`, and the result is the
// value given to EndDialog (-1 when the template is missing).
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
inline INT_PTR DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc)
{
    return DialogBoxParam(instance, name, owner, proc, 0);
}
// A modeless dialog; the caller's loop gives its messages to IsDialogMessage.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
inline HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc)
{
    return CreateDialogParam(instance, name, owner, proc, 0);
}
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog keyboard (Tab, Enter, Escape, arrows, mnemonics) for a message
// of the dialog or its controls; TRUE when the message was used.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// The number in a control's text; *ok (when given) says whether it read as one.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Dialog units to pixels in the dialog's font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The base units of the system font: average width low, height high.
LONG GetDialogBaseUnits();

// ---------------------------------------------------------------------------
// Help (help.cpp)

// One topic of a help file: the keyword that finds it, the title the finder
// lists and the text the topic view shows.
struct HELPTOPIC {
    LPCSTR keyword;
    LPCSTR title;
    LPCSTR text;
};
enum : UINT { HELP_QUIT = 0x0002, HELP_FINDER = 0x000B, HELP_KEY = 0x0101 };
// Hands the engine the topics of the help file `file` (copied), replacing any
// it held; help files are not read from disk.  FALSE without a name.
BOOL HelpRegisterFile(LPCSTR file, const HELPTOPIC* topics, int count);
// HELP_FINDER opens the modeless help window at the file's finder; HELP_KEY
// at the topic whose keyword (the text `data` points to) matches ignoring
// letter case, or at the finder saying no topic has it; HELP_QUIT closes the
// window.  An unknown file gets a message box and FALSE.
BOOL WinHelp(HWND owner, LPCSTR file, UINT command, ULONG_PTR data);

// ---------------------------------------------------------------------------
// Common dialogs and paths (commdlg.cpp)

// Our own file dialog (or the next scripted answer headless).  FALSE for
// Cancel, a name that does not fit lpstrFile, or a refused name; the
// current directory is never changed.
BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
// The font dialog (fontdlg.cpp) over the DejaVu families, regular and
// bold, from the caller's template; FALSE for Cancel.
BOOL ChooseFont(LPCHOOSEFONT cf);
// Splits "drive:folder/name.ext" (drive letters only where written); each
// output may be null and is cut to its _MAX_ size.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// path must hold _MAX_PATH bytes; a longer result is cut.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

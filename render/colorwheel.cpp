// colorwheel.cpp - the colour wheel control and its cached ring image.
#include "render/colorwheel.h"

#include "core/globals.h"
#include "render/bmpfile.h"
#include "render/colormodel.h"
#include "render/dither.h"
#include "render/palette.h"
#include "platform/sysfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Implements a child window with a hue ring around a saturation and value square, both picked with
// the mouse. A record per window holds the colour and a 24-bit image, plus a dithered copy on
// 8-bit displays; painting copies the image and draws two markers over it. Mouse steps and
// SetColorWheelHSV erase a marker, change the record and draw again; mouse steps then call
// on_change. The ring image is cached in a file and checked against the formula before reuse. The
// class must be registered before CreateColorWheel runs.
constexpr double kSqrt2Cw = 1.4142135623730951;

// The ring's colour at image pixel (x, y); false outside the annulus.
bool RingPixelCw(const WHEELGEOMETRY& g, int x, int y, int rgb[3])
{
    const double dx = x - g.cx, dy = y - g.cy;
    const double q = dx * dx + dy * dy;
    if (!(q > g.inner * g.inner && q < g.outer * g.outer)) return false;
    const double d = std::sqrt(q);
    double bright;
    // Three pixels at each edge fade to black: with an outer radius of 64, a pixel at distance
    // 62.5 gets brightness 0.5.
    if (g.outer - d < 3.0)
        bright = (g.outer - d) / 3.0;
    else
        bright = d - g.inner < 3.0 ? (d - g.inner) / 3.0 : 1.0;
    double a = std::acos(std::clamp(dx / d, -1.0, 1.0));
    // Image rows count upwards from the bottom, so a negative dy is the lower half, where the
    // angle runs from pi to 2 pi.
    if (dy / d < 0.0) a = 2.0 * M_PI - a;
    double r, gr, b;
    HSVToRGB(a, 1.0, bright, &r, &gr, &b);
    rgb[0] = (int)(r * 255.0), rgb[1] = (int)(gr * 255.0), rgb[2] = (int)(b * 255.0);
    return true;
}

bool Is24Cw(const DIB* dib)
{
    return dib && dib->biBitCount == 24 && dib->biWidth > 0 && dib->biHeight > 0;
}

uint8_t* ImageRowCw(DIB* dib, int y)
{
    return DIBBits(dib) + (size_t)y * (size_t)DIBRowBytes(dib);
}

// Rows the cache check compares with the formula: every seventh row and the
// centre row, which crosses the ring twice whatever the size.
bool SampledRowCw(const WHEELGEOMETRY& g, int y)
{
    return y % 7 == 0 || y == (int)g.cy;
}

// Compares whole rows, so pixels off the ring must be black; an image with the square drawn in
// does not pass. In a 128-pixel wheel the rows are 0, 7 and so on up to 126, and row 64.
bool CacheMatchesRingCw(DIB* dib)
{
    WHEELGEOMETRY g;
    ColorWheelGeometry(dib->biWidth, dib->biHeight, &g);
    for (int y = 0; y < dib->biHeight; ++y) {
        if (!SampledRowCw(g, y)) continue;
        const uint8_t* row = ImageRowCw(dib, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            int want[3] = {0, 0, 0};
            RingPixelCw(g, x, y, want);
            if (row[3 * x] != want[2] || row[3 * x + 1] != want[1] || row[3 * x + 2] != want[0])
                return false;
        }
    }
    return true;
}

// Creates missing parents first by calling itself on the part before the last slash; slash > 0
// ends that at the root. EEXIST counts as success, since another process may create the folder
// between the two calls.
bool MakeFoldersCw(const std::string& folder)
{
    struct stat sb;
    if (folder.empty() || stat(folder.c_str(), &sb) == 0) return true;
    if (errno != ENOENT) return false;
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFoldersCw(folder.substr(0, slash))) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string CacheFolderCw()
{
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/bront";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/bront";
    return "";
}

// Null until CreateColorWheel has stored the record and again after WM_DESTROY, so messages at
// either end of the window's life find nothing to use.
COLORWHEEL* RecordCw(HWND hwnd)
{
    return hwnd ? (COLORWHEEL*)GetWindowLongPtr(hwnd, 0) : nullptr;
}

struct MarkerLineCw {
    int x0, y0, x1, y1;
};

// End points of the hue line, from the inner radius over 35 percent of the ring's width. Window y
// grows downwards, hence the minus for the sine. Hue 0 in a 128-pixel wheel runs from (112, 64) to
// (117, 64).
MarkerLineCw HueMarkerCw(const WHEELGEOMETRY& g, double hue)
{
    const double outer = g.inner + 0.35 * (g.outer - g.inner);
    const double c = std::cos(hue), s = std::sin(hue);
    return MarkerLineCw{(int)(g.cx + c * g.inner), (int)(g.cy - s * g.inner), (int)(g.cx + c * outer),
                        (int)(g.cy - s * outer)};
}

RECT HueMarkerBoxCw(const WHEELGEOMETRY& g, double hue)
{
    const MarkerLineCw m = HueMarkerCw(g, hue);
    return RECT{std::min(m.x0, m.x1) - 4, std::min(m.y0, m.y1) - 4, std::max(m.x0, m.x1) + 5,
                std::max(m.y0, m.y1) + 5};
}

// Saturation 1 is the left edge and value 1 the top, matching the picture drawn by DrawSVSquare.
POINT SquareMarkerCw(const WHEELGEOMETRY& g, double s, double v)
{
    return POINT{(int)(g.right - s * (g.right - g.left)), (int)(g.bottom - v * (g.bottom - g.top))};
}

RECT SquareMarkerBoxCw(const WHEELGEOMETRY& g, double s, double v)
{
    const POINT p = SquareMarkerCw(g, s, v);
    return RECT{p.x - 6, p.y - 6, p.x + 7, p.y + 7};
}

WHEELGEOMETRY GeometryOfCw(const COLORWHEEL* w)
{
    WHEELGEOMETRY g;
    ColorWheelGeometry(w->wheel->biWidth, w->wheel->biHeight, &g);
    return g;
}

void DrawHueMarkerCw(HDC hdc, const COLORWHEEL* w)
{
    const MarkerLineCw m = HueMarkerCw(GeometryOfCw(w), w->hue);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(hdc, pen);
    MoveToEx(hdc, m.x0, m.y0, nullptr);
    LineTo(hdc, m.x1, m.y1);
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void DrawSquareMarkerCw(HDC hdc, const COLORWHEEL* w)
{
    const POINT p = SquareMarkerCw(GeometryOfCw(w), w->saturation, w->value);
    HGDIOBJ old_brush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    HGDIOBJ old_pen = SelectObject(hdc, GetStockObject(BLACK_PEN));
    Ellipse(hdc, p.x - 4, p.y - 4, p.x + 5, p.y + 5);
    SelectObject(hdc, GetStockObject(WHITE_PEN));
    Ellipse(hdc, p.x - 5, p.y - 5, p.x + 6, p.y + 6);
    SelectObject(hdc, old_pen);
    SelectObject(hdc, old_brush);
}

// A marker drawn on the window now (outside painting).
void ShowMarkerCw(COLORWHEEL* w, bool hue)
{
    HDC hdc = GetDC(w->window);
    if (hue)
        DrawHueMarkerCw(hdc, w);
    else
        DrawSquareMarkerCw(hdc, w);
    ReleaseDC(w->window, hdc);
}

// Paints the marker's box without it.
void EraseMarkerCw(COLORWHEEL* w, bool hue)
{
    // Call before the record changes, because the box is worked out from the old colour.
    // UpdateWindow paints at once, so the hide flag holds for that one paint.
    const WHEELGEOMETRY g = GeometryOfCw(w);
    const RECT box = hue ? HueMarkerBoxCw(g, w->hue) : SquareMarkerBoxCw(g, w->saturation, w->value);
    int& hide = hue ? w->hide_hue_marker : w->hide_square_marker;
    hide = 1;
    InvalidateRect(w->window, &box, FALSE);
    UpdateWindow(w->window);
    hide = 0;
}

// The square painted for the current hue, and shown.
void RepaintSquareCw(COLORWHEEL* w)
{
    const WHEELGEOMETRY g = GeometryOfCw(w);
    // The dithered copy is made from the full-colour image, so the square is drawn there first.
    // The window is merely invalidated here; callers flush it or leave it to the next WM_PAINT.
    DrawSVSquare(w->wheel, w->hue);
    RECT square = {g.left, g.top, g.right, g.bottom};
    if (w->dithered && w->dithered_rows)
        OrderedDitherDIBRect(w->wheel, w->wheel_rows, w->dithered, w->dithered_rows, &square);
    InvalidateRect(w->window, &square, FALSE);
}

void DrawDIBCw(HDC hdc, const DIB* dib, HPALETTE palette)
{
    HBITMAP bitmap = DIBToBitmap(dib, palette);
    if (!bitmap) return;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(hdc, 0, 0, DIBWidth(dib), DIBHeight(dib), mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

void PaintCw(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    COLORWHEEL* w = RecordCw(hwnd);
    if (w && w->wheel) {
        HPALETTE old = CubePalette ? SelectPalette(hdc, CubePalette, FALSE) : nullptr;
        if (CubePalette) RealizePalette(hdc);
        if (w->dithered)
            DrawDIBCw(hdc, w->dithered, CubePalette);
        else
            DrawDIBCw(hdc, w->wheel, nullptr);
        if (!w->hide_hue_marker) DrawHueMarkerCw(hdc, w);
        if (!w->hide_square_marker) DrawSquareMarkerCw(hdc, w);
        if (CubePalette) SelectPalette(hdc, old ? old : (HPALETTE)GetStockObject(DEFAULT_PALETTE), TRUE);
    }
    EndPaint(hwnd, &ps);
}

// Clamping lets a drag leave the square and stick to its edge. With left 31 and right 96, x = 57
// gives a saturation of 1 - 26 / 65 = 0.6.
void SquareStepCw(COLORWHEEL* w, int x, int y)
{
    const WHEELGEOMETRY g = GeometryOfCw(w);
    EraseMarkerCw(w, false);
    x = std::clamp(x, g.left, g.right);
    y = std::clamp(y, g.top, g.bottom);
    w->saturation = 1.0 - (double)(x - g.left) / (double)(g.right - g.left);
    w->value = 1.0 - (double)(y - g.top) / (double)(g.bottom - g.top);
    ShowMarkerCw(w, false);
    if (w->on_change) w->on_change(w->hue, w->saturation, w->value);
}

void RingStepCw(COLORWHEEL* w, int x, int y)
{
    // A hue picked on black or grey would not show: the colour goes to full
    // saturation and value first.
    if (w->saturation < 0.01 || w->value < 0.01) {
        EraseMarkerCw(w, false);
        w->saturation = w->value = 1.0;
        ShowMarkerCw(w, false);
    }
    EraseMarkerCw(w, true);
    w->hue = ColorWheelHueAt(GeometryOfCw(w), x, y);
    ShowMarkerCw(w, true);
    RepaintSquareCw(w);
    UpdateWindow(w->window);
    if (w->on_change) w->on_change(w->hue, w->saturation, w->value);
}

// Takes a record at any stage of construction, since unset pointers are null from calloc.
void FreeRecordCw(COLORWHEEL* w)
{
    if (!w) return;
    free(w->wheel);
    free(w->wheel_rows);
    free(w->dithered);
    free(w->dithered_rows);
    free(w);
}

}  // namespace

// The square is the one inscribed in the ring's inner circle, shrunk to 97 percent so its corners
// stay clear of the ring. A 128 by 128 wheel has outer 64, inner 48 and half 32.92, giving left
// and top 31, right and bottom 96.
void ColorWheelGeometry(int width, int height, WHEELGEOMETRY* g)
{
    g->cx = width / 2.0;
    g->cy = height / 2.0;
    g->outer = std::min(g->cx, g->cy);
    g->inner = g->outer - g->outer / 4.0;
    g->half = g->inner * 0.97 / kSqrt2Cw;
    g->left = (int)(g->cx - g->half);
    g->top = (int)(g->cy - g->half);
    g->right = g->left + (int)(2.0 * g->half);
    g->bottom = g->top + (int)(2.0 * g->half);
}

void DrawHueRing(DIB* wheel)
{
    if (!Is24Cw(wheel)) return;
    WHEELGEOMETRY g;
    ColorWheelGeometry(wheel->biWidth, wheel->biHeight, &g);
    for (int y = 0; y < wheel->biHeight; ++y) {
        uint8_t* row = ImageRowCw(wheel, y);
        for (int x = 0; x < wheel->biWidth; ++x) {
            int rgb[3];
            if (RingPixelCw(g, x, y, rgb)) SetRowPixel(x, row, rgb[0], rgb[1], rgb[2]);
        }
    }
}

// Each row mixes linearly from the pure hue at the left to grey at the right, both at the row's
// value, so HSVToRGB runs twice a row instead of once a pixel. Rows count from the bottom, so
// value rises upwards.
void DrawSVSquare(DIB* wheel, double hue)
{
    if (!Is24Cw(wheel)) return;
    WHEELGEOMETRY g;
    ColorWheelGeometry(wheel->biWidth, wheel->biHeight, &g);
    const double side = 2.0 * g.half;
    for (int y = std::max(g.top, 0); y < g.bottom && y < wheel->biHeight; ++y) {
        const double v = (y - g.top) / side;
        double l[3], gr[3];
        HSVToRGB(hue, 1.0, v, &l[0], &l[1], &l[2]);
        HSVToRGB(hue, 0.0, v, &gr[0], &gr[1], &gr[2]);
        for (int k = 0; k < 3; ++k) l[k] *= 255.0, gr[k] *= 255.0;
        uint8_t* row = ImageRowCw(wheel, y);
        for (int x = std::max(g.left, 0); x < g.right && x < wheel->biWidth; ++x) {
            const double t = (x - g.left) / side;
            SetRowPixel(x, row, (int)(l[0] + t * (gr[0] - l[0])), (int)(l[1] + t * (gr[1] - l[1])),
                        (int)(l[2] + t * (gr[2] - l[2])));
        }
    }
}

const char* ColorWheelCachePath()
{
    static std::string path;
    path.clear();
    const std::string folder = CacheFolderCw();
    std::string name;
    if (!folder.empty() && plat::ProgramFileName(folder + "/bront1.dat", &name)) path = name;
    return path.c_str();
}

// The header is tested first, so a file of another size is not read in full. A cached image that
// fails any check is dropped, and the ring is drawn anew and saved over it. The caller frees the
// result.
DIB* LoadColorWheelDIB(int width, int height)
{
    const std::string path = ColorWheelCachePath();
    BITMAPINFOHEADER header;
    if (!path.empty() && IsBMPFile(path.c_str(), &header) && header.biWidth == width &&
        header.biHeight == height && header.biBitCount == 24) {
        DIB* dib = ReadBMPFile(path.c_str());
        if (dib && dib->biWidth == width && dib->biHeight == height && dib->biBitCount == 24 &&
            CacheMatchesRingCw(dib))
            return dib;
        free(dib);
    }
    DIB* dib = CreateDIB(width, height, 24);
    if (!dib) return nullptr;
    DrawHueRing(dib);
    // The file holds the ring alone: saving must come before CreateColorWheel adds the square, or
    // CacheMatchesRingCw would refuse it. A failed save is ignored, as the image in memory is
    // complete.
    if (!path.empty()) {
        const std::string folder = CacheFolderCw();
        if (MakeFoldersCw(folder)) WriteBMPFileQuiet(dib, path.c_str());
    }
    return dib;
}

const char* ColorWheelClassName()
{
    static char name[64];
    snprintf(name, sizeof name, "Bront Color %d Class", (int)(uintptr_t)AppInstance);
    return name;
}

int RegisterColorWheelClass()
{
    WNDCLASS wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ColorWheelProc;
    wc.cbWndExtra = 4;  // one pointer-sized slot for the record
    wc.hInstance = AppInstance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = ColorWheelClassName();
    return RegisterClass(&wc) != 0;
}

void UnregisterColorWheelClass()
{
    UnregisterClass(ColorWheelClassName(), AppInstance);
}

LRESULT CALLBACK ColorWheelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_PAINT: PaintCw(hwnd); return 0;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        ColorWheelMouseDown(hwnd, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_DESTROY:
        FreeRecordCw(RecordCw(hwnd));
        SetWindowLongPtr(hwnd, 0, 0);
        return 0;
    default: return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

// rgb is the starting colour, in [0, 1]. Null comes back for an empty rectangle or a failed
// record, wheel image or window, with everything built so far freed. Afterwards the window owns
// the record and WM_DESTROY releases it.
HWND CreateColorWheel(HWND parent, int left, int top, int right, int bottom, COLORWHEELPROC on_change,
                      const double* rgb)
{
    const int width = right - left, height = bottom - top;
    if (width < 1 || height < 1) return nullptr;
    auto* w = (COLORWHEEL*)calloc(1, sizeof(COLORWHEEL));
    if (!w) return nullptr;
    w->on_change = on_change;
    RGBToHSV(rgb[0], rgb[1], rgb[2], &w->hue, &w->saturation, &w->value);
    w->wheel = LoadColorWheelDIB(width, height);
    w->wheel_rows = w->wheel ? DIBRowTable(w->wheel) : nullptr;
    if (!w->wheel_rows) {
        FreeRecordCw(w);
        return nullptr;
    }
    DrawSVSquare(w->wheel, w->hue);
    if (DisplayBitsPerPixel() == 8) {
        w->dithered = CreateDIB(width, height, 8);
        w->dithered_rows = w->dithered ? DIBRowTable(w->dithered) : nullptr;
        if (w->dithered_rows) {
            SetDIBSystemColors(w->dithered);
            SetDIBCubeColors(w->dithered);
            OrderedDitherDIB(w->wheel, w->wheel_rows, w->dithered, w->dithered_rows);
        } else {
            // Without the copy the full-colour image is shown.
            free(w->dithered);
            w->dithered = nullptr;
        }
    }
    HWND hwnd = CreateWindow(ColorWheelClassName(), "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER,
                             left, top, width, height, parent, nullptr, AppInstance, nullptr);
    if (!hwnd) {
        FreeRecordCw(w);
        return nullptr;
    }
    w->window = hwnd;
    SetWindowLongPtr(hwnd, 0, (LONG_PTR)w);
    return hwnd;
}

COLORWHEEL* GetColorWheel(HWND wheel)
{
    return RecordCw(wheel);
}

// on_change is not called, so the dialog can set the wheel from its fields without being called
// back. Both markers are erased while the record still holds the old colour.
void SetColorWheelHSV(HWND wheel, double h, double s, double v)
{
    COLORWHEEL* w = RecordCw(wheel);
    if (!w) return;
    EraseMarkerCw(w, true);
    EraseMarkerCw(w, false);
    w->hue = h, w->saturation = s, w->value = v;
    ShowMarkerCw(w, true);
    RepaintSquareCw(w);
    ShowMarkerCw(w, false);
}

void GetColorWheelHSV(HWND wheel, double* h, double* s, double* v)
{
    COLORWHEEL* w = RecordCw(wheel);
    if (!w) return;
    *h = w->hue, *s = w->saturation, *v = w->value;
}

// Returns 1 for the square, 2 for the ring and 0 elsewhere. The square marker can hang over the
// edge, so points within 7 pixels of its centre count as the square too.
int ColorWheelPart(HWND wheel, int x, int y)
{
    COLORWHEEL* w = RecordCw(wheel);
    if (!w) return 0;
    const WHEELGEOMETRY g = GeometryOfCw(w);
    if (x > g.left && x < g.right && y > g.top && y < g.bottom) return 1;
    const POINT m = SquareMarkerCw(g, w->saturation, w->value);
    if (std::abs(x - m.x) < 8 && std::abs(y - m.y) < 8) return 1;
    const double dx = x - g.cx, dy = y - g.cy;
    const double d = std::sqrt(dx * dx + dy * dy);
    return d > g.inner && d < g.outer ? 2 : 0;
}

// Angle counterclockwise from the right; window y grows downwards, so dy > 0 is the lower half.
// For a point straight below the centre acos gives pi / 2 and the result is 3 pi / 2.
double ColorWheelHueAt(const WHEELGEOMETRY& g, double x, double y)
{
    const double dx = x - g.cx, dy = y - g.cy;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 1e-10) return 0.0;
    const double a = std::acos(std::clamp(dx / d, -1.0, 1.0));
    return dy > 0.0 ? 2.0 * M_PI - a : a;
}

// Runs its own message loop from press to release. The part hit first stays fixed, so a drag begun
// in the square never turns into a hue change.
void ColorWheelMouseDown(HWND wheel, int x, int y)
{
    COLORWHEEL* w = RecordCw(wheel);
    const int part = w ? ColorWheelPart(wheel, x, y) : 0;
    if (!part) return;
    auto step = [part, wheel](int px, int py) {
        // on_change may destroy the wheel, so the record is looked up afresh for each step.
        COLORWHEEL* r = IsWindow(wheel) ? RecordCw(wheel) : nullptr;
        if (!r) return;
        if (part == 1)
            SquareStepCw(r, px, py);
        else
            RingStepCw(r, px, py);
    };
    step(x, y);
    if (!IsWindow(wheel)) return;
    SetCapture(wheel);
    MSG msg;
    // The drag lasts while the wheel holds the capture: a modal box or the
    // wheel's end takes it away and ends the loop too.
    while (GetCapture() == wheel) {
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT was taken from the queue here, so it is posted again for the outer loop.
            if (got == 0) PostQuitMessage((int)msg.wParam);
            break;
        }
        if (msg.message == WM_LBUTTONUP) break;
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == wheel) {
            // With the capture held, coordinates can be negative left of or above the wheel, so
            // the words are read as signed.
            step((int16_t)LOWORD(msg.lParam), (int16_t)HIWORD(msg.lParam));
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (GetCapture() == wheel) ReleaseCapture();
}

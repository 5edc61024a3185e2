// print.h - the print dialog and the printer device context.
//
// The one printer, "System Default", prints whole sheets of Letter or A4 at
// 300 or 600 dots per inch.  A printer DC is a memory DC over a 24-bit
// picture of the whole sheet: the usual drawing calls write into it through
// the layer's raster rules and keep a shape of what they draw beside it, and
// EndPage writes the page out: PDF and PostScript as those lines, ellipses
// and filled areas (as the picture when the page holds text or a bitmap),
// PNG as the picture.  A document
// printed to a file takes the file's extension for its form: ".ps" is
// PostScript, ".png" one PNG per page (the second page of "a.png" is
// "a-2.png"), anything else PDF.  Otherwise the document becomes a PDF
// handed to `lp`, whose exit status decides success.  Every file is written
// under a temporary name in its folder and renamed once whole; a failed or
// abandoned job leaves neither a temporary file nor a cut one behind.
#pragma once

#include "platform/win.h"

// --- the print dialog ------------------------------------------------------------------

enum : DWORD {
    PD_ALLPAGES = 0x0,
    PD_SELECTION = 0x1,
    PD_PAGENUMS = 0x2,
    PD_NOSELECTION = 0x4,
    PD_NOPAGENUMS = 0x8,
    PD_COLLATE = 0x10,
    PD_PRINTTOFILE = 0x20,
    PD_PRINTSETUP = 0x40,
    PD_RETURNDC = 0x100,
    PD_ENABLEPRINTTEMPLATE = 0x4000,
};

// Control numbers of the print dialog; a template of the program's own uses
// them for the controls the dialog reads and sets.
enum : int {
    kPrintSetupButton = 0x400,  // "&Setup..."
    kPrintToFileBox = 0x410,
    kPrintCollateBox = 0x411,
    kPrintAllRadio = 0x420,
    kPrintSelectionRadio = 0x421,
    kPrintPagesRadio = 0x422,
    kPrintQualityList = 0x470,
    kPrintFromField = 0x480,
    kPrintToField = 0x481,
    kPrintCopiesField = 0x482,
    kPrintHelpButton = 0x40E,
    // The set-up form.
    kPrintLetterRadio = 0x430,
    kPrintA4Radio = 0x431,
    kPrintPortraitRadio = 0x432,
    kPrintLandscapeRadio = 0x433,
};

enum : short {
    DMPAPER_LETTER = 1,
    DMPAPER_A4 = 9,
    DMORIENT_PORTRAIT = 1,
    DMORIENT_LANDSCAPE = 2,
};

// The device mode of the one printer (the global block of hDevMode).
struct DEVMODE {
    char dmDeviceName[32];
    short dmOrientation;
    short dmPaperSize;
    short dmCopies;
    short dmPrintQuality;  // dots per inch: 300 or 600
};

// The names block (hDevNames): offsets of the driver, device and output
// names, each NUL-terminated, from the block's start.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};

struct PRINTDLG {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;   // in and out; made when null
    HGLOBAL hDevNames;  // in and out; made when null
    HDC hDC;            // out with PD_RETURNDC
    DWORD Flags;        // in and out: the range and the two boxes
    WORD nFromPage, nToPage, nMinPage, nMaxPage;
    WORD nCopies;  // in and out
    HINSTANCE hInstance;
    LPARAM lCustData;
    LPCSTR lpPrintTemplateName;  // with PD_ENABLEPRINTTEMPLATE
    LPCSTR lpSetupTemplateName;  // unused
};
typedef PRINTDLG* LPPRINTDLG;

// The print form (or with PD_PRINTSETUP the set-up form) as a modal dialog:
// TRUE on OK.  The device mode and names are made or updated even when
// cancelled; a returned DC belongs to the caller (DeleteDC).
BOOL PrintDlg(LPPRINTDLG pd);

// --- the printer DC --------------------------------------------------------------------

typedef BOOL (*ABORTPROC)(HDC dc, int error);

struct DOCINFO {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;  // a file to print to, or null
    LPCSTR lpszDatatype;
    DWORD fwType;
};

enum : int { SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4 };

// A printer DC for the device mode (null: Letter, portrait, 300 dpi);
// output "FILE:" prints to a file chosen when the document starts.  Null for
// any device but "System Default" or the printer's driver name "bront".
// The driver "DISPLAY" gives a DC of the screen's for measuring text.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODE* mode);
// The job's calls: above 0 on success, SP_ERROR (or another SP_ value)
// otherwise.  A failed page or document calls the abort procedure with its
// error first; the procedure answering FALSE abandons the job.
int StartDoc(HDC dc, const DOCINFO* doc);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);

namespace plat {

// Device capabilities of a printer DC: true with *value set for one.
bool PrinterDeviceCaps(HDC dc, int index, int* value);
// A printer DC going away: its job abandoned and its page freed.
void ForgetPrinterDc(HDC dc);

}  // namespace plat

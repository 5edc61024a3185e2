// printcmd.cpp - the Print and PrintSetup commands and the display window's
// Print.
//
// A printed view is a copy of the viewport's view set-up on the printer's
// DC: sized to its rectangle on the page, its scale corrected for the change
// of aspect so that what the viewport showed stays in sight, and centred on
// the rectangle.  The copy's clip box is the rectangle, so one view never
// draws over its neighbour.
#include "render/printcmd.h"

#include "core/console.h"
#include "core/globals.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "platform/resources.h"
#include "render/printflag.h"
#include "render/render_alloc.h"
#include "view/draw.h"
#include "view/grid.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

PRINTERSETUP g_printer_setup = {nullptr, nullptr};
int g_print_all_views = 0;

constexpr const char* kDocumentName = "Brontivane printout";

using namespace rc;

const DialogTemplate kPrintTemplatePc = {
    "Print",
    "Print",
    0,
    0,
    230,
    138,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("Printer:", -1, 7, 7, 36, 8),
        LText("System Default", -1, 46, 7, 170, 8),
        GroupBox("Print Range", -1, 7, 20, 120, 46),
        AutoRadioButton("Print Active Viewport", kPrintAllRadio, 14, 32, 108, 10,
                        WS_GROUP | WS_TABSTOP),
        AutoRadioButton("Print All Viewports", kPrintSelectionRadio, 14, 46, 108, 10),
        LText("Print &Quality:", -1, 135, 20, 60, 8),
        ListBox(kPrintQualityList, 135, 30, 86, 24),
        LText("&Copies:", -1, 135, 60, 34, 8),
        EditText(kPrintCopiesField, 172, 58, 30, 12, ES_AUTOHSCROLL),
        AutoCheckBox("Print to Fi&le", kPrintToFileBox, 7, 74, 100, 10),
        AutoCheckBox("Collate Cop&ies", kPrintCollateBox, 135, 74, 86, 10),
        DefPushButton("OK", IDOK, 7, 116, 48, 14),
        PushButton("Cancel", IDCANCEL, 62, 116, 48, 14),
        PushButton("&Setup...", kPrintSetupButton, 117, 116, 48, 14),
        PushButton("&Help", kPrintHelpButton, 172, 116, 48, 14),
        // The page range is never offered: its controls lie past the edge.
        GroupBox("", -1, 300, 20, 100, 50),
        AutoRadioButton("&Pages", kPrintPagesRadio, 306, 30, 60, 10),
        LText("&From:", -1, 306, 44, 24, 8),
        EditText(kPrintFromField, 332, 42, 20, 12),
        LText("&To:", -1, 356, 44, 16, 8),
        EditText(kPrintToField, 374, 42, 20, 12),
    }};

// The printing state of a page: pens, brush and the drawing settings it
// changes, put back by Restore.
struct PageTools {
    HPEN thin = nullptr, thick = nullptr, object = nullptr, point = nullptr;
    HBRUSH white = nullptr;
    int point_size = 0, point_style = 0;
};

HPEN CountedPrintPen(int width)
{
    return RenderAllocation([width] { return CreatePen(PS_SOLID, width, RGB(0, 0, 0)); });
}

void FreePageTools(PageTools* t)
{
    for (HPEN p : {t->thin, t->thick, t->object, t->point})
        if (p) DeleteObject(p);
    if (t->white) DeleteObject(t->white);
    *t = PageTools{};
}

// The pens and brush for the resolution: false (nothing kept) when one
// could not be made.
bool MakePageTools(PageTools* t, int dpi)
{
    const bool low = dpi <= 300;
    t->thin = CountedPrintPen(1);
    t->thick = t->thin ? CountedPrintPen(2) : nullptr;
    t->object = t->thick ? CountedPrintPen(low ? 3 : 5) : nullptr;
    t->point = t->object ? CountedPrintPen(low ? 2 : 4) : nullptr;
    t->white = t->point ? RenderAllocation([] { return CreateSolidBrush(RGB(255, 255, 255)); })
                        : nullptr;
    if (t->white) return true;
    FreePageTools(t);
    return false;
}

bool IsPrintedPoint(const HEADER* h)
{
    return h->class_index == PointClassIndex;
}

// Draws the view copy's objects and grid on its device.
void DrawPrintedViewCopy(VIEWPORT* copy, const PageTools& t)
{
    PrintGrid(copy, t.thin, t.thick);
    HDC dc = copy->hdc;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (IsPrintedPoint(h) || !IsObjectVisible(h)) continue;
        OBJCLASS* c = ClassOf(h);
        if (!c || !c->DrawTransformed) continue;
        SelectObject(dc, h->class_index == MeshClassIndex ? t.thick : t.object);
        c->DrawTransformed(h, copy, nullptr, nullptr, nullptr, 1, 0);
    }
    SelectObject(dc, t.point);
    SelectObject(dc, t.white);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsPrintedPoint(h) || !IsObjectVisible(h)) continue;
        OBJCLASS* c = ClassOf(h);
        if (c && c->DrawTransformed) c->DrawTransformed(h, copy, nullptr, nullptr, nullptr, 1, 0);
    }
}

// Prints the viewport into the page rectangle (left, top, width, height):
// false when the copy could not be made.
bool PrintViewCopy(HDC dc, const VIEWPORT* vp, int left, int top, int width, int height,
               const PageTools& t)
{
    if (width < 1 || height < 1) return true;
    auto* copy = RenderAllocation([] { return (VIEWPORT*)calloc(1, sizeof(VIEWPORT)); });
    if (!copy) return false;
    CopyViewSettings(copy, vp);
    copy->hdc = dc;
    copy->Width = width;
    copy->Height = height;
    RecomputeProjection(copy);
    // The scale follows the page; the fit factor keeps the viewport's area
    // in sight when the aspect turns (scale = windowsize / viewplanesize).
    const double fit = ViewAspectRatio(vp->xoff, vp->yoff, copy->xoff, copy->yoff);
    if (fit > 0) copy->viewplanesize /= fit;
    RecomputeProjection(copy);
    copy->xoff += left;
    copy->yoff += top;
    copy->clipbox[0] = copy->bufferbox[0] = left;
    copy->clipbox[1] = copy->bufferbox[1] = top;
    copy->clipbox[2] = copy->bufferbox[2] = left + width - 1;
    copy->clipbox[3] = copy->bufferbox[3] = top + height - 1;
    BuildViewportProjections(copy);
    DrawPrintedViewCopy(copy, t);
    free(copy);
    return true;
}

// One page: false when it could not be drawn whole.
bool PrintViewPage(HDC dc, bool all)
{
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    PageTools t;
    if (!MakePageTools(&t, dpi)) return false;
    t.point_size = PointSize;
    t.point_style = PointStyle;
    PointSize = dpi <= 300 ? 4 : 9;
    PointStyle = 1;
    PrintingFlag = 1;
    SelectObject(dc, t.white);
    const int W = GetDeviceCaps(dc, HORZRES), H = GetDeviceCaps(dc, VERTRES);
    bool ok = true;
    if (all) {
        g_print_all_views = 1;
        for (VIEWPORT* vp = FirstViewport; vp && ok; vp = vp->next) {
            if (vp->disabled) continue;
            const int l = (int)(vp->frame[0] * W), tp = (int)(vp->frame[1] * H);
            const int r = (int)(vp->frame[2] * W), b = (int)(vp->frame[3] * H);
            ok = PrintViewCopy(dc, vp, l, tp, r - l, b - tp, t);
        }
    } else {
        g_print_all_views = 0;
        ok = PrintViewCopy(dc, ActiveViewport, 0, 0, W, H, t);
    }
    PointSize = t.point_size;
    PointStyle = t.point_style;
    PrintingFlag = 0;
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    FreePageTools(&t);
    return ok;
}

// The dialog record with the remembered set-up.
PRINTDLG PrintDialogRecord(DWORD flags)
{
    PRINTDLG pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = MainWindow;
    pd.hDevMode = g_printer_setup.devmode;
    pd.hDevNames = g_printer_setup.devnames;
    pd.Flags = flags;
    pd.nCopies = 1;
    return pd;
}

void RememberPrinterSetup(const PRINTDLG& pd)
{
    g_printer_setup.devmode = pd.hDevMode;
    g_printer_setup.devnames = pd.hDevNames;
}

// Runs the document's pages on the printer; 1 printed, 0 cancelled or
// failed (failure reported).  The DC is deleted.
int RunPrintJob(HDC dc, int copies, bool (*page)(HDC dc, const void* data), const void* data)
{
    if (MainWindow) EnableWindow(MainWindow, FALSE);
    SetAbortProc(dc, PrintAbortProc);
    DOCINFO doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = kDocumentName;
    const int started = StartDoc(dc, &doc);
    bool failed = started <= 0;
    for (int k = 0; k < copies && !failed; ++k) {
        if (StartPage(dc) <= 0) {
            failed = true;
            break;
        }
        // A page not drawn whole is never written.
        if (!page(dc, data)) {
            failed = true;
            break;
        }
        failed = EndPage(dc) <= 0;
    }
    if (!failed) failed = EndDoc(dc) <= 0;
    if (failed) {
        AbortDoc(dc);
        // A print file not chosen is a cancel, not a failure.
        if (started != SP_USERABORT) ConsolePrintf("Printing failed.\n");
    }
    DeleteDC(dc);
    if (MainWindow) {
        EnableWindow(MainWindow, TRUE);
        SetFocus(MainWindow);
    }
    return failed ? 0 : 1;
}

bool PrintedViewPage(HDC dc, const void* data)
{
    return PrintViewPage(dc, *(const bool*)data);
}

// The picture centred at the largest scale that fits the sheet.
bool PrintedPicturePage(HDC dc, const void* data)
{
    const DIB* dib = (const DIB*)data;
    const int W = GetDeviceCaps(dc, HORZRES), H = GetDeviceCaps(dc, VERTRES);
    const int w = DIBWidth(dib), h = abs(DIBHeight(dib));
    const double s = std::min((double)W / w, (double)H / h);
    const int dw = std::max(1, (int)(w * s)), dh = std::max(1, (int)(h * s));
    BITMAPINFO bmi{};
    bmi.bmiHeader = *dib;
    void* bits = nullptr;
    HBITMAP picture = RenderAllocation(
        [&] { return CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0); });
    if (!picture) return false;
    memcpy(bits, DIBBits(dib), (size_t)DIBImageSize(dib));
    HDC mem = CreateCompatibleDC(dc);
    bool ok = mem != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, picture);
        SetStretchBltMode(dc, COLORONCOLOR);
        ok = StretchBlt(dc, (W - dw) / 2, (H - dh) / 2, dw, dh, mem, 0, 0, w, h, SRCCOPY) != 0;
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    DeleteObject(picture);
    return ok;
}

}  // namespace

PRINTERSETUP* PrinterSetupBlocks()
{
    return &g_printer_setup;
}

int PrintRangeFlag()
{
    return g_print_all_views;
}

BOOL PrintAbortProc(HDC, int error)
{
    if (error & 0xFFFF) return FALSE;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit request is for the main loop: left for it.
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return TRUE;
}

void PrintGrid(VIEWPORT* copy, HPEN thin, HPEN thick)
{
    if (!BuildGrid(copy)) return;
    // GDI rows run down: the grid is projected with y flipped.
    ScreenYFactor = -1.0;
    ProjectGrid(copy);
    ResetScreenYFlip();
    HDC dc = copy->hdc;
    auto line = [dc](const DLINE& l) {
        MoveToEx(dc, l.x1, l.y1, nullptr);
        LineTo(dc, l.x2, l.y2);
    };
    if (copy->showgrid) {
        SelectObject(dc, thin);
        for (int i = 0; i < copy->visiblethin; ++i) line(copy->thinlines[i]);
        SelectObject(dc, thick);
        for (int i = 0; i < copy->visiblethick; ++i) line(copy->thicklines[i]);
    }
    if (copy->showaxes) {
        SelectObject(dc, thick);
        if (copy->visiblexaxis) line(copy->xaxisline);
        if (copy->visibleyaxis) line(copy->yaxisline);
    }
    FreeGrid(copy);
}

int Print()
{
    PRINTDLG pd = PrintDialogRecord(PD_RETURNDC | PD_NOPAGENUMS | PD_ENABLEPRINTTEMPLATE);
    pd.hInstance = AppInstance;
    pd.lpPrintTemplateName = "Print";
    if (g_print_all_views || !ActiveViewport) pd.Flags |= PD_SELECTION;
    const BOOL chosen = PrintDlg(&pd);
    RememberPrinterSetup(pd);
    if (!chosen || !pd.hDC) {
        if (pd.hDC) DeleteDC(pd.hDC);
        return 0;
    }
    const bool all = (pd.Flags & PD_SELECTION) != 0;
    if (!all && !ActiveViewport) {
        ConsolePrintf("There is no active viewport.\n");
        DeleteDC(pd.hDC);
        return 0;
    }
    return RunPrintJob(pd.hDC, pd.nCopies ? pd.nCopies : 1, PrintedViewPage, &all);
}

int PrintSetup()
{
    PRINTDLG pd = PrintDialogRecord(PD_PRINTSETUP);
    PrintDlg(&pd);
    RememberPrinterSetup(pd);
    return 1;
}

int PrintDIB(const DIB* dib)
{
    if (!dib || DIBBitCount(dib) != 24 || DIBWidth(dib) < 1 || DIBHeight(dib) == 0) return 0;
    PRINTDLG pd = PrintDialogRecord(PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION);
    const BOOL chosen = PrintDlg(&pd);
    RememberPrinterSetup(pd);
    if (!chosen || !pd.hDC) {
        if (pd.hDC) DeleteDC(pd.hDC);
        return 0;
    }
    return RunPrintJob(pd.hDC, pd.nCopies ? pd.nCopies : 1, PrintedPicturePage, dib);
}

void RegisterPrintDialog()
{
    RegisterDialogResource(&kPrintTemplatePc);
}

void EndPrinting()
{
    if (g_printer_setup.devmode) GlobalFree(g_printer_setup.devmode);
    if (g_printer_setup.devnames) GlobalFree(g_printer_setup.devnames);
    g_printer_setup = PRINTERSETUP{nullptr, nullptr};
    g_print_all_views = 0;
}

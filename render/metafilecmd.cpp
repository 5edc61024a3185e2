// metafilecmd.cpp - WMF, QWMF and their settings.
//
// The picture is recorded into a temporary metafile first and copied behind
// the placeable header into the chosen file through a temporary file of its
// folder, so a failed write leaves the old file as it was.
#include "render/metafilecmd.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/rects.h"
#include "document/attribute.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "files/filecmds.h"
#include "platform/print.h"
#include "render/annotate.h"
#include "render/printflag.h"
#include "render/render_alloc.h"
#include "view/draw.h"
#include "view/projection.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Records the visible objects of the active viewport into a Windows metafile sized for a sheet and
// saves it behind a 22-byte header. MetafileCommand drives the work: MakeViewMetafile draws
// through a temporary VIEWPORT copy whose DC is the metafile, then WritePlaceableMetafile writes
// the header and appends the records. Drawing runs as passes over the FirstHeader list, followed
// by annotation arrows and dots. A pen, font or display DC that cannot be made travels up as
// false, and MakeViewMetafile then drops the picture. Sheet and font settings are kept in globals
// between commands until EndMetafiles resets them.
constexpr WMFSHEET kDefaultSheet = {3.5, 10.0, 600};
constexpr uint32_t kPlaceableMagic = 0x9AC6CDD7u;
constexpr size_t kCopyBlock = 15000;
constexpr int kMetafileLimit = 32767;

WMFSHEET g_sheet = kDefaultSheet;
// An empty lfFaceName means that no font is chosen. The stored lfHeight fits the sheet resolution
// at the time of SetWMFFont, so drawing works out its own height from g_font_tenths.
LOGFONT g_font{};
int g_font_tenths = 0;

bool IsMetafilePoint(const HEADER* h)
{
    return h->class_index == PointClassIndex;
}

COLORREF LayerColorOf(HEADER* h)
{
    const LAYER* l = GetLayer(h->layer);
    return l ? RGB(l->red, l->green, l->blue) : RGB(0, 0, 0);
}

// Draws h with a new solid pen (and the brush when given): false when the
// pen could not be made.
bool DrawWithPen(VIEWPORT* copy, HEADER* h, int width, COLORREF color, HGDIOBJ brush)
{
    OBJCLASS* c = ClassOf(h);
    // An object without a class or a DrawTransformed function counts as drawn, so it does not
    // abort the picture.
    if (!c || !c->DrawTransformed) return true;
    HPEN pen = RenderAllocation([&] { return CreatePen(PS_SOLID, width, color); });
    if (!pen) return false;
    HDC dc = copy->hdc;
    SelectObject(dc, pen);
    if (brush) SelectObject(dc, brush);
    c->DrawTransformed(h, copy, nullptr, nullptr, nullptr, 1, 0);
    // GDI does not delete a pen that is still selected into a DC, so a stock pen replaces it
    // first. The brush needs no such step because RunPass hands in a stock brush.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    return true;
}

// The drawing state the two styles change, put back at the end.
struct MetafileDrawing {
    int point_size, point_style;
    explicit MetafileDrawing(int dpi) : point_size(PointSize), point_style(PointStyle)
    {
        // Point markers follow the resolution in two steps: size 4 up to 300 dpi, 9 above it, so
        // the default 600 dpi gives 9.
        PointSize = dpi <= 300 ? 4 : 9;
        PointStyle = 1;
        PrintingFlag = 1;
    }
    ~MetafileDrawing()
    {
        PointSize = point_size;
        PointStyle = point_style;
        // This goes to 0, not to a saved value, so an object of this type must not live inside
        // other code that still needs PrintingFlag set.
        PrintingFlag = 0;
    }
    MetafileDrawing(const MetafileDrawing&) = delete;
    MetafileDrawing& operator=(const MetafileDrawing&) = delete;
};

// The pass of one style over the objects: which objects, pen width and
// colour (0 the layer's).
struct MetafilePass {
    bool points;
    int selected;  // -1 any, 0 unselected, 1 selected
    int width;
    // Ignored when layer_color is set. The separate flag is needed because RGB(0, 0, 0) is itself
    // 0, so a zero here has to be able to mean black.
    COLORREF color;
    bool layer_color;
};

// Walks the object list once and draws what passes the filters in list order, so later objects
// cover earlier ones. It stops at the first pen that cannot be made, and the && chains of the
// callers then skip the remaining passes.
bool RunPass(VIEWPORT* copy, const MetafilePass& pass)
{
    HGDIOBJ white = pass.points ? GetStockObject(WHITE_BRUSH) : nullptr;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (IsMetafilePoint(h) != pass.points || !IsObjectVisible(h)) continue;
        // Points carrying an annotation are left to DrawMetafileAnnotations; without this test
        // they would get a point marker as well.
        if (pass.points && GetAnnotationKind(h) != 0) continue;
        const int selected = (h->flags & kHeaderSelected) ? 1 : 0;
        if (pass.selected >= 0 && selected != pass.selected) continue;
        const COLORREF color = pass.layer_color ? LayerColorOf(h) : pass.color;
        if (!DrawWithPen(copy, h, pass.width, color, white)) return false;
    }
    return true;
}

// A dot: white disc, black disc, the text in white, centred on the point.
void DrawAnnotationDot(VIEWPORT* copy, HEADER* h, HDC display, int dpi)
{
    const ATTRIBUTE* a = FindAttribute(h, kAnnotateDot);
    const double* p = PointLocation(h);
    if (!a || !p) return;
    const char* text = a->value && a->size > 0 ? (const char*)a->value : "";
    // The attribute value is bounded by its size and need not end in a zero byte. A negative size
    // is taken as 0 before the conversion to size_t, which would otherwise turn it into a huge
    // length.
    const int n = (int)strnlen(text, (size_t)std::max(a->size, 0));
    int16_t xy[2];
    // ScreenYFactor is shared state, so it is reset directly after the projection and before the
    // early return for points outside the view.
    ScreenYFactor = -1.0;
    const int inside = ProjectPointToScreenShort(p, xy, copy);
    ResetScreenYFlip();
    if (!inside) return;
    SIZE ext{0, 0};
    // Measured on the display DC because a metafile DC only records and cannot answer text
    // queries. The same font is selected into both DCs, which makes the extent fit the text drawn
    // below.
    GetTextExtentPoint32(display, text, n, &ext);
    const int s = std::max((int)ext.cx, (int)ext.cy);
    HDC dc = copy->hdc;
    RECT r;
    // The white disc comes first, with dpi / 50 as its margin argument (12 at 600 dpi), and the
    // black one with 2 is painted over it. Drawing them the other way round would hide the black
    // disc.
    RectAroundPoint(xy, s, s, dpi / 50, &r);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Ellipse(dc, r.left, r.top, r.right, r.bottom);
    RectAroundPoint(xy, s, s, 2, &r);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Ellipse(dc, r.left, r.top, r.right, r.bottom);
    SetTextColor(dc, RGB(255, 255, 255));
    // Half the extent is subtracted because TextOut by default places the upper left corner of the
    // text at the given position.
    TextOut(dc, xy[0] - ext.cx / 2, xy[1] - ext.cy / 2, text, n);
}

// Steps of both styles after the objects: the font (chosen first when
// none is), arrows, dots.  False when the font or the arrow pen could not
// be made.
bool DrawMetafileAnnotations(VIEWPORT* copy, int dpi)
{
    if (CountAnnotations() <= 0) return true;
    // This opens the font dialog in the middle of recording. When the user cancels it, the face
    // stays empty and the picture is kept without annotations; that is not a failure.
    if (!g_font.lfFaceName[0]) SetWMFFont();
    if (!g_font.lfFaceName[0]) return true;
    const int height = MetafileAnnotationHeight(dpi);
    LOGFONT lf = g_font;
    // A negative lfHeight asks GDI for a character height instead of a cell height.
    lf.lfHeight = -height;
    HFONT font = RenderAllocation([&] { return CreateFontIndirect(&lf); });
    if (!font) return false;
    HDC dc = copy->hdc;
    HPEN pen = RenderAllocation([] { return CreatePen(PS_SOLID, 2, RGB(0, 0, 0)); });
    // Tried only after the pen was made, so a non-null display means that both exist and ok needs
    // to test just one of them.
    HDC display = pen ? RenderAllocation([] { return CreateDC("DISPLAY", nullptr, nullptr, nullptr); })
                      : nullptr;
    const bool ok = display != nullptr;
    if (ok) {
        SelectObject(dc, pen);
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        // Arrows (kind 2) are drawn in a loop of their own before the dots (kind 1), so a dot lies
        // on top of an arrow that crosses it.
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (IsObjectVisible(h) && GetAnnotationKind(h) == 2)
                DrawAnnotationArrow(h, copy, 2, height);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(display, font);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (IsObjectVisible(h) && GetAnnotationKind(h) == 1)
                DrawAnnotationDot(copy, h, display, dpi);
        SelectObject(display, GetStockObject(SYSTEM_FONT));
        DeleteDC(display);
    }
    // The font and pen must be out of the metafile DC before they are deleted. The display DC gave
    // up the font above, before it was deleted itself.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    if (pen) DeleteObject(pen);
    DeleteObject(font);
    return ok;
}

// What the writer of the chosen file copies (the writer takes a name only).
struct PlaceableCopy {
    const char* metafile;
    int width, height, dpi;
};
// Carries the arguments that the callback signature has no room for. Its metafile pointer refers
// to the temp string of MetafileCommand, so it is valid only during the save call there and is
// cleared afterwards.
PlaceableCopy g_copy{};

int WritePlaceableTo(const char* path, int)
{
    return WritePlaceableMetafile(g_copy.metafile, path, g_copy.width, g_copy.height, g_copy.dpi);
}

// Stores the low 16 bits with the low byte first, whatever the byte order of the machine; higher
// bits are dropped.
void PutWord(uint8_t* at, unsigned v)
{
    at[0] = (uint8_t)(v & 0xFF);
    at[1] = (uint8_t)(v >> 8 & 0xFF);
}

int MetafileCommand(int style)
{
    if (!ActiveViewport) return 0;
    const char* dir = getenv("TMPDIR");
    std::string temp = std::string(dir && *dir ? dir : "/tmp") + "/bront-wmf-XXXXXX";
    // mkstemp creates the file under a unique name. The descriptor is closed at once because the
    // metafile functions open the file again by name.
    const int fd = mkstemp(temp.data());
    if (fd < 0) return 0;
    close(fd);
    double extent[2] = {0, 0};
    HMETAFILE mf = MakeViewMetafile(ActiveViewport, g_sheet.dpi, g_sheet.width, g_sheet.height,
                                    extent, temp.c_str(), style);
    int done = 0;
    if (mf) {
        // This frees the handle only; the metafile on disk stays and is what the save below
        // copies.
        DeleteMetaFile(mf);
        char name[500] = "";
        OPENFILENAME ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = MainWindow;
        ofn.lpstrFilter = "Windows Metafile\0*.wmf\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = name;
        ofn.nMaxFile = sizeof name;
        ofn.lpstrTitle = "Choose a filename for wmf";
        ofn.lpstrDefExt = "WMF";
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        if (GetSaveFileName(&ofn)) {
            g_copy = PlaceableCopy{temp.c_str(), (int)extent[0], (int)extent[1], g_sheet.dpi};
            done = SaveThroughTemporaryFile(name, WritePlaceableTo, 0);
            g_copy = PlaceableCopy{};
        }
    }
    // Reached after a save, a cancelled dialog and a failed recording alike, so the temporary file
    // does not stay behind.
    unlink(temp.c_str());
    return done;
}

}  // namespace

WMFSHEET* MetafileSheet()
{
    return &g_sheet;
}

LOGFONT* MetafileFont()
{
    return &g_font;
}

int* MetafileFontTenths()
{
    return &g_font_tenths;
}

int MetafileAnnotationHeight(int dpi)
{
    // Tenths of a point to pixels: 720 tenths make an inch. A 12 point font is 120 tenths, so 600
    // dpi gives 120 * 600 / 720 = 100 pixels.
    return g_font_tenths * dpi / 720;
}

int SetWMFRes()
{
    double w = g_sheet.width, h = g_sheet.height;
    int dpi = g_sheet.dpi;
    if (GetReal("Sheet width in inches", 1, &w) != 0) return 0;
    // Each accepted answer is stored at once, so leaving at a later prompt keeps the earlier ones.
    // No range is checked here; MakeViewMetafile refuses values that are not above 0.
    g_sheet.width = w;
    if (GetReal("Sheet height in inches", 1, &h) != 0) return 0;
    g_sheet.height = h;
    if (GetInteger("Target dots per inch", 1, &dpi) != 0) return 0;
    g_sheet.dpi = dpi;
    return 1;
}

int SetWMFFont()
{
    // The dialog edits a copy, so cancelling leaves the chosen font untouched.
    LOGFONT lf = g_font;
    CHOOSEFONT cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = MainWindow;
    cf.lpLogFont = &lf;
    cf.iPointSize = g_font_tenths;
    cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_FORCEFONTEXIST;
    if (g_font.lfFaceName[0]) cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    if (!ChooseFont(&cf)) return 0;
    g_font = lf;
    g_font_tenths = cf.iPointSize;
    // Must follow the update of g_font_tenths, which MetafileAnnotationHeight reads.
    g_font.lfHeight = -MetafileAnnotationHeight(g_sheet.dpi);
    ConsolePrintf("Using font %s set for %d dpi.\n", g_font.lfFaceName, g_sheet.dpi);
    return 1;
}

bool DrawMetafileObjects(VIEWPORT* copy, int dpi)
{
    MetafileDrawing state(dpi);
    return RunPass(copy, {false, -1, 5, 0, true}) && RunPass(copy, {true, -1, 4, 0, true}) &&
           DrawMetafileAnnotations(copy, dpi);
}

bool DrawMetafileSelection(VIEWPORT* copy, int dpi)
{
    MetafileDrawing state(dpi);
    const COLORREF grey = RGB(180, 180, 180), black = RGB(0, 0, 0);
    // The unselected objects are drawn in grey first, so the black strokes of the selected ones
    // end up on top where they cross.
    return RunPass(copy, {false, 0, 4, grey, false}) && RunPass(copy, {true, -1, 3, grey, false}) &&
           RunPass(copy, {false, 1, 5, black, false}) && RunPass(copy, {true, -1, 4, black, false}) &&
           DrawMetafileAnnotations(copy, dpi);
}

HMETAFILE MakeViewMetafile(VIEWPORT* vp, int dpi, double width, double height, double extent[2],
                           const char* file, int style)
{
    // The negated comparisons also refuse NaN, which a plain width <= 0 would let through.
    if (!vp || !file || dpi <= 0 || !(width > 0) || !(height > 0) || vp->Width < 1 ||
        vp->Height < 1)
        return nullptr;
    const double a = (double)vp->Width / vp->Height;
    double W, H;
    // Fits the largest picture with the viewport's aspect ratio into the sheet. An 800 x 600 view
    // (a = 1.333) on the 3.5 x 10 inch sheet has 0.35 < a, so the width decides: W = 3.5 * 600 =
    // 2100 and H = 2100 / 1.333 = 1575.
    if (width / height > a) {
        H = height * dpi;
        W = a * H;
    } else {
        W = width * dpi;
        H = W / a;
    }
    // Every value of a metafile is 16 bits wide.
    if (!(W < kMetafileLimit + 1.0) || !(H < kMetafileLimit + 1.0)) {
        ConsolePrintf("Picture too large for a metafile (%d x %d pixels, at most 32767).\n",
                      (int)std::min(W, 2e9), (int)std::min(H, 2e9));
        return nullptr;
    }
    const int w = (int)W, h = (int)H;
    // A very narrow or flat view can truncate to 0 pixels on one side.
    if (w < 1 || h < 1) return nullptr;
    auto* copy = RenderAllocation([] { return (VIEWPORT*)calloc(1, sizeof(VIEWPORT)); });
    if (!copy) return nullptr;
    HDC dc = CreateMetaFile(file);
    if (!dc) {
        free(copy);
        return nullptr;
    }
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, w, h, nullptr);
    CopyViewSettings(copy, vp);
    copy->hdc = dc;
    copy->Width = w;
    copy->Height = h;
    // The first call works with the new size, before the copy's xoff and yoff are compared with
    // those of the original view. The second is needed because viewplanesize has changed since.
    RecomputeProjection(copy);
    const double fit = ViewAspectRatio(vp->xoff, vp->yoff, copy->xoff, copy->yoff);
    if (fit > 0) copy->viewplanesize /= fit;
    RecomputeProjection(copy);
    copy->clipbox[0] = copy->bufferbox[0] = 0;
    copy->clipbox[1] = copy->bufferbox[1] = 0;
    // The boxes include their last pixel, hence w - 1 and h - 1.
    copy->clipbox[2] = copy->bufferbox[2] = w - 1;
    copy->clipbox[3] = copy->bufferbox[3] = h - 1;
    BuildViewportProjections(copy);
    const bool whole = style == 1 ? DrawMetafileSelection(copy, dpi) : DrawMetafileObjects(copy, dpi);
    // The copy owns nothing but its own memory here; the DC it pointed to is ended by
    // CloseMetaFile, which also turns the recording into a metafile handle.
    free(copy);
    HMETAFILE mf = CloseMetaFile(dc);
    if (mf && !whole) {
        DeleteMetaFile(mf);
        remove(file);
        mf = nullptr;
    }
    if (mf && extent) {
        extent[0] = W;
        extent[1] = H;
    }
    return mf;
}

int WritePlaceableMetafile(const char* metafile, const char* output, int width, int height, int dpi)
{
    FILE* in = metafile ? fopen(metafile, "rb") : nullptr;
    if (!in) return 0;
    FILE* out = output ? fopen(output, "wb") : nullptr;
    if (!out) {
        fclose(in);
        return 0;
    }
    uint8_t header[22] = {};
    // Ten 16-bit words, low half of the magic first, then the picture's rectangle from 0, 0 to
    // width, height and the dots per inch. The eleventh word is the XOR of these ten: for 2100 x
    // 1575 at 600 dpi it is 0x5B5A.
    const unsigned words[10] = {kPlaceableMagic & 0xFFFF, kPlaceableMagic >> 16, 0, 0, 0,
                                (unsigned)width & 0xFFFF, (unsigned)height & 0xFFFF,
                                (unsigned)dpi & 0xFFFF, 0, 0};
    unsigned sum = 0;
    for (int k = 0; k < 10; ++k) {
        PutWord(header + 2 * k, words[k]);
        sum ^= words[k];
    }
    PutWord(header + 20, sum);
    bool ok = fwrite(header, 1, sizeof header, out) == sizeof header;
    std::vector<uint8_t> block(kCopyBlock);
    while (ok) {
        const size_t n = fread(block.data(), 1, block.size(), in);
        if (n > 0 && fwrite(block.data(), 1, n, out) != n) ok = false;
        // A short block means the end of the file or a read error; ferror after the loop tells
        // them apart. A file of an exact multiple of the block size ends with a read of 0 bytes.
        if (n < block.size()) break;
    }
    if (ferror(in)) ok = false;
    fclose(in);
    // Buffered data may reach the disk only now, so a full disk can show up here for the first
    // time.
    if (fclose(out) != 0) ok = false;
    return ok ? 1 : 0;
}

int WMF()
{
    return MetafileCommand(0);
}

int QWMF()
{
    return MetafileCommand(1);
}

void EndMetafiles()
{
    g_sheet = kDefaultSheet;
    g_font = LOGFONT{};
    g_font_tenths = 0;
}

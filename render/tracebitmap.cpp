// tracebitmap.cpp - the tracing underlay of a viewport and its commands.
#include "render/tracebitmap.h"

#include "core/command.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/rects.h"
#include "core/vecmath.h"
#include "render/bitmapfile.h"
#include "render/clip.h"
#include "render/dither.h"
#include "render/palette.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Keeps one grey picture per viewport as an underlay to trace over, with the commands that load,
// place, move, scale and drop it. TraceBitmap converts a chosen bitmap to 8 bits, lets
// PickTraceRectangle place it, and hands bitmap and row table to the viewport, which holds them
// until FreeTraceOf. DrawTraceBitmap stretches the visible part into the viewport's pixels when
// the view looks straight at it, and stores the two rectangles and tracedrawn. RepaintTraceBitmap
// and DrawTraceOutline rely on that state, so they belong after it. The commands change the
// placement only once their input is complete, then regenerate through RegenAndMark.
int TraceAllocFailAt = 0;

namespace {

// The smallest length, in world units, accepted as a reference distance or rectangle width, and
// the largest distance a corner may lie off the frame's plane.
constexpr double kTraceTinyTracebitmap = 1e-6;

// Counts allocations since TraceBitmap last reset it, so the numbering starts again with each run
// that gets as far as loading a picture.
int g_trace_allocs = 0;

// One of TraceBitmap's allocations, or null when the test hook fails it.
template <class F> auto TraceAllocation(F make) -> decltype(make())
{
    // The count goes up before the test, so TraceAllocFailAt is 1-based: 1 fails the loaded
    // picture's row table, 2 the grey bitmap, 3 the grey row table. 0 turns the hook off.
    ++g_trace_allocs;
    if (TraceAllocFailAt > 0 && g_trace_allocs == TraceAllocFailAt) return nullptr;
    return make();
}

// Together with TraceOfRect this lets a placement pass through the rectangle helpers and back;
// both copy frame, width and height unchanged.
RECTREC RectOfTrace(const TRACEPLACE& t)
{
    RECTREC r;
    r.frame = t.frame;
    r.width = t.width;
    r.height = t.height;
    return r;
}

TRACEPLACE TraceOfRect(const RECTREC& r)
{
    TRACEPLACE t;
    t.frame = r.frame;
    t.width = r.width;
    t.height = r.height;
    return t;
}

// A world point to window pixels, y downward.
int PixelOfTracebitmap(const double* p, const VIEWPORT* vp, double* xy)
{
    // The result is 0 when the point cannot be projected; callers must test it before they read
    // xy.
    return ProjectPointToPixel(p, xy, vp);
}

int RoundAwayTracebitmap(double v)
{
    // Halves go away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3.
    return (int)std::lround(v);
}

void RegenAndMark(VIEWPORT* vp)
{
    RegenViewport(vp);
    DocumentModified = 1;
}

// Bitmap and row table are separate blocks, so both are freed. Clearing the pointers makes a
// second call harmless and makes the drawing functions skip the viewport. The placement, tracefile
// and tracedrawn are left to the caller.
void FreeTraceOf(VIEWPORT* vp)
{
    free(vp->tracebitmap);
    free(vp->tracerows);
    vp->tracebitmap = nullptr;
    vp->tracerows = nullptr;
}

// --- previews --------------------------------------------------------------------------------------

// The rectangle with both diagonals, on the window.
void DrawFrameWithDiagonals(VIEWPORT* vp, const TRACEPLACE& place)
{
    double c[4][3];
    TraceCorners(&place, c);
    const RECTREC rect = RectOfTrace(place);
    DrawRectangle(vp, &rect, 2);
    double d[6];
    // The diagonals join corners 0 and 2, then 1 and 3, which are opposite because TraceCorners
    // goes round the rectangle.
    memcpy(d, c[0], sizeof c[0]), memcpy(d + 3, c[2], sizeof c[2]);
    DrawLine(vp, d, 2);
    memcpy(d, c[1], sizeof c[1]), memcpy(d + 3, c[3], sizeof c[3]);
    DrawLine(vp, d, 2);
}

// Shared by PickTraceRectangle and its preview callbacks: the frame is fixed by the first corner,
// while width and height follow the cursor. The bitmap is borrowed for its proportions.
struct PICKWORK {
    TRACEPLACE place;
    const DIB* bitmap;
};

int DrawPickPreview(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<PICKWORK*>(data);
    HGDIOBJ pen = SelectObject(vp->hdc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(vp->hdc, GetStockObject(WHITE_BRUSH));
    const RECTREC rect = RectOfTrace(work->place);
    DrawRectangle(vp, &rect, 2);
    DrawPoint(vp, work->place.frame.origin, 2);
    // The previous pen and brush go back into the device context, so later drawing does not
    // inherit the preview's.
    if (pen) SelectObject(vp->hdc, pen);
    if (brush) SelectObject(vp->hdc, brush);
    return 1;
}

void PickDynamicDraw(GETPOINT* request)
{
    auto* work = static_cast<PICKWORK*>(request->userdata);
    // A cursor position that gives no rectangle removes the old preview instead of leaving one
    // that no longer matches the cursor. A usable position writes its size straight into
    // work->place, which the draw callback then reads.
    if (!TraceRectFromCorner(&work->place, work->bitmap, request->point)) {
        EraseDynamicDraw();
        return;
    }
    DynamicDraw(request->viewport, DrawPickPreview, work);
    DrawTrackingPoint(request->viewport, request->point);
}

// The typed corner words of MoveTrace.
struct CORNERWORK {
    const VIEWPORT* vp;
    double point[3];
    // The second point's preview.
    double base[3];
    // The cursor's latest position; MoveDynamicDraw stores it before each preview, and its offset
    // from base is the displacement shown.
    double tracking[3];
    TRACEPLACE place;
};

// Stores the named corner in work->point and returns 1 for a known word. MoveTrace reads that
// point when GetPoint returns 4. Both prompts share the one field, so the first result has to be
// copied out before the second prompt.
int TypedTraceCorner(GETPOINT* request)
{
    auto* work = static_cast<CORNERWORK*>(request->userdata);
    return TraceCornerByName(work->vp, request->string, work->point);
}

int DrawMovePreview(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<CORNERWORK*>(data);
    HGDIOBJ pen = SelectObject(vp->hdc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(vp->hdc, GetStockObject(WHITE_BRUSH));
    TRACEPLACE moved = work->place;
    // The offset goes on a copy. Adding it to work->place would pile up the displacement with
    // every mouse movement.
    for (int k = 0; k < 3; ++k) moved.frame.origin[k] += work->tracking[k] - work->base[k];
    DrawFrameWithDiagonals(vp, moved);
    double seg[6];
    memcpy(seg, work->base, sizeof work->base), memcpy(seg + 3, work->tracking, sizeof work->base);
    DrawLine(vp, seg, 2);
    DrawPoint(vp, work->base, 2);
    DrawPoint(vp, work->tracking, 2);
    if (pen) SelectObject(vp->hdc, pen);
    if (brush) SelectObject(vp->hdc, brush);
    return 1;
}

void MoveDynamicDraw(GETPOINT* request)
{
    auto* work = static_cast<CORNERWORK*>(request->userdata);
    memcpy(work->tracking, request->point, sizeof work->tracking);
    DynamicDraw(request->viewport, DrawMovePreview, work);
    DrawTrackingPoint(request->viewport, request->point);
}

// The state of ScaleTrace, its preview and the point map ScaleAboutTracebitmap. The factor must be
// set before that map is used, as it reads origin and factor from here.
struct SCALEWORK {
    double origin[3];
    double first[3];
    double tracking[3];
    double factor;
    TRACEPLACE place;
};

void ScaleAboutTracebitmap(const double* p, double* out, void* data)
{
    const auto* w = static_cast<const SCALEWORK*>(data);
    // The origin stays fixed and other points move along their ray from it: with origin 10, p 14
    // and factor 0.5 a coordinate becomes 10 + 4 * 0.5 = 12.
    for (int k = 0; k < 3; ++k) out[k] = w->origin[k] + (p[k] - w->origin[k]) * w->factor;
}

int DrawScalePreview(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<SCALEWORK*>(data);
    HGDIOBJ pen = SelectObject(vp->hdc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(vp->hdc, GetStockObject(WHITE_BRUSH));
    RECTREC rect = RectOfTrace(work->place);
    // The transform works on a local rectangle, so each preview scales the original placement
    // rather than the previous preview.
    XformRectFrame(&rect, ScaleAboutTracebitmap, work, 0);
    DrawFrameWithDiagonals(vp, TraceOfRect(rect));
    double seg[6];
    memcpy(seg, work->origin, sizeof work->origin), memcpy(seg + 3, work->first, sizeof work->first);
    DrawLine(vp, seg, 2);
    memcpy(seg + 3, work->tracking, sizeof work->tracking);
    DrawLine(vp, seg, 2);
    DrawPoint(vp, work->origin, 2);
    DrawPoint(vp, work->first, 2);
    if (pen) SelectObject(vp->hdc, pen);
    if (brush) SelectObject(vp->hdc, brush);
    return 1;
}

void ScaleDynamicDraw(GETPOINT* request)
{
    auto* work = static_cast<SCALEWORK*>(request->userdata);
    memcpy(work->tracking, request->point, sizeof work->tracking);
    // A cursor on top of the origin gives no usable factor, so the preview is taken down until the
    // cursor moves away.
    if (!TraceScaleFactor(work->origin, work->first, work->tracking, &work->factor)) {
        EraseDynamicDraw();
        return;
    }
    DynamicDraw(request->viewport, DrawScalePreview, work);
    DrawTrackingPoint(request->viewport, request->point);
}

// Scales about the world origin, with data pointing at a single double. AdjustBitmap uses it after
// moving its picked origin to zero.
void ScaleFromWorldOrigin(const double* p, double* out, void* data)
{
    const double f = *static_cast<const double*>(data);
    for (int k = 0; k < 3; ++k) out[k] = p[k] * f;
}

// A point with the default prompt; 1 with it, 0 when cancelled.
int PlainPointTracebitmap(double* out)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    memcpy(out, gp.point, 3 * sizeof(double));
    return 1;
}

}  // namespace

// --- geometry --------------------------------------------------------------------------------------

void TraceCorners(const TRACEPLACE* place, double out[4][3])
{
    const RECTREC rect = RectOfTrace(*place);
    RectangleCorners(&rect, out);
}

// Only the two distances from origin count, not their directions: 2 and 5 units give 2.5, even if
// the points lie on opposite sides. On refusal the factor is set to 0 and the result is 0.
int TraceScaleFactor(const double* origin, const double* first, const double* second,
                     double* factor)
{
    const double d1 = PointDistance(origin, first);
    const double d2 = PointDistance(origin, second);
    // The comparisons are negated so that a NaN distance is refused as well.
    if (!(d1 >= kTraceTinyTracebitmap) || !(d2 >= kTraceTinyTracebitmap)) {
        *factor = 0;
        return 0;
    }
    *factor = d2 / d1;
    return 1;
}

// Sizes the rectangle from its first corner, the frame's origin, to the given point. The x
// distance sets the width and the bitmap's proportions set the height, so of y only the sign
// counts. On refusal the frame is left as it was.
int TraceRectFromCorner(TRACEPLACE* frame, const DIB* bitmap, const double* point)
{
    if (!bitmap || DIBWidth(bitmap) < 1) return 0;
    if (PointsEqual(point, frame->frame.origin)) return 0;
    if (!(std::fabs(DistanceToCplane(point, &frame->frame)) <= kTraceTinyTracebitmap)) return 0;
    const double dx = CplaneXCoordinate(point, &frame->frame);
    const double dy = CplaneYCoordinate(point, &frame->frame);
    // A corner straight along y would give a rectangle without size that no
    // scaling brings back.
    if (!(std::fabs(dx) >= kTraceTinyTracebitmap)) return 0;
    // With a 400 x 300 bitmap, dx = 8 and dy = -1 the height is 8 * 300 / 400 = 6, then -6 because
    // the point lies below the origin. As dx is a double, nothing is lost to integer division.
    double h = std::fabs(dx * DIBHeight(bitmap) / DIBWidth(bitmap));
    if (dy < 0) h = -h;
    if (dy == 0) h = 0;
    // The width keeps the sign of dx, so a corner picked to the left gives a negative width;
    // TraceBitmap normalizes the rectangle before storing it.
    frame->width = dx;
    frame->height = h;
    return 1;
}

// Case is ignored and the names count from 1, so "CORNER3" gives c[2]. The corners are those of
// the stored placement, not of a preview. With an unknown word the result is 0 and out is
// untouched.
int TraceCornerByName(const VIEWPORT* vp, const char* word, double* out)
{
    if (!vp || !word) return 0;
    static const char* const kNames[4] = {"corner1", "corner2", "corner3", "corner4"};
    for (int i = 0; i < 4; ++i)
        if (strcasecmp(word, kNames[i]) == 0) {
            double c[4][3];
            TraceCorners(&vp->traceplace, c);
            memcpy(out, c[i], sizeof c[i]);
            return 1;
        }
    return 0;
}

// Decides whether the picture can be drawn by a plain axis-aligned stretch. The directions are
// checked first, then the projected corners, since a roughly facing plane may still appear turned
// or in perspective.
int TraceFacesView(const VIEWPORT* vp)
{
    if (!vp) return 0;
    double n[3], toward[3];
    CrossProduct(vp->traceplace.frame.xaxis, vp->traceplace.frame.yaxis, n);
    VectorBetween(vp->target, vp->camera, toward);
    if (!NormalizeOrZero(n) || !NormalizeOrZero(toward)) return 0;
    // A cosine of 0.99 allows about 8 degrees between the frame's normal and the view direction;
    // the pixel test below is much stricter for a picture of some size.
    if (!(DotClamped(n, toward) >= 0.99)) return 0;
    double c[4][3], p[4][2];
    TraceCorners(&vp->traceplace, c);
    for (int i = 0; i < 4; ++i)
        if (!PixelOfTracebitmap(c[i], vp, p[i])) return 0;
    // Upright and not mirrored: c3 top left, c1 bottom right.
    if (!(p[3][0] <= p[2][0] && p[3][0] <= p[1][0] && p[0][0] <= p[2][0] && p[3][1] <= p[0][1] &&
          p[3][1] <= p[1][1] && p[2][1] <= p[0][1] && p[2][1] <= p[1][1]))
        return 0;
    // Each side may be off the vertical or horizontal by at most one pixel. Beyond that a stretch
    // into an upright rectangle would visibly miss the true corners.
    return std::fabs(p[3][0] - p[0][0]) <= 1 && std::fabs(p[2][0] - p[1][0]) <= 1 &&
           std::fabs(p[3][1] - p[2][1]) <= 1 && std::fabs(p[0][1] - p[1][1]) <= 1;
}

// --- drawing ---------------------------------------------------------------------------------------

int DrawTraceBitmap(VIEWPORT* vp, int (*interrupt)())
{
    if (!vp) return 1;
    // Cleared before any early return, so a picture that cannot be drawn this time falls back to
    // the outline.
    vp->tracedrawn = 0;
    if (!vp->tracebitmap || !vp->tracerows || !vp->bitmapinfo || !vp->rows) return 1;
    if (!TraceFacesView(vp)) return 1;
    double c[4][3];
    TraceCorners(&vp->traceplace, c);
    BBOX box;
    BoxOfPoints(c, 4, &box);
    if (ViewportBoxVisibility(vp, &box) == 2) return 1;
    double p3[2], p1[2];
    if (!PixelOfTracebitmap(c[3], vp, p3) || !PixelOfTracebitmap(c[1], vp, p1)) return 1;
    // The diagonal from top left to bottom right stands for the whole rectangle: clipping it in x
    // and in y separately gives the visible fractions of width and height.
    const double seg[4] = {p3[0], p3[1], p1[0], p1[1]};
    double tx0, tx1, ty0, ty1;
    if (!ClipSegmentX(seg, 0, vp->Width - 1, &tx0, &tx1)) return 1;
    if (!ClipSegmentY(seg, 0, vp->Height - 1, &ty0, &ty1)) return 1;
    const DIB* bmp = vp->tracebitmap;
    const int W = DIBWidth(bmp), H = DIBHeight(bmp);
    // The same fractions cut source and target, which keeps them in register. With p3 at x = -100,
    // p1 at 300, a viewport 201 wide and W = 401, tx runs from 0.25 to 0.75: source columns 100 to
    // 300 land on pixels 0 to 200. W - 1 is used because both ends are inclusive.
    DRECT src = {(W - 1) * tx0, (H - 1) * ty0, (W - 1) * tx1, (H - 1) * ty1};
    RECT tgt;
    tgt.left = RoundAwayTracebitmap(p3[0] + tx0 * (p1[0] - p3[0]));
    tgt.right = RoundAwayTracebitmap(p3[0] + tx1 * (p1[0] - p3[0]));
    tgt.top = RoundAwayTracebitmap(p3[1] + ty0 * (p1[1] - p3[1]));
    tgt.bottom = RoundAwayTracebitmap(p3[1] + ty1 * (p1[1] - p3[1]));
    // Both rectangles were built with y downward and are turned to the row order of their own
    // bitmaps here. The checks that follow expect top not to exceed bottom after this.
    FlipRectYDouble(bmp, &src);
    FlipRectY(vp->bitmapinfo, &tgt);
    // Written as a negated conjunction so that a NaN in any edge also ends up here rather than in
    // the stretch.
    if (!(src.left >= 0 && src.left < W && src.right >= 0 && src.right < W && src.top >= 0 &&
          src.top < H && src.bottom >= 0 && src.bottom < H && src.left <= src.right &&
          src.top <= src.bottom)) {
        ConsolePrintf("New Error\n");
        return 1;
    }
    const int width = vp->Width, height = vp->Height;
    // StretchDIB writes straight into the viewport's rows, so each target edge has to be a valid
    // pixel index before it is called.
    if (tgt.left < 0 || tgt.left > width - 1) {
        ConsolePrintf("target.left out of bounds\n");
        return 1;
    }
    if (tgt.right < 0 || tgt.right > width - 1) {
        ConsolePrintf("target.right %d out of bounds   viewptr->width = %d\n", (int)tgt.right,
                      width);
        return 1;
    }
    if (tgt.top < 0 || tgt.top > height - 1) {
        ConsolePrintf("target.top out of bounds\n");
        return 1;
    }
    if (tgt.bottom < 0 || tgt.bottom > height - 1) {
        ConsolePrintf("target.bottom out of bounds\n");
        return 1;
    }
    if (tgt.right < tgt.left) {
        ConsolePrintf("target.left > target.right\n");
        return 1;
    }
    if (tgt.bottom < tgt.top) {
        ConsolePrintf("target.top > target.bottom\n");
        return 1;
    }
    // Saved for RepaintTraceBitmap, which repeats the stretch without projecting or clipping
    // again.
    vp->tracetarget[0] = (int)tgt.left, vp->tracetarget[1] = (int)tgt.top;
    vp->tracetarget[2] = (int)tgt.right, vp->tracetarget[3] = (int)tgt.bottom;
    vp->tracesource[0] = src.left, vp->tracesource[1] = src.top;
    vp->tracesource[2] = src.right, vp->tracesource[3] = src.bottom;
    // Asked just before the costly stretch. When it stops here tracedrawn is still 0, so a repaint
    // shows the outline and does not use the rectangles just stored.
    if (interrupt && interrupt()) return 0;
    vp->tracedrawn = 1;
    StretchDIB(bmp, vp->tracerows, vp->bitmapinfo, vp->rows, src.left, src.top, src.right,
               src.bottom, (int)tgt.left, (int)tgt.top, (int)tgt.right, (int)tgt.bottom);
    return 1;
}

// Stands in for the picture when DrawTraceBitmap did not paint it, for example in a tilted view;
// with tracedrawn set it does nothing.
void DrawTraceOutline(VIEWPORT* vp)
{
    if (!vp || !vp->tracebitmap || vp->tracedrawn) return;
    // The raster value is global, so it is put back at the end; otherwise whatever is drawn next
    // would come out in 255.
    const uint8_t saved = RasterValue;
    SetRasterValue(255);
    double c[4][3];
    TraceCorners(&vp->traceplace, c);
    double d[6];
    memcpy(d, c[0], sizeof c[0]), memcpy(d + 3, c[2], sizeof c[2]);
    DrawLine(vp, d, 1);
    memcpy(d, c[1], sizeof c[1]), memcpy(d + 3, c[3], sizeof c[3]);
    DrawLine(vp, d, 1);
    const RECTREC rect = RectOfTrace(vp->traceplace);
    DrawRectangle(vp, &rect, 1);
    SetRasterValue(saved);
}

void RepaintTraceBitmap(VIEWPORT* vp)
{
    if (!vp || !vp->tracebitmap) return;
    if (!vp->tracedrawn) {
        DrawTraceOutline(vp);
        return;
    }
    const double* s = vp->tracesource;
    const int* t = vp->tracetarget;
    // The stored target rows suit one vertical direction; a negative ScreenYFactor needs the
    // inverting stretch with the same rectangles.
    if (ScreenYFactor < 0)
        InvertStretchDIB(vp->tracebitmap, vp->tracerows, vp->bitmapinfo, vp->rows, s[0], s[1], s[2],
                         s[3], t[0], t[1], t[2], t[3]);
    else
        StretchDIB(vp->tracebitmap, vp->tracerows, vp->bitmapinfo, vp->rows, s[0], s[1], s[2], s[3],
                   t[0], t[1], t[2], t[3]);
}

// --- placement -------------------------------------------------------------------------------------

int PickTraceRectangle(TRACEPLACE* frame, VIEWPORT** vp, const DIB* bitmap)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose first corner";
    gp.mode = kGpCplane;
    if (GetPoint(&gp) != 0) return 0;
    VIEWPORT* picked = gp.viewport ? gp.viewport : ActiveViewport;
    if (!picked) return 0;
    PICKWORK work = {};
    // The rectangle takes the axes of the picked viewport's construction plane, with its origin
    // moved to the first corner.
    work.place.frame = picked->cplane;
    memcpy(work.place.frame.origin, gp.point, sizeof gp.point);
    work.bitmap = bitmap;
    // A second corner that gives no rectangle is asked for again.
    for (;;) {
        GETPOINT second;
        InitGetPoint(&second);
        second.prompt = "Choose second corner";
        second.mode = kGpPlane;
        // The same plane as the frame's; typed points keep the plane's own
        // coordinates.
        second.plane = picked->cplane;
        second.hasbase = 1;
        memcpy(second.base, work.place.frame.origin, sizeof second.base);
        second.dyndraw = PickDynamicDraw;
        second.userdata = &work;
        const int rc = GetPoint(&second);
        // Comes before the result is tested, so the preview also goes away on a cancel.
        EraseDynamicDraw();
        if (rc != 0) return 0;
        // Recomputed from the point actually returned, since the size in work may stem from an
        // earlier cursor position.
        if (TraceRectFromCorner(&work.place, bitmap, second.point)) break;
    }
    *frame = work.place;
    *vp = picked;
    return 1;
}

// --- commands --------------------------------------------------------------------------------------

int TraceBitmap()
{
    char path[500] = "";
    DIB* loaded = ChooseAndReadBitmap("Choose a bitmap to trace", nullptr, path);
    if (!loaded) return 0;
    g_trace_allocs = 0;
    uint8_t** loaded_rows = TraceAllocation([&] { return DIBRowTable(loaded); });
    if (!loaded_rows) {
        ConsolePrintf("Unable to allocate bitmap.\n");
        free(loaded);
        return 0;
    }
    DIB* grey =
        TraceAllocation([&] { return CreateDIB(DIBWidth(loaded), DIBHeight(loaded), 8); });
    // The row table is tried only with a bitmap to index. In the failure branch free accepts
    // whichever pointer is null.
    uint8_t** grey_rows = grey ? TraceAllocation([&] { return DIBRowTable(grey); }) : nullptr;
    if (!grey || !grey_rows) {
        ConsolePrintf("unable to allocate bitmap.\n");
        free(grey);
        free(loaded_rows);
        free(loaded);
        return 0;
    }
    // The loaded picture is not put on the clipboard: that would throw away
    // whatever the user had there.
    SetDIBShadeColors(grey);
    // The two conversions depend on the source: 24-bit pixels go through GrayScaleDIB, other
    // depths through GrayShadeDIB.
    if (DIBBitCount(loaded) == 24)
        GrayScaleDIB(loaded, loaded_rows, grey, grey_rows);
    else
        GrayShadeDIB(loaded, loaded_rows, grey, grey_rows);
    free(loaded_rows);
    free(loaded);
    TRACEPLACE place;
    VIEWPORT* vp = nullptr;
    // The viewport is untouched until the pick succeeds, so cancelling frees the new picture and
    // leaves an existing trace in place.
    if (!PickTraceRectangle(&place, &vp, grey)) {
        free(grey);
        free(grey_rows);
        return 0;
    }
    RECTREC rect = RectOfTrace(place);
    NormalizeRectangle(&rect);
    vp->traceplace = TraceOfRect(rect);
    // The old picture goes first, as the assignments below would otherwise lose its only pointers.
    // From then on the viewport owns grey and grey_rows.
    FreeTraceOf(vp);
    vp->tracebitmap = grey;
    vp->tracerows = grey_rows;
    // Clears the whole buffer so no tail of a longer earlier name remains; snprintf cuts a path
    // that does not fit.
    memset(vp->tracefile, 0, sizeof vp->tracefile);
    snprintf(vp->tracefile, sizeof vp->tracefile, "%s", path);
    RegenAndMark(vp);
    return 1;
}

// Drops the active viewport's picture and file name but keeps its placement. The view is
// regenerated and the document marked even when there was no picture.
int EndTrace()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    FreeTraceOf(vp);
    vp->tracedrawn = 0;
    memset(vp->tracefile, 0, sizeof vp->tracefile);
    RegenAndMark(vp);
    return 1;
}

int MoveTrace()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp || !vp->tracebitmap) return 0;
    CORNERWORK work = {};
    work.vp = vp;
    work.place = vp->traceplace;
    ConsolePrintf("Pick Base Point:\n");
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.stringcallback = TypedTraceCorner;
    gp.userdata = &work;
    int rc = GetPoint(&gp);
    // 0 is a picked point and 4 a corner word taken by TypedTraceCorner; anything else ends the
    // command with nothing moved.
    if (rc == 0)
        memcpy(work.base, gp.point, sizeof work.base);
    else if (rc == 4)
        memcpy(work.base, work.point, sizeof work.base);
    else
        return 0;
    GETPOINT second;
    InitGetPoint(&second);
    second.hasbase = 1;
    memcpy(second.base, work.base, sizeof second.base);
    second.stringcallback = TypedTraceCorner;
    second.dyndraw = MoveDynamicDraw;
    second.userdata = &work;
    rc = GetPoint(&second);
    EraseDynamicDraw();
    double to[3];
    if (rc == 0)
        memcpy(to, second.point, sizeof to);
    else if (rc == 4)
        memcpy(to, work.point, sizeof to);
    else
        return 0;
    // Only the difference of the two points matters: from (1, 2, 0) to (4, 2, 0) the origin moves
    // 3 along x, wherever the base point lay. Axes and size stay.
    for (int k = 0; k < 3; ++k) vp->traceplace.frame.origin[k] += to[k] - work.base[k];
    RegenAndMark(vp);
    return 1;
}

int ScaleTrace()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp || !vp->tracebitmap) return 0;
    double line[6];
    if (!GetLine(line, "Origin point", "First reference point")) return 0;
    SCALEWORK work = {};
    memcpy(work.origin, line, sizeof work.origin);
    memcpy(work.first, line + 3, sizeof work.first);
    work.place = vp->traceplace;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Second reference point";
    gp.hasbase = 1;
    memcpy(gp.base, work.origin, sizeof gp.base);
    gp.dyndraw = ScaleDynamicDraw;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    EraseDynamicDraw();
    if (rc != 0) return 0;
    // The factor is worked out again from the final point, because the preview may have left one
    // for another cursor position, or none.
    if (!TraceScaleFactor(work.origin, work.first, gp.point, &work.factor)) {
        ConsolePrintf("Invalid Scale Factor\n");
        return 0;
    }
    RECTREC rect = RectOfTrace(vp->traceplace);
    XformRectFrame(&rect, ScaleAboutTracebitmap, &work, 0);
    vp->traceplace = TraceOfRect(rect);
    RegenAndMark(vp);
    return 1;
}

// Moves the placement so that p0 falls on the world origin, and scales it so that the distance
// from p1 to p2 becomes one unit.
int AdjustBitmap()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    double p0[3], p1[3], p2[3];
    ConsolePrintf("Pick the origin of the bitmap\n");
    if (!PlainPointTracebitmap(p0)) return 0;
    ConsolePrintf("Pick the first scale reference point\n");
    if (!PlainPointTracebitmap(p1)) return 0;
    ConsolePrintf("Pick the second scale reference point\n");
    if (!PlainPointTracebitmap(p2)) return 0;
    const double d = PointDistance(p1, p2);
    if (!(d > 0)) {
        ConsolePrintf("invalid - the 2 scaling points must not be identical\n");
        return 0;
    }
    // The factor is judged before the frame moves: a refusal changes nothing.
    const double zero[3] = {0, 0, 0};
    const double* x = vp->traceplace.frame.xaxis;
    const double dx[3] = {d * x[0], d * x[1], d * x[2]};
    double factor;
    // With a unit x axis this gives 1 / d: for d = 4 the distances are 4 and 1, so the factor is
    // 0.25. A d too small for TraceScaleFactor is refused here even though it passed the test
    // above.
    if (!TraceScaleFactor(zero, dx, x, &factor)) {
        ConsolePrintf("Invalid Scale Factor\n");
        return 0;
    }
    // The shift must come before the scaling, which holds the world origin fixed. With p0 at x =
    // 2, a frame origin at x = 6 goes to 4 and then, at 0.25, to 1.
    for (int k = 0; k < 3; ++k) vp->traceplace.frame.origin[k] -= p0[k];
    RECTREC rect = RectOfTrace(vp->traceplace);
    XformRectFrame(&rect, ScaleFromWorldOrigin, &factor, 0);
    vp->traceplace = TraceOfRect(rect);
    RegenAndMark(vp);
    return 1;
}

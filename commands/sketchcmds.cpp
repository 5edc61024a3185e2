// sketchcmds.cpp - CurveSketch, CurveSketchSrf, ZBufferSketch,
// ZBufferPoints and ZBufferSrf, and the stroke and grid readers they share.
//
// A stroke is read by its own loop on top of the shared input loop: the
// press starts it in one viewport, moves there add points 10 pixels apart
// (each marked by a small square on the window only), the release ends it.
// A capture taken away from the viewport ends it as a release would, so a
// stroke never waits for a release that will not come.
#include "commands/sketchcmds.h"

#include "core/command.h"
#include "core/console.h"
#include "core/list.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/inputloop.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/select.h"
#include "view/viewport.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Reads mouse strokes and depth buffer samples and turns them into curves, points or a surface in
// the document. ReadStroke collects window pixels in a LIST; each sketch command then maps them to
// the construction plane, to a face's (u, v) parameters or to depth buffer points. Points on the
// plane or from the depth buffer are fitted by AddFittedCurve, while face points go through
// SketchCurveOnFace and FaceCurveFromUvPoints. Where some samples miss, the stroke is cut into
// runs of hits and each run is fitted separately. The grid commands share GetZBufferGrid, whose
// array the caller must free.
constexpr double kStrokeSpacing = 10.0;
constexpr int kGridStep = 10;
constexpr double kUvSameSketch = 1e-4;
constexpr double kOnFaceTolSketch = 0.01;
constexpr int kOnFaceDepthSketch = 6;

// State of one stroke, shared by the message and word handlers. The list and the closed flag
// belong to the caller; vp and the saved pen and brush mean something only once started is true.
struct STROKEREAD {
    LIST* list;
    double spacing;
    VIEWPORT* vp;
    bool started;
    bool closing;         // "c", "close" and the C key close the curve
    bool dispatch_right;  // right presses go on to the windows
    int* closed;
    HGDIOBJ oldpen, oldbrush;
};

// Deletes the kernel object and clears the holder.
template <class T> void DropSketch(T*& ob)
{
    KV_OB* o = ob;
    if (o) kv_delete(&o);
    ob = nullptr;
}

VIEWPORT* ViewportOfWindow(HWND hwnd)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (vp->hwnd == hwnd) return vp;
    return nullptr;
}

// The viewport must be set and its pen and brush selected before this is called, because the
// marker is drawn straight onto its device context.
void AddStrokePoint(STROKEREAD* s, int x, int y)
{
    const double p[2] = {(double)x, (double)y};
    AddListItem(s->list, p);
    DrawGdiSquare(s->vp, x, y, 2);
}

bool IsRightButton(UINT m)
{
    return m == WM_RBUTTONDOWN || m == WM_RBUTTONUP || m == WM_RBUTTONDBLCLK;
}

// Handles one message, both for the shared input loop before the press and for FollowStroke after
// it. kInputOn swallows the message and kInputPass lets it go on to the windows; 0 ends the
// current loop normally and -1 cancels.
int StrokeMessage(void* request, const MSG& msg)
{
    auto* s = static_cast<STROKEREAD*>(request);
    if (IsRightButton(msg.message)) return s->dispatch_right ? kInputPass : kInputOn;
    if (!s->started) {
        if (msg.message != WM_LBUTTONDOWN || !IsViewportWindow(msg.hwnd)) return kInputPass;
        s->vp = ViewportOfWindow(msg.hwnd);
        if (!s->vp) return kInputPass;
        SetActiveViewport(s->vp);
        // The old pen and brush are kept so that ReadStroke can put them back when the stroke is
        // over.
        s->oldpen = SelectObject(s->vp->hdc, GetLayerPen());
        s->oldbrush = SelectObject(s->vp->hdc, GetStockObject(WHITE_BRUSH));
        s->started = true;
        AddStrokePoint(s, GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        // With the capture set, moves and the release reach this viewport even outside its window.
        // FollowStroke also relies on it to notice that the stroke has been interrupted.
        SetCapture(s->vp->hwnd);
        return 0;  // the stroke goes on in FollowStroke
    }
    const bool mine = msg.hwnd == s->vp->hwnd;
    switch (msg.message) {
    case WM_MOUSEMOVE:
        if (mine) {
            const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
            // Distance is measured from the last stored point, not the last mouse position, so
            // slow movement still adds up. At spacing 10 with (100, 100) stored, (106, 107) is
            // dropped at about 9.2 and (106, 108) is stored at exactly 10. The press has already
            // stored a point, so the list is not empty here.
            const auto* last =
                static_cast<const double*>(GetListItem(s->list, s->list->count - 1));
            if (std::hypot(x - last[0], y - last[1]) >= s->spacing) AddStrokePoint(s, x, y);
        }
        return kInputOn;
    case WM_LBUTTONUP:
        return mine ? 0 : kInputOn;
    case WM_KEYDOWN:
        if (msg.wParam == VK_ESCAPE) return -1;
        // During the stroke the key ends it at once as well as closing the curve, without waiting
        // for the release.
        if (s->closing && (msg.wParam == 'C' || msg.wParam == 'c')) {
            *s->closed = 1;
            return 0;
        }
        return kInputOn;
    case WM_KEYUP:
    case WM_CHAR:
        return kInputOn;
    default:
        return kInputPass;
    }
}

// Words reach this only while the shared loop still waits for the press. Typing "c" there marks
// the curve closed but leaves the stroke to be drawn; when closing is allowed, other words are
// swallowed.
int StrokeWord(void* request, char* word)
{
    auto* s = static_cast<STROKEREAD*>(request);
    if (!s->closing) return kInputPass;
    if (!strcasecmp(word, "c") || !strcasecmp(word, "close")) *s->closed = 1;
    return kInputOn;
}

// The stroke itself, after the press: its own loop, so that a capture
// taken away (which no message in the queue tells) ends it at once.
int FollowStroke(STROKEREAD* s)
{
    for (;;) {
        // Checked on every pass, since a message dispatched below may itself have moved the
        // capture.
        if (GetCapture() != s->vp->hwnd) return 0;
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps until new input arrives instead of spinning on an empty queue.
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The quit message has just been taken off the queue, so it is posted again for the
            // outer message loop, and the stroke is cancelled.
            PostQuitMessage((int)msg.wParam);
            return -1;
        }
        const int code = StrokeMessage(s, msg);
        if (code == kInputOn) continue;
        if (code != kInputPass) return code;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// The stroke loop: 1 with more than two points; otherwise the viewports
// are updated and 0.
int ReadStroke(LIST* stroke, double spacing, VIEWPORT** vp, bool closing, bool dispatch_right,
               int* closed)
{
    EraseDynamicDraw();
    STROKEREAD s = {stroke, spacing, nullptr, false, closing, dispatch_right, closed, nullptr,
                    nullptr};
    INPUTSTEPS steps = {&s, 0, nullptr, false, StrokeMessage, nullptr, StrokeWord, nullptr};
    int code = RunInputLoop(steps);
    if (s.started) {
        // The shared loop also returns 0 when the press has started a stroke, so the stroke is
        // followed only in that case. The clean-up below runs however it ended, releasing the
        // capture and restoring the device context.
        if (code == 0) code = FollowStroke(&s);
        ReleaseCapture();
        SelectObject(s.vp->hdc, s.oldpen);
        SelectObject(s.vp->hdc, s.oldbrush);
    }
    *vp = s.vp;
    // Two points or fewer count as a click rather than a stroke; the redraw removes the square
    // markers already on the window.
    if (code != 0 || stroke->count < 3) {
        UpdateViewports();
        return 0;
    }
    return 1;
}

const double* StrokeAt(const LIST& l, int i)
{
    return static_cast<const double*>(GetListItem(&l, i));
}

void FreeGkNurbSketch(GK_NURB* n)
{
    if (!n) return;
    free(n->cv);
    free(n->knot);
    free(n);
}

// An open or closed cubic fitted to the 3-D points within a third of their
// mean spacing, added: 1, or 0 when the fit fails.
int AddFittedCurve(const double* pts, int n, int closed)
{
    double sum = 0;
    for (int i = 1; i < n; ++i) sum += PointDistance(pts + 3 * (i - 1), pts + 3 * i);
    const double tol = sum / n / 3;
    GK_NURB* nurb = nullptr;
    if (GK_ConvertPointsToNurb(3, n, pts, tol, closed, nullptr, nullptr, 2, &nurb) != 0 || !nurb) {
        FreeGkNurbSketch(nurb);
        return 0;
    }
    KV_SPLINE* bs = NurbToKvSpline(nurb);
    FreeGkNurbSketch(nurb);
    return bs && AddKvObject(bs) ? 1 : 0;
}

void SketchPrompts()
{
    ConsolePrintf("Click and hold down the left mouse button to sketch a curve.\n");
    ConsolePrintf("Type C for a closed curve.\n");
}

// The curve made and wrapped into the document, drawn.
void AddAndDrawSketch(KV_CURVE* c)
{
    if (!c) return;
    HEADER* h = NewKvObject(c);
    if (!h) return;
    CreateHeader(h);
    RegenObject(h);
    PaintObject(h);
}

}  // namespace

int GetSketchStroke(LIST* stroke, double spacing, VIEWPORT** vp)
{
    // Closing is switched off for this reader, so the flag only satisfies ReadStroke and stays 0.
    int closed = 0;
    return ReadStroke(stroke, spacing, vp, false, false, &closed);
}

// Fits a 2-D curve to the parameter pairs, traces that curve on the face's surface as a 3-D spline
// and wraps it as a curve. Intermediate objects are deleted on each way out, and the caller owns
// the result.
KV_CURVE* FaceCurveFromUvPoints(double tolerance, const double* uv, int count, int closed,
                                KV_FACE* face)
{
    if (!uv || count < 3 || !face || !face->srf) return nullptr;
    if (tolerance == 0) {
        double sum = 0;
        for (int i = 1; i < count; ++i)
            sum += std::hypot(uv[2 * i] - uv[2 * i - 2], uv[2 * i + 1] - uv[2 * i - 1]);
        // There are count - 1 gaps between count points. Parameters (0, 0), (0.3, 0), (0.6, 0)
        // give a sum of 0.6, a mean of 0.3 and a tolerance of 0.1.
        tolerance = sum / (count - 1) / 3;
    }
    // The repeat removal edits the array in place, so it works on a copy and leaves the caller's
    // points untouched.
    std::vector<double> pts(uv, uv + 2 * (size_t)count);
    int n = count;
    DropRepeated2dPoints(pts.data(), &n);
    // The count is tested again because dropping repeats can leave too few points to fit.
    if (n < 3) return nullptr;
    GK_NURB* nurb = nullptr;
    const int rc =
        GK_ConvertPointsToNurb(2, n, pts.data(), tolerance, closed, nullptr, nullptr, 2, &nurb);
    KV_SPLINE* bs2 = nullptr;
    if (rc == 0 && nurb && GK_ConvertNurbToKV_SPLINE(nurb, &bs2) != 0) bs2 = nullptr;
    FreeGkNurbSketch(nurb);
    double d[2];
    // The domain supplies the start and end parameters for the trace, so a 2-D curve without one
    // cannot be used.
    if (!bs2 || kv_domain(bs2, d) != 0) {
        if (bs2) DropSketch(bs2);
        return nullptr;
    }
    KV_SPLINE* bs3 = nullptr;
    const int frc = kv_crv_to_srf_uv(bs2, face->srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                     kOnFaceTolSketch, kOnFaceDepthSketch, &bs3);
    DropSketch(bs2);
    if (frc < 0 || !bs3) {
        if (bs3) DropSketch(bs3);
        return nullptr;
    }
    KV_CURVE* c = kv_crv_from_bs(bs3);
    // Once wrapped, the spline belongs to the curve; it is deleted here only when the wrapping
    // failed.
    if (!c) DropSketch(bs3);
    return c;
}

// Works in two passes: a first curve is fitted and extended to the face boundary, and the extended
// end points are projected back to (u, v). These are added around the original points and the
// whole list is fitted again. The first curve and its extension serve only to find those ends and
// are deleted.
KV_CURVE* SketchCurveOnFace(const double* uv, int count, int closed, int start_on_edge,
                            int end_on_edge, KV_FACE* face)
{
    KV_CURVE* c = FaceCurveFromUvPoints(0, uv, count, closed, face);
    if (!c || closed || (!start_on_edge && !end_on_edge)) return c;
    // The extension call takes 0 for the start, 1 for the end and 2 for both.
    const int ends = start_on_edge && end_on_edge ? 2 : start_on_edge ? 0 : 1;
    KV_CURVE* ext = nullptr;
    if (Kv_extend_crv_face_bnd(c, face, ends, &ext) != 0 || !ext) {
        if (ext) DropSketch(ext);
        DropSketch(c);
        return nullptr;
    }
    std::vector<double> list;
    double P[3], q[2];
    // If the boundary point cannot be evaluated or projected, it is left out and the second fit
    // uses the remaining points.
    if (start_on_edge && kv_ob_start_pt(ext, P) >= 0 &&
        kv_srf_closest_param(face->srf, P, 0, q) >= 0)
        list.insert(list.end(), q, q + 2);
    list.insert(list.end(), uv, uv + 2 * (size_t)count);
    if (end_on_edge && kv_ob_end_pt(ext, P) >= 0 && kv_srf_closest_param(face->srf, P, 0, q) >= 0)
        list.insert(list.end(), q, q + 2);
    DropSketch(c);
    DropSketch(ext);
    return FaceCurveFromUvPoints(0, list.data(), (int)list.size() / 2, 0, face);
}

int GetZBufferGrid(int step, VIEWPORT** vp, double** points, int* columns, int* rows, int fill)
{
    *points = nullptr;
    *columns = *rows = 0;
    GETPOINT gp;
    InitGetScreenPoint(&gp);
    gp.prompt = "Choose first corner";
    if (GetScreenPoint(&gp) != 0 || !gp.viewport) return 0;
    ConsolePrompt("Choose other corner: ");
    double min[2], max[2];
    int mode = 0;
    if (DragRectangle(gp.viewport, gp.screenpt, min, max, &mode) < 0) return 0;
    // A rectangle under 2 pixels in either direction is treated as nothing chosen; the outputs
    // still hold the null and zeros set at the top.
    if (max[0] - min[0] < 2 || max[1] - min[1] < 2) return 0;
    *vp = gp.viewport;
    return DepthSamples(gp.viewport, min, max, step, points, columns, rows, fill);
}

int CurveSketchCommand()
{
    SketchPrompts();
    LIST stroke;
    InitList(&stroke, 2 * (int)sizeof(double), 100);
    GrowList(&stroke, 1000);
    VIEWPORT* vp = nullptr;
    int closed = 0;
    int rc = 0;
    if (ReadStroke(&stroke, kStrokeSpacing, &vp, true, false, &closed)) {
        std::vector<double> pts(3 * (size_t)stroke.count);
        bool ok = true;
        // Conversion stops at the first pixel that has no point on the construction plane, and
        // then no curve is made, not even from the points before it.
        for (int i = 0; i < stroke.count && ok; ++i)
            ok = ScreenPointToCplane(&pts[3 * (size_t)i], StrokeAt(stroke, i), vp) == 0;
        if (!ok) {
            ConsolePrintf("Unable to construct a curve there.\n");
        } else {
            rc = AddFittedCurve(pts.data(), stroke.count, closed);
            if (!rc) UpdateViewports();
        }
    }
    FreeList(&stroke);
    return rc;
}

int CurveSketchSrfCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a face to sketch on";
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) return 0;
    auto* face = static_cast<KV_FACE*>(go.object);
    SketchPrompts();
    LIST stroke;
    InitList(&stroke, 2 * (int)sizeof(double), 100);
    GrowList(&stroke, 1000);
    VIEWPORT* vp = nullptr;
    int closed = 0;
    const int got = ReadStroke(&stroke, kStrokeSpacing, &vp, true, true, &closed);
    UnhighlightAllObjects();
    UpdateViewports();
    if (!got) {
        FreeList(&stroke);
        return 0;
    }
    const int n = stroke.count;
    std::vector<double> uv(2 * (size_t)n);
    std::vector<char> on((size_t)n, 0);
    KV_FACE_TRACK* rec = nullptr;
    kv_face_track_new(face, &rec);
    // Each stroke pixel becomes a view line that is tracked against the face; on[i] is set only
    // when the tracker answers 1, and uv holds a usable pair only then. Without a tracking record
    // all flags stay 0.
    for (int i = 0; rec && i < n; ++i) {
        LINE line;
        ScreenPointToLine(StrokeAt(stroke, i), vp, &line);
        // A line without a direction cannot be tracked, so its sample counts as a miss.
        if (!NormalizeOrZero(line.dir)) continue;
        on[(size_t)i] = kv_face_track_pt(line.point, line.dir, 0, rec, nullptr, &uv[2 * (size_t)i],
                                         nullptr) == 1;
    }
    kv_face_track_free(&rec);
    FreeList(&stroke);
    // A single miss clears this. Only a stroke wholly on the face is kept as one curve, and only
    // such a stroke may be closed.
    int all = 1;
    for (char c : on) all &= c;
    if (all) {
        KV_CURVE* c = SketchCurveOnFace(uv.data(), n, closed, 0, 0, face);
        return c && AddKvObject(c) ? 1 : 0;
    }
    if (closed) {
        ConsolePrintf("Can't make a closed curve unless all points are on the surface.\n");
        return 0;
    }
    // Splits the stroke into runs of consecutive hits. With flags 0 1 1 1 1 0 the run is i = 1, j
    // = 5: four points, with a miss on both sides.
    for (int i = 0; i < n;) {
        if (!on[(size_t)i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && on[(size_t)j]) ++j;
        if (j - i > 2)
            AddAndDrawSketch(SketchCurveOnFace(&uv[2 * (size_t)i], j - i, 0, i > 0, j < n, face));
        i = j;
    }
    UpdateViewports();
    return 1;
}

int ZBufferSketchCommand()
{
    ConsolePrintf("Click and hold down the left mouse button to sketch a curve. Do a qrender "
                  "first.\n");
    LIST stroke;
    InitList(&stroke, 2 * (int)sizeof(double), 100);
    GrowList(&stroke, 1000);
    VIEWPORT* vp = nullptr;
    if (!GetSketchStroke(&stroke, kStrokeSpacing, &vp)) {
        FreeList(&stroke);
        return 0;
    }
    const int n = stroke.count;
    std::vector<double> pts(3 * (size_t)n);
    std::vector<char> hit((size_t)n, 0);
    for (int i = 0; i < n; ++i) {
        // The pixel is copied because the flip changes it in place; the depth lookup needs the
        // flipped y and whole pixel numbers.
        double xy[2] = {StrokeAt(stroke, i)[0], StrokeAt(stroke, i)[1]};
        FlipScreenPointY(vp, xy);
        hit[(size_t)i] = DepthPointAt(vp, RoundToInt(xy[0]), RoundToInt(xy[1]), &pts[3 * (size_t)i]);
    }
    FreeList(&stroke);
    // Gaps in the depth buffer break the stroke, so separate objects are not bridged by one curve.
    // Hits 1 1 1 0 1 1 give one curve from the first three samples, and the last two are too few
    // for another.
    for (int i = 0; i < n;) {
        if (!hit[(size_t)i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && hit[(size_t)j]) ++j;
        if (j - i >= 3) AddFittedCurve(&pts[3 * (size_t)i], j - i, 0);
        i = j;
    }
    UpdateViewports();
    return 1;
}

int ZBufferPointsCommand()
{
    VIEWPORT* vp = nullptr;
    double* pts = nullptr;
    int nx = 0, ny = 0;
    if (!GetZBufferGrid(kGridStep, &vp, &pts, &nx, &ny, 0)) return 0;
    for (int k = 0; k < nx * ny; ++k) {
        const double* p = pts + 3 * (size_t)k;
        // With fill off, a sample where nothing was drawn is marked by DBL_MAX and gets no point
        // object.
        if (p[0] == DBL_MAX || p[1] == DBL_MAX || p[2] == DBL_MAX) continue;
        HEADER* h = NewPointObject(p);
        if (!h) continue;
        CreateHeader(h);
        RegenObject(h);
        PaintObject(h);
    }
    free(pts);
    UpdateViewports();
    return 1;
}

int AddZBufferSurface(const double* points, int columns, int rows)
{
    const int nx = columns, ny = rows;
    GK_NURBSRF s = {};
    s.dim = 3;
    s.order[0] = s.order[1] = 4;
    s.cv_count[0] = nx;
    s.cv_count[1] = ny;
    if (!AllocNurbSrf(&s)) return 0;
    // Knots stay defined even for a count the surface cannot take.
    memset(s.knot[0], 0, sizeof(double) * (size_t)(nx + 2));
    memset(s.knot[1], 0, sizeof(double) * (size_t)(ny + 2));
    MakeUniformKnots(s.knot[0], 4, nx);
    MakeUniformKnots(s.knot[1], 4, ny);
    // The grid is stored row by row but the surface wants the second index to run fastest, so the
    // points are transposed. With nx = 5 and ny = 4, column 2 of row 1 moves from index 7 to index
    // 9.
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            memcpy(s.cv + 3 * ((size_t)i * ny + j), points + 3 * ((size_t)j * nx + i),
                   3 * sizeof(double));
    KV_SURFACE* srf = nullptr;
    int rc = 0;
    // The kernel surface is built from the temporary nurb, which is freed afterwards whether or
    // not the conversion or the adding worked.
    if (GK_ConvertNurbSrfToKV_SURFACE(&s, &srf) == 0 && srf) rc = AddKvObject(srf) ? 1 : 0;
    FreeNurbSrf(&s);
    return rc;
}

int ZBufferSrfCommand()
{
    VIEWPORT* vp = nullptr;
    double* pts = nullptr;
    int nx = 0, ny = 0;
    if (!GetZBufferGrid(kGridStep, &vp, &pts, &nx, &ny, 1)) return 0;
    // Even with fill on, a sample may still be marked empty. As a control point it would pull the
    // surface out to DBL_MAX, so one such sample cancels the whole surface.
    for (int k = 0; k < nx * ny; ++k)
        if (pts[3 * (size_t)k] == DBL_MAX) {
            free(pts);
            return 0;
        }
    const int rc = AddZBufferSurface(pts, nx, ny);
    free(pts);
    UpdateViewports();
    return rc;
}

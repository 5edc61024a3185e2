// draw.cpp - wireframe drawing into the back buffers and onto the windows.
//
// BezierToScreenLines transforms a span once by the projection and halves it
// by de Casteljau in the homogeneous screen space, rejecting sub-spans whose
// control hull leaves the clipbox, until the midpoint of a sub-span lies
// within the tolerance of its chord (tested only once 2^depth >= n - 1) or
// the depth or work-area limit is reached; a span whose control polygon
// already lies within the tolerance of its chord gives that one chord.  Each chord is cut at the camera plane in perspective and clipped
// to the clipbox parametrically.
#include "view/draw.h"
#include "document/attribute.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/point.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_ob.h"

#include "gk/flatten.h"
#include "core/project_lines.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

int PointSize = 2;
int PointStyle = 0;
int Crosshairs = 0;
int TrackingLine = 0;
double TrackingSegment[6] = {0, 0, 0, 0, 0, 0};

// --- BezierToScreenLines ---------------------------------------------------------------------------

// The work area: the transformed span, then one row of 2n - 1 points per
// subdivision level.  Recursion only starts a row that ends at slot
// kRowLimit or earlier, but the first row of a span of kMaxBezierPoints
// points ends at slot 3n - 2, beyond that limit: the area is sized for both.
constexpr int kRowLimit = 1000;
constexpr int kWorkSlots =
    (3 * kMaxBezierPoints - 1 > kRowLimit + 1) ? 3 * kMaxBezierPoints - 1 : kRowLimit + 1;
// Each thread has its own: display lists are flattened on worker threads.
static thread_local double g_work[kWorkSlots][4];

namespace {
// Where the visible stretches go: a caller's procedure, or straight onto
// the end of a chord array (the display lists' case, with no call per
// chord).
struct ProcSink {
    SCREENLINEPROC callback;
    void* data;
    void operator()(int xa, int ya, int xb, int yb, double ta, double tb) const
    {
        callback(xa, ya, xb, yb, ta, tb, data);
    }
};
struct ChordSink {
    std::vector<DLINE>* chords;
    void operator()(int xa, int ya, int xb, int yb, double, double) const
    {
        chords->push_back(DLINE{(int16_t)xa, (int16_t)ya, (int16_t)xb, (int16_t)yb});
    }
};

template <class Sink> struct Flatten {
    const double* box;  // the clip box
    bool perspective;
    double tol;
    Sink sink;
};
}  // namespace

// x / w: a division by a weight of exactly 1 (every point of a
// non-rational span in a parallel view) gives x itself, so it is skipped.
static inline double Over(double x, double w)
{
    return w == 1.0 ? x : x / w;
}

static void Average(double* out, const double* a, const double* b)
{
    for (int k = 0; k < 4; ++k) out[k] = 0.5 * (a[k] + b[k]);
}

// The span routines below take N > 0 for spans of exactly N points (the
// loops unrolled), 0 for any number (count).

// The control hull of slots s .. s + n - 1 lies wholly beyond one side of
// the clipbox (or, in perspective, behind the camera).
template <int N, class Sink> static bool HullOutside(const Flatten<Sink>& f, int s, int count)
{
    const int n = N > 0 ? N : count;
    const double* box = f.box;
    bool left = true, right = true, below = true, above = true, behind = f.perspective;
    for (int i = s; i < s + n; ++i) {
        const double* q = g_work[i];
        left = left && q[0] <= q[3] * box[0];
        right = right && q[0] >= q[3] * box[2];
        below = below && q[1] <= q[3] * box[1];
        above = above && q[1] >= q[3] * box[3];
        behind = behind && q[2] <= 0;
    }
    return left || right || below || above || behind;
}

static int Outcode(const double* box, double x, double y)
{
    return (x < box[0] ? 1 : 0) | (x > box[2] ? 2 : 0) | (y < box[1] ? 4 : 0) |
           (y > box[3] ? 8 : 0);
}

// The pixel of a coordinate held to [lo, hi] first: a clipped end may
// stray past its edge by rounding, and nothing else may become an integer.
static int RoundPixel(double v, double lo, double hi)
{
    return (int)floor(std::clamp(v, lo, hi) + 0.5);
}

// Emits the chord from P (parameter tp) to Q (tq), homogeneous points.
template <class Sink>
static void EmitChord(const Flatten<Sink>& f, const double* P, const double* Q, double tp,
                      double tq)
{
    if (P[3] == 0 || Q[3] == 0) return;
    double p[4] = {P[0], P[1], P[2], P[3]}, q[4] = {Q[0], Q[1], Q[2], Q[3]};
    if (f.perspective) {
        bool pb = p[2] <= 0, qb = q[2] <= 0;
        if (pb && qb) return;
        if (pb || qb) {
            // Cut at the camera plane: the homogeneous point of the chord
            // where z = 0 replaces the end behind it.
            double* back = pb ? p : q;
            const double* front = pb ? q : p;
            double s = front[2] / (front[2] - back[2]);
            if (!(s >= 0 && s <= 1)) return;
            for (int k = 0; k < 4; ++k) back[k] = front[k] + s * (back[k] - front[k]);
            if (pb)
                tp = tq + s * (tp - tq);
            else
                tq = tp + s * (tq - tp);
            if (back[3] == 0) return;
        }
    }
    double x0 = Over(p[0], p[3]), y0 = Over(p[1], p[3]), x1 = Over(q[0], q[3]),
           y1 = Over(q[1], q[3]);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    const double* box = f.box;
    int c0 = Outcode(box, x0, y0), c1 = Outcode(box, x1, y1);
    if (c0 & c1) return;
    if (c0 | c1) {
        double u = 0, v = 1;
        for (int bit = 1; bit <= 8; bit <<= 1) {
            if (!((c0 | c1) & bit)) continue;
            bool xaxis = bit <= 2;
            double d = xaxis ? x1 - x0 : y1 - y0;
            if (fabs(d) < 1e-7) return;
            double bound = bit == 1 ? box[0] : bit == 2 ? box[2] : bit == 4 ? box[1] : box[3];
            double s = (bound - (xaxis ? x0 : y0)) / d;
            if (c0 & bit)
                u = s > u ? s : u;
            else
                v = s < v ? s : v;
        }
        if (!(u < v)) return;
        double dx = x1 - x0, dy = y1 - y0, dt = tq - tp;
        x1 = x0 + v * dx, y1 = y0 + v * dy;
        x0 = x0 + u * dx, y0 = y0 + u * dy;
        tq = tp + v * dt;
        tp = tp + u * dt;
    }
    const int xa = RoundPixel(x0, box[0], box[2]), ya = RoundPixel(y0, box[1], box[3]);
    const int xb = RoundPixel(x1, box[0], box[2]), yb = RoundPixel(y1, box[1], box[3]);
    // The lower end first (on equal rows the end point), chosen without a
    // branch: which end is lower is a coin toss from chord to chord.
    const bool up = ya < yb;
    f.sink(up ? xa : xb, up ? ya : yb, up ? xb : xa, up ? yb : ya, up ? tp : tq, up ? tq : tp);
}

// Every inner control point of slots s .. s + n - 1 lies within the
// tolerance of the chord between the end points on the screen, all weights
// (and, in perspective, depths) positive: the span lies in its control
// hull, so the chord is within the tolerance of the whole span.
template <int N, class Sink> static bool PolygonFlat(const Flatten<Sink>& f, int s, int count)
{
    const int n = N > 0 ? N : count;
    const double* a = g_work[s];
    const double* b = g_work[s + n - 1];
    for (int i = s; i < s + n; ++i)
        if (!(g_work[i][3] > 0) || (f.perspective && !(g_work[i][2] > 0))) return false;
    const double ax = Over(a[0], a[3]), ay = Over(a[1], a[3]);
    const double dx = Over(b[0], b[3]) - ax, dy = Over(b[1], b[3]) - ay;
    const double len2 = dx * dx + dy * dy;
    const double tol2 = f.tol * f.tol;
    for (int i = s + 1; i < s + n - 1; ++i) {
        const double px = Over(g_work[i][0], g_work[i][3]) - ax,
                     py = Over(g_work[i][1], g_work[i][3]) - ay;
        double u = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        const double ex = px - u * dx, ey = py - u * dy;
        if (ex * ex + ey * ey > tol2) return false;
    }
    return true;
}

template <int N, class Sink>
static void Subdivide(const Flatten<Sink>& f, int depth, int count, int s, int r, double t0,
                      double t1)
{
    const int n = N > 0 ? N : count;
    if (HullOutside<N>(f, s, n)) return;
    if (depth == 0 && n > 2 && PolygonFlat<N>(f, s, n)) {
        // Smaller than the tolerance as drawn: one chord, not 2^k.
        EmitChord(f, g_work[s], g_work[s + n - 1], t0, t1);
        return;
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) g_work[r + 2 * i][k] = g_work[s + i][k];
    for (int level = 1; level < n; ++level)
        for (int i = level; i < 2 * n - level; i += 2)
            Average(g_work[r + i], g_work[r + i - 1], g_work[r + i + 1]);
    const double* first = g_work[r];
    const double* mid = g_work[r + n - 1];
    const double* last = g_work[r + 2 * n - 2];
    bool flat = false;
    if ((1L << depth) >= n - 1 && first[3] != 0 && mid[3] != 0 && last[3] != 0) {
        double mx = (Over(first[0], first[3]) + Over(last[0], last[3])) / 2 - Over(mid[0], mid[3]);
        double my = (Over(first[1], first[3]) + Over(last[1], last[3])) / 2 - Over(mid[1], mid[3]);
        flat = fabs(mx) <= f.tol && fabs(my) <= f.tol;
    }
    int next = r + 2 * n - 1;
    if (!flat && depth <= 10 && next + 2 * n - 2 <= kRowLimit) {
        double tm = (t0 + t1) / 2;
        Subdivide<N>(f, depth + 1, n, r, next, t0, tm);
        Subdivide<N>(f, depth + 1, n, r + n - 1, next, tm, t1);
        return;
    }
    EmitChord(f, g_work[s], g_work[s + n - 1], t0, t1);
}

template <class Sink>
static void FlattenSpan(const double* cv, int n, const double* box, bool perspective,
                        const double* M, double tol, Sink sink)
{
    if (n > kMaxBezierPoints || n < 1) return;
    // The matrix and each point in locals: the work area might overlap
    // them as far as the compiler knows, and would be read again after
    // every store.
    double m[16];
    memcpy(m, M, sizeof m);
    for (int i = 0; i < n; ++i) {
        const double c[4] = {cv[4 * i], cv[4 * i + 1], cv[4 * i + 2], cv[4 * i + 3]};
        double q[4];
        for (int row = 0; row < 4; ++row) {
            const double* r = m + 4 * row;
            q[row] = r[0] * c[0] + r[1] * c[1] + r[2] * c[2] + r[3] * c[3];
        }
        memcpy(g_work[i], q, sizeof q);
    }
    auto zero = [](const double* q) { return q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0; };
    // A span that projects to 0/0 at an end carries a common factor t or
    // 1 - t: divide it out.  With d = n - 1 the degree, t B(d-1, i) =
    // (i + 1) / d B(d, i + 1) and (1 - t) B(d-1, i) = (d - i) / d B(d, i).
    while (n > 1 && zero(g_work[0])) {
        const int d = n - 1;
        for (int i = 0; i <= n - 2; ++i)
            for (int k = 0; k < 4; ++k) g_work[i][k] = d * g_work[i + 1][k] / (i + 1);
        --n;
    }
    while (n > 1 && zero(g_work[n - 1])) {
        const int d = n - 1;
        for (int i = 0; i <= n - 2; ++i)
            for (int k = 0; k < 4; ++k) g_work[i][k] = d * g_work[i][k] / (d - i);
        --n;
    }
    if (n <= 1) return;
    const Flatten<Sink> f{box, perspective, tol, sink};
    switch (n) {
    case 2: Subdivide<2>(f, 0, n, 0, n, 0.0, 1.0); break;
    case 3: Subdivide<3>(f, 0, n, 0, n, 0.0, 1.0); break;
    case 4: Subdivide<4>(f, 0, n, 0, n, 0.0, 1.0); break;
    default: Subdivide<0>(f, 0, n, 0, n, 0.0, 1.0); break;
    }
}

void BezierToScreenLines(const double* cv, int n, const VIEWPORT* vp, const double* M, double tol,
                         SCREENLINEPROC callback, void* data)
{
    FlattenSpan(cv, n, vp->clipbox, vp->projection == 2, M, tol, ProcSink{callback, data});
}

void BezierToScreenChords(const double* cv, int n, const VIEWPORT* vp, const double* M, double tol,
                          std::vector<DLINE>* chords)
{
    FlattenSpan(cv, n, vp->clipbox, vp->projection == 2, M, tol, ChordSink{chords});
}

void TakeScreenView(const VIEWPORT* vp, SCREENVIEW* view)
{
    memcpy(view->proj, vp->rasterproj, sizeof view->proj);
    memcpy(view->clip, vp->clipbox, sizeof view->clip);
    view->perspective = vp->projection == 2;
}

void BezierToScreenChords(const double* cv, int n, const SCREENVIEW& view, double tol,
                          std::vector<DLINE>* chords)
{
    FlattenSpan(cv, n, view.clip, view.perspective, view.proj, tol, ChordSink{chords});
}

// --- spans and curves ------------------------------------------------------------------------------

static int RasterStretch(int xa, int ya, int xb, int yb, double, double, void*)
{
    const short seg[4] = {(short)xa, (short)ya, (short)xb, (short)yb};
    RasterLine(seg);
    return 1;
}

static int WindowStretch(int xa, int ya, int xb, int yb, double, double, void* data)
{
    DrawGdiLine((VIEWPORT*)data, xa, ya, xb, yb);
    return 1;
}

void DrawBezier(VIEWPORT* vp, const BEZIER* bez, int flags)
{
    if (!vp || !bez || vp->disabled || bez->dim != 3 || bez->order < 1 ||
        bez->order > kMaxBezierPoints)
        return;
    static double homogeneous[kMaxBezierPoints * 4];
    const double* cv = bez->cv;
    if (!bez->is_rat) {
        for (int i = 0; i < bez->order; ++i) {
            for (int k = 0; k < 3; ++k) homogeneous[4 * i + k] = bez->cv[3 * i + k];
            homogeneous[4 * i + 3] = 1.0;
        }
        cv = homogeneous;
    }
    if (flags & 1)
        BezierToScreenLines(cv, bez->order, vp, vp->rasterproj, 1.0, RasterStretch, nullptr);
    if (flags & 2) BezierToScreenLines(cv, bez->order, vp, vp->windowproj, 1.0, WindowStretch, vp);
}

namespace {
struct NurbDraw {
    VIEWPORT* vp;
    int flags;
};
}  // namespace

static int DrawNurbSpan(void* context, int, double, double, int order, const double* aCV)
{
    auto* d = (NurbDraw*)context;
    BEZIER bez{3, 1, order, const_cast<double*>(aCV)};
    DrawBezier(d->vp, &bez, d->flags);
    return 0;
}

void DrawNurb(VIEWPORT* vp, const GK_NURB* nurb, int flags)
{
    if (!vp || !nurb || vp->disabled) return;
    NurbDraw d{vp, flags};
    GK_NurbToBezierSpans(nurb, &d, DrawNurbSpan);
}

void DrawKvSpline(VIEWPORT* vp, KV_SPLINE* spline, int flags)
{
    GK_NURB nurb;
    if (!KvSplineToNurb(&nurb, spline)) return;
    DrawNurb(vp, &nurb, flags);
    FreeNurb(&nurb);
}

void DrawKvCurve(VIEWPORT* vp, KV_CURVE* curve, int flags)
{
    KV_SPLINE* bs = curve ? curve->bs0 : nullptr;
    if (bs) do {
            DrawKvSpline(vp, bs, flags);
            bs = bs->next;
        } while (bs && bs != curve->bs0);
}

// The drawing of DrawKvObject: the kernel's draw operations point here while
// it runs (one drawing at a time).
static struct {
    VIEWPORT* vp;
    int flags;
    int (*interrupt)();
    bool interrupted;
} g_kvdraw;

static bool KvDrawStop()
{
    if (!g_kvdraw.interrupted && g_kvdraw.interrupt && g_kvdraw.interrupt())
        g_kvdraw.interrupted = true;
    return g_kvdraw.interrupted;
}

template <class T, class F> static int KvDrawRing(T* first, F fn)
{
    T* p = first;
    if (p) do {
            if (KvDrawStop()) return -1;
            fn(p);
            p = p->next;
        } while (p && p != first);
    return 0;
}

static int KvDrawShell(KV_OB* ob)
{
    return KvDrawRing(static_cast<KV_SHELL*>(ob)->face0, [](KV_FACE* f) { kv_draw(f); });
}

static int KvDrawFace(KV_OB* ob)
{
    return KvDrawRing(static_cast<KV_FACE*>(ob)->ob, [](KV_BOUNDARY* b) {
        KvDrawRing(b->te0, [](KV_TEDGE* te) { kv_draw(te); });
    });
}

static int KvDrawTedge(KV_OB* ob)
{
    if (KvDrawStop()) return -1;
    KV_OB* e = kv_te_edge(static_cast<KV_TEDGE*>(ob));
    return e ? kv_draw(e) : 0;
}

static int KvDrawCurve(KV_OB* ob)
{
    return KvDrawRing(static_cast<KV_CURVE*>(ob)->bs0, [](KV_SPLINE* bs) { kv_draw(bs); });
}

static int KvDrawSpline(KV_OB* ob)
{
    if (KvDrawStop()) return -1;
    GK_NURB nurb;
    if (!KvSplineToNurb(&nurb, static_cast<KV_SPLINE*>(ob))) return -1;
    DrawNurb(g_kvdraw.vp, &nurb, g_kvdraw.flags);
    FreeNurb(&nurb);
    return 0;
}

int DrawKvObject(VIEWPORT* vp, KV_OB* ob, int flags, int (*interrupt)())
{
    g_kvdraw = {vp, flags, interrupt, false};
    kv_set_draw_fn(KV_SHELL_ID, KvDrawShell);
    kv_set_draw_fn(KV_FACE_ID, KvDrawFace);
    kv_set_draw_fn(KV_TEDGE_ID, KvDrawTedge);
    kv_set_draw_fn(KV_CURVE_ID, KvDrawCurve);
    kv_set_draw_fn(KV_SPLINE_ID, KvDrawSpline);
    kv_draw(ob);
    InstallKvDisplayHooks();
    return g_kvdraw.interrupted ? 0 : 1;
}

// --- segments --------------------------------------------------------------------------------------

static void GrowDirty(VIEWPORT* vp, int l, int t, int r, int b)
{
    RECT& d = vp->dirtyrect;
    if (d.right == 0 && d.bottom == 0) {
        d = RECT{l, t, r, b};
        return;
    }
    if (l < d.left) d.left = l;
    if (t < d.top) d.top = t;
    if (r > d.right) d.right = r;
    if (b > d.bottom) d.bottom = b;
}

void DrawGdiLine(VIEWPORT* vp, int x0, int y0, int x1, int y1)
{
    MoveToEx(vp->hdc, x0, y0, nullptr);
    LineTo(vp->hdc, x1, y1);
    GrowDirty(vp, x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0);
}

void DrawGdiSquare(VIEWPORT* vp, int x, int y, int r)
{
    Rectangle(vp->hdc, x - r, y - r, x + r + 1, y + r + 1);
    GrowDirty(vp, x - r, y - r, x + r + 1, y + r + 1);
}

// Projects n world segments; flag 1 rasterises them, flag 2 projects again
// for the window and draws them there.
static void DrawSegments(VIEWPORT* vp, const double (*segs)[6], int n, int flags)
{
    if (!vp || vp->disabled || n <= 0) return;
    DLINE local[64];
    std::vector<DLINE> heap;
    DLINE* out = local;
    if (n > 64) {
        heap.resize((size_t)n);
        out = heap.data();
    }
    int count = 0;
    if (flags & 1) {
        ProjectLinesToScreen(vp, segs, out, n, &count);
        for (int i = 0; i < count; ++i) {
            const short seg[4] = {out[i].x1, out[i].y1, out[i].x2, out[i].y2};
            RasterLine(seg);
        }
    }
    if (flags & 2) {
        double saved = ScreenYFactor;
        ScreenYFactor = -1.0;
        ProjectLinesToScreen(vp, segs, out, n, &count);
        ScreenYFactor = saved;
        for (int i = 0; i < count; ++i) DrawGdiLine(vp, out[i].x1, out[i].y1, out[i].x2, out[i].y2);
    }
}

void DrawLine(VIEWPORT* vp, const double* segment, int flags)
{
    DrawSegments(vp, (const double(*)[6])segment, 1, flags);
}

// --- shapes ----------------------------------------------------------------------------------------

static void SetSeg(double* seg, const double* a, const double* b)
{
    for (int k = 0; k < 3; ++k) {
        seg[k] = a[k];
        seg[3 + k] = b[k];
    }
}

// p = c + a u + b v
static void Combine(double* p, const double* c, double a, const double* u, double b,
                    const double* v)
{
    for (int k = 0; k < 3; ++k) p[k] = c[k] + a * u[k] + b * v[k];
}

static void FrameNormal(const CPLANE* frame, double* n)
{
    CplaneNormal(frame, n);
}

// The closed 60-point ring (or the 59-segment arc) of an ellipse with
// semi-axes rx along u and ry along v.
static void DrawEllipseRing(VIEWPORT* vp, const double* c, const double* u, const double* v,
                            double rx, double ry, double sweep, bool closed, int flags)
{
    double pts[60][3];
    for (int k = 0; k < 60; ++k) {
        double a = k * sweep / 59;
        Combine(pts[k], c, rx * cos(a), u, ry * sin(a), v);
    }
    double segs[60][6];
    for (int k = 0; k < 59; ++k) SetSeg(segs[k], pts[k], pts[k + 1]);
    if (closed) SetSeg(segs[59], pts[59], pts[0]);
    DrawSegments(vp, segs, closed ? 60 : 59, flags);
}

void DrawCircle(VIEWPORT* vp, const CIRCLEREC* c, int flags)
{
    DrawEllipseRing(vp, c->frame.origin, c->frame.xaxis, c->frame.yaxis, c->radius, c->radius,
                    2 * M_PI, true, flags);
}

void DrawEllipse(VIEWPORT* vp, const ELLIPSEREC* e, int flags)
{
    DrawEllipseRing(vp, e->frame.origin, e->frame.xaxis, e->frame.yaxis, e->rx, e->ry, 2 * M_PI,
                    true, flags);
}

void DrawArc(VIEWPORT* vp, const ARCREC* a, int flags)
{
    const CPLANE& f = a->circle.frame;
    DrawEllipseRing(vp, f.origin, f.xaxis, f.yaxis, a->circle.radius, a->circle.radius, a->sweep,
                    false, flags);
}

static void DrawVectors(VIEWPORT* vp, const VECTORSREC* rec, int count, int flags)
{
    double segs[3][6];
    for (int i = 0; i < count; ++i) {
        double end[3];
        AddVectors(rec->point, rec->v[i], end);
        SetSeg(segs[i], rec->point, end);
    }
    DrawSegments(vp, segs, count, flags);
}

void DrawLineVector(VIEWPORT* vp, const VECTORSREC* rec, int flags)
{
    DrawVectors(vp, rec, 1, flags);
}
void DrawTwoVectors(VIEWPORT* vp, const VECTORSREC* rec, int flags)
{
    DrawVectors(vp, rec, 2, flags);
}
void DrawThreeVectors(VIEWPORT* vp, const VECTORSREC* rec, int flags)
{
    DrawVectors(vp, rec, 3, flags);
}

void DrawPolygon(VIEWPORT* vp, const POLYGONREC* pg, int flags)
{
    int n = pg->sides;
    if (n <= 0) return;
    double local[29][6];
    std::vector<double> heap;
    double(*segs)[6] = local;
    if (n > 29) {
        heap.resize((size_t)n * 6);
        segs = (double(*)[6])heap.data();
    }
    const CPLANE& f = pg->frame;
    for (int k = 0; k < n; ++k) {
        double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
        double p0[3], p1[3];
        Combine(p0, f.origin, pg->radius * cos(a0), f.xaxis, pg->radius * sin(a0), f.yaxis);
        Combine(p1, f.origin, pg->radius * cos(a1), f.xaxis, pg->radius * sin(a1), f.yaxis);
        SetSeg(segs[k], p0, p1);
    }
    DrawSegments(vp, segs, n, flags);
}

void DrawRectangle(VIEWPORT* vp, const RECTREC* r, int flags)
{
    const CPLANE& f = r->frame;
    double c[4][3];
    Combine(c[0], f.origin, 0, f.xaxis, r->height, f.yaxis);
    Combine(c[1], f.origin, r->width, f.xaxis, r->height, f.yaxis);
    Combine(c[2], f.origin, r->width, f.xaxis, 0, f.yaxis);
    Combine(c[3], f.origin, 0, f.xaxis, 0, f.yaxis);
    double segs[4][6];
    for (int k = 0; k < 4; ++k) SetSeg(segs[k], c[k], c[(k + 1) % 4]);
    DrawSegments(vp, segs, 4, flags);
}

// The 12 edges of the box with corner o spanned by a, b and c.
static void DrawParallelepiped(VIEWPORT* vp, const double* o, const double* a, const double* b,
                               const double* c, int flags)
{
    double v[8][3];
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            v[i][k] = o[k] + ((i & 1) ? a[k] : 0) + ((i & 2) ? b[k] : 0) + ((i & 4) ? c[k] : 0);
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    double segs[12][6];
    for (int e = 0; e < 12; ++e) SetSeg(segs[e], v[kEdges[e][0]], v[kEdges[e][1]]);
    DrawSegments(vp, segs, 12, flags);
}

void DrawBox(VIEWPORT* vp, const BOXREC* box, int flags)
{
    const CPLANE& f = box->frame;
    double n[3], a[3], b[3], c[3];
    FrameNormal(&f, n);
    for (int k = 0; k < 3; ++k) {
        a[k] = box->width * f.xaxis[k];
        b[k] = box->depth * f.yaxis[k];
        c[k] = box->height * n[k];
    }
    DrawParallelepiped(vp, f.origin, a, b, c, flags);
}

void DrawBBox(VIEWPORT* vp, const BBOX* box, int flags)
{
    const double a[3] = {box->max[0] - box->min[0], 0, 0};
    const double b[3] = {0, box->max[1] - box->min[1], 0};
    const double c[3] = {0, 0, box->max[2] - box->min[2]};
    DrawParallelepiped(vp, box->min, a, b, c, flags);
}

// A circle of radius r about c in the plane of u and v.
static void DrawRing(VIEWPORT* vp, const double* c, const double* u, const double* v, double r,
                     int flags)
{
    DrawEllipseRing(vp, c, u, v, r, r, 2 * M_PI, true, flags);
}

// The four lines from the quadrant points of a circle of radius r0 about
// the base to those of radius r1 about base + h n (r1 = 0: to the apex).
static void DrawQuadrantLines(VIEWPORT* vp, const CPLANE& f, const double* n, double r0, double r1,
                              double h, int flags)
{
    static const double kDir[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    double top[3], segs[4][6];
    PointAlongVector(f.origin, n, h, top);
    for (int q = 0; q < 4; ++q) {
        double a[3], b[3];
        Combine(a, f.origin, r0 * kDir[q][0], f.xaxis, r0 * kDir[q][1], f.yaxis);
        Combine(b, top, r1 * kDir[q][0], f.xaxis, r1 * kDir[q][1], f.yaxis);
        SetSeg(segs[q], a, b);
    }
    DrawSegments(vp, segs, 4, flags);
}

static void DrawFrustum(VIEWPORT* vp, const CPLANE& f, double r0, double r1, double h,
                        bool top_ring, int flags)
{
    double n[3], top[3];
    FrameNormal(&f, n);
    PointAlongVector(f.origin, n, h, top);
    DrawRing(vp, f.origin, f.xaxis, f.yaxis, r0, flags);
    if (top_ring) DrawRing(vp, top, f.xaxis, f.yaxis, r1, flags);
    DrawQuadrantLines(vp, f, n, r0, r1, h, flags);
}

void DrawCylinder(VIEWPORT* vp, const CYLINDERREC* c, int flags)
{
    DrawFrustum(vp, c->circle.frame, c->circle.radius, c->circle.radius, c->height, true, flags);
}

void DrawCone(VIEWPORT* vp, const CYLINDERREC* c, int flags)
{
    DrawFrustum(vp, c->circle.frame, c->circle.radius, 0, c->height, false, flags);
}

void DrawTruncatedCone(VIEWPORT* vp, const TCONEREC* c, int flags)
{
    DrawFrustum(vp, c->frame, c->r1, c->r2, c->height, true, flags);
}

void DrawTube(VIEWPORT* vp, const TUBEREC* t, int flags)
{
    DrawFrustum(vp, t->frame, t->r1, t->r1, t->height, true, flags);
    DrawFrustum(vp, t->frame, t->r2, t->r2, t->height, true, flags);
}

void DrawTorus(VIEWPORT* vp, const TORUSREC* t, int flags)
{
    const CPLANE& f = t->frame;
    double n[3], c[3];
    FrameNormal(&f, n);
    DrawRing(vp, f.origin, f.xaxis, f.yaxis, t->major - t->minor, flags);
    DrawRing(vp, f.origin, f.xaxis, f.yaxis, t->major + t->minor, flags);
    PointAlongVector(f.origin, n, t->minor, c);
    DrawRing(vp, c, f.xaxis, f.yaxis, t->major, flags);
    PointAlongVector(f.origin, n, -t->minor, c);
    DrawRing(vp, c, f.xaxis, f.yaxis, t->major, flags);
    const double* axes[2] = {f.xaxis, f.yaxis};
    for (const double* axis : axes)
        for (double sign : {1.0, -1.0}) {
            double radial[3] = {sign * axis[0], sign * axis[1], sign * axis[2]};
            PointAlongVector(f.origin, radial, t->major, c);
            DrawRing(vp, c, radial, n, t->minor, flags);
        }
}

void DrawSphereSymbol(VIEWPORT* vp, const SPHEREREC* s, int flags)
{
    const CPLANE& f = s->frame;
    const double r = s->radius;
    double n[3], d1[3], d2[3], c[3];
    FrameNormal(&f, n);
    for (int k = 0; k < 3; ++k) {
        d1[k] = (f.xaxis[k] + f.yaxis[k]) / M_SQRT2;
        d2[k] = (f.yaxis[k] - f.xaxis[k]) / M_SQRT2;
    }
    DrawRing(vp, f.origin, f.xaxis, f.yaxis, r, flags);
    DrawRing(vp, f.origin, f.xaxis, n, r, flags);
    DrawRing(vp, f.origin, f.yaxis, n, r, flags);
    DrawRing(vp, f.origin, d1, n, r, flags);
    DrawRing(vp, f.origin, d2, n, r, flags);
    const double s45 = sin(M_PI / 4), c45 = cos(M_PI / 4);
    PointAlongVector(f.origin, n, r * s45, c);
    DrawRing(vp, c, f.xaxis, f.yaxis, r * c45, flags);
    PointAlongVector(f.origin, n, -r * s45, c);
    DrawRing(vp, c, f.xaxis, f.yaxis, r * c45, flags);
}

void DrawEllipsoidSymbol(VIEWPORT* vp, const ELLIPSOIDREC* e, int flags)
{
    const CPLANE& f = e->frame;
    double n[3];
    FrameNormal(&f, n);
    DrawEllipseRing(vp, f.origin, f.xaxis, f.yaxis, e->r1, e->r2, 2 * M_PI, true, flags);
    DrawEllipseRing(vp, f.origin, f.xaxis, n, e->r1, e->r3, 2 * M_PI, true, flags);
    DrawEllipseRing(vp, f.origin, f.yaxis, n, e->r2, e->r3, 2 * M_PI, true, flags);
}

void CirclePoints(const CIRCLEREC* c, double (*points)[3], int n)
{
    const CPLANE& f = c->frame;
    for (int k = 0; k < n; ++k) {
        double a = 2 * M_PI * k / n;
        Combine(points[k], f.origin, c->radius * cos(a), f.xaxis, c->radius * sin(a), f.yaxis);
    }
}

void CirclePointsClosed(const CIRCLEREC* c, double (*segments)[6], int n)
{
    if (n <= 0) return;
    std::vector<double> pts((size_t)n * 3);
    auto* p = (double(*)[3])pts.data();
    CirclePoints(c, p, n);
    for (int k = 0; k < n; ++k) SetSeg(segments[k], p[k], p[(k + 1) % n]);
}

// --- points ----------------------------------------------------------------------------------------

// The pixel of p (window pixels when `window`), rounded, inside the clipbox.
static bool PointPixel(const VIEWPORT* vp, const double* p, bool window, int* x, int* y)
{
    double xy[2];
    if (!(window ? ProjectPointToPixel(p, xy, vp) : ProjectPointToScreen(p, xy, vp))) return false;
    const double* box = vp->clipbox;
    // Tested on the rounded pixel; only one within a pixel of the box is rounded.
    const double lo[2] = {box[0] - 1, box[1] - 1}, hi[2] = {box[2] + 1, box[3] + 1};
    if (!(xy[0] >= lo[0] && xy[0] <= hi[0] && xy[1] >= lo[1] && xy[1] <= hi[1])) return false;
    *x = RoundPixel(xy[0], lo[0], hi[0]);
    *y = RoundPixel(xy[1], lo[1], hi[1]);
    return *x >= box[0] && *x <= box[2] && *y >= box[1] && *y <= box[3];
}

static void RasterMarkerAt(const VIEWPORT* vp, const double* p)
{
    int x, y;
    if (!PointPixel(vp, p, false, &x, &y)) return;
    const short xy[2] = {(short)x, (short)y};
    RasterMarker(xy);
}

void DrawPoint(VIEWPORT* vp, const double* p, int flags)
{
    if (!vp || vp->disabled) return;
    if (flags & 1) RasterMarkerAt(vp, p);
    int x, y;
    if ((flags & 2) && PointPixel(vp, p, true, &x, &y)) {
        int s = PointSize;
        if (PointStyle == 1) {
            Ellipse(vp->hdc, x - s, y - s, x + s + 1, y + s + 1);
            GrowDirty(vp, x - s, y - s, x + s + 1, y + s + 1);
        } else {
            DrawGdiSquare(vp, x, y, s);
        }
    }
}

void DrawPointCross(VIEWPORT* vp, const double* p, int flags)
{
    if (!vp || vp->disabled) return;
    if (flags & 1) RasterMarkerAt(vp, p);
    int x, y;
    if ((flags & 2) && PointPixel(vp, p, true, &x, &y)) {
        DrawGdiSquare(vp, x, y, PointSize);
        DrawGdiLine(vp, x, y - 4, x, y + 5);
        DrawGdiLine(vp, x - 4, y, x + 5, y);
    }
}

void DrawPixelPoint(VIEWPORT* vp, const double* p, int flags)
{
    if (!vp || vp->disabled) return;
    int x, y;
    if ((flags & 1) && PointPixel(vp, p, false, &x, &y)) {
        const short xy[2] = {(short)x, (short)y};
        RasterPixel(xy);
    }
    if ((flags & 2) && PointPixel(vp, p, true, &x, &y)) {
        SetPixel(vp->hdc, x, y, RGB(0, 0, 0));
        GrowDirty(vp, x, y, x, y);
    }
}

void DrawCrossHairs(VIEWPORT* vp, const double* p)
{
    if (!vp || vp->disabled) return;
    double len = 10 * vp->viewplanesize;
    if (len < 10000) len = 10000;
    double segs[2][6];
    const double* axes[2] = {vp->cplane.xaxis, vp->cplane.yaxis};
    for (int i = 0; i < 2; ++i) {
        double a[3], b[3];
        PointAlongVector(p, axes[i], -len, a);
        PointAlongVector(p, axes[i], len, b);
        SetSeg(segs[i], a, b);
    }
    DrawSegments(vp, segs, 2, 2);
}

void DrawTrackingPoint(VIEWPORT* vp, const double* p)
{
    if (!vp || vp->disabled) return;
    if (Crosshairs) {
        HGDIOBJ old = SelectObject(vp->hdc, GetStockObject(WHITE_PEN));
        DrawCrossHairs(vp, p);
        if (old) SelectObject(vp->hdc, old);
    }
    DrawPointCross(vp, p, 2);
}

void DrawMarkerOnBuffer(VIEWPORT* vp, const double* p)
{
    int x, y;
    if (!vp || !PointPixel(vp, p, true, &x, &y)) return;
    Rectangle(vp->memdc, x - 2, y - 2, x + 3, y + 3);
}

void DrawLineOnBuffer(VIEWPORT* vp, const double* segment)
{
    if (!vp) return;
    double saved = ScreenYFactor;
    ScreenYFactor = -1.0;
    DLINE line;
    int count = 0;
    ProjectLinesToScreen(vp, (const double(*)[6])segment, &line, 1, &count);
    ScreenYFactor = saved;
    if (!count) return;
    MoveToEx(vp->memdc, line.x1, line.y1, nullptr);
    LineTo(vp->memdc, line.x2, line.y2);
}

void DrawPointAllViewports(const double* p)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) DrawPoint(vp, p, 2);
}

// --- arrows ----------------------------------------------------------------------------------------

void DrawArrow(VIEWPORT* vp, const double* segment, int flags)
{
    DrawLine(vp, segment, flags);
    const double* p0 = segment;
    const double* p1 = segment + 3;
    if (PointsEqual(p0, p1)) return;
    double d[3], u[3], w[3];
    VectorBetween(p1, p0, d);
    double len = 0.2 * PointDistance(p0, p1);
    NormalizeVector(d);
    CplaneAxesFromNormal(d, u, w);
    double head[2][6];
    for (int side = 0; side < 2; ++side) {
        double tip[3];
        double su = side ? -0.5 * len : 0.5 * len;
        Combine(tip, p1, su, u, 0.8660254037844 * len, d);
        SetSeg(head[side], p1, tip);
    }
    DrawSegments(vp, head, 2, flags);
}

void DrawArrowhead(VIEWPORT* vp, const double* segment, int flags, double size)
{
    const double* a = segment;
    const double* b = segment + 3;
    if (PointsEqual(a, b)) return;
    double len = size * vp->invscale;
    if (vp->projection == 2) len *= vp->distance;
    double d[3];
    VectorBetween(a, b, d);
    NormalizeVector(d);
    double arrow[6];
    for (int k = 0; k < 3; ++k) {
        arrow[k] = a[k];
        arrow[3 + k] = a[k] + len * d[k];
    }
    DrawArrow(vp, arrow, flags);
}

// Cuts the segment a-b (pixels) to the box {xmin, ymin, xmax, ymax}; false
// when nothing of it is inside.
static bool ClipToBox(double* a, double* b, const double* box)
{
    double t0 = 0, t1 = 1;
    const double d[2] = {b[0] - a[0], b[1] - a[1]};
    for (int k = 0; k < 2; ++k) {
        for (int side = 0; side < 2; ++side) {
            // Inside when s * (x - bound) <= 0 for the side's sign s.
            const double s = side ? 1.0 : -1.0, bound = box[k + 2 * side];
            const double start = s * (a[k] - bound), step = s * d[k];
            if (step == 0) {
                if (start > 0) return false;
                continue;
            }
            const double t = -start / step;
            if (step < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (!(t0 <= t1)) return false;
    const double a0[2] = {a[0], a[1]};
    for (int k = 0; k < 2; ++k) {
        a[k] = std::clamp(a0[k] + t0 * d[k], box[k], box[k + 2]);
        b[k] = std::clamp(a0[k] + t1 * d[k], box[k], box[k + 2]);
    }
    return true;
}

void DrawAnnotationArrow(HEADER* h, VIEWPORT* vp, int target, double size)
{
    const double* p = PointLocation(h);
    if (!p || !vp) return;
    const ATTRIBUTE* a = FindAttribute(h, kAnnotateArrow);
    if (!a || !a->value || a->size < (int32_t)(3 * sizeof(double))) return;
    double v[3], q[3];
    memcpy(v, a->value, sizeof v);
    for (int k = 0; k < 3; ++k) q[k] = p[k] + v[k];
    double P[2], T[2];
    ScreenYFactor = -1.0;
    int ok = ProjectPointToScreen(p, P, vp) && ProjectPointToScreen(q, T, vp);
    ResetScreenYFlip();
    if (!ok || !(std::fabs(size) < 1e4)) return;
    double e[2] = {P[0] - T[0], P[1] - T[1]};
    if (std::fabs(e[0]) < 1e-10 && std::fabs(e[1]) < 1e-10) return;
    double len = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    e[0] /= len;
    e[1] /= len;
    const double n[2] = {-e[1], e[0]};
    // Clipped before anything becomes an integer: the shaft to the window
    // grown by the head's size, the head only with its tip in that box.
    const double m = std::fabs(size) + 2;
    const double box[4] = {-m, -m, vp->Width - 1 + m, vp->Height - 1 + m};
    double s0[2] = {P[0], P[1]}, s1[2] = {T[0], T[1]};
    const bool shaft = ClipToBox(s0, s1, box);
    const bool head = T[0] >= box[0] && T[0] <= box[2] && T[1] >= box[1] && T[1] <= box[3];
    if (!shaft && !head) return;
    auto px = [](double x) { return (int)std::floor(x + 0.5); };
    HDC hdc = target == 2 ? vp->hdc : vp->memdc;
    int l = INT32_MAX, r = INT32_MIN, t = INT32_MAX, bottom = INT32_MIN;
    auto grow = [&](int x, int y) {
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bottom = std::max(bottom, y);
    };
    if (shaft) {
        MoveToEx(hdc, px(s0[0]), px(s0[1]), nullptr);
        LineTo(hdc, px(s1[0]), px(s1[1]));
        grow(px(s0[0]), px(s0[1]));
        grow(px(s1[0]), px(s1[1]));
    }
    if (head) {
        POINT corners[3] = {
            {px(T[0]), px(T[1])},
            {px(T[0] + size * e[0] + size / 4 * n[0]), px(T[1] + size * e[1] + size / 4 * n[1])},
            {px(T[0] + size * e[0] - size / 4 * n[0]), px(T[1] + size * e[1] - size / 4 * n[1])},
        };
        Polygon(hdc, corners, 3);
        for (const POINT& c : corners) grow(c.x, c.y);
    }
    // Window drawing must be erasable from the back buffer.
    if (target == 2) GrowDirty(vp, l, t, r + 1, bottom + 1);
}

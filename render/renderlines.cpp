// renderlines.cpp - curve and edge lines of the renderer.
#include "render/renderlines.h"

#include "core/console.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/object.h"
#include "render/clip.h"
#include "render/renderitems.h"
#include "render/renderstate.h"
#include "view/draw.h"
#include "view/projection.h"

#include <cmath>
#include <cstdlib>
#include <vector>

// Draws black, depth-tested lines into the calling thread's current band. Display curves go from
// RenderCurveLines through RenderNodeCurves and the flattener's callback to RenderCurveSegment;
// mesh edges go from RenderMeshEdges through RenderEdgeLine. Both paths end in RenderLine, which
// steps along the longer screen axis and hands each pixel to LinePixelRenderlines for the z test.
// SetRenderLineState has to run first, with CurrentRenderBand pointing at the band, because the
// drawing functions take viewport, depth range and row limits from the shared line state.
int RenderCurvesOn = 0, RenderEdgesOn = 0, RenderKVEdgesOn = 0;

namespace {

// Rows ystart to yend are image rows, both included. The zeroed start value has no viewport, and
// RenderLine and RenderEdgeLine draw nothing in that state.
struct LINESTATE {
    const VIEWPORT* vp;
    DIB* band;
    double zmin, zscale;
    int ystart, yend;
    const BEZIER* bez;  // the span RenderCurveSegment evaluates
};

thread_local LINESTATE LineStateRenderlines = {};

// The format must hold exactly one %s, which receives the new state's word.
int FlipRenderlines(int* on, const char* format)
{
    *on = !*on;
    ConsolePrintf(format, *on ? "On" : "Off");
    return 1;
}

// The value to step linearly along a screen line: in perspective the reciprocal of depth is linear
// across the screen while depth itself is not. LinePixelRenderlines turns it back; a zero depth
// travels as 0 both ways.
double DepthTermRenderlines(double d, bool perspective)
{
    if (!perspective) return d;
    return d == 0 ? 0 : 1 / d;
}

// The pixel rule: z of the depth pulled forward by the shadow offset;
// black and stored when nearer than what the band holds.
void LinePixelRenderlines(int column, int row, double e, bool perspective)
{
    const LINESTATE& s = LineStateRenderlines;
    RENDERBAND* band = CurrentRenderBand;
    const double depth = perspective ? (e == 0 ? 0 : 1 / e) : e;
    double z = std::trunc((depth - ShadowOffset - s.zmin) * s.zscale);
    // A line pulled in front of the nearest depth must not wrap round to
    // the far end of the 16-bit range.
    if (z < 0) z = 0;
    // Drops depths at or past the far end, and a z that is not a number, which every comparison
    // fails; the cast to 16 bits below relies on it.
    if (!(z < 65535)) return;
    // The band's buffers start at its own first row: with ystart 100, image row 103 is buffer row
    // 3. A negative column is not tested here, so the caller has to keep it out.
    const int r = row - band->ystart;
    if (r < 0 || r > band->yend - band->ystart || column >= band->zwidth) return;
    uint16_t* zp = &band->zbuffer[(size_t)r * band->zwidth + column];
    // Strictly nearer wins, so the second drawing of a shared edge changes nothing where z comes
    // out equal.
    if ((uint16_t)z < *zp) {
        *zp = (uint16_t)z;
        uint8_t* px = band->rows[r] + 3 * column;
        px[0] = px[1] = px[2] = 0;
    }
}

// Adapter to the flattener's callback signature. The span travels in the line state's bez, not in
// the user pointer.
int CurveSegmentRenderlines(int xa, int ya, int xb, int yb, double ta, double tb, void*)
{
    RenderCurveSegment(xa, ya, xb, yb, ta, tb);
    return 0;
}

}  // namespace

int RenderCurves() { return FlipRenderlines(&RenderCurvesOn, "Curve Rendering is now %s"); }
int RenderEdges() { return FlipRenderlines(&RenderEdgesOn, "Edge Rendering is now %s"); }
int RenderKVEdges() { return FlipRenderlines(&RenderKVEdgesOn, "KV Edge Rendering is now %s"); }

void SetRenderLineState(const VIEWPORT* vp, DIB* band, double zmin, double zscale, int ystart,
                        int yend)
{
    // Replaces the whole state and clears bez, so RenderCurveSegment draws nothing until
    // RenderNodeCurves sets a span.
    LineStateRenderlines = {vp, band, zmin, zscale, ystart, yend, nullptr};
}

void RenderLine(int x0, int y0, int x1, int y1, double d0, double d1)
{
    const LINESTATE& s = LineStateRenderlines;
    if (!s.vp || !CurrentRenderBand->zbuffer) return;
    // Orders the ends top to bottom, depths along with them; the band test below and the
    // non-negative ady depend on this.
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(d0, d1);
    }
    if (y1 < s.ystart || y0 > s.yend || (x0 == x1 && y0 == y1)) return;
    const bool perspective = s.vp->projection == 2;
    const int width = s.vp->Width;
    const int dx = x1 - x0, adx = std::abs(dx), ady = y1 - y0;
    const double e0 = DepthTermRenderlines(d0, perspective), e1 = DepthTermRenderlines(d1, perspective);
    RENDERBAND* band = CurrentRenderBand;
    // Steep lines get one pixel per row, the others one per column, so no gaps appear. From (2, 0)
    // to (6, 8) x grows by 0.5 a row, and row 3 has x = 3.5, column 4. Neither divisor can be 0,
    // since a line of a single point has already returned.
    if (adx < ady) {
        const double h = 1.0 / ady;
        const double xs = dx * h, es = (e1 - e0) * h;
        double x = x0, e = e0;
        for (int y = y0; y <= y1; ++y, x += xs, e += es) {
            // Skipping a row still advances x and e in the loop header, so a line crossing several
            // bands takes the same pixels in each as if drawn whole.
            if (y < s.ystart || y > s.yend) continue;
            const double c = std::round(x);
            if (c < 0 || c >= width) {
                BandMessage(band, "Error - x is out of bounds in RenderLine1 x = %d\n", (int)c);
                continue;
            }
            LinePixelRenderlines((int)c, y, e, perspective);
        }
        return;
    }
    const double h = 1.0 / adx;
    const double ys = ady * h, es = (e1 - e0) * h;
    const int step = dx < 0 ? -1 : 1;
    double y = y0, e = e0;
    int c = x0;
    for (int i = 0; i <= adx; ++i, y += ys, e += es, c += step) {
        if (c < 0 || c >= width) {
            BandMessage(band, "Error - x is out of bounds in RenderLine2 x = %d\n", c);
            continue;
        }
        const double row = std::round(y);
        if (row < s.ystart || row > s.yend) continue;
        LinePixelRenderlines(c, (int)row, e, perspective);
    }
}

void RenderEdgeLine(const double* p0, const double* p1)
{
    const LINESTATE& s = LineStateRenderlines;
    const VIEWPORT* vp = s.vp;
    if (!vp) return;
    const bool perspective = vp->projection == 2;
    double seg[6] = {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2]};
    // Has to come before projection, which divides by depth; the depths further down are taken
    // from the clipped ends.
    if (perspective && !ClipSegmentToPlane(seg, &vp->nearplane)) return;
    double a[2], b[2];
    if (!ProjectPointToScreen(seg, a, vp) || !ProjectPointToScreen(seg + 3, b, vp)) return;
    const double d0 = PlaneEqnValue(seg, &vp->PZ), d1 = PlaneEqnValue(seg + 3, &vp->PZ);
    const double screen[4] = {a[0], a[1], b[0], b[1]};
    double t0 = 0, t1 = 1;
    if (!ClipSegmentToRect(screen, 0, 0, vp->Width - 1, vp->Height - 1, &t0, &t1)) return;
    if (t0 != 0 || t1 != 1) {
        // t is a fraction of the screen length, so perspective blends reciprocals: depths 10 and
        // 40 at t = 0.5 give 0.1 + (0.025 - 0.1) * 0.5 = 0.0625, depth 16 and not 25.
        auto depth_at = [&](double t) {
            if (!perspective) return d0 + (d1 - d0) * t;
            const double r = 1 / d0 + (1 / d1 - 1 / d0) * t;
            return 1 / r;
        };
        const double xa = a[0] + (b[0] - a[0]) * t0, ya = a[1] + (b[1] - a[1]) * t0;
        const double xb = a[0] + (b[0] - a[0]) * t1, yb = a[1] + (b[1] - a[1]) * t1;
        RenderLine((int)std::round(xa), (int)std::round(ya), (int)std::round(xb),
                   (int)std::round(yb), depth_at(t0), depth_at(t1));
        return;
    }
    RenderLine((int)std::round(a[0]), (int)std::round(a[1]), (int)std::round(b[0]),
               (int)std::round(b[1]), d0, d1);
}

void RenderMeshEdges(const VIEWPORT* vp, DIB* band, double zmin, double zscale, int ystart,
                     int yend, const RENDERITEM* item)
{
    SetRenderLineState(vp, band, zmin, zscale, ystart, yend);
    const RENDERMESH& m = item->mesh;
    // Every edge is sent, also those of faces turned away; hiding them is left to the z test.
    for (int f = 0; f < m.nfaces; ++f) {
        const int32_t* t = &m.faces[3 * f];
        const double *a = &m.points[3 * t[0]], *b = &m.points[3 * t[1]], *c = &m.points[3 * t[2]];
        RenderEdgeLine(a, b);
        RenderEdgeLine(b, c);
        RenderEdgeLine(c, a);
    }
}

void RenderCurveSegment(int x0, int y0, int x1, int y1, double t0, double t1)
{
    const LINESTATE& s = LineStateRenderlines;
    if (!s.vp || !s.bez) return;
    if (y1 < s.ystart || y0 > s.yend) return;
    double p0[3], p1[3];
    // The flattener supplies screen points without depth, so each end's depth comes from
    // evaluating the world-space span at its parameter.
    if (!EvalBezierPoint(s.bez, t0, p0) || !EvalBezierPoint(s.bez, t1, p1)) return;
    RenderLine(x0, y0, x1, y1, PlaneEqnValue(p0, &s.vp->PZ), PlaneEqnValue(p1, &s.vp->PZ));
}

void RenderNodeCurves(const DISPLAYOBJ* node)
{
    if (!node) return;
    // The sibling chain walked from its far end instead of by recursion:
    // the same order, without a stack frame per sibling.
    std::vector<const DISPLAYOBJ*> chain;
    for (const DISPLAYOBJ* n = node; n; n = n->next) chain.push_back(n);
    LINESTATE& s = LineStateRenderlines;
    std::vector<double> homogeneous;
    for (size_t i = chain.size(); i-- > 0;) {
        const DISPLAYOBJ* n = chain[i];
        // Recursion goes down the child level only; siblings are covered by the chain.
        RenderNodeCurves(n->child);
        for (int k = 0; k < n->bezlist.num; ++k) {
            const BEZIER* bez = &n->bezlist.bez[k];
            if (bez->dim != 3 || bez->order < 1 || !bez->cv) continue;
            const double* cv = bez->cv;
            // The flattener gets four numbers per control point, so plain x, y, z points are
            // copied with weight 1. The inner i hides the chain index of the outer loop.
            if (!bez->is_rat) {
                homogeneous.resize(4 * (size_t)bez->order);
                for (int i = 0; i < bez->order; ++i) {
                    for (int j = 0; j < 3; ++j) homogeneous[4 * i + j] = bez->cv[3 * i + j];
                    homogeneous[4 * i + 3] = 1.0;
                }
                cv = homogeneous.data();
            }
            // Set just for the duration of the call, because the callback finds its span here.
            s.bez = bez;
            BezierToScreenLines(cv, bez->order, s.vp, s.vp->rasterproj, 0.5,
                                CurveSegmentRenderlines, nullptr);
            s.bez = nullptr;
        }
    }
}

void RenderCurveLines(const VIEWPORT* vp, DIB* band, double zmin, double zscale, int ystart,
                      int yend)
{
    SetRenderLineState(vp, band, zmin, zscale, ystart, yend);
    const int kv = KvObjectClassIndex();
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // Objects on hidden layers leave their surfaces out of the picture;
        // their outlines stay out too.
        if (h->class_index != kv || !IsObjectVisible(h)) continue;
        // The cast holds only because the class index was tested above. A null node is accepted.
        RenderNodeCurves(((KVOBJHEADER*)h)->kvobject);
    }
}

// primbuild.cpp - kernel objects from the records of the drawing and
// primitive solid commands.
#include "commands/primbuild.h"

#include "document/bezlist.h"
#include "document/kvdraw.h"
#include "gk/circle.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "view/draw.h"

#include <cmath>
#include <vector>

KV_SPLINE* MakeKvArc(const ARCREC* arc)
{
    const CPLANE& f = arc->circle.frame;
    const double r = arc->circle.radius;
    // Written as !(r > 0.0) so that a NaN radius is refused along with zero and negative ones.
    if (!(r > 0.0) || arc->sweep == 0.0) return nullptr;
    double xpoint[3], n[3];
    PointAlongVector(f.origin, f.xaxis, r, xpoint);
    CplaneNormal(&f, n);
    KV_SPLINE* out = nullptr;
    // The record keeps the sweep in radians and the kernel call takes degrees: a sweep of pi / 2
    // is passed as 90, measured from xpoint.
    kv_arc_center_deg(f.origin, xpoint, n, 0.0, arc->sweep * 180.0 / M_PI, &out);
    return out;
}

namespace {

// Deletes through a KV_OB pointer because kv_delete takes the base type; that clears at most the
// local copy, so the caller's typed pointer is set to null separately.
template <class T> void Drop(T** p)
{
    if (!*p) return;
    KV_OB* ob = *p;
    kv_delete(&ob);
    *p = nullptr;
}

// origin + a x + b y + c n of the frame.
void FramePoint(const CPLANE& f, double a, double b, double c, double* out)
{
    double n[3];
    CplaneNormal(&f, n);
    for (int k = 0; k < 3; ++k) out[k] = f.origin[k] + a * f.xaxis[k] + b * f.yaxis[k] + c * n[k];
}

// The local arrays limit order to 4. There are as many control points as the order and 2 * order -
// 2 knots, the first half at a and the second at a + 1: order 3 with a = 2 gives 2, 2, 3, 3.
KV_SPLINE* BezierOfOrder(int order, const double (*points)[3], double a)
{
    double cv[4][3], knots[6];
    for (int i = 0; i < order; ++i)
        for (int k = 0; k < 3; ++k) cv[i][k] = points[i][k];
    for (int i = 0; i < 2 * order - 2; ++i) knots[i] = i < order - 1 ? a : a + 1;
    GK_NURB nurb = {3, 0, order, order, &cv[0][0], knots};
    return NurbToKvSpline(&nurb);
}

}  // namespace

KV_CURVE* MakeKvPolyline(const double* points, int count)
{
    KV_CURVE* out = nullptr;
    kv_polyline(count, points, &out);
    return out;
}

// Corners run origin, width, width and height, height, and the first corner is repeated to close
// the outline. Extents are used with their signs, so a negative width puts the rectangle on the
// other side of the origin.
KV_CURVE* MakeKvRectangle(const RECTREC* rect)
{
    double p[5][3];
    FramePoint(rect->frame, 0, 0, 0, p[0]);
    FramePoint(rect->frame, rect->width, 0, 0, p[1]);
    FramePoint(rect->frame, rect->width, rect->height, 0, p[2]);
    FramePoint(rect->frame, 0, rect->height, 0, p[3]);
    FramePoint(rect->frame, 0, 0, 0, p[4]);
    return MakeKvPolyline(&p[0][0], 5);
}

KV_CURVE* MakeKvPolygon(const POLYGONREC* polygon)
{
    const int n = polygon->sides;
    if (n < 3) return nullptr;
    double stack[30][3];
    std::vector<double> heap;
    double* p = &stack[0][0];
    // One point more than the sides is stored for the closing vertex, so 29 sides still fit the
    // stack array and 30 go to the heap.
    if (n + 1 > 30) {
        heap.resize(3 * (size_t)(n + 1));
        p = heap.data();
    }
    // The radius reaches to the vertices, not the sides: with n = 4 the step is pi / 2 and the
    // vertices lie at r along x, y, -x and -y.
    const double r = polygon->radius, step = 2 * M_PI / n;
    double a = 0;
    for (int k = 0; k < n; ++k, a += step)
        FramePoint(polygon->frame, r * std::cos(a), r * std::sin(a), 0, p + 3 * k);
    // The first vertex is copied rather than computed at 2 pi, where rounding would leave the ends
    // slightly apart.
    for (int k = 0; k < 3; ++k) p[3 * n + k] = p[k];
    return MakeKvPolyline(p, n + 1);
}

KV_SPLINE* MakeKvEllipse(const ELLIPSEREC* e)
{
    double a[3], b[3];
    FramePoint(e->frame, e->rx, 0, 0, a);
    FramePoint(e->frame, 0, e->ry, 0, b);
    KV_SPLINE* out = nullptr;
    // The ellipse's first axis point serves as both start and end of the arc, which makes it the
    // full ellipse.
    kv_ellipse_arc(e->frame.origin, a, b, a, a, &out);
    return out;
}

KV_SURFACE* MakeKvPlaneFromRect(const RECTREC* rect)
{
    // Normalising works on a copy, so the caller's record keeps its signed extents.
    RECTREC r = *rect;
    NormalizeRectangle(&r);
    double p[3][3];
    FramePoint(r.frame, 0, 0, 0, p[0]);
    FramePoint(r.frame, r.width, 0, 0, p[1]);
    FramePoint(r.frame, 0, r.height, 0, p[2]);
    KV_SURFACE* out = nullptr;
    kv_plane_3pt(p[0], p[1], p[2], &out);
    return out;
}

KV_SHELL* MakeKvBox(const BOXREC* box)
{
    double p[4][3], h[3];
    FramePoint(box->frame, 0, 0, 0, p[0]);
    FramePoint(box->frame, box->width, 0, 0, p[1]);
    FramePoint(box->frame, box->width, box->depth, 0, p[2]);
    FramePoint(box->frame, 0, box->depth, 0, p[3]);
    CplaneNormal(&box->frame, h);
    // The normal becomes the height vector; a negative height therefore builds the box below its
    // base.
    for (double& x : h) x *= box->height;
    KV_SHELL* out = nullptr;
    kv_block_base_height(p[0], p[1], p[2], p[3], h, &out);
    return out;
}

KV_OB* MakeKvCylinder(const CYLINDERREC* c)
{
    double top[3];
    TopCenterPoint(c, top);
    KV_OB* out = nullptr;
    kv_cylinder(c->circle.frame.origin, top, c->circle.radius, 1, &out);
    return out;
}

KV_OB* MakeKvCone(const CYLINDERREC* c)
{
    double apex[3];
    TopCenterPoint(c, apex);
    KV_OB* out = nullptr;
    // The same kernel call as the truncated cone's, with 0 as the top radius.
    kv_cone(c->circle.frame.origin, apex, c->circle.radius, 0, 1, &out);
    return out;
}

KV_OB* MakeKvTruncatedCone(const TCONEREC* c)
{
    double top[3];
    FramePoint(c->frame, 0, 0, c->height, top);
    KV_OB* out = nullptr;
    kv_cone(c->frame.origin, top, c->r1, c->r2, 1, &out);
    return out;
}

KV_SHELL* MakeKvTube(const TUBEREC* t)
{
    double top[3];
    FramePoint(t->frame, 0, 0, t->height, top);
    KV_SHELL* out = nullptr;
    // The kernel takes the inner radius and the wall thickness, not two radii: r1 = 3 and r2 = 5
    // are passed as 3 and 2.
    kv_rev_profile_shell(top, t->frame.origin, t->r1, t->r2 - t->r1, 0, &out);
    return out;
}

KV_SHELL* MakeKvSphere(const CIRCLEREC* sphere)
{
    return kv_sphere_shell(sphere->frame.origin, sphere->radius);
}

KV_SURFACE* MakeKvPolarSphere(const CIRCLEREC* sphere)
{
    int st = 0;
    KV_SURFACE* s = kv_srf_sphere(sphere->frame.origin, sphere->radius, &st);
    // A surface that comes with a non-zero status is discarded, so the caller sees either a good
    // sphere or null.
    if (s && st != 0) Drop(&s);
    if (!s) return nullptr;
    CPLANE from = sphere->frame;
    // Only the x axis of the copy is replaced, by the record's normal. Both frames keep the same
    // origin, so the move turns the sphere about its centre without shifting it.
    CplaneNormal(&sphere->frame, from.xaxis);
    MoveKvObjectToFrame(s, &from, &sphere->frame);
    return s;
}

KV_SHELL* MakeKvEllipsoid(const ELLIPSOIDREC* e)
{
    KV_SHELL* sh = kv_sphere_shell(nullptr, 1);
    if (!sh) return nullptr;
    // The radii are applied along the world axes before the move to the record's frame; scaling
    // after it would stretch a tilted ellipsoid in the wrong directions.
    double r[4][4] = {{e->r1, 0, 0, 0}, {0, e->r2, 0, 0}, {0, 0, e->r3, 0}, {0, 0, 0, 1}};
    double* rows[4] = {r[0], r[1], r[2], r[3]};
    if (kv_transform(sh, rows) != 0) {
        Drop(&sh);
        return nullptr;
    }
    const CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    MoveKvObjectToFrame(sh, &world, &e->frame);
    return sh;
}

KV_SURFACE* MakeKvTorus(const TORUSREC* t)
{
    double n[3];
    CplaneNormal(&t->frame, n);
    KV_SURFACE* out = nullptr;
    // The third argument is the distance from the axis to the near side of the tube: major = 5 and
    // minor = 2 pass 3.
    kv_torus(t->frame.origin, n, t->major - t->minor, t->minor, &out);
    return out;
}

int MakeNurbCircle(const CIRCLEREC* circle, GK_NURB* out)
{
    *out = GK_NURB{};
    double a0[3], a1[3];
    for (int k = 0; k < 3; ++k) {
        // Both half-axis vectors get the length of the radius, which makes the general ellipse
        // routine yield a circle.
        a0[k] = circle->radius * circle->frame.xaxis[k];
        a1[k] = circle->radius * circle->frame.yaxis[k];
    }
    return GK_QuadraticNurbEllipse(3, circle->frame.origin, a0, a1, out);
}

KV_SPLINE* MakeKvBezierCubic(const double (*points)[3])
{
    return BezierOfOrder(4, points, 0);
}

// The start parameter lets pieces follow one another: a = 0 and then a = 1 give the adjoining
// intervals [0, 1] and [1, 2].
KV_SPLINE* MakeKvBezierQuadratic(const double (*points)[3], double a)
{
    return BezierOfOrder(3, points, a);
}

KV_SPLINE* MakeKvBezierLinear(const double (*points)[3], double a)
{
    return BezierOfOrder(2, points, a);
}

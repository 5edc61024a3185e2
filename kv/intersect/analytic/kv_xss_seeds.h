// kv_xss_seeds.h: the knot iso-curve seeds of two quadric forms in closed
// form.
#pragma once

#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/kv_types.h"

// kv_xss_knot_iso_pts for surfaces of the plane, cylinder, cone and sphere
// forms, with the same contract and the same points.  A knot iso-curve of
// degree 1 (a chain of segments) or a circle of a cylinder, cone or sphere
// meets the other surface's implicit equation in closed form (a quadratic
// along a segment, a trigonometric quadratic along an arc) when that
// surface is a bounded plane parallelogram, a cylinder or cone whole
// around its axis, or a whole sphere.  An iso-curve whose answer is not
// clear-cut there goes through the general curve-surface route as before:
// a root within kv_xss_seed_band of the curve's ends or of the other
// domain's edge, a crossing at less than kv_xss_seed_angle to the surface,
// a pass within the band without crossing, a curve lying on the surface,
// or a curve or surface of another kind.
// routes, when given, counts the iso-curves each way.
struct KV_XSS_SEED_ROUTES {
    int closed = 0;   // answered in closed form
    int general = 0;  // through the general route
};
int kv_xss_knot_iso_pts_quad(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_XSS_PTS* pts, int* status,
                             KV_XSS_SEED_ROUTES* routes = nullptr);

// A surface of the plane, cylinder, cone or sphere form as its implicit
// equation Q(X) = X^T M X + 2 b . X + d = 0 with its domain, where the
// closed forms apply.  kind 0: none; 1 a plane parallelogram o + a U + c V,
// a and c in [0, 1] (hU, hV the distances between opposite sides); 2, 3 a
// cylinder or cone whole around its axis, axial coordinate from base in
// [0, len], radius r0 + slope h there; 4 a whole sphere (centre base,
// radius r0, poles on the axis).
struct KV_XSS_QUADRIC {
    int kind = 0;
    double M[3][3]{}, b[3]{}, d = 0.0;
    double o[3]{}, U[3]{}, V[3]{}, hU = 0.0, hV = 0.0;
    double base[3]{}, axis[3]{}, len = 0.0, r0 = 0.0, slope = 0.0;
};
KV_XSS_QUADRIC kv_xss_quadric(KV_SURFACE* srf);

// Whether P lies on the quadric's bounded surface within tol as
// kv_pt_on_srf would answer: 1 or 0 where the closed form tells (farther
// than 2 tol from the surface: 0; within tol / 2 and inside the domain, or
// outside it, by more than kv_xss_seed_band: 1 or 0), else -1.
int kv_xss_quadric_on(const KV_XSS_QUADRIC* q, const double* P, double tol);

// The band (a distance) and the sine of the smallest crossing angle of the
// closed-form seeds.
constexpr double kv_xss_seed_band = 1e-4;
constexpr double kv_xss_seed_angle = 1e-3;

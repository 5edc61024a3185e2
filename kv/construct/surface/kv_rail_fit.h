// kv_rail_fit.h: blend surfaces fitted between two rails.  A rail is either
// a curve in a surface's parameter plane (a trimmed edge seen on its face's
// surface) or a free 3-D curve.  Along the rails the blend follows cubic
// Hermite segments; across, it leaves a surface rail in the surface's
// direction perpendicular (in the parameter plane) to the rail, so that it
// meets the face tangentially.  The rails' ranges are bisected together
// (kv_span_set.h) until every rail's segment cubic passes within tol of the
// rail at the segment's middle.
//
// Across a segment with rail A data P, T (tangent), D (cross direction) and
// rail B data Q, U, E at both ends, the rows written are, with l the
// distance |P - Q| at that end, s_A = -1 when flag A is set (else 1), s_B
// likewise, h the average span length of the two rails and k = h / 3:
//   P, P + s_A l/(3|D|) D, Q - s_B l/(3|E|) E, Q        (start, first only)
//   the start row moved by k T (rail A side) and k U (rail B side)
//   the end row moved by -k T and -k U
//   P, P + s_A l/(3|D|) D, Q - s_B l/(3|E|) E, Q        (end)
// A free curve K and a surface rail give rows K, Q + s_B l/(2|E|) E, Q.
#pragma once

#include "kv/construct/surface/kv_span_set.h"
#include "kv/object/kv_types.h"

// A rail's data at one parameter.  uv, duv and D are unused on a free curve.
struct KV_RAIL_PT {
    double uv[2];   // point of the parameter-space curve
    double duv[2];  // its first derivative
    double P[3];    // the point in space
    double T[3];    // tangent: du Su + dv Sv, or the free curve's derivative
    double D[3];    // cross direction dv Su - du Sv
};

// Rail element, surface kind (srf set) or free-curve kind (srf null).  Not
// owned: srf, crv.
struct KV_RAIL_EL : KV_SPAN_EL {
    KV_SURFACE* srf;
    KV_CURVE* crv;
    double t0, t1, tm;  // span and its middle
    double tol;
    // The written segments' span length over this rail's (the two rails'
    // average over this one's domain length): the fitness test predicts
    // the middle of the cubic actually written.
    double scale;
    KV_RAIL_PT at[3];  // start, end, middle
};

// The rows written so far: `width` points of 3 doubles per row, one knot
// per row after two leading knots.
struct KV_RAIL_STORE {
    int rows;
    int cap;
    int width;
    double* pts;    // cap * width * 3
    double* knots;  // cap + 2
};

// Section element: the rails it joins (indexes in the set), their flags
// (flag_a unused for a free curve) and the shared store, freed by its owner.
struct KV_RAIL_SECTION : KV_SPAN_EL {
    int ia, ib;
    int flag_a, flag_b;
    int owner;
    KV_RAIL_STORE* store;
};

// Rail elements on the whole domain of crv, start and end evaluated, scale
// 1.  Null for a missing input, a surface not 3-D, a parameter curve below
// 2-D (a free curve not 3-D), an empty domain, a failed evaluation or heap.
KV_SPAN_EL* kv_srf_rail_new(KV_SURFACE* srf, KV_CURVE* crv, double tol);
KV_SPAN_EL* kv_crv_rail_new(KV_CURVE* crv, double tol);
// Section elements owning a new store of 256 rows (4 points a row for two
// surface rails, 3 for a free curve ia and a surface rail ib); null when the
// heap fails.
KV_SPAN_EL* kv_rail_section_new(int ia, int ib, int flag_a, int flag_b);
KV_SPAN_EL* kv_rail_section2_new(int ia, int ib, int flag_b);

// The blend from rail A (u = 0) to rail B (u = 1): cubic across with one
// span, piecewise cubic Bezier along v (the stored knots, the average of
// the rails' parameters), not rational, box set.  angle has no effect.
// Null for a rail refused by kv_srf_rail_new, a failed evaluation or heap.
KV_SURFACE* kv_rail_fit(KV_SURFACE* srf_a, KV_SURFACE* srf_b, KV_CURVE* crv_a, KV_CURVE* crv_b,
                        int flag_a, int flag_b, double tol, double angle);
// The same from the free 3-D curve K (u = 0) to rail B, quadratic across.
// cos_limit has no effect.
KV_SURFACE* kv_rail_fit_free(KV_CURVE* K, KV_SURFACE* srf_b, KV_CURVE* crv_b, int flag_b,
                             double tol, double cos_limit);

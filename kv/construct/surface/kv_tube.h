// kv_tube.h: the tube, a procedural surface swept by a circular arc whose
// centre runs along a rail curve lying on a base surface.  The arc stands in
// the rail's normal plane: at the rail point Q = S(c(u)), with N the unit
// normal of S, T the unit tangent of the rail in space and B = T x N,
//   P(u, v) = Q + r(u) (cos v B + sin v N).
// The control net is only a frozen sampling; every evaluation goes through
// kv_tube_eval.
#pragma once

#include "kv/object/kv_types.h"

// The procedure's data, owned by the procedural record.
struct KV_TUBE {
    double radius;      // used when there is no law
    KV_SURFACE* srf;    // base surface (not owned)
    KV_SPLINE* rail;    // 2-D curve in srf's parameters, or null (not owned)
    KV_SPLINE* law;     // radius in the first coordinate over the rail parameter, or null
    int32_t side;       // without a rail: 0 v = v0, 1 u = u1, 2 v = v1, 3 u = u0
};

// A new frozen tube surface of degree (rail's, 1) carrying the procedure
// under key 38: u is the rail parameter (or the running parameter of the
// side), v the angle from a0 to a1, one v span, two when a1 - a0 reaches
// pi + 0.001.  status is never touched.  Null when there is no rail and side
// is outside 0..3, the base surface is not 3-D, or the heap fails.
KV_SURFACE* kv_bld_srf_tube(KV_SURFACE* srf, KV_SPLINE* rail, int side, KV_SPLINE* law,
                            double r, double a0, double a1, int* status);
// Point and partials up to order nu in u and nv in v, in the surface
// evaluator's row order.  1; 0 when an order exceeds 3, a frame vector
// degenerates or an evaluation fails.
int kv_tube_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out);
// The box of the whole tube (mode 0) or of its current span (mode 1).  0; 1
// when the surface carries no tube record or a curve could not be made.
int kv_tube_box(KV_SURFACE* srf, int mode, KV_BOX* box);
// Releases the tube record of a procedural record.
void kv_tube_free(KV_SRF_PRC** record);

// Point and derivatives 0 .. n of a spline at t in its current span
// (bs->node, placed by kv_bs_find_node); orders above the degree are 0 for
// polynomial splines.  0; negative as kv_eval_bs_span.
int kv_bs_derivs_at(double t, int n, KV_SPLINE* bs, double** out);
// Derivatives 0 .. n of w / |w| from those of w, rows of dim doubles (order
// k at k * dim; n at most 7, dim at most 16).  0 with out written; 1 (out
// untouched) when |w| is not above kv_eps times (the sum of the magnitudes
// of |w| and its derivatives + kv_eps), or n, dim are out of range.
int kv_unit_derivs(const double* w, double* out, int n, int dim);

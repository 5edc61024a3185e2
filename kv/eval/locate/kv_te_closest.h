// kv_te_closest.h: local searches for the point of a trimmed edge nearest a
// point (on the edge's accurate representation, in its 3-D parameter), and
// for the point of its p-curve whose surface image is nearest a point; the
// bracketing root search on a curve that the latter runs.
#pragma once

#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/kv_types.h"

// Newton passes (at most limit) on (E(t) - P) . E'(t) = 0, E the edge
// evaluated by kv_eval_te (kind 0), t kept in tbox {low, high}.  1 when t
// settled (the point moved at most 1e-6 and the steps stopped shrinking
// fast, or t stayed on one end of the box), else 0.  t and, when given, the
// edge point E at the last evaluation are written back; *err is the
// evaluation's (-1 for a vanishing tangent, which ends the search with 0).
int kv_te_pt_closest(const double* P, KV_TEDGE* te, int limit, const double* tbox, double* t,
                     double* Ept, int* err);

// The parameter of the edge's own p-curve whose point on the own surface is
// nearest P, searched from *t (from -*t when own is 0 and the edge runs
// against its 3-D curve).  1 with *t and uv (when given) at the root, else
// 0 (*t unchanged).
int kv_te_pcrv_closest(const double* P, KV_TEDGE* te, double* t, double* uv, int own);

// A root of f (a Newton correction: f(t) = 0 at the sought point) on the
// curve near *t: tried at t itself, then bracketed in t's span, the span
// before and the span after (across members and, on a closed curve, its
// seam); with steps allowed, ten steps t += f(t) kept in the domain and
// one more search without steps.  1 with the root in *t (Brent within tol),
// else 0 (*t unchanged unless steps moved it).  The curve's current member
// and the nodes of the members it visited are restored.
int kv_crv_find_root(double* t, KV_ZERO_FN f, double tol, void* data, KV_CURVE* crv, int steps);

// What kv_pcrv_pt_step needs.
struct KV_PCRV_PT_DATA {
    const double* P;
    KV_SURFACE* srf;
    KV_CURVE* crv;
};
// ((P - S) . S') / |S'|^2 at t, S the surface point of the p-curve and S'
// its derivative; 0 where S' vanishes or an evaluation fails.
double kv_pcrv_pt_step(double t, void* data);

// Newton passes (at most 10) towards the closest points of edges A and B,
// both taken by kv_eval_te (kind 0, order 2) and kept in their 3-D curves'
// domains.  Stops when both points moved at most 5e-7 and the steps no
// longer shrink fourfold, or at once on a singular 2 x 2 system.  *s and
// *t are always written; PA and PB (when given) are the points at them.
// *err is the evaluation's (-1 ends the search at once).
void kv_te_te_closest(KV_TEDGE* A, KV_TEDGE* B, double* s, double* t, double* PA, double* PB,
                      int* err);

// Newton passes (at most limit) in (t, u, v) from the start given, each
// parameter kept in its box {low, high}: touch solves for a point where
// the edge runs tangent to the surface (E' . (Su x Sv) = 0), closest for
// the pair of closest points ((E - S) . E' = 0); both keep E - S normal to
// the surface.  1 converged inside the boxes; -1 settled on a box side
// (t on its end: S the end point's foot, (u, v) clamped; else E the edge
// point nearest S); 0 a singular system, the limit or an edge error (*err
// -1).  t, u, v are written back; Ept and Spt (when given) the last points.
int kv_te_srf_touch(KV_TEDGE* te, KV_SURFACE* srf, int limit, const double* tbox,
                    const double* ubox, const double* vbox, double* t, double* u, double* v,
                    double* Ept, double* Spt, int* err);
int kv_te_srf_closest(KV_TEDGE* te, KV_SURFACE* srf, int limit, const double* tbox,
                      const double* ubox, const double* vbox, double* t, double* u, double* v,
                      double* Ept, double* Spt, int* err);

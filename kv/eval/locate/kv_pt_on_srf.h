// kv_pt_on_srf.h: whether a point lies on a surface within a tolerance,
// and at which (u, v).
//
// Analytic surfaces are answered in closed form from their cached records:
// the point is projected onto the axis or plane, turned into the reference
// half-plane and matched against the record's circle spans; their answers
// are final.  Other surfaces go to the global nearest-point search.
// Common arguments: (surface, P, &u, &v, tol, &status); u and v are
// written as far as they were computed, also when the answer is 0.  The
// status word only passes to the record lookup and the search.
#pragma once

#include <cmath>

#include "kv/object/kv_types.h"

int kv_pt_on_srf(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
// As kv_pt_on_srf for analytic forms; else Newton from (*u, *v), and on
// success P is replaced by the foot point.
int kv_pt_on_srf_near(KV_SURFACE* srf, double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_pln(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_cyl(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_cone(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_sph(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_tor(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
// The plane (1), cylinder, cone, sphere or torus (5) test with the record
// the caller already looked up (kv_srf_form_rec of that form): the same
// answers as the functions above without their look-up; 0 for other forms.
int kv_pt_on_form_rec(KV_SURFACE* srf, int form, void* rec, const double* P, double* u, double* v,
                      double tol);
// The plane test for a record whose corners form a parallelogram (flag 1,
// det not 0) over the domain [ua, ub] x [va, vb]: (u, v) are two dot
// products and a 2x2 solve, snapped onto the domain's ends within 1e-10;
// id is 1 / r->det.  kv_pt_on_form_rec answers the same for such a record;
// inline for the callers that place many points on one plane.
inline int kv_pt_on_pgram_rec(const KV_PLN_PROP* r, double id, const double* P, double ua,
                              double ub, double va, double vb, double tol, double* u, double* v)
{
    // Plain double sums: the tolerance is far above their rounding.
    const double D[3] = {P[0] - r->origin[0], P[1] - r->origin[1], P[2] - r->origin[2]};
    if (std::fabs(D[0] * r->N[0] + D[1] * r->N[1] + D[2] * r->N[2]) > tol) return 0;
    const double dU = D[0] * r->U[0] + D[1] * r->U[1] + D[2] * r->U[2];
    const double dV = D[0] * r->V[0] + D[1] * r->V[1] + D[2] * r->V[2];
    const double s = (r->uv * dV - r->vv * dU) * id, t = (r->uv * dU - r->uu * dV) * id;
    double x = ua + (ub - ua) * s, y = va + (vb - va) * t;
    constexpr double e = 1e-10;
    if (std::fabs(x - ua) <= e)
        x = ua;
    else if (std::fabs(x - ub) <= e)
        x = ub;
    if (std::fabs(y - va) <= e)
        y = va;
    else if (std::fabs(y - vb) <= e)
        y = vb;
    *u = x;
    *v = y;
    return x >= ua && x <= ub && y >= va && y <= vb ? 1 : 0;
}
// With the caller's record, rebuilt in place when it belongs to another
// surface.
int kv_pt_on_rev(KV_SURFACE* srf, const double* P, double* u, double* v, KV_REV_PROP* rec,
                 double tol, int* status);
// Any surface, from the corner points of its span (one-span surfaces) or
// of its current span: 0 not on it, 1 on it, 2..5 P is the collapsed
// corner of a degenerate patch (P00 = P10, P10 = P11, P11 = P01, P01 =
// P00).  P is moved onto the patch's plane in place when it lies off it.
int kv_pt_on_plnquad(KV_SURFACE* srf, double* P, double* u, double* v, double tol);
// X on one of count conic spans (first hit wins), *t its parameter.
int kv_pt_on_arcs(KV_CONIC_PROP* arcs, int count, const double* X, double* t, double tol);
int kv_pt_on_conic_span(KV_CONIC_PROP* rec, const double* X, double* t, double tol);
// Parameter estimate of X near the end E of a conic span (M the middle
// control point, F the other end, EM = E - M, weights wE, wM, wF): 0
// estimate made (h, e, B), 1 X projects onto E, 2 onto M, 3 degenerate.
int kv_conic_end_param(int n, const double* X, const double* E, const double* M, const double* F,
                       const double* EM, double wE, double wM, double wF, double* h, double* e,
                       double* B);
// de Casteljau of three weights at s.
void kv_weight_casteljau(double w0, double w1, double w2, double s, double* m01, double* W,
                         double* m12);

// kv_x_pebs_pln.cpp: Newton passes of a parameter curve's image against a
// plane.
#include "kv/eval/locate/kv_x_pebs_pln.h"

#include <cmath>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_vec.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_init.h"

namespace {

// Passes 1 to 14 run on from the caller's start; pass 15 restarts at tmax, pass 16 at tmin, and
// pass 17 is the one step after the last restart. A smaller count would cut off the restarts
// written into passes().
constexpr int kPassesXPebsPln = 17;

// S (and with order 1 Su, Sv) at (u, v); power-form patches by their own
// evaluator.
void srf_eval(KV_SURFACE* srf, const double* uv, int order, double* S, double* Su, double* Sv)
{
    // Slots 0, 1 and 2 of g receive S, Su and Sv through the chain root. They are zeroed first, so
    // a slot the evaluator leaves unwritten reads as 0 and not as stack contents.
    KV_SPT_GRID1 g;
    KV_SPOINT* root = kv_init_spt_d1(&g);
    for (auto& x : g.v) x[0] = x[1] = x[2] = 0.0;
    if (srf->stype == KV_BS_POWER || srf->stype == KV_BS_POWER01)
        kv_eval_bibez(uv[0], uv[1], order, order, srf, root);
    else
        kv_eval_srf_spt(uv[0], uv[1], order, order, srf, root);
    for (int c = 0; c < 3; ++c) {
        S[c] = g.v[0][c];
        // The comma keeps both copies under the one condition; order 0 callers pass null for Su
        // and Sv.
        if (order > 0) Su[c] = g.v[1][c], Sv[c] = g.v[2][c];
    }
}

double plane_fn(double t, void* data, bool spline)
{
    // The flag spline must match what d->crv really points to, since the casts below are
    // unchecked. The value is positive while the image lies on the side N points away from, and
    // falls as the image moves along N.
    const KV_PLANE_FN_DATA* d = static_cast<const KV_PLANE_FN_DATA*>(data);
    double uv[3] = {}, S[3];
    if (spline) {
        KV_CPOINT node = {nullptr, nullptr, uv};
        kv_eval_bs_cpl(t, 0, (KV_SPLINE*)d->crv, &node);
    } else {
        kv_eval_crv_pt(t, d->crv, uv);
    }
    srf_eval(d->srf, uv, 0, S, nullptr, nullptr);
    const double D[3] = {d->P[0] - S[0], d->P[1] - S[1], d->P[2] - S[2]};
    return kv_v_dot(D, d->N, 3);
}

double norm3(const double* a)
{
    return std::sqrt(kv_v_dot(a, a, 3));
}

// The pass loop of both members; spline selects the single-spline rules.
// Returns the passes used or 0; *t holds the final parameter.
int passes(KV_SURFACE* srf, KV_OB* crv, bool spline, bool closed, double tmin, double tmax,
           double* tio, const double* P, const double* N, double tol)
{
    double t = *tio, t_prev = 0.0, f_prev = 0.0;
    bool wrapped = false;
    for (int k = 1; k <= kPassesXPebsPln; ++k) {
        if (k == 15) t = tmax;
        if (k == 16) t = tmin;
        double c[3] = {}, dc[3] = {}, S[3], Su[3], Sv[3];
        const int ev = spline ? kv_eval_crv_d1_2(t, crv, c, dc) : kv_eval_crv_d1(t, crv, c, dc);
        if (ev < 0) break;
        srf_eval(srf, c, 1, S, Su, Sv);
        const double D[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double f = kv_v_dot(D, N, 3);
        // The result is only noted here. The slope test still comes first, so a point on the plane
        // with a vanishing slope ends with 0, and a converged pass still takes its last step,
        // clamped to the domain.
        const bool converged = std::fabs(f) < tol;
        double T[3];
        // By the chain rule T is the derivative of S(c(t)), so f'(t) = -T . N = -d and the Newton
        // step is t + f / d. With f = 0.2 and d = 4, t moves by +0.05.
        for (int i = 0; i < 3; ++i) T[i] = dc[0] * Su[i] + dc[1] * Sv[i];
        const double d = kv_v_dot(T, N, 3);
        // Relative to the sizes of c', the partials and N, so that a small
        // model is not taken for a tangent one.
        const double size = std::hypot(dc[0], dc[1]) *
                            std::sqrt(kv_v_dot(Su, Su, 3) + kv_v_dot(Sv, Sv, 3)) * norm3(N);
        // The negated comparison also ends the search when d is NaN or when d and size are both 0,
        // before the division by d.
        if (!(std::fabs(d) > kv_sqrt_eps * size)) break;
        const double t_new = t + f / d, t_old = t;
        if (converged) {
            *tio = kv_clamp(t_new, tmin, tmax);
            return k;
        }
        if (t_new < tmin) {
            if (spline) {
                // On the domain [0, 1] a step from 0.3 to -0.2 lands on 0 first; t jumps to 1 only
                // if the step taken from 0 goes below 0 again.
                t = t_old <= tmin ? tmax : tmin;
            } else {
                t = tmin;
                if (t_old <= tmin) {
                    // A curve may change ends once per search, and only when closed; otherwise the
                    // search stops with the parameter on the end it could not leave.
                    if (!closed || wrapped) {
                        *tio = t;
                        return 0;
                    }
                    t = tmax;
                    wrapped = true;
                }
            }
        } else if (t_new > tmax) {
            if (spline) {
                t = t_old >= tmax ? tmin : tmax;
            } else {
                t = tmax;
                if (t_old >= tmax) {
                    if (!closed || wrapped) {
                        *tio = t;
                        return 0;
                    }
                    t = tmin;
                    wrapped = true;
                }
            }
        } else {
            t = t_new;
        }
        // Here f belongs to t_old and f_prev to t_prev, as t has already moved on. Newton has the
        // first five passes to itself, and a value of exactly 0 counts as no sign change.
        if (k > 5 && ((f_prev < 0.0 && f > 0.0) || (f_prev > 0.0 && f < 0.0))) {
            KV_PLANE_FN_DATA data = {srf, crv, P, N};
            const bool up = t_prev < t_old;
            // The bracket is put in ascending order with its values. For t_prev = 0.7, f_prev =
            // -0.1, t_old = 0.4 and f = 0.2 it becomes a = 0.4, b = 0.7, fa = 0.2, fb = -0.1.
            const double a = up ? t_prev : t_old, b = up ? t_old : t_prev;
            const double fa = up ? f_prev : f, fb = up ? f : f_prev;
            *tio = kv_zeroin_brent(a, b, fa, fb, tol, spline ? kv_pbs_plane_fn : kv_pcrv_plane_fn,
                                   &data);
            return k;
        }
        t_prev = t_old;
        f_prev = f;
    }
    *tio = t;
    return 0;
}

}  // namespace

double kv_pcrv_plane_fn(double t, void* data)
{
    return plane_fn(t, data, false);
}

double kv_pbs_plane_fn(double t, void* data)
{
    return plane_fn(t, data, true);
}

double kv_pcrv_x_plane_brent(KV_SURFACE* srf, KV_CURVE* crv, double a, double b, double fa,
                             double fb, const double* P, const double* N, double tol)
{
    KV_PLANE_FN_DATA data = {srf, crv, P, N};
    // The bracket is only valid if fa and fb are values of kv_pcrv_plane_fn for this same plane
    // and have opposite signs.
    return kv_zeroin_brent(a, b, fa, fb, tol, kv_pcrv_plane_fn, &data);
}

double kv_pbs_x_plane_brent(KV_SURFACE* srf, KV_SPLINE* bs, double a, double b, double fa,
                            double fb, const double* P, const double* N, double tol)
{
    KV_PLANE_FN_DATA data = {srf, bs, P, N};
    return kv_zeroin_brent(a, b, fa, fb, tol, kv_pbs_plane_fn, &data);
}

int kv_pcrv_x_plane(KV_SURFACE* srf, KV_CURVE* crv, double* t, const double* P, const double* N,
                    double* uv, double* pt, double tol)
{
    if (!srf || !crv || !crv->bs0) return 0;
    // The members form a ring, so bs0->prev is the last one and the domain runs from the first
    // node of the first member to the last node of the last.
    const double tmin = *crv->bs0->node0->t, tmax = *crv->bs0->prev->noden->t;
    const int k = passes(srf, crv, false, crv->form >= 1, tmin, tmax, t, P, N, tol);
    // passes() moves t after its last evaluation, so the curve and the surface are evaluated again
    // at the final t, on failure too.
    double c[3] = {};
    kv_eval_crv_pt(*t, crv, c);
    uv[0] = c[0], uv[1] = c[1];
    double S[3];
    srf_eval(srf, c, 0, S, nullptr, nullptr);
    pt[0] = S[0], pt[1] = S[1], pt[2] = S[2];
    return k;
}

int kv_pbs_x_plane(KV_SURFACE* srf, KV_SPLINE* bs, double* t, const double* P, const double* N,
                   double* uv, double* pt, double tol)
{
    if (!srf || !bs || !bs->node0) return 0;
    // The search runs on a copy because passes() writes its parameter back even when it fails, and
    // *t must then stay as it was.
    double tt = *t;
    const int k = passes(srf, bs, true, false, *bs->node0->t, *bs->noden->t, &tt, P, N, tol);
    if (k == 0) return 0;
    double c[3] = {};
    KV_CPOINT node = {nullptr, nullptr, c};
    kv_eval_bs_cpl(tt, 0, bs, &node);
    double S[3];
    srf_eval(srf, c, 0, S, nullptr, nullptr);
    *t = tt;
    uv[0] = c[0], uv[1] = c[1];
    pt[0] = S[0], pt[1] = S[1], pt[2] = S[2];
    return k;
}

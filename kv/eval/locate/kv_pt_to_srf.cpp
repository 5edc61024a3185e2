// kv_pt_to_srf.cpp: surface foot points and plane parameter curves.
#include "kv/eval/locate/kv_pt_to_srf.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The 1-norm, which is never smaller than the Euclidean length, so a bound on it also bounds the
// length.
double abs_sum(const double* a)
{
    return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]);
}

}  // namespace

int kv_srf_foot_pt(KV_SURFACE* srf, const double* P, double* u, double* v, double* foot)
{
    if (!srf || !srf->node0 || !srf->noden) return 1;
    // The domain ends to which each step is clamped.
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], S_prev[3] = {};
    double last = 0.0, before = 0.0;  // the last two step sizes
    int result = 0;
    for (int it = 0; it < 10; ++it) {
        kv_eval_srf_d2(*u, *v, srf, S, Su, Sv, Suu, Suv, Svv);
        const double r[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
        const double moved[3] = {S[0] - S_prev[0], S[1] - S_prev[1], S[2] - S_prev[2]};
        // Needs two finished steps to compare. The surface point must have moved by at most 1e-6
        // and the steps must no longer shrink by more than a factor of 4: with before = 1e-5 and
        // last = 1e-8 Newton is still gaining, so it goes on.
        if (it >= 2 && kv_v_dot(moved, moved, 3) <= 1e-12 && before <= 4.0 * last) {
            double N[3], rN[3];
            kv_v_cross(Su, Sv, N);
            const double len = std::sqrt(kv_v_dot(N, N, 3));
            for (double& x : N) x = len > 0.0 ? x / len : 0.0;
            kv_v_cross(r, N, rN);
            // Accepts P on the surface (r near 0) or r parallel to the normal; with N of unit
            // length, |r x N| is the part of r along the tangent plane.
            result = abs_sum(r) < 1e-6 || abs_sum(rN) < 1e-6 ? 0 : 1;
            break;
        }
        for (int c = 0; c < 3; ++c) S_prev[c] = S[c];
        // Second derivatives of half the squared distance; gu and gv are its gradient, and the
        // step solves H d = -g.
        const double H11 = kv_v_dot(Su, Su, 3) + kv_v_dot(r, Suu, 3), H12 = kv_v_dot(Su, Sv, 3) + kv_v_dot(r, Suv, 3);
        const double H22 = kv_v_dot(Sv, Sv, 3) + kv_v_dot(r, Svv, 3);
        const double gu = kv_v_dot(r, Su, 3), gv = kv_v_dot(r, Sv, 3);
        double d[2];
        const double ou = *u, ov = *v;
        if (kv_solve2(d, H11, H12, -gu, H12, H22, -gv)) {
            // Halves the step when the last one was larger than the one before, which damps
            // swinging. In the second round before is still 0, so that step is halved whenever the
            // first one moved.
            if (before < last) d[0] *= 0.5, d[1] *= 0.5;
            *u = kv_clamp(*u + d[0], u0, u1);
            *v = kv_clamp(*v + d[1], v0, v1);
        } else if (srf->poleu && H11 != 0.0) {
            *u = kv_clamp(*u - gu / H11, u0, u1);
        } else if (srf->polev && H22 != 0.0) {
            *v = kv_clamp(*v - gv / H22, v0, v1);
        } else {
            result = 1;
            break;
        }
        before = last;
        // Measured after clamping, so a step held back at a domain end counts as no movement.
        last = std::fabs(*u - ou) + std::fabs(*v - ov);
    }
    if (foot) kv_eval_srf_pt(*u, *v, srf, foot);
    return result;
}

void kv_srf_foot_step(KV_ITER_CTX* ctx)
{
    // Valid only while the iteration context is the first member of KV_FOOT_ITER.
    KV_FOOT_ITER* f = reinterpret_cast<KV_FOOT_ITER*>(ctx);
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    kv_eval_srf_d2(f->u, f->v, f->srf, S, Su, Sv, Suu, Suv, Svv);
    const double* T = f->target->P;
    // r runs from S to the target, opposite to kv_srf_foot_pt, hence the minus signs in H and the
    // gradient without a sign change.
    const double r[3] = {T[0] - S[0], T[1] - S[1], T[2] - S[2]};
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), c = kv_v_dot(Sv, Sv, 3);
    const double H11 = a - kv_v_dot(r, Suu, 3), H12 = b - kv_v_dot(r, Suv, 3), H22 = c - kv_v_dot(r, Svv, 3);
    const double D = H11 * H22 - H12 * H12;
    // a and c divide the error measure below, so a vanished tangent fails like a singular system.
    if (D == 0.0 || !(a > 0.0) || !(c > 0.0)) {
        ctx->failed = 1;
        return;
    }
    const double gu = kv_v_dot(r, Su, 3), gv = kv_v_dot(r, Sv, 3);
    f->du = (gu * H22 - gv * H12) / D;
    f->dv = (gv * H11 - gu * H12) / D;
    // Sum of the squared cosines between r and the two tangents, times the weight; 1e-12 avoids 0
    // / 0 when the target is on the surface. With |r| = 1, unit tangents, gu = 0.01 and gv = 0 it
    // is about 1e-4 times the weight.
    ctx->error = ((gu * gu / a + gv * gv / c) / (kv_v_dot(r, r, 3) + 1e-12)) * f->target->weight;
}

void kv_srf_foot_apply(KV_ITER_CTX* ctx)
{
    KV_FOOT_ITER* f = reinterpret_cast<KV_FOOT_ITER*>(ctx);
    // Only proposes targets; u and v themselves are left to the iteration.
    f->u_target = f->u + f->du;
    f->v_target = f->v + f->dv;
}

int kv_srf_foot_iter(KV_SURFACE* srf, const KV_FOOT_TARGET* target, double* u, double* v,
                     KV_SRFPT* rec)
{
    if (!srf || !target || !u || !v) return -1;
    KV_FOOT_ITER f = {};
    f.srf = srf;
    f.target = target;
    f.closed_u = srf->formu;
    f.closed_v = srf->formv;
    f.u = *u;
    f.v = *v;
    KV_ITER_CTX& it = f.it;
    it.n_srf = 1;
    // The context points into the local f, so it must not outlive this call.
    it.srf = &f.srf;
    it.srf_u_closed = &f.closed_u;
    it.srf_v_closed = &f.closed_v;
    it.srf_u = &f.u;
    it.srf_v = &f.v;
    it.srf_u_target = &f.u_target;
    it.srf_v_target = &f.v_target;
    // Mind the names: the step slot takes the function that sets targets, the eval slot the one
    // that computes the Newton step.
    it.step = kv_srf_foot_apply;
    it.eval = kv_srf_foot_step;
    it.max_iter = 20;
    it.polish = 3;
    const int result = kv_gen_iter(&it);
    *u = f.u;
    *v = f.v;
    if (rec && rec->uv) {
        rec->srf = srf;
        rec->uv[0] = f.u;
        rec->uv[1] = f.v;
        // Selects the span for the final parameters before the record is evaluated there.
        kv_srf_find_span(f.u, f.v, srf);
        kv_srf_rec_unit_normal(rec);
    }
    return result;
}

namespace {

bool plane_uv(KV_PLANE_UV_CTX* ctx, int* err)
{
    const KV_SNODE* n0 = ctx->srf->node0;
    double O[3] = {n0->Pw[0], n0->Pw[1], n0->Pw[2]};
    // A negative rational flag means that coordinates are stored multiplied by their weight, so
    // they are divided out first.
    if (ctx->srf->ratu < 0 || ctx->srf->ratv < 0)
        for (double& x : O) x /= n0->Pw[3];
    const double d[3] = {ctx->P[0] - O[0], ctx->P[1] - O[1], ctx->P[2] - O[2]};
    // Normal equations, so T1 and T2 need not be square to each other or of unit length. With T1 =
    // (2,0,0), T2 = (0,1,0) and d = (3,4,0), xy is (1.5, 4).
    const double a = kv_v_dot(ctx->T1, ctx->T1, 3), b = kv_v_dot(ctx->T1, ctx->T2, 3), c = kv_v_dot(ctx->T2, ctx->T2, 3);
    double xy[2];
    if (!kv_solve2(xy, a, b, kv_v_dot(d, ctx->T1, 3), b, c, kv_v_dot(d, ctx->T2, 3))) {
        kv_error_hook(6095, 1, 904, 2, err);
        return false;
    }
    ctx->uv[0] = *n0->u + xy[0];
    ctx->uv[1] = *n0->v + xy[1];
    return true;
}

}  // namespace

void kv_pt_to_plane_uv(KV_PLANE_UV_CTX* ctx, int* err)
{
    plane_uv(ctx, err);
}

KV_SPLINE* kv_pcrv_on_plane(KV_SPLINE* bs, KV_PLANE_UV_CTX* ctx, int* err)
{
    if (!bs || !ctx || !ctx->srf || bs->dim != 3) return nullptr;
    KV_SPLINE* out = kv_bld_bs(2, nullptr, nullptr, bs->ctype, bs->m, bs->n, bs->rat, bs->form);
    if (!out) return nullptr;
    if (kv_bs_copy_knots(bs, out) != 0) {
        kv_bs_free(&out);
        return nullptr;
    }
    KV_NODE* x = bs->node0;
    KV_NODE* y = out->node0;
    // A curve has n + m control points, for example 5 for two cubic spans. The map is affine, so
    // mapping the control points maps the whole curve.
    for (int i = 0; i < bs->n + bs->m && x && y; ++i, x = x->next, y = y->next) {
        const double w = bs->rat ? x->Pw[3] : 1.0;
        for (int c = 0; c < 3; ++c) ctx->P[c] = bs->rat < 0 ? x->Pw[c] / w : x->Pw[c];
        if (!plane_uv(ctx, err)) {
            kv_bs_free(&out);
            return nullptr;
        }
        // Puts the weight back into the coordinates so that the new curve is stored in the same
        // way as bs.
        const double s = bs->rat < 0 ? w : 1.0;
        y->Pw[0] = ctx->uv[0] * s;
        y->Pw[1] = ctx->uv[1] * s;
        if (bs->rat) y->Pw[2] = w;
    }
    kv_bs_set_box(out);
    return out;
}

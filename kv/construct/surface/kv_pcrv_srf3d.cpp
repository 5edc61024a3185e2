// kv_pcrv_srf3d.cpp: parameter curves mapped onto (offset) surfaces.
#include "kv/construct/surface/kv_pcrv_srf3d.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

// Carries a parameter curve through a surface or its offset and rebuilds the image as a chain of
// splines. The domain is cut at the knots and at the turning points of u and v, then each interval
// becomes a line or a fitted cubic and is mapped back onto its own parameter range. The fitter
// draws its points and tangents from a callback, whose context carries the inputs in and an
// evaluation failure out. Merging, form and box follow once the pieces have been added.
constexpr double kMachEps = 2.2e-16;
constexpr double kTTol = 1e-10;

// Context handed through the fitter to image_fn. ok starts true and is only ever cleared, so one
// failed evaluation condemns the piece being fitted; the caller makes a fresh context for each
// interval.
struct IMAGE_CTX {
    KV_SPLINE* pc;
    KV_SURFACE* srf;
    double d;
    bool ok;
};

// (u, v) and (u', v') of the parameter curve at t.
bool uv_at(KV_SPLINE* pc, double t, double* uv, double* duv)
{
    double P[4] = {0, 0, 0, 0}, D[4] = {0, 0, 0, 0};
    if (kv_eval_crv_d1(t, pc, P, D) < 0) return false;
    uv[0] = P[0];
    uv[1] = P[1];
    duv[0] = D[0];
    duv[1] = D[1];
    return true;
}

// The image point and tangent at t: S(u, v), or S + d n with the offset's
// first derivatives; the tangent made unit when longer than 1e-6.
bool image_at(const IMAGE_CTX* c, double t, double* P, double* T)
{
    double uv[2], duv[2];
    if (!uv_at(c->pc, t, uv, duv)) return false;
    if (!c->srf) {
        P[0] = uv[0];
        P[1] = uv[1];
        P[2] = 0;
        T[0] = duv[0];
        T[1] = duv[1];
        T[2] = 0;
        if (c->pc->dim == 3) {
            double Q[4] = {0, 0, 0, 0}, D[4] = {0, 0, 0, 0};
            // The curve is evaluated a second time because uv_at hands back only the first two
            // coordinates.
            if (kv_eval_crv_d1(t, c->pc, Q, D) < 0) return false;
            P[2] = Q[2];
            T[2] = D[2];
        }
    } else {
        double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
        if (kv_eval2_2(uv[0], uv[1], c->srf, S, Su, Sv, Suu, Suv, Svv) != 0) return false;
        double Ou[3], Ov[3];
        kv_v_copy(S, P, 3);
        kv_v_copy(Su, Ou, 3);
        kv_v_copy(Sv, Ov, 3);
        if (c->d != 0) {
            double N[3], Nu[3], Nv[3], a[3], b[3];
            // N is the unnormalised normal Su x Sv; Nu and Nv are its derivatives by the product
            // rule, which is why second derivatives of the surface are needed.
            kv_v_cross(Su, Sv, N);
            kv_v_cross(Suu, Sv, a);
            kv_v_cross(Su, Suv, b);
            for (int k = 0; k < 3; ++k) Nu[k] = a[k] + b[k];
            kv_v_cross(Suv, Sv, a);
            kv_v_cross(Su, Svv, b);
            for (int k = 0; k < 3; ++k) Nv[k] = a[k] + b[k];
            const double n2 = kv_v_dot(N, N, 3), n = std::sqrt(n2);
            // Where Su and Sv are parallel or vanish, the normal has no direction, and the point
            // and derivatives stay those of the base surface.
            if (n >= kMachEps) {
                const double n3 = n2 * n;
                const double fu = kv_v_dot(N, Nu, 3), fv = kv_v_dot(N, Nv, 3);
                for (int k = 0; k < 3; ++k) {
                    P[k] += c->d * N[k] / n;
                    // Derivative of N / |N|, in which the change of length cancels. For N = (0, 0,
                    // 2) and Nu = (1, 0, 3) it is (4 Nu - 6 N) / 8 = (0.5, 0, 0), scaled by d.
                    Ou[k] += c->d * (n2 * Nu[k] - fu * N[k]) / n3;
                    Ov[k] += c->d * (n2 * Nv[k] - fv * N[k]) / n3;
                }
            }
        }
        // Chain rule: the curve's (u', v') weights the two surface derivatives, giving the tangent
        // with respect to t.
        for (int k = 0; k < 3; ++k) T[k] = Ou[k] * duv[0] + Ov[k] * duv[1];
    }
    const double l = kv_v_len(T, 3);
    if (l > 1e-6)
        for (int k = 0; k < 3; ++k) T[k] /= l;
    return true;
}

// The callback returns nothing, so a failure is reported through ok, and zeros give the fitter
// defined values until the caller discards the fit.
void image_fn(double t, void* ctx, double* P, double* T)
{
    auto* c = static_cast<IMAGE_CTX*>(ctx);
    if (!image_at(c, t, P, T)) {
        c->ok = false;
        kv_v_zero(P, 3);
        kv_v_zero(T, 3);
    }
}

// The distinct knots of pc inside its domain, ends included.
std::vector<double> knots_in(KV_SPLINE* pc, const double* dom)
{
    std::vector<double> out;
    KV_NODE* x = pc->node0;
    for (int i = 0; x && i <= pc->n; ++i, x = x->next)
        if (x->t && (out.empty() || *x->t > out.back() + kTTol)) out.push_back(*x->t);
    // The domain ends are added when the knots stop short of them, so the result has at least one
    // entry even if no node carries a knot.
    if (out.empty() || out.front() > dom[0] + kTTol) out.insert(out.begin(), dom[0]);
    if (out.back() < dom[1] - kTTol) out.push_back(dom[1]);
    return out;
}

// Parameters inside (a, b) where coordinate k of pc turns back: sign
// changes of its derivative over 32 steps, each bisected.  false when the
// curve could not be evaluated.
bool turning_points(KV_SPLINE* pc, int k, double a, double b, std::vector<double>* out)
{
    constexpr int kSteps = 32;
    auto der = [&](double t, double* v) {
        double uv[2], duv[2];
        if (!uv_at(pc, t, uv, duv)) return false;
        *v = duv[k];
        return true;
    };
    double t_prev = a, f_prev = 0;
    if (!der(a, &f_prev)) return false;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = a + (b - a) * i / kSteps;
        double f = 0;
        if (!der(t, &f)) return false;
        // For a derivative t - 0.4 on [0, 1], the samples at 0.375 and 0.40625 differ in sign and
        // bracket the root. Bisection keeps the starting sign at lo, and the cap of 80 rounds ends
        // it if the width test does not.
        if (f_prev * f < 0) {
            double lo = t_prev, hi = t, flo = f_prev;
            for (int it = 0; it < 80 && hi - lo > 1e-15 * (1 + std::fabs(hi)); ++it) {
                const double mid = 0.5 * (lo + hi);
                double fm = 0;
                if (!der(mid, &fm)) return false;
                if ((fm < 0) == (flo < 0)) {
                    lo = mid;
                    flo = fm;
                } else {
                    hi = mid;
                }
            }
            out->push_back(0.5 * (lo + hi));
        } else if (f == 0 && i < kSteps) {
            // A sample that is exactly zero makes the product zero both here and in the next step,
            // so it is recorded once, by this branch. The interval's end is left out because it is
            // already a break.
            out->push_back(t);
        }
        t_prev = t;
        f_prev = f;
    }
    return true;
}

// 1 when the piece [a, b] of pc is straight in (u, v): its points at five
// parameters lie on the chord within 1e-12 of the chord's length.
bool straight_piece(KV_SPLINE* pc, double a, double b)
{
    // No sampling is needed here because the caller has already cut the curve at its knots.
    if (pc->m == 1) return true;
    double p0[2], p1[2], dd[2];
    if (!uv_at(pc, a, p0, dd) || !uv_at(pc, b, p1, dd)) return false;
    const double cu = p1[0] - p0[0], cv = p1[1] - p0[1], len = std::hypot(cu, cv);
    // A piece that returns to its start has no chord to measure against, so it goes to the fitter.
    if (len <= 0) return false;
    for (int i = 1; i < 6; ++i) {
        double q[2];
        if (!uv_at(pc, a + (b - a) * i / 6, q, dd)) return false;
        // The cross product over the chord length is the distance from the chord: for a chord from
        // (0, 0) to (2, 0) and q = (1, 0.5) it is 1 / 2 = 0.5.
        const double off = std::fabs((q[0] - p0[0]) * cv - (q[1] - p0[1]) * cu) / len;
        if (off > 1e-12 * len) return false;
    }
    return true;
}

}  // namespace

KV_CURVE* kv_pcrv_on_srf_3d(KV_SPLINE* pc, KV_SURFACE* srf, double tol, double d, int* status)
{
    *status = 0;
    // Rejected input returns null with *status still 0, so a caller has to test the pointer as
    // well as the status.
    if (kv_type(pc) != KV_SPLINE_ID || pc->form < 0 || (pc->dim != 2 && pc->dim != 3)) return nullptr;
    double dom[2];
    if (kv_domain(pc, dom) != 0 || !(dom[1] > dom[0])) return nullptr;
    std::vector<double> brk = knots_in(pc, dom);
    std::vector<double> turns;
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i + 1 < brk.size(); ++i)
            if (!turning_points(pc, k, brk[i], brk[i + 1], &turns)) *status = 1;
    for (double t : turns) brk.push_back(t);
    std::sort(brk.begin(), brk.end());
    // pieces shorter than the tolerance are joined to the next
    std::vector<double> cuts;
    // Each break is compared with the last one kept: 0, 0.5, 0.5 + 4e-11, 1 becomes 0, 0.5, 1.
    for (double t : brk) {
        if (!cuts.empty() && t - cuts.back() < kTTol) continue;
        cuts.push_back(t);
    }
    // The final cut must be exactly the domain end. One that falls just short is moved there,
    // otherwise the end is appended; the size test protects the start from being moved.
    if (cuts.size() >= 2 && dom[1] - cuts.back() < kTTol) cuts.back() = dom[1];
    else if (cuts.back() < dom[1]) cuts.push_back(dom[1]);
    KV_CURVE* out = kv_crv_new(3);
    if (!out) {
        if (*status == 0) *status = 2;
        return nullptr;
    }
    const bool plane = srf && srf->stype == 1;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double t0 = cuts[i], t1 = cuts[i + 1];
        IMAGE_CTX ctx{pc, srf, d, true};
        KV_SPLINE* bs = nullptr;
        // On a plane a straight (u, v) piece has a straight image, with or without the offset, so
        // its two end images determine it.
        if (plane && straight_piece(pc, t0, t1)) {
            double P0[3], P1[3], T[3];
            if (image_at(&ctx, t0, P0, T) && image_at(&ctx, t1, P1, T)) bs = kv_bs_line(P0, P1, 3);
        } else {
            int fst = 0;
            kv_pcrv_fit_set_dir(0);
            bs = kv_pcrv_fit_cubic(t0, t1, image_fn, &ctx, tol, &fst);
            // A fit built on the zeros of a failed evaluation is worthless even if the fitter
            // succeeded.
            if (bs && !ctx.ok) {
                KV_OB* o = bs;
                kv_delete(&o);
                bs = nullptr;
            }
        }
        // The remapping makes a parameter of the result name the same place as on pc. A piece that
        // fails is dropped, and the loop goes on with the rest, *status 2 replacing an earlier 1.
        if (!bs || kv_bs_reparam(bs, t0, t1) != 0) {
            if (bs) {
                KV_OB* o = bs;
                kv_delete(&o);
            }
            *status = 2;
            continue;
        }
        kv_crv_add_bs(out, bs);
    }
    if (out->nbs == 0) {
        KV_OB* o = out;
        kv_delete(&o);
        if (*status == 0) *status = 2;
        return nullptr;
    }
    // Merging comes first so that the form is decided on the final chain of splines.
    kv_crv_merge_bs(out);
    kv_crv_set_form(out);
    kv_set_box(out);
    return out;
}

// kv_ssi_fit.cpp: fitting traced intersection runs.
#include "kv/intersect/ssi/kv_ssi_fit.h"

#include <cfloat>
#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/fit/kv_fit_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kParamTol = 1e-10;
constexpr int kMaxDepth = 8;
constexpr int kTickOwnerSsiFit = 85;
const int kDims[3] = {3, 2, 2};
// Fits again when the curves stray beyond the tolerance between the
// samples, each time to a quarter of the squared tolerance.
constexpr int kRefits = 2;
// A figure measured at the eighths of the spans, raised for the stretches
// between them.
constexpr double kBetweenMargin = 1.25;

int eval_cb(int, int, void* data, int, const int*, const KV_FIT_PT* s, const KV_FIT_PT* e,
            double* tm, double* Pm, double* Dm)
{
    const int r = kv_ssi_mid_sample(static_cast<KV_SSI_FIT_CTX*>(data), s->P, s->D, e->P, e->D,
                                    Pm, Dm);
    tm[1] = tm[2] = tm[0];
    return r < 0 ? -1 : 0;
}

int test_cb(int depth, int max_depth, void* data, int, const int*, const double* sample,
            const double* seg)
{
    return kv_ssi_fit_check(depth, max_depth, static_cast<KV_SSI_FIT_CTX*>(data), seg, sample);
}

// Achieved tolerance from the largest squared error e.
double achieved(double e, double tol, int result)
{
    double t;
    if (e < 0.0) {
        t = result != 0 ? (tol + 1.0) * 1000.0 : tol;
    } else {
        const double d = 2.0 * std::sqrt(e);
        t = result != 0 ? (tol + d) * 10.0 : std::fmin(tol, d);
    }
    if (t <= DBL_EPSILON) return 0.0;
    if (t < kv_tol_dist) return 1.01 * kv_tol_dist;
    return t;
}

// bs replaced by the line between its end control points (the first and
// the last, m - 1 nodes after noden) when it is straight within tol; null
// when the heap failed.  The largest distance of a control point from that
// line (which bounds the curve's) when it was replaced, else -1.
double straighten(KV_SPLINE** bs, double tol)
{
    KV_SPLINE* s = *bs;
    if (!s || s->m < 2 || kv_bs_is_line(s, tol) != 1) return -1.0;
    const KV_NODE* last = kv_bs_last_node(s);
    const int n = s->dim;
    double dev = 0.0, L[3] = {0, 0, 0};
    if (n <= 3 && !s->rat) {
        kv_v_diff(last->Pw, s->node0->Pw, L, n);
        const double len2 = kv_v_len2(L, n);
        for (const KV_NODE* nd = s->node0;; nd = nd->next) {
            double d[3];
            kv_v_diff(nd->Pw, s->node0->Pw, d, n);
            if (len2 > 0.0) kv_v_sub_scaled(d, kv_v_dot(d, L, n) / len2, L, d, n);
            dev = std::fmax(dev, kv_v_len(d, n));
            if (nd == last || !nd->next) break;
        }
    } else {
        dev = tol;
    }
    KV_SPLINE* line = kv_bs_line_t(*s->node0->t, *s->noden->t, s->node0->Pw, last->Pw, s->dim);
    kv_bs_free(bs);
    *bs = line;
    return dev;
}

// The unit (u, v) direction of T at uv from the partials the sample's
// Newton step last evaluated there: as kv_srf_uv_tangent_inside answers,
// without its offset-surface term (the sample lies within a thousandth of
// the tolerance of both surfaces, so that term is far below the fit's
// tolerance).  False where that routine would decline: poles, a point on
// or near a span's edge, degenerate partials.
bool uv_tangent_from_partials(KV_SURFACE* srf, const double* uv, const double* Su,
                              const double* Sv, const double* T, double* duv)
{
    if (kv_type((KV_OB*)srf) != KV_SURFACE_ID || srf->poleu || srf->polev) return false;
    // The evaluation left srf->node at the span of uv.
    const KV_SNODE* s = srf->node;
    if (!s || !s->u || !s->v || !s->unext || !s->vnext || !s->unext->u || !s->vnext->v)
        return false;
    const double t = kv_tol_rel;
    if (!(uv[0] >= *s->u + t && uv[0] <= *s->unext->u - t && uv[1] >= *s->v + t &&
          uv[1] <= *s->vnext->v - t))
        return false;
    return kv_srf_dir_to_uv(T, 0.0, Su, Sv, nullptr, duv) == 0;
}

void hermite(const double* p0, const double* t0, const double* p1, const double* t1, double f,
             double* out)
{
    double c1[2], c2[2];
    kv_set_cub_bez_2pt_tan(2, p0, t0, p1, t1, c1, c2);
    kv_cubic_subdiv(2, p0, c1, c2, p1, f, out, nullptr);
}

// The node starting the next span of bs after nd that has length (nd
// itself when it starts one), or null past the domain's end.
KV_NODE* span_from(const KV_SPLINE* bs, KV_NODE* nd)
{
    for (; nd && nd != bs->noden && nd->next; nd = nd->next)
        if (nd->t && nd->next->t && *nd->next->t > *nd->t) return nd;
    return nullptr;
}

// The fit tests each span at its three inner samples only, and a segment
// can stray further between them: the largest squared distances from the
// true curve of the 3-D curve and of the p-curves' surface points, at the
// eighths between the samples of every span, into e (0 where nothing was
// measured).  The spans of the three splines pair up one to one, and the
// true point is the one in the 3-D point's normal plane; a p-curve's point
// counts by its offset across the curve, as its parameter runs a little
// ahead of or behind the 3-D curve's.  False when a span pairing or an
// evaluation fails.
bool between_samples(KV_SSI_FIT_CTX* ctx, KV_SPLINE* const* bs, double* e)
{
    static const double fr[4] = {0.125, 0.375, 0.625, 0.875};
    KV_SURFACE* srf[2] = {ctx->srfA, ctx->srfB};
    KV_NODE* nd[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = 0.0;
        nd[k] = span_from(bs[k], bs[k]->node0);
    }
    while (nd[0] || nd[1] || nd[2]) {
        if (!nd[0] || !nd[1] || !nd[2]) return false;
        // The span's ends on the p-curves: samples of the true curve.
        double ends[2][2][2];
        for (int k = 0; k < 2; ++k)
            if (kv_eval1_0(*nd[k + 1]->t, (KV_OB*)bs[k + 1], ends[k][0]) < 0 ||
                kv_eval1_0(*nd[k + 1]->next->t, (KV_OB*)bs[k + 1], ends[k][1]) < 0)
                return false;
        for (double f : fr) {
            double t[3], P[3], T[3], uv[2][2], D[3], X[3], R[3][3];
            for (int k = 0; k < 3; ++k) t[k] = *nd[k]->t + f * (*nd[k]->next->t - *nd[k]->t);
            if (kv_eval1_1(t[0], (KV_OB*)bs[0], P, T) < 0 || !kv_v_unit(T, 3) ||
                kv_eval1_0(t[1], (KV_OB*)bs[1], uv[0]) < 0 ||
                kv_eval1_0(t[2], (KV_OB*)bs[2], uv[1]) < 0)
                return false;
            kv_v_copy(P, R[0], 3);
            for (int k = 0; k < 2; ++k)
                if (kv_eval_srf_pt(uv[k][0], uv[k][1], srf[k], R[k + 1]) < 0) return false;
            // From the p-curves' points, else (where they stray onto a pole
            // or past a side) from the chords between the span's ends.
            int r = 0;
            for (int chord = 0; chord < 2 && r <= 0; ++chord) {
                double ga[2], gb[2];
                if (chord) {
                    kv_v_comb2(1 - f, ends[0][0], f, ends[0][1], ga, 2);
                    kv_v_comb2(1 - f, ends[1][0], f, ends[1][1], gb, 2);
                } else {
                    kv_v_copy(uv[0], ga, 2);
                    kv_v_copy(uv[1], gb, 2);
                }
                r = kv_ssx_plane_newton(ctx->srfA, ctx->srfB, ctx->domA, ctx->domB, ga, gb,
                                        nullptr, nullptr, P, T, X, D, ctx->rtol2);
            }
            if (r <= 0) return false;
            for (int k = 0; k < 3; ++k) {
                double d[3];
                kv_v_diff(R[k], X, d, 3);
                kv_v_sub_scaled(d, kv_v_dot(d, D, 3), D, d, 3);
                e[k] = std::fmax(e[k], kv_v_len2(d, 3));
            }
        }
        for (int k = 0; k < 3; ++k) nd[k] = span_from(bs[k], nd[k]->next);
    }
    return true;
}

}  // namespace

KV_SPLINE* kv_bs_segment(const double* P, const double* Q, int dim)
{
    if (dim < 1 || !P || !Q) return nullptr;
    double L = kv_v_dist(P, Q, dim);
    if (!(L >= kParamTol + kv_tol_dist)) L = 1.0;
    return kv_bs_line_t(0.0, L, P, Q, dim);
}

int kv_ssi_fit_check(int level, int deepest, KV_SSI_FIT_CTX* ctx, const double* fitted,
                     const double* exact)
{
    int code = 0;
    const double d = kv_v_dist2(fitted, exact, 3);
    if (d > ctx->errP) ctx->errP = d;
    if (d > ctx->tol2) {
        code = 3;
        if (level < deepest) return code;
    }
    KV_SURFACE* srf[2] = {ctx->srfA, ctx->srfB};
    double* err[2] = {&ctx->errA, &ctx->errB};
    for (int k = 0; k < 2; ++k) {
        const int o = 3 + 2 * k;
        double F[3], X[3];
        if (kv_eval_srf_pt(fitted[o], fitted[o + 1], srf[k], F) < 0 ||
            kv_eval_srf_pt(exact[o], exact[o + 1], srf[k], X) < 0)
            return code ? code : k + 1;
        const double e = kv_v_dist2(F, X, 3);
        if (e > *err[k]) *err[k] = e;
        if (e > 0.25 * ctx->tol2 && !code) code = k + 1;
    }
    return code;
}

int kv_ssi_mid_sample(KV_SSI_FIT_CTX* ctx, const double* s, const double* ts, const double* e,
                      const double* te, double* m, double* tm)
{
    double M[3], n[3];
    kv_v_diff(e, s, n, 3);
    if (!kv_v_unit(n, 3)) return -1;
    for (int k = 0; k < 3; ++k) M[k] = 0.5 * (s[k] + e[k]);
    static const double fr[5] = {0.5, 0.375, 0.625, 0.25, 0.75};
    double uvA[2], uvB[2], SA[3], SB[3], X[3], D[3], partials[12];
    int r = -1;
    // Guesses along the Hermite cubics of the ends' (u, v); where a
    // parameter sweeps round a pole the cubic overshoots past it (Newton
    // cannot start on a pole), and the chord's guesses follow.
    for (int chord = 0; chord < 2 && r < 0; ++chord)
        for (double f : fr) {
            if (chord) {
                kv_v_comb2(1 - f, s + 3, f, e + 3, uvA, 2);
                kv_v_comb2(1 - f, s + 5, f, e + 5, uvB, 2);
            } else {
                hermite(s + 3, ts + 3, e + 3, te + 3, f, uvA);
                hermite(s + 5, ts + 5, e + 5, te + 5, f, uvB);
            }
            r = kv_ssx_plane_newton_d1(ctx->srfA, ctx->srfB, ctx->domA, ctx->domB, uvA, uvB, SA,
                                       SB, M, n, X, D, ctx->rtol2, partials);
            if (r > 0) break;
        }
    if (r < 0) return -1;
    for (int k = 0; k < 3; ++k) m[k] = 0.5 * (SA[k] + SB[k]);
    kv_v_copy(uvA, m + 3, 2);
    kv_v_copy(uvB, m + 5, 2);
    // The tangent runs the way of the chord.
    if (kv_v_dot(D, n, 3) < 0.0) kv_v_neg(D, D, 3);
    kv_v_copy(D, tm, 3);
    // Mid points mostly fall well inside a span: there the Newton step's
    // last partials answer (one surface's evaluation can move the other's
    // span when both are the same surface).
    const double* uvs[2] = {uvA, uvB};
    KV_SURFACE* srf[2] = {ctx->srfA, ctx->srfB};
    const bool own_spans = ctx->srfA != ctx->srfB;
    for (int k = 0; k < 2; ++k) {
        double* duv = tm + 3 + 2 * k;
        if (own_spans && uv_tangent_from_partials(srf[k], uvs[k], partials + 6 * k,
                                                  partials + 6 * k + 3, D, duv))
            continue;
        double uv[2];
        kv_v_copy(uvs[k], uv, 2);
        if (kv_srf_uv_tangent(m, D, srf[k], -1, uv, duv) < 0) return -1;
    }
    return r > 0 ? 0 : 1;
}

int kv_ssi_fit_branch(const double* P0, const double* T0, const double* P1, const double* T1,
                      const double* a0, const double* ta0, const double* a1, const double* ta1,
                      const double* b0, const double* tb0, const double* b1, const double* tb1,
                      KV_SURFACE* srfA, KV_SURFACE* srfB, const double* domA, const double* domB,
                      double tol, KV_CURVE** crv, KV_CURVE** pcrvA, KV_CURVE** pcrvB, double* tolP,
                      double* tolA, double* tolB)
{
    KV_CURVE** outc[3] = {crv, pcrvA, pcrvB};
    for (KV_CURVE** c : outc)
        if (c) *c = nullptr;
    tol = std::fmax(tol, 100.0 * kv_tol_dist);
    KV_SSI_FIT_CTX ctx{};
    ctx.srfA = srfA;
    ctx.srfB = srfB;
    kv_v_copy(domA, ctx.domA, 4);
    kv_v_copy(domB, ctx.domB, 4);
    ctx.tol2 = tol * tol;
    ctx.rtol2 = ctx.tol2 * 1e-6;
    ctx.errP = ctx.errA = ctx.errB = -1.0;
    // Samples at 0, 0.5 and 1: point, uv on A, uv on B and their tangents.
    double t[3][3] = {{0, 0, 0}, {0.5, 0.5, 0.5}, {1, 1, 1}};
    double S[3][7], T[3][7];
    kv_v_copy(P0, S[0], 3), kv_v_copy(a0, S[0] + 3, 2), kv_v_copy(b0, S[0] + 5, 2);
    kv_v_copy(T0, T[0], 3), kv_v_copy(ta0, T[0] + 3, 2), kv_v_copy(tb0, T[0] + 5, 2);
    kv_v_copy(P1, S[2], 3), kv_v_copy(a1, S[2] + 3, 2), kv_v_copy(b1, S[2] + 5, 2);
    kv_v_copy(T1, T[2], 3), kv_v_copy(ta1, T[2] + 3, 2), kv_v_copy(tb1, T[2] + 5, 2);
    KV_SPLINE* bs[3] = {nullptr, nullptr, nullptr};
    double got[3];
    int result = 0;
    if (kv_ssi_mid_sample(&ctx, S[0], T[0], S[2], T[2], S[1], T[1]) < 0) {
        bs[0] = kv_bs_segment(P0, P1, 3);
        bs[1] = kv_bs_segment(a0, a1, 2);
        bs[2] = kv_bs_segment(b0, b1, 2);
        for (double& g : got) g = achieved(1e200, tol, 2);
        result = 2;
    } else {
        KV_FIT_PT s{t[0], S[0], T[0]}, m{t[1], S[1], T[1]}, e{t[2], S[2], T[2]};
        // The figures hold at the fit's samples; where the curves stray
        // further between them than the figures (or than tol) allow, the
        // branch is fitted again to a tighter tolerance, and the figures
        // kept bound what was measured.
        KV_SPLINE* kept[3] = {nullptr, nullptr, nullptr};
        double kept_got[3];
        for (int pass = 0;; ++pass) {
            ctx.tol2 = tol * tol * std::ldexp(1.0, -2 * pass);
            ctx.errP = ctx.errA = ctx.errB = -1.0;
            const int r = kv_fit_crv_evaluator(test_cb, eval_cb, &ctx, 3, kDims, nullptr, nullptr,
                                               &s, &m, &e, kMaxDepth, -3, bs);
            result = r != 0 ? 1 : 0;
            const double errs[3] = {ctx.errP, ctx.errA, ctx.errB};
            for (int k = 0; k < 3; ++k) got[k] = achieved(errs[k], tol, result);
            double between[3];
            if (result != 0 || !bs[0] || !bs[1] || !bs[2] || !between_samples(&ctx, bs, between)) {
                // A tighter fit that does not converge leaves the last one.
                if (kept[0]) {
                    for (int k = 0; k < 3; ++k) {
                        kv_bs_free(&bs[k]);
                        bs[k] = kept[k];
                        got[k] = kept_got[k];
                    }
                    result = 0;
                }
                break;
            }
            bool within = true;
            for (int k = 0; k < 3; ++k) {
                const double d = kBetweenMargin * std::sqrt(between[k]);
                if (d > tol) within = false;
                if (d > got[k]) got[k] = d;
            }
            if (within || pass == kRefits) break;
            for (int k = 0; k < 3; ++k) {
                kv_bs_free(&kept[k]);
                kept[k] = bs[k];
                bs[k] = nullptr;
                kept_got[k] = got[k];
            }
        }
        if (bs[0] != kept[0])
            for (KV_SPLINE*& b : kept) kv_bs_free(&b);
    }
    if (result == 0) {
        // A 3-D curve replaced by its chord lies that much further off
        // (beyond the rounding of a curve that was a line already).
        const double dev = straighten(&bs[0], 0.5 * std::fmin(tol, got[0]));
        if (dev > 1e-9 * got[0]) got[0] += dev;
        straighten(&bs[1], 2.0 * kParamTol);
        straighten(&bs[2], 2.0 * kParamTol);
    }
    double* tols[3] = {tolP, tolA, tolB};
    for (int k = 0; k < 3; ++k)
        if (tols[k]) *tols[k] = got[k];
    // A curve lost to the heap loses all three.
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        KV_CURVE* c = ok && bs[k] ? kv_crv_from_bs(bs[k]) : nullptr;
        if (!c) {
            kv_bs_free(&bs[k]);
            ok = false;
        }
        if (outc[k])
            *outc[k] = c;
        else
            kv_crv_free(&c);
    }
    if (!ok) {
        for (KV_CURVE** c : outc)
            if (c) kv_crv_free(c);
    }
    return result;
}

int kv_ssi_fit_trace(KV_SRFPT* recA, KV_SRFPT* recB, void*, void*, KV_SURFACE* srfA,
                     KV_SURFACE* srfB, double tol, void*, void*, KV_SSI_TPT* first,
                     KV_SSI_TPT* last, KV_CURVE** crv, KV_CURVE** pcrvA, KV_CURVE** pcrvB,
                     double* errP, double* errA, double* errB, int* status)
{
    if (!kv_tick(kTickOwnerSsiFit)) {
        if (status) *status = -1;
        return 0;
    }
    if (!first) return 1;
    if (!recA || !recB || !crv || !pcrvA || !pcrvB || !errP || !errA || !errB) return 0;
    KV_SURFACE* A = srfA ? srfA : recA->srf;
    KV_SURFACE* B = srfB ? srfB : recB->srf;
    double dom[2][4];
    KV_SRFPT* rec[2] = {recA, recB};
    KV_SURFACE* srf[2] = {A, B};
    for (int k = 0; k < 2; ++k) {
        KV_SURFACE* f = srf[k];
        if (!f || !f->node0 || !f->noden) return 0;
        dom[k][0] = *f->node0->u, dom[k][1] = *f->node0->v;
        dom[k][2] = *f->noden->u, dom[k][3] = *f->noden->v;
        double** box = static_cast<double**>(rec[k]->extra);
        if (!box) continue;
        for (int j = 0; j < 2; ++j) {
            const double lo = box[0][j], hi = box[1][j];
            if (lo > dom[k][j] && hi >= lo && hi < dom[k][j + 2]) {
                dom[k][j] = lo;
                dom[k][j + 2] = hi;
            }
        }
    }
    KV_CURVE** out[3] = {crv, pcrvA, pcrvB};
    double* err[3] = {errP, errA, errB};
    for (int k = 0; k < 3; ++k) {
        *out[k] = nullptr;
        *err[k] = 0.0;
    }
    KV_SSI_TPT* p = first;
    bool fail = false;
    bool interior = false;  // p is a type-0 point inside the run
    for (;;) {
        KV_SSI_TPT* q = p->next;
        if (!(p->type < 0 || interior) || !q || q == first || q->type < 0) {
            fail = true;
            break;
        }
        KV_CURVE* c[3] = {nullptr, nullptr, nullptr};
        double e[3] = {0, 0, 0};
        const int r = kv_ssi_fit_branch(p->P, p->T, q->P, q->T, p->sideA.uv, p->sideA.duv,
                                        q->sideA.uv, q->sideA.duv, p->sideB.uv, p->sideB.duv,
                                        q->sideB.uv, q->sideB.duv, A, B, dom[0], dom[1], tol, &c[0],
                                        &c[1], &c[2], &e[0], &e[1], &e[2]);
        bool bad = r == 2 || !c[0] || !c[1] || !c[2];
        if (r == 1 && !(e[0] <= tol && e[1] <= tol && e[2] <= tol)) bad = true;
        for (int k = 0; k < 3 && !bad; ++k) {
            if (!*out[k]) {
                *out[k] = c[k];
                c[k] = nullptr;
            } else if (kv_crv_append(*out[k], c[k]) != *out[k] || c[k]->nbs != 0) {
                bad = true;
            }
            if (e[k] > *err[k]) *err[k] = e[k];
        }
        for (KV_CURVE*& x : c) kv_crv_free(&x);
        if (bad) {
            fail = true;
            break;
        }
        if (q == last) break;
        if (q->type == 1) {
            p = q->next;
            interior = false;
            if (!p || p == first || p->type != -1) {
                fail = true;
                break;
            }
        } else if (q->type == 0) {
            p = q;
            interior = true;
        } else {
            // A section ending at a side, pole or undecided point before
            // the run's end leaves the run unusable.
            fail = true;
            break;
        }
    }
    if (fail) {
        for (int k = 0; k < 3; ++k) {
            kv_crv_free(out[k]);
            *err[k] = 0.0;
        }
        return 0;
    }
    return 1;
}

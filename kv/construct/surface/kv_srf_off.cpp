// kv_srf_off.cpp: exact or sampled offsets for the face fillet, and the
// procedural offset they are sampled from.
//
// The offset's partials come from truncated bivariate Taylor series: the
// base's partials give S, Su and Sv as series in (du, dv), N = Su x Sv and
// n = N (N . N)^(-1/2) follow by series products and the binomial series of
// the inverse square root, and S + d n is read back as partials.
#include "kv/construct/surface/kv_srf_off.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

constexpr int kOffTop = 3;       // highest order asked of the evaluator
constexpr int kOffDeg = kOffTop + 2;  // highest base order used (pole sides)
constexpr double kNormEps = 2.2e-16;

// Coefficients c[i][j] of du^i dv^j, i + j <= deg.
struct SER {
    double c[kOffDeg + 1][kOffDeg + 1][3];
};

double off_fact(int n)
{
    double f = 1;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
}

// Scalar series product, total degree T.
void ser_mul(const double (*a)[kOffDeg + 1], const double (*b)[kOffDeg + 1], double (*out)[kOffDeg + 1], int T)
{
    double r[kOffDeg + 1][kOffDeg + 1] = {};
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j)
            for (int p = 0; p <= i; ++p)
                for (int q = 0; q <= j; ++q) r[i][j] += a[p][q] * b[i - p][j - q];
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j) out[i][j] = r[i][j];
}

// One coordinate of a vector series.
void ser_comp(const SER& s, int k, double (*out)[kOffDeg + 1], int T)
{
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j) out[i][j] = s.c[i][j][k];
}

SER ser_cross(const SER& a, const SER& b, int T)
{
    SER r{};
    double ax[3][kOffDeg + 1][kOffDeg + 1], bx[3][kOffDeg + 1][kOffDeg + 1], p[kOffDeg + 1][kOffDeg + 1],
        q[kOffDeg + 1][kOffDeg + 1];
    for (int k = 0; k < 3; ++k) {
        ser_comp(a, k, ax[k], T);
        ser_comp(b, k, bx[k], T);
    }
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        ser_mul(ax[k1], bx[k2], p, T);
        ser_mul(ax[k2], bx[k1], q, T);
        for (int i = 0; i <= T; ++i)
            for (int j = 0; i + j <= T; ++j) r.c[i][j][k] = p[i][j] - q[i][j];
    }
    return r;
}

// n = N / |N| as a series; false when |N|^2 at the point is not above the
// machine precision.
bool ser_unit(const SER& N, int T, SER* n)
{
    double s[kOffDeg + 1][kOffDeg + 1] = {}, t[kOffDeg + 1][kOffDeg + 1];
    for (int k = 0; k < 3; ++k) {
        double x[kOffDeg + 1][kOffDeg + 1];
        ser_comp(N, k, x, T);
        ser_mul(x, x, t, T);
        for (int i = 0; i <= T; ++i)
            for (int j = 0; i + j <= T; ++j) s[i][j] += t[i][j];
    }
    const double s0 = s[0][0];
    if (!(s0 > kNormEps)) return false;
    // s^(-1/2) = s0^(-1/2) sum_k binom(-1/2, k) x^k, x = s / s0 - 1
    double x[kOffDeg + 1][kOffDeg + 1], pw[kOffDeg + 1][kOffDeg + 1] = {}, r[kOffDeg + 1][kOffDeg + 1] = {};
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j) x[i][j] = s[i][j] / s0;
    x[0][0] = 0;
    pw[0][0] = 1;
    double coef = 1;
    for (int k = 0; k <= T; ++k) {
        if (k > 0) {
            coef *= (-0.5 - (k - 1)) / k;
            ser_mul(pw, x, pw, T);
        }
        for (int i = 0; i <= T; ++i)
            for (int j = 0; i + j <= T; ++j) r[i][j] += coef * pw[i][j];
    }
    const double f = 1 / std::sqrt(s0);
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j) r[i][j] *= f;
    *n = SER{};
    for (int k = 0; k < 3; ++k) {
        double c[kOffDeg + 1][kOffDeg + 1];
        ser_comp(N, k, c, T);
        ser_mul(c, r, c, T);
        for (int i = 0; i <= T; ++i)
            for (int j = 0; i + j <= T; ++j) n->c[i][j][k] = c[i][j];
    }
    return true;
}

KV_SRF_OFF_DATA* data_of(KV_SURFACE* srf, KV_SRF_PRC** rec)
{
    *rec = srf ? static_cast<KV_SRF_PRC*>(kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) : nullptr;
    return *rec ? static_cast<KV_SRF_OFF_DATA*>((*rec)->data) : nullptr;
}

bool dom_of(KV_SURFACE* s, double* d)
{
    if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
        !s->noden->v)
        return false;
    d[0] = *s->node0->u;
    d[1] = *s->node0->v;
    d[2] = *s->noden->u;
    d[3] = *s->noden->v;
    return true;
}

// The base's partials up to total order K at (u, v) in its current span,
// as Taylor coefficients a[i][j] (i the u order).
bool base_series(KV_SURFACE* base, double u, double v, int K, SER* a)
{
    double grid[(kOffDeg + 2) * (kOffDeg + 3) / 2][4];
    double* ptr[(kOffDeg + 2) * (kOffDeg + 3) / 2];
    for (auto& p : ptr) p = nullptr;
    int idx = 0;
    for (int j = 0; j <= K; ++j)
        for (int i = 0; i <= K - j; ++i, ++idx) ptr[idx] = grid[idx];
    if (kv_eval_srf_span(u, v, K, K, base, ptr) <= 0) return false;
    *a = SER{};
    idx = 0;
    for (int j = 0; j <= K; ++j)
        for (int i = 0; i <= K - j; ++i, ++idx)
            for (int k = 0; k < 3; ++k) a->c[i][j][k] = grid[idx][k] / (off_fact(i) * off_fact(j));
    return true;
}

// Su, Sv and Suv series of a (total degree T).
void partial_series(const SER& a, int T, SER* su, SER* sv, SER* suv)
{
    *su = *sv = *suv = SER{};
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j)
            for (int k = 0; k < 3; ++k) {
                su->c[i][j][k] = (i + 1) * a.c[i + 1][j][k];
                sv->c[i][j][k] = (j + 1) * a.c[i][j + 1][k];
                if (i + j + 2 <= kOffDeg) suv->c[i][j][k] = (i + 1) * (j + 1) * a.c[i + 1][j + 1][k];
            }
}

// Writes the grid entries of a series (scaled back to partials) or of the
// base series itself.
void write_out(const SER& s, int nu, int nv, double** out)
{
    const int top = nu > nv ? nu : nv;
    int idx = 0;
    for (int j = 0; j <= nv; ++j) {
        const int imax = nu < top - j ? nu : top - j;
        for (int i = 0; i <= imax; ++i, ++idx) {
            if (!out[idx]) continue;
            for (int k = 0; k < 3; ++k) out[idx][k] = s.c[i][j][k] * off_fact(i) * off_fact(j);
        }
    }
}

// The pole side (0 v start, 1 u end, 2 v end, 3 u start) (u, v) lies on,
// or -1.
int pole_side(KV_SURFACE* srf, const double* dom, double u, double v)
{
    const double tu = std::fmax(1e-5 * (dom[2] - dom[0]), 1e-10);
    const double tv = std::fmax(1e-5 * (dom[3] - dom[1]), 1e-10);
    const int pu = srf->poleu, pv = srf->polev;
    if ((pv == 1 || pv == 3) && std::fabs(v - dom[1]) < tv) return 0;
    if ((pu == 2 || pu == 3) && std::fabs(u - dom[2]) < tu) return 1;
    if ((pv == 2 || pv == 3) && std::fabs(v - dom[3]) < tv) return 2;
    if ((pu == 1 || pu == 3) && std::fabs(u - dom[0]) < tu) return 3;
    return -1;
}

}  // namespace

int kv_srf_off_eval(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out)
{
    if (nu < 0) nu = 0;
    if (nv < 0) nv = 0;
    if (nu > kOffTop || nv > kOffTop || !out) return 0;
    KV_SRF_PRC* rec = nullptr;
    KV_SRF_OFF_DATA* od = data_of(srf, &rec);
    double dom[4];
    if (!od || !od->base || !dom_of(srf, dom)) return 0;
    KV_SURFACE* base = od->base;
    const double d = od->d;
    u = u < dom[0] ? dom[0] : (u > dom[2] ? dom[2] : u);
    v = v < dom[1] ? dom[1] : (v > dom[3] ? dom[3] : v);
    if (nu == 0 && nv == 0 && out[0]) {
        double P[3], N[3];
        if (kv_eval_srf_pt_normal(u, v, base, P, N) >= 0) {
            for (int k = 0; k < 3; ++k) out[0][k] = P[k] + d * N[k];
            return 1;
        }
    }
    // The base's span under the middle of srf's current span.
    double mu = u, mv = v;
    KV_SNODE* cur = srf->node;
    if (cur && cur->unext && cur->vnext && cur->u && cur->v && cur->unext->u && cur->vnext->v) {
        mu = 0.5 * (*cur->u + *cur->unext->u);
        mv = 0.5 * (*cur->v + *cur->vnext->v);
    }
    kv_srf_locate(base, &mu, &mv);
    // A point outside that base span (srf's spans need not be the base's)
    // takes the span it lies in.
    KV_SNODE* bn = base->node;
    if (!bn || !bn->unext || !bn->vnext || !bn->u || !bn->v || !bn->unext->u || !bn->vnext->v ||
        u < *bn->u || u > *bn->unext->u || v < *bn->v || v > *bn->vnext->v) {
        mu = u;
        mv = v;
        kv_srf_locate(base, &mu, &mv);
    }
    const int T = nu > nv ? nu : nv;
    int side = pole_side(srf, dom, u, v);
    SER a, su, sv, suv, n;
    if (side < 0) {
        if (!base_series(base, u, v, T + 1, &a)) return 0;
        partial_series(a, T, &su, &sv, &suv);
        if (!ser_unit(ser_cross(su, sv, T), T, &n)) {
            double lu = 0, lv = 0;
            for (int k = 0; k < 3; ++k) {
                lu += su.c[0][0][k] * su.c[0][0][k];
                lv += sv.c[0][0][k] * sv.c[0][0][k];
            }
            // constant u where Sv vanishes, else constant v; the end nearer
            // the point
            if (lv <= lu)
                side = u > 0.5 * (dom[0] + dom[2]) ? 1 : 3;
            else
                side = v > 0.5 * (dom[1] + dom[3]) ? 2 : 0;
        }
    }
    if (side >= 0) {
        if (!base_series(base, u, v, T + 2, &a)) return 0;
        partial_series(a, T, &su, &sv, &suv);
        // Near a collapsed side Su x Sv is (v - v0) Suv x Sv (or (u - u0)
        // Su x Suv): the end sides take the cross product the other way
        // round, as the base's own normal does there.
        SER N = side == 0 || side == 2 ? ser_cross(suv, sv, T) : ser_cross(su, suv, T);
        if (side == 1 || side == 2)
            for (int i = 0; i <= T; ++i)
                for (int j = 0; i + j <= T; ++j)
                    for (int k = 0; k < 3; ++k) N.c[i][j][k] = -N.c[i][j][k];
        if (!ser_unit(N, T, &n)) {
            write_out(a, nu, nv, out);
            return 0;
        }
    }
    for (int i = 0; i <= T; ++i)
        for (int j = 0; i + j <= T; ++j)
            for (int k = 0; k < 3; ++k) a.c[i][j][k] += d * n.c[i][j][k];
    write_out(a, nu, nv, out);
    return 1;
}

int kv_srf_off_box(KV_SURFACE* srf, int mode, KV_BOX* box)
{
    KV_SRF_PRC* rec = nullptr;
    KV_SRF_OFF_DATA* od = data_of(srf, &rec);
    if (!rec) return 1;
    if (mode != 0 && mode != 1) return 0;
    double ds[4], db[4];
    if (!od || !od->base || !box || !box->min || !box->max || !dom_of(srf, ds) ||
        !dom_of(od->base, db))
        return kv_srf_prc_box_default(srf, mode, box);
    KV_SURFACE* base = od->base;
    const double w = std::fabs(od->d);
    auto widen = [&](const KV_BOX* b) {
        for (int k = 0; k < 3; ++k) {
            box->min[k] = b->min[k] - w;
            box->max[k] = b->max[k] + w;
        }
    };
    if (mode == 0) {
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && std::fabs(ds[k] - db[k]) <= 1e-10;
        if (same && base->box && base->box->min && base->box->max) {
            widen(base->box);
            return 0;
        }
        return kv_srf_prc_box_default(srf, mode, box);
    }
    KV_SNODE* cur = srf->node;
    if (!cur || !cur->unext || !cur->vnext || !cur->u || !cur->v || !cur->unext->u ||
        !cur->vnext->v)
        return kv_srf_prc_box_default(srf, mode, box);
    const double c[4] = {*cur->u, *cur->v, *cur->unext->u, *cur->vnext->v};
    double mu = 0.5 * (c[0] + c[2]), mv = 0.5 * (c[1] + c[3]);
    kv_srf_locate(base, &mu, &mv);
    KV_SNODE* bn = base->node;
    if (bn && bn->unext && bn->vnext && bn->u && bn->v && bn->unext->u && bn->vnext->v &&
        std::fabs(*bn->u - c[0]) <= 1e-10 && std::fabs(*bn->v - c[1]) <= 1e-10 &&
        std::fabs(*bn->unext->u - c[2]) <= 1e-10 && std::fabs(*bn->vnext->v - c[3]) <= 1e-10) {
        double lo[3], hi[3];
        KV_BOX pb{lo, hi};
        kv_srf_patch_box(base, &pb);
        widen(&pb);
        return 0;
    }
    return kv_srf_prc_box_default(srf, mode, box);
}

void kv_srf_off_free(KV_SRF_PRC** record)
{
    if (!record || !*record) return;
    auto* od = static_cast<KV_SRF_OFF_DATA*>((*record)->data);
    kv_free(&od, sizeof(KV_SRF_OFF_DATA));
    (*record)->data = nullptr;
}

namespace {

// A degree-1 3-D spline on the knots (points zero).
KV_SPLINE* knot_line(const std::vector<double>& t)
{
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, 0, 1, static_cast<int>(t.size()) - 1, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    for (size_t i = 0; x && i < t.size(); ++i, x = x->next)
        if (x->t) *x->t = t[i];
    return bs;
}

// keep: the procedural record stays on the frozen frame.
KV_SURFACE* sampled_offset(KV_SURFACE* srf, double d, bool keep)
{
    const std::vector<double> ku = kv_srf_distinct_knots(srf, true), kvv = kv_srf_distinct_knots(srf, false);
    if (ku.size() < 2 || kvv.size() < 2) return nullptr;
    KV_SPLINE* a = knot_line(ku);
    KV_SPLINE* b = a ? knot_line(kvv) : nullptr;
    KV_SURFACE* frame = b ? kv_bld_srf_kn_2bs(3, a, b) : nullptr;
    kv_bs_free(&a);
    kv_bs_free(&b);
    if (!frame) return nullptr;
    frame->poleu = srf->poleu;
    frame->polev = srf->polev;
    auto* od = static_cast<KV_SRF_OFF_DATA*>(kv_alloc_zero(1, sizeof(KV_SRF_OFF_DATA)));
    KV_SRF_PRC* rec = nullptr;
    if (od) {
        *od = KV_SRF_OFF_DATA{d, srf};
        rec = kv_bld_srf_prc(frame, 0, 1, nullptr, od, kv_srf_off_eval, kv_srf_off_box,
                             kv_srf_off_free);
    }
    if (!rec || kv_prop_set(&frame->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1) != 1) {
        if (rec)
            kv_srf_prc_free(&rec);
        else
            kv_free(&od, sizeof(KV_SRF_OFF_DATA));
        kv_free_srf(&frame);
        return nullptr;
    }
    const int fz = kv_srf_prc_freeze(frame);
    if (fz != 0 || !keep) {
        rec = static_cast<KV_SRF_PRC*>(kv_prop_take(&frame->props, KV_PROP_SRF_PRC));
        kv_srf_prc_free(&rec);
    }
    if (fz != 0) {
        kv_free_srf(&frame);
        return nullptr;
    }
    frame->stype = 0;
    return frame;
}

KV_SURFACE* build_off(KV_SURFACE* srf, double d, int exact, bool keep)
{
    if (kv_type(srf) != KV_SURFACE_ID || srf->dim != 3) return nullptr;
    if (exact) {
        int st = 0;
        KV_SURFACE* out = nullptr;
        switch (srf->stype) {
        case 1:
        case 21: out = kv_srf_offset_plane(srf, d, &st); break;
        case 2: out = kv_srf_offset_cyl(srf, d, &st); break;
        case 3: out = kv_srf_offset_cone(srf, d, &st); break;
        case 4: out = kv_srf_offset_sph(srf, d, &st); break;
        case 5: out = kv_srf_offset_tor(srf, d, &st); break;
        default: break;
        }
        if (st != 0) {
            if (out) kv_free_srf(&out);
            return nullptr;
        }
        if (out) return out;
    }
    return sampled_offset(srf, d, keep);
}

}  // namespace

KV_SURFACE* kv_bld_srf_off(KV_SURFACE* srf, double d, int exact)
{
    return build_off(srf, d, exact, false);
}

KV_SURFACE* kv_bld_srf_off_prc(KV_SURFACE* srf, double d)
{
    // A procedural base may stop short of the orders the offset's evaluator
    // asks of it (two above the offset's own on a pole side; an offset's
    // evaluator gives three): its offset stays the frozen net, which
    // evaluates everywhere.
    return build_off(srf, d, 1, kv_srf_is_prc(srf) == 0);
}

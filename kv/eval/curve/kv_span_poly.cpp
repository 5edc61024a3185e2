// kv_span_poly.cpp: the per-span polynomial cache and its batch evaluator.
#include "kv/eval/curve/kv_span_poly.h"

#include <cmath>
#include <cstdint>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"

namespace {

constexpr int kShiftedMaxDegree = 3;
constexpr int kShiftedMaxNp = 4;

// One record: the non-empty spans' start knots, end knots and start nodes,
// a filled flag per span and room for every span's m + 1 coefficients of
// np doubles (filled on first use).
struct SpanPoly {
    KV_SPAN_SHIFTED shift;  // first: kv_bs_shifted_kept reads the record as one
    int32_t n, count, m, np, dim, rat;
    KV_NODE* node0;
    KV_NODE* noden;
    double* a;
    double* b;
    double* ih;  // 1 / (b - a): one division fewer per single evaluation
    KV_NODE** node;
    unsigned char* filled;
    double* coef;
    int32_t last;  // the span of the last single evaluation: a walk along the curve stays there
    // That span's start, end (infinite for the last span, which takes the
    // parameters beyond it), width, reciprocal width and filled form (null
    // before the first second-order call), so the next call in it reads
    // them without the tables.
    double last_a, last_b, last_h, last_ih;
    const double* last_c;
    int32_t x_i;  // the span of the shifted form
};

SpanPoly* build_span_poly(KV_SPLINE* bs)
{
    int count = 0, steps = 0;
    for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next, ++steps) {
        if (!x || !x->t || !x->next || !x->next->t || steps > bs->n) return nullptr;
        if (x->next->t != x->t && *x->next->t > *x->t) ++count;
    }
    if (count < 1) return nullptr;
    const int np = bs->dim + (bs->rat ? 1 : 0);
    const size_t per = static_cast<size_t>(bs->m + 1) * np;
    const size_t bytes =
        sizeof(SpanPoly) + static_cast<size_t>(count) * (3 * sizeof(double) + sizeof(KV_NODE*)) +
        static_cast<size_t>(count) * per * sizeof(double) + static_cast<size_t>(count) + 8;
    SpanPoly* r = static_cast<SpanPoly*>(kv_alloc(bytes));
    if (!r) return nullptr;
    r->n = bs->n;
    r->count = count;
    r->m = bs->m;
    r->np = np;
    r->dim = bs->dim;
    r->rat = bs->rat;
    r->node0 = bs->node0;
    r->noden = bs->noden;
    r->a = reinterpret_cast<double*>(r + 1);
    r->b = r->a + count;
    r->ih = r->b + count;
    r->coef = r->ih + count;
    r->node = reinterpret_cast<KV_NODE**>(r->coef + static_cast<size_t>(count) * per);
    r->filled = reinterpret_cast<unsigned char*>(r->node + count);
    int i = 0;
    for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next)
        if (x->next->t != x->t && *x->next->t > *x->t) {
            r->a[i] = *x->t;
            r->b[i] = *x->next->t;
            r->ih[i] = 1.0 / (r->b[i] - r->a[i]);
            r->node[i] = x;
            r->filled[i] = 0;
            ++i;
        }
    r->last = 0;
    r->last_a = r->last_b = r->last_h = r->last_ih = 0.0;
    r->last_c = nullptr;
    r->x_i = 0;
    r->shift = KV_SPAN_SHIFTED{};
    r->shift.n = bs->n;
    r->shift.m = bs->m;
    r->shift.dim = bs->dim;
    r->shift.rat = bs->rat;
    r->shift.node0 = bs->node0;
    r->shift.noden = bs->noden;
    r->shift.np = np;
    if (kv_prop_set(&bs->props, r, KV_PROP_SPAN_POLY, static_cast<int>(bytes), 0) != 1) {
        kv_free(&r, bytes);
        return nullptr;
    }
    return r;
}

SpanPoly* record(KV_SPLINE* bs)
{
    SpanPoly* r = static_cast<SpanPoly*>(kv_prop_get(&bs->props, KV_PROP_SPAN_POLY));
    if (r && (r->n != bs->n || r->node0 != bs->node0 || r->noden != bs->noden || r->m != bs->m ||
              r->dim != bs->dim || r->rat != bs->rat)) {
        void* data = kv_prop_take(&bs->props, KV_PROP_SPAN_POLY);
        kv_prop_free_data(&data, KV_PROP_SPAN_POLY, 0);
        r = nullptr;
    }
    return r ? r : build_span_poly(bs);
}

// The span's power form, computed on first use (kept out of line so the
// filled case stays small enough to inline into the single-point paths).
__attribute__((noinline)) const double* fill_coefficients(KV_SPLINE* bs, SpanPoly* r, int i)
{
    const size_t per = static_cast<size_t>(r->m + 1) * r->np;
    double* c = r->coef + static_cast<size_t>(i) * per;
    KV_NODE* saved = bs->node;
    bs->node = r->node[i];
    KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
    bs->node = saved;
    if (!bez) return nullptr;
    kv_bez_to_pow(bez);
    KV_NODE* nd = bez->node0;
    bool ok = true;
    for (int k = 0; k <= r->m && ok; ++k, nd = nd ? nd->next : nullptr) {
        ok = nd && nd->Pw;
        for (int q = 0; ok && q < r->np; ++q) c[static_cast<size_t>(k) * r->np + q] = nd->Pw[q];
    }
    kv_bez_free(&bez);
    if (!ok) return nullptr;
    r->filled[i] = 1;
    return c;
}

inline const double* coefficients(KV_SPLINE* bs, SpanPoly* r, int i)
{
    if (r->filled[i]) return r->coef + static_cast<size_t>(i) * static_cast<size_t>(r->m + 1) * r->np;
    return fill_coefficients(bs, r, i);
}

// The span of x: i when x lies in it, else by bisection over the start
// knots (the last one not above x).
int span_of(const SpanPoly* r, double x, int i)
{
    if (r->a[i] <= x && (x < r->b[i] || i == r->count - 1)) return i;
    int lo = 0, hi = r->count;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (r->a[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The point and the first and second derivatives (Euclidean) from the
// span's np polynomials of degree m, coefficients interleaved (NP fixed
// when not 0): Horner for the value, the batch routine's steps, and both
// derivatives alongside.  -1 for a zero weight.
template <int NP, int M = 0>
inline int horner_d2_span_poly(const double* __restrict c, int m_rt, int np_rt, int rat, double s,
                               double ih, double* __restrict P, double* __restrict D,
                               double* __restrict D2)
{
    const int np = NP > 0 ? NP : np_rt;
    const int m = M > 0 ? M : m_rt;
    double a[NP > 0 ? NP : 16] = {}, d[NP > 0 ? NP : 16] = {}, dd[NP > 0 ? NP : 16] = {};
    // Fixed sizes unrolled whatever the caller, so the sums stay in registers.
#pragma GCC unroll 16
    for (int q = 0; q < np; ++q) {
        a[q] = c[static_cast<size_t>(m) * np + q];
        d[q] = dd[q] = 0.0;
    }
#pragma GCC unroll 16
    for (int e = m - 1; e >= 0; --e)
#pragma GCC unroll 16
        for (int q = 0; q < np; ++q) {
            dd[q] = dd[q] * s + d[q];
            d[q] = d[q] * s + a[q];
            a[q] = a[q] * s + c[static_cast<size_t>(e) * np + q];
        }
    const double ih2 = 2.0 * ih * ih;
    if (!rat) {
#pragma GCC unroll 16
        for (int q = 0; q < np; ++q) {
            P[q] = a[q];
            D[q] = d[q] * ih;
            D2[q] = dd[q] * ih2;
        }
        return 0;
    }
    const int dim = np - 1;
    const double w = a[dim];
    if (w == 0.0) return -1;
    const double iw = 1.0 / w, w1 = d[dim] * ih, w2 = dd[dim] * ih2;
#pragma GCC unroll 16
    for (int q = 0; q < dim; ++q) {
        P[q] = a[q] / w;
        D[q] = (d[q] * ih - P[q] * w1) * iw;
        D2[q] = (dd[q] * ih2 - 2.0 * w1 * D[q] - w2 * P[q]) * iw;
    }
    return 0;
}

}  // namespace

int kv_bs_eval_pts(KV_SPLINE* bs, int count, const double* t, double* P)
{
    if (!bs || count < 0 || (count > 0 && (!t || !P)) || bs->m < 1 || bs->dim < 1 || !bs->node0 ||
        !bs->noden)
        return -1;
    SpanPoly* r = record(bs);
    if (!r) return -1;
    const int m = r->m, np = r->np, dim = r->dim;
    int i = 0;  // the span of the last parameter: a sweep stays near it
    for (int k = 0; k < count; ++k) {
        const double x = t[k];
        i = span_of(r, x, i);
        const double* c = coefficients(bs, r, i);
        if (!c) return -1;
        const double s = (x - r->a[i]) / (r->b[i] - r->a[i]);
        double h[16];
        double* out = P + static_cast<size_t>(k) * dim;
        double* acc = np <= 16 ? h : out;  // wide points: Euclidean only, below
        if (np > 16 && r->rat) return -1;
        for (int q = 0; q < np; ++q) {
            double v = c[static_cast<size_t>(m) * np + q];
            for (int e = m - 1; e >= 0; --e) v = v * s + c[static_cast<size_t>(e) * np + q];
            acc[q] = v;
        }
        if (r->rat) {
            const double w = acc[dim];
            if (w == 0.0) return -1;
            for (int q = 0; q < dim; ++q) out[q] = acc[q] / w;
        } else if (acc != out) {
            for (int q = 0; q < dim; ++q) out[q] = acc[q];
        }
    }
    return 0;
}

int kv_bs_eval_pt_d1(KV_SPLINE* bs, double t, double* P, double* D)
{
    if (!bs || !P || !D || bs->m < 1 || bs->dim < 1 || !bs->node0 || !bs->noden) return -1;
    SpanPoly* r = record(bs);
    if (!r || r->np > 16) return -1;
    const int m = r->m, np = r->np, dim = r->dim;
    const int i = span_of(r, t, 0);
    const double* c = coefficients(bs, r, i);
    if (!c) return -1;
    const double h = r->b[i] - r->a[i], s = (t - r->a[i]) / h;
    // Horner for the value (the batch routine's steps) and its derivative.
    double v[16], dv[16];
    for (int q = 0; q < np; ++q) {
        double a = c[static_cast<size_t>(m) * np + q], d = 0.0;
        for (int e = m - 1; e >= 0; --e) {
            d = d * s + a;
            a = a * s + c[static_cast<size_t>(e) * np + q];
        }
        v[q] = a;
        dv[q] = d / h;
    }
    if (!r->rat) {
        for (int q = 0; q < dim; ++q) {
            P[q] = v[q];
            D[q] = dv[q];
        }
        return 0;
    }
    const double w = v[dim];
    if (w == 0.0) return -1;
    for (int q = 0; q < dim; ++q) {
        P[q] = v[q] / w;
        D[q] = (dv[q] - P[q] * dv[dim]) / w;
    }
    return 0;
}

namespace {

// kv_bs_eval_pt_d2 for every call its first lines do not answer.
__attribute__((noinline)) int eval_pt_d2_located(KV_SPLINE* bs, double t, double* P, double* D, double* D2)
{
    if (!bs || !P || !D || !D2 || bs->m < 1 || bs->dim < 1 || !bs->node0 || !bs->noden) return -1;
    // One walk of the properties: a procedural spline is not its net.
    SpanPoly* r = nullptr;
    for (KV_PROP* e = bs->props; e; e = e->next) {
        if (e->key == KV_PROP_BS_PRC) return -1;
        if (e->key == KV_PROP_SPAN_POLY) r = static_cast<SpanPoly*>(e->data);
    }
    if (!r || r->n != bs->n || r->node0 != bs->node0 || r->noden != bs->noden || r->m != bs->m ||
        r->dim != bs->dim || r->rat != bs->rat)
        r = record(bs);
    if (!r || r->np > 16) return -1;
    const int m = r->m, np = r->np;
    if (!(r->last_c && r->last_a <= t && t < r->last_b)) {
        const int i = span_of(r, t, r->last);
        const double* c = coefficients(bs, r, i);
        if (!c) return -1;
        r->last = i;
        r->last_a = r->a[i];
        r->last_b = i == r->count - 1 ? HUGE_VAL : r->b[i];
        r->last_h = r->b[i] - r->a[i];
        r->last_ih = r->ih[i];
        r->last_c = c;
    }
    const double* c = r->last_c;
    const double s = (t - r->last_a) / r->last_h;
    const double ih = r->last_ih;
    switch (np) {
    case 2:
        // Straight parameter lines (the usual p-curve) unrolled.
        if (m == 1) return horner_d2_span_poly<2, 1>(c, m, np, r->rat, s, ih, P, D, D2);
        return horner_d2_span_poly<2>(c, m, np, r->rat, s, ih, P, D, D2);
    case 3:
        // Cubic and quadratic spatial curves unrolled; the same steps, so the same bits.
        if (m == 3) return horner_d2_span_poly<3, 3>(c, m, np, r->rat, s, ih, P, D, D2);
        if (m == 2) return horner_d2_span_poly<3, 2>(c, m, np, r->rat, s, ih, P, D, D2);
        return horner_d2_span_poly<3>(c, m, np, r->rat, s, ih, P, D, D2);
    case 4: return horner_d2_span_poly<4>(c, m, np, r->rat, s, ih, P, D, D2);
    default: return horner_d2_span_poly<0>(c, m, np, r->rat, s, ih, P, D, D2);
    }
}

}  // namespace

int kv_bs_eval_pt_d2(KV_SPLINE* bs, double t, double* P, double* D, double* D2)
{
    // A call in the span of the one before, on a kept record of a spatial
    // cubic or a straight parameter line, needs no other work: answered
    // here, where nothing has to be saved (the general path's steps).
    if (bs && P && D && D2) {
        SpanPoly* r = nullptr;
        bool prc = false;
        for (KV_PROP* e = bs->props; e; e = e->next) {
            prc |= e->key == KV_PROP_BS_PRC;
            if (e->key == KV_PROP_SPAN_POLY) r = static_cast<SpanPoly*>(e->data);
        }
        if (r && !prc && r->last_c && r->last_a <= t && t < r->last_b && r->n == bs->n && r->node0 == bs->node0 &&
            r->noden == bs->noden && r->m == bs->m && r->dim == bs->dim && r->rat == bs->rat) {
            const double s = (t - r->last_a) / r->last_h, ih = r->last_ih;
            const double* c = r->last_c;
            const int np = r->np, m = r->m, rat = r->rat;
            if (np == 3 && m == 3) return horner_d2_span_poly<3, 3>(c, m, np, rat, s, ih, P, D, D2);
            if (np == 2 && m == 1) return horner_d2_span_poly<2, 1>(c, m, np, rat, s, ih, P, D, D2);
        }
    }
    return eval_pt_d2_located(bs, t, P, D, D2);
}

namespace {

// kv_bs_eval_pt_d2_shifted for every call its first lines do not answer:
// the span of t located and its shifted form made from its power form on
// the unit parameter (the k-th coefficient times (1 / width)^k), which
// depends on the span alone.
__attribute__((noinline)) int eval_shifted_located(KV_SPLINE* bs, double t, double* P, double* D,
                                                   double* D2)
{
    if (!bs || !P || !D || !D2 || bs->m < 1 || bs->dim < 1 || !bs->node0 || !bs->noden) return -1;
    if (bs->m > kShiftedMaxDegree || bs->dim + (bs->rat ? 1 : 0) > kShiftedMaxNp)
        return kv_bs_eval_pt_d2(bs, t, P, D, D2);
    if (kv_prop_get(&bs->props, KV_PROP_BS_PRC)) return -1;
    SpanPoly* r = record(bs);
    if (!r) return -1;
    const int m = r->m, np = r->np;
    const int i = span_of(r, t, r->x_i);
    const double* c = coefficients(bs, r, i);
    if (!c) return -1;
    KV_SPAN_SHIFTED& f = r->shift;
    const double ih = r->ih[i];
    double g = 1.0;
    for (int k = 0; k <= m; ++k, g *= ih)
        for (int q = 0; q < np; ++q) f.coef[k * np + q] = c[k * np + q] * g;
    r->x_i = i;
    f.a = r->a[i];
    f.lo = i == 0 ? -HUGE_VAL : r->a[i];
    f.hi = i == r->count - 1 ? HUGE_VAL : r->b[i];
    f.dlo = r->a[i];
    f.dhi = i == r->count - 1 ? r->b[i] : std::nextafter(r->b[i], -HUGE_VAL);
    f.ok = 1;
    return kv_span_shifted_d2(&f, t, P, D, D2);
}

}  // namespace

int kv_bs_eval_pt_d2_shifted(KV_SPLINE* bs, double t, double* P, double* D, double* D2)
{
    // A call in the span of the one before on an unchanged spline: nothing
    // but the sums.
    if (bs && P && D && D2)
        if (const KV_SPAN_SHIFTED* f = kv_bs_shifted_kept(bs, t))
            return kv_span_shifted_d2(f, t, P, D, D2);
    return eval_shifted_located(bs, t, P, D, D2);
}

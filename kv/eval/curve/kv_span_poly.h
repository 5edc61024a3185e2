// kv_span_poly.h: batch evaluation of spline points through a per-span
// cache of polynomial forms.
//
// Each non-empty span's power form on its unit parameter (homogeneous when
// rational) is computed the first time a parameter falls in that span and
// kept on the spline's property list with the other cached data (dropped on
// every geometric change).  A span's form depends only on the spline, and
// every evaluation of the batch routine goes through it, so one (span,
// parameter) gives the same bits whatever was evaluated before; the bits
// differ in the last places from the de Boor evaluation of kv_eval_bs_pt,
// which keeps its method.  For drawing, meshing samples and other batches
// where the method is free.
#pragma once

#include "kv/object/kv_types.h"

// Points (dim doubles each, Euclidean) of the spline at t[0 .. count-1] into
// P.  A parameter on an interior knot takes the span after it, the domain
// end the last span; parameters outside the domain extend the end spans.
// 0; -1 for a null or malformed spline or when the heap fails (P is then
// partly written).
int kv_bs_eval_pts(KV_SPLINE* bs, int count, const double* t, double* P);

// The point and first derivative by t (dim doubles each, Euclidean) of the
// spline at t through the same cache: the point has the bits
// kv_bs_eval_pts gives for t.  The same span rule.  0; -1 as there, also
// for a zero weight or more than 16 doubles per point.
int kv_bs_eval_pt_d1(KV_SPLINE* bs, double t, double* P, double* D);

// The point and the first and second derivatives by t (dim doubles each,
// Euclidean) through the same cache: the point has the bits kv_bs_eval_pts
// gives for t.  The same span rule.  0; -1 as kv_bs_eval_pt_d1, also for a
// procedural spline.
int kv_bs_eval_pt_d2(KV_SPLINE* bs, double t, double* P, double* D, double* D2);

// A span's form in powers of t - a (a the span's start), kept at the head
// of a spline's span record for kv_bs_eval_pt_d2_shifted: no division per
// call but the weight's.  Kept for curves up to cubics of up to four
// doubles a point with the weight.
struct KV_SPAN_SHIFTED {
    int32_t n, m, dim, rat;  // the spline's when the record was built
    KV_NODE* node0;
    KV_NODE* noden;
    int32_t np, ok;    // doubles a coefficient; 1 once a span's form is in
    double lo, hi, a;  // the parameters it answers, [lo, hi), and its span's start
    double dlo, dhi;   // those of them inside the domain, [dlo, dhi]
    double coef[16];   // m + 1 coefficients of np doubles, the constant first
};

// The point and the first and second derivatives by t like
// kv_bs_eval_pt_d2, through the shifted form of t's span (made and kept on
// the first call in it).  Others than those kept get kv_bs_eval_pt_d2's
// answer.  The same span rule; the bits depend on (span, t) alone and
// differ from kv_bs_eval_pt_d2's in the last places.  0; -1 as
// kv_bs_eval_pt_d2.  For the trimmed-edge evaluation's common calls, which
// leave every other caller's bits as they were.
int kv_bs_eval_pt_d2_shifted(KV_SPLINE* bs, double t, double* P, double* D, double* D2);

// The kept form that answers t (InDomain: a t inside the domain) on an
// unchanged spline that is not procedural, or null (then
// kv_bs_eval_pt_d2_shifted makes it).
template <bool InDomain = false>
__attribute__((always_inline)) inline const KV_SPAN_SHIFTED* kv_bs_shifted_kept(const KV_SPLINE* bs,
                                                                                double t)
{
    const KV_SPAN_SHIFTED* f = nullptr;
    bool prc = false;
    for (const KV_PROP* e = bs->props; e; e = e->next) {
        prc |= e->key == KV_PROP_BS_PRC;
        if (e->key == KV_PROP_SPAN_POLY) f = static_cast<const KV_SPAN_SHIFTED*>(e->data);
    }
    if (!f || prc || !f->ok || !(InDomain ? f->dlo <= t && t <= f->dhi : f->lo <= t && t < f->hi))
        return nullptr;
    if (f->n != bs->n || f->node0 != bs->node0 || f->noden != bs->noden || f->m != bs->m ||
        f->dim != bs->dim || f->rat != bs->rat)
        return nullptr;
    return f;
}

// The point and derivatives from a kept form at x = t - a (NP, M fixed
// when not 0): Horner for the value with both derivatives alongside, then
// for a homogeneous point the quotient rule.  -1 for a zero weight.
template <int NP, int M>
__attribute__((always_inline)) inline int
kv_span_shifted_sum(const double* __restrict c, int np_rt, int m_rt, int rat, double x,
                    double* __restrict P, double* __restrict D, double* __restrict D2)
{
    const int np = NP > 0 ? NP : np_rt;
    const int m = M > 0 ? M : m_rt;
    double a[4], d[4], dd[4];
#pragma GCC unroll 4
    for (int q = 0; q < np; ++q) {
        a[q] = c[m * np + q];
        d[q] = dd[q] = 0.0;
    }
#pragma GCC unroll 4
    for (int e = m - 1; e >= 0; --e)
#pragma GCC unroll 4
        for (int q = 0; q < np; ++q) {
            dd[q] = dd[q] * x + d[q];
            d[q] = d[q] * x + a[q];
            a[q] = a[q] * x + c[e * np + q];
        }
    if (!rat) {
#pragma GCC unroll 4
        for (int q = 0; q < np; ++q) {
            P[q] = a[q];
            D[q] = d[q];
            D2[q] = 2.0 * dd[q];
        }
        return 0;
    }
    const int dim = np - 1;
    const double w = a[dim];
    if (w == 0.0) return -1;
    const double iw = 1.0 / w, w1 = d[dim], w2 = 2.0 * dd[dim];
#pragma GCC unroll 4
    for (int q = 0; q < dim; ++q) {
        P[q] = a[q] * iw;
        D[q] = (d[q] - P[q] * w1) * iw;
        D2[q] = (2.0 * dd[q] - 2.0 * w1 * D[q] - w2 * P[q]) * iw;
    }
    return 0;
}

// kv_span_shifted_sum of a kept form at t.
__attribute__((always_inline)) inline int kv_span_shifted_d2(const KV_SPAN_SHIFTED* f, double t,
                                                             double* P, double* D, double* D2)
{
    const double x = t - f->a;
    const double* c = f->coef;
    const int np = f->np, m = f->m, rat = f->rat;
    switch (np) {
    case 2:
        if (m == 1) return kv_span_shifted_sum<2, 1>(c, np, m, rat, x, P, D, D2);
        if (m == 2) return kv_span_shifted_sum<2, 2>(c, np, m, rat, x, P, D, D2);
        return kv_span_shifted_sum<2, 3>(c, np, m, rat, x, P, D, D2);
    case 3:
        if (m == 3) return kv_span_shifted_sum<3, 3>(c, np, m, rat, x, P, D, D2);
        if (m == 2) return kv_span_shifted_sum<3, 2>(c, np, m, rat, x, P, D, D2);
        return kv_span_shifted_sum<3, 1>(c, np, m, rat, x, P, D, D2);
    case 4:
        if (m == 3) return kv_span_shifted_sum<4, 3>(c, np, m, rat, x, P, D, D2);
        if (m == 2) return kv_span_shifted_sum<4, 2>(c, np, m, rat, x, P, D, D2);
        return kv_span_shifted_sum<4, 1>(c, np, m, rat, x, P, D, D2);
    default: return kv_span_shifted_sum<0, 0>(c, np, m, rat, x, P, D, D2);
    }
}

// kv_crv_eval.cpp: curve evaluation with span caches and de Boor.
//
// Window of a span [a, b] that starts at node s, degree m: knots K[0 .. 2m-1]
// of the nodes s-m+1 .. s+m (a = K[m-1], b = K[m]) and points R[0 .. m] of
// the nodes s .. s+m.  De Boor in place, level i = 1 .. m, rows k = 0 .. m-i:
//     alpha = (t - K[k+i-1]) / (K[k+m] - K[k+i-1]),
//     R[k] = (1 - alpha) R[k] + alpha R[k+1].
// Afterwards R[k] is the blossom f(t^(m-k), u_1 .. u_k) (u_j the knots after
// a), so R[0] is the point, and the differences along that diagonal give the
// derivatives: step i = 1 .. q, rows k = q down to i,
//     R[k] = (m - i + 1) / (K[m+k-i] - t) (R[k] - R[k-1]),
// leaves the i-th derivative in R[i].  The divisors are knots on the far
// side of t, so the window is mirrored (knots and points reversed, which is
// the same computation for the parameter -t) when t lies nearer b.
#include "kv/eval/curve/kv_crv_eval.h"

#include <cmath>
#include <cstdint>
#include <atomic>
#include <cstring>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/curve/kv_span_index.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"

namespace {

// Work rows: (cap_a + 1) rows of (cap_b + 1) doubles, 2 cap_a knots, and
// tables of cap_a + 1 output and row pointers.  One set per thread, so
// evaluations on several threads never share rows; plain data, so reading
// them costs no initialisation check.
thread_local double* work_rows = nullptr;
thread_local double* work_knots = nullptr;
thread_local double** work_out = nullptr;
thread_local double** work_rowptr = nullptr;
thread_local int cap_a = 0;
thread_local int cap_b = 0;
std::atomic<bool> cleanup_added{false};

void release_work()
{
    const size_t rows = static_cast<size_t>(cap_a + 1) * static_cast<size_t>(cap_b + 1);
    kv_free(&work_rows, rows * sizeof(double));
    kv_free(&work_knots, 2 * static_cast<size_t>(cap_a) * sizeof(double));
    kv_free(&work_out, static_cast<size_t>(cap_a + 1) * sizeof(double*));
    kv_free(&work_rowptr, static_cast<size_t>(cap_a + 1) * sizeof(double*));
    cap_a = cap_b = 0;
}

void cleanup_work()
{
    release_work();
    cleanup_added = false;
}

// Frees a thread's rows when the thread ends (the kernel's shutdown frees
// those of the thread that runs it).
struct WorkOwner {
    ~WorkOwner() { release_work(); }
};

inline bool work_ready(int order, int dim)
{
    return order <= cap_a && dim <= cap_b;
}

// The one-member curve header, one per thread.
thread_local KV_CURVE one_member{};

KV_SPLINE* last_member(KV_CURVE* crv)
{
    KV_SPLINE* bs0 = crv->bs0;
    if (crv->nbs <= 1) return bs0;
    if (bs0->prev) return bs0->prev;
    KV_SPLINE* x = bs0;
    for (int i = 1; i < crv->nbs && x->next; ++i) x = x->next;
    return x;
}

// De Boor's triangle and the diagonal derivatives of the span at s: the
// homogeneous rows 0 .. min(n, m) in R (np doubles each, the fixed width NP
// when it is not 0).  -1 when a node, knot or point of the window is missing.
template <int NP>
int homogeneous_rows(double t, int n, const KV_SPLINE* bs, KV_NODE* s, int np_rt,
                     double* __restrict R)
{
    const int np = NP > 0 ? NP : np_rt;
    const int m = bs->m, dim = bs->dim, rat = bs->rat;
    const double a = *s->t, b = *s->next->t;
    double* __restrict K = work_knots;
    const bool mirrored = b - t < t - a;

    // Knots: nodes s-m+1 .. s+m.
    KV_NODE* k = s;
    for (int i = 1; i < m; ++i) {
        k = k->prev;
        if (!k) return -1;
    }
    const int nk = 2 * m;
    for (int i = 0; i < nk; ++i, k = k->next) {
        if (!k || !k->t) return -1;
        K[mirrored ? nk - 1 - i : i] = *k->t;
    }
    // Points: nodes s .. s+m, Euclidean rational points made homogeneous.
    KV_NODE* p = s;
    for (int i = 0; i <= m; ++i, p = p->next) {
        if (!p || !p->Pw) return -1;
        double* __restrict dst = R + static_cast<size_t>(mirrored ? m - i : i) * np;
        const double* __restrict src = p->Pw;
        if (rat == 1) {
            const double w = src[dim];
            for (int c = 0; c < dim; ++c) dst[c] = src[c] * w;
            dst[dim] = w;
        } else {
            for (int c = 0; c < np; ++c) dst[c] = src[c];
        }
    }

    // De Boor's triangle.
    const double eps = kv_eps;
    for (int i = 1; i <= m; ++i) {
        for (int r = 0; r <= m - i; ++r) {
            const double lo = K[r + i - 1];
            const double den = K[r + m] - lo;
            const double al = std::fabs(den) > eps ? (t - lo) / den : 1.0;
            const double be = 1.0 - al;
            double* __restrict x = R + static_cast<size_t>(r) * np;
            const double* __restrict y = x + np;
            for (int c = 0; c < np; ++c) x[c] = be * x[c] + al * y[c];
        }
    }

    // Derivatives from the diagonal.
    const int q = n < m ? n : m;
    for (int i = 1; i <= q; ++i) {
        const double scale = static_cast<double>(m - i + 1);
        for (int r = q; r >= i; --r) {
            const double den = K[m + r - i] - t;
            const double f = std::fabs(den) > eps ? scale / den : 0.0;
            double* __restrict x = R + static_cast<size_t>(r) * np;
            const double* __restrict y = x - np;
            for (int c = 0; c < np; ++c) x[c] = f * (x[c] - y[c]);
        }
    }
    return 0;
}

// From homogeneous rows 0 .. min(n, m) to the outputs: rows above the degree
// are zero in homogeneous form, and a rational curve goes through the
// quotient rule for every order asked.  -1 for a zero weight at t.  With NP
// fixed the short coordinate loops unroll (dim is NP or NP - 1).
template <int NP>
int finish_rows(const KV_SPLINE* bs, int n, double* __restrict R, int np_rt, double** out)
{
    const int np = NP > 0 ? NP : np_rt;
    const int width = NP > 0 ? NP : np_rt;  // loop bound; coordinates are c < dim
    const int m = bs->m, dim = bs->dim;
    const int q = n < m ? n : m;
    if (bs->rat) {
        for (int r = m + 1; r <= n; ++r)
            for (int c = 0; c < np; ++c) R[static_cast<size_t>(r) * np + c] = 0.0;
        const double w = R[dim];
        if (w == 0.0) return -1;
        const double inv = 1.0 / w;
        for (int c = 0; c < width; ++c)
            if (c < dim) R[c] *= inv;
        for (int i = 1; i <= n; ++i) {
            double* __restrict x = R + static_cast<size_t>(i) * np;
            double binom = 1.0;
            for (int j = 1; j <= i; ++j) {
                binom = binom * (i - j + 1) / j;
                const double wj = R[static_cast<size_t>(j) * np + dim];
                if (wj == 0.0) continue;
                const double f = binom * wj;
                const double* __restrict y = R + static_cast<size_t>(i - j) * np;
                for (int c = 0; c < width; ++c)
                    if (c < dim) x[c] -= f * y[c];
            }
            for (int c = 0; c < width; ++c)
                if (c < dim) x[c] *= inv;
        }
    }
    const int top = bs->rat ? n : q;
    for (int i = 0; i <= top; ++i) {
        double* __restrict o = out[i];
        if (!o) continue;
        const double* __restrict x = R + static_cast<size_t>(i) * np;
        for (int c = 0; c < width; ++c)
            if (c < dim) o[c] = x[c];
    }
    for (int i = top + 1; i <= n; ++i)
        if (out[i])
            for (int c = 0; c < dim; ++c) out[i][c] = 0.0;
    return 0;
}

template <int NP> int eval_span(double t, int n, KV_SPLINE* bs, double** out, int np_rt)
{
    KV_NODE* s = bs->node;
    const int np = NP > 0 ? NP : np_rt;
    if (homogeneous_rows<NP>(t, n, bs, s, np, work_rows) != 0) return -1;
    return finish_rows<NP>(bs, n, work_rows, np, out);
}

int collect_outputs(KV_CPOINT* list, int n)
{
    KV_CPOINT* p = list;
    for (int i = 0; i <= n; ++i, p = p->next) {
        if (!p) return -1;
        work_out[i] = p->P;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Work rows.

int kv_bs_work_reserve(int order, int dim)
{
    if (order < 0 || dim < 0) return -1;
    if (work_ready(order, dim)) return 0;
    int a = cap_a > 6 ? cap_a : 6;
    int b = cap_b > 4 ? cap_b : 4;
    if (order > a) a = order;
    if (dim > b) b = dim;
    // Rows, knots and pointer tables are bounded by the kernel's stream
    // limits long before these products overflow.
    if (a > (1 << 20) || b > (1 << 20)) return -1;
    const size_t nrows = static_cast<size_t>(a + 1) * static_cast<size_t>(b + 1);
    double* rows = static_cast<double*>(kv_alloc_zero(nrows, sizeof(double)));
    double* knots = static_cast<double*>(kv_alloc_zero(2 * static_cast<size_t>(a), sizeof(double)));
    double** outs =
        static_cast<double**>(kv_alloc_zero(static_cast<size_t>(a + 1), sizeof(double*)));
    double** rowptr =
        static_cast<double**>(kv_alloc_zero(static_cast<size_t>(a + 1), sizeof(double*)));
    if (!rows || !knots || !outs || !rowptr) {
        kv_free(&rows, nrows * sizeof(double));
        kv_free(&knots, 2 * static_cast<size_t>(a) * sizeof(double));
        kv_free(&outs, static_cast<size_t>(a + 1) * sizeof(double*));
        kv_free(&rowptr, static_cast<size_t>(a + 1) * sizeof(double*));
        return -1;
    }
    release_work();
    work_rows = rows;
    work_knots = knots;
    work_out = outs;
    work_rowptr = rowptr;
    cap_a = a;
    cap_b = b;
    thread_local WorkOwner owner;
    (void)owner;
    if (!cleanup_added.exchange(true) && kv_add_cleanup(cleanup_work) != 0) cleanup_added = false;
    return 0;
}

void kv_bs_work_free()
{
    release_work();
}

int kv_bs_rat_derivs(int n, double** rows, int dim)
{
    if (!rows || n < 0 || dim < 0 || !rows[0]) return -1;
    const double w = rows[0][dim];
    if (w == 0.0) return -1;
    const double inv = 1.0 / w;
    for (int c = 0; c < dim; ++c) rows[0][c] *= inv;
    for (int i = 1; i <= n; ++i) {
        double* x = rows[i];
        double binom = 1.0;
        for (int j = 1; j <= i; ++j) {
            binom = binom * (i - j + 1) / j;
            const double f = binom * rows[j][dim];
            const double* y = rows[i - j];
            for (int c = 0; c < dim; ++c) x[c] -= f * y[c];
        }
        for (int c = 0; c < dim; ++c) x[c] *= inv;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Splines.

int kv_eval_bs_span(double t, int n, KV_SPLINE* bs, double** out)
{
    if (!bs) return -4;
    if (n < 0) n = 0;
    if (!out) return -1;
    if (bs->props && kv_bs_is_prc(bs)) {
        KV_BS_PRC* r = static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC));
        if (r && r->methods && r->methods->eval)
            return r->methods->eval(t, n, bs, out) == 0 ? 0 : -3;
    }
    const int m = bs->m, dim = bs->dim;
    KV_NODE* s = bs->node;
    if (m < 1 || dim < 1 || bs->rat < -1 || bs->rat > 1 || !s || !s->t || !s->next || !s->next->t)
        return -1;
    if (*s->t == *s->next->t) return -1;
    const int top = n > m ? n : m;
    if (!work_ready(top, dim) && kv_bs_work_reserve(top, dim) != 0) return -1;
    const int np = dim + (bs->rat ? 1 : 0);
    switch (np) {
    case 2: return eval_span<2>(t, n, bs, out, np);
    case 3: return eval_span<3>(t, n, bs, out, np);
    case 4: return eval_span<4>(t, n, bs, out, np);
    default: return eval_span<0>(t, n, bs, out, np);
    }
}

int kv_eval_bs(double t, int n, KV_SPLINE* bs, KV_CPOINT* list)
{
    if (!bs) return -4;
    if (n < 0) n = 0;
    const int top = n > bs->m ? n : bs->m;
    if (!list || bs->dim < 0 || top < 0) return -1;
    if (!work_ready(top, bs->dim) && kv_bs_work_reserve(top, bs->dim) != 0) return -1;
    if (collect_outputs(list, n) != 0) return -1;
    return kv_eval_bs_span(t, n, bs, work_out);
}

int kv_eval_bs_pt(double t, KV_SPLINE* bs, double* P)
{
    double* out[1] = {P};
    return kv_eval_bs_span(t, 0, bs, out);
}

int kv_eval_bs_d1(double t, KV_SPLINE* bs, double* P, double* D1)
{
    double* out[2] = {P, D1};
    return kv_eval_bs_span(t, 1, bs, out);
}

int kv_eval_bs_d2(double t, KV_SPLINE* bs, double* P, double* D1, double* D2)
{
    double* out[3] = {P, D1, D2};
    return kv_eval_bs_span(t, 2, bs, out);
}

int kv_eval_bs_homog(double t, int n, KV_SPLINE* bs, KV_CPOINT* list)
{
    if (!bs) return -4;
    if (!bs->rat) return kv_eval_bs(t, n, bs, list);
    const int rat = bs->rat, dim = bs->dim;
    bs->rat = 0;
    bs->dim = dim + 1;
    const int result = kv_eval_bs(t, n, bs, list);
    bs->rat = rat;
    bs->dim = dim;
    return result;
}

// ---------------------------------------------------------------------------
// Curves.

int kv_crv_find_span(KV_CURVE* crv, double* t)
{
    if (!crv || !t || !crv->bs0) return -1;
    // Fast path: the cached span still holds t.
    KV_SPLINE* cur = crv->bs;
    if (cur && kv_bs_has_frame(cur) && cur->node) {
        KV_NODE* s = cur->node;
        if (s->t && s->next && s->next->t && s->next->t != s->t) {
            const double x = *t, a = *s->t, b = *s->next->t;
            const double d0 = *cur->node0->t, d1 = *cur->noden->t;
            // Half-open like the search below: a parameter on the span's end
            // knot belongs to the next span, except at the end of the last
            // member, so the span never depends on what was evaluated before.
            const bool closed_end = x == b && s->next == cur->noden && cur == last_member(crv);
            if (d0 <= x && x <= d1 && a <= x && (x < b || closed_end) && d0 <= a && a < d1)
                return 1;
        }
    }
    KV_SPLINE* bs0 = crv->bs0;
    KV_SPLINE* last = last_member(crv);
    if (!cur) cur = bs0;
    if (!kv_bs_has_frame(bs0) || !kv_bs_has_frame(last)) return -1;
    const double d = *bs0->node0->t, e = *last->noden->t;
    if (crv->form > 0 || (crv->nbs <= 1 && bs0->form > 0)) kv_wrap_periodic(d, e, t);
    const double x = *t;

    // The member: intervals [start, end), the last one closed.
    KV_SPLINE* mb;
    if (crv->nbs <= 1 || bs0 == last) {
        mb = bs0;
    } else if (x >= *last->node0->t) {
        mb = last;
    } else if (x < *bs0->noden->t) {
        mb = bs0;
    } else {
        mb = cur;
        const int limit = crv->nbs > 0 ? crv->nbs : 1;
        for (int i = 0;
             i < limit && mb != bs0 && kv_bs_has_frame(mb) && x < *mb->node0->t && mb->prev; ++i)
            mb = mb->prev;
        for (int i = 0;
             i < limit && mb != last && kv_bs_has_frame(mb) && x >= *mb->noden->t && mb->next; ++i)
            mb = mb->next;
        if (!kv_bs_has_frame(mb)) return -1;
    }

    // The span: half-open, the last one closed.
    KV_NODE* sp;
    KV_NODE* first = mb->node0;
    KV_NODE* lastspan = mb->noden->prev;
    if (mb->n <= 1 || !first->next || !first->next->t || !lastspan || !lastspan->t) {
        sp = first;
    } else if (x < *first->next->t) {
        sp = first;
    } else if (x >= *lastspan->t) {
        sp = lastspan;
    } else if (KV_NODE* found = kv_bs_span_lookup(mb, x)) {
        sp = found;  // the same node the walk below finds, by bisection
    } else {
        sp = mb->node;
        const double s0 = *first->t, s1 = *mb->noden->t;
        if (!sp || !sp->t || !sp->next || !sp->next->t || sp->next->t == sp->t || *sp->t < s0 ||
            *sp->t >= s1)
            sp = first;
        while (sp != first && sp->prev && sp->prev->t && x < *sp->t) sp = sp->prev;
        while (sp->next && sp->next->t && sp->next != mb->noden && x >= *sp->next->t) sp = sp->next;
        while (sp->next && sp->next->t == sp->t && sp->next != mb->noden) sp = sp->next;
    }
    crv->bs = mb;
    mb->node = sp;
    return x < d || x > e ? 0 : 1;
}

int kv_eval_crv(double t, int n, KV_CURVE* crv, KV_CPOINT* list)
{
    const int found = kv_crv_find_span(crv, &t);
    if (found < 0) return -1;
    return kv_eval_bs(t, n, crv->bs, list) < 0 ? -1 : found;
}

KV_CURVE* kv_bs_as_curve(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    one_member = KV_CURVE{};
    one_member.rec = KV_CURVE_ID;
    one_member.dim = bs->dim;
    one_member.nbs = 1;
    one_member.form = bs->form > 0 ? 1 : 0;
    one_member.bs0 = bs;
    one_member.bs = bs;
    one_member.box = bs->box;
    return &one_member;
}

int kv_eval_bs_cpl(double t, int n, KV_SPLINE* bs, KV_CPOINT* list)
{
    return kv_eval_crv(t, n, kv_bs_as_curve(bs), list);
}

int kv_eval_crv_pt(double t, KV_OB* crv, double* P)
{
    return kv_eval1_0(t, crv, P);
}
int kv_eval_crv_pt2(double t, KV_OB* crv, double* P)
{
    return kv_eval1_0(t, crv, P);
}
int kv_eval_crv_d1(double t, KV_OB* crv, double* P, double* D1)
{
    return kv_eval1_1(t, crv, P, D1);
}
int kv_eval_crv_d1_2(double t, KV_OB* crv, double* P, double* D1)
{
    return kv_eval1_1(t, crv, P, D1);
}
int kv_eval_crv_d2(double t, KV_OB* crv, double* P, double* D1, double* D2)
{
    return kv_eval1_2(t, crv, P, D1, D2);
}
int kv_eval_crv_tan(double t, KV_OB* crv, double* T)
{
    return kv_eval1_tan(t, crv, nullptr, T);
}
int kv_eval_crv_pt_tan(double t, KV_OB* crv, double* P, double* T)
{
    return kv_eval1_tan_curv(t, crv, 1, P, T, nullptr);
}
int kv_eval_crv_pt_tan2(double t, KV_OB* crv, double* P, double* T)
{
    return kv_eval1_tan_curv(t, crv, 1, P, T, nullptr);
}
int kv_eval_crv_pt_tan_curv(double t, KV_OB* crv, double* P, double* T, double* K)
{
    return kv_eval1_tan_curv(t, crv, 1, P, T, K);
}

// ---------------------------------------------------------------------------
// Power form.

namespace {

// Horner with partial sums over the m + 1 coefficients (np doubles each) of
// the nodes from node0: afterwards w[i] holds the i-th derivative / i! in x
// for i <= min(n, m).  -1 when a node or point is missing.
int power_sums(KV_SPLINE* bs, double x, int n, int np, double* w)
{
    const int m = bs->m;
    KV_NODE* nd = bs->node0;
    for (int k = 0; k <= m; ++k, nd = nd->next) {
        if (!nd || !nd->Pw) return -1;
        for (int c = 0; c < np; ++c) w[static_cast<size_t>(k) * np + c] = nd->Pw[c];
    }
    for (int k = m - 1; k >= 0; --k)
        for (int c = 0; c < np; ++c)
            w[static_cast<size_t>(k) * np + c] += x * w[static_cast<size_t>(k + 1) * np + c];
    const int q = n < m ? n : m;
    for (int i = 1; i <= q; ++i)
        for (int k = m - 1; k >= i; --k)
            for (int c = 0; c < np; ++c)
                w[static_cast<size_t>(k) * np + c] += x * w[static_cast<size_t>(k + 1) * np + c];
    return 0;
}

double factorial(int i)
{
    double f = 1.0;
    for (int k = 2; k <= i; ++k) f *= k;
    return f;
}

}  // namespace

int kv_eval_bez(double t, int n, KV_SPLINE* bs, KV_CPOINT* list)
{
    if (!bs) return -1;
    if (n < 0) n = 0;
    if (!kv_bs_has_frame(bs) || !list) return -1;
    const double a = *bs->node0->t, b = *bs->noden->t;
    const bool unit = bs->ctype == KV_BS_POWER01;
    if (bs->props && kv_bs_is_prc(bs)) {
        // The procedure evaluates on the span's own parameter.
        const double u = unit ? a * (1.0 - t) + b * t : t;
        const int r = kv_eval_bs(u, n, bs, list);
        if (r < 0 || !unit) return r < 0 ? -1 : 0;
        double scale = 1.0;
        KV_CPOINT* p = list;
        for (int k = 0; k <= n && p; ++k, p = p->next) {
            for (int c = 0; c < bs->dim && k > 0; ++c) p->P[c] *= scale;
            scale *= b - a;
        }
        return 0;
    }
    const int m = bs->m, dim = bs->dim, np = dim + (bs->rat ? 1 : 0);
    const int top = n > m ? n : m;
    if (!work_ready(top, dim) && kv_bs_work_reserve(top, dim) != 0) return -1;
    if (collect_outputs(list, n) != 0) return -1;
    const double x = unit ? t : (t - a) / (b - a);
    const double s = unit ? 1.0 : 1.0 / (b - a);
    double* w = work_rows;
    if (power_sums(bs, x, n, np, w) != 0) return -1;
    const int q = n < m ? n : m;
    if (!bs->rat) {
        double si = 1.0;
        for (int i = 0; i <= n; ++i) {
            double* o = work_out[i];
            if (i > 0) si *= s;
            if (!o) continue;
            const double f = i <= m ? factorial(i) * si : 0.0;
            for (int c = 0; c < dim; ++c)
                o[c] = i <= m ? f * w[static_cast<size_t>(i) * np + c] : 0.0;
        }
        return 0;
    }
    // Homogeneous coefficients: derivatives in x, then the quotient rule.
    for (int i = 2; i <= q; ++i) {
        const double f = factorial(i);
        for (int c = 0; c < np; ++c) w[static_cast<size_t>(i) * np + c] *= f;
    }
    for (int i = m + 1; i <= n; ++i)
        for (int c = 0; c < np; ++c) w[static_cast<size_t>(i) * np + c] = 0.0;
    const double weight = w[dim];
    const double inv = weight >= kv_eps ? 1.0 / weight : 1.0;
    for (int c = 0; c < dim; ++c) w[c] *= inv;
    for (int j = 1; j <= n; ++j) {
        double* row = w + static_cast<size_t>(j) * np;
        double binom = 1.0;
        for (int i = 1; i <= j; ++i) {
            binom = binom * (j - i + 1) / i;
            const double f = binom * w[static_cast<size_t>(i) * np + dim];
            const double* y = w + static_cast<size_t>(j - i) * np;
            for (int c = 0; c < dim; ++c) row[c] -= f * y[c];
        }
        for (int c = 0; c < dim; ++c) row[c] *= inv;
    }
    double sj = 1.0;
    for (int j = 0; j <= n; ++j) {
        if (j > 0) sj *= s;
        double* o = work_out[j];
        if (!o) continue;
        for (int c = 0; c < dim; ++c) o[c] = sj * w[static_cast<size_t>(j) * np + c];
    }
    return 0;
}

int kv_eval_pow_d1(double t, KV_SPLINE* bs, double* D)
{
    if (!bs) return -1;
    if (!D || !kv_bs_has_frame(bs)) return -1;
    const int dim = bs->dim, m = bs->m;
    if (bs->rat) {
        KV_CPOINT n0{}, n1{};
        double local[2 * 16];
        double* P = dim <= 16 ? local
                              : static_cast<double*>(
                                    kv_alloc_array(2 * static_cast<size_t>(dim), sizeof(double)));
        if (!P) return -1;
        n0.P = P;
        n0.next = &n1;
        n1.P = P + dim;
        const int r = kv_eval_bez(t, 1, bs, &n0);
        if (r == 0)
            for (int c = 0; c < dim; ++c) D[c] = n1.P[c];
        if (P != local) kv_free(&P, 2 * static_cast<size_t>(dim) * sizeof(double));
        return r;
    }
    const double a = *bs->node0->t, b = *bs->noden->t;
    const bool unit = bs->ctype == KV_BS_POWER01;
    const bool flat = std::fabs(b - a) <= kv_eps;
    const double x = unit || flat ? t : (t - a) / (b - a);
    const double s = unit || flat ? 1.0 : 1.0 / (b - a);
    // Coefficient pointers a_0 .. a_m.
    const double* local[16];
    const double** coef = m < 16 ? local
                                 : static_cast<const double**>(
                                       kv_alloc_array(static_cast<size_t>(m) + 1, sizeof(double*)));
    if (!coef) return -1;
    KV_NODE* nd = bs->node0;
    int result = 0;
    for (int k = 0; k <= m; ++k, nd = nd ? nd->next : nullptr) {
        if (!nd || !nd->Pw) {
            result = -1;
            break;
        }
        coef[k] = nd->Pw;
    }
    if (result == 0) {
        for (int c = 0; c < dim; ++c) {
            double d = 0.0;
            if (m >= 1) {
                d = m * coef[m][c];
                for (int k = m - 1; k >= 1; --k) d = k * coef[k][c] + x * d;
            }
            D[c] = unit ? d : s * d;
        }
    }
    if (coef != local) kv_free(&coef, (static_cast<size_t>(m) + 1) * sizeof(double*));
    return result;
}

int kv_eval_bez_span(double t, int n, KV_SPLINE* bs, KV_CPOINT* list)
{
    if (!bs || !bs->node || !bs->node->t || !bs->node->next || !bs->node->next->t) return -1;
    double* ta = bs->node->t;
    double* tb = bs->node->next->t;
    const bool unit = bs->ctype == KV_BS_BEZIER01;
    const double sa = *ta, sb = *tb;
    if (unit) {
        *ta = 0.0;
        *tb = 1.0;
    }
    const double lo = *ta, hi = *tb;
    const int r = kv_eval_bs(t, n, bs, list);
    if (unit) {
        *ta = sa;
        *tb = sb;
    }
    if (r < 0) return -1;
    return lo <= t && t <= hi ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Scalars.

double kv_crv_curv_dot(double t, KV_CURVE* crv, const double* vec, int sign)
{
    if (!crv || !vec || crv->dim < 1) return -1e10;
    const int dim = crv->dim;
    double local[3 * 8];
    double* w =
        dim <= 8
            ? local
            : static_cast<double*>(kv_alloc_array(3 * static_cast<size_t>(dim), sizeof(double)));
    if (!w) return -1e10;
    double result = -1e10;
    if (kv_eval_crv_pt_tan_curv(t, crv, w, w + dim, w + 2 * dim) >= 0) {
        double d = 0.0;
        for (int c = 0; c < dim; ++c) d += w[2 * dim + c] * vec[c];
        result = sign > 0 ? -d : d;
    }
    if (w != local) kv_free(&w, 3 * static_cast<size_t>(dim) * sizeof(double));
    return result;
}

double kv_bs_curv_dot(double t, KV_SPLINE* bs, const double* vec, int sign)
{
    if (!bs || !vec || bs->dim < 1) return -1e10;
    // Through the spline itself: the one-member header is file-static and a
    // nested user could overwrite it, the spline's own class cannot.
    const int dim = bs->dim;
    double local[3 * 8];
    double* w =
        dim <= 8
            ? local
            : static_cast<double*>(kv_alloc_array(3 * static_cast<size_t>(dim), sizeof(double)));
    if (!w) return -1e10;
    double result = -1e10;
    if (kv_eval1_tan_curv(t, bs, 1, w, w + dim, w + 2 * dim) >= 0) {
        double d = 0.0;
        for (int c = 0; c < dim; ++c) d += w[2 * dim + c] * vec[c];
        result = sign > 0 ? -d : d;
    }
    if (w != local) kv_free(&w, 3 * static_cast<size_t>(dim) * sizeof(double));
    return result;
}

double kv_taylor_eval(double x, const double* c, int n)
{
    if (!c || n < 0) return 0.0;
    double v = c[n];
    for (int k = n; k >= 1; --k) v = x * v / k + c[k - 1];
    return v;
}

void kv_derivs_to_taylor(const double* d, double* c, int n)
{
    if (!d || !c) return;
    double f = 1.0;
    for (int k = 0; k <= n; ++k) {
        if (k > 1) f *= k;
        c[k] = d[k] / f;
    }
}

// kv_knot.cpp: knot insertion, removal and clamping on spline node lists.
//
// Indexing: node0 is node 0, knot t_i and point P_i belong to node i, and
// P_i's basis function spans [t_(i-m), t_(i+1)].  Boehm's insertion of u in
// the span [t_r, t_(r+1)] with existing multiplicity s replaces
// P_(r+1) .. P_(r+m-s) by Q_j = (1 - a_j) P_(j-1) + a_j P_j,
// a_j = (u - t_(j-m)) / (t_j - t_(j-m)), and shifts the points after them.
// Rational points with the weight beside the coordinates are combined in
// homogeneous form.
#include "kv/eval/curve/kv_knot.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_span_index.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_vec.h"
#include "kv/construct/curve/kv_crv_form.h"

namespace {

// Scratch block of doubles freed on scope exit.
struct Scratch {
    double* p = nullptr;
    size_t count = 0;
    explicit Scratch(size_t n)
        : p(static_cast<double*>(kv_alloc_array(n, sizeof(double)))), count(n)
    {}
    ~Scratch() { kv_free(&p, count * sizeof(double)); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

KV_NODE* back(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i) node = node->prev;
    return node;
}

KV_NODE* ahead(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i) node = node->next;
    return node;
}

// own = (1 - a) own + a next, rational points with weights beside the
// coordinates (rat 1) as if homogeneous.
void combine(double* own, const double* next, double a, const KV_SPLINE* bs)
{
    const int np = kv_bs_ncoord(bs);
    if (bs->rat == 1) {
        const int d = bs->dim;
        const double w = (1.0 - a) * own[d] + a * next[d];
        const double b = w != 0.0 ? a * next[d] / w : a;
        for (int c = 0; c < d; ++c) own[c] = (1.0 - b) * own[c] + b * next[c];
        own[d] = w;
    } else {
        for (int c = 0; c < np; ++c) own[c] = (1.0 - a) * own[c] + a * next[c];
    }
}

// Where an insertion at t goes: u is the value inserted, s its existing
// multiplicity (equal values), `before` the node before the run of u and
// `last` the node after which new copies are linked (the run's last node,
// or `before` when s is 0).
struct Snap {
    KV_NODE* before;
    KV_NODE* last;
    double u;
    int s;
};

bool snap_open(KV_SPLINE* bs, double t, double tol, Snap* out)
{
    if (!kv_bs_has_frame(bs)) return false;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!(t - t0 >= tol && t1 - t >= tol)) return false;
    KV_NODE* cur = bs->node && bs->node->t && *bs->node->t <= t ? bs->node : bs->node0;
    while (cur->next && cur->next->t && *cur->next->t <= t) cur = cur->next;
    if (!cur->next || !cur->next->t) return false;
    const double a = *cur->t, b = *cur->next->t;
    if (t - a >= tol && b - t >= tol) {
        *out = {cur, cur, t, 0};
    } else if (t - a >= tol) {
        KV_NODE* last = cur->next;
        int s = 1;
        while (last->next && last->next->t && *last->next->t == b) {
            last = last->next;
            ++s;
        }
        *out = {cur, last, b, s};
    } else {
        KV_NODE* first = cur;
        int s = 1;
        while (first->prev && first->prev->t && *first->prev->t == a) {
            first = first->prev;
            ++s;
        }
        *out = {first->prev, cur, a, s};
    }
    return out->before != nullptr;
}

// Nodes, their points and (for a new knot) the knot double of `count`
// insertions, allocated before anything changes.
struct NewNodes {
    KV_NODE** nodes = nullptr;
    int count = 0;
    double* knot = nullptr;
    bool owns_knot = false;
    int ncoord = 0;
    KV_BLOCK* blk = nullptr;  // one more block of the spline for these nodes

    bool allocate(int n, int np, double* shared, double value)
    {
        count = n;
        ncoord = np;
        nodes = static_cast<KV_NODE**>(kv_alloc_zero(static_cast<size_t>(n), sizeof(KV_NODE*)));
        if (!nodes) return false;
        const size_t pw_bytes = sizeof(double) * static_cast<size_t>(np);
        blk = kv_block_new(kv_block_bytes(static_cast<size_t>(n), sizeof(KV_NODE)) +
                           kv_block_bytes(static_cast<size_t>(n), pw_bytes) +
                           kv_block_bytes(1, sizeof(double)));
        for (int i = 0; i < n; ++i) {
            nodes[i] = static_cast<KV_NODE*>(kv_block_alloc(blk, sizeof(KV_NODE)));
            if (!nodes[i]) return false;
            nodes[i]->Pw = static_cast<double*>(kv_block_alloc(blk, pw_bytes));
            if (!nodes[i]->Pw) return false;
        }
        if (shared) {
            knot = shared;
        } else {
            knot = kv_node_new_knot_in(blk, value);
            owns_knot = true;
            if (!knot) return false;
        }
        return true;
    }

    // Releases whatever was not handed over.
    ~NewNodes()
    {
        if (nodes) {
            for (int i = 0; i < count; ++i)
                if (nodes[i]) {
                    kv_free(&nodes[i]->Pw, sizeof(double) * static_cast<size_t>(ncoord));
                    kv_free(&nodes[i], sizeof(KV_NODE));
                }
            kv_free(&nodes, sizeof(KV_NODE*) * static_cast<size_t>(count));
        }
        if (owns_knot) kv_free(&knot, sizeof(double));
        kv_block_done(&blk);
    }

    // Hands node i over, linked after `after` with the knot.
    KV_NODE* take(int i, KV_NODE* after)
    {
        KV_NODE* nd = nodes[i];
        nodes[i] = nullptr;
        owns_knot = false;
        nd->t = knot;
        nd->prev = after;
        nd->next = after->next;
        if (after->next) after->next->prev = nd;
        after->next = nd;
        return nd;
    }
};

// One Boehm insertion of u after node `last`, whose run of u has
// multiplicity s (last is the node before the span when s is 0).
void boehm_one(KV_SPLINE* bs, KV_NODE* last, KV_NODE* fresh, double u, int s)
{
    const int m = bs->m, np = kv_bs_ncoord(bs);
    for (int c = 0; c < np; ++c) fresh->Pw[c] = last->Pw[c];
    KV_NODE* L = back(last, m - 1);
    KV_NODE* T = fresh;
    for (int idx = 1; idx <= m - s && T->next && L; ++idx) {
        const double left = *L->t, right = *T->next->t;
        const double den = right - left;
        const double a = den > 0.0 ? (u - left) / den : 0.0;
        combine(T->Pw, T->next->Pw, a, bs);
        T = T->next;
        L = L->next;
    }
}

int floor_div(int i, int n)
{
    return i >= 0 ? i / n : -((-i + n - 1) / n);
}

int modn(int i, int n)
{
    const int r = i % n;
    return r < 0 ? r + n : r;
}

}  // namespace

int kv_bs_insert_knot_open(double t, int k, KV_SPLINE* bs, double tol)
{
    kv_bs_span_index_drop(bs);  // the node list changes
    Snap sn;
    if (!snap_open(bs, t, tol, &sn)) return 0;
    const int target = k < bs->m ? k : bs->m;
    const int count = target - sn.s;
    if (count <= 0) return 0;
    NewNodes fresh;
    if (!fresh.allocate(count, kv_bs_ncoord(bs), sn.s > 0 ? sn.last->t : nullptr, sn.u))
        return KV_INSERT_NO_MEMORY;
    KV_NODE* last = sn.last;
    for (int i = 0; i < count; ++i) {
        KV_NODE* nd = fresh.take(i, last);
        boehm_one(bs, last, nd, sn.u, sn.s + i);
        last = nd;
    }
    bs->n += count;
    bs->node = sn.before;
    kv_bs_set_box(bs);
    return count;
}

int kv_bs_insert_knot_nodes(double t, int k, KV_SPLINE* bs)
{
    kv_bs_span_index_drop(bs);  // the node list changes
    Snap sn;
    if (!bs || !snap_open(bs, t, kv_tol_rel, &sn)) return 0;
    const int target = k < bs->m ? k : bs->m;
    const int count = target - sn.s;
    if (count <= 0) return 0;
    NewNodes fresh;
    if (!fresh.allocate(count, kv_bs_ncoord(bs), sn.s > 0 ? sn.last->t : nullptr, sn.u))
        return KV_INSERT_NO_MEMORY;
    KV_NODE* last = sn.last;
    for (int i = 0; i < count; ++i) last = fresh.take(i, last);
    bs->n += count;
    return count;
}

// ---------------------------------------------------------------------------
// Periodic insertion.  Inside the middle spans the open insertion touches no
// wrapped data.  Near the seam the insertion runs on the cyclic sequence of
// the n base points (indices modulo the period) and the wrapped points and
// knots at both ends are rewritten from the result.

namespace {

// One period of a periodic spline's knots and homogeneous points on plain
// arrays, with room for the insertions: knot i of the whole cyclic
// sequence is knots[i mod N] shifted by whole periods.
struct Cycle {
    double* knots;
    double* pts;
    double* next_pts;  // the points of the next step, swapped in after it
    double* q;         // the m new points of one step
    int N;
    int np;
    double period;
    double tk(int i) const { return knots[modn(i, N)] + floor_div(i, N) * period; }
};

// t moved by whole periods into [t0, t0 + period).
double wrap_into_period(double t, double t0, double period)
{
    if (t >= t0 && t < t0 + period) return t;
    double tw = std::fmod(t - t0, period);
    tw = tw < 0.0 ? tw + t0 + period : tw + t0;
    return tw >= t0 + period ? t0 : tw;
}

// Inserts u `count` times after knot rr (u's multiplicity s before), by
// Boehm's rule on the cyclic arrays; rr ends at the last copy of u.
void insert_cyclic(Cycle& c, double u, int s, int count, int m, int& rr)
{
    const int np = c.np;
    for (int j = 0; j < count; ++j) {
        const int sj = s + j;
        const int high = rr + m - sj;
        for (int i = rr + 1; i <= high; ++i) {
            const double left = c.tk(i - m), right = c.tk(i);
            const double den = right - left;
            const double al = den > 0.0 ? (u - left) / den : 0.0;
            const double* pi = c.pts + static_cast<size_t>(modn(i, c.N)) * np;
            const double* pim = c.pts + static_cast<size_t>(modn(i - 1, c.N)) * np;
            double* qi = c.q + static_cast<size_t>(i - rr - 1) * np;
            for (int x = 0; x < np; ++x) qi[x] = (1.0 - al) * pim[x] + al * pi[x];
        }
        const int low = high + 1 - (c.N + 1);
        for (int p = 0; p <= c.N; ++p) {
            int cc = p;
            if (cc > high)
                cc -= c.N + 1;
            else if (cc < low)
                cc += c.N + 1;
            const double* src = cc <= rr ? c.pts + static_cast<size_t>(modn(cc, c.N)) * np
                                         : c.q + static_cast<size_t>(cc - rr - 1) * np;
            double* dst = c.next_pts + static_cast<size_t>(p) * np;
            for (int x = 0; x < np; ++x) dst[x] = src[x];
        }
        for (int i = c.N; i > rr + 1; --i) c.knots[i] = c.knots[i - 1];
        c.knots[rr + 1] = u;
        ++c.N;
        for (size_t i = 0; i < static_cast<size_t>(c.N) * np; ++i) c.pts[i] = c.next_pts[i];
        ++rr;
    }
}

// Neighbouring nodes whose knots are equal values in separate doubles share
// the first one; a double no node points to any more is freed.
void share_equal_knots(KV_SPLINE* bs)
{
    for (KV_NODE* x = kv_bs_first_node(bs); x && x->next; x = x->next) {
        KV_NODE* y = x->next;
        if (y->t != x->t && *y->t == *x->t) {
            double* old = y->t;
            y->t = x->t;
            if (!(y->next && y->next->t == old)) kv_free(&old, sizeof(double));
        }
    }
}

}  // namespace

int kv_bs_insert_knot_per(double t, int k, KV_SPLINE* bs, double tol)
{
    kv_bs_span_index_drop(bs);  // the node list changes
    if (!kv_bs_has_frame(bs)) return 0;
    const int m = bs->m, n = bs->n, np = kv_bs_ncoord(bs);
    KV_NODE* lo = ahead(bs->node0, m - 1);
    KV_NODE* hi = back(bs->noden, m - 1);
    if (lo && hi && lo->t && hi->t && *lo->t < t && t < *hi->t)
        return kv_bs_insert_knot_open(t, k, bs, tol);

    const double t0 = *bs->node0->t;
    const double period = *bs->noden->t - t0;
    if (!(period > 0.0)) return 0;
    // Base knots and points of one period, and every node of the list.
    const int total_nodes = n + 2 * m - 1;
    KV_NODE** list =
        static_cast<KV_NODE**>(kv_alloc_array(static_cast<size_t>(total_nodes), sizeof(KV_NODE*)));
    if (!list) return KV_INSERT_NO_MEMORY;
    struct ListGuard {
        KV_NODE*** p;
        size_t bytes;
        ~ListGuard() { kv_free(p, bytes); }
    } list_guard{&list, sizeof(KV_NODE*) * static_cast<size_t>(total_nodes)};
    {
        KV_NODE* nd = back(bs->node0, m - 1);
        for (int i = 0; i < total_nodes; ++i, nd = nd ? nd->next : nullptr) {
            if (!nd || !nd->t || (i >= m - 1 && !nd->Pw)) return 0;
            list[i] = nd;
        }
    }
    auto node_at = [&](int i) { return list[i + m - 1]; };

    const int cap = n + m;  // base length never exceeds n + m - 1 here
    Scratch knots(static_cast<size_t>(cap) + 1);
    Scratch pts(static_cast<size_t>(cap) * np);
    Scratch next_pts(static_cast<size_t>(cap) * np);
    Scratch q(static_cast<size_t>(m + 1) * np);
    if (!knots.p || !pts.p || !next_pts.p || !q.p) return KV_INSERT_NO_MEMORY;
    int N = n;
    for (int i = 0; i < n; ++i) {
        knots.p[i] = *node_at(i)->t;
        double* dst = pts.p + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) dst[c] = node_at(i)->Pw[c];
        if (bs->rat == 1)
            for (int c = 0; c < bs->dim; ++c) dst[c] *= dst[bs->dim];
    }
    Cycle cyc{knots.p, pts.p, next_pts.p, q.p, N, np, period};
    auto tk = [&](int i) { return cyc.tk(i); };

    // Wrap t into the base period and snap it cyclically.
    const double tw = wrap_into_period(t, t0, period);
    int r = 0;
    while (r + 1 < N && knots.p[r + 1] <= tw) ++r;
    const double a = tk(r), b = tk(r + 1);
    double u;
    int s, rr;
    if (tw - a >= tol && b - tw >= tol) {
        u = tw;
        s = 0;
        rr = r;
    } else if (tw - a >= tol) {
        u = b;
        s = 0;
        rr = r;
        while (s <= m && tk(rr + 1) == b) {
            ++rr;
            ++s;
        }
    } else {
        u = a;
        s = 0;
        for (int j = r; s <= m && tk(j) == a; --j) ++s;
        rr = r;
    }
    // Into the base period; an existing knot is taken by its stored value
    // (subtracting the period again could round it off).
    const int shift = floor_div(rr, N);
    rr -= shift * N;
    u = s > 0 ? knots.p[rr] : u - shift * period;
    const int target = k < m ? k : m;
    const int count = target - s;
    if (count <= 0) return 0;

    // Node after which the copies go, and its knot when it is u.
    KV_NODE* after = node_at(rr);
    NewNodes fresh;
    if (!fresh.allocate(count, np, *after->t == u ? after->t : nullptr, u))
        return KV_INSERT_NO_MEMORY;
    // Fresh doubles for the wrapped knots, in case they change.
    const int wraps = 2 * (m - 1);
    Scratch wrap_vals(static_cast<size_t>(wraps > 0 ? wraps : 1));
    double** spare = static_cast<double**>(
        kv_alloc_zero(static_cast<size_t>(wraps > 0 ? wraps : 1), sizeof(double*)));
    struct SpareGuard {
        double*** p;
        int count;
        ~SpareGuard()
        {
            if (*p) {
                for (int i = 0; i < count; ++i) kv_free(&(*p)[i], sizeof(double));
                kv_free(p, sizeof(double*) * static_cast<size_t>(count > 0 ? count : 1));
            }
        }
    } spare_guard{&spare, wraps};
    if (!wrap_vals.p || !spare) return KV_INSERT_NO_MEMORY;
    for (int i = 0; i < wraps; ++i)
        if (!(spare[i] = kv_node_new_knot(0.0))) return KV_INSERT_NO_MEMORY;

    insert_cyclic(cyc, u, s, count, m, rr);
    N = cyc.N;

    // Wrapped knot values of the new sequence, before the list changes.
    for (int k2 = 1; k2 < m; ++k2) {
        wrap_vals.p[k2 - 1] = tk(-k2);
        wrap_vals.p[m - 1 + k2 - 1] = tk(N + k2);
    }
    // Link the new nodes, then write points and wrapped knots.
    KV_NODE* last = after;
    for (int i = 0; i < count; ++i) last = fresh.take(i, last);
    bs->n = N;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < N + m && nd; ++i, nd = nd->next) {
        const double* src = pts.p + static_cast<size_t>(modn(i, N)) * np;
        for (int c = 0; c < np; ++c) nd->Pw[c] = src[c];
        if (bs->rat == 1 && nd->Pw[bs->dim] != 0.0)
            for (int c = 0; c < bs->dim; ++c) nd->Pw[c] /= nd->Pw[bs->dim];
    }
    int used = 0;
    auto set_value = [&](KV_NODE* x, double value) {
        if (*x->t == value) return;
        double* d = spare[used];
        spare[used++] = nullptr;
        *d = value;
        kv_node_set_knot(x, d);
    };
    nd = bs->node0;
    for (int k2 = 1; k2 < m && nd; ++k2) {
        nd = nd->prev;
        if (nd) set_value(nd, wrap_vals.p[k2 - 1]);
    }
    nd = bs->noden;
    for (int k2 = 1; k2 < m && nd; ++k2) {
        nd = nd->next;
        if (nd) set_value(nd, wrap_vals.p[m - 1 + k2 - 1]);
    }
    share_equal_knots(bs);
    // The cursor at the span holding t.
    bs->node = bs->node0;
    const double at = tw - kv_tol_rel;
    for (KV_NODE* x = bs->node0; x && x->next && x->next != bs->noden->next; x = x->next)
        if (*x->t <= at && x != bs->noden) bs->node = x;
    kv_bs_set_box(bs);
    return count;
}

int kv_bs_insert_knot(double t, int k, KV_SPLINE* bs, double tol)
{
    if (!bs) return 0;
    const int count = kv_bs_periodic_data(bs, kv_tol_rel, kv_tol_dist)
                          ? kv_bs_insert_knot_per(t, k, bs, tol)
                          : kv_bs_insert_knot_open(t, k, bs, tol);
    if (count <= 0) return count;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (t0 <= t && t <= t1) {
        KV_NODE* nd = bs->noden;
        while (nd != bs->node0 && nd->prev && *nd->t > t) nd = nd->prev;
        bs->node = nd;
    }
    if (bs->ctype == KV_BS_BEZIER || bs->ctype == KV_BS_BEZIER01) bs->ctype = KV_BS_GENERAL;
    return count;
}

int kv_bs_add_knot(double t, int k, KV_SPLINE* bs)
{
    if (!bs) return 0;
    return kv_bs_periodic_data(bs, kv_tol_rel, kv_tol_dist)
               ? kv_bs_insert_knot_per(t, k, bs, kv_tol_rel)
               : kv_bs_insert_knot_open(t, k, bs, kv_tol_rel);
}

// ---------------------------------------------------------------------------
// Removal.

int kv_bs_remove_knot(KV_SPLINE* bs, double tol, int mode)
{
    kv_bs_span_index_drop(bs);  // the node list changes
    if (!kv_bs_has_frame(bs)) return 0;
    KV_NODE* cur = bs->node;
    if (!cur || !cur->t || cur->t == bs->node0->t || cur->t == bs->noden->t) return 0;
    const double u = *cur->t, t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!(t0 < u && u < t1)) return 0;
    KV_NODE* r = cur;
    while (r->prev && r->prev->t == cur->t) r = r->prev;
    const int m = bs->m, np = kv_bs_ncoord(bs);
    // Points of nodes r-1 .. r+m, knots of nodes r-m .. r+m.
    Scratch P(static_cast<size_t>(m + 2) * np);
    Scratch Q(static_cast<size_t>(m + 1) * np);
    Scratch K(2 * static_cast<size_t>(m) + 1);
    if (!P.p || !Q.p || !K.p) return 0;
    KV_NODE* nd = r->prev;
    for (int i = 0; i < m + 2; ++i, nd = nd ? nd->next : nullptr) {
        if (!nd || !nd->Pw) return 0;
        double* dst = P.p + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) dst[c] = nd->Pw[c];
        if (bs->rat == 1)
            for (int c = 0; c < bs->dim; ++c) dst[c] *= dst[bs->dim];
    }
    nd = back(r, m);
    for (int i = 0; i <= 2 * m; ++i, nd = nd ? nd->next : nullptr) {
        if (!nd || !nd->t) return 0;
        K.p[i] = *nd->t;
    }
    // Q[0] = P_(r-1); Q[i+1] = Q[i] + (P_(r+i) - Q[i]) / a.
    for (int c = 0; c < np; ++c) Q.p[c] = P.p[c];
    for (int i = 0; i < m; ++i) {
        const double den = K.p[i + m + 1] - K.p[i];
        const double a = den > 0.0 ? (u - K.p[i]) / den : 0.0;
        if (!(a > 0.0)) return 0;
        const double* prev = Q.p + static_cast<size_t>(i) * np;
        const double* p = P.p + static_cast<size_t>(i + 1) * np;
        double* out = Q.p + static_cast<size_t>(i + 1) * np;
        for (int c = 0; c < np; ++c) out[c] = prev[c] + (p[c] - prev[c]) / a;
        if (bs->rat && out[bs->dim] < kv_eps) return 0;
    }
    double dev2 = 0.0;
    const double* last = Q.p + static_cast<size_t>(m) * np;
    const double* kept = P.p + static_cast<size_t>(m + 1) * np;
    for (int c = 0; c < np; ++c) dev2 += (last[c] - kept[c]) * (last[c] - kept[c]);
    const double dev = std::sqrt(dev2);
    if (mode == 0) return dev <= tol ? 1 : 0;
    if (mode == 1 && !(dev <= tol)) return 0;
    if (mode != 1 && mode != 2) return 0;
    // Write Q_r .. Q_(r+m-2) into the nodes after r, then drop r.
    nd = r->next;
    for (int i = 1; i < m && nd; ++i, nd = nd->next) {
        const double* src = Q.p + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) nd->Pw[c] = src[c];
        if (bs->rat == 1)
            for (int c = 0; c < bs->dim; ++c) nd->Pw[c] /= nd->Pw[bs->dim];
    }
    const bool shared_next = r->next && r->next->t == r->t;
    KV_NODE* follow = shared_next ? r->next : r->prev;
    if (bs->node == r) bs->node = nullptr;
    kv_node_free(&r, np);
    --bs->n;
    while (follow != bs->noden && follow->next && follow->next->t == follow->t)
        follow = follow->next;
    bs->node = follow;
    return 1;
}

// ---------------------------------------------------------------------------
// Clamping.

namespace {

// Re-expresses the first (end 0) or last (1) span with its outer knots all
// equal to the domain end, writing the new points back; then the outer
// knot-only nodes share the end node's double.
bool clamp_one(KV_SPLINE* bs, int end)
{
    const int m = bs->m, np = kv_bs_ncoord(bs);
    KV_NODE* s = end == 0 ? bs->node0 : bs->noden->prev;  // node starting the span
    Scratch P(static_cast<size_t>(m + 1) * np);
    Scratch K(2 * static_cast<size_t>(m));
    if (!P.p || !K.p || !kv_bs_load_window(bs, s, P.p, K.p, true)) return false;
    if (end == 0)
        kv_bs_knot_shift(P.p, K.p, K.p[m - 1], m, np);
    else
        kv_bs_knot_shift_end(P.p, K.p, K.p[m], m, np);
    KV_NODE* p = s;
    for (int i = 0; i <= m; ++i, p = p->next) {
        const double* src = P.p + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) p->Pw[c] = src[c];
        if (bs->rat == 1 && p->Pw[bs->dim] != 0.0)
            for (int c = 0; c < bs->dim; ++c) p->Pw[c] /= p->Pw[bs->dim];
    }
    KV_NODE* e = end == 0 ? bs->node0 : bs->noden;
    KV_NODE* x = e;
    for (int i = 1; i < m; ++i) {
        x = end == 0 ? x->prev : x->next;
        if (!x) break;
        kv_node_set_knot(x, e->t);
    }
    return true;
}

int end_mult(KV_NODE* e, bool forward)
{
    int count = 1;
    for (KV_NODE* x = forward ? e->next : e->prev; x && x->t == e->t;
         x = forward ? x->next : x->prev)
        ++count;
    return count;
}

}  // namespace

int kv_bs_clamp_ends(KV_SPLINE* bs, int which)
{
    kv_bs_span_index_drop(bs);  // the node list changes
    if (!bs || which < -1 || which > 1 || bs->m < 1) return 1;
    const int m = bs->m;
    int start_mult = m, end_mult_v = m;
    if (which <= 0) {
        if (!bs->node0 || !bs->node0->next || !bs->node0->t || !bs->node0->next->t) return 2;
        start_mult = end_mult(bs->node0, false);
        if (start_mult > m) return 2;
        if (start_mult < m && !(*bs->node0->next->t - *bs->node0->t > kv_tol_rel)) return 2;
    }
    if (which >= 0) {
        if (!bs->noden || !bs->noden->prev || !bs->noden->t || !bs->noden->prev->t) return 3;
        end_mult_v = end_mult(bs->noden, true);
        if (end_mult_v > m) return 3;
        if (end_mult_v < m && !(*bs->noden->prev->t + kv_tol_rel < *bs->noden->t)) return 3;
    }
    bool changed = false;
    if (which <= 0 && start_mult < m) {
        if (!clamp_one(bs, 0)) return 2;
        changed = true;
    }
    if (which >= 0 && end_mult_v < m) {
        if (!clamp_one(bs, 1)) return 3;
        changed = true;
    }
    if (bs->form == 2) bs->form = 1;
    if (changed) kv_bs_set_box(bs);
    return 0;
}

// ---------------------------------------------------------------------------
// Knots from data points.

void kv_bs_param_knots(KV_SPLINE* bs, KV_CPOINT* points, int kind)
{
    kv_bs_span_index_drop(bs);  // the node list changes
    // The knots are what this sets: a spline fresh from the builder has none.
    if (!bs || !bs->node0 || !bs->noden || bs->m < 1 || bs->n < 1 || bs->dim < 1 || !points) return;
    const int m = bs->m, n = bs->n;
    if (kind == 2 && n == 1) kind = 0;
    // One double per knot from node0 to noden, allocated before any change.
    Scratch values(static_cast<size_t>(n) + 1);
    double** knots =
        static_cast<double**>(kv_alloc_zero(static_cast<size_t>(n) + 1, sizeof(double*)));
    if (!values.p || !knots) {
        kv_free(&knots, sizeof(double*));
        return;
    }
    bool ok = true;
    for (int i = 0; i <= n && ok; ++i) ok = (knots[i] = kv_node_new_knot(0.0)) != nullptr;
    values.p[0] = 0.0;
    double sum = 0.0;
    KV_CPOINT* p = points;
    for (int i = 1; i <= n && ok; ++i) {
        KV_CPOINT* q = p ? p->next : nullptr;
        if (!q || !p->P || !q->P) {
            ok = false;
            break;
        }
        if (kind == 1) {
            values.p[i] = values.p[i - 1] + 1.0;
        } else {
            double d2 = 0.0;
            for (int c = 0; c < bs->dim; ++c) d2 += (q->P[c] - p->P[c]) * (q->P[c] - p->P[c]);
            double d = std::sqrt(d2);
            if (d < kv_tol_dist) d = kv_tol_dist;
            values.p[i] = values.p[i - 1] + (kind == 2 ? std::sqrt(d) : d);
            sum += d;
        }
        p = q;
    }
    if (ok && kind == 2) {
        const double f = values.p[n] != 0.0 ? sum / values.p[n] : 1.0;
        for (int i = 1; i < n; ++i) values.p[i] *= f;
        values.p[n] = sum;
    }
    KV_NODE* nd = bs->node0;
    for (int i = 0; i <= n && ok; ++i, nd = nd ? nd->next : nullptr) ok = nd != nullptr;
    if (ok) {
        nd = bs->node0;
        for (int i = 0; i <= n; ++i, nd = nd->next) {
            *knots[i] = values.p[i];
            kv_node_set_knot(nd, knots[i]);
            knots[i] = nullptr;
        }
        KV_NODE* x = bs->node0;
        for (int i = 1; i < m && x->prev; ++i) {
            x = x->prev;
            kv_node_set_knot(x, bs->node0->t);
        }
        x = bs->noden;
        for (int i = 1; i < m && x->next; ++i) {
            x = x->next;
            kv_node_set_knot(x, bs->noden->t);
        }
    }
    for (int i = 0; i <= n; ++i) kv_free(&knots[i], sizeof(double));
    kv_free(&knots, sizeof(double*) * (static_cast<size_t>(n) + 1));
}

// ---------------------------------------------------------------------------
// Length estimate.

double kv_bs_length_est(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return 0.0;
    const int dim = bs->dim;
    Scratch work(3 * static_cast<size_t>(dim));
    if (!work.p) return 0.0;
    double* prev = work.p;
    double* mid = prev + dim;
    double* here = mid + dim;
    if (kv_bs_end_pt(bs, 0, prev) != 0) return 0.0;
    KV_NODE* cursor = bs->node;
    double u0 = *bs->node0->t;
    double length = 0.0;
    for (KV_NODE* x = bs->node0->next; x; x = x->next) {
        if (x->t && *x->t > u0) {
            const double u = *x->t;
            if (kv_eval1_0(0.5 * (u0 + u), bs, mid) < 0 || kv_eval1_0_left(u, bs, here) < 0) break;
            length += kv_v_dist(prev, mid, dim) + kv_v_dist(mid, here, dim);
            for (int c = 0; c < dim; ++c) prev[c] = here[c];
            u0 = u;
        }
        if (x == bs->noden) break;
    }
    bs->node = cursor;
    return length;
}

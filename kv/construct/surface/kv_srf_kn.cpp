// kv_srf_kn.cpp: knot insertion, clamping and removal on surfaces.
//
// Every line of the grid along the edited direction holds one B-spline of
// the same knot vector; an edit computes each line's new points on plain
// arrays (the knot vector read once with its outermost knot repeated at
// each end, which the grid does not store) and then adds or unlinks one
// node per line.  All allocations happen before the first link changes.
#include "kv/construct/surface/kv_srf_kn.h"

#include <cmath>

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_srf_xtd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Changes a surface's knot vectors in place, one direction at a time; in_u picks the u or v links
// through the small accessors. A knot goes in through ins_open, which snaps the value and counts
// the copies present, and then insert_once, which relinks the grid and blends each line; ins_per
// adds the copying of wrapped columns and border knots. Clamping checks the ends, then hands the
// work to kv_srf_end_sweep. Removal starts from the node held in srf->node and tries the lines
// before it writes. Stored node i holds U[i + 1], node0 holds U[m], and point i sits on node m - 1
// + i.
int deg(const KV_SURFACE* srf, bool in_u)
{
    return in_u ? srf->mu : srf->mv;
}
int& spans(KV_SURFACE* srf, bool in_u)
{
    return in_u ? srf->nu : srf->nv;
}
// A kind of either sign adds one coordinate for the weight, stored at index dim.
int ncoord(const KV_SURFACE* srf)
{
    return srf->dim + (srf->ratu || srf->ratv ? 1 : 0);
}
// True only for nets stored as plain coordinates beside a weight, which must be multiplied out
// before they can be blended. A negative kind in either direction makes this false, as those
// values blend directly.
bool weighted_srf_kn(const KV_SURFACE* srf)
{
    return (srf->ratu > 0 || srf->ratv > 0) && srf->ratu >= 0 && srf->ratv >= 0;
}
KV_SNODE*& next_ref(KV_SNODE* x, bool in_u)
{
    return in_u ? x->unext : x->vnext;
}
KV_SNODE*& prev_ref(KV_SNODE* x, bool in_u)
{
    return in_u ? x->uprev : x->vprev;
}
KV_SNODE*& across_next_ref(KV_SNODE* x, bool in_u)
{
    return in_u ? x->vnext : x->unext;
}
KV_SNODE*& across_prev_ref(KV_SNODE* x, bool in_u)
{
    return in_u ? x->vprev : x->uprev;
}

// Walks back past node0, because a direction of degree m keeps m - 1 border nodes in front of it.
// The knot and line loops count from this corner.
KV_SNODE* grid_corner_srf_kn(KV_SURFACE* srf)
{
    KV_SNODE* x = srf->node0;
    while (x && x->uprev) x = x->uprev;
    while (x && x->vprev) x = x->vprev;
    return x;
}

// The domain runs from node0 to noden, not between the outermost nodes of the grid. The outputs
// are set only when true is returned.
bool domain(KV_SURFACE* srf, bool in_u, double* lo, double* hi)
{
    if (!srf || !srf->node0 || !srf->noden || !kv_sn_knot(srf->node0, in_u) ||
        !kv_sn_knot(srf->noden, in_u))
        return false;
    *lo = *kv_sn_knot(srf->node0, in_u);
    *hi = *kv_sn_knot(srf->noden, in_u);
    return true;
}

// The line's knot vector in the standard indexing: U[1 .. N] the stored
// knots from the grid's first line across, U[0] = U[1], U[N+1] = U[N].
bool read_knots(KV_SNODE* corner, bool in_u, int N, double* U)
{
    KV_SNODE* x = corner;
    // With degree 3 and one span N is 6, and U gets 8 entries, the 4 points plus the degree plus
    // 1. Callers must size U to N + 2.
    for (int i = 0; i < N; ++i, x = kv_sn_next(x, in_u)) {
        if (!x || !kv_sn_knot(x, in_u)) return false;
        U[i + 1] = *kv_sn_knot(x, in_u);
    }
    U[0] = U[1];
    U[N + 1] = U[N];
    return true;
}

// The npts points of a line from its node at index m - 1 on (homogeneous
// when weighted); false when a point is missing.  `skip` is left out.
bool load_line(KV_SNODE* first, bool in_u, int npts, int np, int dim, bool w, const KV_SNODE* skip,
               double* P)
{
    KV_SNODE* x = first;
    for (int i = 0; i < npts; ++i, x = kv_sn_next(x, in_u)) {
        // The skipped node is passed over without using up an index, so the points on both sides
        // of it stay consecutive in P.
        if (x == skip) x = kv_sn_next(x, in_u);
        if (!x || !x->Pw) return false;
        double* d = P + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) d[c] = x->Pw[c];
        // Plain coordinates become weight times coordinate, so the blend can be linear; store_line
        // divides again.
        if (w)
            for (int c = 0; c < dim; ++c) d[c] *= d[dim];
    }
    return true;
}

// Inverse of load_line: writes Q back onto consecutive nodes and divides by the weight when w is
// set. A zero weight divides by 1 instead, which leaves the coordinates as they are. The weight
// itself is stored unchanged.
void store_line(KV_SNODE* first, bool in_u, int npts, int np, int dim, bool w, const KV_SNODE* skip,
                const double* Q)
{
    KV_SNODE* x = first;
    for (int i = 0; i < npts && x; ++i, x = kv_sn_next(x, in_u)) {
        if (x == skip) x = kv_sn_next(x, in_u);
        if (!x || !x->Pw) return;
        const double* s = Q + static_cast<size_t>(i) * np;
        const double wt = w && s[dim] != 0.0 ? s[dim] : 1.0;
        for (int c = 0; c < dim; ++c) x->Pw[c] = w ? s[c] / wt : s[c];
        for (int c = dim; c < np; ++c) x->Pw[c] = s[c];
    }
}

// Counts the border lines too: they carry no points, but they need a new node as well to keep the
// grid rectangular.
int count_lines(KV_SNODE* corner, bool in_u)
{
    int L = 0;
    for (KV_SNODE* x = corner; x; x = kv_sn_across_next(x, in_u)) ++L;
    return L;
}

// Boehm's insertion of t once: a new node per line after the last node
// whose knot is not above t; its cell shared with that node's when equal.
bool insert_once(KV_SURFACE* srf, bool in_u, double t)
{
    const int m = deg(srf, in_u), n = spans(srf, in_u), np = ncoord(srf), dim = srf->dim;
    const int N = n + 2 * m - 1, npts = n + m;
    const bool w = weighted_srf_kn(srf);
    KV_SNODE* corner = grid_corner_srf_kn(srf);
    if (!corner) return false;
    KV_SCRATCH<128> ubuf(static_cast<size_t>(N) + 2);
    double* U = ubuf.data();
    if (!U || !read_knots(corner, in_u, N, U)) return false;
    // k ends as the last index whose knot is not above t, and s counts the exact copies of t. The
    // comparison is exact, which is why ins_open first snaps t to a nearby knot. For a cubic with
    // one span on [0, 1] and t 0.5, k is 3 and s is 0.
    int k = 1, s = 0;
    for (int i = 1; i <= N; ++i) {
        if (U[i] <= t) k = i;
        if (U[i] == t) ++s;
    }
    // U[m] is the start of the domain and U[n + m] its end, so this accepts only a t in a span of
    // the domain. It also puts the new node at index m or later, behind the first point of each
    // line.
    if (k < m || k > n + m - 1) return false;
    const int L = count_lines(corner, in_u);
    KV_SCRATCH<64, KV_SNODE*> nbuf(static_cast<size_t>(L));
    KV_SCRATCH<256> pbuf(static_cast<size_t>(npts + 1) * np * 2);
    KV_SNODE** X = nbuf.data();
    double* P = pbuf.data();
    if (!X || !P) return false;
    double* Q = P + static_cast<size_t>(npts + 1) * np;
    KV_SNODE* left0 = kv_sn_step(corner, k - 1, in_u);
    if (!left0) return false;
    // Copies of one knot share a cell along the run and across all lines. A value already present
    // must reuse that cell, because kv_srf_remove_knot finds the run by comparing cell addresses.
    const bool share = U[k] == t;
    double* cell = share ? kv_sn_knot(left0, in_u) : kv_node_new_knot(t);
    if (!cell) return false;
    // Nodes (and points on the lines that carry points), unlinked for now.
    int made = 0;
    KV_SNODE* ls = corner;
    KV_SNODE* left = left0;
    for (int l = 0; l < L;
         ++l, ls = kv_sn_across_next(ls, in_u), left = kv_sn_across_next(left, in_u)) {
        // The node at index m - 1 carries the line's first point, so it tells whether this is a
        // point line or a border line. Only point lines get storage for a new point.
        KV_SNODE* probe = kv_sn_step(ls, m - 1, in_u);
        double* Pw = nullptr;
        bool ok = probe && left;
        if (ok && probe->Pw) {
            Pw = static_cast<double*>(kv_alloc_array(static_cast<size_t>(np), sizeof(double)));
            ok = Pw != nullptr;
        }
        KV_SNODE* x = nullptr;
        if (ok) {
            double* other = kv_sn_knot(left, !in_u);
            x = in_u ? kv_bld_snode(nullptr, nullptr, nullptr, nullptr, Pw, cell, other)
                     : kv_bld_snode(nullptr, nullptr, nullptr, nullptr, Pw, other, cell);
        }
        // Nothing is linked yet, so undoing means freeing the nodes made so far and their points.
        // The cell is freed only if it was created here; a shared one still belongs to the grid.
        if (!x) {
            kv_free(&Pw, sizeof(double));
            for (int j = 0; j < made; ++j) {
                kv_free(&X[j]->Pw, sizeof(double));
                kv_free(&X[j], sizeof(KV_SNODE));
            }
            if (!share) kv_free(&cell, sizeof(double));
            return false;
        }
        X[made++] = x;
    }
    // Link, then recompute each line's points around the new node.
    left = left0;
    for (int l = 0; l < L; ++l, left = kv_sn_across_next(left, in_u)) {
        KV_SNODE* x = X[l];
        KV_SNODE* right = kv_sn_next(left, in_u);
        // The new nodes are chained across in the same order as the lines, so after this loop the
        // grid can be walked in both directions through them.
        next_ref(left, in_u) = x;
        prev_ref(x, in_u) = left;
        next_ref(x, in_u) = right;
        if (right) prev_ref(right, in_u) = x;
        if (l > 0) {
            across_prev_ref(x, in_u) = X[l - 1];
            across_next_ref(X[l - 1], in_u) = x;
        }
    }
    ls = corner;
    for (int l = 0; l < L; ++l, ls = kv_sn_across_next(ls, in_u)) {
        if (!X[l]->Pw) continue;
        KV_SNODE* first = kv_sn_step(ls, m - 1, in_u);
        // The new node is already linked but its point is not yet set, so it is skipped and P
        // receives the old points only.
        if (!load_line(first, in_u, npts, np, dim, w, X[l], P)) continue;
        // Points up to k - m stay, points from k - s + 1 on are old ones moved up by one, and the
        // m - s between are blends. In the cubic example with k 3, Q[0] is P[0], Q[4] is P[3], and
        // Q[1] to Q[3] are blended.
        for (int i = 0; i <= npts; ++i) {
            double* q = Q + static_cast<size_t>(i) * np;
            const double* a = P + static_cast<size_t>(i > 0 ? i - 1 : 0) * np;
            const double* b = P + static_cast<size_t>(i < npts ? i : npts - 1) * np;
            if (i <= k - m) {
                for (int c = 0; c < np; ++c) q[c] = b[c];
            } else if (i >= k - s + 1) {
                for (int c = 0; c < np; ++c) q[c] = a[c];
            } else {
                // The divisor cannot be zero: in this range U[i] lies below t and U[i + m] above
                // it. In the example each alpha is (0.5 - 0) / (1 - 0) = 0.5, so the new points
                // are midpoints.
                const double alpha = (t - U[i]) / (U[i + m] - U[i]);
                for (int c = 0; c < np; ++c) q[c] = (1.0 - alpha) * a[c] + alpha * b[c];
            }
        }
        store_line(first, in_u, npts + 1, np, dim, w, nullptr, Q);
    }
    ++spans(srf, in_u);
    return true;
}

// box false leaves the box to a caller that makes several edits in a row.
void after_edit(KV_SURFACE* srf, bool box = true)
{
    if (srf->stype == 103 || srf->stype == 104) srf->stype = 0;
    // The cached span may just have been split, so the cache returns to a node that is sure to be
    // valid.
    srf->node = srf->node0;
    kv_prop_free_all(&srf->props);
    if (box) kv_srf_set_box(srf);
}

int ins_open(double t, int mult, KV_SURFACE* srf, double tol, bool in_u, bool box = true)
{
    double lo = 0.0, hi = 0.0;
    if (!domain(srf, in_u, &lo, &hi)) return 0;
    const int m = deg(srf, in_u);
    const int cap = mult < m ? mult : m;
    if (cap < 1) return 0;
    // Written as a negated test so that a NaN parameter is refused too. Keeping t at least tol
    // from both ends also means the snapping below cannot land on a domain end.
    if (!(tol <= t - lo && tol <= hi - t)) return 0;
    const double vmin = *kv_sn_knot(srf->node0, !in_u);
    if (in_u)
        kv_srf_find_span(t, vmin, srf);
    else
        kv_srf_find_span(vmin, t, srf);
    KV_SNODE* sp = srf->node;
    KV_SNODE* nx = sp ? kv_sn_next(sp, in_u) : nullptr;
    if (!nx || !kv_sn_knot(sp, in_u) || !kv_sn_knot(nx, in_u)) return 0;
    const double ts = *kv_sn_knot(sp, in_u), te = *kv_sn_knot(nx, in_u);
    int s = 0;
    // Snaps t to the nearer span end when within tol and takes that knot's multiplicity. With tol
    // 0.01 and a span from 1 to 2, a t of 1.995 becomes exactly 2, while 1.5 stays and counts no
    // copies.
    if (t - ts >= tol) {
        if (te - t < tol) {
            t = te;
            s = kv_snode_knot_mult(nx, in_u ? 0 : 1);
        }
    } else {
        t = ts;
        s = kv_snode_knot_mult(sp, in_u ? 0 : 1);
    }
    // mult is the multiplicity wanted, not the number of copies to add. At degree 3, asking for 2
    // at a knot present once inserts one, and asking for 5 there inserts two.
    const int k = cap - s;
    if (k <= 0) return 0;
    int done = 0;
    while (done < k && insert_once(srf, in_u, t)) ++done;
    if (done > 0) after_edit(srf, box);
    // insert_once fails only when the heap does (t lies inside the domain).
    return done < k ? KV_SRF_INSERT_NO_MEMORY : done;
}

// Both nodes are first taken back to the grid's first line, so any node of a column will do. Only
// points are copied, and lines where either side has none are passed over.
void copy_column(KV_SNODE* from, KV_SNODE* to, bool in_u, int np)
{
    while (kv_sn_across_prev(from, in_u)) from = kv_sn_across_prev(from, in_u);
    while (kv_sn_across_prev(to, in_u)) to = kv_sn_across_prev(to, in_u);
    for (; from && to; from = kv_sn_across_next(from, in_u), to = kv_sn_across_next(to, in_u))
        if (from->Pw && to->Pw)
            for (int c = 0; c < np; ++c) to->Pw[c] = from->Pw[c];
}

int ins_per(double t, KV_SURFACE* srf, double tol, bool in_u)
{
    double lo = 0.0, hi = 0.0;
    if (!domain(srf, in_u, &lo, &hi)) return 0;
    const int p = deg(srf, in_u);
    if (spans(srf, in_u) < p) return 0;
    if (std::fabs(t - lo) < tol || std::fabs(t - hi) < tol) return 0;
    if (!(in_u ? kv_srf_periodic_u(srf) : kv_srf_periodic_v(srf))) return 0;
    // t is not wrapped into the domain by the period; a value outside it is refused.
    if (t < lo || t > hi) return 0;
    // The span holding t, counted in node steps from node0 (from 1).
    int j = 0, idx = 0;
    // Besides finding the span, this refuses a t near an existing knot, so ins_open has nothing to
    // snap to and inserts one copy at exactly t.
    for (KV_SNODE* x = srf->node0; x && x != srf->noden; x = kv_sn_next(x, in_u), ++idx) {
        if (std::fabs(*kv_sn_knot(x, in_u) - t) < tol) return 0;
        if (*kv_sn_knot(x, in_u) <= t) j = idx + 1;
    }
    if (j < 1) return 0;
    const int r = ins_open(t, 1, srf, tol, in_u);
    if (r != 1) return r;
    const int n1 = spans(srf, in_u), np = ncoord(srf);
    // The insertion has blended the points j to j + p - 1 steps from node0. With p 3, n1 6 and j 5
    // these are steps 5 to 7; steps 6 and 7 start at noden, so j - n1 + p = 2 columns are copied
    // from there onto node0 and the one after it.
    if (j > n1 - p) {
        for (int c = 0; c < j - n1 + p; ++c)
            copy_column(kv_sn_step(srf->noden, c, in_u), kv_sn_step(srf->node0, c, in_u), in_u, np);
    } else if (j < p) {
        for (int c = j; c < p; ++c)
            copy_column(kv_sn_step(srf->node0, c, in_u), kv_sn_step(srf->node0, c + n1, in_u), in_u,
                        np);
    }
    const double period = hi - lo;
    // There were at least p spans before the insertion and i stays below p, so the nodes read here
    // lie inside the domain. On a domain from 0 to 4, a last interior knot of 3.5 puts -0.5 just
    // before node0.
    for (int i = 1; i < p; ++i) {
        KV_SNODE* a = kv_sn_step(srf->node0, -i, in_u);
        KV_SNODE* b = kv_sn_step(srf->noden, -i, in_u);
        KV_SNODE* c = kv_sn_step(srf->noden, i, in_u);
        KV_SNODE* d = kv_sn_step(srf->node0, i, in_u);
        if (a && b) *kv_sn_knot(a, in_u) = *kv_sn_knot(b, in_u) - period;
        if (c && d) *kv_sn_knot(c, in_u) = *kv_sn_knot(d, in_u) + period;
    }
    // ins_open has already boxed the surface, but the columns copied since then may have changed
    // points.
    after_edit(srf);
    return 1;
}

void sub_dir(double a, double b, KV_SURFACE* srf, bool in_u)
{
    double lo = 0.0, hi = 0.0;
    if (!domain(srf, in_u, &lo, &hi)) return;
    const int m = deg(srf, in_u);
    const int d = in_u ? 0 : 1;
    double clamp = a;
    int s = 0;
    // At or before the domain start, the clamp falls on the start and counts the copies already
    // there, so a full run needs no sweep. Inside the domain s stays 0 and the sweep always runs.
    if (lo >= a) {
        clamp = lo;
        s = kv_snode_knot_mult(srf->node0, d);
    }
    if (m - s > 0) kv_srf_end_sweep(srf, in_u, 0, clamp);
    clamp = b;
    s = 0;
    if (hi <= b) {
        clamp = hi;
        s = kv_snode_knot_mult(srf->noden, d);
    }
    if (m - s > 0) kv_srf_end_sweep(srf, in_u, 1, clamp);
    kv_prop_free_all(&srf->props);
}

// Clamp-ends checks of one direction: 0, 2 (start) or 3 (end).
int clamp_check(KV_SURFACE* srf, bool in_u, int code, int* ms, int* me)
{
    const int m = deg(srf, in_u);
    const int d = in_u ? 0 : 1;
    *ms = *me = m;
    // With ms and me left at m, clamp_dir has nothing to do.
    if (code == -2) return 0;
    if (code == -1 || code == 0) {
        KV_SNODE* nb = srf->node0 ? kv_sn_next(srf->node0, in_u) : nullptr;
        if (!nb || !kv_sn_knot(nb, in_u)) return 2;
        *ms = kv_snode_knot_mult(srf->node0, d);
        if (*ms > m) return 2;
        // A short run needs an end span longer than kv_tol_rel. A run of full multiplicity m
        // passes whatever the span's length.
        if (*ms < m && !(*kv_sn_knot(nb, in_u) - *kv_sn_knot(srf->node0, in_u) > kv_tol_rel))
            return 2;
    }
    if (code == 0 || code == 1) {
        KV_SNODE* nb = srf->noden ? kv_sn_prev(srf->noden, in_u) : nullptr;
        if (!nb || !kv_sn_knot(nb, in_u)) return 3;
        *me = kv_snode_knot_mult(srf->noden, d);
        if (*me > m) return 3;
        if (*me < m && !(*kv_sn_knot(srf->noden, in_u) - *kv_sn_knot(nb, in_u) > kv_tol_rel))
            return 3;
    }
    return 0;
}

int clamp_dir(KV_SURFACE* srf, bool in_u, int code, int ms, int me)
{
    if (code == -2) return 0;
    const int m = deg(srf, in_u);
    if ((code == -1 || code == 0) && ms < m &&
        !kv_srf_end_sweep(srf, in_u, 0, *kv_sn_knot(srf->node0, in_u)))
        return 2;
    if ((code == 0 || code == 1) && me < m &&
        !kv_srf_end_sweep(srf, in_u, 1, *kv_sn_knot(srf->noden, in_u)))
        return 3;
    int& form = in_u ? srf->formu : srf->formv;
    if (form == 2) form = 1;
    return 0;
}

}  // namespace

int kv_srf_insert_knot(double t, int mult, KV_SURFACE* srf, int dir, double tol)
{
    if (!srf) return 0;
    if (dir == 0)
        return kv_srf_periodic_u(srf) ? kv_srf_ins_knot_per_u(t, srf, tol)
                                      : kv_srf_ins_knot_u(t, mult, srf, tol);
    return kv_srf_periodic_v(srf) ? kv_srf_ins_knot_per_v(t, srf, tol)
                                  : kv_srf_ins_knot_v(t, mult, srf, tol);
}

int kv_srf_ins_knot_u(double t, int mult, KV_SURFACE* srf, double tol)
{
    return ins_open(t, mult, srf, tol, true);
}

int kv_srf_ins_knot_v(double t, int mult, KV_SURFACE* srf, double tol)
{
    return ins_open(t, mult, srf, tol, false);
}

int kv_srf_ins_knot_per_u(double t, KV_SURFACE* srf, double tol)
{
    return ins_per(t, srf, tol, true);
}

int kv_srf_ins_knot_per_v(double t, KV_SURFACE* srf, double tol)
{
    return ins_per(t, srf, tol, false);
}

void kv_srf_insert_bs_knots(KV_SURFACE* srf, KV_SPLINE* bs, int dir)
{
    if (!srf || !bs || !bs->node0 || !bs->noden) return;
    // The box depends on the final net only: an open direction's insertions
    // box it once at the end instead of after every knot.
    const bool in_u = dir == 0;
    const bool open = !(in_u ? kv_srf_periodic_u(srf) : kv_srf_periodic_v(srf));
    bool edited = false;
    // A multiple knot is visited once per copy, but the first visit already raises it to the full
    // count, so in an open direction later visits add nothing. Null knot cells are passed over.
    for (KV_NODE* x = bs->node0->next; x && x != bs->noden; x = x->next) {
        if (!x->t) continue;
        // A result of KV_SRF_INSERT_NO_MEMORY also counts as an edit, since some knots may have
        // gone in before the heap failed and the box must cover that net.
        if (open)
            edited |= ins_open(*x->t, kv_node_mult(x), srf, kv_tol_rel, in_u, false) != 0;
        else
            kv_srf_insert_knot(*x->t, kv_node_mult(x), srf, dir, kv_tol_rel);
    }
    if (edited) kv_srf_set_box(srf);
}

void kv_srf_sub_u(double a, double b, KV_SURFACE* srf)
{
    sub_dir(a, b, srf, true);
}

void kv_srf_sub_v(double a, double b, KV_SURFACE* srf)
{
    sub_dir(a, b, srf, false);
}

int kv_srf_clamp_ends(KV_SURFACE* srf, int cu, int cv)
{
    if (!srf || srf->mu < 1 || srf->mv < 1 || cu < -2 || cu > 1 || cv < -2 || cv > 1) return 1;
    if (!srf->node0 || !srf->noden) return 1;
    int us = 0, ue = 0, vs = 0, ve = 0;
    // Both directions are checked before either is touched, so a refusal in v comes before u has
    // been clamped.
    int r = clamp_check(srf, true, cu, &us, &ue);
    if (r) return r;
    r = clamp_check(srf, false, cv, &vs, &ve);
    if (r) return r;
    r = clamp_dir(srf, true, cu, us, ue);
    if (!r) r = clamp_dir(srf, false, cv, vs, ve);
    kv_prop_free_all(&srf->props);
    kv_srf_set_box(srf);
    return r;
}

// Undoes one Boehm insertion: it solves the blends from the left and uses the last one as the
// check. For a cubic on [0, 1] with a single knot at 0.5, r is 4 and s is 1, so first is 1 and
// last is 3. When it gives -1 part of Q may already be written.
double kv_col_remove_knot(const double* P, int npts, const double* U, double t, int r, int s, int p,
                          int np, double* Q)
{
    const int first = r - p, last = r - s;
    if (!P || !U || !Q || first < 1 || last < first || last + 1 >= npts) return -1.0;
    for (int i = 0; i < first; ++i)
        for (int c = 0; c < np; ++c) Q[i * np + c] = P[i * np + c];
    KV_SCRATCH<8> cur(static_cast<size_t>(np));
    KV_SCRATCH<8> prv(static_cast<size_t>(np));
    double* q = cur.data();
    double* prev = prv.data();
    if (!q || !prev) return -1.0;
    for (int c = 0; c < np; ++c) prev[c] = P[(first - 1) * np + c];
    for (int i = first; i <= last; ++i) {
        const double den = U[i + p + 1] - U[i];
        const double a = den != 0.0 ? (t - U[i]) / den : 0.0;
        // Zero means t equals U[i], which cannot happen when r and s describe the run correctly;
        // the division below needs this test.
        if (a == 0.0) return -1.0;
        const double e = 1.0 / a;
        // Insertion gave P[i] = a * new[i] + (1 - a) * new[i - 1], and this solves it for new[i].
        // In the example a is 0.5 and e is 2, so the first result is 2 * P[1] - P[0].
        for (int c = 0; c < np; ++c) q[c] = e * P[i * np + c] + (1.0 - e) * prev[c];
        // The last solved point is not stored. It is compared with P[last + 1], which takes that
        // place in Q, and the difference is the removal error.
        if (i < last)
            for (int c = 0; c < np; ++c) Q[i * np + c] = q[c];
        for (int c = 0; c < np; ++c) prev[c] = q[c];
    }
    double err = 0.0;
    for (int c = 0; c < np; ++c) err += std::fabs(prev[c] - P[(last + 1) * np + c]);
    for (int i = last + 1; i < npts; ++i)
        for (int c = 0; c < np; ++c) Q[(i - 1) * np + c] = P[i * np + c];
    return err;
}

double kv_srf_remove_knot(KV_SURFACE* srf, int dir, int selector, int measure, int* err)
{
    if (err) *err = 0;
    auto fail = [err]() {
        if (err) *err = 1;
        return 0.0;
    };
    if (!srf || selector != -1 || !srf->node || !srf->node0 || !srf->noden) return fail();
    const bool in_u = dir == 0;
    KV_SNODE* held = srf->node;
    double* cell = kv_sn_knot(held, in_u);
    // Ends are recognised by cell address, not by value, so a node that shares its cell with node0
    // or noden is refused.
    if (!cell || cell == kv_sn_knot(srf->node0, in_u) || cell == kv_sn_knot(srf->noden, in_u))
        return fail();
    const int m = deg(srf, in_u), n = spans(srf, in_u), np = ncoord(srf), dim = srf->dim;
    const int N = n + 2 * m - 1, npts = n + m;
    const bool w = weighted_srf_kn(srf);
    KV_SNODE* corner = grid_corner_srf_kn(srf);
    if (!corner) return fail();
    KV_SCRATCH<128> ubuf(static_cast<size_t>(N) + 2);
    KV_SCRATCH<256> pbuf(static_cast<size_t>(npts) * np * 2);
    double* U = ubuf.data();
    double* P = pbuf.data();
    if (!U || !P || !read_knots(corner, in_u, N, U)) return fail();
    double* Q = P + static_cast<size_t>(npts) * np;
    // The run's first node on the grid's first line and its index.
    int c0 = 0;
    // Cells are shared across the lines, so the held node's run can be found on the first line
    // whichever line the held node is on.
    KV_SNODE* x = corner;
    while (x && kv_sn_knot(x, in_u) != cell) {
        x = kv_sn_next(x, in_u);
        ++c0;
    }
    if (!x) return fail();
    const int s = kv_snode_knot_mult(x, in_u ? 0 : 1);
    // Node c0 holds U[c0 + 1], so the last of the s copies is U[c0 + s].
    const int r = c0 + s;
    const double t = *cell;
    KV_SNODE* removed = x;  // its line across goes
    double worst = 0.0;
    KV_SNODE* ls = corner;
    // Lines whose points cannot be loaded make the whole edit fail first.
    for (; ls; ls = kv_sn_across_next(ls, in_u)) {
        KV_SNODE* first = kv_sn_step(ls, m - 1, in_u);
        // Border lines carry no points; they only lose a node further down.
        if (!first || !first->Pw) continue;
        if (!load_line(first, in_u, npts, np, dim, w, nullptr, P)) return fail();
        // For a weighted net P holds multiplied coordinates, so the error is measured on those.
        const double e = kv_col_remove_knot(P, npts, U, t, r, s, m, np, Q);
        if (e < 0.0) return fail();
        if (e > worst) worst = e;
    }
    // Up to here only scratch arrays were written, so measuring leaves the surface alone, and a
    // failure on any line comes before the first change.
    if (measure) return worst;
    for (ls = corner; ls; ls = kv_sn_across_next(ls, in_u)) {
        KV_SNODE* first = kv_sn_step(ls, m - 1, in_u);
        if (!first || !first->Pw) continue;
        load_line(first, in_u, npts, np, dim, w, nullptr, P);
        kv_col_remove_knot(P, npts, U, t, r, s, m, np, Q);
        // The removed node's point is dropped with it.
        KV_SNODE* gone = kv_sn_step(ls, c0, in_u);
        KV_SNODE* start = first == gone ? kv_sn_next(first, in_u) : first;
        // The grid is still linked as before, so the doomed node is skipped and the npts - 1 new
        // points land on the nodes that remain.
        store_line(start, in_u, npts - 1, np, dim, w, gone, Q);
    }
    // Read before the nodes are freed, because the held node may be on the line that goes.
    KV_SNODE* next_held = kv_sn_next(held, in_u);
    if (held == removed) held = next_held;
    // Unlink and free the line across through `removed`.
    while (kv_sn_across_prev(removed, in_u)) removed = kv_sn_across_prev(removed, in_u);
    for (KV_SNODE* y = removed; y;) {
        // The neighbours are read before y is freed. Links across need no repair, since the whole
        // line disappears.
        KV_SNODE* up = kv_sn_across_next(y, in_u);
        KV_SNODE* a = kv_sn_prev(y, in_u);
        KV_SNODE* b = kv_sn_next(y, in_u);
        if (a) next_ref(a, in_u) = b;
        if (b) prev_ref(b, in_u) = a;
        kv_free(&y->Pw, sizeof(double));
        kv_free(&y, sizeof(KV_SNODE));
        y = up;
    }
    // With more copies in the run the remaining nodes still use this cell, so it goes only with
    // the last one.
    if (s == 1) kv_free(&cell, sizeof(double));
    --spans(srf, in_u);
    srf->node = next_held ? next_held : srf->node0;
    (void)held;
    kv_prop_free_all(&srf->props);
    kv_srf_set_box(srf);
    return 0.0;
}

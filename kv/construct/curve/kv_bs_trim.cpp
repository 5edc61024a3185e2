// kv_bs_trim.cpp: end moves, extension to a point, Bezier end moves and
// coordinate changes.
//
// Moving the start to t: the first span's window (2m knots, m + 1 points)
// gets t inserted m times at its left (kv_bs_knot_shift); the first m points
// then describe the same polynomial with m start knots equal to t, so the
// m - 1 knot-only nodes and node0 take one shared double set to t.  The end
// is the mirror image.
#include "kv/construct/curve/kv_bs_trim.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr int kMaxEndDegree = 32;

// Stores count homogeneous points from P into the nodes from x on, in the
// spline's form.  An extrapolated rational end can need weights of zero or
// below, which the weight-beside storage cannot hold: the spline then
// becomes homogeneous.
void store(KV_SPLINE* bs, KV_NODE* x, const double* P, int count)
{
    const int dim = bs->dim, np = kv_bs_ncoord(bs);
    if (bs->rat == 1)
        for (int i = 0; i < count; ++i)
            if (!(P[static_cast<size_t>(i) * np + dim] > 0.0)) {
                kv_bs_to_homogeneous(bs);
                break;
            }
    for (int i = 0; i < count && x; ++i, x = x->next) {
        const double* src = P + static_cast<size_t>(i) * np;
        for (int c = 0; c < np; ++c) x->Pw[c] = src[c];
        if (bs->rat == 1 && src[dim] != 0.0)
            for (int c = 0; c < dim; ++c) x->Pw[c] = src[c] / src[dim];
    }
}

// The nodes beyond `end` (prev direction for the start, next for the end)
// take end's knot double; doubles no longer used are freed.
void share_end_knot(KV_NODE* end, bool forward)
{
    for (KV_NODE* x = forward ? end->next : end->prev; x; x = forward ? x->next : x->prev)
        kv_node_set_knot(x, end->t);
}

void finish(KV_SPLINE* bs)
{
    kv_prop_free_all(&bs->props);
    kv_bs_set_form(bs);
    kv_bs_set_box(bs);
}

int set_end_point(KV_SPLINE* S, const double* P, int end, double w)
{
    double* Pw = end ? kv_bs_last_cp(S) : S->node0->Pw;
    if (!Pw) return 0;
    const int dim = S->dim;
    for (int c = 0; c < dim; ++c) Pw[c] = S->rat == -1 ? P[c] * w : P[c];
    if (S->rat) Pw[dim] = w;
    return 1;
}

int bez_cut(KV_SPLINE* B, double s, bool start)
{
    if (!B || B->n != 1 || B->m < 1 || B->dim < 1 || !B->node0) return -1;
    const int m = B->m;
    KV_SCRATCH<34, double*> scratch(static_cast<size_t>(m) + 1);
    double** pts = scratch.data();
    if (!pts || !kv_bez_points(B, pts)) return -1;
    const bool euclid = B->rat == 1;
    kv_bs_to_homogeneous(B);
    const int np = kv_bs_ncoord(B);
    for (int i = 0; i < m; ++i) {
        if (start) {
            for (int j = 0; j < m - i; ++j)
                for (int c = 0; c < np; ++c) pts[j][c] = s * pts[j + 1][c] + (1.0 - s) * pts[j][c];
        } else {
            for (int j = m; j > i; --j)
                for (int c = 0; c < np; ++c) pts[j][c] = s * pts[j][c] + (1.0 - s) * pts[j - 1][c];
        }
    }
    bool positive = true;
    for (int i = 0; euclid && i <= m; ++i) positive = positive && pts[i][B->dim] > 0.0;
    // Weights of zero or below (an extrapolation) stay homogeneous.
    if (euclid && positive) kv_bs_to_euclidean(B);
    kv_prop_free_all(&B->props);
    kv_bs_set_box(B);
    return 0;
}

// The start (or end) of a one-span curve moved to t by a de Casteljau cut
// at t's fraction of the domain.
int bez_set_end(KV_SPLINE* B, double t, bool start)
{
    if (!kv_bs_has_frame(B) || B->n != 1) return -1;
    const double a = *B->node0->t, b = *B->noden->t;
    if (!(b != a)) return -1;
    if (bez_cut(B, (t - a) / (b - a), start) != 0) return -1;
    *(start ? B->node0->t : B->noden->t) = t;
    return 0;
}

}  // namespace

int kv_bs_trim_start(KV_SPLINE* S, double t)
{
    if (!kv_bs_has_frame(S)) return 0;
    if (S->m > kMaxEndDegree) return -2;
    KV_NODE* n0 = S->node0;
    KV_NODE* n1 = n0->next;
    if (!n1 || !n1->t || n1->t == n0->t || !(t < *n1->t - kv_tol_rel)) return 0;
    const int m = S->m, np = kv_bs_ncoord(S);
    KV_SCRATCH<256> work((static_cast<size_t>(m) + 1) * np + 2 * static_cast<size_t>(m));
    double* P = work.data();
    if (!P) return 0;
    double* K = P + (static_cast<size_t>(m) + 1) * np;
    if (!kv_bs_load_window(S, n0, P, K, true)) return 0;
    kv_bs_knot_shift(P, K, t, m, np);
    store(S, n0, P, m);
    share_end_knot(n0, false);
    *n0->t = t;
    finish(S);
    return 1;
}

int kv_bs_trim_end(KV_SPLINE* S, double t)
{
    if (!kv_bs_has_frame(S)) return 0;
    if (S->m > kMaxEndDegree) return -2;
    KV_NODE* nn = S->noden;
    KV_NODE* last = nn->prev;
    if (!last || !last->t || last->t == nn->t || !(t > *last->t + kv_tol_rel)) return 0;
    const int m = S->m, np = kv_bs_ncoord(S);
    KV_SCRATCH<256> work((static_cast<size_t>(m) + 1) * np + 2 * static_cast<size_t>(m));
    double* P = work.data();
    if (!P) return 0;
    double* K = P + (static_cast<size_t>(m) + 1) * np;
    if (!kv_bs_load_window(S, last, P, K, true)) return 0;
    kv_bs_knot_shift_end(P, K, t, m, np);
    store(S, nn, P + np, m);
    share_end_knot(nn, true);
    *nn->t = t;
    finish(S);
    return 1;
}

int kv_bs_trim(double t0, double t1, KV_SPLINE* S)
{
    if (!S) return 0;
    const int r = kv_bs_trim_start(S, t0);
    if (r < 0) return r;
    return kv_bs_trim_end(S, t1);
}

int kv_bs_extend_to_pt(KV_SPLINE* S, const double* P, int end)
{
    if (!kv_bs_has_frame(S) || !P) return 0;
    if (S->m > kMaxEndDegree) return -2;
    const int dim = S->dim;
    KV_SCRATCH<256> work(2 * static_cast<size_t>(dim));
    double* X = work.data();
    if (!X) return 0;
    double* D = X + dim;
    const double te = end ? *S->noden->t : *S->node0->t;
    const int r = end ? kv_eval1_1_left(te, S, X, D) : kv_eval1_1(te, S, X, D);
    const double speed = kv_v_len(D, dim);
    if (r < 0 || !(speed > 0.0)) return 0;
    double w = 1.0;
    if (S->rat) {
        const double* Pw = end ? kv_bs_last_cp(S) : S->node0->Pw;
        if (!Pw) return 0;
        w = Pw[dim];
    }
    const double step = kv_v_dist(X, P, dim) / speed;
    if (step > 0.0) {
        const double tn = end ? te + step : te - step;
        if ((end ? kv_bs_trim_end(S, tn) : kv_bs_trim_start(S, tn)) != 1) return 0;
        if (kv_bs_insert_knot(te, 1, S, kv_tol_rel) < 0) return 0;
    } else if (kv_bs_clamp_ends(S, end ? 1 : -1) != 0) {
        return 0;
    }
    if (!set_end_point(S, P, end, w)) return 0;
    finish(S);
    return 1;
}

int kv_bez_cut_start(KV_SPLINE* B, double s)
{
    return bez_cut(B, s, true);
}

int kv_bez_cut_end(KV_SPLINE* B, double s)
{
    return bez_cut(B, s, false);
}

int kv_bez_set_start(KV_SPLINE* B, double t)
{
    return bez_set_end(B, t, true);
}

int kv_bez_set_end(KV_SPLINE* B, double t)
{
    return bez_set_end(B, t, false);
}

// ---------------------------------------------------------------------------
// Coordinates.

namespace {

// The box of dim coordinates takes lo and hi (dim + 1 doubles each) as its
// corners, with x as the new last coordinate; a stale box stays stale.
void grow_box(KV_BOX* box, int dim, double x, double* lo, double* hi)
{
    for (int c = 0; c < dim; ++c) {
        lo[c] = box->min[c];
        hi[c] = box->max[c];
    }
    lo[dim] = hi[dim] = x;
    if (box->max[0] < box->min[0]) {
        lo[0] = 1.0;
        hi[0] = -1.0;
    }
    if (box->min != kv_box_inline_corners(box)) {
        kv_free(&box->min, sizeof(double) * static_cast<size_t>(dim));
        kv_free(&box->max, sizeof(double) * static_cast<size_t>(dim));
    }
    box->min = lo;
    box->max = hi;
}

// Coordinate k leaves a box of dim coordinates; nothing for null.
void drop_box_coord(KV_BOX* box, int dim, int k)
{
    if (!box) return;
    for (int c = k; c + 1 < dim; ++c) {
        box->min[c] = box->min[c + 1];
        box->max[c] = box->max[c + 1];
    }
}

}  // namespace

int kv_bs_add_dim(KV_SPLINE* bs, double x)
{
    if (!bs || bs->dim < 1 || !bs->node0) return -1;
    const int dim = bs->dim, np = kv_bs_ncoord(bs);
    int count = 0;
    for (KV_NODE* y = bs->node0; y; y = y->next)
        if (y->Pw) ++count;
    // Every new array first, so that a failure changes nothing.
    double** fresh =
        static_cast<double**>(kv_alloc_zero(static_cast<size_t>(count) + 2, sizeof(double*)));
    bool ok = fresh != nullptr;
    const size_t pw_bytes = sizeof(double) * (static_cast<size_t>(np) + 1);
    KV_BLOCK* blk = kv_block_new(kv_block_bytes(static_cast<size_t>(count), pw_bytes));
    for (int i = 0; ok && i < count + 2; ++i) {
        ok = (fresh[i] = static_cast<double*>(
                  i < count ? kv_block_alloc(blk, pw_bytes)
                            : kv_alloc_array(static_cast<size_t>(dim) + 1, sizeof(double)))) !=
             nullptr;
    }
    kv_block_done(&blk);  // the arrays hold it from here
    if (!ok) {
        for (int i = 0; fresh && i < count + 2; ++i) kv_free(&fresh[i], sizeof(double));
        kv_free(&fresh, sizeof(double*));
        return -1;
    }
    int i = 0;
    for (KV_NODE* y = bs->node0; y; y = y->next) {
        if (!y->Pw) continue;
        double* p = fresh[i++];
        for (int c = 0; c < dim; ++c) p[c] = y->Pw[c];
        // A homogeneous point carries the new coordinate times its weight.
        p[dim] = bs->rat == -1 ? x * y->Pw[dim] : x;
        if (bs->rat) p[dim + 1] = y->Pw[dim];
        kv_free(&y->Pw, sizeof(double) * static_cast<size_t>(np));
        y->Pw = p;
    }
    if (bs->box) {
        grow_box(bs->box, dim, x, fresh[count], fresh[count + 1]);
    } else {
        kv_free(&fresh[count], sizeof(double));
        kv_free(&fresh[count + 1], sizeof(double));
    }
    kv_free(&fresh, sizeof(double*));
    bs->dim = dim + 1;
    kv_prop_free_all(&bs->props);
    return 0;
}

int kv_bs_drop_dim(KV_SPLINE* bs, int k)
{
    if (!bs || bs->dim < 2 || k < 0 || k >= bs->dim) return -1;
    const int np = kv_bs_ncoord(bs);
    for (KV_NODE* y = bs->node0; y; y = y->next)
        if (y->Pw)
            for (int c = k; c + 1 < np; ++c) y->Pw[c] = y->Pw[c + 1];
    drop_box_coord(bs->box, bs->dim, k);
    bs->dim -= 1;
    kv_prop_free_all(&bs->props);
    return 0;
}

namespace {

template <class Fn> int each_member(KV_CURVE* crv, Fn fn)
{
    if (!crv || !crv->bs0) return -1;
    int result = 0;
    KV_SPLINE* x = crv->bs0;
    const int limit = crv->nbs > 0 ? crv->nbs : 1;
    for (int i = 0; i < limit && x; ++i, x = x->next) {
        if (fn(x) != 0) result = -1;
        if (x->next == crv->bs0) break;
    }
    return result;
}

}  // namespace

int kv_crv_add_dim(KV_CURVE* crv, double x)
{
    if (!crv || crv->dim < 1) return -1;
    const int dim = crv->dim;
    double* lo = nullptr;
    double* hi = nullptr;
    if (crv->box) {
        lo = static_cast<double*>(kv_alloc_array(static_cast<size_t>(dim) + 1, sizeof(double)));
        hi = static_cast<double*>(kv_alloc_array(static_cast<size_t>(dim) + 1, sizeof(double)));
        if (!lo || !hi) {
            kv_free(&lo, sizeof(double));
            kv_free(&hi, sizeof(double));
            return -1;
        }
    }
    // A member that cannot grow undoes the members that did (dropping needs
    // no memory), so the curve stays of one dimension.
    int grown = 0;
    bool failed = false;
    each_member(crv, [&](KV_SPLINE* bs) {
        if (failed) return 0;
        if (kv_bs_add_dim(bs, x) != 0) {
            failed = true;
            return -1;
        }
        ++grown;
        return 0;
    });
    if (failed) {
        KV_SPLINE* y = crv->bs0;
        for (int i = 0; i < grown && y; ++i, y = y->next) kv_bs_drop_dim(y, dim);
        kv_free(&lo, sizeof(double));
        kv_free(&hi, sizeof(double));
        return -1;
    }
    if (crv->box) grow_box(crv->box, dim, x, lo, hi);
    crv->dim = dim + 1;
    return 0;
}

int kv_crv_drop_dim(KV_CURVE* crv, int k)
{
    if (!crv || crv->dim < 2 || k < 0 || k >= crv->dim) return -1;
    const int r = each_member(crv, [k](KV_SPLINE* bs) { return kv_bs_drop_dim(bs, k); });
    drop_box_coord(crv->box, crv->dim, k);
    crv->dim -= 1;
    return r;
}

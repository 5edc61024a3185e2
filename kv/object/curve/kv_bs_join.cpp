// kv_bs_join.cpp: splitting and joining splines on their node lists.
//
// Split at t: with t a knot of full multiplicity m in a clamped spline, the
// last node of its run carries the curve point at t, and the list separates
// there: the left part keeps the run (its noden is the run's first node),
// the right part starts at a copy of that node with m - 1 new knot-only
// nodes in front.  Join is the inverse: the right part's start run is
// dropped and its list hung after the left part's last node.
#include "kv/object/curve/kv_bs_join.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline.h"

namespace {

bool box_valid(const KV_BOX* box)
{
    return box && !(box->max[0] < box->min[0]);
}

// The new start of a split's right part: a node carrying a copy of the
// point at the cut and m - 1 knot-only nodes before it, all sharing one new
// knot double.  Allocated completely before the spline is touched.
struct RightStart {
    KV_NODE* first = nullptr;  // leftmost knot-only node (or the start node)
    KV_NODE* start = nullptr;
    double* knot = nullptr;
    int np = 0;
    KV_BLOCK* blk = nullptr;

    bool make(int m, int ncoord, const double* point, double value)
    {
        np = ncoord;
        const size_t pw_bytes = sizeof(double) * static_cast<size_t>(np);
        blk = kv_block_new(kv_block_bytes(static_cast<size_t>(m), sizeof(KV_NODE)) +
                           kv_block_bytes(1, pw_bytes) + kv_block_bytes(1, sizeof(double)));
        knot = kv_node_new_knot_in(blk, value);
        double* Pw = static_cast<double*>(kv_block_alloc(blk, pw_bytes));
        if (!knot || !Pw) {
            kv_free(&Pw, sizeof(double) * static_cast<size_t>(np));
            return false;
        }
        for (int c = 0; c < np; ++c) Pw[c] = point[c];
        start = kv_bld_node_in(blk, nullptr, nullptr, Pw, knot);
        if (!start) {
            kv_free(&Pw, sizeof(double) * static_cast<size_t>(np));
            return false;
        }
        first = start;
        for (int i = 1; i < m; ++i) {
            KV_NODE* x = kv_bld_node_in(blk, first, nullptr, nullptr, knot);
            if (!x) return false;
            first = x;
        }
        return true;
    }

    ~RightStart()
    {
        if (first) {
            // Not handed over: free the chain and its one knot double.
            KV_NODE* x = first;
            while (x) {
                KV_NODE* next = x->next;
                kv_free(&x->Pw, sizeof(double) * static_cast<size_t>(np));
                kv_free(&x, sizeof(KV_NODE));
                x = next;
            }
            kv_free(&knot, sizeof(double));
        } else if (knot && !start) {
            kv_free(&knot, sizeof(double));
        }
        kv_block_done(&blk);
    }

    void handed_over()
    {
        first = start = nullptr;
        knot = nullptr;
    }
};

// Every distinct knot double of the list moved by delta.
void shift_knots(KV_SPLINE* bs, double delta)
{
    const double* last = nullptr;
    for (KV_NODE* x = kv_bs_first_node(bs); x; x = x->next) {
        if (x->t && x->t != last) *x->t += delta;
        last = x->t;
    }
}

}  // namespace

KV_SPLINE* kv_bs_split(KV_SPLINE* bs, double t, int* err)
{
    if (err) *err = 0;
    auto failed = [err]() -> KV_SPLINE* {
        if (err) *err = 1;
        return nullptr;
    };
    if (!kv_bs_has_frame(bs)) return failed();
    double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (std::fabs(t - t0) <= kv_tol_rel) t = t0;
    if (std::fabs(t - t1) <= kv_tol_rel) t = t1;
    if (bs->form == 2 && t1 > t0 && (t < t0 || t > t1)) t = kv_fold_periodic(t, t0, t1);
    if (!(t > t0)) return nullptr;
    if (t >= t1) return bs;
    const int m = bs->m;
    // Everything the cut needs is made before bs changes; an end to clamp
    // is clamped on a copy that replaces bs only once the knot is in.
    RightStart right;
    KV_SPLINE* left = kv_bs_new_linked(bs->dim, nullptr, nullptr, bs->ctype, m, 1, bs->rat, 0);
    // The right start's point is filled in once the cut's node is known.
    if (!left || !bs->node0->Pw || !right.make(m, kv_bs_ncoord(bs), bs->node0->Pw, t)) {
        kv_bs_free(&left);
        return failed();
    }
    KV_SPLINE* work = bs;
    if (bs->form == 2 || !kv_bs_clamped(bs)) {
        work = kv_bs_copy(bs, nullptr, nullptr);
        if (!work || kv_bs_clamp_ends(work, 0) != 0) {
            kv_bs_free(&work);
            kv_bs_free(&left);
            return failed();
        }
    }
    if (kv_bs_insert_knot(t, m, work, kv_tol_rel) < 0) {
        if (work != bs) kv_bs_free(&work);
        kv_bs_free(&left);
        return failed();
    }
    if (work != bs) kv_bs_replace(bs, &work);
    kv_prop_free_all(&bs->props);
    // The run of the cut: the first interior node at or above t (the
    // insertion may have snapped t to a knot within the tolerance).
    KV_NODE* run = bs->node0->next;
    int v = 1;
    while (run && run != bs->noden && run->t && *run->t < t - kv_tol_rel) {
        run = run->next;
        ++v;
    }
    KV_NODE* last = run;
    bool ok = run && run != bs->noden && run->t && std::fabs(*run->t - t) <= kv_tol_rel;
    for (int i = 1; ok && i < m; ++i) {
        last = last->next;
        ok = last && last->t == run->t;
    }
    if (!ok || !last->Pw || !last->next || last->next->t == run->t) {
        kv_bs_free(&left);
        return failed();
    }
    for (int c = 0; c < right.np; ++c) right.start->Pw[c] = last->Pw[c];
    *right.knot = *run->t;
    left->n = v;
    left->next = bs;
    left->prev = bs->prev;
    bs->prev->next = left;
    bs->prev = left;
    // Cut the list after the run and hang the new start in front of the rest.
    KV_NODE* after = last->next;
    last->next = nullptr;
    right.start->next = after;
    after->prev = right.start;
    left->node0 = bs->node0;
    left->node = bs->node0;
    left->noden = run;
    bs->node0 = right.start;
    bs->node = right.start;
    bs->n = bs->n - v - (m - 1);
    right.handed_over();
    left->form = 0;
    bs->form = 0;
    kv_bs_set_form(left);
    kv_bs_set_form(bs);
    kv_bs_set_box(left);
    kv_bs_set_box(bs);
    return left;
}

int kv_bs_join(KV_SPLINE* a, KV_SPLINE** pb)
{
    if (!a || !pb || !*pb || a == *pb) return -2;
    KV_SPLINE* b = *pb;
    if (!kv_bs_has_frame(a) || !kv_bs_has_frame(b) || a->dim != b->dim || a->m != b->m ||
        a->rat != b->rat)
        return -2;
    // The splice needs the joint as a run of full multiplicity on both sides.
    if (kv_bs_clamp_ends(a, 1) != 0 || kv_bs_clamp_ends(b, -1) != 0) return -2;
    const int m = a->m, dim = a->dim;
    const double end = *a->noden->t;
    const double delta = end - *b->node0->t;
    if (std::fabs(delta) > kv_tol_rel)
        shift_knots(b, delta);
    else
        *b->node0->t = end;
    KV_NODE* a_last = kv_bs_find_last_node(a);
    KV_NODE* b_keep = b->node0->next;
    if (!a_last || !a_last->Pw || !b_keep || !b->node0->Pw) return -2;
    if (a->rat) {
        const double wa = a_last->Pw[dim], wb = b->node0->Pw[dim];
        if (wa != wb && wb != 0.0) {
            const double f = wa / wb;
            for (KV_NODE* x = b->node0; x; x = x->next) {
                if (!x->Pw) continue;
                if (b->rat == 1)
                    x->Pw[dim] *= f;
                else
                    for (int c = 0; c <= dim; ++c) x->Pw[c] *= f;
            }
        }
    }
    // Drop b's start run; kept nodes that shared its double take a's.
    double* b_start = b->node0->t;
    for (KV_NODE* x = b_keep; x && x->t == b_start; x = x->next) x->t = a->noden->t;
    b_keep->prev = nullptr;
    b->node0->next = nullptr;
    KV_NODE* drop = b->node0;
    kv_node_list_free(&drop, kv_bs_ncoord(b));
    a_last->next = b_keep;
    b_keep->prev = a_last;
    a->noden = b->noden;
    a->n += m + b->n - 1;
    if (box_valid(a->box) && box_valid(b->box))
        kv_box_union(a->box, b->box, a->box, dim);
    else
        kv_bs_set_box(a);
    b->node0 = b->noden = b->node = nullptr;
    KV_OB* ob = b;
    kv_delete(&ob);
    *pb = nullptr;
    a->ctype = KV_BS_GENERAL;
    kv_prop_free_all(&a->props);
    double local[32];
    double* ends =
        dim <= 16
            ? local
            : static_cast<double*>(kv_alloc_array(2 * static_cast<size_t>(dim), sizeof(double)));
    if (ends) {
        if (kv_bs_end_pt(a, 0, ends) == 0 && kv_bs_end_pt(a, 1, ends + dim) == 0 &&
            kv_v_same_dist2(ends, ends + dim, kv_tol_tiny, dim))
            a->form = 1;
        if (ends != local) kv_free(&ends, 2 * static_cast<size_t>(dim) * sizeof(double));
    }
    return a->form;
}

int kv_bs_try_join(KV_SPLINE* a, KV_SPLINE** pb)
{
    if (!a || !pb || !*pb) return -2;
    KV_SPLINE* b = *pb;
    if (a->dim != b->dim || a->dim < 1 || a->form != 0 || b->form != 0) return -2;
    const int dim = a->dim;
    double local[32];
    double* ends =
        dim <= 16
            ? local
            : static_cast<double*>(kv_alloc_array(2 * static_cast<size_t>(dim), sizeof(double)));
    if (!ends) return -2;
    const bool meet = kv_bs_end_pt(a, 1, ends) == 0 && kv_bs_end_pt(b, 0, ends + dim) == 0 &&
                      kv_v_same_dist2(ends, ends + dim, kv_tol_tiny, dim);
    if (ends != local) kv_free(&ends, 2 * static_cast<size_t>(dim) * sizeof(double));
    if (!meet) return -2;
    if (a->m != b->m || a->rat != b->rat) return -1;
    return kv_bs_join(a, pb);
}

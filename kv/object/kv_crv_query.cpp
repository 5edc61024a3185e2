// kv_crv_query.cpp: closure, clamping and Bezier-form queries.
#include "kv/object/kv_crv_query.h"

#include <cmath>

#include "kv/build/kv_bs_end.h"
#include "kv/build/kv_vtol.h"
#include "kv/eval/kv_node.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_ob.h"

namespace {

// Tells whether a curve closes on itself and whether a spline's ends are clamped or it is in
// Bezier form, mostly by walking the node chain outward from node0 and noden. kv_q_closed tries
// kv_bs_periodic_data first and otherwise computes both end points and compares them.
// kv_bs_is_bezier falls back on kv_bs_clamped, which asks kv_bs_end_clamped about each end. The
// walks stop at a null link, and a chain too short for a test gives 0.
KV_NODE* forward(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i)
        node = node->next;
    return node;
}

KV_NODE* backward(KV_NODE* node, int count)
{
    for (int i = 0; i < count && node; ++i)
        node = node->prev;
    return node;
}

// Compares squares to avoid the root: a difference of (3, 4) gives s = 25 and just passes dtol =
// 5. A null point or a NaN coordinate never meets anything.
bool points_meet(const double* a, const double* b, int np, double dtol)
{
    if (!a || !b)
        return false;
    double s = 0.0;
    for (int c = 0; c < np; ++c) {
        const double d = a[c] - b[c];
        s += d * d;
    }
    return s <= dtol * dtol;
}

}  // namespace

int kv_bs_periodic_data(KV_SPLINE* bs, double ptol, double dtol)
{
    if (!bs || bs->m <= 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return 0;
    const double p = ptol > 0.0 ? ptol : 0.0;
    const int np = kv_bs_ncoord(bs);
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!points_meet(bs->noden->Pw, bs->node0->Pw, np, dtol))
        return 0;
    // Compares the neighbours of both ends as offsets from t0 and t1. With t0 = 0 and t1 = 10, a
    // knot at 1 after the start needs one at 11 after the end, and one at -2 before the start
    // needs one at 8.
    for (int k = 1; k < bs->m; ++k) {
        KV_NODE* an = forward(bs->noden, k);
        KV_NODE* a0 = forward(bs->node0, k);
        KV_NODE* bn = backward(bs->noden, k);
        KV_NODE* b0 = backward(bs->node0, k);
        if (!an || !a0 || !bn || !b0 || !an->t || !a0->t || !bn->t || !b0->t)
            return 0;
        // Written as a negated <= so that a NaN knot is refused as well.
        if (!(std::fabs((*an->t - t1) - (*a0->t - t0)) <= p))
            return 0;
        if (!(std::fabs((t0 - *b0->t) - (t1 - *bn->t)) <= p))
            return 0;
        if (!points_meet(an->Pw, a0->Pw, np, dtol))
            return 0;
    }
    return 1;
}

int kv_q_closed(KV_OB* ob, double ptol, double dtol)
{
    if (!ob)
        return 0;
    int dim;
    double a[KV_MAX_STREAM_DIM], b[KV_MAX_STREAM_DIM];
    double* pa = a;
    double* pb = b;
    if (ob->rec == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
        dim = bs->dim;
        if (dim < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
            return 0;
        if (kv_bs_periodic_data(bs, ptol, dtol))
            return 2;
    } else {
        dim = kv_dim(ob);
        if (dim < 1 || !kv_is_a(ob->rec, KV_POB1_ID))
            return 0;
    }
    // One block holds both points, with pb starting dim values in, so freeing pa releases both.
    // The size given to kv_free must match this one.
    if (dim > KV_MAX_STREAM_DIM) {
        pa = static_cast<double*>(kv_alloc_array(2 * static_cast<size_t>(dim), sizeof(double)));
        if (!pa)
            return 0;
        pb = pa + dim;
    }
    bool ok;
    if (ob->rec == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
        ok = kv_bs_end_euclid(bs, 0, pa) == 0 && kv_bs_end_euclid(bs, 1, pb) == 0;
    } else {
        // Other curves through their class: the end is taken from the left
        // so that a closed object does not wrap round to its start.
        KV_CLASS* c = kv_get_class(ob->rec);
        double dom[2];
        ok = c && c->domain && c->eval.one && c->domain(ob, dom) == 0;
        if (ok) {
            double* P0[1] = {pa};
            double* P1[1] = {pb};
            // Side -1 matters for a KV_CURVE with several members: curve_eval with side 1 at the
            // end of a closed curve moves to the start, and the start would be compared with
            // itself.
            ok = c->eval.one(dom[0], ob, 1, 0, P0) >= 0 && c->eval.one(dom[1], ob, -1, 0, P1) >= 0;
        }
    }
    int result = 0;
    if (ok) {
        if (dtol > 0.0)
            result = points_meet(pa, pb, dim, dtol) ? 1 : 0;
        else
            result = kv_v_same_rel(pa, pb, dim);
    }
    if (pa != a)
        kv_free(&pa, 2 * static_cast<size_t>(dim) * sizeof(double));
    return result;
}

// Compares the addresses in ->t, not the knot values: nodes count as one multiple knot only when
// they share the same storage. With m = 4, the end node and the next 3 outward must share it.
int kv_bs_end_clamped(KV_SPLINE* bs, int end)
{
    if (!bs)
        return 0;
    if (bs->m == 1)
        return 1;
    KV_NODE* e = end ? bs->noden : bs->node0;
    if (!e || !e->t)
        return 0;
    KV_NODE* x = e;
    for (int i = 1; i < bs->m; ++i) {
        x = end ? x->next : x->prev;
        if (!x || x->t != e->t)
            return 0;
    }
    return 1;
}

int kv_bs_clamped(KV_SPLINE* bs)
{
    return kv_bs_end_clamped(bs, 0) && kv_bs_end_clamped(bs, 1) ? 1 : 0;
}

int kv_bs_is_bezier(KV_SPLINE* bs)
{
    if (!bs || bs->n != 1)
        return 0;
    if (bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01)
        return 0;
    // These types settle the answer without a look at the knots; only the remaining types need
    // both ends clamped.
    if (bs->ctype == KV_BS_BEZIER || bs->ctype == KV_BS_BEZIER01)
        return 1;
    return kv_bs_clamped(bs);
}

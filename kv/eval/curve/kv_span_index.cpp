// kv_span_index.cpp: bisection over a spline's span start knots.
#include "kv/eval/curve/kv_span_index.h"

#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"

namespace {

// Lists the start knots of the non-empty spans in ascending order and caches them as a property of
// bs. Null when the node list does not fit bs->n or its knots decrease, as bisection would then
// give wrong spans.
KV_SPAN_INDEX* build(KV_SPLINE* bs)
{
    const KV_NODE* end = bs->noden;
    // Count first: spans of non-zero length from node0 to noden.
    int count = 0;
    int steps = 0;
    for (KV_NODE* x = bs->node0; x != end; x = x->next, ++steps) {
        // The step limit ends the walk when noden is not reached within n steps, for instance on a
        // list that loops.
        if (!x || !x->t || !x->next || !x->next->t || steps > bs->n) return nullptr;
        if (*x->next->t < *x->t) return nullptr;
        // Nodes of a multiple knot may share one t, so the pointers are compared before the
        // values. Knots 0, 0, 1, 1, 2 count two spans.
        if (x->next->t != x->t && *x->next->t > *x->t) ++count;
    }
    if (count < 1 || steps != bs->n) return nullptr;
    // Record, knots and node pointers share one block, so the plain kv_free in kv_prop_free_data
    // releases all of it.
    const size_t bytes = sizeof(KV_SPAN_INDEX) + static_cast<size_t>(count) * sizeof(double) +
                         static_cast<size_t>(count) * sizeof(KV_NODE*);
    KV_SPAN_INDEX* idx = static_cast<KV_SPAN_INDEX*>(kv_alloc(bytes));
    if (!idx) return nullptr;
    // The span count and both end nodes are kept so that kv_bs_span_lookup can notice a changed
    // spline cheaply.
    idx->n = bs->n;
    idx->count = count;
    idx->node0 = bs->node0;
    idx->noden = bs->noden;
    idx->t = reinterpret_cast<double*>(idx + 1);
    idx->node = reinterpret_cast<KV_NODE**>(idx->t + count);
    int i = 0;
    for (KV_NODE* x = bs->node0; x != end; x = x->next)
        if (x->next->t != x->t && *x->next->t > *x->t) {
            idx->t[i] = *x->t;
            idx->node[i] = x;
            ++i;
        }
    // When the push fails the list has not taken the block, so it is freed here.
    if (kv_prop_set(&bs->props, idx, KV_PROP_SPAN_INDEX, static_cast<int>(bytes), 0) != 1) {
        kv_free(&idx, bytes);
        return nullptr;
    }
    return idx;
}

}  // namespace

KV_NODE* kv_bs_span_lookup(KV_SPLINE* bs, double x)
{
    if (!bs || bs->n < KV_SPAN_INDEX_MIN || !bs->node0 || !bs->noden) return nullptr;
    KV_SPAN_INDEX* idx = static_cast<KV_SPAN_INDEX*>(kv_prop_get(&bs->props, KV_PROP_SPAN_INDEX));
    if (idx && (idx->n != bs->n || idx->node0 != bs->node0 || idx->noden != bs->noden)) {
        kv_bs_span_index_drop(bs);
        idx = nullptr;
    }
    if (!idx && !(idx = build(bs))) return nullptr;
    // The last start knot not above x.
    int lo = 0, hi = idx->count;  // idx->t[lo] <= x < idx->t[hi] (hi: domain end)
    // Written as a negation so that a NaN is turned away along with parameters before the domain.
    if (!(x >= idx->t[0])) return nullptr;
    // With start knots 0, 1, 2, 5 and x = 2.5, lo and hi go from 0, 4 to 2, 4 to 2, 3, and the
    // span starting at 2 is chosen.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (idx->t[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    // The node is checked against its current knots, since a knot can change while n and the end
    // nodes stay the same. The bisection sets no upper bound on x, so a parameter at or past the
    // domain end is also refused here.
    KV_NODE* s = idx->node[lo];
    // The live knots must agree, or the index is stale.
    if (!s->t || !s->next || !s->next->t || s->next->t == s->t || !(*s->t <= x) ||
        !(x < *s->next->t) || *s->t != idx->t[lo]) {
        kv_bs_span_index_drop(bs);
        return nullptr;
    }
    return s;
}

void kv_bs_span_index_drop(KV_SPLINE* bs)
{
    if (!bs || !bs->props) return;
    // Detaching the entry before freeing its data keeps the list from ever pointing to a released
    // index.
    void* data = kv_prop_take(&bs->props, KV_PROP_SPAN_INDEX);
    if (data) kv_prop_free_data(&data, KV_PROP_SPAN_INDEX, 0);
}

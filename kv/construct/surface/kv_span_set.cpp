// kv_span_set.cpp: the joint bisection of span elements.  Every element of a
// set is split at the middle of its span; while the halves all fit (and the
// depth is below the cap) they are finished in order, else each half set is
// subdivided again, the first before the second, so that segments come out
// in increasing parameter order.
#include "kv/construct/surface/kv_span_set.h"

#include <initializer_list>

#include "kv/object/base/kv_alloc.h"

namespace {

constexpr int kMaxDepth = 8;  // 2^(8 + 1) = 512 segments at most

int op_of(KV_SPAN_SET* set, int i, int op, KV_SPAN_EL** a = nullptr, KV_SPAN_EL** b = nullptr)
{
    KV_SPAN_EL* el = set->el[i];
    return el->op(op, set, i, a, b);
}

int subdivide(KV_SPAN_SET* set, int depth)
{
    const int n = set->count;
    KV_SPAN_SET* h1 = kv_span_set_new(n);
    KV_SPAN_SET* h2 = kv_span_set_new(n);
    int rc = h1 && h2 ? 0 : -1;
    bool fit = true;
    for (int i = 0; rc == 0 && i < n; ++i) {
        KV_SPAN_EL* a = nullptr;
        KV_SPAN_EL* b = nullptr;
        const int split = op_of(set, i, KV_SPLIT_SPAN, &a, &b);
        kv_span_set_put(h1, i, a);
        kv_span_set_put(h2, i, b);
        if (split != 1 || !a || !b) {
            rc = -1;
            break;
        }
        if (op_of(h1, i, KV_MIDDLE_SPAN) != 1 || op_of(h2, i, KV_MIDDLE_SPAN) != 1) {
            rc = -1;
            break;
        }
        for (KV_SPAN_SET* h : {h1, h2}) {
            if (!fit || depth >= kMaxDepth) break;
            const int f = op_of(h, i, KV_FITNESS_OF_SPAN);
            if (f < 0) rc = -1;
            fit = f == 1;
        }
    }
    if (rc == 0 && !fit) {
        rc = subdivide(h1, depth + 1);
        if (rc == 0) rc = subdivide(h2, depth + 1);
    } else if (rc == 0) {
        for (int i = 0; rc == 0 && i < n; ++i) {
            if (op_of(h1, i, KV_FINISH_SPAN) != 1 || op_of(h2, i, KV_FINISH_SPAN) != 1) rc = -1;
        }
    }
    kv_span_set_free(&h1);
    kv_span_set_free(&h2);
    return rc;
}

}  // namespace

KV_SPAN_SET* kv_span_set_new(int count)
{
    if (count < 1) return nullptr;
    KV_SPAN_SET* set = static_cast<KV_SPAN_SET*>(kv_alloc_zero(1, sizeof(KV_SPAN_SET)));
    if (!set) return nullptr;
    set->el = static_cast<KV_SPAN_EL**>(kv_alloc_zero(count, sizeof(KV_SPAN_EL*)));
    if (!set->el) {
        kv_free(&set, sizeof(KV_SPAN_SET));
        return nullptr;
    }
    set->count = count;
    return set;
}

void kv_span_set_put(KV_SPAN_SET* set, int index, KV_SPAN_EL* el)
{
    if (!set) return;
    if (index < 0) index = 0;
    if (index < set->count) set->el[index] = el;
}

int kv_span_set_run(KV_SPAN_SET* set)
{
    if (!set) return -1;
    for (int i = 0; i < set->count; ++i) {
        if (!set->el[i]) return -1;
    }
    for (int i = 0; i < set->count; ++i) {
        if (op_of(set, i, KV_MIDDLE_SPAN) != 1) return -1;
    }
    return subdivide(set, 0);
}

void kv_span_set_free(KV_SPAN_SET** set)
{
    if (!set || !*set) return;
    KV_SPAN_SET* s = *set;
    for (int i = 0; i < s->count; ++i) {
        if (s->el[i]) op_of(s, i, KV_DELETE_SPAN);
        s->el[i] = nullptr;
    }
    kv_free(&s->el, s->count * sizeof(KV_SPAN_EL*));
    kv_free(set, sizeof(KV_SPAN_SET));
}

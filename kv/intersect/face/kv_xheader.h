// kv_xheader.h: what the five intersection header classes share: the slots
// every header answers alike (their records are kv_ob_class records, so
// the geometric slots stay empty and kv_dim and the box answer -1 or null)
// and the ring walks of their result records.
#pragma once

#include "kv/intersect/kv_ring_owner.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_node_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/kv_types.h"

// Slots the headers share: no stream form, no neighbours, no owner.
struct KvXheaderSlots {
    static int read(void*, KV_OB*) { return -2; }
    static int write(KV_OB*, void*) { return -2; }
    static KV_OB* next(KV_OB*) { return nullptr; }
    static KV_OB* prev(KV_OB*) { return nullptr; }
    static KV_OB* owner(KV_OB*) { return nullptr; }
    static KV_OB* component(KV_OB*, int) { return nullptr; }
};

inline KV_CLASS** kv_register_xheader(KV_CLASS** table, int id, KV_CLASS* c)
{
    c->parent = KV_OB_ID;
    table[id] = c;
    return table;
}

// Every link of the ring from first agrees both ways (an empty ring does).
template <class T> bool kv_ring_links_ok(T* first)
{
    int n = 0;
    for (T* m = first; m;) {
        if (++n > KV_MAX_STREAM_COUNT) return false;
        if (!m->next || !m->prev || m->next->prev != m || m->prev->next != m) return false;
        m = m->next;
        if (m == first) return true;
    }
    return true;
}

// Walks two rings in step from their heads while op(a, b) gives 0; then 0
// when both came back (or ended) together, `differ` when one has more
// members; op's first non-zero result otherwise.
template <class T, class Op> int kv_rings_in_step(T* a, T* b, int differ, Op op)
{
    T* x = a;
    T* y = b;
    for (int n = 0; x && y && n < KV_MAX_STREAM_COUNT; ++n) {
        if (int r = op(x, y)) return r;
        x = x->next == a ? nullptr : x->next;
        y = y->next == b ? nullptr : y->next;
    }
    return (x == nullptr) == (y == nullptr) ? 0 : differ;
}

// A temporary point of dim coordinates drawn at each place, then cleared
// and deleted: its array is borrowed.  -1 when it cannot be made.
class KvDrawPoint {
public:
    explicit KvDrawPoint(int dim);
    ~KvDrawPoint();
    KvDrawPoint(const KvDrawPoint&) = delete;
    KvDrawPoint& operator=(const KvDrawPoint&) = delete;
    bool ok() const { return pt_ != nullptr; }
    // kv_draw of the point at p (dim doubles).
    int draw(double* p);

private:
    KV_POINT* pt_;
    int dim_;
};

// Not equal under kv_v_same_rel over n coordinates.
int kv_differ_rel(const double* a, const double* b, int n);

// A copy of every record of the ring (plain records, copied byte for byte
// and relinked), in order, in *out: true; false when the heap failed, with
// nothing left allocated and *out null.
template <class T> bool kv_ring_dup(T* first, T** out)
{
    *out = nullptr;
    const int failed = kv_ring_each(first, [out](T* p) {
        T* q = static_cast<T*>(kv_alloc(sizeof(T)));
        if (!q) return 1;
        *q = *p;
        kv_ring_push(out, q);
        return 0;
    });
    if (failed) kv_ring_free(out, [](T* p) { kv_free(&p, sizeof(T)); });
    return !failed;
}

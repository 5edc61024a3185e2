// kv_ring.h: walks over the member rings of the topology records (faces of
// a shell, shells of a part, parts of an assembly).  A member type has
// next, prev and owner.
#pragma once

#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"

// The i-th member from first: along next for i > 0, along prev for i < 0;
// null when the walk meets a null link.
template <class T> T* kv_ring_member(T* first, int i)
{
    for (; first && i > 0; --i) first = first->next;
    for (; first && i < 0; ++i) first = first->prev;
    return first;
}

// The members along next from first until first comes back, a null link is
// met or the stream's count limit is passed.
template <class T> int kv_ring_count(T* first)
{
    int n = 0;
    for (T* m = first; m && n < KV_MAX_STREAM_COUNT;) {
        ++n;
        m = m->next;
        if (m == first) break;
    }
    return n;
}

// 1 when the ring from first closes along next (an empty ring closes).
template <class T> bool kv_ring_closes(T* first)
{
    int n = 0;
    for (T* m = first; m;) {
        if (++n > KV_MAX_STREAM_COUNT) return false;
        m = m->next;
        if (!m) return false;
        if (m == first) return true;
    }
    return true;
}

// op on each member in ring order; a non-zero result of op stops the walk
// and is returned.
template <class T, class Op> int kv_ring_each(T* first, Op op)
{
    int n = 0;
    for (T* m = first; m && n < KV_MAX_STREAM_COUNT; ++n) {
        T* next = m->next;
        if (int r = op(m)) return r;
        if (next == first) break;
        m = next;
    }
    return 0;
}

// Links a free node at the end of the ring *first (its first node when the
// ring is empty).
template <class T> void kv_ring_push(T** first, T* m)
{
    if (!*first) {
        *first = m->next = m->prev = m;
        return;
    }
    T* last = (*first)->prev;
    m->prev = last;
    m->next = *first;
    last->next = m;
    (*first)->prev = m;
}

// Puts a free member at the end of the ring *first (its first member when
// the ring is empty) with the owner.
template <class T, class O> void kv_ring_append(T** first, T* m, O* owner)
{
    m->owner = owner;
    kv_ring_push(first, m);
}

// Deletes a ring of members from first: the ring is broken first, then
// each member is unlinked, loses its owner and is deleted.  -1 when a
// delete failed.
template <class T> int kv_ring_delete(T* first)
{
    int result = 0;
    if (first && first->prev) first->prev->next = nullptr;
    T* m = first;
    while (m) {
        T* next = m->next != first ? m->next : nullptr;
        m->next = m->prev = nullptr;
        m->owner = nullptr;
        KV_OB* o = m;
        if (kv_delete(&o) != 0) result = -1;
        m = next;
    }
    return result;
}

// Draws every member in ring order; -1 when a draw failed, the ring broke
// or is empty.
template <class T> int kv_ring_draw(T* first)
{
    if (!first || !kv_ring_closes(first)) return -1;
    int result = 0;
    kv_ring_each(first, [&](T* m) {
        if (kv_draw(m) < 0) result = -1;
        return 0;
    });
    return result;
}

// A geometric operation on every member; -1 when one failed, the ring broke
// or is empty.
template <class T, class Op> int kv_ring_apply(T* first, Op op)
{
    if (!first || !kv_ring_closes(first)) return -1;
    int result = 0;
    kv_ring_each(first, [&](T* m) {
        if (op(m) != 0) result = -1;
        return 0;
    });
    return result;
}

// kv_mesh_impl.h: what the four mesh class files share: record sizes, the
// back-reference arrays and the direction of an edge within a face.
#pragma once

#include <cstddef>

#include "kv/object/kv_types.h"

// A free vertex is allocated without its source object and parameters,
// the last two fields of the record (no padding among 8-byte fields).
constexpr size_t KV_MVERT_SHORT_SIZE = sizeof(KV_MESHVERTEX) - sizeof(KV_OB*) - 2 * sizeof(double);

inline size_t kv_mvert_size(const KV_MESHVERTEX* v)
{
    return v->type == 1 || v->type == 2 ? sizeof(KV_MESHVERTEX) : KV_MVERT_SHORT_SIZE;
}

// Capacity of an array of n entries growing in blocks.
inline size_t kv_mesh_capacity(size_t n, size_t block)
{
    return (n + block - 1) / block * block;
}

// The heap block cut down to its first `bytes` bytes in place of it (the
// block itself when the heap does not move it, a node block's item, or 0
// bytes); never fails: a block the heap cannot cut stays as it is, and its
// first `bytes` bytes are all its owner counts from then on.  (Defined with
// the kernel's heap, kv_alloc.cpp.)
void* kv_shrink(void* block, size_t bytes);

// A new array of `capacity` null pointers, or null.
KV_MESHEDGE** kv_medge_array(size_t capacity);
KV_MESHFACE** kv_mface_array(size_t capacity);

// Takes the entry at index i out of the vertex's edge array (later entries
// move down); the array is freed at count 0 and made smaller when the count
// falls to a multiple of 8 (kept as it is when that allocation fails).
void kv_mvert_remove_at(KV_MESHVERTEX* v, unsigned i);

// Takes every entry of f out of the edge's face array (freed at count 0).
void kv_medge_leave_face(KV_MESHEDGE* e, const KV_MESHFACE* f);

// The vertex edge i of the face starts (ends) at, following its reversal
// bit; null for a missing edge.
inline KV_MESHVERTEX* kv_mface_start(const KV_MESHFACE* f, int i)
{
    const KV_MESHEDGE* e = f->edge[i];
    if (!e) return nullptr;
    const unsigned rev = i == 0 ? f->reverse0 : i == 1 ? f->reverse1 : f->reverse2;
    return e->vertex[rev ? 1 : 0];
}
inline KV_MESHVERTEX* kv_mface_end(const KV_MESHFACE* f, int i)
{
    const KV_MESHEDGE* e = f->edge[i];
    if (!e) return nullptr;
    const unsigned rev = i == 0 ? f->reverse0 : i == 1 ? f->reverse1 : f->reverse2;
    return e->vertex[rev ? 0 : 1];
}
inline unsigned kv_mface_rev(const KV_MESHFACE* f, int i)
{
    return i == 0 ? f->reverse0 : i == 1 ? f->reverse1 : f->reverse2;
}

// Unlinks a ring member, leaving it a ring of one.
template <class T> void kv_mesh_unlink(T* m)
{
    if (m->next && m->next != m && m->prev) {
        m->next->prev = m->prev;
        m->prev->next = m->next;
    }
    m->next = m->prev = m;
}

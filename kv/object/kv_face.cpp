// kv_face.cpp: the KV_FACE class record and its slots.
#include "kv/object/kv_face.h"

#include "kv/construct/kv_topo_copy.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/eval/kv_prop.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_ob.h"

namespace {

// Gives the object system its record for trimmed faces, reached through the class table once
// kv_register_face has stored it there. Generic calls on a face arrive at these slots, which cast
// and work on its surface and on the ring of boundaries starting at the ob field. Deletion takes
// the face out of its own ring and its owner first, then frees the surface and the boundaries it
// holds. Walks over the boundaries rely on next leading back to the first.
KV_FACE* as_face(KV_OB* ob)
{
    return static_cast<KV_FACE*>(ob);
}

KV_OB* face_create()
{
    return kv_alloc_ob(KV_FACE_ID, sizeof(KV_FACE));
}

KV_OB* face_copy(KV_OB* ob)
{
    return kv_face_copy(as_face(ob), 1);
}

int face_delete(KV_OB** pob)
{
    KV_FACE* face = as_face(*pob);
    // A lone face links to itself. Clearing those links first makes the owner's face0 below become
    // null instead of pointing at the freed face.
    if (face->next == face) face->next = nullptr;
    if (face->prev == face) face->prev = nullptr;
    if (face->next && face->next->prev == face) face->next->prev = face->prev;
    if (face->prev && face->prev->next == face) face->prev->next = face->next;
    if (face->owner && face->owner->face0 == face) face->owner->face0 = face->next;
    kv_mmbox_free(&face->box, 3);
    kv_prop_free_all(&face->props);
    int result = 0;
    if (face->srf) {
        KV_OB* s = face->srf;
        if (kv_delete(&s) != 0) result = -1;
        face->srf = nullptr;
    }
    KV_BOUNDARY* b = face->ob;
    face->ob = nullptr;
    // The ring is opened and each boundary loses its links and owner before deletion, so nothing
    // it holds leads back to its siblings or to this half-freed face.
    if (b && b->prev) b->prev->next = nullptr;
    KV_BOUNDARY* first = b;
    while (b) {
        KV_BOUNDARY* next = b->next != first ? b->next : nullptr;
        b->next = b->prev = nullptr;
        b->owner = nullptr;
        KV_OB* o = b;
        if (kv_delete(&o) != 0) result = -1;
        b = next;
    }
    kv_free(pob, sizeof(KV_FACE));
    return result;
}

KV_OB* face_next(KV_OB* ob)
{
    return as_face(ob)->next;
}
KV_OB* face_prev(KV_OB* ob)
{
    return as_face(ob)->prev;
}
KV_OB* face_owner(KV_OB* ob)
{
    return as_face(ob)->owner;
}

KV_OB* face_component(KV_OB* ob, int i)
{
    KV_BOUNDARY* b = as_face(ob)->ob;
    for (; b && i > 0; --i) b = b->next;
    // Negative indexes step back through prev. In a closed ring of 3, -1 gives the last boundary
    // and 4 wraps round to the second.
    for (; b && i < 0; ++i) b = b->prev;
    return b;
}

int face_num_components(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    KV_BOUNDARY* b = face->ob;
    int n = 0;
    // The limit ends the count even when a damaged ring never returns to its first boundary.
    while (b && n < KV_MAX_STREAM_COUNT) {
        ++n;
        b = b->next;
        if (b == face->ob) break;
    }
    return n;
}

size_t face_mem_size(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    // The box is counted as two corners of 3 coordinates, whether or not the face has one at
    // present.
    size_t size = sizeof(KV_FACE) + sizeof(KV_BOX) + 6 * sizeof(double);
    if (face->srf) size += kv_mem_size(face->srf);
    const int n = face_num_components(ob);
    KV_BOUNDARY* b = face->ob;
    for (int i = 0; i < n && b; ++i, b = b->next) size += kv_mem_size(b);
    return size;
}

int face_dim(KV_OB* ob)
{
    KV_FACE* face = as_face(ob);
    return face->srf ? face->srf->dim : -1;
}

KV_CLASS face_class = {
    .parent = 0,
    .name = "KV_FACE",
    .reserved = 0,
    .size = sizeof(KV_FACE),
    .copy = face_copy,
    .create = face_create,
    .del = face_delete,
    .next = face_next,
    .prev = face_prev,
    .owner = face_owner,
    .component = face_component,
    .num_components = face_num_components,
    .mem_size = face_mem_size,
    .dim = face_dim,
    .num_params = 2,
};

}  // namespace

KV_CLASS** kv_register_face(KV_CLASS** table)
{
    face_class.parent = KV_POB2_ID;
    table[KV_FACE_ID] = &face_class;
    return table;
}

// kv_bnd_remove.cpp: one loop taken out of a face.
#include "kv/topology/kv_bnd_remove.h"

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/topology/kv_face.h"

namespace {

// 0 when every edge exists and every twin lies in bnd, else the code.
int CheckEdgeRing(KV_BOUNDARY* bnd)
{
    KV_TEDGE* te = bnd->te0;
    if (!te) return 0;
    int n = 0;
    do {
        // A ring that never comes back to its first edge is as broken as a
        // null link.
        if (!te || ++n > KV_MAX_STREAM_COUNT) return -5;
        if (KV_TEDGE* tw = te->twin) {
            if (!tw->owner) return -6;
            if (tw->owner != bnd) return -7;
        }
        te = te->next;
    } while (te != bnd->te0);
    return 0;
}

}  // namespace

int kv_bnd_remove(KV_BOUNDARY* bnd)
{
    if (!bnd) return -1;
    KV_FACE* face = bnd->owner;
    if (!face) return -2;
    const bool first = face->ob == bnd;
    if (bnd->btype == 0 && !first) return -3;
    if (bnd->btype != 0 && first) return -4;
    if (const int r = CheckEdgeRing(bnd)) return r;
    KV_BOUNDARY* next = bnd->next;
    KV_BOUNDARY* prev = bnd->prev;
    if (bnd->btype != 0) {
        if (!next || !prev || next == bnd || prev == bnd) return -12;
        prev->next = next;
        next->prev = prev;
    } else {
        KV_BOUNDARY* outer = kv_srf_natural_bnd(face->srf, 1);
        if (!outer) return -8;
        outer->owner = face;
        if (!next || next == bnd) {
            outer->next = outer->prev = outer;
        } else {
            outer->next = next;
            outer->prev = prev;
            prev->next = outer;
            next->prev = outer;
        }
        face->ob = outer;
        kv_face_box_from_srf(face);
    }
    bnd->owner = nullptr;
    bnd->next = bnd->prev = nullptr;
    return 0;
}

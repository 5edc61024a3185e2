// kv_access.cpp: trimmed-edge accessors and the array-to-list constructor.
#include "kv/object/topology/kv_access.h"

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_cp_list.h"
#include "kv/object/base/kv_ob.h"

// Follows the links from a trimmed edge to its curves, boundary, face and surface, and copies a
// plain array into a new control-point list. The two ring walks share walk_3d, which asks
// kv_te_edge at each step, so an edge with a curve only on its twin counts too.
KV_CURVE* kv_te_pedge(KV_TEDGE* te)
{
    return te ? te->pedge : nullptr;
}

KV_FACE* kv_te_face(KV_TEDGE* te)
{
    if (!te || !te->owner) return nullptr;
    return te->owner->owner;
}

KV_SURFACE* kv_face_srf(KV_FACE* face)
{
    return face ? face->srf : nullptr;
}

KV_OB* kv_te_edge(KV_TEDGE* te)
{
    if (!te) return nullptr;
    if (te->edge) return te->edge;
    return te->twin ? te->twin->edge : nullptr;
}

namespace {

KV_TEDGE* walk_3d(KV_TEDGE* te, bool forward)
{
    if (!te) return nullptr;
    KV_FACE* face = kv_te_face(te);
    if (face && face->flipnorm) forward = !forward;
    // A ring that never returns to te (a damaged one) ends the walk after
    // more steps than any real boundary has.
    KV_TEDGE* cur = te;
    for (long steps = 0; steps < (1L << 24); ++steps) {
        cur = forward ? cur->next : cur->prev;
        if (!cur) return nullptr;
        // This test comes before the curve test, so a full turn ends at te even when te itself has
        // no 3-D curve.
        if (cur == te) return te;
        if (kv_te_edge(cur)) return cur;
    }
    return nullptr;
}

}  // namespace

KV_TEDGE* kv_te_next_3d(KV_TEDGE* te)
{
    return walk_3d(te, true);
}

KV_TEDGE* kv_te_prev_3d(KV_TEDGE* te)
{
    return walk_3d(te, false);
}

int kv_cp_list_from_array(int step, int count, const double* src, KV_CP_LIST** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (count <= 0 || step <= 0 || !src) return -1;
    KV_CP_LIST* list = kv_bld_cp_list(nullptr, nullptr, count, step);
    if (!list) return -1;
    const double* p = src;
    // The nodes of the new list set the number of rounds, so src must hold count * step doubles.
    for (KV_CPOINT* node = list->cp1; node; node = node->next, p += step)
        for (int c = 0; c < step; ++c) node->P[c] = p[c];
    // The box is set from the points, so they must be in place first.
    kv_cp_list_set_box(list);
    *out = list;
    return 0;
}

// kv_flip_ob.cpp: reversal by class, and topology paths.
#include "kv/construct/face/kv_flip_ob.h"

#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_face_rev.h"

namespace {

// Components of other classes are passed over, and the part itself has nothing of its own to turn.
void flip_part(KV_PART* part)
{
    const int n = kv_num_components(part);
    for (int i = 0; i < n; ++i) {
        KV_OB* sh = kv_get_component(part, i);
        if (sh && kv_type(sh) == KV_SHELL_ID) kv_shell_flip(static_cast<KV_SHELL*>(sh));
    }
}

}  // namespace

int kv_flip_ob(KV_OB** ob)
{
    if (!ob || !*ob) return -1;
    KV_OB* o = *ob;
    switch (kv_type(o)) {
    case KV_LIST_ID: {
        KV_LIST* list = static_cast<KV_LIST*>(o);
        const int n = list->length;
        // The walk uses the list's own link as its position. A null link is first set to the
        // start, and the number of steps is bounded by the length read beforehand.
        if (!list->link) list->link = list->link0;
        for (int i = 0; i < n; ++i) {
            KV_OB* m = kv_list_next_ob(list);
            // The result is ignored, so a member that cannot be reversed does not make the list
            // fail. Lists within lists are handled by the recursion.
            if (m) kv_flip_ob(&m);
        }
        return 0;
    }
    case KV_SPLINE_ID: kv_bs_reverse_keep_t(static_cast<KV_SPLINE*>(o)); return 0;
    case KV_CURVE_ID: kv_crv_reverse(static_cast<KV_CURVE*>(o)); return 0;
    case KV_CRVS_LIST_ID: {
        KV_CRVS_LIST* list = static_cast<KV_CRVS_LIST*>(o);
        KV_CRVS* c = list->crvs0;
        for (int i = 0; c && i < list->n; ++i, c = c->next)
            if (c->crv) kv_crv_reverse(c->crv);
        return 0;
    }
    // Exchanging u and v turns the normal around, since Sv x Su is the negative of Su x Sv.
    case KV_SURFACE_ID: kv_srf_transpose(static_cast<KV_SURFACE*>(o)); return 0;
    case KV_SHELL_ID: kv_shell_flip(static_cast<KV_SHELL*>(o)); return 0;
    case KV_PART_ID: flip_part(static_cast<KV_PART*>(o)); return 0;
    case KV_ASSEMBLY_ID: {
        const int n = kv_num_components(o);
        for (int i = 0; i < n; ++i) {
            KV_OB* part = kv_get_component(o, i);
            if (part && kv_type(part) == KV_PART_ID) flip_part(static_cast<KV_PART*>(part));
        }
        return 0;
    }
    case KV_FACE_ID: kv_face_reverse(static_cast<KV_FACE*>(o)); return 0;
    default: return -2;
    }
}

KV_OB* kv_root_owner(KV_OB* ob)
{
    if (!ob) return nullptr;
    // The depth limit ends the climb even if the owner links form a loop.
    for (int depth = 0; depth < KV_MAX_STREAM_DEPTH; ++depth) {
        KV_OB* up = kv_owner(ob);
        if (!up) break;
        ob = up;
    }
    return ob;
}

// The index grows with depth, so the members of an object at level i have their positions at
// path[i + 1]. kv_topo_from_path steps down on that basis.
int kv_topo_level(KV_OB* ob)
{
    switch (ob ? kv_type(ob) : 0) {
    case KV_TEDGE_ID: return 5;
    case KV_BOUNDARY_ID: return 4;
    case KV_FACE_ID: return 3;
    case KV_SHELL_ID: return 2;
    default: return -1;
    }
}

int kv_topo_path(KV_OB* top, KV_OB* ob, int32_t* path)
{
    if (!path) return -1;
    for (int i = 0; i < 7; ++i) path[i] = 0;
    const int level = kv_topo_level(ob);
    KV_OB* owner = ob ? kv_owner(ob) : nullptr;
    if (!owner || level < 0) return -1;
    KV_OB* first = kv_get_component(owner, 0);
    if (!first) return -1;
    int32_t pos = 1;
    for (KV_OB* x = first; x != ob; ++pos) {
        x = kv_next(x);
        if (!x || x == first || pos >= KV_MAX_STREAM_COUNT) return -1;
    }
    // The recursion climbs one owner at a time until it meets top. If it runs out of owners or
    // levels first, the whole call fails.
    if (owner != top && kv_topo_path(top, owner, path) != 0) return -1;
    // The position is written after the recursion, because each call clears the whole array on
    // entry. The second edge of the first boundary of a shell's third face gives path[3] = 3,
    // path[4] = 1 and path[5] = 2.
    path[level] = pos;
    return 0;
}

int kv_topo_from_path(KV_OB* top, const int32_t* path, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!top || !path) return -1;
    const int i = kv_topo_level(top);
    if (i < 0 || i > 5) return -1;
    // Entries at or above top's own level must be 0; otherwise the path was recorded from a higher
    // object.
    for (int k = 0; k <= i; ++k)
        if (path[k] != 0) return -1;
    if (!(path[i + 1] > 0)) return -1;
    KV_OB* cur = top;
    int k = i + 1;
    for (; k <= 6 && path[k] > 0; ++k) {
        KV_OB* c = kv_get_component(cur, 0);
        for (int32_t n = 1; c && n < path[k]; ++n) c = kv_next(c);
        if (!c) return -1;
        cur = c;
    }
    // Nothing may follow the first 0, so a path with a face and an edge but no boundary is
    // refused.
    for (; k <= 6; ++k)
        if (path[k] != 0) return -1;
    *result = cur;
    return 0;
}

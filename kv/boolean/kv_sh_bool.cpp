// kv_sh_bool.cpp: the shell union and its complements (see kv_sh_bool.h).
#include "kv/boolean/kv_sh_bool.h"

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/face/kv_face_chains.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_link.h"
#include "kv/intersect/face/kv_segs_coinc.h"
#include "kv/intersect/face/kv_segs_seam.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl_link.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_shell_faces.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

constexpr int kTickOwnerShUnion = 6188;
constexpr int kShUnionSteps = 12;
constexpr int kShUnionError = 6189;

// Everything the union holds between its steps, released in one place.
struct ShUnionWork {
    KV_TEFXD_HEAD* holderA = nullptr;
    KV_TEFXD_HEAD* holderB = nullptr;
    KV_FPSEG_SET** fpsegs = nullptr;
    KV_FACE_TEDLS* recsA = nullptr;
    KV_FACE_TEDLS* recsB = nullptr;

    void free_holders()
    {
        kv_free_tefxd(&holderA);
        kv_free_tefxd(&holderB);
    }
    void free_fpsegs()
    {
        if (fpsegs) kv_free_fpsegs(&fpsegs);
    }
};

// True when the step went wrong: the status set or the stop poll fired.
bool sh_union_stops(const int* status)
{
    return *status != 0 || !kv_tick(kTickOwnerShUnion);
}

KV_SHELL* sh_union_fail(ShUnionWork& w, int stage, int* status)
{
    w.free_holders();
    w.free_fpsegs();
    // The cut lists' edges belong to no face yet.
    kv_free_face_tedls(&w.recsA, 1);
    kv_free_face_tedls(&w.recsB, 1);
    if (*status == 0) *status = 1;
    kv_error_hook(kShUnionError, stage, 904, 2, status);
    kv_tick_end(kTickOwnerShUnion);
    return nullptr;
}

}  // namespace

KV_SHELL* kv_sh_union(KV_SHELL* a, KV_SHELL* b, double tol, int* status)
{
    if (!a || !b) return nullptr;
    KV_BOX* ba = kv_obj_box((KV_OB*)a);
    KV_BOX* bb = kv_obj_box((KV_OB*)b);
    if (!ba || !bb || !kv_box_overlap(ba, bb, 2 * kv_tol_dist, 3)) return nullptr;
    kv_tick_begin(kTickOwnerShUnion, kShUnionSteps);
    ShUnionWork w;
    w.holderA = kv_bld_tefxd_head(nullptr);
    w.holderB = kv_bld_tefxd_head(nullptr);
    if (!w.holderA || !w.holderB) {
        *status = 2;
        return sh_union_fail(w, 1, status);
    }
    kv_x_te_faces((KV_OB*)a, (KV_OB*)b, 0, 0, w.holderA, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 1, status);
    kv_x_te_faces((KV_OB*)b, (KV_OB*)a, 0, 0, w.holderB, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 1, status);
    kv_segs_sort_on_edge(w.holderA, w.holderB);

    w.fpsegs = kv_bld_fpsegs_head(nullptr);
    if (!w.fpsegs) {
        *status = 2;
        return sh_union_fail(w, 2, status);
    }
    int counter = 0;
    // A stopped build (99) or a failed builder (the case number; the heap)
    // has left segments out: the cut would be wrong, or silently missing.
    if (kv_segs_build_te(w.holderA, w.holderB, &counter, w.fpsegs, 1) != 0) {
        if (*status == 0) *status = 1;
        return sh_union_fail(w, 2, status);
    }
    // Where faces lie on each other a face is cut along the edges at which
    // the other solid ends on it: where a solid touches the other operand
    // (normals opposite), and where two complements (an intersection) share
    // a face (normals the same way).
    const int complements = a->outer == -1 && b->outer == -1 ? 1 : 0;
    kv_segs_touch_stretches(w.holderA, w.holderB, &counter, w.fpsegs, 0, complements, status);
    if (*status == 0)
        kv_segs_touch_stretches(w.holderB, w.holderA, &counter, w.fpsegs, 1, complements, status);
    // Where the solids touch beside an edge both run along, the faces
    // beyond it meet there: they are joined when the solids leave each
    // other room, else neither is cut along it.
    if (*status == 0) kv_segs_touch_joins(w.holderA, w.holderB, &counter, w.fpsegs, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 2, status);
    // A face of the first lying within one of the second, up to a boundary
    // the two meet at different wedges, leaves the second's face whole.
    kv_segs_drop_covered(w.holderA, w.fpsegs);

    kv_x_shell_faces(a, b, w.fpsegs, &counter, tol, &w.recsA, &w.recsB, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 3, status);
    w.free_fpsegs();
    kv_segs_seam_touches(w.holderA, w.recsA);
    kv_segs_seam_touches(w.holderB, w.recsB);

    kv_segs_link_edges(w.holderA, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 4, status);
    kv_segs_link_edges(w.holderB, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 4, status);

    kv_segs_chain(w.holderA, &w.recsA, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 5, status);
    kv_segs_chain(w.holderB, &w.recsB, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 5, status);

    w.free_holders();
    int unmatched = 0;
    kv_tedl_link_ends(&w.recsA, &unmatched, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 6, status);
    unmatched = 0;
    kv_tedl_link_ends(&w.recsB, &unmatched, status);
    if (sh_union_stops(status)) return sh_union_fail(w, 6, status);

    KV_SHELL* r = kv_sh_merge_split_faces(a, b, &w.recsA, &w.recsB, status);
    if (sh_union_stops(status)) {
        if (r) {
            KV_OB* o = r;
            kv_delete(&o);
        }
        return sh_union_fail(w, 7, status);
    }
    // The edges of the lists now belong to the faces.
    kv_free_face_tedls(&w.recsA, 0);
    kv_free_face_tedls(&w.recsB, 0);
    kv_tick_end(kTickOwnerShUnion);
    return r;
}

KV_SHELL* kv_sh_intersect(KV_SHELL* a, KV_SHELL* b, double tol, int* status)
{
    if (!a || !b) return nullptr;
    kv_shell_flip(a);
    kv_shell_flip(b);
    KV_SHELL* r = kv_sh_union(a, b, tol, status);
    if (*status != 0) return nullptr;
    if (r) {
        kv_shell_flip(r);
        return r;
    }
    kv_shell_flip(a);
    kv_shell_flip(b);
    return nullptr;
}

KV_SHELL* kv_sh_difference(KV_SHELL* a, KV_SHELL* b, double tol, int* status)
{
    if (!a || !b) return nullptr;
    kv_shell_flip(a);
    KV_SHELL* r = kv_sh_union(a, b, tol, status);
    if (*status != 0) return nullptr;
    if (r)
        kv_shell_flip(r);
    else
        kv_shell_flip(a);
    return r;
}

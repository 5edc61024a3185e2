// kv_sh_csec.cpp: the shell section and the sectioning worker (see
// kv_sh_csec.h).
#include "kv/boolean/kv_sh_csec.h"

#include <initializer_list>

#include "kv/construct/face/kv_gcon.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_face_chains.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_link.h"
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
#include "kv/object/topology/kv_shell.h"
#include "kv/topology/kv_shell_outer.h"

namespace {

constexpr int kCsecError = 7714;
constexpr int kCsecPiecesError = 7720;

// What one run holds between its stages. The two cut lists stay outside because kv_sh_csec_pieces
// hands them to its caller, while kv_sh_csec keeps them as locals.
struct CsecWork {
    KV_TEFXD_HEAD* h1 = nullptr;
    KV_TEFXD_HEAD* h2 = nullptr;
    KV_FPSEG_SET** fpsegs = nullptr;

    // Also runs after some members were freed early, for example at stage 6 of the section, when
    // both holders and the segments are already gone. The freeing calls must therefore leave their
    // pointers null.
    void release(KV_FACE_TEDLS** recsA, KV_FACE_TEDLS** recsB)
    {
        kv_free_tefxd(&h1);
        kv_free_tefxd(&h2);
        if (fpsegs) kv_free_fpsegs(&fpsegs);
        // Edges of the lists not yet in a face.
        kv_free_face_tedls(recsA, 1);
        kv_free_face_tedls(recsB, 1);
    }
};

// A shell whose box cannot be had counts as apart, so the callers then return without an error.
bool csec_boxes_meet(KV_SHELL* a, KV_SHELL* b)
{
    KV_BOX* ba = kv_obj_box((KV_OB*)a);
    KV_BOX* bb = kv_obj_box((KV_OB*)b);
    return ba && bb && kv_box_overlap(ba, bb, 2 * kv_tol_dist, 3);
}

// Both record holders filled, edges of a against faces of b, then back; a
// stop after either (or a heap failure) is stage 1.
bool csec_edge_pass(KV_SHELL* a, KV_SHELL* b, CsecWork& w, int* status)
{
    w.h1 = kv_bld_tefxd_head(nullptr);
    w.h2 = kv_bld_tefxd_head(nullptr);
    if (!w.h1 || !w.h2) {
        *status = 2;
        return false;
    }
    // h1 is tied to a's edges and h2 to b's. The later steps on a's lists rely on this, so the
    // holders must not be swapped.
    kv_x_te_faces((KV_OB*)a, (KV_OB*)b, 0, 0, w.h1, status);
    if (*status) return false;
    kv_x_te_faces((KV_OB*)b, (KV_OB*)a, 0, 0, w.h2, status);
    return *status == 0;
}

// The segments of both holders; false (status set) when the set holder
// cannot be had, the build was stopped halfway or a builder failed.
bool csec_segments(CsecWork& w, int* counter, int* status)
{
    w.fpsegs = kv_bld_fpsegs_head(nullptr);
    if (!w.fpsegs) {
        *status = 2;
        return false;
    }
    *counter = 0;
    // Stopped (99) or a builder failed (its case number): segments are
    // missing and the cut would be wrong.
    if (kv_segs_build_te(w.h1, w.h2, counter, w.fpsegs, 1) != 0) {
        *status = 1;
        return false;
    }
    return true;
}

// Forces the status off 0, since a null result with status 0 tells the caller that nothing was
// cut. It returns null so that each stage can fail in a single statement.
KV_SHELL* csec_fail(CsecWork& w, KV_FACE_TEDLS** recsA, KV_FACE_TEDLS** recsB, int stage,
                    int* status)
{
    w.release(recsA, recsB);
    if (*status == 0) *status = 1;
    kv_error_hook(kCsecError, stage, 904, 2, status);
    return nullptr;
}

}  // namespace

int kv_csec_args_ok(KV_OB* a, KV_OB* b, KV_OB** result)
{
    if (!result) return -1;
    *result = nullptr;
    return a && b ? 0 : -2;
}

KV_SHELL* kv_sh_csec_worker(KV_SHELL* a, KV_FACE_TEDLS** recs, int* status)
{
    // A word already set: the faces are not touched.
    if (!a || !recs || !*recs || *status != 0) return nullptr;
    kv_face_apply_chains(recs, status);
    if (*status != 0 || !a->face0) return nullptr;
    // The new shell is built on the existing face ring without copying it. If the build fails, a
    // still has its faces.
    KV_SHELL* r = kv_bld_shell(nullptr, nullptr, nullptr, 0, a->face0);
    if (!r) {
        *status = 2;
        return nullptr;
    }
    // Without this both shells would claim the same ring of faces.
    a->face0 = nullptr;
    kv_shell_box(r);
    kv_shell_set_outer(r);
    return r;
}

KV_SHELL* kv_sh_csec(KV_SHELL* a, KV_SHELL* b, double tol, int* status)
{
    if (!a || !b || !csec_boxes_meet(a, b)) return nullptr;
    CsecWork w;
    KV_FACE_TEDLS* recsA = nullptr;
    KV_FACE_TEDLS* recsB = nullptr;
    if (!csec_edge_pass(a, b, w, status)) return csec_fail(w, &recsA, &recsB, 1, status);
    int counter = 0;
    if (!csec_segments(w, &counter, status)) return csec_fail(w, &recsA, &recsB, 2, status);
    kv_x_shell_faces(a, b, w.fpsegs, &counter, tol, &recsA, &recsB, status);
    if (*status) return csec_fail(w, &recsA, &recsB, 3, status);
    // Only a's side is cut.
    kv_free_tefxd(&w.h2);
    // The face pair pass fills both lists at once. The edges in b's list will never enter a face
    // here, so they are freed along with it.
    kv_free_face_tedls(&recsB, 1);
    kv_free_fpsegs(&w.fpsegs);
    kv_segs_seam_touches(w.h1, recsA);
    kv_segs_link_edges(w.h1, status);
    if (*status) return csec_fail(w, &recsA, &recsB, 4, status);
    kv_segs_chain(w.h1, &recsA, status);
    if (*status) return csec_fail(w, &recsA, &recsB, 5, status);
    // The holder is needed up to the chaining, which moves its results into recsA; the end linking
    // works on the list alone.
    kv_free_tefxd(&w.h1);
    int unmatched = 0;
    kv_tedl_link_ends(&recsA, &unmatched, status);
    if (*status) return csec_fail(w, &recsA, &recsB, 6, status);
    KV_SHELL* r = kv_sh_csec_worker(a, &recsA, status);
    if (*status) {
        if (r) {
            KV_OB* o = r;
            kv_delete(&o);
        }
        return csec_fail(w, &recsA, &recsB, 7, status);
    }
    // The edges now belong to a's faces, so only the list records go. Passing 1 here would free
    // edges still in use.
    kv_free_face_tedls(&recsA, 0);
    if (r) kv_shell_reset_gcon(r, reinterpret_cast<void*>(1));
    return r;
}

// Works on a status word of its own and reports through flag. Both lists must come in empty,
// because a failure frees whatever they hold.
int kv_sh_csec_pieces(KV_SHELL* a, KV_SHELL* b, double tol, KV_FACE_TEDLS** recsA,
                      KV_FACE_TEDLS** recsB, int* flag)
{
    *flag = 0;
    if (!a || !b || !recsA || !recsB || *recsA || *recsB || !csec_boxes_meet(a, b)) return 0;
    int status = 0;
    int stage = 0;
    CsecWork w;
    int counter = 0;
    if (!csec_edge_pass(a, b, w, &status)) stage = 1;
    if (!stage) {
        kv_segs_sort_on_edge(w.h1, w.h2);
        if (!csec_segments(w, &counter, &status)) stage = 2;
    }
    if (!stage) {
        // Has to be read before the holders are freed just below. With groups in h1 and an empty
        // segment set the flag becomes 1, yet the face pairs still run; if they then fail, the 1
        // is overwritten by -3.
        const bool records = (w.h1 && w.h1->groups) || (w.h2 && w.h2->groups);
        if (records && !*w.fpsegs) *flag = 1;
        kv_free_tefxd(&w.h1);
        kv_free_tefxd(&w.h2);
        kv_x_shell_faces(a, b, w.fpsegs, &counter, tol, recsA, recsB, &status);
        if (status) stage = 3;
    }
    if (!stage) {
        kv_free_fpsegs(&w.fpsegs);
        // The unmatched count is not reported; only a set status ends the loop. A failure on b's
        // list also discards a's finished one.
        for (KV_FACE_TEDLS** recs : {recsA, recsB}) {
            int unmatched = 1;
            kv_tedl_link_ends(recs, &unmatched, &status);
            if (status) {
                stage = 4;
                break;
            }
        }
    }
    // On success nothing is left to release: the holders and segments are already freed, and the
    // lists pass to the caller with their edges.
    if (stage) {
        w.release(recsA, recsB);
        *flag = -stage;
        kv_error_hook(kCsecPiecesError, stage, 904, 2, &status);
    }
    return *flag;
}

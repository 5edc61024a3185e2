// kv_x_shell_faces.cpp: shell-against-shell face pairs (see
// kv_x_shell_faces.h).
#include "kv/intersect/face/kv_x_shell_faces.h"

#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/face/kv_face_tedls_chain.h"
#include "kv/intersect/face/kv_segs_coinc.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

constexpr int kTickOwnerXShellFaces = 121;

// Moves a pair's ring into the face's record; 0, or -1 (ring untouched)
// when the record cannot be had.
int gather_x_shell_faces(KV_FACE_TEDLS** recs, KV_FACE* f, KV_TEDL* ring)
{
    if (!ring) return 0;
    KV_FACE_TEDLS* rec = kv_face_tedls_get(recs, f);
    return rec ? kv_face_tedls_collect(rec, ring) : -1;
}

int chain_x_shell_faces(KV_FACE_TEDLS* recs)
{
    if (!recs) return 0;
    KV_FACE_TEDLS* r = recs;
    do {
        if (kv_face_tedls_chain_all(r) < 0) return -1;
        r = r->next;
    } while (r != recs);
    return 0;
}

}  // namespace

int kv_x_shell_faces(KV_SHELL* shA, KV_SHELL* shB, KV_FPSEG_SET** holder, int* vctr, double ftol,
                     KV_FACE_TEDLS** recA, KV_FACE_TEDLS** recB, int* status)
{
    *recA = nullptr;
    *recB = nullptr;
    if (!shA || !shB || !shA->face0 || !shB->face0 || !holder) return 0;
    // Where both faces end along one stretch neither is cut.
    kv_segs_drop_shared_ends(holder);
    // Each box widened by the box tolerance: a gap of up to twice it.
    const double margin = 2 * (2 * kv_tol_dist);
    KV_FACE* fa = shA->face0;
    do {
        KV_FACE* fb = shB->face0;
        do {
            KV_BOX* ba = kv_obj_box((KV_OB*)fa);
            KV_BOX* bb = kv_obj_box((KV_OB*)fb);
            if (!ba || !bb) {
                *status = 2;
                return 0;
            }
            if (kv_box_overlap(ba, bb, margin, 3)) {
                KV_FPSEG_SET* set = kv_fpsegs_get_set(fa, fb, holder);
                if (!set) {
                    *status = 2;
                    return 0;
                }
                KV_TEDL* ra = nullptr;
                KV_TEDL* rb = nullptr;
                kv_xff_face_pair(vctr, set, ftol, &ra, &rb, status);
                if (!*status && !kv_tick(kTickOwnerXShellFaces)) *status = 1;
                if (!*status && gather_x_shell_faces(recA, fa, ra) < 0) *status = 2;
                else if (!*status) ra = nullptr;
                if (!*status && gather_x_shell_faces(recB, fb, rb) < 0) *status = 2;
                else if (!*status) rb = nullptr;
                if (*status) {
                    // A ring not handed over to a record is nobody's.
                    if (ra) kv_free_tedl_list(&ra);
                    if (rb) kv_free_tedl_list(&rb);
                    return 0;
                }
            }
            fb = fb->next;
        } while (fb && fb != shB->face0);
        fa = fa->next;
    } while (fa && fa != shA->face0);
    if (chain_x_shell_faces(*recA) < 0 || chain_x_shell_faces(*recB) < 0) *status = 2;
    return 0;
}

// kv_face_srf.cpp: faces and shells from surfaces.
#include "kv/construct/kv_face_srf.h"

#include "kv/construct/kv_srf_kn.h"
#include "kv/construct/kv_topo_bld.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_srf_setup.h"
#include "kv/topology/kv_shell_outer.h"

namespace {

// Puts a whole surface into one face, puts faces into a shell, and reverses a shell.
// kv_shell_from_srf refreshes the surface's flags, gets the face from kv_face_from_srf and hands
// it to kv_bld_shell. Both shell builders then call shell_box, which merges the boxes of the faces
// that have one. The face ring may end in null or return to face0.
void shell_box(KV_SHELL* shell)
{
    if (!shell->box || !shell->face0) return;
    bool first = true;
    KV_FACE* f = shell->face0;
    do {
        if (f->box) {
            if (first)
                kv_box_copy(f->box, shell->box, 3);
            else
                kv_box_union(shell->box, f->box, shell->box, 3);
            first = false;
        }
        f = f->next;
    } while (f && f != shell->face0);
}

// Closed on itself in one direction: closed, periodic, or both ends
// collapsed to points.
bool closes(int form, int pole)
{
    return form == 1 || form == 2 || pole == 3;
}

}  // namespace

KV_FACE* kv_face_from_srf(KV_SURFACE* S)
{
    if (!S || kv_type(S) != KV_SURFACE_ID) return nullptr;
    // Clamping comes first because the natural boundary is built on the clamped domain.
    kv_srf_clamp_ends(S, 0, 0);
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(S, 1);
    if (!bnd) return nullptr;
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, S, 0, 0, bnd);
    if (!face) {
        // The edge ring goes before the boundary that leads to it; S itself is not deleted.
        kv_free_bld_ring(reinterpret_cast<KV_OB**>(&bnd->te0));
        kv_delete(reinterpret_cast<KV_OB**>(&bnd));
    }
    return face;
}

KV_SHELL* kv_shell_from_srf(KV_OB** srf_addr)
{
    if (!srf_addr || kv_type(*srf_addr) != KV_SURFACE_ID) return nullptr;
    auto* S = static_cast<KV_SURFACE*>(*srf_addr);
    // Closure is read from the surface's pole and form flags: make sure
    // they describe its geometry.
    kv_srf_set_poles(S);
    kv_srf_set_forms(S);
    KV_FACE* face = kv_face_from_srf(S);
    if (!face) return nullptr;
    *srf_addr = nullptr;
    // Each direction is judged alone: formu 1 with polev 3 gives 1, while formu 1 with an open v
    // and no poles gives 0.
    const int outer = closes(S->formu, S->poleu) && closes(S->formv, S->polev) ? 1 : 0;
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, outer, face);
    if (!shell) {
        // The face has taken the surface over and the caller's pointer is already null, so the
        // face must be deleted here.
        kv_delete(reinterpret_cast<KV_OB**>(&face));
        return nullptr;
    }
    shell_box(shell);
    return shell;
}

KV_SHELL* kv_shell_from_faces(KV_FACE* face0)
{
    if (!face0) return nullptr;
    KV_SHELL* shell = kv_bld_shell(nullptr, nullptr, nullptr, 0, face0);
    if (!shell) return nullptr;
    shell_box(shell);
    kv_shell_set_outer(shell);
    return shell;
}

void kv_shell_flip(KV_SHELL* shell)
{
    if (!shell) return;
    if (KV_FACE* f = shell->face0) do {
            f->flipnorm = !f->flipnorm;
            f = f->next;
        } while (f && f != shell->face0);
    // An outer of 0 stays 0; 1 becomes -1.
    shell->outer = -shell->outer;
}

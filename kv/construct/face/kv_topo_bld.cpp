// kv_topo_bld.cpp: topology builders, their deletion and natural boundaries.
#include "kv/construct/face/kv_topo_bld.h"

#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/topology/kv_tedge.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// The missing neighbour is looked up before any link changes. With next alone given, ob lands just
// before it, so passing a ring's first member appends: for a ring A, B and next = A, prev becomes
// B and the ring is then A, B, ob.
template <class T> void ring_link(T* ob, T* next, T* prev)
{
    if (!next && !prev) {
        ob->next = ob->prev = ob;
        return;
    }
    if (!prev) prev = next->prev;
    if (!next) next = prev->next;
    // A neighbour made by create has null links: the two form a ring.
    if (!prev) prev = next;
    // Covers a lone prev, as the line above covers a lone next. Both must be settled here because
    // the writes below dereference both neighbours.
    if (!next) next = prev;
    ob->prev = prev;
    ob->next = next;
    prev->next = ob;
    next->prev = ob;
}

// Sets the owner of each member of a ring or null-terminated chain.
template <class T, class O> void adopt(T* first, O* owner)
{
    // n caps the walk: links that lead neither to null nor back to first would otherwise loop for
    // ever.
    int n = 0;
    for (T* m = first; m && n < KV_MAX_STREAM_COUNT; ++n) {
        m->owner = owner;
        m = m->next;
        if (m == first) break;
    }
}

template <class T> T* fresh(int type)
{
    return static_cast<T*>(kv_new(type));
}

// ob is a copy of the caller's pointer, so the caller's own variable is not nulled. Null arrives
// here too, from a failed fresh_boxed and from empty slots in kv_srf_natural_bnd.
void drop_topo_bld(KV_OB* ob)
{
    kv_delete(&ob);
}

// A fresh record of type T with an empty box of dim coordinates; null,
// with nothing left behind, when either cannot be made.
template <class T> T* fresh_boxed(int type, int dim)
{
    T* rec = fresh<T>(type);
    KV_BOX* box = rec ? kv_bld_mmbox(dim) : nullptr;
    if (!box) {
        drop_topo_bld(rec);
        return nullptr;
    }
    rec->box = box;
    return rec;
}

// Deletes the whole ring of ring-member records of type T from m backwards.
template <class T> int free_ring_topo_bld(T* m)
{
    int result = 0;
    while (m) {
        // Read while m is still linked; null marks the last member. In a ring A, B, unlinking A
        // leaves B linked to itself, so the next pass finds nothing before B and the loop ends
        // once B is deleted.
        T* before = m->prev != m ? m->prev : nullptr;
        if (m->next && m->next != m) {
            m->next->prev = m->prev;
            if (m->prev) m->prev->next = m->next;
        } else if (before) {
            before->next = nullptr;
        }
        // m goes to kv_delete without neighbours, so the delete cannot reach the rest of the ring
        // through next or prev.
        m->next = m->prev = nullptr;
        KV_OB* o = m;
        // A failed delete is remembered, but the walk goes on to the remaining members.
        if (kv_delete(&o) != 0) result = -1;
        m = before;
    }
    return result;
}

// The curve (pedge or 3-D side) with its box made; null, and the curve
// freed, when either is missing.
KV_CURVE* boxed(KV_CURVE* crv)
{
    if (!crv || kv_obj_box(crv)) return crv;
    drop_topo_bld(crv);
    return nullptr;
}

}  // namespace

KV_SHELL* kv_bld_shell(KV_SHELL* next, KV_SHELL* prev, KV_PART* owner, int outer, KV_FACE* face0)
{
    KV_SHELL* sh = fresh_boxed<KV_SHELL>(KV_SHELL_ID, 3);
    if (!sh) return nullptr;
    sh->owner = owner;
    sh->outer = outer;
    sh->face0 = face0;
    // Owners and links change after the last step that can fail, so a null return leaves face0 and
    // the neighbours untouched.
    adopt(face0, sh);
    ring_link(sh, next, prev);
    return sh;
}

KV_FACE* kv_bld_face(KV_FACE* next, KV_FACE* prev, KV_SHELL* owner, KV_SURFACE* srf, int flipnorm,
                     int ftype, KV_BOUNDARY* bnd0)
{
    KV_FACE* face = fresh_boxed<KV_FACE>(KV_FACE_ID, 3);
    if (!face) return nullptr;
    // The face box has three coordinates, so a surface of another dimension is not copied from.
    // When the surface's box cannot be had, the face is still built and its box stays empty.
    if (srf && srf->dim == 3) {
        KV_BOX* sb = kv_obj_box(srf);
        if (sb) kv_box_copy(sb, face->box, 3);
    }
    face->owner = owner;
    face->srf = srf;
    face->flipnorm = flipnorm;
    face->ftype = ftype;
    face->ob = bnd0;
    adopt(bnd0, face);
    ring_link(face, next, prev);
    return face;
}

KV_BOUNDARY* kv_bld_boundary(KV_BOUNDARY* next, KV_BOUNDARY* prev, KV_FACE* owner, int btype,
                             KV_TEDGE* te0)
{
    KV_BOUNDARY* bnd = fresh_boxed<KV_BOUNDARY>(KV_BOUNDARY_ID, 2);
    if (!bnd) return nullptr;
    bnd->owner = owner;
    bnd->btype = btype;
    bnd->te0 = te0;
    adopt(te0, bnd);
    ring_link(bnd, next, prev);
    return bnd;
}

KV_TEDGE* kv_bld_tedge(KV_TEDGE* next, KV_TEDGE* prev, KV_BOUNDARY* owner, KV_OB* edge,
                       double e_tol, int revedge, int gcon, int mono, KV_CURVE* pedge,
                       double pe_tol, KV_TEDGE* twin)
{
    return kv_bld_tedge_in(nullptr, next, prev, owner, edge, e_tol, revedge, gcon, mono, pedge,
                           pe_tol, twin);
}

KV_TEDGE* kv_bld_tedge_in(KV_BLOCK* blk, KV_TEDGE* next, KV_TEDGE* prev, KV_BOUNDARY* owner,
                          KV_OB* edge, double e_tol, int revedge, int gcon, int mono,
                          KV_CURVE* pedge, double pe_tol, KV_TEDGE* twin)
{
    KV_TEDGE* te = kv_te_new_in(blk);
    // Nothing has been taken over yet: edge and pedge still belong to the caller, who must free
    // them, and twin keeps its old partner.
    if (!te) return nullptr;
    te->owner = owner;
    te->edge = edge;
    te->e_tol = e_tol;
    te->revedge = revedge;
    te->gcon = gcon;
    te->mono = mono;
    te->pedge = pedge;
    te->pe_tol = pe_tol;
    if (twin) {
        // The twin's old partner would otherwise point at it one way.
        KV_TEDGE* old = twin->twin;
        // The old partner is cut loose only if it points back at twin; otherwise its link belongs
        // to another pairing and must stay.
        if (old && old != twin && old->twin == twin) {
            old->twin = nullptr;
            old->gcon = -1;
        }
        te->twin = twin;
        twin->twin = te;
    }
    ring_link(te, next, prev);
    return te;
}

KV_PART* kv_bld_part(KV_PART* next, KV_PART* prev, KV_ASSEMBLY* owner, KV_SHELL* oshell)
{
    KV_PART* part = fresh<KV_PART>(KV_PART_ID);
    if (!part) return nullptr;
    part->owner = owner;
    part->oshell = oshell;
    adopt(oshell, part);
    ring_link(part, next, prev);
    return part;
}

void kv_free_bld_ob(KV_OB** ob)
{
    if (!ob) return;
    // The result of the delete is dropped, and the pointer is nulled whether or not it succeeded.
    kv_delete(ob);
    *ob = nullptr;
}

int kv_free_bld_ring(KV_OB** ob)
{
    if (!ob || !*ob) return 0;
    KV_OB* m = *ob;
    *ob = nullptr;
    // The links are reached through the concrete type, so rec picks the cast. A type not listed is
    // deleted as a single object.
    switch (m->rec) {
    case KV_SPLINE_ID: return free_ring_topo_bld(static_cast<KV_SPLINE*>(m));
    case KV_TEDGE_ID: return free_ring_topo_bld(static_cast<KV_TEDGE*>(m));
    case KV_BOUNDARY_ID: return free_ring_topo_bld(static_cast<KV_BOUNDARY*>(m));
    case KV_FACE_ID: return free_ring_topo_bld(static_cast<KV_FACE*>(m));
    case KV_SHELL_ID: return free_ring_topo_bld(static_cast<KV_SHELL*>(m));
    case KV_PART_ID: return free_ring_topo_bld(static_cast<KV_PART*>(m));
    default: return kv_delete(&m);
    }
}

KV_BOUNDARY* kv_srf_natural_bnd(KV_SURFACE* srf, int with_edges)
{
    double dom[4];
    if (!srf || kv_domain(srf, dom) != 0) return nullptr;
    KV_CURVE* pedge[4] = {};
    KV_CURVE* edge[4] = {};
    bool ok = true;
    // Indexed by side. A seam can be side 2 (closed in v) or side 3 (closed in u), and its partner
    // is side s - 2, so te[s - 2] below stays in range and is already built.
    bool seam[4] = {false, false, srf->formv >= 1, srf->formu >= 1};
    for (int s = 0; s < 4 && ok; ++s) {
        ok = (pedge[s] = boxed(kv_srf_side_uvcrv(srf, s))) != nullptr;
        if (ok && with_edges) {
            if (seam[s]) {
                double pd[2];
                ok = kv_domain(pedge[s], pd) == 0;
                // Moving the start to minus the old end mirrors the domain: [0, 2] becomes [-2,
                // 0]. This matches revedge 1, where the shared 3-D curve is read at the negated
                // parameter.
                if (ok) kv_crv_set_start_t(-pd[1], pedge[s]);
            } else if (!kv_srf_edge_singular(srf, s)) {
                // A collapsed side keeps no 3-D curve.
                ok = (edge[s] = boxed(kv_srf_side_crv(srf, s))) != nullptr;
            }
        }
    }
    KV_TEDGE* te[4] = {};
    for (int s = 0; s < 4 && ok; ++s) {
        const int revedge = with_edges ? (seam[s] ? 1 : 0) : -1;
        KV_TEDGE* twin = seam[s] ? te[s - 2] : nullptr;
        // Side 0 starts a ring of one; the later sides pass te[0] as next and so go in at the end,
        // which keeps the order 0, 1, 2, 3.
        te[s] = kv_bld_tedge(s ? te[0] : nullptr, nullptr, nullptr, edge[s], 0.0, revedge, -1, 1,
                             pedge[s], 0.0, twin);
        // The edge now holds both curves. Clearing the slots keeps the cleanup below from deleting
        // them a second time.
        if (te[s]) edge[s] = nullptr, pedge[s] = nullptr;
        ok = te[s] != nullptr;
    }
    KV_BOUNDARY* bnd = ok ? kv_bld_boundary(nullptr, nullptr, nullptr, 0, te[0]) : nullptr;
    if (!bnd) {
        for (int s = 0; s < 4; ++s) {
            // Curves still in these slots were not handed to an edge. The finished edges go with
            // the ring from te[0], which is null when none was made.
            drop_topo_bld(edge[s]);
            drop_topo_bld(pedge[s]);
        }
        KV_OB* first = te[0];
        kv_free_bld_ring(&first);
        return nullptr;
    }
    // The boundary was built with an empty box, so this has to follow once its edges are in place.
    kv_bnd_box2d(bnd);
    return bnd;
}

// kv_topo_copy.cpp: copies of shells, faces, boundaries and trimmed edges.
#include "kv/construct/face/kv_topo_copy.h"

#include <new>
#include <unordered_map>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_curve.h"

namespace {

void drop_topo_copy(KV_OB* ob)
{
    kv_delete(&ob);
}

// The place of a member in the ring from first (0 based), or -1.
template <class T> int place(T* first, T* m)
{
    int i = 0;
    for (T* x = first; x && i < KV_MAX_STREAM_COUNT; ++i) {
        if (x == m) return i;
        x = x->next;
        if (x == first) break;
    }
    return -1;
}

// The member at a place of the ring, or null.
template <class T> T* at(T* first, int i)
{
    if (i < 0) return nullptr;
    T* x = first;
    for (; x && i > 0; --i) {
        x = x->next;
        if (x == first) return nullptr;
    }
    return x;
}

// Calls op on each member of the ring from first.
template <class T, class Op> void each(T* first, Op op)
{
    int n = 0;
    for (T* x = first; x && n < KV_MAX_STREAM_COUNT; ++n) {
        T* next = x->next;
        op(x);
        if (next == first) break;
        x = next;
    }
}

// Source and copy edges side by side, face by face when the rings match.
template <class Op> void each_edge_pair(KV_FACE* src, KV_FACE* copy, Op op)
{
    KV_BOUNDARY* cb = copy->ob;
    each(src->ob, [&](KV_BOUNDARY* b) {
        if (!cb) return;
        KV_TEDGE* ct = cb->te0;
        each(b->te0, [&](KV_TEDGE* te) {
            if (!ct) return;
            op(te, ct);
            ct = ct->next != cb->te0 ? ct->next : nullptr;
        });
        cb = cb->next != copy->ob ? cb->next : nullptr;
    });
}

void link(KV_TEDGE* a, KV_TEDGE* b)
{
    a->twin = b;
    b->twin = a;
}

void unset_gcon_without_twin(KV_FACE* face)
{
    each(face->ob, [](KV_BOUNDARY* b) {
        each(b->te0, [](KV_TEDGE* te) {
            if (!te->twin) te->gcon = -1;
        });
    });
}

// A face with a copied surface and box but no boundaries; null on failure.
KV_FACE* bare_face(KV_FACE* face, KV_FACE* next)
{
    KV_SURFACE* srf = nullptr;
    if (face->srf && !(srf = kv_srf_copy(face->srf, nullptr))) return nullptr;
    // The same net has the same form: its record comes along (optional,
    // so a heap failure here only leaves it to be built when asked).
    if (srf) kv_srf_form_copy(face->srf, srf);
    KV_FACE* copy = kv_bld_face(next, nullptr, nullptr, srf, face->flipnorm, face->ftype, nullptr);
    if (!copy) {
        drop_topo_copy(srf);
        return nullptr;
    }
    if (face->box) kv_box_copy(face->box, copy->box, 3);
    return copy;
}

// The room a copy of an edge's curve takes in a node block (0 for none, or
// for a curve copy_in leaves to kv_copy).
size_t copy_bytes(const KV_OB* c)
{
    switch (c ? c->rec : 0) {
    case KV_CURVE_ID: return kv_curve_copy_bytes(static_cast<const KV_CURVE*>(c));
    case KV_SPLINE_ID: return kv_bs_copy_bytes(static_cast<const KV_SPLINE*>(c));
    default: return 0;
    }
}

// kv_copy of an edge's curve, cut from blk where it is a curve or a spline.
KV_OB* copy_in(KV_BLOCK* blk, KV_OB* c)
{
    switch (c->rec) {
    case KV_CURVE_ID: return kv_curve_copy_in(blk, static_cast<KV_CURVE*>(c));
    case KV_SPLINE_ID: return kv_bs_copy_in(blk, static_cast<KV_SPLINE*>(c), nullptr, nullptr);
    default: return kv_copy(c);
    }
}

// Takes a face out of its ring and deletes it.
void drop_face(KV_FACE* face)
{
    if (face->next && face->next != face) {
        face->next->prev = face->prev;
        face->prev->next = face->next;
    }
    face->next = face->prev = nullptr;
    drop_topo_copy(face);
}

}  // namespace

KV_TEDGE* kv_tedges_copy(KV_TEDGE* te0, int flag)
{
    KV_TEDGE* first = nullptr;
    bool ok = true;
    each(te0, [&](KV_TEDGE* te) {
        if (!ok) return;
        KV_OB* edge = nullptr;
        KV_OB* source = te->edge;
        if (!source && flag && te->twin && kv_te_face(te->twin) != kv_te_face(te))
            source = te->twin->edge;
        // The edge with its two curves in one block: a shell's copy and its
        // delete make and free them by the thousand.
        KV_BLOCK* blk = kv_block_new(kv_block_bytes(1, sizeof(KV_TEDGE)) + copy_bytes(source) +
                                     copy_bytes(te->pedge));
        if (!blk) {
            ok = false;
            return;
        }
        if (source) ok = (edge = copy_in(blk, source)) != nullptr;
        KV_CURVE* pedge = nullptr;
        if (ok && te->pedge && !(pedge = static_cast<KV_CURVE*>(copy_in(blk, te->pedge)))) {
            drop_topo_copy(edge);
            ok = false;
        }
        KV_TEDGE* c = ok ? kv_bld_tedge_in(blk, first, nullptr, nullptr, edge, te->e_tol,
                                           te->revedge, te->gcon, te->mono, pedge, te->pe_tol,
                                           nullptr)
                         : nullptr;
        if (ok && !c) {
            drop_topo_copy(edge);
            drop_topo_copy(pedge);
            ok = false;
        }
        kv_block_done(&blk);
        if (ok && !first) first = c;
    });
    if (!ok) {
        KV_OB* f = first;
        kv_free_bld_ring(&f);
        return nullptr;
    }
    return first;
}

KV_BOUNDARY* kv_bnds_copy(KV_BOUNDARY* bnd0, KV_FACE* face, int flag)
{
    KV_BOUNDARY* first = nullptr;
    bool ok = true;
    each(bnd0, [&](KV_BOUNDARY* b) {
        if (!ok) return;
        KV_TEDGE* edges = kv_tedges_copy(b->te0, flag);
        KV_BOUNDARY* c =
            (edges || !b->te0) ? kv_bld_boundary(first, nullptr, face, b->btype, edges) : nullptr;
        if (!c) {
            KV_OB* e = edges;
            kv_free_bld_ring(&e);
            ok = false;
            return;
        }
        if (b->box) kv_box_copy(b->box, c->box, 2);
        if (!first) first = c;
    });
    if (!ok) {
        KV_OB* f = first;
        kv_free_bld_ring(&f);
        return nullptr;
    }
    return first;
}

KV_FACE* kv_face_copy_into(KV_FACE* face, KV_FACE** ring)
{
    if (!face || !ring) return nullptr;
    KV_FACE* copy = bare_face(face, *ring);
    if (!copy) return nullptr;
    if (face->ob) {
        copy->ob = kv_bnds_copy(face->ob, copy, 0);
        if (!copy->ob) {
            drop_face(copy);
            return nullptr;
        }
    }
    if (!*ring) *ring = copy;
    return copy;
}

KV_FACE* kv_faces_copy(KV_FACE* face0)
{
    KV_FACE* ring = nullptr;
    bool ok = true;
    each(face0, [&](KV_FACE* f) {
        if (ok) ok = kv_face_copy_into(f, &ring) != nullptr;
    });
    if (!ok) {
        KV_OB* r = ring;
        kv_free_bld_ring(&r);
        return nullptr;
    }
    return ring;
}

KV_FACE* kv_face_copy(KV_FACE* face, int flag)
{
    if (!face) return nullptr;
    KV_FACE* copy = bare_face(face, nullptr);
    if (!copy) return nullptr;
    if (face->ob) {
        copy->ob = kv_bnds_copy(face->ob, copy, flag);
        if (!copy->ob) {
            drop_topo_copy(copy);
            return nullptr;
        }
    }
    kv_face_copy_twins(face, copy);
    unset_gcon_without_twin(copy);
    return copy;
}

KV_SHELL* kv_shell_copy(KV_SHELL* shell)
{
    if (!shell) return nullptr;
    KV_FACE* faces = nullptr;
    if (shell->face0 && !(faces = kv_faces_copy(shell->face0))) return nullptr;
    KV_SHELL* copy = kv_bld_shell(nullptr, nullptr, shell->owner, shell->outer, faces);
    if (!copy) {
        KV_OB* f = faces;
        kv_free_bld_ring(&f);
        return nullptr;
    }
    kv_shell_copy_twins(shell, copy);
    each(copy->face0, [](KV_FACE* f) { unset_gcon_without_twin(f); });
    if (shell->box) kv_box_copy(shell->box, copy->box, 3);
    return copy;
}

// Twins te_copy with edge ei of boundary bi of the copied face cf: 1 when
// that edge exists, is not te_copy and has no twin yet, else 0.
static int link_copied_twin(KV_FACE* cf, int bi, int ei, KV_TEDGE* te_copy)
{
    KV_BOUNDARY* cb = cf ? at(cf->ob, bi) : nullptr;
    KV_TEDGE* cw = cb ? at(cb->te0, ei) : nullptr;
    if (!cw || cw == te_copy || cw->twin) return 0;
    link(te_copy, cw);
    return 1;
}

int kv_copy_twin(KV_SHELL* src, KV_SHELL* copy, KV_TEDGE* te, KV_TEDGE* te_copy)
{
    if (!src || !copy || !te || !te_copy || !te->twin || te_copy->twin) return 0;
    KV_TEDGE* w = te->twin;
    KV_BOUNDARY* wb = w->owner;
    KV_FACE* wf = wb ? wb->owner : nullptr;
    const int fi = wf ? place(src->face0, wf) : -1;
    const int bi = fi >= 0 ? place(wf->ob, wb) : -1;
    const int ei = bi >= 0 ? place(wb->te0, w) : -1;
    return link_copied_twin(at(copy->face0, fi), bi, ei, te_copy);
}

void kv_shell_copy_twins(KV_SHELL* src, KV_SHELL* copy)
{
    if (!src || !copy) return;
    // Every source edge with its copy first, so that a twin's copy is found
    // at once instead of by its place: counting places costs a walk of the
    // shell's faces per edge.
    auto pairs = [&](auto op) {
        KV_FACE* cf = copy->face0;
        each(src->face0, [&](KV_FACE* f) {
            if (!cf) return;
            each_edge_pair(f, cf, op);
            cf = cf->next != copy->face0 ? cf->next : nullptr;
        });
    };
    try {
        std::unordered_map<const KV_TEDGE*, KV_TEDGE*> copy_of;
        pairs([&](KV_TEDGE* te, KV_TEDGE* c) { copy_of.emplace(te, c); });
        pairs([&](KV_TEDGE* te, KV_TEDGE* c) {
            if (!te->twin || c->twin) return;
            const auto it = copy_of.find(te->twin);
            KV_TEDGE* cw = it != copy_of.end() ? it->second : nullptr;
            if (cw && cw != c && !cw->twin) link(c, cw);
        });
    } catch (const std::bad_alloc&) {
        // Without memory for the table, by place (links already made stay).
        pairs([&](KV_TEDGE* te, KV_TEDGE* c) { kv_copy_twin(src, copy, te, c); });
    }
}

int kv_face_copy_twin(KV_FACE* src, KV_FACE* copy, KV_TEDGE* te, KV_TEDGE* te_copy)
{
    if (!src || !copy || !te || !te_copy || !te->twin || te_copy->twin) return 0;
    KV_TEDGE* w = te->twin;
    KV_BOUNDARY* wb = w->owner;
    if (!wb || wb->owner != src) return 0;
    const int bi = place(src->ob, wb);
    const int ei = bi >= 0 ? place(wb->te0, w) : -1;
    return link_copied_twin(copy, bi, ei, te_copy);
}

void kv_face_copy_twins(KV_FACE* src, KV_FACE* copy)
{
    if (!src || !copy) return;
    each_edge_pair(src, copy,
                   [&](KV_TEDGE* te, KV_TEDGE* c) { kv_face_copy_twin(src, copy, te, c); });
}

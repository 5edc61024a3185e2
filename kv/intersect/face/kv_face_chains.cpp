// kv_face_chains.cpp: chains spliced into their faces, faces rebuilt from
// the loop tree, faces across discarded edges deleted, two shells' cut
// faces joined into one shell.
#include "kv/intersect/face/kv_face_chains.h"

#include <algorithm>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_item_list.h"
#include "kv/intersect/face/kv_loop_tree.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv/topology/kv_te_util.h"

namespace {

constexpr double kNegligibleGapChains = 2.22e-15;

// What one face's splice has made so far, for the rest of the steps and
// for the clean-up after a failure.
struct FaceWork {
    KV_FACE* face = nullptr;
    KV_SURFACE* srf = nullptr;
    KV_BOUNDARY* b0 = nullptr;
    KV_LOOP_NODE* tree = nullptr;  // the top node, or the roots once it went
    KV_ITEM_NODE* loose = nullptr;
    KV_ITEM_NODE* spliced = nullptr;
    KV_ITEM_NODE* disc_bnds = nullptr;
    KV_ITEM_NODE* disc_edges = nullptr;
    bool cut0 = false;
};

// 1 when te lies on the edge ring or run that first starts.
bool in_run_chains(KV_TEDGE* te, KV_TEDGE* first)
{
    if (!te || !first) return false;
    return kv_ring_each(first, [te](KV_TEDGE* x) { return x == te ? 1 : 0; }) != 0;
}

bool in_bnd_ring_chains(KV_BOUNDARY* b, KV_BOUNDARY* ring)
{
    if (!b || !ring) return false;
    return kv_ring_each(ring, [b](KV_BOUNDARY* x) { return x == b ? 1 : 0; }) != 0;
}

void free_nodes_chains(KV_LOOP_NODE** ring)
{
    if (!ring || !*ring) return;
    KV_LOOP_NODE* n = *ring;
    if (n->prev) n->prev->next = nullptr;
    while (n) {
        KV_LOOP_NODE* next = n->next;
        free_nodes_chains(&n->children);
        kv_free(&n, sizeof(KV_LOOP_NODE));
        n = next;
    }
    *ring = nullptr;
}

bool tree_has_chains(KV_LOOP_NODE* ring, KV_LOOP_NODE* x)
{
    return kv_ring_each(ring, [x](KV_LOOP_NODE* n) {
               return n == x || tree_has_chains(n->children, x) ? 1 : 0;
           }) != 0;
}

// Every boundary of the tree except the face's first joins the face's
// ring, so that deleting the face frees it.
void adopt_tree_chains(FaceWork& w, KV_LOOP_NODE* ring)
{
    kv_ring_each(ring, [&](KV_LOOP_NODE* n) {
        adopt_tree_chains(w, n->children);
        KV_BOUNDARY* b = n->bnd;
        if (b && b != w.b0 && !in_bnd_ring_chains(b, w.face->ob)) {
            kv_bnd_to_ring(b, &w.face->ob);
            b->owner = w.face;
        }
        return 0;
    });
}

// After a failure: boundaries made here join the face, edge rings no
// boundary holds are deleted with the discarded runs, and no boundary
// keeps a deleted edge.
void clean_up_chains(FaceWork& w)
{
    adopt_tree_chains(w, w.tree);
    free_nodes_chains(&w.tree);
    // A ring taken over by a new loop is no longer the first loop's.
    if (w.b0 && w.b0->te0)
        kv_ring_each(w.face->ob, [&](KV_BOUNDARY* b) {
            if (b != w.b0 && in_run_chains(w.b0->te0, b->te0)) w.b0->te0 = nullptr;
            return 0;
        });
    kv_edge_rings_dedup(&w.spliced);
    const auto owned = [&](KV_TEDGE* te) {
        return kv_ring_each(w.face->ob,
                            [te](KV_BOUNDARY* b) { return in_run_chains(te, b->te0) ? 1 : 0; }) !=
               0;
    };
    KV_ITEM_NODE* doomed = nullptr;
    bool lost = false;
    const auto doom = [&](KV_ITEM_NODE* list, bool check) {
        kv_ring_each(list, [&](KV_ITEM_NODE* n) {
            KV_TEDGE* te = static_cast<KV_TEDGE*>(n->item);
            if (check && owned(te)) return 0;
            bool dup = false;
            kv_ring_each(doomed, [&](KV_ITEM_NODE* d) {
                dup = dup || in_run_chains(te, static_cast<KV_TEDGE*>(d->item)) ||
                      in_run_chains(static_cast<KV_TEDGE*>(d->item), te);
                return dup ? 1 : 0;
            });
            if (!dup && !kv_item_add(&doomed, te)) lost = true;
            return 0;
        });
    };
    doom(w.spliced, true);
    doom(w.loose, false);
    doom(w.disc_edges, false);
    kv_item_list_free(&w.spliced);
    kv_item_list_free(&w.loose);
    kv_item_list_free(&w.disc_edges);
    kv_item_list_free(&w.disc_bnds);
    if (lost) {
        // Deleting some rings but not others could leave a boundary on a
        // freed edge; without memory for the list the edges stay.
        kv_item_list_free(&doomed);
        return;
    }
    kv_ring_each(w.face->ob, [&](KV_BOUNDARY* b) {
        kv_ring_each(doomed, [&](KV_ITEM_NODE* d) {
            if (b->te0 && in_run_chains(b->te0, static_cast<KV_TEDGE*>(d->item))) b->te0 = nullptr;
            return 0;
        });
        return 0;
    });
    kv_edge_rings_free(&doomed);
    // What stays belongs to the loops that hold it.
    kv_ring_each(w.face->ob, [](KV_BOUNDARY* b) {
        kv_ring_each(b->te0, [b](KV_TEDGE* te) {
            te->owner = b;
            return 0;
        });
        kv_bnd_box2d(b);
        return 0;
    });
}

bool fail_chains(FaceWork& w, int sub, int* status)
{
    clean_up_chains(w);
    kv_error_hook(6125, sub, 904, 2, status);
    return false;
}

bool straight_chains(KV_OB* c)
{
    if (kv_type(c) == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(c)->m == 1;
    if (kv_type(c) != KV_CURVE_ID) return false;
    KV_CURVE* crv = static_cast<KV_CURVE*>(c);
    return crv->nbs == 1 && crv->bs0 && crv->bs0->m == 1;
}

// At a joint of two straight edges the boundary edge's end (its loop end
// when at_end is set, else its loop start) takes the chain edge's joining
// point; the gap widens the boundary edge's and its twin's tolerances.
void straight_joint_chains(KV_TEDGE* bnd, bool at_end, KV_TEDGE* chain)
{
    KV_OB* bc = kv_te_edge(bnd);
    KV_OB* cc = kv_te_edge(chain);
    if (!bc || !cc || !straight_chains(bc) || !straight_chains(cc)) return;
    const int wb = (at_end ? 1 : 0) ^ (bnd->revedge ? 1 : 0);
    const int wc = (at_end ? 0 : 1) ^ (chain->revedge ? 1 : 0);
    double P[3], Q[3];
    if (kv_te_crv_end_pt(cc, wc, P) != 0 || kv_te_crv_end_pt(bc, wb, Q) != 0) return;
    const double d = kv_te_dist3(P, Q);
    kv_te_crv_set_end(bc, wb, P);
    if (!(d > kNegligibleGapChains)) return;
    for (KV_TEDGE* x : {bnd, bnd->twin}) {
        if (!x) continue;
        x->e_tol = std::max(x->e_tol + d, kv_tol_dist);
        x->pe_tol = std::max(x->pe_tol + d, kv_tol_dist);
    }
}

// The loop's 2-D box over its p-curves' boxes, each made first: a box the
// heap refused would leave the loop's box short without a word.
bool bnd_box_chains(KV_BOUNDARY* b)
{
    if (kv_ring_each(b->te0, [](KV_TEDGE* te) { return kv_obj_box(te->pedge) ? 0 : 1; }) != 0)
        return false;
    kv_bnd_box2d(b);
    return b->box != nullptr;
}

void detach_chains(KV_TEDL_CHAIN* c)
{
    for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next) d->te = nullptr;
}

// A new loop for the edge ring from first (b, or a spare or new one when
// b is null) classified by its turn and put into the tree.
bool loop_into_tree_chains(FaceWork& w, KV_BOUNDARY* b, int sub_heap, int sub_class, int* status)
{
    if (!bnd_box_chains(b)) {
        kv_bnd_to_ring(b, &w.face->ob);
        return fail_chains(w, sub_heap, status);
    }
    int st = 0;
    const int cls = kv_bnd_orient_st(b, &st);
    KV_LOOP_NODE* x = nullptr;
    if (cls < 0 || st != 0 || !(x = kv_bld_loop_node(nullptr, nullptr, cls == 0 ? 1 : 0, b,
                                                       nullptr))) {
        kv_bnd_to_ring(b, &w.face->ob);
        return fail_chains(w, cls < 0 || st != 0 ? sub_class : sub_heap, status);
    }
    b->btype = cls;
    kv_loop_tree_insert(x, w.tree, &st);
    if (st != 0) {
        if (!tree_has_chains(w.tree, x)) {
            kv_free(&x, sizeof(KV_LOOP_NODE));
            kv_bnd_to_ring(b, &w.face->ob);
        }
        return fail_chains(w, sub_heap, status);
    }
    return true;
}

bool closed_chain_chains(FaceWork& w, KV_TEDL_CHAIN* c, int* status)
{
    KV_TEDGE* cf = c->first->te;
    KV_TEDGE* cl = c->last->te;
    cl->next = cf;
    cf->prev = cl;
    kv_bnd_check_joints(cf, cl, w.srf, 1);
    int err = 0;
    if (!kv_bnd_split_monotone(cf, cl, w.srf, &err)) return fail_chains(w, 1, status);
    KV_BOUNDARY* b = kv_bld_boundary(nullptr, nullptr, w.face, 0, cf);
    if (!b) return fail_chains(w, 3, status);
    detach_chains(c);
    return loop_into_tree_chains(w, b, 3, 8, status);
}

bool splice_chain_chains(FaceWork& w, KV_TEDL_CHAIN* c, KV_BOUNDARY** spares, int* status)
{
    KV_TEDGE* o0 = c->first->ote0;
    KV_TEDGE* o1 = c->last->ote1;
    KV_TEDGE* cf = c->first->te;
    KV_TEDGE* cl = c->last->te;
    KV_TEDGE* nx = o0->next;
    if (nx && !kv_item_add(&w.loose, nx)) return fail_chains(w, 9, status);
    if (!kv_item_add(&w.spliced, cf)) {
        if (nx) kv_item_remove(&w.loose, nx);
        return fail_chains(w, 5, status);
    }
    detach_chains(c);
    if (nx) nx->prev = nullptr;
    o0->next = cf;
    cf->prev = o0;
    straight_joint_chains(o0, true, cf);
    kv_bnd_check_joints(cf, cf, w.srf, 1);
    if (KV_TEDGE* p = o1->prev) p->next = nullptr;
    else kv_item_remove(&w.loose, o1);
    cl->next = o1;
    o1->prev = cl;
    straight_joint_chains(o1, false, cl);
    kv_bnd_check_joints(cl, cl, w.srf, 2);
    int err = 0;
    if (!kv_bnd_split_monotone(cf, cl, w.srf, &err)) return fail_chains(w, 1, status);
    KV_BOUNDARY* bo[2] = {o0->owner, o1->owner};
    KV_TEDGE* to[2] = {cf, cl};
    for (int i = 0; i < 2; ++i) {
        KV_BOUNDARY* b = bo[i];
        if (!b || (i == 1 && b == bo[0])) continue;
        if (b == w.b0) {
            w.b0->te0 = i == 0 && bo[1] == b ? cl : to[i];
            w.cut0 = true;
        } else if (!in_bnd_ring_chains(b, *spares)) {
            kv_bnd_ring_move(b, b, spares);
        }
    }
    return true;
}

bool apply_face_chains(KV_FACE_TEDLS* fr, KV_ITEM_NODE** del, KV_BOUNDARY** spares, int* status)
{
    KV_FACE* F = fr->face;
    if (!F) return true;
    kv_item_remove(del, F);
    FaceWork w;
    w.face = F;
    w.srf = F->srf;
    w.b0 = F->ob;
    w.tree = kv_bld_loop_node(nullptr, nullptr, 1, w.b0, nullptr);
    if (!w.tree) return fail_chains(w, 3, status);
    for (KV_TEDL_CHAIN* c = fr->chains; c; c = c->next) {
        KV_TEDL* first = c->first;
        KV_TEDL* last = c->last ? c->last : first;
        if (!first || !first->te || !last->te) return fail_chains(w, 2, status);
        if (!first->ote0) {
            if (last->ote1 || first->V_id0 != last->V_id1) return fail_chains(w, 2, status);
            if (!closed_chain_chains(w, c, status)) return false;
        } else {
            if (!last->ote1) return fail_chains(w, 2, status);
            if (!splice_chain_chains(w, c, spares, status)) return false;
        }
    }
    if (kv_edge_rings_check(w.spliced, w.loose) != 0) return fail_chains(w, 9, status);
    kv_edge_rings_dedup(&w.spliced);
    while (w.spliced) {
        KV_TEDGE* first = static_cast<KV_TEDGE*>(w.spliced->item);
        KV_BOUNDARY* b = kv_bnd_take(spares, first);
        if (!b) return fail_chains(w, 5, status);
        kv_item_remove(&w.spliced, first);
        b->owner = F;
        if (!loop_into_tree_chains(w, b, 5, 5, status)) return false;
    }
    w.tree = kv_loop_tree_drop_top(w.tree, w.cut0 ? 1 : 0, &w.disc_bnds, &w.disc_edges);
    // A cut first loop that stays on top would share its edges with the
    // new loops.
    if (w.cut0 && w.tree && w.tree->bnd == w.b0) return fail_chains(w, 7, status);
    int st = 0;
    kv_loop_tree_add_holes(F->ob, w.tree, &w.disc_bnds, &w.disc_edges, &st);
    if (st != 0) return fail_chains(w, 6, status);
    if (kv_faces_seed_from_edges(w.disc_edges, del) != 0 ||
        kv_faces_seed_from_edges(w.loose, del) != 0)
        return fail_chains(w, 6, status);
    kv_edge_rings_free(&w.disc_edges);
    kv_edge_rings_free(&w.loose);
    KV_LOOP_NODE* roots = kv_loop_tree_pick(w.tree, w.srf);
    kv_face_rebuild(F, roots ? roots : w.tree, 0, &st);
    if (st != 0) return fail_chains(w, 7, status);
    w.tree = nullptr;
    // The discarded loops are spares now; their edges are gone or live on
    // in the new loops.
    kv_ring_each(w.disc_bnds, [&](KV_ITEM_NODE* n) {
        KV_BOUNDARY* b = static_cast<KV_BOUNDARY*>(n->item);
        if (!in_bnd_ring_chains(b, *spares)) kv_bnd_ring_move(b, b, spares);
        return 0;
    });
    kv_item_list_free(&w.disc_bnds);
    return true;
}

}  // namespace

void kv_face_apply_chains(KV_FACE_TEDLS** recs, int* status)
{
    if (!recs) return;
    KV_ITEM_NODE* del = nullptr;
    KV_BOUNDARY* spares = nullptr;
    const int failed = kv_ring_each(*recs, [&](KV_FACE_TEDLS* fr) {
        return apply_face_chains(fr, &del, &spares, status) ? 0 : 1;
    });
    kv_bnd_ring_free(&spares);
    if (failed) {
        kv_item_list_free(&del);
        return;
    }
    if (kv_faces_delete_reached(&del) != 0) {
        kv_item_list_free(&del);
        kv_error_hook(6125, 6, 904, 2, status);
    }
}

KV_SHELL* kv_sh_merge_split_faces(KV_SHELL* shellA, KV_SHELL* shellB, KV_FACE_TEDLS** recsA,
                                  KV_FACE_TEDLS** recsB, int* status)
{
    int local = 0;
    int* st = status ? status : &local;
    const bool hadA = recsA && *recsA, hadB = recsB && *recsB;
    if (hadA) {
        kv_face_apply_chains(recsA, st);
        if (*st != 0) return nullptr;
    }
    if (hadB) {
        kv_face_apply_chains(recsB, st);
        if (*st != 0) return nullptr;
    }
    if (!hadA && !hadB) return nullptr;
    int sub = 0;
    if (!shellA || !shellB || !shellA->face0 || !shellB->face0) sub = 1;
    else if (!shellA->face0->prev || !shellB->face0->prev) sub = 2;
    KV_SHELL* sh = sub == 0 ? kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr) : nullptr;
    if (!sh) {
        if (recsA) kv_free_face_tedls(recsA, 0);
        if (recsB) kv_free_face_tedls(recsB, 0);
        kv_error_hook(6124, sub, 904, 2, st);
        return nullptr;
    }
    KV_FACE* alast = shellA->face0->prev;
    KV_FACE* blast = shellB->face0->prev;
    alast->next = shellB->face0;
    shellB->face0->prev = alast;
    blast->next = shellA->face0;
    shellA->face0->prev = blast;
    sh->face0 = shellA->face0;
    kv_ring_each(sh->face0, [sh](KV_FACE* f) {
        f->owner = sh;
        return 0;
    });
    shellA->face0 = nullptr;
    shellB->face0 = nullptr;
    kv_shell_box(sh);
    kv_shell_set_outer(sh);
    return sh;
}

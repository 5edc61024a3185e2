// kv_bisp.cpp: patch records and their quadtrees.
#include "kv/intersect/ssi/kv_bisp.h"

#include <utility>

#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Keeps one surface span as a bi-Bezier patch and derives its other forms and a bounding quadtree
// from it on demand. A record starts from a span or empty; each getter returns its cached form or
// builds it from another one, so a call may fill more than one field. For a non-rational patch bez
// and hom can be the same pointer, which the free routine has to respect. The tree starts as a
// single root, and nodes gain four children at a time by cutting the patch to the node's
// rectangle. Hold counts and parent links decide whether a node may be freed.
bool rational(const KV_SURFACE* s)
{
    return s->ratu || s->ratv;
}

// Writes through the knot pointers of the first and last nodes, so a span from 2 to 3 in u gives a
// patch whose own u range is [2, 3]. Later splits take their parameters in that range.
void set_corners(KV_SURFACE* patch, double u0, double u1, double v0, double v1)
{
    *patch->node0->u = u0;
    *patch->noden->u = u1;
    *patch->node0->v = v0;
    *patch->noden->v = v1;
}

KV_BISP_NODE* node_new(double ua, double ub, double va, double vb, KV_BISP_NODE* parent)
{
    auto* n = static_cast<KV_BISP_NODE*>(kv_alloc_zero(1, sizeof(KV_BISP_NODE)));
    if (!n) return nullptr;
    n->slab = kv_patch_bound_new();
    if (!n->slab) {
        kv_free(&n, sizeof(KV_BISP_NODE));
        return nullptr;
    }
    n->ua = ua;
    n->ub = ub;
    n->va = va;
    n->vb = vb;
    n->parent = parent;
    return n;
}

void node_free(KV_BISP_NODE** n)
{
    kv_patch_bound_free(&(*n)->slab);
    kv_free(n, sizeof(KV_BISP_NODE));
}

// A pooled patch of the same shape as p.
KV_SURFACE* twin_of(const KV_SURFACE* p)
{
    return kv_bibez_new(p->mu, p->mv, p->ratu, p->ratv, p->dim);
}

// Splits *keep at t in u (in_u) or v; lower receives the lower part, *keep
// the upper.  false when the split could not be made.
bool split_at(KV_SURFACE* keep, double t, bool in_u, KV_SURFACE* lower)
{
    return (in_u ? kv_srf_bez_split_u(keep, t, lower) : kv_srf_bez_split_v(keep, t, lower)) == 1;
}

}  // namespace

KV_BISP* kv_bisp_new()
{
    auto* rec = static_cast<KV_BISP*>(kv_alloc_zero(1, sizeof(KV_BISP)));
    if (rec) rec->keep = 1;
    return rec;
}

KV_BISP* kv_bisp_from_span(KV_SURFACE* srf, KV_BISP** rec, int* err)
{
    int local = 0;
    int& e = err ? *err : local;
    e = KV_BISP_OK;
    *rec = kv_bisp_new();
    if (!*rec) {
        e = KV_BISP_HEAP;
        return nullptr;
    }
    (*rec)->bez = kv_srf_span_to_bibez(srf, nullptr, &e);
    if ((*rec)->bez) {
        const KV_SNODE* S = srf->node;
        set_corners((*rec)->bez, *S->u, *S->unext->u, *S->v, *S->vnext->v);
    }
    return *rec;
}

void kv_bisp_free(KV_BISP** rec)
{
    if (!rec || !*rec) return;
    KV_BISP* r = *rec;
    // hom can be an alias of bez; releasing both would hand the same patch back twice.
    if (r->hom && r->hom != r->bez) kv_bibez_free(&r->hom);
    if (r->bez) kv_bibez_free(&r->bez);
    if (r->pow) kv_bibez_free(&r->pow);
    if (r->tree) {
        // Returns the share taken in kv_bisp_get_box. With hold 3 and keep 1 the count drops to 2
        // and the tree outlives the record; at 0 it is freed here.
        r->tree->hold -= r->keep;
        if (r->tree->hold < 0) r->tree->hold = 0;
        kv_free_bisp_tree(&r->tree);
    }
    kv_free(rec, sizeof(KV_BISP));
}

KV_SURFACE* kv_bisp_get_bez_hom(KV_BISP* rec)
{
    if (!rec) return nullptr;
    if (rec->bez) return rec->bez;
    if (!rec->hom && rec->pow) {
        // The conversion works on a copy, so the cached pow keeps its power-basis coefficients.
        KV_SURFACE* h = kv_srf_copy(rec->pow, nullptr);
        if (!h) return nullptr;
        rec->hom = kv_pow_to_bibez(h);
    }
    if (!rec->hom) return nullptr;
    if (!rational(rec->hom)) return rec->bez = rec->hom;
    KV_SURFACE* b = kv_srf_copy(rec->hom, nullptr);
    if (!b) return nullptr;
    kv_srf_to_euclidean(b);
    return rec->bez = b;
}

KV_SURFACE* kv_bisp_get_bez(KV_BISP* rec)
{
    if (!rec) return nullptr;
    if (rec->hom) return rec->hom;
    if (!rec->bez) {
        // Only the power form: the way back to Bezier makes hom.
        kv_bisp_get_bez_hom(rec);
        // hom may exist even when the Euclidean copy for bez failed, so it is returned on its own.
        return rec->hom;
    }
    if (!rational(rec->bez)) return rec->hom = rec->bez;
    KV_SURFACE* h = kv_srf_copy(rec->bez, nullptr);
    if (!h) return nullptr;
    kv_srf_to_homogeneous(h);
    return rec->hom = h;
}

KV_SURFACE* kv_bisp_get_pow(KV_BISP* rec)
{
    if (!rec) return nullptr;
    if (rec->pow) return rec->pow;
    KV_SURFACE* h = kv_bisp_get_bez(rec);
    if (!h) return nullptr;
    // hom may be the same patch as bez, so the basis change must not touch it in place.
    KV_SURFACE* p = kv_srf_copy(h, nullptr);
    if (!p) return nullptr;
    kv_bibez_to_pow(p);
    // The coefficients are weighted whatever the source's storage.
    if (p->ratu) p->ratu = -1;
    if (p->ratv) p->ratv = -1;
    return rec->pow = p;
}

KV_BISP_NODE* kv_bisp_get_box(KV_BISP* rec, int* err)
{
    int local = 0;
    int& e = err ? *err : local;
    e = KV_BISP_OK;
    if (!rec) return nullptr;
    if (rec->tree) {
        KV_BISP_NODE* root = rec->tree;
        if (!rec->keep) rec->tree = nullptr;
        return root;
    }
    KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
    if (!bez) {
        e = KV_BISP_HEAP;
        return nullptr;
    }
    KV_BISP_NODE* root = kv_bisp_tree_new(bez, &e);
    if (root && rec->keep) {
        // This hold is what makes kv_free_bisp_tree refuse the root while the record caches it.
        root->hold = rec->keep;
        rec->tree = root;
    }
    return root;
}

KV_BISP_NODE* kv_bisp_tree_new(KV_SURFACE* patch, int* err)
{
    int local = 0;
    int& e = err ? *err : local;
    e = KV_BISP_OK;
    KV_BISP_NODE* n = patch ? node_new(*patch->node0->u, *patch->noden->u, *patch->node0->v,
                                       *patch->noden->v, nullptr)
                            : node_new(0, 1, 0, 1, nullptr);
    if (!n) {
        e = KV_BISP_HEAP;
        return nullptr;
    }
    if (patch && kv_bld_patch_bound(patch, n->slab, &e) != 0) {
        e = KV_BISP_SLAB;
        node_free(&n);
        return nullptr;
    }
    return n;
}

KV_SURFACE* kv_bisp_cut(KV_SURFACE* patch, double ua, double ub, double va, double vb)
{
    if (!patch || !patch->node0) return nullptr;
    KV_SURFACE* w = kv_srf_copy(patch, nullptr);
    KV_SURFACE* spare = twin_of(patch);
    auto fail = [&]() -> KV_SURFACE* {
        if (w) kv_bibez_free(&w);
        if (spare) kv_bibez_free(&spare);
        return nullptr;
    };
    if (!w || !spare) return fail();
    // A split blends control points linearly, which is exact for a rational patch only on weighted
    // coordinates.
    if (rational(w)) kv_srf_to_homogeneous(w);
    const double u0 = *patch->node0->u, u1 = *patch->noden->u;
    const double v0 = *patch->node0->v, v1 = *patch->noden->v;
    // Splits keep the upper part in w; below an end the lower part is
    // wanted and the two trade places.
    if (ua > u0 && !split_at(w, ua, true, spare)) return fail();
    if (ub < u1) {
        // For a patch over [0, 1] cut to [0.25, 0.5], the split at 0.25 leaves [0.25, 1] in w;
        // this one leaves [0.5, 1] in w and [0.25, 0.5] in spare, hence the swap.
        if (!split_at(w, ub, true, spare)) return fail();
        std::swap(w, spare);
    }
    if (va > v0 && !split_at(w, va, false, spare)) return fail();
    if (vb < v1) {
        if (!split_at(w, vb, false, spare)) return fail();
        std::swap(w, spare);
    }
    kv_bibez_free(&spare);
    return w;
}

int kv_bisp_tree_split(KV_BISP_NODE* node, KV_SURFACE* patch, int* err)
{
    int local = 0;
    int& e = err ? *err : local;
    e = KV_BISP_OK;
    if (!node || !patch || !patch->node0) {
        e = KV_BISP_SLAB;
        return -1;
    }
    // Children are attached all four together at the end, so the first slot speaks for the rest.
    if (node->child[0]) return 0;
    const double um = 0.5 * (node->ua + node->ub), vm = 0.5 * (node->va + node->vb);
    const double rect[4][4] = {{node->ua, um, node->va, vm},
                               {um, node->ub, node->va, vm},
                               {um, node->ub, vm, node->vb},
                               {node->ua, um, vm, node->vb}};
    KV_BISP_NODE* kids[4] = {};
    KV_SURFACE* q[4] = {};
    auto fail = [&](int code) {
        e = code;
        // node_free is used directly because these nodes already name a parent, and
        // kv_free_bisp_tree would refuse them.
        for (KV_BISP_NODE*& k : kids)
            if (k) node_free(&k);
        for (KV_SURFACE*& s : q)
            if (s) kv_bibez_free(&s);
        return -1;
    };
    for (int i = 0; i < 4; ++i) {
        kids[i] = node_new(rect[i][0], rect[i][1], rect[i][2], rect[i][3], node);
        if (!kids[i]) return fail(KV_BISP_HEAP);
    }
    const bool rat = rational(patch);
    // q[2] starts as the whole rectangle and shrinks to its upper quarter, since a split leaves
    // the upper part in its source. The indices then match the rows of rect.
    q[2] = kv_bisp_cut(patch, node->ua, node->ub, node->va, node->vb);
    if (!q[2]) return fail(KV_BISP_HEAP);
    for (int i : {0, 1, 3}) {
        q[i] = twin_of(patch);
        if (!q[i]) return fail(KV_BISP_HEAP);
    }
    // [ua, ub] x [va, vb] -> q[2] upper half in u, q[3] lower; then each in v.
    if (!split_at(q[2], um, true, q[3])) return fail(KV_BISP_SLAB);
    if (!split_at(q[2], vm, false, q[1])) return fail(KV_BISP_SLAB);
    if (!split_at(q[3], vm, false, q[0])) return fail(KV_BISP_SLAB);
    for (int i = 0; i < 4; ++i) {
        // Rational pieces are homogeneous after the cut, and the bounds are to be built from
        // Euclidean points.
        if (rat) kv_srf_to_euclidean(q[i]);
        int be = 0;
        if (kv_bld_patch_bound(q[i], kids[i]->slab, &be) != 0) return fail(KV_BISP_SLAB);
    }
    for (KV_SURFACE*& s : q) kv_bibez_free(&s);
    for (int i = 0; i < 4; ++i) node->child[i] = kids[i];
    return 1;
}

void kv_free_bisp_tree(KV_BISP_NODE** node)
{
    if (!node || !*node || (*node)->hold || (*node)->parent) return;
    KV_BISP_NODE* n = *node;
    for (KV_BISP_NODE*& c : n->child) {
        if (!c) continue;
        // A node with a parent is refused, so the link is cut before the recursion. A held child
        // then stays alive as a root that its holder must release.
        c->parent = nullptr;
        KV_BISP_NODE* k = c;
        c = nullptr;
        kv_free_bisp_tree(&k);
    }
    node_free(node);
}

int kv_bisp_span_patch(KV_BISP_SPAN_REQ* req, KV_SURFACE* srf, KV_BISP** rec, int* err)
{
    int local = 0;
    int& e = err ? *err : local;
    *rec = nullptr;
    if (!req || !srf) {
        e = KV_BISP_NO_SPAN;
        return 0;
    }
    // The surface is left pointing at this span after the call.
    srf->node = req->node;
    // On a failed extraction *rec can still hold a record without forms, which the caller has to
    // free.
    if (!kv_bisp_from_span(srf, rec, &e) || !(*rec)->bez) return 0;
    KV_SURFACE* bez = (*rec)->bez;
    bez->stype = KV_BS_BEZIER;
    if (!req->want_box) return 0;
    kv_srf_set_box(bez);
    if (!bez->box || !bez->box->min || !bez->box->max) return 0;
    // A patch with two coordinates leaves the third box entry as it was.
    const int dim = bez->dim < 3 ? bez->dim : 3;
    for (int c = 0; c < dim; ++c) {
        req->box_min[c] = bez->box->min[c];
        req->box_max[c] = bez->box->max[c];
    }
    req->want_box = 0;
    return 1;
}

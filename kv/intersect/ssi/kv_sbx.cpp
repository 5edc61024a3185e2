// kv_sbx.cpp: subdivision trees over knot spans, their leaf walks, and the
// seed stage (mark, prepare, pair, sort, mirror).
#include "kv/intersect/ssi/kv_sbx.h"

#include <initializer_list>

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// Judged by span counts, not by missing children: an inner node can have lost one child to the
// region test and still is no leaf.
bool is_leaf(const KV_SBX_NODE* n)
{
    return n->nu == 1 && n->nv == 1;
}

// Accepts null, since a child dropped by the region test leaves a null link.
bool marked(const KV_SBX_NODE* n)
{
    return n && n->mark;
}

// The next span node along u (v): the next node, then on while its span
// has zero length.
KV_SNODE* step_u(KV_SNODE* n)
{
    // With u knots 0, 0, 1, 1, 2 a step from the second 0 lands on the second 1, whose span [1, 2]
    // has length.
    n = n->unext;
    while (n && n->unext && *n->u == *n->unext->u) n = n->unext;
    return n;
}

KV_SNODE* step_v(KV_SNODE* n)
{
    n = n->vnext;
    while (n && n->vnext && *n->v == *n->vnext->v) n = n->vnext;
    return n;
}

// Counts the spans of non-zero length along the first row, up to the knot of noden. Knots 0, 0, 1,
// 1, 2 ending at 2 give 2.
int spans_u(const KV_SURFACE* s)
{
    int count = 0;
    for (KV_SNODE* n = s->node0; n && n->unext && *n->u < *s->noden->u; n = n->unext)
        if (*n->unext->u > *n->u) ++count;
    return count;
}

int spans_v(const KV_SURFACE* s)
{
    int count = 0;
    for (KV_SNODE* n = s->node0; n && n->vnext && *n->v < *s->noden->v; n = n->vnext)
        if (*n->vnext->v > *n->v) ++count;
    return count;
}

// State shared by one recursion of build. A non-zero err makes every later call return at once;
// counter numbers the nodes parent first, and the numbers of dropped nodes are not reused.
struct Builder {
    KV_SURFACE* srf;
    KV_BOX* region;
    double eps;
    int counter;
    int err;
};

// Releases the box and the node only; kv_sbx_free must have released what the node owns before.
void node_free_sbx(KV_SBX_NODE* n)
{
    kv_mmbox_free(&n->box, 3);
    kv_free(&n, sizeof(KV_SBX_NODE));
}

// The box of one span: the procedure's for a procedural surface, else its
// control points'.
void span_box(KV_SURFACE* srf, KV_SNODE* span, KV_BOX* box)
{
    // The box routines work on the surface's current span, so it is switched to this one and put
    // back for the caller.
    KV_SNODE* keep = srf->node;
    srf->node = span;
    if (kv_srf_is_prc(srf))
        kv_srf_prc_box(srf, 1, box);
    else
        kv_srf_patch_box(srf, box);
    srf->node = keep;
}

// Builds the subtree over nu x nv spans whose lower corner is span, with (iu0, iv0) its position
// in the whole grid. Null means either that nothing here lies near the region or that the heap
// failed; b.err tells the two apart.
KV_SBX_NODE* build(Builder& b, KV_SNODE* span, int nu, int nv, int iu0, int iv0)
{
    if (b.err) return nullptr;
    ++b.counter;
    auto* n = static_cast<KV_SBX_NODE*>(kv_alloc_zero(1, sizeof(KV_SBX_NODE)));
    // At least three coordinates, because the unions and overlap tests below read three.
    if (n) n->box = kv_bld_mmbox(b.srf->dim > 3 ? b.srf->dim : 3);
    if (!n || !n->box) {
        kv_free(&n, sizeof(KV_SBX_NODE));
        b.err = KV_BISP_HEAP;
        return nullptr;
    }
    n->id = b.counter;
    n->nu = nu;
    n->nv = nv;
    n->iu0 = iu0;
    n->iv0 = iv0;
    n->span = span;
    if (nu == 1 && nv == 1) {
        span_box(b.srf, span, n->box);
    } else {
        const bool in_u = nu >= nv;
        const int count = in_u ? nu : nv;
        // The first half takes the odd span: nu = 5, nv = 3 splits in u into 3 x 3 at iu0 and 2 x
        // 3 at iu0 + 3. The split count is at least 2 here, so neither half is empty.
        const int first = count - count / 2;
        KV_SNODE* next = span;
        for (int i = 0; i < first && next; ++i) next = in_u ? step_u(next) : step_v(next);
        n->child0 = in_u ? build(b, span, first, nv, iu0, iv0) : build(b, span, nu, first, iu0, iv0);
        n->child1 = in_u ? build(b, next, count / 2, nv, iu0 + first, iv0)
                         : build(b, next, nu, count / 2, iu0, iv0 + first);
        KV_SBX_NODE* self = n;
        // With both children dropped there is no box to unite, so the node goes too. After a heap
        // failure this frees whichever child was already built.
        if (b.err || (!n->child0 && !n->child1)) {
            kv_sbx_free(&self);
            return nullptr;
        }
        for (KV_SBX_NODE* c : {n->child0, n->child1})
            if (c) c->parent = n;
        kv_box_union(n->child0 ? n->child0->box : nullptr, n->child1 ? n->child1->box : nullptr,
                     n->box, 3);
    }
    // Tested after the children are built. An inner box encloses a child that has passed this test
    // already, so in effect it is leaves that are dropped here, and inner nodes fall when both
    // children are gone.
    if (b.region && !kv_box_overlap(n->box, b.region, b.eps, 3)) {
        KV_SBX_NODE* self = n;
        kv_sbx_free(&self);
        return nullptr;
    }
    return n;
}

// A new section holding side k's boundary curve of the patch; null when
// the heap fails.
KV_PLY* new_section(KV_SURFACE* bez, int k)
{
    // Sides are numbered 0 bottom, 1 right, 2 top, 3 left: the even ones run at constant v, the
    // odd ones at constant u.
    KV_PLY* ply = kv_ply_new(bez->dim);
    if (!ply) return nullptr;
    ply->bez_form = (k == 0 || k == 2) ? kv_srf_edge_crv_v(k == 2, bez, nullptr)
                                       : kv_srf_edge_crv_u(k == 1, bez, nullptr);
    if (!ply->bez_form) kv_ply_free(&ply);
    return ply;
}

// The leaf across side k of leaf's span, or null.
KV_SBX_NODE* leaf_across(KV_SURFACE* srf, KV_SBX_NODE* root, const KV_SBX_NODE* leaf, int k)
{
    // Null covers two cases: no span lies across the side, or its leaf was dropped from the tree
    // by the region box.
    KV_SNODE* span = nullptr;
    int entry = 0;
    KV_SBX_NODE* out = nullptr;
    if (kv_srf_span_across(srf, leaf->span, k, &span, &entry)) kv_sbx_find_leaf(root, span, &out);
    return out;
}

// Works on one marked leaf and also writes into its neighbours' side slots, so the result depends
// on the marks of the whole tree still being set.
int prepare_leaf(KV_SURFACE* srf, KV_SBX_NODE* L, KV_SBX_NODE* root)
{
    KV_BISP_SPAN_REQ req{L->span, 1, {}, {}};
    int err = 0;
    const int boxed = kv_bisp_span_patch(&req, srf, &L->patch, &err);
    if (!L->patch || !L->patch->bez) return err ? err : KV_BISP_NO_SPAN;
    // The leaf's box is replaced by the one found with the patch. The boxes of its ancestors are
    // out of date from here until unmark_rebox.
    if (!boxed || kv_box_from_corners(&L->box, req.box_min, req.box_max, 3) != 0)
        return KV_BISP_HEAP;
    KV_SURFACE* bez = kv_bisp_get_bez_hom(L->patch);
    // Corners counter-clockwise from (umin, vmin) around the net's rim.
    KV_SNODE* c = bez->node0;
    // Walks mu steps up in u, mv steps up in v, then mu steps back in u; the fourth corner needs
    // no walk after it.
    for (int k = 0; k < 4 && c; ++k) {
        L->corner[k] = c->Pw;
        for (int i = 0; k < 3 && i < (k == 1 ? bez->mv : bez->mu) && c; ++i)
            c = k == 0 ? c->unext : k == 1 ? c->vnext : c->uprev;
    }
    for (int k = 0; k < 4; ++k) {
        // A section already handed over by a neighbour prepared earlier is used as it is.
        if (L->side[k] || !kv_sbx_side_test(srf, L, k)) continue;
        if (!(L->side[k] = new_section(bez, k))) return KV_BISP_HEAP;
        // own marks the one leaf that frees the section; leaves that only share the pointer keep
        // own at 0.
        L->own[k] = 1;
    }
    // Side k here is side (k + 2) % 4 of the leaf across, so a right side 1 becomes the
    // neighbour's left side 3.
    for (int k = 0; k < 4; ++k) {
        if (!L->own[k]) continue;
        KV_SBX_NODE* M = leaf_across(srf, root, L, k);
        if (M && !M->side[(k + 2) % 4]) M->side[(k + 2) % 4] = L->side[k];
    }
    // A neighbour that is not marked will never make the shared side.
    for (int k = 0; k < 4; ++k) {
        // What is left are sides the side test refused, such as an inner left side. A marked
        // neighbour makes it in its own first pass and shares it, whether it was prepared before
        // or comes later.
        if (L->own[k] || L->side[k]) continue;
        KV_SBX_NODE* M = leaf_across(srf, root, L, k);
        if (!M || M->side[(k + 2) % 4] || M->mark) continue;
        if (!(L->side[k] = new_section(bez, k))) return KV_BISP_HEAP;
        L->own[k] = 1;
    }
    return 0;
}

// Clears the marks under n and refits every inner box to its children.
void unmark_rebox(KV_SBX_NODE* n)
{
    // Children first, because an inner box is the union of boxes that must be up to date already.
    // Leaves keep the box that prepare_leaf gave them.
    if (!n) return;
    n->mark = 0;
    if (!n->child0 && !n->child1) return;
    unmark_rebox(n->child0);
    unmark_rebox(n->child1);
    kv_box_union(n->child0 ? n->child0->box : nullptr, n->child1 ? n->child1->box : nullptr,
                 n->box, 3);
}

// Puts the entry at the front, so the list is unordered until kv_sbx_sort. On a heap failure it
// returns null and leaves the list unchanged.
KV_SBX_PARTNER* push_partner(KV_SBX_PARTNER** list, KV_SBX_NODE* leaf)
{
    auto* e = static_cast<KV_SBX_PARTNER*>(kv_alloc_zero(1, sizeof(KV_SBX_PARTNER)));
    if (!e) return nullptr;
    e->leaf = leaf;
    e->next = *list;
    if (*list) (*list)->prev = e;
    *list = e;
    return e;
}

// a's partner corner after b's: v first, then u.
bool after(const KV_SBX_PARTNER* a, const KV_SBX_PARTNER* b)
{
    // Strict comparison: of two entries with the same corner neither is after the other.
    const KV_SNODE* p = a->leaf->span;
    const KV_SNODE* q = b->leaf->span;
    return *p->v > *q->v || (*p->v == *q->v && *p->u > *q->u);
}

// Sorts the n entries from list (next links only); returns the new first.
KV_SBX_PARTNER* sort_run(KV_SBX_PARTNER* list, int n)
{
    if (n < 2) return list;
    if (n == 2) {
        KV_SBX_PARTNER* second = list->next;
        if (!after(list, second)) return list;
        list->next = second->next;
        second->next = list;
        return second;
    }
    // Five entries split into 3 and 2; cut stops on the third.
    const int n1 = n - n / 2;
    KV_SBX_PARTNER* cut = list;
    for (int i = 1; i < n1; ++i) cut = cut->next;
    KV_SBX_PARTNER* rest = cut->next;
    // The merge ends on null links, so the first half has to be closed off before it is sorted.
    cut->next = nullptr;
    KV_SBX_PARTNER* a = sort_run(list, n1);
    KV_SBX_PARTNER* b = sort_run(rest, n / 2);
    KV_SBX_PARTNER head{};
    KV_SBX_PARTNER* tail = &head;
    // Equal keys: the second half's entry first.
    while (a && b) {
        // take refers to a or b itself, so moving it on advances the half the entry came from.
        KV_SBX_PARTNER*& take = after(b, a) ? a : b;
        tail->next = take;
        tail = take;
        take = take->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

// The next leaf is looked up after op has run, so op may change a leaf's lists but must not free
// the leaf.
template <class Op> void each_leaf(KV_SBX_NODE* root, Op op)
{
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(root); L; L = kv_sbx_next_leaf(L)) op(L);
}

}  // namespace

KV_SBX_NODE* kv_sbx_build(KV_SURFACE* srf, KV_BOX* region, double eps, int* err)
{
    if (err) *err = 0;
    if (!srf || !srf->node0 || !srf->noden) return nullptr;
    const int nu = spans_u(srf), nv = spans_v(srf);
    if (nu < 1 || nv < 1) return nullptr;
    // Moves to the last of the coincident start knots in each direction, so the root's corner span
    // has non-zero length as spans_u and spans_v count it.
    KV_SNODE* first = srf->node0;
    while (first->unext && *first->u == *first->unext->u) first = first->unext;
    while (first->vnext && *first->v == *first->vnext->v) first = first->vnext;
    Builder b{srf, region, eps, 0, 0};
    KV_SBX_NODE* root = build(b, first, nu, nv, 0, 0);
    if (err) *err = b.err;
    return root;
}

void kv_sbx_mark(KV_SBX_NODE* a, KV_SBX_NODE* b, double eps)
{
    // Also ends the recursion on children that the region test dropped.
    if (!a || !b || !kv_box_overlap(a->box, b->box, eps, 3)) return;
    const bool la = is_leaf(a), lb = is_leaf(b);
    if (la && lb) {
        a->mark = b->mark = 1;
        return;
    }
    if (la) {
        kv_sbx_mark(a, b->child0, eps);
        kv_sbx_mark(a, b->child1, eps);
    } else if (lb) {
        kv_sbx_mark(a->child0, b, eps);
        kv_sbx_mark(a->child1, b, eps);
    } else {
        for (KV_SBX_NODE* x : {a->child0, a->child1}) {
            kv_sbx_mark(x, b->child0, eps);
            kv_sbx_mark(x, b->child1, eps);
        }
    }
    // Set on the way back up, so kv_sbx_prepare can skip a subtree by looking at its root alone.
    if (!la && (marked(a->child0) || marked(a->child1))) a->mark = 1;
    if (!lb && (marked(b->child0) || marked(b->child1))) b->mark = 1;
}

int kv_sbx_side_test(KV_SURFACE* srf, const KV_SBX_NODE* leaf, int k)
{
    const KV_SNODE* s = leaf->span;
    switch (k) {
    case 0:
        // An inner boundary is made by the leaf below or left of it as its top or right side, so
        // only the surface's start is left for cases 0 and 3.
        return *s->v == *srf->node0->v && !(srf->polev & 1);
    case 3:
        return *s->u == *srf->node0->u && !(srf->poleu & 1);
    case 1:
        // Right sides inside the surface pass at once. On the end knot of a closed direction the
        // side is refused, as case 3 makes the one at the start.
        return *s->unext->u != *srf->noden->u || (!(srf->poleu & 2) && srf->formu == 0);
    case 2:
        return *s->vnext->v != *srf->noden->v || (!(srf->polev & 2) && srf->formv == 0);
    default:
        return 0;
    }
}

int kv_sbx_prepare(KV_SURFACE* srf, KV_SBX_NODE* node, KV_SBX_NODE* root, int* status)
{
    // Recurses into child0 and loops on child1; an unmarked or missing node, or a status already
    // set, ends the walk.
    while (marked(node) && !*status) {
        if (is_leaf(node)) {
            *status = prepare_leaf(srf, node, root);
            break;
        }
        if (kv_sbx_prepare(srf, node->child0, root, status)) break;
        node = node->child1;
    }
    return *status;
}

int kv_sbx_pair(KV_SBX_NODE* a, KV_SBX_NODE* b, double eps, int* status)
{
    while (a && b && !*status) {
        // Prunes on inner boxes, which therefore must have been refitted after the leaves got
        // their new ones.
        if (!kv_box_overlap(a->box, b->box, eps, 3)) break;
        const bool la = is_leaf(a), lb = is_leaf(b);
        if (la && lb) {
            int err = 0;
            KV_BISP_NODE* sa = kv_bisp_get_box(a->patch, &err);
            KV_BISP_NODE* sb = err ? nullptr : kv_bisp_get_box(b->patch, &err);
            // A pair is dropped only when both slabs exist and are not near each other; with
            // either slab missing, the overlapping boxes are enough to keep it.
            if (err) {
                *status = err;
            } else if (!(sa && sb && !kv_patch_bounds_near(sa->slab, sb->slab, eps)) &&
                       !push_partner(&a->partners, b)) {
                *status = KV_BISP_HEAP;
            }
            break;
        }
        if (la) {
            kv_sbx_pair(a, b->child0, eps, status);
            b = b->child1;
        } else if (lb) {
            kv_sbx_pair(a->child0, b, eps, status);
            a = a->child1;
        } else {
            for (KV_SBX_NODE* x : {a->child0, a->child1})
                for (KV_SBX_NODE* y : {b->child0, b->child1}) kv_sbx_pair(x, y, eps, status);
            break;
        }
    }
    return *status;
}

void kv_sbx_sort(KV_SBX_PARTNER** list)
{
    if (!list || !*list) return;
    int n = 0;
    for (KV_SBX_PARTNER* e = *list; e; e = e->next) ++n;
    *list = sort_run(*list, n);
    // sort_run keeps only the next links, so prev is rebuilt in a second walk.
    KV_SBX_PARTNER* prev = nullptr;
    for (KV_SBX_PARTNER* e = *list; e; prev = e, e = e->next) e->prev = prev;
}

int kv_sbx_mirror(KV_SBX_NODE* treeA, int* status)
{
    // Reads the lists of treeA and pushes onto the leaves they name, so it must run once, after
    // pairing; a second run would enter every partner twice.
    each_leaf(treeA, [status](KV_SBX_NODE* L) {
        for (KV_SBX_PARTNER* e = L->partners; e && !*status; e = e->next)
            if (!push_partner(&e->leaf->partners, L)) *status = KV_BISP_HEAP;
    });
    return *status;
}

int kv_ssi_seeds(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_BOX* region, double eps,
                 KV_SBX_NODE** treeA, KV_SBX_NODE** treeB, int* status)
{
    int st = 0;
    auto done = [&]() {
        if (st && status) *status = st;
        return st;
    };
    *treeA = kv_sbx_build(srfA, region, eps, &st);
    if (st) return done();
    *treeB = kv_sbx_build(srfB, region, eps, &st);
    if (st) return done();
    // Either tree may be null when the region excludes its surface. The stages below accept that
    // and the status stays 0.
    KV_SBX_NODE* a = *treeA;
    KV_SBX_NODE* b = *treeB;
    kv_sbx_mark(a, b, eps);
    // Needs the marks from kv_sbx_mark, both to choose leaves and to decide who makes a shared
    // section.
    if (kv_sbx_prepare(srfA, a, a, &st) || kv_sbx_prepare(srfB, b, b, &st)) return done();
    // Only now may the marks go. The inner boxes are refitted at the same time, before the pairing
    // prunes on them.
    unmark_rebox(a);
    unmark_rebox(b);
    if (kv_sbx_pair(a, b, eps, &st)) return done();
    each_leaf(a, [](KV_SBX_NODE* L) { kv_sbx_sort(&L->partners); });
    if (kv_sbx_mirror(a, &st)) return done();
    // The second tree's lists exist only after the mirror step, hence the separate sort.
    each_leaf(b, [](KV_SBX_NODE* L) { kv_sbx_sort(&L->partners); });
    return done();
}

int kv_sbx_find_leaf(KV_SBX_NODE* node, KV_SNODE* span, KV_SBX_NODE** out)
{
    *out = nullptr;
    if (!node || !span) return 0;
    // Goes to child1 when span lies at or past its corner in both u and v, else to child0. With a
    // split at u = 2, a span at u = 1 fails the u test and goes to child0.
    while (node->span != span) {
        KV_SBX_NODE* c1 = node->child1;
        if (c1 && *c1->span->u <= *span->u && *c1->span->v <= *span->v)
            node = c1;
        else if (node->child0)
            node = node->child0;
        else
            return 0;
    }
    while (node->child0) node = node->child0;
    // An inner node shares its corner with its first child, so the match above may be an inner
    // node. If the child holding that corner was dropped, the descent ends on a larger node and
    // the answer is 0.
    if (!is_leaf(node)) return 0;
    *out = node;
    return 1;
}

KV_SBX_NODE* kv_sbx_first_leaf(KV_SBX_NODE* node)
{
    while (node && (node->child0 || node->child1)) node = node->child0 ? node->child0 : node->child1;
    return node;
}

KV_SBX_NODE* kv_sbx_next_leaf(KV_SBX_NODE* leaf)
{
    // Climbs until it leaves a first child that has a sibling, then takes the first leaf under
    // that sibling.
    for (KV_SBX_NODE* n = leaf; n && n->parent; n = n->parent)
        if (n == n->parent->child0 && n->parent->child1) return kv_sbx_first_leaf(n->parent->child1);
    return nullptr;
}

int kv_sbx_count_leaves(KV_SBX_NODE* root)
{
    if (!root) return 0;
    if (!root->child0 && !root->child1) return 1;
    return kv_sbx_count_leaves(root->child0) + kv_sbx_count_leaves(root->child1);
}

// Clears the caller's pointer first, then frees children before their parent. It serves half-built
// trees too, where links may still be null.
void kv_sbx_free(KV_SBX_NODE** root)
{
    if (!root || !*root) return;
    KV_SBX_NODE* n = *root;
    *root = nullptr;
    kv_sbx_free(&n->child0);
    kv_sbx_free(&n->child1);
    // Only sections this leaf made are freed; a shared pointer belongs to the neighbour that has
    // own set.
    for (int k = 0; k < 4; ++k)
        if (n->own[k]) kv_ply_free(&n->side[k]);
    kv_bisp_free(&n->patch);
    for (KV_SBX_PARTNER* e = n->partners; e;) {
        KV_SBX_PARTNER* next = e->next;
        for (KV_CSXD*& h : e->hits) kv_free_xcs_pts(&h);
        kv_free(&e, sizeof(KV_SBX_PARTNER));
        e = next;
    }
    node_free_sbx(n);
}

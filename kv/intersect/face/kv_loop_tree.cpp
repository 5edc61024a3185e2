// kv_loop_tree.cpp: loop containment trees and faces rebuilt from them.
#include "kv/intersect/face/kv_loop_tree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/surface/kv_srf_span_count.h"
#include "kv/intersect/face/kv_item_list.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/topology/kv_face.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_bnd_util.h"

namespace {

constexpr int kMaxDepth = 1000;  // a tree deeper than this is damaged

// A loop the containment test has nothing left to do to: every edge
// already split monotone and its 2-D box current (kv_obj_box would hand it
// back as it is).
bool settled(KV_BOUNDARY* b)
{
    const KV_BOX* box = b->box;
    if (!b->te0 || !box || !box->min || !box->max || box->max[0] < box->min[0]) return false;
    KV_TEDGE* te = b->te0;
    for (int n = 0; n < KV_MAX_STREAM_COUNT; ++n) {
        if (!te || !te->mono) return false;
        te = te->next;
        if (te == b->te0) return true;
    }
    return false;
}

int inside(KV_BOUNDARY* a, KV_BOUNDARY* b, int* status)
{
    // Between settled loops a box that is neither inside nor equal answers
    // as the full test would, without its walks: a face's many holes are
    // tried against one another here.
    if (settled(a) && settled(b) && !kv_box_inside(a->box, b->box, 2) &&
        !kv_box_equal_tol(a->box, b->box, 1e-11, 2))
        return 0;
    int st = 0;
    const int r = kv_bnd_inside_bnd(a, b, &st);
    if (st != 0 && status) *status = st;
    return st != 0 ? 0 : r;
}

bool failed(const int* status)
{
    return status && *status != 0;
}

// The loops of a ring of nodes and of all their descendants.
void subtree_loops(KV_LOOP_NODE* ring, std::vector<KV_BOUNDARY*>* out, int depth)
{
    if (depth > kMaxDepth) return;
    kv_ring_each(ring, [&](KV_LOOP_NODE* n) {
        out->push_back(n->bnd);
        subtree_loops(n->children, out, depth + 1);
        return 0;
    });
}

// Per member of the ring (in walk order), whether it is a lone hole: a
// settled hole whose box meets neither another hole's box nor that of any
// loop below the roots (within 1e-11, the equality margin of the
// containment test).  For a lone hole every test but those against the
// roots fails on settled boxes, without changing a loop: its search stops
// at the first root holding it and its node goes first among that root's
// children, as the full search and insertion would put it.  Empty (the
// full search for all) when some loop is not settled or memory runs out.
std::vector<char> lone_holes(KV_BOUNDARY* ring, KV_LOOP_NODE* roots)
{
    std::vector<char> lone;
    try {
        std::vector<KV_BOUNDARY*> loops;  // those below the roots first
        kv_ring_each(roots, [&](KV_LOOP_NODE* r) {
            subtree_loops(r->children, &loops, 0);
            return 0;
        });
        const size_t below = loops.size();
        const int n = kv_ring_count(ring);
        lone.assign(static_cast<size_t>(n), 0);
        std::vector<size_t> hole_at;  // walk place of each hole in loops[below..]
        KV_BOUNDARY* b = ring;
        for (int k = 0; k < n && b; ++k, b = b->next)
            if (b->btype == 1 && b->te0) {
                loops.push_back(b);
                hole_at.push_back(static_cast<size_t>(k));
            }
        if (hole_at.size() < 2 && below == 0) return {};
        for (KV_BOUNDARY* l : loops) {
            if (!settled(l)) return {};
            const KV_BOX* x = l->box;
            if (std::isnan(x->min[0] + x->max[0] + x->min[1] + x->max[1])) return {};
        }
        // Sweep along u: a pair meets only where their u ranges do.
        constexpr double kMargin = 1e-11;
        std::vector<size_t> order(loops.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](size_t p, size_t q) { return loops[p]->box->min[0] < loops[q]->box->min[0]; });
        std::vector<char> met(loops.size(), 0);
        for (size_t p = 0; p < order.size(); ++p) {
            const KV_BOX* A = loops[order[p]]->box;
            for (size_t q = p + 1; q < order.size(); ++q) {
                const KV_BOX* B = loops[order[q]]->box;
                if (B->min[0] > A->max[0] + kMargin) break;
                if (order[p] < below && order[q] < below) continue;
                if (B->min[1] > A->max[1] + kMargin || A->min[1] > B->max[1] + kMargin) continue;
                met[order[p]] = met[order[q]] = 1;
            }
        }
        for (size_t h = 0; h < hole_at.size(); ++h) lone[hole_at[h]] = met[below + h] ? 0 : 1;
    } catch (const std::bad_alloc&) {
        lone.clear();
    }
    return lone;
}

// Takes n out of the ring *head (the head moving on), as a ring of one.
template <class T> void take_out(T** head, T* n)
{
    if (n->next == n) {
        *head = nullptr;
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (*head == n) *head = n->next;
    }
    n->next = n->prev = n;
}

// Members of a ring as a fixed walk: the count first, so that members may
// leave the ring on the way.
template <class T, class Op> void walk_fixed(T* first, Op op)
{
    const int n = kv_ring_count(first);
    T* x = first;
    for (int i = 0; i < n && x; ++i) {
        T* next = x->next;
        op(x);
        x = next;
    }
}

// The tree must be whole before a face changes: roots outer, children
// holes, no node its own child list.  0 or the sub-code.
int check_tree(KV_LOOP_NODE* roots, int depth)
{
    if (depth > kMaxDepth) return 3;
    int code = 0;
    kv_ring_each(roots, [&](KV_LOOP_NODE* r) {
        if (r->outer != 1) return code = 1;
        if (r->children == r) return code = 3;
        return code = kv_ring_each(r->children, [&](KV_LOOP_NODE* c) {
            if (c->outer != 0) return 2;
            if (c->children == c) return 3;
            return c->children ? check_tree(c->children, depth + 1) : 0;
        });
    });
    return code;
}

// New faces in the order the walk takes them: per root, the faces of the
// outer loops inside its holes first, then its own (none for the given
// face's root at level 0).
int count_faces(KV_LOOP_NODE* roots, int level)
{
    int n = 0;
    kv_ring_each(roots, [&](KV_LOOP_NODE* r) {
        kv_ring_each(r->children, [&](KV_LOOP_NODE* c) {
            if (c->children) n += count_faces(c->children, level + 1);
            return 0;
        });
        if (level > 0 || r != roots->prev) ++n;
        return 0;
    });
    return n;
}

bool window_of(KV_BOUNDARY* b, KV_SURFACE* srf, double* uva, double* uvb)
{
    KV_BOX* box = kv_obj_box(b);
    if (!box) return false;
    uva[0] = box->min[0];
    uva[1] = box->min[1];
    uvb[0] = box->max[0];
    uvb[1] = box->max[1];
    return kv_srf_adjust_window(srf, &uva[0], &uvb[0], &uva[1], &uvb[1]) == 0;
}

bool make_faces(KV_FACE* face, KV_LOOP_NODE* roots, int level, KV_FACE** out, int* k)
{
    bool ok = true;
    kv_ring_each(roots, [&](KV_LOOP_NODE* r) {
        kv_ring_each(r->children, [&](KV_LOOP_NODE* c) {
            if (c->children && !make_faces(face, c->children, level + 1, out, k)) ok = false;
            return ok ? 0 : 1;
        });
        if (!ok) return 1;
        if (level == 0 && r == roots->prev) return 0;
        double uva[2], uvb[2];
        KV_SURFACE* sub = window_of(r->bnd, face->srf, uva, uvb)
                              ? kv_srf_sub_copy(uva, uvb, face->srf)
                              : nullptr;
        KV_FACE* f = sub ? kv_bld_face(nullptr, nullptr, nullptr, sub, face->flipnorm, 0, nullptr)
                         : nullptr;
        if (!f) {
            KV_OB* s = sub;
            kv_delete(&s);
            ok = false;
            return 1;
        }
        out[(*k)++] = f;
        return 0;
    });
    return ok;
}

void link_after(KV_FACE* face, KV_FACE* f)
{
    if (!face->next || !face->prev) face->next = face->prev = face;
    f->prev = face;
    f->next = face->next;
    face->next->prev = f;
    face->next = f;
    f->owner = face->owner;
}

void rebuild(KV_FACE* face, KV_LOOP_NODE* roots, int level, KV_FACE** made, int* k)
{
    KV_LOOP_NODE* last = roots->prev;
    KV_LOOP_NODE* r = roots;
    for (;;) {
        KV_LOOP_NODE* next = r->next;
        KV_BOUNDARY* outer = r->bnd;
        KV_BOUNDARY* ring = outer->next ? outer : nullptr;
        if (ring) take_out(&ring, outer);
        outer->next = outer->prev = outer;
        walk_fixed(r->children, [&](KV_LOOP_NODE* c) {
            KV_BOUNDARY* hole = c->bnd;
            KV_BOUNDARY* hr = hole->next ? hole : nullptr;
            if (hr) take_out(&hr, hole);
            hole->prev = outer;
            hole->next = outer->next;
            outer->next->prev = hole;
            outer->next = hole;
            if (c->children) rebuild(face, c->children, level + 1, made, k);
            kv_free(&c, sizeof(KV_LOOP_NODE));
        });
        r->children = nullptr;
        KV_FACE* f;
        if (level == 0 && r == last) {
            f = face;
            f->ob = outer;
            double uva[2], uvb[2];
            if (window_of(outer, face->srf, uva, uvb)) kv_srf_sub(uva, uvb, face->srf);
        } else {
            f = made[(*k)++];
            f->ob = outer;
            link_after(face, f);
        }
        kv_ring_each(outer, [f](KV_BOUNDARY* b) {
            b->owner = f;
            return 0;
        });
        kv_face_box_from_srf(f);
        const bool done = r == last || next == r;
        kv_free(&r, sizeof(KV_LOOP_NODE));
        if (done) break;
        r = next;
    }
}

}  // namespace

KV_LOOP_NODE* kv_bld_loop_node(KV_LOOP_NODE* next, KV_LOOP_NODE* prev, int outer,
                               KV_BOUNDARY* bnd, KV_LOOP_NODE* children)
{
    KV_LOOP_NODE* n = static_cast<KV_LOOP_NODE*>(kv_alloc_zero(1, sizeof(KV_LOOP_NODE)));
    if (!n) return nullptr;
    n->outer = outer;
    n->bnd = bnd;
    n->children = children;
    if (!prev && next) prev = next->prev;
    if (!next && prev) next = prev->next;
    if (next && prev) {
        n->next = next;
        n->prev = prev;
        prev->next = n;
        next->prev = n;
    } else {
        n->next = n->prev = n;
    }
    return n;
}

void kv_loop_tree_insert(KV_LOOP_NODE* x, KV_LOOP_NODE* h, int* status)
{
    if (!x || !h) return;
    if (!h->children) {
        x->next = x->prev = x;
        h->children = x;
        return;
    }
    KV_LOOP_NODE* k = h->children;
    const int n = kv_ring_count(h->children);
    for (int i = 0; i < n; ++i, k = k->next) {
        if (inside(k->bnd, x->bnd, status)) {
            // k and every later child inside x go under x; x takes their
            // place at the end of h's children.
            KV_LOOP_NODE* rest = k->next;
            const int left = n - i - 1;
            take_out(&h->children, k);
            kv_ring_push(&x->children, k);
            for (int j = 0; j < left; ++j) {
                KV_LOOP_NODE* c = rest;
                rest = rest->next;
                if (inside(c->bnd, x->bnd, status)) {
                    take_out(&h->children, c);
                    kv_ring_push(&x->children, c);
                }
                if (failed(status)) return;
            }
            x->next = x->prev = x;
            kv_ring_push(&h->children, x);
            return;
        }
        if (failed(status)) return;
        if (inside(x->bnd, k->bnd, status)) {
            kv_loop_tree_insert(x, k, status);
            return;
        }
        if (failed(status)) return;
    }
    x->next = x->prev = x;
    kv_ring_push(&h->children, x);
    h->children = x;
}

KV_LOOP_NODE* kv_loop_tree_find(KV_BOUNDARY* bnd, KV_LOOP_NODE* node, int* status)
{
    if (!bnd || !node || !inside(bnd, node->bnd, status)) return nullptr;
    KV_LOOP_NODE* hit = nullptr;
    kv_ring_each(node->children, [&](KV_LOOP_NODE* c) {
        hit = kv_loop_tree_find(bnd, c, status);
        return hit || failed(status) ? 1 : 0;
    });
    if (failed(status)) return nullptr;
    return hit ? hit : node;
}

void kv_loop_tree_add_holes(KV_BOUNDARY* ring, KV_LOOP_NODE* roots, KV_ITEM_NODE** disc_bnds,
                            KV_ITEM_NODE** disc_edges, int* status)
{
    const std::vector<char> lone = lone_holes(ring, roots);
    size_t i = 0;
    walk_fixed(ring, [&](KV_BOUNDARY* b) {
        const bool alone = i < lone.size() && lone[i];
        ++i;
        if (failed(status) || b->btype != 1) return;
        KV_LOOP_NODE* at = nullptr;
        kv_ring_each(roots, [&](KV_LOOP_NODE* r) {
            // A lone hole's search ends at the root that holds it: every
            // child of the root fails on its box.
            at = alone ? (inside(b, r->bnd, status) ? r : nullptr) : kv_loop_tree_find(b, r, status);
            return at || failed(status) ? 1 : 0;
        });
        if (failed(status)) return;
        if (at && at->outer == 1) {
            KV_LOOP_NODE* x = kv_bld_loop_node(nullptr, nullptr, 0, b, nullptr);
            if (!x) {
                if (status) *status = -1;
                return;
            }
            if (alone) {
                // Inside no child and holding none: first among them.
                kv_ring_push(&at->children, x);
                at->children = x;
                return;
            }
            kv_loop_tree_insert(x, at, status);
            return;
        }
        KV_ITEM_NODE* e = b->te0 ? kv_item_add(disc_edges, b->te0) : nullptr;
        if ((b->te0 && !e) || !kv_item_add(disc_bnds, b)) {
            if (e) kv_item_remove(disc_edges, b->te0);
            if (status) *status = -1;
            return;
        }
        b->te0 = nullptr;
    });
}

KV_LOOP_NODE* kv_loop_tree_drop_top(KV_LOOP_NODE* top, int keep, KV_ITEM_NODE** disc_bnds,
                                    KV_ITEM_NODE** disc_edges)
{
    if (!top || !top->children || top->children->outer != 1) return top;
    KV_BOUNDARY* b = top->bnd;
    const bool edges = !keep && b && b->te0;
    KV_ITEM_NODE* e = edges ? kv_item_add(disc_edges, b->te0) : nullptr;
    if ((edges && !e) || (b && !kv_item_add(disc_bnds, b))) {
        if (e) kv_item_remove(disc_edges, b->te0);
        return top;
    }
    if (edges) b->te0 = nullptr;
    KV_LOOP_NODE* roots = top->children;
    if (top->next && top->next != top) {
        top->prev->next = top->next;
        top->next->prev = top->prev;
    }
    kv_free(&top, sizeof(KV_LOOP_NODE));
    return roots;
}

KV_LOOP_NODE* kv_loop_tree_pick(KV_LOOP_NODE* roots, KV_SURFACE* srf)
{
    KV_LOOP_NODE* best = nullptr;
    int most = -1;
    kv_ring_each(roots, [&](KV_LOOP_NODE* r) {
        const int n = kv_srf_span_count(srf, kv_obj_box(r->bnd));
        if (n > most) {
            most = n;
            best = r;
        }
        return 0;
    });
    return best ? best->next : nullptr;
}

KV_FACE* kv_face_rebuild(KV_FACE* face, KV_LOOP_NODE* roots, int level, int* status)
{
    int local = 0;
    int* st = status ? status : &local;
    if (!face || !face->srf || !roots) return nullptr;
    // Reported before anything changes: a half-rebuilt face would leave
    // loops in faces whose surfaces were already cut.
    if (const int code = check_tree(roots, 0)) {
        kv_error_hook(6024, code, 904, 2, st);
        return nullptr;
    }
    const int n = count_faces(roots, level);
    KV_FACE** made = n > 0 ? static_cast<KV_FACE**>(kv_alloc_array(n, sizeof(KV_FACE*))) : nullptr;
    int k = 0;
    if ((n > 0 && !made) || (n > 0 && !make_faces(face, roots, level, made, &k))) {
        for (int i = 0; i < k; ++i) {
            KV_OB* f = made[i];
            kv_delete(&f);
        }
        kv_free(&made, sizeof(KV_FACE*));
        kv_error_hook(6024, 4, 904, 2, st);
        return nullptr;
    }
    k = 0;
    rebuild(face, roots, level, made, &k);
    kv_free(&made, sizeof(KV_FACE*));
    return nullptr;
}

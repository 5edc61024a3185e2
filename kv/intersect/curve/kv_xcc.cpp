// kv_xcc.cpp: the curve-curve driver, its subdivision over span trees, the
// point ring's ordering and merging, and the overlap tests.
#include "kv/intersect/curve/kv_xcc.h"

#include <cmath>
#include <vector>

#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply2.h"
#include "kv/intersect/curve/kv_xcc_direct.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Finds where two curves come within a tolerance and keeps the points in a circular list on the
// header, in order along the first curve. kv_xcc_eps tries the direct route when both curves are
// single splines; otherwise pairs of tree nodes are popped from a stack and split until two leaves
// can be solved as segments. Results reach the header's ring whole or point by point through
// kv_xcc_insert_pt, which takes its order from kv_ccxd_compare. kv_xcc_merge_flags has to run
// last, because it rewrites the knot marks that this order depends on. The overlap test runs the
// same driver on two isolated splines and reads its answer from the ring's ends and side codes.
constexpr double kTolParXcc = 1e-10;

// Squared, to be compared with squared box distances without a root: with eps 1e-3 and kv_tol_dist
// 1e-6 it gives 1.001e-3 squared, 1.002001e-6.
double bound_of(const KV_XCC_HEADER* hdr)
{
    const double e = hdr->eps + kv_tol_dist;
    return e * e;
}

// The span cursors of every member of both curves, put back on leaving.
class CursorsXcc {
public:
    explicit CursorsXcc(std::initializer_list<KV_CURVE*> crvs)
    {
        // The splines may form a ring, so nbs ends the walk and the null test only covers a
        // shorter open chain.
        for (KV_CURVE* c : crvs) {
            KV_SPLINE* bs = c->bs0;
            for (int i = 0; i < c->nbs && bs; ++i, bs = bs->next) saved_.push_back({bs, bs->node});
        }
    }
    ~CursorsXcc()
    {
        for (auto& s : saved_) s.bs->node = s.node;
    }

private:
    struct Saved {
        KV_SPLINE* bs;
        KV_NODE* node;
    };
    std::vector<Saved> saved_;
};

// The ring goes into the header: taken over whole when the header has none.
void take_ring(KV_XCC_HEADER* hdr, KV_CCXD** ring)
{
    // A ring taken over whole is not sorted again, so it must already be in kv_ccxd_compare order.
    if (!hdr->ccxd0) {
        hdr->ccxd0 = *ring;
        *ring = nullptr;
    } else {
        kv_xcc_merge_pts(hdr, ring);
    }
}

// One popped pair that lies within the bound; false on a failure.
bool subdivide_pair(KV_XCC_HEADER* hdr, KV_BS_TREE* a, KV_BS_TREE* b, int dim, KV_BS_PAIR** stack)
{
    KV_BS_TREE* pa[2];
    KV_BS_TREE* pb[2];
    int na = 0, nb = 0;
    const int la = kv_bs_tree_split(a, &na, pa, dim);
    const int lb = la < 0 ? -1 : kv_bs_tree_split(b, &nb, pb, dim);
    if (la < 0 || lb < 0) return false;
    // 1 marks a leaf and 0 a node that was split. With one leaf and one split node the loops below
    // pair the leaf with each half, giving 2 pairs; two split nodes give 4.
    if (la == 1 && lb == 1) {
        int32_t e = 0;
        kv_xcc_leaf_pair(hdr, a, b, dim, &e);
        return e == 0;
    }
    // A leaf answers its own halves with itself: keeping it whole would
    // push the same pair again.
    if (la == 0 && lb == 0) {
        // A box inside the other gains little from being halved, so that node stays whole against
        // the other's halves: 2 pairs instead of 4. The other node still shrinks, so the descent
        // goes on.
        if (kv_box_inside(a->box, b->box, dim)) {
            na = 1;
            pa[0] = a;
        } else if (kv_box_inside(b->box, a->box, dim)) {
            nb = 1;
            pb[0] = b;
        }
    }
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (!kv_bs_tree_pair_push(pa[i], pb[j], stack)) return false;
    return true;
}

// Code 0 beats 1, and 1 beats the rest: -1 with 1 gives 1, 1 with 0 gives 0. If neither is 0 or 1,
// a wins, so the argument order matters there.
int unify(int a, int b)
{
    if (a == 0 || b == 0) return 0;
    if (a == 1 || b == 1) return 1;
    return a;
}

// Gives both points the same marks and codes and tells whether anything changed. Knot marks only
// move to 1 and codes only from -1 to 1 to 0, so the repeated passes of kv_xcc_merge_flags come to
// an end.
bool unify_pair(KV_CCXD* p, KV_CCXD* q)
{
    bool changed = false;
    auto set = [&changed](int32_t* f, int v) {
        if (*f != v) {
            *f = v;
            changed = true;
        }
    };
    if (p->at_s_knot || q->at_s_knot) {
        set(&p->at_s_knot, 1);
        set(&q->at_s_knot, 1);
    }
    const int from = unify(p->from, q->from), to = unify(p->to, q->to);
    set(&p->from, from);
    set(&q->from, from);
    set(&p->to, to);
    set(&q->to, to);
    return changed;
}

double dist3_xcc(const double* a, const double* b)
{
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(s);
}

}  // namespace

KV_XCC_HEADER* kv_bld_xcc_header(KV_CURVE* crvA, KV_CURVE* crvB, double eps, KV_CCXD* first)
{
    KV_XCC_HEADER* h = static_cast<KV_XCC_HEADER*>(kv_new(KV_XCC_HEADER_ID));
    if (!h) return nullptr;
    h->crvA = crvA;
    h->crvB = crvB;
    h->eps = eps;
    h->ccxd0 = first;
    return h;
}

void kv_free_xcc_header(KV_XCC_HEADER** hdr)
{
    if (!hdr || !*hdr) return;
    KV_OB* ob = *hdr;
    kv_delete(&ob);
    *hdr = nullptr;
}

void kv_xcc_eps(KV_XCC_HEADER* hdr, int32_t* status)
{
    *status = 0;
    if (!hdr || !hdr->crvA || !hdr->crvB || hdr->crvA == hdr->crvB) return;
    // Written as a negated comparison so that a NaN eps is raised to the minimum too.
    if (!(hdr->eps >= kv_tol_dist)) hdr->eps = kv_tol_dist;
    KV_CURVE* A = hdr->crvA;
    KV_CURVE* B = hdr->crvB;
    const int n = A->dim < B->dim ? A->dim : B->dim;
    KV_BOX* ba = kv_obj_box(A);
    KV_BOX* bb = kv_obj_box(B);
    // This test comes before the checks on form and dimension, so curves that lie apart report
    // status 0 even if they are disconnected or differ in dimension. Hence n is the smaller
    // dimension.
    if (ba && bb && !kv_box_overlap(ba, bb, hdr->eps, n)) return;
    if (A->form < 0 || B->form < 0) {
        *status = 1;
        return;
    }
    if (A->dim != B->dim) {
        *status = 4;
        return;
    }
    if (!A->bs0 || !B->bs0) return;
    // The direct route reads its splines from bs, not bs0, so both must point at the first spline.
    A->bs = A->bs0;
    B->bs = B->bs0;
    {
        CursorsXcc keep{A, B};
        int settled = 0;
        int32_t e = 0;
        if (A->nbs == 1 && B->nbs == 1) {
            settled = kv_x_crv_crv_eps(hdr, &e);
            if (e) *status = 2;
        }
        // The direct route returns 0 only when neither spline is a line or a circle. A failure
        // there still counts as settled, so status 2 is not followed by a subdivision.
        if (!settled) {
            kv_xcc_subdivide(hdr, &e);
            if (e) *status = 3;
        }
    }
    // Also runs after a failure, so that the points kept are unified as well.
    kv_xcc_merge_flags(hdr);
}

void kv_xcc_subdivide(KV_XCC_HEADER* hdr, int32_t* err)
{
    *err = 0;
    const int dim = hdr->crvA->dim;
    const double bound = bound_of(hdr);
    if (kv_box_box_dist2(kv_obj_box(hdr->crvA), kv_obj_box(hdr->crvB), dim) > bound) return;
    KV_BS_TREE* ra = kv_bs_tree_bld(hdr->crvA);
    KV_BS_TREE* rb = ra ? kv_bs_tree_bld(hdr->crvB) : nullptr;
    KV_BS_PAIR* stack = nullptr;
    if (!rb || !kv_bs_tree_pair_push(ra, rb, &stack)) {
        kv_bs_tree_free(ra, dim);
        kv_bs_tree_free(rb, dim);
        *err = 1;
        return;
    }
    KV_BS_TREE* a;
    KV_BS_TREE* b;
    // After a failure the stack is only emptied, so that every node goes.
    while (kv_bs_tree_pair_pop(&a, &b, &stack)) {
        // Boxes are tested when a pair is popped, not when it is pushed, so a box tightened in the
        // meantime can still rule the pair out.
        if (!*err && kv_box_box_dist2(a->box, b->box, dim) < bound &&
            !subdivide_pair(hdr, a, b, dim, &stack))
            *err = 1;
        // One node can sit in several pairs, and a node kept whole has been pushed again by now,
        // so this call must give up one pair's use only.
        kv_bs_tree_free(a, dim);
        kv_bs_tree_free(b, dim);
    }
}

KV_PLY* kv_xcc_leaf_ply(KV_BS_TREE* leaf, int dim, int* tightened)
{
    *tightened = 0;
    if (leaf->range->count < 1) return nullptr;
    KV_PLY_REQ req{leaf->range->bs, leaf->range->node, leaf->cp_box, {0, 0, 0}, {0, 0, 0}};
    KV_PLY* seg = nullptr;
    const int boxed = kv_ply_from_span(&req, &seg);
    // The box arrays of the request hold three coordinates, hence the limit on dim. Clearing
    // cp_box marks the box as final for later pairs with this leaf.
    if (seg && boxed == 1 && dim <= 3) {
        for (int c = 0; c < dim; ++c) {
            leaf->box->min[c] = req.box_min[c];
            leaf->box->max[c] = req.box_max[c];
        }
        leaf->cp_box = 0;
        *tightened = 1;
    }
    return seg;
}

// Solves two leaves by the direct route if one is a line or circle, else as polynomial segments.
// Points found before a failure are still merged.
void kv_xcc_leaf_pair(KV_XCC_HEADER* hdr, KV_BS_TREE* a, KV_BS_TREE* b, int dim, int32_t* err)
{
    *err = 0;
    // A spline of zero-length spans only has nothing to meet.
    if (a->range->count < 1 || b->range->count < 1) return;
    // A tightened box is newer than the one the caller tested, so the distance is checked again
    // below if either leaf reports a change.
    int ta = 0, tb = 0;
    KV_PLY* sa = kv_xcc_leaf_ply(a, dim, &ta);
    KV_PLY* sb = sa ? kv_xcc_leaf_ply(b, dim, &tb) : nullptr;
    // Each step runs only if the one before succeeded, so a null B stands for a failure anywhere
    // in the chain. The splines belong to the segments, which are therefore freed last.
    KV_SPLINE* A = sb ? kv_ply_bez(sa) : nullptr;
    KV_SPLINE* B = A ? kv_ply_bez(sb) : nullptr;
    if (!B) {
        *err = 3;
    } else if (!((ta || tb) && kv_box_box_dist2(a->box, b->box, dim) > bound_of(hdr))) {
        KV_CURVE ca{}, cb{};
        ca.dim = cb.dim = dim;
        ca.nbs = cb.nbs = 1;
        ca.bs0 = ca.bs = A;
        cb.bs0 = cb.bs = B;
        // The wrapping curves and this header live on the stack and own nothing; the ring
        // collected here has to be handed to hdr before they go.
        KV_XCC_HEADER tmp{};
        tmp.crvA = &ca;
        tmp.crvB = &cb;
        tmp.eps = hdr->eps;
        int32_t e = 0;
        if (kv_x_crv_crv_eps(&tmp, &e)) {
            if (e) *err = 1;
            take_ring(hdr, &tmp.ccxd0);
        } else {
            KV_PLY2_X rec{hdr->eps, sa, sb, nullptr};
            kv_ply2_eps(&rec, &e);
            if (e) *err = 2;
            take_ring(hdr, &rec.ring);
        }
    }
    kv_ply_free(&sa);
    kv_ply_free(&sb);
}

// Not a pure comparison: when s agrees within 1e-10 but t or a knot mark decides, N's s may be
// moved so that s never decreases along the ring. For N at s 0.5, t 0.2 and P at s 0.5 - 4e-11, t
// 0.7, P sorts after N, and N's s drops to P's.
int kv_ccxd_compare(KV_CCXD* N, KV_CCXD* P)
{
    if (P->s - kTolParXcc > N->s) return -1;
    if (P->s + kTolParXcc <= N->s) return 1;
    if (N->at_s_knot == -1 && P->at_s_knot == 1) {
        if (P->s < N->s) N->s = P->s;
        return -1;
    }
    if (N->at_s_knot == 1 && P->at_s_knot == -1) {
        if (P->s > N->s) N->s = P->s;
        return 1;
    }
    if (P->t - kTolParXcc > N->t) {
        if (P->s < N->s) N->s = P->s;
        return -1;
    }
    if (P->t + kTolParXcc <= N->t) {
        if (P->s > N->s) N->s = P->s;
        return 1;
    }
    if (N->at_t_knot == -1 && P->at_t_knot == 1) {
        if (P->s < N->s) N->s = P->s;
        return -1;
    }
    if (N->at_t_knot == 1 && P->at_t_knot == -1) {
        if (P->s > N->s) N->s = P->s;
        return 1;
    }
    return 0;
}

// Coming round to the head means that every node from the start on sorts before pt; *cmp is then
// still -1.
KV_CCXD* kv_xcc_seek_fwd(KV_XCC_HEADER* hdr, KV_CCXD* node, KV_CCXD* pt, int* cmp)
{
    while ((*cmp = kv_ccxd_compare(node, pt)) == -1) {
        node = node->next;
        if (node == hdr->ccxd0) return nullptr;
    }
    return node;
}

KV_CCXD* kv_xcc_seek_back(KV_XCC_HEADER* hdr, KV_CCXD* node, KV_CCXD* pt, int* cmp)
{
    // The head is checked before stepping back, since its prev is the last point and the walk
    // would otherwise go round for ever.
    while ((*cmp = kv_ccxd_compare(node, pt)) == 1) {
        if (node == hdr->ccxd0) return nullptr;
        node = node->prev;
    }
    return node;
}

int kv_xcc_locate_pt(KV_XCC_HEADER* hdr, KV_CCXD* cursor, KV_CCXD* pt, KV_CCXD** after,
                     KV_CCXD** before)
{
    int cmp = kv_ccxd_compare(cursor, pt);
    if (cmp == 0) {
        *after = *before = cursor;
        return 1;
    }
    // The cursor itself sorts before pt, so the node the walk stops at lies further on and its
    // prev is the true left neighbour. The backward case mirrors this.
    if (cmp == -1) {
        KV_CCXD* x = kv_xcc_seek_fwd(hdr, cursor, pt, &cmp);
        if (!x) {
            *after = hdr->ccxd0->prev;
            *before = nullptr;
            return 0;
        }
        if (cmp == 0) {
            *after = *before = x;
            return 1;
        }
        *before = x;
        *after = x->prev;
        return 0;
    }
    KV_CCXD* x = kv_xcc_seek_back(hdr, cursor, pt, &cmp);
    if (!x) {
        *after = nullptr;
        *before = hdr->ccxd0;
        return 0;
    }
    if (cmp == 0) {
        *after = *before = x;
        return 1;
    }
    *after = x;
    *before = x->next;
    return 0;
}

void kv_xcc_insert_pt(KV_XCC_HEADER* hdr, KV_CCXD** cursor, KV_CCXD** pt)
{
    KV_CCXD* p = *pt;
    if (!hdr->ccxd0) {
        p->next = p->prev = p;
        hdr->ccxd0 = *cursor = p;
        return;
    }
    KV_CCXD* after;
    KV_CCXD* before;
    // An equal point is folded into the node already there, with the precedence of unify: 0 wins,
    // and 1 replaces -1. The md marks are only added, never cleared.
    if (kv_xcc_locate_pt(hdr, *cursor ? *cursor : hdr->ccxd0, p, &after, &before)) {
        KV_CCXD* n = after;
        for (int32_t KV_CCXD::*f : {&KV_CCXD::from, &KV_CCXD::to}) {
            if (p->*f == 0) n->*f = 0;
            else if (p->*f == 1 && n->*f == -1) n->*f = 1;
        }
        if (!n->md_A_to_B && p->md_A_to_B) n->md_A_to_B = p->md_A_to_B;
        if (!n->md_B_to_A && p->md_B_to_A) n->md_B_to_A = p->md_B_to_A;
        p->next = p->prev = p;
        kv_free_ccxd_node(pt);
        *cursor = n;
        return;
    }
    if (after) {
        p->prev = after;
        p->next = after->next;
    } else {
        p->next = before;
        p->prev = before->prev;
    }
    p->prev->next = p;
    p->next->prev = p;
    // A point placed after the last one also has the head as its next, but only one placed before
    // the head may become the new head.
    if (!after && before == hdr->ccxd0) hdr->ccxd0 = p;
    *cursor = p;
}

// Passes over neighbours repeat because a code travels back only one step per pass: codes -1, 1, 0
// at one s become 1, 0, 0, then 0, 0, 0, and a third pass finds no change.
void kv_xcc_merge_flags(KV_XCC_HEADER* hdr)
{
    KV_CCXD* head = hdr ? hdr->ccxd0 : nullptr;
    if (!head || head->next == head) return;
    double dom[2] = {0, 0};
    const bool closed =
        hdr->crvA && hdr->crvA->form >= 1 && kv_crv_domain(hdr->crvA, dom) == 0;
    bool changed = true;
    while (changed) {
        changed = false;
        for (KV_CCXD* x = head; x->next != head; x = x->next)
            if (x->next->s < x->s + kTolParXcc) changed |= unify_pair(x, x->next);
        KV_CCXD* last = head->prev;
        // On a closed curve the two ends of the domain are one place, yet their points stand at
        // opposite ends of the ring, so the neighbour walk misses them.
        if (closed && last->s > dom[1] - kTolParXcc && head->s < dom[0] + kTolParXcc)
            changed |= unify_pair(last, head);
    }
}

int kv_xcc_detached(KV_SPLINE* A, KV_SPLINE* B, double eps, int clear_ctype, KV_CCXD** ring,
                    int32_t* status)
{
    *ring = nullptr;
    *status = 0;
    KV_SPLINE* sp[2] = {A, B};
    KV_SPLINE* links[2][2];
    int ctypes[2];
    for (int i = 0; i < 2; ++i) {
        links[i][0] = sp[i]->next;
        links[i][1] = sp[i]->prev;
        ctypes[i] = sp[i]->ctype;
        // Linked to itself, each spline makes a curve of one member instead of bringing its whole
        // ring along.
        sp[i]->next = sp[i]->prev = sp[i];
        // With ctype cleared a circle is no longer recognised by the direct route, which keeps its
        // fallback from calling itself again. A straight segment is still found by its degree.
        if (clear_ctype) sp[i]->ctype = 0;
    }
    KV_CURVE* ca = kv_crv_from_bs(A);
    KV_CURVE* cb = ca ? kv_crv_from_bs(B) : nullptr;
    if (cb) {
        KV_XCC_HEADER tmp{};
        tmp.crvA = ca;
        tmp.crvB = cb;
        tmp.eps = eps;
        kv_xcc_eps(&tmp, status);
        *ring = tmp.ccxd0;
    }
    const int r = cb ? 0 : -1;
    for (KV_CURVE* c : {ca, cb}) {
        if (!c) continue;
        // The splines are borrowed, so the wrapper is emptied first; deleting it must not take
        // them along.
        c->bs0 = c->bs = nullptr;
        c->nbs = 0;
        KV_OB* ob = c;
        kv_delete(&ob);
    }
    for (int i = 0; i < 2; ++i) {
        sp[i]->next = links[i][0];
        sp[i]->prev = links[i][1];
        sp[i]->ctype = ctypes[i];
    }
    return r;
}

// Tests run from cheap to costly: A's middle against B, then the ends, then the full intersection.
// *dev grows with each step and can be non-zero although the result is 0. A failed evaluation also
// returns 0, with *status left at 0.
int kv_bs_overlap_dev(KV_SPLINE* A, KV_SPLINE* B, double tol, double* dev, int32_t* status)
{
    *dev = 0.0;
    *status = 0;
    if (!A || !B || !A->node0 || !A->noden) return 0;
    const double a0 = *A->node0->t, a1 = *A->noden->t;
    double P[3] = {0, 0, 0}, TA[3] = {0, 0, 0}, Q[3] = {0, 0, 0}, TB[3] = {0, 0, 0};
    double t = 0.0;
    if (kv_eval1_1(0.5 * (a0 + a1), A, P, TA) < 0 || kv_crv_closest_param(B, P, 0, &t) != 0 ||
        kv_eval1_1(t, B, Q, TB) < 0)
        return 0;
    auto see = [dev](double d) {
        if (d > *dev) *dev = d;
    };
    see(dist3_xcc(P, Q));
    if (*dev > tol) return 0;
    // The tangents at the middle of A and at its foot on B give the direction; a dot product of
    // exactly 0 counts as reversed.
    const int dir = TA[0] * TB[0] + TA[1] * TB[1] + TA[2] * TB[2] > 0 ? 1 : -1;
    double SA[3] = {0, 0, 0}, EA[3] = {0, 0, 0}, SB[3] = {0, 0, 0}, EB[3] = {0, 0, 0};
    if (kv_eval1_0(a0, A, SA) < 0 || kv_eval1_0(a1, A, EA) < 0 ||
        kv_eval1_0(*B->node0->t, B, SB) < 0 || kv_eval1_0(*B->noden->t, B, EB) < 0)
        return 0;
    // Ends are compared with ends, so a B that runs past A by more than tol gives 0 even if it
    // follows A all the way.
    see(dist3_xcc(SA, dir == 1 ? SB : EB));
    see(dist3_xcc(EA, dir == 1 ? EB : SB));
    if (*dev > tol) return 0;
    KV_CCXD* ring = nullptr;
    if (kv_xcc_detached(A, B, tol, 0, &ring, status) != 0) return 0;

    int result = 0;
    // The ring is sorted by s, so its head and its prev must sit on A's two ends. In between,
    // every point before a1 needs the code to = 0, meaning that the curves stay together up to the
    // next point.
    if (!*status && ring && std::fabs(ring->s - a0) <= kTolParXcc &&
        std::fabs(ring->prev->s - a1) <= kTolParXcc) {
        result = dir;
        KV_CCXD* x = ring;
        do {
            if (x->s < a1 - kTolParXcc && x->to != 0) result = 0;
            if (x->md_A_to_B || x->md_B_to_A) see(x->dist);
            x = x->next;
        } while (x != ring);
    }
    kv_free_ccxd(&ring);
    return result;
}

int kv_bs_overlap(KV_SPLINE* A, KV_SPLINE* B, double tol, int32_t* status)
{
    double dev = 0.0;
    return kv_bs_overlap_dev(A, B, tol, &dev, status);
}

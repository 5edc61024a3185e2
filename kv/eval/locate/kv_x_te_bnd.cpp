// kv_x_te_bnd.cpp: a trimmed edge against the boundary edges of a face.
#include "kv/eval/locate/kv_x_te_bnd.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"

namespace {

// A 3-D curve as the curve-curve request takes it: the curve itself, or a
// lone spline wrapped for the time of the request (links put back after).
struct X_TE_BND_CRV {
    // The member crv is what the request uses. It is either the caller's curve, which is borrowed,
    // or the same pointer as wrap, which this object owns and deletes; bs is borrowed in both
    // senses and is set only for a lone spline.
    KV_CURVE* crv = nullptr;
    KV_CURVE* wrap = nullptr;
    KV_SPLINE* bs = nullptr;
    KV_SPLINE* links[2] = {nullptr, nullptr};
    bool take(KV_OB* ob)
    {
        if (!ob) return false;
        if (kv_type(ob) == KV_CURVE_ID) {
            crv = static_cast<KV_CURVE*>(ob);
            return true;
        }
        if (kv_type(ob) != KV_SPLINE_ID) return false;
        bs = static_cast<KV_SPLINE*>(ob);
        // The spline may sit in another curve's ring, so its links are saved before it is made a
        // ring of one for the wrapper. As bs is already set, the destructor puts the links back
        // even if building the wrapper fails.
        links[0] = bs->next;
        links[1] = bs->prev;
        bs->next = bs->prev = bs;
        wrap = kv_crv_from_bs(bs);
        crv = wrap;
        return crv != nullptr;
    }
    ~X_TE_BND_CRV()
    {
        if (wrap) {
            // The borrowed spline is detached before the wrapper is deleted, so that the deletion
            // does not take the caller's spline with it.
            wrap->bs0 = wrap->bs = nullptr;
            wrap->nbs = 0;
            KV_OB* ob = wrap;
            kv_delete(&ob);
        }
        if (bs) bs->next = links[0], bs->prev = links[1];
    }
};

double x_te_bnd_dist(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

bool x_te_bnd_near(double x, double a, double b, double tol)
{
    return std::fabs(x - a) <= tol || std::fabs(x - b) <= tol;
}

int x_te_bnd_count(KV_CCXD* r)
{
    int n = 0;
    if (r) {
        KV_CCXD* p = r;
        do {
            ++n;
            p = p->next;
        } while (p != r);
    }
    return n;
}

// Drops node from the header's ring (the head moves on when it was it).
void x_te_bnd_drop(KV_XCC_HEADER* hdr, KV_CCXD* node)
{
    // The head has to move before the node is freed, because node->next cannot be read afterwards.
    // Dropping the last node leaves a null head.
    if (hdr->ccxd0 == node) hdr->ccxd0 = node->next != node ? node->next : nullptr;
    kv_free_ccxd_node(&node);
}

bool x_te_bnd_straight(KV_CURVE* c)
{
    return c && c->nbs == 1 && c->bs0 && c->bs0->m == 1 && c->bs0->n == 1;
}

// Reports error 4347 with its detail: status 2, *err the hook's code.

void x_te_bnd_fail(int detail, int32_t* status, int32_t* err)
{
    // Details 1, 2 and 3 are failed normals on the face, the edge's own face and the twin's face;
    // 5 and 6 are failed (u, v) evaluations on the edge and on the boundary edge; 4 covers the
    // other steps.
    int code = 0;
    kv_error_hook(4347, detail, 904, 2, &code);
    *status = 2;
    *err = code;
}

}  // namespace

// The (u, v) of side's p-curve read at the 3-D parameter t (-t on a
// reversed side) when the surface there already lands on the 3-D point
// (within 1e-12 relative): projecting the point, as the trimmed-edge
// evaluator does, would only find that (u, v) again at many evaluations'
// cost.  False when it does not land, or a read fails.
bool kv_x_te_bnd_pcrv_at(KV_TEDGE* side, double t, double* uv)
{
    KV_OB* E = kv_te_edge(side);
    KV_FACE* f = kv_te_face(side);
    KV_SURFACE* srf = f ? f->srf : nullptr;
    double d[2], P[3], S[3], w[2];
    if (!E || !srf || !side->pedge || kv_domain(side->pedge, d) != 0) return false;
    // A reversed side runs its p-curve against the 3-D curve, so t = 0.3 is read at -0.3 and
    // tested against the p-curve's own domain, with a small margin for rounding.
    const double tp = side->revedge == 1 ? -t : t;
    if (tp < d[0] - kv_tol_rel || tp > d[1] + kv_tol_rel) return false;
    // Straight curves are read from their two points, the evaluator's bits.
    if ((!kv_crv_line_eval(E, t, P, nullptr) && kv_eval1_0(t, E, P) < 0) ||
        (!kv_crv_line_eval((KV_OB*)side->pedge, tp, w, nullptr) && kv_eval1_0(tp, side->pedge, w) < 0) ||
        kv_eval2_0(w[0], w[1], srf, S) < 0)
        return false;
    // The tolerance grows with the largest coordinate but not below a scale of 1: a point with a
    // coordinate of 500 may miss by 5e-10, one near the origin by 1e-12. The array uv is written
    // only after this test has passed.
    const double scale = std::fmax(1.0, std::fmax(std::fabs(P[0]), std::fmax(std::fabs(P[1]), std::fabs(P[2]))));
    if (x_te_bnd_dist(S, P) > 1e-12 * scale) return false;
    uv[0] = w[0], uv[1] = w[1];
    return true;
}

void kv_ccxd_clean(KV_XCC_HEADER* hdr)
{
    // A single meeting has nothing to be merged with, so it is left as the request made it, end
    // markers included.
    if (!hdr || !hdr->crvA || !hdr->crvB || x_te_bnd_count(hdr->ccxd0) < 2) return;
    double da[2], db[2];
    if (kv_crv_domain(hdr->crvA, da) != 0 || kv_crv_domain(hdr->crvB, db) != 0) return;
    const double rel = kv_tol_rel;
    // The parameter s runs on curve A and t on curve B. These helpers rank meetings: at an end of
    // both curves, at an end of one, or inside both.
    auto s_end = [&](const KV_CCXD* x) { return x_te_bnd_near(x->s, da[0], da[1], rel); };
    auto t_end = [&](const KV_CCXD* x) { return x_te_bnd_near(x->t, db[0], db[1], rel); };
    auto at_end = [&](const KV_CCXD* x) { return s_end(x) || t_end(x); };
    auto at_both = [&](const KV_CCXD* x) { return s_end(x) && t_end(x); };
    // Two straight segments: an overlap's interior points say nothing new.
    if (x_te_bnd_straight(hdr->crvA) && x_te_bnd_straight(hdr->crvB)) {
        const int n = x_te_bnd_count(hdr->ccxd0);
        KV_CCXD* first = hdr->ccxd0;
        KV_CCXD* last = first->prev;
        if (n == 2) {
            const bool e1 = at_end(first), e2 = at_end(last);
            // Two meetings that are both at ends are the two limits of an overlap, or separate end
            // contacts, and stay untouched. If only one is at an end, the other is dropped.
            if (e1 && e2) return;
            if (e1 != e2) x_te_bnd_drop(hdr, e1 ? last : first);
        } else if (n == 3 && at_end(first) && at_end(last)) {
            x_te_bnd_drop(hdr, first->next);
            x_te_bnd_drop(hdr, last);
            return;
        }
    }
    // Neighbours at one point merge into the better of the two.
    const double ds = 0.01 * std::fabs(da[1] - da[0]);
    // Two meetings merge only if their parameters differ by less than 1% of each domain. On [0,
    // 10] that is 0.1, so a curve passing one place at s = 2 and again at s = 9 keeps both
    // meetings.
    const double dt = 0.01 * std::fabs(db[1] - db[0]);
    KV_CCXD* k = hdr->ccxd0;
    // The loop ends before the ring closes, so the last meeting is not compared with the head.
    // After a merge k does not advance, and a whole run of close neighbours collapses into it.
    while (k && k->next != hdr->ccxd0 && k->next != k) {
        KV_CCXD* n = k->next;
        const double d2 = (k->A[0] - n->A[0]) * (k->A[0] - n->A[0]) +
                          (k->A[1] - n->A[1]) * (k->A[1] - n->A[1]) +
                          (k->A[2] - n->A[2]) * (k->A[2] - n->A[2]);
        // The quantity d2 is a squared distance, compared with the tolerance as it is, without a
        // root.
        if (!(d2 < kv_tol_tiny && std::fabs(k->t - n->t) < dt && std::fabs(k->s - n->s) < ds)) {
            k = n;
            continue;
        }
        // Flags are combined, so the survivor keeps what either meeting knew, whichever position
        // is chosen below.
        k->at_s_knot |= n->at_s_knot;
        k->at_t_knot |= n->at_t_knot;
        k->md_A_to_B |= n->md_A_to_B;
        k->md_B_to_A |= n->md_B_to_A;
        k->parallel |= n->parallel;
        // A meeting at ends of both curves wins over one at a single end, and that over an
        // interior one; between two at a single end or two interior ones the smaller dist decides.
        // An interior k with dist 1e-9 thus gives way to an n at an end with dist 1e-7.
        const bool better = at_both(n) || (!at_both(k) && at_end(n) &&
                                           ((at_end(k) && k->dist > n->dist) || !at_end(k))) ||
                            (!at_end(k) && !at_end(n) && k->dist > n->dist);
        if (better) {
            k->s = n->s, k->t = n->t, k->dist = n->dist;
            for (int i = 0; i < 3; ++i) k->A[i] = n->A[i], k->B[i] = n->B[i];
        }
        // The merged meeting keeps the side before it from k and takes the side after it from n,
        // as n comes later in the ring.
        k->to = n->to;
        x_te_bnd_drop(hdr, n);
    }
    // End markers: the side of the point where one of the curves ends.
    const double se = kv_sqrt_eps;
    KV_CCXD* x = hdr->ccxd0;
    do {
        // At the start of A nothing of A lies before the meeting, and at its end nothing lies
        // after it.
        if (std::fabs(x->s - da[0]) <= se)
            x->from = -1;
        else if (std::fabs(x->s - da[1]) <= se)
            x->to = -1;
        const bool t0 = std::fabs(x->t - db[0]) <= se, t1 = std::fabs(x->t - db[1]) <= se;
        double PA[3], TA[3], PB[3], TB[3];
        if ((x->from == 0 || x->to == 0) && (t0 || t1) &&
            kv_eval_crv_pt_tan(x->s, hdr->crvA, PA, TA) >= 0 &&
            kv_eval_crv_pt_tan(x->t, hdr->crvB, PB, TB) >= 0) {
            // c tells whether B runs the same way as A here. If B starts here and runs along A,
            // there is no B before the meeting, so from = -1; if it starts here but runs against
            // A, there is no B after it, so to = -1. When B ends here the two cases swap.
            const bool c = TA[0] * TB[0] + TA[1] * TB[1] + TA[2] * TB[2] > 0;
            if (t0 == c) x->from = -1;
            if (!t1 != c) x->to = -1;
        }
        x = x->next;
    } while (x != hdr->ccxd0);
    // Points inside a stretch where the curves run together.
    x = hdr->ccxd0->next;
    // The walk starts after the head and stops at it, so the head is kept whatever its markers and
    // the ring cannot become empty.
    while (x != hdr->ccxd0) {
        KV_CCXD* n = x->next;
        // A 0 on both sides means the curves still run together before and after the point. The
        // next node was read first, as x may be freed here.
        if (x->from == 0 && x->to == 0) x_te_bnd_drop(hdr, x);
        x = n;
    }
}

int kv_tefxd_sort_merge(KV_TEFXD** ring)
{
    if (!ring || !*ring) return 0;
    int n = 0;
    KV_TEFXD* r = *ring;
    do {
        ++n;
        r = r->next;
    } while (r != *ring);
    // Tables on the stack for the usual few records, from the heap beyond.
    constexpr int kStack = 100;
    KV_TEFXD* rec_s[kStack];
    double key_s[kStack];
    int idx_s[kStack];
    KV_TEFXD** rec = rec_s;
    double* key = key_s;
    int* idx = idx_s;
    void* heap = nullptr;
    if (n > kStack) {
        // One block holds the three tables, pointers first, then doubles, then ints, so that each
        // begins at a suitable alignment. If the allocation fails the ring is returned unchanged
        // with 1.
        heap = kv_alloc(static_cast<size_t>(n) * (sizeof(KV_TEFXD*) + sizeof(double) + sizeof(int)));
        if (!heap) return 1;
        rec = static_cast<KV_TEFXD**>(heap);
        key = reinterpret_cast<double*>(rec + n);
        idx = reinterpret_cast<int*>(key + n);
    }
    r = *ring;
    // The records stay in place in rec; sorting only permutes idx, so rec[idx[i]] is the i-th
    // record by edge parameter.
    for (int i = 0; i < n; ++i, r = r->next) rec[i] = r, key[i] = r->t;
    kv_sort_index(key, idx, n);
    const double tau = 10 * kv_tol_rel;
    // A hit that ends its boundary edge goes before one that starts the next.
    for (int i = 0; i + 1 < n; ++i) {
        KV_TEFXD* a = rec[idx[i]];
        KV_TEFXD* b = rec[idx[i + 1]];
        // A 4 in side0 or side1 marks a stretch shared with the boundary before or after the hit.
        // When a's stretch goes on after it, or b's comes in before it, b belongs first.
        if (x_te_bnd_dist(a->pt, b->pt) <= kv_tol_dist && std::fabs(a->t - b->t) <= tau &&
            ((a->hits && a->hits->side1 == 4) || (b->hits && b->hits->side0 == 4))) {
            const int k = idx[i];
            idx[i] = idx[i + 1];
            idx[i + 1] = k;
        }
    }
    for (int i = 0; i < n; ++i) {
        KV_TEFXD* later = rec[idx[i]];
        // Index i + n - 1 modulo n is the record before, and for i = 0 the last one. With a single
        // record both are the same and the pair is skipped.
        KV_TEFXD* earlier = rec[idx[(i + n - 1) % n]];
        if (!later || !earlier || later == earlier) continue;
        bool same = std::fabs(later->t - earlier->t) <= tau;
        for (int c = 0; same && c < 3; ++c)
            same = std::fabs(later->pt[c] - earlier->pt[c]) <= kv_tol_dist;
        KV_TEFXD_HIT* hl = later->hits;
        KV_TEFXD_HIT* he = earlier->hits;
        // The (u, v) on the face must agree as well, which keeps apart hits at one 3-D point that
        // lie on different sides of a seam.
        if (same && hl && he)
            same = std::fabs(hl->uv[0] - he->uv[0]) <= tau && std::fabs(hl->uv[1] - he->uv[1]) <= tau;
        if (!same) continue;
        // One stretch ends at the earlier hit and another starts at the later one. Merging them
        // would lose the boundary edge of one of the two, so both stay.
        if (he && hl && he->side0 == 4 && hl->side1 == 4) continue;
        if (he && hl) {
            // The later record survives, so a shared side of the earlier one is handed over
            // together with the boundary edge and parameter it refers to.
            if (he->side0 == 4) hl->side0 = 4, hl->bte = he->bte, hl->bte_t = he->bte_t;
            if (he->side1 == 4) hl->side1 = 4, hl->bte = he->bte, hl->bte_t = he->bte_t;
        }
        // The entry is cleared so that later pairs and the relinking below skip the freed record.
        rec[idx[(i + n - 1) % n]] = nullptr;
        kv_free_tefxd_rec(&earlier);
    }
    KV_TEFXD* first = nullptr;
    KV_TEFXD* last = nullptr;
    // The ring is linked anew in sorted order, so the old links and the old head, which may have
    // been freed, no longer matter.
    for (int i = 0; i < n; ++i) {
        KV_TEFXD* x = rec[idx[i]];
        if (!x) continue;
        if (!first) first = x;
        if (last) last->next = x, x->prev = last;
        last = x;
    }
    if (first) first->prev = last, last->next = first;
    *ring = first;
    if (heap) kv_release(heap);
    return 0;
}

void kv_te_x_bnd(KV_TEDGE* te, KV_FACE* face, double tol, KV_TEFXD** result, int32_t* status,
                 int32_t* err)
{
    int32_t st_local = 0, err_local = 0;
    if (!status) status = &st_local;
    if (!err) err = &err_local;
    *status = 0;
    *err = 0;
    // Missing input is no error: status stays 0 and *result is not touched.
    if (!te || !face || !result) return;
    KV_OB* E = kv_te_edge(te);
    if (!E) return;
    KV_FACE* own = kv_te_face(te);
    KV_FACE* twin = te->twin ? kv_te_face(te->twin) : nullptr;
    // An edge without a face has no p-curve to read. Its hits keep the initial values in uvs and
    // tan, and the normals and tangency tests are skipped.
    const bool loose = own == nullptr;
    KV_TEFXD* made = nullptr;
    X_TE_BND_CRV ce;
    double sd[2];
    if (!ce.take(E) || kv_domain(E, sd) != 0) {
        x_te_bnd_fail(4, status, err);
        return;
    }
    // Frees what this call built and reports the failing step.
    KV_XCC_HEADER* hdr = nullptr;
    // The header is freed here, before the return destroys cb and ce, because it was built on
    // their curves.
    auto fail = [&](int detail) {
        if (hdr) kv_free_xcc_header(&hdr);
        kv_free_tefxd_ring(&made);
        x_te_bnd_fail(detail, status, err);
        *result = nullptr;
    };
    // A kept meeting has points of both curves within the distance
    // tolerance, so boundary curves whose boxes stay apart by more than
    // the request's reach need no curve-curve request.
    KV_BOX* eb = kv_dim(E) == 3 ? kv_obj_box(E) : nullptr;
    // Without a box for either curve the test is skipped and the request runs, so the boxes only
    // save work.
    const double reach = 2 * (tol + kv_tol_dist);
    KV_BOUNDARY* bnd = face->ob;
    if (bnd) do {
            KV_TEDGE* B = bnd->te0;
            if (B) do {
                    KV_OB* Bc = kv_te_edge(B);
                    // The request gives nothing for one curve twice.
                    if (!Bc || Bc == E) {
                        B = B->next;
                        continue;
                    }
                    KV_BOX* bb = eb && kv_dim(Bc) == 3 ? kv_obj_box(Bc) : nullptr;
                    if (bb && !kv_box_overlap(eb, bb, reach, 3)) {
                        B = B->next;
                        continue;
                    }
                    // The wrapper lives for one boundary edge: a lone spline gets its links back
                    // at the end of this pass, before the next edge is taken.
                    X_TE_BND_CRV cb;
                    double td[2];
                    if (!cb.take(Bc) || kv_domain(Bc, td) != 0 ||
                        !(hdr = kv_bld_xcc_header(ce.crv, cb.crv, tol, nullptr))) {
                        fail(4);
                        return;
                    }
                    int32_t xst = 0;
                    kv_xcc_eps(hdr, &xst);
                    if (xst != 0) {
                        fail(4);
                        return;
                    }
                    kv_ccxd_clean(hdr);
                    KV_CCXD* a = hdr->ccxd0;
                    if (a) do {
                            double s = a->s, t = a->t, P[3], Q[3];
                            const bool ends = x_te_bnd_near(s, sd[0], sd[1], kv_tol_rel) ||
                                              x_te_bnd_near(t, td[0], td[1], kv_tol_rel);
                            // A meeting at an end that is already within tolerance keeps its
                            // parameters exactly; others are moved to the closest points of the
                            // two edges, starting from the request's s and t.
                            if (a->dist >= kv_tol_dist || !ends) {
                                int e = 0;
                                kv_te_te_closest(te, B, &s, &t, P, Q, &e);
                                if (e) {
                                    fail(4);
                                    return;
                                }
                            } else {
                                for (int i = 0; i < 3; ++i) P[i] = a->A[i], Q[i] = a->B[i];
                            }
                            // Meetings whose points are still too far apart are passed over
                            // without an error, since the request may search with a wider tol.
                            if (x_te_bnd_dist(P, Q) <= kv_tol_dist) {
                                double uvs[4] = {1e11, 1e11, 1e11, 1e11};
                                int tan[2] = {11111, 11111};
                                // After the cleaning a marker of 0 means the curves run together
                                // on that side, which the hit records as 4; other markers give
                                // 100.
                                const int side[2] = {a->from == 0 ? 4 : 100, a->to == 0 ? 4 : 100};
                                double huv[2];
                                int est = 0, e = 0;
                                const bool read =
                                    !loose && kv_x_te_bnd_pcrv_at(te, s, uvs) &&
                                    (!te->twin || kv_x_te_bnd_pcrv_at(te->twin, s, uvs + 2));
                                // If the p-curve reading fails on the edge or on its twin, both
                                // (u, v) pairs are evaluated again, so a half-finished reading is
                                // not used.
                                if (!loose && !read) {
                                    kv_eval_te(s, 0, te, 0, nullptr, uvs, te->twin ? uvs + 2 : nullptr,
                                               nullptr, nullptr, &est, &e);
                                    if (e || est) {
                                        fail(5);
                                        return;
                                    }
                                }
                                if (!kv_x_te_bnd_pcrv_at(B, t, huv))
                                    kv_eval_te(t, 0, B, 0, nullptr, huv, nullptr, nullptr, nullptr, &est, &e);
                                // Both codes are still 0 when the p-curve reading succeeded,
                                // because an earlier failure has already returned.
                                if (e || est) {
                                    fail(6);
                                    return;
                                }
                                if (!loose) {
                                    double SF[3], NF[3], SO[3], NO[3];
                                    if (kv_eval_srf_pt_normal(huv[0], huv[1], face->srf, SF, NF) < 0) {
                                        fail(1);
                                        return;
                                    }
                                    if (kv_eval_srf_pt_normal(uvs[0], uvs[1], own->srf, SO, NO) < 0) {
                                        fail(2);
                                        return;
                                    }
                                    // The tangency against the own face is taken before SO and NO
                                    // are reused for the twin's surface.
                                    tan[0] = kv_te_x_tangency(face, huv, NF, own, uvs, NO);
                                    if (twin) {
                                        if (kv_eval_srf_pt_normal(uvs[2], uvs[3], twin->srf, SO, NO) < 0) {
                                            fail(3);
                                            return;
                                        }
                                        tan[1] = kv_te_x_tangency(face, huv, NF, twin, uvs + 2, NO);
                                    }
                                }
                                KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, face, huv, tan, side, B, t);
                                KV_TEFXD* r = h ? kv_bld_tefxd(made, 0, loose ? a->A : P, uvs, s, 1e11,
                                                               1e11, nullptr, h)
                                                : nullptr;
                                if (!r) {
                                    // No record has taken over the hit at this point, so it is
                                    // freed here; fail() then frees the records already in the
                                    // ring.
                                    kv_free_tefxd_hit(&h);
                                    fail(4);
                                    return;
                                }
                                h->dist = 0;
                                // The first record becomes the head, and later ones are built into
                                // the same ring through made.
                                if (!made) made = r;
                            }
                            a = a->next;
                        } while (a != hdr->ccxd0);
                    // The header goes before cb leaves its scope, as it still refers to the
                    // wrapped curve.
                    kv_free_xcc_header(&hdr);
                    B = B->next;
                } while (B != bnd->te0);
            bnd = bnd->next;
        } while (bnd != face->ob);
    // An edge passing through a vertex shared by two boundary edges is found once on each, so the
    // hits are ordered and merged only after the whole boundary has been visited. With no hits
    // *result becomes null and status stays 0.
    if (kv_tefxd_sort_merge(&made) != 0) {
        fail(4);
        return;
    }
    *result = made;
}

// kv_xss_ovl.cpp: coincident regions of two surfaces from their boundaries.
#include "kv/intersect/ssi/kv_xss_ovl.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/intersect/ssi/kv_span_grid.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The sixteen side curves of one run, deleted with it.
struct Sides {
    // cA[k] is side k of surface A in space and pA[k] the same side in A's parameter plane; cB and
    // pB do this for B. Both curves of a pair are cut together, so their i-th members cover the
    // same parameter range. Both are null for a side that shrinks to a point.
    KV_CURVE* cA[4] = {};
    KV_CURVE* pA[4] = {};
    KV_CURVE* cB[4] = {};
    KV_CURVE* pB[4] = {};
    // The overlap records refer to splines inside the curves above and do not own them, so the
    // ring is usable only as long as those curves live and are not cut again.
    KV_XSS_OVL* ring = nullptr;
    // 1 when B's sides were reversed to run against their natural direction, 0 otherwise.
    int revB = 0;
    ~Sides()
    {
        kv_free_xss_ovl(&ring);
        kv_srf_bnd_crvs_free(cA, pA);
        kv_srf_bnd_crvs_free(cB, pB);
    }
};

// Sides 0 and 2 are the low and high v ends, sides 3 and 1 the low and high u ends. The flags
// combine as bits: polev 1 marks side 0, polev 2 marks side 2, polev 3 marks both.
bool pole_side(const KV_SURFACE* s, int k)
{
    switch (k) {
    case 0: return (s->polev & 1) != 0;
    case 1: return s->poleu >= 2;
    case 2: return s->polev >= 2;
    default: return (s->poleu & 1) != 0;
    }
}

double t0_of(const KV_SPLINE* bs)
{
    return *bs->node0->t;
}
double t1_of(const KV_SPLINE* bs)
{
    return *bs->noden->t;
}

// The point of a spline or curve at t (three coordinates, the third 0 in
// 2-D); false when the evaluation fails.
bool pt_at(KV_OB* ob, double t, double* P)
{
    P[2] = 0.0;
    return kv_eval_crv_pt(t, ob, P) >= 0;
}

// The start and end points of a curve.
bool crv_ends(KV_CURVE* crv, double* S, double* E)
{
    double d[2];
    return kv_crv_domain(crv, d) == 0 && pt_at(crv, d[0], S) && pt_at(crv, d[1], E);
}

// Calls f(member, parallel member) over the members of crv and pcrv.
template <class F> int each_member(KV_CURVE* crv, KV_CURVE* pcrv, F f)
{
    // A missing side counts as having no members and gives 0. The walk stops at the first nonzero
    // result, which is what lets a callback cut the very member it was given: it returns nonzero
    // and the changed list is not walked further.
    if (!crv || !pcrv) return 0;
    KV_SPLINE* bs = crv->bs0;
    KV_SPLINE* ps = pcrv->bs0;
    for (int i = 0; i < crv->nbs && bs && ps; ++i, bs = bs->next, ps = ps->next)
        if (int r = f(bs, ps)) return r;
    return 0;
}

// Cuts the member of crv holding t strictly inside and the parallel member
// of pcrv there.  0 (also when t is at a member end), -1 when the heap fails.
int split_at_xss_ovl(KV_CURVE* crv, KV_CURVE* pcrv, double t)
{
    return each_member(crv, pcrv,
                       [&](KV_SPLINE* bs, KV_SPLINE* ps) {
                           // With members [0, 1] and [1, 2], t = 1.5 passes over the first and
                           // cuts the second into [1, 1.5] and [1.5, 2], raising nbs from 2 to 3.
                           // For t = 1 the first member already reports a joint, so nothing is
                           // cut. Without the tolerance a cut could leave a sliver of almost no
                           // length.
                           const double a = t0_of(bs), b = t1_of(bs);
                           if (t < a - kv_tol_rel || t > b + kv_tol_rel) return 0;
                           if (t <= a + kv_tol_rel || t >= b - kv_tol_rel)
                               return 1;  // already a joint
                           int err = 0;
                           KV_SPLINE* nb = kv_bs_split(bs, t, &err);
                           if (!nb || nb == bs) return -1;
                           // The new spline takes the place before bs, so the curve's head must
                           // move when its first member is cut. The count goes up at once, which
                           // keeps the curve consistent even if the p-spline cut below fails.
                           if (crv->bs0 == bs) crv->bs0 = nb;
                           ++crv->nbs;
                           KV_SPLINE* np = kv_bs_split(ps, t, &err);
                           if (!np || np == ps) return -1;
                           if (pcrv->bs0 == ps) pcrv->bs0 = np;
                           ++pcrv->nbs;
                           // All four pieces get new boxes, because the later corner, crossing and
                           // overlap tests discard members by their boxes.
                           for (KV_SPLINE* s : {nb, bs, np, ps})
                               if (kv_bs_set_box(s) != 0) return -1;
                           return 1;
                       }) < 0
               ? -1
               : 0;
}

// Squared distance from P to the object's box (0 without a box).
bool box_near(KV_OB* ob, const double* P, double eps2)
{
    // An object without a box answers true here, and likewise in boxes_meet, so a missing box
    // costs time but does not lose a candidate.
    KV_BOX* b = kv_obj_box(ob);
    return !b || kv_box_pt_near(b, P, eps2, 3);
}

bool boxes_meet(KV_OB* a, KV_OB* b, double eps)
{
    KV_BOX* x = kv_obj_box(a);
    KV_BOX* y = kv_obj_box(b);
    return !x || !y || kv_box_overlap(x, y, eps, 3);
}

// The corners of `of` cut the side curves of the other surface (`srf`).
int split_at_corners(KV_SURFACE* of, KV_SURFACE* srf, KV_CURVE** crv, KV_CURVE** pcrv, double eps)
{
    const double eps2 = eps * eps;
    const double u[2] = {*of->node0->u, *of->noden->u}, v[2] = {*of->node0->v, *of->noden->v};
    // Corner c pairs the index cu[c] into u with cv[c] into v, going round the patch: (u0, v0),
    // (u1, v0), (u1, v1), (u0, v1).
    const int cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
    for (int c = 0; c < 4; ++c) {
        double P[3];
        if (kv_eval_srf_pt(u[cu[c]], v[cv[c]], of, P) < 0) return -1;
        if (!box_near(srf, P, eps2)) continue;
        for (int k = 0; k < 4; ++k) {
            if (!crv[k] || !box_near(crv[k], P, eps2)) continue;
            double S[3], E[3];
            if (!crv_ends(crv[k], S, E)) return -1;
            // A corner that already coincides with an end of the side needs no cut. The tests use
            // squared distances, hence eps2, and spare the costlier projection onto the curve.
            if (kv_v_dist2(S, P, 3) <= eps2 || kv_v_dist2(E, P, 3) <= eps2) continue;
            KV_PTCRV rec;
            if (!kv_pt_on_crv(P, crv[k], nullptr, eps, &rec, nullptr)) continue;
            const double tol = std::max(eps, kv_tol_dist);
            // Prefers the interior foot when it is close enough and no farther than the end
            // candidate. With in_dist 0.001 and end_dist 0.002 the cut is at in_t; with 0.003
            // against 0.002 it is at end_t.
            const bool foot =
                rec.in_flag && rec.in_dist < tol && (!rec.end_flag || rec.in_dist <= rec.end_dist);
            if (split_at_xss_ovl(crv[k], pcrv[k], foot ? rec.in_t : rec.end_t) != 0) return -1;
        }
    }
    return 0;
}

// The crossings of the two boundaries cut both.  0, -1 for the heap, or
// the curve-curve status.
int split_at_crossings(KV_SURFACE* srfB, Sides& s, double eps)
{
    for (int k = 0; k < 4; ++k) {
        if (!s.cA[k] || !boxes_meet(s.cA[k], srfB, eps)) continue;
        for (int j = 0; j < 4; ++j) {
            if (!s.cB[j]) continue;
            KV_XCC_HEADER* x = kv_bld_xcc_header(s.cA[k], s.cB[j], eps, nullptr);
            if (!x) return -1;
            int32_t st = 0;
            kv_xcc_eps(x, &st);
            // The cuts are gathered first and made only after the crossing header is gone. Its
            // records and kv_xcc_split_ok both refer to the uncut curves, so cutting inside the
            // loop would change the curves while they are still being judged. In a pair, first is
            // the parameter on A's side and second the one on B's.
            std::vector<std::pair<double, double>> cuts;
            KV_CCXD* p = x->ccxd0;
            for (int i = 0; !st && p && (i == 0 || p != x->ccxd0); ++i, p = p->next)
                if (kv_xcc_split_ok(p, s.cA[k], s.cB[j], eps)) cuts.emplace_back(p->s, p->t);
            kv_free_xcc_header(&x);
            if (st) return st;
            for (const auto& c : cuts)
                if (split_at_xss_ovl(s.cA[k], s.pA[k], c.first) != 0 ||
                    split_at_xss_ovl(s.cB[j], s.pB[j], c.second) != 0)
                    return -1;
        }
    }
    return 0;
}

// Whether the parameter midpoint of bs lies on srf within eps: 1, 0, or -1
// with *status set when the test failed.
int mid_on(KV_SPLINE* bs, KV_SURFACE* srf, double eps, int* status)
{
    double P[3];
    if (!pt_at(bs, 0.5 * (t0_of(bs) + t1_of(bs)), P)) {
        *status = -1;
        return -1;
    }
    KV_PT_SRF_REC rec;
    // Starts with a huge distance so that a record the projection leaves unfilled cannot pass the
    // test against eps below.
    rec.dist = 1e11;
    double uv[2];
    int err = 0;
    const int on = kv_pt_srf_ep_rec(P, srf, eps, uv, &rec, &err);
    if (err) {
        *status = err;
        return -1;
    }
    return on == 1 && std::fabs(rec.dist) < eps ? 1 : 0;
}

// A copy of bs in a curve of its own; null when the heap fails.
KV_CURVE* crv_copy_of(KV_SPLINE* bs)
{
    // The member is copied because the side curves die with their Sides object, while the result
    // goes into lists that live on. If no curve can be made around the copy, the copy is still
    // ours and is freed here.
    KV_SPLINE* c = kv_bs_copy(bs, nullptr, nullptr);
    if (!c) return nullptr;
    KV_CURVE* crv = kv_crv_from_bs(c);
    if (!crv) kv_bs_free(&c);
    return crv;
}

// 1 when P lies within eps of a member end of a curve in the list.
bool near_list_end(KV_CRVS_LIST* l, const double* P, double eps2)
{
    for (KV_CRVS* c = l ? l->crvs0 : nullptr; c; c = c->next) {
        KV_SPLINE* bs = c->crv ? c->crv->bs0 : nullptr;
        for (int i = 0; bs && i < c->crv->nbs; ++i, bs = bs->next) {
            double S[3], E[3];
            if (pt_at(bs, t0_of(bs), S) && kv_v_dist2(S, P, 3) <= eps2) return true;
            if (pt_at(bs, t1_of(bs), E) && kv_v_dist2(E, P, 3) <= eps2) return true;
        }
    }
    return false;
}

// The end of A's member E meets the end of some member of B's sides within
// eps: 1 with B's member (and its p-spline) and the two points.
int ends_meet(KV_SPLINE* E, Sides& s, double eps2, double* P, double* Q, KV_SPLINE** F,
              KV_SPLINE** pF)
{
    // Only the far ends, at t1, are compared on both sides. P is the point on A and Q the point on
    // B. The splines returned through F and pF still belong to B's sides. The result is 1 for a
    // meeting, 0 for none and -1 when an evaluation fails.
    if (!pt_at(E, t1_of(E), P)) return -1;
    for (int j = 0; j < 4; ++j) {
        const int r = each_member(s.cB[j], s.pB[j], [&](KV_SPLINE* b, KV_SPLINE* pb) {
            if (!box_near(b, P, eps2)) return 0;
            if (!pt_at(b, t1_of(b), Q)) return -1;
            if (kv_v_dist2(P, Q, 3) > eps2) return 0;
            *F = b;
            *pF = pb;
            return 1;
        });
        if (r) return r;
    }
    return 0;
}

void add_curve(KV_CRVS_LIST** list, KV_CURVE* crv, int* status)
{
    // Takes over crv in all cases. A null curve is reported as a failure, so callers can pass the
    // result of crv_copy_of straight in.
    if (!crv) {
        *status = -1;
        return;
    }
    if (!*list) *list = kv_bld_crvl(nullptr);
    // Success is judged by the count: a list of 2 must hold 3 afterwards. Otherwise the curve did
    // not go in and is freed here, or it would leak.
    const int n0 = *list ? (*list)->n : 0;
    if (*list) kv_crvl_add(*list, crv);
    if (!*list || (*list)->n != n0 + 1) {
        kv_crv_free(&crv);
        *status = -1;
    }
}

// The section appends of kv_xss_overlap into the staged lists.
void overlap_sections(KV_XSS_3D_HEADER* h, KV_XSS_3D_HEADER* st, Sides& s, double eps, int* status)
{
    // An A member is kept if a B member runs along it in the same direction, or if it has no
    // partner and its midpoint lies on B. With only an opposite partner it is kept unless that B
    // member has a same-direction match elsewhere, which would already supply the curve.
    for (int k = 0; k < 4 && !*status; ++k) {
        each_member(s.cA[k], s.pA[k], [&](KV_SPLINE* E, KV_SPLINE*) {
            bool keep = kv_xss_ovl_find(s.ring, E, 0, 1) != nullptr;
            if (!keep) {
                if (KV_XSS_OVL* e = kv_xss_ovl_find(s.ring, E, 0, -1))
                    keep = !kv_xss_ovl_find(s.ring, e->splB, 1, 1);
                else
                    keep = mid_on(E, h->srfB, eps, status) == 1;
            }
            if (keep && !*status) add_curve(&st->x_crvs_ov, crv_copy_of(E), status);
            return *status;
        });
    }
    // Adds the B members that matched nothing but lie on A. For flat squares A = [0,1]x[0,1] and B
    // = [0.5,1.5]x[0,1], the first pass keeps A's right side and the halves of its bottom and top
    // from 0.5 to 1. This pass adds B's left side, closing the outline of the common region.
    for (int j = 0; j < 4 && !*status; ++j) {
        each_member(s.cB[j], s.pB[j], [&](KV_SPLINE* F, KV_SPLINE*) {
            if (kv_xss_ovl_find(s.ring, F, 1, 1) || kv_xss_ovl_find(s.ring, F, 1, -1)) return 0;
            if (mid_on(F, h->srfA, eps, status) == 1)
                add_curve(&st->x_crvs_ov, crv_copy_of(F), status);
            return *status;
        });
    }
    const double eps2 = eps * eps;
    // Last come isolated contacts: member ends that meet although no overlap curve ends there.
    // This pass must follow the other two, since it looks for nearby ends in the curves they
    // staged as well as in those h already had.
    for (int k = 0; k < 4 && !*status; ++k) {
        each_member(s.cA[k], s.pA[k], [&](KV_SPLINE* E, KV_SPLINE*) {
            double P[3], Q[3];
            KV_SPLINE *F = nullptr, *pF = nullptr;
            const int r = ends_meet(E, s, eps2, P, Q, &F, &pF);
            if (r < 0) *status = -1;
            if (r != 1 || near_list_end(h->x_crvs_ov, P, eps2) ||
                near_list_end(st->x_crvs_ov, P, eps2))
                return *status;
            if (!st->x_pts) st->x_pts = kv_bld_cp_list(nullptr, nullptr, 0, 3);
            if (!st->x_pts || !kv_xss_add_pt(st->x_pts, P, 3)) *status = -1;
            return *status;
        });
    }
}

// 1 when P lies within eps of the first or last trace point of a pseg of
// hdr, with that point's vertex number.
bool pseg_end_near(KV_XSS_HEADER* hdr, const double* P, double eps2, int* V_id)
{
    KV_XSS_PSEG* g = hdr->pseg0;
    for (int i = 0; g && (i == 0 || g != hdr->pseg0); ++i, g = g->next) {
        for (KV_SSI_TPT* t : {g->first, g->last}) {
            // The first match in ring order wins. V_id may be null when only the answer matters,
            // as in the search for isolated points.
            if (t && kv_v_dist2(t->P, P, 3) <= eps2) {
                if (V_id) *V_id = t->V_id;
                return true;
            }
        }
    }
    return false;
}

// Whether a reference point of hdr already stands within eps of P (a
// contact the common-normal stage found, or the first run's points).
bool refpt_near(KV_XSS_HEADER* hdr, const double* P, double eps2)
{
    KV_XSS_REFPT* r = hdr->refpt0;
    for (int i = 0; r && (i == 0 || r != hdr->refpt0); ++i, r = r->next)
        if (kv_v_dist2(r->Va, P, 3) <= eps2) return true;
    return false;
}

void fill_side(KV_SURFACE* srf, KV_CURVE* pcrv, double t, int side, KV_SSI_TPT_SIDE* sd)
{
    double uv[3] = {0, 0, 0}, duv[3] = {0, 0, 0};
    kv_eval_crv_d1(t, pcrv, uv, duv);
    kv_v_copy(uv, sd->uv, 2);
    kv_v_copy(duv, sd->duv, 2);
    // side is -1 when the section is not on a side of this surface; then the pole and side flags
    // are 0. Otherwise sides 0 and 2 are v sides, and 1 and 3 are u sides.
    sd->pole = side >= 0 && pole_side(srf, side) ? 1 : 0;
    sd->on_vside = side == 0 || side == 2;
    sd->on_uside = side == 1 || side == 3;
    sd->on_side = side >= 0 && side <= 3;
    // The span search for uv must come directly before the read of srf->node, which would
    // otherwise still name the patch of an earlier evaluation.
    kv_srf_find_span(uv[0], uv[1], srf);
    sd->patch = srf->node;
}

// A trace point at the start (end 0) or end of a section; null when the
// heap fails.
KV_SSI_TPT* kv_bld_ssi_tpt_end(KV_XSS_HEADER* hdr, KV_CURVE* crv, KV_CURVE* pA, KV_CURVE* pB,
                               double t, int end, int V_id, int revB, int sideA, int sideB)
{
    auto* p = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
    if (!p) return nullptr;
    // The point starts as a ring of one, so it can be freed as a ring before it is linked to its
    // partner.
    p->next = p->prev = p;
    p->owner = nullptr;
    p->V_id = V_id;
    p->tan = revB == 1 ? 2 : -2;
    p->type = end ? 2 : -2;
    p->mark = 0;
    // The same t is used on the 3-D curve and both p-curves, so all three must share one parameter
    // range and direction.
    kv_eval_crv_d1(t, crv, p->P, p->T);
    kv_v_unit(p->T, 3);
    // Both sides are filled before the codes are worked out, because each code call reads the uv
    // of both surfaces. The unit tangent T must be ready by then too.
    fill_side(hdr->srfA, pA, t, sideA, &p->sideA);
    fill_side(hdr->srfB, pB, t, sideB, &p->sideB);
    kv_ssi_side_codes(hdr->srfA, &p->sideA, hdr->srfB, &p->sideB, p->T, sideA, &p->sideA.lhs,
                      &p->sideA.rhs);
    kv_ssi_side_codes(hdr->srfB, &p->sideB, hdr->srfA, &p->sideA, p->T, sideB, &p->sideB.lhs,
                      &p->sideB.rhs);
    return p;
}

// Frees the nodes appended to a ring after its first n0 (its head null when
// n0 is 0).
template <class T> void trim_ring(T** head, int n0, void (*free_node)(T**))
{
    // Relies on new nodes going in at the end of the ring, just before the head. With n0 = 2 and
    // five nodes present, the last three are freed one by one; with n0 = 0 the head is cleared
    // before the final node goes.
    while (*head && kv_ring_count(*head) > n0) {
        T* last = (*head)->prev;
        if (last == *head) *head = nullptr;
        free_node(&last);
    }
}

// One section for kv_xss_overlap_hdr: verified on S (p-curve pS) against
// O, then completed by the other p-curve (made by `other` when not given)
// and added.  The curves given are taken over.  0, or -1 / a code on a
// failure.
template <class Other>
int section(KV_XSS_HEADER* hdr, int revB, int* counter, KV_CURVE* C, KV_CURVE* pA, KV_CURVE* pB,
            bool a_given, int sideA, int sideB, Other other)
{
    // a_given tells which surface the section came from. S is that surface and pS its p-curve; O
    // is the other one, on which the points must be found again.
    KV_SURFACE* S = a_given ? hdr->srfA : hdr->srfB;
    KV_SURFACE* O = a_given ? hdr->srfB : hdr->srfA;
    KV_CURVE* pS = a_given ? pA : pB;
    int err = 0, rc = 0;
    if (!C || !pS) rc = -1;
    const int ok = rc ? 0 : kv_xss_ovl_verify(S, pS, O, hdr->eps, &err);
    if (err) rc = err;
    // The missing p-curve is traced only after the section has passed the check, so rejected
    // sections do not pay for it.
    if (ok && !rc && !(a_given ? pB : pA)) {
        KV_CURVE* made = other(&err);
        if (err) rc = err;
        (a_given ? pB : pA) = made;
    }
    if (ok && !rc && pA && pB)
        return kv_xss_add_ovl_seg(hdr, revB, counter, C, pA, pB, sideA, sideB);
    // Reached when the section is rejected or something failed, and it frees whatever curves
    // exist. A rejected section returns 0, since it is a normal outcome; on success the curves
    // have already passed to the segment call.
    for (KV_CURVE* c : {C, pA, pB}) kv_crv_free(&c);
    return rc;
}

// The p-curve of the 3-D spline bs mapped onto srf in a curve; null when
// it cannot be traced (*err set on a failure).
KV_CURVE* mapped(KV_SPLINE* bs, KV_SURFACE* srf, double eps, int* err)
{
    KV_SPLINE* p = kv_bs_to_pcrv(bs, srf, eps, eps, err);
    if (!p) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(p);
    if (!c) {
        kv_bs_free(&p);
        *err = -1;
    }
    return c;
}

// psplB in a curve of its own on E's domain, reversed first for dir -1.
KV_CURVE* b_pcurve(KV_SPLINE* psplB, KV_SPLINE* E, int dir)
{
    // Reversal comes before the new parameter range, so the result ends up exactly on E's range.
    // The trace points evaluate the space curve and both p-curves at one t, which would give
    // unrelated points without this step.
    KV_CURVE* c = crv_copy_of(psplB);
    if (!c) return nullptr;
    if (dir < 0) kv_crv_reverse(c);
    kv_crv_reparam(c, t0_of(E), t1_of(E));
    return c;
}

void overlap_segments(KV_XSS_HEADER* hdr, Sides& s, int* counter, int* status)
{
    const double eps = hdr->eps;
    auto none = [](int*) -> KV_CURVE* { return nullptr; };
    for (int k = 0; k < 4 && !*status; ++k) {
        each_member(s.cA[k], s.pA[k], [&](KV_SPLINE* E, KV_SPLINE* pE) {
            // Applies the same choice of members as overlap_sections but builds full segments. A
            // matched B member supplies B's p-curve directly; an unmatched one has it traced by
            // mapped. The assignment in the second condition leaves e at the opposite-direction
            // record for the last branch.
            KV_XSS_OVL* e = kv_xss_ovl_find(s.ring, E, 0, 1);
            int rc = 0;
            if (e) {
                rc = section(hdr, s.revB, counter, crv_copy_of(E), crv_copy_of(pE),
                             b_pcurve(e->psplB, E, 1), true, k, e->kB, none);
            } else if (!(e = kv_xss_ovl_find(s.ring, E, 0, -1))) {
                const int on = mid_on(E, hdr->srfB, eps, status);
                if (on == 1)
                    rc = section(hdr, s.revB, counter, crv_copy_of(E), crv_copy_of(pE), nullptr,
                                 true, k, -1,
                                 [&](int* err) { return mapped(E, hdr->srfB, eps, err); });
            } else if (!kv_xss_ovl_find(s.ring, e->splB, 1, 1)) {
                rc = section(hdr, s.revB, counter, crv_copy_of(E), crv_copy_of(pE),
                             b_pcurve(e->psplB, E, -1), true, k, e->kB, none);
            }
            if (rc && !*status) *status = rc;
            return *status;
        });
    }
    for (int j = 0; j < 4 && !*status; ++j) {
        // B members that matched in either direction are skipped: the pass over A has dealt with
        // them. The rest give sections with B's p-curve known, and A's is traced when the section
        // passes.
        each_member(s.cB[j], s.pB[j], [&](KV_SPLINE* F, KV_SPLINE* pF) {
            if (kv_xss_ovl_find(s.ring, F, 1, 1) || kv_xss_ovl_find(s.ring, F, 1, -1)) return 0;
            int rc = 0;
            if (mid_on(F, hdr->srfA, eps, status) == 1)
                rc = section(hdr, s.revB, counter, crv_copy_of(F), nullptr, crv_copy_of(pF), false,
                             -1, j, [&](int* err) { return mapped(F, hdr->srfA, eps, err); });
            if (rc && !*status) *status = rc;
            return *status;
        });
    }
    const double eps2 = eps * eps;
    for (int k = 0; k < 4 && !*status; ++k) {
        each_member(s.cA[k], s.pA[k], [&](KV_SPLINE* E, KV_SPLINE* pE) {
            double P[3], Q[3], pVa[3], pVb[3];
            KV_SPLINE *F = nullptr, *pF = nullptr;
            const int r = ends_meet(E, s, eps2, P, Q, &F, &pF);
            if (r < 0) *status = -1;
            // A point is left out where a segment already ends or a reference point already
            // stands, so a contact is recorded once. Hence this pass runs after the segments are
            // in the header.
            if (r != 1 || pseg_end_near(hdr, P, eps2, nullptr) || refpt_near(hdr, P, eps2))
                return *status;
            if (!pt_at(pE, t1_of(pE), pVa) || !pt_at(pF, t1_of(pF), pVb)) {
                *status = -1;
                return *status;
            }
            // The vertex number is taken as counter + 1, but the counter moves only once the point
            // exists, so a failed allocation uses up no number.
            KV_XSS_REFPT* rp = kv_bld_xss_refpt(hdr->refpt0, *counter + 1, P, Q, pVa, pVb,
                                                kv_v_dist(P, Q, 3), s.revB);
            if (!rp) {
                *status = -1;
                return *status;
            }
            ++*counter;
            if (!hdr->refpt0) hdr->refpt0 = rp;
            return 0;
        });
    }
}

}  // namespace

// Frees the records only; the splines they name stay with their curves.
void kv_free_xss_ovl(KV_XSS_OVL** ring)
{
    kv_ring_free(ring, [](KV_XSS_OVL* o) { kv_free(&o, sizeof(KV_XSS_OVL)); });
}

KV_XSS_OVL* kv_xss_ovl_find(KV_XSS_OVL* ring, KV_SPLINE* spl, int which, int dir)
{
    // Compares spline pointers, not shapes, so it finds only the very members that were matched
    // and not copies of them. which selects B's spline when nonzero and A's when 0. A member can
    // have several records, and the first with the wanted direction is returned.
    KV_XSS_OVL* e = ring;
    for (int i = 0; e && (i == 0 || e != ring); ++i, e = e->next)
        if ((which ? e->splB : e->splA) == spl && e->dir == dir) return e;
    return nullptr;
}

void kv_srf_bnd_crvs_free(KV_CURVE** crv, KV_CURVE** pcrv)
{
    for (int k = 0; k < 4; ++k) {
        kv_crv_free(&crv[k]);
        kv_crv_free(&pcrv[k]);
    }
}

int kv_srf_bnd_crvs(KV_SURFACE* srf, int rev, KV_CURVE** crv, KV_CURVE** pcrv)
{
    // The slots are cleared first because a failure on a later side frees all eight, including
    // those not reached yet.
    for (int k = 0; k < 4; ++k) crv[k] = pcrv[k] = nullptr;
    if (!srf || !srf->node0 || !srf->noden) return -1;
    for (int k = 0; k < 4; ++k) {
        if (pole_side(srf, k)) continue;
        KV_SPLINE* bs = kv_srf_side_bs(srf, k);
        // A side without a curve is skipped only when its edge really is singular. Otherwise ps
        // stays null, boxed becomes false and the whole call fails.
        if (!bs && kv_srf_edge_singular(srf, k)) continue;
        KV_SPLINE* ps = bs ? kv_srf_side_uvbs(srf, k) : nullptr;
        if (ps && rev) {
            // Both curves are reversed with their parameter range kept, so a given t still names
            // the same point on each.
            kv_bs_reverse_keep_t(bs);
            kv_bs_reverse_keep_t(ps);
        }
        const bool boxed = ps && kv_bs_set_box(bs) == 0 && kv_bs_set_box(ps) == 0;
        crv[k] = boxed ? kv_crv_from_bs(bs) : nullptr;
        // Ownership moves step by step: once the curve holds bs the local pointer is cleared, so
        // the failure branch frees the splines not yet taken and the curve goes with
        // kv_srf_bnd_crvs_free.
        if (crv[k]) bs = nullptr;
        pcrv[k] = crv[k] ? kv_crv_from_bs(ps) : nullptr;
        if (!pcrv[k]) {
            kv_bs_free(&bs);
            kv_bs_free(&ps);
            kv_srf_bnd_crvs_free(crv, pcrv);
            return -1;
        }
    }
    return 0;
}

int kv_srf_pair_orient(KV_SURFACE* srfA, KV_SURFACE* srfB)
{
    // Gives 1 for the same orientation and -1 for opposite. The result 0 means undecided, and for
    // surfaces outside the analytic forms it also covers normals that do not agree at mid-patch.
    // kv_xss_ovl_match treats 0 like -1 and reverses B.
    const int fa = kv_srf_form(srfA), fb = kv_srf_form(srfB);
    auto analytic = [](int f) {
        return (f >= KV_SRF_PLANE && f <= KV_SRF_TORUS) || f == KV_SRF_PLNQUAD;
    };
    auto planar = [](int f) { return f == KV_SRF_PLANE || f == KV_SRF_PLNQUAD; };
    if (!analytic(fa) || !analytic(fb)) {
        double P[3], nA[3], nB[3];
        if (kv_eval_srf_mid_normal(srfA, P, nA) < 0 || kv_eval_srf_mid_normal(srfB, P, nB) < 0)
            return 0;
        return kv_v_dot(nA, nB, 3) > 0.0 ? 1 : 0;
    }
    if (planar(fa) != planar(fb)) return 0;
    int st = 0;
    const void* ra = kv_srf_form_rec(srfA, &st);
    const void* rb = kv_srf_form_rec(srfB, &st);
    if (!ra || !rb) return 0;
    if (planar(fa))
        return kv_v_dot(static_cast<const KV_PLN_PROP*>(ra)->N,
                        static_cast<const KV_PLN_PROP*>(rb)->N, 3) > 0.0
                   ? 1
                   : -1;
    // The default branch reads the record as a torus. A form added between KV_SRF_PLANE and
    // KV_SRF_TORUS would pass the range test above, so it needs its own case here.
    auto word = [](int f, const void* r) {
        switch (f) {
        case KV_SRF_CYLINDER: return static_cast<const KV_CYL_PROP*>(r)->orient;
        case KV_SRF_CONE: return static_cast<const KV_CNE_PROP*>(r)->orient;
        case KV_SRF_SPHERE: return static_cast<const KV_SPH_PROP*>(r)->orient;
        default: return static_cast<const KV_TOR_PROP*>(r)->orient;
        }
    };
    const int oa = word(fa, ra), ob = word(fb, rb);
    if (!oa || !ob) return 0;
    return oa == ob ? 1 : -1;
}

int kv_xcc_split_ok(const KV_CCXD* x, KV_CURVE* crvA, KV_CURVE* crvB, double eps)
{
    // A crossing is worth a cut only away from the curve ends, where a joint already exists. The
    // points on both curves are tested against all four ends.
    const double d = std::max(eps, kv_tol_dist);
    if (!x || x->dist > d || x->from == 0 || x->to == 0) return 0;
    double ends[4][3];
    if (!crv_ends(crvA, ends[0], ends[1]) || !crv_ends(crvB, ends[2], ends[3])) return 0;
    for (const double* e : ends)
        if (kv_v_dist(x->A, e, 3) < d || kv_v_dist(x->B, e, 3) < d) return 0;
    // In a ring of two, prev and next are the same record, so it is entered once. A near-duplicate
    // neighbour suppresses this crossing only if it is strictly closer: of distances 0.002 and
    // 0.004 the first is cut, while equal ones suppress neither.
    const KV_CCXD* nb[2] = {x->prev != x ? x->prev : nullptr, nullptr};
    if (nb[0] && x->next != nb[0]) nb[1] = x->next;  // a ring of three or more
    for (const KV_CCXD* n : nb)
        if (n && kv_v_dist(n->A, x->A, 3) <= d && kv_v_dist(n->B, x->B, 3) <= d &&
            n->dist < x->dist)
            return 0;
    return 1;
}

KV_XSS_OVL* kv_xss_ovl_match(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_CURVE** crvA, KV_CURVE** pcrvA,
                             KV_CURVE** crvB, KV_CURVE** pcrvB, double eps, int* revB, int* status)
{
    *status = 0;
    *revB = 0;
    // The work is done in a local Sides, so an early return frees the curves and records. The
    // caller's arrays are cleared before anything can fail.
    Sides s;
    for (int k = 0; k < 4; ++k) crvA[k] = pcrvA[k] = crvB[k] = pcrvB[k] = nullptr;
    if (!srfA || !srfB) return nullptr;
    s.revB = kv_srf_pair_orient(srfA, srfB) <= 0 ? 1 : 0;
    int rc = kv_srf_bnd_crvs(srfA, 0, s.cA, s.pA);
    if (!rc) rc = kv_srf_bnd_crvs(srfB, s.revB, s.cB, s.pB);
    // All cutting must be finished before records are made, since a record names members by
    // pointer and a later cut would shorten the member it describes. Cutting at corners and
    // crossings first makes the stretches shared by both boundaries line up member by member.
    if (!rc) rc = split_at_corners(srfB, srfA, s.cA, s.pA, eps);
    if (!rc) rc = split_at_corners(srfA, srfB, s.cB, s.pB, eps);
    if (!rc) rc = split_at_crossings(srfB, s, eps);
    for (int k = 0; k < 4 && !rc; ++k) {
        rc = each_member(s.cA[k], s.pA[k], [&](KV_SPLINE* a, KV_SPLINE* pa) {
            for (int j = 0; j < 4; ++j) {
                const int r = each_member(s.cB[j], s.pB[j], [&](KV_SPLINE* b, KV_SPLINE* pb) {
                    if (!boxes_meet(a, b, eps)) return 0;
                    int32_t st = 0;
                    const int dir = kv_bs_overlap(a, b, eps, &st);
                    if (st) return static_cast<int>(st);
                    if (!dir) return 0;
                    // The ring node comes with its links set. They are read back into the new
                    // value because the assignment replaces the whole record and would otherwise
                    // unlink it.
                    auto* e = static_cast<KV_XSS_OVL*>(
                        kv_new_ring_node(s.ring, nullptr, sizeof(KV_XSS_OVL)));
                    if (!e) return -1;
                    if (!s.ring) s.ring = e;
                    *e = {e->next, e->prev, k, a, pa, j, b, pb, dir};
                    return 0;
                });
                if (r) return r;
            }
            return 0;
        });
    }
    if (rc) {
        *status = rc;
        return nullptr;
    }
    for (int k = 0; k < 4; ++k) {
        // Hands the curves to the caller by swapping with its cleared slots, which leaves the
        // local Sides nothing to delete. The returned records point into these curves. A null
        // return with status 0 means that no members overlap.
        std::swap(crvA[k], s.cA[k]);
        std::swap(pcrvA[k], s.pA[k]);
        std::swap(crvB[k], s.cB[k]);
        std::swap(pcrvB[k], s.pB[k]);
    }
    *revB = s.revB;
    return std::exchange(s.ring, nullptr);
}

int kv_xss_overlap_planar(KV_XSS_3D_HEADER* h, double eps, int* status)
{
    *status = 0;
    // The box test comes first because it is cheaper than the planarity tests. The plane found for
    // A, in P and N, is then the one B must lie in, so parallel planes apart from each other end
    // here with 0 and status 0.
    if (!h || !kv_xss_box_test(h->srfA, h->srfB, eps)) return 0;
    double P[3], N[3];
    if (!kv_srf_is_planar(h->srfA, kv_tol_dist, P, N) ||
        !kv_srf_is_planar_pn(h->srfB, kv_tol_dist, P, N))
        return 0;
    return kv_xss_overlap(h, eps, status);
}

int kv_xss_overlap(KV_XSS_3D_HEADER* h, double eps, int* status)
{
    *status = 0;
    if (!h) return 0;
    Sides s;
    s.ring = kv_xss_ovl_match(h->srfA, h->srfB, s.cA, s.pA, s.cB, s.pB, eps, &s.revB, status);
    if (*status) return 0;
    // New curves and points go into a staged header and reach h only on success, so a failure
    // leaves h as it was. A return of 1 means the run completed, even if it found nothing to add.
    KV_XSS_3D_HEADER st = kv_xss_stage(h);
    overlap_sections(h, &st, s, eps, status);
    if (*status) {
        kv_xss_stage_drop(&st);
        return 0;
    }
    kv_xss_stage_commit(&st, h);
    return 1;
}

void kv_xss_overlap_hdr(KV_XSS_HEADER* hdr, int* status)
{
    *status = 0;
    if (!hdr) return;
    Sides s;
    s.ring =
        kv_xss_ovl_match(hdr->srfA, hdr->srfB, s.cA, s.pA, s.cB, s.pB, hdr->eps, &s.revB, status);
    if (*status) return;
    // The ring sizes before the run mark what to keep. Segments go straight into the header here,
    // so after a failure the rings are trimmed back to these counts instead of dropping a staged
    // copy.
    const int np = kv_ring_count(hdr->pseg0), nc = kv_ring_count(hdr->cseg0),
              nr = kv_ring_count(hdr->refpt0);
    int counter = 0;
    overlap_segments(hdr, s, &counter, status);
    if (*status) {
        trim_ring(&hdr->pseg0, np, kv_free_xss_pseg);
        trim_ring(&hdr->cseg0, nc, kv_free_xss_cseg);
        trim_ring(&hdr->refpt0, nr, kv_free_xss_refpt);
    }
}

int kv_xss_ovl_verify(KV_SURFACE* S, KV_CURVE* pcrv, KV_SURFACE* O, double eps, int* err)
{
    *err = 0;
    double d[2];
    if (!S || !O || kv_crv_domain(pcrv, d) != 0) return 0;
    // The allowed angle is one and a half times kv_angle_tol, which is in degrees; a tolerance of
    // 2 would give cos 3°, about 0.9986. The absolute value taken below lets opposite normals pass
    // too. The comparison holds only for unit normals.
    const double c = std::cos(1.5 * kv_angle_tol * std::acos(-1.0) / 180.0);
    const int n = 5;
    for (int i = 0; i < n; ++i) {
        // Five evenly spaced samples including both ends: a range of [0, 2] gives 0, 0.5, 1, 1.5
        // and 2. One bad sample rejects the section. Only the closest-point search reports through
        // err; a failed evaluation counts as not verified.
        const double t = ((n - 1 - i) * d[0] + i * d[1]) / (n - 1);
        double uv[3], P[3], nS[3], ouv[2], Q[3], nO[3];
        if (!pt_at(pcrv, t, uv) || kv_eval_srf_pt_normal(uv[0], uv[1], S, P, nS) < 0) return 0;
        if (!kv_srf_closest_pt(O, P, ouv, err)) return 0;
        if (kv_eval_srf_pt_normal(ouv[0], ouv[1], O, Q, nO) < 0) return 0;
        if (kv_v_dist(P, Q, 3) > eps || std::fabs(kv_v_dot(nS, nO, 3)) < c) return 0;
    }
    return 1;
}

int kv_xss_add_ovl_seg(KV_XSS_HEADER* hdr, int revB, int* counter, KV_CURVE* crv, KV_CURVE* pcrvA,
                       KV_CURVE* pcrvB, int sideA, int sideB)
{
    double d[2], S[3], E[3];
    KV_SSI_TPT* a = nullptr;
    KV_SSI_TPT* b = nullptr;
    if (kv_crv_domain(crv, d) == 0 && pt_at(crv, d[0], S) && pt_at(crv, d[1], E)) {
        const double eps2 = hdr->eps * hdr->eps;
        int v0 = 0, v1 = 0;
        // An end that meets an existing segment end shares its vertex number; otherwise the
        // counter supplies a new one. Starting from nothing, a first section gets 1 and 2, and a
        // section running on from its end gets 2 and 3.
        if (!pseg_end_near(hdr, S, eps2, &v0)) v0 = ++*counter;
        if (!pseg_end_near(hdr, E, eps2, &v1)) v1 = ++*counter;
        a = kv_bld_ssi_tpt_end(hdr, crv, pcrvA, pcrvB, d[0], 0, v0, revB, sideA, sideB);
        b = a ? kv_bld_ssi_tpt_end(hdr, crv, pcrvA, pcrvB, d[1], 1, v1, revB, sideA, sideB)
              : nullptr;
    }
    if (b) {
        // Joins the two points into a ring of two, so the segment has just a start and an end and
        // freeing from either one releases both.
        a->next = a->prev = b;
        b->next = b->prev = a;
        const KV_SSI_TPT_SIDE &sa = a->sideA, &sb = a->sideB;
        KV_XSS_PSEG* g = kv_bld_xss_pseg(hdr->pseg0, a, b, sa.lhs, sa.rhs, sb.lhs, sb.rhs);
        if (g) {
            KV_XSS_CSEG* c = kv_bld_xss_cseg(hdr->cseg0, a->V_id, b->V_id, crv, pcrvA, pcrvB,
                                             a->tan, b->tan, sa.lhs, sa.rhs, sb.lhs, sb.rhs);
            if (c) {
                // The heads are set only when both segments exist, so a failure on an empty header
                // leaves no head pointing at a freed segment.
                if (!hdr->pseg0) hdr->pseg0 = g;
                if (!hdr->cseg0) hdr->cseg0 = c;
                return 0;
            }
            kv_free_xss_pseg(&g);  // frees the trace points too
            // Cleared because the point segment took the trace points with it; the ring free below
            // would otherwise release them a second time.
            a = b = nullptr;
        }
    }
    // Failure exit for all cases: a may be null, a single point or a ring of two. The three curves
    // are freed here too, so the caller gives them up whatever the result.
    kv_free_ssi_pt_ring(&a);
    for (KV_CURVE* c : {crv, pcrvA, pcrvB}) kv_crv_free(&c);
    return -1;
}

void kv_ssi_side_codes(KV_SURFACE* S, const KV_SSI_TPT_SIDE* sS, KV_SURFACE* O,
                       const KV_SSI_TPT_SIDE* sO, const double* T, int side, int* lhs, int* rhs)
{
    *lhs = *rhs = 0;
    double P[3], Su[3], Sv[3], nS[3], nO[3];
    if (kv_eval_srf_pt_d1_normal(sS->uv[0], sS->uv[1], S, P, Su, Sv, nS) < 0 ||
        kv_eval_srf_normal(sO->uv[0], sO->uv[1], O, nO) < 0)
        return;
    // The size of the code is 10, negative when the two normals oppose each other. A section
    // inside S has material on both sides, so both codes are set.
    const int code = kv_v_dot(nS, nO, 3) < 0.0 ? -10 : 10;
    if (side < 0 || side > 3) {
        *lhs = *rhs = code;
        return;
    }
    double w[3];
    // nO x T points to the left of the direction of travel, seen with nO upward. b is positive
    // when that is also the way into S from the given side. With nO = (0,0,1), T = (1,0,0) and
    // side 0 with Sv = (0,1,0), w is (0,1,0) and b is 1, so lhs gets the code and rhs stays 0.
    kv_v_cross(nO, T, w);
    const double wu = kv_v_dot(w, Su, 3), wv = kv_v_dot(w, Sv, 3);
    const double b = side == 0 ? wv : side == 1 ? -wu : side == 2 ? -wv : wu;
    (b < 0.0 ? *rhs : *lhs) = code;
}

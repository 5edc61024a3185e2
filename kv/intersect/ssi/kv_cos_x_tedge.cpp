// kv_cos_x_tedge.cpp: where a curve on a face meets one trimmed edge: the
// 3-D and parameter-plane intersections, their tidying, and the samples
// built from them.
#include <cmath>
#include <vector>

#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/ssi/kv_cos_pts.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_te_pedge.h"

namespace {

// A curve for the edge's 3-D object: the curve itself, or a spline wrapped
// for the call (*wrapped set; unwrap_cosx gives it back).
KV_CURVE* as_curve_cosx(KV_OB* ob, KV_CURVE** wrapped)
{
    *wrapped = nullptr;
    // An object that is neither a curve nor a spline gives null, on which kv_cos_x_tedge_chk
    // returns no samples for an edge that has a 3-D object.
    if (!ob) return nullptr;
    if (ob->rec == KV_CURVE_ID) return static_cast<KV_CURVE*>(ob);
    if (ob->rec != KV_SPLINE_ID) return nullptr;
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
    // Only a spline alone in its ring can be wrapped. One linked to further splines is a piece of
    // a chain, and a curve made from that piece would not stand for the whole.
    if (bs->next != bs) return nullptr;
    *wrapped = kv_crv_from_bs(bs);
    return *wrapped;
}

// The wrapper only borrows the edge's spline, so its spline pointers and count are cleared before
// it is deleted, to leave the spline with its edge. Nothing happens when nothing was wrapped.
void unwrap_cosx(KV_CURVE** wrapped)
{
    if (!*wrapped) return;
    (*wrapped)->bs0 = (*wrapped)->bs = nullptr;
    (*wrapped)->nbs = 0;
    KV_OB* ob = *wrapped;
    kv_delete(&ob);
    *wrapped = nullptr;
}

// Nonzero is read by the callers as a closed curve. A null object gives 0, so a collapsed edge
// counts as open.
int form_cosx(KV_OB* ob)
{
    if (!ob) return 0;
    if (ob->rec == KV_CURVE_ID) return static_cast<KV_CURVE*>(ob)->form;
    if (ob->rec == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(ob)->form;
    return 0;
}

// Deletes a point of the header's ring, moving the head on first.
void drop_ccxd_cosx(KV_XCC_HEADER* h, KV_CCXD* p)
{
    // The head has to move while p->next can still be read. When p is the last point the head
    // becomes null, which is why the loops that drop points test h->ccxd0.
    if (h->ccxd0 == p) h->ccxd0 = p->next != p ? p->next : nullptr;
    kv_free_ccxd_node(&p);
}

int ring_len_cosx(KV_CCXD* r)
{
    int n = 0;
    for (KV_CCXD* p = r; p; p = p->next == r ? nullptr : p->next) ++n;
    return n;
}

// The window is absolute, not scaled by the domain, and the same one decides every "at an end"
// test on the intersection points, so those tests agree with each other.
bool near_cosx(double a, double b)
{
    return std::fabs(a - b) <= kv_sqrt_eps;
}

// The best point of a run at an end of the ring: the smallest dist among
// codes of magnitude 6, else the smallest dist below 10 eps, else the first.
KV_CCXD* run_best_cosx(KV_CCXD* first, int count, bool forward, bool on_from, double eps)
{
    // The strict comparison of dist keeps the point met first on a tie. Walking forward that is
    // the one nearest the head, walking backward the one nearest the tail.
    KV_CCXD* best = nullptr;
    KV_CCXD* p = first;
    for (int i = 0; i < count; ++i, p = forward ? p->next : p->prev) {
        const int c = on_from ? p->from : p->to;
        // A magnitude of 6 means that the point lies at an end of the curve and at an end of the
        // edge together, so it is preferred even to a point with a smaller dist.
        if (std::abs(c) == 6 && (!best || p->dist < best->dist)) best = p;
    }
    if (best) return best;
    p = first;
    for (int i = 0; i < count; ++i, p = forward ? p->next : p->prev)
        if (p->dist < 10 * eps && (!best || p->dist < best->dist)) best = p;
    return best ? best : first;
}

// Rewrites both codes of a point at an end of the edge curve and leaves overlap codes (0) alone.
// It must run after the 5s are set, because a 5 turns into -6 or 6 here and any other code into -4
// or 4. With b0 = 0 and b1 = 10, a point at t = 10 with codes 5 and 1 ends with 6 and 4.
void edge_codes_cosx(KV_CCXD* p, double b0, double b1)
{
    for (int32_t KV_CCXD::*f : {&KV_CCXD::to, &KV_CCXD::from}) {
        int& c = p->*f;
        if (c == 0) continue;
        if (near_cosx(p->t, b0))
            c = c == 5 ? -6 : -4;
        else if (near_cosx(p->t, b1))
            c = c == 5 ? 6 : 4;
    }
}

// The merge of neighbours p, q by p's from and q's to: 0 no merge, 1 p
// survives, 2 q survives; codes written into the survivor.
int merge_rule_cosx(KV_CCXD* p, KV_CCXD* q)
{
    // Only the outer codes decide, since the overlap between the two points vanishes with the
    // merge. A point at an end of the edge gives its code to both sides of the survivor, so p with
    // from -4 and q with to 1 leave p with -4 on both sides.
    const int pf = p->from, qt = q->to;
    const bool q_end = qt == -4 || qt == 4 || qt == 5;
    // Both points lie at the same end of the edge, so either could stand for it and the smaller
    // dist wins. On a tie q survives.
    auto by_dist = [&](int code) {
        KV_CCXD* s = p->dist < q->dist ? p : q;
        s->from = s->to = code;
        return s == p ? 1 : 2;
    };
    if (pf == -4) {
        if (qt == -4) return by_dist(-4);
        // The points lie at different ends, and one sample could not carry both codes, so they
        // stay apart.
        if (qt == 4 || qt == 5) return 0;
        p->to = -4;
        return 1;
    }
    if (pf == 4) {
        if (qt == -4 || qt == 5) return 0;
        if (qt == 4) return by_dist(4);
        p->to = 4;
        return 1;
    }
    if (pf == 5) {
        // p is the curve's start and q lies at an end of the edge or of the curve. Merging would
        // lose one of the two facts.
        if (q_end) return 0;
        p->to = qt;
        return 1;
    }
    if (q_end) {
        // A q at the curve's end (5) keeps that code and takes p's from, while a q at an end of
        // the edge puts its own code on both sides.
        if (!(qt == 4 || qt == -4)) q->from = pf;
        else q->from = qt;
        return 2;
    }
    // Neither point is at an end, so the closer one stays and takes over the other's outer code.
    // On a tie q stays.
    if (p->dist < q->dist) {
        p->to = qt;
        return 1;
    }
    q->from = pf;
    return 2;
}

}  // namespace

// The numbered steps build on each other. Overlaps are settled while the codes still say only
// overlap or apart, then 5, 4 and 6 are written, and the runs at A's ends are found by looking for
// magnitudes above 4. The list v holds the ring in order and is loaded again after each step that
// drops points, since its old entries may have been freed.
void kv_cos_tidy_xcc(KV_XCC_HEADER* h, int direction)
{
    if (!h || !h->ccxd0) return;
    KV_OB* A = h->crvA;
    KV_OB* B = h->crvB;
    double da[2] = {0, 0}, db[2] = {0, 0};
    // Without both domains no end can be recognised, so the ring is left as it came.
    if (kv_domain(A, da) != 0 || kv_domain(B, db) != 0) return;
    const double eps = h->eps;
    // 1. The seam point of a closed B is met twice: keep the copy at the
    // end the caller wants.
    if (form_cosx(B) != 0 && (direction == 1 || direction == -1)) {
        double B0[3] = {0, 0, 0};
        if (kv_eval1_0(db[0], B, B0) >= 0) {
            const int dim = h->crvB->dim;
            const double near_end = direction == 1 ? db[0] : db[1];
            KV_CCXD* p = h->ccxd0;
            // The length is taken before the loop because the head may move as points go, so
            // meeting the head again could not end the walk. The next point is read before p can
            // be freed.
            for (int n = ring_len_cosx(p); n > 0 && h->ccxd0; --n) {
                KV_CCXD* nx = p->next;
                // A point must lie at the seam in space and within a tenth of the domain of the
                // unwanted end. With a domain of 0 to 10 and direction 1, a seam point at t = 0 is
                // dropped and one at t = 10 stays.
                if (kv_v_dist(p->B, B0, dim) <= kv_sqrt_eps &&
                    std::fabs(p->t - near_end) <= 0.1 * (db[1] - db[0]))
                    drop_ccxd_cosx(h, p);
                p = nx;
            }
            if (!h->ccxd0) return;
        }
    }
    // 2. The open ends of the ring.
    if (h->ccxd0->from == 0) h->ccxd0->from = -1;
    if (h->ccxd0->prev->to == 0) h->ccxd0->prev->to = -1;
    // 3. Overlap or apart between neighbours whose codes disagree.
    for (KV_CCXD* p = h->ccxd0; p->next != h->ccxd0; p = p->next) {
        KV_CCXD* q = p->next;
        // True when exactly one of the two codes facing the span says overlap. Pairs that agree,
        // or that differ without a 0, are left as they are.
        if (!((p->to == 0 || q->from == 0) && p->to != q->from)) continue;
        // The curves are probed about a third and two thirds of the way along the span, and both
        // probes must meet for it to count as an overlap. For s from 0 to 3 the probes are at 0.99
        // and 2.01. One probe could hit a plain crossing by chance.
        const bool ov =
            kv_crvs_meet_at(0.67 * p->s + 0.33 * q->s, A, 0.67 * p->t + 0.33 * q->t, B, eps) &&
            kv_crvs_meet_at(0.33 * p->s + 0.67 * q->s, A, 0.33 * p->t + 0.67 * q->t, B, eps);
        p->to = q->from = ov ? 0 : 1;
    }
    // 4. Interior points of overlaps.
    {
        KV_CCXD* p = h->ccxd0;
        for (int n = ring_len_cosx(p); n > 0 && h->ccxd0; --n) {
            KV_CCXD* nx = p->next;
            // A point with overlap on both sides only divides a stretch. The stretch is described
            // by its two end points, and kv_cos_from_xcc later relies on such pairs.
            if (p->from == 0 && p->to == 0) drop_ccxd_cosx(h, p);
            p = nx;
        }
        if (!h->ccxd0) return;
    }
    // 5, 6. Ends of A, then ends of B.
    {
        KV_CCXD* p = h->ccxd0;
        do {
            // The code goes on the side facing out of the curve: from at A's start, to at A's end.
            // The other side keeps its span code unless the point is also at an end of the edge.
            if (near_cosx(p->s, da[0])) p->from = 5;
            if (near_cosx(p->s, da[1])) p->to = 5;
            edge_codes_cosx(p, db[0], db[1]);
            p = p->next;
        } while (p != h->ccxd0);
    }
    // 7. The run at A's start keeps its best point.
    std::vector<KV_CCXD*> v;
    auto load = [&] {
        v.clear();
        KV_CCXD* p = h->ccxd0;
        do {
            v.push_back(p);
            p = p->next;
        } while (p != h->ccxd0);
    };
    load();
    // Several points may have been found at the start of A. The run is the leading points whose
    // from is 5 or 6 in magnitude, and just one of them can open the ring.
    if (v.size() > 1 && std::abs(v[0]->from) > 4) {
        size_t count = 0;
        while (count < v.size() && std::abs(v[count]->from) > 4) ++count;
        KV_CCXD* best = run_best_cosx(v[0], (int)count, true, true, eps);
        bool cut_after = false;
        bool past = false;
        for (size_t i = 0; i < count; ++i) {
            if (v[i] == best) {
                past = true;
                continue;
            }
            // A point dropped behind the best one means that the best one's to described a span
            // that is now gone.
            if (past) cut_after = true;
            drop_ccxd_cosx(h, v[i]);
        }
        // The survivor now borders the first point past the run, so it takes the code that point
        // has for the same span. If v[0] is kept, v[1] dropped and v[2] has from 1, then v[0] gets
        // to 1.
        if (count < v.size() && cut_after) best->to = v[count]->from;
        h->ccxd0 = best;
        // A 6 served to choose the point. From here on the start of the curve is marked by a plain
        // 5, which step 8 and the code that builds the samples test for.
        best->from = 5;
        load();
    }
    // 8. A point at A's start that also runs to A's end stands for the
    // whole curve.
    if (v.size() > 1 && h->ccxd0->from == 5 && std::abs(h->ccxd0->to) > 4) {
        for (size_t i = 1; i < v.size(); ++i) drop_ccxd_cosx(h, v[i]);
        h->ccxd0->to = 5;
        load();
    }
    // 9. The run at A's end, likewise.
    if (v.size() > 1 && std::abs(v.back()->to) > 4) {
        size_t count = 0;
        while (count < v.size() && std::abs(v[v.size() - 1 - count]->to) > 4) ++count;
        // This is the mirror of the run at the start: the points are walked from the tail and
        // judged by to, and the best one's from is mended when a point before it was dropped.
        KV_CCXD* best = run_best_cosx(v.back(), (int)count, false, false, eps);
        bool cut_before = false;
        bool past = false;
        for (size_t i = 0; i < count; ++i) {
            KV_CCXD* p = v[v.size() - 1 - i];
            if (p == best) {
                past = true;
                continue;
            }
            if (past) cut_before = true;
            drop_ccxd_cosx(h, p);
        }
        if (count < v.size() && cut_before) best->from = v[v.size() - 1 - count]->to;
        best->to = 5;
        load();
    }
    // 10. A lone point.
    if (v.size() == 1) {
        KV_CCXD* p = h->ccxd0;
        // With no neighbour there is no span between points, so codes such as 0 or 1 mean nothing
        // and become open ends. The codes 4, 5 and 6 say where the point lies and are kept.
        if (std::abs(p->from) < 4) p->from = -1;
        if (std::abs(p->to) < 4) p->to = -1;
        return;
    }
    // 11. Neighbours closer than the tolerance become one point.
    KV_CCXD* p = h->ccxd0;
    const int dim = h->crvA->dim;
    // Each pass moves p on or removes a point, so the walk ends at the head well before this
    // bound. For three points the bound is 16.
    for (int guard = 0; guard < 4 * (int)v.size() + 4; ++guard) {
        KV_CCXD* q = p->next;
        if (q == h->ccxd0 || q == p) break;
        bool merged = false;
        if (p->to == 0 && q->from == 0 && kv_v_dist(p->A, q->A, dim) <= eps) {
            double M[3] = {0, 0, 0};
            // Two points close in space may still be the ends of a loop of A. The point of A
            // halfway between them must lie within half the tolerance of both, which shows that
            // the piece itself is short.
            if (kv_eval1_0(0.5 * (p->s + q->s), A, M) >= 0 &&
                kv_v_dist(M, p->A, dim) <= 0.5 * eps && kv_v_dist(M, q->A, dim) <= 0.5 * eps) {
                const int r = merge_rule_cosx(p, q);
                if (r == 1) {
                    drop_ccxd_cosx(h, q);
                    merged = true;
                } else if (r == 2) {
                    const bool head = h->ccxd0 == p;
                    drop_ccxd_cosx(h, p);
                    if (head) h->ccxd0 = q;
                    // The survivor is compared with its next neighbour too, so a chain of close
                    // points shrinks step by step.
                    p = q;
                    merged = true;
                }
            }
        }
        if (!merged) p = q;
    }
}

namespace {

// Where the p-curve's search starts for the curve's point at s: s itself,
// or, when a closed curve's point lies at an end of its domain, whichever
// end of the p-curve lies nearer uv.  Across a seam the p-curve's two ends
// lie apart, and a search from the far one walks a span a step along the
// whole curve before the global search takes over.
double seam_seed_cosx(double s, KV_CURVE* curve, KV_CURVE* pcurve, const double* uv)
{
    // When the domains or end points cannot be had, s is returned, which is still a usable start
    // for the search.
    double cd[2], pd[2];
    if (!curve || form_cosx(curve) <= 0 || kv_domain(curve, cd) != 0 ||
        kv_domain(pcurve, pd) != 0)
        return s;
    if (!near_cosx(s, cd[0]) && !near_cosx(s, cd[1])) return s;
    double a[2], b[2];
    if (kv_eval1_0(pd[0], pcurve, a) < 0 || kv_eval1_0(pd[1], pcurve, b) < 0) return s;
    const int nearer = kv_v_dist(a, uv, 2) <= kv_v_dist(b, uv, 2) ? 0 : 1;
    const int at = near_cosx(s, cd[0]) ? 0 : 1;
    // Take a closed curve over 0 to 6 with a point at s = 0. If uv lies by the p-curve's point at
    // 6, the search starts at 6. If it lies by the point at 0, s is kept.
    return nearer == at ? s : pd[nearer];
}

// kv_cos_pt_from_ccxd with *heap set when the record could not be made.
KV_COS_PT* pt_from_ccxd_cosx(KV_COS_PT** ring, KV_CCXD* pt, KV_CURVE* curve, KV_CURVE* pcurve,
                             KV_TEDGE* te, int mode, double tol, bool* heap)
{
    KV_FACE* face = kv_te_face(te);
    KV_SURFACE* srf = face ? face->srf : nullptr;
    if (!pt || !srf || !te->pedge) return nullptr;
    KV_OB* edge = kv_te_edge(te);
    double t_crv = 0, P_crv[3] = {0, 0, 0}, t_pcrv = 0, uv_pcrv[2] = {0, 0};
    double t_edge = KV_COS_NONE, P_edge[3] = {0, 0, 0}, t_pedge = 0, uv_pedge[2] = {0, 0};
    double dist = 0, uv_dist = 0;
    if (mode == 0) {
        t_crv = pt->s;
        kv_v_copy(pt->A, P_crv, 3);
        t_edge = pt->t;
        kv_v_copy(pt->B, P_edge, 3);
        dist = pt->dist;
        // The edge parameter is first carried to the edge's p-curve, and the (u, v) found there
        // starts the search on the surface. The curve's point lies close to the edge, so this
        // start is near the answer and on the edge's side of a seam.
        if (kv_te_pedge_param(te, t_edge, &t_pedge, nullptr) != 0) return nullptr;
        if (kv_eval1_0(t_pedge, te->pedge, uv_pedge) < 0) return nullptr;
        double uv[2] = {uv_pedge[0], uv_pedge[1]};
        if (kv_srf_closest_param(srf, P_crv, 12, uv) < 0) return nullptr;
        // Without a p-curve there is no p-curve parameter: the point goes.
        if (!pcurve) return nullptr;
        t_pcrv = seam_seed_cosx(pt->s, curve, pcurve, uv);
        if (kv_crv_closest_param(pcurve, uv, 12, &t_pcrv) < 0) return nullptr;
        if (kv_eval1_0(t_pcrv, pcurve, uv_pcrv) < 0) return nullptr;
        double S[3];
        if (kv_eval2_0(uv_pcrv[0], uv_pcrv[1], srf, S) < 0) return nullptr;
        // The point found on the p-curve should map back to the curve's point. If it is more than
        // twice the tolerance away, a second search is made with other settings. It works on a
        // copy of the parameter, and when it fails uv_pcrv is evaluated again because the attempt
        // may have overwritten it.
        if (kv_v_dist(S, P_crv, 3) > 2 * tol) {
            double t = t_pcrv;
            if (kv_crv_closest_param(pcurve, uv, 0, &t) >= 0 &&
                kv_eval1_0(t, pcurve, uv_pcrv) >= 0)
                t_pcrv = t;
            else
                kv_eval1_0(t_pcrv, pcurve, uv_pcrv);
        }
        uv_dist = kv_v_dist(uv_pcrv, uv_pedge, 2);
    } else {
        t_pcrv = pt->s;
        uv_pcrv[0] = pt->A[0], uv_pcrv[1] = pt->A[1];
        t_pedge = pt->t;
        uv_pedge[0] = pt->B[0], uv_pedge[1] = pt->B[1];
        uv_dist = pt->dist;
        if (kv_eval2_0(uv_pcrv[0], uv_pcrv[1], srf, P_crv) < 0) return nullptr;
        // The curve and its p-curve share one parameter, so the p-curve's value starts the search
        // on the 3-D curve. Without a 3-D curve it is used as it is.
        t_crv = pt->s;
        if (curve && kv_crv_closest_param(curve, P_crv, 12, &t_crv) < 0) return nullptr;
        if (!edge) {
            // A collapsed edge has no 3-D curve to take a parameter from, so the edge point comes
            // from the surface instead.
            t_edge = KV_COS_NONE;
            if (kv_eval2_0(uv_pedge[0], uv_pedge[1], srf, P_edge) < 0) return nullptr;
        } else {
            double S[3];
            if (kv_eval2_0(uv_pedge[0], uv_pedge[1], srf, S) < 0) return nullptr;
            // On a reversed edge the p-curve runs with the opposite sign, so -3 there starts the
            // search at 3 on the edge. The value is a start that the closest point search then
            // refines.
            t_edge = te->revedge == 1 ? -pt->t : pt->t;
            if (kv_crv_closest_param(edge, S, 12, &t_edge) < 0) return nullptr;
            if (kv_eval1_0(t_edge, edge, P_edge) < 0) return nullptr;
        }
        dist = kv_v_dist(P_crv, P_edge, 3);
    }
    double t_twin = KV_COS_NONE, uv_twin[2] = {KV_COS_NONE, KV_COS_NONE};
    // The twin's values are derived from the 3-D edge parameter. Without an edge, a twin or its
    // p-curve they stay KV_COS_NONE.
    if (edge && te->twin && te->twin->pedge && t_edge != KV_COS_NONE) {
        double tw = 0, uvt[2];
        if (kv_te_pedge_param(te, t_edge, nullptr, &tw) != 0) return nullptr;
        if (kv_eval1_0(tw, te->twin->pedge, uvt) < 0) return nullptr;
        t_twin = tw;
        uv_twin[0] = uvt[0], uv_twin[1] = uvt[1];
    }
    // The two parameters must agree about lying at an end of the p-curve.
    double pd[2];
    if (pcurve && kv_domain(pcurve, pd) == 0) {
        // On a closed curve the two searches may land on opposite sides of the seam. With a domain
        // of 0 to 1, t_pcrv = 0 and t_crv = 1 name the same place in space but different ends of
        // the curve, and such a sample would sort to the wrong end of the ring.
        for (int e = 0; e < 2; ++e)
            if (near_cosx(t_pcrv, pd[e]) != near_cosx(t_crv, pd[e])) return nullptr;
    }
    KV_COS_PT* s = kv_bld_cos_pt(ring, face, te, t_crv, P_crv, t_pcrv, uv_pcrv, t_edge, P_edge,
                                 t_pedge, uv_pedge, t_twin, uv_twin, dist, uv_dist, pt->from,
                                 pt->to, mode);
    // Every other null means a dropped point. This flag lets the caller tell a lost sample from a
    // dropped one.
    if (!s) *heap = true;
    return s;
}

}  // namespace

KV_COS_PT* kv_cos_pt_from_ccxd(KV_COS_PT** ring, KV_CCXD* pt, KV_CURVE* curve, KV_CURVE* pcurve,
                               KV_TEDGE* te, int mode, double tol)
{
    bool heap = false;
    return pt_from_ccxd_cosx(ring, pt, curve, pcurve, te, mode, tol, &heap);
}

KV_COS_PT* kv_cos_from_xcc(KV_CURVE* curve, KV_XCC_HEADER* X3, KV_CURVE* pcurve,
                           KV_XCC_HEADER* X2, KV_TEDGE* te, int* failed_out)
{
    KV_COS_PT* r3 = nullptr;
    KV_COS_PT* r2 = nullptr;
    KV_FACE* face = kv_te_face(te);
    KV_SURFACE* srf = face ? face->srf : nullptr;
    const double tol3 = X3 ? X3->eps : kv_tol_dist;
    bool failed = false;
    for (int mode = 0; mode < 2; ++mode) {
        KV_XCC_HEADER* X = mode == 0 ? X3 : X2;
        KV_COS_PT** r = mode == 0 ? &r3 : &r2;
        for (KV_CCXD* p = X ? X->ccxd0 : nullptr; p && !failed;
             p = p->next == X->ccxd0 ? nullptr : p->next) {
            // The result is not needed: a dropped point returns null and the loop goes on, while a
            // failed allocation sets failed and stops both loops.
            pt_from_ccxd_cosx(r, p, curve, pcurve, te, mode, mode == 0 ? tol3 : X->eps, &failed);
        }
    }
    // A partial ring would look like a full answer, so both rings are freed and the failure is
    // reported.
    if (failed) {
        kv_free_cos_pts(&r3);
        kv_free_cos_pts(&r2);
        if (failed_out) *failed_out = 1;
        return nullptr;
    }
    // With samples from one search alone there is nothing to reconcile, and that ring is returned
    // with all its samples.
    if (!r3) return r2;
    if (!r2) return r3;
    // 2. Of the 3-D ring only overlap ends and curve ends stay.
    for (KV_COS_PT* p = r3; p;) {
        // The next sample is read before p can be freed. If the head goes, r3 moves to that same
        // sample, so the test for the last one still works.
        KV_COS_PT* n = p->next == r3 ? nullptr : p->next;
        if (p->before != 0 && p->after != 0 && p->before != 5 && p->after != 5) {
            if (p->next == p) {
                r3 = nullptr;
            } else {
                if (r3 == p) r3 = p->next;
                p->prev->next = p->next;
                p->next->prev = p->prev;
            }
            kv_free(&p, sizeof(KV_COS_PT));
            if (!r3) break;
        }
        p = n;
    }
    // 3. The samples at the curve's ends go in alone.
    KV_COS_PT* ends[2] = {nullptr, nullptr};
    // Unlinks a sample and leaves it as a ring of its own, moving r3 on if it was the head.
    // Repeated calls on the head thus hand out the samples in ring order.
    auto take = [&r3](KV_COS_PT* p) {
        if (p->next == p) {
            r3 = nullptr;
        } else {
            if (r3 == p) r3 = p->next;
            p->prev->next = p->next;
            p->next->prev = p->prev;
        }
        p->next = p->prev = p;
        return p;
    };
    // A sample at the curve's start that also opens an overlap (after 0) stays in the ring,
    // because the pairing below needs it as the first end of its stretch. The same holds at the
    // curve's end with before 0.
    if (r3 && r3->before == 5 && r3->after != 0) ends[0] = take(r3);
    if (r3 && r3->prev->after == 5 && r3->prev->before != 0) ends[1] = take(r3->prev);
    auto x_at = [&](KV_COS_PT* p) {
        return pcurve ? kv_cos_pt_tol(p->t_pcrv, tol3, pcurve, srf) : tol3;
    };
    // 4. The rest pairwise as overlap stretches.
    while (r3) {
        // What is left is the two ends of each stretch, one after the other, so taking two at a
        // time gives whole stretches. A sample without a partner bounds no stretch and is freed.
        KV_COS_PT* a = take(r3);
        if (!r3) {
            kv_free(&a, sizeof(KV_COS_PT));
            break;
        }
        KV_COS_PT* b = take(r3);
        a->next = a->prev = b;
        b->next = b->prev = a;
        // Both windows are worked out before the merge, which takes over the pair and may free
        // either sample.
        const double xa = x_at(a), xb = x_at(b);
        KV_COS_PT* pair = a;
        kv_cos_merge_stretch(&pair, &r2, xa, xb);
    }
    for (KV_COS_PT* e : ends)
        if (e) kv_cos_insert(e, &r2, x_at(e));
    return r2;
}

namespace {

// The header of A against B intersected at eps; null when the heap fails
// (*heap set) or the intersection reported an error (freed).
KV_XCC_HEADER* xcc_run_cosx(KV_CURVE* A, KV_CURVE* B, double eps, bool* heap)
{
    KV_XCC_HEADER* X = kv_bld_xcc_header(A, B, eps, nullptr);
    if (!X) {
        *heap = true;
        return nullptr;
    }
    int32_t st = 0;
    kv_xcc_eps(X, &st);
    // The flag is raised here as well as for a failed allocation, so the caller treats both as a
    // search that failed. A header with an empty ring is different: it means that the curves do
    // not meet.
    if (st != 0) {
        // Points found before the failure are not all the crossings.
        kv_free_xcc_header(&X);
        *heap = true;
    }
    return X;
}

// The one sample of a curve passing through the pole an edge collapses to.
KV_COS_PT* pole_sample_cosx(KV_CURVE* pcurve, KV_CURVE* curve, KV_TEDGE* te, KV_FACE* face,
                            const double* P, double tm, const double* uvm, double tol)
{
    KV_SURFACE* srf = face->srf;
    double t = 0;
    int32_t st = 0;
    if (kv_crv_closest_pt(curve, P, &t, &st) != 1) return nullptr;
    double Q[3];
    if (kv_eval1_0(t, curve, Q) < 0) return nullptr;
    const double d = kv_v_dist(P, Q, 3);
    // The curve's nearest point is farther from the pole than the tolerance, so the curve passes
    // it by and there is no sample.
    if (d > tol) return nullptr;
    double dom[4];
    if (kv_domain(srf, dom) != 0) return nullptr;
    // At a pole many (u, v) pairs give the same point, so the search starts from the middle of the
    // u range and the v of the edge's p-curve.
    double uv[2] = {0.5 * (dom[0] + dom[2]), uvm[1]};
    if (kv_srf_closest_param(srf, Q, 12, uv) < 0) return nullptr;
    // Without a p-curve the sample gets no p-curve parameter and the (u, v) of the edge's own
    // middle, which makes its uv_dist 0.
    double t_pcrv = KV_COS_NONE, uv_pcrv[2] = {uvm[0], uvm[1]};
    if (pcurve) {
        t_pcrv = t;
        if (kv_crv_closest_param(pcurve, uv, 12, &t_pcrv) < 0) return nullptr;
        if (kv_eval1_0(t_pcrv, pcurve, uv_pcrv) < 0) return nullptr;
    }
    const double none2[2] = {KV_COS_NONE, KV_COS_NONE};
    KV_COS_PT* ring = nullptr;
    // The spans on both sides are ordinary ones, and the sample counts as found in 3-D. It has no
    // edge or twin parameter.
    return kv_bld_cos_pt(&ring, face, te, t, Q, t_pcrv, uv_pcrv, KV_COS_NONE, P, tm, uvm,
                         KV_COS_NONE, none2, d, kv_v_dist(uv_pcrv, uvm, 2), 1, 1, 0);
}

}  // namespace

KV_COS_PT* kv_cos_x_tedge(KV_CURVE* pcurve, KV_CURVE* curve, KV_TEDGE* te, double tol)
{
    int failed = 0;
    // The failure flag is dropped here, so a null result may also mean a failed search. Callers
    // that must tell the two apart use kv_cos_x_tedge_chk.
    return kv_cos_x_tedge_chk(pcurve, curve, te, tol, &failed);
}

KV_COS_PT* kv_cos_x_tedge_chk(KV_CURVE* pcurve, KV_CURVE* curve, KV_TEDGE* te, double tol,
                              int* failed)
{
    // *failed is set to 1 on failure but not cleared, so the caller must set it to 0 first.
    if ((!pcurve && !curve) || !te || !te->pedge || !te->owner) return nullptr;
    KV_FACE* face = kv_te_face(te);
    KV_SURFACE* srf = face ? face->srf : nullptr;
    double dom[4];
    if (!srf || kv_domain(srf, dom) != 0) return nullptr;
    if (pcurve) {
        const double w = std::fmin(dom[2] - dom[0], dom[3] - dom[1]);
        KV_BOX* a = kv_obj_box(pcurve);
        KV_BOX* b = kv_obj_box(te->pedge);
        if (!a || !b) *failed = 1;
        // The margin is a tenth of the shorter side of the surface's domain: a domain of 1 by 4
        // gives 0.1. A box that could not be made is reported as a failure, since it does not show
        // that the curves lie apart.
        if (!a || !b || !kv_box_overlap(a, b, 0.1 * w, 2)) return nullptr;
    }
    KV_OB* edge_ob = kv_te_edge(te);
    if (curve && edge_ob) {
        KV_BOX* a = kv_obj_box(curve);
        KV_BOX* b = kv_obj_box(edge_ob);
        if (!a || !b) *failed = 1;
        if (!a || !b || !kv_box_overlap(a, b, 2 * tol, 3)) return nullptr;
    }
    bool heap = false;
    KV_XCC_HEADER* X3 = nullptr;
    KV_XCC_HEADER* X2 = nullptr;
    KV_CURVE* wrapped = nullptr;
    KV_CURVE* edge = nullptr;
    if (edge_ob) {
        edge = as_curve_cosx(edge_ob, &wrapped);
        if (!edge) return nullptr;
    }
    KV_COS_PT* out = nullptr;
    if (edge) {
        if (curve) {
            // The edge may stray from its true place by its own tolerance, so that is added to the
            // caller's, with kv_tol_dist as the least value.
            const double e3 = std::fmax(tol + te->e_tol, kv_tol_dist);
            X3 = xcc_run_cosx(curve, edge, e3, &heap);
        }
        if (pcurve && !heap) {
            int flag = 0;
            // When the 3-D search ran, it covers what lies within tolerance, so the parameter
            // plane is searched tightly. Alone, it needs the distance tolerance turned into a
            // parameter one.
            const double e2 = X3 ? kv_sqrt_eps : kv_cos_param_tol(pcurve, srf, tol, &flag);
            X2 = xcc_run_cosx(pcurve, te->pedge, e2, &heap);
        }
    } else {
        // A collapsed edge: its p-curve runs along a pole.
        double pd[2], uvm[2], P[3], Su[3], Sv[3];
        // The returns in this branch need no clean-up, because no header is held at those points
        // and no curve was wrapped.
        if (kv_domain(te->pedge, pd) != 0) return nullptr;
        const double tm = 0.5 * (pd[0] + pd[1]);
        if (kv_eval1_0(tm, te->pedge, uvm) < 0) return nullptr;
        if (kv_eval2_1(uvm[0], uvm[1], srf, P, Su, Sv) < 0) return nullptr;
        if (pcurve) {
            double speed;
            if (srf->poleu)
                speed = kv_v_len(Su, 3);
            else if (srf->polev)
                speed = kv_v_len(Sv, 3);
            else
                return nullptr;
            // The tolerance in space is divided by the surface's speed along the edge's free
            // direction: 0.001 at a speed of 2 gives 0.0005. A zero speed falls back to the least
            // value.
            double e2 = speed > 0 ? tol / speed : kv_sqrt_eps;
            if (e2 < kv_sqrt_eps) e2 = kv_sqrt_eps;
            X2 = xcc_run_cosx(pcurve, te->pedge, e2, &heap);
            // With almost no speed the parameter tolerance means little, and an empty ring gives
            // nothing to use. Dropping the header in both cases lets the 3-D curve be tried
            // against the pole point.
            if (X2 && (speed < kv_sqrt_eps || !X2->ccxd0)) kv_free_xcc_header(&X2);
        }
        if (!X2 && !heap && curve) return pole_sample_cosx(pcurve, curve, te, face, P, tm, uvm, tol);
    }
    if (!heap) {
        // For a closed edge this picks the copy of the seam point to keep: 1 when the last point
        // of the edge's p-curve is at least as near the box of the curve's p-curve as its first
        // point, else -1. It stays 0 for an open edge or without a p-curve.
        int dir = 0;
        if (form_cosx(edge) != 0 && pcurve) {
            double pd[2], s[2], e[2];
            KV_BOX* pb = kv_obj_box(pcurve);
            if (kv_domain(te->pedge, pd) == 0 && kv_eval1_0(pd[0], te->pedge, s) >= 0 &&
                kv_eval1_0(pd[1], te->pedge, e) >= 0)
                dir = kv_box_pt_dist2(pb, e, 2) <= kv_box_pt_dist2(pb, s, 2) ? 1 : -1;
        }
        kv_cos_tidy_xcc(X3, dir);
        // The parameter-plane ring is tidied without a direction, so its seam step is skipped. A
        // null header is passed over.
        kv_cos_tidy_xcc(X2, 0);
        out = kv_cos_from_xcc(curve, X3, pcurve, X2, te, failed);
    }
    // The samples hold their own copies of the points, so the headers can go. The 3-D header
    // refers to the wrapped curve and is therefore freed before it.
    kv_free_xcc_header(&X3);
    kv_free_xcc_header(&X2);
    unwrap_cosx(&wrapped);
    if (heap) *failed = 1;
    return out;
}

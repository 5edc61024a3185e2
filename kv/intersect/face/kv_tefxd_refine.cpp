// kv_tefxd_refine.cpp: refinement, snapping and fusion of trimmed-edge/face
// records, and the boundary stage.
#include "kv/intersect/face/kv_tefxd_refine.h"

#include <cmath>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/locate/kv_x_pebs_pln.h"
#include "kv/eval/locate/kv_x_te_bnd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_tefxd_stage.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_act_fac_pt.h"
#include "kv/topology/kv_te_pedge.h"

namespace {

constexpr double kDtolRefine = 1e-6;   // points closer than this are one
constexpr double kPtolRefine = 1e-10;  // parametric tolerance
// A p-curve point this near (relative) the 3-D point is the point itself.
constexpr double kOnPcrvRefine = 1e-12;

// Squared distance, so callers compare it with a squared tolerance: 1e-12 here means 1e-6 in
// length.
double refine_d2(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

bool refine_same(const double* a, const double* b)
{
    return refine_d2(a, b) <= kDtolRefine * kDtolRefine;
}

bool refine_has_bte(const KV_TEFXD_HIT* h)
{
    return h && h->bte && h->bte != kv_tefxd_bte_unset();
}

// Callers use the count to bound their walks, because the record they started from may be freed on
// the way.
int refine_count(KV_TEFXD* r)
{
    int n = 0;
    if (r) {
        KV_TEFXD* p = r;
        do {
            ++n;
            p = p->next;
        } while (p != r);
    }
    return n;
}

// Frees rec, moving the group's first record on when it was that one.
void refine_drop(KV_TEFXD_GROUP* group, KV_TEFXD* rec)
{
    // The head must move before the release, while rec->next can still be read. It becomes null
    // when rec was the last record, so callers need a check before they go on with group->recs.
    if (group->recs == rec) group->recs = rec->next != rec ? rec->next : nullptr;
    kv_free_tefxd_rec(&rec);
}

// Unlinks hit from its record's ring (the record's first hit moves on).
void refine_take_hit(KV_TEFXD* rec, KV_TEFXD_HIT* h)
{
    // The record's first hit becomes null when h was its only one. The hit itself is not freed; it
    // passes to the caller as a ring of one.
    if (rec->hits == h) rec->hits = h->next != h ? h->next : nullptr;
    h->next->prev = h->prev;
    h->prev->next = h->next;
    h->next = h->prev = h;
}

// Appends ring b at the end of ring *a.
void refine_join_hits(KV_TEFXD_HIT** a, KV_TEFXD_HIT* b)
{
    if (!b) return;
    if (!*a) {
        *a = b;
        return;
    }
    KV_TEFXD_HIT* al = (*a)->prev;
    KV_TEFXD_HIT* bl = b->prev;
    al->next = b;
    b->prev = al;
    bl->next = *a;
    (*a)->prev = bl;
}

int refine_crv_form(KV_OB* E)
{
    if (!E) return 0;
    if (kv_type(E) == KV_CURVE_ID) return static_cast<KV_CURVE*>(E)->form;
    if (kv_type(E) == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(E)->form;
    // Other curve types report form 0, which the last step of kv_tefxd_merge_bnd takes as an open
    // edge.
    return 0;
}

// The edge-surface searches of the refinement: closest points, and where
// the edge runs tangent closest then touching points, the nearer to pt
// winning (the later on a tie).  False when none counts.
bool refine_newton(KV_TEDGE* te, KV_SURFACE* srf, bool transversal, const double* pt,
                   const double* tbox, const double* ubox, const double* vbox, double* t, double* uv,
                   double* q, int* err)
{
    struct Try {
        double t, u, v, E[3], S[3];
        int r;
    } tr[2];
    const int n = transversal ? 1 : 2;
    for (int i = 0; i < n; ++i) {
        // Each search starts from the same guess in its own copy, so the second is not led by the
        // first and the caller's values stay as they were if neither counts.
        tr[i].t = *t, tr[i].u = uv[0], tr[i].v = uv[1];
        int e = 0;
        auto fn = i == 0 ? kv_te_srf_closest : kv_te_srf_touch;
        tr[i].r = fn(te, srf, 10, tbox, ubox, vbox, &tr[i].t, &tr[i].u, &tr[i].v, tr[i].E, tr[i].S, &e);
        if (e) {
            *err = e;
            return false;
        }
        // A tangential result counts only where the edge meets the surface.
        if (tr[i].r != 0 && !transversal && !refine_same(tr[i].E, tr[i].S)) tr[i].r = 0;
    }
    int pick = -1;
    if (n == 1) {
        pick = tr[0].r != 0 ? 0 : -1;
    } else if (tr[0].r && tr[1].r) {
        pick = refine_d2(tr[0].S, pt) < refine_d2(tr[1].S, pt) ? 0 : 1;
    } else if (tr[0].r || tr[1].r) {
        pick = tr[0].r ? 0 : 1;
    }
    // t, uv and q are untouched here; the caller then goes on with the values it had set before.
    if (pick < 0) return false;
    *t = tr[pick].t;
    uv[0] = tr[pick].u, uv[1] = tr[pick].v;
    for (int i = 0; i < 3; ++i) q[i] = tr[pick].S[i];
    return true;
}

// The p-curve parameter of the point P at 3-D parameter t when the
// p-curve, read at t itself, already lands on P: the projection would only
// return that parameter again, at many evaluations' cost.
bool refine_pedge_at(KV_TEDGE* side, double t, const double* P, double* out)
{
    KV_FACE* f = kv_te_face(side);
    KV_SURFACE* srf = f ? f->srf : nullptr;
    double d[2], uv[2], S[3];
    if (!srf || !side->pedge || kv_domain(side->pedge, d) != 0) return false;
    // The p-curve of a reversed edge runs against the edge with negated parameter: t = 0.3 is read
    // at -0.3.
    const double tp = side->revedge == 1 ? -t : t;
    if (tp < d[0] - kPtolRefine || tp > d[1] + kPtolRefine) return false;
    // A straight p-curve is read from its two points, the evaluator's bits.
    if ((!kv_crv_line_eval((KV_OB*)side->pedge, tp, uv, nullptr) && kv_eval1_0(tp, side->pedge, uv) < 0) ||
        kv_eval2_0(uv[0], uv[1], srf, S) < 0)
        return false;
    // Makes the test relative to the largest coordinate, but not below 1. A point with a
    // coordinate of 1000 may be off by 1e-9, one near the origin by 1e-12.
    const double scale =
        std::fmax(1.0, std::fmax(std::fabs(P[0]), std::fmax(std::fabs(P[1]), std::fabs(P[2]))));
    if (refine_d2(S, P) > kOnPcrvRefine * kOnPcrvRefine * scale * scale) return false;
    *out = tp;
    return true;
}

// The unit normal at uv; a plane's is the one kept with its form, the same
// everywhere.
int refine_normal(const double* uv, KV_SURFACE* srf, double* N)
{
    if (const KV_PLN_PROP* pln = kv_srf_plane_rec(srf)) {
        for (int i = 0; i < 3; ++i) N[i] = pln->N[i];
        return 0;
    }
    double S[3];
    return kv_eval_srf_pt_normal(uv[0], uv[1], srf, S, N);
}

// (u, v) and p-curve parameter of one side of the edge (side the edge
// itself or its twin) for the point q with the unit tangent T.  0, or -1
// on a failed evaluation.
int refine_side(KV_TEDGE* side, double tside, bool have_t, double t, const double* q,
                const double* T, double* t_pe, double* uv)
{
    KV_FACE* f = kv_te_face(side);
    KV_SURFACE* srf = f ? f->srf : nullptr;
    // A side without a surface is no failure; its parameters simply stay as they are.
    if (!srf) return 0;
    // Three ways to uv: read the p-curve at its known parameter, search the p-curve from a guess
    // with q and T, or, without a p-curve, take the closest surface point to q.
    if (side->pedge) {
        if (have_t) {
            *t_pe = tside;
            double w[2];
            KV_CPOINT nd;
            nd.next = nd.prev = nullptr;
            nd.P = w;
            if (!kv_crv_line_eval((KV_OB*)side->pedge, tside, w, nullptr) && kv_eval_crv(tside, 0, side->pedge, &nd) < 0)
                return -1;
            uv[0] = w[0], uv[1] = w[1];
        } else {
            *t_pe = side->revedge ? -t : t;
            double P[3];
            kv_pcrv_x_plane(srf, side->pedge, t_pe, q, T, uv, P, kv_tol_rel);
        }
        // A p-curve with a tolerance only approximates the edge, so its uv serves as the start for
        // dropping q onto the surface itself.
        if (side->pe_tol != 0) {
            double foot[3];
            int st = 0;
            kv_srf_signed_dist(srf, q, foot, &uv[0], &uv[1], -1.0, &st);
        }
        return 0;
    }
    int e = 0;
    kv_srf_closest_pt(srf, q, uv, &e);
    return e ? -1 : 0;
}

}  // namespace

// Walks the group once. Each record is solved again against the surface of its first hit, then
// gets its parameters on both sides of the edge and the tangency of the hit face with each
// neighbour. An error ends the walk at once, leaving earlier records refined and later ones as
// they were.
void kv_tefxd_refine(KV_TEDGE* te, KV_TEFXD_GROUP* group, int* state, int* err)
{
    int s_local = 0, e_local = 0;
    if (!state) state = &s_local;
    if (!err) err = &e_local;
    *state = 0;
    *err = 0;
    if (!te || !group || !group->recs) return;
    KV_OB* E = kv_te_edge(te);
    double tbox[2];
    if (!E || kv_domain(E, tbox) != 0) return;
    // An edge of class 1 skips the search below and keeps its recorded point and parameter.
    const int k = kv_te_tol_class(te);
    KV_FACE* own = kv_te_face(te);
    KV_TEDGE* tw = te->twin;
    KV_FACE* twf = tw ? kv_te_face(tw) : nullptr;
    KV_TEFXD* r = group->recs;
    do {
        KV_TEFXD_HIT* h = r->hits;
        KV_SURFACE* hs = h && h->face ? h->face->srf : nullptr;
        double q[3] = {r->pt[0], r->pt[1], r->pt[2]};
        if (k != 1 && h && hs) {
            double v[2][3];
            KV_CPOINT nd[2];
            nd[0].next = &nd[1], nd[0].prev = nullptr, nd[0].P = v[0];
            // The two chained nodes receive the edge's point in v[0] and its first derivative in
            // v[1].
            nd[1].next = nullptr, nd[1].prev = &nd[0], nd[1].P = v[1];
            int st = 0;
            kv_eval_te(r->t, 1, te, 1, nd, nullptr, nullptr, nullptr, nullptr, &st, err);
            double S[3], Su[3], Sv[3], sdom[4];
            if (*err || kv_eval_srf_d1(h->uv[0], h->uv[1], hs, S, Su, Sv) < 0 ||
                kv_domain(hs, sdom) != 0) {
                if (!*err) *err = -1;
                return;
            }
            const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                 Su[0] * Sv[1] - Su[1] * Sv[0]};
            const double* T = v[1];
            // The surface point is the fallback result, kept when the search is skipped or finds
            // nothing that counts.
            for (int i = 0; i < 3; ++i) q[i] = S[i];
            // Sum norms make the angle test independent of the lengths of T and N without roots.
            // For T = (1,0,0) and N = (0,0,2) the product 0 is below 2e-6, so the edge is tangent;
            // for T = (0,0,1) it is 2 and the edge crosses.
            const double l1T = std::fabs(T[0]) + std::fabs(T[1]) + std::fabs(T[2]);
            const double l1N = std::fabs(N[0]) + std::fabs(N[1]) + std::fabs(N[2]);
            const bool transversal =
                std::fabs(T[0] * N[0] + T[1] * N[1] + T[2] * N[2]) >= l1T * l1N * 1e-6;
            // The surface domain is stored as low u, low v, high u, high v, hence the alternate
            // indices.
            const double ubox[2] = {sdom[0], sdom[2]}, vbox[2] = {sdom[1], sdom[3]};
            const bool at_end = std::fabs(r->t - tbox[0]) <= 10 * kPtolRefine ||
                                std::fabs(r->t - tbox[1]) <= 10 * kPtolRefine;
            // A clean crossing at an end of the edge that already meets the surface is left alone,
            // so that t is not moved off the end by a search.
            if (!(transversal && at_end && refine_same(v[0], S))) {
                refine_newton(te, hs, transversal, r->pt, tbox, ubox, vbox, &r->t, h->uv, q, err);
                if (*err) return;
            }
        }
        for (int i = 0; i < 3; ++i) r->pt[i] = q[i];
        // An edge without an owner has no sides to compute; the else branch writes placeholders
        // instead. With an owner, a record lacking a hit or a hit surface is an error.
        if (te->owner) {
            double P[3], T[3];
            if ((!kv_crv_line_eval(E, r->t, P, T) && kv_eval_crv_d1(r->t, E, P, T) < 0) || !h || !hs ||
                kv_eval_srf_pt(h->uv[0], h->uv[1], hs, r->pt) < 0) {
                *err = -1;
                return;
            }
            const double lt = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
            // A zero tangent is left unscaled to avoid dividing by zero.
            if (lt > 0)
                for (double& x : T) x /= lt;
            for (int i = 0; i < 3; ++i) q[i] = r->pt[i];
            double t_own = 0, t_twin = 0;
            // The cheap test is tried on each side first, and the projection is asked only for the
            // sides where it failed. A missing twin counts as found, so it does not force a
            // projection.
            const bool own_at = refine_pedge_at(te, r->t, P, &t_own);
            const bool twin_at = !tw || refine_pedge_at(tw, r->t, P, &t_twin);
            const bool have = (own_at && twin_at) ||
                              kv_te_pedge_param(te, r->t, own_at ? nullptr : &t_own,
                                                twin_at ? nullptr : &t_twin) == 0;
            if (refine_side(te, t_own, have, r->t, q, T, &r->t_pe, r->uv) < 0 ||
                (tw && refine_side(tw, t_twin, have, r->t, q, T, &r->t_pe_twin, r->uv_twin) < 0)) {
                *err = -1;
                return;
            }
            double Nown[3], Ntw[3], Nhit[3];
            if (refine_normal(h->uv, hs, Nhit) < 0 ||
                (own && own->srf && refine_normal(r->uv, own->srf, Nown) < 0) ||
                (twf && twf->srf && refine_normal(r->uv_twin, twf->srf, Ntw) < 0)) {
                *err = -1;
                return;
            }
            // The tangency needs the normals at matching points, so it comes after refine_side has
            // set the uv of both sides.
            if (own && own->srf) h->tan_own = kv_te_x_tangency(h->face, h->uv, Nhit, own, r->uv, Nown);
            if (twf && twf->srf)
                h->tan_twin = kv_te_x_tangency(h->face, h->uv, Nhit, twf, r->uv_twin, Ntw);
        } else {
            if (h) h->tan_own = h->tan_twin = 11111;
            r->uv[0] = r->uv[1] = r->uv_twin[0] = r->uv_twin[1] = 1e11;
            r->t_pe = r->t_pe_twin = 1e11;
        }
        // Any end edge and the first hit's boundary edge are dropped, the unset marker included.
        // Boundary edges can come back when the records of the boundary stage are merged in.
        r->te_end = nullptr;
        if (h) h->bte = nullptr;
        r = r->next;
    } while (r != group->recs);
}

namespace {

// Which of two coincident records goes: true for c.
bool refine_drop_c(KV_OB* E, KV_TEFXD* c, KV_TEFXD* n)
{
    double Pc[3], Pn[3];
    // A failed evaluation counts as far off the curve, so that record loses against one that lies
    // on it.
    const double dc = kv_eval_crv_pt(c->t, E, Pc) >= 0 ? refine_d2(Pc, c->pt) : 1e300;
    const double dn = kv_eval_crv_pt(n->t, E, Pn) >= 0 ? refine_d2(Pn, n->pt) : 1e300;
    const bool cE = dc <= 1e-12, nE = dn <= 1e-12;
    const bool cB = refine_has_bte(c->hits), nB = refine_has_bte(n->hits);
    // A record on the curve beats one off it. If both are on, one with a boundary edge beats one
    // without; if both are off, the one without stays. Otherwise the nearer to the curve stays,
    // and a tie drops n.
    if (cE != nE) return nE;
    if (cB != nB) return cE ? nB : cB;
    return dn < dc;
}

}  // namespace

void kv_tefxd_snap_ends(KV_TEFXD_GROUP* group, KV_TEDGE* te)
{
    if (!group || !group->recs || !te) return;
    KV_OB* E = kv_te_edge(te);
    double dom[2];
    if (!E || kv_domain(E, dom) != 0) return;
    // 1000 times 1e-10, so a parameter within 1e-7 of an end may snap. The points must also agree
    // within 1e-6, which keeps a fast curve from being snapped over a real distance.
    const double snap = 1000 * kPtolRefine;
    KV_TEFXD* r = group->recs;
    do {
        bool done = false;
        for (int end = 0; end < 2 && !done; ++end) {
            const double te_end = dom[end];
            double P[3];
            if (!(std::fabs(r->t - te_end) < snap) || kv_eval_crv_pt(te_end, E, P) < 0 ||
                !refine_same(P, r->pt))
                continue;
            for (int i = 0; i < 3; ++i) r->pt[i] = P[i];
            r->t = te_end;
            // The two sides of an edge run in opposite directions, so their p-curve parameters
            // differ in sign. At end 2 of an edge that is not reversed, t_pe is 2 and the twin's
            // is -2.
            r->t_pe = te->revedge ? -te_end : te_end;
            if (te->twin) r->t_pe_twin = te->revedge ? te_end : -te_end;
            done = true;
        }
        KV_TEFXD_HIT* h = r->hits;
        // Only a record not already at an end of te is moved to the end of its boundary edge. Its
        // point and bte_t change, while its t on te stays.
        if (!done && refine_has_bte(h)) {
            KV_OB* B = kv_te_edge(h->bte);
            double bd[2], P[3];
            if (B && kv_domain(B, bd) == 0) {
                // Picks the candidate end only; when bte_t is near neither, the high end is chosen
                // and the next test rejects it.
                const double b_end = std::fabs(h->bte_t - bd[0]) < snap ? bd[0] : bd[1];
                if (std::fabs(h->bte_t - b_end) < snap && kv_eval_crv_pt(b_end, B, P) >= 0 &&
                    refine_same(P, r->pt)) {
                    for (int i = 0; i < 3; ++i) r->pt[i] = P[i];
                    h->bte_t = b_end;
                }
            }
        }
        r = r->next;
    } while (r != group->recs);

    // Fusion: one walk of c around the ring; n runs ahead of c until it
    // meets the first record again.
    KV_SURFACE* fs = group->recs->hits && group->recs->hits->face ? group->recs->hits->face->srf : nullptr;
    double sd[4];
    // Without a readable surface the bounds are huge, so the uv test further down does not keep
    // records apart.
    if (!fs || kv_domain(fs, sd) != 0) sd[0] = sd[1] = -1e300, sd[2] = sd[3] = 1e300;
    // Equal points with uv a fifth of the domain apart are distinct, as on the seam of a closed
    // surface: with u from 0 to 6.28 the limit is 1.256, so hits at u = 0 and u = 6.28 both stay.
    const double fu = 0.2 * (sd[2] - sd[0]), fv = 0.2 * (sd[3] - sd[1]);
    int left = refine_count(group->recs);
    KV_TEFXD* c = group->recs;
    KV_TEFXD* n = c->next;
    while (left > 0 && group->recs && c != n) {
        if (!refine_same(c->pt, n->pt) || std::fabs(c->t - n->t) >= kDtolRefine) {
            c = c->next;
            n = c->next;
            --left;
            continue;
        }
        KV_TEFXD_HIT* hc = c->hits;
        KV_TEFXD_HIT* hn = n->hits;
        if (hc && hn &&
            (std::fabs(hc->uv[0] - hn->uv[0]) >= fu || std::fabs(hc->uv[1] - hn->uv[1]) >= fv)) {
            // The points agree but the uv do not, so c waits while n looks further for a partner.
            // Once n is back at the first record or at c, c moves on.
            n = n->next;
            if (n == group->recs || n == c) {
                c = c->next;
                n = c->next;
                --left;
            }
            continue;
        }
        if (refine_drop_c(E, c, n)) {
            // c stands before n in the ring, so the fused record takes side0 from c and side1 from
            // n, whichever of the two survives. A side of 0 is not carried over.
            if (hn && hc && hc->side0 != 0) hn->side0 = hc->side0;
            KV_TEFXD* next_c = n;
            refine_drop(group, c);
            c = next_c;
            n = c->next;
            --left;
        } else {
            if (hn && hc && hn->side1 != 0) hc->side1 = hn->side1;
            refine_drop(group, n);
            n = c->next;
        }
    }
}

// One forward walk in which the earlier record survives and gathers the hits of the later one. It
// stops before the step from last to first, so those two are not fused across the start of the
// ring when other records lie between them.
void kv_tefxd_merge_coincident(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs) return;
    KV_TEFXD* c = group->recs;
    while (c->next != group->recs) {
        KV_TEFXD* n = c->next;
        if (!(refine_d2(c->pt, n->pt) <= 1e-12 && std::fabs(c->t - n->t) < kDtolRefine)) {
            c = n;
            continue;
        }
        // The higher id survives the fusion; kv_tefxd_merge_bnd relies on ids to know which
        // records count as matched to the boundary.
        if (n->id > c->id) c->id = n->id;
        KV_TEFXD_HIT* hc = c->hits;
        KV_TEFXD_HIT* hn = n->hits;
        if (refine_has_bte(hc) && refine_has_bte(hn)) {
            KV_OB* B = kv_te_edge(hn->bte);
            double bd[2];
            // A later record at an end of its boundary edge gives the more exact corner, so its
            // position and parameters replace those of c.
            if (B && kv_domain(B, bd) == 0 &&
                (std::fabs(hn->bte_t - bd[0]) <= kPtolRefine || std::fabs(hn->bte_t - bd[1]) <= kPtolRefine)) {
                for (int i = 0; i < 3; ++i) c->pt[i] = n->pt[i], c->V0[i] = n->V0[i];
                c->t = n->t, c->t_pe = n->t_pe, c->t_pe_twin = n->t_pe_twin;
            }
        }
        refine_join_hits(&c->hits, n->hits);
        // Cleared before the drop, since releasing n would free the hits that c has just taken.
        n->hits = nullptr;
        // c does not advance here, so its new successor is compared with it as well and a run of
        // coincident records collapses into one.
        refine_drop(group, n);
    }
}

// Fuses hits of one record whose uv agree within 1e-6. Each hit r is compared with the rest of its
// ring, and r survives while s is freed.
void kv_tefxd_merge_hits(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs) return;
    KV_TEFXD* rec = group->recs;
    do {
        KV_TEFXD_HIT* r = rec->hits;
        while (r) {
            KV_TEFXD_HIT* s = r->next;
            while (s != r) {
                // Read now, because s may be freed below.
                KV_TEFXD_HIT* s_next = s->next;
                const double du = r->uv[0] - s->uv[0], dv = r->uv[1] - s->uv[1];
                if (du * du + dv * dv <= 1e-12) {
                    if (refine_has_bte(s) && !refine_has_bte(r)) r->bte = s->bte, r->bte_t = s->bte_t;
                    // Ranking of side values: 4 is final, 3 and 4 from s replace anything else,
                    // and 100 gives way to whatever s has. So 0 with 3 gives 3, 3 with 0 stays 3,
                    // and 100 with 0 gives 0.
                    int32_t* rs[2] = {&r->side0, &r->side1};
                    const int32_t ss[2] = {s->side0, s->side1};
                    for (int k = 0; k < 2; ++k) {
                        if (*rs[k] == 4) continue;
                        if (ss[k] == 4 || ss[k] == 3 || *rs[k] == 100) {
                            *rs[k] = ss[k];
                            // The boundary edge must belong to the hit that supplied the 4, even
                            // if r already had another one.
                            if (ss[k] == 4) r->bte = s->bte, r->bte_t = s->bte_t;
                        }
                    }
                    refine_take_hit(rec, s);
                    kv_free_tefxd_hit(&s);
                }
                s = s_next;
            }
            r = r->next;
            if (r == rec->hits) break;
        }
        rec = rec->next;
    } while (rec != group->recs);
}

void kv_tefxd_bnd_stage(KV_TEDGE* te, KV_FACE* face, KV_TEFXD_GROUP* group, double tol, int* state,
                        int* err)
{
    int s_local = 0, e_local = 0;
    if (!state) state = &s_local;
    if (!err) err = &e_local;
    *state = 0;
    *err = 0;
    if (!te || !face || !group) return;
    // A temporary group on the stack, linked to itself, lets the boundary records go through the
    // same routines as a real group. Only its records live on the heap.
    KV_TEFXD_GROUP bnd{};
    bnd.next = bnd.prev = &bnd;
    bnd.te = te;
    int32_t st = 0, e = 0;
    kv_te_x_bnd(te, face, tol, &bnd.recs, &st, &e);
    // On failure the group is left as it was, and whatever records were already built are
    // released.
    if (st != 0 || e != 0) {
        *state = st;
        *err = e;
        kv_free_tefxd_ring(&bnd.recs);
        return;
    }
    if (!bnd.recs) return;
    // Snapping comes first so that the merge, which compares t within 1e-6, meets the exact end
    // parameters.
    kv_tefxd_snap_ends(&bnd, te);
    kv_tefxd_merge_bnd(&bnd, group, tol, state, err);
    kv_free_tefxd_ring(&bnd.recs);
}

// Takes over the records of bnd: each one moves into group, gives its first hit to a group record,
// or is freed. bnd->recs is null after a merge. Needs both rings in ascending t.
void kv_tefxd_merge_bnd(KV_TEFXD_GROUP* bnd, KV_TEFXD_GROUP* group, double tol, int* state,
                        int* err)
{
    int s_local = 0, e_local = 0;
    if (!state) state = &s_local;
    if (!err) err = &e_local;
    *state = 0;
    *err = 0;
    if (!bnd || !group || !bnd->recs) return;
    // 1, 2: nothing to merge with; the edge along the boundary throughout.
    if (!group->recs) {
        group->recs = bnd->recs;
        bnd->recs = nullptr;
        kv_tefxd_merge_coincident(group);
        return;
    }
    KV_TEFXD* b0 = bnd->recs;
    // A single boundary record with 4 on both sides covers the whole edge, so the records found so
    // far are released and it becomes the group's only one.
    if (b0->next == b0 && b0->hits && b0->hits->side0 == 4 && b0->hits->side1 == 4) {
        kv_free_tefxd_ring(&group->recs);
        group->recs = b0;
        bnd->recs = nullptr;
        return;
    }
    // 3: a boundary record at a group record's point replaces its hit.
    KV_TEFXD_HIT* h0 = group->recs->hits;
    double sd[4];
    if (!h0 || !h0->face || !h0->face->srf || kv_domain(h0->face->srf, sd) != 0)
        sd[0] = sd[1] = 0, sd[2] = sd[3] = 0;
    // A hundredth of the surface domain. When the domain cannot be read both limits are 0, the
    // strict comparisons below fail, and every boundary record goes in by t instead.
    const double du = 0.01 * (sd[2] - sd[0]), dv = 0.01 * (sd[3] - sd[1]);
    int nb = refine_count(bnd->recs);
    KV_TEFXD* b = bnd->recs;
    for (int i = 0; i < nb; ++i) {
        // Taken before b can be freed; the count nb, fixed beforehand, ends the loop even when the
        // first record has gone.
        KV_TEFXD* b_next = b->next;
        KV_TEFXD_HIT* v = b->hits;
        KV_TEFXD* g = group->recs;
        KV_TEFXD_HIT* w = nullptr;
        // Looks for a group record at the same t with a hit near v in uv. g advances only while
        // nothing is found, so on success it is the record that owns w. Only the first hit of b
        // takes part.
        if (v) do {
                if (std::fabs(b->t - g->t) <= kDtolRefine && g->hits) {
                    KV_TEFXD_HIT* x = g->hits;
                    do {
                        if (std::fabs(x->uv[0] - v->uv[0]) < du && std::fabs(x->uv[1] - v->uv[1]) < dv) w = x;
                        x = x->next;
                    } while (!w && x != g->hits);
                }
                if (!w) g = g->next;
            } while (!w && g != group->recs);
        if (w) {
            // The mark 2 shields the record from step 5, which looks at ids below 1, and favours
            // it in the id comparisons; step 8 turns it into 1.
            g->id = 2;
            // A 4 found by the boundary search stands; any other side value comes from the hit
            // being replaced.
            if (v->side0 != 4) v->side0 = w->side0;
            if (v->side1 != 4) v->side1 = w->side1;
            refine_take_hit(b, v);
            // v takes w's place in g's ring.
            v->next = w->next, v->prev = w->prev;
            // When w was alone, the links just copied point at w itself and would dangle after its
            // release.
            if (w->next == w) {
                v->next = v->prev = v;
            } else {
                w->prev->next = v;
                w->next->prev = v;
            }
            if (g->hits == w) g->hits = v;
            w->next = w->prev = w;
            kv_free_tefxd_hit(&w);
            if (bnd->recs == b) bnd->recs = b->next != b ? b->next : nullptr;
            kv_free_tefxd_rec(&b);
        }
        b = b_next;
    }
    // 4: the rest by t.
    while (bnd->recs) {
        KV_TEFXD* x = bnd->recs;
        // The head moves on before x is unlinked, while its next still leads to the remaining
        // ring.
        bnd->recs = x->next != x ? x->next : nullptr;
        x->prev->next = x->next;
        x->next->prev = x->prev;
        KV_TEFXD* first = group->recs;
        KV_TEFXD* at = first;
        // Records with equal t go after those already there. In a group at 0.2 and 0.5, a record
        // at 0.5 goes to the end and one at 0.1 before 0.2, where it also becomes the head.
        while (at->t <= x->t) {
            at = at->next;
            if (at == first) break;
        }
        // Before `at` (at the end when it wrapped).
        x->next = at;
        x->prev = at->prev;
        at->prev->next = x;
        at->prev = x;
        if (x->t < first->t) group->recs = x;
    }
    // 5: points found on the surface and off the face keep no boundary edge.
    KV_TEFXD* r = group->recs;
    do {
        if (r->id < 1 && r->hits) {
            KV_TEFXD_HIT* h = r->hits;
            do {
                if (refine_has_bte(h) && std::fabs(h->dist) > kDtolRefine) h->bte = nullptr, h->bte_t = 1e11;
                h = h->next;
            } while (h != r->hits);
        }
        r = r->next;
    } while (r != group->recs);
    // 6.
    kv_tefxd_merge_coincident(group);
    // Must follow the record merge, which only joins the rings of hits; duplicates in a joined
    // ring are fused here.
    kv_tefxd_merge_hits(group);
    kv_tefxd_sides_unset_to_on(group->recs);
    // 7: one walk around: of two records at one point within a tenth of
    // the domain the one on a boundary edge (then the higher id) stays.
    KV_OB* E = kv_te_edge(group->te);
    double dom[2] = {0, 0};
    if (E) kv_domain(E, dom);
    // For a domain from 0 to 5, records up to 0.5 apart in t are fused if their points agree.
    // Without a 3-D curve the limit is 0 and only equal t qualify.
    const double l = 0.1 * std::fabs(dom[1] - dom[0]);
    int left = refine_count(group->recs);
    KV_TEFXD* c = group->recs;
    // Unlike the earlier merge, this walk also compares the last record with the first. The count
    // ends it, as the starting record may be dropped.
    while (left > 0 && c->next != c) {
        KV_TEFXD* n = c->next;
        if (!(refine_same(c->pt, n->pt) && std::fabs(c->t - n->t) <= l)) {
            c = n;
            --left;
            continue;
        }
        const bool cB = refine_has_bte(c->hits), nB = refine_has_bte(n->hits);
        // If just one of the two is on a boundary edge, that one stays. If both or neither are,
        // the higher id stays, and n on a tie.
        const bool keep_n = (nB && (!cB || n->id >= c->id)) || (!nB && !cB && n->id >= c->id);
        if (keep_n) {
            // The survivor covers the stretch of both records, so it needs side0 of the earlier
            // and side1 of the later.
            if (n->hits && c->hits) n->hits->side0 = c->hits->side0;
            refine_drop(group, c);
            c = n;
            --left;
        } else {
            if (n->hits && c->hits) c->hits->side1 = n->hits->side1;
            refine_drop(group, n);
        }
    }
    // 8.
    r = group->recs;
    do {
        if (r->id == 2) r->id = 1;
        r = r->next;
    } while (r != group->recs);
    // 9: a stretch on the surface whose middle lies outside the face.
    r = group->recs;
    do {
        KV_TEFXD* n = r->next;
        KV_TEFXD_HIT* hc = r->hits;
        KV_TEFXD_HIT* hn = n->hits;
        // The stretch runs from r to its successor. A lone record has none, and only a side1 of 3
        // on the first hit is examined.
        if (n != r && hc && hn && hc->side1 == 3 && hc->face && hc->face->srf) {
            double P[3];
            int st = 0, e = 0;
            KV_CPOINT nd;
            nd.next = nd.prev = nullptr;
            nd.P = P;
            kv_eval_te(0.5 * (r->t + n->t), 0, group->te, 0, &nd, nullptr, nullptr, nullptr, nullptr,
                       &st, &e);
            if (e) {
                *err = e;
                return;
            }
            // The mean of the two hits' uv is only the starting guess; the projection moves it to
            // the foot of the edge's middle point.
            double uv[2] = {0.5 * (hc->uv[0] + hn->uv[0]), 0.5 * (hc->uv[1] + hn->uv[1])};
            double foot[3];
            // The start value -1 leaves the sides alone when the projection fails, since only
            // codes below -1 clear them.
            int code = -1;
            if (kv_srf_project_newton(hc->face->srf, P, &uv[0], &uv[1], foot, -kDtolRefine) == 1)
                kv_act_fac_pt(hc->face, uv, tol, &code, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
            if (code < -1) {
                // Both ends of the stretch must agree, so side1 is cleared on every hit of r and
                // side0 on every hit of n.
                KV_TEFXD_HIT* x = hc;
                do {
                    x->side1 = 0;
                    x = x->next;
                } while (x != hc);
                x = hn;
                do {
                    x->side0 = 0;
                    x = x->next;
                } while (x != hn);
            }
        }
        r = n;
    } while (r != group->recs);
    // 10: nothing lies beyond the ends of an open edge.
    if (E && refine_crv_form(E) == 0) {
        r = group->recs;
        do {
            if (r->hits) {
                if (std::fabs(r->t - dom[0]) <= kPtolRefine) r->hits->side0 = 0;
                if (std::fabs(r->t - dom[1]) <= kPtolRefine) r->hits->side1 = 0;
            }
            r = r->next;
        } while (r != group->recs);
    }
}

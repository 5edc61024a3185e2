// kv_te_vertex.cpp: edge vertices, edge tolerances and edge surgery.
#include "kv/topology/kv_te_vertex.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/kv_vtol.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/topology/kv_te_util.h"

namespace {

bool live(const KV_TEDGE* te)
{
    return te->twin || te->edge;
}

struct StarEntry {
    // The end is counted along te's own p-curve. On the 3-D curve a reversed edge has its ends
    // exchanged, so users of the entry take 1 - index there when revedge is 1.
    KV_TEDGE* te;
    int index;  // 0 the vertex is at the start of te's domain, 1 at its end
};

// The 3-D curve slot of the edge (its own or its twin's).
KV_OB** curve_slot(KV_TEDGE* te)
{
    if (te->edge) return &te->edge;
    if (te->twin && te->twin->edge) return &te->twin->edge;
    return nullptr;
}

// Cuts the curve back to the point nearest V when its end overshoots V
// along the curve: the piece between that point and the vertex end goes.
void cut_back(KV_OB** slot, int cend, const double* V, double d)
{
    KV_OB* crv = *slot;
    double dom[2];
    if (kv_domain(crv, dom) != 0) return;
    double u = cend ? dom[1] : dom[0];
    if (kv_crv_local_param(crv, V, &u, 8) < 0) return;
    // A foot on or outside the domain's ends means that the curve does not overshoot V, and there
    // is nothing to cut.
    if (!(u > dom[0] && u < dom[1])) return;
    // The foot must lie nearer to the vertex end than to the far end, or most of the curve would
    // go. On [0, 10] with the vertex at 10, u = 9.5 is cut and u = 4 is not.
    if (std::fabs(u - (cend ? dom[1] : dom[0])) >= std::fabs(u - (cend ? dom[0] : dom[1]))) return;
    double X[3];
    // The cut must not leave the end farther from V than the distance d it had before.
    if (kv_eval1_0(u, crv, X) < 0 || kv_te_dist3(X, V) > d) return;
    KV_OB* front = kv_pob1_split(crv, u);
    if (!front || front == crv) return;
    if (cend == 0) {
        kv_delete(&front);  // the sliver [c0, u] at the vertex
    } else {
        kv_delete(slot);  // crv kept [u, c1], the sliver
        *slot = front;
    }
    // The shortened curve is stretched over its old range, so that its ends keep the parameters
    // that the p-curves of the edge and its twin go by.
    kv_te_crv_reparam(*slot, dom[0], dom[1]);
    kv_update_box(*slot);
}

// Step c: the p-curve end of te at the vertex against its 3-D end.
void widen_at_end(KV_TEDGE* te, int k)
{
    KV_SURFACE* srf = kv_face_srf(kv_te_face(te));
    KV_OB* crv = kv_te_edge(te);
    if (!srf || !crv || !te->pedge) return;
    double pd[2], cd[2];
    if (kv_domain(te->pedge, pd) != 0 || kv_domain(crv, cd) != 0) return;
    const int ce = te->revedge == 1 ? 1 - k : k;
    double E3[3], uv[2], S3[3];
    if (kv_te_crv_end_pt(crv, ce, E3) != 0) return;
    const int r = k ? kv_eval1_0_left(pd[1], te->pedge, uv) : kv_eval1_0(pd[0], te->pedge, uv);
    if (r < 0 || kv_eval2_0(uv[0], uv[1], srf, S3) < 0) return;
    const double h = kv_te_dist3(E3, S3);
    const double c = te->e_tol + te->pe_tol;
    // With tolerances of practically zero the points are compared relatively; otherwise the gap h
    // has to reach the sum of the two tolerances.
    if ((c <= kv_eps && !kv_v_same_rel(E3, S3, 3)) || (1.0 - kv_eps) * c < h) {
        // The larger tolerance takes the gap. For h = 0.1 a dominant e_tol becomes 0.10625 by
        // itself; otherwise both become at least 0.0525, which together cover 0.105.
        if (te->e_tol > te->pe_tol) {
            te->e_tol = std::max(1.0625 * h, kv_tol_dist);
        } else {
            const double g = std::max(0.525 * h, kv_tol_dist);
            te->e_tol = std::max(te->e_tol, g);
            if (te->pe_tol < te->e_tol) te->pe_tol = te->e_tol;
        }
    }
}

void shell_refresh_box(KV_SHELL* sh)
{
    kv_shell_box(sh);
}

}  // namespace

KV_TEDGE* kv_te_next_live(KV_TEDGE* te)
{
    if (!te) return nullptr;
    KV_TEDGE* q = te->next;
    // The count ends the walk on a ring that does not lead back to te. Liveness is tested before q
    // == te, so te itself is returned when it is the one live edge.
    for (int n = 0; q && n <= KV_MAX_STREAM_COUNT; ++n, q = q->next) {
        if (live(q)) return q;
        if (q == te) return nullptr;
    }
    return nullptr;
}

KV_TEDGE* kv_te_prev_live(KV_TEDGE* te)
{
    if (!te) return nullptr;
    KV_TEDGE* q = te->prev;
    for (int n = 0; q && n <= KV_MAX_STREAM_COUNT; ++n, q = q->prev) {
        if (live(q)) return q;
        if (q == te) return nullptr;
    }
    return nullptr;
}

int kv_te_vertex_repair(KV_TEDGE* te, int end)
{
    if (!te) return -1;
    // The end of te is the start of the next live edge, so both cases begin with the vertex at the
    // start of an edge, which is why b begins as 1.
    KV_TEDGE* start = end < 0 ? te : kv_te_next_live(te);
    if (!start) return -1;
    // Walk back round the vertex to the first edge of the star.
    KV_TEDGE* q = start;
    int b = 1;  // 1: the vertex is at q's start, 0: at its end
    for (int steps = 0; q->twin; ++steps) {
        if (steps >= KV_VERTEX_STAR_MAX) return -1;
        KV_TEDGE* t = q->twin;
        // Twins must point at each other, and exactly one of the two must hold the 3-D curve.
        if (t->twin != q || !t->edge == !q->edge) return -1;
        // b already describes the edge after t. With opposite senses a vertex at q's start is at
        // t's end, so the next edge of that loop starts there and b stays 1. With equal senses it
        // is at t's start, so the previous edge ends there and b becomes 0.
        if (t->revedge == q->revedge) b = 1 - b;
        q = b == 1 ? kv_te_next_live(t) : kv_te_prev_live(t);
        if (!q) return -1;
        // Meeting the start again means that faces surround the vertex completely. Otherwise the
        // loop stops at a naked edge, and the gathering below begins from that side.
        if (q == start) break;
    }
    StarEntry star[KV_VERTEX_STAR_MAX];
    int n = 0;
    KV_TEDGE* r = q;
    for (;;) {
        if (n >= KV_VERTEX_STAR_MAX) return -1;
        // Each twin pair enters the star once, through the side reached by the walk. b = 1 gives
        // index 0, the start of r.
        star[n++] = {r, 1 - b};
        KV_TEDGE* s = b == 1 ? kv_te_prev_live(r) : kv_te_next_live(r);
        if (!s) return -1;
        int c = 1 - b;
        // s is the other edge of the same loop at this vertex, and crossing to its twin leads into
        // the next face. The vertex is at index b of s, and the senses of the two twins decide at
        // which end of rr it lies.
        if (KV_TEDGE* rr = s->twin) {
            if (rr->twin != s) return -1;
            if (rr->revedge != s->revedge) c = b;
            if (rr == q) break;
            r = rr;
            b = c;
            continue;
        }
        // A naked s has no twin to stand for it, so it is entered itself and closes an open star.
        if (n >= KV_VERTEX_STAR_MAX) return -1;
        star[n++] = {s, b};
        break;
    }
    if (n < 2) return -1;

    // The points and tolerances of the entries.
    double P[KV_VERTEX_STAR_MAX][3], tol[KV_VERTEX_STAR_MAX];
    double tmin = 0.0, tmax = 0.0;
    int fixed = -1;
    bool cancelled = false;
    for (int i = 0; i < n; ++i) {
        KV_TEDGE* o = star[i].te;
        KV_OB** slot = curve_slot(o);
        if (!slot) return -1;
        // The index runs along the p-curve, so it is turned round for a reversed edge before the
        // 3-D curve is read.
        const int ce = o->revedge == 1 ? 1 - star[i].index : star[i].index;
        if (kv_te_crv_end_pt(*slot, ce, P[i]) != 0) return -1;
        tol[i] = std::max(o->e_tol, o->twin ? o->twin->e_tol : 0.0);
        if (i == 0 || tol[i] < tmin) tmin = tol[i];
        if (i == 0 || tol[i] > tmax) tmax = tol[i];
        // A zero tolerance marks an exact end, which the vertex then takes over unchanged. Two
        // exact ends at different places cancel this, and the weighted mean is used.
        if (tol[i] == 0.0 && !cancelled) {
            if (fixed < 0)
                fixed = i;
            else if (!kv_v_same_rel(P[i], P[fixed], 3))
                cancelled = true;
        }
    }
    double V[3] = {0, 0, 0};
    if (fixed >= 0 && !cancelled) {
        for (int k = 0; k < 3; ++k) V[k] = P[fixed][k];
    } else {
        // Looser ends count for less, but no weight falls below 0.001. Tolerances 0.01 and 0.04,
        // with kv_tol_dist smaller, give floor 0.01 and weights 1 and 0.25; ends at x = 0 and x =
        // 1 then meet at 0.25 / 1.25 = 0.2.
        const double floor = std::max({tmin, 0.001 * tmax, kv_tol_dist});
        double wsum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = tol[i] <= floor ? 1.0 : floor / tol[i];
            wsum += w;
            for (int k = 0; k < 3; ++k) V[k] += w * P[i][k];
        }
        for (int k = 0; k < 3; ++k) V[k] /= wsum;
    }

    // Up to here nothing has been written, so each -1 above leaves the edges untouched. A new
    // check belongs before this loop.
    for (int i = 0; i < n; ++i) {
        KV_TEDGE* o = star[i].te;
        const int k = star[i].index;
        const double d = kv_te_dist3(P[i], V);
        if (d > 0.0) {
            KV_OB** slot = curve_slot(o);
            const int ce = o->revedge == 1 ? 1 - k : k;
            // cut_back may put another curve into the slot, so the curve is read through slot
            // again afterwards.
            cut_back(slot, ce, V, d);
            kv_te_crv_set_end(*slot, ce, V);
            int form = 0;
            if (kv_type(*slot) == KV_SPLINE_ID) form = static_cast<KV_SPLINE*>(*slot)->form;
            if (kv_type(*slot) == KV_CURVE_ID) form = static_cast<KV_CURVE*>(*slot)->form;
            // With form above 0 the other end goes to V as well, so that both ends of the curve
            // land on one point.
            if (form > 0) kv_te_crv_set_end(*slot, 1 - ce, V);
            kv_update_box(*slot);
        }
        widen_at_end(o, k);
        // The twin's p-curve has its own gap to the moved end. Opposite senses put the vertex at
        // its other end.
        if (KV_TEDGE* w = o->twin) widen_at_end(w, w->revedge != o->revedge ? 1 - k : k);
    }
    return n;
}

int kv_te_gap(KV_TEDGE* te, double t, double* gap)
{
    if (gap) *gap = -1.0;
    if (!te) return -1;
    KV_OB* crv = kv_te_edge(te);
    if (!crv) {
        // A twinned edge must find a 3-D curve on one of its sides; an edge with neither twin nor
        // curve has no gap to measure.
        if (te->twin) return -1;
        if (gap) *gap = 0.0;
        return 0;
    }
    KV_SURFACE* srf = kv_face_srf(kv_te_face(te));
    if (!srf || !te->pedge) return -1;
    double uv[2], S[3], pd[2], cd[2];
    if (kv_domain(te->pedge, pd) != 0 || kv_domain(crv, cd) != 0) return -1;
    if (kv_eval1_0(t, te->pedge, uv) < 0 || kv_eval2_0(uv[0], uv[1], srf, S) < 0) return -1;
    const bool rev = te->revedge == 1;
    double tc;
    // At the p-curve's ends the curve's own end is taken instead of the nearest point. A curve
    // that runs past the vertex would otherwise show no gap there.
    if (t <= pd[0])
        tc = rev ? cd[1] : cd[0];
    else if (t < pd[1]) {
        tc = rev ? -t : t;
        if (kv_crv_closest_param(crv, S, 0, &tc) < 0) return -1;
    } else
        tc = rev ? cd[0] : cd[1];
    double C[3];
    const int r = tc >= cd[1] ? kv_eval1_0_left(tc, crv, C) : kv_eval1_0(tc, crv, C);
    if (r < 0) return -1;
    const double g = kv_te_dist3(C, S);
    if (gap) *gap = g;
    double tol = te->e_tol + te->pe_tol;
    if (tol == 0.0) tol = kv_tol_dist;
    return g > tol ? 1 : 0;
}

int kv_te_retol(KV_TEDGE* te)
{
    if (!te) return -1;
    if (!kv_te_edge(te) && !te->twin) return 0;
    KV_TEDGE* sides[2] = {te, te->twin};
    for (int j = 0; j <= 8; ++j) {
        // The nine samples at 0, 1/8 and so on up to 1 take in both ends of each p-curve.
        const double f = j / 8.0;
        for (KV_TEDGE* e : sides) {
            if (!e) continue;
            double pd[2];
            if (!e->pedge || kv_domain(e->pedge, pd) != 0) return -1;
            double g = 0.0;
            const int r = kv_te_gap(e, (1.0 - f) * pd[0] + f * pd[1], &g);
            if (r < 0) return -1;
            // Each sample is judged by the tolerances as raised so far. From 0.01 and 0.01 a gap
            // of 0.03 lifts both to 0.03, after which a gap of 0.05 passes, being below 0.06.
            // Raises made before a failure stay.
            if (r == 1) {
                g = std::max(g, kv_tol_dist);
                e->e_tol = std::max(e->e_tol, g);
                e->pe_tol = std::max(e->pe_tol, g);
            }
        }
    }
    for (KV_TEDGE* e : sides)
        if (e && e->pe_tol < e->e_tol) e->pe_tol = e->e_tol;
    return 0;
}

namespace {

// A joint distance: 0 at or below kv_eps, at least kv_tol_dist otherwise.
double clamp_gap(double d)
{
    if (d <= kv_eps) return 0.0;
    return std::max(d, kv_tol_dist);
}

// The curve as a KV_CURVE, wrapping a lone spline.
KV_CURVE* as_curve(KV_OB** slot)
{
    if (kv_type(*slot) == KV_CURVE_ID) return static_cast<KV_CURVE*>(*slot);
    if (kv_type(*slot) != KV_SPLINE_ID) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(static_cast<KV_SPLINE*>(*slot));
    // The slot must follow, because the edge now holds the wrapping curve and not the lone spline.
    if (c) *slot = c;
    return c;
}

// Moves all members of b to the end of a (b left empty).
void move_members(KV_CURVE* a, KV_CURVE* b)
{
    if (!b->bs0) return;
    // b lets go of its ring before a takes it, so that no member hangs on both curves when b's
    // edge is deleted.
    KV_SPLINE* first = b->bs0;
    b->bs0 = b->bs = nullptr;
    b->nbs = 0;
    kv_crv_add_bs(a, first);
    kv_crv_count_bs(a);
    a->bs = a->bs0;
    kv_crv_set_form(a);
    kv_update_box(a);
}

}  // namespace

int kv_te_merge_next(KV_TEDGE* p, KV_TEDGE** rp)
{
    if (!rp) return -1;
    KV_TEDGE* r = *rp;
    *rp = nullptr;
    if (!p || !r || r == p || p->next != r || r->prev != p || p->owner != r->owner) return -1;
    if (p->twin || r->twin || !p->edge != !r->edge || !p->pedge || !r->pedge) return -1;
    // Curves of the pair as KV_CURVE, both running along their edges.
    if (p->edge && (!as_curve(&p->edge) || !as_curve(&r->edge))) return -1;
    // Both edges are made to run forward, so that the end of p meets the start of r in the plane
    // and in space. Negating a curve on [-5, -2] gives [2, 5], the range of its p-curve.
    for (KV_TEDGE* e : {p, r})
        if (e->revedge == 1) {
            if (e->edge) kv_te_crv_negate(e->edge);
            e->revedge = 0;
        }
    double pd[2], rd[2];
    if (kv_domain(p->pedge, pd) != 0 || kv_domain(r->pedge, rd) != 0) return -1;
    // r's range is shifted to begin where p's ends: p on [0, 2] and r on [5, 8] give [0, 2] and
    // [2, 5]. The members can then be strung together, and t1 stays the parameter of the joint.
    const double t1 = pd[1];
    kv_crv_reparam(p->pedge, pd[0], t1);
    if (p->edge) kv_te_crv_reparam(p->edge, pd[0], t1);
    kv_crv_reparam(r->pedge, t1, t1 + (rd[1] - rd[0]));
    if (r->edge) kv_te_crv_reparam(r->edge, t1, t1 + (rd[1] - rd[0]));

    // The joint in the parameter plane.
    KV_SURFACE* srf = kv_face_srf(kv_te_face(p));
    {
        double a[2], b[2], m[2];
        kv_te_crv_end_pt(p->pedge, 1, a);
        kv_te_crv_end_pt(r->pedge, 0, b);
        // Both ends move to the midpoint, and each edge's tolerance grows by the way its own end
        // travelled, measured on the surface.
        for (int k = 0; k < 2; ++k) m[k] = 0.5 * (a[k] + b[k]);
        kv_te_crv_set_end(p->pedge, 1, m);
        kv_te_crv_set_end(r->pedge, 0, m);
        if (srf) {
            double Sa[3], Sb[3], Sm[3];
            if (kv_eval2_0(a[0], a[1], srf, Sa) >= 0 && kv_eval2_0(b[0], b[1], srf, Sb) >= 0 &&
                kv_eval2_0(m[0], m[1], srf, Sm) >= 0) {
                p->pe_tol = std::max(p->pe_tol, clamp_gap(kv_te_dist3(Sa, Sm)));
                r->pe_tol = std::max(r->pe_tol, clamp_gap(kv_te_dist3(Sb, Sm)));
            }
        }
        move_members(p->pedge, r->pedge);
    }
    // The joint in space.
    if (p->edge && r->edge) {
        double a[3], b[3], m[3];
        kv_te_crv_end_pt(p->edge, 1, a);
        kv_te_crv_end_pt(r->edge, 0, b);
        for (int k = 0; k < 3; ++k) m[k] = 0.5 * (a[k] + b[k]);
        kv_te_crv_set_end(p->edge, 1, m);
        kv_te_crv_set_end(r->edge, 0, m);
        p->e_tol = std::max(p->e_tol, clamp_gap(kv_te_dist3(a, m)));
        r->e_tol = std::max(r->e_tol, clamp_gap(kv_te_dist3(b, m)));
        move_members(static_cast<KV_CURVE*>(p->edge), static_cast<KV_CURVE*>(r->edge));
    }
    // The merged edge covers both old ones, so it takes the larger of each tolerance, including
    // those just raised at the joint.
    p->e_tol = std::max(p->e_tol, r->e_tol);
    p->pe_tol = std::max(p->pe_tol, r->pe_tol);
    p->revedge = 0;
    p->mono = p->mono == 1 && r->mono == 1 ? 1 : 0;
    p->gcon = -1;

    p->next = r->next;
    r->next->prev = p;
    // The loop must not keep r as its first edge once r is gone.
    if (r->owner && r->owner->te0 == r) r->owner->te0 = p;
    // r is taken out of the ring and the loop before the deletion, so that deleting it leaves its
    // old neighbours alone.
    r->next = r->prev = r;
    r->owner = nullptr;
    KV_OB* ro = r;
    kv_delete(&ro);

    double g = 0.0;
    // The joint is measured after the merge. The larger tolerance takes the whole gap and equal
    // ones take half each; kv_te_retol then checks the full length.
    if (kv_te_gap(p, t1, &g) == 1) {
        g = std::max(g, kv_tol_dist);
        if (p->e_tol > p->pe_tol)
            p->e_tol = g;
        else if (p->e_tol == p->pe_tol)
            p->e_tol = p->pe_tol = std::max(g / 2, kv_tol_dist);
        else
            p->pe_tol = g;
    }
    kv_te_retol(p);
    return 0;
}

int kv_face_detach(KV_FACE* face)
{
    if (!face || !face->owner) return -1;
    KV_SHELL* sh = face->owner;
    if (!sh->face0 || face->next == face || !face->next) return -1;
    // The shell's first face moves on while face->next still leads to a neighbour; the lines after
    // it close the ring and leave the face alone in its own.
    if (sh->face0 == face) sh->face0 = face->next;
    face->prev->next = face->next;
    face->next->prev = face->prev;
    face->next = face->prev = face;
    face->owner = nullptr;
    sh->outer = 0;
    shell_refresh_box(sh);
    KV_BOUNDARY* b = face->ob;
    for (int nb = 0; b && nb < KV_MAX_STREAM_COUNT; ++nb) {
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < KV_MAX_STREAM_COUNT; ++ne) {
            KV_TEDGE* w = te->twin;
            // A twin on the same face is a seam of that face and stays joined.
            if (w && kv_te_face(w) != face) {
                // The curve is copied to the side that lacks it before the twins part, since
                // afterwards neither could reach the other's.
                if (te->edge && !w->edge) w->edge = kv_copy(te->edge);
                if (w->edge && !te->edge) te->edge = kv_copy(w->edge);
                te->gcon = w->gcon = -1;
                te->twin = w->twin = nullptr;
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (b == face->ob) break;
    }
    return 0;
}

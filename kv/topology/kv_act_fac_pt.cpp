// kv_act_fac_pt.cpp: the tolerant point-in-face test.
#include "kv/topology/kv_act_fac_pt.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/locate/kv_x_pebs_pln.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// Decides whether a surface point lies inside a face by its signed distance in space to the
// nearest trimmed edge. The walk in kv_act_fac_pt evaluates the point once, passes over edges
// whose box is out of reach and has kv_te_signed_dist measure the others through one reused
// record. A distance is positive on the side where the surface normal crossed with the edge
// direction points, which is the inside. The smallest distance gives the code; when no edge is
// near, the point is classified in the parameter plane instead.
double act_fac_reach(KV_TEDGE* te, double tol)
{
    // The edge tolerance is taken from the member that holds the 3-D curve. With e_tol 0.01,
    // pe_tol 0.02 and tol 0.001 the reach is 0.031 plus kv_tol_dist.
    const double e = te->edge ? te->e_tol : (te->twin ? te->twin->e_tol : te->e_tol);
    double r = e + tol + kv_tol_dist;
    if (te->pedge) r += te->pe_tol;
    return r;
}

// False when S lies farther than reach from the box.
bool act_fac_box_near(KV_BOX* box, const double* S, double reach)
{
    // A missing or inverted box counts as near, so the edge is measured rather than lost.
    if (!box || !box->min || !box->max || box->max[0] < box->min[0]) return true;
    const double r2 = reach * reach;
    double s = 0;
    for (int c = 0; c < 3; ++c) {
        // The gap along one axis, 0 within the box. From the unit box at the origin, the point (4,
        // 5, 0.5) has gaps 3, 4 and 0, so it lies 5 away.
        const double d = S[c] < box->min[c] ? box->min[c] - S[c]
                                            : (S[c] > box->max[c] ? S[c] - box->max[c] : 0.0);
        s += d * d;
        if (s > r2) return false;
    }
    return true;
}

// The Euclidean coordinates of a control node of bs.
void act_fac_cp(KV_SPLINE* bs, const double* Pw, double* X)
{
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    // Coordinates the spline does not have become 0, which places a 2-D curve in the plane z = 0.
    for (int c = 0; c < 3; ++c) X[c] = c < bs->dim ? Pw[c] / w : 0.0;
}

// The end control point of the 3-D curve and the leg of its control polygon
// at that end, in the direction of the curve.
bool act_fac_end_leg(KV_OB* E, int at_end, double* P, double* D)
{
    KV_SPLINE* bs = nullptr;
    if (kv_type(E) == KV_SPLINE_ID)
        bs = static_cast<KV_SPLINE*>(E);
    else if (kv_type(E) == KV_CURVE_ID && static_cast<KV_CURVE*>(E)->bs0)
        bs = at_end ? static_cast<KV_CURVE*>(E)->bs0->prev : static_cast<KV_CURVE*>(E)->bs0;
    if (!bs || !bs->node0 || !bs->noden) return false;
    KV_NODE* a;
    KV_NODE* b;
    if (!at_end) {
        a = bs->node0;
        b = a->next;
    } else {
        b = bs->noden;
        // Nodes may follow noden, so up to m - 1 steps lead to the last control node: three when m
        // is 4.
        for (int i = 0; i < bs->m - 1 && b->next; ++i) b = b->next;
        a = b->prev;
    }
    if (!a || !b || !a->Pw || !b->Pw) return false;
    double A[3], B[3];
    act_fac_cp(bs, a->Pw, A);
    act_fac_cp(bs, b->Pw, B);
    for (int c = 0; c < 3; ++c) {
        // D goes from A to B at either end and so keeps the curve's direction; only the choice of
        // P depends on the end.
        P[c] = at_end ? B[c] : A[c];
        D[c] = B[c] - A[c];
    }
    return true;
}

// The p-curve point of te at s and the 3-D image of its derivative.
bool act_fac_pcrv(KV_TEDGE* te, double s, double* uv, double* P, double* D)
{
    KV_FACE* f = kv_te_face(te);
    if (!f || !f->srf || !te->pedge) return false;
    double c0[2], c1[2];
    KV_CPOINT n0, n1;
    // Chains the two records so that the evaluation puts the point into c0 and the first
    // derivative into c1.
    KV_CPOINT* L = kv_set_cpt_d1(&n0, &n1, c0, c1);
    if (kv_eval_crv(s, 1, te->pedge, L) < 0) return false;
    double Su[3], Sv[3];
    if (kv_eval_srf_d1(c0[0], c0[1], f->srf, P, Su, Sv) < 0) return false;
    uv[0] = c0[0];
    uv[1] = c0[1];
    // The chain rule: the u and v rates of the p-curve weight the surface's partial derivatives. A
    // rate of (2, 0) gives twice Su.
    for (int c = 0; c < 3; ++c) D[c] = c1[0] * Su[c] + c1[1] * Sv[c];
    return true;
}

// Class 6: the point where both faces meet in the normal plane of the 3-D
// curve at t, the direction along their crossing.
bool act_fac_crease(KV_TE_DIST_REC* r, KV_OB* E, double* P, double* D)
{
    KV_TEDGE* te = r->te;
    KV_TEDGE* tw = te->twin;
    KV_FACE* fa = kv_te_face(te);
    KV_FACE* fb = tw ? kv_te_face(tw) : nullptr;
    // Needs both faces with their surfaces and pedges. On false the caller treats the edge as
    // class 1.
    if (!fa || !fb || !fa->srf || !fb->srf || !te->pedge || !tw->pedge) return false;
    double X[3], T[3];
    if (kv_eval1_1(r->t, E, X, T) < 0) return false;
    const double len = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (!(len > 0)) return false;
    for (int c = 0; c < 3; ++c) T[c] /= len;
    // Each pedge gets its own parameter for the same curve point, negated where that edge is
    // reversed.
    double sa = te->revedge ? -r->t : r->t, sb = tw->revedge ? -r->t : r->t;
    double uva[2], uvb[2], pa[3], pb[3];
    kv_pcrv_x_plane(fa->srf, te->pedge, &sa, X, T, uva, pa, kv_tol_dist);
    kv_pcrv_x_plane(fb->srf, tw->pedge, &sb, X, T, uvb, pb, kv_tol_dist);
    if (kv_te_srf_srf_refine(fa->srf, fb->srf, uva, uvb, X, T, kv_tol_dist) < 1) return false;
    double NA[3], NB[3];
    if (kv_eval_srf_pt_normal(uva[0], uva[1], fa->srf, P, NA) < 0 ||
        kv_eval_srf_normal(uvb[0], uvb[1], fb->srf, NB) < 0)
        return false;
    // The cross product of the two normals is tangent to both surfaces, so it runs along their
    // crossing.
    D[0] = NA[1] * NB[2] - NA[2] * NB[1];
    D[1] = NA[2] * NB[0] - NA[0] * NB[2];
    D[2] = NA[0] * NB[1] - NA[1] * NB[0];
    // The sign of that product depends on the order of the faces, so T settles it. T follows the
    // curve, hence the change of sign for a reversed edge: D then runs the way te does.
    double dot = D[0] * T[0] + D[1] * T[1] + D[2] * T[2];
    if (te->revedge) dot = -dot;
    if (dot < 0)
        for (int c = 0; c < 3; ++c) D[c] = -D[c];
    // Stored only on success, so that the fallback still finds the caller's t_pe.
    r->t_pe = sa;
    r->t_pe_twin = sb;
    return true;
}

}  // namespace

// Finds the nearest point of the 3-D curve, replaces it by a foot point P and a direction D that
// suit the edge's tolerance class or its end, then signs the distance from S to P. found becomes 1
// only at the very end. Status 0 without found means there was nothing to measure or nothing
// within reach; a nonzero status means the measurement failed.
void kv_te_signed_dist(KV_TE_DIST_REC* r, int* status)
{
    int st_local = 0;
    if (!status) status = &st_local;
    *status = 0;
    if (!r) return;
    // The caller reuses one record for many edges, so these results are reset first.
    r->found = 0;
    r->d = 1e11;
    r->end_side = 0;
    r->t_pe_twin = 1e11;
    KV_TEDGE* te = r->te;
    KV_OB* E = te ? kv_te_edge(te) : nullptr;
    if (!E || !r->srf) return;
    const double reach = act_fac_reach(te, r->tol);
    const double ptol = kv_tol_rel;

    // The nearest point of the 3-D curve within reach.
    KV_SPLINE* first = nullptr;
    // A plain spline is handled as a curve with one member.
    int members = 1;
    if (kv_type(E) == KV_SPLINE_ID) {
        first = static_cast<KV_SPLINE*>(E);
    } else if (kv_type(E) == KV_CURVE_ID) {
        first = static_cast<KV_CURVE*>(E)->bs0;
        members = static_cast<KV_CURVE*>(E)->nbs;
    }
    if (!first) {
        *status = 2;
        return;
    }
    bool have = false;
    double best = 0, bt = 0;
    KV_SPLINE* bs = first;
    for (int i = 0; i < members && bs; ++i, bs = bs->next) {
        KV_PTCRV pc;
        if (!kv_pt_on_bs_rec(r->S, bs, reach, &pc)) continue;
        if (pc.end_flag && (!have || pc.end_dist < best)) {
            have = true;
            best = pc.end_dist;
            bt = pc.end_t;
        }
        // Within a member the end is looked at first and an interior point must be strictly
        // nearer, so a tie leaves the vertex in place.
        if (pc.in_flag && pc.in_dist <= reach && (!have || pc.in_dist < best)) {
            have = true;
            best = pc.in_dist;
            bt = pc.in_t;
        }
    }
    if (!have) return;
    r->t = bt;
    // The pedge runs over the negated parameters of a reversed edge: curve parameter 3 is pedge
    // parameter -3.
    r->t_pe = te->revedge ? -bt : bt;
    double dom[2];
    if (kv_domain(E, dom) != 0) {
        *status = 4;
        return;
    }
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    // Measured against the whole curve's domain, so a joint between two members counts as
    // interior.
    const bool interior = bt - dom[0] > ptol && dom[1] - bt > ptol;
    if (interior) {
        int cls = kv_te_tol_class(te);
        // Without a usable crossing of the two faces the 3-D curve itself decides.
        if (cls == 6 && !act_fac_crease(r, E, P, D)) cls = 1;
        switch (cls) {
        case 1:
            if (kv_eval1_1(bt, E, P, D) < 0) {
                *status = 4;
                return;
            }
            if (te->revedge)
                for (int c = 0; c < 3; ++c) D[c] = -D[c];
            break;
        case 2: {
            // The foot point lies on the surface along te's own pedge, searched from the parameter
            // that matches bt. The pedge already runs in te's direction, so D is not turned.
            double s = r->t_pe, uv[2];
            kv_te_pcrv_closest(r->S, te, &s, nullptr, 1);
            if (!act_fac_pcrv(te, s, uv, P, D)) {
                *status = 4;
                return;
            }
            r->t_pe = s;
            break;
        }
        case 3: {
            KV_TEDGE* tw = te->twin;
            double s = tw->revedge ? -bt : bt, uv[2];
            kv_te_pcrv_closest(r->S, tw, &s, nullptr, 1);
            if (!act_fac_pcrv(tw, s, uv, P, D)) {
                *status = 4;
                return;
            }
            // The twin's pedge runs against te, so its derivative is turned whatever revedge says.
            for (int c = 0; c < 3; ++c) D[c] = -D[c];
            r->t_pe_twin = s;
            break;
        }
        case 4:
        case 5: {
            double v[2][3];
            KV_CPOINT n0, n1;
            KV_CPOINT* L = kv_set_cpt_d1(&n0, &n1, v[0], v[1]);
            int st = 0, err = 0;
            kv_eval_te(bt, 1, te, -cls, L, nullptr, nullptr, nullptr, nullptr, &st, &err);
            if (err || st) {
                *status = 4;
                return;
            }
            for (int c = 0; c < 3; ++c) {
                P[c] = v[0][c];
                // The evaluation is at the curve's parameter bt, so a reversed edge needs its
                // derivative turned.
                D[c] = te->revedge ? -v[1][c] : v[1][c];
            }
            break;
        }
        // P and D were already filled by act_fac_crease.
        case 6:
            break;
        default:
            kv_error_hook(0, cls, 904, 2, status);
            *status = 1;
            return;
        }
    } else {
        int at_end = dom[1] - bt <= ptol ? 1 : 0;
        // On a closed curve the vertex may be taken at the wrong end.
        double X0[3], X1[3];
        // Tested as a squared distance. When both curve ends are the same point in space, distance
        // cannot tell them apart and the parameter plane must.
        if (te->pedge && kv_eval1_0(dom[0], E, X0) >= 0 && kv_eval1_0(dom[1], E, X1) >= 0 &&
            (X0[0] - X1[0]) * (X0[0] - X1[0]) + (X0[1] - X1[1]) * (X0[1] - X1[1]) +
                    (X0[2] - X1[2]) * (X0[2] - X1[2]) <=
                kv_tol_tiny) {
            double q[2];
            KV_BOX* pb = kv_obj_box(te->pedge);
            if (pb && kv_eval1_0(r->t_pe, te->pedge, q) >= 0) {
                const double size = (pb->max[0] - pb->min[0]) + (pb->max[1] - pb->min[1]);
                // The chosen end is wrong when its pedge point is farther from (u, v) than a fifth
                // of the pedge box's width plus height. With a pedge from u = 0 to 6 at constant
                // v, a point at u = 5.9 matched to u = 0 is 5.9 off, more than 1.2, so the other
                // end is taken.
                if (std::fabs(q[0] - r->uv[0]) + std::fabs(q[1] - r->uv[1]) > 0.2 * size) {
                    at_end = !at_end;
                    r->t = at_end ? dom[1] : dom[0];
                    r->t_pe = te->revedge ? -r->t : r->t;
                }
            }
        }
        if (!act_fac_end_leg(E, at_end, P, D)) {
            *status = 4;
            return;
        }
        // Counted in te's own direction: 1 at its end, -1 at its start. A hit at the start of the
        // curve gives -1, which a reversed edge turns into 1.
        r->end_side = at_end ? 1 : -1;
        if (te->revedge) {
            r->end_side = -r->end_side;
            for (int c = 0; c < 3; ++c) D[c] = -D[c];
        }
    }
    const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    // A direction of length 0 cannot tell the sides apart; the negated test also catches a NaN.
    if (!(len > 0)) {
        *status = 3;
        return;
    }
    for (int c = 0; c < 3; ++c) D[c] /= len;

    // The p-curve parameter of the nearest point, refined when its point is
    // not (u, v) itself.
    if (te->pedge) {
        // The huge start values make a failed evaluation look far from (u, v), which leads to the
        // search below.
        double q[2] = {1e11, 1e11};
        kv_eval1_0(r->t_pe, te->pedge, q);
        if (std::fabs(q[0] - r->uv[0]) > ptol || std::fabs(q[1] - r->uv[1]) > ptol) {
            double s = r->t_pe;
            if (kv_te_pcrv_closest(r->S, te, &s, q, 1)) r->t_pe = s;
        }
        r->puv[0] = q[0];
        r->puv[1] = q[1];
    }
    double N[3];
    if (kv_eval_srf_normal(r->uv[0], r->uv[1], r->srf, N) < 0) {
        *status = 4;
        return;
    }
    // The normal crossed with D points to the left of the edge. With N = (0, 0, 1) and D = (1, 0,
    // 0) it is (0, 1, 0), so a point 2 away along +y gets distance 2 and one along -y gets -2.
    const double X[3] = {N[1] * D[2] - N[2] * D[1], N[2] * D[0] - N[0] * D[2],
                         N[0] * D[1] - N[1] * D[0]};
    double d2 = 0, side = 0;
    for (int c = 0; c < 3; ++c) {
        const double w = r->S[c] - P[c];
        d2 += w * w;
        side += w * X[c];
        r->P[c] = P[c];
        r->D[c] = D[c];
    }
    r->d = side < 0 ? -std::sqrt(d2) : std::sqrt(d2);
    r->found = 1;
}

// Positive codes lie inside, negative ones outside: 1 and -1 within tol of an edge, 2 and -2
// beyond it, 3 and -3 when no edge was near. 4 means undecided and -4 unusable input or a failed
// evaluation. P, te, t and t_pe are written only when an edge decided.
int kv_act_fac_pt(KV_FACE* face, const double* uv, double tol, int* code, double* P,
                  KV_TEDGE** te, double* t, double* t_pe, double* dist, int* flag)
{
    int c_local = 0, f_local = 0;
    if (!code) code = &c_local;
    if (!flag) flag = &f_local;
    *flag = 0;
    *code = -4;
    if (!face || !face->srf || !uv) return *code;
    KV_TE_DIST_REC best{}, cur{};
    // Stays this large until an edge is accepted; the test against 1e10 after the walk relies on
    // it.
    best.d = 1e11;
    cur.uv[0] = uv[0];
    cur.uv[1] = uv[1];
    cur.tol = tol;
    cur.face = face;
    cur.srf = face->srf;
    if (kv_eval_srf_pt(uv[0], uv[1], face->srf, cur.S) < 0) return *code;
    KV_SURFACE* srf = face->srf;
    // On a closed surface an edge across the seam is near in space but not
    // in the parameter plane, and must not decide.
    const bool closed = (srf->formu >= 1 || srf->formv >= 1) && srf->node0 && srf->noden;
    const double lu = closed ? *srf->noden->u - *srf->node0->u : 0.0;
    const double lv = closed ? *srf->noden->v - *srf->node0->v : 0.0;
    KV_BOUNDARY* b0 = face->ob;
    KV_BOUNDARY* b = b0;
    if (b) do {
            KV_TEDGE* e0 = b->te0;
            KV_TEDGE* e = e0;
            if (e) do {
                    KV_OB* E = kv_te_edge(e);
                    if (E && act_fac_box_near(kv_obj_box(E), cur.S, act_fac_reach(e, tol))) {
                        cur.te = e;
                        int st = 0;
                        kv_te_signed_dist(&cur, &st);
                        // An edge that failed is left out, but the flag stays 2 even if another
                        // edge then decides.
                        if (st) *flag = 2;
                        bool take = cur.found != 0;
                        // With a u span of 10, an edge point at u = 9.9 is 9.8 away from u = 0.1,
                        // more than the allowed 2, and is passed over.
                        if (take && closed)
                            take = std::fabs(cur.puv[0] - uv[0]) <= 0.2 * lu &&
                                   std::fabs(cur.puv[1] - uv[1]) <= 0.2 * lv;
                        if (take) {
                            const double a = std::fabs(cur.d), bd = std::fabs(best.d);
                            // Two edges meeting at a corner can be equally near with opposite
                            // signs. Within kv_sqrt_eps the negative one wins in whichever order
                            // they come: 0.5 and -0.5 give -0.5.
                            if (a < bd - kv_sqrt_eps ||
                                (std::fabs(a - bd) <= kv_sqrt_eps ? cur.d < 0 && best.d > 0
                                                                  : a < bd))
                                best = cur;
                        }
                    }
                    e = e->next;
                } while (e && e != e0);
            b = b->next;
        } while (b && b != b0);

    if (best.d >= 1e10) {
        int uncertain = 0;
        const int r = kv_pt_in_face(uv[0], uv[1], face->ob, &uncertain);
        if (uncertain) *flag = 3;
        if (r == 1) {
            *code = 3;
            if (dist) *dist = 1.0;
        } else if (r == 0) {
            *code = -3;
            if (dist) *dist = -1.0;
        } else {
            *code = 4;
            *flag = 1;
            if (dist) *dist = 0.0;
        }
        return *code;
    }
    // A rounding allowance that grows with the face's position and size: a box from the origin to
    // (10, 5, 1) gives 16 times kv_eps. It stays 0 when the face has no box.
    double h = 0;
    if (KV_BOX* fb = kv_obj_box(face))
        if (fb->min && fb->max)
            for (int c = 0; c < 3; ++c)
                h += std::fabs(fb->min[c]) + std::fabs(fb->max[c] - fb->min[c]);
    h *= kv_eps;
    const double d = best.d;
    // With tol 0.01, distances 0.5, 0.004, -0.004 and -0.5 give 2, 1, -1 and -2. A value a hair
    // below 0, down to -h, still counts as inside.
    if (d > tol)
        *code = 2;
    else if (d >= -h)
        *code = 1;
    else if (d >= -tol)
        *code = -1;
    else
        *code = -2;
    // The true distance is given only within tol; beyond it just the side, as 1 or -1.
    if (dist) *dist = std::fabs(d) <= tol ? d : (d < 0 ? -1.0 : 1.0);
    if (P)
        for (int c = 0; c < 3; ++c) P[c] = best.P[c];
    if (te) *te = best.te;
    if (t) *t = best.t;
    if (t_pe) *t_pe = best.t_pe;
    return *code;
}

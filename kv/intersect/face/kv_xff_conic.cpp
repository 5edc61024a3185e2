// kv_xff_conic.cpp: cylinder-plane and cylinder-cylinder face pairs.
#include "kv/intersect/face/kv_xff_conic.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_proj_flex.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/face/kv_xff_circle.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr double kTwoPiXffConic = 6.283185307179586476925286766559;

// The cut conic onto [0, d], d the larger of the (u, v) differences of E
// and F on face A (kept as cut for a full turn), with a knot wherever a
// span bends back along the axis; false when the heap failed.
bool xff_conic_finish_bs(KV_SPLINE* bs, const KV_TE_SEG* E, const KV_TE_SEG* F, const double* axis)
{
    const double d = std::fmax(std::fabs(F->uvA[0] - E->uvA[0]), std::fabs(F->uvA[1] - E->uvA[1]));
    if (d > kv_tol_rel) kv_bs_reparam(bs, 0.0, d);
    return kv_bs_split_proj_flex(bs, axis) >= 0;
}

// The ellipse of an oblique plane: the cylinder's circle through the
// entry's foot, carried along the axis onto the plane point by point (an
// affine map: the weights stay and the arc is exact).
struct XffConicCylPln {
    const KV_CYL_PROP* cyl;
    double O[3], n[3];  // the plane
    double q[3];        // the circle's normal: the axis turned with the plane's
};

KV_CURVE* xff_conic_cyl_ellipse(const KV_TE_SEG* E, const KV_TE_SEG* F, double sweep, void* data,
                                int* err)
{
    const auto* d = static_cast<const XffConicCylPln*>(data);
    const double* a = d->cyl->axis;
    double S[3], Fp[3], x[3], y[3], w[3];
    kv_v_sub_scaled(E->pt, kv_v_difdot(E->pt, d->cyl->start, a, 3), a, S, 3);
    kv_v_sub_scaled(F->pt, kv_v_difdot(F->pt, d->cyl->start, a, 3), a, Fp, 3);
    // The turn about the axis from E's foot to F's (the plane's angle of
    // the ellipse is not the circle's).
    kv_v_diff(S, d->cyl->start, x, 3);
    kv_v_cross(d->q, x, y);
    kv_v_diff(Fp, d->cyl->start, w, 3);
    double turn = std::atan2(kv_v_dot(w, y, 3), kv_v_dot(w, x, 3));
    if (turn <= 0) turn += kTwoPiXffConic;
    if (sweep >= kTwoPiXffConic || E->V_idA == F->V_idA) turn = kTwoPiXffConic;
    KV_SPLINE* bs = kv_bs_arc(d->cyl->start, d->q, d->cyl->radius, S, 0.0, turn, 3);
    if (!bs) {
        // The arc of a proper circle fails only for want of memory.
        if (d->cyl->radius >= kv_tol_dist && turn * d->cyl->radius > kv_tol_dist) *err = 1;
        return nullptr;
    }
    const double an = kv_v_dot(a, d->n, 3);
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        double* P = nd->Pw;
        if (!P) break;
        // A homogeneous point carries its weight in every coordinate.
        const double w = bs->rat < 0 ? P[3] : 1.0;
        double X[3];
        for (int k = 0; k < 3; ++k) X[k] = P[k] / w;
        const double s = kv_v_difdot(d->O, X, d->n, 3) / an;
        for (int k = 0; k < 3; ++k) P[k] = (X[k] + s * a[k]) * w;
    }
    kv_bs_set_box(bs);
    KV_CURVE* c = xff_conic_finish_bs(bs, E, F, a) ? kv_crv_from_bs(bs) : nullptr;
    if (!c) {
        KV_OB* o = bs;
        kv_delete(&o);
        *err = 1;
    }
    return c;
}

// The conic of an oblique plane on a cone: the cone's wide end circle from
// the foot of E's ruling to F's, carried onto the plane along the rulings
// through the apex.  That map is projective, so each rational span stays a
// conic span: its control points move along their rulings and their
// weights scale by the distance ratios, the knots stay the circle's.
struct XffConicCnePln {
    const KV_CNE_PROP* cne;
    double O[3], n[3];  // the plane
    double apex[3], hW[3], e[3], rW, hgt;  // e from the apex to the wide end, hgt its distance
};

// The foot of X's ruling on the wide end circle; false when X lies at the
// apex.
bool xff_conic_cne_foot(const XffConicCnePln* d, const double* X, double* foot)
{
    double w[3];
    kv_v_diff(X, d->apex, w, 3);
    const double a = kv_v_dot(w, d->e, 3);
    if (!(a > kv_tol_dist)) return false;
    kv_v_add_scaled(d->apex, d->hgt / a, w, foot, 3);
    return true;
}

KV_CURVE* xff_conic_cne_conic(const KV_TE_SEG* E, const KV_TE_SEG* F, double sweep, void* data,
                              int* err)
{
    const auto* d = static_cast<const XffConicCnePln*>(data);
    double S[3], Fp[3], x[3], y[3], w[3], q[3];
    if (!xff_conic_cne_foot(d, E->pt, S) || !xff_conic_cne_foot(d, F->pt, Fp)) return nullptr;
    kv_v_diff(S, d->hW, x, 3);
    // Turn the way E's tangent runs round the axis.
    kv_v_cross(d->e, x, y);
    kv_v_scale(kv_v_dot(y, E->tan, 3) < 0 ? -1.0 : 1.0, d->e, q, 3);
    kv_v_cross(q, x, y);
    kv_v_diff(Fp, d->hW, w, 3);
    double turn = std::atan2(kv_v_dot(w, y, 3), kv_v_dot(w, x, 3));
    if (turn <= 0) turn += kTwoPiXffConic;
    if (sweep >= kTwoPiXffConic || E->V_idA == F->V_idA) turn = kTwoPiXffConic;
    KV_SPLINE* bs = kv_bs_arc(d->hW, q, d->rW, S, 0.0, turn, 3);
    if (!bs) {
        if (d->rW >= kv_tol_dist && turn * d->rW > kv_tol_dist) *err = 1;
        return nullptr;
    }
    const double dO = kv_v_difdot(d->O, d->apex, d->n, 3);
    // Weights beside Euclidean points (rat 1) or homogeneous points (-1).
    const int rat = bs->rat;
    bool ok = rat != 0;
    for (KV_NODE* nd = bs->node0; ok && nd; nd = nd->next) {
        double* P = nd->Pw;
        if (!P) break;
        const double h = rat < 0 ? P[3] : 1.0;
        double X[3], r[3];
        for (int k = 0; k < 3; ++k) X[k] = P[k] / h;
        kv_v_diff(X, d->apex, r, 3);
        const double dn = kv_v_dot(r, d->n, 3);
        // A ruling along the plane, or one meeting it behind the apex,
        // leaves no conic span here.
        if (std::fabs(dn) < 10 * kv_eps * kv_v_len(r, 3) || dn * dO <= 0) {
            ok = false;
            break;
        }
        const double s = dO / dn, wt = P[3] / s;
        const double hn = rat < 0 ? wt : 1.0;
        for (int k = 0; k < 3; ++k) P[k] = (d->apex[k] + s * r[k]) * hn;
        P[3] = wt;
    }
    if (!ok) {
        KV_OB* o = bs;
        kv_delete(&o);
        return nullptr;
    }
    kv_bs_set_box(bs);
    KV_CURVE* c = xff_conic_finish_bs(bs, E, F, d->e) ? kv_crv_from_bs(bs) : nullptr;
    if (!c) {
        KV_OB* o = bs;
        kv_delete(&o);
        *err = 1;
    }
    return c;
}

// The apex of a cone (its end circles' centres extended to radius 0);
// false for a cone whose radii are equal.
bool xff_conic_cne_apex(const KV_CNE_PROP* cne, double* apex)
{
    const bool wide2 = cne->r2 > cne->r1;
    const double rN = wide2 ? cne->r1 : cne->r2, rW = wide2 ? cne->r2 : cne->r1;
    const double* hN = wide2 ? cne->c1 : cne->c2;
    const double* hW = wide2 ? cne->c2 : cne->c1;
    if (!(rW - rN > kv_tol_dist)) return false;
    double ax[3];
    kv_v_diff(hW, hN, ax, 3);
    kv_v_add_scaled(hW, -rW / (rW - rN), ax, apex, 3);
    return true;
}

// Keys of the ruling sort: the angle about the swept surface's axis, and
// the position along it.
struct XffConicAxisKey {
    double base[3], axis[3], x[3], y[3];
};

double xff_conic_angle_key(void* data, const double* P)
{
    const auto* k = static_cast<const XffConicAxisKey*>(data);
    double w[3];
    kv_v_diff(P, k->base, w, 3);
    double a = std::atan2(kv_v_dot(w, k->y, 3), kv_v_dot(w, k->x, 3));
    if (a < 0) a += kTwoPiXffConic;
    return a;
}

double xff_conic_axial_key(void* data, const double* P)
{
    const auto* k = static_cast<const XffConicAxisKey*>(data);
    return kv_v_difdot(P, k->base, k->axis, 3);
}

// On the face's surface within 1e-7 and inside the face.
bool xff_conic_in_face(KV_FACE* f, const double* X)
{
    double u = 0, v = 0;
    int st = 0, flag = 0;
    if (!kv_pt_on_srf(f->srf, X, &u, &v, 1e-7, &st)) return false;
    return kv_face_pt_class(f, u, v, &flag) == 1;
}

void xff_conic_free_bs(KV_SPLINE* bs)
{
    KV_OB* o = bs;
    if (bs) kv_delete(&o);
}

// The ruling edges of the set: its records sorted by angle about the axis
// (runs within 1e-7 by position along it), each pair of neighbours whose
// midpoint lies inside both faces joined by a straight edge.  Edges go to
// the front of *tmp; -1 on an error (*err set), else 0.
int xff_conic_ruling_edges(KV_FPSEG_SET* set, const double* base, const double* axis,
                           KV_XFF_TMP_EDGE** tmp, int* err)
{
    int n = 0;
    for (KV_TE_SEG* g = set->segs; g; g = g->next) {
        ++n;
        if (g->next == set->segs) break;
    }
    if (n < 2) return 0;
    auto** recs = static_cast<KV_TE_SEG**>(kv_alloc_zero(static_cast<size_t>(n), sizeof(KV_TE_SEG*)));
    if (!recs) {
        *err = 1;
        return -1;
    }
    int i = 0;
    for (KV_TE_SEG* g = set->segs; g && i < n; g = g->next) recs[i++] = g;
    XffConicAxisKey key{};
    double w[3];
    kv_v_copy(base, key.base, 3);
    kv_v_copy(axis, key.axis, 3);
    kv_v_unit(key.axis, 3);
    kv_v_perp_frame(key.axis, w, key.x, key.y);
    kv_xff_sort_by_key(recs, xff_conic_angle_key, &key, n);
    for (int a = 0; a < n;) {
        int b = a + 1;
        const double a0 = xff_conic_angle_key(&key, recs[a]->pt);
        while (b < n && xff_conic_angle_key(&key, recs[b]->pt) - a0 < 1e-7) ++b;
        if (b - a > 1) kv_xff_sort_by_key(recs + a, xff_conic_axial_key, &key, b - a);
        a = b;
    }
    KV_FACE* fa = set->faceA;
    KV_FACE* fb = set->faceB;
    const int same = (fa->flipnorm != 0) == (fb->flipnorm != 0);
    int rc = 0;
    for (i = 0; i + 1 < n && rc == 0; ++i) {
        double M[3];
        kv_v_add_scaled(recs[i]->pt, 1.0, recs[i + 1]->pt, M, 3);
        kv_v_scale(0.5, M, M, 3);
        if (!xff_conic_in_face(fa, M) || !xff_conic_in_face(fb, M)) continue;
        KV_TE_SEG *S = nullptr, *P = nullptr;
        kv_xff_order_pair(same, recs[i], recs[i + 1], &S, &P);
        const double len = kv_v_dist(S->pt, P->pt, 3);
        if (!(len > kv_tol_dist)) continue;
        KV_SPLINE* crv = kv_bs_line_t(0, len, S->pt, P->pt, 3);
        KV_SPLINE* pA = crv ? kv_bs_line_t(0, len, S->uvA, P->uvA, 2) : nullptr;
        KV_SPLINE* pB = pA ? kv_bs_line_t(0, len, S->uvB, P->uvB, 2) : nullptr;
        if (!pB) {
            xff_conic_free_bs(crv);
            xff_conic_free_bs(pA);
            *err = 1;
            rc = -1;
            break;
        }
        int c0 = 0, c1 = 0, lhs = 1, rhs = -1, tang = 0, e = 0;
        kv_xff_side_codes_crv(crv, fa, fb, &c0, &c1, &lhs, &rhs, &tang, &e);
        if (tang) lhs = rhs = 0;
        if (e > 0 || !kv_xff_tmp_edge_new(crv, pA, pB, S->V_idA, P->V_idA, S->side, P->side, lhs,
                                          rhs, tang, 0.0, 0.0, 0.0, tmp)) {
            xff_conic_free_bs(crv);
            xff_conic_free_bs(pA);
            xff_conic_free_bs(pB);
            *err = 1;
            rc = -1;
        }
    }
    kv_free(&recs, static_cast<size_t>(n) * sizeof(KV_TE_SEG*));
    return rc;
}

bool xff_conic_args(KV_FPSEG_SET* set, KV_TEDL** ringA, KV_TEDL** ringB)
{
    return set && set->faceA && set->faceB && set->faceA->srf && set->faceB->srf && ringA && ringB;
}

// The line-edge routine's result as the handler's: an error sets *err.
void xff_conic_lines(int got, int* err)
{
    if (got < 0 && err) *err = 1;
}

// The touching line of a swept surface and a plane (from p to q): codes
// g/g on ring A and h/h on ring B, g by the surface's orientation against
// face A's flip, h by the first tangent code against the flips' match.
void xff_conic_tangent_line(KV_FPSEG_SET* set, const double* p, const double* q, int orient,
                            bool first_code, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    if (!(kv_v_dist(p, q, 3) > kv_tol_dist)) return;
    const int flipA = set->faceA->flipnorm, flipB = set->faceB->flipnorm;
    const int g = (orient == 1) == (flipA != 0) ? 2 : -2;
    const int h = first_code != (flipA == flipB) ? g : -g;
    xff_conic_lines(kv_xff_line_pieces(set, p, set->segs->tan, kv_tol_dist, kv_cos_angle_tol, 1, g,
                                       g, h, h, ringA, ringB),
                    err);
}

// Two crossing lines (through p along r, through s along t), both turned
// when flip is set; codes +1/-1 and -1/+1.
void xff_conic_two_lines(KV_FPSEG_SET* set, const double* p, double* r, const double* s,
                         double* t, bool flip, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    if (flip) {
        kv_v_neg(r, r, 3);
        kv_v_neg(t, t, 3);
    }
    int got = kv_xff_line_pieces(set, p, r, kv_tol_dist, kv_cos_angle_tol, 0, 1, -1, -1, 1, ringA,
                                 ringB);
    if (got >= 0)
        got = kv_xff_line_pieces(set, s, t, kv_tol_dist, kv_cos_angle_tol, 0, 1, -1, -1, 1, ringA,
                                 ringB);
    xff_conic_lines(got, err);
}

}  // namespace

int kv_f_cyl_pln(int*, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    if (!xff_conic_args(set, ringA, ringB) || !set->segs) return 1;
    KV_SURFACE* sc = set->faceA->srf;
    KV_SURFACE* sp = set->faceB->srf;
    const int pform = sp->stype;
    if (pform != KV_SRF_PLANE && pform != KV_SRF_PLNQUAD) return 1;
    const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_xff_form_rec(sc, KV_SRF_CYLINDER, err));
    const auto* pln = cyl ? static_cast<const KV_PLN_PROP*>(kv_xff_form_rec(sp, pform, err)) : nullptr;
    if (!cyl || !pln) return 1;
    double p[3], q[3], r[3], s[3], p2[3], p3[3], c[3];
    const int rel = kv_cyl_pln_rel(sp, sc, pln, cyl, kv_tol_dist, p, q, r, s, p2, p3, c);
    const int flipA = set->faceA->flipnorm, flipB = set->faceB->flipnorm;
    const int pcB = pform == KV_SRF_PLANE ? KV_XFF_PC_PLANE : KV_XFF_PC_PATCHES;
    if (rel == 1 || rel == 2) {
        XffConicCylPln d{cyl, {}, {}, {}};
        kv_v_copy(pln->origin, d.O, 3);
        kv_v_copy(pln->N, d.n, 3);
        // The plane's normal as the step of pairing turns it.
        double N[3], w[3], k[3];
        kv_v_copy(pln->N, N, 3);
        kv_v_diff(set->segs->pt, c, w, 3);
        kv_v_cross(w, set->segs->tan, k);
        if (kv_v_dot(k, N, 3) < 0) kv_v_neg(N, N, 3);
        kv_v_scale(kv_v_dot(cyl->axis, N, 3) < 0 ? -1.0 : 1.0, cyl->axis, d.q, 3);
        if (rel == 2)
            kv_xff_conic_edges(set, ftol, c, N, cyl->radius, nullptr, nullptr, KV_XFF_PC_LINE, pcB,
                               ringA, ringB, err);
        else
            kv_xff_conic_edges(set, ftol, c, N, 0.0, xff_conic_cyl_ellipse, &d, KV_XFF_PC_PATCHES,
                               pcB, ringA, ringB, err);
        return 1;
    }
    if (rel == 3 || rel == 4) {
        xff_conic_tangent_line(set, p, q, cyl->orient, rel == 3, ringA, ringB, err);
        return 1;
    }
    if (rel == 5) xff_conic_two_lines(set, p, r, s, p3, flipA == flipB, ringA, ringB, err);
    return 1;
}

int kv_f_cne_pln(int*, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    if (!xff_conic_args(set, ringA, ringB) || !set->segs) return 1;
    KV_SURFACE* sc = set->faceA->srf;
    KV_SURFACE* sp = set->faceB->srf;
    const int pform = sp->stype;
    if (pform != KV_SRF_PLANE && pform != KV_SRF_PLNQUAD) return 1;
    const auto* cne = static_cast<const KV_CNE_PROP*>(kv_xff_form_rec(sc, KV_SRF_CONE, err));
    const auto* pln = cne ? static_cast<const KV_PLN_PROP*>(kv_xff_form_rec(sp, pform, err)) : nullptr;
    if (!cne || !pln) return 1;
    double p[3], q[3], r[3], s[3], p2[3], p3[3], c[3];
    const int rel = kv_cne_pln_rel(sp, sc, pln, cne, kv_tol_dist, p, q, r, s, p2, p3, c);
    const int flipA = set->faceA->flipnorm, flipB = set->faceB->flipnorm;
    const int pcB = pform == KV_SRF_PLANE ? KV_XFF_PC_PLANE : KV_XFF_PC_PATCHES;
    if (rel == 2) {
        // The cone's radius where the plane cuts its axis.
        double d[3];
        kv_v_diff(cne->c2, cne->c1, d, 3);
        const double len2 = kv_v_dot(d, d, 3);
        const double w = len2 > 0 ? kv_v_difdot(c, cne->c1, d, 3) / len2 : 0.0;
        const double rad = cne->r1 + w * (cne->r2 - cne->r1);
        double N[3], x[3], k[3];
        kv_v_copy(pln->N, N, 3);
        kv_v_diff(set->segs->pt, c, x, 3);
        kv_v_cross(x, set->segs->tan, k);
        if (kv_v_dot(k, N, 3) < 0) kv_v_neg(N, N, 3);
        kv_xff_conic_edges(set, ftol, c, N, rad, nullptr, nullptr, KV_XFF_PC_LINE, pcB, ringA,
                           ringB, err);
        return 1;
    }
    if (rel == 1 || rel == 3 || rel == 4) {
        XffConicCnePln d{cne, {}, {}, {}, {}, {}, 0.0, 0.0};
        kv_v_copy(pln->origin, d.O, 3);
        kv_v_copy(pln->N, d.n, 3);
        const bool wide2 = cne->r2 > cne->r1;
        const double rN = wide2 ? cne->r1 : cne->r2;
        d.rW = wide2 ? cne->r2 : cne->r1;
        kv_v_copy(wide2 ? cne->c2 : cne->c1, d.hW, 3);
        const double* hN = wide2 ? cne->c1 : cne->c2;
        double ax[3];
        kv_v_diff(d.hW, hN, ax, 3);
        const double len = kv_v_len(ax, 3);
        if (!(len > kv_tol_dist) || !(d.rW - rN > kv_tol_dist)) return 1;
        kv_v_scale(1.0 / len, ax, d.e, 3);
        d.hgt = len * d.rW / (d.rW - rN);
        kv_v_add_scaled(d.hW, -d.hgt, d.e, d.apex, 3);
        double N[3], x[3], k[3];
        kv_v_copy(pln->N, N, 3);
        kv_v_diff(set->segs->pt, c, x, 3);
        kv_v_cross(x, set->segs->tan, k);
        if (kv_v_dot(k, N, 3) < 0) kv_v_neg(N, N, 3);
        kv_xff_conic_edges(set, ftol, c, N, 0.0, xff_conic_cne_conic, &d, KV_XFF_PC_PATCHES, pcB,
                           ringA, ringB, err);
        return 1;
    }
    if (rel == 5 || rel == 6) {
        xff_conic_tangent_line(set, p, q, cne->orient, rel == 5, ringA, ringB, err);
        return 1;
    }
    if (rel == 7) xff_conic_two_lines(set, p, r, s, p3, flipA == flipB, ringA, ringB, err);
    return 1;
}

int kv_f_cyl_cyl(int*, KV_FPSEG_SET* set, double, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    if (!xff_conic_args(set, ringA, ringB)) return 1;
    KV_SURFACE* sa = set->faceA->srf;
    KV_SURFACE* sb = set->faceB->srf;
    const auto* a = static_cast<const KV_CYL_PROP*>(kv_xff_form_rec(sa, KV_SRF_CYLINDER, err));
    const auto* b = a ? static_cast<const KV_CYL_PROP*>(kv_xff_form_rec(sb, KV_SRF_CYLINDER, err)) : nullptr;
    if (!a || !b) return 0;
    double p[3], q[3], r[3], s[3], p2[3], p3[3], p4[3], dev = 0;
    const int rel = kv_cyl_cyl_rel(sa, sb, a, b, kv_tol_dist, p, q, r, s, p2, p3, p4, &dev);
    if (rel == 1) return 0;
    if (!set->segs) return 1;
    const int flipA = set->faceA->flipnorm != 0, flipB = set->faceB->flipnorm != 0;
    if (rel == 3 || rel == 4) {
        if (!(kv_v_dist(p, q, 3) > kv_tol_dist)) return 1;
        const bool FA = (a->orient == 1) != flipA, FB = (b->orient == 1) != flipB;
        // Radii equal within the distance tolerance count as equal.
        const int L = a->radius > b->radius + kv_tol_dist ? -2 : 2;
        // (FA, FB) rows: no/no, yes/no, no/yes, yes/yes; code 3 then 4.
        static const int kTable[4][2][2] = {{{0, 0}, {2, 2}}, {{-2, 2}, {0, 0}}, {{2, -2}, {0, 0}},
                                           {{0, 0}, {-2, -2}}};
        const int row = (FA ? 1 : 0) + (FB ? 2 : 0);
        int ca = kTable[row][rel - 3][0], cb = kTable[row][rel - 3][1];
        if (rel == 3 && row == 0) ca = L, cb = -L;
        if (rel == 4 && row == 1) ca = -L, cb = -L;
        if (rel == 4 && row == 2) ca = L, cb = L;
        if (rel == 3 && row == 3) ca = -L, cb = L;
        xff_conic_lines(kv_xff_line_pieces(set, p, set->segs->tan, kv_tol_dist, kv_cos_angle_tol,
                                           1, ca, ca, cb, cb, ringA, ringB),
                        err);
        return 1;
    }
    if (rel == 5) xff_conic_two_lines(set, p, r, s, p3, flipA != flipB, ringA, ringB, err);
    return 1;
}

namespace {

// The temporary edges as ring entries; a heap failure sets *err.
void xff_conic_tmp_to_rings(KV_XFF_TMP_EDGE** tmp, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    if (kv_xff_tmp_edges_to_rings(tmp, ringA, ringB) < 0) *err = 1;
}

// Whether the line through P along unit d lies on the (double) cone.
bool xff_conic_line_on_cone(const KV_CNE_PROP* cne, const double* apex, const double* P,
                            const double* d)
{
    if (kv_dist_pt_line(apex, P, d, 3) > 1e-7) return false;
    const double rN = std::fmin(cne->r1, cne->r2), rW = std::fmax(cne->r1, cne->r2);
    const double hgt = cne->length * rW / (rW - rN);
    const double cosA = hgt / std::hypot(hgt, rW);
    return std::fabs(std::fabs(kv_v_dot(d, cne->axis, 3)) - cosA) < 1e-7;
}

// The (u, v) of an arc's end X on srf (by inversion within 1e-7) and the
// unit (du, dv) whose image runs along T; false when X is off the surface
// or the surface is singular there.
bool xff_conic_end_uv(KV_SURFACE* srf, const double* X, const double* T, double* uv, double* duv)
{
    int st = 0;
    if (!kv_pt_on_srf(srf, X, &uv[0], &uv[1], 1e-7, &st)) return false;
    double P[3], Su[3], Sv[3];
    if (kv_eval_srf_d1(uv[0], uv[1], srf, P, Su, Sv) < 0) return false;
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), c = kv_v_dot(Sv, Sv, 3);
    const double det = a * c - b * b;
    if (!(det > 0)) return false;
    const double p = kv_v_dot(Su, T, 3), q = kv_v_dot(Sv, T, 3);
    duv[0] = (c * p - b * q) / det;
    duv[1] = (a * q - b * p) / det;
    return true;
}

// The straight p-curve of an arc of a coaxial circle on the face's cone
// over the arc's domain d: null when an end is off the cone (*e 0) or the
// heap failed (*e 1).
KV_SPLINE* xff_conic_circle_pcrv(KV_SURFACE* srf, KV_SPLINE* arc, const double* d, int* e)
{
    double X0[3], T0[3], X1[3], T1[3], uv0[2], uv1[2], du0[2], du1[2];
    *e = 0;
    if (kv_eval1_1(d[0], arc, X0, T0) < 0 || kv_eval1_1(d[1], arc, X1, T1) < 0) return nullptr;
    if (!xff_conic_end_uv(srf, X0, T0, uv0, du0) || !xff_conic_end_uv(srf, X1, T1, uv1, du1))
        return nullptr;
    kv_srf_wrap_uv_seam(srf, uv0, du0, uv1, du1);
    KV_SPLINE* pc = kv_bs_line_t(d[0], d[1], uv0, uv1, 2);
    if (!pc) *e = 1;
    return pc;
}

// The circle edges of two coaxial cones: the records sorted by angle about
// A's axis (ax, through base), the first again at the end a full turn on;
// the circle through the first record about the axis; each arc between
// neighbours whose middle lies on both cones and inside both faces becomes
// a temporary edge, run as the ruling edges run.  -1 on an error (*err
// set), else 0.
int xff_conic_coaxial_edges(KV_FPSEG_SET* set, const double* base, const double* ax,
                            KV_XFF_TMP_EDGE** tmp, int* err)
{
    int n = 0;
    for (KV_TE_SEG* g = set->segs; g; g = g->next) {
        ++n;
        if (g->next == set->segs) break;
    }
    if (n < 1) return 0;
    const size_t bytes = static_cast<size_t>(n) * (sizeof(KV_TE_SEG*) + sizeof(double));
    auto** recs = static_cast<KV_TE_SEG**>(kv_alloc_zero(1, bytes));
    if (!recs) {
        *err = 1;
        return -1;
    }
    auto* ang = reinterpret_cast<double*>(recs + n);
    int i = 0;
    for (KV_TE_SEG* g = set->segs; g && i < n; g = g->next) recs[i++] = g;
    XffConicAxisKey key{};
    double w[3];
    kv_v_copy(base, key.base, 3);
    kv_v_copy(ax, key.axis, 3);
    kv_v_unit(key.axis, 3);
    kv_v_perp_frame(key.axis, w, key.x, key.y);
    kv_xff_sort_by_key(recs, xff_conic_angle_key, &key, n);
    // The circle through the first record, angles taken from it.
    double c[3], x[3], y[3];
    kv_v_add_scaled(key.base, kv_v_difdot(recs[0]->pt, key.base, key.axis, 3), key.axis, c, 3);
    kv_v_diff(recs[0]->pt, c, x, 3);
    const double rad = kv_v_len(x, 3);
    int rc = 0;
    if (!(rad > kv_tol_dist)) {
        kv_free(&recs, bytes);
        return 0;
    }
    kv_v_scale(1.0 / rad, x, x, 3);
    kv_v_cross(key.axis, x, y);
    for (i = 0; i < n; ++i) {
        kv_v_diff(recs[i]->pt, c, w, 3);
        ang[i] = i == 0 ? 0.0 : std::atan2(kv_v_dot(w, y, 3), kv_v_dot(w, x, 3));
        if (ang[i] < 0) ang[i] += kTwoPiXffConic;
    }
    KV_FACE* fa = set->faceA;
    KV_FACE* fb = set->faceB;
    const int same = (fa->flipnorm != 0) == (fb->flipnorm != 0);
    for (i = 0; i < n && rc == 0; ++i) {
        KV_TE_SEG* R0 = recs[i];
        KV_TE_SEG* R1 = recs[i + 1 < n ? i + 1 : 0];
        const double a0 = ang[i], a1 = i + 1 < n ? ang[i + 1] : kTwoPiXffConic;
        const double sweep = a1 - a0;
        if (!(sweep * rad > kv_tol_dist)) continue;
        double M[3], t[3];
        kv_v_add_scaled(c, rad * std::cos(a0 + 0.5 * sweep), x, M, 3);
        kv_v_add_scaled(M, rad * std::sin(a0 + 0.5 * sweep), y, M, 3);
        if (!xff_conic_in_face(fa, M) || !xff_conic_in_face(fb, M)) continue;
        // Along the first record's tangent when the flips are equal, as
        // the ruling edges run.
        kv_v_diff(R0->pt, c, w, 3);
        kv_v_cross(key.axis, w, t);
        double dir = kv_v_dot(t, R0->tan, 3);
        if (!same) dir = -dir;
        KV_TE_SEG* S = dir > 0 ? R0 : R1;
        KV_TE_SEG* P = dir > 0 ? R1 : R0;
        double N[3];
        kv_v_scale(dir > 0 ? 1.0 : -1.0, key.axis, N, 3);
        KV_SPLINE* arc = kv_bs_arc(c, N, rad, S->pt, 0.0, sweep, 3);
        if (!arc) {
            *err = 1;
            rc = -1;
            break;
        }
        double d[2];
        kv_domain(arc, d);
        int e = 0;
        KV_SPLINE* pA = xff_conic_circle_pcrv(fa->srf, arc, d, &e);
        KV_SPLINE* pB = pA ? xff_conic_circle_pcrv(fb->srf, arc, d, &e) : nullptr;
        if (!pB) {
            xff_conic_free_bs(arc);
            xff_conic_free_bs(pA);
            if (e) {
                *err = e;
                rc = -1;
            }
            continue;
        }
        int c0 = 0, c1 = 0, lhs = 1, rhs = -1, tang = 0, ce = 0;
        kv_xff_side_codes_crv(arc, fa, fb, &c0, &c1, &lhs, &rhs, &tang, &ce);
        if (tang) lhs = rhs = 0;
        if (ce > 0 || !kv_xff_tmp_edge_new(arc, pA, pB, S->V_idA, P->V_idA, S->side, P->side, lhs,
                                           rhs, tang, 0.0, 0.0, 0.0, tmp)) {
            xff_conic_free_bs(arc);
            xff_conic_free_bs(pA);
            xff_conic_free_bs(pB);
            *err = 1;
            rc = -1;
        }
    }
    kv_free(&recs, bytes);
    return rc;
}

}  // namespace

int kv_f_cyl_cne(int*, KV_FPSEG_SET* set, double, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    if (!xff_conic_args(set, ringA, ringB)) return 0;
    KV_SURFACE* sb = set->faceB->srf;
    const auto* cyl = static_cast<const KV_CYL_PROP*>(kv_xff_form_rec(set->faceA->srf, KV_SRF_CYLINDER, err));
    const auto* cne = cyl ? static_cast<const KV_CNE_PROP*>(kv_xff_form_rec(sb, KV_SRF_CONE, err)) : nullptr;
    if (!cyl || !cne) return 0;
    if (std::fmin(cne->r1, cne->r2) < kv_tol_dist) {
        // A record on the cone's collapsed side has no usable (u, v).
        double d[4];
        kv_domain(sb, d);
        const int dir = cne->kind == 1 || cne->kind == 3 ? 0 : 1;
        const double at = cne->kind == 3 ? d[0] : cne->kind == 1 ? d[2] : cne->kind == 0 ? d[1] : d[3];
        const double lim = 10 * kv_eps * (d[dir + 2] - d[dir]);
        for (KV_TE_SEG* g = set->segs; g; g = g->next) {
            if (std::fabs(g->uvB[dir] - at) <= lim) return 0;
            if (g->next == set->segs) break;
        }
    }
    if (!kv_cyl_cne_ruling(cyl, cne)) return 0;
    double apex[3];
    if (!xff_conic_cne_apex(cne, apex)) return 0;
    KV_XFF_TMP_EDGE* tmp = nullptr;
    if (set->segs && xff_conic_ruling_edges(set, apex, cne->axis, &tmp, err) < 0) {
        kv_xff_tmp_edges_free(&tmp);
        return 1;
    }
    xff_conic_tmp_to_rings(&tmp, ringA, ringB, err);
    return 1;
}

int kv_f_cne_cne(int*, KV_FPSEG_SET* set, double, KV_TEDL** ringA, KV_TEDL** ringB, int* err)
{
    if (!xff_conic_args(set, ringA, ringB)) return 0;
    const auto* a = static_cast<const KV_CNE_PROP*>(kv_xff_form_rec(set->faceA->srf, KV_SRF_CONE, err));
    const auto* b = a ? static_cast<const KV_CNE_PROP*>(kv_xff_form_rec(set->faceB->srf, KV_SRF_CONE, err)) : nullptr;
    if (!a || !b) return 0;
    double pa[3], pb[3], d[3];
    if (!xff_conic_cne_apex(a, pa) || !xff_conic_cne_apex(b, pb)) return 0;
    kv_v_diff(pb, pa, d, 3);
    const double gap = kv_v_len(d, 3);
    bool rulings = gap < 1e-7;
    if (!rulings) {
        kv_v_scale(1.0 / gap, d, d, 3);
        rulings = xff_conic_line_on_cone(a, pa, pa, d) && xff_conic_line_on_cone(b, pb, pa, d);
    }
    bool coaxial = false;
    if (!rulings) {
        // Apexes apart on both axes: the cones meet in circles about it.
        coaxial = std::fabs(1 - std::fabs(kv_v_dot(d, a->axis, 3))) < 1e-7 &&
                  std::fabs(1 - std::fabs(kv_v_dot(d, b->axis, 3))) < 1e-7;
        if (!coaxial) return 0;
    }
    KV_XFF_TMP_EDGE* tmp = nullptr;
    if (set->segs && (coaxial ? xff_conic_coaxial_edges(set, pa, a->axis, &tmp, err)
                              : xff_conic_ruling_edges(set, pa, a->axis, &tmp, err)) < 0) {
        kv_xff_tmp_edges_free(&tmp);
        return 1;
    }
    tmp = kv_xff_tmp_edges_merge(tmp);
    xff_conic_tmp_to_rings(&tmp, ringA, ringB, err);
    return 1;
}

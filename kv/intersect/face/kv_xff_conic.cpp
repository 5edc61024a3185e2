// kv_xff_conic.cpp: cylinder-plane and cylinder-cylinder face pairs.
#include "kv/intersect/face/kv_xff_conic.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_anl_rel.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/face/kv_xff_circle.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"

namespace {

constexpr double kTwoPiXffConic = 6.283185307179586476925286766559;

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
    KV_CURVE* c = kv_crv_from_bs(bs);
    if (!c) {
        KV_OB* o = bs;
        kv_delete(&o);
        *err = 1;
    }
    return c;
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
        if (!(kv_v_dist(p, q, 3) > kv_tol_dist)) return 1;
        const int g = (cyl->orient == 1) == (flipA != 0) ? 2 : -2;
        const int h = (rel == 3) != (flipA == flipB) ? g : -g;
        xff_conic_lines(kv_xff_line_pieces(set, p, set->segs->tan, kv_tol_dist, kv_cos_angle_tol, 1,
                                           g, g, h, h, ringA, ringB),
                        err);
        return 1;
    }
    if (rel == 5) {
        if (flipA == flipB) {
            kv_v_neg(r, r, 3);
            kv_v_neg(p3, p3, 3);
        }
        int got = kv_xff_line_pieces(set, p, r, kv_tol_dist, kv_cos_angle_tol, 0, 1, -1, -1, 1,
                                     ringA, ringB);
        if (got >= 0)
            got = kv_xff_line_pieces(set, s, p3, kv_tol_dist, kv_cos_angle_tol, 0, 1, -1, -1, 1,
                                     ringA, ringB);
        xff_conic_lines(got, err);
    }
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
    if (rel == 5) {
        if (flipA != flipB) {
            kv_v_neg(r, r, 3);
            kv_v_neg(p3, p3, 3);
        }
        int got = kv_xff_line_pieces(set, p, r, kv_tol_dist, kv_cos_angle_tol, 0, 1, -1, -1, 1,
                                     ringA, ringB);
        if (got >= 0)
            got = kv_xff_line_pieces(set, s, p3, kv_tol_dist, kv_cos_angle_tol, 0, 1, -1, -1, 1,
                                     ringA, ringB);
        xff_conic_lines(got, err);
    }
    return 1;
}

// kv_srf_rev.cpp: surfaces of revolution by the tensor-product map of a
// profile and a unit circle (or arc) of the plane.
#include "kv/construct/surface/kv_srf_rev.h"

#include <cmath>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

void rev_rule(void* data, const double* a, const double* b, double* S)
{
    kv_rev_map_point(static_cast<const KV_REV_AXIS*>(data), a, b, S);
}

bool make_axis(const double* A, const double* d, KV_REV_AXIS* ax)
{
    if (!A || !d) return false;
    const double L = kv_v_len(d, 3);
    if (!(L > 0) || !std::isfinite(L)) return false;
    for (int c = 0; c < 3; ++c) {
        ax->A[c] = A[c];
        ax->d[c] = d[c] / L;
    }
    return true;
}

// Mean distance of the profile's ends from the axis, else of its middle
// point, else its domain length over 2 pi.
double rev_radius(KV_SPLINE* profile, const KV_REV_AXIS* ax)
{
    double dom[2], P[3], Q[3];
    if (kv_domain(profile, dom) != 0) return 1.0;
    double r = 0;
    if (kv_eval1_0(dom[0], profile, P) == 0 && kv_eval1_0(dom[1], profile, Q) == 0)
        r = 0.5 * (kv_dist_pt_line(P, ax->A, ax->d, 3) + kv_dist_pt_line(Q, ax->A, ax->d, 3));
    if (r < 1e-10 && kv_eval1_0(0.5 * (dom[0] + dom[1]), profile, P) == 0)
        r = kv_dist_pt_line(P, ax->A, ax->d, 3);
    if (r < 1e-10) r = (dom[1] - dom[0]) * 0.15915494309189535;
    return r;
}

// The circle's tolerance: a control point of the circle off by e moves the
// surface by up to e times the largest radius of the profile's control
// points, so the unit circle is fitted within tol over that radius.
double circle_tol(KV_SPLINE* profile, const KV_REV_AXIS* ax, double tol)
{
    double rmax = 1.0;
    KV_NODE* nd = profile->node0;
    for (int i = 0; i < profile->n + profile->m && nd; ++i, nd = nd->next) {
        double X[3];
        const double w = profile->rat == -1 ? nd->Pw[3] : 1.0;
        for (int c = 0; c < 3; ++c) X[c] = nd->Pw[c] / w;
        rmax = std::fmax(rmax, kv_dist_pt_line(X, ax->A, ax->d, 3));
    }
    return tol / rmax;
}

// Every distinct v knot cell of the surface multiplied by r.
void scale_v_knots(KV_SURFACE* srf, double r)
{
    if (r == 1.0 || !srf->node0) return;
    KV_SNODE* nd = srf->node0;
    while (nd->vprev) nd = nd->vprev;
    const double* last = nullptr;
    for (; nd; nd = nd->vnext)
        if (nd->v && nd->v != last) {
            *nd->v *= r;
            last = nd->v;
        }
}

void set_status_srf_rev(int* status, int value)
{
    if (status) *status = value;
}

// The profile swept by the 2-D curve C; C freed.  The type and the knot
// scale set; null when the map fails.
KV_SURFACE* sweep(KV_SPLINE* profile, KV_SPLINE** C, const KV_REV_AXIS* ax, double tol)
{
    KV_REV_AXIS a = *ax;
    KV_SURFACE* srf = kv_srf_2bs_fn(profile, *C, rev_rule, &a);
    kv_delete(reinterpret_cast<KV_OB**>(C));
    if (!srf) return nullptr;
    if (tol <= 0) srf->stype = 6;
    scale_v_knots(srf, rev_radius(profile, ax));
    return srf;
}

// C replaced by its refit within tol; false (C freed, *err set) on failure.
bool refit(KV_SPLINE** C, double tol, int* err)
{
    *err = 0;
    KV_SPLINE* fit = kv_bs_refit(*C, tol, err);
    kv_delete(reinterpret_cast<KV_OB**>(C));
    if (!fit) {
        if (*err == 0) *err = 2;
        return false;
    }
    *C = fit;
    return true;
}

bool profile_ok(KV_SPLINE* profile)
{
    return kv_type(profile) == KV_SPLINE_ID && kv_bs_has_frame(profile) && profile->dim == 3;
}

}  // namespace

void kv_rev_map_point(const KV_REV_AXIS* axis, const double* P, const double* xy, double* out)
{
    double F[3], R[3], DR[3];
    const double h = kv_v_difdot(P, axis->A, axis->d, 3);
    kv_v_add_scaled(axis->A, h, axis->d, F, 3);
    kv_v_diff(P, F, R, 3);
    kv_v_cross(axis->d, R, DR);
    for (int c = 0; c < 3; ++c) out[c] = F[c] + xy[1] * R[c] + xy[0] * DR[c];
}

KV_SURFACE* kv_bld_srf_rev(KV_SPLINE* profile, const double* A, const double* d, int exchange,
                           double tol, int* status)
{
    set_status_srf_rev(status, 0);
    KV_REV_AXIS ax;
    if (!profile_ok(profile) || !make_axis(A, d, &ax)) return nullptr;
    const double p1[2] = {1, 0}, up[2] = {0, 1}, down[2] = {0, -1};
    int st = 0;
    KV_SPLINE* C = kv_bs_circle_3pt(p1, exchange ? down : up, exchange ? up : down, 2, &st);
    if (!C || st != 0) {
        kv_delete(reinterpret_cast<KV_OB**>(&C));
        set_status_srf_rev(status, 1);
        return nullptr;
    }
    if (tol > 0) {
        int err;
        if (!refit(&C, circle_tol(profile, &ax, tol), &err)) {
            set_status_srf_rev(status, 2);
            return nullptr;
        }
    }
    KV_SURFACE* srf = sweep(profile, &C, &ax, tol);
    if (!srf) return nullptr;
    srf->formv = 1;
    if (exchange) kv_srf_transpose(srf);
    return srf;
}

KV_SURFACE* kv_bld_srf_rev_arc(KV_SPLINE* profile, const double* A, const double* d, double a0,
                               double a1, int reverse, double tol, int* status)
{
    set_status_srf_rev(status, 0);
    KV_REV_AXIS ax;
    if (!profile_ok(profile) || !make_axis(A, d, &ax)) return nullptr;
    const double O[2] = {0, 0}, S[2] = {0, 1};
    KV_SPLINE* C = kv_bs_arc(O, nullptr, 1.0, S, a0, a1, 2);
    if (!C) return nullptr;
    if (tol > 0) {
        int err;
        if (!refit(&C, circle_tol(profile, &ax, tol), &err)) {
            set_status_srf_rev(status, err);
            return nullptr;
        }
    }
    if (reverse) kv_bs_reverse_keep_t(C);
    KV_SURFACE* srf = sweep(profile, &C, &ax, tol);
    if (!srf) return nullptr;
    srf->formv = std::fabs(a1 - a0) > kTwoPi - 1e-6 ? 1 : 0;
    if (reverse) kv_srf_transpose(srf);
    return srf;
}

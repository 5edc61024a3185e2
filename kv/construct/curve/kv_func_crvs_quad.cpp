// kv_func_crvs_quad.cpp: section and horizon curves of whole spheres and
// cylinders in closed form.
#include "kv/construct/curve/kv_func_crvs_quad.h"

#include <cmath>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/intersect/analytic/kv_x_pln_section.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kTwoPiFuncQuad = 6.283185307179586476925286766559;

// The plane whose cut of the surface is the function's zero set: point P,
// unit normal N, oriented so that the cut runs along N x (the surface's
// normal), as the marched curves run along grad f x N.
struct CutPlane {
    double P[3], N[3];
};

// The section plane a x + b y + c z + d = 0: f grows along its normal.
bool section_plane(const double* abcd, CutPlane* cp)
{
    if (!kv_v_unit_min(abcd, cp->N, 3, 0.0)) return false;
    const double len = kv_v_len(abcd, 3);
    kv_v_scale(-abcd[3] / len, cp->N, cp->P, 3);
    return true;
}

// A whole sphere (centre C, radius r, normal N = o (X - C) / r): the
// section's circle runs about o n (n the plane's normal, along which f
// grows); a horizon's runs about V, or about E - C, whatever the normal's
// sense (f and N change sign together).  The circle: centre, unit axis
// (counter-clockwise about it), radius; 1, 2 when the plane misses the
// sphere, 0 when there is no closed form.
int sphere_circle(const KV_XSS_QUADRIC& q, int orient, KV_ZD_PATCH_FN fn, const double* data,
                  double tol, double* c, double* axis, double* rho)
{
    const double r = q.r0;
    if (fn == kv_zd_plane_fn) {
        CutPlane cp;
        if (!section_plane(data, &cp)) return 0;
        const double s = kv_v_difdot(q.base, cp.P, cp.N, 3);
        // Touching within tol: the march decides.
        if (std::fabs(std::fabs(s) - r) <= tol) return 0;
        if (std::fabs(s) > r) return 2;
        kv_v_sub_scaled(q.base, s, cp.N, c, 3);
        kv_v_scale(orient, cp.N, axis, 3);
        *rho = std::sqrt((r - s) * (r + s));
        return 1;
    }
    if (data[3] == 0.0) {
        if (!kv_v_unit_min(data, axis, 3, 0.0)) return 0;
        kv_v_copy(q.base, c, 3);
        *rho = r;
        return 1;
    }
    double w[3];
    kv_v_diff(data, q.base, w, 3);
    const double d = kv_v_len(w, 3);
    if (!(d > r + tol) || !kv_v_unit_min(w, axis, 3, 0.0)) return 0;
    // The circle lies r^2 / d from the centre towards the eye.
    kv_v_add_scaled(q.base, r * r / d, axis, c, 3);
    *rho = r * std::sqrt((d - r) * (d + r)) / d;
    return 1;
}

// A whole cylinder (base B, unit axis A, radius r, normal o times the
// radial direction): the section plane as it is, unless it runs along the
// axis within tol of touching; along V the plane through the axis square
// to V's part across it, from the eye E the plane square to E's offset e
// from the axis, r^2 / |e| out from it.  The horizon's rulings run along
// N_cut x N with N_cut o times that part or offset, unit.  1, 0 when there
// is no closed form.
int cylinder_plane(const KV_XSS_QUADRIC& q, int orient, KV_ZD_PATCH_FN fn, const double* data,
                   double tol, CutPlane* cp)
{
    const double r = q.r0;
    if (fn == kv_zd_plane_fn) {
        if (!section_plane(data, cp)) return 0;
        const bool along = std::fabs(kv_v_dot(cp->N, q.axis, 3)) <= kv_sqrt_eps;
        return along && std::fabs(std::fabs(kv_v_difdot(q.base, cp->P, cp->N, 3)) - r) <= tol ? 0
                                                                                              : 1;
    }
    double e[3];
    if (data[3] == 0.0) {
        const double len = kv_v_len(data, 3);
        kv_v_sub_scaled(data, kv_v_dot(data, q.axis, 3), q.axis, e, 3);
        // A view along the axis: every point is on the horizon.
        if (!(kv_v_len(e, 3) > kv_sqrt_eps * len) || !kv_v_unit_min(e, cp->N, 3, 0.0)) return 0;
        kv_v_scale(orient, cp->N, cp->N, 3);
        kv_v_copy(q.base, cp->P, 3);
        return 1;
    }
    kv_v_diff(data, q.base, e, 3);
    kv_v_sub_scaled(e, kv_v_dot(e, q.axis, 3), q.axis, e, 3);
    const double d = kv_v_len(e, 3);
    if (!(d > r + tol) || !kv_v_unit_min(e, cp->N, 3, 0.0)) return 0;
    kv_v_add_scaled(q.base, r * r / d, cp->N, cp->P, 3);
    kv_v_scale(orient, cp->N, cp->N, 3);
    return 1;
}

}  // namespace

int kv_func_crvs_quad(KV_SURFACE* srf, KV_ZD_PATCH_FN fn, const void* data, double tol,
                      KV_CURVE** out, int max)
{
    if (!srf || !data || !out || max < 1 || (fn != kv_zd_plane_fn && fn != kv_zd_horizon_fn))
        return -1;
    const double* d = static_cast<const double*>(data);
    // A horizon's eye flag other than 0 or 1 weights the eye point.
    if (fn == kv_zd_horizon_fn && d[3] != 0.0 && d[3] != 1.0) return -1;
    const int form = kv_srf_form(srf);
    if (form != KV_SRF_SPHERE && form != KV_SRF_CYLINDER) return -1;
    const KV_XSS_QUADRIC q = kv_xss_quadric(srf);
    int st = 0;
    const void* rec = kv_srf_form_rec(srf, &st);
    if (!rec) return -1;
    if (q.kind == 2) {
        CutPlane cp;
        if (!cylinder_plane(q, static_cast<const KV_CYL_PROP*>(rec)->orient, fn, d, tol, &cp))
            return -1;
        return kv_x_plane_cut(srf, cp.P, cp.N, tol, out, max);
    }
    if (q.kind != 4) return -1;
    double c[3], axis[3], rho = 0.0;
    const int k =
        sphere_circle(q, static_cast<const KV_SPH_PROP*>(rec)->orient, fn, d, tol, c, axis, &rho);
    if (k != 1) return k == 2 ? 0 : -1;
    double w[3], u[3], x[3], S[3];
    kv_v_perp_frame(axis, w, u, x);
    kv_v_add_scaled(c, rho, u, S, 3);
    KV_CURVE* crv = kv_crv_circle_split(c, axis, rho, S, kTwoPiFuncQuad, nullptr);
    if (!crv) return -2;
    out[0] = crv;
    return 1;
}

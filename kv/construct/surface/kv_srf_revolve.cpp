// kv_srf_revolve.cpp: the tensor product of a 2-D unit-circle arc and a
// profile under the rotation rule, then a parametrisation by net lengths.
#include "kv/construct/surface/kv_srf_revolve.h"

#include <cmath>

#include "gk/gkmath.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Builds a surface of revolution by combining a planar unit-circle arc with a profile curve.
// kv_srf_revolve normalises the axis, gets the arc from revolve_arc, optionally refits it, and
// hands both curves to kv_srf_2bs_fn, which combines them through revolve_rule and kv_revolve_pt.
// The arc is a temporary owned here and is freed on the way out.
constexpr double kRevolvePi = 3.141592653589793;

void revolve_rule(void* data, const double* a, const double* b, double* S)
{
    kv_revolve_pt(static_cast<const KV_REVOLVE_REC*>(data), a, b, S);
}

// The 2-D unit-circle arc of the turn (degrees in), or null.
KV_SPLINE* revolve_arc(double a0, double a1)
{
    const double d = std::fabs(a1 - a0);
    const double e = kv_angle_tol;
    int st = 0;
    // Turns within the tolerance of 0 or 360 degrees, or larger than 360, skip this branch and
    // take the whole circle below.
    if (e < d && d < 360.0 - e) {
        const double r0 = a0 * kRevolvePi / 180.0, r1 = a1 * kRevolvePi / 180.0;
        double rm = 0.5 * (r0 + r1);
        // Moves the middle point to the opposite side when the angles descend: 270 to 90 gives 360
        // instead of 180, so the arc passes through angle 0.
        if (a0 > a1) rm += kRevolvePi;
        const double P1[2] = {std::cos(r0), std::sin(r0)};
        const double P2[2] = {std::cos(rm), std::sin(rm)};
        const double P3[2] = {std::cos(r1), std::sin(r1)};
        return kv_bs_arc_3pt(P1, P2, P3, 2, &st);
    }
    const double p[3][2] = {{1, 0}, {0, 1}, {-1, 0}};
    const bool back = a1 < a0;
    return kv_bs_circle_3pt(p[back ? 2 : 0], p[1], p[back ? 0 : 2], 2, &st);
}

}  // namespace

int kv_revolve_pt(const KV_REVOLVE_REC* rec, const double* cs, const double* X, double* out)
{
    double F[3], R[3], AR[3];
    const double h = kv_v_difdot(X, rec->O, rec->A, 3);
    kv_v_add_scaled(rec->O, h, rec->A, F, 3);
    kv_v_diff(X, F, R, 3);
    kv_v_cross(rec->A, R, AR);
    // Linear in cs, so it also serves arc control points off the unit circle. With O at the
    // origin, A = (0, 0, 1), X = (2, 0, 5) and cs = (0, 1), the result is (0, 2, 5).
    for (int c = 0; c < 3; ++c) out[c] = F[c] + cs[0] * R[c] + cs[1] * AR[c];
    return 0;
}

int kv_srf_revolve(KV_SPLINE* profile, const double* O, const double* A, double a0, double a1,
                   double tol, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!profile || !O || !A) return -1;
    KV_REVOLVE_REC rec;
    if (GK_UnitVector(3, A, rec.A) != 0) return -1;
    for (int c = 0; c < 3; ++c) rec.O[c] = O[c];
    if (tol < 0) tol = 0;
    KV_SPLINE* arc = revolve_arc(a0, a1);
    if (!arc) return -1;
    // The tolerance applies to the unit circle, so an arc error of 0.001 becomes 0.01 at radius
    // 10.
    if (tol > 0) {
        int err = 0;
        KV_SPLINE* fit = kv_bs_refit(arc, tol, &err);
        kv_delete(reinterpret_cast<KV_OB**>(&arc));
        if (!fit) return -1;
        arc = fit;
    }
    KV_SURFACE* srf = kv_srf_2bs_fn(arc, profile, revolve_rule, &rec);
    kv_delete(reinterpret_cast<KV_OB**>(&arc));
    if (srf) kv_srf_param_by_length(srf);
    *out = srf;
    return 0;
}

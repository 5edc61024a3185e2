// vrb_fixtures.h - inputs of the variable-radius blend tests: radius laws,
// planes meeting along a crease, the run's tolerances.
#pragma once

#include "gi/gi_vrb.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#include <array>
#include <cmath>
#include <vector>

namespace vrbfix {

using V3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

template <class T> inline void Drop(T** p)
{
    KV_OB* ob = *p;
    *p = nullptr;
    if (ob) kv_delete(&ob);
}

inline V3 Add(const V3& a, const V3& b, double s = 1)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}

// The law through the points (box set), straight for two.
inline KV_SPLINE* Law(int closed, std::vector<GI_RADIUSPT> pts)
{
    KV_SPLINE* law = GI_BuildRadiusLaw(closed, (int)pts.size(), pts.data());
    if (law) kv_bs_set_box(law);
    return law;
}

// The plane P00 + u X + v Y over [0, lu] x [0, lv].
inline KV_SURFACE* Plane(const V3& P00, const V3& X, const V3& Y, double lu, double lv)
{
    const V3 P10 = Add(P00, X, lu), P01 = Add(P00, Y, lv), P11 = Add(P10, Y, lv);
    return kv_srf_bilinear_4pt_kn(P00.data(), P10.data(), P11.data(), P01.data(), lu, lv);
}

struct TOLS {
    double eps, tol, angtol;
};

// What vrbe passes: the fine tolerance, half the coarse one and half the
// angle tolerance in radians.
inline TOLS Tolerances()
{
    TOLS t{};
    double coarse = 0, angle = 0;
    kv_get_tol_fine(&t.eps);
    kv_get_tol_coarse(&coarse);
    kv_get_angle_tol(&angle);
    t.tol = coarse / 2;
    t.angtol = angle * kPi / 180 / 2;
    return t;
}

// The planes along the crease x in [0, 10]: A = (u, v, 0) with normal +z,
// B = (u, v cos a, v sin a) at the interior angle a from A, both v in
// [v0, v1]; the spine runs along the crease in A's parameters, the face on
// its left, so that tube A starts at pi/2 and tube B at pi/2 - a.
struct CREASE {
    double angle;
    KV_SURFACE* A = nullptr;
    KV_SURFACE* B = nullptr;
    KV_SPLINE* spine = nullptr;
    V3 w;  // B's direction away from the crease
    CREASE(double degrees, double a0 = 0, double a1 = 5, double b0 = 0, double b1 = 5)
        : angle(degrees * kPi / 180)
    {
        w = {0, std::cos(angle), std::sin(angle)};
        A = Plane({0, a0, 0}, {1, 0, 0}, {0, 1, 0}, 10, a1 - a0);
        B = Plane(Add({0, 0, 0}, w, b0), {1, 0, 0}, w, 10, b1 - b0);
        const double p0[2] = {0, -a0}, p1[2] = {10, -a0};
        spine = kv_bs_line(p0, p1, 2);
    }
    ~CREASE()
    {
        Drop(&A);
        Drop(&B);
        Drop(&spine);
    }
    double AngleB() const { return kPi / 2 - angle; }
};

}  // namespace vrbfix

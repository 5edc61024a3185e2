// pole_fixtures.h: small vector helpers and apex-at-origin cones and
// planes for the tests of branches through poles.
#pragma once

#include <array>
#include <cmath>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace poletest {

using P3 = std::array<double, 3>;

inline double dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline P3 cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline P3 unit(const P3& a)
{
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
inline P3 comb(double s, const P3& a, double t, const P3& b)
{
    return {s * a[0] + t * b[0], s * a[1] + t * b[1], s * a[2] + t * b[2]};
}
inline P3 of(const double* p)
{
    return {p[0], p[1], p[2]};
}

// A surface freed with the fixture.
struct Srf {
    KV_SURFACE* s = nullptr;
    explicit Srf(KV_SURFACE* x) : s(x) {}
    ~Srf()
    {
        KV_OB* ob = s;
        if (ob) kv_delete(&ob);
    }
    Srf(const Srf&) = delete;
    Srf& operator=(const Srf&) = delete;
};

// A cone with its apex at the origin, unit axis a and half-angle t
// (degrees); the apex is side 3 (u minimum).
inline KV_SURFACE* cone(const P3& a, double t)
{
    const double O[3] = {0, 0, 0};
    int st = 0;
    return kv_srf_cone(O, a.data(), 0.0, std::tan(t * M_PI / 180.0), &st);
}

// The square [0, 4]^2 of the plane through the origin with normal n, the
// origin at (cu, cv); its span is cached.
inline KV_SURFACE* plane(const P3& n, double cu, double cv)
{
    double w[3], u[3], x[3];
    kv_v_perp_frame(n.data(), w, u, x);
    const P3 U = of(u), V = cross(n, U);
    const P3 P0 = comb(-cu, U, -cv, V);
    const P3 P1 = comb(1.0, P0, 4.0, U), P2 = comb(1.0, P0, 4.0, V);
    KV_SURFACE* s = kv_srf_plane_3pt(P0.data(), P1.data(), P2.data());
    kv_srf_find_span(cu, cv, s);
    return s;
}

}  // namespace poletest

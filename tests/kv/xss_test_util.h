// xss_test_util.h: 3-vectors for the analytic surface pair tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"

namespace xsst {

using P3 = std::array<double, 3>;

inline double dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline P3 sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline P3 add(const P3& a, const P3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline P3 scale(double s, const P3& a)
{
    return {s * a[0], s * a[1], s * a[2]};
}
inline P3 cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double len(const P3& a)
{
    return std::sqrt(dot(a, a));
}
inline double dist(const P3& a, const P3& b)
{
    return len(sub(a, b));
}
inline P3 unit(const P3& a)
{
    return scale(1.0 / len(a), a);
}

// The analytic surfaces of the pair tests: signed distance-like functions
// of the unbounded surfaces and the kernel's bounded ones.
struct Surf {
    int kind;  // 0 plane (p, n), 1 sphere (c, r), 2 cylinder (a, b, r), 3 cone (a, b, r0, r1)
    P3 a, b;
    double r0, r1;
    // Distance of X from the surface (unbounded).
    double f(const P3& X) const
    {
        switch (kind) {
        case 0: return dot(sub(X, a), unit(b));
        case 1: return len(sub(X, a)) - r0;
        case 2: return len(cross(sub(X, a), unit(sub(b, a)))) - r0;
        default: {
            const P3 w = unit(sub(b, a));
            const double L = len(sub(b, a)), h = dot(sub(X, a), w);
            const double rad = len(cross(sub(X, a), w));
            const double rr = r0 + (r1 - r0) * h / L;
            return (rad - std::fabs(rr)) * L / std::hypot(L, r1 - r0);  // both nappes
        }
        }
    }
    KV_SURFACE* make() const
    {
        int st = 0;
        switch (kind) {
        case 0: {
            // A 20 x 20 square about a, normal b.
            const P3 n = unit(b);
            P3 t = std::fabs(n[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
            const P3 e1 = unit(cross(n, t)), e2 = cross(n, e1);
            const P3 p0 = sub(sub(a, scale(10, e1)), scale(10, e2));
            const P3 p1 = add(p0, scale(20, e1)), p2 = add(p0, scale(20, e2));
            return kv_srf_plane_3pt(p0.data(), p1.data(), p2.data());
        }
        case 1: return kv_srf_sphere(a.data(), r0, &st);
        case 2: return kv_srf_cylinder(a.data(), b.data(), r0, &st);
        default: return kv_srf_cone(a.data(), b.data(), r0, r1, &st);
        }
    }
};
inline Surf plane(P3 p, P3 n)
{
    return {0, p, n, 0, 0};
}
inline Surf sphere(P3 c, double r)
{
    return {1, c, {}, r, 0};
}
inline Surf cyl(P3 a, P3 b, double r)
{
    return {2, a, b, r, 0};
}
inline Surf cone(P3 a, P3 b, double r0, double r1)
{
    return {3, a, b, r0, r1};
}

// A pair header over two surfaces it owns (released after it).
struct Pair {
    KV_XSS_3D_HEADER* h = nullptr;
    Pair(KV_SURFACE* a, KV_SURFACE* b, double ftol = 0.0)
    {
        h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
        h->srfA = a;
        h->srfB = b;
        h->ftol = ftol;
    }
    ~Pair()
    {
        // Whatever a driver left is valid by the header's own check.
        EXPECT_EQ(kv_check(h), 0);
        KV_OB* a = h->srfA;
        KV_OB* b = h->srfB;
        h->srfA = h->srfB = nullptr;
        KV_OB* ob = h;
        kv_delete(&ob);
        kv_delete(&a);
        kv_delete(&b);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    int npts() const { return h->x_pts ? h->x_pts->n : 0; }
    P3 pt(int i) const
    {
        KV_CPOINT* p = h->x_pts->cp1;
        while (i--) p = p->next;
        return {p->P[0], p->P[1], p->P[2]};
    }
};

struct Sample {
    P3 X, T;
    int crv, deg;  // curve of the list, degree of the member
};
// Points and tangents at per + 1 parameters of every member of every curve.
inline std::vector<Sample> samples(KV_CRVS_LIST* l, int per)
{
    std::vector<Sample> out;
    if (!l) return out;
    int k = 0;
    for (KV_CRVS* c = l->crvs0; c; c = c->next, ++k) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= per; ++i) {
                Sample s;
                kv_eval_crv_d1(t0 + (t1 - t0) * i / per, bs, s.X.data(), s.T.data());
                s.crv = k;
                s.deg = bs->m;
                out.push_back(s);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    return out;
}

}  // namespace xsst

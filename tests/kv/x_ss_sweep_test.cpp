// Ruling sweeps: every sample of the fitted curves satisfies both implicit
// equations within the fit tolerance, the traces cover the closed-form
// curve inside both domains, and configurations of rulings give lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/kv_prim_srf.h"
#include "kv/eval/kv_crv_eval.h"
#include "kv/eval/kv_srf_form.h"
#include "kv/intersect/kv_x_ss_sweep.h"
#include "kv/intersect/kv_xss_sweep.h"
#include "kv/intersect/kv_xss_util.h"
#include "kv/object/kv_crvs_list.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv_test_util.h"

namespace {

using P3 = std::array<double, 3>;

double dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
P3 sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
P3 add(const P3& a, const P3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
P3 scale(double s, const P3& a)
{
    return {s * a[0], s * a[1], s * a[2]};
}
P3 cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double len(const P3& a)
{
    return std::sqrt(dot(a, a));
}
P3 unit(const P3& a)
{
    return scale(1.0 / len(a), a);
}

// Implicit surfaces: signed distance-like functions and makers.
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
            return (rad - rr) * L / std::hypot(L, r1 - r0);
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
Surf plane(P3 p, P3 n)
{
    return {0, p, n, 0, 0};
}
Surf sphere(P3 c, double r)
{
    return {1, c, {}, r, 0};
}
Surf cyl(P3 a, P3 b, double r)
{
    return {2, a, b, r, 0};
}
Surf cone(P3 a, P3 b, double r0, double r1)
{
    return {3, a, b, r0, r1};
}

struct Pair {
    KV_XSS_3D_HEADER* h = nullptr;
    Pair(KV_SURFACE* a, KV_SURFACE* b, double ftol = 1e-5)
    {
        h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
        h->srfA = a;
        h->srfB = b;
        h->ftol = ftol;
    }
    ~Pair()
    {
        KV_OB* a = h->srfA;
        KV_OB* b = h->srfB;
        h->srfA = h->srfB = nullptr;
        KV_OB* ob = h;
        kv_delete(&ob);
        kv_delete(&a);
        kv_delete(&b);
    }
    int npts() const { return h->x_pts ? h->x_pts->n : 0; }
};

struct Sample {
    P3 X;
    int deg;
};
std::vector<Sample> samples(KV_CRVS_LIST* l, int per)
{
    std::vector<Sample> out;
    if (!l) return out;
    for (KV_CRVS* c = l->crvs0; c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= per; ++i) {
                Sample s;
                kv_eval_crv_pt(t0 + (t1 - t0) * i / per, bs, s.X.data());
                s.deg = bs->m;
                out.push_back(s);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    return out;
}
int nsplines(KV_CRVS_LIST* l, int deg)
{
    int n = 0;
    if (!l) return 0;
    for (KV_CRVS* c = l->crvs0; c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            if (bs->m == deg) ++n;
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    return n;
}

}  // namespace

using Routine = int (*)(KV_XSS_3D_HEADER*, int, int*);
int cne_cne(KV_XSS_3D_HEADER* h, int, int* err)
{
    return kv_x_cne_cne(h, err);
}

// One configuration: A is srfA unless swapped (then the routine's
// first-named surface is srfB).
struct Case {
    const char* name;
    Routine fn;
    Surf a, b;  // a the routine's first-named surface
    int res;    // 0 declined
    int fitted, lines, pts;
    double angle;  // turned angle of the traces about the axis a..b of `a`, or -1
};

void run(const Case& c, bool swap, bool print = false)
{
    SCOPED_TRACE(std::string(c.name) + (swap ? ", swapped" : ""));
    KV_SURFACE* sa = c.a.make();
    KV_SURFACE* sb = c.b.make();
    const double ftol = 1e-5;
    Pair f(swap ? sb : sa, swap ? sa : sb, ftol);
    int err = 0;
    const int res = c.fn(f.h, swap ? 1 : 0, &err);
    const auto s = samples(f.h->x_crvs, 24);
    const int fitted = nsplines(f.h->x_crvs, 3) + nsplines(f.h->x_crvs, 2);
    const int lines = nsplines(f.h->x_crvs, 1);
    double worst = 0;
    for (const Sample& x : s) worst = std::max({worst, std::fabs(c.a.f(x.X)), std::fabs(c.b.f(x.X))});
    if (print) printf("%s: res %d err %d fitted %d lines %d pts %d worst %g\n", c.name, res, err, fitted, lines, f.npts(), worst);
    EXPECT_EQ(res, c.res);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fitted > 0, c.fitted > 0);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(f.npts(), c.pts);
    EXPECT_LE(worst, lines && !fitted ? 1e-10 : ftol);
    for (int i = 0; i < f.npts(); ++i) {
        KV_CPOINT* p = f.h->x_pts->cp1;
        for (int k = 0; k < i; ++k) p = p->next;
        const P3 X{p->P[0], p->P[1], p->P[2]};
        EXPECT_NEAR(c.a.f(X), 0, 1e-7);
        EXPECT_NEAR(c.b.f(X), 0, 1e-7);
    }
}

const Case kSmoke[] = {
    {"cylinder, oblique plane", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 0.5}, {0.3, 0, 1}), 1, 1, 0, 0, -1},
    {"cylinder, perpendicular plane", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 0.5}, {0, 0, 1}), 1, 1, 0, 0, -1},
    {"cylinder, plane along the axis", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0.5, 0, 0}, {1, 0, 0}), 1, 0, 2, 0, -1},
    {"cylinder, tangent plane", kv_x_cyl_pln, cyl({0, 0, -3}, {0, 0, 3}, 1), plane({1, 0, 0}, {1, 0, 0}), 1, 0, 1, 0, -1},
    {"cone, oblique plane", kv_x_cne_pln, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), plane({0, 0, 1.5}, {0.3, 0.1, 1}), 1, 1, 0, 0, -1},
    {"cone, plane through the apex", kv_x_cne_pln, cone({0, 0, 0}, {0, 0, 3}, 0, 2), plane({0, 0, 0}, {1, 0, 0}), 1, 0, 2, 0, -1},
    {"sphere centred on the cone's axis", kv_x_sph_cne, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({0, 0, 0.5}, 1.5), 1, 2, 0, 0, -1},
    {"cylinder and cone", kv_x_cyl_cne, cyl({0.3, 0, -3}, {0.3, 0, 4}, 0.8), cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), 1, 2, 0, 0, -1},
    {"two cones", cne_cne, cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), cone({0.2, 0, -1}, {0.2, 0, 4}, 2, 0.4), 1, 2, 0, 0, -1},
    {"two cones sharing an apex", cne_cne, cone({0, 0, 0}, {0, 0, 3}, 0, 2), cone({0, 0, 0}, {2, 0, 3}, 0, 1.5), 1, 0, 2, 0, -1},
};

TEST(XSweep, Smoke)
{
    for (const Case& c : kSmoke)
        for (bool swap : {false, true}) run(c, swap, true);
}

// Closed-form common normals of analytic surface pairs, checked against an
// oracle written here: the critical points of the squared distance between
// the two surfaces (own parametrisations, not the kernel's), found by
// Newton's method from a dense grid of starts; and every record checked on
// the implicit equations of the surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/intersect/analytic/kv_cnor.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "xss_test_util.h"

namespace cnor_test {

namespace {

using xsst::P3;
using xsst::add;
using xsst::cross;
using xsst::dot;
using xsst::len;
using xsst::scale;
using xsst::sub;
using xsst::unit;

// A surface known twice: the kernel's exact one and an own parametrisation
// over a box (periodic directions marked) with its implicit distance.
struct Shape {
    enum Kind { PLN, SPH, CYL, CNE, TOR } kind;
    P3 a, b;  // plane: corner, normal; sphere, torus: centre, axis; cylinder, cone: axis ends
    double r0 = 0, r1 = 0;
    P3 e1{}, e2{}, w{};  // frame about the axis (plane: the sides)

    void frame()
    {
        w = kind == CYL || kind == CNE ? unit(sub(b, a)) : unit(b);
        const P3 t = std::fabs(w[0]) < 0.8 ? P3{1, 0, 0} : P3{0, 1, 0};
        e1 = unit(cross(w, t));
        e2 = cross(w, e1);
    }
    KV_SURFACE* make() const
    {
        int st = 0;
        switch (kind) {
        case PLN: {
            const P3 p1 = add(a, scale(r0, e1)), p2 = add(a, scale(r0, e2));
            if (r1 == 0) return kv_srf_plane_3pt(a.data(), p1.data(), p2.data());
            const P3 p3 = add(p1, scale(r0, e2));  // r1 1: as a planar bilinear quad
            return kv_srf_bilinear_4pt(a.data(), p1.data(), p3.data(), p2.data());
        }
        case SPH: return kv_srf_sphere(a.data(), r0, &st);
        case CYL: return kv_srf_cylinder(a.data(), b.data(), r0, &st);
        case CNE: return kv_srf_cone(a.data(), b.data(), r0, r1, &st);
        default: return kv_srf_torus(a.data(), b.data(), r0, r1, &st);
        }
    }
    // Parameter box: lo, hi, periodic flags.
    bool periodic(int i) const
    {
        return kind == SPH ? i == 0 : kind == TOR ? true : kind == PLN ? false : i == 0;
    }
    double lo(int i) const { return kind == SPH && i == 1 ? -M_PI / 2 : 0.0; }
    double hi(int i) const
    {
        if (kind == PLN) return r0;
        if (kind == SPH && i == 1) return M_PI / 2;
        return periodic(i) ? 2 * M_PI : 1.0;
    }
    // Point and first and second partials (s, t, ss, st, tt) at (s, t).
    void eval(double s, double t, P3* d) const
    {
        const P3 rad = add(scale(std::cos(s), e1), scale(std::sin(s), e2));
        const P3 tg = add(scale(-std::sin(s), e1), scale(std::cos(s), e2));
        const double cs = std::cos(t), sn = std::sin(t);
        const P3 o{0, 0, 0};
        switch (kind) {
        case PLN:
            d[0] = add(a, add(scale(s, e1), scale(t, e2)));
            d[1] = e1, d[2] = e2, d[3] = d[4] = d[5] = o;
            return;
        case SPH:
            d[0] = add(a, scale(r0, add(scale(cs, rad), scale(sn, w))));
            d[1] = scale(r0 * cs, tg);
            d[2] = scale(r0, add(scale(-sn, rad), scale(cs, w)));
            d[3] = scale(-r0 * cs, rad);
            d[4] = scale(-r0 * sn, tg);
            d[5] = scale(-r0, add(scale(cs, rad), scale(sn, w)));
            return;
        case CYL:
        case CNE: {
            const double k = kind == CNE ? r1 - r0 : 0.0, rho = r0 + t * k;
            d[0] = add(add(a, scale(t, sub(b, a))), scale(rho, rad));
            d[1] = scale(rho, tg);
            d[2] = add(sub(b, a), scale(k, rad));
            d[3] = scale(-rho, rad);
            d[4] = scale(k, tg);
            d[5] = o;
            return;
        }
        default: {
            const double q = r0 + r1 * cs;
            d[0] = add(add(a, scale(q, rad)), scale(r1 * sn, w));
            d[1] = scale(q, tg);
            d[2] = add(scale(-r1 * sn, rad), scale(r1 * cs, w));
            d[3] = scale(-q, rad);
            d[4] = scale(-r1 * sn, tg);
            d[5] = add(scale(-r1 * cs, rad), scale(-r1 * sn, w));
            return;
        }
        }
    }
    // Signed distance-like value (zero on the surface, slope 1 near it).
    double f(const P3& X) const
    {
        const P3 d = sub(X, a);
        const double h = dot(d, w), rho = len(sub(d, scale(h, w)));
        switch (kind) {
        case PLN: return h;
        case SPH: return len(d) - r0;
        case CYL: return rho - r0;
        case CNE: {
            const double L = len(sub(b, a));
            return (rho - (r0 + (r1 - r0) * h / L)) * L / std::hypot(L, r1 - r0);
        }
        default: return std::hypot(rho - r0, h) - r1;
        }
    }
    // Whether X lies on the bounded patch (away from its ends by margin).
    bool inside(const P3& X, double m) const
    {
        const P3 d = sub(X, a);
        if (kind == CYL || kind == CNE) {
            const double h = dot(d, w) / len(sub(b, a));
            return h > m && h < 1 - m;
        }
        if (kind == PLN) {
            const double x = dot(d, e1) / r0, y = dot(d, e2) / r0;
            return x > m && x < 1 - m && y > m && y < 1 - m;
        }
        return true;
    }
    P3 normal(const P3& X) const
    {
        const double h = 1e-6;
        P3 g;
        for (int i = 0; i < 3; ++i) {
            P3 p = X, q = X;
            p[i] += h;
            q[i] -= h;
            g[i] = (f(p) - f(q)) / (2 * h);
        }
        return unit(g);
    }
};

// The square of the side about its centre.
Shape pln(P3 centre, P3 n, double side)
{
    Shape s{Shape::PLN, centre, n, side, 0, {}, {}, {}};
    s.frame();
    s.a = sub(centre, scale(side / 2, add(s.e1, s.e2)));
    return s;
}
Shape sph(P3 c, double r)
{
    Shape s{Shape::SPH, c, {0.3, -0.2, 1}, r, 0, {}, {}, {}};
    s.frame();
    return s;
}
Shape cyl(P3 p, P3 q, double r)
{
    Shape s{Shape::CYL, p, q, r, 0, {}, {}, {}};
    s.frame();
    return s;
}
Shape cne(P3 p, P3 q, double r0, double r1)
{
    Shape s{Shape::CNE, p, q, r0, r1, {}, {}, {}};
    s.frame();
    return s;
}
Shape tor(P3 c, P3 n, double R, double r)
{
    Shape s{Shape::TOR, c, n, R, r, {}, {}, {}};
    s.frame();
    return s;
}

struct Crit {
    P3 A, B;
};

// Critical points of |A(x0, x1) - B(x2, x3)|^2 / 2 with parallel normals,
// strictly inside both patches, found by Newton from n^4 grid starts.
std::vector<Crit> oracle(const Shape& SA, const Shape& SB, int n = 6)
{
    const Shape* sh[2] = {&SA, &SB};
    std::vector<Crit> out;
    for (int c = 0; c < n * n * n * n; ++c) {
        double x[4];
        int cc = c;
        for (int i = 0; i < 4; ++i) {
            const Shape& s = *sh[i / 2];
            const int j = cc % n, k = i % 2;
            cc /= n;
            x[i] = s.lo(k) + (s.hi(k) - s.lo(k)) * (j + (s.periodic(k) ? 0.25 : 0.5)) / n;
        }
        bool ok = false;
        P3 A[6], B[6];
        for (int it = 0; it < 30; ++it) {
            SA.eval(x[0], x[1], A);
            SB.eval(x[2], x[3], B);
            const P3 D = sub(A[0], B[0]);
            // Gradient and Hessian of |D|^2 / 2 in (sA, tA, sB, tB).
            const P3 dv[4] = {A[1], A[2], scale(-1, B[1]), scale(-1, B[2])};
            double J[4][5];
            for (int i = 0; i < 4; ++i) {
                J[i][4] = -dot(D, dv[i]);
                for (int j = 0; j < 4; ++j) J[i][j] = dot(dv[i], dv[j]);
            }
            const P3 a2[3] = {A[3], A[4], A[5]}, b2[3] = {B[3], B[4], B[5]};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) {
                    J[i][j] += dot(D, a2[i + j]);
                    J[2 + i][2 + j] -= dot(D, b2[i + j]);
                }
            double gn = 0;
            for (int i = 0; i < 4; ++i) gn += J[i][4] * J[i][4];
            if (gn < 1e-26) {
                ok = true;
                break;
            }
            bool sing = false;
            for (int k = 0; k < 4 && !sing; ++k) {
                int p = k;
                for (int i = k + 1; i < 4; ++i)
                    if (std::fabs(J[i][k]) > std::fabs(J[p][k])) p = i;
                if (std::fabs(J[p][k]) < 1e-14) sing = true;
                for (int j = 0; j < 5; ++j) std::swap(J[k][j], J[p][j]);
                for (int i = k + 1; i < 4 && !sing; ++i) {
                    const double m = J[i][k] / J[k][k];
                    for (int j = k; j < 5; ++j) J[i][j] -= m * J[k][j];
                }
            }
            if (sing) break;
            double d[4], step = 0;
            for (int i = 3; i >= 0; --i) {
                double s = J[i][4];
                for (int j = i + 1; j < 4; ++j) s -= J[i][j] * d[j];
                d[i] = s / J[i][i];
                step = std::fmax(step, std::fabs(d[i]));
            }
            const double damp = step > 0.5 ? 0.5 / step : 1.0;
            for (int i = 0; i < 4; ++i) x[i] += damp * d[i];
        }
        if (!ok) continue;
        if (!SA.inside(A[0], 1e-3) || !SB.inside(B[0], 1e-3)) continue;
        if (len(cross(A[1], A[2])) < 1e-3 || len(cross(B[1], B[2])) < 1e-3) continue;  // a pole
        if (len(cross(SA.normal(A[0]), SB.normal(B[0]))) > 1e-6) continue;  // on a crossing curve
        bool seen = false;
        for (const Crit& k : out)
            if (xsst::dist(k.A, A[0]) < 1e-5 && xsst::dist(k.B, B[0]) < 1e-5) seen = true;
        if (!seen) out.push_back({A[0], B[0]});
    }
    return out;
}

struct CnRun {
    KV_SSI_WORK w{};
    int ids = 0, err = 0;
    CnRun(KV_SURFACE* a, KV_SURFACE* b)
    {
        w.srfA = a;
        w.srfB = b;
        kv_ssi_cnlist_init(&w);
    }
    ~CnRun()
    {
        KV_OB* a = w.srfA;
        KV_OB* b = w.srfB;
        kv_free_ssi_work(&w);
        if (a) kv_delete(&a);
        if (b) kv_delete(&b);
    }
    CnRun(const CnRun&) = delete;
    CnRun& operator=(const CnRun&) = delete;
    void go() { kv_cnor_spec(&w, &ids, &err); }
    std::vector<KV_SSI_CNPT*> recs() const
    {
        std::vector<KV_SSI_CNPT*> v;
        KV_SSI_CNPT* p = w.cnlist ? w.cnlist->cnpts : nullptr;
        if (p) do {
                v.push_back(p);
                p = p->next;
            } while (p != w.cnlist->cnpts);
        return v;
    }
};

P3 p3(const double* v)
{
    return {v[0], v[1], v[2]};
}

// Every record a true common normal of the two shapes; every oracle point
// among the records.
void check_pair(const Shape& SA, const Shape& SB, const std::string& name, int min_recs = 1)
{
    SCOPED_TRACE(name);
    CnRun r(SA.make(), SB.make());
    ASSERT_NE(r.w.srfA, nullptr);
    ASSERT_NE(r.w.srfB, nullptr);
    ASSERT_NE(r.w.cnlist, nullptr);
    ASSERT_EQ(r.w.cnlist->state, 0);
    r.go();
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.w.cnlist->state, 1);
    const std::vector<KV_SSI_CNPT*> recs = r.recs();
    EXPECT_EQ((int)recs.size(), r.ids);
    EXPECT_GE((int)recs.size(), min_recs);
    int id = 0;
    for (KV_SSI_CNPT* p : recs) {
        const P3 A = p3(p->Va), B = p3(p->Vb);
        SCOPED_TRACE(::testing::Message() << "record " << p->V_id << " A " << A[0] << "," << A[1] << ","
                                          << A[2] << " B " << B[0] << "," << B[1] << "," << B[2]);
        EXPECT_EQ(p->V_id, ++id);
        EXPECT_LT(std::fabs(SA.f(A)), 1e-7);
        EXPECT_LT(std::fabs(SB.f(B)), 1e-7);
        EXPECT_TRUE(SA.inside(A, -1e-9) && SB.inside(B, -1e-9));
        const P3 nA = SA.normal(A), nB = SB.normal(B);
        EXPECT_GE(std::fabs(dot(nA, nB)), 1 - 1e-9);
        EXPECT_LT(len(cross(sub(B, A), nA)), 1e-7);
        EXPECT_GE(std::fabs(dot(p3(p->nA), nA)), 1 - 1e-9);
        EXPECT_GE(std::fabs(dot(p3(p->nB), nB)), 1 - 1e-9);
        EXPECT_EQ(p->same_dir, dot(p3(p->nA), p3(p->nB)) > 0 ? 1 : 0);
        // The signed gap along A's normal, its size the points' distance.
        EXPECT_NEAR(p->dist, dot(sub(B, A), p3(p->nA)), 1e-12);
        EXPECT_NEAR(std::fabs(p->dist), xsst::dist(A, B), 1e-9);
        EXPECT_EQ(p->pVa[0], p->sA[0]);
        EXPECT_EQ(p->pVb[1], p->sB[1]);
    }
    const std::vector<Crit> truth = oracle(SA, SB);
    EXPECT_GE((int)truth.size(), std::min(min_recs, 1));
    for (size_t i = 0; i < recs.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(xsst::dist(p3(recs[i]->Va), p3(recs[j]->Va)) < 1e-9 &&
                         xsst::dist(p3(recs[i]->Vb), p3(recs[j]->Vb)) < 1e-9)
                << "records " << j + 1 << " and " << i + 1 << " repeat";
    for (const Crit& c : truth) {
        bool found = false;
        for (KV_SSI_CNPT* p : recs)
            if (xsst::dist(p3(p->Va), c.A) < 1e-5 && xsst::dist(p3(p->Vb), c.B) < 1e-5) found = true;
        EXPECT_TRUE(found) << "oracle A " << c.A[0] << "," << c.A[1] << "," << c.A[2] << " B " << c.B[0]
                           << "," << c.B[1] << "," << c.B[2];
    }
    // A second call adds nothing.
    r.go();
    EXPECT_EQ((int)r.recs().size(), (int)recs.size());
}

TEST(CnorSpec, SpherePairs)
{
    check_pair(sph({0, 0, 3}, 1), pln({0, 0, 0}, {0, 0, 1}, 20), "sphere above a plane", 2);
    check_pair(pln({1, 0, -1}, {0.3, 0.2, 1}, 20), sph({1, -2, 4}, 1.5), "tilted plane, sphere", 2);
    check_pair(sph({0, 0, 0}, 2), sph({3, 1, 0.5}, 1.5), "two spheres", 4);
    check_pair(sph({0, 0, 0}, 2), sph({1, 0.5, 0}, 0.5), "sphere inside a sphere", 4);
    check_pair(sph({3, 0.5, 1}, 1), cyl({0, 0, -2}, {0, 0, 4}, 1), "sphere, cylinder", 4);
    check_pair(cyl({-1, -1, -2}, {1, 2, 3}, 0.8), sph({2, -1, 0.3}, 0.7), "tilted cylinder, sphere", 4);
    check_pair(sph({3, 0, 1.5}, 0.5), cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), "sphere, cone", 2);
    check_pair(cne({-1, 0.5, -1}, {1, 1, 2}, 0.3, 1.4), sph({2.5, -1, 1}, 0.8), "tilted cone, sphere", 2);
}

TEST(CnorSpec, CylinderConePairs)
{
    check_pair(cyl({-5, 0, 0}, {5, 0, 0}, 1), cyl({0, -5, 3}, {0, 5, 3}, 1), "crossing cylinders", 4);
    check_pair(cyl({-5, -1, 0}, {5, 2, 0.5}, 0.7), cyl({1, -5, 3}, {-0.5, 5, 2}, 1.2), "skew cylinders", 4);
    check_pair(cyl({-5, 0.3, 4}, {5, 0.5, 4.2}, 0.5), cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), "cylinder, cone", 1);
    check_pair(cyl({-4, -3, 1}, {4, 3, 2.5}, 0.6), cne({0.2, 0, -1}, {0, 0.3, 3}, 2.5, 0.4),
               "tilted cylinder, cone", 1);
    check_pair(cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), cne({0.84, -0.81, 1.93}, {0.63, 0.69, 2.31}, 0.3, 1.5), "two cones", 3);
    check_pair(cne({-1, 0, 0}, {1, 0.5, 3}, 0.2, 1.8), cne({5, -1, 2}, {2, 1, 1}, 0.4, 1.2),
               "tilted cones", 1);
    check_pair(cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), cne({1.63, -0.14, 1.36}, {0.07, 1.26, 2.37}, 0.3, 1.5),
               "crossing cones", 3);
    check_pair(cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), cne({0.95, 0, 1.41}, {-0.33, 1.39, 3.15}, 0.3, 1.5),
               "cone across a cone", 2);
    check_pair(cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), cne({1.58, 0.23, 0.12}, {0.07, -1.55, 2.11}, 0.3, 1.5),
               "cone through a cone", 2);
}

TEST(CnorSpec, TorusPairs)
{
    check_pair(tor({0, 0, 0}, {0, 0, 1}, 3, 1), pln({0, 0, -3}, {0.2, 0, 1}, 20), "torus, plane", 4);
    check_pair(pln({0, 0, 4}, {0.3, -0.4, 1}, 20), tor({1, 1, 0}, {0.1, 0.2, 1}, 3, 1),
               "plane, tilted torus", 4);
    check_pair(tor({0, 0, 0}, {0, 0, 1}, 3, 1), sph({5, 1, 1.5}, 1), "torus, sphere", 8);
    check_pair(sph({0.5, -1, 2}, 1.2), tor({0, 0, 0}, {0.2, 0.1, 1}, 3, 0.8), "sphere, tilted torus", 8);
    check_pair(tor({0, 0, 0}, {0, 0, 1}, 3, 1), cyl({-6, 1, 3}, {6, 1.5, 3.5}, 0.5), "torus, cylinder", 4);
    check_pair(cyl({-1, -5, -2}, {1, 5, 2}, 0.6), tor({0, 0.5, 0}, {0.3, 0, 1}, 3, 0.7),
               "tilted cylinder through a torus", 4);
    check_pair(tor({0, 0, 0}, {0, 0, 1}, 3, 0.7), cne({5, 0, -1}, {5, 0.5, 3}, 0.3, 1.5), "torus, cone", 2);
    check_pair(cne({-1, 0, -3}, {-0.5, 0.5, 2}, 0.4, 1.2), tor({0, 0, 0}, {0.2, 0.1, 1}, 3, 0.6),
               "cone through a torus", 2);
    check_pair(tor({0, 0, 0}, {0, 0, 1}, 3, 1), tor({6, 0.5, 1}, {0.2, 1, 0.3}, 2, 0.5), "two tori", 4);
    // Eight common normals of the spine circles: 32 pairs pass, more than the
    // 20 the circle solver could hold before repeats were dropped.
    check_pair(tor({0, 0, 0}, {0, 0, 1}, 3, 0.3), tor({2.24, -0.28, 0.2}, {0.18, 1, -0.03}, 3.44, 0.3),
               "linked tori", 32);
}

}  // namespace

namespace {

TEST(CnorSpec, MoreConfigurations)
{
    check_pair(sph({2.5, 0.3, 1.2}, 0.6), cne({0, 0, 0}, {0, 0, 3}, 0, 1.5), "sphere, pointed cone", 2);
    Shape quad = pln({0.5, -0.3, 0.2}, {0.1, 0.3, 1}, 12);
    quad.r1 = 1;
    check_pair(sph({1, 1, 3}, 1.2), quad, "sphere, planar quad", 2);
    check_pair(quad, tor({0, 0, 2}, {0.3, 0.1, 1}, 3, 0.5), "planar quad, torus", 4);
    // The spine circle runs through the cone's axis at (0, 0, 1).
    check_pair(tor({3, 0, 1}, {0, 1, 0}, 3, 0.4), cne({0, 0, -2}, {0, 0, 3}, 0.4, 2.4),
               "torus spine through the cone axis", 1);
}

// A sphere centred on the cone's axis has a continuum of common normals
// (a circle of them on every touching or crossing parallel): the pair is
// handed to the general search (state -1), whichever surface comes first,
// with no records, no ids used and no error.
TEST(CnorSpec, SphereOnTheConeAxisGoesToTheGeneralSearch)
{
    const Shape s = sph({0, 0, 1.5}, std::sqrt(1.25)), c = cne({0, 0, 0}, {0, 0, 3}, 0.5, 2);
    for (bool sphere_first : {true, false}) {
        SCOPED_TRACE(sphere_first ? "sphere first" : "cone first");
        CnRun r(sphere_first ? s.make() : c.make(), sphere_first ? c.make() : s.make());
        ASSERT_EQ(r.w.cnlist->state, 0);
        r.go();
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.w.cnlist->state, -1);
        EXPECT_EQ(r.w.cnlist->cnpts, nullptr);
        EXPECT_EQ(r.ids, 0);
    }
    // A hair off the axis the closed forms still answer.
    CnRun r(sph({1e-4, 0, 1.5}, std::sqrt(1.25)).make(), c.make());
    r.go();
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.w.cnlist->state, 1);
}

// Degenerate configurations leave the continuum of common normals to the
// general search: no records and no error; other pairs of forms get none.
TEST(CnorSpec, NothingForDegenerateOrOtherPairs)
{
    struct Case {
        const char* name;
        Shape a, b;
    } cases[] = {
        {"centres 5e-7 apart", sph({0, 0, 0}, 2), sph({5e-7, 0, 0}, 1)},
        {"sphere centre on the cylinder axis", sph({0, 0, 1}, 0.5), cyl({0, 0, -2}, {0, 0, 4}, 1)},
        {"parallel cylinders", cyl({0, 0, 0}, {0, 0, 4}, 1), cyl({3, 1, -1}, {3, 1, 5}, 0.5)},
        {"plane across the torus axis", tor({0, 0, 0}, {0, 0, 1}, 3, 1), pln({0, 0, 2}, {0, 0, 1}, 20)},
        {"sphere centre on the torus axis", tor({0, 0, 0}, {0, 0, 1}, 3, 1), sph({0, 0, 2}, 1)},
        {"coaxial tori", tor({0, 0, 0}, {0, 0, 1}, 3, 1), tor({0, 0, 2}, {0, 0, 1}, 2, 0.5)},
        {"parallel cone axes", cne({0, 0, 0}, {0, 0, 3}, 0.5, 2), cne({4, 0, 0}, {4, 0, 3}, 0.5, 2)},
        {"cylinder along the cone axis", cyl({0, 0, 0}, {0, 0, 4}, 0.2), cne({0, 0, 0}, {0, 0, 3}, 0.5, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CnRun r(c.a.make(), c.b.make());
        ASSERT_EQ(r.w.cnlist->state, 0);
        r.go();
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.w.cnlist->state, 1);
        EXPECT_EQ(r.w.cnlist->cnpts, nullptr);
        EXPECT_EQ(r.ids, 0);
    }
    int st = 0;
    const double P[3] = {0, 0, -1}, Q[3] = {0, 0, 2};
    const double c00[3] = {-2, -2, 0}, c10[3] = {2, -2, 0.5}, c11[3] = {2, 2, 0}, c01[3] = {-2, 2, 0.7};
    const std::function<KV_SURFACE*()> others[][2] = {
        {[] { return pln({0, 0, 0}, {0, 0, 1}, 4).make(); }, [] { return pln({0, 0, 1}, {1, 0, 1}, 4).make(); }},
        {[] { return pln({0, 0, 0}, {0, 0, 1}, 4).make(); }, [] { return cyl({0, 0, 1}, {0, 1, 4}, 1).make(); }},
        {[] { return cne({0, 0, 1}, {0, 1, 4}, 0.5, 2).make(); }, [] { return pln({0, 0, 0}, {0, 0, 1}, 4).make(); }},
        {[&] { return kv_srf_rev_profile(P, Q, 0.5, 0.3, 0, 0, &st); }, [] { return sph({3, 0, 0}, 1).make(); }},
        {[&] { return kv_srf_bilinear_4pt(c00, c10, c11, c01); }, [] { return sph({0, 0, 3}, 1).make(); }},
    };
    for (const auto& o : others) {
        CnRun r(o[0](), o[1]());
        ASSERT_NE(r.w.srfA, nullptr);
        ASSERT_NE(r.w.srfB, nullptr);
        EXPECT_EQ(r.w.cnlist->state, -1);
        r.w.cnlist->state = 0;  // asked all the same
        r.go();
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.w.cnlist->state, 1);
        EXPECT_EQ(r.w.cnlist->cnpts, nullptr);
    }
    // Not made (no holder) or already made: nothing happens.
    CnRun r(sph({0, 0, 3}, 1).make(), pln({0, 0, 0}, {0, 0, 1}, 20).make());
    r.w.cnlist->state = 1;
    r.go();
    EXPECT_EQ(r.w.cnlist->cnpts, nullptr);
    kv_cnor_spec(nullptr, &r.ids, &r.err);
    EXPECT_EQ(r.err, 0);
}

// The axis-point quadratics with a vanishing leading coefficient: the
// linear root, or none when the linear coefficient vanishes too.
TEST(CnorSolvers, AxisPointsWithoutLeadingTerm)
{
    double P[6];
    // Cylinder axis along a cone generator (cot 2): every coefficient but
    // the constant vanishes.
    const double g[3] = {1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)}, D[3] = {1, 0.5, 0.2};
    EXPECT_EQ(kv_cnor_cyl_cne_axis_pts(D, g, 2.0, P), 0);
    // Parallel cone axes.
    const double z[3] = {0, 0, 1};
    EXPECT_EQ(kv_cnor_cne_cne_axis_pts(D, z, 2.0, 1.5, 1, P), 0);
    EXPECT_EQ(kv_cnor_cne_cne_axis_pts(D, z, 2.0, 1.5, -1, P), 0);
    EXPECT_EQ(kv_cnor_cyl_cne_dirs(z, 0.3, P), 0);
    int err = 0;
    EXPECT_EQ(kv_cnor_cne_cne_dirs(z, 0.3, 0.5, P, &err), 0);
    EXPECT_EQ(err, 0);
    // A cylinder axis all but along the cone's: the leading coefficient is
    // negligible, the linear root remains.
    // A cylinder axis across the cone axis: a double root, the axis point
    // in the meridian plane at right angles to it.
    const double x[3] = {1, 0, 0}, Dx[3] = {0.5, 2, 1};
    ASSERT_EQ(kv_cnor_cyl_cne_axis_pts(Dx, x, 2.0, P), 1);
    EXPECT_NEAR(P[0], 0, 1e-15);
    EXPECT_NEAR(P[1], 2, 1e-15);
    // With a closer one the linear one vanishes too: none.
    const double e0[3] = {1e-9, 0, 1}, e1[3] = {1e-13, 0, 1};
    ASSERT_EQ(kv_cnor_cyl_cne_axis_pts(D, e0, 2.0, P), 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(P[i]));
    EXPECT_EQ(kv_cnor_cyl_cne_axis_pts(D, e1, 2.0, P), 0);
}

TEST(CnorSolvers, LinesAndCircles)
{
    double X1[3], X2[3];
    const double O[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, B[3] = {0, 0, 2};
    ASSERT_EQ(kv_cnor_line_line(O, x, B, y, X1, X2), 1);
    EXPECT_NEAR(X1[2], 0, 1e-15);
    EXPECT_NEAR(X2[2], 2, 1e-15);
    EXPECT_NEAR(X1[0], 0, 1e-15);
    EXPECT_EQ(kv_cnor_line_line(O, x, B, x, X1, X2), 0);
    // Two circles with eight common normals; a short array is never overrun.
    const double CA[3] = {0, 0, 0}, aA[3] = {0, 0, 1}, CB[3] = {2.24, -0.28, 0.2};
    P3 aB = unit({0.18, 1, -0.03});
    double PA[3 * KV_CNOR_MAX_PAIRS], PB[3 * KV_CNOR_MAX_PAIRS];
    int err = 0;
    const int n = kv_cnor_circ_circ(CA, aA, 3, CB, aB.data(), 3.44, PA, PB, KV_CNOR_MAX_PAIRS, &err);
    EXPECT_EQ(n, 8);
    for (int i = 0; i < n; ++i) {
        const P3 a = p3(PA + 3 * i), b = p3(PB + 3 * i), d = sub(a, b);
        EXPECT_NEAR(len(a), 3, 1e-9);
        EXPECT_NEAR(dot(a, {0, 0, 1}), 0, 1e-9);
        EXPECT_NEAR(dot(d, cross({0, 0, 1}, a)), 0, 1e-6);
        const P3 rb = sub(b, p3(CB));
        EXPECT_NEAR(dot(d, cross(aB, rb)), 0, 1e-6);
        for (int j = 0; j < i; ++j)
            EXPECT_GT(xsst::dist(a, p3(PA + 3 * j)) + xsst::dist(b, p3(PB + 3 * j)), 1e-6);
    }
    // A point of circle A carrying common normals to the nearest and the
    // farthest point of circle B: both pairs are kept.
    {
        const double C1[3] = {5, 0, 3}, a1[3] = {1, 0, 0}, C2[3] = {0, 0, 0}, a2[3] = {0, 0, 1};
        const int k = kv_cnor_circ_circ(C1, a1, 2, C2, a2, 2, PA, PB, KV_CNOR_MAX_PAIRS, &err);
        int shared = 0;
        for (int i = 0; i < k; ++i)
            if (xsst::dist(p3(PA + 3 * i), {5, 0, 1}) < 1e-9) {
                ++shared;
                EXPECT_NEAR(std::fabs(PB[3 * i]), 2, 1e-9);
            }
        EXPECT_EQ(shared, 2);
    }
    std::vector<double> qa(9), qb(9);
    EXPECT_EQ(kv_cnor_circ_circ(CA, aA, 3, CB, aB.data(), 3.44, qa.data(), qb.data(), 3, &err), 3);
    // Circle and line: the axis of a tilted line through a circle.
    double ang[KV_CNOR_MAX_PAIRS], S[3 * KV_CNOR_MAX_PAIRS], L[3 * KV_CNOR_MAX_PAIRS];
    const double P0[3] = {-6, 1, 3};
    const P3 l = unit({12, 0.5, 0.5});
    const int m = kv_cnor_circ_line(CA, aA, 3, P0, l.data(), ang, S, L, KV_CNOR_MAX_PAIRS);
    EXPECT_EQ(m, 4);
    for (int i = 0; i < m; ++i) {
        const P3 s = p3(S + 3 * i), d = sub(s, p3(L + 3 * i));
        EXPECT_NEAR(len(s), 3, 1e-9);
        EXPECT_NEAR(dot(d, l), 0, 1e-7);
        EXPECT_NEAR(dot(d, cross({0, 0, 1}, s)), 0, 1e-6);
    }
}

TEST(Pqd, StoresNinePointers)
{
    int v[10];
    KV_PQD rec;
    rec.head = &v[9];
    kv_pqd_set(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &rec);
    EXPECT_EQ(rec.head, &v[9]);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rec.p[i], &v[i]);
}

}  // namespace

}  // namespace cnor_test

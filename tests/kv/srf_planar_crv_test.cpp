// The planar face bounded by a closed planar curve: area by the test's own
// Green sum over sampled p-curves, every boundary sample on the input
// curve, the normal against the curve's turning sense, and the codes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_srf_planar_crv.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv_test_util.h"

namespace srf_planar_crv_test {

using namespace kvtest;

namespace {

const double kPi = 3.14159265358979323846;
const double kS = std::sqrt(0.5);

// The rational circle of radius r about the origin in the plane spanned by
// unit a and b (parameter [0, 4], counter-clockwise about a x b).
KV_SPLINE* circle(double r, const double* c, const double* a, const double* b)
{
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double w[9] = {1, kS, 1, kS, 1, kS, 1, kS, 1};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        for (int k = 0; k < 3; ++k) pts.push_back(c[k] + r * (x[i] * a[k] + y[i] * b[k]));
        pts.push_back(w[i]);
    }
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1);
}

// A closed degree-1 polyline through the points (the first repeated last),
// knots from t0.
KV_SPLINE* polyline(const std::vector<std::vector<double>>& P, double t0 = 0)
{
    std::vector<double> knots, pts;
    for (size_t i = 0; i <= P.size(); ++i) {
        knots.push_back(t0 + i);
        pts.insert(pts.end(), P[i % P.size()].begin(), P[i % P.size()].end());
    }
    return make_spline(3, 1, knots, pts);
}

// The axis-aligned square of half side h about the origin at height z,
// counter-clockwise about +z (clockwise when cw).
std::vector<std::vector<double>> square(double h, double z, bool cw = false)
{
    std::vector<std::vector<double>> s{{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}};
    if (cw) std::swap(s[1], s[3]);
    return s;
}

struct Sampled {
    double area = 0;             // Green's sum in the plane coordinates
    double worst_on_curve = 0;   // largest distance from the expected curve
    int samples = 0;
};

// Green's sum over every boundary's p-curves, sampled densely; each sample
// taken to 3-D through the surface and measured by `off` (distance from
// the curve the face should be bounded by).  The surface's parameters are
// lengths along unit axes, so the parameter area is the face's area;
// |Su x Sv| = 1 is asserted.
Sampled sample_face(KV_FACE* f, const std::function<double(const double*)>& off)
{
    Sampled s;
    for (KV_BOUNDARY* b : ring(f->ob)) {
        for (KV_TEDGE* te : ring(b->te0)) {
            double d[2];
            EXPECT_EQ(kv_domain(te->pedge, d), 0);
            const int n = 400;
            double prev[2] = {0, 0};
            for (int k = 0; k <= n; ++k) {
                double uv[2], P[3], Su[3], Sv[3];
                EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / n, te->pedge, uv), 0);
                EXPECT_EQ(kv_eval2_1(uv[0], uv[1], f->srf, P, Su, Sv), 0);
                const double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                     Su[0] * Sv[1] - Su[1] * Sv[0]};
                EXPECT_NEAR(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 1.0, 1e-9);
                if (k > 0) s.area += 0.5 * (prev[0] * uv[1] - uv[0] * prev[1]);
                prev[0] = uv[0];
                prev[1] = uv[1];
                s.worst_on_curve = std::max(s.worst_on_curve, off(P));
                ++s.samples;
            }
        }
    }
    return s;
}

// The face's outward normal at its domain's start corner.
std::vector<double> face_normal(KV_FACE* f)
{
    double d[4], P[3], Su[3], Sv[3];
    EXPECT_EQ(kv_domain(f->srf, d), 0);
    EXPECT_EQ(kv_eval2_1(d[0], d[2], f->srf, P, Su, Sv), 0);
    std::vector<double> n{Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                          Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * (f->flipnorm ? -1 : 1);
    for (double& x : n) x /= l;
    return n;
}

}  // namespace

// Check mode on for the test, off after it.
struct SrfPlanarCrv : ::testing::Test {
    int was = 0;
    void SetUp() override
    {
        was = kv_check_mode();
        kv_check_mode_on();
    }
    void TearDown() override
    {
        if (!was) kv_check_mode_off();
    }
};

TEST_F(SrfPlanarCrv, FacesAreBoundedByTheirCurves)
{
    const double o[3] = {0, 0, 0}, c1[3] = {1, 1, 0}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    // A plane tilted about x by 30 degrees, lifted 2 and moved.
    const double c2[3] = {-1, 2, 2}, ty[3] = {0, std::sqrt(0.75), 0.5},
                 tn[3] = {0, -0.5, std::sqrt(0.75)};
    struct Case {
        const char* name;
        std::function<KV_OB*()> make;
        double area;
        std::function<double(const double*)> off;  // distance from the curve
        std::vector<double> normal;                 // opposes the turning sense
    };
    const auto on_circle = [](const double* c, const double* n, double r) {
        return [c, n, r](const double* P) {
            const double d[3] = {P[0] - c[0], P[1] - c[1], P[2] - c[2]};
            const double h = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
            const double q[3] = {d[0] - h * n[0], d[1] - h * n[1], d[2] - h * n[2]};
            return std::fabs(h) + std::fabs(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) - r);
        };
    };
    const double zn[3] = {0, 0, 1};
    const auto on_square = [](double h) {
        return [h](const double* P) {
            return std::fabs(P[2]) + std::fabs(std::max(std::fabs(P[0]), std::fabs(P[1])) - h);
        };
    };
    const Case cases[] = {
        {"circle r 2 as a spline", [&] { return (KV_OB*)circle(2, c1, ex, ey); }, 4 * kPi,
         on_circle(c1, zn, 2), {0, 0, -1}},
        {"circle r 2 as a curve", [&] { return (KV_OB*)kv_crv_from_bs(circle(2, c1, ex, ey)); },
         4 * kPi, on_circle(c1, zn, 2), {0, 0, -1}},
        {"circle r 0.5 in a tilted plane", [&] { return (KV_OB*)circle(0.5, c2, ex, ty); },
         0.25 * kPi, on_circle(c2, tn, 0.5), {0, 0.5, -std::sqrt(0.75)}},
        {"circle r 1 clockwise", [&] { return (KV_OB*)circle(1, o, ey, ex); }, kPi,
         on_circle(o, zn, 1), {0, 0, 1}},
        {"square side 2 with four kinks", [&] { return (KV_OB*)polyline(square(1, 0)); }, 4,
         on_square(1), {0, 0, -1}},
        {"square side 2 clockwise", [&] { return (KV_OB*)polyline(square(1, 0, true)); }, 4,
         on_square(1), {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held in(c.make());
        Held before(kv_copy(in.ob));
        KV_FACE* f = reinterpret_cast<KV_FACE*>(0x1);
        ASSERT_EQ(kv_srf_planar_crv(in.ob, &f), 0);
        ASSERT_TRUE(f);
        Held face(f);
        EXPECT_EQ(kv_type(f), KV_FACE_ID);
        EXPECT_EQ(kv_check(f), 0);
        EXPECT_EQ(kv_compare(in.ob, before.ob), 0);
        const Sampled s = sample_face(f, c.off);
        EXPECT_GT(s.samples, 400);
        EXPECT_NEAR(std::fabs(s.area), c.area, 1e-4 * c.area);
        EXPECT_GT(s.area, 0);  // the outer loop runs counter-clockwise
        EXPECT_LT(s.worst_on_curve, 1e-9);
        const std::vector<double> n = face_normal(f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.normal[k], 1e-12);
    }
}

TEST_F(SrfPlanarCrv, RefusalsCarryTheirCodes)
{
    const double c[3] = {0, 0, 0}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    struct Case {
        const char* name;
        std::function<KV_OB*()> make;
        int code;
    };
    const Case cases[] = {
        // A point is not curve-like.
        {"a point", [] { return (KV_OB*)make_point({1, 2, 3}); }, -3},
        {"an open line",
         [] { return (KV_OB*)make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0}); }, -4},
        {"a half circle",
         [&] {
             const double kw = std::sqrt(0.5);
             return (KV_OB*)make_spline(3, 2, {0, 0, 1, 1, 2, 2},
                                        {1, 0, 0, 1, kw, kw, 0, kw, 1, 0, 0, 1, -kw, kw, 0, kw,
                                         -1, 0, 0, 1},
                                        1);
         },
         -4},
        // Two loops do not convert to one connected curve: the face with a
        // hole is not made here.
        {"a square with a square hole",
         [] {
             KV_CURVE* crv = kv_crv_from_bs(polyline(square(2, 0)));
             kv_crv_add_bs(crv, polyline(square(1, 0, true), 4));
             return (KV_OB*)crv;
         },
         -3},
        {"a closed skew quadrilateral",
         [] { return (KV_OB*)polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}); }, -5},
        {"a closed polyline doubling back on a line",
         [] { return (KV_OB*)polyline({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}); }, -5},
        {"a circle", [&] { return (KV_OB*)circle(1, c, ex, ey); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Held in(k.make());
        ASSERT_TRUE(in.ob);
        Held before(kv_copy(in.ob));
        KV_FACE* f = reinterpret_cast<KV_FACE*>(0x1);
        EXPECT_EQ(kv_srf_planar_crv(in.ob, &f), k.code);
        Held face(f);
        EXPECT_EQ(f != nullptr, k.code == 0);
        EXPECT_EQ(kv_compare(in.ob, before.ob), 0);
    }
    Held circ((KV_OB*)circle(1, c, ex, ey));
    EXPECT_EQ(kv_srf_planar_crv(circ.ob, nullptr), -1);
    KV_FACE* f = reinterpret_cast<KV_FACE*>(0x1);
    EXPECT_EQ(kv_srf_planar_crv(nullptr, &f), -2);
    EXPECT_EQ(f, nullptr);
}

}  // namespace srf_planar_crv_test

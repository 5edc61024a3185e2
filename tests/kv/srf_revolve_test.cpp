// Surfaces of revolution checked against the closed form by dense sampling:
// every sample keeps its profile point's distance from the axis and height
// along it, and its angle runs from the start angle in the positive sense
// about the axis over exactly the sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/surface/kv_srf_revolve.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace srf_revolve_test {

using namespace kvtest;

namespace {

constexpr double kPi = 3.141592653589793;

// The segment (1, 0, 0) .. (1, 0, 2): a cylinder of radius 1 about z.
KV_SPLINE* segment() { return make_spline(3, 1, {0, 1}, {1, 0, 0, 1, 0, 2}); }

// The circle about (2, 0, 0) of radius 0.5 in the xz plane: a torus.
KV_SPLINE* tube_circle()
{
    const double P1[3] = {2.5, 0, 0}, P2[3] = {2, 0, 0.5}, P3[3] = {1.5, 0, 0};
    int st = 0;
    return kv_bs_circle_3pt(P1, P2, P3, 3, &st);
}

struct Sweep {
    const char* name;
    double a0, a1;
    double z_sign;     // the axis is (0, 0, z_sign)
    double start_deg;  // the angle about +z of the first u row
    double sweep_deg;  // signed about +z
};

// The angle of (x, y) about +z in degrees.
double angle_of(const double* P) { return std::atan2(P[1], P[0]) * 180.0 / kPi; }

double wrap180(double a)
{
    while (a > 180) a -= 360;
    while (a <= -180) a += 360;
    return a;
}

// Walks the surface on an n x n grid: the largest error of the implicit
// equation, and the unwrapped angle travelled along every v row (all rows
// must agree and every step must keep the sign of the sweep).
struct Walk {
    double implicit = 0;
    double start = 0, travelled = 0;
    bool monotone = true;
};

template <class F> Walk walk(KV_SURFACE* srf, F implicit, double sign, int n = 61)
{
    Walk w;
    double dom[4];
    EXPECT_EQ(kv_domain(reinterpret_cast<KV_OB*>(srf), dom), 0);
    for (int j = 0; j < n; ++j) {
        const double v = dom[1] + (dom[3] - dom[1]) * j / (n - 1);
        double total = 0, prev = 0;
        for (int i = 0; i < n; ++i) {
            const double u = dom[0] + (dom[2] - dom[0]) * i / (n - 1);
            double P[3];
            EXPECT_EQ(kv_eval2_0(u, v, reinterpret_cast<KV_OB*>(srf), P), 0);
            w.implicit = std::fmax(w.implicit, std::fabs(implicit(P)));
            const double a = angle_of(P);
            if (i == 0) {
                if (j == 0) w.start = a;
                EXPECT_NEAR(wrap180(a - w.start), 0, 1e-7) << "row " << j;
            } else {
                const double step = wrap180(a - prev);
                if (step * sign < -1e-9) w.monotone = false;
                total += step;
            }
            prev = a;
        }
        if (j == 0) w.travelled = total;
        EXPECT_NEAR(total, w.travelled, 1e-7) << "row " << j;
    }
    return w;
}

const Sweep kSweeps[] = {
    {"quarter", 0, 90, 1, 0, 90},
    {"none is full", 0, 0, 1, 0, 360},
    {"whole turn", 0, 360, 1, 0, 360},
    {"through zero", 350, 10, 1, -10, 20},
    {"backwards", 90, 0, 1, 90, 270},
    {"reversed full from (-1, 0)", 360, 0, 1, 180, -360},
    {"within the angle tolerance", 30, 30.3, 1, 0, 360},
    {"axis down", 0, 90, -1, 0, -90},
};

}  // namespace

TEST(SrfRevolve, CylinderSweepsMatchTheClosedForm)
{
    for (double tol : {0.0, 1e-4}) {
        for (const Sweep& s : kSweeps) {
            SCOPED_TRACE(std::string(s.name) + (tol > 0 ? " fitted" : " exact"));
            KV_SPLINE* prof = segment();
            const double O[3] = {0, 0, 0}, A[3] = {0, 0, 2 * s.z_sign};
            KV_SURFACE* srf = nullptr;
            ASSERT_EQ(kv_srf_revolve(prof, O, A, s.a0, s.a1, tol, &srf), 0);
            ASSERT_NE(srf, nullptr);
            const double lim = tol > 0 ? 2 * tol : 1e-12;
            double zmin = 1e9, zmax = -1e9;
            auto radius = [&](const double* P) {
                zmin = std::fmin(zmin, P[2]);
                zmax = std::fmax(zmax, P[2]);
                return std::hypot(P[0], P[1]) - 1.0;
            };
            const Walk w = walk(srf, radius, s.sweep_deg);
            EXPECT_LE(w.implicit, lim);
            EXPECT_NEAR(zmin, 0, 1e-12);
            EXPECT_NEAR(zmax, 2, 1e-12);
            EXPECT_NEAR(wrap180(w.start - s.start_deg), 0, tol > 0 ? 0.05 : 1e-9);
            EXPECT_NEAR(w.travelled, s.sweep_deg, tol > 0 ? 0.1 : 1e-9);
            EXPECT_TRUE(w.monotone);
            // Fitted arcs carry no weights; the exact surface is rational in u.
            EXPECT_EQ(srf->ratu != 0 || srf->ratv != 0, tol == 0);
            // Parametrised by net lengths: v runs over the column length 2.
            double dom[4];
            kv_domain(reinterpret_cast<KV_OB*>(srf), dom);
            EXPECT_NEAR(dom[0], 0, 1e-15);
            EXPECT_NEAR(dom[1], 0, 1e-15);
            EXPECT_NEAR(dom[3], 2, 1e-12);
            del(srf);
            del(prof);
        }
    }
}

TEST(SrfRevolve, TorusFromACircleProfile)
{
    struct Case {
        double a0, a1, sweep, tol;
    } cases[] = {{0, 360, 360, 0}, {-45, 45, 90, 0}, {0, 360, 360, 1e-5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a1 - c.a0);
        KV_SPLINE* prof = tube_circle();
        const double O[3] = {0, 0, 7}, A[3] = {0, 0, 1};
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(kv_srf_revolve(prof, O, A, c.a0, c.a1, c.tol, &srf), 0);
        ASSERT_NE(srf, nullptr);
        auto torus = [](const double* P) {
            const double r = std::hypot(P[0], P[1]) - 2.0;
            return std::sqrt(r * r + P[2] * P[2]) - 0.5;
        };
        const Walk w = walk(srf, torus, 1);
        // The refit bounds the unit circle; the torus reaches radius 2.5.
        EXPECT_LE(w.implicit, c.tol > 0 ? 3 * c.tol : 1e-12);
        EXPECT_NEAR(w.travelled, c.sweep, c.tol > 0 ? 0.01 : 1e-9);
        EXPECT_NEAR(wrap180(w.start - c.a0), 0, c.tol > 0 ? 0.01 : 1e-9);
        del(srf);
        del(prof);
    }
}

TEST(SrfRevolve, TurnsAPointAboutAnOffsetAxis)
{
    // X = (3, 1, 5) about the axis through (1, 1, 0) along +z: radius 2;
    // a quarter turn right-handed lands at (1, 3, 5).
    KV_REVOLVE_REC rec = {{1, 1, 0}, {0, 0, 1}};
    const double X[3] = {3, 1, 5}, cs[2] = {0, 1};
    double out[3];
    EXPECT_EQ(kv_revolve_pt(&rec, cs, X, out), 0);
    EXPECT_NEAR(out[0], 1, 1e-15);
    EXPECT_NEAR(out[1], 3, 1e-15);
    EXPECT_NEAR(out[2], 5, 1e-15);
    const double half[2] = {-1, 0};
    kv_revolve_pt(&rec, half, X, out);
    EXPECT_NEAR(out[0], -1, 1e-15);
    EXPECT_NEAR(out[1], 1, 1e-15);
}

TEST(SrfRevolve, BadInputsGiveMinusOne)
{
    KV_SPLINE* prof = segment();
    const double O[3] = {0, 0, 0}, A[3] = {0, 0, 1}, Z[3] = {0, 0, 0};
    KV_SURFACE* srf = reinterpret_cast<KV_SURFACE*>(&srf);
    struct Case {
        const char* name;
        KV_SPLINE* p;
        const double* o;
        const double* a;
        KV_SURFACE** out;
    } cases[] = {{"profile", nullptr, O, A, &srf},
                 {"axis point", prof, nullptr, A, &srf},
                 {"axis direction", prof, O, nullptr, &srf},
                 {"zero axis", prof, O, Z, &srf},
                 {"result", prof, O, A, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        srf = reinterpret_cast<KV_SURFACE*>(&srf);
        EXPECT_EQ(kv_srf_revolve(c.p, c.o, c.a, 0, 90, 0, c.out), -1);
        if (c.out) {
            EXPECT_EQ(srf, nullptr);
        }
    }
    // A negative tolerance is exact.
    ASSERT_EQ(kv_srf_revolve(prof, O, A, 0, 90, -1, &srf), 0);
    EXPECT_TRUE(srf->ratu != 0 || srf->ratv != 0);
    del(srf);
    del(prof);
}

}  // namespace srf_revolve_test

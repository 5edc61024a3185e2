// ss's reshaping on a bicubic with inner knots (domain not at 0) and on a
// rational cylinder patch: at the Greville rows inside the range the
// boundary point stays, the cross derivative is scaled by the profile and
// the iso-curve's curvature vector at the boundary stays; rows at or
// outside the range ends are unchanged at their Greville parameters.  The
// profile against its closed form; factor 1 and a range without rows give
// the surface back.
#include "gi/gi_pooch.h"

#include "gk/gkmath.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gi_pooch_test {

namespace {

constexpr double kPiPooch = 3.14159265358979323846;

struct SRF {
    std::vector<double> ku, kv, cv;
    int ou, ov, nu, nv, rat;
};

KV_SURFACE* Make(SRF& s)
{
    GK_NURBSRF g{};
    g.dim = 3;
    g.is_rat = s.rat;
    g.order[0] = s.ou;
    g.order[1] = s.ov;
    g.cv_count[0] = s.nu;
    g.cv_count[1] = s.nv;
    g.knot[0] = s.ku.data();
    g.knot[1] = s.kv.data();
    g.cv = s.cv.data();
    KV_SURFACE* out = nullptr;
    EXPECT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&g, &out), 0);
    return out;
}

// Bicubic, u on [0, 3] with inner knots 1 and 2.5, v on [1, 4] with 2.
SRF Bicubic()
{
    SRF s{{0, 0, 0, 1, 2.5, 3, 3, 3}, {1, 1, 1, 2, 4, 4, 4}, {}, 4, 4, 6, 5, 0};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) {
            s.cv.push_back(i + 0.1 * j * j);
            s.cv.push_back(j + 0.2 * std::sin(i));
            s.cv.push_back(0.3 * i * j - 0.1 * j * j);
        }
    return s;
}

// A quarter of the cylinder x^2 + y^2 = 1: u along z (cubic, z = u), v the
// rational quadratic arc.
SRF Cylinder()
{
    SRF s{{0, 0, 0, 1, 2, 3, 3, 3}, {0, 0, 1, 1}, {}, 4, 3, 6, 3, 1};
    const double zs[6] = {0, 1.0 / 3, 1, 2, 8.0 / 3, 3};
    const double arc[3][3] = {{1, 0, 1}, {1, 1, std::sqrt(0.5)}, {0, 1, 1}};
    for (double z : zs)
        for (const auto& a : arc) {
            const double w = a[2];
            s.cv.insert(s.cv.end(), {a[0] * w, a[1] * w, z * w, w});
        }
    return s;
}

std::vector<double> Greville(const std::vector<double>& k, int order, int n)
{
    std::vector<double> g;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < order - 1; ++j) s += k[(size_t)(i + j)];
        g.push_back(s / (order - 1));
    }
    return g;
}

struct JET {
    double P[3], D[3], K[3];
};

// Point, cross derivative and curvature vector of the cross iso-curve at
// (x along the boundary, the boundary of side).
JET Cross(KV_SURFACE* s, int side, double x)
{
    double d[4];
    EXPECT_EQ(kv_domain(s, d), 0);
    const double u = side < 2 ? x : (side == 2 ? d[0] : d[2]);
    const double v = side < 2 ? (side == 0 ? d[1] : d[3]) : x;
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    EXPECT_GE(kv_eval2_2(u, v, s, P, Su, Sv, Suu, Suv, Svv), 0);
    JET j{};
    for (int k = 0; k < 3; ++k) {
        j.P[k] = P[k];
        j.D[k] = side < 2 ? Sv[k] : Su[k];
    }
    EXPECT_EQ(GK_EvCurvature(3, j.D, side < 2 ? Svv : Suu, nullptr, j.K), 0);
    return j;
}

// The largest gap between the two surfaces along the iso-line at x across
// the boundary of side.
double IsoGap(KV_SURFACE* a, KV_SURFACE* b, int side, double x)
{
    double d[4];
    EXPECT_EQ(kv_domain(a, d), 0);
    double w = 0;
    for (int i = 0; i <= 20; ++i) {
        const double c = side < 2 ? d[1] + (d[3] - d[1]) * i / 20 : d[0] + (d[2] - d[0]) * i / 20;
        const double u = side < 2 ? x : c, v = side < 2 ? c : x;
        double P[3], Q[3];
        EXPECT_GE(kv_eval2_0(u, v, a, P), 0);
        EXPECT_GE(kv_eval2_0(u, v, b, Q), 0);
        for (int k = 0; k < 3; ++k) w = std::max(w, std::fabs(P[k] - Q[k]));
    }
    return w;
}

void Delete(KV_SURFACE* s)
{
    KV_OB* o = s;
    kv_delete(&o);
}

class PoochTest : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

TEST(PoochProfile, OneAtTheEndsFactorInTheMiddle)
{
    struct CASE {
        double x, a, b, p, f;
    };
    const CASE cases[] = {
        {2, 2, 6, 3, 1},  {6, 2, 6, 3, 1}, {4, 2, 6, 3, 3},
        {3, 2, 6, 3, 2},  // a quarter of the way: (1 - cos(pi / 2)) / 2 = 1 / 2
        {3, 2, 6, 0.5, 0.75},
    };
    for (const CASE& c : cases) EXPECT_NEAR(GI_PoochFactorAt(c.x, c.a, c.b, c.p), c.f, 1e-15) << c.x;
}

// Spreads compared relative to the domain lengths (ties take v), the
// boundary by the domain's middle, also for a domain away from 0.
TEST(PoochRange, SpreadsAndBoundaries)
{
    struct CASE {
        double A[2], B[2], d[4];
        double range[2];
        int side;
    };
    const CASE cases[] = {
        {{1, 0.2}, {3, 0.3}, {0, 0, 4, 2}, {1, 3}, 0},
        {{3, 1.9}, {1, 1.7}, {0, 0, 4, 2}, {1, 3}, 1},
        {{2, 0.5}, {4, 1.0}, {0, 0, 4, 1}, {0.5, 1.0}, 3},  // 2/4 = 0.5/1: a tie, v
        {{0.1, 0.5}, {0.3, 1.5}, {0, 0, 4, 2}, {0.5, 1.5}, 2},
        // Domain [10, 11] in v: the mean 10.6 lies above the middle.
        {{1, 10.5}, {3, 10.7}, {0, 10, 4, 11}, {1, 3}, 1},
        {{1, 10.3}, {3, 10.4}, {0, 10, 4, 11}, {1, 3}, 0},
    };
    for (const CASE& c : cases) {
        double range[2];
        int side = -1;
        GI_PoochRange(c.A, c.B, c.d, range, &side);
        EXPECT_EQ(side, c.side) << c.A[0] << " " << c.A[1];
        EXPECT_DOUBLE_EQ(range[0], c.range[0]);
        EXPECT_DOUBLE_EQ(range[1], c.range[1]);
    }
}

struct RESHAPECASE {
    bool cylinder;
    int side;
    double a, b, factor;
};

TEST_F(PoochTest, RowsInsideTheRangeScaleTheirLegAndKeepCurvature)
{
    const RESHAPECASE cases[] = {
        {false, 0, 0.5, 2.5, 2.0},   {false, 1, 0.5, 2.5, 2.0},     {false, 2, 1.2, 3.5, 2.0},
        {false, 3, 1.2, 3.5, 0.5},   {false, 0, 1.0 / 3, 3.0, 2.0},  // rows at a and b kept
        {true, 0, 0.2, 2.9, 2.0},    {true, 1, 0.2, 2.9, 1.7},
    };
    for (const RESHAPECASE& c : cases) {
        SRF def = c.cylinder ? Cylinder() : Bicubic();
        KV_SURFACE* s = Make(def);
        ASSERT_NE(s, nullptr);
        const double range[2] = {c.a, c.b};
        KV_SURFACE* out = nullptr;
        ASSERT_EQ(GI_PoochReshape(s, range, c.side, c.factor, &out), 0) << c.side;
        ASSERT_NE(out, nullptr);
        const std::vector<double> g =
            c.side < 2 ? Greville(def.ku, def.ou, def.nu) : Greville(def.kv, def.ov, def.nv);
        int inside = 0;
        for (double x : g) {
            if (c.a < x && x < c.b) {
                ++inside;
                const JET o = Cross(s, c.side, x), n = Cross(out, c.side, x);
                const double s01 = (x - c.a) / (c.b - c.a);
                const double f = 1 + (c.factor - 1) * (1 - std::cos(2 * kPiPooch * s01)) / 2;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(n.P[k], o.P[k], 1e-9) << "boundary point, side " << c.side << " x " << x;
                    EXPECT_NEAR(n.D[k], f * o.D[k], 1e-9) << "leg, side " << c.side << " x " << x;
                    EXPECT_NEAR(n.K[k], o.K[k], 1e-9) << "curvature, side " << c.side << " x " << x;
                }
                if (c.cylinder) {
                    // The circle's own curvature: towards the axis, radius 1.
                    const double r = std::hypot(o.P[0], o.P[1]);
                    EXPECT_NEAR(n.K[0], -o.P[0] / r, 1e-9);
                    EXPECT_NEAR(n.K[1], -o.P[1] / r, 1e-9);
                }
            } else {
                EXPECT_LT(IsoGap(s, out, c.side, x), 1e-12) << "row at " << x << " side " << c.side;
            }
        }
        EXPECT_GT(inside, 0);
        Delete(out);
        Delete(s);
    }
}

// Factor 1, or a range between two Greville parameters, refits the rows
// unchanged: the same surface.
TEST_F(PoochTest, NoChangeGivesTheSameSurface)
{
    const RESHAPECASE cases[] = {{false, 0, 0.2, 2.9, 1.0}, {true, 1, 0.1, 2.9, 1.0},
                                 {false, 0, 1.5, 2.0, 3.0}};
    for (const RESHAPECASE& c : cases) {
        SRF def = c.cylinder ? Cylinder() : Bicubic();
        KV_SURFACE* s = Make(def);
        const double range[2] = {c.a, c.b};
        KV_SURFACE* out = nullptr;
        ASSERT_EQ(GI_PoochReshape(s, range, c.side, c.factor, &out), 0);
        double d[4];
        ASSERT_EQ(kv_domain(s, d), 0);
        for (int i = 0; i <= 12; ++i)
            EXPECT_LT(IsoGap(s, out, 0, d[0] + (d[2] - d[0]) * i / 12), 1e-12) << i;
        Delete(out);
        Delete(s);
    }
}

TEST_F(PoochTest, BadArgumentsAddNothing)
{
    SRF def = Bicubic();
    KV_SURFACE* s = Make(def);
    const double range[2] = {0.5, 2.5};
    KV_SURFACE* out = nullptr;
    for (double f : {0.0, -1.0}) EXPECT_EQ(GI_PoochReshape(s, range, 0, f, &out), -1) << f;
    EXPECT_EQ(GI_PoochReshape(s, range, 4, 2.0, &out), -1);
    EXPECT_EQ(out, nullptr);
    Delete(s);
}

}  // namespace

}  // namespace gi_pooch_test

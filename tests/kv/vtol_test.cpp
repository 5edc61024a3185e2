// Tolerance predicates at their boundaries, plane normals and the
// parallelogram proximity test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/kv_vtol.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace vtol_test {

namespace {

using V = std::vector<double>;

double up(double x)
{
    return std::nextafter(x, INFINITY);
}

// Each row: a predicate, two vectors and a bound; the first of each pair
// sits exactly on the bound (which counts as within), the second one ulp
// beyond it.  All values are exact binary fractions.
TEST(Predicates, BoundaryTable)
{
    struct Case {
        const char* name;
        int (*fn)(const double*, const double*, double, int);
        V a, b;
        double x;
        int expected;
    } cases[] = {
        {"same_dist at x", kv_v_same_dist, {0, 0, 0}, {0.375, 0.5, 0}, 0.625, 1},
        {"same_dist beyond", kv_v_same_dist, {0, 0, 0}, {0.375, up(0.5), 0}, 0.625, 0},
        {"same_dist at 1e-6", kv_v_same_dist, {0, 0, 0}, {1e-6, 0, 0}, 1e-6, 1},
        {"same_dist diagonal beyond 1e-6", kv_v_same_dist, {0, 0, 0}, {1e-6, 1e-6, 0}, 1e-6, 0},
        {"same_dist2 at x", kv_v_same_dist2, {1, 1}, {1.5, 1.5}, 0.5, 1},
        {"same_dist2 beyond", kv_v_same_dist2, {1, 1}, {1.5, up(1.5)}, 0.5, 0},
        {"same_dist2 points 0.0009 apart", kv_v_same_dist2, {0, 0, 0}, {0.0009, 0, 0}, 1e-6, 1},
        {"same_coord at x", kv_v_same_coord, {0, 0, 0}, {0.5, 0.25, 0.25}, 1.0, 1},
        {"same_coord beyond", kv_v_same_coord, {0, 0, 0}, {0, 0, up(1.0)}, 1.0, 0},
        {"same_coord is the L1 sum", kv_v_same_coord, {0, 0, 0}, {0.6, 0.6, 0}, 1.0, 0},
        {"n = 0 always coincides", kv_v_same_dist, {}, {}, 0.0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.a.data(), c.b.data(), c.x, static_cast<int>(c.a.size())), c.expected)
            << c.name;
}

TEST(Predicates, ZeroTests)
{
    struct Case {
        const char* name;
        int (*fn)(const double*, double, int);
        V v;
        double x;
        int expected;
    } cases[] = {
        {"zero_tol at x", kv_v_zero_tol, {0.375, -0.5}, 0.625, 1},
        {"zero_tol beyond", kv_v_zero_tol, {0.375, up(0.5)}, 0.625, 0},
        {"zero_tol2 at x", kv_v_zero_tol2, {0.5, 0.5}, 0.5, 1},
        {"zero_tol2 beyond", kv_v_zero_tol2, {0.5, up(0.5)}, 0.5, 0},
        {"zero_l1 at x", kv_v_zero_l1, {-0.25, 0.75}, 1.0, 1},
        {"zero_l1 beyond", kv_v_zero_l1, {0, -up(1.0)}, 1.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.v.data(), c.x, static_cast<int>(c.v.size())), c.expected) << c.name;
}

TEST(Predicates, SameRelative)
{
    // Small vectors compare against the floor n^2: |a - b|^2 <= 9 eps in 3-D.
    const double d = 3.0 * std::ldexp(1.0, -26);  // d^2 = 9 * 2^-52 exactly
    const V zero = {0, 0, 0}, at = {d, 0, 0}, beyond = {up(d), 0, 0};
    EXPECT_EQ(kv_v_same_rel(zero.data(), at.data(), 3), 1);
    EXPECT_EQ(kv_v_same_rel(zero.data(), beyond.data(), 3), 0);
    const V a = {1e-3, 0, 0}, b = {1e-3 + 1e-9, 0, 0};
    EXPECT_EQ(kv_v_same_rel(a.data(), b.data(), 3), 1);
    // Large vectors compare relative to their size: about 2e-8 relative
    // difference in length is the edge.
    const V big = {1e6, 0, 0}, big_close = {1e6 + 1e-3, 0, 0}, big_far = {1e6 + 0.1, 0, 0};
    EXPECT_EQ(kv_v_same_rel(big.data(), big_close.data(), 3), 1);
    EXPECT_EQ(kv_v_same_rel(big.data(), big_far.data(), 3), 0);
}

TEST(Predicates, AngleClasses)
{
    const double x = 1e-4;
    auto dir = [](double cosine) { return V{cosine, std::sqrt(1 - cosine * cosine), 0}; };
    const V e = {1, 0, 0};
    struct Case {
        V p, q;
        int expected;
    } cases[] = {
        {e, dir(1 - 0.99 * x), 1},  {e, dir(1 - 1.01 * x), 0},     {e, dir(-1 + 0.99 * x), -1},
        {e, dir(-1 + 1.01 * x), 0}, {{1, 0, 0}, {-2, 0, 0}, -1},   {{0, 0, 0}, {0, 0, 0}, 3},
        {{1, 0, 0}, {0, 0, 0}, 2},  {{1e-17, 0, 0}, {0, 1, 0}, 3}, {{0, 1, 0}, {1e-17, 0, 0}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv_v_angle_class(c.p.data(), c.q.data(), x, 3), c.expected) << c.q[0];
    // The tolerance form: half the squared sine of the angle tolerance.
    const double h = 0.5 * kv_sin2_angle_tol;
    const V in = dir(1 - 0.99 * h), out = dir(1 - 1.01 * h);
    EXPECT_EQ(kv_v_angle_class_tol(e.data(), in.data(), 3), 1);
    EXPECT_EQ(kv_v_angle_class_tol(e.data(), out.data(), 3), 0);
}

TEST(Normals, ThreePoints)
{
    V N(3);
    const V o = {0, 0, 0}, a = {1, 0, 0}, b = {2, 0, 0}, y = {0, 1, 0};
    // (A - B) x (C - B): A = y, B = o, C = a gives y x x = -z.
    EXPECT_EQ(kv_normal_3pt3(y.data(), o.data(), a.data(), N.data()), 0);
    EXPECT_EQ(N, (V{0, 0, -1}));
    EXPECT_EQ(kv_normal_3pt(a.data(), o.data(), y.data(), 3, N.data()), 0);
    EXPECT_EQ(N, (V{0, 0, 1}));
    // Collinear: a unit normal across the line.
    EXPECT_EQ(kv_normal_3pt(o.data(), a.data(), b.data(), 3, N.data()), 1);
    EXPECT_NEAR(kv_v_len(N.data(), 3), 1.0, 1e-15);
    EXPECT_NEAR(N[0], 0.0, 1e-15);
    // Coincident: (0, 0, 1).
    EXPECT_EQ(kv_normal_3pt(a.data(), a.data(), a.data(), 3, N.data()), 1);
    EXPECT_EQ(N, (V{0, 0, 1}));
    // Collinear along z: perpendicular to z.
    const V z1 = {0, 0, 1}, z2 = {0, 0, 3};
    EXPECT_EQ(kv_normal_3pt(o.data(), z1.data(), z2.data(), 3, N.data()), 1);
    EXPECT_NEAR(N[2], 0.0, 1e-15);
    EXPECT_NEAR(kv_v_len(N.data(), 3), 1.0, 1e-15);
    // 2-D: the turn direction picks +z or -z.
    const V p01 = {0, 1}, p00 = {0, 0}, p10 = {1, 0}, p20 = {2, 0};
    EXPECT_EQ(kv_normal_3pt(p01.data(), p00.data(), p10.data(), 2, N.data()), 0);
    EXPECT_EQ(N, (V{0, 0, -1}));
    EXPECT_EQ(kv_normal_3pt(p10.data(), p00.data(), p01.data(), 2, N.data()), 0);
    EXPECT_EQ(N, (V{0, 0, 1}));
    EXPECT_EQ(kv_normal_3pt(p00.data(), p10.data(), p20.data(), 2, N.data()), 1);
}

TEST(Parallelograms, Proximity)
{
    const V o = {0, 0, 0}, ex = {1, 0, 0}, ey = {0, 1, 0}, ez = {0, 0, 1};
    const V up2 = {0, 0, 2}, beside = {1.5, 0, 0}, cross_corner = {0.5, 0.5, -0.5};
    auto near = [&](const V& Q, const V& S, const V& T, const V& K, double x) {
        return kv_pgram_pgram_near(o.data(), ex.data(), ey.data(), 1, 1, ez.data(), Q.data(),
                                   S.data(), T.data(), 1, 1, K.data(), x);
    };
    EXPECT_EQ(near(up2, ex, ey, ez, 1.0), 0);  // parallel planes 2 apart
    EXPECT_EQ(near(up2, ex, ey, ez, 2.0), 1);
    EXPECT_EQ(near(cross_corner, ex, ez, ey, 0.0), 1);  // crossing squares
    EXPECT_EQ(near(beside, ex, ey, ez, 0.5), 1);        // a gap of exactly 0.5
    EXPECT_EQ(near(beside, ex, ey, ez, 0.49), 0);
    // Skew and far: rejected by the centre-line test alone.
    const V far = {10, 10, 10};
    EXPECT_EQ(near(far, ey, ez, ex, 1.0), 0);
}

}  // namespace

}  // namespace vtol_test

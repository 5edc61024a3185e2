// n-vector arithmetic, unit vectors, frames and rational blends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace vec_test {

namespace {

using V = std::vector<double>;

TEST(Vec, ScalarResults)
{
    const V a = {1, -2, 2}, b = {4, 2, -1}, c = {0, 1, 0};
    // The difference a - b is (-3, -4, 3), which gives the squares 9 + 16 + 9 here and the
    // absolute sum 3 + 4 + 3 below.
    EXPECT_DOUBLE_EQ(kv_v_dist(a.data(), b.data(), 3), std::sqrt(9 + 16 + 9));
    EXPECT_DOUBLE_EQ(kv_v_dist2(a.data(), b.data(), 3), 34);
    EXPECT_DOUBLE_EQ(kv_v_dist_l1(a.data(), b.data(), 3), 3 + 4 + 3);
    EXPECT_DOUBLE_EQ(kv_v_dot(a.data(), b.data(), 3), 4 - 4 - 2);
    // This is (a - b) . c; c picks out the y coordinate, so the result is -2 - 2 = -4.
    EXPECT_DOUBLE_EQ(kv_v_difdot(a.data(), b.data(), c.data(), 3), -4);
    EXPECT_DOUBLE_EQ(kv_v_len(a.data(), 3), 3);
    EXPECT_DOUBLE_EQ(kv_v_len2(a.data(), 3), 9);
    EXPECT_DOUBLE_EQ(kv_v_len_l1(a.data(), 3), 5);
    EXPECT_DOUBLE_EQ(kv_v_coord_sum(a.data(), 3), 1);
    // a . (b x c) is the determinant of the three rows.
    EXPECT_DOUBLE_EQ(kv_v_trip(a.data(), b.data(), c.data()), -(1 * -1 - 2 * 4));
}

TEST(Vec, ExtendedPrecisionSums)
{
    // 1e16 + 1 - 1e16 loses the 1 in doubles, not in the extended sum.
    const V a = {1e16, 1, -1e16}, ones = {1, 1, 1};
    // Plain double summation would give 0, because neighbouring doubles near 1e16 are 2 apart. The
    // accumulator therefore has to carry more than 53 bits.
    EXPECT_EQ(kv_v_dot(a.data(), ones.data(), 3), 1.0);
    EXPECT_EQ(kv_v_coord_sum(a.data(), 3), 1.0);
}

TEST(Vec, LinearCombinations)
{
    const V p = {1, 2}, q = {3, -1}, s = {0.5, 4}, t = {-2, 1};
    V r(2);
    // Each row holds a lambda without captures, so it converts to a plain function pointer. All
    // rows share one signature, and a row leaves the vectors it doesn't use unnamed.
    struct Case {
        const char* name;
        V expected;
        void (*run)(const V&, const V&, const V&, const V&, V&);
    } cases[] = {
        {"diff",
         {-2, 3},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             // The order is first minus second, p - q = (1 - 3, 2 + 1).
             kv_v_diff(p.data(), q.data(), r.data(), 2);
         }},
        {"sum",
         {4, 1},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_sum(p.data(), q.data(), r.data(), 2);
         }},
        {"sub_scaled",
         {-5, 4},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             // p - 2 q = (1 - 6, 2 + 2); the factor belongs to the vector that follows it.
             kv_v_sub_scaled(p.data(), 2, q.data(), r.data(), 2);
         }},
        {"add_scaled",
         {7, 0},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_add_scaled(p.data(), 2, q.data(), r.data(), 2);
         }},
        {"scale",
         {-3, -6},
         [](const V& p, const V&, const V&, const V&, V& r) {
             kv_v_scale(-3, p.data(), r.data(), 2);
         }},
        {"comb2",
         {11, 1},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_comb2(2, p.data(), 3, q.data(), r.data(), 2);
         }},
        {"add_comb2",
         {8, 8},
         [](const V& p, const V& q, const V& s, const V&, V& r) {
             // p has an implied factor of 1: (1 + 6 + 1, 2 - 2 + 8) = (8, 8).
             kv_v_add_comb2(p.data(), 2, q.data(), 2, s.data(), r.data(), 2);
         }},
        {"comb3",
         {7.5, 4},
         [](const V& p, const V& q, const V& s, const V&, V& r) {
             kv_v_comb3(1, p.data(), 2, q.data(), 1, s.data(), r.data(), 2);
         }},
        {"comb2_add",
         {7.5, 4},
         [](const V& p, const V& q, const V& s, const V&, V& r) {
             // Same value as comb3 above, with the factor 1 on s implied instead of passed.
             kv_v_comb2_add(1, p.data(), 2, q.data(), s.data(), r.data(), 2);
         }},
        {"comb2_sub",
         {6.5, -4},
         [](const V& p, const V& q, const V& s, const V&, V& r) {
             // s is subtracted here: (1 + 6 - 0.5, 2 - 2 - 4) = (6.5, -4).
             kv_v_comb2_sub(1, p.data(), 2, q.data(), s.data(), r.data(), 2);
         }},
        {"comb4",
         {5.5, 5},
         [](const V& p, const V& q, const V& s, const V& t, V& r) {
             kv_v_comb4(1, p.data(), 2, q.data(), 1, s.data(), 1, t.data(), r.data(), 2);
         }},
        {"comb2_minus",
         {-1, 5},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             // The second term is subtracted, 2 p - 1 q = (2 - 3, 4 + 1); the next row reaches the
             // same result with the factor on q implied.
             kv_v_comb2_minus(2, p.data(), 1, q.data(), r.data(), 2);
         }},
        {"scale_sub",
         {-1, 5},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_scale_sub(2, p.data(), q.data(), r.data(), 2);
         }},
        {"scale_add",
         {5, 3},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_scale_add(2, p.data(), q.data(), r.data(), 2);
         }},
        {"mid",
         {2, 0.5},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_mid(p.data(), q.data(), r.data(), 2);
         }},
        {"neg",
         {-1, -2},
         [](const V& p, const V&, const V&, const V&, V& r) { kv_v_neg(p.data(), r.data(), 2); }},
        {"mul",
         {3, -2},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             // The product is taken coordinate by coordinate and is not a dot product: (1 * 3, 2 *
             // -1).
             kv_v_mul(p.data(), q.data(), r.data(), 2);
         }},
        {"mul_scaled",
         {1.5, -1},
         [](const V& p, const V& q, const V&, const V&, V& r) {
             kv_v_mul_scaled(0.5, p.data(), q.data(), r.data(), 2);
         }},
    };
    // Every input is a short binary fraction, so exact comparison is sound. r is shared by all
    // rows, so each function has to write both coordinates or a value left by the previous row
    // shows up.
    for (const auto& c : cases) {
        c.run(p, q, s, t, r);
        EXPECT_EQ(r, c.expected) << c.name;
    }
    // Outputs may be inputs.
    V x = p;
    // x is read and written by the same call; the expected result is that of the comb2 row, so no
    // coordinate may be overwritten before it has been used.
    kv_v_comb2(2, x.data(), 3, q.data(), x.data(), 2);
    EXPECT_EQ(x, (V{11, 1}));
    x = p;
    kv_v_add_scaled_to(2, q.data(), x.data(), 2);
    EXPECT_EQ(x, (V{7, 0}));
    // Undoes the addition just made, and exactly so, because none of these small values is
    // rounded.
    kv_v_sub_scaled_to(2, q.data(), x.data(), 2);
    EXPECT_EQ(x, p);
    V y = q;
    // The copy returns the number of coordinates, 2. Afterwards r holds p and y holds q, which the
    // swap then exchanges.
    EXPECT_EQ(kv_v_copy(p.data(), r.data(), 2), 2);
    kv_v_swap(r.data(), y.data(), 2);
    EXPECT_EQ(r, q);
    EXPECT_EQ(y, p);
    kv_v_zero(r.data(), 2);
    EXPECT_EQ(r, (V{0, 0}));
    kv_v_set2(5, 6, r.data());
    EXPECT_EQ(r, (V{5, 6}));
    V z(3);
    kv_v_set3(1, 2, 3, z.data());
    EXPECT_EQ(z, (V{1, 2, 3}));
}

TEST(Vec, CrossClassify)
{
    // Codes: 0 for a regular pair, 1 when the first vector is negligible, 2 when the second is, 3
    // when both are, 4 when they are parallel or opposite. Length is judged for each vector alone,
    // so 1e-20 stays negligible beside 1e5. The last two nonzero tilts bracket the parallel limit:
    // 1e-9 counts as parallel, 1e-7 does not.
    struct Case {
        V a, b;
        int code;
    } cases[] = {
        {{1, 0, 0}, {2, 0, 0}, 4}, {{1, 0, 0}, {-3, 0, 0}, 4},   {{0, 0, 0}, {1, 0, 0}, 1},
        {{1, 0, 0}, {0, 0, 0}, 2}, {{0, 0, 0}, {0, 0, 0}, 3},    {{1e-20, 0, 0}, {0, 1e5, 0}, 1},
        {{1, 0, 0}, {0, 1, 0}, 0}, {{1, 1e-9, 0}, {1, 0, 0}, 4}, {{1, 1e-7, 0}, {1, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        double out[3];
        EXPECT_EQ(kv_v_cross_classify(c.a.data(), c.b.data(), out), c.code)
            << c.a[0] << " " << c.a[1];
    }
    double out[3];
    const V x = {1, 0, 0}, y = {0, 1, 0};
    // For a regular pair the output is the cross product in argument order, x cross y = +z.
    kv_v_cross_classify(x.data(), y.data(), out);
    EXPECT_EQ(V(out, out + 3), (V{0, 0, 1}));
}

TEST(Vec, UnitVectors)
{
    // A vector that is too short is set to zero and reported with 0. The limit lies between this
    // 1e-17 and the 1e-15 below, which is still normalised.
    V tiny = {1e-17, 0, 0};
    EXPECT_EQ(kv_v_unit(tiny.data(), 3), 0);
    EXPECT_EQ(tiny, (V{0, 0, 0}));
    V small = {1e-15, 0, 0};
    EXPECT_EQ(kv_v_unit(small.data(), 3), 1);
    EXPECT_EQ(small, (V{1, 0, 0}));
    V v = {3, 0, 4};
    EXPECT_EQ(kv_v_unit(v.data(), 3), 1);
    EXPECT_NEAR(v[0], 0.6, 2e-16);  // times 1/5, one rounding more than 3/5
    EXPECT_NEAR(v[2], 0.8, 2e-16);

    V q(3);
    const V p = {0, 3, 4};
    // p has length exactly 5, and a length equal to the minimum is accepted. Just above it the
    // call returns 0 and hands p back without normalising it.
    EXPECT_EQ(kv_v_unit_min(p.data(), q.data(), 3, 5.0), 1);
    EXPECT_NEAR(q[1], 0.6, 2e-16);
    EXPECT_EQ(kv_v_unit_min(p.data(), q.data(), 3, 5.0000001), 0);
    EXPECT_EQ(q, p);

    // The odd starting value shows that the flag is written on both paths: -1 when the zero vector
    // is replaced by the z axis, 0 when normalising succeeds.
    int flag = 7;
    const V zero = {0, 0, 0};
    EXPECT_EQ(kv_v_unit_or_axis(zero.data(), q.data(), 3, &flag), 0);
    EXPECT_EQ(q, (V{0, 0, 1}));
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(kv_v_unit_or_axis(p.data(), q.data(), 3, &flag), 1);
    EXPECT_EQ(flag, 0);
    // Dimension 0 leaves nothing to normalise, so the call reports 0 even though p itself is a
    // good vector.
    EXPECT_EQ(kv_v_unit_or_axis(p.data(), q.data(), 0, &flag), 0);

    // Small entries are judged by magnitude, so -1e-16 is cleared like 1e-17, while 2.3e-16 passes
    // through unchanged.
    const V mixed = {1e-17, -3, -1e-16, 2.3e-16};
    V out(4);
    kv_v_zero_small(mixed.data(), out.data(), 4);
    EXPECT_EQ(out, (V{0, -3, 0, 2.3e-16}));
}

TEST(Vec, PerpendicularFrames)
{
    V w(3), u(3), x(3);
    // The input need not be a unit vector: w is its normalised direction, and u and x complete the
    // frame.
    const V z5 = {0, 0, 5};
    kv_v_perp_frame(z5.data(), w.data(), u.data(), x.data());
    EXPECT_EQ(w, (V{0, 0, 1}));
    EXPECT_EQ(u, (V{1, 0, 0}));
    EXPECT_EQ(x, (V{0, 1, 0}));
    const V zero = {0, 0, 0};
    // A zero direction defines no frame, so u and x come back as zero vectors and a caller can't
    // count on unit length here.
    kv_v_perp_frame(zero.data(), w.data(), u.data(), x.data());
    EXPECT_EQ(u, zero);
    EXPECT_EQ(x, zero);
    // Any direction: an orthonormal right-handed frame.
    const V dirs[] = {{1, 2, 3}, {-4, 0.5, 0.1}, {0, -1, 0}, {1, 1, 1}, {1e-3, 7, -7}};
    for (const V& d : dirs) {
        kv_v_perp_frame(d.data(), w.data(), u.data(), x.data());
        EXPECT_NEAR(kv_v_len(w.data(), 3), 1, 1e-15);
        EXPECT_NEAR(kv_v_len(u.data(), 3), 1, 1e-15);
        EXPECT_NEAR(kv_v_dot(w.data(), u.data(), 3), 0, 1e-15);
        // The triple product w . (u x x) is +1 for a right-handed orthonormal frame and -1 for a
        // left-handed one.
        EXPECT_NEAR(kv_v_trip(w.data(), u.data(), x.data()), 1, 1e-15);
    }
    V out(2);
    const V ex = {1, 0};
    // In 2-D the normal may be null. Flag 0 turns the vector a quarter turn counter-clockwise,
    // flag 1 clockwise.
    kv_v_perp(nullptr, 0, ex.data(), out.data(), 2);
    EXPECT_EQ(out, (V{0, 1}));
    kv_v_perp(nullptr, 1, ex.data(), out.data(), 2);
    EXPECT_EQ(out, (V{0, -1}));
    V o3(3);
    const V ez = {0, 0, 1}, ex3 = {1, 0, 0};
    // In 3-D the turn is about the normal: ez cross ex = +y for flag 0, and its negative for flag
    // 1.
    kv_v_perp(ez.data(), 0, ex3.data(), o3.data(), 3);
    EXPECT_EQ(o3, (V{0, 1, 0}));
    kv_v_perp(ez.data(), 1, ex3.data(), o3.data(), 3);
    EXPECT_EQ(o3, (V{0, -1, 0}));
}

TEST(Vec, WeightsAndBlends)
{
    // The weight sits after the coordinates, so dimension 3 needs arrays of 4. Unweighting divides
    // the coordinates by 2 and keeps the weight, and weighting multiplies them back to the same h.
    const V h = {2, 4, 6, 2};
    V e(4), back(4);
    kv_v_unweight(h.data(), e.data(), 3);
    EXPECT_EQ(e, (V{1, 2, 3, 2}));
    kv_v_weight(e.data(), back.data(), 3);
    EXPECT_EQ(back, h);
    // Without weights: r = b p + a q.
    const V p = {0, 0}, q = {4, 8};
    V r(2);
    // The first factor belongs to q, the second to p: 0.25 * (4, 8) = (1, 2). The rational cases
    // below use equal factors and would not notice a swap.
    kv_v_blend(0.25, 0.75, p.data(), q.data(), r.data(), 0, 2);
    EXPECT_EQ(r, (V{1, 2}));
    // With weights the homogeneous combination is projected back:
    // p = (0, 0) w 1, q = (4, 8) w 3: at a = 0.5 the weight is 2 and the
    // point (0 + 0.5 * 3 * (4, 8)) / 2 = (3, 6).
    const V pw = {0, 0, 1}, qw = {4, 8, 3};
    V rw(3);
    kv_v_blend(0.5, 0.5, pw.data(), qw.data(), rw.data(), 1, 2);
    EXPECT_EQ(rw, (V{3, 6, 2}));
    // The second routine must agree with the blend on the same input, including the combined
    // weight stored last.
    kv_v_lerp_rat(0.5, 0.5, pw.data(), qw.data(), rw.data(), 1, 2);
    EXPECT_EQ(rw, (V{3, 6, 2}));
    // A vanishing combined weight gives no division by zero.
    const V neg = {4, 8, -1};
    // The weights cancel, 0.5 * 1 + 0.5 * -1 = 0. The stored weight must still be exactly 0, while
    // the coordinates are only required to be finite.
    kv_v_blend(0.5, 0.5, pw.data(), neg.data(), rw.data(), 1, 2);
    EXPECT_TRUE(std::isfinite(rw[0]) && std::isfinite(rw[1]));
    EXPECT_EQ(rw[2], 0.0);
}

}  // namespace

}  // namespace vec_test

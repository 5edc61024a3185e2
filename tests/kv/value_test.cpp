// Parameter folding, powers, binomials, signed areas and distances; the
// distances against brute-force sampling.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_vec.h"

namespace value_test {

namespace {

using V = std::vector<double>;

TEST(Values, ClampAndFold)
{
    EXPECT_EQ(kv_clamp(5, 0, 1), 1);
    EXPECT_EQ(kv_clamp(-1, 0, 1), 0);
    EXPECT_EQ(kv_clamp(0.5, 0, 1), 0.5);
    // The return value tells which bound was met: -1 at or below lo, 1 at or above hi, 0 strictly
    // between. A value already on a bound counts as clamped, so x = 0 reports -1 although x itself
    // stays 0.
    struct Flag {
        double x;
        int result;
        double after;
    } flags[] = {{0, -1, 0}, {-3, -1, 0}, {1, 1, 1}, {7, 1, 1}, {0.25, 0, 0.25}};
    for (const auto& f : flags) {
        double x = f.x;
        EXPECT_EQ(kv_clamp_flag(&x, 0, 1), f.result) << f.x;
        EXPECT_EQ(x, f.after);
    }
    // The folded range is half open, [lo, hi): 7.5 with period 2 becomes 7.5 - 3 * 2 = 1.5, while
    // 2 itself goes to 0. A range away from the origin keeps its offset, so 9 and 13 both land on
    // 11 in [10, 12).
    struct Fold {
        double x, lo, hi, expected;
    } folds[] = {{7.5, 0, 2, 1.5}, {-0.5, 0, 2, 1.5}, {1, 0, 2, 1},   {2, 0, 2, 0},
                 {-4, 0, 2, 0},    {13, 10, 12, 11},  {9, 10, 12, 11}};
    for (const auto& f : folds)
        EXPECT_DOUBLE_EQ(kv_fold_periodic(f.x, f.lo, f.hi), f.expected) << f.x;
    // Unlike the fold above, the upper end survives here: 1, 2 and 3 all give 1.0, while 0 and -1
    // give 0.0. A value reached from above keeps the upper end, one from below keeps the lower.
    struct Wrap {
        double x, expected;
    } wraps[] = {{2.0, 1.0},    {1.0, 1.0},  {0.0, 0.0}, {1.25, 0.25},
                 {-0.25, 0.75}, {-1.0, 0.0}, {3.0, 1.0}};
    for (const auto& w : wraps) {
        double x = w.x;
        kv_wrap_periodic(0, 1, &x);
        EXPECT_DOUBLE_EQ(x, w.expected) << w.x;
    }
    // The weight is replaced by the interpolated value, 2 + 0.25 * (6 - 2) = 3, and 0 is returned.
    double w = 0.25;
    EXPECT_EQ(kv_lerp_w(2, 6, &w), 0);
    EXPECT_EQ(w, 3.0);
    // 1e15 stands for "no value": the call returns 1 and leaves it as it was. A null pointer gives
    // the same return.
    double marker = 1e15;
    EXPECT_EQ(kv_lerp_w(2, 6, &marker), 1);
    EXPECT_EQ(marker, 1e15);
    EXPECT_EQ(kv_lerp_w(2, 6, nullptr), 1);
    // Both extremes occur twice, at indices 1 and 3 and at 2 and 4, so the expected results fix
    // that the first occurrence wins.
    const V v = {3, 9, -1, 9, -1};
    EXPECT_EQ(kv_argmax(v.data(), 5), 1);
    EXPECT_EQ(kv_argmin(v.data(), 5), 2);
    // With no elements there is no valid index, hence -1.
    EXPECT_EQ(kv_argmax(v.data(), 0), -1);
}

TEST(Values, IntegerPowers)
{
    // Powers of two are exact in binary, so these are compared without a tolerance.
    EXPECT_EQ(kv_pow_int(2, 10), 1024);
    EXPECT_EQ(kv_pow_int(2, -3), 0.125);
    EXPECT_EQ(kv_pow_int(123.4, 0), 1);
    // The bound is scaled by the value because the powers run from about 0.09 at n = -40 to about
    // 11.3 at n = 40.
    for (int n = -40; n <= 40; ++n)
        EXPECT_NEAR(kv_pow_int(1.0625, n), std::pow(1.0625, n), 1e-14 * std::pow(1.0625, n)) << n;
    EXPECT_EQ(kv_pow_int(2, 62), std::ldexp(1.0, 62));
    EXPECT_EQ(kv_pow_int(-1, INT_MIN), 1.0);  // |INT_MIN| handled without overflow
    // The true value lies far below the smallest positive double, so it must underflow to exactly
    // zero.
    EXPECT_EQ(kv_pow_int(2, INT_MIN), 0.0);
}

TEST(Values, Binomials)
{
    // Exact truth in 128-bit integers, compared where doubles are exact.
    for (int n = 0; n <= 70; ++n) {
        // 64 bits would not do: C(70, 35) is about 1.1e20, above the unsigned 64-bit limit of
        // about 1.8e19.
        unsigned __int128 c = 1;
        for (int k = 0; k <= n; ++k) {
            // Multiplying first keeps the division exact, since C(n, k-1) * (n-k+1) equals k *
            // C(n, k). For n = 5, k = 2 this is 5 * 4 / 2 = 10; dividing first would truncate 5 /
            // 2 to 2 and end at 8.
            if (k > 0) c = c * static_cast<unsigned>(n - k + 1) / static_cast<unsigned>(k);
            const double truth = static_cast<double>(c);
            // A relative band of 4e-16 allows between one and three units in the last place,
            // depending on where truth lies between two powers of two.
            EXPECT_NEAR(kv_binom(n, k), truth, truth * 4e-16) << n << " " << k;
        }
    }
    // Pascal's rule holds exactly because all three values are below 2^53, where doubles represent
    // every integer.
    EXPECT_EQ(kv_binom(51, 25), kv_binom(50, 24) + kv_binom(50, 25));
    EXPECT_EQ(kv_binom(60, 3), 60.0 * 59 * 58 / 6);
    // A k outside 0..n, or a negative n, gives zero.
    EXPECT_EQ(kv_binom(5, -1), 0);
    EXPECT_EQ(kv_binom(5, 6), 0);
    EXPECT_EQ(kv_binom(-3, 1), 0);
    EXPECT_NEAR(kv_binom(1000, 500), 2.702882409454366e299, 1e287);  // no runaway recursion
    kv_binom_free();
    EXPECT_EQ(kv_binom(49, 20), 28277527346376.0);  // the cache is rebuilt on demand
}

TEST(Values, SignedAreas)
{
    // The signed area is a.x * b.y - a.y * b.x = 2 * 3 - 1 * 1 = 5.
    const V a = {2, 1}, b = {1, 3};
    EXPECT_EQ(kv_v_cross2(a.data(), b.data()), 5);
    // In 3-D the sign is taken about the normal: a3 x b3 = (0, 0, 5), whose dot product with n is
    // 5. In 2-D no normal is needed, so null is passed.
    const V n = {0, 0, 1}, a3 = {2, 1, 0}, b3 = {1, 3, 0};
    EXPECT_EQ(kv_v_cross_nd(nullptr, a.data(), b.data(), 2), 5);
    EXPECT_EQ(kv_v_cross_nd(n.data(), a3.data(), b3.data(), 3), 5);
    const V s = {0, 0}, p = {1, 0}, q = {0, 1}, r = {1, 1};
    EXPECT_DOUBLE_EQ(kv_conic_shape(p.data(), q.data(), r.data(), s.data(), nullptr, 2), 0.5);
    // Three of the four points coincide, so every triangle among them has zero area; exactly 1.0
    // is expected for this degenerate input.
    EXPECT_EQ(kv_conic_shape(s.data(), s.data(), r.data(), s.data(), nullptr, 2), 1.0);
}

// Brute force: the minimum over a fine grid, polished by a local search.
double brute_seg_seg(const V& P, const V& U, double lp, const V& Q, const V& W, double lq)
{
    // Squared distance between P + s U and Q + t W; both searches below minimise this.
    auto d2 = [&](double s, double t) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = Q[i] + t * W[i] - P[i] - s * U[i];
            sum += d * d;
        }
        return sum;
    };
    double best = INFINITY, bs = 0, bt = 0;
    const int steps = 200;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const double s = lp * i / steps, t = lq * j / steps, v = d2(s, t);
            if (v < best) best = v, bs = s, bt = t;
        }
    // Each pass tries the 3 x 3 neighbourhood of the best pair, moving the centre as soon as a
    // better one turns up, then halves the step. A local search is enough because the squared
    // distance is convex in (s, t) over the rectangle of parameters.
    for (double h = lp / steps; h > 1e-13; h *= 0.5)
        for (int round = 0; round < 4; ++round)
            for (int ds = -1; ds <= 1; ++ds)
                for (int dt = -1; dt <= 1; ++dt) {
                    // Clamping keeps candidates on the segments, so minima at end points can be
                    // reached and no pair beyond them is accepted.
                    const double s = std::fmin(std::fmax(bs + ds * h, 0.0), lp);
                    // h is measured along s; the factor lq / lp rescales it so that t also starts
                    // with one grid step, lq / 200.
                    const double t = std::fmin(std::fmax(bt + dt * h * lq / lp, 0.0), lq);
                    const double v = d2(s, t);
                    if (v < best) best = v, bs = s, bt = t;
                }
    return best;
}

// Takes its argument by value so that the in-place normalisation works on a copy and callers can
// pass a temporary. The status is dropped, so the input must not be near zero.
V unit(V v)
{
    kv_v_unit(v.data(), 3);
    return v;
}

TEST(Distances, SegmentToSegmentAgainstBruteForce)
{
    // The fixed seed repeats the same trials on every run, so a trial number printed on failure
    // can be found again.
    std::mt19937 rng(12345);
    // Lengths start at 0.1, which keeps the segments from degenerating and the division by lp in
    // the brute force away from zero.
    std::uniform_real_distribution<double> coord(-2, 2), len(0.1, 3);
    for (int trial = 0; trial < 60; ++trial) {
        const V P = {coord(rng), coord(rng), coord(rng)}, Q = {coord(rng), coord(rng), coord(rng)};
        const V U = unit({coord(rng), coord(rng), coord(rng)});
        const V W = unit({coord(rng), coord(rng), coord(rng)});
        const double lp = len(rng), lq = len(rng);
        double s1, t1, s2, t2;
        int parallel, unique;
        const double d2 = kv_dist2_seg_seg(P.data(), U.data(), lp, Q.data(), W.data(), lq, &s1, &t1,
                                           &s2, &t2, &parallel, &unique, 3);
        EXPECT_EQ(parallel, 0);
        EXPECT_NEAR(d2, brute_seg_seg(P, U, lp, Q, W, lq), 1e-10) << trial;
        // The parameters returned realise the distance.
        double check = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = Q[i] + t1 * W[i] - P[i] - s1 * U[i];
            check += d * d;
        }
        EXPECT_NEAR(check, d2, 1e-12);
    }
}

TEST(Distances, ParallelSegments)
{
    const V o = {0, 0, 0}, x = {1, 0, 0}, back = {-1, 0, 0};
    double s1, t1, s2, t2;
    int parallel, unique;
    // Collinear, overlapping on [0.5, 1]: two pairs, not unique.
    const V half = {0.5, 0, 0};
    EXPECT_EQ(kv_dist2_seg_seg(o.data(), x.data(), 1, half.data(), x.data(), 1, &s1, &t1, &s2, &t2,
                               &parallel, &unique, 3),
              0.0);
    EXPECT_EQ(parallel, 1);
    EXPECT_EQ(unique, 0);
    // The two pairs sit at the ends of the overlap: on the first segment it runs from x = 0.5 to x
    // = 1.
    EXPECT_EQ(s1, 0.5);
    EXPECT_EQ(s2, 1.0);
    // End to end: one touching point.
    const V one = {1, 0, 0};
    EXPECT_EQ(kv_dist2_seg_seg(o.data(), x.data(), 1, one.data(), x.data(), 1, &s1, &t1, &s2, &t2,
                               &parallel, &unique, 3),
              0.0);
    // The overlap has shrunk to the point x = 1, so the pair is unique even though the lines are
    // collinear.
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(s1, 1.0);
    EXPECT_EQ(t1, 0.0);
    // Parallel lines 1 apart, the second running backwards beyond the end.
    const V far = {4, 1, 0};
    // The second segment runs from x = 4 down to x = 2 at t = 2, so the gap is 1 in x and 1 in y.
    const double d2 = kv_dist2_seg_seg(o.data(), x.data(), 1, far.data(), back.data(), 2, &s1, &t1,
                                       &s2, &t2, &parallel, &unique, 3);
    EXPECT_EQ(parallel, 1);
    EXPECT_EQ(unique, 1);
    EXPECT_DOUBLE_EQ(d2, 1.0 + 1.0);  // from (1, 0) to (2, 1)
    EXPECT_EQ(s1, 1.0);
    EXPECT_EQ(t1, 2.0);
}

TEST(Distances, PointToLine)
{
    const V p = {3, 4, 0}, q = {0, 0, 0}, d = {1, 0, 0};
    EXPECT_DOUBLE_EQ(kv_dist_pt_line(p.data(), q.data(), d.data(), 3), 4.0);
    // The line x = 0 in 2-D; only the offset across it counts, so the distance is 3 whatever the y
    // values.
    const V p2 = {3, 4}, q2 = {0, 1}, d2 = {0, 1};
    EXPECT_DOUBLE_EQ(kv_dist_pt_line(p2.data(), q2.data(), d2.data(), 2), 3.0);
}

TEST(Distances, SegmentToParallelogram)
{
    // A skewed parallelogram (60 degrees between its edges) in the plane z = 0.
    const V O = {0, 0, 0}, N = {0, 0, 1}, E1 = {1, 0, 0}, E2 = {0.5, std::sqrt(0.75), 0};
    const double a = 2, b = 1;
    // Tries 61 values of each of the three parameters and returns the distance itself, not its
    // square.
    auto brute = [&](const V& S, const V& D, double l) {
        double best = INFINITY;
        const int steps = 60;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j)
                for (int k = 0; k <= steps; ++k) {
                    const double x = a * i / steps, y = b * j / steps, t = l * k / steps;
                    double sum = 0;
                    for (int c = 0; c < 3; ++c) {
                        const double d = S[c] + t * D[c] - O[c] - x * E1[c] - y * E2[c];
                        sum += d * d;
                    }
                    best = std::fmin(best, sum);
                }
        return std::sqrt(best);
    };
    // An expected value of -1 means that no closed-form distance is given and only the sampling
    // checks the row.
    struct Case {
        V S, D;
        double l, expected;
    } cases[] = {
        {{1, 0.3, 1}, {0, 0, -1}, 2, 0.0},            // pierces the face
        {{1, 0.3, 0.5}, {0, 0, 1}, 1, 0.5},           // above the face, pointing away
        {{4, 0.3, -0.2}, {0, 0, 1}, 0.1, -1},         // beside it, nearest to a side
        {{-1, -1, 0.7}, unit({1, 0.2, 0}), 0.5, -1},  // beyond a corner, parallel to the plane
        {{3, 3, 3}, unit({1, 1, 1}), 1, -1},
    };
    for (const auto& c : cases) {
        const double d = kv_dist_seg_pgram(O.data(), N.data(), E1.data(), E2.data(), a, b,
                                           c.S.data(), c.D.data(), c.l);
        if (c.expected >= 0) {
            EXPECT_NEAR(d, c.expected, 1e-12);
        }
        // Every sample is a real pair of points, so sampling can only overestimate: the distance
        // may be up to 0.02 smaller but not larger, beyond rounding.
        EXPECT_NEAR(d, brute(c.S, c.D, c.l), 0.02);
        EXPECT_LE(d, brute(c.S, c.D, c.l) + 1e-12);
    }
}

TEST(Distances, PointToParallelogram)
{
    // U and Vv are unit vectors with dot product 0.6, so the edges are not perpendicular and
    // projecting on each separately would give wrong parameters.
    const V P = {1, 1, 0}, U = {1, 0, 0}, Vv = {0.6, 0.8, 0}, W = {0, 0, 1};
    const double a = 2, b = 1;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-2, 5);
    for (int trial = 0; trial < 80; ++trial) {
        // The shift makes z run from -3.5 to 3.5, putting points on both sides of the plane z = 0.
        const V Q = {coord(rng), coord(rng), coord(rng) - 1.5};
        double st[2];
        const double d2 =
            kv_dist2_pt_pgram(P.data(), U.data(), Vv.data(), W.data(), a, b, Q.data(), st);
        // The parameters lie on the parallelogram and realise the distance.
        EXPECT_GE(st[0], 0);
        EXPECT_LE(st[0], a);
        EXPECT_GE(st[1], 0);
        EXPECT_LE(st[1], b);
        double foot = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = Q[c] - (P[c] + st[0] * U[c] + st[1] * Vv[c]);
            foot += d * d;
        }
        EXPECT_NEAR(foot, d2, 1e-12);
        // And nothing on a fine grid is nearer.
        double best = INFINITY;
        for (int i = 0; i <= 200; ++i)
            for (int j = 0; j <= 100; ++j) {
                double sum = 0;
                for (int c = 0; c < 3; ++c) {
                    const double d = Q[c] - (P[c] + a * i / 200 * U[c] + b * j / 100 * Vv[c]);
                    sum += d * d;
                }
                best = std::fmin(best, sum);
            }
        EXPECT_LE(d2, best + 1e-12) << trial;
        // The grid includes the edges and corners, so its error in the squared distance is of
        // second order in the 0.01 step, well inside 1e-3.
        EXPECT_NEAR(d2, best, 1e-3) << trial;
    }
}

}  // namespace

}  // namespace value_test

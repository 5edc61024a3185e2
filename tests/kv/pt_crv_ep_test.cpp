// Point on curve: answers against brute-force distances (dense samples of
// the test's own de Boor evaluation) for points within, at and beyond the
// tolerance, at ends and interior knots, and the stated tie and hint rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"
#include "span_fixtures.h"

namespace pt_crv_ep_test {

namespace {

// Two members: a cubic over [0, 4] with a double knot at 2, and a rational
// quadratic over [4, 6] starting where the cubic ends.
struct TwoMembers {
    KV_CURVE* crv = nullptr;
    TwoMembers()
    {
        KV_SPLINE* a = kvtest::make_spline(
            3, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
            {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 0, 1, 5, 2, 0, 6, 1, -1, 7, 0, 0});
        KV_SPLINE* b = kvtest::make_spline(3, 2, {4, 4, 5, 6, 6},
                                           {7, 0, 0, 1, 8, 1, 0, 0.5, 9, -1, 1, 2, 10, 0, 0, 1}, 1);
        crv = kvtest::curve_of(a);
        kv_crv_add_bs(crv, b);
    }
    ~TwoMembers() { kvtest::del(crv); }
};

double dist3(const double* a, const std::vector<double>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(PtOnCrv, AgreesWithBruteForce)
{
    TwoMembers f;
    std::mt19937 rng(154);
    std::uniform_real_distribution<double> u(0, 1), g(-1, 1);
    const double tol = 1e-3;
    const double knots[] = {0, 1, 2, 3, 4, 5, 6};
    int hits = 0, misses = 0;
    for (int k = 0; k < 100; ++k) {
        // Interior parameters, knots (ends included), and beyond the ends.
        double t = k % 5 == 0 ? knots[k / 5 % 7] : 6 * u(rng);
        const auto X = kvtest::crv_eval(f.crv, t);
        double dir[3] = {g(rng), g(rng), g(rng)};
        const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        const double scales[] = {0.3, 0.999, 1.001, 3.0};
        const double off = tol * scales[k % 4];
        double P[3];
        for (int c = 0; c < 3; ++c) P[c] = X[c] + off * dir[c] / n;
        double d = 0;
        kvtest::crv_nearest_t(f.crv, {P[0], P[1], P[2]}, &d, 401);
        if (std::fabs(d - tol) < 1e-7) continue;  // too close to call
        KV_PTCRV rec;
        const double* hint = k % 3 == 0 ? &t : nullptr;
        const int r = kv_pt_on_crv(P, f.crv, hint, tol, &rec, nullptr);
        ASSERT_EQ(r, d < tol ? 1 : 0) << "t=" << t << " off=" << off << " d=" << d;
        if (!r) {
            ++misses;
            continue;
        }
        ++hits;
        // What the record reports is where it says.
        const bool foot = rec.in_flag && rec.in_dist < tol;
        ASSERT_TRUE(foot || rec.end_flag);
        const double rt = foot ? rec.in_t : rec.end_t;
        const double* rp = foot ? rec.in_pt : rec.end_pt;
        const double rd = foot ? rec.in_dist : rec.end_dist;
        EXPECT_NEAR(dist3(rp, kvtest::crv_eval(f.crv, rt)), 0, 1e-9);
        EXPECT_NEAR(dist3(P, {rp[0], rp[1], rp[2]}), rd, 1e-12);
        EXPECT_GE(rd, d - 1e-9);
    }
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 20);
}

TEST(PtOnCrv, EndsTiesHintsAndTolerance)
{
    TwoMembers f;
    KV_PTCRV rec;
    // Beyond the open end, within the tolerance of the end point.
    const auto E = kvtest::crv_eval(f.crv, 6.0);
    const double beyond[3] = {E[0] + 4e-4, E[1] - 3e-4, E[2]};
    ASSERT_EQ(kv_pt_on_crv(beyond, f.crv, nullptr, 1e-3, &rec, nullptr), 1);
    EXPECT_EQ(rec.end_flag, 1);
    EXPECT_EQ(rec.end_t, 6.0);
    EXPECT_NEAR(rec.end_dist, 5e-4, 1e-15);
    // On an interior knot: an end hit at that knot.
    const auto K = kvtest::crv_eval(f.crv, 1.0);
    ASSERT_EQ(kv_pt_on_crv(K.data(), f.crv, nullptr, 1e-3, &rec, nullptr), 1);
    EXPECT_EQ(rec.end_flag, 1);
    EXPECT_EQ(rec.end_t, 1.0);
    // A tolerance below kv_tol_dist is kv_tol_dist.
    const auto M = kvtest::crv_eval(f.crv, 2.5);
    const double off[3] = {M[0], M[1], M[2] + 0.5 * kv_tol_dist};
    EXPECT_EQ(kv_pt_on_crv(off, f.crv, nullptr, 1e-12, &rec, nullptr), 1);
    // A set error flag ends the search after the first spline tested.
    const auto B = kvtest::crv_eval(f.crv, 5.5);
    const int32_t err = 1, clear = 0;
    EXPECT_EQ(kv_pt_on_crv(B.data(), f.crv, nullptr, 1e-3, &rec, &err), 0);
    EXPECT_EQ(kv_pt_on_crv(B.data(), f.crv, nullptr, 1e-3, &rec, &clear), 1);
    // With the hint in the second member it is tried first.
    const double h = 5.5;
    EXPECT_EQ(kv_pt_on_crv(B.data(), f.crv, &h, 1e-3, &rec, &err), 1);
    EXPECT_NEAR(rec.in_t, 5.5, 1e-7);
    // A miss leaves the last spline's results.
    const double far[3] = {100, 100, 100};
    EXPECT_EQ(kv_pt_on_crv(far, f.crv, nullptr, 1e-3, &rec, nullptr), 0);
}

// Ends of different spans at one distance: the first span's end is kept.
TEST(PtOnBsRec, EarlierEndWinsATie)
{
    KV_SPLINE* v = kvtest::make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 1, 2, 0});
    const double P[2] = {1, -1};
    KV_PTCRV rec;
    ASSERT_EQ(kv_pt_on_bs_rec(P, v, 2.0, &rec), 1);
    EXPECT_EQ(rec.end_flag, 1);
    EXPECT_EQ(rec.end_t, 0.0);
    EXPECT_EQ(rec.end_dist, std::sqrt(2.0));
    kvtest::del(v);
}

TEST(PtBezClosest, TiesAndExactPasses)
{
    // Equidistant from both ends of a straight span: the start.
    kvtest::SpanData seg = kvtest::span_of(1, {0, 0, 0, 2, 0, 0});
    KV_SPLINE* bez = kvtest::make_bez(seg);
    KV_PTCRV rec;
    const double mid[3] = {1, 0.5, 0};
    EXPECT_EQ(kv_pt_bez_closest(mid, bez, 1e-3, &rec), 0);
    EXPECT_EQ(rec.end_t, 0.0);
    EXPECT_EQ(rec.end_flag, 0);
    EXPECT_EQ(rec.in_flag, 1);
    EXPECT_NEAR(rec.in_t, 0.5, 1e-12);
    EXPECT_NEAR(rec.in_dist, 0.5, 1e-12);
    kv_bez_free(&bez);
    // A loop through its crossing point twice: the first pass is reported.
    kvtest::SpanData loop = kvtest::span_of(3, {0, 0, 0, 3, 3, 0, -1, 3, 0, 2, 0, 0});
    bez = kvtest::make_bez(loop);
    // The self-crossing: parameters s < t with equal points (bisection on
    // the test's own evaluation: the loop is symmetric about x = 1).
    double lo = 0.0, hi = 0.5;
    for (int k = 0; k < 80; ++k) {
        const double m = 0.5 * (lo + hi);
        (kvtest::span_point(loop, m)[0] < 1.0 ? lo : hi) = m;
    }
    const auto X = kvtest::span_point(loop, lo);
    EXPECT_EQ(kv_pt_bez_closest(X.data(), bez, 1e-6, &rec), 1);
    ASSERT_EQ(rec.in_flag, 1);
    EXPECT_LT(rec.in_t, 0.5);
    EXPECT_LT(rec.in_dist, 1e-6);
    kv_bez_free(&bez);
}

}  // namespace

}  // namespace pt_crv_ep_test

// Chaining tests of boundary curves: which end meets a point, and the
// direction vote of two curves (its tie rule seen on a symmetric pair).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/face/kv_face_crvs.h"
#include "kv_test_util.h"

namespace face_crvs_test {

using namespace kvtest;

namespace {

KV_SPLINE* seg(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return make_spline(3, 1, {0, 1}, {x0, y0, z0, x1, y1, z1});
}

}  // namespace

TEST(CrvEndMeet, WhichEndAndThePointMoved)
{
    KV_SPLINE* s = seg(0, 0, 0, 2, 0, 0);
    struct CASE {
        const char* name;
        double P[3];
        int result;
        double after[3];
    };
    const CASE cases[] = {
        {"at the start", {1e-4, 0, 0}, 0, {2, 0, 0}},
        {"at the end", {2, 1e-4, 0}, 1, {0, 0, 0}},
        {"apart", {1, 0, 0}, -1, {1, 0, 0}},
        {"just outside", {0, 0, 0.011}, -1, {0, 0, 0.011}},
    };
    for (const CASE& c : cases) {
        double P[3] = {c.P[0], c.P[1], c.P[2]};
        EXPECT_EQ(kv_crv_end_meet(P, s, 1e-4), c.result) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(P[k], c.after[k]) << c.name;
    }
    // Both ends within the tolerance: the start is tried first.
    KV_SPLINE* tiny = seg(0, 0, 0, 0.001, 0, 0);
    double P[3] = {0, 0, 0};
    EXPECT_EQ(kv_crv_end_meet(P, tiny, 1e-4), 0);
    EXPECT_EQ(P[0], 0.001);
    EXPECT_EQ(kv_crv_end_meet(P, nullptr, 1.0), -1);
    del(s);
    del(tiny);
}

TEST(CrvsSameDir, DirectionVotes)
{
    // An arch from (-1, 1) over (0, 2) to (1, 1).
    KV_SPLINE* arch = make_spline(3, 2, {0, 0, 1, 1}, {-1, 1, 0, 0, 3, 0, 1, 1, 0});
    const double c89 = std::cos(89.5 * M_PI / 180), s89 = std::sin(89.5 * M_PI / 180);
    struct CASE {
        const char* name;
        KV_SPLINE* a;
        KV_SPLINE* b;
        int result;
    };
    const CASE cases[] = {
        {"parallel", seg(0, 0, 0, 1, 0, 0), seg(0, 1, 0, 1, 1, 0), 1},
        {"opposed", seg(0, 0, 0, 1, 0, 0), seg(1, 1, 0, 0, 1, 0), 0},
        {"apart, skew", seg(0, 0, 0, 1, 0, 0), seg(5, 5, 5, 7, 5.5, 5), 1},
        {"perpendicular", seg(0, 0, 0, 1, 0, 0), seg(0.5, 1, 0, 0.5, 1, 1), 2},
        {"half a degree off perpendicular", seg(0, 0, 0, 1, 0, 0), seg(0.5, 1, 0, 0.5 + c89, 1, s89), 2},
        // Every point of the segment is as near the arch's start as its end:
        // the end (heading down) wins, so the vote is opposed; the start
        // would have said the same way.
        {"ties go to the end", seg(0, -2, 0, 0, -1, 0), make_spline(3, 2, {0, 0, 1, 1}, {-1, 1, 0, 0, 3, 0, 1, 1, 0}), 0},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(kv_crvs_same_dir(c.a, c.b), c.result) << c.name;
        KV_SPLINE* a = c.a;
        KV_SPLINE* b = c.b;
        del(a);
        del(b);
    }
    EXPECT_EQ(kv_crvs_same_dir(arch, nullptr), -1);
    EXPECT_EQ(kv_crvs_same_dir(arch, arch), 1);
    del(arch);
}

}  // namespace face_crvs_test

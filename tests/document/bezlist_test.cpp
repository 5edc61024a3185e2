// Display spans and NURBS records: the span list's growth and shrink, the
// spans of records and kernel curves against the curves themselves, knot
// vectors and control-point curves, the closed polygon's smooth seam,
// interpolation, lengths, frames, and the GK records to kernel objects and
// back.
#include "core/vecmath.h"
#include "core/view_types.h"
#include "document/bezlist.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace bezlist_test {

namespace {

class Records : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

// A record over the caller's arrays (nothing to free).
GK_NURB Record(int dim, int is_rat, int order, std::vector<double>& cv, std::vector<double>& knot)
{
    GK_NURB n = {dim, is_rat, order, (int)(cv.size() / (dim + is_rat)), cv.data(), knot.data()};
    return n;
}

TEST(BezierList, GrowsByFiveThousandAndShrinksToItsCount)
{
    BEZLIST list = {};
    for (int i = 0; i < 5001; ++i) {
        BEZIER b;
        ASSERT_EQ(AllocBezier(&b, 3, 1, 2), 1);
        ASSERT_EQ(AddBezlistBezier(&list, &b), 1);
        if (i == 0) {
            EXPECT_EQ(list.max, 5000);
        }
    }
    EXPECT_EQ(list.max, 10000);
    EXPECT_EQ(ShrinkBezlist(&list), 1);
    EXPECT_EQ(list.max, 5001);
    FreeBezlist(&list);
    EXPECT_EQ(list.num, 0);
    EXPECT_EQ(list.bez, nullptr);
    // An empty list keeps no array at all.
    BEZLIST empty = {};
    BEZIER b;
    ASSERT_EQ(AllocBezier(&b, 3, 1, 2), 1);
    ASSERT_EQ(AddBezlistBezier(&empty, &b), 1);
    FreeBezlist(&empty);
    EXPECT_EQ(ShrinkBezlist(&empty), 1);
    EXPECT_EQ(empty.bez, nullptr);
    EXPECT_EQ(empty.max, 0);
    EXPECT_EQ(ShrinkBezlist(nullptr), 0);
    EXPECT_EQ(AddBezlistBezier(nullptr, &b), 0);
}

TEST(BezierList, SpansOfARationalRecordLieOnIt)
{
    // A rational cubic of three spans over [0, 1], [1, 2], [2, 3], weights
    // not 1.
    std::vector<double> cv = {0, 0, 0, 1, 2, 2,  0, 2, 4, 0, 2, 2,
                              6, 3, 1, 3, 8, -2, 0, 1, 5, 0, 1, 1};
    // Homogeneous: scale the coordinates of the second and third points.
    std::vector<double> knot = {0, 0, 0, 1, 2, 3, 3, 3};
    for (int i = 0; i < 3; ++i) cv[4 + i] *= 2, cv[8 + i] *= 4, cv[12 + i] *= 2;
    GK_NURB n = Record(3, 1, 4, cv, knot);
    BEZLIST list = {};
    ASSERT_EQ(AddNurbBezierSpans(&list, &n), 1);
    ASSERT_EQ(list.num, 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(list.bez[s].dim, 3);
        EXPECT_EQ(list.bez[s].is_rat, 1);
        for (double f : {0.0, 0.3, 0.71, 1.0}) {
            double a[3], b[3];
            ASSERT_EQ(EvalBezierPoint(&list.bez[s], f, a), 1);
            ASSERT_EQ(EvalNurbPoint(&n, s + f, b), 1);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-12) << s << " " << f;
        }
    }
    FreeBezlist(&list);
    EXPECT_EQ(AddNurbBezierSpans(nullptr, &n), 0);
}

TEST(NurbRecords, UniformKnotsAndControlPointCurves)
{
    struct Case {
        int order, count, written;
        std::vector<double> knots;
    } cases[] = {
        {4, 4, 6, {0, 0, 0, 1, 1, 1}},
        {4, 5, 7, {0, 0, 0, 1, 2, 2, 2}},
        {2, 3, 3, {0, 1, 2}},
        {4, 3, 4, {}},  // too few points: nothing written
    };
    for (const Case& c : cases) {
        std::vector<double> k(16, -7.0);
        EXPECT_EQ(MakeUniformKnots(k.data(), c.order, c.count), c.written);
        for (size_t i = 0; i < c.knots.size(); ++i) EXPECT_EQ(k[i], c.knots[i]) << c.count;
        if (c.knots.empty()) {
            EXPECT_EQ(k[0], -7.0);
        }
    }
    struct PCase {
        int count, order;
        std::vector<double> knots;
    } pcases[] = {
        {2, 2, {0, 1}},
        {3, 3, {0, 0, 1, 1}},
        {5, 4, {0, 0, 0, 1, 2, 2, 2}},
    };
    for (const PCase& c : pcases) {
        std::vector<double> pts;
        for (int i = 0; i < c.count; ++i) pts.insert(pts.end(), {double(i), double(i * i), 1.0});
        GK_NURB n = {3, 0, 4, c.count, nullptr, nullptr};
        ASSERT_EQ(AllocNurb(&n), 1);
        ASSERT_EQ(PointsToNurb(pts.data(), c.count, &n), 1);
        EXPECT_EQ(n.order, c.order);
        EXPECT_EQ(n.cv_count, c.count);
        for (size_t i = 0; i < c.knots.size(); ++i) EXPECT_EQ(n.knot[i], c.knots[i]);
        EXPECT_EQ(NurbDomainStart(&n), 0.0);
        EXPECT_EQ(NurbDomainEnd(&n), c.knots.back());
        EXPECT_EQ(NurbParamAt(&n, 0.5), c.knots.back() / 2);
        FreeNurb(&n);
        EXPECT_EQ(n.cv, nullptr);
    }
    double one[3] = {0, 0, 0};
    GK_NURB n = {3, 0, 2, 2, nullptr, nullptr};
    ASSERT_EQ(AllocNurb(&n), 1);
    EXPECT_EQ(PointsToNurb(one, 1, &n), 0);
    FreeNurb(&n);
}

TEST(NurbRecords, AClosedPolygonGetsASmoothSeamOnlyWhenItsCornerIsNearlyStraight)
{
    // A square: a real corner at the seam, kept.
    const double square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    GK_NURB n = {};
    ASSERT_EQ(PointsToNurbClosed(square, 5, 1, &n), 1);
    EXPECT_EQ(n.cv_count, 5);
    FreeNurb(&n);
    // Points on a circle, first = last: the closing legs nearly straight.
    std::vector<double> ring;
    for (int i = 0; i <= 8; ++i) {
        const double a = 2 * M_PI * (i % 8) / 8;
        ring.insert(ring.end(), {std::cos(a), std::sin(a), 0});
    }
    ASSERT_EQ(PointsToNurbClosed(ring.data(), 9, 1, &n), 1);
    ASSERT_EQ(n.cv_count, 10);
    const double* P = n.cv;
    const int last = n.cv_count - 1;
    // Ends closed, and the two end legs collinear: tangent across the seam.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(P[3 * last + c], P[c], 1e-15);
    double a[3], b[3], x[3];
    VectorBetween(P, P + 3, a);
    VectorBetween(P + 3 * (last - 1), P + 3 * last, b);
    CrossProduct(a, b, x);
    EXPECT_LT(VectorLength(x), 1e-12);
    EXPECT_GT(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 0);
    // The moved point lies half the distance to the next-to-last point away.
    const double* prev = &ring[3 * 7];
    EXPECT_NEAR(PointDistance(P + 3 * (last - 1), P), 0.5 * PointDistance(P, prev), 1e-12);
    FreeNurb(&n);
    // Not closed when not asked to be.
    ASSERT_EQ(PointsToNurbClosed(ring.data(), 9, 0, &n), 1);
    EXPECT_EQ(n.cv_count, 9);
    FreeNurb(&n);
}

TEST(NurbRecords, InterpolationPassesThroughThePoints)
{
    const double pts[] = {0, 0, 0, 1, 2, 0, 3, 3, 1, 4, 0, 2, 0, 0, 0};
    for (int closed : {0, 1}) {
        GK_NURB n = {};
        ASSERT_EQ(InterpolatePoints3d(pts, 5, closed, &n), 1);
        EXPECT_EQ(n.order, 4);
        // Through every point, at some parameter: the nearest of many samples.
        for (int i = 0; i < 4; ++i) {
            double best = 1e9;
            const double t0 = NurbDomainStart(&n), t1 = NurbDomainEnd(&n);
            for (int k = 0; k <= 4000; ++k) {
                double p[3];
                ASSERT_EQ(EvalNurbPoint(&n, t0 + (t1 - t0) * k / 4000, p), 1);
                best = std::fmin(best, PointDistance(p, pts + 3 * i));
            }
            EXPECT_LT(best, 2e-3) << closed << " " << i;
        }
        FreeNurb(&n);
    }
    GK_NURB n = {};
    EXPECT_EQ(InterpolatePoints3d(pts, 1, 0, &n), 0);
    const double flat[] = {0, 0, 1, 1, 2, 0, 0, 0};
    ASSERT_EQ(InterpolatePoints2d(flat, 4, 1, &n), 1);
    EXPECT_EQ(n.dim, 2);
    FreeNurb(&n);
}

TEST(NurbRecords, PlacingInAFrameMapsLocalToWorldCoordinates)
{
    GK_RAIL_FRAME f = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    // (1, 0, 0) w 2, (0, 1, 0) w 2, (0, 0, 1) w 1, homogeneous.
    std::vector<double> cv = {2, 0, 0, 2, 0, 2, 0, 2, 0, 0, 1, 1};
    std::vector<double> knot = {0, 1, 2};
    GK_NURB n = Record(3, 1, 2, cv, knot);
    PlaceNurbInFrame(&n, &f, 2.0);
    // x (0, 1, 0), y (-1, 0, 0), z = x cross y = (0, 0, 1).
    const double want[] = {2 * 1, 2 * 4, 2 * 3, 2, 2 * -1, 2 * 2, 2 * 3, 2, 1, 2, 5, 1};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(cv[i], want[i], 1e-14) << i;
}

TEST_F(Records, KernelSplinesAndRecordsConvertBothWays)
{
    std::vector<double> cv = {0, 0, 0, 1, 2, 2,  0, 2, 4, 0, 2, 2,
                              6, 3, 1, 3, 8, -2, 0, 1, 5, 0, 1, 1};
    for (int i = 0; i < 3; ++i) cv[4 + i] *= 2, cv[8 + i] *= 4, cv[12 + i] *= 2;
    std::vector<double> knot = {0, 0, 0, 1, 2, 3, 3, 3};
    GK_NURB n = Record(3, 1, 4, cv, knot);
    KV_SPLINE* bs = NurbToKvSpline(&n);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->rat, 1);
    for (double t : {0.0, 0.4, 1.0, 1.7, 2.0, 3.0}) {
        double a[3], b[3];
        ASSERT_EQ(kv_eval1_0(t, bs, a), 0);
        ASSERT_EQ(EvalNurbPoint(&n, t, b), 1);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-12);
    }
    GK_NURB back = {};
    ASSERT_EQ(KvSplineToNurb(&back, bs), 1);
    ASSERT_EQ(back.cv_count, 6);
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(back.cv[i], cv[i], 1e-12) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back.knot[i], knot[i]);
    FreeNurb(&back);
    // The spans of the kernel spline are the record's.
    BEZLIST list = {};
    AddKvSplineBezierSpans(&list, bs);
    EXPECT_EQ(list.num, 3);
    FreeBezlist(&list);
    kv_delete(reinterpret_cast<KV_OB**>(&bs));

    // Decreasing knots are refused; a missing record is illegal input.
    std::vector<double> bad = {0, 0, 0, 2, 1, 3, 3, 3};
    GK_NURB b = Record(3, 1, 4, cv, bad);
    KV_SPLINE* none = nullptr;
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&b, &none), -2);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(nullptr, &none), GK_ILLEGAL_INPUT);
    EXPECT_EQ(NurbToKvSpline(nullptr), nullptr);
}

TEST_F(Records, AFullMultiplicityBreakIsReducedToTheDegree)
{
    // Two quadratic segments meeting at knot 1 with full multiplicity (a GK
    // break); the two middle control points coincide, so nothing moves.
    std::vector<double> cv = {0, 0, 0, 1, 1, 0, 2, 0, 0, 2, 0, 0, 3, -1, 0, 4, 0, 0};
    std::vector<double> knot = {0, 0, 1, 1, 1, 2, 2};
    GK_NURB n = Record(3, 0, 3, cv, knot);
    KV_SPLINE* bs = NurbToKvSpline(&n);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n + bs->m, 5);  // one control point fewer
    for (double t : {0.0, 0.5, 1.0, 1.5, 2.0}) {
        double a[3], b[3];
        ASSERT_EQ(kv_eval1_0(t, bs, a), 0);
        ASSERT_EQ(EvalNurbPoint(&n, t, b), 1);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-12) << t;
    }
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
}

TEST_F(Records, SurfacesCurvesAndLengths)
{
    // A bilinear patch (u, v, u v) over [0, 2] x [0, 1], u outer.
    std::vector<double> cv = {0, 0, 0, 0, 1, 0, 2, 0, 0, 2, 1, 2};
    std::vector<double> ku = {0, 2}, kvv = {0, 1};
    GK_NURBSRF s = {3, 0, {2, 2}, {2, 2}, {ku.data(), kvv.data()}, cv.data()};
    KV_SURFACE* srf = NurbSrfToKvSurface(&s);
    ASSERT_NE(srf, nullptr);
    double p[3];
    ASSERT_EQ(kv_eval2_0(1.5, 0.5, srf, p), 0);
    EXPECT_NEAR(p[0], 1.5, 1e-12);
    EXPECT_NEAR(p[1], 0.5, 1e-12);
    EXPECT_NEAR(p[2], 0.75, 1e-12);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));

    // A polyline of two legs, 3-4-5 and 5-12-13: one record, length 18.
    const double pts[] = {0, 0, 0, 3, 4, 0, 8, 16, 0};
    KV_CURVE* crv = nullptr;
    ASSERT_EQ(kv_polyline(3, pts, &crv), 0);
    GK_NURB n = {};
    ASSERT_EQ(KvCurveToNurb(&n, crv), 1);
    EXPECT_EQ(n.order, 2);
    EXPECT_EQ(n.cv_count, 3);
    FreeNurb(&n);
    EXPECT_NEAR(KvCurveLength(crv), 18.0, 1e-6);
    EXPECT_EQ(KvCurveLength(nullptr), 0.0);
    const double near_end[3] = {7, 15, 0}, near_start[3] = {1, 1, 0};
    EXPECT_EQ(NearCurveEnd(crv, near_end), 1);
    EXPECT_EQ(NearCurveEnd(crv, near_start), 0);
    BEZLIST list = {};
    AddKvCurveBezierSpans(&list, crv);
    EXPECT_EQ(list.num, 2);
    FreeBezlist(&list);

    // Back to a kernel curve: split at its kink into two members.
    std::vector<double> c2 = {0, 0, 0, 3, 4, 0, 8, 16, 0};
    std::vector<double> k2 = {0, 5, 18};
    GK_NURB r = Record(3, 0, 2, c2, k2);
    KV_CURVE* again = NurbToKvCurve(&r);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->nbs, 2);
    kv_delete(reinterpret_cast<KV_OB**>(&again));

    // The side vector in the xy plane at the first leg: tangent (0.6, 0.8)
    // crossed with z.
    CPLANE xy = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    double t = 0, side[3];
    const double on_first[3] = {1.5, 2, 0};
    ASSERT_EQ(CurveSideVector(&xy, crv, on_first, &t, side), 1);
    EXPECT_NEAR(side[0], 0.8, 1e-12);
    EXPECT_NEAR(side[1], -0.6, 1e-12);
    double axis[3];
    ASSERT_EQ(CurveFrameAxis(crv, nullptr, &t, axis), 1);
    EXPECT_NEAR(VectorLength(axis), 1.0, 1e-9);
    kv_delete(reinterpret_cast<KV_OB**>(&crv));

    // The frame of a straight record: origin on the curve, z along it.
    std::vector<double> lc = {0, 0, 0, 0, 0, 4};
    std::vector<double> lk = {0, 1};
    GK_NURB line = Record(3, 0, 2, lc, lk);
    GK_RAIL_FRAME f;
    ASSERT_EQ(NurbRailFrame(&line, 0.5, &f), 1);
    EXPECT_NEAR(f.origin[2], 2.0, 1e-12);
    EXPECT_NEAR(f.z_axis[2], 1.0, 1e-12);
    CPLANE plane;
    ASSERT_EQ(NurbFrameAt(&line, 0.0, &plane), 1);
    EXPECT_NEAR(plane.origin[2], 0.0, 1e-12);
    EXPECT_NEAR(plane.xaxis[2], 0.0, 1e-12);
}

TEST(NurbRecords, BezierSpansBecomeRecordsAndSplines)
{
    kv_init();
    double cv[] = {0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 0, 1};
    BEZIER bez = {3, 1, 3, cv};
    GK_NURB n = {};
    ASSERT_EQ(BezierToNurb(&bez, &n), 1);
    EXPECT_EQ(n.cv_count, 3);
    EXPECT_EQ(n.knot[0], 0.0);
    EXPECT_EQ(n.knot[1], 0.0);
    EXPECT_EQ(n.knot[2], 1.0);
    EXPECT_EQ(n.knot[3], 1.0);
    FreeNurb(&n);
    KV_SPLINE* bs = BezierToKvSpline(&bez);
    ASSERT_NE(bs, nullptr);
    double a[3], b[3];
    ASSERT_EQ(kv_eval1_0(0.3, bs, a), 0);
    ASSERT_EQ(EvalBezierPoint(&bez, 0.3, b), 1);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-12);
    kv_delete(reinterpret_cast<KV_OB**>(&bs));
}

}  // namespace

}  // namespace bezlist_test

// The vector, point and plane math: rounding, snapping, tolerances and
// degenerate cases as the application relies on them, closed forms and
// invariants.
#include "app/app_harness.h"
#include "core/frames.h"
#include "core/point_arrays.h"
#include "core/vecmath.h"
#include "core/view_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace vecmath_test {

namespace {

using VecMathMessages = apptest::AppTest;

TEST_F(VecMathMessages, AVectorTooShortToNormaliseIsReportedAndKept)
{
    // The search starts at the last line already there, not one past it, so text appended to that
    // line is found too.
    size_t from = apptest::ConsoleLines().size() - 1;
    double v[3] = {0, 0, 1e-12};
    EXPECT_EQ(NormalizeVector(v), 0);
    EXPECT_EQ(v[2], 1e-12);
    // The number printed as dist is the squared length: 1e-12 squared is 1e-24.
    EXPECT_NE(
        apptest::ConsoleTextFrom(from).find("normalize failure 1 - dist = 1e-24 x 0 y 0 z 1e-12"),
        std::string::npos);
    double w[3] = {3, 0, 4};
    EXPECT_EQ(NormalizeVector(w), 1);
    EXPECT_DOUBLE_EQ(w[0], 0.6);
}

TEST(Scalars, RoundingAndSnapping)
{
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The last case checks that a
    // half is still resolved near the upper end of int.
    struct {
        double x;
        int expected;
    } rounds[] = {{2.5, 3},    {-2.5, -3}, {0.0, 0},    {2.49, 2},
                  {2.4999, 2}, {-0.5, -1}, {0.4999, 0}, {1e9 + 0.5, 1000000001}};
    for (auto& c : rounds) EXPECT_EQ(RoundToInt(c.x), c.expected) << c.x;

    // Unlike RoundToInt, halves go up towards positive infinity: -2.5 with step 1 gives -2. With
    // step 2, -3 is -1.5 steps, which becomes -1 step and so -2. Values within a few 1e-9 of zero
    // give 0.
    struct {
        double step, x, expected;
    } snaps[] = {
        {1, 2.5, 3},   {1, -2.5, -2},     {0.5, 5e-9, 0},     {1, 2.4, 2},
        {1, -2.6, -3}, {0.25, 0.3, 0.25}, {2, 3, 4},          {2, -3, -2},
        {1, -5e-9, 0}, {1, 7, 7},         {0.02, 0.31, 0.32}, {0.02, -0.001, 0},
    };
    for (auto& c : snaps)
        EXPECT_DOUBLE_EQ(SnapToStep(c.step, c.x), c.expected) << c.step << " " << c.x;

    // Zero has no reciprocal and yields 0 instead of infinity, so a caller that must tell the
    // cases apart has to test the argument.
    EXPECT_EQ(SafeReciprocal(0.0), 0.0);
    EXPECT_EQ(SafeReciprocal(4.0), 0.25);
}

TEST(Vectors, NormalizeAndItsFailures)
{
    // The failing call prints its message to standard output; capturing keeps it out of the test
    // log. The capture has to be closed by GetCapturedStdout, whose text is dropped here.
    testing::internal::CaptureStdout();
    double v[3] = {0, 0, 1e-12};
    EXPECT_EQ(NormalizeVector(v), 0);
    EXPECT_EQ(v[2], 1e-12) << "unchanged";
    double w[3] = {3, 0, 4};
    EXPECT_EQ(NormalizeVector(w), 1);
    EXPECT_DOUBLE_EQ(w[0], 0.6);
    EXPECT_DOUBLE_EQ(w[2], 0.8);
    // Differs from NormalizeVector on failure: a vector that is too short is set to zero instead
    // of being kept.
    double z[3] = {1e-11, 0, 0};
    EXPECT_EQ(NormalizeOrZero(z), 0);
    EXPECT_EQ(z[0], 0.0);
    double v2[2] = {1e-12, 0};
    NormalizeVector2d(v2);
    EXPECT_EQ(v2[0], 1e-12);
    testing::internal::GetCapturedStdout();

    // Lengths below the measurable limit count as 0.
    double tiny[3] = {3e-8, 0, 0}, small[3] = {4e-8, 0, 0};
    // The limit lies between these two lengths, whose squares are 9e-16 and 1.6e-15. A result of 0
    // therefore does not prove that every component is 0.
    EXPECT_EQ(VectorLength(tiny), 0.0);
    EXPECT_DOUBLE_EQ(VectorLength(small), 4e-8);
}

// Random vectors: cross products are perpendicular, right-handed and sized
// |a||b| sin; a normalised vector has length 1; the 2-D rotation keeps
// lengths and turns by the angle.
TEST(Vectors, Invariants)
{
    // The fixed seed repeats the same vectors on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 200; ++i) {
        double a[3] = {u(rng), u(rng), u(rng)}, b[3] = {u(rng), u(rng), u(rng)}, c[3];
        CrossProduct(a, b, c);
        double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        double la = VectorLength(a), lb = VectorLength(b), lc = VectorLength(c);
        EXPECT_NEAR(c[0] * a[0] + c[1] * a[1] + c[2] * a[2], 0, 1e-9);
        EXPECT_NEAR(c[0] * b[0] + c[1] * b[1] + c[2] * b[2], 0, 1e-9);
        // Uses |a x b|^2 + (a.b)^2 = |a|^2 |b|^2, which checks the size of the cross product
        // without computing an angle. The tolerance is relative because the product grows with the
        // vectors.
        EXPECT_NEAR(lc * lc + ab * ab, la * la * lb * lb, 1e-7 * la * la * lb * lb);
        // Normalising works in place, so a copy is used and a stays available for the rotation
        // check.
        double n[3] = {a[0], a[1], a[2]};
        ASSERT_EQ(NormalizeVector(n), 1);
        EXPECT_NEAR(VectorLength(n), 1.0, 1e-15);
        double r[2] = {a[0], a[1]}, angle = u(rng);
        Rotate2d(r, angle);
        EXPECT_NEAR(VectorLength2d(r), VectorLength2d(a), 1e-12);
        // The turned angle can leave the range of atan2, and remainder folds it back to between
        // -pi and pi. A direction of 3 turned by 1 gives 4, which is compared as 4 - 2 pi, about
        // -2.283.
        EXPECT_NEAR(atan2(r[1], r[0]), remainder(atan2(a[1], a[0]) + angle, 2 * M_PI), 1e-9);
    }
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3];
    CrossProduct(x, y, z);
    EXPECT_EQ(z[2], 1.0) << "right-handed";
    double p[2] = {2, 1};
    // A quarter turn counterclockwise, (x, y) to (-y, x), so (2, 1) becomes (-1, 2).
    Perpendicular2d(p);
    EXPECT_EQ(p[0], -1.0);
    EXPECT_EQ(p[1], 2.0);
    // The plain dot product would be 1.0000000002, and acos of a value above 1 is not a number.
    // The slanted pair sums to 0.36 + 0.64000000016, and the opposite vector tests the same limit
    // at -1.
    const double u1[3] = {1, 0, 0}, almost[3] = {1.0000000002, 0, 0};
    EXPECT_EQ(DotClamped(u1, almost), 1.0);
    const double slanted[3] = {0.6, 0.8, 0.0}, more[3] = {0.6, 0.8000000002, 0.0};
    EXPECT_EQ(DotClamped(slanted, more), 1.0);
    const double back[3] = {-1.0000000002, 0, 0};
    EXPECT_EQ(DotClamped(u1, back), -1.0);
}

TEST(Points, ToleranceEdges)
{
    const double o[3] = {0, 0, 0};
    // The offsets bracket two tolerances: the strict one lies between 5e-11 and 2e-10, the loose
    // one between 5e-5 and 2e-4. The negative offset shows that the sign is ignored. IsZeroVector
    // follows the strict column.
    struct {
        double dx;
        int equal, nearly;
    } cases[] = {{5e-11, 1, 1}, {2e-10, 0, 1}, {5e-5, 0, 1}, {2e-4, 0, 0}, {-5e-11, 1, 1}};
    for (auto& c : cases) {
        const double p[3] = {c.dx, 0, 0};
        EXPECT_EQ(PointsEqual(o, p), c.equal) << c.dx;
        EXPECT_EQ(PointsNearlyEqual(o, p), c.nearly) << c.dx;
        EXPECT_EQ(PointsEqual2d(o, p), c.equal) << c.dx;
        EXPECT_EQ(PointsNearlyEqual2d(o, p), c.nearly) << c.dx;
        EXPECT_EQ(IsZeroVector(p), c.equal) << c.dx;
    }
    // The test looks at components, not at length: s1 is about 1.27e-6 long and passes because
    // both components are below the limit, while s2 is shorter at 1.1e-6 and fails on its single
    // component.
    const double s1[3] = {9e-7, -9e-7, 0}, s2[3] = {1.1e-6, 0, 0};
    EXPECT_EQ(IsSmallVector(s1), 1);
    EXPECT_EQ(IsSmallVector(s2), 0);
    EXPECT_EQ(IsSmallVector2d(s1), 1);
    EXPECT_EQ(IsSmallVector2d(s2), 0);
    // The difference is (3, 4, 0), and with equal z the 2-D and 3-D distances agree at 5.
    const double a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
    EXPECT_DOUBLE_EQ(PointDistance(a, b), 5.0);
    EXPECT_DOUBLE_EQ(PointDistance2d(a, b), 5.0);
    EXPECT_DOUBLE_EQ(PointDistanceSquared2d(a, b), 25.0);
    double sum[3];
    SumOfThreePoints(a, b, a, sum);
    EXPECT_EQ(sum[1], 10.0);
    const double uu[3] = {1, 0, 0}, vv[3] = {0, 1, 0}, ww[3] = {0, 0, 1};
    double q[3];
    // Adds 1, 2 and 3 units along the axes to (1, 2, 3), giving (2, 4, 6).
    PointAlong3Vectors(a, uu, 1, vv, 2, ww, 3, q);
    EXPECT_EQ(q[0], 2.0);
    EXPECT_EQ(q[1], 4.0);
    EXPECT_EQ(q[2], 6.0);
    PointAlong2Vectors(a, uu, -1, vv, -2, q);
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[1], 0.0);
}

TEST(Lines2d, CrossingsAndIntersections)
{
    // Each segment is given by its two end points. In the third case the carrying lines do meet,
    // at (2, 0), but the first segment ends at x = 1.
    struct {
        double s[4], t[4];
        int cross;
    } cases[] = {
        {{0, 0, 2, 2}, {0, 2, 2, 0}, 1},        // an X
        {{0, 0, 1, 0}, {1, 0, 1, 1}, 1},        // touching at an end
        {{0, 0, 1, 0}, {2, -1, 2, 1}, 0},       // beyond the end
        {{0, 0, 1, 0}, {0, 1, 1, 1}, 0},        // parallel
        {{0, 0, 1, 0}, {0.5, 0.1, 0.5, 1}, 0},  // stops short
    };
    for (auto& c : cases) EXPECT_EQ(SegmentsCross2d(c.s, c.t), c.cross);

    // The lines y = x / 2 and y = 2 - x / 2 meet at (2, 1). The pair further down is parallel and
    // is reported with 0.
    const double s[4] = {0, 0, 4, 2}, t[4] = {0, 2, 4, 0};
    double x[2];
    ASSERT_EQ(LinesIntersection2d(s, t, x), 1);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 1.0);
    const double p[4] = {0, 0, 1, 1}, q[4] = {0, 1, 1, 2};
    EXPECT_EQ(LinesIntersection2d(p, q, x), 0);

    // The point is replaced by its foot. It lies at x = 3, past the end at x = 2, and keeps that x
    // because the line is treated as unbounded.
    double foot[2] = {3, 5};
    const double line[4] = {0, 0, 2, 0};
    ClosestPointOnLine2d(line, foot);
    EXPECT_EQ(foot[0], 3.0);
    EXPECT_EQ(foot[1], 0.0);
    // A length of 0.0005 already counts as degenerate, not just an exact zero.
    const double dot[4] = {1, 1, 1, 1.0005};
    ClosestPointOnLine2d(dot, foot);
    EXPECT_EQ(foot[0], 1.0) << "a degenerate line gives its first point";
    EXPECT_EQ(foot[1], 1.0);

    double l[4];
    const double a[2] = {1, 2}, b[2] = {4, 6};
    // The second pair is a direction, (4 - 1, 6 - 2) = (3, 4), not the end point that the
    // intersection calls above expect in that place.
    LineFromPoints2d(a, b, l);
    EXPECT_EQ(l[2], 3.0);
    EXPECT_EQ(l[3], 4.0);

    // Shared edges count as inside: r touches outer at x = 1 and y = 2. The other rectangle starts
    // at x = 1.5 and leaves part of r uncovered.
    const double r[4] = {1, 1, 2, 2}, outer[4] = {1, 0, 3, 2}, off[4] = {1.5, 0, 3, 2};
    EXPECT_EQ(RectInRect(r, outer), 1);
    EXPECT_EQ(RectInRect(r, off), 0);
}

TEST(Planes, ValuesSidesAndIntersections)
{
    // The plane z = 2 with its normal up, so the value of a point is its height above 2: z = 7
    // gives 5.
    const double p[3] = {0, 0, 2}, n[3] = {0, 0, 1};
    PLANEEQN e;
    PlaneEqnFromPointNormal(p, n, &e);
    const double q[3] = {5, -3, 7};
    EXPECT_DOUBLE_EQ(PlaneEqnValue(q, &e), 5.0);
    EXPECT_DOUBLE_EQ(DistanceToPlaneThrough(q, p, n), 5.0);
    EXPECT_EQ(PointAbovePlane(p, n, q), 1);
    double m[3] = {1, 1, -1};
    EXPECT_EQ(PointAbovePlane(p, n, m), 0);
    // The point at z = -1 lies 3 below the plane and is moved to 3 above it, z = 5.
    MirrorToPositiveSide(p, n, m);
    EXPECT_DOUBLE_EQ(m[2], 5.0);

    PLANEEQN ground;
    const double origin[3] = {0, 0, 0};
    PlaneEqnFromPointNormal(origin, n, &ground);
    // The points of the first set lie at the tolerance on either side of the plane. In the second
    // set one point beyond it is enough to fail the whole set.
    const double on[2][3] = {{0, 0, 1e-6}, {3, 4, -1e-6}}, off[2][3] = {{0, 0, 0}, {0, 0, 1.1e-6}};
    EXPECT_EQ(PointsOnPlane(on, 2, &ground), 1) << "a point at exactly 1e-6 is on the plane";
    EXPECT_EQ(PointsOnPlane(off, 2, &ground), 0);

    const double a[3] = {1, 1, 5}, b[3] = {1, 1, 4};
    LINE line;
    LineFromPoints(a, b, &line);
    double t, x[3];
    // The line starts at z = 5 and runs by -1 per unit of t, so it reaches z = 2 at t = 3. Here 1
    // means success, whereas the two Intersect functions report success with 0.
    ASSERT_EQ(LinePlaneParameter(&e, &line, &t), 1);
    EXPECT_DOUBLE_EQ(t, 3.0);
    EXPECT_EQ(IntersectLinePlane(&e, &line, x), 0);
    EXPECT_DOUBLE_EQ(x[2], 2.0);
    EXPECT_EQ(IntersectRayPlane(&e, &line, x), 0);
    // The hit lies behind a line running away from the plane.
    LineFromPoints(b, a, &line);
    EXPECT_EQ(IntersectLinePlane(&e, &line, x), 0);
    EXPECT_DOUBLE_EQ(x[2], 2.0);
    // The hit is at t = -2, before the start, which the line accepts and the ray refuses. The
    // earlier hit had x[0] = 1, so the 0 below shows that the output is cleared.
    EXPECT_EQ(IntersectRayPlane(&e, &line, x), -2);
    EXPECT_EQ(x[0], 0.0);
    // Parallel.
    const double c[3] = {2, 1, 5};
    LineFromPoints(a, c, &line);
    EXPECT_EQ(LinePlaneParameter(&e, &line, &t), 0);
    // A parallel line yields the origin as its point, so the return code has to be tested before
    // the point is used.
    EXPECT_EQ(IntersectLinePlane(&e, &line, x), -1);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_EQ(IntersectRayPlane(&e, &line, x), -1);
}

TEST(Lines, FeetOfPerpendiculars)
{
    const double seg[6] = {1, 0, 0, 3, 0, 0};
    double q[3] = {5, 2, 1};
    ClosestPointOnSegmentLine(q, seg);
    EXPECT_DOUBLE_EQ(q[0], 5.0) << "the line, not the segment";
    EXPECT_DOUBLE_EQ(q[1], 0.0);
    EXPECT_DOUBLE_EQ(q[2], 0.0);

    const double dot[6] = {1, 1, 1, 1, 1, 1.0005};
    double r[3] = {4, 4, 4};
    // Nothing is written for a line this short, unlike ClosestPointOnLine2d, which gives the
    // line's first point.
    ClosestPointOnSegmentLine(r, dot);
    EXPECT_EQ(r[0], 4.0) << "unchanged for a degenerate line";

    // PerpendicularFoot keeps only the part of q - a across the segment.
    double f[3] = {7, 2, 3};
    // With a = (1, 0, 0), q - a is (6, 2, 3). Dropping the 6 along the segment leaves (0, 2, 3),
    // and adding a gives (1, 2, 3).
    ASSERT_EQ(PerpendicularFoot(seg, f), 1);
    EXPECT_DOUBLE_EQ(f[0], 1.0);
    EXPECT_DOUBLE_EQ(f[1], 2.0);
    EXPECT_DOUBLE_EQ(f[2], 3.0);
    // Without a part across the segment there is no perpendicular to give, so the call returns 0
    // and keeps the point. A segment of zero length is refused as well.
    struct {
        double q[3];
        const char* why;
    } refused[] = {{{1, 0, 0}, "q at a"}, {{9, 0, 0}, "q on the line"}};
    for (auto& c : refused) {
        double g[3] = {c.q[0], c.q[1], c.q[2]};
        EXPECT_EQ(PerpendicularFoot(seg, g), 0) << c.why;
        EXPECT_EQ(g[0], c.q[0]) << c.why;
    }
    const double same[6] = {1, 1, 1, 1, 1, 1};
    double g[3] = {0, 5, 0};
    EXPECT_EQ(PerpendicularFoot(same, g), 0);
}

TEST(ScreenSegments, ParameterAndDistance)
{
    // The parameter is not limited to the segment, but the distance is: (-4, 3) has parameter -0.4
    // and is measured to the end (0, 0), giving 5.
    const DLINE s = {0, 0, 10, 0};
    struct {
        double q[2], t, d;
    } cases[] = {{{5, 3}, 0.5, 3}, {{-4, 3}, -0.4, 5}, {{13, 4}, 1.3, 5}, {{10, 0}, 1, 0}};
    for (auto& c : cases) {
        EXPECT_DOUBLE_EQ(ScreenSegmentParam(&s, c.q), c.t);
        EXPECT_DOUBLE_EQ(ScreenSegmentDistance(&s, c.q), c.d);
    }
    const DLINE dot = {2, 2, 2, 2};
    const double q[2] = {5, 6};
    // A segment shrunk to a point has no direction; its parameter is 0, and the distance is taken
    // to the point itself, 5 for an offset of (3, 4).
    EXPECT_EQ(ScreenSegmentParam(&dot, q), 0.0);
    EXPECT_DOUBLE_EQ(ScreenSegmentDistance(&dot, q), 5.0);
}

TEST(Boxes, CornersAndEdges)
{
    // Three different extents, so that swapped axes show up in the corners and in the edge
    // lengths.
    BBOX box = {1, {0, 0, 0}, {1, 2, 3}};
    double c[8][3];
    BoxCorners(&box, c);
    // Corners 0 to 3 go round the face at the lowest y, and 4 to 7 repeat that order at the
    // highest y, so corner i + 4 lies opposite corner i.
    const double expected[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 3}, {0, 0, 3},
                                   {0, 2, 0}, {1, 2, 0}, {1, 2, 3}, {0, 2, 3}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c[i][k], expected[i][k]) << i;
    double e[24][3];
    BoxEdges(&box, e);
    // Every edge runs along one axis and has that axis's length.
    const double len[3] = {1, 2, 3};
    // Edge i occupies entries 2i and 2i + 1. Its ends must differ in exactly one coordinate, which
    // rules out diagonals and edges of zero length.
    for (int i = 0; i < 12; ++i) {
        int moving = 0;
        for (int k = 0; k < 3; ++k)
            if (e[2 * i][k] != e[2 * i + 1][k]) {
                ++moving;
                EXPECT_EQ(fabs(e[2 * i][k] - e[2 * i + 1][k]), len[k]) << "edge " << i;
            }
        EXPECT_EQ(moving, 1) << "edge " << i;
    }
    EXPECT_EQ(e[16][0], c[0][0]);  // edge 8 is 0-4
    EXPECT_EQ(e[17][1], c[4][1]);
}

}  // namespace

// A record with two heap arrays: both freed (the leak checker sees any
// left), every word zeroed, and a second release harmless.
TEST(PointArraysTest, FreesBothArraysAndZeroesTheRecord)
{
    struct Mesh {
        double* points;
        int* faces;
        intptr_t point_count, face_count, a, b;
    } md{static_cast<double*>(malloc(24 * sizeof(double))), static_cast<int*>(malloc(9 * sizeof(int))),
         8, 3, -1, 77};
    // The record is passed as an untyped address, so its size has to match POINTARRAYS, or the
    // byte check below would cover the wrong extent.
    static_assert(sizeof(Mesh) == sizeof(POINTARRAYS));
    FreePointArrays(&md);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&md);
    for (size_t i = 0; i < sizeof md; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Both pointers are null after the first release, which leaves nothing to free twice. A null
    // record is accepted too.
    FreePointArrays(&md);
    FreePointArrays(nullptr);
}

}  // namespace vecmath_test

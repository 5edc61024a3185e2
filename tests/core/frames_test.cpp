// Frames, rotations and planar constructions against closed forms and
// invariants (round trips, distances, tangency).
#include "core/frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace frames_test {

namespace {

// Default tolerance, suited to results computed from small round inputs. Many checks on random
// points pass looser ones, from 1e-9 to 1e-7, because rounding errors build up through the
// constructions.
constexpr double kEps = 1e-12;

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The tolerance applies to each coordinate separately, not to the distance between the points.
void ExpectPoint(const double* p, double x, double y, double z, double eps = kEps)
{
    EXPECT_NEAR(p[0], x, eps);
    EXPECT_NEAR(p[1], y, eps);
    EXPECT_NEAR(p[2], z, eps);
}

// Unit, perpendicular axes: what every frame built here must have.
void ExpectOrthonormal(const CPLANE& f)
{
    EXPECT_NEAR(Dot(f.xaxis, f.xaxis), 1, 1e-12);
    EXPECT_NEAR(Dot(f.yaxis, f.yaxis), 1, 1e-12);
    EXPECT_NEAR(Dot(f.xaxis, f.yaxis), 0, 1e-12);
}

// The fixed seed makes a failing iteration repeatable. Tests build their own Rng, so adding draws
// to one test does not change the points another one sees. The commas in Point fix the order of
// the draws as x, y, z.
struct Rng {
    std::mt19937 gen{11};
    std::uniform_real_distribution<double> u{-5, 5};
    void Point(double* p) { p[0] = u(gen), p[1] = u(gen), p[2] = u(gen); }
};

TEST(Frames, AxesFromNormals)
{
    // In these cases x cross y gives back n, so the frames are right-handed. Turning the normal
    // from +z to -z keeps the x axis and reverses y.
    struct {
        double n[3], x[3], y[3];
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (auto& c : cases) {
        const double p[3] = {1, 2, 3};
        CPLANE f;
        CplaneFromPointNormal(p, c.n, &f);
        ExpectPoint(f.origin, 1, 2, 3);
        ExpectPoint(f.xaxis, c.x[0], c.x[1], c.x[2]);
        ExpectPoint(f.yaxis, c.y[0], c.y[1], c.y[2]);
        double x[3], y[3];
        CplaneAxesFromNormal(c.n, x, y);
        ExpectPoint(x, c.x[0], c.x[1], c.x[2], 1e-15);
        ExpectPoint(y, c.y[0], c.y[1], c.y[2], 1e-15);
    }
    Rng r;
    for (int i = 0; i < 100; ++i) {
        double n[3], p[3];
        r.Point(n);
        r.Point(p);
        // The normal read back from the frame is the cross product of two unit axes, so n must
        // have unit length before the two can be compared.
        NormalizeVector(n);
        CPLANE f;
        CplaneFromPointNormal(p, n, &f);
        ExpectOrthonormal(f);
        double normal[3];
        CplaneNormal(&f, normal);
        ExpectPoint(normal, n[0], n[1], n[2], 1e-12);
        EXPECT_NEAR(f.xaxis[2], 0, 1e-12) << "the x axis is horizontal";
    }
}

TEST(Frames, CoordinatesRoundTrip)
{
    Rng r;
    for (int i = 0; i < 50; ++i) {
        double a[3], b[3], c[3], p[3];
        r.Point(a), r.Point(b), r.Point(c), r.Point(p);
        CPLANE f1, f2;
        ASSERT_EQ(CplaneFrom3Points(a, b, c, &f1), 1);
        // Same three points, but the frame stands at the second one. Its x axis is used up by b
        // and c, so a is the point that decides which side y is on.
        ASSERT_EQ(CplaneFrom3PointsAtSecond(a, b, c, &f2), 1);
        ExpectOrthonormal(f1);
        ExpectOrthonormal(f2);
        // c lies in the first frame's plane on its positive-y side.
        EXPECT_NEAR(DistanceToCplane(c, &f1), 0, 1e-9);
        EXPECT_GT(CplaneYCoordinate(c, &f1), 0);
        EXPECT_GT(CplaneYCoordinate(a, &f2), 0);
        // The second frame stands at b with its x axis toward c.
        ExpectPoint(f2.origin, b[0], b[1], b[2]);
        double bc = PointDistance(b, c);
        ExpectPoint(f2.xaxis, (c[0] - b[0]) / bc, (c[1] - b[1]) / bc, (c[2] - b[2]) / bc, 1e-9);
        // Coordinates in one frame, the point from them, and a change of
        // frame and back.
        double uvw[3], q[3], back[3];
        CplaneCoordinates(&f1, p, uvw);
        EXPECT_NEAR(uvw[0], CplaneXCoordinate(p, &f1), kEps);
        // ChangeCplane gives the point that has the same coordinates in f2 as p has in f1. That is
        // a rigid move, so the distance from the frame's origin must survive it, and the reverse
        // call must return p.
        ChangeCplane(&f1, p, &f2, q);
        EXPECT_NEAR(PointDistance(q, f2.origin), PointDistance(p, f1.origin), 1e-9);
        ChangeCplane(&f2, q, &f1, back);
        ExpectPoint(back, p[0], p[1], p[2], 1e-9);
        // ProjectPointToCplane works in place, so it gets a copy and p stays usable below.
        double foot[3] = {p[0], p[1], p[2]};
        ProjectPointToCplane(foot, &f1);
        EXPECT_NEAR(DistanceToCplane(foot, &f1), 0, 1e-9);
        double planar[3];
        // The rebuilt point is compared with the foot of p, not with p itself: the x and y
        // coordinates take part and the offset along the normal is dropped.
        PointFromCplaneCoordinates(uvw, &f1, planar);
        ExpectPoint(planar, foot[0], foot[1], foot[2], 1e-9);
        CPLANE moved = f1;
        MoveCplaneToPoint(&moved, p);
        EXPECT_NEAR(DistanceToCplane(p, &moved), 0, 1e-9);
        EXPECT_NEAR(CplaneXCoordinate(p, &moved), uvw[0], 1e-9) << "moved along the normal only";
    }
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2};
    CPLANE f;
    EXPECT_EQ(CplaneFrom3Points(a, b, c, &f), 0) << "collinear";
    EXPECT_EQ(CplaneFrom3Points(a, a, c, &f), 0);
    EXPECT_EQ(CplaneFromSegment(a, a, &f), 0);
    double length = 0;
    // Here the frame stands across the segment: its normal is the unit direction from a to c, and
    // the length comes back separately as sqrt(4 + 4 + 4).
    ASSERT_EQ(SegmentCplaneLength(a, c, &f, &length), 1);
    EXPECT_NEAR(length, sqrt(12.0), kEps);
    double n[3];
    CplaneNormal(&f, n);
    ExpectPoint(n, 1 / sqrt(3.0), 1 / sqrt(3.0), 1 / sqrt(3.0));
}

// Coordinates in the front plane by hand: x along world x, y along world z,
// the normal x cross y = -world y.
TEST(Frames, CoordinatesInTheFrontPlane)
{
    CPLANE front = {{1, 2, 3}, {1, 0, 0}, {0, 0, 1}};
    const double p[3] = {4, 7, 5};
    // p minus the origin is (3, 5, 2): 3 along x, 2 along y and 5 against the normal, so the
    // distance is signed and comes out as -5. Small integers make exact comparison possible.
    EXPECT_EQ(CplaneXCoordinate(p, &front), 3.0);
    EXPECT_EQ(CplaneYCoordinate(p, &front), 2.0);
    EXPECT_EQ(DistanceToCplane(p, &front), -5.0);
}

TEST(Frames, AxisSegmentsAndTopCentre)
{
    CPLANE f = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}};
    double sx[6], sn[6];
    // A segment is six doubles, the start point followed by the end point one unit along the axis.
    // Null skips an axis that is not wanted. The normal is (0, 1, 0) cross (-1, 0, 0) = (0, 0, 1),
    // so it ends at z = 4.
    CplaneAxisSegments(&f, sx, nullptr, sn);
    ExpectPoint(sx, 1, 2, 3);
    ExpectPoint(sx + 3, 1, 3, 3);
    ExpectPoint(sn + 3, 1, 2, 4);
    CYLINDERREC cyl = {{f, 2.0}, 5.0};
    double top[3];
    TopCenterPoint(&cyl, top);
    ExpectPoint(top, 1, 2, 8);
    AXISSEGREC axes = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    double s3[6];
    BoxAxisSegments(&axes, nullptr, nullptr, s3);
    ExpectPoint(s3 + 3, 0, 0, 3);
}

TEST(Frames, AnglesInAFrame)
{
    CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double c[3] = {0, 0, 0};
    // Angles run counterclockwise from a to b, from 0 up to a full turn, so a quarter turn
    // clockwise reads as 3 pi / 2 and not as a negative angle. The call fails for a point 0.1 off
    // the plane and for one lying on the centre, which gives no direction.
    struct {
        double a[3], b[3], angle;
        int ok;
    } cases[] = {
        {{1, 0, 0}, {0, -1, 0}, 3 * M_PI / 2, 1}, {{1, 0, 0}, {1, 0, 0}, 0, 1},
        {{1, 0, 0}, {-1, 0, 0}, M_PI, 1},         {{1, 0, 0}, {0, 2, 0}, M_PI / 2, 1},
        {{1, 0, 0}, {1, 1, 0.1}, 0, 0},           {{0, 0, 0}, {1, 1, 0}, 0, 0},
    };
    for (auto& k : cases) {
        double angle = -1;
        EXPECT_EQ(AngleInCplane(&world, c, k.a, k.b, &angle), k.ok);
        if (k.ok) {
            EXPECT_NEAR(angle, k.angle, 1e-12);
        }
    }
}

TEST(Rotation, AboutAnAxis)
{
    const double o[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    CPLANEPAIR pair;
    ASSERT_NE(AxisRotationCplanes(o, z, M_PI / 2, &pair), nullptr);
    double out[3];
    RotatePointWithCplanes(x, out, &pair);
    ExpectPoint(out, 0, 1, 0);
    // Two equal points define no axis, and the answer is null instead of the pair.
    EXPECT_EQ(AxisRotationCplanes(z, z, 1.0, &pair), nullptr);

    // Rodrigues' formula about an axis through p0.
    Rng r;
    for (int i = 0; i < 50; ++i) {
        double p0[3], p1[3], p[3];
        r.Point(p0), r.Point(p1), r.Point(p);
        // The shared distribution gives angles between -5 and 5 radians, so turns in both
        // directions and turns beyond a half are covered.
        double angle = r.u(r.gen);
        ASSERT_NE(AxisRotationCplanes(p0, p1, angle, &pair), nullptr);
        RotatePointWithCplanes(p, out, &pair);
        double k[3], v[3], kxv[3], expect[3];
        VectorBetween(p0, p1, k);
        NormalizeVector(k);
        VectorBetween(p0, p, v);
        CrossProduct(k, v, kxv);
        double kv = Dot(k, v), c = cos(angle), s = sin(angle);
        // The formula holds for an axis through the origin, so v is taken relative to p0 and p0 is
        // added back at the end.
        for (int j = 0; j < 3; ++j) expect[j] = p0[j] + v[j] * c + kxv[j] * s + k[j] * kv * (1 - c);
        ExpectPoint(out, expect[0], expect[1], expect[2], 1e-9);
        double w[3] = {v[0], v[1], v[2]};
        // This version turns a free vector in place and knows no axis point, so the expected
        // result is the one above without p0.
        RotateVectorAboutAxis(w, k, angle);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[j], expect[j] - p0[j], 1e-9);
    }
}

TEST(Rotation, AngleSnap)
{
    CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double base[3] = {1, 1, 0};
    // With a 45 degree step the nearest multiple wins: 100 lies 10 from 90 and 35 from 135. 350 is
    // nearest to 360, which is the same direction as 0.
    struct {
        double degrees, snapped;
    } cases[] = {{40, 45}, {50, 45}, {100, 90}, {-20, -0}, {200, 180}, {350, 0}};
    for (auto& c : cases) {
        double t = c.degrees * M_PI / 180, len = 2.0;
        double p[3] = {base[0] + len * cos(t), base[1] + len * sin(t), 0.5};
        SnapPointToAngle(p, base, M_PI / 4, &world);
        // The point is dropped at a right angle onto the snapped direction, so it does not keep
        // its distance from base. For 40 degrees it ends 2 cos 5 = 1.992 from base, and the height
        // of 0.5 over the plane is lost.
        double s = c.snapped * M_PI / 180, along = len * cos(t - s);
        ExpectPoint(p, base[0] + along * cos(s), base[1] + along * sin(s), 0, 1e-9);
    }
    // Seen along the normal this point coincides with base, so there is no direction to snap. It
    // even keeps its height of 3, unlike the cases above.
    double at[3] = {1, 1, 3};
    SnapPointToAngle(at, base, M_PI / 4, &world);
    ExpectPoint(at, 1, 1, 3);  // a point at the base stays
}

TEST(Constructions, CirclesAndArcs)
{
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    CIRCLEREC circle;
    // The frame's x axis points from the centre to the first point, and y is on the side that
    // makes the way from a over b to c counterclockwise.
    ASSERT_EQ(CircleFrom3Points(&circle, a, b, c), 1);
    ExpectPoint(circle.frame.origin, 0, 0, 0);
    ExpectPoint(circle.frame.xaxis, 1, 0, 0);
    ExpectPoint(circle.frame.yaxis, 0, 1, 0);
    EXPECT_NEAR(circle.radius, 1, kEps);
    const double d[3] = {2, 0, 0};
    EXPECT_EQ(CircleFrom3Points(&circle, a, d, c), 0) << "collinear";

    ARCREC arc;
    ASSERT_EQ(ArcThrough3Points(a, b, c, &arc), 1);
    EXPECT_NEAR(arc.sweep, M_PI, kEps);
    const double below[3] = {0, -1, 0};
    ASSERT_EQ(ArcThrough3Points(a, below, c, &arc), 1);
    EXPECT_NEAR(arc.sweep, M_PI, kEps) << "the other half, about the other normal";

    Rng r;
    for (int i = 0; i < 50; ++i) {
        double p[3], q[3], s[3];
        r.Point(p), r.Point(q), r.Point(s);
        // Three random points may be too close to a line for a circle; such a draw is skipped, not
        // counted as a failure.
        if (!CircleFrom3Points(&circle, p, q, s)) continue;
        for (const double* x : {p, q, s}) {
            EXPECT_NEAR(PointDistance(circle.frame.origin, x), circle.radius, 1e-8);
            EXPECT_NEAR(DistanceToCplane(x, &circle.frame), 0, 1e-8);
        }
        ExpectOrthonormal(circle.frame);
        // The arc from p through q ends at s and passes q on the way.
        ASSERT_EQ(ArcThrough3Points(p, q, s, &arc), 1);
        // The arc starts on its frame's x axis, so the angle of q in that frame tells how far
        // along the arc it lies. atan2 answers between -pi and pi, and negative angles are lifted
        // by a full turn to compare with the sweep.
        double u = CplaneXCoordinate(q, &arc.circle.frame),
               v = CplaneYCoordinate(q, &arc.circle.frame);
        double at_q = atan2(v, u);
        if (at_q < 0) at_q += 2 * M_PI;
        EXPECT_LT(at_q, arc.sweep);
        double end[3];
        PointAlong2Vectors(arc.circle.frame.origin, arc.circle.frame.xaxis,
                           arc.circle.radius * cos(arc.sweep), arc.circle.frame.yaxis,
                           arc.circle.radius * sin(arc.sweep), end);
        ExpectPoint(end, s[0], s[1], s[2], 1e-7);

        // Start, end and a tangent direction at the start.
        double dir[3];
        r.Point(dir);
        // dir is a position, not a vector: the tangent at p is the direction from p to dir. Draws
        // without a solution are skipped.
        if (!ArcFrom3Points(p, q, dir, &arc)) continue;
        const CPLANE& f = arc.circle.frame;
        EXPECT_NEAR(PointDistance(f.origin, p), arc.circle.radius, 1e-8);
        EXPECT_NEAR(PointDistance(f.origin, q), arc.circle.radius, 1e-8);
        double radial[3], tangent[3];
        VectorBetween(f.origin, p, radial);
        VectorBetween(p, dir, tangent);
        // Dividing by both lengths gives the cosine of the angle, so the tolerance does not depend
        // on how long the vectors are.
        EXPECT_NEAR(Dot(radial, tangent) / (VectorLength(radial) * VectorLength(tangent)), 0, 1e-8);
        // The record runs backwards from the arguments: angle 0 is at the end point q, and the
        // full sweep arrives at the start point p.
        ExpectPoint(f.xaxis, (q[0] - f.origin[0]) / arc.circle.radius,
                    (q[1] - f.origin[1]) / arc.circle.radius,
                    (q[2] - f.origin[2]) / arc.circle.radius, 1e-8);
        PointAlong2Vectors(f.origin, f.xaxis, arc.circle.radius * cos(arc.sweep), f.yaxis,
                           arc.circle.radius * sin(arc.sweep), end);
        ExpectPoint(end, p[0], p[1], p[2], 1e-7);
    }

    CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double centre[3] = {1, 1, 0}, rim[3] = {1, 3, 0};
    ASSERT_EQ(CircleFromCenterPoint(centre, rim, &world, &circle), 1);
    EXPECT_NEAR(circle.radius, 2, kEps);
    ExpectPoint(circle.frame.yaxis, -1, 0, 0);
    EXPECT_EQ(CircleFromCenterPoint(centre, centre, &world, &circle), 0);
    const double n[3] = {0, 0, 1};
    ASSERT_EQ(CircleFromDiameter(&circle, a, c, n), 1);
    ExpectPoint(circle.frame.origin, 0, 0, 0);
    ExpectPoint(circle.frame.xaxis, -1, 0, 0);
    // The failing call gets its own record because circle is still needed for the points below.
    CIRCLEREC scratch;
    EXPECT_EQ(CircleFromDiameter(&scratch, a, a, n), 0);
    double pts[8][3];
    // The radius passed in replaces the circle's own radius of 1. Point 2 of 8 stands at 90
    // degrees, on the y axis, which is z cross (-1, 0, 0) = (0, -1, 0); three units along it is
    // (0, -3, 0).
    PointsOnCircle(pts, &circle, 8, 3.0);
    for (auto& p : pts) EXPECT_NEAR(PointDistance(p, circle.frame.origin), 3.0, kEps);
    ExpectPoint(pts[2], 0, -3, 0);

    ARCREC quarter;
    // The centre is an input here, read from the record that also receives the result, so it has
    // to be filled in before the call.
    quarter.circle.frame.origin[0] = quarter.circle.frame.origin[1] =
        quarter.circle.frame.origin[2] = 0;
    const double start[3] = {2, 0, 0}, stop[3] = {0, -2, 0};
    ASSERT_EQ(ArcFromCenterStartEnd(start, stop, n, &quarter), 1);
    // Counterclockwise about +z, the way from +x to -y is three quarters of a turn.
    EXPECT_NEAR(quarter.sweep, 3 * M_PI / 2, kEps);
    EXPECT_EQ(ArcFromCenterStartEnd(start, start, n, &quarter), 0) << "no sweep";
}

TEST(Constructions, Polygons)
{
    CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double c[3] = {0, 0, 0}, m[3] = {1, 0, 0};
    POLYGONREC poly;
    ASSERT_EQ(PolygonFromCenterMidpoint(c, m, &world, 4, &poly), 1);
    // The midpoint fixes the distance from the centre to an edge, here 1, and the stored radius
    // reaches to the vertices: 1 / cos(pi / 4) = sqrt(2).
    EXPECT_NEAR(poly.radius, sqrt(2.0), kEps);
    EXPECT_EQ(poly.sides, 4);
    // poly is captured by reference, so the lambda reads whichever polygon was built last. Index n
    // wraps round to vertex 0, which lets the loop below close the last edge.
    auto vertex = [&](int i, double* out) {
        double t = 2 * M_PI * i / poly.sides;
        PointAlong2Vectors(poly.frame.origin, poly.frame.xaxis, poly.radius * cos(t),
                           poly.frame.yaxis, poly.radius * sin(t), out);
    };
    // Some edge has its midpoint at m.
    for (int n : {3, 5, 6, 8}) {
        ASSERT_EQ(PolygonFromCenterMidpoint(c, m, &world, n, &poly), 1);
        bool found = false;
        for (int i = 0; i < n; ++i) {
            double p[3], q[3], mid[3];
            vertex(i, p);
            vertex(i + 1, q);
            for (int k = 0; k < 3; ++k) mid[k] = (p[k] + q[k]) / 2;
            found = found || PointsNearlyEqual(mid, m);
        }
        EXPECT_TRUE(found) << n << " sides";
    }
    EXPECT_EQ(PolygonFromCenterMidpoint(c, c, &world, 4, &poly), 0);
    EXPECT_EQ(PolygonFromCenterMidpoint(c, m, &world, 2, &poly), 0);

    // On an edge: a is the first vertex and b the next one; every edge as
    // long as a-b.
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    // The fourth argument chooses the polygon's plane: 0 keeps it in the given plane, 1 stands it
    // upright on the edge.
    for (int n : {3, 4, 7}) {
        ASSERT_EQ(PolygonFromEdge(a, b, &world, 0, n, &poly), 1);
        double v0[3], v1[3];
        vertex(0, v0);
        vertex(1, v1);
        ExpectPoint(v0, 0, 0, 0, 1e-12);
        ExpectPoint(v1, 1, 0, 0, 1e-12);
        EXPECT_GT(poly.frame.origin[1], 0) << "left of a -> b";
        ASSERT_EQ(PolygonFromEdge(a, b, &world, 1, n, &poly), 1);
        vertex(0, v0);
        ExpectPoint(v0, 0, 0, 0, 1e-12);
        EXPECT_NEAR(poly.frame.origin[1], 0, 1e-12) << "standing across the plane";
        EXPECT_GT(poly.frame.origin[2], 0);
        // For the standing polygon the test fixes a as vertex 0 but accepts b at whatever index it
        // appears.
        bool has_b = false;
        for (int i = 0; i < n; ++i) {
            double v[3];
            vertex(i, v);
            has_b = has_b || PointsNearlyEqual(v, b);
        }
        EXPECT_TRUE(has_b) << n;
    }
    EXPECT_EQ(PolygonFromEdge(a, a, &world, 0, 4, &poly), 0);
}

TEST(Constructions, RectanglesAndBoxes)
{
    CPLANE world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double a[3] = {3, 4, 0}, b[3] = {1, 1, 0}, off[3] = {1, 1, 1};
    RECTREC rect;
    ASSERT_EQ(RectangleFromPoints(a, b, &world, &rect), 1);
    // Width and height are signed steps from a to b along the frame's axes, 1 - 3 and 1 - 4, and
    // the origin stays at a.
    EXPECT_EQ(rect.width, -2);
    EXPECT_EQ(rect.height, -3);
    EXPECT_EQ(RectangleFromPoints(a, off, &world, &rect), 0);
    // Built again so that the steps below do not depend on what the refused call left in rect.
    ASSERT_EQ(RectangleFromPoints(a, b, &world, &rect), 1);
    NormalizeRectangle(&rect);
    ExpectPoint(rect.frame.origin, 1, 1, 0);
    EXPECT_EQ(rect.width, 2);
    EXPECT_EQ(rect.height, 3);
    double corners[4][3];
    RectangleCorners(&rect, corners);
    ExpectPoint(corners[2], 3, 4, 0);

    // Negative extents move the origin along their axes, here by -1 in x and -3 in z, and turn
    // positive. The box still fills the same space, as the bounds confirm.
    BOXREC box = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, -1, 2, -3};
    NormalizeBoxRecord(&box);
    ExpectPoint(box.frame.origin, -1, 0, -3);
    BBOX bb;
    BoxRecordBBox(&bb, &box);
    EXPECT_EQ(bb.valid, 1);
    ExpectPoint(bb.min, -1, 0, -3);
    ExpectPoint(bb.max, 0, 2, 0);

    CYLINDERREC circle = {{{{1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, 2}, 7};
    SQUAREREC square;
    // The corner lies one radius back from the centre along both axes, 1 - 2 = -1, and the sides
    // are twice the radius. The cylinder's height of 7 is carried over in extra.
    SquareAroundCircle(&square, &circle);
    ExpectPoint(square.rect.frame.origin, -1, -1, 0);
    EXPECT_EQ(square.rect.width, 4);
    EXPECT_EQ(square.rect.height, 4);
    EXPECT_EQ(square.extra, 7);
}

TEST(Constructions, SectorsAroundACorner)
{
    const double p[3] = {0, 0, 0};
    // Sectors count round from the one between a and b: 1 has a reversed, 2 both, 3 b. For the
    // side, measure q in fractions of a and b: (0.5, 0.5) gives 0.25 + 0.25, short of the chord,
    // so 1; (1.5, 1.5) gives 0.75 + 0.75, beyond it, so 2; (3, 1) exceeds a's length, so 0.
    struct {
        double q[3];
        int sector, side;
    } cases[] = {
        {{0.5, 0.5, 0}, 0, 1},   {{1.5, 1.5, 0}, 0, 2},   {{3, 1, 0}, 0, 0},
        {{0.5, -0.5, 0}, 3, 1},  {{1, -1, 0}, 3, 2},      {{-0.5, 0.5, 0}, 1, 1},
        {{-0.5, -0.5, 0}, 2, 1}, {{-1.8, -1.8, 0}, 2, 2}, {{-3, -3, 0}, 2, 0},
        {{1, 1, 0}, 0, 2},  // on the chord counts as beyond it
    };
    for (auto& c : cases) {
        // The orienting call below changes a and b in place, so they are set afresh for the next
        // case.
        double a[3] = {2, 0, 0}, b[3] = {0, 2, 0};
        EXPECT_EQ(SectorOfPoint(p, a, b, c.q), c.sector) << c.q[0] << "," << c.q[1];
        EXPECT_EQ(SideOfCorner(p, a, b, c.q), c.side) << c.q[0] << "," << c.q[1];
        OrientDirectionsToPoint(p, a, b, c.q);
        EXPECT_EQ(SectorOfPoint(p, a, b, c.q), 0) << "oriented toward q";
    }
    // Parallel directions span no sectors. The 0 returned for them is also the number of the first
    // sector, so the value alone does not tell the two apart.
    double a[3] = {1, 0, 0}, b[3] = {2, 0, 0};
    const double q[3] = {1, 1, 0};
    EXPECT_EQ(SectorOfPoint(p, a, b, q), 0) << "parallel";
    EXPECT_EQ(SideOfCorner(p, a, b, q), 0);
}

}  // namespace

namespace {

// Point maps with their parameter record: a * p + b per coordinate, with
// an optional shear of x by y.
struct AffineMap {
    double scale[3];
    double shift[3];
    double shear;  // x += shear * y, before scaling
};

// Matches the point callback that the Xform functions take, with the parameters arriving through
// data. The coordinates are read into locals before out is written, so p and out may be the same
// array.
void MapAffine(const double* p, double* out, void* data)
{
    const AffineMap* m = static_cast<const AffineMap*>(data);
    double x = p[0] + m->shear * p[1], y = p[1], z = p[2];
    out[0] = m->scale[0] * x + m->shift[0];
    out[1] = m->scale[1] * y + m->shift[1];
    out[2] = m->scale[2] * z + m->shift[2];
}

}  // namespace

TEST(FrameMaps, FramesMapThroughTheirAxisEnds)
{
    const CPLANE start = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}};
    // Expected axes have unit length even where the map scales by 2. In the shear the origin (1,
    // 2, 3) goes to (3, 2, 3) and the y axis end (1, 3, 3) to (4, 3, 3); their difference (1, 1,
    // 0) is then normalized.
    struct Case {
        AffineMap map;
        int swap;
        double origin[3], x[3], y[3];
        const char* what;
    } cases[] = {
        {{{2, 2, 2}, {1, 1, 1}, 0}, 0, {3, 5, 7}, {1, 0, 0}, {0, 1, 0}, "scale and move"},
        // Swap returns the mapped y axis in the x slot and x in the y slot.
        {{{1, 1, 1}, {0, 0, 0}, 0}, 1, {1, 2, 3}, {0, 1, 0}, {1, 0, 0}, "swapped"},
        {{{-1, 1, 1}, {0, 0, 0}, 0}, 0, {-1, 2, 3}, {-1, 0, 0}, {0, 1, 0}, "mirror in x"},
        // A shear: unit axes that are no longer perpendicular.
        {{{1, 1, 1}, {0, 0, 0}, 1}, 0, {3, 2, 3}, {1, 0, 0}, {M_SQRT1_2, M_SQRT1_2, 0}, "shear"},
    };
    for (Case& c : cases) {
        CPLANE f = start;
        XformFrame(&f, MapAffine, &c.map, c.swap);
        ExpectPoint(f.origin, c.origin[0], c.origin[1], c.origin[2]);
        ExpectPoint(f.xaxis, c.x[0], c.x[1], c.x[2]);
        ExpectPoint(f.yaxis, c.y[0], c.y[1], c.y[2]);
        if (HasFailure()) ADD_FAILURE() << c.what;
    }
}

TEST(FrameMaps, ConesKeepTheirApexThroughMirrorsWhenSwapped)
{
    // A cone on the plane z = 1 with its apex 3 above and a radius of 2.
    const CYLINDERREC start = {{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, 2}, 3};
    // Radius and height scale with the map and stay positive under mirrors, so it is the frame's
    // normal that decides on which side of the base the apex stands.
    struct Case {
        AffineMap map;
        int swap;
        double radius, height, apex[3];
        const char* what;
    } cases[] = {
        {{{1, 1, 1}, {5, 0, 0}, 0}, 0, 2, 3, {5, 0, 4}, "moved"},
        {{{2.5, 2.5, 2.5}, {0, 0, 0}, 0}, 0, 5, 7.5, {0, 0, 10}, "scaled"},
        // A mirror in z: the apex goes below; with the frame's axes
        // swapped its normal follows it there.
        {{{1, 1, -1}, {0, 0, 0}, 0}, 1, 2, 3, {0, 0, -4}, "mirrored, swapped"},
        {{{-1, 1, 1}, {0, 0, 0}, 0}, 1, 2, 3, {0, 0, 4}, "mirrored across x"},
    };
    for (Case& c : cases) {
        CYLINDERREC cone = start;
        EXPECT_EQ(XformConeFrame(&cone, MapAffine, &c.map, c.swap), &cone);
        EXPECT_NEAR(cone.circle.radius, c.radius, kEps) << c.what;
        EXPECT_NEAR(cone.height, c.height, kEps) << c.what;
        double apex[3];
        TopCenterPoint(&cone, apex);
        ExpectPoint(apex, c.apex[0], c.apex[1], c.apex[2]);
        if (HasFailure()) ADD_FAILURE() << c.what;
    }
    // Without the swap a mirror turns the normal away from the mapped apex.
    AffineMap mirror = {{1, 1, -1}, {0, 0, 0}, 0};
    CYLINDERREC cone = start;
    XformConeFrame(&cone, MapAffine, &mirror, 0);
    double apex[3];
    TopCenterPoint(&cone, apex);
    // The base is mapped to z = -1 and the normal still points up, so the height of 3 leads to z =
    // 2 instead of the mapped apex at -4.
    ExpectPoint(apex, 0, 0, 2);
}

// A rectangle's extents follow the mapped side ends: a stretch along x
// changes the width only, a shear lengthens the height along the new axis,
// and the far corner rebuilt from the record is the mapped far corner.
TEST(FrameMaps, RectanglesMeasureTheirMappedSides)
{
    const RECTREC start = {{{1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, 4, 2};
    struct Case {
        AffineMap map;
        double width, height;
        const char* what;
    } cases[] = {
        {{{3, 1, 1}, {0, 0, 0}, 0}, 12, 2, "stretched along x"},
        {{{1, 1, 1}, {0, 0, 5}, 0}, 4, 2, "moved"},
        // x += y: the height end (1, 3) goes to (4, 3), sqrt(8) from (2, 1).
        {{{1, 1, 1}, {0, 0, 0}, 1}, 4, std::sqrt(8.0), "sheared"},
    };
    for (Case& c : cases) {
        RECTREC r = start;
        EXPECT_EQ(XformRectFrame(&r, MapAffine, &c.map, 0), &r);
        EXPECT_NEAR(r.width, c.width, kEps) << c.what;
        EXPECT_NEAR(r.height, c.height, kEps) << c.what;
        // An affine map takes parallelograms to parallelograms, so origin plus both sides must hit
        // the mapped corner (1 + 4, 1 + 2). Under the shear both ways give (8, 3).
        double far[3], want[3];
        for (int k = 0; k < 3; ++k)
            far[k] = r.frame.origin[k] + r.width * r.frame.xaxis[k] + r.height * r.frame.yaxis[k];
        const double corner[3] = {5, 3, 0};
        MapAffine(corner, want, &c.map);
        ExpectPoint(far, want[0], want[1], want[2]);
        if (HasFailure()) ADD_FAILURE() << c.what;
    }
    // Extents are distances: a negative height comes back positive.
    RECTREC r = start;
    // The side then ends at (1, -1), which is 2 away from the origin (1, 1).
    r.height = -2;
    AffineMap same = {{1, 1, 1}, {0, 0, 0}, 0};
    XformRectFrame(&r, MapAffine, &same, 0);
    EXPECT_NEAR(r.height, 2, kEps);
}

}  // namespace frames_test

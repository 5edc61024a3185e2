// Circles, arcs and ellipses as rational quadratic NURBS: every point lies
// exactly on the circle, the arcs cover the angles asked for, and arcs
// beyond a full turn are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gk/circle.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/solve.h"
#include "gk_test_util.h"

namespace circle_test {

namespace {

constexpr double kPi = 3.141592653589793;

// Owns whatever arrays a builder allocated.
struct Built {
    // Zeroed so that cv and knot start out null. A builder then allocates them itself, and the
    // destructor has nothing to free if the build was refused.
    GK_NURB n{};
    ~Built()
    {
        std::free(n.cv);
        std::free(n.knot);
    }
};

// The signed angle of p about c, counter-clockwise about normal, in [0, 2pi)
// measured from the start point s.
double angle_from(const double* c, const double* normal, const double* s, const double* p)
{
    // The cross product dotted with the normal acts as the sine and a . b as the cosine, both
    // scaled by the same lengths, so normal must be a unit vector. For s = (1, 0), p = (0, -1) and
    // normal +z, atan2(-1, 0) is -pi/2, which becomes 3pi/2.
    double a[3], b[3], x[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = s[i] - c[i];
        b[i] = p[i] - c[i];
    }
    x[0] = a[1] * b[2] - a[2] * b[1];
    x[1] = a[2] * b[0] - a[0] * b[2];
    x[2] = a[0] * b[1] - a[1] * b[0];
    double ang = std::atan2(GK_DotProduct(3, x, normal), GK_DotProduct(3, a, b));
    if (ang < 0) ang += 2 * kPi;
    return ang;
}

TEST(GkArc, ArcsLieOnTheirCircleAndSweepTheirAngle)
{
    // A unit vector, since 4/9 + 1/9 + 4/9 = 1; angle_from depends on that. It is tilted off the
    // axes so that all three coordinates take part.
    const double normal[3] = {2.0 / 3, 1.0 / 3, -2.0 / 3};
    const double center[3] = {1, -2, 0.5};
    // Two unit vectors spanning the arc's plane.
    double u[3], v[3];
    GK_GetPerpendicularVectors(normal, u, v);
    // The angles sit on and just past the points where the number of segments changes: 1.6 is
    // slightly above pi/2 and 3.5 slightly above pi.
    for (double radius : {2.0, 0.001, 7.5})
        for (double angle : {0.3, kPi / 2, 1.6, kPi, 3.5, 1.5 * kPi, 2 * kPi}) {
            // Gives the point at angle a from u towards v. The sweep is counter-clockwise about
            // normal only if u, v and normal form a right-handed frame.
            auto at = [&](double a, double* p) {
                for (int i = 0; i < 3; ++i)
                    p[i] = center[i] + radius * (std::cos(a) * u[i] + std::sin(a) * v[i]);
            };
            double s[3], m[3], e[3];
            at(0.0, s);
            at(angle / 2, m);
            at(angle, e);
            Built arc;
            ASSERT_EQ(GK_Quadratic3dNurbArc(3, normal, center, radius, s, m, e, angle, &arc.n), 0);
            // One segment serves up to a quarter turn, two up to a half turn and four beyond that.
            // There is no three-segment case, so 1.5 * pi also gives four. The 1e-7 keeps rounding
            // from tipping an exact limit into the next case.
            const int n = angle <= kPi / 2 + 1e-7 ? 1 : angle <= kPi + 1e-7 ? 2 : 4;
            EXPECT_EQ(arc.n.cv_count, 2 * n + 1);
            EXPECT_EQ(arc.n.order, 3);
            EXPECT_EQ(arc.n.is_rat, 1);
            // Odd CVs are the corners between segment ends, and their weight is the cosine of half
            // the segment angle. A half circle in two segments gives cos(pi / 4). With four
            // doubles per CV, the weight is at offset 3.
            const double w = std::cos(angle / n / 2);
            for (int j = 1; j < arc.n.cv_count; j += 2) EXPECT_NEAR(arc.n.cv[j * 4 + 3], w, 1e-15);
            // There are 2n + 2 knots, so this is the last one. The domain is as long as the arc
            // itself, radius * angle.
            EXPECT_NEAR(arc.n.knot[2 * n + 1], radius * angle, 1e-13 * radius * angle);
            double last = -1.0;
            for (int i = 0; i <= 400; ++i) {
                const double t = arc.n.knot[0] + (arc.n.knot[2 * n + 1] - arc.n.knot[0]) * i / 400;
                double p[3];
                GK_EvNurbPoint(&arc.n, 0, t, p);
                EXPECT_NEAR(GK_Distance(3, p, center), radius, 4e-16 * (radius + 10))
                    << radius << " " << angle;
                double d[3] = {p[0] - center[0], p[1] - center[1], p[2] - center[2]};
                EXPECT_NEAR(GK_DotProduct(3, d, normal), 0.0, 1e-14 * (radius + 1));
                // Counter-clockwise, monotone from start to end.
                double a = angle_from(center, normal, s, p);
                // The last point of a full circle is the start point again, where angle_from gives
                // a value near 0. It is replaced by a full turn so that the monotonic check and
                // the final angle still hold.
                if (i == 400 && angle == 2 * kPi) a = 2 * kPi;
                if (i > 0) {
                    EXPECT_GE(a, last - 1e-12);
                }
                last = a;
            }
            EXPECT_NEAR(last, angle, 1e-9);
        }
}

TEST(GkArc, SpecifiedCases)
{
    const double c[3] = {0, 0, 0};
    const double s[2] = {2, 0}, q[2] = {std::sqrt(2.0), std::sqrt(2.0)}, e[2] = {0, 2};
    Built quarter;
    // In 2D the normal may be null and the points have two coordinates each. Each CV then takes
    // three doubles, which puts the middle weight at index 5.
    ASSERT_EQ(GK_Quadratic3dNurbArc(2, nullptr, c, 2.0, s, q, e, kPi / 2, &quarter.n), 0);
    EXPECT_EQ(quarter.n.dim, 2);
    EXPECT_EQ(quarter.n.cv_count, 3);
    EXPECT_NEAR(quarter.n.cv[5], std::cos(kPi / 4), 1e-16);
    // Radius 2 times a quarter turn gives a domain of length pi. The end knots are doubled because
    // the order is 3.
    const double want_knots[4] = {0, 0, kPi, kPi};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(quarter.n.knot[i], want_knots[i]);
    // Caller-supplied arrays are used as they are.
    double cv[27], knot[10];
    // Sized for the largest case, a full circle: 9 CVs of 3 doubles and 10 knots. A plain GK_NURB
    // is used because Built would try to free these stack arrays.
    GK_NURB half{0, 0, 0, 0, cv, knot};
    const double hm[2] = {0, 2}, he[2] = {-2, 0};
    ASSERT_EQ(GK_Quadratic3dNurbArc(2, nullptr, c, 2.0, s, hm, he, kPi, &half), 0);
    EXPECT_EQ(half.cv, cv);
    EXPECT_EQ(half.cv_count, 5);
    const double hk[6] = {0, 0, kPi, kPi, 2 * kPi, 2 * kPi};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(knot[i], hk[i]);
}

TEST(GkArc, RefusesAnglesBeyondAFullTurn)
{
    const double c[3] = {0, 0, 0}, s[3] = {1, 0, 0}, m[3] = {-1, 0, 0};
    gktest::ReportCapture capture;
    // The smallest angle is only one part in a million over a full turn, so the tolerance of the
    // check has to be tighter than that.
    for (double angle : {2 * kPi * (1 + 1e-6), 3 * kPi, 4 * kPi}) {
        Built arc;
        EXPECT_EQ(GK_Quadratic3dNurbArc(3, nullptr, c, 1.0, s, m, s, angle, &arc.n),
                  GK_ILLEGAL_INPUT)
            << angle;
        // The refusal must come before anything is allocated.
        EXPECT_EQ(arc.n.cv, nullptr);
    }
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: angle > 2*pi + tolerance"));
    Built bad;
    // A normal must not be zero, and in 2D it may have no x or y part. The third refused call has
    // an angle of 0, for which only the return code is checked.
    const double zero[3] = {0, 0, 0}, tilted[3] = {1, 0, 1};
    EXPECT_EQ(GK_Quadratic3dNurbArc(3, zero, c, 1.0, s, m, s, kPi, &bad.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_Quadratic3dNurbArc(2, tilted, c, 1.0, s, m, s, kPi, &bad.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_Quadratic3dNurbArc(3, nullptr, c, 1.0, s, m, s, 0.0, &bad.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(
        capture.saw("ILLEGAL INPUT: pNormal[0] == 0.0 && pNormal[1] == 0.0 && pNormal[2] == 0.0"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: dim == 2 && (pNormal[0] != 0.0 || pNormal[1] != 0.0)"));
}

TEST(GkArc, ArcRecordIncludingAFullCircle)
{
    // Start and end are the same point, with the middle point opposite, which describes a full
    // circle. The radius of 2 is not passed as a number; it follows from the distance between
    // start and center.
    GK_Arc full = {{1, 1, 0}, {0, 0, 1}, {3, 1, 0}, {-1, 1, 0}, {3, 1, 0}, 3};
    Built c;
    ASSERT_EQ(GK_ArcToNurb(&full, &c.n), 0);
    EXPECT_EQ(c.n.cv_count, 9);
    EXPECT_EQ(GK_IsNurbClosed(&c.n), 1);
    for (double t = 0; t <= c.n.knot[9]; t += 0.1) {
        double p[3];
        GK_EvNurbPoint(&c.n, 0, t, p);
        EXPECT_NEAR(GK_Distance(3, p, full.center), 2.0, 1e-15);
    }
    EXPECT_EQ(GK_ArcToNurb(nullptr, &c.n), GK_ILLEGAL_INPUT);
}

TEST(GkArc, AnglesCentresAndMidpoints)
{
    const double c[2] = {0, 0}, mid90[2] = {0, 1}, end180[2] = {-1, 0};
    // The result is twice the angle between the end and the middle point, here 2 * 90 degrees.
    // Going through the middle point allows results above pi: 175 degrees doubles to 350, and
    // opposite points give a full turn.
    EXPECT_DOUBLE_EQ(GK_GetArcAngle(2, end180, mid90, c), kPi);
    const double a = 350.0 * kPi / 180;
    const double m350[2] = {std::cos(a / 2), std::sin(a / 2)}, e350[2] = {std::cos(a), std::sin(a)};
    EXPECT_NEAR(GK_GetArcAngle(2, e350, m350, c), a, 1e-13);
    const double s0[2] = {1, 0}, opp[2] = {-1, 0};
    EXPECT_EQ(GK_GetArcAngle(2, s0, opp, c), 2 * kPi);

    const double A[2] = {1, 0}, B[2] = {0, 1}, C[2] = {-1, 0}, D[2] = {2, 0};
    double centre[2];
    EXPECT_EQ(GK_CircleCenter2d(A, B, C, centre), 0);
    EXPECT_NEAR(centre[0], 0.0, 1e-16);
    EXPECT_NEAR(centre[1], 0.0, 1e-16);
    // A, D and E lie on one line, so no circle passes through them and the result is -1.
    const double E[2] = {3, 0};
    EXPECT_EQ(GK_CircleCenter2d(A, D, E, centre), -1);

    const double P0[2] = {0, 0}, P1[2] = {2, 0};
    double M[2];
    // A bulge of 1 is a half circle. The middle point lies bulge * chord / 2 = 1 away from the
    // chord, to the right of the direction from P0 to P1, so its y is -1.
    EXPECT_EQ(GK_BulgeArcMidPoint(P0, P1, 1.0, M), 0);
    EXPECT_DOUBLE_EQ(M[0], 1.0);
    EXPECT_DOUBLE_EQ(M[1], -1.0);
    // A negative zero counts as no bulge: the code is 1 for a straight segment and the middle
    // point stays on the chord. Coincident ends give -1.
    EXPECT_EQ(GK_BulgeArcMidPoint(P0, P1, -0.0, M), 1);
    EXPECT_EQ(M[1], 0.0);
    EXPECT_EQ(GK_BulgeArcMidPoint(P0, P0, 0.5, M), -1);

    // Code 0 is a normal arc, 1 means equal points, answered with the opposite point, and -1 means
    // the points are at different distances from the center. M is shared by all rows, so the last
    // row expects the (-1, 0) that the row before left there; keep these two in order.
    const struct {
        double p0[2], p1[2];
        int rc;
        double m[2];
    } mids[] = {
        {{1, 0}, {0, 1}, 0, {std::sqrt(0.5), std::sqrt(0.5)}},
        {{1, 0}, {0, -1}, 0, {-std::sqrt(0.5), std::sqrt(0.5)}},  // the long way round
        {{1, 0}, {-1, 0}, 0, {0, 1}},
        {{1, 0}, {1, 0}, 1, {-1, 0}},
        {{1, 0}, {2, 0}, -1, {-1, 0}},
    };
    for (const auto& t : mids) {
        EXPECT_EQ(GK_ArcMidPoint2d(t.p0, t.p1, c, M), t.rc);
        EXPECT_NEAR(M[0], t.m[0], 1e-15);
        EXPECT_NEAR(M[1], t.m[1], 1e-15);
    }
    const double O[3] = {0, 0, 5}, N[3] = {0, 0, -1}, Q0[3] = {1, 0, 5}, Q1[3] = {0, 1, 5};
    double M3[3];
    // The normal points down, so counter-clockwise about it is clockwise from above. Going from Q0
    // to Q1 is then the 270 degree way round, with its middle at -135 degrees.
    EXPECT_EQ(GK_ArcMidPoint(Q0, Q1, O, N, M3), 0);  // clockwise seen from +z
    EXPECT_NEAR(M3[0], -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(M3[1], -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(M3[2], 5.0, 1e-15);
}

TEST(GkEllipse, FullEllipsesAndCircles)
{
    const double A0[2] = {2, 0}, A1[2] = {0, 1};
    Built e;
    ASSERT_EQ(GK_QuadraticNurbEllipse(2, nullptr, A0, A1, &e.n), 0);
    // The second CV is the corner of the box around the ellipse, (2, 1), multiplied by its weight
    // cos(pi / 4).
    EXPECT_DOUBLE_EQ(e.n.cv[3], 2 * 0.7071067811865476);
    EXPECT_DOUBLE_EQ(e.n.cv[4], 0.7071067811865476);
    EXPECT_DOUBLE_EQ(e.n.cv[5], 0.7071067811865476);
    // The domain is 2 * pi times the mean of the semi-axes, (2 + 1) / 2, which gives 3 * pi.
    EXPECT_DOUBLE_EQ(e.n.knot[9], 3 * kPi);
    for (double t = 0; t <= 3 * kPi; t += 0.05) {
        double p[2];
        GK_EvNurbPoint(&e.n, 0, t, p);
        EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1], 1.0, 1e-15);
    }
    gktest::ReportCapture capture;
    const double zero[2] = {0, 0};
    EXPECT_EQ(GK_QuadraticNurbEllipse(2, nullptr, A0, zero, &e.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_QuadraticNurbEllipse(1, nullptr, A0, A1, &e.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: r0 == 0.0 || r1 == 0.0"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: dim < 2 || !Axis0 || !Axis1 || !pNurb"));
}

TEST(GkEllipse, ArcsFromAngles)
{
    // Code 1 means a full circle and 0 a partial arc. Equal angles, a span above 2 * pi and one
    // within 1e-9 of it all become full circles. An end below the start wraps around: 1.5 * pi to
    // 0.5 * pi sweeps pi.
    const struct {
        int dim;
        double a0, a1;
        int rc;
        double swept;
    } cases[] = {
        {2, 0, 0, 1, 2 * kPi},
        {2, 1.5 * kPi, 0.5 * kPi, 0, kPi},
        {3, 0.25, 2.0, 0, 1.75},
        {3, 1.0, 1.0 + 7.0, 1, 2 * kPi},
        {2, -1.0, -1.0 + 2 * kPi - 1e-9, 1, 2 * kPi},
    };
    const double centre[3] = {1, 2, 3}, r = 1.5;
    for (const auto& c : cases) {
        Built arc;
        double swept = -1;
        ASSERT_EQ(GK_NurbArcFromAngles(c.dim, centre, r, c.a0, c.a1, &swept, &arc.n), c.rc)
            << c.a0 << " " << c.a1;
        EXPECT_NEAR(swept, c.swept, 1e-15);
        double t0, t1;
        GK_GetNurbDomain(&arc.n, &t0, &t1);
        // The two results are parameterized differently: a partial arc by angle, so its domain is
        // as long as the sweep, and a full circle by arc length, 2 * pi * r.
        EXPECT_NEAR(t1 - t0, c.rc == 1 ? 2 * kPi * r : c.swept, 1e-13);
        double p[3];
        GK_EvNurbStartPoint(&arc.n, p);
        if (c.dim == 2) {
            EXPECT_NEAR(p[0], centre[0] + r * std::cos(c.a0), 1e-14);
            EXPECT_NEAR(p[1], centre[1] + r * std::sin(c.a0), 1e-14);
        } else {
            // In 3D the arc lies in the plane of x and z: the sine goes into z, and y keeps the
            // value of the center.
            EXPECT_NEAR(p[0], centre[0] + r * std::cos(c.a0), 1e-14);
            EXPECT_NEAR(p[1], centre[1], 1e-14);
            EXPECT_NEAR(p[2], centre[2] + r * std::sin(c.a0), 1e-14);
        }
        for (double f = 0; f <= 1.0; f += 0.05) {
            GK_EvNurbPoint(&arc.n, 0, t0 + f * (t1 - t0), p);
            EXPECT_NEAR(GK_Distance(c.dim, p, centre), r, 1e-14);
        }
    }
    // The half arc from 3pi/2 to pi/2 passes through angle 0.
    Built half;
    GK_NurbArcFromAngles(2, centre, r, 1.5 * kPi, 0.5 * kPi, nullptr, &half.n);
    double mid[2];
    // The arc is parameterized by angle over a length of pi, so 0.5 * pi is its middle. The angle
    // there is 1.5 * pi + 0.5 * pi, a whole turn, which is the point at +r along x.
    GK_EvNurbPoint(&half.n, 0, 0.5 * kPi, mid);
    EXPECT_NEAR(mid[0], centre[0] + r, 1e-14);
    EXPECT_NEAR(mid[1], centre[1], 1e-14);
    Built none;
    EXPECT_EQ(GK_NurbArcFromAngles(4, centre, r, 0, 1, nullptr, &none.n), -1);
}

}  // namespace

}  // namespace circle_test

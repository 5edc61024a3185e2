// Sweep rail frames: rotation-minimising frames against a small-step
// double-reflection transport written here (rail points and derivatives
// from the textbook evaluator of gk_test_util.h), orthonormal right-handed
// axes, planar and two-rail frames against their definitions, and the
// argument checks with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gk/circle.h"
#include "gk/interp.h"
#include "gk/rail_frame.h"
#include "gk/solve.h"
#include "gk_test_util.h"

namespace rail_frame_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;

auto* const dot = &gktest::dot3;
auto* const cross = &gktest::cross3;

// The dot products fix lengths and right angles but would also accept a left-handed frame. The
// cross product at the end settles that, as x cross y must equal z, not its negative.
void expect_orthonormal(const GK_RAIL_FRAME& f)
{
    EXPECT_NEAR(dot(f.x_axis, f.x_axis), 1.0, 1e-12);
    EXPECT_NEAR(dot(f.y_axis, f.y_axis), 1.0, 1e-12);
    EXPECT_NEAR(dot(f.z_axis, f.z_axis), 1.0, 1e-12);
    EXPECT_NEAR(dot(f.x_axis, f.y_axis), 0.0, 1e-12);
    EXPECT_NEAR(dot(f.x_axis, f.z_axis), 0.0, 1e-12);
    EXPECT_NEAR(dot(f.y_axis, f.z_axis), 0.0, 1e-12);
    double c[3];
    cross(f.x_axis, f.y_axis, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], f.z_axis[i], 1e-12);
}

// Point and unit tangent by the definition.
void reference(const GK_NURB& c, double t, double* P, double* T)
{
    // From the right, but from the left at the domain end.
    const auto d = gktest::reference_derivatives(c, t, 1, t < c.knot[c.cv_count - 1]);
    // Divides by the derivative's length, so the rail must have a nonzero derivative at t;
    // otherwise the tangent comes out as NaN.
    const double l = gktest::norm(d[1]);
    for (int i = 0; i < 3; ++i) {
        P[i] = d[0][i];
        T[i] = d[1][i] / l;
    }
}

// Double-reflection transport of r from t0 to t1 in `steps` steps.
void transport(const GK_NURB& c, double t0, double t1, int steps, double* r)
{
    // x and tx hold the point and tangent at the start of the current step. r is both input and
    // output: it must begin perpendicular to the tangent at t0, and ends as the transported vector
    // at t1.
    double x[3], tx[3];
    reference(c, t0, x, tx);
    for (int k = 1; k <= steps; ++k) {
        double y[3], ty[3];
        reference(c, t0 + (t1 - t0) * k / steps, y, ty);
        double v1[3] = {y[0] - x[0], y[1] - x[1], y[2] - x[2]};
        // The squared chord divides the reflection factors below, so consecutive points must
        // differ. Callers pass zero steps for a repeated parameter, which skips the loop and
        // leaves r as it is.
        const double c1 = dot(v1, v1);
        double rL[3], tL[3];
        // The first reflection, in the plane midway between the two points, carries r and the old
        // tangent to the new point. The second one then turns the reflected tangent onto the true
        // tangent there. Two reflections make a rotation, so r keeps its length and its angle to
        // the tangent.
        const double a = 2.0 / c1 * dot(v1, r), b = 2.0 / c1 * dot(v1, tx);
        for (int i = 0; i < 3; ++i) {
            rL[i] = r[i] - a * v1[i];
            tL[i] = tx[i] - b * v1[i];
        }
        double v2[3] = {ty[0] - tL[0], ty[1] - tL[1], ty[2] - tL[2]};
        const double c2 = dot(v2, v2);
        // If the reflected tangent already equals the new one there is no mirror direction. The
        // factor is then zero, making the second reflection do nothing instead of computing 0/0.
        const double e = c2 > 0.0 ? 2.0 / c2 * dot(v2, rL) : 0.0;
        for (int i = 0; i < 3; ++i) {
            r[i] = rL[i] - e * v2[i];
            x[i] = y[i];
            tx[i] = ty[i];
        }
    }
}

// The curve counterpart of an owning surface: one control point array and one knot array, released
// with std::free. The zeroed start keeps destruction valid when nothing was stored.
struct OwnedCurve {
    GK_NURB n{};
    ~OwnedCurve()
    {
        std::free(n.cv);
        std::free(n.knot);
    }
};

TEST(RailFrame1Rail, MatchesDoubleReflectionTransportOnHelixAndTwistedRail)
{
    // A helix through 25 points (many spans), and a twisted cubic of four
    // spans with a double knot.
    OwnedCurve helix;
    std::vector<double> pts;
    for (int i = 0; i < 25; ++i) {
        const double a = 0.4 * i;
        // The angle reaches 24 * 0.4 = 9.6, about one and a half turns, on radius 2 with a steady
        // climb. The curve has both curvature and torsion, so a frame that simply followed the
        // principal normal would drift away from the transported one.
        pts.insert(pts.end(), {2.0 * std::cos(a), 2.0 * std::sin(a), 0.5 * a});
    }
    ASSERT_EQ(GK_CubicInterpolatePoints(3, 25, pts.data(), 0, nullptr, nullptr, 1, &helix.n), 0);
    Curve twisted(3, 0, 4, {0, 0, 0, 1, 0, 1, 2, 1, 0, 2, 2, 2, 0, 3, 1, 1, 4, -1, -1, 3, 0},
                  {0, 0, 0, 1, 2, 2, 3, 3, 3});
    const GK_NURB* rails[2] = {&helix.n, &twisted.n};
    for (const GK_NURB* rail : rails) {
        const double a = rail->knot[rail->order - 2], b = rail->knot[rail->cv_count - 1];
        std::vector<double> t;
        for (int i = 0; i <= 13; ++i) t.push_back(a + (b - a) * i / 13.0);
        // Copies the fourth parameter in front of itself, giving two equal neighbours. The routine
        // must accept them and return the same axes twice.
        t.insert(t.begin() + 3, t[3]);  // a repeat
        t.push_back(b);                 // and one at the very end
        t.back() = b;
        // Moves the last but one entry back from b, so the list closes with a very short interval,
        // b - 1e-3 to b, rather than a second repeat.
        t[t.size() - 2] = b - 1e-3;
        for (int with_x0 = 0; with_x0 < 2; ++with_x0) {
            SCOPED_TRACE(with_x0);
            double P[3], T[3], X0[3];
            reference(*rail, t[0], P, T);
            GK_PerpendicularVector(T, X0);
            std::vector<GK_RAIL_FRAME> f(t.size());
            ASSERT_EQ(GK_Get1RailFrames(with_x0 ? X0 : nullptr, rail, static_cast<int>(t.size()),
                                        t.data(), f.data()),
                      0);
            // The reference starts from the first returned axis, so the comparison further down
            // tests the transport alone. How that first axis is chosen is checked separately in
            // the two branches that follow.
            double r[3] = {f[0].x_axis[0], f[0].x_axis[1], f[0].x_axis[2]};
            if (with_x0) {
                for (int i = 0; i < 3; ++i) EXPECT_EQ(f[0].x_axis[i], X0[i]);
            } else {
                // The principal normal: the curvature vector's direction.
                const auto d = gktest::reference_derivatives(*rail, t[0], 2, true);
                double K[3];
                const double s = dot(d[2].data(), T);
                // Removing the part of the second derivative along the tangent leaves a positive
                // multiple of the curvature vector. Scaling to unit length drops the factor, so
                // the speed of the parameter doesn't matter. The rail must be curved at its start
                // for this to be defined.
                for (int i = 0; i < 3; ++i) K[i] = d[2][i] - s * T[i];
                const double lk = std::sqrt(dot(K, K));
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[0].x_axis[i], K[i] / lk, 1e-12);
            }
            for (size_t k = 0; k < t.size(); ++k) {
                SCOPED_TRACE(k);
                expect_orthonormal(f[k]);
                reference(*rail, t[k], P, T);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(f[k].origin[i], P[i], 1e-12);
                    EXPECT_NEAR(f[k].z_axis[i], T[i], 1e-12);
                }
                // r is carried from one frame to the next, so errors add up along the rail.
                // Together with two different numerical routes, that explains a tolerance of 2e-5
                // where origins and tangents are held to 1e-12.
                if (k > 0) transport(*rail, t[k - 1], t[k], t[k] > t[k - 1] ? 2000 : 0, r);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[k].x_axis[i], r[i], 2e-5);
            }
        }
    }
}

TEST(RailFrame1Rail, StraightRailKeepsAPerpendicularAndCircleKeepsItsNormal)
{
    Curve line(3, 0, 2, {1, 2, 3, 4, 0, 7}, {0, 2});
    double t[4] = {0, 0.5, 1.5, 2};
    GK_RAIL_FRAME f[4];
    ASSERT_EQ(GK_Get1RailFrames(nullptr, &line.n, 4, t, f), 0);
    // The direction is the difference of the line's end points, (4, 0, 7) - (1, 2, 3). A straight
    // rail has no curvature to give a first axis, so the expected one is the vector
    // GK_PerpendicularVector finds for this direction, unchanged along the line.
    double D[3] = {3, -2, 4}, X[3];
    const double l = std::sqrt(dot(D, D));
    for (double& d : D) d /= l;
    GK_PerpendicularVector(D, X);
    for (const auto& g : f)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.x_axis[i], X[i], 1e-12);

    OwnedCurve circle;
    const double C[3] = {1, 1, 1}, A0[3] = {0, 3, 0}, A1[3] = {0, 0, 3};
    ASSERT_EQ(GK_QuadraticNurbEllipse(3, C, A0, A1, &circle.n), 0);
    const double end = circle.n.knot[circle.n.cv_count - 1];
    std::vector<double> tc;
    for (int i = 0; i <= 17; ++i) tc.push_back(end * i / 17.0);
    std::vector<GK_RAIL_FRAME> fc(tc.size());
    ASSERT_EQ(
        GK_Get1RailFrames(nullptr, &circle.n, static_cast<int>(tc.size()), tc.data(), fc.data()),
        0);
    for (const auto& g : fc) {
        expect_orthonormal(g);
        // On a plane curve the transported normal stays in the plane, so an axis that starts
        // toward the centre keeps pointing there. Dividing by the radius 3 gives it unit length.
        // The parameters cover the full circle, including its closing point.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.x_axis[i], (C[i] - g.origin[i]) / 3.0, 1e-6);
    }
}

TEST(RailFrame1Rail, InitialAxisChecksAndArgumentChecks)
{
    Curve line(3, 0, 2, {0, 0, 0, 0, 0, 1}, {0, 1});
    double t[2] = {0, 1};
    GK_RAIL_FRAME f[2];
    struct Case {
        double X[3];
        int result;
        const char* text;
    };
    const double tilt = 0.01;
    // The line runs along z, so the tangent is (0, 0, 1) and the third component is the dot
    // product tested. Lengths 1.00005 and 1.0002 lie on either side of the length tolerance, and a
    // tilt of 0.01 gives a dot product near 0.01, ten times the limit.
    const Case cases[] = {
        {{1.00005, 0, 0}, 0, nullptr},
        {{1.0002, 0, 0}, GK_ILLEGAL_INPUT, "GK_Get1RailFrames: |UnitFrameX0| != 1"},
        {{std::cos(tilt), 0, std::sin(tilt)},
         GK_ILLEGAL_INPUT,
         "GK_Get1RailFrames: |UnitFrameX0 o T| > 0.001"},
    };
    for (const auto& c : cases) {
        ReportCapture cap;
        EXPECT_EQ(GK_Get1RailFrames(c.X, &line.n, 2, t, f), c.result);
        if (c.text) {
            EXPECT_TRUE(cap.saw(c.text));
        }
    }
    ReportCapture cap;
    // Three parameters are passed while f has room for two frames, so the ordering check must come
    // before a third frame is written.
    double bad[3] = {0, 0.7, 0.6};
    EXPECT_EQ(GK_Get1RailFrames(nullptr, &line.n, 3, bad, f), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: t[i] < t[i-1]"));
    double out[2] = {-0.1, 1};
    EXPECT_EQ(GK_Get1RailFrames(nullptr, &line.n, 2, out, f), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: t[0] < rail->knot[rail->order-2]"));
    double past[2] = {0, 1.1};
    EXPECT_EQ(GK_Get1RailFrames(nullptr, &line.n, 2, past, f), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: rail->knot[rail->cv_count-1] < t[t_count-1]"));
    double back[2] = {1, 0};
    EXPECT_EQ(GK_Get1RailFrames(nullptr, &line.n, 2, back, f), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: t_count > 1 && t[0] >= t[t_count-1]"));
    Curve flat(2, 0, 2, {0, 0, 1, 0}, {0, 1});
    EXPECT_EQ(GK_Get1RailFrames(nullptr, &flat.n, 2, t, f), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: rail->dim != 3 || !rail->knot || !rail->cv"));
    // The first two control points coincide, so the derivative at t = 0 is zero and no tangent
    // exists. This is found during evaluation and answered with -2, unlike the argument failures
    // above.
    Curve stop(3, 0, 3, {0, 0, 0, 0, 0, 0, 1, 1, 0}, {0, 0, 1, 1});
    EXPECT_EQ(GK_Get1RailFrames(nullptr, &stop.n, 2, t, f), -2);
    EXPECT_TRUE(cap.saw("GK_Get1RailFrames: first derivative = 0"));
}

TEST(RailFramePlanar, XAxisStaysInThePlane)
{
    const double N[3] = {0, 0.6, 0.8};
    // A cubic in the plane through (0, 0, 1) with normal N.
    const double U[3] = {1, 0, 0}, V[3] = {0, 0.8, -0.6};
    std::vector<double> cv;
    const double uv[5][2] = {{0, 0}, {1, 2}, {3, -1}, {4, 1}, {6, 0}};
    // Each pair gives coordinates in the plane along U and V, added to the point (0, 0, 1). The
    // pair (1, 2) becomes (1, 1.6, -0.2), whose dot product with N is 0.8, the same as for the
    // base point.
    for (const auto& p : uv)
        for (int i = 0; i < 3; ++i) cv.push_back((i == 2 ? 1.0 : 0.0) + p[0] * U[i] + p[1] * V[i]);
    Curve rail(3, 0, 4, cv, {0, 0, 0, 1, 2, 2, 2});
    std::vector<double> t;
    for (int i = 0; i <= 10; ++i) t.push_back(0.2 * i);
    std::vector<GK_RAIL_FRAME> f(t.size());
    ASSERT_EQ(GK_GetPlanarRailFrames(N, &rail.n, 11, t.data(), f.data()), 0);
    for (size_t k = 0; k < t.size(); ++k) {
        expect_orthonormal(f[k]);
        double P[3], T[3];
        reference(rail.n, t[k], P, T);
        EXPECT_NEAR(dot(f[k].x_axis, N), 0.0, 1e-12);
        for (int i = 0; i < 3; ++i) {
            // Since y is N and the frame is right-handed, x can only be N cross T. This fixes the
            // side on which the x axis lies as well as its plane.
            EXPECT_NEAR(f[k].y_axis[i], N[i], 1e-12);  // a plane curve: y is the normal
            EXPECT_NEAR(f[k].z_axis[i], T[i], 1e-12);
            EXPECT_NEAR(f[k].origin[i], P[i], 1e-12);
        }
    }
}

TEST(RailFramePlanar, TangentAlongNormalAndZeroDerivativeStillFillTheFrame)
{
    const double N[3] = {0, 0, 1};
    // The last control leg runs along z, so at t = 1 the tangent is parallel to N and their cross
    // product vanishes. The first frame is ordinary. The call returns -2, yet the second frame
    // must still be complete, with z along the tangent.
    Curve up(3, 0, 3, {0, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 0, 1, 1});
    double t[2] = {0, 1};
    GK_RAIL_FRAME f[2];
    ReportCapture cap;
    EXPECT_EQ(GK_GetPlanarRailFrames(N, &up.n, 2, t, f), -2);
    EXPECT_TRUE(cap.saw("GK_GetPlanarRailFrame: |Unit normal X rail derivative = 0"));
    EXPECT_TRUE(cap.saw("GK_GetPlanarRailFrames"));
    expect_orthonormal(f[1]);
    EXPECT_NEAR(f[1].z_axis[2], 1.0, 1e-15);

    const double D0[3] = {0, 0, 0};
    double X[3], Y[3], Z[3];
    EXPECT_EQ(GK_GetPlanarRailFrame(D0, N, X, Y, Z), -1);
    EXPECT_TRUE(cap.saw("GK_GetPlanarRailFrame: |rail derivative| = 0"));
    // Gathers the three loose axes into a frame so the common check can be used. With no
    // derivative to follow, y is still N exactly and the other two axes complete a right-handed
    // set.
    GK_RAIL_FRAME g;
    std::memcpy(g.x_axis, X, sizeof X);
    std::memcpy(g.y_axis, Y, sizeof Y);
    std::memcpy(g.z_axis, Z, sizeof Z);
    expect_orthonormal(g);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Y[i], N[i]);
}

TEST(RailFrame2Rail, AcrossFromRailToRailWithHalfWidths)
{
    Curve r0(3, 0, 3, {0, 0, 0, 1, 2, 0, 0, 4, 1}, {0, 0, 1, 1});
    Curve r1(2, 0, 2, {3, 0, 2, 5}, {0, 2});  // 2-D: z = 0
    // The rails have different domains, 0 to 1 and 0 to 2, so each has its own list. Frame k joins
    // rail 0 at t0[k] to rail 1 at t1[k].
    double t0[5] = {0, 0.25, 0.5, 0.75, 1}, t1[5] = {0, 0.5, 1, 1.5, 2};
    GK_RAIL_FRAME f[5];
    double hw[5];
    ASSERT_EQ(GK_Get2RailFrames(&r0.n, &r1.n, 5, t0, t1, hw, f), 0);
    for (int k = 0; k < 5; ++k) {
        expect_orthonormal(f[k]);
        const auto a = gktest::reference_derivatives(r0.n, t0[k], 1, k < 4);
        const auto b2 = gktest::reference_derivatives(r1.n, t1[k], 1, k < 4);
        const double P0[3] = {a[0][0], a[0][1], a[0][2]}, P1[3] = {b2[0][0], b2[0][1], 0.0};
        const double D[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        const double len = std::sqrt(dot(D, D));
        EXPECT_NEAR(hw[k], 0.5 * len, 1e-14);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[k].origin[i], 0.5 * (P0[i] + P1[i]), 1e-14);
            EXPECT_NEAR(f[k].x_axis[i], D[i] / len, 1e-14);
        }
        // Forward is the mean of the two rail derivatives. The second rail is two-dimensional and
        // adds nothing in z, hence the lone half of a[1][2]. Forward need not be perpendicular to
        // the line across, so it is compared by sign and by plane rather than for equality.
        const double F[3] = {0.5 * (a[1][0] + b2[1][0]), 0.5 * (a[1][1] + b2[1][1]), 0.5 * a[1][2]};
        EXPECT_GT(dot(F, f[k].z_axis), 0.0);  // forward
        double c[3];
        // For a right-handed frame this dot product equals the y component of forward, up to
        // rounding, so zero means that forward has no part along the up axis.
        cross(F, f[k].z_axis, c);  // forward lies in the x-z plane
        EXPECT_NEAR(dot(c, f[k].x_axis), 0.0, 1e-12);
    }
}

TEST(RailFrame2Rail, RailsMeetingAtTheFirstFrameContinueIntoTheNext)
{
    Curve r0(3, 0, 2, {0, 0, 0, -1, 4, 0}, {0, 1});
    Curve r1(3, 0, 2, {0, 0, 0, 1, 4, 0}, {0, 1});
    // Both rails are straight, so the line across and the mean direction are the same at each t >
    // 0. The second frame, very close to the meeting point, therefore shows exactly what the first
    // must copy although its own width is zero.
    double t[2] = {0, 1e-6};
    GK_RAIL_FRAME f[2];
    double hw[2];
    ASSERT_EQ(GK_Get2RailFrames(&r0.n, &r1.n, 2, t, t, hw, f), 0);
    EXPECT_EQ(hw[0], 0.0);
    expect_orthonormal(f[0]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f[0].x_axis[i], f[1].x_axis[i], 1e-12);
        EXPECT_NEAR(f[0].y_axis[i], f[1].y_axis[i], 1e-12);
        EXPECT_NEAR(f[0].z_axis[i], f[1].z_axis[i], 1e-12);
    }
    // The single frame itself answers 1 and is not reversed.
    const double P[3] = {0, 0, 0}, D0[3] = {-1, 4, 0}, D1[3] = {1, 4, 0};
    // h starts at -1 so that the zero checked below must have been written by the call. The x axis
    // comes out opposite to that of f[0], which shows that the multi-frame routine turns the frame
    // to agree with its neighbour.
    double X[3], Y[3], Z[3], h = -1;
    EXPECT_EQ(GK_Get2RailFrame(P, D0, P, D1, &h, nullptr, X, Y, Z), 1);
    EXPECT_EQ(h, 0.0);
    EXPECT_NEAR(X[0], -f[0].x_axis[0], 1e-15);
}

TEST(RailFrame2Rail, DegenerateFramesReportAndFill)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, zero[3] = {0, 0, 0};
    const double along[3] = {1, 0, 0}, fwd[3] = {0, 1, 0};
    double X[3], Y[3], Z[3];
    ReportCapture cap;
    // The rails are 2 apart along x and both run along x, so forward is parallel to the line
    // across and leaves no up direction. The across axis is still valid and is returned as (1, 0,
    // 0).
    EXPECT_EQ(GK_Get2RailFrame(P0, along, P1, along, nullptr, nullptr, X, Y, Z), -1);
    EXPECT_TRUE(cap.saw("GK_Get2RailFrame: up = 0"));
    EXPECT_EQ(X[0], 1.0);
    EXPECT_EQ(GK_Get2RailFrame(P0, zero, P0, zero, nullptr, nullptr, X, Y, Z), -2);
    EXPECT_TRUE(cap.saw("GK_Get2RailFrame: rails close together and forward = 0."));
    EXPECT_EQ(GK_Get2RailFrame(P0, fwd, P0, fwd, nullptr, nullptr, X, Y, Z), -3);
    EXPECT_TRUE(cap.saw("GK_Get2RailFrame: rails close together and (anti)parallel."));
    GK_RAIL_FRAME g;
    std::memcpy(g.x_axis, X, sizeof X);
    std::memcpy(g.y_axis, Y, sizeof Y);
    std::memcpy(g.z_axis, Z, sizeof Z);
    expect_orthonormal(g);

    // The same rail is given twice, so the rails coincide at both parameters and there is no
    // neighbouring frame with a width to borrow from. The -3 of the single frame is passed on.
    Curve r(3, 0, 2, {0, 0, 0, 0, 1, 0}, {0, 1});
    double t[2] = {0, 1};
    GK_RAIL_FRAME f[2];
    EXPECT_EQ(GK_Get2RailFrames(&r.n, &r.n, 2, t, t, nullptr, f), -3);
    EXPECT_TRUE(cap.saw("GK_Get2RailFrames:"));
    EXPECT_EQ(GK_Get2RailFrames(&r.n, &r.n, 2, t, t, nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !frame"));
    double late[2] = {0, 1.5};
    EXPECT_EQ(GK_Get2RailFrames(&r.n, &r.n, 2, t, late, nullptr, f), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: rail1->knot[rail1->cv_count-1] < t1[t_count-1]"));
}

}  // namespace

}  // namespace rail_frame_test

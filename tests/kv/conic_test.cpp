// Circles, arcs and conic segments: exact radii, the defining points and
// end tangents, segment counts, and the small constructions behind them
// (line intersection, circle through three points, arc shoulders).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_cen_rad.h"
#include "kv/eval/numeric/kv_dist_misc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace conic_test {

using kvtest::del;
using kvtest::dist;
using kvtest::eval;
using kvtest::node_list_problems;
using kvtest::Pt;
using kvtest::t0_of;
using kvtest::t1_of;

namespace {

constexpr double kPi = 3.141592653589793;

// The size of a sets the loop, so b must have at least as many components. A 2-D point minus a 3-D
// one gives a 2-D difference.
Pt sub(const Pt& a, const Pt& b)
{
    Pt r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] - b[i];
    return r;
}

double dot(const Pt& a, const Pt& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Reads three components of both arguments, so 2-D points have to go through pad3 first. For two
// points in the xy plane just the third component can be nonzero, and its sign tells which way the
// turn from a to b goes.
Pt cross(const Pt& a, const Pt& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Puts a 2-D point in the plane z = 0, which lets the plane cases share the 3-D centre, normal and
// turn checks.
Pt pad3(const Pt& p)
{
    return {p[0], p[1], p.size() > 2 ? p[2] : 0.0};
}

// Largest relative deviation of the radius over many samples.
double radius_error(KV_SPLINE* bs, const Pt& centre, double R, int samples = 401)
{
    // The samples run from the first to the last parameter inclusive, so there must be at least
    // two of them. The deviation is divided by R, so one bound serves a radius of 0.01 as well as
    // one of 4.
    double worst = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = t0_of(bs) + (t1_of(bs) - t0_of(bs)) * i / (samples - 1);
        worst = std::fmax(worst, std::fabs(dist(eval(bs, t), centre) - R) / R);
    }
    return worst;
}

// Unit tangent at the start (or end) by a one-sided difference.
Pt end_direction(KV_SPLINE* bs, int end)
{
    // The step is a fixed fraction of the parameter range and is taken inwards at both ends, so
    // nothing is evaluated outside the curve. At the end the difference is last minus earlier, so
    // both results point along the direction of travel.
    const double L = t1_of(bs) - t0_of(bs), h = 1e-7 * L;
    Pt a = end ? eval(bs, t1_of(bs) - h) : eval(bs, t0_of(bs));
    Pt b = end ? eval(bs, t1_of(bs)) : eval(bs, t0_of(bs) + h);
    Pt d = sub(b, a);
    const double n = std::sqrt(dot(d, d));
    // Needs two distinct points. A curve standing still at its end would give NaN here, which
    // fails the EXPECT_NEAR on the result.
    for (double& x : d) x /= n;
    return d;
}

// Every test starts with the check mode off, whatever an earlier one left behind;
// EllipseEntryPoint turns it on and relies on this. The guard is a member, so it is constructed
// before SetUp runs and destroyed after the test body has finished.
class Conic : public ::testing::Test {
protected:
    void SetUp() override { kv_check_mode_off(); }
    kvtest::KernelGuard check_mode_;
};

TEST_F(Conic, LinesCirclesAndShoulders)
{
    const double P0[2] = {0, 0}, D0[2] = {1, 0}, P1[2] = {2, -1}, D1[2] = {0, 1};
    double X[2];
    // The x axis meets the vertical line x = 2 at (2, 0), although that line is given by the point
    // (2, -1). Lines are unbounded here, and P1 need not be the meeting point.
    EXPECT_EQ(kv_lines_isect(P0, D0, P1, D1, X, 2), 1);
    EXPECT_NEAR(X[0], 2, 1e-15);
    EXPECT_NEAR(X[1], 0, 1e-15);
    const double Q1[2] = {0, 3};
    double d, F0[2], F1[2];
    // The line y = 3 is parallel to the x axis. A return of 1 from kv_lines_closest marks the
    // parallel case, while 1 from kv_lines_isect means an intersection was found, so the two
    // results must not be read alike.
    EXPECT_EQ(kv_lines_closest(P0, D0, Q1, D0, &d, F0, F1, 2), 1);
    EXPECT_NEAR(d, 3, 1e-15);
    EXPECT_EQ(kv_lines_isect(P0, D0, Q1, D0, X, 2), 0);
    // Skew lines in 3-D: the feet are the ends of the common perpendicular.
    const double A[3] = {0, 0, 0}, DA[3] = {1, 0, 0}, B[3] = {0, 0, 2}, DB[3] = {0, 1, 0};
    double G0[3], G1[3];
    EXPECT_EQ(kv_lines_closest(A, DA, B, DB, &d, G0, G1, 3), 0);
    EXPECT_NEAR(d, 2, 1e-15);
    // The common perpendicular is the z axis, so the feet are (0, 0, 0) and (0, 0, 2). The signed
    // difference also checks that the first foot belongs to the first line.
    EXPECT_NEAR(G1[2] - G0[2], 2, 1e-15);

    const double p[2] = {1, 0}, q[2] = {0, 1}, r[2] = {-1, 0};
    double C[2], R, N[3];
    EXPECT_EQ(kv_cen_rad_3pt(p, q, r, 2, C, &R, N), 0);
    EXPECT_NEAR(C[0], 0, 1e-15);
    EXPECT_NEAR(C[1], 0, 1e-15);
    EXPECT_NEAR(R, 1, 1e-15);
    // With s in place of q all three points lie on the x axis, so no finite circle passes through
    // them.
    const double s[2] = {2, 0};
    EXPECT_EQ(kv_cen_rad_3pt(p, s, r, 2, C, &R, N), 3);  // collinear

    const double a3[3] = {1, 0, 0}, b3[3] = {0, 1, 0}, o3[3] = {0, 0, 0};
    double S[3], w = 0;
    int st = -1;
    // For a quarter turn the tangents at (1, 0) and (0, 1) meet at (1, 1). The weight is the
    // cosine of half the swept angle, here cos 45 degrees.
    kv_arc_shoulder(a3, b3, o3, S, &w, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(S[0], 1, 1e-15);
    EXPECT_NEAR(S[1], 1, 1e-15);
    EXPECT_NEAR(w, std::sqrt(0.5), 1e-15);
    // A half turn: the tangents are parallel, the shoulder falls on the
    // centre, the hook is told and the weight is 1.
    const double m3[3] = {-1, 1e-13, 0};
    // The offset of 1e-13 still defines a plane but is too small to separate the tangents. The
    // exact half turn in the list below has no plane and ends differently: status 1 as well, but
    // with outputs untouched.
    kv_arc_shoulder(a3, m3, o3, S, &w, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(w, 1.0);
    // Arcs without a plane fail with the outputs left as they were.
    const double half[3] = {-1, 0, 0}, at_o[3] = {0, 0, 0};
    // In order: exactly opposite ends, equal ends, the end on the centre, the start on the centre.
    // In each of them the two radius vectors have a zero cross product, so no normal can be
    // formed.
    const double* no_plane[][2] = {{a3, half}, {a3, a3}, {a3, at_o}, {at_o, b3}};
    for (auto& e : no_plane) {
        // Marker values that no arc here would produce, so a write to the outputs shows up. The
        // status is reset before each call because the previous one left it at 1.
        double S2[3] = {7, 8, 9}, w2 = 5;
        st = 0;
        kv_arc_shoulder(e[0], e[1], o3, S2, &w2, &st);
        EXPECT_EQ(st, 1);
        EXPECT_EQ(w2, 5);
        EXPECT_EQ(S2[0], 7);
        EXPECT_EQ(S2[2], 9);
    }

    // Starts at a value the call never stores, so the 1 read back must have been written by it. An
    // error code of 0 is turned into 1, while a nonzero code such as 7760 is returned and stored
    // unchanged.
    int status = 5;
    EXPECT_EQ(kv_sys_error(0, 1, 904, 1, &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kv_sys_error(7760, 1, 904, 1, &status), 7760);
    EXPECT_EQ(status, 7760);
}

TEST_F(Conic, ArcThroughThreePoints)
{
    // The segments are the quarter turns needed to cover the sweep, rounded up: 200 degrees takes
    // 3, 300 degrees takes 4, and an exact half turn takes 2.
    struct Case {
        const char* name;
        Pt P1, P2, P3;
        int d, segments;
    };
    // Points on circles given by centre, radius, plane and angles.
    auto on = [](const Pt& c, double R, const Pt& u, const Pt& v, double a) {
        // Correct as a circle of radius R only because u and v, given below, are perpendicular
        // unit vectors. Angles run from u towards v, so the falling angles of the last case travel
        // the other way round.
        Pt p(3);
        for (int i = 0; i < 3; ++i) p[i] = c[i] + R * (std::cos(a) * u[i] + std::sin(a) * v[i]);
        return p;
    };
    const Pt c = {1, -2, 3}, u = {2. / 3, 2. / 3, 1. / 3}, v = {-2. / 3, 1. / 3, 2. / 3};
    const Case cases[] = {
        {"half circle", {1, 0}, {0, 1}, {-1, 0}, 2, 2},
        {"small arc", {1, 0}, {std::cos(0.1), std::sin(0.1)}, {std::cos(0.2), std::sin(0.2)}, 2, 1},
        {"quarter, clockwise", {0, 5}, {5 * std::sqrt(0.5), 5 * std::sqrt(0.5)}, {5, 0}, 2, 1},
        {"three quarters", {1, 0}, {-1, 0}, {0, -1}, 2, 3},
        {"nearly full", {1, 0}, {-1, 0}, {std::cos(-0.3), std::sin(-0.3)}, 2, 4},
        {"tilted 3-D, 200 degrees", on(c, 2.5, u, v, 0.3), on(c, 2.5, u, v, 1.5),
         on(c, 2.5, u, v, 0.3 + 200 * kPi / 180), 3, 3},
        {"tilted 3-D, 300 degrees", on(c, 0.01, u, v, 0), on(c, 0.01, u, v, -2),
         on(c, 0.01, u, v, -300 * kPi / 180), 3, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Set to a value other than 0, so the later check proves that success is reported as well
        // as failure.
        int status = -1;
        KV_SPLINE* bs = kv_bs_arc_3pt(k.P1.data(), k.P2.data(), k.P3.data(), k.d, &status);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(status, 0);
        // Neighbouring segments share their joint point. A half circle has 2 segments and n = 3;
        // with m = 2 that makes n + m = 5 control points, the five listed further down.
        EXPECT_EQ(bs->n, 2 * k.segments - 1);
        EXPECT_EQ(bs->ctype, KV_BS_CIRCLE);
        EXPECT_EQ(bs->m, 2);
        EXPECT_EQ(bs->rat, 1);
        EXPECT_EQ(bs->form, 0);
        EXPECT_EQ(node_list_problems(bs), "");
        EXPECT_EQ(t0_of(bs), 0.0);
        // Centre and radius from the points themselves.
        double C[3], R, N[3];
        ASSERT_EQ(
            kv_cen_rad_3pt(pad3(k.P1).data(), pad3(k.P2).data(), pad3(k.P3).data(), 3, C, &R, N),
            0);
        // The centre was computed from padded points, so it is cut back to the dimension of the
        // curve before distances are taken.
        Pt centre(C, C + k.d);
        EXPECT_LT(radius_error(bs, centre, R), 1e-12);
        EXPECT_LT(dist(eval(bs, t0_of(bs)), k.P1), 1e-12 * R);
        EXPECT_LT(dist(eval(bs, t1_of(bs)), k.P3), 1e-12 * R);
        double d2;
        // The parameter of P2 is not known in advance, so it is found by a nearest-point search.
        // Its bound is looser than the one for the end points, which are read at known parameters.
        kvtest::nearest_t(bs, k.P2, &d2);
        EXPECT_LT(d2, 1e-9 * R);
        // Travel is monotone in angle: the turn between samples keeps one sign.
        Pt prev = sub(pad3(eval(bs, 0)), pad3(centre));
        // The first step fixes the sign and the others must agree with it, so the test does not
        // depend on which way N points. With 64 steps even the nearly full arc turns about 5
        // degrees at a time, far below the half turn at which the cross product would change sign.
        double sign = 0;
        for (int i = 1; i <= 64; ++i) {
            Pt cur = sub(pad3(eval(bs, t1_of(bs) * i / 64)), pad3(centre));
            const double turn = dot(cross(prev, cur), Pt(N, N + 3));
            if (i == 1) sign = turn;
            EXPECT_GT(turn * sign, 0) << i;
            prev = cur;
        }
        del(bs);
    }
    // Exactly the half circle of the edge-case list: weights cos 45 degrees,
    // shoulders (1, 1) and (-1, 1).
    const double a[2] = {1, 0}, b[2] = {0, 1}, e[2] = {-1, 0};
    int status;
    KV_SPLINE* half = kv_bs_arc_3pt(a, b, e, 2, &status);
    ASSERT_NE(half, nullptr);
    const std::vector<double> pts = kvtest::points_of(half);
    // Each group of three is x, y and weight, with the coordinates not multiplied by the weight:
    // the shoulder is stored as (1, 1) beside cos 45 degrees. The array has one group per control
    // point.
    const std::vector<double> want = {
        1, 0, 1, 1, 1, std::sqrt(0.5), 0, 1, 1, -1, 1, std::sqrt(0.5), -1, 0, 1};
    ASSERT_EQ(pts.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(pts[i], want[i], 1e-15) << i;
    // Each quarter's parameter length is the two chords to the middle of its
    // arc, the points at 0, 45 and 90 degrees: 2 * 2 sin(pi / 8).
    EXPECT_NEAR(t1_of(half), 8 * std::sin(kPi / 8), 1e-15);
    del(half);

    // Refusals.
    const double l1[3] = {0, 0, 0}, l2[3] = {1, 1, 1}, l3[3] = {2, 2, 2};
    // Status 2 stands for points that define no circle, whether collinear or with equal ends, and
    // status 1 for a dimension that is not accepted. Both come with a null result, so there is
    // nothing to free.
    status = 0;
    EXPECT_EQ(kv_bs_arc_3pt(l1, l2, l3, 3, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(kv_bs_arc_3pt(a, b, e, 4, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kv_bs_arc_3pt(a, b, a, 2, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(kv_crv_arc_3pt(l1, l2, l3, 3, &status), nullptr);
    // The curve wrapper holds the arc as a single spline and carries the same open form.
    KV_CURVE* crv = kv_crv_arc_3pt(a, b, e, 2, &status);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 1);
    EXPECT_EQ(crv->dim, 2);
    EXPECT_EQ(crv->form, 0);
    del(crv);
}

TEST_F(Conic, CircleThroughThreePoints)
{
    struct Case {
        const char* name;
        Pt P1, P2, P3;
        int d;
    } cases[] = {
        {"unit, counter-clockwise", {1, 0}, {0, 1}, {-1, 0}, 2},
        {"clockwise", {0, 2}, {2, 0}, {0, -2}, 2},
        {"3-D", {1, 2, 3}, {2, 3, 1}, {3, 1, 2}, 3},
        {"far from the origin", {1000, 1000, 0}, {1001, 1001, 1}, {999, 1002, 0.5}, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int status = -1;
        KV_SPLINE* bs = kv_bs_circle_3pt(k.P1.data(), k.P2.data(), k.P3.data(), k.d, &status);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(status, 0);
        // A full turn is four segments, so n = 2 * 4 - 1 = 7 wherever the three points lie on the
        // circle.
        EXPECT_EQ(bs->n, 7);
        EXPECT_EQ(bs->form, 1);
        EXPECT_EQ(node_list_problems(bs), "");
        double C[3], R, N[3];
        ASSERT_EQ(
            kv_cen_rad_3pt(pad3(k.P1).data(), pad3(k.P2).data(), pad3(k.P3).data(), 3, C, &R, N),
            0);
        EXPECT_LT(radius_error(bs, Pt(C, C + k.d), R), 1e-12);
        EXPECT_LT(dist(eval(bs, 0), k.P1), 1e-12 * R);
        // The start and the end are both P1: the circle begins at its first defining point and
        // comes back to it.
        EXPECT_LT(dist(eval(bs, t1_of(bs)), k.P1), 1e-12 * R);
        for (const Pt& p : {k.P2, k.P3}) {
            double d;
            kvtest::nearest_t(bs, p, &d);
            EXPECT_LT(d, 1e-9 * R);
        }
        // Towards P2 first: P2 is reached before P3.
        double d2, d3;
        // This settles the direction of travel. A circle through the same points run the other way
        // would pass the centre, radius and distance checks but meet P3 before P2.
        const double s2 = kvtest::nearest_t(bs, k.P2, &d2), s3 = kvtest::nearest_t(bs, k.P3, &d3);
        EXPECT_LT(s2, s3);
        del(bs);
    }
    int status;
    const double a[2] = {1, 0}, b[2] = {0, 1}, c[2] = {-1, 0};
    KV_CURVE* crv = kv_crv_circle_3pt(a, b, c, 2, &status);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->form, 1);
    // The closed form has to be set on the curve and on the spline inside it.
    EXPECT_EQ(crv->bs0->form, 1);
    del(crv);
    // Two equal points leave infinitely many circles, so the call is refused with the same status
    // as for a degenerate arc.
    EXPECT_EQ(kv_crv_circle_3pt(a, a, c, 2, &status), nullptr);
    EXPECT_EQ(status, 2);
}

TEST_F(Conic, ArcFromCentreAndAngles)
{
    // The angles a0 and a1 are measured from the direction of S. In 2-D there is no normal and N
    // stays empty; a null pointer is passed in its place.
    struct Case {
        const char* name;
        int d;
        Pt P, N, S;
        double R, a0, a1;
        int segments;  // 0: refused
        int form;
    } cases[] = {
        {"quarter exactly", 2, {0, 0}, {}, {1, 0}, 2, 0, kPi / 2, 1, 0},
        {"clockwise 2-D", 2, {1, 1}, {}, {2, 1}, 1, 1, 0.5, 1, 0},
        {"full circle 3-D", 3, {1, 2, 3}, {0, 0, 1}, {5, 2, 3}, 1.5, 0, 2 * kPi, 4, 1},
        {"nearly full snaps to full",
         3,
         {0, 0, 0},
         {1, 1, 1},
         {1, 0, 0},
         1,
         0.2,
         0.2 + 2 * kPi - 1e-7,
         4,
         1},
        {"full clockwise 2-D", 2, {0, 0}, {}, {0, 3}, 3, 0, -2 * kPi, 4, 1},
        {"just over a half", 3, {0, 0, 0}, {0, 1, 0}, {0, 0, 2}, 2, 0, kPi + 0.5, 3, 0},
        {"three halves of a quarter", 2, {0, 0}, {}, {1, 1}, 4, -1, -1 + 0.75 * kPi, 2, 0},
        {"radius too small", 2, {0, 0}, {}, {1, 0}, 1e-7, 0, 1, 0, 0},
        {"sweep too small", 2, {0, 0}, {}, {1, 0}, 1, 0, 5e-7, 0, 0},
        {"negative sweep in 3-D", 3, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1, 0, 0, 0},
        {"reference point on the axis", 3, {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, 1, 0, 1, 0, 0},
    };
    // The segment counts follow from the sweep in quarter turns: pi + 0.5 is about 2.3 quarters
    // and takes 3 segments, 0.75 pi is 1.5 quarters and takes 2. Sweeps of a full turn, or short
    // of it by 1e-7, become the closed circle with 4.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        KV_SPLINE* bs = kv_bs_arc(k.P.data(), k.d == 3 ? k.N.data() : nullptr, k.R, k.S.data(),
                                  k.a0, k.a1, k.d);
        // This function has no status argument, so a null result is the whole report of a refusal.
        // Leaving here also keeps the reference point on the axis away from the frame below, where
        // it would give a zero cross product.
        if (k.segments == 0) {
            EXPECT_EQ(bs, nullptr);
            continue;
        }
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->n, 2 * k.segments - 1);
        EXPECT_EQ(bs->form, k.form);
        EXPECT_EQ(bs->ctype, KV_BS_CIRCLE);
        EXPECT_LT(radius_error(bs, k.P, k.R), 1e-12);
        // Angle 0 towards S (projected into the plane); the start and end at a0, a1.
        Pt X, Y;
        // The frame is rebuilt independently of the library. Y is the unit vector along n x s and
        // X = Y x n, which drops the part of s along the axis. For N = (1, 1, 1) and s = (1, 0,
        // 0), X is (2, -1, -1) / sqrt(6), so angle 0 does not point straight at S.
        if (k.d == 3) {
            Pt n = k.N;
            const double nl = std::sqrt(dot(n, n));
            for (double& x : n) x /= nl;
            Pt s = sub(k.S, k.P);
            Pt y = cross(n, s);
            const double yl = std::sqrt(dot(y, y));
            for (double& x : y) x /= yl;
            X = cross(y, n);
            Y = y;
        } else {
            // Y is X turned a quarter counter-clockwise, so a falling angle in 2-D runs clockwise.
            Pt s = sub(k.S, k.P);
            const double sl = std::sqrt(dot(s, s));
            X = {s[0] / sl, s[1] / sl};
            Y = {-X[1], X[0]};
        }
        auto at = [&](double a) {
            Pt p = k.P;
            for (int i = 0; i < k.d; ++i) p[i] += k.R * (std::cos(a) * X[i] + std::sin(a) * Y[i]);
            return p;
        };
        EXPECT_LT(dist(eval(bs, t0_of(bs)), at(k.a0)), 1e-12 * k.R);
        if (k.form == 1)
            EXPECT_EQ(eval(bs, t1_of(bs)), eval(bs, t0_of(bs)));  // exactly closed
        else
            EXPECT_LT(dist(eval(bs, t1_of(bs)), at(k.a1)), 1e-12 * k.R);
        // The middle of the parameter range is the middle of the sweep for
        // segments of equal length.
        const double sweep = k.form == 1 ? (k.a1 < k.a0 ? -2 * kPi : 2 * kPi) : k.a1 - k.a0;
        EXPECT_LT(dist(eval(bs, 0.5 * t1_of(bs)), at(k.a0 + 0.5 * sweep)), 1e-9 * k.R);
        del(bs);
    }
    const double P[2] = {0, 0}, S[2] = {1, 0};
    KV_SPLINE* two = kv_bs_arc2(P, 1, S, 0, 1);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->dim, 2);
    del(two);
}

// Arcs end to end as one spline: every point on the circle, each arc's end
// (closed form, at its angle) at a double knot, the segments per arc as a
// lone arc of that angle has them, closed after a full turn; bad angle
// lists refused.
TEST_F(Conic, ArcChain)
{
    // N has length 2 and S is at distance 3 from the centre, though R is 2. Both give directions
    // only: the normal is normalised, and the size of the circle comes from R.
    const double P[3] = {1, 2, 3}, N[3] = {0, 0, 2}, S[3] = {4, 2, 3}, R = 2;
    // These are cumulative angles from S, not sweeps. The arcs cover 0.5, 1.5 and about 4.28
    // radians, which take 1, 1 and 3 segments and give n = 9.
    const double ends[3] = {0.5, 2.0, 2 * kPi};
    KV_SPLINE* bs = kv_bs_arc_chain(P, N, R, S, ends, 3);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n, 2 * (1 + 1 + 3) - 1);
    EXPECT_EQ(bs->form, 1);
    EXPECT_EQ(bs->ctype, KV_BS_CIRCLE);
    EXPECT_LT(radius_error(bs, {1, 2, 3}, R), 1e-12);
    // S lies in the x direction from the centre and N points along z, so the angle runs
    // counter-clockwise from x at height z = 3.
    auto at = [&](double a) { return Pt{1 + R * std::cos(a), 2 + R * std::sin(a), 3}; };
    std::vector<double> knots;
    // Nodes on the same knot share one t pointer, so comparing the pointers finds the multiple
    // knots. Comparing with the last value kept stores a knot once even if more than two nodes
    // share it.
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        if (nd->next && nd->next->t == nd->t && (knots.empty() || knots.back() != *nd->t)) knots.push_back(*nd->t);
    EXPECT_LT(dist(eval(bs, t0_of(bs)), at(0)), 1e-12);
    for (double a : {0.5, 2.0}) {
        double best = 1e9;
        // The parameter at which an arc ends is not known here, so all the double knots are tried.
        // The last angle needs no entry, since the closed form brings the chain back to angle 0.
        for (double t : knots) best = std::min(best, dist(eval(bs, t), at(a)));
        EXPECT_LT(best, 1e-12) << a;
    }
    // The parameter grows with the angle: the middle of its range lies near
    // the opposite side.
    EXPECT_LT(dist(eval(bs, 0.5 * t1_of(bs) + 0.5 * t0_of(bs)), at(0.5 * 2 * kPi)), 0.5);
    del(bs);
    // The lists break the rules in turn: an end smaller than the one before, an end more than a
    // full turn from the start, and a first arc of zero sweep.
    const double bad[][2] = {{1.0, 0.5}, {0.5, 0.5 + 2 * kPi}, {0.0, 1.0}};
    for (const auto& e : bad) EXPECT_EQ(kv_bs_arc_chain(P, N, R, S, e, 2), nullptr) << e[0] << " " << e[1];
    EXPECT_EQ(kv_bs_arc_chain(P, N, 1e-7, S, ends, 3), nullptr);
}

TEST_F(Conic, ConicSegments)
{
    // Defining points, end tangents along the control legs, and the point at
    // the middle parameter: (P0 + 2 w P1 + P2) / (2 + 2 w).
    struct Case {
        const char* name;
        Pt P0, P1, P2;
        double rho;
        int ctype;
        // The expected middle weight is rho / (1 - rho): 0.5 gives 1, 0.25 gives 1/3 and 0.8 gives
        // 4. Below 1 the conic is an ellipse, at 1 a parabola, above 1 a hyperbola.
        double w;
    } cases[] = {
        {"parabola", {0, 0}, {1, 2}, {2, 0}, 0.5, KV_BS_PARABOLA, 1},
        {"ellipse", {0, 0, 0}, {1, 1, 1}, {2, 0, 1}, 0.25, KV_BS_ELLIPSE, 1. / 3},
        {"hyperbola", {-1, 0}, {0, 3}, {1, 0}, 0.8, KV_BS_HYPERBOLA, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int d = static_cast<int>(k.P0.size());
        KV_SPLINE* bs = kv_bs_conic_rho(k.P0.data(), k.P1.data(), k.P2.data(), k.rho, d);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->ctype, k.ctype);
        // The second node holds the middle control point, and the weight follows its d
        // coordinates, hence index d.
        EXPECT_NEAR(bs->node0->next->Pw[d], k.w, 1e-15);
        EXPECT_EQ(node_list_problems(bs), "");
        // The parameter length: the two chords to the point at the middle
        // parameter, (P0 + 2 w P1 + P2) / (2 + 2 w).
        {
            Pt q(d);
            for (int i = 0; i < d; ++i)
                q[i] = (k.P0[i] + 2 * k.w * k.P1[i] + k.P2[i]) / (2 + 2 * k.w);
            // For the parabola q = (0 + 2 * 1 + 2) / 4 = 1 in x and (2 * 2) / 4 = 1 in y, so the
            // range is the two chords through (1, 1), 2 sqrt(2) long.
            EXPECT_NEAR(t1_of(bs), dist(k.P0, q) + dist(q, k.P2), 1e-14);
        }
        EXPECT_LT(dist(eval(bs, 0), k.P0), 1e-15);
        EXPECT_LT(dist(eval(bs, t1_of(bs)), k.P2), 1e-15);
        Pt leg0 = sub(k.P1, k.P0), leg1 = sub(k.P2, k.P1);
        // The tangent is compared through its cosine with the control leg. A value of 1 also fixes
        // the sense; a reversed tangent would give -1.
        EXPECT_NEAR(dot(end_direction(bs, 0), leg0) / std::sqrt(dot(leg0, leg0)), 1, 1e-7);
        EXPECT_NEAR(dot(end_direction(bs, 1), leg1) / std::sqrt(dot(leg1, leg1)), 1, 1e-7);
        Pt mid(d);
        for (int i = 0; i < d; ++i)
            mid[i] = (k.P0[i] + 2 * k.w * k.P1[i] + k.P2[i]) / (2 + 2 * k.w);
        EXPECT_LT(dist(eval(bs, 0.5 * t1_of(bs)), mid), 1e-14);
        del(bs);
    }
    const double a[2] = {0, 0}, b[2] = {1, 1}, c[2] = {2, 0};
    // Both limits of rho are outside the allowed range: at 1 the weight rho / (1 - rho) has no
    // finite value, and at 0 it vanishes.
    EXPECT_EQ(kv_bs_conic_rho(a, b, c, 1.0, 2), nullptr);
    EXPECT_EQ(kv_bs_conic_rho(a, b, c, 0.0, 2), nullptr);
    EXPECT_EQ(kv_bs_conic_arc(a, b, c, -1, nullptr, nullptr, 2, -1), nullptr);
    const double t0 = 3, t1 = 5;
    // The range is passed by pointer. When given, it replaces the chord-based one and its values
    // become the end knots exactly; a range running backwards is refused, as the last call shows.
    KV_SPLINE* given = kv_bs_conic_arc(a, b, c, 2.5, &t0, &t1, 2, -1);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(t0_of(given), 3.0);
    EXPECT_EQ(t1_of(given), 5.0);
    EXPECT_EQ(given->ctype, KV_BS_HYPERBOLA);
    del(given);
    EXPECT_EQ(kv_bs_conic_arc(a, b, c, 1, &t1, &t0, 2, -1), nullptr);
}

TEST_F(Conic, ConicThroughAFourthPoint)
{
    // Each conic is known implicitly; the segment built from its end
    // points, tangent intersection and one more point must stay on it.
    struct Case {
        // S is where the tangents at P0 and P2 meet. For x y = 1 the tangents at (0.5, 2) and (2,
        // 0.5) are 2x + 0.5y = 2 and 0.5x + 2y = 2, which cross at (0.8, 0.8).
        const char* name;
        Pt P0, S, P2, Q;
        double (*implicit)(const Pt&);
        int ctype;
    } cases[] = {
        {"ellipse x^2/4 + y^2 = 1",
         {2, 0},
         {2, 1},
         {0, 1},
         {std::sqrt(2.0), std::sqrt(0.5)},
         [](const Pt& p) { return p[0] * p[0] / 4 + p[1] * p[1] - 1; },
         KV_BS_ELLIPSE},
        {"hyperbola x y = 1",
         {0.5, 2},
         {0.8, 0.8},
         {2, 0.5},
         {1, 1},
         [](const Pt& p) { return p[0] * p[1] - 1; },
         KV_BS_HYPERBOLA},
        {"parabola y = x^2",
         {-1, 1},
         {0, -1},
         {1, 1},
         {0.5, 0.25},
         [](const Pt& p) { return p[1] - p[0] * p[0]; },
         KV_BS_PARABOLA},
        {"ellipse in a 3-D plane",
         {2, 0, 0},
         {2, 1, 0},
         {0, 1, 0},
         {std::sqrt(2.0), std::sqrt(0.5), 0},
         [](const Pt& p) { return p[0] * p[0] / 4 + p[1] * p[1] - 1 + p[2]; },
         KV_BS_ELLIPSE},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int d = static_cast<int>(k.P0.size());
        KV_SPLINE* bs = kv_bs_conic_4pt(k.P0.data(), k.S.data(), k.P2.data(), k.Q.data(), d);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->ctype, k.ctype);
        // Compared exactly, because the middle weight decides the type: a value a rounding error
        // away from 1 would describe a very flat ellipse or hyperbola instead of a parabola.
        if (k.ctype == KV_BS_PARABOLA) {
            EXPECT_EQ(bs->node0->next->Pw[d], 1.0);
        }
        for (int i = 0; i <= 50; ++i)
            EXPECT_NEAR(k.implicit(eval(bs, t1_of(bs) * i / 50)), 0, 1e-13) << i;
        double dq;
        kvtest::nearest_t(bs, k.Q, &dq);
        EXPECT_LT(dq, 1e-9);
        del(bs);
    }
    // The ends and the tangent intersection all lie on y = x, so the control triangle has no area
    // and no conic can reach q.
    const double a[2] = {0, 0}, b[2] = {1, 1}, c[2] = {2, 2}, q[2] = {1, 0};
    EXPECT_EQ(kv_bs_conic_4pt(a, b, c, q, 2), nullptr);
}

TEST_F(Conic, UnitEndWeightsKeepTheCurve)
{
    for (int rat : {1, -1}) {
        SCOPED_TRACE(rat);
        // Three control points as x, y, weight. For rat = 1 the coordinates stand as they are; for
        // rat = -1 they are stored multiplied by the weight, so (1, 2) with weight 3 becomes (3,
        // 6, 3). Both forms describe the same curve and must give the same result.
        std::vector<double> pts = {0, 0, 2, 1, 2, 3, 2, 0, 0.5};
        if (rat == -1)
            for (size_t i = 0; i < pts.size(); i += 3) {
                pts[i] *= pts[i + 2];
                pts[i + 1] *= pts[i + 2];
            }
        KV_SPLINE* bs = kvtest::make_spline(2, 2, {0, 0, 1, 1}, pts, rat);
        // The copy has to be taken first, since kv_bs_conic_unit_ends changes the spline in place.
        KV_SPLINE* orig = kv_bs_copy(bs, nullptr, nullptr);
        kv_bs_conic_unit_ends(bs);
        const int d = 2;
        EXPECT_EQ(bs->node0->Pw[d], 1.0);
        EXPECT_EQ(bs->node0->next->next->Pw[d], 1.0);
        // The shape depends on w1 * w1 / (w0 * w2), so with unit ends the middle weight must be w1
        // / sqrt(w0 * w2). Here that is 3 / sqrt(2 * 0.5) = 3.
        EXPECT_NEAR(bs->node0->next->Pw[d], 3 / std::sqrt(2 * 0.5), 1e-15);
        for (int i = 0; i <= 20; ++i) {
            double dd;
            // Rescaling the weights keeps the point set but moves points along the parameter, so
            // inner points are compared by nearest distance. Only the two ends can be compared at
            // equal parameters.
            kvtest::nearest_t(bs, eval(orig, i / 20.0), &dd);
            EXPECT_LT(dd, 1e-12) << i;
        }
        EXPECT_LT(dist(eval(bs, 0), eval(orig, 0)), 1e-15);
        EXPECT_LT(dist(eval(bs, 1), eval(orig, 1)), 1e-15);
        del(bs);
        del(orig);
    }
}

TEST_F(Conic, CircleFromCentreRadiusNormal)
{
    struct Case {
        const char* name;
        Pt C, N;
        double r;
        int dim, err;
    } cases[] = {
        {"3-D", {1, 2, 3}, {1, 1, 0}, 2, 3, 0},
        {"2-D ignores the normal", {1, 2}, {0, 0, 0}, 0.5, 2, 0},
        {"radius at the tolerance", {0, 0, 0}, {0, 0, 1}, 1e-6, 3, 1},
        {"zero normal", {0, 0, 0}, {0, 0, 0}, 1, 3, 2},
        {"dimension 4", {0, 0, 0, 0}, {0, 0, 1}, 1, 4, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int err = -1;
        KV_SPLINE* bs = kv_bs_circle_cr(k.C.data(), k.r, k.N.data(), k.dim, &err);
        EXPECT_EQ(err, k.err);
        if (k.err) {
            EXPECT_EQ(bs, nullptr);
            continue;
        }
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->form, 1);
        EXPECT_LT(radius_error(bs, k.C, k.r), 1e-12);
        // A plane circle ignores the normal it is given, so the z axis serves as the reference for
        // the plane and direction checks.
        Pt n = k.dim == 3 ? k.N : Pt{0, 0, 1};
        for (int i = 0; i <= 16; ++i) {
            Pt p = pad3(sub(eval(bs, t1_of(bs) * i / 16), k.C));
            EXPECT_NEAR(dot(p, n), 0, 1e-14);
        }
        // Counter-clockwise about the normal.
        Pt a = pad3(sub(eval(bs, 0), k.C)), b = pad3(sub(eval(bs, 0.1), k.C));
        EXPECT_GT(dot(cross(a, b), n), 0);
        del(bs);
    }
    const double P[3] = {0, 0, 0}, N[3] = {0, 0, 1}, Z[3] = {0, 0, 0};
    KV_SPLINE* out = nullptr;
    // The codes in order: no place for the result, a missing centre or a zero radius (negative
    // zero included), a radius below the tolerance, and a normal without direction. None of the
    // refusals writes a spline to out.
    EXPECT_EQ(kv_circle(P, 1, N, nullptr), -1);
    EXPECT_EQ(kv_circle(nullptr, 1, N, &out), -2);
    EXPECT_EQ(kv_circle(P, -0.0, N, &out), -2);
    EXPECT_EQ(kv_circle(P, 1e-7, N, &out), -3);
    EXPECT_EQ(kv_circle(P, 1, Z, &out), -4);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(kv_circle(P, 2, N, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_LT(radius_error(out, {0, 0, 0}, 2), 1e-12);
    del(out);
}

}  // namespace

namespace {

// ((P - O) . U / a)^2 + ((P - O) . V / b)^2 - 1 for unit U, V.
double ellipse_residual(const Pt& P, const Pt& O, const Pt& U, double a, const Pt& V, double b)
{
    double x = 0, y = 0;
    for (size_t c = 0; c < P.size(); ++c) {
        x += (P[c] - O[c]) * U[c];
        y += (P[c] - O[c]) * V[c];
    }
    return (x / a) * (x / a) + (y / b) * (y / b) - 1;
}

// The angle t is the eccentric one, not the polar angle of the point. With a = 3 and b = 1, t = 45
// degrees gives (2.12, 0.71) in the axes, which lies at about 18 degrees. U and V must be
// perpendicular unit vectors.
Pt ellipse_at(const Pt& O, const Pt& U, double a, const Pt& V, double b, double t)
{
    Pt P(O.size());
    for (size_t c = 0; c < O.size(); ++c)
        P[c] = O[c] + a * std::cos(t) * U[c] + b * std::sin(t) * V[c];
    return P;
}

TEST_F(Conic, EllipticArcs)
{
    const Pt O = {1, 2, -1};
    const Pt U = {0.6, 0.8, 0}, V = {-0.8, 0.6, 0};
    struct Case {
        const char* name;
        // Start and end as eccentric angles, equal for a full ellipse. From 2.0 to 0.4 the arc
        // runs back over 1.6 radians, just above a quarter turn, hence 2 segments; going on
        // through 2 pi would cover 4.68 radians and take 3.
        double a, b, gs, ge;
        double vscale;  // the second axis direction given at this length
        int segments;
        int form;
    } cases[] = {
        {"one segment", 3, 1, 0.3, 1.5, 1, 1, 0},
        {"three segments", 3, 1, 0.3, 4.0, 1, 3, 0},
        {"backwards", 2, 1.5, 2.0, 0.4, 1, 2, 0},
        {"full ellipse", 3, 1, 0.7, 0.7, 1, 4, 1},
        {"second axis not a unit vector", 3, 1, 0.3, 2.0, 2.5, 2, 0},
        {"short", 3, 1, 0.3, 0.33, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pt S = ellipse_at(O, U, c.a, V, c.b, c.gs), E = ellipse_at(O, U, c.a, V, c.b, c.ge);
        Pt Vg = V;
        for (double& x : Vg) x *= c.vscale;
        int status = -1;
        // The second half axis is the product of direction and radius, so a vector 2.5 long with b
        // / 2.5 must give the same ellipse as the unit vector with b.
        KV_SPLINE* bs = kv_bs_ellipse_arc(O.data(), U.data(), c.a, Vg.data(), c.b / c.vscale,
                                          S.data(), E.data(), 3, &status);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(bs->n, 2 * c.segments - 1);
        EXPECT_EQ(bs->form, c.form);
        EXPECT_EQ(kv_check(bs), 0);
        EXPECT_LT(dist(eval(bs, t0_of(bs)), S), 1e-9);
        EXPECT_LT(dist(eval(bs, t1_of(bs)), E), 1e-9);
        for (int i = 0; i <= 64; ++i) {
            const Pt P = eval(bs, t0_of(bs) + (t1_of(bs) - t0_of(bs)) * i / 64);
            EXPECT_NEAR(ellipse_residual(P, O, U, c.a, V, c.b), 0, 1e-12) << i;
        }
        // The middle of the arc is the point at the middle eccentric angle
        // (the full ellipse goes once round from S).
        const double ge = c.form == 1 ? c.gs + 2 * kPi : c.ge;
        double dm;
        kvtest::nearest_t(bs, ellipse_at(O, U, c.a, V, c.b, 0.5 * (c.gs + ge)), &dm);
        EXPECT_LT(dm, 1e-9);
        del(bs);
    }
    int status;
    const double A[3] = {1, 0, 0}, B[3] = {0, 1, 0}, Z[3] = {0, 0, 0};
    // A sweep of 1e-11 is too small to make an arc and gives null.
    EXPECT_EQ(kv_bs_ellipse_angles(Z, A, B, 1, 1 + 1e-11, 3, &status), nullptr);
    // More than a full turn is cut to one.
    KV_SPLINE* over = kv_bs_ellipse_angles(Z, A, B, 0, 9, 3, &status);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->n, 7);
    del(over);
}

TEST_F(Conic, EllipseEntryPoint)
{
    // First axis to Pa, the second through Pb at 45 degrees to it: the
    // second radius is Pb's distance from the first axis line.
    const double O[3] = {0, 0, 1}, Pa[3] = {2, 0, 1}, Pb[3] = {1, 1, 1};
    const Pt Oc = {0, 0, 1}, U = {1, 0, 0}, V = {0, 1, 0};
    const Pt S = ellipse_at(Oc, U, 2, V, 1, 0.5), E = ellipse_at(Oc, U, 2, V, 1, 2.5);
    KV_SPLINE* out = nullptr;
    // The codes in order: no place for the result, a missing input point, and a first axis of zero
    // length because Pa equals the centre.
    EXPECT_EQ(kv_ellipse_arc(O, Pa, Pb, S.data(), E.data(), nullptr), -1);
    EXPECT_EQ(kv_ellipse_arc(O, nullptr, Pb, S.data(), E.data(), &out), -2);
    EXPECT_EQ(kv_ellipse_arc(O, O, Pb, S.data(), E.data(), &out), -3);
    // From here on the calls run with the check mode on. It is not turned off again in this test;
    // SetUp does that for the next one.
    kv_check_mode_on();
    ASSERT_EQ(kv_ellipse_arc(O, Pa, Pb, S.data(), E.data(), &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_LT(dist(eval(out, t0_of(out)), S), 1e-9);
    EXPECT_LT(dist(eval(out, t1_of(out)), E), 1e-9);
    for (int i = 0; i <= 32; ++i)
        EXPECT_NEAR(ellipse_residual(eval(out, t1_of(out) * i / 32), Oc, U, 2, V, 1), 0, 1e-12);
    // Freed before the next call, which stores a new spline in the same pointer.
    del(out);
    // Full ellipse: closed, and valid for the check.
    ASSERT_EQ(kv_ellipse_arc(O, Pa, Pb, S.data(), S.data(), &out), 0);
    EXPECT_EQ(out->form, 1);
    del(out);
}

struct Evaluated {
    int kind;  // 0 circle of radius 2, 1 cubic y = x^3, 2 failing, 3 a point
    // Counts the evaluations, so that the failing kind can work at first and break off later.
    int calls = 0;
};

// The callback for the fitter: writes the point to P and the derivative, not normalised, to T, and
// returns 0 on success. The data pointer must be the Evaluated object named in the fit structure,
// which has to outlive the call.
int evaluate(double t, void* data, double* P, double* T)
{
    Evaluated* e = static_cast<Evaluated*>(data);
    ++e->calls;
    switch (e->kind) {
    case 0:
        P[0] = 2 * std::cos(t);
        P[1] = 2 * std::sin(t);
        T[0] = -2 * std::sin(t);
        T[1] = 2 * std::cos(t);
        return 0;
    case 1:
        P[0] = t;
        P[1] = t * t * t;
        T[0] = 1;
        T[1] = 3 * t * t;
        return 0;
    // The first three calls succeed with the point (t, t) and the fourth fails, so the error
    // arrives in the middle of a fit rather than at once. The comma expression does the
    // assignments and yields 0.
    case 2: return e->calls > 3 ? 1 : (P[0] = P[1] = T[0] = T[1] = t, 0);
    // A fixed point with a zero derivative: the evaluation itself succeeds, but there is no
    // tangent direction to build a conic from.
    default:
        P[0] = P[1] = 1;
        T[0] = T[1] = 0;
        return 0;
    }
}

TEST_F(Conic, FitThroughAnEvaluatedCurve)
{
    // A quarter circle is a conic: one segment, exact, knots the curve's own.
    Evaluated circle{0};
    // The fields set here are the parameter range, the callback with its data, and the dimension.
    // The outcome is read back from status in the same structure.
    KV_CONIC_FIT fit = {0.2, 0.2 + kPi / 2, evaluate, &circle, 2, -1};
    KV_SPLINE* bs = kv_bs_conic_fit(&fit);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(fit.status, 0);
    EXPECT_EQ(bs->n, 1);
    EXPECT_EQ(t0_of(bs), 0.2);
    EXPECT_EQ(t1_of(bs), 0.2 + kPi / 2);
    EXPECT_LT(radius_error(bs, {0, 0}, 2), 1e-12);
    del(bs);

    // A cubic with an inflection takes no single conic: halved until each
    // piece takes one; the chain runs through the curve's points at the
    // piece ends with its tangents there.
    Evaluated cubic{1};
    KV_CONIC_FIT fit2 = {-1, 2, evaluate, &cubic, 2, -1};
    bs = kv_bs_conic_fit(&fit2);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(fit2.status, 0);
    // The second derivative 6t changes sign at 0, inside the range from -1 to 2. A single conic
    // segment has no inflection, so more than one piece is needed.
    EXPECT_GT(bs->n, 1);
    EXPECT_EQ(node_list_problems(bs), "");
    EXPECT_EQ(t0_of(bs), -1.0);
    EXPECT_NEAR(t1_of(bs), 2, 1e-15);
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        // Keeps the first node and those sharing a knot with the node before them, so each joint
        // is tested once.
        if (nd->prev && nd->prev->t != nd->t)
            continue;  // joints and ends: the second node of each knot run
        const double t = *nd->t;
        const Pt at = eval(bs, t);
        EXPECT_NEAR(at[0], t, 1e-12) << t;
        EXPECT_NEAR(at[1], t * t * t, 1e-12) << t;
        double T[2];
        // The last knot has no curve to its right, so the tangent is taken from the left there and
        // from the right at the others.
        const int r =
            t < t1_of(bs) ? kv_eval1_tan(t, bs, nullptr, T) : kv_eval1_tan_left(t, bs, nullptr, T);
        ASSERT_GE(r, 0);
        // Conic pieces take the tangents exactly; a piece accepted as
        // straight runs along its chord, within the distance tolerance.
        const double len = std::hypot(1.0, 3 * t * t);
        // The evaluated tangent has unit length, so the derivative (1, 3 t^2) is divided by its
        // own length first. At t = -1 that is (1, 3) / sqrt(10), about (0.316, 0.949).
        EXPECT_NEAR(T[0], 1 / len, 1e-4) << t;
        EXPECT_NEAR(T[1], 3 * t * t / len, 1e-4) << t;
    }
    double worst = 0;
    for (int i = 0; i <= 100; ++i) {
        const double t = -1 + 3.0 * i / 100;
        // The height is compared with the cube of the spline's own x, not with t cubed. Between
        // the joints x need not equal t, and this measures the distance from the curve without
        // counting that shift.
        worst = std::fmax(worst, std::fabs(eval(bs, t)[1] - std::pow(eval(bs, t)[0], 3)));
    }
    EXPECT_LT(worst, 0.2);
    del(bs);

    // The two failures are told apart by the status: 1 when the callback reports an error, 2 when
    // it succeeds but the curve is a single point.
    Evaluated failing{2};
    KV_CONIC_FIT fit3 = {0, 1, evaluate, &failing, 2, -1};
    EXPECT_EQ(kv_bs_conic_fit(&fit3), nullptr);
    EXPECT_EQ(fit3.status, 1);
    Evaluated point{3};
    KV_CONIC_FIT fit4 = {0, 1, evaluate, &point, 2, -1};
    EXPECT_EQ(kv_bs_conic_fit(&fit4), nullptr);
    EXPECT_EQ(fit4.status, 2);
}

}  // namespace

}  // namespace conic_test

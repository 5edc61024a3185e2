// Primitive surfaces: sampled points of tori, spheres (whole and partial),
// cones and elliptic cylinders put back into the primitive's own
// coordinates and checked against their implicit equations; slanted cuts
// against their planes; torus derivatives against finite differences and
// torus NURBS points against the closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gk/circle.h"
#include "gk/curve_srf.h"
#include "gk/nurb_ev.h"
#include "gk/primitive.h"
#include "gk/transfrm.h"
#include "gk_test_util.h"

namespace primitive_test {

namespace {

using gktest::ReportCapture;

// Owns the arrays that a surface routine stores in s. The destructor gives them to std::free, so
// they must come from malloc. An object that was never filled still holds the null pointers of its
// zeroed start, which std::free ignores. Pass it by reference, because a copy would free the same
// arrays a second time.
struct OwnedSrf {
    GK_NURBSRF s{};
    ~OwnedSrf()
    {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
    }
};

// A rigid placement: rotation about a slanted axis, then a translation.
void placement(GK_XFORM X)
{
    // The axis has length one, since 1/9 + 4/9 + 4/9 = 1, and the centre is the origin, so the
    // rotation brings no translation of its own. That is why the lines below can write (4, -2, 7)
    // straight into the last column; with another centre they would wipe out part of the motion.
    const double a[3] = {1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}, c[3] = {0, 0, 0};
    GK_GetRotationXform(a, c, std::sin(0.9), std::cos(0.9), X);
    X[0][3] = 4.0;
    X[1][3] = -2.0;
    X[2][3] = 7.0;
}

// World point back into the primitive's coordinates: R^T (p - t).
std::vector<double> local(const GK_XFORM X, const double* p)
{
    const double d[3] = {p[0] - X[0][3], p[1] - X[1][3], p[2] - X[2][3]};
    std::vector<double> q(3);
    // Reads the rotation by columns, which multiplies by its transpose. The transpose is the
    // inverse only for a rigid placement, so a scale or shear in X would make the recovered
    // coordinates wrong.
    for (int i = 0; i < 3; ++i) q[i] = X[0][i] * d[0] + X[1][i] * d[1] + X[2][i] * d[2];
    return q;
}

// Calls f with the local coordinates of a grid of sampled points and the
// sample's (u, v) fractions.
void sample(const GK_NURBSRF& s, const GK_XFORM X, int n,
            const std::function<void(const std::vector<double>&, double, double)>& f)
{
    // Knot vectors here have order + cv_count - 2 entries, so the domain runs from knot[order - 2]
    // to knot[cv_count - 1]. For order 3 and 9 control points that is knot[1] to knot[8] out of 10
    // knots.
    const double u0 = s.knot[0][s.order[0] - 2], u1 = s.knot[0][s.cv_count[0] - 1];
    const double v0 = s.knot[1][s.order[1] - 2], v1 = s.knot[1][s.cv_count[1] - 1];
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            double p[3];
            // A failed ASSERT leaves only this helper, so the calling test carries on after the
            // sampling stops. The fractions passed to f are exactly 0.0 and 1.0 at the two ends,
            // and callers rely on that when they compare them with == to pick out a boundary.
            ASSERT_EQ(
                GK_EvNurbSrfPoint(&s, nullptr, u0 + (u1 - u0) * i / n, v0 + (v1 - v0) * j / n, p),
                0);
            f(local(X, p), double(i) / n, double(j) / n);
        }
}

TEST(PrimitiveTorus, SetTorusGivesClosedNineByNineTorus)
{
    GK_Torus t;
    // Fills the struct with a junk pattern first, so that a field GK_SetTorus forgot to write
    // would show up in the checks below instead of passing as a lucky zero.
    std::memset(&t, 0x5a, sizeof t);
    ASSERT_EQ(GK_SetTorus(1.0, 5.0, &t), 0);
    EXPECT_TRUE(GK_IsIdentityXform(t.xform));
    EXPECT_EQ(t.maj_angle[1], 0.0);
    EXPECT_EQ(t.min_angle[0], 0.0);
    OwnedSrf out;
    EXPECT_EQ(GK_NurbTorus(&t, &out.s), 0);
    // Nine control points in a direction are what a full circle takes as four rational quadratic
    // arcs: 2 * 4 + 1 = 9. The weights this needs are the reason the surface must be rational.
    EXPECT_EQ(out.s.cv_count[0], 9);
    EXPECT_EQ(out.s.cv_count[1], 9);
    EXPECT_EQ(out.s.is_rat, 1);
    EXPECT_NEAR(out.s.knot[1][out.s.cv_count[1] - 1], 2.0 * GK_PI, 1e-14);  // arc length of tube
    GK_Torus fat;
    GK_SetTorus(5.0, 5.0, &fat);
    OwnedSrf o2;
    // With equal radii the tube just touches the axis. The expected answer is 1, which differs
    // both from success without remark and from the GK_ILLEGAL_INPUT given for a zero radius.
    EXPECT_EQ(GK_NurbTorus(&fat, &o2.s), 1);
}

TEST(PrimitiveTorus, PointsOnTheTorusUnderPlacementIncludingPartialAngles)
{
    // Each row holds the major start and end, then the minor start and end. Equal ends stand for a
    // full turn, and the last row has starts greater than ends (4.0 to 1.0). The test checks that
    // points lie on the torus, not which part of it they cover.
    const double angles[][4] = {{0, 0, 0, 0}, {0.3, 2.0, -1.0, 1.5}, {4.0, 1.0, 2.0, 0.5}};
    for (const auto& a : angles) {
        GK_Torus t;
        GK_SetTorus(1.5, 4.0, &t);
        placement(t.xform);
        t.maj_angle[0] = a[0];
        t.maj_angle[1] = a[1];
        t.min_angle[0] = a[2];
        t.min_angle[1] = a[3];
        OwnedSrf out;
        ASSERT_EQ(GK_NurbTorus(&t, &out.s), 0);
        sample(out.s, t.xform, 12, [&](const std::vector<double>& q, double, double) {
            // The signed distance from the tube's centre circle, measured in the plane of the
            // axis. Together with the height it must give the tube radius: rho^2 + z^2 = 2.25. The
            // tolerance is scaled by 16, the square of the major radius.
            const double rho = std::hypot(q[0], q[1]) - 4.0;
            EXPECT_NEAR(rho * rho + q[2] * q[2], 1.5 * 1.5, 1e-12 * 16);
        });
    }
}

TEST(PrimitiveTorus, EvTorusMatchesNurbTorusAndFiniteDifferences)
{
    GK_Torus t;
    GK_SetTorus(0.7, 3.0, &t);
    placement(t.xform);
    OwnedSrf out;
    ASSERT_EQ(GK_NurbTorus(&t, &out.s), 0);
    // NURBS points lie on the closed form at their own angles.
    sample(out.s, t.xform, 10, [&](const std::vector<double>& q, double, double) {
        // A rational circle's parameter is not its angle, so the NURBS parameters can't be handed
        // to GK_EvTorus. Both angles are read back from the point itself, first around the axis
        // and then around the tube, and the closed form at those angles must return the same
        // point.
        const double u = std::atan2(q[1], q[0]);
        const double v = std::atan2(q[2], std::hypot(q[0], q[1]) - 3.0);
        double S[3];
        double* o[1] = {S};
        ASSERT_EQ(GK_EvTorus(&t, u, v, 0, o), 0);
        const auto back = local(t.xform, S);
        EXPECT_LT(gktest::dist(q, back.data()), 1e-12);
    });
    // Every partial of order n + 1 is the central difference of the
    // neighbouring partials of order n.
    constexpr int D = 4;
    // Partials up to order D form a triangle with n + 1 entries in row n, so D = 4 gives 5 * 6 / 2
    // = 15 vectors.
    const int count = (D + 1) * (D + 2) / 2;
    // Evaluates the whole triangle into one flat array, three doubles per partial. The pointers in
    // p refer into that array, so its size must stay fixed until the call returns.
    auto ev = [&](double u, double v) {
        std::vector<double> all(3 * count);
        std::vector<double*> p(count);
        for (int i = 0; i < count; ++i) p[i] = &all[3 * i];
        EXPECT_EQ(GK_EvTorus(&t, u, v, D, p.data()), 0);
        return all;
    };
    // The step balances two errors: truncation grows with h squared, about 1e-10 here, while
    // rounding grows as h shrinks. Both stay well under the 1e-8 tolerance, which a much smaller
    // step would not guarantee.
    const double h = 1e-5;
    for (const auto& uv : {std::pair{0.3, 1.1}, std::pair{2.5, -0.7}, std::pair{-1.9, 3.0}}) {
        const auto c = ev(uv.first, uv.second);
        const auto up = ev(uv.first + h, uv.second), um = ev(uv.first - h, uv.second);
        const auto vp = ev(uv.first, uv.second + h), vm = ev(uv.first, uv.second - h);
        for (int n = 0; n < 3; ++n)
            for (int b = 0; b <= n; ++b) {
                // Row n starts at n(n+1)/2 and b counts the v derivatives. For n = 1, b = 1 the
                // entry lo = 2 is Sv; du = 3 + 1 = 4 is Suv and dv = 5 is Svv.
                const int lo = n * (n + 1) / 2 + b;
                const int du = (n + 1) * (n + 2) / 2 + b;  // one more u
                const int dv = du + 1;                     // one more v
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR((up[3 * lo + k] - um[3 * lo + k]) / (2 * h), c[3 * du + k], 1e-8);
                    EXPECT_NEAR((vp[3 * lo + k] - vm[3 * lo + k]) / (2 * h), c[3 * dv + k], 1e-8);
                }
            }
    }
    // Null entries are skipped; the identity placement at (0, 0).
    GK_Torus plain;
    GK_SetTorus(1.0, 5.0, &plain);
    double S[3], Sv[3];
    // Slots are S, Su, Sv in that order. At angles (0, 0) with radii 1 and 5 the point is (6, 0,
    // 0), Sv is (0, 0, 1) and Su is (0, 6, 0). Exact comparison works because the sine and cosine
    // of zero are exact.
    double* o[3] = {S, nullptr, Sv};
    ASSERT_EQ(GK_EvTorus(&plain, 0.0, 0.0, 1, o), 0);
    EXPECT_EQ(S[0], 6.0);
    EXPECT_EQ(S[1], 0.0);
    EXPECT_EQ(Sv[2], 1.0);
    double Su[3];
    double* o2[3] = {nullptr, Su, nullptr};
    ASSERT_EQ(GK_EvTorus(&plain, 0.0, 0.0, 1, o2), 0);
    EXPECT_EQ(Su[1], 6.0);
}

TEST(PrimitiveTorus, Refusals)
{
    ReportCapture cap;
    GK_Torus t;
    GK_SetTorus(0.0, 5.0, &t);
    OwnedSrf out;
    EXPECT_EQ(GK_SetTorus(1, 2, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pTorus"));
    EXPECT_EQ(GK_NurbTorus(&t, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pTorus || !pNurbSrf"));
    EXPECT_EQ(GK_NurbTorus(&t, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: pTorus->min_radius <= 0.0 || pTorus->maj_radius <= 0.0"));
}

TEST(PrimitiveSphere, WholeSphereWithPolesOnTheAxis)
{
    GK_Sphere s{};
    GK_IdentityXform(s.xform);
    s.radius = 2.0;
    OwnedSrf out;
    ASSERT_EQ(GK_NurbSphere(&s, &out.s), 0);
    const int nu = out.s.cv_count[0], nv = out.s.cv_count[1];
    for (int i = 0; i < nu; ++i) {
        // Control points are stored with v running fastest, four homogeneous doubles apiece, so
        // index i * nv is the first one of column i and nv - 1 further on is its last. Each column
        // starts at the south pole and ends at the north.
        const double* south = out.s.cv + (i * nv) * 4;
        const double* north = out.s.cv + (i * nv + nv - 1) * 4;
        EXPECT_NEAR(south[2] / south[3], -2.0, 1e-15);
        EXPECT_NEAR(north[2] / north[3], 2.0, 1e-15);
        // No division by the weight is needed here, since a zero stays zero whatever the weight.
        EXPECT_NEAR(std::hypot(north[0], north[1]), 0.0, 1e-15);
    }
}

// Latitude pairs and the meridian span they describe (ascending).
struct LatCase {
    // a0 and a1 are passed to the sphere as written, in either order; lo and hi are the latitudes
    // the surface must then reach at the start and end of v.
    double a0, a1, lo, hi;
};

TEST(PrimitiveSphere, PartialSpheresFollowTheirLatitudesUnderPlacement)
{
    const double pole = 0.5 * GK_PI;
    const LatCase cases[] = {
        {0.0, 0.0, -pole, pole},         // equal: whole meridian
        {0.3, 1.0, 0.3, 1.0},            // a band
        {1.0, 0.3, 0.3, 1.0},            // taken in ascending order
        {0.0, pole, 0.0, pole},          // northern hemisphere
        {pole, 0.2, 0.2, pole},          // a start at +pi/2 stays north
        {-0.4, -pole, -pole, -0.4},      // southern cap
        {1.57079631, -0.5, -0.5, pole},  // near the pole: the pole
        {-pole, pole, -pole, pole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a0);
        SCOPED_TRACE(c.a1);
        GK_Sphere s{};
        placement(s.xform);
        s.radius = 3.0;
        s.lat_angle[0] = c.a0;
        s.lat_angle[1] = c.a1;
        s.lon_angle[0] = 1.0;
        s.lon_angle[1] = 2.5;
        OwnedSrf out;
        ASSERT_EQ(GK_NurbSphere(&s, &out.s), 0);
        sample(out.s, s.xform, 10, [&](const std::vector<double>& q, double fu, double fv) {
            EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 9.0, 1e-12 * 9.0);
            // Rounding can push the ratio slightly past 1 at a pole, where asin would return NaN
            // and fail both comparisons. The 1e-7 margin below is wide for the same spot: an error
            // of 1e-15 in the sine becomes about 4.5e-8 in the latitude.
            const double lat = std::asin(std::fmax(-1.0, std::fmin(1.0, q[2] / 3.0)));
            EXPECT_GE(lat, c.lo - 1e-7);
            EXPECT_LE(lat, c.hi + 1e-7);
            if (fv == 0.0) {
                EXPECT_NEAR(q[2], 3.0 * std::sin(c.lo), 1e-12);
            }
            if (fv == 1.0) {
                EXPECT_NEAR(q[2], 3.0 * std::sin(c.hi), 1e-12);
            }
            // Longitude has no meaning at a pole and is poorly determined close to it, so samples
            // there are left out. At height 2.99 on radius 3 the parallel still has a radius of
            // about 0.24.
            if (fu == 0.0 && std::fabs(q[2]) < 2.99) {
                EXPECT_NEAR(std::atan2(q[1], q[0]), 1.0, 1e-12);
            }
        });
    }
    ReportCapture cap;
    GK_Sphere bad{};
    OwnedSrf out;
    EXPECT_EQ(GK_NurbSphere(&bad, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: pSphere->radius <= 0.0"));
    EXPECT_EQ(GK_NurbSphere(nullptr, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pSphere || !pNurbSrf"));
}

// Builds an unplaced frustum and leaves the remaining fields zero. Equal fractions then mean the
// whole height, equal angles a full turn, and zero cut normals no slanted cut, so tests set only
// what they vary.
GK_Frustrum frustum(double h, double rx0, double rx1, double ry0, double ry1)
{
    GK_Frustrum f{};
    GK_IdentityXform(f.xform);
    f.height = h;
    f.rx[0] = rx0;
    f.rx[1] = rx1;
    f.ry[0] = ry0;
    f.ry[1] = ry1;
    return f;
}

TEST(PrimitiveFrustum, SidesSatisfyTheirEllipsesAtEveryHeight)
{
    struct Case {
        double h, rx0, rx1, ry0, ry1, f0, f1, a0, a1;
        int result;
    };
    const Case cases[] = {
        {3, 2, 1, 2, 1, 0, 0, 0, 0, 0},          // cone frustum
        {3, 2, 1, 2, 1, 0.2, 0.9, 0.5, 2.0, 0},  // part of it, part of a turn
        {2, 2, 2, 1, 1, 0, 0, 0, 0, 0},          // elliptic cylinder
        {-2, 2, 4, 1, 2, 0, 0, 0, 0, 0},         // proportional elliptic cone, downwards
        {2, 2, 2, 1, 2, 0, 0, 0, 0, 0},          // different ratios at the two ends
        {4, 3, 1, 1, 2, 0.25, 0.75, 0, 0, 0},   {3, 2, 0, 2, 0, 0, 0, 0, 0, 0},  // cone to an apex
        {3, 0, 2, 0, 1, 0, 0, 0, 0, 0},    // elliptic cone from an apex
        {3, 2, -1, 2, -1, 0, 0, 0, 0, 1},  // through the axis
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx0 * 100 + c.ry1 * 10 + c.f0);
        GK_Frustrum f = frustum(c.h, c.rx0, c.rx1, c.ry0, c.ry1);
        placement(f.xform);
        f.frac[0] = c.f0;
        f.frac[1] = c.f1;
        f.angle[0] = c.a0;
        f.angle[1] = c.a1;
        OwnedSrf out;
        ASSERT_EQ(GK_NurbFrustrum(&f, &out.s), c.result);
        // Repeats the rule for the fractions: equal values, such as the 0 and 0 of most rows,
        // stand for 0 to 1.
        const double f0 = c.f0 == c.f1 ? 0.0 : c.f0, f1 = c.f0 == c.f1 ? 1.0 : c.f1;
        sample(out.s, f.xform, 12, [&](const std::vector<double>& q, double, double fv) {
            // Dividing by the signed height keeps the fraction in 0 to 1 for a downward frustum
            // too: z = -1 with height -2 gives 0.5.
            const double s = q[2] / c.h;  // fraction of the height
            EXPECT_NEAR(s, f0 + (f1 - f0) * fv, 1e-12);
            // Radii vary linearly over the full height, not over the part kept. With rx from 3 to
            // 1, ry from 1 to 2 and a start at 0.25, the first ring must have rx = 2.5 and ry =
            // 1.25.
            const double rx = c.rx0 + (c.rx1 - c.rx0) * s, ry = c.ry0 + (c.ry1 - c.ry0) * s;
            // Where the radii vanish the ellipse equation would divide by zero, so the point must
            // lie on the axis instead. In the last case, radius 2 to -1, this happens at s = 2/3,
            // which the grid of 12 hits at step 8.
            if (std::fabs(rx) < 1e-9) {
                EXPECT_NEAR(std::hypot(q[0], q[1]), 0.0, 1e-12);
                return;
            }
            EXPECT_NEAR(q[0] * q[0] / (rx * rx) + q[1] * q[1] / (ry * ry), 1.0, 1e-12);
        });
    }
}

TEST(PrimitiveFrustum, ProportionalEndsAreTheSwingOfTheSegment)
{
    GK_Frustrum f = frustum(3, 2, 4, 1, 2);
    OwnedSrf out;
    ASSERT_EQ(GK_NurbFrustrum(&f, &out.s), 0);
    // The profile's x coordinate scales the ellipse below, whose half axes are 1 and 0.5. At x = 2
    // that gives radii 2 and 1, at x = 4 it gives 4 and 2, the two ends of the frustum.
    gktest::Curve seg(3, 0, 2, {2, 0, 0, 4, 0, 3}, {0, 3});
    GK_NURB ell{};
    const double A0[3] = {1, 0, 0}, A1[3] = {0, 0.5, 0};
    ASSERT_EQ(GK_QuadraticNurbEllipse(3, nullptr, A0, A1, &ell), 0);
    GK_SWING_INPUT in{{0, 0, 0}, {0, 0, 1}, 1.0, &seg.n, &ell};
    OwnedSrf sw;
    ASSERT_EQ(GK_SwingNurb(&in, &sw.s), 0);
    // Compares nine columns of two control points with four doubles each, for exact equality. Any
    // change in the order of arithmetic on one route alone can break this.
    for (int i = 0; i < 9 * 2 * 4; ++i) EXPECT_EQ(out.s.cv[i], sw.s.cv[i]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out.s.knot[0][i], sw.s.knot[0][i]);
    std::free(ell.cv);
    std::free(ell.knot);
}

TEST(PrimitiveFrustum, SlantedCutsPutTheEndsOnTheirPlanes)
{
    for (int rat_case = 0; rat_case < 2; ++rat_case) {
        GK_Frustrum f = rat_case ? frustum(2, 1, 1, 0.5, 0.5) : frustum(2, 1, 1, 1, 1);
        f.frac[0] = 0.1;
        f.frac[1] = 0.8;
        // Both normals have unit length and point out of the solid, the top one up and the bottom
        // one down. Index 0 belongs to the start of the height and index 1 to the end.
        f.cut_normal[1][1] = 0.6;
        f.cut_normal[1][2] = 0.8;
        f.cut_normal[0][0] = 0.6;
        f.cut_normal[0][2] = -0.8;
        OwnedSrf out;
        ASSERT_EQ(GK_NurbFrustrum(&f, &out.s), 0);
        const GK_XFORM& I = f.xform;
        sample(out.s, I, 16, [&](const std::vector<double>& q, double, double fv) {
            if (fv == 1.0) {
                // The plane passes through the axis point at the end fraction, height 2 * 0.8 =
                // 1.6, so its constant is 0.8 * 1.6 = 1.28. The rim is not level: at y = 1 it lies
                // at 0.85 and at y = -1 at 2.35.
                EXPECT_NEAR(0.6 * q[1] + 0.8 * q[2], 0.8 * 2.0 * 0.8, 1e-12);
            }
            if (fv == 0.0) {
                EXPECT_NEAR(0.6 * q[0] - 0.8 * q[2], -0.8 * 2.0 * 0.1, 1e-12);
            }
            // Still on the cylinder.
            const double ry = rat_case ? 0.5 : 1.0;
            EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] / (ry * ry), 1.0, 1e-12);
        });
    }
    // A cone is never cut.
    GK_Frustrum cone = frustum(2, 2, 1, 2, 1);
    cone.cut_normal[1][1] = 0.6;
    cone.cut_normal[1][2] = 0.8;
    OwnedSrf out;
    ASSERT_EQ(GK_NurbFrustrum(&cone, &out.s), 0);
    for (int i = 0; i < out.s.cv_count[0]; ++i) {
        const double* top = out.s.cv + (i * 2 + 1) * 4;
        EXPECT_DOUBLE_EQ(top[2] / top[3], 2.0);
    }
}

TEST(PrimitiveFrustum, RefusalsInOrder)
{
    struct Case {
        GK_Frustrum f;
        const char* text;
    };
    const Case cases[] = {
        {frustum(0, 1, 1, 1, 1), "ILLEGAL INPUT: pFrustrum->height == 0.0"},
        {frustum(1, 0, 1, 1, 1),
         "ILLEGAL INPUT: pFrustrum->rx[0] == 0.0 && pFrustrum->ry[0] != 0.0"},
        {frustum(1, 1, 1, 0, 1),
         "ILLEGAL INPUT: pFrustrum->rx[0] != 0.0 && pFrustrum->ry[0] == 0.0"},
        {frustum(1, 1, 0, 1, 1),
         "ILLEGAL INPUT: pFrustrum->rx[1] == 0.0 && pFrustrum->ry[1] != 0.0"},
        {frustum(1, 1, 1, 1, 0),
         "ILLEGAL INPUT: pFrustrum->rx[1] != 0.0 && pFrustrum->ry[1] == 0.0"},
        {frustum(1, 0, 0, 0, 0),
         "ILLEGAL INPUT: pFrustrum->rx[0] == 0.0 && pFrustrum->rx[1] == 0.0"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each row, so the count of one below proves that the first failing
        // check ends the call. The count is asserted because the next line indexes the message.
        ReportCapture cap;
        OwnedSrf out;
        EXPECT_EQ(GK_NurbFrustrum(&c.f, &out.s), GK_ILLEGAL_INPUT);
        ASSERT_EQ(cap.messages().size(), 1u);
        EXPECT_EQ(cap.messages()[0], c.text);
    }
}

}  // namespace

}  // namespace primitive_test

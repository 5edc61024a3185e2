// Surfaces made from curves: extrusions, tensor products, revolutions and
// swings checked against closed forms (rotations written out here with
// Rodrigues' formula), the swing along a unit circle against the revolution
// CV for CV, and the argument checks with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gk/circle.h"
#include "gk/curve_srf.h"
#include "gk/nurb_ev.h"
#include "gk/solve.h"
#include "gk_test_util.h"

namespace curve_srf_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;

// A surface record that frees whatever the builders allocated into it.
struct OwnedSrf {
    // Value-initialising leaves cv and both knot pointers null. The tests rely on this twice: the
    // builders then allocate the arrays themselves, and after a refused call the destructor frees
    // null pointers, which does nothing.
    GK_NURBSRF s{};
    // The arrays are released with free, so s must never point at a vector or a stack array. Hand
    // the struct around by reference: a copy would free the same arrays a second time.
    ~OwnedSrf()
    {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
    }
};

// Knot vectors here omit the outermost knot at both ends and hold order + cv_count - 2 values, so
// the domain starts at index order - 2. With order 3, 3 CVs and knots 0 0 1 1 it runs from knot[1]
// = 0 to knot[2] = 1.
void domain(const GK_NURBSRF& s, int d, double* a, double* b)
{
    *a = s.knot[d][s.order[d] - 2];
    *b = s.knot[d][s.cv_count[d] - 1];
}

// A failed evaluation is recorded with EXPECT because ASSERT cannot be used in a function that
// returns a value. The test goes on with whatever the vector then holds, so the first reported
// failure is the one to look at.
std::vector<double> point(const GK_NURBSRF& s, double u, double v)
{
    std::vector<double> p(s.dim);
    EXPECT_EQ(GK_EvNurbSrfPoint(&s, nullptr, u, v, p.data()), 0);
    return p;
}

// P turned by angle about the unit axis through O.
std::vector<double> rotate(const double* P, const double* O, const double* A, double angle)
{
    // The axis may lie anywhere, so the turn is applied to the offset from O, and O is added back
    // at the end. A has to be of unit length, or both the cross and the dot term come out scaled.
    const double v[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
    const double c = std::cos(angle), s = std::sin(angle);
    const double d = v[0] * A[0] + v[1] * A[1] + v[2] * A[2];
    // The order A x v makes the turn right-handed. For P = (2, 0, -1), the z axis and a quarter
    // turn, x = (0, 2, 0) and d = -1, which gives (0, 2, -1).
    const double x[3] = {A[1] * v[2] - A[2] * v[1], A[2] * v[0] - A[0] * v[2],
                         A[0] * v[1] - A[1] * v[0]};
    std::vector<double> r(3);
    for (int i = 0; i < 3; ++i) r[i] = O[i] + v[i] * c + x[i] * s + A[i] * d * (1 - c);
    return r;
}

// Distance from the axis and coordinate along it.
void axis_coords(const double* P, const double* O, const double* A, double* dist, double* along)
{
    // The part of the offset along A is taken off and the length of the rest is the distance; A
    // must be a unit vector. P = (3, 4, 5) about the z axis gives along = 5 and dist = sqrt(9 +
    // 16) = 5.
    const double v[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
    *along = v[0] * A[0] + v[1] * A[1] + v[2] * A[2];
    double q = 0.0;
    for (int i = 0; i < 3; ++i) q += (v[i] - *along * A[i]) * (v[i] - *along * A[i]);
    *dist = std::sqrt(q);
}

TEST(CurveSrfExtrude, RationalQuarterCircleLiftedAndMovedAlongDirection)
{
    // The cosine of 45 degrees is the middle weight that makes a quadratic with control points (1,
    // 0), (1, 1), (0, 1) an exact quarter circle. CVs are stored multiplied by their weight, so
    // the middle one is (w, w, w).
    const double w = std::sqrt(0.5);
    Curve arc(2, 1, 3, {1, 0, 1, w, w, w, 0, 1, 1}, {0, 0, 1, 1});
    GK_EXTRUDE_INPUT in{{0, 0, 5}, 0.0, &arc.n};
    OwnedSrf out;
    ASSERT_EQ(GK_ExtrudeNurb(&in, &out.s), 0);
    // The planar profile gains a third coordinate, so a CV of the surface takes four doubles: x,
    // y, z and the weight.
    EXPECT_EQ(out.s.dim, 3);
    EXPECT_EQ(out.s.is_rat, 1);
    EXPECT_EQ(out.s.cv_count[0], 2);
    EXPECT_EQ(out.s.cv_count[1], 3);
    EXPECT_EQ(out.s.order[0], 2);
    EXPECT_EQ(out.s.knot[0][0], 0.0);
    // The first direction is parametrised by the length of the direction vector, here 5, which is
    // why z can be compared with u itself further down.
    EXPECT_EQ(out.s.knot[0][1], 5.0);
    for (int j = 0; j < 3; ++j) {
        const double* r0 = out.s.cv + j * 4;
        // The second row starts after the three CVs of the first one, so its CV j sits at index 3
        // + j.
        const double* r1 = out.s.cv + (3 + j) * 4;
        EXPECT_EQ(r0[2], 0.0);
        // Homogeneous coordinates move by the offset times the weight. For the middle CV that is 5
        // * 0.7071 = 3.5355, not 5; x, y and the weight stay as they were.
        EXPECT_DOUBLE_EQ(r1[2], 5.0 * r0[3]);
        EXPECT_EQ(r1[0], r0[0]);
        EXPECT_EQ(r1[3], r0[3]);
    }
    for (double u : {0.0, 1.7, 5.0})
        for (double v : {0.0, 0.3, 0.8, 1.0}) {
            const auto p = point(out.s, u, v);
            EXPECT_NEAR(p[0] * p[0] + p[1] * p[1], 1.0, 1e-14);
            EXPECT_NEAR(p[2], u, 1e-14);
        }
}

TEST(CurveSrfExtrude, KeepsCallerArraysAndSlantedDirection)
{
    Curve prof(3, 0, 2, {0, 0, 0, 1, 2, 3}, {0, 1});
    // Filling with -1 makes a value the builder fails to write show up in the final comparison.
    // The size is 2 rows of 2 CVs with 3 coordinates.
    std::vector<double> cv(2 * 2 * 3, -1.0), k0(2), k1(2);
    GK_NURBSRF s{};
    s.cv = cv.data();
    s.knot[0] = k0.data();
    s.knot[1] = k1.data();
    // The vector (3, 0, 4) has length 5, so the far knot must be 5.0 even though the sweep is
    // slanted.
    GK_EXTRUDE_INPUT in{{3, 0, 4}, 0.0, &prof.n};
    ASSERT_EQ(GK_ExtrudeNurb(&in, &s), 0);
    // Non-null pointers mean that the builder writes into the caller's storage and leaves the
    // pointers alone. A plain record is used because the vectors own this memory.
    EXPECT_EQ(s.cv, cv.data());
    EXPECT_EQ(k0[1], 5.0);
    // The first six numbers are the profile's two points; the last six are the same points plus
    // (3, 0, 4), so (1, 2, 3) becomes (4, 2, 7).
    const std::vector<double> want = {0, 0, 0, 1, 2, 3, 3, 0, 4, 4, 2, 7};
    EXPECT_EQ(cv, want);
}

TEST(CurveSrfExtrude, Refusals)
{
    Curve prof(2, 0, 2, {0, 0, 1, 0}, {0, 1});
    Curve prof1(1, 0, 2, {0, 1}, {0, 1});
    GK_EXTRUDE_INPUT zero{{0, 0, 0}, 0.0, &prof.n};
    GK_EXTRUDE_INPUT flat{{0, 0, 1}, 0.0, &prof1.n};
    GK_EXTRUDE_INPUT none{{0, 0, 1}, 0.0, nullptr};
    OwnedSrf out;
    ReportCapture cap;
    // This input also has a zero direction, yet the null surface is what gets reported, so the
    // order of the checks is part of what is tested.
    EXPECT_EQ(GK_ExtrudeNurb(&zero, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pNurbSrf"));
    EXPECT_EQ(GK_ExtrudeNurb(nullptr, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pInput"));
    EXPECT_EQ(GK_ExtrudeNurb(&none, &out.s), GK_ILLEGAL_INPUT);
    // One condition covers the whole profile record and its full text is reported, whichever term
    // failed. Here it is the null pointer, which has to be tested before the terms that read
    // through it.
    EXPECT_TRUE(cap.saw(
        "ILLEGAL INPUT: !pInput->pProfileNurb||!pInput->pProfileNurb->knot||!pInput->"
        "pProfileNurb->cv||pInput->pProfileNurb->dim<1||pInput->pProfileNurb->is_rat<0||pInput->"
        "pProfileNurb->is_rat>1 ||pInput->pProfileNurb->order<2||pInput->pProfileNurb->cv_count<"
        "pInput->pProfileNurb->order"));
    EXPECT_EQ(GK_ExtrudeNurb(&flat, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(
        cap.saw("ILLEGAL INPUT: pInput->pProfileNurb->dim < 2 || pInput->pProfileNurb->dim > 3"));
    // A direction of zero length returns -1 with a text of its own, unlike the argument checks
    // above, which return GK_ILLEGAL_INPUT.
    EXPECT_EQ(GK_ExtrudeNurb(&zero, &out.s), -1);
    EXPECT_TRUE(cap.saw("GK_ExtrudeNurb: zero length Direction vector"));
    EXPECT_EQ(out.s.cv, nullptr);
}

// A grid larger than the library can index is refused as memory it cannot
// have: nothing is allocated, written or left behind.
TEST(CurveSrfExtrude, GridBeyondReachIsOutOfMemoryWithNothingWritten)
{
    // Two rows of 2^29 CVs with 3 coordinates need 3,221,225,472 doubles, more than a 32-bit int
    // can count. The profile really holds two CVs, so reading by this count would run off its
    // array.
    Curve prof(3, 0, 2, {0, 0, 0, 1, 0, 0}, {0, 1});
    prof.n.cv_count = 1 << 29;  // never read: refused before
    // The sevens are markers: the caller's knot array must come back with its contents intact, not
    // just its address.
    double k0[2] = {7, 7};
    GK_NURBSRF s{};
    s.knot[0] = k0;
    GK_EXTRUDE_INPUT in{{0, 0, 1}, 0.0, &prof.n};
    EXPECT_EQ(GK_ExtrudeNurb(&in, &s), GK_OUT_OF_MEMORY);
    // The true count is put back so that the record matches its array again for the rest of the
    // test.
    prof.n.cv_count = 2;
    EXPECT_EQ(s.cv, nullptr);
    EXPECT_EQ(s.knot[1], nullptr);
    EXPECT_EQ(s.knot[0], k0);
    EXPECT_EQ(k0[1], 7.0);
}

// The two curves differ in dimension, so data carries both sizes and a coordinate a point lacks
// counts as zero. Reading P0[2] of the planar curve would run past its point. With both scales 1,
// (1, 0) and (0, 0, 2) add up to (1, 0, 2).
int sum_points(void* data, double s0, const double* P0, double s1, const double* P1, double* out)
{
    const int* dims = static_cast<const int*>(data);
    for (int i = 0; i < 3; ++i)
        out[i] = (i < dims[0] ? P0[i] * s0 : 0.0) + (i < dims[1] ? P1[i] * s1 : 0.0);
    return 0;
}

TEST(CurveSrfTensorProduct, CallbackGetsEuclideanPointsAndWeightsMultiply)
{
    Curve a(2, 1, 2, {2, 0, 2, 3, 3, 3, 0, 6, 3}, {0, 1, 2});  // Euclidean (1,0) (1,1) (0,2)
    Curve b(3, 0, 2, {0, 0, 1, 0, 0, 2}, {5, 6});
    int dims[2] = {2, 3};
    OwnedSrf out;
    ASSERT_EQ(GK_TensorProduct(&a.n, &b.n, dims, sum_points, &out.s), 0);
    EXPECT_EQ(out.s.dim, 3);
    EXPECT_EQ(out.s.is_rat, 1);
    EXPECT_EQ(out.s.cv_count[0], 3);
    EXPECT_EQ(out.s.cv_count[1], 2);
    EXPECT_EQ(out.s.knot[0][2], 2.0);
    EXPECT_EQ(out.s.knot[1][0], 5.0);
    const double E[3][2] = {{1, 0}, {1, 1}, {0, 2}}, W[3] = {2, 3, 3};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // The second index runs fastest, with two CVs to a row. The second curve has no
            // weights, so the product weight is W[i]: for i = 1, j = 1 the stored CV is (3, 3, 6,
            // 3).
            const double* cv = out.s.cv + (i * 2 + j) * 4;
            EXPECT_DOUBLE_EQ(cv[3], W[i]);
            EXPECT_DOUBLE_EQ(cv[0] / cv[3], E[i][0]);
            EXPECT_DOUBLE_EQ(cv[1] / cv[3], E[i][1]);
            EXPECT_DOUBLE_EQ(cv[2] / cv[3], j + 1.0);
        }
}

TEST(CurveSrfTensorProduct, NullArgumentsRefused)
{
    Curve a(3, 0, 2, {0, 0, 0, 1, 0, 0}, {0, 1});
    OwnedSrf out;
    ReportCapture cap;
    // Each call nulls one argument and keeps the others usable, so a refusal can only come from
    // that one. The callback's own data may be null because no point is ever combined.
    EXPECT_EQ(GK_TensorProduct(nullptr, &a.n, nullptr, sum_points, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TensorProduct(&a.n, nullptr, nullptr, sum_points, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TensorProduct(&a.n, &a.n, nullptr, nullptr, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TensorProduct(&a.n, &a.n, nullptr, sum_points, nullptr), GK_ILLEGAL_INPUT);
    // The exact count shows that every refusal reports once; the loop then compares just the start
    // of each text, since rfind with position 0 can match only there.
    ASSERT_EQ(cap.messages().size(), 4u);
    for (const auto& m : cap.messages()) EXPECT_EQ(m.rfind("ILLEGAL INPUT: ", 0), 0u);
}

struct RevolveCase {
    double P0[3], P1[3];
    // An end angle not greater than the start stands for a sweep through 2 pi: equal angles mean a
    // full turn, and 5.0 to 1.0 means 2.283 radians.
    double a0, a1;
    int rational;
};

TEST(CurveSrfRevolve, PointsKeepAxisDistanceAndTurnByTheAngles)
{
    const RevolveCase cases[] = {
        {{0, 0, 0}, {0, 0, 1}, 0.0, GK_PI / 2, 0},
        {{0, 0, 0}, {0, 0, 1}, 0.0, 0.0, 0},
        {{1, -2, 0.5}, {2, 1, 3}, 0.4, 2.9, 1},
        {{1, -2, 0.5}, {-1, 0, 2}, 5.0, 1.0, 1},  // wraps past 2 pi
        {{3, 3, 3}, {3, 3, -4}, -1.0, 2.0 * GK_PI - 1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a0);
        const double w = 0.8;
        // Both profiles have the same Euclidean control points, (2, 0, 0), (3, 1, 1), (2, 0, 2);
        // the rational one stores the middle point times 0.8.
        Curve prof = c.rational ? Curve(3, 1, 3, {2, 0, 0, 1, 3 * w, 1 * w, 1 * w, w, 2, 0, 2, 1},
                                        {0, 0, 1, 1})
                                : Curve(3, 0, 3, {2, 0, 0, 3, 1, 1, 2, 0, 2}, {0, 0, 1, 1});
        GK_REVOLVE_INPUT in{
            {c.P0[0], c.P0[1], c.P0[2]}, {c.P1[0], c.P1[1], c.P1[2]}, c.a0, c.a1, &prof.n};
        OwnedSrf out;
        ASSERT_EQ(GK_RevolveNurb(&in, &out.s), 0);
        double A[3] = {c.P1[0] - c.P0[0], c.P1[1] - c.P0[1], c.P1[2] - c.P0[2]};
        const double l = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
        for (double& x : A) x /= l;
        double swept = c.a1 - c.a0;
        if (swept <= 0.0) swept += 2.0 * GK_PI;
        // The parameter range is the arc length swept by the farthest control point. In the first
        // case the distances are 2, 3.1623 and 2, so a quarter turn gives 3.1623 * pi / 2 = 4.967.
        double R = 0.0;  // the largest CV distance from the axis
        for (int j = 0; j < prof.n.cv_count; ++j) {
            double q[3], d, z;
            const double* cv = prof.n.cv + j * prof.cvdim();
            for (int i = 0; i < 3; ++i) q[i] = cv[i] / (prof.n.is_rat ? cv[3] : 1.0);
            axis_coords(q, c.P0, A, &d, &z);
            R = std::fmax(R, d);
        }
        double u0, u1;
        domain(out.s, 0, &u0, &u1);
        EXPECT_EQ(u0, 0.0);
        EXPECT_NEAR(u1, R * swept, 1e-12 * u1);
        // The start row is the profile turned by a0 about the axis, the end
        // row turned by a1; in between every point keeps its distance from
        // the axis and its place along it.
        for (double v : {0.0, 0.25, 0.5, 0.9, 1.0}) {
            const auto q = gktest::reference_point(prof.n, v);
            double d0, z0;
            axis_coords(q.data(), c.P0, A, &d0, &z0);
            const auto s0 = rotate(q.data(), c.P0, A, c.a0);
            const auto s1 = rotate(q.data(), c.P0, A, c.a0 + swept);
            EXPECT_LT(gktest::dist(s0, point(out.s, u0, v).data()), 1e-12);
            EXPECT_LT(gktest::dist(s1, point(out.s, u1, v).data()), 1e-12);
            // Interior samples are held to distance and height alone, because the angle along a
            // rational arc is not proportional to the parameter. The angles are pinned at the two
            // end rows.
            for (int k = 1; k < 16; ++k) {
                const auto p = point(out.s, u0 + (u1 - u0) * k / 16.0, v);
                double d, z;
                axis_coords(p.data(), c.P0, A, &d, &z);
                EXPECT_NEAR(d, d0, 1e-12);
                EXPECT_NEAR(z, z0, 1e-12);
            }
        }
    }
}

TEST(CurveSrfRevolve, LineAboutZWithEqualAnglesIsClosedCylinder)
{
    Curve line(3, 0, 2, {1, 0, 0, 1, 0, 1}, {0, 1});
    GK_REVOLVE_INPUT in{{0, 0, 0}, {0, 0, 1}, 0.7, 0.7, &line.n};
    OwnedSrf out;
    ASSERT_EQ(GK_RevolveNurb(&in, &out.s), 0);
    // A full turn is four quadratic quarter arcs that share their end CVs: 4 * 2 + 1 = 9.
    EXPECT_EQ(out.s.cv_count[0], 9);
    EXPECT_EQ(out.s.cv_count[1], 2);
    double u0, u1;
    domain(out.s, 0, &u0, &u1);
    EXPECT_NEAR(u1 - u0, 2.0 * GK_PI, 1e-14);
    EXPECT_LT(gktest::dist(point(out.s, u0, 0.5), point(out.s, u1, 0.5).data()), 1e-14);
}

TEST(CurveSrfRevolve, QuarterTurnTakesXAxisPointToYAxis)
{
    Curve line(3, 0, 2, {2, 0, -1, 2, 0, 4}, {0, 1});
    GK_REVOLVE_INPUT in{{0, 0, 0}, {0, 0, 1}, 0.0, GK_PI / 2, &line.n};
    OwnedSrf out;
    ASSERT_EQ(GK_RevolveNurb(&in, &out.s), 0);
    double u0, u1;
    domain(out.s, 0, &u0, &u1);
    const auto p = point(out.s, u1, 0.0);
    EXPECT_NEAR(p[0], 0.0, 1e-15);
    EXPECT_NEAR(p[1], 2.0, 1e-15);
    EXPECT_NEAR(p[2], -1.0, 1e-15);
}

TEST(CurveSrfRevolve, ProfileOnAxisAndRefusals)
{
    // Both control points lie on the axis, so the largest radius is 0 and radius times angle would
    // give an empty domain. The call returns 1 instead of 0 and still delivers a range, of length
    // 1 for a sweep of 1 radian.
    Curve on_axis(3, 0, 2, {1, 1, 0, 1, 1, 5}, {0, 1});
    GK_REVOLVE_INPUT in{{1, 1, 0}, {1, 1, 1}, 0.0, 1.0, &on_axis.n};
    OwnedSrf out;
    EXPECT_EQ(GK_RevolveNurb(&in, &out.s), 1);
    double u0, u1;
    domain(out.s, 0, &u0, &u1);
    EXPECT_NEAR(u1, 1.0, 1e-15);

    ReportCapture cap;
    OwnedSrf o2;
    // Junk values are planted so that the clearing can be seen even though the call is refused.
    // The pointers stay null, as the destructor will free them.
    o2.s.dim = 7;
    o2.s.order[0] = 4;
    o2.s.cv_count[1] = 9;
    EXPECT_EQ(GK_RevolveNurb(nullptr, &o2.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pInput"));
    EXPECT_EQ(o2.s.dim, 0);  // zeroed before the checks
    EXPECT_EQ(o2.s.order[0], 0);
    EXPECT_EQ(o2.s.cv_count[1], 0);
    Curve flat(2, 0, 2, {0, 0, 1, 0}, {0, 1});
    GK_REVOLVE_INPUT in2{{0, 0, 0}, {0, 0, 1}, 0.0, 1.0, &flat.n};
    EXPECT_EQ(GK_RevolveNurb(&in2, &o2.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: pInput->pProfileNurb->dim != 3"));
    GK_REVOLVE_INPUT in3{{1, 2, 3}, {1, 2, 3}, 0.0, 1.0, &on_axis.n};
    EXPECT_EQ(GK_RevolveNurb(&in3, &o2.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("GK_RevolveNurb: Point0 = Point1"));
    // The axis points still coincide here, but the missing surface is reported, so that check
    // comes first.
    EXPECT_EQ(GK_RevolveNurb(&in3, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pNurbSrf"));
}

TEST(CurveSrfSwing, UnitCircleTrajectoryReproducesTheRevolution)
{
    const double P0[3] = {1, 2, -1}, P1[3] = {2, 0, 1};
    Curve prof(3, 1, 3, {3, 1, 0, 1, 2.4, 0.8, 0.8, 0.8, 4, 2, 3, 1}, {0, 0, 1, 1});
    for (double a1 : {0.0, 2.0}) {
        GK_REVOLVE_INPUT rin{{P0[0], P0[1], P0[2]}, {P1[0], P1[1], P1[2]}, 0.5, a1, &prof.n};
        OwnedSrf rev;
        ASSERT_EQ(GK_RevolveNurb(&rin, &rev.s), 0);
        // The same unit arc laid into the axis frame as a 3-D trajectory.
        GK_NURB arc{};
        const double o[3] = {0, 0, 0};
        // An end angle of 0.0 lies before the start at 0.5, so the first pass sweeps 2 pi - 0.5
        // and the second 1.5 radians.
        ASSERT_GE(GK_NurbArcFromAngles(2, o, 1.0, 0.5, a1, nullptr, &arc), 0);
        double Z[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]}, X[3], Y[3];
        const double l = std::sqrt(Z[0] * Z[0] + Z[1] * Z[1] + Z[2] * Z[2]);
        for (double& z : Z) z /= l;
        // X and Y decide where angle zero lies on the trajectory, so the agreement CV for CV
        // depends on taking the pair from this function.
        GK_GetPerpendicularVectors(Z, X, Y);
        std::vector<double> tcv;
        for (int i = 0; i < arc.cv_count; ++i) {
            const double* c = arc.cv + 3 * i;
            // The arc's x and y already carry the weight, so the origin P0 has to be multiplied by
            // it too. Dividing by c[2] then gives P0 + x X + y Y.
            for (int k = 0; k < 3; ++k) tcv.push_back(c[2] * P0[k] + c[0] * X[k] + c[1] * Y[k]);
            tcv.push_back(c[2]);
        }
        // An order 3 curve has cv_count + 1 knots in this layout. Both arrays are copied into
        // vectors before the arc's own are freed.
        Curve traj(3, 1, 3, tcv, std::vector<double>(arc.knot, arc.knot + arc.cv_count + 1));
        std::free(arc.cv);
        std::free(arc.knot);
        // A scale of 0.0 has to act as 1 here: taken as a factor it would collapse the surface
        // onto the axis and the comparison would fail.
        GK_SWING_INPUT sin{{P0[0], P0[1], P0[2]}, {P1[0], P1[1], P1[2]}, 0.0, &prof.n, &traj.n};
        OwnedSrf sw;
        ASSERT_EQ(GK_SwingNurb(&sin, &sw.s), 0);
        // A mismatch must stop the test, since the loop below indexes both CV arrays with the
        // revolution's counts.
        ASSERT_EQ(sw.s.cv_count[0], rev.s.cv_count[0]);
        ASSERT_EQ(sw.s.cv_count[1], rev.s.cv_count[1]);
        for (int i = 0; i < rev.s.cv_count[0] * rev.s.cv_count[1] * 4; ++i)
            EXPECT_NEAR(sw.s.cv[i], rev.s.cv[i], 1e-13);
    }
}

TEST(CurveSrfSwing, EllipseTrajectoryAndScale)
{
    // Profile point (x, 0, z) swung along (a cos t, b sin t): the section
    // at height z is the ellipse with radii s*x*a, s*x*b.
    Curve prof(3, 0, 2, {1, 0, 0, 2, 0, 3}, {0, 1});
    GK_NURB ell{};
    const double A0[3] = {2, 0, 0}, A1[3] = {0, 0.5, 0};
    ASSERT_EQ(GK_QuadraticNurbEllipse(3, nullptr, A0, A1, &ell), 0);
    GK_SWING_INPUT in{{0, 0, 0}, {0, 0, 1}, 1.5, &prof.n, &ell};
    OwnedSrf out;
    ASSERT_EQ(GK_SwingNurb(&in, &out.s), 0);
    double u0, u1;
    domain(out.s, 0, &u0, &u1);
    for (int k = 0; k <= 20; ++k)
        for (double v : {0.0, 0.4, 1.0}) {
            const auto p = point(out.s, u0 + (u1 - u0) * k / 20.0, v);
            // Only the radii are scaled, not the height. At v = 1 the profile has x = 2, so the
            // section is an ellipse with radii 6 and 1.5 at z = 3.
            const double x = 1.0 + v, a = 1.5 * x * 2.0, b = 1.5 * x * 0.5;
            EXPECT_NEAR(p[0] * p[0] / (a * a) + p[1] * p[1] / (b * b), 1.0, 1e-13);
            EXPECT_NEAR(p[2], 3.0 * v, 1e-13);
        }
    ReportCapture cap;
    GK_SWING_INPUT bad = in;
    bad.pTrajectoryNurb = nullptr;
    EXPECT_EQ(GK_SwingNurb(&bad, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw(
        "ILLEGAL INPUT: !pInput->pTrajectoryNurb||!pInput->pTrajectoryNurb->knot||!pInput->"
        "pTrajectoryNurb->cv||pInput->pTrajectoryNurb->dim<1||pInput->pTrajectoryNurb->is_rat<0||"
        "pInput->pTrajectoryNurb->is_rat>1 ||pInput->pTrajectoryNurb->order<2||pInput->"
        "pTrajectoryNurb->cv_count<pInput->pTrajectoryNurb->order"));
    bad = in;
    // Dropping z to 0 makes both axis points the origin, which leaves no axis direction.
    bad.Point1[2] = 0.0;
    EXPECT_EQ(GK_SwingNurb(&bad, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("GK_SwingNurb: Point0 = Point1"));
    // The ellipse record has no owner, and in.pTrajectoryNurb points at it, so it is freed after
    // the last call that uses the input.
    std::free(ell.cv);
    std::free(ell.knot);
}

}  // namespace

}  // namespace curve_srf_test

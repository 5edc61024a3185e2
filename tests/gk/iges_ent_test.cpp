// The IGES entity readers on hand-built files whose geometry is known in
// closed form: spline curves and surfaces against the polynomials they were
// written from (evaluated here by the test's own Cox-de Boor sums), the
// knot repair, planes and analytic surfaces, trimming entities, solid
// primitives and the B-rep topology; then the refused entities (each leaves
// no record and the other entities still read) and the B-rep warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "gk_test_util.h"
#include "iges_fixture.h"

namespace iges_ent_test {

using igestest::Entity;
using igestest::make_file;
using igestest::Reader;
using igestest::standard_global;

namespace {

// Seventeen significant digits bring a double back unchanged when it is read. A whole number gets
// a trailing point so that it is written as a real: 5 becomes "5.", while 0.5 and 1e-09 stay as
// they are.
std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    std::string s = b;
    if (s.find_first_of(".eE") == std::string::npos) s += ".";
    return s;
}

// Each value is preceded by a comma, so the result can be appended straight after an earlier
// parameter: {0, 1} gives ",0.,1.".
std::string list(const std::vector<double>& v)
{
    std::string s;
    for (double x : v) s += "," + num(x);
    return s;
}

// The status is eight digits in four pairs. In these tests the second pair marks a physically
// subordinate entity, the third marks parameter space data with 05, and the fourth is the
// hierarchy flag.
Entity ent(int type, const std::string& params, int form = 0, const char* status = "00000000")
{
    Entity e{type, params};
    e.form = form;
    e.status = status;
    return e;
}

// A file of the given entities, opened; entity(p) reads the entry of DE
// pointer p.
struct File {
    // Records are stored on the reader's directory entries, and the tests use the returned
    // pointers only while their File is alive.
    std::unique_ptr<Reader> r;
    explicit File(const std::vector<Entity>& es)
    {
        // A directory entry takes two lines, so the entity at index i in the list has the odd
        // pointer 2i + 1: the first is 1, the second 3, the third 5. The literal pointers in the
        // tests depend on this order, so inserting an entity shifts all that follow it.
        r = std::make_unique<Reader>(make_file({}, standard_global(), es));
        // A fatal ASSERT returns from its function, which a constructor does not permit, so a
        // failure here is recorded and the test goes on.
        EXPECT_EQ(r->begin(), GK_SUCCESS);
    }
    int read(int pointer, GK_IGES_ENTITY** e) { return r->entity(pointer, e); }
    // Returns the record, or null after recording the failure. A fatal assertion cannot be used in
    // a function that returns a value, so callers assert on the pointer before they use it.
    GK_IGES_ENTITY* ok(int pointer)
    {
        GK_IGES_ENTITY* e = nullptr;
        EXPECT_EQ(read(pointer, &e), GK_SUCCESS) << "entry " << pointer;
        return e;
    }
};

// B-spline basis by the Cox-de Boor recursion on the full knot vector (the
// record's knots with one extra copy of each end), 0/0 taken as 0.
double basis(const std::vector<double>& U, int i, int p, double t, bool last)
{
    // Spans are normally closed on the left and open on the right, which would make every basis
    // function 0 at the end of the domain. With last set they are closed on the right instead, so
    // the final span takes in its end point.
    if (p == 0) {
        if (last) return (U[i] < t && t <= U[i + 1]) ? 1.0 : 0.0;
        return (U[i] <= t && t < U[i + 1]) ? 1.0 : 0.0;
    }
    // A term whose knots coincide is left out, which is how 0/0 counts as 0 without being
    // computed.
    double a = 0.0, b = 0.0;
    if (U[i + p] != U[i]) a = (t - U[i]) / (U[i + p] - U[i]) * basis(U, i, p - 1, t, last);
    if (U[i + p + 1] != U[i + 1]) b = (U[i + p + 1] - t) / (U[i + p + 1] - U[i + 1]) * basis(U, i + 1, p - 1, t, last);
    return a + b;
}

// The recursion needs order + n knots, and the record holds two fewer. For order 4 and 4 control
// points, 0,0,0,1,1,1 becomes 0,0,0,0,1,1,1,1.
std::vector<double> full_knots(int order, int n, const double* k)
{
    std::vector<double> U;
    U.push_back(k[0]);
    U.insert(U.end(), k, k + order + n - 2);
    U.push_back(k[order + n - 3]);
    return U;
}

// The point of a curve record at t (rational points divided out).
std::vector<double> eval_curve(const GK_NURB* c, double t)
{
    const auto U = full_knots(c->order, c->cv_count, c->knot);
    // At or past the end of the domain the right-closed spans are needed, or the sum would be 0
    // there.
    const bool last = t >= c->knot[c->cv_count - 1];
    const int cvdim = c->dim + c->is_rat;
    std::vector<double> sum(cvdim, 0.0);
    for (int i = 0; i < c->cv_count; ++i) {
        const double b = basis(U, i, c->order - 1, t, last);
        for (int a = 0; a < cvdim; ++a) sum[a] += b * c->cv[i * cvdim + a];
    }
    // The control points are homogeneous, so the sum carries the weight in its last slot. The
    // coordinates are divided by it before that slot is dropped.
    if (c->is_rat)
        for (int a = 0; a < c->dim; ++a) sum[a] /= sum[c->dim];
    sum.resize(c->dim);
    return sum;
}

// The tensor product form of eval_curve. The control points lie in rows of u with v running
// fastest, so point (i, j) is number i * cv_count[1] + j. Each direction decides on its own
// whether its parameter is at the end.
std::vector<double> eval_surface(const GK_NURBSRF* s, double u, double v)
{
    const auto U = full_knots(s->order[0], s->cv_count[0], s->knot[0]);
    const auto V = full_knots(s->order[1], s->cv_count[1], s->knot[1]);
    const bool lu = u >= s->knot[0][s->cv_count[0] - 1], lv = v >= s->knot[1][s->cv_count[1] - 1];
    const int cvdim = s->dim + s->is_rat;
    std::vector<double> sum(cvdim, 0.0);
    for (int i = 0; i < s->cv_count[0]; ++i) {
        const double bu = basis(U, i, s->order[0] - 1, u, lu);
        if (bu == 0.0) continue;
        for (int j = 0; j < s->cv_count[1]; ++j) {
            const double b = bu * basis(V, j, s->order[1] - 1, v, lv);
            for (int a = 0; a < cvdim; ++a) sum[a] += b * s->cv[(i * s->cv_count[1] + j) * cvdim + a];
        }
    }
    if (s->is_rat)
        for (int a = 0; a < s->dim; ++a) sum[a] /= sum[s->dim];
    sum.resize(s->dim);
    return sum;
}

void expect_near_vec(const std::vector<double>& a, const std::vector<double>& b, double tol, const std::string& what)
{
    // The sizes must agree before the loop indexes both vectors. The assertion leaves this helper
    // only, so the calling test carries on.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " [" << i << "]";
}

std::vector<double> knots_of(const GK_NURB* c)
{
    // The record's own knots, order + cv_count - 2 of them, without the extra copies that
    // full_knots adds.
    return std::vector<double>(c->knot, c->knot + c->order + c->cv_count - 2);
}

// ------------------------------------------------------------------ curves

// A piecewise cubic of three segments over unequal lengths, continuous
// but with a corner at each break: segment i is P_i(s) = A + B s + C s^2 +
// D s^3 per coordinate, s = t - T_i, each A the end of the previous one.
struct Piecewise112 {
    // The segments are 1, 2 and 0.5 long, so a reader that forgot to scale the derivatives by the
    // segment length would show up on the last two.
    std::vector<double> T = {0.0, 1.0, 3.0, 3.5};
    double coef[3][3][4];  // segment, axis, power
    Piecewise112()
    {
        const double B[3][3] = {{1, 0, 2}, {-1, 2, 0.5}, {3, -2, 1}};
        const double C[3][3] = {{0.5, 1, 0}, {2, -1, 0.25}, {-0.5, 3, 2}};
        const double D[3][3] = {{0.25, -0.5, 1}, {-0.125, 0.5, 0}, {1, 0, -1}};
        double start[3] = {1, 2, 3};
        for (int i = 0; i < 3; ++i) {
            const double h = T[i + 1] - T[i];
            for (int a = 0; a < 3; ++a) {
                coef[i][a][0] = start[a];
                coef[i][a][1] = B[i][a];
                coef[i][a][2] = C[i][a];
                coef[i][a][3] = D[i][a];
                // Moves the start to the end of this segment, which makes the pieces meet. For the
                // first axis of the first segment that is 1 + 1 * (1 + 1 * (0.5 + 1 * 0.25)) =
                // 2.75.
                start[a] += h * (B[i][a] + h * (C[i][a] + h * D[i][a]));
            }
        }
    }
    std::vector<double> at(double t) const
    {
        // A break parameter falls to the earlier segment. Since the pieces meet there, the later
        // one would give the same point. The index stops at the last segment.
        int i = 0;
        while (i < 2 && t > T[i + 1]) ++i;
        const double s = t - T[i];
        std::vector<double> p(3);
        for (int a = 0; a < 3; ++a) p[a] = coef[i][a][0] + s * (coef[i][a][1] + s * (coef[i][a][2] + s * coef[i][a][3]));
        return p;
    }
    // Writes the breaks first and then the coefficients by segment, axis and rising power, the
    // order in which the file lists them.
    std::string params(int ctype = 3) const
    {
        std::string s = "112," + std::to_string(ctype) + ",1,3,3" + list(T);
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a)
                for (int k = 0; k < 4; ++k) s += "," + num(coef[i][a][k]);
        // The terminal values are zeros although the cubic ends at x = 9.25. A reader that took
        // its last point from them would miss the polynomial at t = 3.5.
        return s + ",0.,0.,0.,0.,0.,0.,0.,0.,0.;";
    }
};

TEST(IgesEntCurve, ParametricSplineIsItsPiecewisePolynomial)
{
    const Piecewise112 pw;
    File f({ent(112, pw.params())});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    const GK_NURB* c = e->spline.curve;
    EXPECT_EQ(c->order, 4);
    // Three cubic pieces sharing their joints need 3 * 3 + 1 = 10 control points. Each inner knot
    // occurs three times, which leaves the curve merely continuous and so allows the corners.
    EXPECT_EQ(c->cv_count, 10);
    EXPECT_EQ(c->is_rat, 0);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 1, 1, 1, 3, 3, 3, 3.5, 3.5, 3.5}));
    // Steps of 0.01 put samples on or next to the breaks at 1 and 3, and on both ends of the
    // domain.
    for (int k = 0; k <= 350; ++k) {
        const double t = 3.5 * k / 350;
        expect_near_vec(eval_curve(c, t), pw.at(t), 1e-12, "t=" + std::to_string(t));
    }
}

// A linear spline keeps its terminal point (the end of its last segment);
// a planar one (NDIM 2) takes the first point's z everywhere.
TEST(IgesEntCurve, LinearSplineTerminalPointAndPlanarZ)
{
    // The second segment's polynomial runs from (1, 0) to (2, 2), but the terminal point says (9,
    // 9), so the two sources of the last control point can be told apart. The z values also
    // disagree: 5 with slope 1, then 7, then 4.
    File f({ent(112, "112,1,1,2,2,0.,1.,2.,0.,1.,0.,0.,0.,0.,0.,0.,5.,1.,0.,0.,"
                     "1.,1.,0.,0.,0.,2.,0.,0.,7.,0.,0.,0.,9.,9.,0.,0.,9.,9.,0.,0.,4.;")});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    const GK_NURB* c = e->spline.curve;
    ASSERT_EQ(c->order, 2);
    ASSERT_EQ(c->cv_count, 3);
    const std::vector<double> cv(c->cv, c->cv + 9);
    // The last point is the terminal (9, 9) and not the polynomial's (2, 2), and z is 5 for all
    // three points.
    EXPECT_EQ(cv, (std::vector<double>{0, 0, 5, 1, 0, 5, 9, 9, 5}));
}

// A cubic Bezier of the curve P(t) = (t, t^2, t^3) on [0, 1] as a 126.
std::string bezier126(const std::string& weights, const std::string& tail, int prop3 = 1)
{
    // The parameters are the upper index 3 and degree 3, four property flags, the full knot vector
    // of eight, the weights and the control points. The tail adds the parameter range, and an
    // empty tail leaves the range out of the entity.
    return "126,3,3,0,0," + std::to_string(prop3) + ",0,0.,0.,0.,0.,1.,1.,1.,1.," + weights +
           ",0.,0.,0.,0.3333333333333333,0.,0.,0.6666666666666666,0.3333333333333333,0.,1.,1.,1." + tail + ";";
}

TEST(IgesEntCurve, BSplineCurvesTrimmedAndMadePolynomial)
{
    File f({ent(126, bezier126("1.,1.,1.,1.", ",0.25,0.75")), ent(126, bezier126("2.,2.,2.,2.", "", 0)),
            ent(126, bezier126("1.,2.,2.,1.", "", 0))});
    // Trimmed to [0.25, 0.75]: the same cubic there.
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    const GK_NURB* c = e->bspline.curve;
    // The trimmed ends are compared exactly, as the range values in the file must become the end
    // knots without rounding.
    EXPECT_EQ(c->knot[c->order - 2], 0.25);
    EXPECT_EQ(c->knot[c->cv_count - 1], 0.75);
    for (int k = 0; k <= 50; ++k) {
        const double t = 0.25 + 0.5 * k / 50;
        expect_near_vec(eval_curve(c, t), {t, t * t, t * t * t}, 1e-14, "trimmed");
    }
    // PROP3 0 and every weight 2: non-rational, the points as read.
    e = f.ok(3);
    ASSERT_NE(e, nullptr);
    // Equal weights cancel, so the curve is polynomial. The points must come through as written
    // and not multiplied by 2. With three values per point, cv[3] is the second point's x and
    // cv[11] the last point's z.
    EXPECT_EQ(e->bspline.curve->is_rat, 0);
    EXPECT_EQ(e->bspline.curve->cv[3], 0.3333333333333333);
    EXPECT_EQ(e->bspline.curve->cv[11], 1.0);
    // Unequal weights: homogeneous points.
    e = f.ok(5);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->bspline.curve->is_rat, 1);
    // With four values per point, cv[4] is the second point's x already multiplied by its weight
    // 2, and cv[7] is that weight.
    EXPECT_EQ(e->bspline.curve->cv[4], 2 * 0.3333333333333333);
    EXPECT_EQ(e->bspline.curve->cv[7], 2.0);
}

// Order 4 with an inner knot four times: one copy and one control point go.
TEST(IgesEntCurve, InnerKnotOfFullMultiplicityIsRepaired)
{
    // Two cubic Beziers meeting at (1, 0, 0): 7 control points.
    File f({ent(126, "126,7,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,2.,2.,2.,2.,1.,1.,1.,1.,1.,1.,1.,1.,"
                     "0.,0.,0.,0.,1.,0.,1.,1.,0.,1.,0.,0.,1.,0.,0.,2.,-1.,0.,2.,1.,0.,3.,0.,0.;")});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    const GK_NURB* c = e->bspline.curve;
    // The file gives 8 control points, with (1, 0, 0) written twice at the joint. Removing one
    // copy of the inner knot together with one of those points leaves 7 points and 4 + 7 - 2 = 9
    // knots.
    EXPECT_EQ(c->cv_count, 7);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    // The two pieces are the Beziers of the file.
    for (int k = 0; k <= 20; ++k) {
        // The Bernstein weights of a cubic at s, used to evaluate the two Beziers directly from
        // the points in the file. The joint is checked from both sides, at s = 1 of the first
        // piece and s = 0 of the second.
        const double s = k / 20.0, b0 = (1 - s) * (1 - s) * (1 - s), b1 = 3 * s * (1 - s) * (1 - s),
                     b2 = 3 * s * s * (1 - s), b3 = s * s * s;
        expect_near_vec(eval_curve(c, s), {b1 * 0 + b2 * 1 + b3 * 1, b1 * 1 + b2 * 1, 0}, 1e-14, "first");
        expect_near_vec(eval_curve(c, 1 + s), {b0 + b1 * 2 + b2 * 2 + b3 * 3, -b1 + b2, 0}, 1e-14, "second");
    }
}

TEST(IgesEntCurve, CopiousDataCurves)
{
    // The number after the type selects the tuple layout: 1 is one common z and then pairs, 2 is
    // triples, and 3 is triples each followed by a vector. The form decides whether the data
    // become a polyline or stay points with vectors.
    File f({ent(106, "106,1,3,5.,0.,0.,1.,0.,1.,1.;", 11),            // 1: z = 5
            ent(106, "106,2,3,0.,0.,0.,1.,0.,0.,1.,1.,0.;", 63),      // 3: closing point added
            ent(106, "106,2,4,0.,0.,0.,1.,0.,0.,1.,1.,0.,1e-9,0.,0.;", 63),  // 5: last is first within 1e-8
            ent(106, "106,2,4,0.,0.,0.,1.,0.,0.,1.,0.,0.,2.,0.,0.;", 12),    // 7: repeated point merged
            ent(106, "106,3,2,1.,2.,3.,0.,0.,1.,4.,5.,6.,1.,0.,0.;", 3),    // 9: points and vectors
            ent(106, "106,2,3,0.,0.,0.,1.,0.,0.,1.,1.,0.;", 11, "00000500"),   // 11: 2-D
            ent(106, [] {                                                     // 13: ten with vectors
                std::string s = "106,3,10";
                for (int i = 0; i < 10; ++i) s += list({double(i), 1, 2, 0, 0, double(i + 1)});
                return s + ";";
            }(), 3)});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    const GK_NURB* c = e->copious.curve;
    ASSERT_EQ(c->cv_count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->cv[3 * i + 2], 5.0);
    // A record holds either a curve or counted points, so a polyline leaves the count at 0.
    EXPECT_EQ(e->copious.count, 0);

    e = f.ok(3);
    ASSERT_NE(e, nullptr);
    c = e->copious.curve;
    // Form 63 is a closed curve. The file gives 3 points that do not close, and the first is
    // appended as a fourth.
    ASSERT_EQ(c->cv_count, 4);
    EXPECT_EQ(std::vector<double>(c->cv + 9, c->cv + 12), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 1, 2, 3}));

    e = f.ok(5);
    ASSERT_NE(e, nullptr);
    c = e->copious.curve;
    ASSERT_EQ(c->cv_count, 4);
    // The file's last point is 1e-9 away from the first, near enough to count as closed. No fifth
    // point is added, and the coordinate is snapped so that the ends match exactly.
    EXPECT_EQ(c->cv[9], 0.0);  // set exactly to the first

    e = f.ok(7);
    ASSERT_NE(e, nullptr);
    c = e->copious.curve;
    // Four points with the second repeated leave three, so no segment has zero length.
    ASSERT_EQ(c->cv_count, 3);
    EXPECT_EQ(std::vector<double>(c->cv, c->cv + 9), (std::vector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0}));

    e = f.ok(9);
    ASSERT_NE(e, nullptr);
    // Form 3 builds no curve. The six values of each tuple are split into two arrays of three
    // values per point.
    EXPECT_EQ(e->copious.curve, nullptr);
    ASSERT_EQ(e->copious.count, 2);
    EXPECT_EQ(std::vector<double>(e->copious.points, e->copious.points + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<double>(e->copious.vectors, e->copious.vectors + 6), (std::vector<double>{0, 0, 1, 1, 0, 0}));

    e = f.ok(13);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->copious.count, 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(e->copious.points[3 * i], i);
        EXPECT_EQ(e->copious.vectors[3 * i + 2], i + 1);
    }

    e = f.ok(11);
    ASSERT_NE(e, nullptr);
    c = e->copious.curve;
    // The 05 in the status marks parameter space geometry, so the record has two coordinates per
    // point and z is dropped.
    EXPECT_EQ(c->dim, 2);
    EXPECT_EQ(std::vector<double>(c->cv, c->cv + 6), (std::vector<double>{0, 0, 1, 0, 1, 1}));
}

TEST(IgesEntCurve, ArcsConicsCompositesOffsets)
{
    // The arc lists its z, centre, start and end. The conic lists six coefficients, its z, start
    // and end. The composite at pointer 5 refers back to both by their pointers 1 and 3.
    File f({ent(100, "100,2.,1.,1.,3.,1.,1.,3.;"), ent(104, "104,1.,0.,1.,0.,0.,-4.,7.,2.,0.,0.,2.;"),
            ent(102, "102,2,1,3;"), ent(130, "130,1,1,0,0,0,1.5,0.,1.5,1.,0.,0.,2.,0.,1.;")});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->arc.zt, 2.0);
    EXPECT_EQ(e->arc.center[0], 1.0);
    EXPECT_EQ(e->arc.start[0], 3.0);
    EXPECT_EQ(e->arc.end[1], 3.0);
    e = f.ok(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->conic.coefficient[5], -4.0);
    EXPECT_EQ(e->conic.zt, 7.0);
    EXPECT_EQ(e->conic.end[1], 2.0);
    e = f.ok(5);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->composite.count, 2);
    EXPECT_EQ(e->composite.members[1], 3);
    e = f.ok(7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset_curve.d1, 1.5);
    EXPECT_EQ(e->offset_curve.td2, 1.0);
    // The file gives the normal as (0, 0, 2), so a third component of 1 shows that the reader
    // scales it to unit length.
    EXPECT_EQ(e->offset_curve.normal[2], 1.0);
    EXPECT_EQ(e->offset_curve.t2, 1.0);
}

// ---------------------------------------------------------------- surfaces

// F(u, v) = sum a[p][q] u^p v^q per axis, written as a 114 of 2 x 2
// bicubic patches over unequal segments (each patch its Taylor expansion at
// its corner), sampled densely against F.
TEST(IgesEntSurface, ParametricSplineSurfaceIsItsPolynomial)
{
    // Fixed coefficients with no symmetry, so swapping the axes, the two directions or the powers
    // would change the surface.
    double a[3][4][4];
    for (int ax = 0; ax < 3; ++ax)
        for (int p = 0; p < 4; ++p)
            for (int q = 0; q < 4; ++q) a[ax][p][q] = std::sin(1.0 + ax + 3 * p + 7 * q);
    auto F = [&](int ax, double u, double v) {
        double s = 0;
        for (int p = 0; p < 4; ++p)
            for (int q = 0; q < 4; ++q) s += a[ax][p][q] * std::pow(u, p) * std::pow(v, q);
        return s;
    };
    // Binomial coefficients for n up to 3, which is all that bicubic patches need.
    auto binom = [](int n, int k) { return n == 3 && (k == 1 || k == 2) ? 3.0 : (n == 2 && k == 1 ? 2.0 : 1.0); };
    const std::vector<double> TU = {0.0, 0.5, 2.0}, TV = {-1.0, 0.0, 0.25};
    std::string s = "114,3,1,2,2" + list(TU) + list(TV);
    for (int i = 0; i < 2; ++i) {
        // The file has one more patch per row of u segments than there are segments in v. Each is
        // 3 axes times 16 coefficients, 48 values. Filling it with 9 makes the samples fail if the
        // reader uses it or does not step over it.
        if (i > 0) s += list(std::vector<double>(48, 9.0));  // the extra patch, dropped
        for (int j = 0; j < 2; ++j)
            for (int ax = 0; ax < 3; ++ax)
                for (int n = 0; n < 16; ++n) {
                    // The u power runs fastest within the 16 coefficients, so n = 6 is u^2 v.
                    const int pa = n % 4, pb = n / 4;
                    double c = 0;
                    // Expands the polynomial about the patch corner: the coefficient of s^pa t^pb
                    // sums a[p][q] times both binomials and the corner's remaining powers. A
                    // corner coordinate of 0 works because pow(0, 0) is 1.
                    for (int p = pa; p < 4; ++p)
                        for (int q = pb; q < 4; ++q)
                            c += a[ax][p][q] * binom(p, pa) * std::pow(TU[i], p - pa) * binom(q, pb) * std::pow(TV[j], q - pb);
                    s += "," + num(c);
                }
    }
    s += list(std::vector<double>(96, 0.0)) + ";";
    File f({ent(114, s)});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    const GK_NURBSRF* srf = e->spline_surface.surface;
    // Two cubic segments in each direction that share their joint give 2 * 3 + 1 = 7 control
    // points.
    EXPECT_EQ(srf->cv_count[0], 7);
    EXPECT_EQ(srf->cv_count[1], 7);
    EXPECT_EQ(srf->order[0], 4);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            // The grid takes in the borders u = 0 and 2 and v = -1 and 0.25, so the end of the
            // domain is evaluated in both directions.
            const double u = 2.0 * i / 20, v = -1.0 + 1.25 * j / 20;
            expect_near_vec(eval_surface(srf, u, v), {F(0, u, v), F(1, u, v), F(2, u, v)}, 1e-11,
                            "u=" + std::to_string(u) + " v=" + std::to_string(v));
        }
}

TEST(IgesEntSurface, BSplineSurfaceWithWeightsOneIsPolynomial)
{
    // Bilinear over [0, 1] x [0, 2]: file order u fastest.
    File f({ent(128, "128,1,1,1,1,0,0,0,0,0,0.,0.,1.,1.,0.,0.,2.,2.,1.,1.,1.,1.,"
                     "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,1.;"),
            ent(128, "128,1,1,1,1,0,0,0,0,0,0.,0.,1.,1.,0.,0.,2.,2.,1.,2.,1.,1.,"
                     "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,1.,0.5,1.,0.,2.;")});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    // The file lists the points with u fastest, while the record keeps v fastest, so the two
    // middle points change places. The third coordinate 1 marks the (1, 1) corner.
    const GK_NURBSRF* s = e->bspline_surface.surface;
    EXPECT_EQ(s->is_rat, 0);
    // Grid (u rows, v fastest): (0,0) (0,1) (1,0) (1,1).
    EXPECT_EQ(std::vector<double>(s->cv, s->cv + 12), (std::vector<double>{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1}));
    // Trimmed to u in [0.5, 1], v in [0, 2]: the weight 2 point homogeneous.
    e = f.ok(3);
    ASSERT_NE(e, nullptr);
    s = e->bspline_surface.surface;
    ASSERT_EQ(s->is_rat, 1);
    // For order 2 the first stored knot is already the start of the domain, so the trimmed u shows
    // up directly.
    EXPECT_EQ(s->knot[0][0], 0.5);
    for (int k = 0; k <= 10; ++k) {
        const double u = 0.5 + 0.05 * k, v = 0.2 * k;
        // The untrimmed surface: bilinear rational with weight 2 at (1, 0).
        const double w00 = (1 - u) * (1 - v / 2), w10 = 2 * u * (1 - v / 2), w01 = (1 - u) * v / 2, w11 = u * v / 2;
        // The four bilinear weights, with the (1, 0) corner counted twice for its weight of 2. The
        // x, y and z numerators are the sums over the corners where that coordinate is 1.
        const double w = w00 + w10 + w01 + w11;
        expect_near_vec(eval_surface(s, u, v), {(w10 + w11) / w, (w01 + w11) / w, w11 / w}, 1e-14, "trimmed");
    }
}

TEST(IgesEntSurface, PlanesAndSquarePatches)
{
    File f({ent(108, "108,0.,0.,1.,5.;"), ent(116, "116,1.,2.,3.;"), ent(123, "123,0.,0.,2.;"),
            ent(190, "190,3,5;")});
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    // The file states the plane as z = 5. The record keeps the equation with everything on one
    // side, so the constant becomes -5, and the location is the point of the plane nearest the
    // origin.
    EXPECT_EQ(std::vector<double>(e->plane.plane, e->plane.plane + 4), (std::vector<double>{0, 0, 1, -5}));
    EXPECT_EQ(std::vector<double>(e->plane.location, e->plane.location + 3), (std::vector<double>{0, 0, 5}));
    // The patch reaches from the location by that point's distance from the origin plus twice the
    // largest coordinate: 5 + 200 = 205.
    const double half = 5 + 2 * 100.0;  // the Global section's maximum coordinate is 100
    const GK_NURBSRF* s = e->plane.surface;
    EXPECT_EQ(s->knot[0][0], -half);
    EXPECT_EQ(s->knot[1][1], half);
    // Magnitudes are compared because the directions of the in-plane axes, and so the signs of the
    // corners, are the reader's choice.
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(s->cv[3 * c + 2], 5.0, 1e-12);
        EXPECT_NEAR(std::fabs(s->cv[3 * c]), half, 1e-9);
        EXPECT_NEAR(std::fabs(s->cv[3 * c + 1]), half, 1e-9);
    }
    // The patch spans the plane: its middle is the location.
    expect_near_vec(eval_surface(s, 0, 0), {0, 0, 5}, 1e-9, "middle");
    e = f.ok(7);
    ASSERT_NE(e, nullptr);
    // The plane through (1, 2, 3) with its normal given as (0, 0, 2). The normal is scaled to unit
    // length, which makes the constant -3.
    EXPECT_EQ(std::vector<double>(e->plane.plane, e->plane.plane + 4), (std::vector<double>{0, 0, 1, -3}));
    // The distance of the location (1, 2, 3) from the origin is sqrt(1 + 4 + 9).
    EXPECT_EQ(e->plane.surface->knot[0][1], std::sqrt(14.0) + 200.0);
}

// Analytic surfaces: placements by the named point and direction.
TEST(IgesEntSurface, AnalyticSurfaces)
{
    File f({ent(116, "116,1.,2.,3.;"), ent(123, "123,0.,0.,3.;"), ent(123, "123,1.,0.,1.;"),
            ent(194, "194,1,3,2.,45.;"),            // 7
            ent(194, "194,1,3,2.,90.;"),            // 9 refused
            ent(196, "196,1,4.,3,5;"),              // 11 form 0: what follows is ignored
            ent(198, "198,1,3,5.,1.,5;", 1),        // 13 form 1: X from the reference direction
            ent(192, "192,1,3,2.;"),                // 15
            ent(110, "110,0.,0.,0.,0.,2.,0.;"),     // 17
            ent(192, "192,1,17,2.;"),               // 19 axis from a line
            ent(192, "192,17,3,2.;")});             // 21 a line as location: refused
    GK_IGES_ENTITY* e = f.ok(7);
    ASSERT_NE(e, nullptr);
    // At 45 degrees a radius of 2 shrinks to 0 over a height of 2 / tan(45) = 2. The sign is
    // negative because the apex lies against the axis direction. The two x radii are 2 at the
    // location and 0 at the apex.
    EXPECT_NEAR(e->frustrum.height, -2.0, 1e-15);  // apex behind the location
    EXPECT_EQ(e->frustrum.rx[0], 2.0);
    EXPECT_EQ(e->frustrum.rx[1], 0.0);
    EXPECT_EQ(e->frustrum.xform[0][3], 1.0);
    EXPECT_EQ(e->frustrum.xform[2][2], 1.0);
    GK_IGES_ENTITY* bad = nullptr;
    // A half angle of 90 degrees would flatten the cone into a plane, so the entity is refused and
    // the caller's pointer stays null.
    EXPECT_EQ(f.read(9, &bad), GK_UNEXPECTED_VALUE);
    EXPECT_EQ(bad, nullptr);
    e = f.ok(11);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sphere.radius, 4.0);
    EXPECT_EQ(e->sphere.xform[2][2], 1.0);
    EXPECT_EQ(e->sphere.xform[1][3], 2.0);
    e = f.ok(13);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->torus.maj_radius, 5.0);
    EXPECT_EQ(e->torus.min_radius, 1.0);
    EXPECT_EQ(e->torus.xform[0][0], 1.0);  // X: (1, 0, 1) without its z part
    EXPECT_EQ(e->torus.xform[1][1], 1.0);  // Y = Z x X
    e = f.ok(15);
    ASSERT_NE(e, nullptr);
    // A cylinder is kept in the same record as a cone. The entity gives no length, so the height
    // is 0, and the second radius equals the first.
    EXPECT_EQ(e->frustrum.height, 0.0);
    EXPECT_EQ(e->frustrum.ry[1], 2.0);
    e = f.ok(19);
    ASSERT_NE(e, nullptr);
    // The axis comes from the line's direction, (0, 2, 0) scaled to unit length, and is the third
    // column of the placement.
    EXPECT_EQ(e->frustrum.xform[1][2], 1.0);
    // A line can stand in for the axis direction but not for the location, which has to be a
    // point.
    EXPECT_EQ(f.read(21, &bad), GK_UNEXPECTED_VALUE);
}

TEST(IgesEntSurface, TrimmingEntities)
{
    // One boundary on surface 1 with model curve 3, sense 2 and twenty parameter curves, all of
    // them entry 3. Repeating one curve keeps the file short while still going past the room
    // inside the entry.
    std::string twenty = "141,1,2,1,1,3,2,20";
    for (int i = 0; i < 20; ++i) twenty += ",3";
    File f({ent(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                     "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.;"),  // 1
            ent(110, "110,0.,0.,0.,1.,0.,0.;"),                 // 3
            ent(141, twenty + ";"),                             // 5
            ent(141, "141,0,1,1,1,3,1,1,3;"),                   // 7 refused: TYPE 0, K 1
            ent(142, "142,1,1,3,3,1;"),                         // 9
            ent(144, "144,1,0,2,9,5;"),                         // 11
            ent(142, "142,0,1,0,3,2;"),                         // 13 no parameter curve
            ent(142, "142,0,1,4,3,2;"),                         // 15 refused
            ent(143, "143,1,1,2,9,13;"),                        // 17
            ent(141, "141,1,3,1,2,3,1,1,3,3,2,2,3,3;"),         // 19
            ent(144, "144,1,0,2,0,9,5;"),                       // 21 the outer slot kept, 0
            ent(144, "144,1,0,0;")});                           // 23 no boundary, no slot
    GK_IGES_ENTITY* e = f.ok(5);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->boundary.count, 1);
    const GK_IGES_BOUNDARY_ENTRY& b = e->boundary.entries[0];
    EXPECT_EQ(b.pcurve_count, 20);
    // Twenty curves do not fit in the entry's own room, so the list has to live in a separate
    // block.
    EXPECT_NE(b.pcurves, b.room);
    EXPECT_EQ(b.pcurves[19], 3);
    // A sense of 1 in the file means the curve is used as it runs and 2 means reversed. The record
    // turns this into 0 and 1.
    EXPECT_EQ(b.reversed, 1);
    EXPECT_EQ(b.preference, 2);
    GK_IGES_ENTITY* bad = nullptr;
    EXPECT_EQ(f.read(7, &bad), GK_UNEXPECTED_VALUE);
    EXPECT_EQ(bad, nullptr);
    e = f.ok(9);
    ASSERT_NE(e, nullptr);
    // Entities 141 and 142 number the preferred curve differently. The record follows the 141
    // numbering, in which 1 is the model curve and 2 the parameter curve, so a 142 written with 1
    // is stored as 2.
    EXPECT_EQ(e->curve_on_surface.entry.preference, 2);
    EXPECT_EQ(e->curve_on_surface.entry.pcurve_count, 1);
    EXPECT_EQ(e->curve_on_surface.entry.pcurves[0], 3);
    EXPECT_EQ(e->curve_on_surface.entry.curve, 3);
    e = f.ok(11);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->face.tag, 144);
    // N1 is 0, which means that the outer boundary is the surface's own border. The entity leaves
    // out the outer slot, so both pointers after the counts are inner boundaries.
    EXPECT_EQ(e->face.outer, 0);
    ASSERT_EQ(e->face.count, 2);
    EXPECT_EQ(e->face.boundaries[1], 5);
    // The same face as written with the outer boundary's slot holding 0.
    e = f.ok(21);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->face.outer, 0);
    ASSERT_EQ(e->face.count, 2);
    // The 0 in the outer slot is skipped, which gives the same two boundaries as the shorter
    // spelling read at pointer 11.
    EXPECT_EQ(e->face.boundaries[0], 9);
    EXPECT_EQ(e->face.boundaries[1], 5);
    // No boundary at all: nothing after the counts is asked for.
    e = f.ok(23);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->face.outer, 0);
    EXPECT_EQ(e->face.count, 0);
    e = f.ok(13);
    ASSERT_NE(e, nullptr);
    // A parameter curve pointer of 0 is allowed and leaves the list empty. The preference was
    // written as 2, the model curve for a 142, and is stored as 1.
    EXPECT_EQ(e->curve_on_surface.entry.pcurve_count, 0);
    EXPECT_EQ(e->curve_on_surface.entry.preference, 1);
    // Pointer 4 is even, and directory entries have odd pointers, so it names nothing.
    EXPECT_EQ(f.read(15, &bad), GK_UNEXPECTED_VALUE);
    e = f.ok(17);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->face.tag, 143);
    // Entity 143 does not say which of its boundaries is the outer one. The record marks that with
    // 2, apart from the 0 and 1 seen for other faces.
    EXPECT_EQ(e->face.outer, 2);
    e = f.ok(19);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->boundary.count, 2);
    EXPECT_EQ(e->boundary.entries[0].reversed, 0);
    EXPECT_EQ(e->boundary.entries[1].pcurve_count, 2);
    // Two curves fit in the entry, so the pointer leads back into the entry itself. An entry that
    // is moved or copied byte by byte would keep pointing at its old place.
    EXPECT_EQ(e->boundary.entries[1].pcurves, e->boundary.entries[1].room);
    EXPECT_EQ(e->boundary.entries[1].preference, 3);
}

// Up to 16 parameter curves stay in the entry's own room; 17 take a block.
TEST(IgesEntSurface, ParameterCurvesInTheEntryUpToSixteen)
{
    for (int k : {16, 17}) {
        // Writes K and then the same curve K times, so the two files differ by a single parameter
        // on either side of the limit.
        std::string b = "141,1,2,1,1,3,2," + std::to_string(k);
        for (int i = 0; i < k; ++i) b += ",3";
        File f({ent(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                         "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.;"),
                ent(110, "110,0.,0.,0.,1.,0.,0.;"), ent(141, b + ";")});
        GK_IGES_ENTITY* e = f.ok(5);
        ASSERT_NE(e, nullptr);
        const GK_IGES_BOUNDARY_ENTRY& entry = e->boundary.entries[0];
        EXPECT_EQ(entry.pcurve_count, k);
        EXPECT_EQ(entry.pcurves == entry.room, k <= 16) << k;
        // The last curve is checked for both sizes, so a list cut off at the limit would be
        // noticed.
        EXPECT_EQ(entry.pcurves[k - 1], 3);
    }
}

TEST(IgesEntSurface, RuledRevolvedTabulatedOffset)
{
    // Pointers 1 and 3 are two parallel lines, and 5 is the ruled surface between them. The offset
    // uses that surface as its base, and the last revolution uses it wrongly as its axis.
    File f({ent(110, "110,0.,0.,0.,0.,0.,1.;"), ent(110, "110,1.,0.,0.,1.,0.,1.;"),
            ent(118, "118,1,3,0,1;", 1), ent(120, "120,1,3,0.,3.14;"), ent(122, "122,3,1.,2.,3.;"),
            ent(140, "140,0.,0.,1.,2.5,5;"), ent(120, "120,5,3,0.,3.14;")});
    GK_IGES_ENTITY* e = f.ok(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ruled.curve2, 3);
    EXPECT_EQ(e->ruled.developable, 1);
    // Form 1 pairs the points of the two curves by relative parameter and form 0 by relative arc
    // length, so the flag is off here.
    EXPECT_EQ(e->ruled.arc_length, 0);
    e = f.ok(7);
    ASSERT_NE(e, nullptr);
    // The axis line is resolved while reading and its end points are copied into the record,
    // whereas the generatrix stays a pointer.
    EXPECT_EQ(e->revolution.axis_end[2], 1.0);
    EXPECT_EQ(e->revolution.end_angle, 3.14);
    EXPECT_EQ(e->revolution.generatrix, 3);
    e = f.ok(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tabulated.end[1], 2.0);
    EXPECT_EQ(e->tabulated.directrix, 3);
    e = f.ok(11);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset_surface.distance, 2.5);
    EXPECT_EQ(e->offset_surface.base_surface, 5);
    GK_IGES_ENTITY* bad = nullptr;
    EXPECT_EQ(f.read(13, &bad), GK_UNEXPECTED_VALUE);  // the axis is no line
}

// ------------------------------------------------------------------ solids

TEST(IgesEntSolid, Primitives)
{
    File f({ent(150, "150,1.,2.,-3.,0.,0.,10.;"),              // 1
            ent(152, "152,2.,1.,1.,0.;"),                      // 3
            ent(168, "168,1.,2.,3.,1.,2.,3.;"),                // 5
            ent(156, "156,4.,2.;"),                            // 7 refused: ends after R1
            ent(156, "156,4.,2.,,1.,1.,1.;"),                  // 9 empty R2
            ent(160, "160,2.,-1.;"),                           // 11
            ent(160, "160,2.,3.;"),                            // 13 refused
            ent(154, "154,3.,1.,0.,0.,0.,0.,1.,0.;"),          // 15
            ent(158, "158,2.,1.,2.,3.;"),                      // 17
            ent(154, "154,3.,1.,0.,0.,0.,0.,0.,-2.;"),         // 19 along -z
            ent(152, "152,2.,1.,1.,0.5;"),                     // 21
            ent(152, "152,-2.,1.,1.,-0.5;")});                 // 23 LX negative
    GK_IGES_ENTITY* e = f.ok(1);
    ASSERT_NE(e, nullptr);
    // Corners 0 to 3 are the bottom and 4 to 7 the top, each going round the face, so corner 2
    // lies diagonally across from corner 0. LZ is -3 from a corner at height 10, so the bottom is
    // at 10 - 3 = 7 and the top at 10.
    const double(*c)[3] = e->block.corner;
    EXPECT_EQ(c[0][2], 7.0);  // the bottom at the corner's height plus LZ
    EXPECT_EQ(c[4][2], 10.0);
    EXPECT_EQ(c[2][0], 1.0);
    EXPECT_EQ(c[2][1], 2.0);
    // The corners already include the placement, so the block's matrix stays all zero. It is not
    // an identity and must not be applied to the corners.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(e->block.xform[r][k], 0.0);
    e = f.ok(3);
    ASSERT_NE(e, nullptr);
    // With LTX 0 the wedge's top edge has no length, so the two corners at its ends fall together.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->block.corner[2][i], e->block.corner[3][i]);
    EXPECT_EQ(e->block.corner[1][0], 2.0);
    e = f.ok(5);
    ASSERT_NE(e, nullptr);
    // The ellipsoid is kept as a unit sphere whose matrix holds the semi-axes 1, 2, 3 and the
    // centre. The origin maps to the centre (1, 2, 3), and (1, 0, 0) maps to (2, 2, 3).
    double o[3], x[3];
    for (int r = 0; r < 3; ++r) {
        o[r] = e->sphere.xform[r][3];
        x[r] = e->sphere.xform[r][0] + e->sphere.xform[r][3];
    }
    EXPECT_EQ(std::vector<double>(o, o + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{2, 2, 3}));
    EXPECT_EQ(e->sphere.xform[1][1], 2.0);
    EXPECT_EQ(e->sphere.radius, 1.0);
    GK_IGES_ENTITY* bad = nullptr;
    // The entity ends before R2, which is refused. The next one has an empty field in that place
    // and is read with R2 = 0, a full cone.
    EXPECT_EQ(f.read(7, &bad), GK_UNEXPECTED_VALUE);
    e = f.ok(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->frustrum.rx[1], 0.0);
    EXPECT_EQ(e->frustrum.xform[2][3], 1.0);
    e = f.ok(11);
    ASSERT_NE(e, nullptr);
    // The file gives a minor radius of -1, and the record keeps its magnitude.
    EXPECT_EQ(e->torus.min_radius, 1.0);
    // A minor radius of 3 is larger than the major radius of 2.
    EXPECT_EQ(f.read(13, &bad), GK_UNEXPECTED_VALUE);
    e = f.ok(15);
    ASSERT_NE(e, nullptr);
    // z taken to y: the axis column of the placement.
    EXPECT_NEAR(e->frustrum.xform[1][2], 1.0, 1e-15);
    EXPECT_EQ(e->frustrum.height, 3.0);
    e = f.ok(17);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sphere.xform[2][3], 3.0);
    e = f.ok(19);
    ASSERT_NE(e, nullptr);
    // The axis (0, 0, -2) is scaled to unit length. X stays as it was and Y turns over together
    // with Z, which keeps the frame right-handed.
    EXPECT_EQ(e->frustrum.xform[2][2], -1.0);
    EXPECT_EQ(e->frustrum.xform[1][1], -1.0);
    EXPECT_EQ(e->frustrum.xform[0][0], 1.0);
    // Wedges: the top edge LTX along X; a negative LX turns X round, and the
    // frame made right-handed moves the bottom up by Z.
    e = f.ok(21);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::vector<double>(e->block.corner[2], e->block.corner[2] + 3), (std::vector<double>{0.5, 1, 0}));
    EXPECT_EQ(std::vector<double>(e->block.corner[5], e->block.corner[5] + 3), (std::vector<double>{2, 0, 1}));
    e = f.ok(23);
    ASSERT_NE(e, nullptr);
    // LX = -2 and LTX = -0.5 send the bottom edge to (-2, 0) and the top edge to (-0.5, 1).
    // Corners 0 to 3 now lie at z = 1 and corner 6 at z = 0, so the numbering still goes round a
    // right-handed solid.
    EXPECT_EQ(std::vector<double>(e->block.corner[0], e->block.corner[0] + 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(std::vector<double>(e->block.corner[1], e->block.corner[1] + 3), (std::vector<double>{-2, 0, 1}));
    EXPECT_EQ(std::vector<double>(e->block.corner[2], e->block.corner[2] + 3), (std::vector<double>{-0.5, 1, 1}));
    EXPECT_EQ(std::vector<double>(e->block.corner[6], e->block.corner[6] + 3), (std::vector<double>{-0.5, 1, 0}));
}

TEST(IgesEntSolid, StructureEntities)
{
    File f({ent(116, "116,1.,2.,3.;"), ent(124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"),
            ent(184, "184,2,1,1,3;"),                   // 5
            ent(308, "308,1,5Hframe,2,1,99;"),          // 7 members unchecked
            ent(314, "314,100.,50.,0.,3Hred;"),         // 9
            ent(402, "402,2,1,3;", 1),                  // 11
            ent(408, "408,7,1.,2.,3.,2.;"),             // 13
            ent(408, "408,7;"),                         // 15 refused
            ent(186, "186,17,1,1,17,0;"),               // 17
            ent(308, "308,0,,1,1;"),                    // 19
            ent(184, "184,1,1;"),                       // 21 one member
            ent(184, [] {                               // 23 eighty members
                std::string s = "184,80";
                for (int i = 0; i < 80; ++i) s += ",1";
                for (int i = 0; i < 80; ++i) s += i == 79 ? ",3" : ",0";
                return s + ";";
            }())});
    GK_IGES_ENTITY* e = f.ok(5);
    ASSERT_NE(e, nullptr);
    // Two items but only one matrix pointer are in the file. The missing one becomes 0, meaning
    // that the second item has no matrix.
    EXPECT_EQ(e->assembly.count, 2);
    EXPECT_EQ(e->assembly.matrices[0], 3);
    EXPECT_EQ(e->assembly.matrices[1], 0);
    // The same record serves shells, which do set this array. An assembly has no orientation
    // flags, so it is null and must not be indexed.
    EXPECT_EQ(e->assembly.reversed, nullptr);
    e = f.ok(7);
    ASSERT_NE(e, nullptr);
    // The name is written as a Hollerith string, a length and H before the text, and the record
    // holds the text alone. Member 99 names no entry and is kept as it stands.
    EXPECT_STREQ(e->subfigure.name, "frame");
    EXPECT_EQ(e->subfigure.members[1], 99);
    e = f.ok(9);
    ASSERT_NE(e, nullptr);
    // The file gives colours in percent, and the record holds fractions: 100 becomes 1 and 50
    // becomes 0.5.
    EXPECT_EQ(e->color.red, 1.0f);
    EXPECT_EQ(e->color.green, 0.5f);
    EXPECT_STREQ(e->color.name, "red");
    e = f.ok(11);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->associativity.members[1], 3);
    e = f.ok(13);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->instance.scale, 2.0);
    EXPECT_EQ(e->instance.translation[2], 3.0);
    GK_IGES_ENTITY* bad = nullptr;
    // This instance ends after the pointer to its definition, so the translation is absent.
    EXPECT_EQ(f.read(15, &bad), GK_UNEXPECTED_VALUE);
    e = f.ok(17);
    ASSERT_NE(e, nullptr);
    // The outer shell comes first and the one void shell after it. A flag of 1 in the file means
    // the shell's orientation agrees, so it is stored as not reversed, and 0 is stored as
    // reversed. Both pointers name this very entry, so what a shell pointer refers to is not
    // checked on reading.
    ASSERT_EQ(e->brep.count, 2);
    EXPECT_EQ(e->brep.reversed[0], 0);
    EXPECT_EQ(e->brep.reversed[1], 1);
    e = f.ok(19);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subfigure.name, nullptr);
    e = f.ok(21);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->assembly.count, 1);
    EXPECT_EQ(e->assembly.matrices[0], 0);
    e = f.ok(23);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->assembly.count, 80);
    // A list of eighty is read to its end. The first and last matrices written differ, so a slip
    // of one place between the two lists would show.
    EXPECT_EQ(e->assembly.items[79], 1);
    EXPECT_EQ(e->assembly.matrices[78], 0);
    EXPECT_EQ(e->assembly.matrices[79], 3);
    EXPECT_EQ(e->xform[0][0], 1.0);
}

// A unit square face of B-rep topology: vertices, four edges on lines, a
// loop, a face on a plane surface, a shell.
std::vector<Entity> square_brep(const std::string& loop = "508,4,0,5,1,1,0,0,5,2,1,0,0,5,3,0,0,0,5,4,0,0;",
                                const char* sub = "00010001")
{
    return {ent(502, "502,4,0.,0.,0.,1.,0.,0.,1.,1.,0.,0.,1.,0.;", 1, sub),         // 1
            ent(110, "110,0.,0.,0.,1.,0.,0.;"),                                     // 3
            ent(504, "504,4,3,1,1,1,2,3,1,2,1,3,3,1,4,1,3,3,1,1,1,4;", 1, sub),     // 5
            ent(508, loop, 1, sub),                                                 // 7
            ent(116, "116,0.,0.,0.;"), ent(123, "123,0.,0.,1.;"),                   // 9, 11
            ent(190, "190,9,11;"),                                                  // 13
            ent(510, "510,13,1,1,7;", 1, sub),                                      // 15
            ent(514, "514,1,15,1;", 1, sub)};                                       // 17
}

TEST(IgesEntBrep, SquareFace)
{
    gktest::ReportCapture capture;
    File f(square_brep());
    GK_IGES_ENTITY* e = f.ok(17);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->assembly.items[0], 15);
    // The shell's orientation flag of 1 means that the face is used as it is, so reversed is 0.
    EXPECT_EQ(e->assembly.reversed[0], 0);
    e = f.ok(15);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->face.tag, 510);
    EXPECT_EQ(e->face.outer, 1);
    e = f.ok(7);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->loop.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->loop.entries[i].curve, 3);
        // The loop gives no parameter curves, which leaves the model curve as the preferred one.
        EXPECT_EQ(e->loop.entries[i].preference, 1);
    }
    EXPECT_EQ(e->loop.entries[0].reversed, 0);
    EXPECT_EQ(e->loop.entries[2].reversed, 1);
    e = f.ok(5);
    ASSERT_NE(e, nullptr);
    // Vertex indices are kept counting from 1, as in the file, while the edges array counts from
    // 0. So edges[3] is the fourth edge, from vertex 1 to 4.
    EXPECT_EQ(e->edge_list.edges[3].end_index, 4);
    EXPECT_EQ(e->edge_list.edges[2].start_index, 4);
    // With the expected status and no transformation nothing is reported, which is what the
    // warning test below is set against.
    EXPECT_TRUE(capture.messages().empty());
}

TEST(IgesEntBrep, WarningsReadOn)
{
    gktest::ReportCapture capture;
    // A loop of a single vertex: type 1, vertex list 1, index 2, so the point is (1, 0, 0). The
    // zero status removes both the subordinate and the hierarchy flag, which the readers report
    // without refusing the entities.
    std::vector<Entity> es = square_brep("508,1,1,1,2,1,0;", "00000000");
    File f(es);
    EXPECT_NE(f.ok(1), nullptr);
    EXPECT_NE(f.ok(5), nullptr);
    GK_IGES_ENTITY* e = f.ok(7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->loop.entries[0].is_vertex, 1);
    EXPECT_EQ(e->loop.entries[0].vertex[0], 1.0);
    EXPECT_NE(f.ok(15), nullptr);
    EXPECT_NE(f.ok(17), nullptr);
    for (const char* text : {"ReadEntity502: Vertex list is not flagged as physically subordinate. Continuing.",
                             "ReadEntity504: Edge list is not flagged as physically subordinate. Continuing.",
                             "ReadEntity504: Edge list hieratchy flag is not 01. Continuing.",
                             "ReadEntity508: Loop is not flagged as physically subordinate. Continuing.",
                             "ReadEntity510: Face is not flagged as physically subordinate. Continuing.",
                             "ReadEntity514: Shell is not flagged as physically subordinate. Continuing."})
        EXPECT_TRUE(capture.saw(text)) << text;
    std::vector<Entity> moved = square_brep();
    moved.push_back(ent(124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"));  // 19
    // Indices 0, 2, 3, 7 and 8 are the vertex list, edge list, loop, face and shell, at pointers
    // 1, 5, 7, 15 and 17. The matrix at 19 is the identity, so the reports depend on the pointer
    // being there and not on what the matrix does.
    for (int i : {0, 2, 3, 7, 8}) moved[i].xform = 19;
    File g(moved);
    for (int p : {1, 5, 7, 15, 17}) EXPECT_NE(g.ok(p), nullptr);
    for (const char* text : {"ReadEntity502: Vertex list has nonzero transformation. Continuing.",
                             "ReadEntity504: Edge list has nonzero transformation. Continuing.",
                             "ReadEntity508: Loop has nonzero transformation. Continuing.",
                             "ReadEntity510: Face has nonzero transformation. Continuing.",
                             "ReadEntity514: Shell has nonzero transformation. Continuing."})
        EXPECT_TRUE(capture.saw(text)) << text;
}

// The fixtures of the fuzz seeds and the allocation sweep: every type with
// a reader, each entry read without a failure or a report.
TEST(IgesEntFixtures, EveryTypeReads)
{
    gktest::ReportCapture capture;
    std::vector<int> types;
    for (const igestest::TypeFixture& t : igestest::type_fixtures()) {
        File f(t.entities);
        for (int i = 0; i < static_cast<int>(t.entities.size()); ++i) {
            GK_IGES_ENTITY* e = nullptr;
            EXPECT_EQ(f.read(2 * i + 1, &e), GK_SUCCESS) << t.name << " entry " << 2 * i + 1;
            EXPECT_NE(e, nullptr) << t.name;
            types.push_back(t.entities[i].type);
        }
        // Halving the odd pointer gives back the index in the list, so pointer 5 is entity 2. A
        // fixture's name has to begin with the three digits of the type it stands for.
        EXPECT_EQ(t.entities[t.pointer / 2].type, std::stoi(t.name.substr(0, 3))) << t.name;
        EXPECT_TRUE(capture.messages().empty()) << t.name;
        // Cleared after each fixture so that a report is charged to the fixture that caused it.
        capture.messages().clear();
    }
    for (const auto& m : capture.messages()) ADD_FAILURE() << m;

    // The types that the fixtures must cover between them. When a reader is added for another
    // type, that type belongs here along with a fixture that contains it.
    for (int type : {100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 123, 124, 126, 128, 130, 140, 141,
                     142, 143, 144, 150, 152, 154, 156, 158, 160, 168, 184, 186, 190, 192, 194, 196, 198, 308, 314,
                     402, 408, 502, 504, 508, 510, 514})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

// ------------------------------------------------------------- bad inputs

struct BadRow {
    const char* name;
    Entity entity;
    int rc;
};

// Each refused entity is entry 3 of a file between two points and the
// B-rep square: it leaves no record and every other entry still reads.
TEST(IgesEntBad, RefusedEntitiesLeaveNoRecord)
{
    // The pointers inside the rows refer to the file built in the loop below: 1 a point, 5 a list
    // of four vertices, 7 a line, 9 a ruled surface of form 0, 11 a list of one edge, 13 a loop. A
    // vertex index of 5 or an edge index of 5 is thus just past what exists.
    const BadRow rows[] = {
        {"126 K beyond 32-bit sizes", ent(126, "126,2147483647,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.;"), GK_UNEXPECTED_VALUE},
        {"126 order above the largest", ent(126, "126,40,40,0,0,1,0" + list(std::vector<double>(41 + 82 + 41 * 4 + 2, 1.0)) + ";"),
         GK_UNEXPECTED_VALUE},
        {"126 ending after M", ent(126, "126,3,3;"), GK_UNEXPECTED_VALUE},
        {"126 K below M", ent(126, "126,2,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.;"), GK_UNEXPECTED_VALUE},
        {"126 all knots equal", ent(126, "126,3,3,0,0,1,0,1.,1.,1.,1.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,2.,0.,0.,3.,0.,0.;"),
         GK_UNEXPECTED_VALUE},
        {"128 counts that ask for gigabytes", ent(128, "128,99999999,99999999,1,1,0,0,1,0,0,0.,0.,1.,1.;"),
         GK_UNEXPECTED_VALUE},
        {"128 order above the largest in v", ent(128, "128,1,32,1,32,0,0,1,0,0,0.,0.,1.,1." + [] {
             // Degree 32 in v makes order 33. The rest of the entity is complete, with 66 knots, 2
             // * 33 = 66 weights and 198 coordinates, so the order is what gets it refused and not
             // a missing value.
             std::vector<double> v(66);
             for (int i = 0; i < 66; ++i) v[i] = i < 33 ? 0.0 : 1.0;
             return list(v) + list(std::vector<double>(66, 1.0)) + list(std::vector<double>(198, 0.5)) + ";";
         }()), GK_UNEXPECTED_VALUE},
        {"114 counts beyond the file", ent(114, "114,3,1,100000,100000,0.;"), GK_UNEXPECTED_VALUE},
        {"112 N beyond the file", ent(112, "112,3,1,3,2147483647;"), GK_UNEXPECTED_VALUE},
        {"112 N 0", ent(112, "112,3,1,3,0;"), GK_UNEXPECTED_VALUE},
        {"106 curve of one point", ent(106, "106,2,1,1.,2.,3.;", 12), GK_UNEXPECTED_VALUE},
        {"106 curve whose points all merge", ent(106, "106,2,3,1.,2.,3.,1.,2.,3.,1.,2.,3.;", 63), GK_UNEXPECTED_VALUE},
        {"106 form 4", ent(106, "106,2,1,1.,2.,3.;", 4), GK_NOT_SUPPORTED},
        {"100 two values without a delimiter", ent(100, "100,1. 2.,3.,4.,5.,6.,7.;"), GK_UNEXPECTED_VALUE},
        {"102 member not an entry", ent(102, "102,2,1,4;"), GK_UNEXPECTED_VALUE},
        {"130 zero normal", ent(130, "130,1,1,0,0,0,1.,0.,1.,1.,0.,0.,0.,0.,1.;"), GK_UNEXPECTED_VALUE},
        {"108 zero normal", ent(108, "108,0.,0.,0.,5.;"), GK_UNEXPECTED_VALUE},
        {"141 TYPE 0 with K 1", ent(141, "141,0,1,1,1,1,1,1,1;"), GK_UNEXPECTED_VALUE},
        {"144 N1 2", ent(144, "144,1,2,0,1,1;"), GK_UNEXPECTED_VALUE},
        {"144 N1 0 with a boundary naming no entry", ent(144, "144,1,0,1,99;"), GK_UNEXPECTED_VALUE},
        {"144 N1 0, the outer slot 0, no boundary after it", ent(144, "144,1,0,1,0;"), GK_UNEXPECTED_VALUE},
        {"196 radius 0", ent(196, "196,1,0.;"), GK_UNEXPECTED_VALUE},
        {"198 minor above major", ent(198, "198,1,1,1.,2.;"), GK_UNEXPECTED_VALUE},
        {"154 radius 0", ent(154, "154,1.,0.;"), GK_UNEXPECTED_VALUE},
        {"150 LY 0", ent(150, "150,1.,0.,1.;"), GK_UNEXPECTED_VALUE},
        {"152 LX LTX of opposite signs", ent(152, "152,1.,1.,1.,-1.;"), GK_UNEXPECTED_VALUE},
        {"308 name beyond 255", ent(308, "308,0,256H" + std::string(256, 'a') + ",1,1;"), GK_UNEXPECTED_VALUE},
        {"408 naming a point", ent(408, "408,1,0.,0.,0.,1.;"), GK_UNEXPECTED_VALUE},
        {"504 curve a point", ent(504, "504,1,1,5,1,5,2;", 1, "00010001"), GK_UNEXPECTED_VALUE},
        {"504 vertex index beyond its list", ent(504, "504,1,7,5,1,5,5;", 1, "00010001"), GK_UNEXPECTED_VALUE},
        {"508 NDX beyond the edges", ent(508, "508,1,0,11,5,1,0;", 1, "00010001"), GK_UNEXPECTED_VALUE},
        {"508 parameter curve a point", ent(508, "508,1,0,11,1,1,1,0,1;", 1, "00010001"), GK_UNEXPECTED_VALUE},
        {"508 parameter curve naming no entry", ent(508, "508,1,0,11,1,1,1,0,99;", 1, "00010001"),
         GK_UNEXPECTED_VALUE},
        {"510 on a ruled surface of form 0", ent(510, "510,9,1,1,13;", 1, "00010001"), GK_UNEXPECTED_VALUE},
        {"514 naming a loop", ent(514, "514,1,13,1;", 1, "00010001"), GK_UNEXPECTED_VALUE},
    };
    for (const BadRow& row : rows) {
        // A new file for each row, so one refusal cannot affect the next. The entries after the
        // refused one are valid and depend on each other, the loop on the edge list and the edge
        // list on the vertices and the line.
        std::vector<Entity> es = {ent(116, "116,1.,2.,3.;"), row.entity,
                                  ent(502, "502,4,0.,0.,0.,1.,0.,0.,1.,1.,0.,0.,1.,0.;", 1, "00010001"),  // 5
                                  ent(110, "110,0.,0.,0.,1.,0.,0.;"),                                     // 7
                                  ent(118, "118,7,7,0,0;"),                                               // 9
                                  ent(504, "504,1,7,5,1,5,2;", 1, "00010001"),                            // 11
                                  ent(508, "508,1,0,11,1,1,0;", 1, "00010001")};                          // 13
        File f(es);
        // Starts as a non-null value that is never followed, so finding null afterwards proves
        // that the failing read cleared it.
        GK_IGES_ENTITY* e = reinterpret_cast<GK_IGES_ENTITY*>(1);
        EXPECT_EQ(f.read(3, &e), row.rc) << row.name;
        EXPECT_EQ(e, nullptr) << row.name;
        // The directory array counts entries from 0, so pointer 3 is DE[1].
        EXPECT_EQ(f.r->get()->DE[1].entity, nullptr) << row.name;
        // Reads the remaining entries after the failure, including those that the refused entity
        // may have pulled in, to show that their records were not lost with it.
        for (int p : {1, 5, 7, 9, 11, 13}) EXPECT_NE(f.ok(p), nullptr) << row.name << " entry " << p;
    }
}

}  // namespace

}  // namespace iges_ent_test

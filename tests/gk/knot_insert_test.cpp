// Knot insertion, de Boor, span-to-Bezier conversion, trimming, seam
// moving and the unit tangent's fallback: every change leaves the curve as
// it was (checked by dense evaluation against the curve before the change).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gk/bez_ev.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_knot.h"
#include "gk_test_util.h"

namespace knot_insert_test {

namespace {

using gktest::Curve;

struct Shape {
    std::string name;
    int dim, is_rat, order;
    std::vector<double> cv, knots;
};

std::vector<Shape> shapes()
{
    return {
        {"cubic",
         3,
         0,
         4,
         {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 0, 5, 1, -1, 6, 0, 0},
         {0, 0, 0, 1, 2.5, 4, 4, 4}},
        {"rational_quadratic",
         2,
         1,
         3,
         {0, 0, 1, 1, 1, 0.5, 2, 0, 1, 3, 3, 1.5, 4, 0, 1},
         {0, 0, 1, 2, 3, 3}},
        {"unclamped_quartic",
         2,
         0,
         5,
         {0, 0, 1, 2, 2, 0, 3, 3, 4, 1, 5, 3, 6, 0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"line", 3, 0, 2, {0, 0, 0, 1, 1, 1, 3, 0, 2}, {0, 1, 3}},
    };
}

// The curve sampled densely over [a, b] (from the right, the end from the
// left).
std::vector<std::vector<double>> sample(const GK_NURB& c, double a, double b, int n = 200)
{
    std::vector<std::vector<double>> pts;
    for (int i = 0; i <= n; ++i) {
        const double t = a + (b - a) * i / n;
        pts.push_back(gktest::reference_point(c, t, i < n));
    }
    return pts;
}

void expect_same_curve(const GK_NURB& c, double a, double b,
                       const std::vector<std::vector<double>>& before, const std::string& what)
{
    const int n = static_cast<int>(before.size()) - 1;
    for (int i = 0; i <= n; ++i) {
        const double t = a + (b - a) * i / n;
        double p[3];
        double* out[1] = {p};
        ASSERT_GE(GK_EvNurb(&c, 0, t, 0, i < n ? 1 : -1, out), 0);
        EXPECT_LT(gktest::dist(before[i], p), 1e-12) << what << " t=" << t;
    }
}

TEST(GkKnotInsertion, CurveIsUnchangedForEveryMultiplicity)
{
    for (const Shape& s : shapes()) {
        const double params[] = {0.3, 1.0, 1.7, 2.5};
        for (double t : params) {
            for (int mult = 1; mult <= s.order; ++mult) {
                Curve c(s.dim, s.is_rat, s.order, s.cv, s.knots);
                if (!(t > c.t0() && t < c.t1())) continue;
                const auto before = sample(c.n, c.t0(), c.t1());
                const int n0 = c.n.cv_count;
                const int present = [&] {
                    int m = 0;
                    for (int i = 0; i < s.order + n0 - 2; ++i) m += (c.n.knot[i] == t);
                    return m;
                }();
                const int want = std::min(mult, s.order - 1);
                const int rc = GK_AddNurbKnot(&c.n, 1, 1, mult, t);
                EXPECT_EQ(rc, present >= want ? 1 : 0) << s.name << " t=" << t << " mult=" << mult;
                EXPECT_EQ(c.n.cv_count, n0 + std::max(0, want - present));
                int have = 0;
                for (int i = 0; i < s.order + c.n.cv_count - 2; ++i) have += (c.n.knot[i] == t);
                EXPECT_EQ(have, std::max(present, want));
                expect_same_curve(c.n, c.t0(), c.t1(), before, s.name + " insert");
            }
        }
    }
}

TEST(GkKnotInsertion, NearlyEqualParameterRaisesTheExistingKnot)
{
    Curve c(3, 0, 4, shapes()[0].cv, shapes()[0].knots);
    const double near = 1.0 + 2.220446049250313e-16;
    ASSERT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 2, near), 0);
    EXPECT_EQ(GK_GetKnotMultiplicity(c.n.order + c.n.cv_count - 2, c.n.knot, 3), 2);
    for (int i = 0; i < c.n.order + c.n.cv_count - 2; ++i) EXPECT_NE(c.n.knot[i], near);
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 2, near), 1);
}

TEST(GkKnotInsertion, DomainEnds)
{
    gktest::ReportCapture capture;
    // Unclamped: the start may only be given full multiplicity (a clamp).
    Curve c(2, 0, 5, shapes()[2].cv, shapes()[2].knots);
    const auto before = sample(c.n, c.t0(), c.t1());
    const auto cvs = c.cvs();
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 2, c.t0()), -2);
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 2, c.t1()), -3);
    EXPECT_EQ(c.cvs(), cvs);
    EXPECT_TRUE(capture.saw("GK_AddNurbKnot: Cannot add value knot[order-2] with mult < degree."));
    EXPECT_TRUE(
        capture.saw("GK_AddNurbKnot: Cannot add value knot[cv_count-1] with mult < degree."));
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 4, c.t0()), 0);
    EXPECT_EQ(c.n.knot[0], c.t0());
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 9, c.t1()), 0);
    expect_same_curve(c.n, c.t0(), c.t1(), before, "clamped ends");
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 4, c.t0()), 1);
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 1, c.t0() - 1.0), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 0, 2.0), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: t < knot[order-2]-tol"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !nurb || t_multiplicity < 1"));
}

TEST(GkKnotInsertion, PeriodicCurveStaysPeriodic)
{
    const std::vector<double> cv = {0, 0, 2, -1, 3, 2, 1, 4, -1, 2, 0, 0, 2, -1, 3, 2};
    const std::vector<double> knots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // order 4, 8 CVs
    // Every span of the domain [2, 7], the first and last (whose insertion
    // also rewrites the wrapped knots and CVs at the other end) included.
    for (double t : {2.5, 3.4, 4.5, 5.5, 6.6}) {
        Curve c(2, 0, 4, cv, knots);
        ASSERT_EQ(GK_IsNurbClosed(&c.n), 2);
        const auto before = sample(c.n, c.t0(), c.t1());
        ASSERT_EQ(GK_AddNurbKnot(&c.n, 1, 1, 1, t), 0);
        expect_same_curve(c.n, c.t0(), c.t1(), before, "periodic");
        EXPECT_EQ(GK_IsNurbClosed(&c.n), 2) << t;
    }
}

TEST(GkKnotInsertion, BohmChecksItsInterval)
{
    gktest::ReportCapture capture;
    double cv[8] = {0}, knot[5] = {0, 1, 2, 3, 4};
    EXPECT_EQ(GK_AddNurbKnotBohm(1, 3, cv, knot, 0.5), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(
        capture.saw("ILLEGAL INPUT: order < 2 || !knot || t < knot[order-2] || t > knot[order-1]"));
}

TEST(GkDeBoor, SpanToBezierAndEmptySpan)
{
    for (const Shape& s : shapes()) {
        Curve c(s.dim, s.is_rat, s.order, s.cv, s.knots);
        const int cvdim = c.cvdim();
        for (int span = 0; span <= c.n.cv_count - s.order; ++span) {
            const double* k = c.n.knot + span;
            const double a = k[s.order - 2], b = k[s.order - 1];
            if (!(a < b)) continue;
            std::vector<double> bez(c.n.cv + span * cvdim, c.n.cv + (span + s.order) * cvdim);
            ASSERT_EQ(GK_ConvertSpanToBezier(cvdim, s.order, bez.data(), k, a, b), 0);
            for (double f : {0.0, 0.2, 0.7, 1.0}) {
                double p[3];
                double* out[1] = {p};
                GK_EvBezier(s.dim, s.is_rat, s.order, bez.data(), a, b, a + f * (b - a), 0, out);
                EXPECT_LT(gktest::dist(gktest::reference_point(c.n, a + f * (b - a), f < 1), p),
                          1e-12)
                    << s.name;
            }
        }
    }
    // An inner segment of an unclamped span: after the first step the span's
    // left knots are all t0, including the one at the span's start, so the
    // second step must not read the array there.
    Curve u(2, 0, 4, {0, 0, 1, 2, 2, -1, 3, 3, 4, 0, 5, 1}, {0, 0, 0, 0.25, 0.85, 1, 1, 1});
    const double segments[2][2] = {{0.5, 0.85}, {0.3, 0.7}};
    for (const auto& seg : segments) {
        std::vector<double> bez(u.n.cv + 2, u.n.cv + 10);
        ASSERT_EQ(GK_ConvertSpanToBezier(2, 4, bez.data(), u.n.knot + 1, seg[0], seg[1]), 0);
        for (double f : {0.0, 0.4, 1.0}) {
            const double t = seg[0] + f * (seg[1] - seg[0]);
            double p[2];
            double* out[1] = {p};
            GK_EvBezier(2, 0, 4, bez.data(), seg[0], seg[1], t, 0, out);
            EXPECT_LT(gktest::dist(gktest::reference_point(u.n, t), p), 1e-13)
                << seg[0] << " " << seg[1];
        }
    }
    gktest::ReportCapture capture;
    double cv[3] = {0, 1, 2};
    const double empty[] = {0, 1, 1, 2};
    EXPECT_EQ(GK_EvdeBoor(1, 3, cv, empty, 1, 0.0, 1.0), -1);
    EXPECT_TRUE(capture.saw("GK_EvdeBoor: knots[degree-1] == knots[degree]"));
}

TEST(GkTrim, BothSidesKeepTheirPart)
{
    for (const Shape& s : shapes()) {
        for (double t : {1.0, 1.9}) {
            for (int side : {-1, 1}) {
                Curve c(s.dim, s.is_rat, s.order, s.cv, s.knots);
                if (!(t > c.t0() && t < c.t1())) continue;
                const double a = side < 0 ? c.t0() : t, b = side < 0 ? t : c.t1();
                const auto before = sample(c.n, a, b);
                ASSERT_EQ(GK_TrimNurb(t, side, &c.n), 0) << s.name;
                EXPECT_EQ(c.t0(), a);
                EXPECT_EQ(c.t1(), b);
                expect_same_curve(c.n, a, b, before, s.name + " trim");
            }
        }
    }
    // At a knot of full multiplicity the trimmed curve starts at that CV.
    Curve q(2, 0, 3, {0, 0, 1, 0, 2, 0, 2, 1, 2, 2}, {0, 0, 1, 1, 2, 2});
    ASSERT_EQ(GK_TrimNurb(1.0, 1, &q.n), 0);
    double p[2];
    GK_EvNurbStartPoint(&q.n, p);
    EXPECT_EQ(p[0], 2.0);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(q.n.cv[0], 2.0);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_TrimNurb(0.0, -1, &q.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TrimNurb(0.5, 0, &q.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: t < t0"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: side == 0"));
}

TEST(GkSeam, NewStartOnAClosedCurve)
{
    // A closed clamped cubic (first CV = last CV).
    const std::vector<double> cv = {1, 0, 2, 2, -1, 3, -2, 0, -1, -3, 0.5, -2, 1, 0};
    const std::vector<double> knots = {0, 0, 0, 1, 2.5, 3, 4, 4, 4};
    for (double t : {0.4, 1.0, 2.5, 3.7}) {
        Curve c(2, 0, 4, cv, knots);
        const double t0 = c.t0(), t1 = c.t1(), D = t1 - t0;
        ASSERT_EQ(GK_SetClosedNurbStart(t, 0.0, 1, 1, &c.n), 0) << t;
        EXPECT_EQ(c.t0(), t);
        EXPECT_DOUBLE_EQ(c.t1(), t + D);
        Curve original(2, 0, 4, cv, knots);
        for (int i = 0; i <= 100; ++i) {
            const double s = t + D * i / 100;
            double p[2];
            double* out[1] = {p};
            GK_EvNurb(&c.n, 0, s, 0, i < 100 ? 1 : -1, out);
            const double old = s <= t1 ? s : s - D;
            EXPECT_LT(gktest::dist(gktest::reference_point(original.n, old, old < t1), p), 1e-12)
                << "t=" << t << " s=" << s;
        }
    }
    Curve c(2, 0, 4, cv, knots);
    EXPECT_EQ(GK_SetClosedNurbStart(0.0, 0.0, 1, 1, &c.n), 1);
    EXPECT_EQ(GK_SetClosedNurbStart(4.0, 0.0, 1, 1, &c.n), 2);
    // A point within tolerance of the start counts as the start.
    EXPECT_EQ(GK_SetClosedNurbStart(1e-9, 1e-6, 1, 1, &c.n), 1);
    EXPECT_EQ(c.cvs(), cv);
    EXPECT_EQ(GK_SetClosedNurbStart(5.0, 0.0, 1, 1, &c.n), GK_ILLEGAL_INPUT);
}

TEST(GkUnitTangent, FallbackWhereTheDerivativeVanishes)
{
    // Clamped cubic whose first two CVs coincide: tangent CV0 -> CV2.
    Curve a(2, 0, 4, {0, 0, 0, 0, 3, 4, 5, 5}, {0, 0, 0, 1, 1, 1});
    double p[2], u[2];
    ASSERT_GE(GK_EvNurbUnitTangent(&a.n, 0, 0.0, 1, p, u), 0);
    EXPECT_NEAR(u[0], 0.6, 1e-15);
    EXPECT_NEAR(u[1], 0.8, 1e-15);
    // Cusps, where the derivative is exactly zero: the fallback cuts the
    // Bezier between t and the nearer end of the span, so for t in the first
    // half of the span it gives the direction the curve leaves in, otherwise
    // the direction it arrives from.  The segment's left end lies inside the
    // span, so the span's own knots must not be used there.
    const struct {
        std::vector<double> cv;
        double t;
    } cusps[] = {{{0, 0, 2, 2, 0, 2, 2, 0}, 0.5}, {{0, 0, 9, 0, 9, 3, 8, 1}, 0.75}};
    for (const auto& cusp : cusps) {
        Curve c(2, 0, 4, cusp.cv, {0, 0, 0, 1, 1, 1});
        double d[2];
        GK_EvNurb1Der(&c.n, 0, cusp.t, 1, p, d);
        ASSERT_EQ(d[0], 0.0);
        ASSERT_EQ(d[1], 0.0);
        ASSERT_GE(GK_EvNurbUnitTangent(&c.n, 0, cusp.t, 1, p, u), 0);
        const double probe = cusp.t <= 0.5 ? cusp.t + 1e-6 : cusp.t - 1e-6;
        double q[2], e[2];
        GK_EvNurb1Der(&c.n, 0, probe, 1, q, e);
        const double len = std::hypot(e[0], e[1]);
        EXPECT_NEAR(u[0], e[0] / len, 1e-5) << cusp.t;
        EXPECT_NEAR(u[1], e[1] / len, 1e-5) << cusp.t;
    }
}

}  // namespace

}  // namespace knot_insert_test

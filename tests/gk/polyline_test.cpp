// Polylines and curves to polylines by tolerance.  Every segment of a
// converted curve is checked against the curve by sampling between its
// points with the textbook B-spline sum, never with the library's own
// evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fit_measure.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gk_types.h"
#include "gk/meshnurb.h"
#include "gk/polyline.h"
#include "gk_test_util.h"

namespace polyline_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;

constexpr double kPi = 3.141592653589793;

struct Poly {
    GK_POLYLINE p{};
    explicit Poly(int dim = 0) { GK_InitPolyline(dim, &p); }
    ~Poly() { GK_FreePolyline(&p); }
    std::vector<double> point(int k) const
    {
        return std::vector<double>(p.P + k * p.dim, p.P + (k + 1) * p.dim);
    }
};

// ------------------------------------------------------------ the record

TEST(Polyline, AppendGrowsAndRefusesValuesWithoutTheirArray)
{
    ReportCapture rep;
    Poly a(2);
    const double P[2] = {1, 2}, T[2] = {0, 1};
    const double t = 0.5;
    ASSERT_EQ(GK_AppendPolylinePoint(&t, P, nullptr, &a.p), 0);
    EXPECT_EQ(a.p.capacity, 512);
    EXPECT_NE(a.p.t, nullptr);
    EXPECT_EQ(a.p.T, nullptr);  // only the arrays given a value
    EXPECT_EQ(GK_AppendPolylinePoint(&t, P, T, &a.p), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: !pPolyline->T"));
    EXPECT_EQ(a.p.count, 1);
    for (int i = 1; i < 1100; ++i) {
        const double ti = i, Pi[2] = {double(i), -double(i)};
        ASSERT_EQ(GK_AppendPolylinePoint(&ti, Pi, nullptr, &a.p), 0);
    }
    EXPECT_EQ(a.p.count, 1100);
    EXPECT_EQ(a.p.capacity, 1536);
    EXPECT_EQ(a.point(1099), (std::vector<double>{1099, -1099}));
    EXPECT_EQ(a.p.t[0], 0.5);
    ASSERT_EQ(GK_CompactPolyline(&a.p), 0);
    EXPECT_EQ(a.p.capacity, 1100);
    EXPECT_EQ(a.point(1099), (std::vector<double>{1099, -1099}));

    Poly b(2);
    ASSERT_EQ(GK_ReservePolyline(10, &b.p), 0);  // first time: all three arrays
    EXPECT_TRUE(b.p.t && b.p.P && b.p.T);
    EXPECT_EQ(b.p.capacity, 10);
}

TEST(Polyline, AppendPolylineNeedsTheSameArraysAndDim)
{
    ReportCapture rep;
    Poly with_t(2), without_t(2), three(3);
    const double P[2] = {1, 2}, t = 1;
    ASSERT_EQ(GK_AppendPolylinePoint(&t, P, nullptr, &with_t.p), 0);
    ASSERT_EQ(GK_AppendPolylinePoint(nullptr, P, nullptr, &without_t.p), 0);
    EXPECT_EQ(GK_AppendPolyline(&with_t.p, &without_t.p, 0), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: !p1->t || !p2->t"));
    EXPECT_EQ(GK_AppendPolyline(&without_t.p, &with_t.p, 0), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_AppendPolyline(&three.p, &with_t.p, 0), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: p1->dim != p2->dim"));
    EXPECT_EQ(with_t.p.count, 1);
    EXPECT_EQ(without_t.p.count, 1);

    // From index 1: the first point is not repeated.
    Poly src(2), dst(2);
    for (int i = 0; i < 4; ++i) {
        const double ti = i, Pi[2] = {double(i), 0};
        GK_AppendPolylinePoint(&ti, Pi, nullptr, &src.p);
    }
    ASSERT_EQ(GK_AppendPolyline(&dst.p, &src.p, 0), 0);  // an empty record takes src's arrays
    ASSERT_EQ(GK_AppendPolyline(&dst.p, &src.p, 1), 0);
    EXPECT_EQ(dst.p.count, 7);
    EXPECT_EQ(dst.p.t[4], 1.0);
}

TEST(Polyline, LengthAndSegmentExtremes)
{
    Poly a(2);
    const double pts[][2] = {{0, 0}, {3, 4}, {3, 5}, {4, 5}, {4, 10}, {4, 15}};
    for (auto& q : pts) GK_AppendPolylinePoint(nullptr, q, nullptr, &a.p);
    double L = 0;
    ASSERT_EQ(GK_LengthPolyline(&a.p, &L), 0);
    EXPECT_DOUBLE_EQ(L, 5 + 1 + 1 + 5 + 5);
    int lo = -1, hi = -1;
    ASSERT_EQ(GK_GetPolylineSegmentExtremes(&a.p, &lo, &hi), 0);
    EXPECT_EQ(lo, 1);  // the first of the two unit segments
    EXPECT_EQ(hi, 0);  // the first of the three of length 5
    Poly one(2);
    GK_AppendPolylinePoint(nullptr, pts[0], nullptr, &one.p);
    EXPECT_EQ(GK_GetPolylineSegmentExtremes(&one.p, &lo, nullptr), GK_ILLEGAL_INPUT);
}

// ---------------------------------------------------------------- reduce

Poly make(int dim, const std::vector<std::vector<double>>& pts)
{
    Poly a(dim);
    for (const auto& q : pts) GK_AppendPolylinePoint(nullptr, q.data(), nullptr, &a.p);
    return a;
}

TEST(ReducePolyline, CollinearAndToleranceCases)
{
    struct Row {
        const char* name;
        int dim;
        std::vector<std::vector<double>> pts;
        double angle, ratio, distance, length;
        int removed;
    };
    const Row rows[] = {
        {"middle exactly halfway", 2, {{0, 0}, {1, 0}, {2, 0}}, 0, 0, 0, 0, 1},
        {"projection outside the chord", 2, {{0, 0}, {3, 0}, {2, 0}}, 0, 0, 0, 0, 0},
        {"projection on the start", 2, {{0, 0}, {0, 0}, {2, 0}}, 0, 0, 0, 0, 0},
        {"within distance", 3, {{0, 0, 0}, {1, 0.05, 0}, {2, 0, 0}}, 0, 0, 0.1, 0, 1},
        {"beyond distance", 3, {{0, 0, 0}, {1, 0.2, 0}, {2, 0, 0}}, 0, 0, 0.1, 0, 0},
        {"beyond ratio", 2, {{0, 0}, {1, 0.2}, {2, 0}}, 0, 0.05, 0, 0, 0},
        {"chord too long", 2, {{0, 0}, {1, 0}, {2, 0}}, 0, 0, 0, 1.5, 0},
        {"runs of collinear points", 2, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}, 0, 0, 0.01, 0, 3},
        {"dimension 4 is left alone", 4, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        Poly a = make(r.dim, r.pts);
        const int n = a.p.count;
        EXPECT_EQ(GK_ReducePolyline(r.angle, r.ratio, r.distance, r.length, 0, n, &a.p), r.removed)
            << r.name;
        EXPECT_EQ(a.p.count, n - r.removed) << r.name;
        EXPECT_EQ(a.point(0), r.pts.front()) << r.name;
        EXPECT_EQ(a.point(a.p.count - 1), r.pts.back()) << r.name;
    }
}

TEST(ReducePolyline, TangentsAndParametersAreHonoured)
{
    // Points of a quarter circle carrying their tangents: an angle below
    // the turn keeps points; 0 and pi/2 both mean the 90 degree limit.
    auto quarter = [](int n) {
        Poly a(2);
        for (int i = 0; i <= n; ++i) {
            const double t = 0.5 * kPi * i / n;
            const double P[2] = {std::cos(t), std::sin(t)}, T[2] = {-std::sin(t), std::cos(t)};
            GK_AppendPolylinePoint(&t, P, T, &a.p);
        }
        return a;
    };
    Poly a = quarter(8), b = quarter(8), c = quarter(8);
    EXPECT_EQ(GK_ReducePolyline(0.0, 0, 1.0, 0, 0, 9, &a.p), GK_ReducePolyline(0.5 * kPi, 0, 1.0, 0, 0, 9, &b.p));
    EXPECT_EQ(a.p.count, 2);  // the end tangents are exactly 90 degrees apart
    GK_ReducePolyline(0.3, 0, 1.0, 0, 0, 9, &c.p);
    for (int k = 0; k + 1 < c.p.count; ++k)
        EXPECT_GE(c.p.T[2 * k] * c.p.T[2 * k + 2] + c.p.T[2 * k + 1] * c.p.T[2 * k + 3],
                  std::cos(0.3) - 1e-12);
    EXPECT_EQ(c.p.t[c.p.count - 1], 0.5 * kPi);
    // Points outside [start, end) stay.
    Poly d = quarter(8);
    EXPECT_EQ(GK_ReducePolyline(0, 0, 1.0, 0, 4, 9, &d.p), 3);
    EXPECT_EQ(d.p.count, 6);
    EXPECT_EQ(d.p.t[4], 0.5 * kPi * 4 / 8);
}

// ------------------------------------------------------- curve to polyline

// A quintic of 64 CVs winding in the plane and rising.
std::unique_ptr<Curve> quintic64()
{
    std::vector<double> cv;
    for (int i = 0; i < 64; ++i)
        cv.insert(cv.end(), {i * 0.5, 2.0 * std::sin(0.9 * i), 0.5 * std::cos(0.4 * i)});
    return std::make_unique<Curve>(3, 0, 6, cv, gktest::clamped_knots(6, 64));
}

std::unique_ptr<Curve> circle(double r)
{
    const double w = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> cv;
    for (int i = 0; i < 9; ++i) {
        const double wi = i % 2 ? w : 1.0;
        cv.insert(cv.end(), {r * wi * xy[i][0], r * wi * xy[i][1], wi});
    }
    return std::make_unique<Curve>(2, 1, 3, cv, std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
}

// A cubic with full-multiplicity knots where it turns sharply.
std::unique_ptr<Curve> kinked()
{
    std::vector<double> cv = {0, 0, 1, 1, 2, 0, 3, 0, 3, 1, 3, 2, 2, 2, 1, 3, 0, 2, 0, 1};
    return std::make_unique<Curve>(2, 0, 4, cv, std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
}

struct Tolerances {
    double angle, ratio, distance, length;
};

// Every segment: its length, its tangents' angle, and every curve sample
// between its two parameters within the distance and ratio of its chord.
void expect_segments_within(const GK_NURB& c, const GK_POLYLINE& p, const Tolerances& tol,
                            const char* name)
{
    const int dim = p.dim;
    for (int k = 0; k + 1 < p.count; ++k) {
        const auto A = std::vector<double>(p.P + k * dim, p.P + (k + 1) * dim);
        const auto B = std::vector<double>(p.P + (k + 1) * dim, p.P + (k + 2) * dim);
        EXPECT_LE(gktest::distance(A, gktest::reference_point(c, p.t[k])), 1e-12) << name;
        const double chord = gktest::distance(A, B);
        if (tol.length > 0) {
            EXPECT_LE(chord, tol.length * (1 + 1e-12)) << name << " segment " << k;
        }
        if (tol.angle > 0 && tol.angle < kPi) {
            const auto T0 = gktest::reference_derivatives(c, p.t[k], 1, true)[1];
            const auto T1 = gktest::reference_derivatives(c, p.t[k + 1], 1, false)[1];
            double dot = 0;
            for (int i = 0; i < dim; ++i) dot += T0[i] * T1[i];
            EXPECT_GE(dot / (gktest::norm(T0) * gktest::norm(T1)), std::cos(tol.angle) - 1e-9)
                << name << " segment " << k;
        }
        double worst = 0;
        for (int j = 1; j < 40; ++j) {
            const auto X = gktest::reference_point(c, p.t[k] + (p.t[k + 1] - p.t[k]) * j / 40);
            // Distance to the chord's line segment.
            double ab = 0, ax = 0;
            for (int i = 0; i < dim; ++i) {
                ab += (B[i] - A[i]) * (B[i] - A[i]);
                ax += (X[i] - A[i]) * (B[i] - A[i]);
            }
            const double f = ab > 0 ? std::fmin(1.0, std::fmax(0.0, ax / ab)) : 0.0;
            double d2 = 0;
            for (int i = 0; i < dim; ++i) d2 += std::pow(X[i] - A[i] - f * (B[i] - A[i]), 2);
            worst = std::fmax(worst, std::sqrt(d2));
        }
        // The flatness test looks at the middle point of a piece, so
        // between its points the curve may stray a few per cent past it.
        if (tol.distance > 0) {
            EXPECT_LE(worst, tol.distance * 1.05) << name << " segment " << k;
        }
        if (tol.ratio > 0) {
            EXPECT_LE(worst, tol.ratio * chord * 1.05) << name << " segment " << k;
        }
    }
}

TEST(NurbToPolyline, SegmentsStayWithinTheTolerances)
{
    struct Row {
        const char* name;
        std::unique_ptr<Curve> c;
        Tolerances tol;
    };
    Row rows[] = {
        {"quintic, distance", quintic64(), {0, 0, 0.01, 0}},
        {"quintic, angle and length", quintic64(), {0.1, 0, 0, 0.5}},
        // Thinning joined span ends here with the curve straying 10 % past
        // the distance between the points it kept.
        {"quintic, angle and distance", quintic64(), {0.1, 0, 0.001, 0}},
        {"circle, distance", circle(3.0), {0, 0, 0.001, 0}},
        {"circle, ratio and angle", circle(3.0), {0.2, 0.01, 0, 0}},
        {"kinked cubic, distance", kinked(), {0, 0, 0.005, 0}},
        {"kinked cubic, all four", kinked(), {0.15, 0.02, 0.01, 0.3}},
    };
    for (auto& r : rows) {
        Poly p;
        ASSERT_EQ(GK_NurbToPolyline(&r.c->n, 0, 0, 1, 0, 0, r.tol.angle, r.tol.ratio, 0,
                                    r.tol.distance, r.tol.length, &p.p),
                  0)
            << r.name;
        ASSERT_GE(p.p.count, 2);
        double d0, d1;
        d0 = r.c->t0(), d1 = r.c->t1();
        EXPECT_EQ(p.p.t[0], d0);
        EXPECT_EQ(p.p.t[p.p.count - 1], d1);
        for (int k = 0; k + 1 < p.p.count; ++k) ASSERT_LT(p.p.t[k], p.p.t[k + 1]) << r.name;
        expect_segments_within(r.c->n, p.p, r.tol, r.name);
        EXPECT_EQ(p.p.capacity, p.p.count);  // trimmed at the end
    }
}

TEST(NurbToPolyline, TenUnitLineWithLengthThreeGivesFivePoints)
{
    Curve line(3, 0, 2, {0, 0, 0, 6, 8, 0}, {0, 1});
    Poly p;
    ASSERT_EQ(GK_NurbToPolyline(&line.n, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3.0, &p.p), 0);
    ASSERT_EQ(p.p.count, 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(p.p.t[k], k / 4.0, 1e-15);
        EXPECT_NEAR(p.p.P[3 * k], 1.5 * k, 1e-12);
    }
    // Evenly by arc length: n x m segments, each group of m thinned (a
    // straight group keeps its ends only).
    Poly u, g;
    ASSERT_EQ(GK_NurbToPolyline(&line.n, 0, 0, 1, 4, 1, 0, 0, 0, 0, 0, &u.p), 0);
    ASSERT_EQ(u.p.count, 5);
    // The arc-length targets are asked for within 0.05 / (N + 1) of the
    // length, at most 1 %.
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(u.p.P[3 * k + 1], 2.0 * k, 0.01 * 10);
    ASSERT_EQ(GK_NurbToPolyline(&line.n, 0, 0, 1, 2, 2, 0, 0, 0, 0, 0, &g.p), 0);
    ASSERT_EQ(g.p.count, 3);
    EXPECT_NEAR(g.p.P[3 + 1], 4.0, 0.01 * 10);
}

TEST(NurbToPolyline, ChainedCurvesDoNotRepeatTheJoint)
{
    Curve a(2, 0, 3, {0, 0, 1, 1, 2, 0}, {0, 0, 1, 1});
    Curve b(2, 0, 3, {2, 0, 3, -1, 4, 0}, {0, 0, 1, 1});
    Poly p;
    ASSERT_EQ(GK_NurbToPolyline(&a.n, 0, 0, 1, 0, 0, 0, 0, 0, 0.001, 0, &p.p), 0);
    const int first = p.p.count;
    ASSERT_EQ(GK_NurbToPolyline(&b.n, 0, 0, 0, 0, 0, 0, 0, 0, 0.001, 0, &p.p), 0);
    Poly alone;
    ASSERT_EQ(GK_NurbToPolyline(&b.n, 0, 0, 1, 0, 0, 0, 0, 0, 0.001, 0, &alone.p), 0);
    EXPECT_EQ(p.p.count, first + alone.p.count - 1);
    for (int k = 0; k + 1 < p.p.count; ++k)
        EXPECT_NE(p.point(k), p.point(k + 1)) << "repeated point at " << k;
    // A part of a curve, and a range outside the domain meaning the whole.
    Poly part, whole;
    ASSERT_EQ(GK_NurbToPolyline(&a.n, 0.25, 0.75, 1, 0, 0, 0, 0, 0, 0.001, 0, &part.p), 0);
    EXPECT_EQ(part.p.t[0], 0.25);
    EXPECT_EQ(part.p.t[part.p.count - 1], 0.75);
    ASSERT_EQ(GK_NurbToPolyline(&a.n, -1, 0.5, 1, 0, 0, 0, 0, 0, 0.001, 0, &whole.p), 0);
    EXPECT_EQ(whole.p.t[whole.p.count - 1], 1.0);
}

// A degree-1 curve from the origin through (x1, y1) to (x2, y2).
std::unique_ptr<Curve> elbow(double x1, double y1, double x2, double y2)
{
    return std::make_unique<Curve>(2, 0, 2, std::vector<double>{0, 0, x1, y1, x2, y2},
                                   std::vector<double>{0, 1, 2});
}

TEST(NurbToPolyline, UniformityRedoesUnevenResults)
{
    struct Row {
        const char* name;
        double x1, y1, x2, y2, uniformity;
        int n, m;  // the even redo expected, n 0: kept as it was
    };
    const Row rows[] = {
        {"1.2 counts as sqrt 2", 1, 0, 1, 1.3, 1.2, 0, 0},
        {"below 1 is off", 1, 0, 1, 4, 0.9, 0, 0},
        {"1.5: h the shortest", 1, 0, 1, 1.6, 1.5, 3, 1},
        {"3 with 1 and 4: h = 3", 1, 0, 1, 4, 3.0, 2, 3},
        // Turning back by 1.4e-7: n would be 3.5e7.
        {"one tiny segment keeps the adaptive result", 10, 0, 10 - 1e-7, 1e-7, 2.0, 0, 0},
    };
    for (const auto& r : rows) {
        auto c = elbow(r.x1, r.y1, r.x2, r.y2);
        Poly p, expect;
        ASSERT_EQ(GK_NurbToPolyline(&c->n, 0, 0, 1, 0, 0, 0, 0, r.uniformity, 0.01, 0, &p.p), 0)
            << r.name;
        if (r.n == 0) {
            EXPECT_EQ(p.p.count, 3) << r.name;
            continue;
        }
        ASSERT_EQ(GK_NurbToPolylineUniform(&c->n, 0, 2, 1, r.n, r.m, 0, 0, 0.01, 0, &expect.p), 0);
        ASSERT_EQ(p.p.count, expect.p.count) << r.name;
        for (int k = 0; k < p.p.count; ++k) EXPECT_EQ(p.point(k), expect.point(k)) << r.name;
    }
}

TEST(BezierToPolyline, ZeroEndPointsAndNegativeWeights)
{
    ReportCapture rep;
    double B[4 * 16] = {};
    GK_POLYLINE out;
    GK_InitPolyline(3, &out);
    GK_POLYLINE_WORK mb{0, 1e300, 1e300, 1e300, 6, 0x7FFFFFFF, 16, B, &out};
    // A rational quadratic whose first point is the zero 4-vector: the
    // common factor goes, leaving the line from B1/w1 to B2/w2.
    const double span[3][4] = {{0, 0, 0, 0}, {2, 4, 0, 2}, {3, 0, 3, 3}};
    std::memcpy(B, span, sizeof span);
    ASSERT_EQ(GK_BezierToPolyline(3, 0, 1, 1, &mb), 0);
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(std::vector<double>(out.P, out.P + 6), (std::vector<double>{1, 2, 0, 1, 0, 1}));
    // Both end weights negative: the negated span, the same points.
    const double neg[3][4] = {{-1, 0, 0, -1}, {-1, -1, 0, -1}, {0, -1, 0, -1}};
    std::memcpy(B, neg, sizeof neg);
    out.count = 0;
    ASSERT_EQ(GK_BezierToPolyline(3, 0, 1, 1, &mb), 0);
    EXPECT_EQ(std::vector<double>(out.P, out.P + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(out.P + 3 * (out.count - 1), out.P + 3 * out.count),
              (std::vector<double>{0, 1, 0}));
    // One end weight negative is refused.
    const double mixed[3][4] = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, -1}};
    std::memcpy(B, mixed, sizeof mixed);
    EXPECT_EQ(GK_BezierToPolyline(3, 0, 1, 1, &mb), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: B[0][3] <= 0.0 || B[order-1][3] <= 0.0"));
    EXPECT_EQ(GK_BezierToPolyline(6, 0, 1, 1, &mb), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: order < 2 || 3*order > pMB->Blength"));
    GK_FreePolyline(&out);
}

TEST(NurbToPolyline, RefusalsAndARefusedSpanIsReported)
{
    ReportCapture rep;
    auto c = circle(1.0);
    Poly three(3);
    EXPECT_EQ(GK_NurbToPolyline(&c->n, 0, 0, 1, 0, 0, 0, 0, 0, 0.01, 0, &three.p), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: pPolyline->dim > 0 && pPolyline->dim != pNurb->dim"));
    EXPECT_EQ(GK_NurbToPolyline(&c->n, 0, 0, 1, 0, 0, 0, 0, 0, 0.01, 0, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: !pPolyline || pPolyline->dim < 0 || pPolyline->count < 0"));
    // No workspace, not even of 128 points.
    Poly none;
    gk_alloc_fail_at(1, 3);
    EXPECT_EQ(GK_NurbToPolyline(&c->n, 0, 0, 1, 0, 0, 0, 0, 0, 0.01, 0, &none.p), GK_OUT_OF_MEMORY);
    gk_alloc_fail_at(0);
    EXPECT_TRUE(rep.saw("OUT_OF_MEMORY: MB.B = NULL"));
    EXPECT_EQ(none.p.count, 0);
    // A span whose end weight is negative cannot be flattened: the failure
    // is reported instead of a polyline with a missing stretch.
    c->n.cv[4 * 3 + 2] = -1.0;
    Poly p;
    EXPECT_EQ(GK_NurbToPolyline(&c->n, 0, 0, 1, 0, 0, 0, 0, 0, 0.01, 0, &p.p), GK_ILLEGAL_INPUT);
    EXPECT_GT(p.p.count, 0);  // the spans before it stay
}

}  // namespace

}  // namespace polyline_test

// Span export and adaptive flattening: the exported Beziers are the curve,
// and the polyline stays within its tolerance of the curve (checked by
// dense evaluation between consecutive points).
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <string>
#include <vector>

#include "gk/bez_ev.h"
#include "gk/flatten.h"
#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk/solve.h"
#include "gk_test_util.h"

namespace flatten_test {

namespace {

using gktest::Curve;

struct Span {
    int position;
    double t0, t1;
    int order;
    std::vector<double> cv;
};

int collect_span(void* context, int position, double t0, double t1, int order, const double* aCV)
{
    static_cast<std::vector<Span>*>(context)->push_back(
        {position, t0, t1, order, std::vector<double>(aCV, aCV + 4 * order)});
    return 0;
}

TEST(GkSpanExport, SpansAreTheCurveInHomogeneousForm)
{
    const double h = std::sqrt(0.5);
    Curve c(2, 1, 3, {1, 0, 1, h, h, h, 0, 1, 1, -h, h, h, -1, 0, 1}, {0, 0, 1, 1, 2, 2});
    std::vector<Span> spans;
    ASSERT_EQ(GK_NurbToBezierSpans(&c.n, &spans, collect_span), 0);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].position, 1);
    EXPECT_EQ(spans[1].position, 0);
    for (const Span& s : spans)
        for (double f : {0.0, 0.3, 1.0}) {
            double p[3], q[2];
            double* out[1] = {p};
            GK_EvBezier(3, 1, s.order, s.cv.data(), s.t0, s.t1, s.t0 + f * (s.t1 - s.t0), 0, out);
            GK_EvNurb1Der(&c.n, 0, s.t0 + f * (s.t1 - s.t0), f < 1 ? 1 : -1, q, nullptr);
            EXPECT_NEAR(p[0], q[0], 1e-15);
            EXPECT_NEAR(p[1], q[1], 1e-15);
            EXPECT_EQ(p[2], 0.0);
        }
    // A single span says so; a scalar function becomes its graph.
    Curve f(1, 0, 4, {1, 3, -1, 2}, {2, 2, 2, 5, 5, 5});
    spans.clear();
    ASSERT_EQ(GK_NurbToBezierSpans(&f.n, &spans, collect_span), 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].position, 3);
    const double xs[4] = {2, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(spans[0].cv[4 * i], xs[i]);
        EXPECT_EQ(spans[0].cv[4 * i + 1], f.n.cv[i]);
        EXPECT_EQ(spans[0].cv[4 * i + 3], 1.0);
    }
    // A nonzero callback result stops the walk and is returned.
    auto stop = [](void*, int, double, double, int, const double*) { return 7; };
    EXPECT_EQ(GK_NurbToBezierSpans(&c.n, nullptr, stop), 7);
}

struct Polyline {
    std::vector<double> t;
    std::vector<std::array<double, 3>> p;
    int finished = 0;
};

int first_point(void* context, double t, const double* P)
{
    auto* pl = static_cast<Polyline*>(context);
    pl->t.push_back(t);
    pl->p.push_back({P[0], P[1], P[2]});
    return 0;
}
int finish(void* context)
{
    static_cast<Polyline*>(context)->finished++;
    return 0;
}

double distance_to_segment(const double* q, const std::array<double, 3>& a,
                           const std::array<double, 3>& b)
{
    double t = 0;
    GK_ClosestPointOnSegment(3, a.data(), b.data(), q, &t);
    double f[3];
    for (int i = 0; i < 3; ++i) f[i] = a[i] + t * (b[i] - a[i]);
    return GK_Distance(3, f, q);
}

struct FlatCase {
    std::string name;
    int dim, is_rat, order;
    std::vector<double> cv, knots;
    bool has_inflection;
};

std::vector<FlatCase> flat_cases()
{
    const double h = std::sqrt(0.5);
    return {
        {"circle",
         2,
         1,
         3,
         {1, 0, 1, h, h, h, 0, 1, 1, -h, h, h, -1, 0, 1, -h, -h, h, 0, -1, 1, h, -h, h, 1, 0, 1},
         {0, 0, 1, 1, 2, 2, 3, 3, 4, 4},
         false},
        {"s_curve",
         2,
         0,
         4,
         {0, 0, 3, 2, -1, 2, 2, 0, 5, 1, 6, -1},
         {0, 0, 0, 1, 2, 3, 3, 3},
         true},
        {"space_rational",
         3,
         1,
         4,
         {0, 0, 0, 1, 2, 2, 0, 2, 3, -1, 3, 1, 5, 0, 1, 1, 6, 3, 2, 2},
         {0, 0, 0, 1, 2, 2, 2},
         false},
        {"high_order",
         2,
         0,
         7,
         {0, 0, 1, 3, 2, -2, 3, 4, 4, -3, 5, 2, 6, 0},
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
         true},
    };
}

// Flatness is judged by the distance of each sub-span's
// parameter midpoint from its chord.  Every chord therefore has its
// curve midpoint within the deviation limit; where a piece has no
// inflection the whole piece stays within it too (checked by dense
// evaluation).  Across an inflection the midpoint sits near the chord while
// the two humps beside it do not, so there only the midpoints are checked.
TEST(GkFlatten, PolylineStaysWithinTolerance)
{
    for (const FlatCase& fc : flat_cases())
        for (double tol : {0.1, 1e-2, 1e-4}) {
            Curve c(fc.dim, fc.is_rat, fc.order, fc.cv, fc.knots);
            Polyline pl;
            const double max_chord = 1.0;
            ASSERT_EQ(GK_FlattenNurb(&c.n, 0.0, max_chord, tol, 1.0, 30, &pl, first_point,
                                     first_point, finish),
                      0);
            EXPECT_EQ(pl.finished, 1);
            ASSERT_GE(pl.t.size(), 2u);
            EXPECT_EQ(pl.t.front(), c.t0());
            EXPECT_EQ(pl.t.back(), c.t1());
            double worst = 0.0, worst_mid = 0.0;
            for (size_t i = 0; i < pl.t.size(); ++i) {
                // Every point lies on the curve at its parameter.
                double q[3] = {0, 0, 0};
                GK_EvNurb1Der(&c.n, 0, pl.t[i], i + 1 < pl.t.size() ? 1 : -1, q, nullptr);
                for (int d = 0; d < fc.dim; ++d)
                    EXPECT_NEAR(pl.p[i][d], q[d], 1e-12) << fc.name << " t=" << pl.t[i];
                if (i == 0) continue;
                EXPECT_GT(pl.t[i], pl.t[i - 1]);
                EXPECT_LE(GK_Distance(3, pl.p[i].data(), pl.p[i - 1].data()), max_chord + 1e-12);
                for (int k = 1; k < 50; ++k) {
                    const double t = pl.t[i - 1] + (pl.t[i] - pl.t[i - 1]) * k / 50;
                    double p[3] = {0, 0, 0};
                    GK_EvNurbPoint(&c.n, 0, t, p);
                    const double d = distance_to_segment(p, pl.p[i - 1], pl.p[i]);
                    worst = std::max(worst, d);
                    if (k == 25) worst_mid = std::max(worst_mid, d);
                }
            }
            EXPECT_LE(worst_mid, tol) << fc.name << " tol " << tol;
            if (!fc.has_inflection) {
                EXPECT_LE(worst, tol) << fc.name << " tol " << tol << " points " << pl.t.size();
            }
        }
}

TEST(GkFlatten, StraightCurves)
{
    // A line of order 2: its two end points.
    Curve line(3, 0, 2, {0, 0, 0, 1, 2, 3}, {0, 1});
    Polyline pl;
    ASSERT_EQ(
        GK_FlattenNurb(&line.n, 0, 1e9, 1e-6, 1e-6, 10, &pl, first_point, first_point, finish), 0);
    EXPECT_EQ(pl.t.size(), 2u);
    // A straight cubic with evenly spaced CVs is flat at once.
    Curve even(2, 0, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 0, 1, 1, 1});
    Polyline a;
    GK_FlattenNurb(&even.n, 0, 1e9, 1e-6, 1e-6, 10, &a, first_point, first_point, finish);
    EXPECT_EQ(a.t.size(), 2u);
    // One whose control polygon doubles back along the line is subdivided.
    Curve back(2, 0, 4, {0, 0, -2, -2, 4, 4, 2, 2}, {0, 0, 0, 1, 1, 1});
    Polyline b;
    GK_FlattenNurb(&back.n, 0, 1e9, 1e-6, 1e-6, 10, &b, first_point, first_point, finish);
    EXPECT_GT(b.t.size(), 2u);
}

TEST(GkFlatten, DepthLimitsAndRefusals)
{
    Curve arc(2, 0, 3, {0, 0, 1, 2, 2, 0}, {0, 0, 1, 1});
    Polyline pl;
    ASSERT_EQ(GK_FlattenNurb(&arc.n, 0, 1e9, 1e-9, 1e-9, 0, &pl, first_point, first_point, finish),
              0);
    ASSERT_EQ(pl.t.size(), 3u);  // start, the midpoint, the end
    EXPECT_EQ(pl.t[1], 0.5);
    // Order 86 needs more than the 256-point work area.
    const int order = 86;
    std::vector<double> cv(order * 2, 1.0), knots(order - 1, 0.0);
    knots.insert(knots.end(), order - 1, 1.0);
    for (int i = 0; i < order; ++i) cv[2 * i] = i;
    Curve big(2, 0, order, cv, knots);
    Polyline q;
    EXPECT_EQ(GK_FlattenNurb(&big.n, 0, 1e9, 1e-3, 1e-3, 5, &q, first_point, first_point, finish),
              -1);
    EXPECT_EQ(q.finished, 0);
    gktest::ReportCapture capture;
    GK_NURB wide = arc.n;
    wide.dim = 1025;
    EXPECT_EQ(GK_FlattenNurb(&wide, 0, 1e9, 1e-3, 1e-3, 5, &q, first_point, first_point, finish),
              GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: nurb->dim > 256*4"));
}

TEST(GkFlatten, NegatedRationalSpanFlattensTheSame)
{
    const std::vector<double> cv = {0, 0, 1, 1, 2, 2, 3, 0, 1};
    std::vector<double> neg = cv;
    for (double& v : neg) v = -v;
    Curve a(2, 1, 3, cv, {0, 0, 1, 1});
    Curve b(2, 1, 3, neg, {0, 0, 1, 1});
    Polyline pa, pb;
    ASSERT_EQ(GK_FlattenNurb(&a.n, 0, 1e9, 1e-3, 1e-3, 20, &pa, first_point, first_point, finish),
              0);
    ASSERT_EQ(GK_FlattenNurb(&b.n, 0, 1e9, 1e-3, 1e-3, 20, &pb, first_point, first_point, finish),
              0);
    ASSERT_EQ(pa.t.size(), pb.t.size());
    for (size_t i = 0; i < pa.t.size(); ++i) {
        EXPECT_EQ(pa.t[i], pb.t[i]);
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(pa.p[i][d], pb.p[i][d], 1e-15);
    }
}

// A span whose weight turns negative in its middle (a file's curve through
// infinity): only points of positive weight are given, each on the curve by
// the closed form, in rising order; pieces with no positive control weight
// are not halved down to the depth limit (the flattening ends, and a piece
// straddling a root of the weight is halved towards it).
TEST(GkFlatten, NegativeWeightStretchGivesNoPoints)
{
    // w(t) = (1 - t)^3 - 9 (1 - t)^2 t - 9 (1 - t) t^2 + t^3: positive on
    // [0, 0.1] and [0.9, 1] roughly, negative between.
    const std::vector<double> cv = {0, 0, 1, -3, -6, -3, -6, 3, -3, 3, 0, 1};
    Curve c(2, 1, 4, cv, {0, 0, 0, 1, 1, 1});
    auto at = [&](double t, double* P) {
        const double b[4] = {(1 - t) * (1 - t) * (1 - t), 3 * (1 - t) * (1 - t) * t,
                             3 * (1 - t) * t * t, t * t * t};
        double x = 0, y = 0, w = 0;
        for (int i = 0; i < 4; ++i) x += b[i] * cv[3 * i], y += b[i] * cv[3 * i + 1], w += b[i] * cv[3 * i + 2];
        P[0] = x / w, P[1] = y / w;
        return w;
    };
    for (double dev : {1e-3, 1e-9}) {
        SCOPED_TRACE(dev);
        Polyline pl;
        ASSERT_EQ(GK_FlattenNurb(&c.n, 0, 1e9, dev, dev, 20, &pl, first_point, first_point, finish), 0);
        ASSERT_GE(pl.t.size(), 2u);
        int before = 0, after = 0;
        for (size_t i = 0; i < pl.t.size(); ++i) {
            double P[2];
            EXPECT_GT(at(pl.t[i], P), 0.0) << pl.t[i];
            EXPECT_NEAR(pl.p[i][0], P[0], 1e-9 * (1 + std::fabs(P[0])));
            EXPECT_NEAR(pl.p[i][1], P[1], 1e-9 * (1 + std::fabs(P[1])));
            if (i > 0) {
                EXPECT_GT(pl.t[i], pl.t[i - 1]);
            }
            (pl.t[i] < 0.5 ? before : after)++;
        }
        EXPECT_GT(before, 0);
        EXPECT_GT(after, 0);
        EXPECT_EQ(pl.t.back(), 1.0);
    }
}

// Limits from outside: tolerances that would halve every span to the depth
// limit are refused, and no depth beyond the cap is honoured.
TEST(GkFlatten, EmptyTolerancesRefusedAndDepthCapped)
{
    Curve arc(2, 0, 3, {0, 0, 1, 2, 2, 0}, {0, 0, 1, 1});
    const double nan = std::nan("");
    struct {
        double min_chord, max_chord, dev, rel;
        int depth;
    } refused[] = {
        {0, 1e9, 0, 1e-3, 10},   {0, 1e9, 1e-3, 0, 10},  {0, 0, 1e-3, 1e-3, 10},
        {-1, 1e9, 1e-3, 1e-3, 10}, {0, 1e9, -1e-3, 1e-3, 10}, {0, 1e9, nan, 1e-3, 10},
        {nan, 1e9, 1e-3, 1e-3, 10}, {0, nan, 1e-3, 1e-3, 10}, {0, 1e9, 1e-3, nan, 10},
        {0, 1e9, 1e-3, 1e-3, -1},
    };
    for (auto& r : refused) {
        Polyline pl;
        EXPECT_EQ(GK_FlattenNurb(&arc.n, r.min_chord, r.max_chord, r.dev, r.rel, r.depth, &pl,
                                 first_point, first_point, finish),
                  GK_ILLEGAL_INPUT)
            << r.min_chord << " " << r.max_chord << " " << r.dev << " " << r.rel << " " << r.depth;
        EXPECT_TRUE(pl.t.empty());
    }
    // Knots that are not finite and ordered reach neither the spans nor the points.
    for (double bad : {nan, (double)INFINITY, -1.0}) {
        Curve c(2, 0, 3, {0, 0, 1, 2, 2, 0, 3, 1}, {0, 0, 1, 2, 2});
        c.n.knot[3] = bad;  // -1 makes the knots decrease
        Polyline pl;
        std::vector<Span> spans;
        EXPECT_EQ(GK_NurbToBezierSpans(&c.n, &spans, collect_span), GK_ILLEGAL_INPUT) << bad;
        EXPECT_EQ(GK_FlattenNurb(&c.n, 0, 1e9, 1e-3, 1e-3, 10, &pl, first_point, first_point,
                                 finish),
                  GK_ILLEGAL_INPUT)
            << bad;
        EXPECT_TRUE(spans.empty() && pl.t.empty());
    }
    // The smallest positive tolerances halve down to the depth limit: one span
    // gives at most two points per piece at depth 20, whatever depth is asked.
    struct Counter {
        long calls = 0;
        static int add(void* c, double, const double*)
        {
            return ++static_cast<Counter*>(c)->calls > (2L << 20) + 1 ? 99 : 0;
        }
        static int done(void*) { return 0; }
    };
    Counter at20, at1000;
    ASSERT_EQ(GK_FlattenNurb(&arc.n, 0, 1e9, 5e-324, 5e-324, 20, &at20, Counter::add,
                             Counter::add, Counter::done),
              0);
    ASSERT_EQ(GK_FlattenNurb(&arc.n, 0, 1e9, 5e-324, 5e-324, 1000, &at1000, Counter::add,
                             Counter::add, Counter::done),
              0);
    EXPECT_EQ(at1000.calls, at20.calls);
    EXPECT_GT(at20.calls, 1L << 20);
}

}  // namespace

}  // namespace flatten_test

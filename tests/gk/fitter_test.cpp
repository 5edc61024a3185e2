// The recursive cubic fitter and the refits built on it.  Every fit is
// measured against its target by the tests' own brute-force distance
// (fit_measure.h) with the result evaluated by the textbook B-spline sum;
// joints are checked C1 by left and right derivatives of that sum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit_measure.h"
#include "gk/error.h"
#include "gk/fitter.h"
#include "gk/gk_types.h"
#include "gk_test_util.h"

namespace fitter_test {

namespace {

using gktest::Curve;
using gktest::CurveFn;
using gktest::ReportCapture;

constexpr double kPi = 3.141592653589793;

// A closed-form target: point and derivative.
struct Target {
    const char* name;
    int dim;
    double t0, t1;
    void (*f)(double t, double* P, double* D);
};

void cubic(double t, double* P, double* D)
{
    P[0] = t, P[1] = 2 * t * t - t * t * t, P[2] = 0.5 * t * t * t - t;
    if (D) D[0] = 1, D[1] = 4 * t - 3 * t * t, D[2] = 1.5 * t * t - 1;
}
void quintic(double t, double* P, double* D)
{
    P[0] = t, P[1] = std::pow(t, 5) - 2 * t * t * t + t, P[2] = 0.3 * t * t;
    if (D) D[0] = 1, D[1] = 5 * std::pow(t, 4) - 6 * t * t + 1, D[2] = 0.6 * t;
}
void circle(double t, double* P, double* D)
{
    P[0] = std::cos(t), P[1] = std::sin(t);
    if (D) D[0] = -std::sin(t), D[1] = std::cos(t);
}
void helix(double t, double* P, double* D)
{
    P[0] = std::cos(t), P[1] = std::sin(t), P[2] = 0.2 * t;
    if (D) D[0] = -std::sin(t), D[1] = std::cos(t), D[2] = 0.2;
}
void wave(double t, double* P, double* D)
{
    P[0] = t, P[1] = std::sin(3 * t);
    if (D) D[0] = 1, D[1] = 3 * std::cos(3 * t);
}

const Target kTargets[] = {
    {"cubic", 3, 0.0, 2.0, cubic},       {"quintic", 3, -1.2, 1.2, quintic},
    {"circle", 2, 0.0, 5.0, circle},     {"helix", 3, 0.0, 4 * kPi, helix},
    {"plane wave", 2, 0.0, 3.0, wave},
};

int eval_target(void* user, double t, double* P, double* D)
{
    static_cast<const Target*>(user)->f(t, P, D);
    return 0;
}

CurveFn as_fn(const Target& g)
{
    return [&g](double t) {
        std::vector<double> p(g.dim);
        g.f(t, p.data(), nullptr);
        return p;
    };
}

std::vector<double> nine(double t0, double t1)
{
    std::vector<double> t(9);
    for (int i = 0; i < 9; ++i) t[i] = t0 + (t1 - t0) * i / 8.0;
    t[8] = t1;
    return t;
}

// A result record that frees its arrays.
struct Result {
    GK_NURB n{};
    ~Result()
    {
        std::free(n.cv);
        std::free(n.knot);
    }
    std::vector<double> knots() const
    {
        return std::vector<double>(n.knot, n.knot + n.order + n.cv_count - 2);
    }
};

// Every inner knot of the fit is double and the curve is C1 across it.
void expect_c1_joints(const GK_NURB& r)
{
    ASSERT_EQ(r.order, 4);
    ASSERT_EQ(r.cv_count % 2, 0);
    for (int j = 3; j + 3 < r.cv_count + 2; j += 2) {
        EXPECT_EQ(r.knot[j], r.knot[j + 1]) << "inner knot " << j << " not double";
        const auto L = gktest::reference_derivatives(r, r.knot[j], 1, false)[1];
        const auto R = gktest::reference_derivatives(r, r.knot[j], 1, true)[1];
        EXPECT_LE(gktest::distance(L, R), 1e-8 * (gktest::norm(L) + 1.0)) << "joint at " << r.knot[j];
    }
}

// ------------------------------------------------- fits within tolerance

struct FitCase {
    const Target* target;
    double tolerance;
    int use_parameters;
};

class FitWithinTolerance : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWithinTolerance, BruteForceDistanceStaysWithinTolerance)
{
    const FitCase& c = GetParam();
    const Target& g = *c.target;
    const auto t = nine(g.t0, g.t1);
    Result r;
    const int rc = GK_NurbFitToFunction(g.dim, eval_target, const_cast<Target*>(&g),
                                        c.use_parameters, t.data(), 40, c.tolerance, 0, nullptr, &r.n);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.n.knot[0], g.t0);
    EXPECT_EQ(r.n.knot[r.n.cv_count + 1], g.t1);
    expect_c1_joints(r.n);
    const double d = gktest::curve_distance(as_fn(g), g.t0, g.t1, gktest::textbook(r.n), g.t0, g.t1);
    // The fitter checks nine points per span; between them a span may
    // stray by a sliver of the tolerance.
    EXPECT_LE(d, 1.02 * c.tolerance) << g.name << " spans " << (r.n.cv_count - 2) / 2;
    if (c.use_parameters)  // Hermite spans keep the parameters as knots.
        for (int i = 0; i < r.n.cv_count + 2; ++i) {
            EXPECT_GE(r.n.knot[i], g.t0);
            EXPECT_LE(r.n.knot[i], g.t1);
        }
}

std::vector<FitCase> fit_cases()
{
    std::vector<FitCase> v;
    for (const auto& g : kTargets)
        for (double tol : {1e-2, 1e-3, 1e-5}) v.push_back({&g, tol, 0});
    for (const auto& g : kTargets) v.push_back({&g, 1e-4, 1});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Gk, FitWithinTolerance, ::testing::ValuesIn(fit_cases()),
                         [](const ::testing::TestParamInfo<FitCase>& i) {
                             std::string n = i.param.target->name;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n + "_" + std::to_string(i.index);
                         });

// The accepted spans on fixed inputs: the control-point counts the fitter
// gives, each fit within its tolerance by brute-force distance.  Faster
// closest-point checks must not change what the fitter accepts.
TEST(Fitter, ControlPointCountsOnFixedInputs)
{
    struct Expected {
        const char* name;
        double tolerance;
        int use_parameters, cv_count;
    };
    const Expected table[] = {
        {"cubic", 1e-3, 0, 18},      {"cubic", 1e-3, 1, 4},       {"quintic", 1e-3, 0, 26},
        {"quintic", 1e-3, 1, 30},    {"quintic", 1e-5, 0, 78},    {"circle", 1e-3, 0, 10},
        {"circle", 1e-3, 1, 18},     {"helix", 1e-3, 0, 18},      {"helix", 1e-3, 1, 34},
        {"plane wave", 1e-3, 0, 30}, {"plane wave", 1e-3, 1, 28}, {"plane wave", 1e-5, 1, 80},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(std::string(e.name) + " " + std::to_string(e.tolerance) + " " +
                     std::to_string(e.use_parameters));
        const Target* g = nullptr;
        for (const auto& k : kTargets)
            if (std::string(k.name) == e.name) g = &k;
        ASSERT_NE(g, nullptr);
        const auto t = nine(g->t0, g->t1);
        Result r;
        ASSERT_EQ(GK_NurbFitToFunction(g->dim, eval_target, const_cast<Target*>(g), e.use_parameters,
                                       t.data(), 40, e.tolerance, 0, nullptr, &r.n),
                  0);
        EXPECT_EQ(r.n.cv_count, e.cv_count);
        const double d =
            gktest::curve_distance(as_fn(*g), g->t0, g->t1, gktest::textbook(r.n), g->t0, g->t1);
        EXPECT_LE(d, 1.02 * e.tolerance);
    }
}

// ------------------------------------------------------- edge cases

void line(double t, double* P, double* D)
{
    P[0] = 1 + 2 * t, P[1] = -t, P[2] = 3 * t;
    if (D) D[0] = 2, D[1] = -1, D[2] = 3;
}

TEST(Fitter, StraightLineIsOneSpanOfFourCVs)
{
    Target g{"line", 3, 0.5, 2.5, line};
    const auto t = nine(0.5, 2.5);
    Result r;
    ASSERT_EQ(GK_NurbFitToFunction(3, eval_target, &g, 0, t.data(), 40, 1e-6, 0, nullptr, &r.n), 0);
    ASSERT_EQ(r.n.cv_count, 4);
    EXPECT_EQ(r.knots(), (std::vector<double>{0.5, 0.5, 0.5, 2.5, 2.5, 2.5}));
    double P[3];
    line(2.5, P, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.n.cv[9 + i], P[i], 1e-14);
}

// Records the level of every check made.
struct Watch {
    Target g;
    GK_FIT* fit = nullptr;
    int shallowest_check = 1000;
    std::vector<double> point_only;  // parameters evaluated without derivative
};

int watch_eval(void* user, double t, double* P, double* D)
{
    auto* w = static_cast<Watch*>(user);
    if (!D) w->point_only.push_back(t);
    w->g.f(t, P, D);
    return 0;
}

int watch_test(void* user, const double* target, const double* point)
{
    auto* w = static_cast<Watch*>(user);
    if (w->fit->depth < w->shallowest_check) w->shallowest_check = w->fit->depth;
    const double d = std::hypot(target[0] - point[0], target[1] - point[1]);
    return d > w->fit->tolerance;
}

// Fills a fit record over t with the watch as evaluator and test.
struct WatchedFit {
    Watch w;
    GK_FIT fit{};
    double buf[6 * 3];
    WatchedFit(const Target& g, const std::vector<double>& t, double tol)
    {
        w.g = g;
        w.fit = &fit;
        fit.dim = g.dim;
        fit.eval = watch_eval;
        fit.out_of_tolerance = watch_test;
        fit.user_data = &w;
        fit.tolerance = tol;
        for (int i = 0; i < 9; ++i) fit.t[i] = t[i];
        for (int i = 0; i < 3; ++i) {
            fit.P[i] = buf + i * g.dim;
            fit.D[i] = buf + (3 + i) * g.dim;
            g.f(t[4 * i], fit.P[i], fit.D[i]);
        }
    }
    ~WatchedFit()
    {
        std::free(fit.cv);
        std::free(fit.knot);
    }
};

TEST(Fitter, ClosedCircleIsSplitWithoutChecksWhileEndsMeetOrTurnBack)
{
    // Level 0: the ends coincide (code 2); level 1: the halves' end
    // tangents are opposite (code 1); the quarters are the first checked.
    WatchedFit f({"circle", 2, 0, 2 * kPi, circle}, nine(0, 2 * kPi), 1e-3);
    ASSERT_EQ(GK_CubicNurbFitter(&f.fit, 0, 40), 0);
    EXPECT_EQ(f.w.shallowest_check, 2);
    // A quarter circle passes 1e-3 as one cubic (it strays by 2.7e-4).
    EXPECT_EQ(f.fit.max_depth_reached, 2);
    EXPECT_EQ((f.fit.cv_count - 2) / 2, 4);
    // The record's interval and point pointers are back as they were.
    EXPECT_EQ(f.fit.t[8], 2 * kPi);
    EXPECT_EQ(f.fit.P[0], f.buf);
    EXPECT_EQ(f.fit.D[2], f.buf + 5 * 2);
    Result r;
    r.n = {2, 0, 4, f.fit.cv_count, f.fit.cv, f.fit.knot};
    f.fit.cv = f.fit.knot = nullptr;
    const Target g{"circle", 2, 0, 2 * kPi, circle};
    EXPECT_LE(gktest::curve_distance(as_fn(g), 0, 2 * kPi, gktest::textbook(r.n), 0, 2 * kPi), 1e-3);
}

TEST(Fitter, MaxItZeroGivesOneSpanWithCodeOneWhenOutOfTolerance)
{
    const Target g{"circle", 2, 0, 3, circle};
    const auto t = nine(0, 3);
    Result r;
    EXPECT_EQ(GK_NurbFitToFunction(2, eval_target, const_cast<Target*>(&g), 0, t.data(), 0, 1e-6, 0,
                                   nullptr, &r.n),
              1);
    EXPECT_EQ(r.n.cv_count, 4);
}

TEST(Fitter, CheckParametersOnFixedChecksAreSkipped)
{
    // A straight line passes every check, so one span is checked once.
    const auto t = nine(0, 8);
    WatchedFit f({"line", 3, 0, 8, line}, t, 1e-6);
    const double checks[] = {t[1], 2.6, t[4]};  // quarter middle, a free one, the middle
    f.fit.check_t = checks;
    f.fit.check_count = 3;
    ASSERT_EQ(GK_CubicNurbFitter(&f.fit, 0, 0), 0);
    auto count = [&](double x) {
        int n = 0;
        for (double s : f.w.point_only) n += s == x;
        return n;
    };
    EXPECT_EQ(count(t[1]), 1);  // only as the fixed check
    EXPECT_EQ(count(2.6), 1);
    EXPECT_EQ(count(t[4]), 0);
    EXPECT_EQ(f.w.point_only.size(), 5u);  // four odd parameters and 2.6
}

TEST(Fitter, DecreasingParametersGiveTheReversedResult)
{
    const Target g{"wave", 2, 0, 3, wave};
    auto up = nine(0, 3);
    std::vector<double> down(up.rbegin(), up.rend());
    Result a, b;
    ASSERT_EQ(GK_NurbFitToFunction(2, eval_target, const_cast<Target*>(&g), 0, up.data(), 40, 1e-3,
                                   0, nullptr, &a.n),
              0);
    ASSERT_EQ(GK_NurbFitToFunction(2, eval_target, const_cast<Target*>(&g), 0, down.data(), 40,
                                   1e-3, 0, nullptr, &b.n),
              0);
    ASSERT_EQ(a.n.cv_count, b.n.cv_count);
    const int n = a.n.cv_count;
    for (int i = 0; i < n + 2; ++i) EXPECT_EQ(b.n.knot[i], -a.n.knot[n + 1 - i]);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_EQ(b.n.cv[2 * i + k], a.n.cv[2 * (n - 1 - i) + k]);
    double P[2];
    wave(3, P, nullptr);
    EXPECT_EQ(b.n.cv[0], P[0]);
    EXPECT_EQ(b.n.cv[1], P[1]);
}

// y = x^(2/3) about the origin: the speed vanishes at t = 0.5, the joint
// of the first split, so the span after it has no leg to set its knots by.
void cusp(double t, double* P, double* D)
{
    const double s = t - 0.5;
    P[0] = s * s * s, P[1] = s * s;
    if (D) D[0] = 3 * s * s, D[1] = 2 * s;
}

TEST(Fitter, ZeroLengthSpanKeepsTheSpansWithCodeMinusFour)
{
    ReportCapture rep;
    const Target g{"cusp", 2, 0, 1, cusp};
    const auto t = nine(0, 1);
    Result r;
    EXPECT_EQ(GK_NurbFitToFunction(2, eval_target, const_cast<Target*>(&g), 0, t.data(), 40, 1e-4, 0,
                                   nullptr, &r.n),
              -4);
    EXPECT_GE(r.n.cv_count, 4);  // the spans made so far stay for the caller
    EXPECT_TRUE(rep.saw("GK_CubicNurbFitter: zero length span - changing to 1"));
    EXPECT_TRUE(rep.saw("GK_NurbFitToFunction: GK_CubicNurbFitter() failed"));
}

struct Failing {
    Target g;
    double bad;  // the evaluator fails here
};

int failing_eval(void* user, double t, double* P, double* D)
{
    auto* f = static_cast<Failing*>(user);
    if (t == f->bad) return -1;
    f->g.f(t, P, D);
    return 0;
}

TEST(Fitter, FailuresAndRefusals)
{
    ReportCapture rep;
    const auto t = nine(0, 4);
    Failing start{{"circle", 2, 0, 4, circle}, 0.0};
    Result r;
    EXPECT_EQ(GK_NurbFitToFunction(2, failing_eval, &start, 0, t.data(), 40, 1e-3, 0, nullptr, &r.n),
              -1);
    EXPECT_TRUE(rep.saw("GK_NurbFitToFunction: function evaluator failed."));
    EXPECT_EQ(r.n.cv, nullptr);

    Failing quarter{{"circle", 2, 0, 4, circle}, t[2]};
    Result q;
    EXPECT_EQ(GK_NurbFitToFunction(2, failing_eval, &quarter, 0, t.data(), 40, 1e-3, 0, nullptr, &q.n),
              -2);
    EXPECT_TRUE(rep.saw("GK_CubicNurbFitter: evaluation function failed"));

    // A line passes the three even checks, so the odd ones are evaluated.
    Failing odd{{"line", 3, 0, 4, line}, t[3]};
    Result o;
    EXPECT_EQ(GK_NurbFitToFunction(3, failing_eval, &odd, 0, t.data(), 40, 1e-3, 0, nullptr, &o.n), -3);
    EXPECT_TRUE(rep.saw("CheckFit: eval or closest point failed"));
    EXPECT_EQ(o.n.cv_count, 4);  // the halted span is kept

    const Target g{"circle", 2, 0, 4, circle};
    void* u = const_cast<Target*>(&g);
    Result x;
    EXPECT_EQ(GK_NurbFitToFunction(2, eval_target, u, 0, t.data(), 40, -1e-3, 0, nullptr, &x.n),
              GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: !nurb || !func || !t || dim < 1 || max_it < 0 || tolerance < 0.0"));
    auto flat = t;
    flat[5] = flat[4];
    EXPECT_EQ(GK_NurbFitToFunction(2, eval_target, u, 0, flat.data(), 40, 1e-3, 0, nullptr, &x.n),
              GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: t[i-1] >= t[i]"));
    EXPECT_EQ(GK_NurbFitToFunction(2, eval_target, u, 0, t.data(), 40, 1e-3, 2, nullptr, &x.n),
              GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: check_count > 0 && !check_t"));
    EXPECT_EQ(GK_CubicNurbFitter(nullptr, 0, 4), GK_ILLEGAL_INPUT);
    GK_FIT bad{};
    EXPECT_EQ(GK_CubicNurbFitter(&bad, 0, 4), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: fit->t[j-1] >= fit->t[j]"));
}

// ------------------------------------------------------------- refitting

// A planar quintic of 12 CVs.
std::unique_ptr<Curve> quintic_curve()
{
    std::vector<double> cv;
    for (int i = 0; i < 12; ++i) cv.insert(cv.end(), {double(i), std::sin(1.3 * i) * 2.0, 0.2 * i});
    return std::make_unique<Curve>(3, 0, 6, cv, gktest::clamped_knots(6, 12));
}

// The full circle of radius 2 in nine homogeneous CVs.
std::unique_ptr<Curve> circle_curve()
{
    const double w = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> cv;
    for (int i = 0; i < 9; ++i) {
        const double wi = i % 2 ? w : 1.0;
        cv.insert(cv.end(), {2 * wi * xy[i][0], 2 * wi * xy[i][1], wi});
    }
    return std::make_unique<Curve>(2, 1, 3, cv, std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
}

// A polyline with a 120 degree turn at (2, 0): the direction turns from +x
// to (cos 120, sin 120).
std::unique_ptr<Curve> corner()
{
    const double c = std::cos(2 * kPi / 3), s = std::sin(2 * kPi / 3);
    return std::make_unique<Curve>(2, 0, 2, std::vector<double>{0, 0, 2, 0, 2 + 2 * c, 2 * s},
                                   std::vector<double>{0, 1, 2});
}

double length_of(const GK_NURB& n, double t0, double t1, int samples = 20000)
{
    double L = 0.0;
    auto prev = gktest::reference_point(n, t0);
    for (int i = 1; i <= samples; ++i) {
        const auto p = gktest::reference_point(n, t0 + (t1 - t0) * i / samples);
        L += gktest::distance(prev, p);
        prev = p;
    }
    return L;
}

TEST(Refit, CurvesStayWithinToleranceEitherWay)
{
    struct Row {
        const char* name;
        std::unique_ptr<Curve> c;
        double t0, t1, tol;
    };
    Row rows[] = {{"quintic", quintic_curve(), 0.5, 6.2, 1e-3},
                  {"quintic reversed", quintic_curve(), 6.2, 0.5, 1e-3},
                  {"circle", circle_curve(), 0.0, 4.0, 1e-4},
                  {"circle part reversed", circle_curve(), 3.5, 0.3, 1e-4}};
    for (auto& row : rows) {
        const GK_NURB& c = row.c->n;
        Result r;
        ASSERT_GE(GK_RefitNurbSegment(&c, row.t0, row.t1, row.tol, -1, 0, &r.n), 0) << row.name;
        EXPECT_EQ(r.n.order, 4);
        expect_c1_joints(r.n);
        const double a = r.n.knot[2], b = r.n.knot[r.n.cv_count - 1];
        EXPECT_EQ(a, row.t0 < row.t1 ? row.t0 : -row.t0) << row.name;
        // Runs from the point at t0 to the point at t1.
        EXPECT_LE(gktest::distance(gktest::reference_point(r.n, a), gktest::reference_point(c, row.t0)), 1e-12);
        EXPECT_LE(gktest::distance(gktest::reference_point(r.n, b), gktest::reference_point(c, row.t1)), 1e-12);
        const double lo = std::fmin(row.t0, row.t1), hi = std::fmax(row.t0, row.t1);
        EXPECT_LE(gktest::curve_distance(gktest::textbook(c), lo, hi, gktest::textbook(r.n), a, b),
                  1.02 * row.tol)
            << row.name;
    }
}

TEST(Refit, OneSpanCubicByArcLength)
{
    Curve c(2, 0, 4, {0, 0, 1, 0.2, 2, 0.2, 3, 0}, {0, 0, 0, 1, 1, 1});
    Result plain, by_length;
    ASSERT_EQ(GK_RefitNurbSegment(&c.n, 0, 1, 1e-3, -1, 0, &plain.n), 0);
    EXPECT_EQ(plain.n.cv_count, 4);  // one span suffices
    ASSERT_EQ(GK_RefitNurbSegment(&c.n, 0, 1, 1e-3, -1, 1, &by_length.n), 0);
    const double L = length_of(c.n, 0, 1);
    EXPECT_EQ(by_length.n.knot[0], 0.0);
    EXPECT_NEAR(by_length.n.knot[by_length.n.cv_count], L, 1e-4 * L);
}

TEST(Refit, ArcLengthDomainFollowsTheLength)
{
    auto q = quintic_curve();
    Result r;
    ASSERT_GE(GK_RefitNurbSegment(&q->n, 1.0, 6.0, 1e-3, -1, 1, &r.n), 0);
    const double L = length_of(q->n, 1.0, 6.0);
    ASSERT_EQ(r.n.knot[2], 0.0);
    EXPECT_NEAR(r.n.knot[r.n.cv_count - 1], L, 1e-4 * L);
    // The parameter of the result against its length so far (measured by
    // its own polyline).
    double worst = 0.0, s = 0.0;
    auto prev = gktest::reference_point(r.n, 0.0);
    const int n = 4000;
    for (int i = 1; i <= n; ++i) {
        const double u = L * i / n;
        const auto p = gktest::reference_point(r.n, std::fmin(u, r.n.knot[r.n.cv_count - 1]));
        s += gktest::distance(prev, p);
        prev = p;
        worst = std::fmax(worst, std::fabs(s - u));
    }
    // The knots follow the C1 leg rule, so the parameter only tracks the
    // length: about 6 % of it at worst on this curve.
    EXPECT_LE(worst, 0.1 * L) << "parameter strays from arc length by " << worst;
}

TEST(Refit, CornerWithCosKinkZeroGivesTwoFitsJoinedThere)
{
    auto c = corner();
    Result r;
    ASSERT_EQ(GK_RefitNurbSegment(&c->n, 0, 2, 1e-4, 0.0, 0, &r.n), 0);
    // Two straight stretches: one span each, joined at the corner knot.
    ASSERT_EQ(r.n.cv_count, 7);
    const double k = r.n.knot[3];
    EXPECT_EQ(r.n.knot[4], k);
    EXPECT_EQ(r.n.knot[5], k);
    const auto P = gktest::reference_point(r.n, k);
    EXPECT_NEAR(P[0], 2.0, 1e-12);
    EXPECT_NEAR(P[1], 0.0, 1e-12);
    const auto L = gktest::reference_derivatives(r.n, k, 1, false)[1];
    const auto R = gktest::reference_derivatives(r.n, k, 1, true)[1];
    EXPECT_NEAR((L[0] * R[0] + L[1] * R[1]) / (gktest::norm(L) * gktest::norm(R)), -0.5, 1e-9);
    // By arc length the corner sits at 2 of 4.
    Result a;
    ASSERT_EQ(GK_RefitNurbSegment(&c->n, 2, 0, 1e-4, 0.0, 1, &a.n), 0);
    EXPECT_EQ(a.n.knot[2], 0.0);
    EXPECT_NEAR(a.n.knot[a.n.cv_count - 1], 4.0, 1e-9);
    EXPECT_NEAR(a.n.knot[3], 2.0, 1e-9);
    const auto start = gktest::reference_point(a.n, 0.0);
    EXPECT_NEAR(start[0], 2 + 2 * std::cos(2 * kPi / 3), 1e-12);
    // Without kink splits one C1 cubic rounds the corner within tolerance.
    Result smooth;
    ASSERT_EQ(GK_RefitNurbSegment(&c->n, 0, 2, 1e-3, -1, 0, &smooth.n), 0);
    expect_c1_joints(smooth.n);
    EXPECT_LE(gktest::curve_distance(gktest::textbook(c->n), 0, 2, gktest::textbook(smooth.n), 0, 2),
              1.02e-3);
}

TEST(Refit, ManyKinksAreWalkedNotNested)
{
    // A zigzag of 3000 corners: one fit per stretch, joined in a loop.
    std::vector<double> cv, knot;
    const int n = 3001;
    for (int i = 0; i < n; ++i) {
        cv.insert(cv.end(), {double(i), i % 2 ? 1.0 : 0.0});
        knot.push_back(i);
    }
    Curve z(2, 0, 2, cv, knot);
    Result r;
    ASSERT_EQ(GK_RefitNurbSegment(&z.n, 0, n - 1, 1e-6, 0.5, 0, &r.n), 0);
    EXPECT_EQ(r.n.cv_count, 3 * (n - 1) + 1);
    for (int i = 0; i < n; i += 500) {
        const auto P = gktest::reference_point(r.n, i);
        EXPECT_NEAR(P[0], i, 1e-9);
        EXPECT_NEAR(P[1], i % 2 ? 1.0 : 0.0, 1e-9);
    }
}

TEST(Refit, Refusals)
{
    ReportCapture rep;
    auto q = quintic_curve();
    Result r;
    EXPECT_EQ(GK_RefitNurbSegment(&q->n, 1, 1, 1e-3, -1, 0, &r.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: !nurb || !nurbfit || t0 == t1"));
    EXPECT_EQ(GK_RefitNurbSegment(&q->n, -1, 1, 1e-3, -1, 0, &r.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_RefitNurbSegment(&q->n, 2, 7.5, 1e-3, -1, 0, &r.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: t0 < nurb->knot[nurb->order-2] || nurb->knot[nurb->cv_count-1] < t1"));
    EXPECT_EQ(GK_RefitNurbSegment(&q->n, 1, 2, -1.0, -1, 0, &r.n), -1);
    EXPECT_EQ(r.n.cv, nullptr);
}

// ------------------------------------------------------- curve families

TEST(FitFamily, PlaneAndSpaceCurveGiveAFiveDimensionalFit)
{
    auto c2 = circle_curve();
    auto c3 = quintic_curve();
    GK_NURB* both[2] = {&c2->n, &c3->n};
    const double t[4] = {0.5, 3.0, 1.0, 5.0};
    const double tol = 1e-3;
    Result r;
    ASSERT_GE(GK_NurbFitToNurbs(2, both, t, tol, 0.0, &r.n), 0);
    EXPECT_EQ(r.n.dim, 5);
    EXPECT_EQ(r.n.is_rat, 0);
    EXPECT_EQ(r.n.knot[0], 0.0);
    EXPECT_EQ(r.n.knot[r.n.cv_count + 1], 1.0);
    expect_c1_joints(r.n);
    const auto fit = gktest::textbook(r.n);
    EXPECT_LE(gktest::curve_distance(gktest::textbook(c2->n), 0.5, 3.0, gktest::part(fit, 0, 2), 0, 1),
              1.02 * tol);
    EXPECT_LE(gktest::curve_distance(gktest::textbook(c3->n), 1.0, 5.0, gktest::part(fit, 2, 3), 0, 1),
              1.02 * tol);
    // Whole domains when no pairs are given.
    Result w;
    ASSERT_GE(GK_NurbFitToNurbs(2, both, nullptr, tol, 0.0, &w.n), 0);
    const auto e = gktest::reference_point(w.n, 1.0);
    const auto end3 = gktest::reference_point(c3->n, 7.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[2 + i], end3[i], 1e-12);
}

TEST(FitFamily, PairEndingAtAKinkTakesTheIncomingTangent)
{
    // Over [0, 1] of a polyline turning at 1, the fit ends along the first
    // leg: its end is evaluated from the left.
    auto c = corner();
    GK_NURB* one[1] = {&c->n};
    const double t[2] = {0.0, 1.0};
    Result r;
    ASSERT_EQ(GK_NurbFitToNurbs(1, one, t, 1e-6, 0.0, &r.n), 0);
    EXPECT_EQ(r.n.cv_count, 4);
    EXPECT_NEAR(r.n.cv[5], 0.0, 1e-12);  // the last leg runs along +x
    EXPECT_NEAR(r.n.cv[4], 2.0 - 2.0 / 3.0, 1e-12);
}

TEST(FitFamily, AngleToleranceIsOnlyChecked)
{
    ReportCapture rep;
    auto c2 = circle_curve();
    GK_NURB* one[1] = {&c2->n};
    Result a, b, x;
    EXPECT_EQ(GK_NurbFitToNurbs(1, one, nullptr, 1e-3, -0.1, &x.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw(
        "ILLEGAL INPUT: count < 1 || !nurb || tolerance <= 0.0 || angle_tolerance < 0.0 || !nurbfit"));
    ASSERT_GE(GK_NurbFitToNurbs(1, one, nullptr, 1e-3, 45.0, &a.n), 0);
    ASSERT_GE(GK_NurbFitToNurbs(1, one, nullptr, 1e-3, 0.0, &b.n), 0);
    ASSERT_EQ(a.n.cv_count, b.n.cv_count);
    EXPECT_EQ(std::vector<double>(a.n.cv, a.n.cv + 2 * a.n.cv_count),
              std::vector<double>(b.n.cv, b.n.cv + 2 * b.n.cv_count));
    EXPECT_EQ(a.knots(), b.knots());
    const double bad[2] = {3.0, 1.0};
    EXPECT_EQ(GK_NurbFitToNurbs(1, one, bad, 1e-3, 0.0, &x.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: t[2*i] >= t[2*i+1]"));
    const double early[2] = {-1.0, 1.0}, late[2] = {1.0, 4.5};
    EXPECT_EQ(GK_NurbFitToNurbs(1, one, early, 1e-3, 0.0, &x.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: t[2*i] < s0"));
    EXPECT_EQ(GK_NurbFitToNurbs(1, one, late, 1e-3, 0.0, &x.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(rep.saw("ILLEGAL INPUT: t[2*i+1] > s1"));
}

}  // namespace

}  // namespace fitter_test

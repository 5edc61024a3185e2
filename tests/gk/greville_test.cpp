// Interpolation at given parameters.  The truth is reproduction: a curve of
// the knot vector's own space, sampled by the textbook evaluator at the
// parameters, must come back CV for CV, whatever the order, rationality,
// closure and run of CVs solved for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gk/greville.h"
#include "gk_test_util.h"

namespace greville_test {

using gktest::Curve;
using gktest::ReportCapture;

namespace {

// The average of the order - 1 knots under CV j (library knot form).
double greville(int order, const std::vector<double>& knot, int j)
{
    double s = 0.0;
    for (int i = 0; i < order - 1; ++i) s += knot[j + i];
    return s / (order - 1);
}

struct Fixture {
    int dim, is_rat, order, cv_count;
    std::vector<double> cv, knot;
};

// A random curve: clamped knots with uneven spacing, or periodic knots
// (spacings repeating with the period) with wrapped CVs.
Fixture make_curve(std::mt19937& rng, int dim, int is_rat, int order, int cv_count, bool periodic)
{
    std::uniform_real_distribution<double> U(-2.0, 2.0), step(0.3, 1.7), weight(0.5, 2.0);
    Fixture f{dim, is_rat, order, cv_count, {}, {}};
    const int nk = order + cv_count - 2;
    if (periodic) {
        const int d = cv_count - order + 1;
        std::vector<double> delta(d);
        for (double& x : delta) x = step(rng);
        f.knot.push_back(0.0);
        for (int i = 1; i < nk; ++i) f.knot.push_back(f.knot.back() + delta[(i - 1) % d]);
    } else {
        for (int i = 0; i < order - 1; ++i) f.knot.push_back(0.0);
        for (int i = 0; i < cv_count - order; ++i) f.knot.push_back(f.knot.back() + step(rng));
        const double end = f.knot.back() + step(rng);
        for (int i = 0; i < order - 1; ++i) f.knot.push_back(end);
    }
    const int cvdim = dim + is_rat;
    for (int j = 0; j < cv_count; ++j) {
        const double w = is_rat ? weight(rng) : 1.0;
        for (int c = 0; c < dim; ++c) f.cv.push_back(w * U(rng));
        if (is_rat) f.cv.push_back(w);
    }
    if (periodic) {
        const int d = cv_count - order + 1;
        for (int j = d; j < cv_count; ++j)
            for (int c = 0; c < cvdim; ++c) f.cv[j * cvdim + c] = f.cv[(j - d) * cvdim + c];
    }
    return f;
}

// Replaces CVs cv0..cv1 by the curve's Euclidean values at their
// parameters (weights kept), as a caller hands them in.
std::vector<double> data_cvs(const Fixture& f, int cv0, int cv1, const std::vector<double>& params)
{
    Curve c(f.dim, f.is_rat, f.order, f.cv, f.knot);
    std::vector<double> cv = f.cv;
    const int cvdim = f.dim + f.is_rat;
    for (int j = cv0; j <= cv1; ++j) {
        const auto p = gktest::reference_point(c.n, params[j - cv0]);
        for (int k = 0; k < f.dim; ++k) cv[j * cvdim + k] = p[k];
    }
    return cv;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::fmax(m, std::fabs(a[i] - b[i]));
    return m;
}

}  // namespace

// Open curves: every order, plain and rational, all CVs or an inner run
// (the fixed CVs enter only the right-hand sides; the parameters are read
// from the start of the array).
TEST(GkGrevilleInterpolate, ReproducesOpenCurves)
{
    std::mt19937 rng(7);
    struct Case {
        int dim, is_rat, order, cv_count, cv0, cv1;
    } cases[] = {
        {3, 0, 4, 4, 0, 3},  {3, 0, 4, 12, 0, 11}, {2, 1, 4, 9, 0, 8},     {3, 0, 2, 6, 0, 5},
        {1, 0, 3, 7, 0, 6},  {3, 1, 5, 11, 0, 10}, {2, 0, 6, 13, 2, 9},    {3, 1, 4, 10, 3, 6},
        {3, 0, 4, 10, 9, 9}, {2, 0, 7, 7, 0, 6},   {3, 0, 4, 600, 0, 599},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + " " + std::to_string(c.cv_count) + " rat " +
                     std::to_string(c.is_rat) + " run " + std::to_string(c.cv0) + ".." +
                     std::to_string(c.cv1));
        const Fixture f = make_curve(rng, c.dim, c.is_rat, c.order, c.cv_count, false);
        std::vector<double> gt;
        for (int j = c.cv0; j <= c.cv1; ++j) gt.push_back(greville(c.order, f.knot, j));
        auto cv = data_cvs(f, c.cv0, c.cv1, gt);
        ASSERT_EQ(GK_GrevilleInterpolate(c.dim, c.is_rat, c.order, c.cv_count, cv.data(),
                                         f.knot.data(), 0, c.cv0, c.cv1, gt.data()),
                  GK_SUCCESS);
        EXPECT_LT(max_diff(cv, f.cv), 1e-10);
    }
}

// Periodic curves: the run is one period starting at cv0 (parameters
// indexed by CV), the wrapped CVs are copied after the solve, and a
// rational curve's wrapped weights are made consistent first.
TEST(GkGrevilleInterpolate, ReproducesPeriodicCurves)
{
    std::mt19937 rng(11);
    struct Case {
        int dim, is_rat, order, cv_count;
    } cases[] = {{3, 0, 4, 10}, {2, 1, 4, 9}, {3, 0, 2, 6},  {2, 0, 3, 8},
                 {3, 1, 5, 12}, {1, 0, 4, 7}, {3, 0, 4, 403}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + " " + std::to_string(c.cv_count) + " rat " +
                     std::to_string(c.is_rat));
        const Fixture f = make_curve(rng, c.dim, c.is_rat, c.order, c.cv_count, true);
        const double t0 = f.knot[c.order - 2];
        int cv0 = 0;
        while (greville(c.order, f.knot, cv0) < t0) ++cv0;
        ASSERT_LE(cv0, c.order - 2);
        const int cv1 = cv0 + c.cv_count - c.order;
        std::vector<double> gt(c.cv_count, -1e300);  // read by CV index
        std::vector<double> run;
        for (int j = cv0; j <= cv1; ++j) run.push_back(gt[j] = greville(c.order, f.knot, j));
        ASSERT_LE(gt[cv1], f.knot[c.cv_count - 1]);
        auto cv = data_cvs(f, cv0, cv1, run);
        // The wrapped CVs are outputs: spoil them, weights included.
        const int cvdim = c.dim + c.is_rat;
        for (int j = 0; j < c.cv_count; ++j)
            if (j < cv0 || j > cv1)
                for (int k = 0; k < cvdim; ++k) cv[j * cvdim + k] = 1e3 + k;
        ASSERT_EQ(GK_GrevilleInterpolate(c.dim, c.is_rat, c.order, c.cv_count, cv.data(),
                                         f.knot.data(), 1, cv0, cv1, gt.data()),
                  GK_SUCCESS);
        EXPECT_LT(max_diff(cv, f.cv), 1e-10);
    }
}

TEST(GkGrevilleInterpolate, FailureCodes)
{
    const std::vector<double> k8 = gktest::clamped_knots(4, 8);  // domain [0, 5]
    std::vector<double> cv8(16, 1.0);
    // A parameter in the last span, which does not touch CV 0.
    const double far[1] = {4.5};
    EXPECT_EQ(GK_GrevilleInterpolate(2, 0, 4, 8, cv8.data(), k8.data(), 0, 0, 0, far), -2);
    // Outside the domain.
    const double out[1] = {5.5};
    EXPECT_EQ(GK_GrevilleInterpolate(2, 0, 4, 8, cv8.data(), k8.data(), 0, 7, 7, out), -1);
    const double nan[1] = {NAN};
    EXPECT_EQ(GK_GrevilleInterpolate(2, 0, 4, 8, cv8.data(), k8.data(), 0, 7, 7, nan), -1);
    // A zero weight function: weights 1 and -1 of a line meet zero midway.
    std::vector<double> line{0, 1, 0, -1};  // dim 1, rational
    const std::vector<double> k2{0, 1};
    const double mid[1] = {0.5};
    EXPECT_EQ(GK_GrevilleInterpolate(1, 1, 2, 2, line.data(), k2.data(), 0, 0, 0, mid), -4);
    // Two equal parameters: two equal rows.
    std::vector<double> gt{0, 0.5, 0.5, 1.5, 2.5, 3.5, 4.5, 5};
    std::vector<double> cv = cv8;
    EXPECT_EQ(GK_GrevilleInterpolate(2, 0, 4, 8, cv.data(), k8.data(), 0, 0, 7, gt.data()), -3);

    ReportCapture cap;
    const std::vector<double> kp{-2, -1, 0, 1, 2, 3, 4, 5, 6};  // periodic, order 4, 7 CVs, [0, 4]
    std::vector<double> cvp(7, 0.0);
    std::vector<double> gp{0, 0, 1, 2, 3, 4, 4};
    const std::vector<double> before{0, 0, -0.5, 1, 2, 3, 4}, after{0, 0, 1, 2, 3, 4.5, 4},
        both_ends{0, 1, 2, 4, 0, 0, 0};
    struct Case {
        int dim, is_rat, order, cv_count, periodic, cv0, cv1;
        const double *knot, *gt;
        double* cv;
        const char* text;
    } cases[] = {
        {2, 0, 1, 8, 0, 0, 7, k8.data(), gt.data(), cv8.data(),
         "ILLEGAL INPUT: order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1"},
        {2, 2, 4, 8, 0, 0, 7, k8.data(), gt.data(), cv8.data(),
         "ILLEGAL INPUT: order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1"},
        {2, 0, 4, 3, 0, 0, 2, k8.data(), gt.data(), cv8.data(),
         "ILLEGAL INPUT: order < 2 || cv_count < order || dim < 1 || is_rat < 0 || is_rat > 1"},
        {2, 0, 4, 8, 0, 0, 7, nullptr, gt.data(), cv8.data(), "ILLEGAL INPUT: !knot || !cv || !gt"},
        {2, 0, 4, 8, 0, 0, 7, k8.data(), nullptr, cv8.data(), "ILLEGAL INPUT: !knot || !cv || !gt"},
        {2, 0, 33, 40, 0, 0, 7, k8.data(), gt.data(), cv8.data(),
         "ILLEGAL INPUT: order > GK_MAX_ORDER"},
        {2, 0, 4, 8, 0, 3, 2, k8.data(), gt.data(), cv8.data(),
         "ILLEGAL INPUT: cv0 < 0 || cv1 < cv0 || cv1 > cv_count-1"},
        {2, 0, 4, 8, 0, 0, 8, k8.data(), gt.data(), cv8.data(),
         "ILLEGAL INPUT: cv0 < 0 || cv1 < cv0 || cv1 > cv_count-1"},
        {1, 0, 4, 7, 1, 3, 6, kp.data(), gp.data(), cvp.data(),
         "ILLEGAL INPUT: cv0 < 0 || cv0 > order-2 || cv1 != cv0+cv_count-order"},
        {1, 0, 4, 7, 1, 1, 5, kp.data(), gp.data(), cvp.data(),
         "ILLEGAL INPUT: cv0 < 0 || cv0 > order-2 || cv1 != cv0+cv_count-order"},
        // The domain is [0, 4].
        {1, 0, 4, 7, 1, 2, 5, kp.data(), before.data(), cvp.data(),
         "ILLEGAL INPUT: gt[cv0] < knot[order-2]"},
        {1, 0, 4, 7, 1, 2, 5, kp.data(), after.data(), cvp.data(),
         "ILLEGAL INPUT: gt[cv1] > knot[cv_count-1]"},
        // A periodic curve cannot be fitted at both domain ends.
        {1, 0, 4, 7, 1, 0, 3, kp.data(), both_ends.data(), cvp.data(),
         "ILLEGAL INPUT: gt[cv0] == knot[order-2] && gt[cv1] == knot[cv_count-1]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GK_GrevilleInterpolate(c.dim, c.is_rat, c.order, c.cv_count, c.cv, c.knot,
                                         c.periodic, c.cv0, c.cv1, c.gt),
                  GK_ILLEGAL_INPUT)
            << c.text;
        EXPECT_TRUE(cap.saw(c.text)) << c.text;
    }
}

}  // namespace greville_test

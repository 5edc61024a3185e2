// Cubic interpolation through points.  The truths: the textbook B-spline
// evaluator of gk_test_util.h (the curve must pass through every data
// point at its parameter), the end-slot formulas written out again here
// from their geometric definitions, chord lengths summed here, and the
// seam continuity of periodic curves measured from both sides.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/interp.h"
#include "gk_test_util.h"

namespace interp_test {

using gktest::Curve;
using gktest::ReportCapture;

namespace {

using Pts = std::vector<std::vector<double>>;

struct PointSet {
    const char* name;
    Pts pts;
};

std::vector<PointSet> point_sets()
{
    return {
        {"two", {{0, 0}, {3, 1}}},
        {"three", {{0, 0}, {1, 2}, {4, 1}}},
        {"four3d", {{0, 0, 0}, {1, 1, 0.5}, {2, 0.5, 1}, {4, 0, 0.2}}},
        {"wavy7", {{0, 0}, {0.5, 1}, {2, 1.3}, {2.2, 0.1}, {4, -0.5}, {7, 0.3}, {7.5, 2}}},
        {"scalar5", {{1}, {3}, {2}, {-1}, {0.5}}},
        {"circle12",
         [] {
             Pts p;
             for (int i = 0; i < 12; ++i) {
                 const double a = 2.0 * M_PI * i / 12.0 + 0.05 * std::sin(3.0 * i);
                 p.push_back({std::cos(a) * (1.0 + 0.1 * i), std::sin(a), 0.1 * i});
             }
             return p;
         }()},
    };
}

double scale_of(const Pts& p)
{
    double s = 1.0;
    for (const auto& q : p)
        for (double v : q) s = std::fmax(s, std::fabs(v));
    return s;
}

std::vector<double> flat(const Pts& p)
{
    std::vector<double> f;
    for (const auto& q : p) f.insert(f.end(), q.begin(), q.end());
    return f;
}

double distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

std::vector<double> cv_of(const GK_NURB& n, int i)
{
    return std::vector<double>(n.cv + i * n.dim, n.cv + (i + 1) * n.dim);
}

// The end slot by its definition.  D: the data from the end inward, u
// their parameters increasing inward, n the CV count.
std::vector<double> expected_slot(int method, bool at_end, const Pts& D,
                                  const std::vector<double>& u, const std::vector<double>& V, int n)
{
    const size_t dim = D[0].size();
    if (n == 4 && method <= 2) method = 1;
    if (n == 5 && method == 2) method = 0;
    const auto& E = D[0];
    std::vector<double> S(dim);
    const double sg = at_end ? -1.0 : 1.0;
    if (method == 2) {
        const double b1 = (u[1] - u[0]) / (u[3] - u[0]), b2 = (u[2] - u[0]) / (u[3] - u[0]);
        // The cubic Bezier E, X1, X2, D3 through D1 at b1 and D2 at b2:
        // eliminate X2 from the two equations.
        const double p1 = 3 * b1 * (1 - b1) * (1 - b1), q1 = 3 * b1 * b1 * (1 - b1);
        const double p2 = 3 * b2 * (1 - b2) * (1 - b2), q2 = 3 * b2 * b2 * (1 - b2);
        const double det = p1 * q2 - p2 * q1;
        if (u[3] != u[0] && std::fabs(det) > 1e-150) {
            for (size_t c = 0; c < dim; ++c) {
                const double r1 = D[1][c] - std::pow(1 - b1, 3) * E[c] - std::pow(b1, 3) * D[3][c];
                const double r2 = D[2][c] - std::pow(1 - b2, 3) * E[c] - std::pow(b2, 3) * D[3][c];
                const double X1 = (r1 - q1 / q2 * r2) / (p1 - q1 / q2 * p2);
                S[c] = (1 - b1) * E[c] + b1 * X1;
            }
            return S;
        }
        method = 0;
    }
    if (method == 0) {
        const double s = (u[1] - u[0]) / (u[2] - u[0]);
        if (u[2] != u[0] && std::fabs(s * (1 - s)) > 2.220446049250313e-16) {
            for (size_t c = 0; c < dim; ++c) {
                // B(s) = (1-s)^2 E + 2s(1-s) M + s^2 D2 = D1.
                const double M =
                    (D[1][c] - (1 - s) * (1 - s) * E[c] - s * s * D[2][c]) / (2 * s * (1 - s));
                S[c] = (1 - s) * E[c] + s * M;
            }
            return S;
        }
        method = 1;
    }
    const double L = distance(E, D[1]);
    double h = u[1] - u[0];
    if (h <= 0) h = L;
    for (size_t c = 0; c < dim; ++c) {
        switch (method) {
        case 1: S[c] = E[c] + (D[1][c] - E[c]) / 3.0; break;
        case 3: S[c] = E[c] + sg * L / 3.0 * V[c]; break;
        case 4: S[c] = h == 0 ? E[c] : E[c] + sg * V[c] / (3.0 * h); break;
        case 5: S[c] = E[c] + V[c]; break;
        case 6: S[c] = E[c] - V[c]; break;
        case 7: S[c] = V[c]; break;
        }
    }
    return S;
}

// Parameters by summing |dQ|^e here (e = 0: uniform).
std::vector<double> summed_parameters(const Pts& p, bool closed, double e)
{
    std::vector<double> u{0.0};
    const size_t m = p.size();
    for (size_t i = 1; i < m + (closed ? 1 : 0); ++i) {
        const double d = distance(p[i - 1], p[i % m]);
        u.push_back(u.back() + (e == 0.0 ? 1.0 : std::pow(d, e)));
    }
    return u;
}

struct Fit {
    int rc;
    Curve c;
};

void interpolate(const Pts& p, int closed, double bias, int m0, int m1, const double* given,
                 std::vector<double>& V0, std::vector<double>& V1, Fit& out)
{
    auto f = flat(p);
    GK_CURVE_INTERP_INPUT in{};
    in.knot_bias = bias;
    in.aPoint = f.data();
    in.dim = static_cast<int>(p[0].size());
    in.count = static_cast<int>(p.size());
    in.is_closed = closed;
    in.method[0] = m0;
    in.method[1] = m1;
    in.aEndVector[0] = V0.data();
    in.aEndVector[1] = V1.data();
    if (given) {
        const int n = in.count + (closed ? 3 : 2);
        in.aKnot = static_cast<double*>(std::malloc((n + 2) * sizeof(double)));
        std::memcpy(in.aKnot + 2, given, (in.count + (closed ? 1 : 0)) * sizeof(double));
        in.bKnotsAreSet = 1;
    }
    out.rc = GK_InterpolatePointsToNurb(&in, &out.c.n);
    EXPECT_EQ(in.aKnot, nullptr);
}

}  // namespace

// Every layout, end method and spacing over the point sets: the curve
// passes through the data at its parameters, the parameters are the
// summed powers of the chords, the end slots are the formulas', periodic
// curves repeat three CVs and are C2 across the seam.
TEST(GkInterpolation, ThroughPointsForEveryLayoutMethodAndSpacing)
{
    const double biases[] = {0.0, 0.5, 1.0, -1.0};
    for (const auto& set : point_sets()) {
        const Pts& p = set.pts;
        const int m = static_cast<int>(p.size());
        const int dim = static_cast<int>(p[0].size());
        const double tol = 1e-12 * scale_of(p);
        for (int closed = 0; closed <= 2; ++closed) {
            if (closed && m < 3) continue;
            for (int spacing = 0; spacing < 5; ++spacing) {
                for (int m0 = 0; m0 <= 7; ++m0) {
                    for (int m1 = 0; m1 <= 7; ++m1) {
                        if (closed == 2 && (m0 || m1)) continue;
                        SCOPED_TRACE(std::string(set.name) + " closed " + std::to_string(closed) +
                                     " spacing " + std::to_string(spacing) + " methods " +
                                     std::to_string(m0) + "," + std::to_string(m1));
                        std::vector<double> V0(dim), V1(dim);
                        for (int c = 0; c < dim; ++c) {
                            V0[c] = 0.3 + 0.2 * c;
                            V1[c] = -0.4 + 0.1 * c;
                        }
                        // Given parameters: uneven steps of their own.
                        std::vector<double> given;
                        for (int i = 0; i <= m; ++i) given.push_back(i + 0.3 * std::sin(1.0 * i));
                        const double e = spacing < 4 ? 1.0 - biases[spacing] : 0.0;
                        Fit r;
                        interpolate(p, closed, spacing < 4 ? biases[spacing] : 0.0, m0, m1,
                                    spacing == 4 ? given.data() : nullptr, V0, V1, r);
                        ASSERT_EQ(r.rc, GK_SUCCESS);
                        const GK_NURB& c = r.c.n;
                        const int n = m + (closed ? 3 : 2);
                        ASSERT_EQ(c.cv_count, n);
                        ASSERT_EQ(c.order, 4);
                        ASSERT_EQ(c.is_rat, 0);
                        ASSERT_EQ(c.dim, dim);
                        // The data parameters.
                        std::vector<double> u =
                            spacing == 4 ? given : summed_parameters(p, closed != 0, e);
                        u.resize(m + (closed ? 1 : 0));
                        for (size_t k = 0; k < u.size(); ++k)
                            EXPECT_NEAR(c.knot[2 + k], u[k], 1e-12 * std::fabs(u.back()));
                        // Through every data point.
                        for (int k = 0; k < m; ++k)
                            EXPECT_LT(distance(gktest::reference_point(c, c.knot[2 + k]), p[k]),
                                      tol)
                                << "point " << k;
                        if (closed == 2) {
                            for (int j = 0; j < 3; ++j)
                                EXPECT_LT(distance(cv_of(c, j), cv_of(c, n - 3 + j)), tol);
                            const auto a = gktest::reference_derivatives(c, r.c.t0(), 2, true);
                            const auto b = gktest::reference_derivatives(c, r.c.t1(), 2, false);
                            for (int k = 0; k <= 2; ++k)
                                EXPECT_LT(distance(a[k], b[k]), 1e-9 * (1 + gktest::norm(a[k])))
                                    << "derivative " << k;
                            continue;
                        }
                        // Clamped ends and the end slots.
                        EXPECT_EQ(c.knot[0], c.knot[2]);
                        EXPECT_EQ(c.knot[n + 1], c.knot[n - 1]);
                        if (closed) {
                            EXPECT_LT(distance(gktest::reference_point(c, r.c.t1(), false), p[0]),
                                      tol);
                        }
                        Pts D = p;
                        if (closed) D.push_back(p[0]);
                        std::vector<double> uu(c.knot + 2, c.knot + 2 + D.size());
                        Pts Dr(D.rbegin(), D.rend());
                        std::vector<double> ur;
                        for (auto it = uu.rbegin(); it != uu.rend(); ++it) ur.push_back(-*it);
                        while (D.size() < 4) {
                            D.push_back(D.back());
                            Dr.push_back(Dr.back());
                            uu.push_back(uu.back());
                            ur.push_back(ur.back());
                        }
                        EXPECT_LT(distance(cv_of(c, 1), expected_slot(m0, false, D, uu, V0, n)),
                                  tol);
                        EXPECT_LT(distance(cv_of(c, n - 2), expected_slot(m1, true, Dr, ur, V1, n)),
                                  tol);
                    }
                }
            }
        }
    }
}

// The two cases where no solve runs or the smallest one does.
TEST(GkInterpolation, ShortDataDemotesTheEndMethods)
{
    std::vector<double> none;
    for (int method = 0; method <= 2; ++method) {
        // Two points: the straight segment with its inner CVs at the thirds.
        Fit r;
        interpolate({{0, 0}, {3, 6}}, 0, 0.0, method, method, nullptr, none, none, r);
        ASSERT_EQ(r.rc, GK_SUCCESS);
        EXPECT_NEAR(r.c.n.cv[2], 1.0, 1e-15);
        EXPECT_NEAR(r.c.n.cv[3], 2.0, 1e-15);
        EXPECT_NEAR(r.c.n.cv[4], 2.0, 1e-15);
        EXPECT_NEAR(r.c.n.cv[5], 4.0, 1e-15);
    }
    // Three points: method 2 behaves as method 0.
    const Pts p{{0, 0}, {1, 2}, {4, 1}};
    Fit a, b;
    interpolate(p, 0, 0.0, 2, 2, nullptr, none, none, a);
    interpolate(p, 0, 0.0, 0, 0, nullptr, none, none, b);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(a.c.cvs(), b.c.cvs());
}

// The parameter rule's examples: uniform below the threshold even when
// negative, |e| held to 32, reciprocal steps for negative exponents, and a
// zero largest section distance counting as 1.
TEST(GkInterpolation, ParameterRule)
{
    const std::vector<double> pts{0, 0, 2, 0, 2, 3, 2, 3.5};  // chords 2, 3, 0.5
    struct Case {
        double e;
        int closed;
        std::vector<double> want;
    } cases[] = {
        {1.0, 0, {0, 2, 5, 5.5}},
        {0.5,
         0,
         {0, std::sqrt(2.0), std::sqrt(2.0) + std::sqrt(3.0),
          std::sqrt(2.0) + std::sqrt(3.0) + std::sqrt(0.5)}},
        {2.0, 0, {0, 4, 13, 13.25}},
        {-1.0, 0, {0, 0.5, 0.5 + 1.0 / 3, 0.5 + 1.0 / 3 + 2}},
        {-1e-9, 0, {0, 1, 2, 3}},
        {1e-9, 1, {0, 1, 2, 3, 4}},
        {100.0,
         0,
         {0, std::pow(2.0, 32), std::pow(2.0, 32) + std::pow(3.0, 32),
          std::pow(2.0, 32) + std::pow(3.0, 32) + std::pow(0.5, 32)}},
        {0.01,
         0,
         {0, std::pow(2.0, 0.125), std::pow(2.0, 0.125) + std::pow(3.0, 0.125),
          std::pow(2.0, 0.125) + std::pow(3.0, 0.125) + std::pow(0.5, 0.125)}},
        {1.0, 1, {0, 2, 5, 5.5, 5.5 + std::hypot(2.0, 3.5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.e);
        std::vector<double> got(c.want.size(), -1.0);
        ASSERT_EQ(GK_GetPointParameters(4, 2, 0, pts.data(), c.e, c.closed, got.data()),
                  GK_SUCCESS);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-13 * std::fabs(c.want.back()));
    }
    // Rational points are measured at their Euclidean positions; a zero
    // weight counts as 1.
    const std::vector<double> rat{0, 0, 1, 4, 0, 2, 6, 8, 0};  // (0,0), (2,0), (6,8) weight 0 -> 1
    std::vector<double> got(3);
    ASSERT_EQ(GK_GetPointParameters(3, 2, 1, rat.data(), 1.0, 0, got.data()), GK_SUCCESS);
    EXPECT_DOUBLE_EQ(got[1], 2.0);
    EXPECT_DOUBLE_EQ(got[2], 2.0 + std::hypot(4.0, 8.0));

    // Sections: the largest CV distance; coincident sections step by 1.
    Curve s0(2, 0, 2, {0, 0, 1, 0}, {0, 1});
    Curve s1(2, 0, 2, {0, 0, 1, 0}, {0, 1});
    Curve s2(2, 0, 2, {0, 3, 1, 4}, {0, 1});  // distances 3 and 4: 4 is the largest
    GK_NURB* secs[] = {&s0.n, &s1.n, &s2.n};
    std::vector<double> sp(4);
    ASSERT_EQ(GK_GetLoftParameters(3, secs, 1.0, 1, sp.data()), GK_SUCCESS);
    EXPECT_DOUBLE_EQ(sp[1], 1.0);
    EXPECT_DOUBLE_EQ(sp[2], 1.0 + 4.0);
    EXPECT_DOUBLE_EQ(sp[3], 5.0 + 4.0);

    ReportCapture cap;
    EXPECT_EQ(GK_GetPointParameters(0, 2, 0, pts.data(), 1.0, 0, got.data()), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: count < 1 || !aKnot"));
    EXPECT_EQ(GK_GetPointParameters(2, 2, 0, nullptr, 0.0, 0, got.data()), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: dim < 1 || !pPoints"));
    EXPECT_EQ(GK_GetPointParameters(1, 2, 0, pts.data(), 1.0, 0, got.data()), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: count == 1"));
    EXPECT_EQ(GK_GetLoftParameters(2, nullptr, 1.0, 0, got.data()), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !apNurb"));
}

// Method 4 divides its vector by 3h (so it is a derivative only when
// h = 1), falling back to the first chord and then to the end point.
TEST(GkInterpolation, EndConditionFourDividesByThreeH)
{
    struct Case {
        std::vector<double> knot;  // n + 2 = 7 knots, data from index 2
        std::vector<double> cv;    // 5 CVs of one coordinate
        double want_start, want_end;
    } cases[] = {
        // h = 2 at the start, 0.5 at the end: E + V/6, E - V/1.5.
        {{0, 0, 0, 2, 2.5, 2.5, 2.5}, {1, 0, 4, 0, 7}, 1 + 3.0 / 6.0, 7 - 3.0 / 1.5},
        // Zero spans: h becomes the distance to the next data point (3).
        {{0, 0, 0, 0, 0, 0, 0}, {1, 0, 4, 0, 7}, 1 + 3.0 / 9.0, 7 - 3.0 / 9.0},
        // Zero spans and coincident data: S = E.
        {{0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, 1, 1},
    };
    const double V = 3.0;
    for (const auto& c : cases) {
        auto cv = c.cv;
        ASSERT_EQ(GK_SetInterpolationEndCondition(0, 4, &V, 1, 5, cv.data(), c.knot.data()), 0);
        ASSERT_EQ(GK_SetInterpolationEndCondition(1, 4, &V, 1, 5, cv.data(), c.knot.data()), 0);
        EXPECT_DOUBLE_EQ(cv[1], c.want_start);
        EXPECT_DOUBLE_EQ(cv[3], c.want_end);
    }
}

TEST(GkInterpolation, EndConditionChecks)
{
    ReportCapture cap;
    std::vector<double> cv(12, 0.0), knot(8, 0.0);
    const double V[2] = {1, 1};
    struct Case {
        int side, method;
        const double* vec;
        int cvdim, n;
        const char* text;
    } cases[] = {
        {0, 0, nullptr, 2, 3, "ILLEGAL INPUT: cv_count < 4 || cvdim < 1 || !pCV || !aKnot"},
        {0, 0, nullptr, 0, 6, "ILLEGAL INPUT: cv_count < 4 || cvdim < 1 || !pCV || !aKnot"},
        {0, 8, V, 2, 6, "ILLEGAL INPUT: method < 0 || method > 7 || (method >= 3 && !aEndVector)"},
        {1, -1, V, 2, 6, "ILLEGAL INPUT: method < 0 || method > 7 || (method >= 3 && !aEndVector)"},
        {1, 3, nullptr, 2, 6,
         "ILLEGAL INPUT: method < 0 || method > 7 || (method >= 3 && !aEndVector)"},
        {2, 5, V, 2, 6, "ILLEGAL INPUT: method >= 3 && bDoStart && bDoEnd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GK_SetInterpolationEndCondition(c.side, c.method, c.vec, c.cvdim, c.n, cv.data(),
                                                  knot.data()),
                  GK_ILLEGAL_INPUT);
        EXPECT_TRUE(cap.saw(c.text)) << c.text;
    }
    // Both ends at once with a data method.
    std::vector<double> line{0, 0, 9, 9, 3, 3, 6, 6, 9, 9, 9, 9};  // 6 CVs of 2
    std::vector<double> k{0, 0, 0, 1, 2, 3, 3, 3};
    ASSERT_EQ(GK_SetInterpolationEndCondition(2, 1, nullptr, 2, 6, line.data(), k.data()), 0);
    EXPECT_DOUBLE_EQ(line[2], 1.0);
    EXPECT_DOUBLE_EQ(line[8], 8.0);
}

// Record checks, and an end method that fails the whole interpolation.
TEST(GkInterpolation, RecordChecks)
{
    ReportCapture cap;
    std::vector<double> pts{0, 0, 1, 1, 2, 0};
    auto base = [&] {
        GK_CURVE_INTERP_INPUT in{};
        in.aPoint = pts.data();
        in.dim = 2;
        in.count = 3;
        return in;
    };
    GK_NURB out;
    std::memset(&out, 0x5a, sizeof out);
    GK_CURVE_INTERP_INPUT in = base();
    EXPECT_EQ(GK_InterpolatePointsToNurb(&in, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pNurb"));
    EXPECT_EQ(GK_InterpolatePointsToNurb(nullptr, &out), GK_ILLEGAL_INPUT);
    EXPECT_EQ(out.cv, nullptr);  // cleared first
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pInput"));
    struct Case {
        void (*edit)(GK_CURVE_INTERP_INPUT&);
        const char* text;
    } cases[] = {
        {[](GK_CURVE_INTERP_INPUT& i) { i.dim = 0; },
         "ILLEGAL INPUT: dim < 1 || count < 2 || !aPoint || is_closed < 0 || is_closed > 2"},
        {[](GK_CURVE_INTERP_INPUT& i) { i.count = 1; },
         "ILLEGAL INPUT: dim < 1 || count < 2 || !aPoint || is_closed < 0 || is_closed > 2"},
        {[](GK_CURVE_INTERP_INPUT& i) { i.is_closed = 3; },
         "ILLEGAL INPUT: dim < 1 || count < 2 || !aPoint || is_closed < 0 || is_closed > 2"},
        {[](GK_CURVE_INTERP_INPUT& i) { i.bKnotsAreSet = 1; },
         "ILLEGAL INPUT: pInput->bKnotsAreSet && !pInput->aKnot"},
        {[](GK_CURVE_INTERP_INPUT& i) { i.is_closed = 1, i.count = 2; },
         "ILLEGAL INPUT: is_closed && count < 3"},
        {[](GK_CURVE_INTERP_INPUT& i) { i.method[0] = 8; },
         "ILLEGAL INPUT: method < 0 || method > 7 || (method >= 3 && !aEndVector)"},
        {[](GK_CURVE_INTERP_INPUT& i) { i.method[1] = 3; },
         "ILLEGAL INPUT: method < 0 || method > 7 || (method >= 3 && !aEndVector)"},
    };
    for (const auto& c : cases) {
        GK_CURVE_INTERP_INPUT r = base();
        c.edit(r);
        Curve got;
        EXPECT_EQ(GK_InterpolatePointsToNurb(&r, &got.n), GK_ILLEGAL_INPUT) << c.text;
        EXPECT_TRUE(cap.saw(c.text)) << c.text;
    }
}

// Caller arrays pass to the result: the record's fields become null and
// the output holds exactly those arrays.
TEST(GkInterpolation, RecordArraysPassToTheResult)
{
    std::vector<double> pts{0, 0, 1, 1, 2, 0, 3, 2};
    GK_CURVE_INTERP_INPUT in{};
    in.aPoint = pts.data();
    in.dim = 2;
    in.count = 4;
    in.knot_bias = 1.0;
    double* cv = static_cast<double*>(std::malloc(12 * sizeof(double)));
    double* knot = static_cast<double*>(std::malloc(8 * sizeof(double)));
    in.aCV = cv;
    in.aKnot = knot;
    Curve got;
    ASSERT_EQ(GK_InterpolatePointsToNurb(&in, &got.n), GK_SUCCESS);
    EXPECT_EQ(in.aCV, nullptr);
    EXPECT_EQ(in.aKnot, nullptr);
    EXPECT_EQ(got.n.cv, cv);
    EXPECT_EQ(got.n.knot, knot);
    EXPECT_EQ(got.knots(), (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));
}

// Repeated points would give equal parameters and a singular system: they
// are dropped before the parameters are computed, as is a closing point
// equal to the first; with given parameters nothing is dropped.
TEST(GkInterpolation, RepeatedPointsAreDropped)
{
    struct Case {
        Pts pts;
        int closed;
        Pts kept;  // empty: refused
    } cases[] = {
        {{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {3, 0}}, 0, {{0, 0}, {1, 1}, {3, 0}}},
        {{{0, 0}, {1, 1}, {3, 0}, {2, -1}, {0, 0}}, 1, {{0, 0}, {1, 1}, {3, 0}, {2, -1}}},
        {{{0, 0}, {1, 1}, {1, 1}, {3, 0}, {0, 0}, {0, 0}}, 2, {{0, 0}, {1, 1}, {3, 0}}},
        {{{0, 0}, {0, 0}, {0, 0}}, 0, {}},
        {{{0, 0}, {1, 1}, {0, 0}}, 1, {}},
    };
    std::vector<double> none;
    for (const auto& c : cases) {
        Fit r;
        interpolate(c.pts, c.closed, 0.0, 0, 0, nullptr, none, none, r);
        if (c.kept.empty()) {
            EXPECT_EQ(r.rc, GK_ILLEGAL_INPUT);
            continue;
        }
        ASSERT_EQ(r.rc, GK_SUCCESS);
        Fit want;
        interpolate(c.kept, c.closed, 0.0, 0, 0, nullptr, none, none, want);
        ASSERT_EQ(want.rc, GK_SUCCESS);
        EXPECT_EQ(r.c.knots(), want.c.knots());
        EXPECT_EQ(r.c.cvs(), want.c.cvs());
    }
    // Given parameters: the caller's, so nothing is dropped; equal data
    // parameters make the system singular and that is reported, never a
    // curve of non-finite CVs.
    const Pts p{{0, 0}, {1, 1}, {1, 1}, {3, 0}, {4, 1}};
    const double given[] = {0, 1, 1, 2, 3};
    Fit r;
    interpolate(p, 0, 0.0, 0, 0, given, none, none, r);
    EXPECT_EQ(r.rc, -2);
    EXPECT_EQ(r.c.n.cv_count, 7);  // the arrays stay for the caller
}

// The solves on their own: a zero pivot is -2 with the data left as it
// was; bad arguments are -1.
TEST(GkInterpolation, SolverFailures)
{
    // n = 5 with a repeated data parameter: the single row has no solution.
    std::vector<double> k5{0, 0, 0, 1, 1, 1, 1};
    std::vector<double> cv5{0, 1, 2, 3, 4};
    EXPECT_EQ(GK_SolveOpenCubicInterpolant(1, 5, k5.data(), cv5.data()), -2);
    EXPECT_EQ(cv5, (std::vector<double>{0, 1, 2, 3, 4}));
    std::vector<double> k7{0, 0, 0, 1, 2, 2, 3, 3, 3};
    std::vector<double> cv7{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(GK_SolveOpenCubicInterpolant(1, 7, k7.data(), cv7.data()), -2);
    EXPECT_EQ(cv7, (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    // A non-finite data point never comes back as success.
    std::vector<double> k6{0, 0, 0, 1, 2, 3, 3, 3};
    std::vector<double> cv6{0, 0, NAN, 1, 0, 0};
    EXPECT_EQ(GK_SolveOpenCubicInterpolant(1, 6, k6.data(), cv6.data()), -2);
    std::vector<double> kp{-2, -1, 0, 1, 1, 3, 4, 5, 6};  // repeated periodic data parameter
    std::vector<double> cvp(7, 1.0);
    EXPECT_EQ(GK_SolvePeriodicCubicInterpolant(1, 7, kp.data(), cvp.data()), -2);
    EXPECT_EQ(GK_SolveOpenCubicInterpolant(1, 4, k6.data(), cv6.data()), -1);
    EXPECT_EQ(GK_SolveOpenCubicInterpolant(0, 6, k6.data(), cv6.data()), -1);
    EXPECT_EQ(GK_SolvePeriodicCubicInterpolant(1, 5, kp.data(), cvp.data()), -1);
    EXPECT_EQ(GK_SolvePeriodicCubicInterpolant(1, 7, nullptr, cvp.data()), -1);
}

// The argument-list entry point: tangents are derivatives used as given
// (so the curve's end derivatives equal them), estimated tangents are the
// quadratic's, two points give a single Bezier, and near-coincident points
// are refused with the output left cleared.
TEST(GkInterpolation, CubicThroughPoints)
{
    const Pts p{{0, 0}, {1, 2}, {3, 3}, {6, 1}, {7, -1}};
    const auto f = flat(p);
    const double T0[2] = {1.5, 4.0}, T1[2] = {2.0, -3.0};
    for (int param_type = 0; param_type <= 2; ++param_type) {
        SCOPED_TRACE(param_type);
        Curve c;
        ASSERT_EQ(GK_CubicInterpolatePoints(2, 5, f.data(), 0, T0, T1, param_type, &c.n), 0);
        for (int k = 0; k < 5; ++k) {
            EXPECT_LT(distance(gktest::reference_point(c.n, c.n.knot[2 + k]), p[k]), 1e-12);
            const double step = param_type == 0 ? 1.0
                                                : std::pow(distance(p[k], p[k ? k - 1 : 0]),
                                                           param_type == 1 ? 1.0 : 0.5);
            if (k) {
                EXPECT_NEAR(c.n.knot[2 + k] - c.n.knot[1 + k], step, 1e-12);
            }
        }
        const auto d0 = gktest::reference_derivatives(c.n, c.t0(), 1, true)[1];
        const auto d1 = gktest::reference_derivatives(c.n, c.t1(), 1, false)[1];
        EXPECT_NEAR(d0[0], T0[0], 1e-12);
        EXPECT_NEAR(d0[1], T0[1], 1e-12);
        EXPECT_NEAR(d1[0], T1[0], 1e-12);
        EXPECT_NEAR(d1[1], T1[1], 1e-12);
    }
    {
        // Estimated start tangent: toward the middle CV of the quadratic
        // through the first three points at their chord ratio; at the end
        // the same from the last three, pointing forward.
        Curve c;
        ASSERT_EQ(GK_CubicInterpolatePoints(2, 5, f.data(), 0, nullptr, nullptr, 1, &c.n), 0);
        auto quad_mid = [](const std::vector<double>& A, const std::vector<double>& B,
                           const std::vector<double>& C) {
            const double s = distance(A, B) / (distance(A, B) + distance(B, C));
            std::vector<double> M(2);
            for (int i = 0; i < 2; ++i)
                M[i] = (B[i] - (1 - s) * (1 - s) * A[i] - s * s * C[i]) / (2 * s * (1 - s));
            return M;
        };
        auto unit_dir = [](const std::vector<double>& from, const std::vector<double>& to) {
            const double l = distance(from, to);
            return std::vector<double>{(to[0] - from[0]) / l, (to[1] - from[1]) / l};
        };
        const auto t0 = unit_dir(p[0], quad_mid(p[0], p[1], p[2]));
        const auto t1 = unit_dir(quad_mid(p[4], p[3], p[2]), p[4]);
        const double h0 = c.n.knot[3] - c.n.knot[2], h1 = c.n.knot[6] - c.n.knot[5];
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(c.n.cv[2 + i], p[0][i] + h0 / 3 * t0[i], 1e-12);
            EXPECT_NEAR(c.n.cv[10 + i], p[4][i] - h1 / 3 * t1[i], 1e-12);
        }
    }
    {
        // Closed: back to the first point, the start tangent used at both
        // ends with the smaller end span.
        Curve c;
        ASSERT_EQ(GK_CubicInterpolatePoints(2, 5, f.data(), 1, T0, nullptr, 2, &c.n), 0);
        ASSERT_EQ(c.n.cv_count, 8);
        EXPECT_LT(distance(gktest::reference_point(c.n, c.t1(), false), p[0]), 1e-12);
        const double h = std::fmin(c.n.knot[3] - c.n.knot[2], c.n.knot[7] - c.n.knot[6]);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(c.n.cv[2 + i], p[0][i] + h / 3 * T0[i], 1e-12);
            EXPECT_NEAR(c.n.cv[12 + i], p[0][i] - h / 3 * T0[i], 1e-12);
        }
    }
    {
        // Periodic: C2 across the seam.
        Curve c;
        ASSERT_EQ(GK_CubicInterpolatePoints(2, 5, f.data(), 2, nullptr, nullptr, 1, &c.n), 0);
        for (int k = 0; k < 5; ++k)
            EXPECT_LT(distance(gktest::reference_point(c.n, c.n.knot[2 + k]), p[k]), 1e-12);
        const auto a = gktest::reference_derivatives(c.n, c.t0(), 2, true);
        const auto b = gktest::reference_derivatives(c.n, c.t1(), 2, false);
        for (int k = 0; k <= 2; ++k) EXPECT_LT(distance(a[k], b[k]), 1e-9);
    }
    {
        // Two points: the Bezier from the end tangents.
        const double two[4] = {0, 0, 3, 0};
        const double up[2] = {0, 1};
        Curve c;
        ASSERT_EQ(GK_CubicInterpolatePoints(2, 2, two, 0, up, up, 1, &c.n), 0);
        ASSERT_EQ(c.n.cv_count, 4);
        EXPECT_DOUBLE_EQ(c.n.cv[2], 0.0);
        EXPECT_DOUBLE_EQ(c.n.cv[3], 2.0);  // leg 2/3 of the chord for a perpendicular tangent
        EXPECT_DOUBLE_EQ(c.n.cv[4], 3.0);
        EXPECT_DOUBLE_EQ(c.n.cv[5], -2.0);
    }
    // Near-coincident points with chord spacing: -2, output cleared; the
    // uniform spacing does not look.
    const double close[6] = {0, 0, 1, 1, 1, 1 + 1e-9};
    for (int param_type : {1, 2}) {
        GK_NURB out;
        std::memset(&out, 0x5a, sizeof out);
        EXPECT_EQ(GK_CubicInterpolatePoints(2, 3, close, 0, nullptr, nullptr, param_type, &out),
                  -2);
        EXPECT_EQ(out.cv, nullptr);
        EXPECT_EQ(out.knot, nullptr);
        EXPECT_EQ(out.cv_count, 0);
    }
    {
        Curve c;
        EXPECT_EQ(GK_CubicInterpolatePoints(2, 3, close, 0, nullptr, nullptr, 0, &c.n), 0);
    }
    // Argument failures.
    struct Bad {
        int count, closed;
        const double *t0, *t1;
    } bad[] = {{1, 0, nullptr, nullptr}, {5, 3, nullptr, nullptr}, {5, -1, nullptr, nullptr},
               {2, 1, nullptr, nullptr}, {5, 1, nullptr, T1},      {5, 2, T0, nullptr},
               {2, 2, nullptr, nullptr}};
    for (const auto& b : bad) {
        GK_NURB out{};
        EXPECT_EQ(GK_CubicInterpolatePoints(2, b.count, f.data(), b.closed, b.t0, b.t1, 1, &out),
                  -1);
        EXPECT_EQ(out.cv, nullptr);
    }
    EXPECT_EQ(GK_CubicInterpolatePoints(2, 5, f.data(), 0, nullptr, nullptr, 1, nullptr), -1);
}

// Value/derivative pairs: the C1 cubic takes every value and derivative
// at its parameter (checked by the textbook evaluator from both sides).
TEST(GkInterpolation, HermitePairs)
{
    const std::vector<double> t{0.0, 0.7, 2.0, 2.5, 4.0};
    const int m = static_cast<int>(t.size());
    std::vector<double> knot{t[0], t[0], t[0]};
    for (int k = 1; k < m - 1; ++k) knot.insert(knot.end(), {t[k], t[k]});
    knot.insert(knot.end(), {t[m - 1], t[m - 1], t[m - 1]});
    std::vector<double> vd;  // two coordinates
    auto value = [](double x) { return std::vector<double>{std::sin(x), x * x - 1}; };
    auto deriv = [](double x) { return std::vector<double>{std::cos(x), 2 * x}; };
    for (double x : t) {
        for (double v : value(x)) vd.push_back(v);
        for (double v : deriv(x)) vd.push_back(v);
    }
    Curve c(2, 0, 4, vd, knot);
    ASSERT_EQ(GK_HermiteToNurb(2, 2 * m, c.n.knot, c.n.cv), 0);
    for (double x : t) {
        for (bool right : {true, false}) {
            if ((right && x == t.back()) || (!right && x == t.front())) continue;
            const auto d = gktest::reference_derivatives(c.n, x, 1, right);
            EXPECT_LT(distance(d[0], value(x)), 1e-12) << x;
            EXPECT_LT(distance(d[1], deriv(x)), 1e-12) << x;
        }
    }
    EXPECT_EQ(GK_HermiteToNurb(2, 5, c.n.knot, c.n.cv), -1);
    EXPECT_EQ(GK_HermiteToNurb(2, 2, c.n.knot, c.n.cv), -1);
    EXPECT_EQ(GK_HermiteToNurb(0, 10, c.n.knot, c.n.cv), -1);
    EXPECT_EQ(GK_HermiteToNurb(2, 10, nullptr, c.n.cv), -1);
}

// Fixtures checked against an independent spline interpolator by
// tests/gk/interp_oracle.py (which fits the same points with the same
// knot vector and the end derivatives our end slots imply, or with
// periodic conditions, and compares the CVs).  Here: the interpolation
// still reproduces the fixtures.  BRONT_WRITE_INTERP_ORACLE=1 rewrites
// them from the current code.
TEST(GkInterpolation, OracleFixtures)
{
    struct Spec {
        const char* name;
        int set;  // index into point_sets()
        int closed, m0, m1;
    } specs[] = {
        {"wavy7-open-00", 3, 0, 0, 0},     {"wavy7-open-22", 3, 0, 2, 2},
        {"wavy7-open-13", 3, 0, 1, 3},     {"wavy7-closed-20", 3, 1, 2, 0},
        {"wavy7-periodic", 3, 2, 0, 0},    {"circle12-open-22", 5, 0, 2, 2},
        {"circle12-periodic", 5, 2, 0, 0}, {"four3d-open-02", 2, 0, 0, 2},
        {"scalar5-closed-11", 4, 1, 1, 1}, {"three-open-22", 1, 0, 2, 2},
    };
    const std::string path = std::string(BRONT_SOURCE_DIR) + "/tests/gk/interp_oracle.txt";
    const bool write = std::getenv("BRONT_WRITE_INTERP_ORACLE") != nullptr;
    std::string text;
    auto line = [&](const char* tag, const double* v, int count) {
        char buf[64];
        text += tag;
        for (int i = 0; i < count; ++i) {
            std::snprintf(buf, sizeof buf, " %.17g", v[i]);
            text += buf;
        }
        text += "\n";
    };
    const auto sets = point_sets();
    for (const auto& s : specs) {
        const Pts& p = sets[s.set].pts;
        std::vector<double> V0(p[0].size(), 0.3), V1(p[0].size(), -0.2);
        Fit r;
        interpolate(p, s.closed, 0.0, s.m0, s.m1, nullptr, V0, V1, r);
        ASSERT_EQ(r.rc, GK_SUCCESS) << s.name;
        const GK_NURB& c = r.c.n;
        const auto f = flat(p);
        text += std::string("fixture ") + s.name + " " + std::to_string(s.closed) + " " +
                std::to_string(c.dim) + " " + std::to_string(p.size()) + " " +
                std::to_string(c.cv_count) + "\n";
        line("points", f.data(), static_cast<int>(f.size()));
        line("knots", c.knot, c.cv_count + 2);
        line("cvs", c.cv, c.cv_count * c.dim);
    }
    if (write) {
        FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(text.c_str(), out);
        std::fclose(out);
    }
    FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr) << path;
    std::string stored;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) stored.append(buf, got);
    std::fclose(in);
    // Compare number by number (the text is ours, so equal numbers print
    // equally; a tolerance keeps other compilers' last bits out of it).
    auto numbers = [](const std::string& s) {
        std::vector<double> v;
        const char* p = s.c_str();
        while (*p) {
            char* end;
            const double x = std::strtod(p, &end);
            if (end != p) {
                v.push_back(x);
                p = end;
            } else {
                ++p;
            }
        }
        return v;
    };
    const auto a = numbers(text), b = numbers(stored);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12 * (1 + std::fabs(b[i]))) << i;
}

// The fixtures agree with the independent interpolator (scipy, which
// scripts/deps installs: a missing module fails the test).
TEST(GkInterpolation, OracleAgreesWithTheFixtures)
{
    const std::string command = "/usr/bin/python3 " BRONT_SOURCE_DIR "/tests/gk/interp_oracle.py 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("largest relative difference"), std::string::npos) << out;
}

}  // namespace interp_test

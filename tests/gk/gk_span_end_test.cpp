// Curves whose first or last domain span is empty (the domain's end knot
// repeats the one next to it): the span search and the evaluators at the
// domain's ends and at its inner knots, against Cox-de Boor evaluation
// over the whole knot vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gk/arc_length.h"
#include "gk/knot.h"
#include "gk/nurb_ev.h"
#include "gk_test_util.h"

namespace gk_span_end_test {

namespace {

struct EndCase {
    const char* name;
    int order, is_rat;
    std::vector<double> knot;  // order + cv_count - 2 values
};

// Each vector has an empty span at one end of its domain or at both.
const EndCase kEndCases[] = {
    {"order 6, empty last span", 6, 0, {0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10}},
    {"order 6, empty first span, rational", 6, 1, {0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10}},
    {"order 5, two empty last spans", 5, 0, {0, 1, 2, 3, 4, 4, 4, 5, 6, 7}},
    {"order 5, two empty first spans", 5, 0, {0, 1, 2, 3, 3, 3, 4, 5, 6, 7}},
    {"order 4, empty first and last spans", 4, 0, {0, 1, 2, 2, 3, 4, 4, 5, 6}},
    {"order 4, empty last span, rational", 4, 1, {0, 0.5, 1, 2, 3, 3, 3.5, 4}},
    {"order 3, empty first span, rational", 3, 1, {0, 1, 1, 2, 3, 4}},
    {"order 3, empty first and last spans", 3, 0, {0, 1, 1, 2, 3, 3, 4}},
    {"order 2, empty first and last spans", 2, 0, {0, 0, 1, 2.5, 2.5}},
};

// A curve on the case's knots with 3-D CVs spread in space (weights
// between 0.5 and 2 for the rational ones).
gktest::Curve end_case_curve(const EndCase& c)
{
    const int cv_count = static_cast<int>(c.knot.size()) - c.order + 2;
    const int cvdim = 3 + c.is_rat;
    std::vector<double> cv;
    for (int i = 0; i < cv_count; ++i) {
        const double w = c.is_rat ? 1.25 + 0.75 * std::sin(1.7 * i + 0.3) : 1.0;
        const double x[3] = {std::cos(0.9 * i) + 0.2 * i, std::sin(1.3 * i) - 0.1 * i * i,
                             0.5 * std::cos(2.1 * i + 1.0)};
        for (int j = 0; j < 3; ++j) cv.push_back(x[j] * w);
        if (cvdim == 4) cv.push_back(w);
    }
    return gktest::Curve(3, c.is_rat, c.order, cv, c.knot);
}

// The parameters to test with the side to take each from: the domain's
// start from both sides, every distinct inner knot from both sides, the
// end from both sides.  The truth is the limit from inside the domain at
// its ends and the limit from the side asked elsewhere.
struct At {
    double t;
    int side;
    bool right;  // which limit the truth takes
};

std::vector<At> end_case_params(const GK_NURB& n)
{
    const double t0 = n.knot[n.order - 2], t1 = n.knot[n.cv_count - 1];
    std::vector<At> at = {{t0, 1, true}, {t0, -1, true}, {t1, 1, false}, {t1, -1, false}};
    for (int i = n.order - 1; i < n.cv_count - 1; ++i) {
        const double k = n.knot[i];
        if (k <= t0 || k >= t1 || k == n.knot[i - 1]) continue;
        at.push_back({k, 1, true});
        at.push_back({k, -1, false});
    }
    return at;
}

TEST(GkSpanEnds, SpanSearchNeverAnswersAnEmptySpan)
{
    for (const EndCase& c : kEndCases) {
        const gktest::Curve curve = end_case_curve(c);
        const GK_NURB& n = curve.n;
        const double* w = n.knot + n.order - 2;
        const int last = n.cv_count - n.order;
        std::vector<At> at = end_case_params(n);
        for (double t : {curve.t0() - 0.5, curve.t1() + 0.5})
            for (int side : {1, -1}) at.push_back({t, side, side > 0});
        for (const At& a : at)
            for (int hint : {0, 1, last / 2, last, last + 1}) {
                int span = -7;
                EXPECT_EQ(GK_GetKnotSpan(n.order, n.cv_count, n.knot, a.t, a.side, hint, &span), 0);
                ASSERT_GE(span, 0) << c.name;
                ASSERT_LE(span, last) << c.name;
                EXPECT_LT(w[span], w[span + 1]) << c.name << " t=" << a.t << " side " << a.side
                                                << " hint " << hint << " span " << span;
                // The span holds t (or is the end span t lies beyond).
                if (a.t >= curve.t0() && a.t <= curve.t1()) {
                    EXPECT_LE(w[span], a.t) << c.name << " t=" << a.t;
                    EXPECT_GE(w[span + 1], a.t) << c.name << " t=" << a.t;
                    if (a.side > 0 && a.t < curve.t1()) {
                        EXPECT_LT(a.t, w[span + 1]) << c.name << " t=" << a.t;
                    }
                    if (a.side < 0 && a.t > curve.t0()) {
                        EXPECT_LT(w[span], a.t) << c.name << " t=" << a.t;
                    }
                } else if (a.t < curve.t0()) {
                    EXPECT_EQ(w[span], curve.t0()) << c.name;
                } else {
                    EXPECT_EQ(w[span + 1], curve.t1()) << c.name;
                }
            }
    }
}

// A record whose whole domain is empty is not valid, but the search still
// answers a span of the domain and reads no knot outside the vector (the
// vectors live on the heap so the sanitizer sees any read past them).
TEST(GkSpanEnds, EmptyDomainKeepsTheSearchInsideTheVector)
{
    const struct {
        int order;
        std::vector<double> knot;
    } cases[] = {{2, {1, 1}}, {2, {1, 1, 1}}, {3, {0, 1, 1, 1, 2}}};
    for (const auto& c : cases) {
        const std::vector<double> k = c.knot;
        const int cv_count = static_cast<int>(k.size()) - c.order + 2;
        for (double t : {0.5, 1.0, 1.5})
            for (int side : {1, -1})
                for (int hint : {0, 1}) {
                    int span = -7;
                    GK_GetKnotSpan(c.order, cv_count, k.data(), t, side, hint, &span);
                    EXPECT_GE(span, 0) << k.size() << " t=" << t << " side " << side;
                    EXPECT_LE(span, cv_count - c.order) << k.size() << " t=" << t;
                }
    }
}

TEST(GkSpanEnds, EvaluatorsMatchTheDefinitionAtEndsAndKnots)
{
    for (const EndCase& c : kEndCases) {
        const gktest::Curve curve = end_case_curve(c);
        const GK_NURB& n = curve.n;
        const int last = n.cv_count - n.order;
        const int der = std::min(n.order - 1, 3);
        for (const At& a : end_case_params(n)) {
            const auto want = gktest::reference_derivatives(n, a.t, der, a.right);
            const std::string where = std::string(c.name) + " t=" + std::to_string(a.t) +
                                      " side " + std::to_string(a.side);
            for (int hint : {0, last / 2, last}) {
                double out[4][3];
                double* p_out[4] = {out[0], out[1], out[2], out[3]};
                ASSERT_GE(GK_EvNurb(&n, hint, a.t, der, a.side, p_out), 0) << where;
                for (int k = 0; k <= der; ++k) {
                    const double tol = 1e-10 * (1.0 + gktest::norm(want[k]));
                    EXPECT_LT(gktest::dist(want[k], out[k]), tol) << where << " derivative " << k;
                }
                double P[3], D[3];
                ASSERT_GE(GK_EvNurb1Der(&n, hint, a.t, a.side, P, D), 0) << where;
                EXPECT_LT(gktest::dist(want[0], P), 1e-10 * (1.0 + gktest::norm(want[0]))) << where;
                EXPECT_LT(gktest::dist(want[1], D), 1e-10 * (1.0 + gktest::norm(want[1]))) << where;
                if (a.side > 0 || a.t == curve.t1()) {
                    ASSERT_GE(GK_EvNurbPoint(&n, hint, a.t, P), 0) << where;
                    EXPECT_LT(gktest::dist(want[0], P), 1e-10 * (1.0 + gktest::norm(want[0])))
                        << where;
                }
            }
        }
    }
}

// The length over the whole domain (whose end is found from the left)
// against Gauss-Legendre quadrature of |C'| by the definition, span by
// span.
TEST(GkSpanEnds, LengthOverTheWholeDomain)
{
    const double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                          0.9061798459386640};
    const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                          0.4786286704993665, 0.2369268850561891};
    for (const EndCase& c : kEndCases) {
        const gktest::Curve curve = end_case_curve(c);
        const GK_NURB& n = curve.n;
        double want = 0.0;
        for (int i = n.order - 2; i < n.cv_count - 1; ++i) {
            const double a = n.knot[i], b = n.knot[i + 1];
            const int pieces = 32;
            for (int p = 0; p < pieces; ++p) {
                const double lo = a + (b - a) * p / pieces, hi = a + (b - a) * (p + 1) / pieces;
                for (int g = 0; g < 5; ++g) {
                    const double t = 0.5 * (lo + hi) + 0.5 * (hi - lo) * gx[g];
                    want += 0.5 * (hi - lo) * gw[g] *
                            gktest::norm(gktest::reference_derivatives(n, t, 1)[1]);
                }
            }
        }
        double length = -1.0;
        EXPECT_EQ(GK_LengthNurb(&n, curve.t0(), curve.t1(), 1e-10, nullptr, nullptr, nullptr,
                                &length),
                  0)
            << c.name;
        EXPECT_NEAR(length, want, 1e-7 * want) << c.name;
    }
}


// A surface with empty end spans in both directions: the point and first
// partials at its corners, from every quadrant, against the tensor product
// of the defining bases (each taken from inside the domain).
TEST(GkSpanEnds, SurfaceCornersMatchTheDefinition)
{
    const EndCase& cu = kEndCases[0];  // order 6, empty last span
    const EndCase& cv = kEndCases[4];  // order 4, empty first and last spans
    const int nu = static_cast<int>(cu.knot.size()) - cu.order + 2;
    const int nv = static_cast<int>(cv.knot.size()) - cv.order + 2;
    std::vector<double> pts;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            pts.push_back(i + 0.3 * std::sin(1.1 * j + i));
            pts.push_back(j + 0.2 * std::cos(0.7 * i * j));
            pts.push_back(std::sin(0.8 * i) * std::cos(0.6 * j + 0.4));
        }
    const gktest::Surface srf(3, 0, cu.order, cv.order, nu, nv, pts, cu.knot, cv.knot);
    const auto uu = gktest::full_knots(cu.order, nu, cu.knot.data());
    const auto uv = gktest::full_knots(cv.order, nv, cv.knot.data());
    const double s_ends[2] = {cu.knot[cu.order - 2], cu.knot[nu - 1]};
    const double t_ends[2] = {cv.knot[cv.order - 2], cv.knot[nv - 1]};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            const double s = s_ends[a], t = t_ends[b];
            // S, Su, Sv by the definition.
            double want[3][3] = {};
            for (int du = 0; du <= 1; ++du)
                for (int dv = 0; du + dv <= 1; ++dv) {
                    const auto Nu = gktest::basis_all(uu, cu.order - 1, du, s, a == 0);
                    const auto Nv = gktest::basis_all(uv, cv.order - 1, dv, t, b == 0);
                    double* w = want[du + dv == 0 ? 0 : (du ? 1 : 2)];
                    for (int i = 0; i < nu; ++i)
                        for (int j = 0; j < nv; ++j)
                            for (int k = 0; k < 3; ++k)
                                w[k] += Nu[i] * Nv[j] * pts[(i * nv + j) * 3 + k];
                }
            for (int quadrant = 1; quadrant <= 4; ++quadrant) {
                double out[3][3];
                double* p_out[3] = {out[0], out[1], out[2]};
                ASSERT_EQ(GK_EvNurbSrf(&srf.s, nullptr, s, t, 1, quadrant, p_out), 0);
                for (int d = 0; d < 3; ++d)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(out[d][k], want[d][k], 1e-10 * (1.0 + std::fabs(want[d][k])))
                            << "corner (" << s << ", " << t << ") quadrant " << quadrant
                            << " partial " << d << " coordinate " << k;
            }
        }
}

}  // namespace

}  // namespace gk_span_end_test

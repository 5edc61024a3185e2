// The curve and surface evaluators through the kept span forms: within a
// rounding bound of the textbook definition and of the span evaluator
// (GK_EvNurbSpan) on random curves, ends exact, edits of CVs and knots seen
// on the next call, and the same bits whether a form was kept or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "gk/bez_ev.h"
#include "gk/nurb_ev.h"
#include "gk/span_form.h"
#include "gk_test_util.h"

namespace span_form_test {

namespace {

using gktest::Curve;

// Uneven knots with a double knot and a span 1e-3 as long as its
// neighbours; clamped or not.
std::vector<double> uneven_knots(int order, int cv_count, bool clamped, std::mt19937& rng)
{
    std::uniform_real_distribution<double> step(0.3, 2.0);
    const int n = order + cv_count - 2;
    std::vector<double> k(static_cast<size_t>(n));
    double x = -1.0;
    for (int i = 0; i < n; ++i) {
        k[static_cast<size_t>(i)] = x;
        x += (i == n / 2) ? 0.0 : (i == n / 3 ? 1e-3 : step(rng));
    }
    if (clamped)
        for (int i = 0; i < order - 2; ++i) {
            k[static_cast<size_t>(i)] = k[static_cast<size_t>(order - 2)];
            k[static_cast<size_t>(n - 1 - i)] = k[static_cast<size_t>(cv_count - 1)];
        }
    return k;
}

Curve random_curve(int dim, int is_rat, int order, bool clamped, unsigned seed)
{
    std::mt19937 rng(seed);
    const int cv_count = order + 7;
    std::uniform_real_distribution<double> coord(-5.0, 5.0), weight(0.5, 2.0);
    std::vector<double> cv;
    for (int i = 0; i < cv_count; ++i) {
        const double w = is_rat ? weight(rng) : 1.0;
        for (int d = 0; d < dim; ++d) cv.push_back(w * coord(rng));
        if (is_rat) cv.push_back(w);
    }
    return Curve(dim, is_rat, order, cv, uneven_knots(order, cv_count, clamped, rng));
}

// Parameters: knots, the domain ends, and random values.
std::vector<double> params(const Curve& c, unsigned seed)
{
    std::vector<double> t = {c.t0(), c.t1()};
    for (int i = c.n.order - 2; i < c.n.cv_count; ++i) t.push_back(c.n.knot[i]);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(c.t0(), c.t1());
    for (int i = 0; i < 60; ++i) t.push_back(u(rng));
    return t;
}

// Derivatives 0 .. der at t from the right, through the library's entry.
std::vector<double> eval(const GK_NURB& n, double t, int der, int side = 1)
{
    std::vector<double> out(static_cast<size_t>((der + 1) * n.dim));
    std::vector<double*> p;
    for (int k = 0; k <= der; ++k) p.push_back(&out[static_cast<size_t>(k * n.dim)]);
    EXPECT_GE(GK_EvNurb(&n, 0, t, der, side, p.data()), 0);
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct Shape {
    int dim, is_rat, order;
    bool clamped;
};

const Shape kShapes[] = {
    {3, 0, 4, true},  {3, 0, 4, false}, {3, 1, 4, true},  {2, 1, 3, true}, {3, 1, 3, false},
    {1, 0, 2, false}, {2, 0, 5, true},  {3, 1, 6, false}, {3, 0, 7, true}, {2, 1, 8, false},
    {4, 0, 4, false},  // five doubles per CV: the general sums
};

// The rounding bound of the forms: a few ulps of the span's largest CV
// times the size of the basis polynomials' power coefficients, which grows
// like 6^degree (Chebyshev); derivative k of the unit parameter scaled by
// the span length.
double bound(const GK_NURB& n, int span, int k, double scale)
{
    const int p = n.order - 1;
    const double h = n.knot[span + p] - n.knot[span + p - 1];
    return 64 * GK_EPSILON * std::pow(6.0, p) * scale / std::pow(h, k) * std::tgamma(k + 2);
}

TEST(GkSpanForm, CurvesWithinTheRoundingBoundOfTheDefinitionAndTheSpanEvaluator)
{
    unsigned seed = 1;
    for (const Shape& sh : kShapes) {
        Curve c = random_curve(sh.dim, sh.is_rat, sh.order, sh.clamped, seed++);
        const int cvdim = c.cvdim(), der = sh.order;  // one past the degree
        double scale = 0.0;
        for (double x : c.cvs()) scale = std::max(scale, std::fabs(x));
        for (double t : params(c, seed)) {
            for (int side : {1, -1}) {
                std::vector<double> out(static_cast<size_t>((der + 1) * sh.dim)), old = out;
                std::vector<double*> p, q;
                for (int k = 0; k <= der; ++k) {
                    p.push_back(&out[static_cast<size_t>(k * sh.dim)]);
                    q.push_back(&old[static_cast<size_t>(k * sh.dim)]);
                }
                const int span = GK_EvNurb(&c.n, 0, t, der, side, p.data());
                ASSERT_GE(span, 0);
                ASSERT_EQ(GK_EvNurbSpan(sh.dim, sh.is_rat, sh.order, c.n.cv + span * cvdim,
                                        c.n.knot + span, t, der, q.data()),
                          0);
                const bool right = (side > 0 && t < c.t1()) || t == c.t0();
                const auto ref = gktest::reference_derivatives(c.n, t, der, right);
                for (int k = 0; k <= der; ++k) {
                    // Rational quotients add the weights' spread (at most 4).
                    const double tol = bound(c.n, span, k, scale) * (sh.is_rat ? 16 : 1);
                    for (int d = 0; d < sh.dim; ++d) {
                        const double v = out[static_cast<size_t>(k * sh.dim + d)];
                        EXPECT_NEAR(v, old[static_cast<size_t>(k * sh.dim + d)], tol)
                            << sh.order << " t=" << t << " der " << k;
                        EXPECT_NEAR(v, ref[static_cast<size_t>(k)][static_cast<size_t>(d)],
                                    tol + 1e-9 * std::fabs(v))
                            << sh.order << " t=" << t << " der " << k;
                    }
                }
            }
        }
    }
}

TEST(GkSpanForm, ClampedEndsAndInteriorKnotsOfBezierJointsGiveTheirCVsExactly)
{
    unsigned seed = 40;
    for (const Shape& sh : kShapes) {
        if (!sh.clamped) continue;
        Curve c = random_curve(sh.dim, sh.is_rat, sh.order, true, seed++);
        const int cvdim = c.cvdim();
        double P[4];
        for (int end = 0; end < 2; ++end) {
            ASSERT_EQ(end ? GK_EvNurbEndPoint(&c.n, P) : GK_EvNurbStartPoint(&c.n, P), 0);
            const double* cv = c.n.cv + (end ? (c.n.cv_count - 1) * cvdim : 0);
            for (int d = 0; d < sh.dim; ++d)
                EXPECT_EQ(P[d], sh.is_rat ? cv[d] / cv[sh.dim] : cv[d]) << sh.order << end;
            // The same through the span forms, from either side of the end.
            for (int side : {-1, 1}) {
                const auto out = eval(c.n, end ? c.t1() : c.t0(), 0, side);
                for (int d = 0; d < sh.dim; ++d)
                    EXPECT_EQ(out[static_cast<size_t>(d)], sh.is_rat ? cv[d] / cv[sh.dim] : cv[d])
                        << sh.order << end << side;
            }
        }
    }
}

TEST(GkSpanForm, ClampedEndsOfSpansWhoseLengthTimesItsInverseIsNotOne)
{
    // 49 * (1 / 49) rounds below 1: the basis triangle alone misses the end CV.
    for (int order : {2, 3, 4, 6})
        for (double h : {49.0, 98.0, 0.49}) {
            std::vector<double> knot, cv;
            for (int i = 0; i < order - 1; ++i) knot.push_back(-h);
            for (int i = 0; i < order - 1; ++i) knot.push_back(0.0);
            for (int i = 0; i < order - 1; ++i) knot.push_back(h);
            for (int i = 0; i < 2 * order - 1; ++i) cv.push_back(0.1 * i + 0.3);
            Curve c(1, 0, order, cv, knot);
            for (double t : {-h, 0.0, h})
                for (int side : {-1, 1}) {
                    const int j = t == -h ? 0 : (t == h ? 2 * order - 2 : order - 1);
                    EXPECT_EQ(eval(c.n, t, 0, side)[0], cv[static_cast<size_t>(j)])
                        << order << " h=" << h << " t=" << t << " side=" << side;
                }
        }
}

TEST(GkSpanForm, PoleAndKnotEditsAreSeenByTheNextEvaluation)
{
    Curve c = random_curve(3, 1, 4, false, 7);
    auto check = [&](const char* what) {
        for (double t : params(c, 3)) {
            const auto ref = gktest::reference_derivatives(c.n, t, 1, t < c.t1());
            const auto out = eval(c.n, t, 1);
            for (int k = 0; k < 2; ++k)
                for (int d = 0; d < 3; ++d)
                    ASSERT_NEAR(out[static_cast<size_t>(3 * k + d)],
                                ref[static_cast<size_t>(k)][static_cast<size_t>(d)], 1e-9)
                        << what << " t=" << t;
        }
    };
    check("fresh");
    c.n.cv[4 * 5 + 1] += 2.5;  // a pole moves
    c.n.cv[4 * 6 + 3] *= 1.7;  // a weight changes
    check("pole");
    c.n.knot[6] = 0.5 * (c.n.knot[5] + c.n.knot[6]);  // an interior knot moves
    check("knot");
    for (int i = 0; i < c.n.order + c.n.cv_count - 2; ++i) c.n.knot[i] = 3.0 * c.n.knot[i] + 1.0;
    check("every knot, same array");

    // Surfaces: a pole and a knot edited between evaluations.
    const int nu = 6, nv = 5;
    std::vector<double> cv;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> z(-1.0, 1.0);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) cv.insert(cv.end(), {1.0 * i, 1.0 * j, z(rng)});
    gktest::Surface s(3, 0, 4, 3, nu, nv, cv, {0, 0, 0, 1, 2.5, 3, 3, 3}, {0, 0, 1, 1.5, 2, 2});
    auto check_srf = [&](const char* what) {
        for (double u : {0.0, 0.4, 1.0, 1.7, 2.9, 3.0})
            for (double v : {0.0, 0.3, 1.2, 1.9, 2.0}) {
                double P[3];
                int hint[2] = {0, 0};
                ASSERT_EQ(GK_EvNurbSrfPoint(&s.s, hint, u, v, P), 0);
                const auto ref = gktest::reference_srf_point(s.s, u, v);
                for (int d = 0; d < 3; ++d)
                    ASSERT_NEAR(P[d], ref[static_cast<size_t>(d)], 1e-12) << what << u << v;
            }
    };
    check_srf("fresh");
    s.s.cv[(2 * nv + 2) * 3 + 2] += 1.0;
    check_srf("pole");
    s.s.knot[0][3] = 1.3;
    s.s.knot[1][2] = 0.6;
    check_srf("knots");
}

TEST(GkSpanForm, KeptAndUnkeptFormsGiveTheSameBitsInAnyOrder)
{
    Curve c = random_curve(3, 0, 4, false, 9);
    std::vector<double> ts = params(c, 4);
    std::vector<std::vector<double>> kept;
    for (double t : ts) kept.push_back(eval(c.n, t, 2));
    // Fewer slots than spans (shared slots), nothing kept, shuffled order,
    // and the point alone: every value the same bits.
    for (long limit : {8L * 400, 0L, 4L << 20}) {
        const long before = gk_span_form_limit(limit);
        std::vector<size_t> order(ts.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(limit)));
        for (size_t i : order) {
            ASSERT_TRUE(same_bits(eval(c.n, ts[i], 2), kept[i])) << limit << " t=" << ts[i];
            double P[3];
            ASSERT_GE(GK_EvNurbPoint(&c.n, static_cast<int>(i % 5), ts[i], P), 0);
            ASSERT_TRUE(same_bits(std::vector<double>(P, P + 3),
                                  std::vector<double>(kept[i].begin(), kept[i].begin() + 3)));
        }
        gk_span_form_limit(before);
    }
    // Another thread keeps its own forms.
    std::vector<std::vector<double>> other(ts.size());
    std::thread th([&] {
        for (size_t i = ts.size(); i-- > 0;) other[i] = eval(c.n, ts[i], 2);
    });
    th.join();
    for (size_t i = 0; i < ts.size(); ++i) EXPECT_TRUE(same_bits(other[i], kept[i]));
}

TEST(GkSpanForm, ManyCurvesAtOnceKeepTheirOwnForms)
{
    // More curves than a thread keeps entries for, evaluated in turn.
    std::vector<std::unique_ptr<Curve>> curves;
    for (unsigned i = 0; i < 12; ++i)
        curves.emplace_back(new Curve(random_curve(3, 0, 4, i % 2, 100 + i)));
    for (int round = 0; round < 3; ++round)
        for (const auto& cp : curves)
            for (const Curve& c = *cp; double t : params(c, 8)) {
                const auto ref = gktest::reference_derivatives(c.n, t, 0, t < c.t1());
                const auto out = eval(c.n, t, 0);
                for (int d = 0; d < 3; ++d)
                    ASSERT_NEAR(out[static_cast<size_t>(d)], ref[0][static_cast<size_t>(d)], 1e-10);
            }
}

}  // namespace

}  // namespace span_form_test

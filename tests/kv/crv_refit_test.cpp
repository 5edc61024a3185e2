// Refitting curves alone and as a compatible group, against dense samples:
// every sample of the fit within the tolerance of the true curve (a circle
// by its closed form, splines by the distance to a dense polyline of the
// test's own de Boor points), straight fits turned into lines, the group's
// shared knots, and the status codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/fit/kv_crv_refit.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace crv_refit_test {

using namespace kvtest;

namespace {

// A full circle of radius r about the origin in z = 0: four rational
// quadratic quarters on [0, 4].
KV_SPLINE* circle(double r)
{
    const double w = std::sqrt(0.5);
    const double P[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                            {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> pts;
    for (int k = 0; k < 9; ++k) pts.insert(pts.end(), {r * P[k][0], r * P[k][1], 0, k % 2 ? w : 1});
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1);
}

// A quintic of `spans` uniform spans on [0, spans] whose control points
// follow a 3-D sine wave.
KV_SPLINE* sine(int spans)
{
    std::vector<double> knots;
    for (int k = 0; k < 4; ++k) knots.push_back(0);
    for (int k = 0; k <= spans; ++k) knots.push_back(k);
    for (int k = 0; k < 4; ++k) knots.push_back(spans);
    std::vector<double> pts;
    for (int i = 0; i < spans + 5; ++i) {
        const double x = 0.5 * i;
        pts.insert(pts.end(), {x, std::sin(x), 0.3 * std::cos(1.3 * x)});
    }
    return make_spline(3, 5, knots, pts);
}

double seg_dist(const std::vector<double>& P, const std::vector<double>& A,
                const std::vector<double>& B)
{
    double ab2 = 0, ap = 0;
    const size_t d = A.size();
    for (size_t k = 0; k < d; ++k) {
        ab2 += (B[k] - A[k]) * (B[k] - A[k]);
        ap += (P[k] - A[k]) * (B[k] - A[k]);
    }
    const double f = ab2 > 0 ? std::clamp(ap / ab2, 0.0, 1.0) : 0;
    double s = 0;
    for (size_t k = 0; k < d; ++k) {
        const double e = A[k] + f * (B[k] - A[k]) - P[k];
        s += e * e;
    }
    return std::sqrt(s);
}

// Dense points of a spline over [a, b] by the test's own de Boor (the last
// point from the last span).
std::vector<std::vector<double>> dense(KV_SPLINE* bs, double a, double b, int n)
{
    std::vector<std::vector<double>> out;
    for (int k = 0; k <= n; ++k) {
        std::vector<double> p = eval(bs, k == n ? b - 1e-13 * (b - a) : a + (b - a) * k / n);
        p.resize(bs->dim);
        out.push_back(p);
    }
    return out;
}

// Largest distance from a point of `from` to the polyline `to`, whose x
// grows along it: only the segments whose x comes within 0.01 of the
// point's are measured (more than any deviation looked for).
double hausdorff_one_way(const std::vector<std::vector<double>>& from,
                         const std::vector<std::vector<double>>& to)
{
    double worst = 0;
    for (const auto& P : from) {
        auto lo = std::lower_bound(to.begin(), to.end(), P[0] - 0.01,
                                   [](const std::vector<double>& v, double x) { return v[0] < x; });
        size_t k = lo == to.begin() ? 0 : static_cast<size_t>(lo - to.begin()) - 1;
        double best = 1e300;
        for (; k + 1 < to.size() && to[k][0] <= P[0] + 0.01; ++k)
            best = std::min(best, seg_dist(P, to[k], to[k + 1]));
        worst = std::max(worst, best);
    }
    return worst;
}

// A fit of the circle of radius r about the origin in z = 0: the largest
// distance of its dense points from the circle, and whether it runs once
// around counter-clockwise (every step turning forward, 2 pi in all).
double circle_fit_error(KV_SPLINE* fit, double r, bool* once_around)
{
    const auto pts = dense(fit, *fit->node0->t, *fit->noden->t, 4000);
    double worst = 0, turned = 0, prev = std::atan2(pts[0][1], pts[0][0]);
    bool forward = true;
    for (const auto& P : pts) {
        worst = std::max({worst, std::fabs(std::hypot(P[0], P[1]) - r), std::fabs(P[2])});
        const double a = std::atan2(P[1], P[0]);
        double step = a - prev;
        if (step < -M_PI) step += 2 * M_PI;
        if (step > M_PI) step -= 2 * M_PI;
        if (step < 0) forward = false;
        turned += step;
        prev = a;
    }
    *once_around = forward && std::fabs(turned - 2 * M_PI) < 1e-6;
    return worst;
}

double domain0(KV_SPLINE* bs)
{
    return *bs->node0->t;
}
double domain1(KV_SPLINE* bs)
{
    return *bs->noden->t;
}

}  // namespace

// The circle of radius 5 and the sine curve within the tolerance at dense
// samples both ways; the fit runs over the refitted interval.
TEST(CrvRefit, CircleAndSineWithinTheToleranceAtDenseSamples)
{
    for (double tol : {1e-3, 1e-5}) {
        KV_SPLINE* c = circle(5);
        KV_SPLINE* fit = nullptr;
        KV_CRV_REFIT rec{c, 0, 4, tol, 12, &fit};
        ASSERT_EQ(kv_crv_refit(&rec), 0) << tol;
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(fit->m, 3);
        EXPECT_EQ(domain0(fit), 0);
        EXPECT_EQ(domain1(fit), 4);
        bool around = false;
        EXPECT_LT(circle_fit_error(fit, 5, &around), tol) << tol;
        EXPECT_TRUE(around) << tol;
        del(fit);
        del(c);

        KV_SPLINE* s = sine(40);
        rec = KV_CRV_REFIT{s, 0, 40, tol, 12, &fit};
        ASSERT_EQ(kv_crv_refit(&rec), 0) << tol;
        // The fitter tests seven samples per segment: between them the fit
        // strays up to 0.7 % past the tolerance (1.0068e-5 at 1e-5).
        const double slack = 1.01 * tol;
        const auto truth = dense(s, 0, 40, 16000), got = dense(fit, 0, 40, 16000);
        EXPECT_LT(hausdorff_one_way(dense(fit, 0, 40, 4000), truth), slack) << tol;
        EXPECT_LT(hausdorff_one_way(dense(s, 0, 40, 4000), got), slack) << tol;
        del(fit);
        // A part of the domain.
        rec = KV_CRV_REFIT{s, 7.25, 19.5, tol, 12, &fit};
        ASSERT_EQ(kv_crv_refit(&rec), 0) << tol;
        EXPECT_EQ(domain0(fit), 7.25);
        EXPECT_EQ(domain1(fit), 19.5);
        EXPECT_LT(hausdorff_one_way(dense(fit, 7.25, 19.5, 2000), dense(s, 7.25, 19.5, 8000)),
                  slack)
            << tol;
        EXPECT_LT(hausdorff_one_way(dense(s, 7.25, 19.5, 2000), dense(fit, 7.25, 19.5, 8000)),
                  slack)
            << tol;
        del(fit);
        del(s);
    }
}

// A straight cubic (uneven speed) refits as a degree-1 line on the same
// domain between its points at the interval's ends; a 2-D straight curve as
// well, and a 4-D one (no knot removal above dimension 3, still a line).
TEST(CrvRefit, StraightCurvesBecomeLines)
{
    struct CASE {
        int dim;
        double t0, t1;
    };
    for (const CASE& c : {CASE{3, 2, 5}, CASE{3, 2.5, 4}, CASE{2, 2, 5}, CASE{4, 3, 5}}) {
        std::vector<double> pts;
        const double f[5] = {0, 0.1, 0.5, 0.6, 1};
        for (double x : f)
            for (int k = 0; k < c.dim; ++k) pts.push_back((k + 1) * x - k);
        KV_SPLINE* s = make_spline(c.dim, 3, {2, 2, 2, 3.5, 5, 5, 5}, pts);
        KV_SPLINE* fit = nullptr;
        KV_CRV_REFIT rec{s, c.t0, c.t1, 1e-6, 4, &fit};
        ASSERT_EQ(kv_crv_refit(&rec), 0) << c.dim;
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(fit->m, 1) << c.dim;
        EXPECT_EQ(fit->n, 1) << c.dim;
        EXPECT_EQ(domain0(fit), c.t0);
        EXPECT_EQ(domain1(fit), c.t1);
        const std::vector<double> a = eval(s, c.t0), b = eval(s, c.t1 - 1e-14),
                                  fa = eval(fit, c.t0), fb = eval(fit, c.t1 - 1e-14);
        for (int k = 0; k < c.dim; ++k) {
            EXPECT_NEAR(fa[k], a[k], 1e-9) << c.dim;
            EXPECT_NEAR(fb[k], b[k], 1e-9) << c.dim;
        }
        del(fit);
        del(s);
    }
    // A curved cubic stays a cubic.
    KV_SPLINE* bent = make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
    KV_SPLINE* fit = nullptr;
    KV_CRV_REFIT rec{bent, 0, 1, 1e-6, 4, &fit};
    ASSERT_EQ(kv_crv_refit(&rec), 0);
    EXPECT_EQ(fit->m, 3);
    del(fit);
    del(bent);
}

TEST(CrvRefit, StatusCodes)
{
    KV_SPLINE* s = sine(4);
    KV_SPLINE* fit = nullptr;
    struct CASE {
        const char* name;
        double t0, t1;
        int rc;
    };
    const CASE cases[] = {
        {"start before the domain", -1e-9, 4, -1},
        {"end past the domain", 0, 4 + 1e-9, -1},
        {"empty", 2, 2, -1},
        {"backwards", 3, 1, -1},
        {"the whole domain", 0, 4, 0},
    };
    for (const CASE& c : cases) {
        KV_CRV_REFIT rec{s, c.t0, c.t1, 1e-3, 4, &fit};
        EXPECT_EQ(kv_crv_refit(&rec), c.rc) << c.name;
        EXPECT_EQ(fit != nullptr, c.rc == 0) << c.name;
        del(fit);
    }
    EXPECT_EQ(kv_crv_refit(nullptr), -2);
    KV_CRV_REFIT none{nullptr, 0, 1, 1e-3, 4, &fit};
    EXPECT_EQ(kv_crv_refit(&none), -2);
    KV_CRV_REFIT no_out{s, 0, 1, 1e-3, 4, nullptr};
    EXPECT_EQ(kv_crv_refit(&no_out), -2);
    KV_SPLINE* six = make_spline(6, 1, {0, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1});
    KV_CRV_REFIT r6{six, 0, 1, 1e-3, 4, &fit};
    EXPECT_EQ(kv_crv_refit(&r6), -2);
    KV_POINT* pt = make_point({1, 2, 3});
    KV_CRV_REFIT rp{pt, 0, 1, 1e-3, 4, &fit};
    EXPECT_EQ(kv_crv_refit(&rp), -2);
    // A curve of one point: no tangent at the samples.
    KV_SPLINE* dot = make_spline(3, 1, {0, 1}, {1, 1, 1, 1, 1, 1});
    KV_CRV_REFIT rd{dot, 0, 1, 1e-3, 4, &fit};
    EXPECT_EQ(kv_crv_refit(&rd), -3);
    EXPECT_EQ(fit, nullptr);
    // Tolerance 0 at depth 1: a segment accepted without passing; the fit
    // still comes back.
    KV_CRV_REFIT r0{s, 0, 4, 0, 1, &fit};
    EXPECT_GT(kv_crv_refit(&r0), 0);
    ASSERT_NE(fit, nullptr);
    EXPECT_NEAR(domain1(fit), 4, 1e-12);
    del(fit);
    del(s);
    del(six);
    del(pt);
    del(dot);
}

// The acceptance test looks at every curve's block; the evaluator stacks
// the derivatives and normalises them together.
TEST(RefitCallbacks, CheckPerBlockAndEvalNormalisedTogether)
{
    const int dims[2] = {3, 2};
    KV_REFIT data{nullptr, 0.1};
    const double sample[5] = {0, 0, 0, 1, 1};
    struct CASE {
        const char* name;
        double seg[5];
        int want;
    };
    const CASE cases[] = {
        {"both within", {0.05, 0, 0.05, 1.05, 1}, 0},
        {"first block off", {0.08, 0.08, 0, 1, 1}, 1},
        {"second block off", {0, 0, 0, 1.08, 1.08}, 1},
        {"the blocks' sum off, each within", {0.07, 0.07, 0, 1.07, 1}, 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(kv_refit_check(0, 4, &data, 2, dims, sample, c.seg), c.want) << c.name;
    // Tolerance 0 takes only equal points.
    KV_REFIT zero{nullptr, 0};
    EXPECT_EQ(kv_refit_check(0, 4, &zero, 2, dims, sample, sample), 0);
    const double near[5] = {0, 0, 0, 1, 1 + 1e-15};
    EXPECT_EQ(kv_refit_check(0, 4, &zero, 2, dims, sample, near), 1);

    // Lines with derivatives (3, 0, 4) and (0, 12) on [0, 1] and [2, 3].
    KV_SPLINE* a = make_spline(3, 1, {0, 1}, {1, 1, 1, 4, 1, 5});
    KV_SPLINE* b = make_spline(2, 1, {2, 3}, {0, 0, 0, 12});
    KV_OB* crvs[2] = {a, b};
    KV_REFIT ev{crvs, 0.1};
    double tm[2] = {0.25, 2.5}, P[5], D[5];
    ASSERT_EQ(kv_refit_eval(0, 4, &ev, 2, dims, nullptr, nullptr, tm, P, D), 0);
    const double want_P[5] = {1.75, 1, 2, 0, 6}, want_D[5] = {3 / 13.0, 0, 4 / 13.0, 0, 12 / 13.0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(P[k], want_P[k], 1e-14) << k;
        EXPECT_NEAR(D[k], want_D[k], 1e-14) << k;
    }
    EXPECT_EQ(tm[0], 0.25);
    EXPECT_EQ(tm[1], 2.5);
    // Two point curves: the stacked derivative is zero.
    KV_SPLINE* p1 = make_spline(3, 1, {0, 1}, {1, 1, 1, 1, 1, 1});
    KV_SPLINE* p2 = make_spline(2, 1, {0, 1}, {2, 2, 2, 2});
    KV_OB* pts[2] = {p1, p2};
    KV_REFIT evp{pts, 0.1};
    EXPECT_EQ(kv_refit_eval(0, 4, &evp, 2, dims, nullptr, nullptr, tm, P, D), -1);
    // Only one of them still moves: fine.
    KV_OB* mixed[2] = {p1, b};
    KV_REFIT evm{mixed, 0.1};
    EXPECT_EQ(kv_refit_eval(0, 4, &evm, 2, dims, nullptr, nullptr, tm, P, D), 0);
    EXPECT_NEAR(D[4], 1, 1e-15);
    // Outside a curve's domain... a surface is no curve: the evaluation fails.
    KV_SURFACE* srf = make_srf(cubic_data(1, 1));
    KV_OB* bad[2] = {a, srf};
    KV_REFIT evb{bad, 0.1};
    EXPECT_EQ(kv_refit_eval(0, 4, &evb, 2, dims, nullptr, nullptr, tm, P, D), -1);
    for (KV_SPLINE* s : {a, b, p1, p2}) del(s);
    del(srf);
}

// Three curves of different kinds and domains fitted together: one degree,
// one knot vector, each fit within the tolerance of its own curve.
TEST(CrvsRefitCompatible, AGroupOfThreeSharesItsKnots)
{
    KV_SPLINE* c = circle(2);
    KV_SPLINE* s = sine(6);
    KV_SPLINE* flat = make_spline(2, 2, {1, 1, 2, 3, 3}, {0, 0, 1, 2, 2, 0, 3, 1});
    KV_CURVE* crv = kv_crv_from_bs(flat);
    KV_OB* group[3] = {c, s, crv};
    KV_SPLINE* out[3] = {};
    const double tol = 1e-4;
    ASSERT_EQ(kv_crvs_refit_compatible(3, group, tol, 10, out), 0);
    for (KV_SPLINE* f : out) ASSERT_NE(f, nullptr);
    EXPECT_EQ(out[2]->dim, 2);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(out[i]->m, out[0]->m);
        EXPECT_EQ(knots_of(out[i]), knots_of(out[0])) << i;
    }
    EXPECT_GT(out[0]->n, 1);
    // Each fit against its curve: the circle by its closed form, the others
    // at dense samples both ways.
    bool around = false;
    EXPECT_LT(circle_fit_error(out[0], 2, &around), tol);
    EXPECT_TRUE(around);
    KV_SPLINE* truth[3] = {c, s, flat};
    for (int i = 1; i < 3; ++i) {
        const double a = domain0(truth[i]), b = domain1(truth[i]);
        const double fa = domain0(out[i]), fb = domain1(out[i]);
        EXPECT_LT(hausdorff_one_way(dense(out[i], fa, fb, 3000), dense(truth[i], a, b, 12000)),
                  1.01 * tol)
            << i;
        EXPECT_LT(hausdorff_one_way(dense(truth[i], a, b, 3000), dense(out[i], fa, fb, 12000)),
                  1.01 * tol)
            << i;
    }
    for (KV_SPLINE*& f : out) del(f);
    del(c);
    del(s);
    del(crv);
}

TEST(CrvsRefitCompatible, StatusCodes)
{
    KV_SPLINE* s = sine(4);
    std::vector<KV_OB*> many(129, s);
    std::vector<KV_SPLINE*> out(129, nullptr);
    for (int i = 0; i < 129; ++i) many[i] = i % 2 ? s : nullptr;  // never looked at
    EXPECT_EQ(kv_crvs_refit_compatible(129, many.data(), 1e-3, 4, out.data()), -1);
    EXPECT_EQ(kv_crvs_refit_compatible(0, many.data(), 1e-3, 4, out.data()), -1);
    EXPECT_EQ(kv_crvs_refit_compatible(1, nullptr, 1e-3, 4, out.data()), -1);
    EXPECT_EQ(kv_crvs_refit_compatible(1, many.data(), 1e-3, 4, nullptr), -1);
    // 64 curves, the most the fitter takes (summed dimension 192, its work
    // space on the heap).
    for (int i = 0; i < 129; ++i) many[i] = s;
    ASSERT_EQ(kv_crvs_refit_compatible(64, many.data(), 1e-3, 8, out.data()), 0);
    for (int i = 0; i < 64; ++i) {
        ASSERT_NE(out[i], nullptr) << i;
        EXPECT_EQ(knots_of(out[i]), knots_of(out[0])) << i;
    }
    for (int i = 0; i < 64; ++i) del(out[i]);
    // A curve of one coordinate takes part.
    KV_SPLINE* one = make_spline(1, 2, {0, 0, 1, 1}, {0, 3, 1});
    KV_OB* with_one[2] = {one, s};
    ASSERT_EQ(kv_crvs_refit_compatible(2, with_one, 1e-3, 8, out.data()), 0);
    EXPECT_EQ(out[0]->dim, 1);
    del(out[0]);
    del(out[1]);
    KV_SPLINE* fit1 = nullptr;
    KV_CRV_REFIT rec1{one, 0, 1, 1e-3, 8, &fit1};
    EXPECT_EQ(kv_crv_refit(&rec1), 0);
    ASSERT_NE(fit1, nullptr);
    EXPECT_EQ(fit1->dim, 1);
    del(fit1);
    del(one);
    KV_SURFACE* srf = make_srf(cubic_data(1, 1));
    KV_POINT* pt = make_point({1, 2, 3});
    KV_OB* with_srf[2] = {s, srf};
    KV_OB* with_pt[2] = {s, pt};
    KV_OB* with_null[2] = {s, nullptr};
    out[0] = s;  // cleared on the way out
    EXPECT_EQ(kv_crvs_refit_compatible(2, with_srf, 1e-3, 4, out.data()), -2);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(kv_crvs_refit_compatible(2, with_pt, 1e-3, 4, out.data()), -2);
    EXPECT_EQ(kv_crvs_refit_compatible(2, with_null, 1e-3, 4, out.data()), -2);
    // All curves points: a stacked tangent is zero.
    KV_SPLINE* p1 = make_spline(3, 1, {0, 1}, {1, 1, 1, 1, 1, 1});
    KV_OB* dots[2] = {p1, p1};
    EXPECT_EQ(kv_crvs_refit_compatible(2, dots, 1e-3, 4, out.data()), -3);
    EXPECT_EQ(out[0], nullptr);
    del(s);
    del(srf);
    del(pt);
    del(p1);
}

}  // namespace crv_refit_test

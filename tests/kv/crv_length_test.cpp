// Curve length: against closed forms (lines, polylines, circles and arcs,
// a parabola) and against Gauss-Legendre sums of the test's own derivative
// sums, checked by dense chord sums of its de Boor evaluator; the cached
// record at looser, equal and tighter tolerances; non-convergence reported
// on every call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace crv_length_test {

using kvtest::make_spline;

namespace {

constexpr double pi = std::numbers::pi;

class CrvLength : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

void free_ob(void* p)
{
    KV_OB* ob = static_cast<KV_OB*>(p);
    if (ob) kv_delete(&ob);
}

// Chord sums over [a, b] of `samples` chords, Richardson-extrapolated from
// that and twice as many.
double dense_length(KV_SPLINE* bs, double a, double b, int samples)
{
    auto chords = [&](int n) {
        double len = 0.0;
        std::vector<double> prev = kvtest::eval(bs, a);
        for (int i = 1; i <= n; ++i) {
            // The last point from just inside, so the span cache stays put.
            const double t = i == n ? b - 1e-15 * (b - a) : a + (b - a) * i / n;
            std::vector<double> p = kvtest::eval(bs, t);
            double s = 0.0;
            for (size_t c = 0; c < p.size(); ++c) s += (p[c] - prev[c]) * (p[c] - prev[c]);
            len += std::sqrt(s);
            prev = p;
        }
        return len;
    };
    return (4.0 * chords(2 * samples) - chords(samples)) / 3.0;
}

// The full circle of radius r about the origin as nine rational quadratic
// points (four quarter spans), stored as a general spline.
KV_SPLINE* hand_circle(double r)
{
    const double w = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        pts.push_back(r * xy[i][0]);
        pts.push_back(r * xy[i][1]);
        pts.push_back(i % 2 ? w : 1.0);
    }
    return make_spline(2, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1);
}

TEST_F(CrvLength, ClosedForms)
{
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, S[3] = {1.5, 0, 0};
    int err = 0;
    struct CASE {
        const char* name;
        KV_SPLINE* bs;
        double truth;
    } cases[] = {
        {"line", make_spline(3, 1, {0, 1}, {1, 2, 3, 4, 6, 15}), 13.0},
        // Knots 0 0 | 1 1 | 2: a repeated knot between chords 3-4-5 and 1.
        {"polyline with a repeated knot",
         make_spline(2, 1, {0, 1, 1, 2, 3}, {0, 0, 3, 4, 3, 4, 3, 5, 3, 5}), 5.0 + 0.0 + 1.0 + 0.0},
        {"kernel full circle", kv_bs_circle_cr(O, 2.0, N, 3, &err), 4.0 * pi},
        {"kernel arc of 2 radians", kv_bs_arc(O, N, 1.5, S, 0.0, 2.0, 3), 3.0},
        {"rational circle integrated", hand_circle(0.75), 1.5 * pi},
        // y = x^2 on [0, 1].
        {"parabola", make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 0.5, 0, 1, 1}),
         std::sqrt(5.0) / 2.0 + std::asinh(2.0) / 4.0},
        // The same in the first and last of eight coordinates.
        {"parabola in 8-D",
         make_spline(8, 2, {0, 0, 1, 1},
                     {0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}),
         std::sqrt(5.0) / 2.0 + std::asinh(2.0) / 4.0},
        // Homogeneous storage (w x, w y, w): the chord is Euclidean.
        {"homogeneous line", make_spline(2, 1, {0, 1}, {0, 0, 2, 6, 8, 2}, -1), 5.0},
    };
    for (const CASE& c : cases) {
        ASSERT_NE(c.bs, nullptr) << c.name;
        for (double tol : {1e-3, 1e-6, 1e-9}) {
            int f = -1;
            kv_prop_free_all(&c.bs->props);
            const double len = kv_bs_length(c.bs, tol, &f);
            EXPECT_EQ(f, 0) << c.name;
            EXPECT_NEAR(len, c.truth, std::max(tol, 1e-6)) << c.name << " tol " << tol;
        }
        // The same through a curve.
        KV_CURVE* crv = kv_crv_from_bs(c.bs);
        int f = -1;
        EXPECT_NEAR(kv_crv_length(crv, 1e-8, &f), c.truth, 1e-7) << c.name;
        EXPECT_EQ(f, 0);
        free_ob(crv);
    }
}

// The length over [a, b] by five-point Gauss-Legendre on `pieces` equal
// pieces, the speed from the test's own derivative sum.
double gauss_length(KV_SPLINE* bs, double a, double b, int pieces)
{
    const double r1 = std::sqrt(5.0 - 2.0 * std::sqrt(10.0 / 7.0)) / 3.0;
    const double r2 = std::sqrt(5.0 + 2.0 * std::sqrt(10.0 / 7.0)) / 3.0;
    const double w1 = (322.0 + 13.0 * std::sqrt(70.0)) / 900.0;
    const double w2 = (322.0 - 13.0 * std::sqrt(70.0)) / 900.0;
    const double x[5] = {-r2, -r1, 0.0, r1, r2}, w[5] = {w2, w1, 128.0 / 225.0, w1, w2};
    const double h = (b - a) / pieces;
    double len = 0.0;
    for (int p = 0; p < pieces; ++p)
        for (int k = 0; k < 5; ++k) {
            const double t = a + h * (p + 0.5 + 0.5 * x[k]);
            const std::vector<double> d = kvtest::sum_derivs(bs, t, 1, 1)[1];
            double s = 0.0;
            for (double v : d) s += v * v;
            len += 0.5 * h * w[k] * std::sqrt(s);
        }
    return len;
}

// A non-rational 3-D cubic of 100 spans with uneven knots.
KV_SPLINE* long_cubic()
{
    std::vector<double> knots{0, 0, 0}, pts;
    double x = 0.0;
    for (int i = 1; i < 100; ++i) knots.push_back(x += 1.0 + 0.4 * std::sin(1.7 * i));
    for (int k = 0; k < 3; ++k) knots.push_back(x + 1.0);
    for (int i = 0; i < 103; ++i)
        pts.insert(pts.end(), {0.5 * i + 0.3 * std::sin(1.3 * i),
                               std::sin(0.4 * i) + 0.2 * std::cos(2.1 * i), std::sin(0.7 * i)});
    return make_spline(3, 3, knots, pts);
}

TEST_F(CrvLength, SplinesAgainstIndependentSums)
{
    KV_SPLINE* cubic = make_spline(3, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                                   {0, 0, 0, 1, 2, 1, 2, 2, -1, 3, 1, 0, 4, 0, 2, 5, 2, 1, 6, 2, 2,
                                    7, 0, 0});
    KV_SPLINE* rational = make_spline(2, 3, {0, 0, 0, 0.5, 1.5, 1.5, 1.5},
                                      {0, 0, 1, 1, 2, 3, 2, 3, 0.5, 4, 1, 2, 5, 0, 1}, 1);
    // Every request is met: a stop on two entries of one row left the
    // rational curve 8 times, the long cubic 3 times the tolerance away.
    struct CASE {
        const char* name;
        KV_SPLINE* bs;
        std::vector<double> tols;
        int pieces;  // Gauss-Legendre pieces a span, enough for 1e-13
    } cases[] = {{"cubic", cubic, {1e-6, 1e-9, 1e-12}, 16},
                 {"rational", rational, {1e-6, 1e-9, 1e-12}, 64},
                 {"100 spans", long_cubic(), {1e-6, 1e-9}, 16}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = c.bs;
        ASSERT_NE(bs, nullptr);
        std::vector<double> knots = kvtest::knots_of(bs);
        double chords = 0.0, gauss = 0.0;
        for (size_t i = bs->m - 1; i + bs->m < knots.size(); ++i) {
            if (!(knots[i + 1] > knots[i])) continue;
            gauss += gauss_length(bs, knots[i], knots[i + 1], c.pieces);
            if (bs->n < 10) chords += dense_length(bs, knots[i], knots[i + 1], 4000);
        }
        // The two references agree to the chord sums' own accuracy.
        if (bs->n < 10) {
            EXPECT_NEAR(chords, gauss, 2e-10);
        }
        for (double tol : c.tols) {
            int f = -1;
            kv_prop_free_all(&bs->props);
            EXPECT_NEAR(kv_bs_length(bs, tol, &f), gauss, std::max(tol, 1e-11)) << tol;
            EXPECT_EQ(f, 0);
        }
        // Through a curve, whose tolerance is raised to kv_tol_dist.
        kv_prop_free_all(&bs->props);
        KV_CURVE* crv = kv_crv_from_bs(bs);
        ASSERT_NE(crv, nullptr);
        int f = -1;
        EXPECT_NEAR(kv_crv_length(crv, 1e-6, &f), gauss, 1e-6);
        EXPECT_EQ(f, 0);
        free_ob(crv);
    }
}

TEST_F(CrvLength, ArcThroughThreePoints)
{
    const double s = std::sqrt(0.5);
    struct CASE {
        const char* name;
        std::vector<double> P, Q, R;
        double truth;
    } cases[] = {
        {"quarter circle", {2, 0}, {2 * s, 2 * s}, {0, 2}, pi},
        {"three quarters", {1, 0, 0}, {-s, s, 0}, {0, -1, 0}, 1.5 * pi},
        {"middle between the ends", {0, 0}, {1, 0}, {3, 0}, 3.0},
        {"middle outside: the full circle", {0, 0}, {2, 0}, {0, 0}, 2.0 * pi},
        {"middle beyond an end", {0, 0}, {2, 0}, {1, 0}, 2.0 * pi},
        {"start on the middle", {1, 1}, {1, 1}, {3, 1}, 0.0},
    };
    for (const CASE& c : cases) {
        const int dim = static_cast<int>(c.P.size());
        EXPECT_NEAR(kv_arc_length_3pt(c.P.data(), c.Q.data(), c.R.data(), dim), c.truth, 1e-12)
            << c.name;
    }
}

// A CIRCLE span is measured through three of its points, whatever its
// control points say: here a quadratic there and back along a line.
TEST_F(CrvLength, CircleSpanWhoseEndsMeet)
{
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0});
    bs->ctype = KV_BS_CIRCLE;
    int f = -1;
    // The mid-parameter point is (0, 1).
    EXPECT_NEAR(kv_bs_length(bs, 1e-6, &f), pi, 1e-12);
    EXPECT_EQ(f, 0);
    free_ob(bs);
}

TEST_F(CrvLength, CachedRecordAndItsTolerances)
{
    KV_SPLINE* bs = make_spline(2, 1, {0, 1, 1, 2, 3}, {0, 0, 3, 4, 3, 4, 3, 5, 3, 5});
    int f = -1;
    EXPECT_DOUBLE_EQ(kv_bs_length(bs, 1e-5, &f), 6.0);
    KV_LEN_PROP* rec = static_cast<KV_LEN_PROP*>(kv_prop_get(&bs->props, KV_PROP_LENGTH));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->tol, 1e-5);
    EXPECT_EQ(rec->total_len, 6.0);
    // One record a span of non-zero length, in order, from its node.
    std::vector<double> lens;
    KV_LEN_SPAN* s = rec->spans;
    do {
        lens.push_back(s->span_len);
        EXPECT_EQ(s->next->prev, s);
        s = s->next;
    } while (s != rec->spans);
    EXPECT_EQ(lens, (std::vector<double>{5.0, 1.0, 0.0}));  // no record for [1, 1]
    EXPECT_EQ(*rec->spans->node->t, 0.0);
    EXPECT_EQ(*rec->spans->next->node->t, 1.0);
    // The cursor stays on the last measured span.
    EXPECT_EQ(bs->node, rec->spans->prev->node);

    // Moved behind the cache's back: only a recomputation sees it.
    bs->noden->Pw[1] = 6.0;  // last chord 1 -> 2
    struct STEP {
        double tol;
        double expect;
    } steps[] = {
        {1e-3, 6.0},     // looser
        {1e-5, 6.0},     // equal
        {9.5e-6, 6.0},   // tighter by less than kv_tol_dist
        {8e-6, 7.0},     // tighter: recomputed and replaced
        {8.5e-6, 7.0},
    };
    for (const STEP& st : steps) {
        EXPECT_DOUBLE_EQ(kv_bs_length(bs, st.tol, &f), st.expect) << st.tol;
        EXPECT_EQ(f, 0);
    }
    rec = static_cast<KV_LEN_PROP*>(kv_prop_get(&bs->props, KV_PROP_LENGTH));
    EXPECT_EQ(rec->tol, 8e-6);
    // No tolerance means kv_tol_dist.
    kv_prop_free_all(&bs->props);
    EXPECT_DOUBLE_EQ(kv_bs_length(bs, 0.0, &f), 7.0);
    rec = static_cast<KV_LEN_PROP*>(kv_prop_get(&bs->props, KV_PROP_LENGTH));
    EXPECT_EQ(rec->tol, 1e-6);
    // One record under the key.
    kv_prop_take(&bs->props, KV_PROP_LENGTH);
    EXPECT_EQ(kv_prop_get(&bs->props, KV_PROP_LENGTH), nullptr);
    kv_len_prop_free(&rec);
    EXPECT_EQ(rec, nullptr);
    free_ob(bs);
}

// The tolerance, raised to kv_tol_dist, is shared among the members.
TEST_F(CrvLength, CurveSharesItsTolerance)
{
    KV_CURVE* crv = kv_crv_from_bs(make_spline(2, 1, {0, 1}, {0, 0, 3, 4}));
    KV_SPLINE* second = make_spline(2, 1, {1, 2}, {3, 4, 3, 6});
    // Second member by hand: the ring and count.
    second->next = crv->bs0;
    second->prev = crv->bs0;
    crv->bs0->next = second;
    crv->bs0->prev = second;
    crv->nbs = 2;
    for (double tol : {1e-9, 1e-4}) {
        for (KV_SPLINE* bs : {crv->bs0, second}) kv_prop_free_all(&bs->props);
        int f = -1;
        EXPECT_DOUBLE_EQ(kv_crv_length(crv, tol, &f), 7.0);
        const double shared = std::max(tol, 1e-6) / 2.0;
        for (KV_SPLINE* bs : {crv->bs0, second}) {
            KV_LEN_PROP* rec = static_cast<KV_LEN_PROP*>(kv_prop_get(&bs->props, KV_PROP_LENGTH));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->tol, shared);
        }
    }
    int f = -1;
    EXPECT_EQ(kv_crv_length(nullptr, 1e-6, &f), 0.0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(kv_bs_length(nullptr, 1e-6, &f), 0.0);
    EXPECT_EQ(f, 0);
    free_ob(crv);
}

// A span whose speed is no number never converges: it counts 0 and a
// failure, on every call, and no total is cached.
TEST_F(CrvLength, NonConvergenceIsReportedEveryTime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KV_SPLINE* good = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 0.5, 0, 1, 1});
    KV_SPLINE* bad = make_spline(2, 2, {1, 1, 2, 2, 3, 3}, {1, 1, 2, 1, 3, 1, 4, 1, 5, 1});
    bad->node0->next->next->next->Pw[1] = nan;  // only the second span sees it
    KV_CURVE* crv = kv_crv_from_bs(good);
    bad->next = bad->prev = good;
    good->next = good->prev = bad;
    crv->nbs = 2;
    for (int call = 0; call < 2; ++call) {
        int f = -1;
        const double len = kv_bs_length(bad, 1e-6, &f);
        EXPECT_EQ(f, 1) << call;
        EXPECT_NEAR(len, 2.0, 1e-7) << call;  // the first span alone
        EXPECT_EQ(kv_prop_get(&bad->props, KV_PROP_LENGTH), nullptr);
        EXPECT_NEAR(kv_crv_length(crv, 1e-6, &f), 2.0 + std::sqrt(5.0) / 2.0 + std::asinh(2.0) / 4.0,
                    1e-6);
        EXPECT_EQ(f, 1) << call;
    }
    free_ob(crv);
}

}  // namespace

}  // namespace crv_length_test

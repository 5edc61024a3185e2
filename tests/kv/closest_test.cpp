// Closest parameters on splines and curves, checked against brute-force
// sampling refined by golden-section search (the oracle of the curve test
// utilities), and the pieces they are built from: the break search, the
// bracketed minimisation, the perpendicular feet of power-form spans and the
// candidate search with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace kv_closest_test {

using kvtest::crv_eval;
using kvtest::curve_of;
using kvtest::del;
using kvtest::dist;
using kvtest::eval;
using kvtest::make_spline;
using kvtest::Pt;
using kvtest::t0_of;
using kvtest::t1_of;
using V = std::vector<double>;

namespace {

constexpr double kPi = 3.141592653589793;

// A wiggly 3-D cubic with five spans and a double knot.
KV_SPLINE* wiggle()
{
    return make_spline(3, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                       {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 2, -1, 5, 0, 0, 6, 1, 1, 7, 3, 0});
}

Pt point_of(KV_OB* ob, double t)
{
    Pt P(kv_dim(ob));
    kv_eval1_0(t, ob, P.data());
    return P;
}

struct Fixture {
    const char* name;
    KV_OB* ob;
};

std::vector<Fixture> fixtures()
{
    const double C[3] = {1, 2, 0}, N[3] = {0, 0, 1}, S[3] = {3, 2, 0};
    KV_SPLINE* arc = kv_bs_arc3(C, N, 2, S, 0.3, 4.0);
    KV_CURVE* two = curve_of(wiggle());
    kv_crv_add_bs(two, make_spline(3, 2, {0, 0, 1, 1}, {7, 3, 0, 8, 5, 1, 9, 3, 2}));
    const double a[2] = {1, 0}, b[2] = {0, 1}, c[2] = {-1, 0};
    int st;
    KV_CURVE* circle = kv_crv_circle_3pt(a, b, c, 2, &st);
    return {{"cubic", wiggle()},
            {"rational arc", arc},
            {"two members", two},
            {"closed circle", circle}};
}

TEST(Closest, GlobalAndLocalAgreeWithSampling)
{
    std::mt19937 rng(23);
    std::vector<Fixture> all = fixtures();
    for (const auto& f : all) {
        SCOPED_TRACE(f.name);
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(f.ob, lo, hi), 0);
        const int dim = kv_dim(f.ob);
        double dom[2];
        ASSERT_EQ(kv_domain(f.ob, dom), 0);
        for (int k = 0; k < 25; ++k) {
            Pt p(dim);
            for (int c = 0; c < dim; ++c) {
                std::uniform_real_distribution<double> u(lo[c] - 1, hi[c] + 1);
                p[c] = u(rng);
            }
            double d_oracle;
            double t_oracle =
                f.ob->rec == KV_SPLINE_ID
                    ? kvtest::nearest_t(static_cast<KV_SPLINE*>(f.ob), p, &d_oracle, 0, 0, 1201)
                    : kvtest::crv_nearest_t(static_cast<KV_CURVE*>(f.ob), p, &d_oracle, 1201);
            // Global search alone.
            double t = 0;
            ASSERT_EQ(kv_crv_closest_param(f.ob, p.data(), 0, &t), 0) << k;
            const double d = dist(point_of(f.ob, t), p);
            EXPECT_LE(d, d_oracle + 1e-12) << k;
            EXPECT_GE(d, d_oracle - 1e-9) << k;
            // The local search from a guess near the answer lands on it.
            double tl = t_oracle + 0.01 * (dom[1] - dom[0]);
            tl = std::fmin(tl, dom[1]);
            ASSERT_EQ(kv_crv_closest_param(f.ob, p.data(), 5, &tl), 0) << k;
            EXPECT_NEAR(dist(point_of(f.ob, tl), p), d_oracle, 1e-9) << k;
        }
    }
    for (auto& f : all) del(f.ob);
}

TEST(Closest, EndsSeamsAndRefusals)
{
    // Beyond the end of an open curve, along its end tangent: stuck at t1
    // without the global search.
    KV_SPLINE* s = wiggle();
    const double beyond[3] = {9, 7, -2};
    double t = 3.9;
    EXPECT_EQ(kv_crv_local_param(s, beyond, &t, 5), 0);
    EXPECT_EQ(t, 4.0);
    t = 3.9;
    EXPECT_EQ(kv_crv_closest_param(s, beyond, 1, &t), 0);
    EXPECT_EQ(t, 4.0);
    double none = 0;
    EXPECT_EQ(kv_crv_closest_param(nullptr, beyond, 1, &none), -1);

    // A point near the seam of a closed circle, the guess just below t1:
    // the answer stays near t1 even when the search lands on t0.
    const double a[2] = {1, 0}, b[2] = {0, 1}, c[2] = {-1, 0};
    int st;
    KV_CURVE* circle = kv_crv_circle_3pt(a, b, c, 2, &st);
    double dom[2];
    ASSERT_EQ(kv_domain(circle, dom), 0);
    const double on_seam[2] = {2, 0};
    t = dom[1] - 0.01;
    EXPECT_EQ(kv_crv_closest_param(circle, on_seam, 5, &t), 0);
    EXPECT_NEAR(t, dom[1], 1e-9);
    t = dom[0] + 0.01;
    EXPECT_EQ(kv_crv_closest_param(circle, on_seam, 5, &t), 0);
    EXPECT_NEAR(t, dom[0], 1e-9);
    del(circle);

    // 17 coordinates: the local search refuses, the global one answers.
    V knots = {0, 0, 1, 1}, pts;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 17; ++c)
            pts.push_back(i == 1 ? (c == 0 ? 2.0 : 1.0) : (c == 0 ? 2.0 * i : 0.0));
    KV_SPLINE* wide = make_spline(17, 2, knots, pts);
    Pt p(17, 0.0);
    p[0] = 2;
    p[1] = 3;
    t = 0.2;
    EXPECT_EQ(kv_crv_local_param(wide, p.data(), &t, 5), -1);
    t = 0.2;
    EXPECT_EQ(kv_crv_closest_param(wide, p.data(), 5, &t), 0);
    double d17;
    kvtest::nearest_t(wide, p, &d17);
    EXPECT_NEAR(dist(eval(wide, t), p), d17, 1e-9);
    del(wide);

    // Many spans: the breaks go to the heap.
    V many_knots = {0}, many_pts = {0, 0};
    for (int i = 1; i <= 100; ++i) {
        many_knots.push_back(i);
        many_pts.push_back(i);
        many_pts.push_back(std::sin(i * 0.3));
    }
    KV_SPLINE* poly = make_spline(2, 1, many_knots, many_pts);
    const double q[2] = {50.2, 3};
    double d_oracle;
    const double t_oracle = kvtest::nearest_t(poly, {50.2, 3}, &d_oracle, 0, 0, 4001);
    t = t_oracle + 0.3;
    EXPECT_EQ(kv_crv_closest_param(poly, q, 10, &t), 0);
    EXPECT_NEAR(dist(eval(poly, t), {50.2, 3}), d_oracle, 1e-9);
    del(poly);
    del(s);
}

TEST(Closest, Helpers)
{
    // Breaks with a repeated value: the empty span is never the answer.
    struct Break {
        double t;
        int expected;
    } breaks[] = {{-1, -1}, {0, 0}, {0.5, 0}, {1, 2}, {1.5, 2}, {2, 3},
                  {2.5, 3}, {3, 4}, {3.5, 4}, {4, 5}, {4.5, 6}};
    const double bb[6] = {0, 1, 1, 2, 3, 4};
    for (const auto& c : breaks) EXPECT_EQ(kv_find_break(c.t, bb, 6), c.expected) << c.t;
    EXPECT_EQ(kv_find_break(0.5, bb, 1), -2);

    // The bracketed minimisation on a line segment: the foot of p.
    KV_SPLINE* line = make_spline(2, 1, {0, 4}, {0, 0, 4, 0});
    const double p[2] = {1.3, 2};
    double t = -1;
    EXPECT_EQ(kv_crv_brent_min(line, p, 0, 2, 4, 0.7 * 0.7 + 4, 50, &t), 0);
    EXPECT_NEAR(t, 1.3, 1e-7);
    del(line);
    // A minimum the parabola steps cannot reach at once, with too few
    // evaluations allowed.
    KV_SPLINE* bump = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 3, 2, -3, 3, 0});
    const double q[2] = {1.2, 0.4};
    EXPECT_EQ(kv_crv_brent_min(bump, q, 0, 0.9, 1, 10, 1, &t), 1);
    del(bump);

    // Perpendicular feet of a span in power form against sampling.
    KV_SPLINE* s = wiggle();
    s->node = s->node0->next;  // the span [1, 2]
    KV_SPLINE* bez = kv_bs_span_to_bez(s, nullptr);
    ASSERT_NE(bez, nullptr);
    kv_bez_to_pow(bez);
    // A point off the curve beside the point at 1.5: its foot is there.
    const Pt at = eval(s, 1.5);
    const Pt tan = kvtest::eval(s, 1.5 + 1e-7);
    Pt off_pt(3);
    {
        Pt d = {tan[0] - at[0], tan[1] - at[1], tan[2] - at[2]};
        // Any vector across the tangent: d x (0, 0, 1), or x when parallel.
        Pt n = {d[1], -d[0], 0};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1]);
        for (int c = 0; c < 3; ++c)
            off_pt[c] = at[c] + 0.01 * (l > 0 ? n[c] / l : (c == 0 ? 1 : 0));
    }
    double feet[12];
    const int k = kv_bez_perp_params(off_pt.data(), bez, 1, 2, feet);
    ASSERT_GE(k, 1);
    bool found_mid = false;
    for (int i = 0; i < k; ++i) {
        // (B - P) . B' = 0 there, by a central difference of the distance.
        const double h = 1e-6;
        const double dm = dist(eval(s, feet[i] - h), off_pt),
                     dp = dist(eval(s, feet[i] + h), off_pt);
        EXPECT_NEAR((dp * dp - dm * dm) / (2 * h), 0, 1e-6) << feet[i];
        found_mid = found_mid || std::fabs(feet[i] - 1.5) < 1e-6;
    }
    EXPECT_TRUE(found_mid);
    kv_bez_free(&bez);

    // The candidate search with a tolerance: found only within it.
    KV_CURVE* crv = curve_of(s);
    const Pt near_pt = eval(crv->bs0, 2.5);
    double tol2 = 1e-12, found = 0;
    EXPECT_EQ(kv_crv_pt_search(crv, nullptr, nullptr, near_pt.data(), &tol2, &found, nullptr), 1);
    EXPECT_NEAR(found, 2.5, 1e-7);
    const double off[3] = {near_pt[0], near_pt[1], near_pt[2] + 1e-3};
    tol2 = 1e-8;
    EXPECT_EQ(kv_crv_pt_search(crv, nullptr, nullptr, off, &tol2, &found, nullptr), 0);
    // The point-on test: ends first, then the search within the tolerance.
    int flag = -1;
    EXPECT_EQ(kv_crv_pt_on(off, crv, 2e-3, &found, &flag), 1);
    EXPECT_NEAR(found, 2.5, 1e-3);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(kv_crv_pt_on(off, crv, 5e-4, &found, &flag), 0);
    const double start[3] = {0, 0, 1e-7};
    EXPECT_EQ(kv_crv_pt_on(start, crv, 1e-6, &found, &flag), 1);
    EXPECT_EQ(found, 0.0);
    EXPECT_EQ(kv_crv_pt_on(start, nullptr, 1e-6, &found, &flag), 0);
    del(crv);
}

}  // namespace

namespace {

// Default candidates through the callback: the search's other path.
int default_cands(KV_SPLINE*, void*, double**)
{
    return -1;
}

}  // namespace

TEST(Closest, TenThousandQueriesOnALongCubicMatchDenseSampling)
{
    // A 1000-pole cubic wound like a spring with uneven knots: many local
    // minima.  Every answer must be at least as near as the nearest of
    // 16 samples a span, refined by golden sections around it; the kept
    // search boxes must keep answering after the spline was edited.
    const int poles = 1000, m = 3, n = poles - m;
    std::vector<double> knots = {0, 0};
    double x = 0.0;
    for (int i = 0; i <= n; ++i) {
        knots.push_back(x);
        x += 0.6 + 0.5 * std::fabs(std::sin(2.3 * i));
    }
    knots.push_back(knots.back());
    knots.push_back(knots.back());
    std::vector<double> pts;
    for (int i = 0; i < poles; ++i) {
        pts.push_back(std::cos(0.45 * i) * (2 + std::sin(0.013 * i)));
        pts.push_back(std::sin(0.45 * i) * (2 + std::sin(0.013 * i)));
        pts.push_back(0.02 * i);
    }
    KV_SPLINE* bs = make_spline(3, m, knots, pts);
    ASSERT_NE(bs, nullptr);
    KV_CURVE* crv = curve_of(kv_bs_copy(bs, nullptr, nullptr));
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    const int per_span = 16, count = n * per_span + 1;
    std::vector<double> st(count), sp(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int span = std::min(i / per_span, n - 1);
        const double a = knots[span + m - 1], b = knots[span + m];
        st[i] = a + (b - a) * (i - span * per_span) / per_span;
        kv_eval1_0(st[i], bs, &sp[3 * static_cast<size_t>(i)]);
    }
    auto d2_at = [&](double t, const double* q) {
        double P[3];
        kv_eval1_0(t, bs, P);
        return (P[0] - q[0]) * (P[0] - q[0]) + (P[1] - q[1]) * (P[1] - q[1]) +
               (P[2] - q[2]) * (P[2] - q[2]);
    };
    auto reference = [&](const double* q) {
        int best = 0;
        double bd = HUGE_VAL;
        for (int i = 0; i < count; ++i) {
            const double* P = &sp[3 * static_cast<size_t>(i)];
            const double d = (P[0] - q[0]) * (P[0] - q[0]) + (P[1] - q[1]) * (P[1] - q[1]) +
                             (P[2] - q[2]) * (P[2] - q[2]);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        double lo = st[std::max(best - 1, 0)], hi = st[std::min(best + 1, count - 1)];
        const double g = 0.6180339887498949;
        for (int k = 0; k < 60; ++k) {
            const double u1 = hi - g * (hi - lo), u2 = lo + g * (hi - lo);
            if (d2_at(u1, q) < d2_at(u2, q))
                hi = u2;
            else
                lo = u1;
        }
        return std::min(bd, d2_at(0.5 * (lo + hi), q));
    };
    std::mt19937 rng(16);
    std::uniform_real_distribution<double> ux(-3.5, 3.5), uz(-1.0, 21.0);
    int wrong = 0, wrong_cb = 0, wrong_crv = 0, queries = 0;
    for (int q = 0; q < 10000; ++q) {
        const double p[3] = {ux(rng), ux(rng), uz(rng)};
        if (q == 5000) {
            // An edit that keeps the curve (a knot insertion) and one that
            // changes it behind the kernel's back: both answered anew.
            EXPECT_GT(kv_bs_insert_knot(0.5 * (t0 + t1), 1, bs, 1e-9), 0);
            bs->node0->next->Pw[2] += 0.5;
            for (int i = 0; i < 4 * per_span + 1; ++i)
                kv_eval1_0(st[i], bs, &sp[3 * static_cast<size_t>(i)]);
        }
        const double ref = std::sqrt(reference(p));
        const double slack = 1e-9 * (1 + ref);
        double t = -1;
        int status = -1;
        ASSERT_EQ(kv_bs_closest_pt(bs, p, &t, &status), 1);
        ++queries;
        if (std::sqrt(d2_at(t, p)) > ref + slack) ++wrong;
        if (q % 10 == 0) {
            double best2 = -2, tc = -1;
            ASSERT_EQ(kv_bs_pt_search(bs, default_cands, nullptr, p, &best2, &tc, nullptr), 1);
            if (std::sqrt(d2_at(tc, p)) > ref + slack) ++wrong_cb;
            if (q < 5000) {
                double tk = -1;
                ASSERT_EQ(kv_crv_closest_pt(crv, p, &tk, &status), 1);
                if (std::sqrt(d2_at(tk, p)) > ref + slack) ++wrong_crv;
            }
        }
    }
    EXPECT_EQ(queries, 10000);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrong_cb, 0);
    EXPECT_EQ(wrong_crv, 0);
    del(bs);
    del(crv);
}

}  // namespace kv_closest_test

// Surface evaluation: partial derivatives against an independent
// tensor-product Cox-de Boor sum and Richardson differences, span location
// at knots and domain ends, the per-surface span cache, closed forms
// (sphere, cylinder, cone) with their normals and poles, the bilinear short
// cut, power-form patches and the parameter maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"

namespace srf_eval_test {

using kvtest::srf_sum;
using kvtest::SrfData;

namespace {

struct SrfPtr {
    KV_SURFACE* p;
    explicit SrfPtr(KV_SURFACE* s) : p(s) {}
    ~SrfPtr() { kv_free_srf(&p); }
    KV_SURFACE* operator->() const { return p; }
    operator KV_SURFACE*() const { return p; }
};

// The grid entry D(j, i).
double* entry(KV_SPOINT* g, int j, int i)
{
    for (int k = 0; k < j; ++k) g = g->right;
    for (int k = 0; k < i; ++k) g = g->down;
    return g->P;
}

// The side of each direction the cached span takes at (u, v): -1 when the
// span ends at the parameter, else +1.
void span_sides(KV_SURFACE* srf, double u, double v, int* su, int* sv)
{
    KV_SNODE* s = srf->node;
    *su = u == *s->unext->u && u != *s->u ? -1 : 1;
    *sv = v == *s->vnext->v && v != *s->v ? -1 : 1;
}

double scale_of(const std::vector<double>& x)
{
    double m = 1.0;
    for (double e : x) m = std::max(m, std::fabs(e));
    return m;
}

// Parameters: every knot, both domain ends, and points near span starts
// and ends (which gather forward and backward).
const std::vector<double> kU = {0, 0.05, 0.5, 0.97, 1, 1.3, 1.999, 2, 2.01, 2.6, 3, 3.5, 3.95, 4};
const std::vector<double> kV = {0, 0.1, 0.74, 1.4, 1.5, 1.51, 2, 2.45, 2.5, 2.8, 3};

TEST(SrfEval, PartialsToOrderFourMatchTensorSumBothWalks)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        const SrfData d = kvtest::wavy_data(rat);
        SrfPtr srf(kvtest::make_srf(d));
        ASSERT_TRUE(srf.p);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> us = kU;
            if (pass == 1) std::reverse(us.begin(), us.end());
            for (double u : us)
                for (double v : kV) {
                    KV_SPT_GRID4 g;
                    KV_SPOINT* grid = kv_init_spt_d4(&g);
                    ASSERT_EQ(kv_eval_srf_spt(u, v, 4, 4, srf, grid), 1) << u << " " << v;
                    int su, sv;
                    span_sides(srf, u, v, &su, &sv);
                    for (int i = 0; i <= 4; ++i)
                        for (int j = 0; i + j <= 4; ++j) {
                            const std::vector<double> ref = srf_sum(d, u, v, su, sv, j, i);
                            const double tol = 1e-10 * scale_of(ref);
                            const double* got = entry(grid, j, i);
                            for (int c = 0; c < 3; ++c)
                                EXPECT_NEAR(got[c], ref[static_cast<size_t>(c)], tol)
                                    << "u " << u << " v " << v << " D(" << j << "," << i << ")";
                        }
                }
        }
    }
}

TEST(SrfEval, FirstAndSecondPartialsMatchRichardsonDifferences)
{
    const SrfData d = kvtest::wavy_data(1);
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    auto d1 = [&](double u, double v, double* P, double* Pu, double* Pv) {
        kv_eval_srf_d1(u, v, srf, P, Pu, Pv);
    };
    const double h = 1e-3;
    for (double u : {0.4, 1.3, 2.6, 3.5})
        for (double v : {0.3, 1.9, 2.7}) {
            double P[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
            ASSERT_EQ(kv_eval_srf_d2(u, v, srf, P, Pu, Pv, Puu, Puv, Pvv), 1);
            // Central differences, Richardson-extrapolated, of the point
            // (first partials) and of the first partials (second).
            auto rich = [&](int which, int dir, int c) {
                auto diff = [&](double s) {
                    double A[3], Au[3], Av[3], B[3], Bu[3], Bv[3];
                    const double du = dir == 0 ? s : 0, dv = dir == 1 ? s : 0;
                    d1(u + du, v + dv, A, Au, Av);
                    d1(u - du, v - dv, B, Bu, Bv);
                    const double* a = which == 0 ? A : which == 1 ? Au : Av;
                    const double* b = which == 0 ? B : which == 1 ? Bu : Bv;
                    return (a[c] - b[c]) / (2 * s);
                };
                return (4 * diff(h / 2) - diff(h)) / 3;
            };
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(Pu[c], rich(0, 0, c), 1e-7);
                EXPECT_NEAR(Pv[c], rich(0, 1, c), 1e-7);
                EXPECT_NEAR(Puu[c], rich(1, 0, c), 1e-6);
                EXPECT_NEAR(Puv[c], rich(1, 1, c), 1e-6);
                EXPECT_NEAR(Puv[c], rich(2, 0, c), 1e-6);
                EXPECT_NEAR(Pvv[c], rich(2, 1, c), 1e-6);
            }
        }
}

// Rational requests beyond total order 4 or with unequal orders: every
// entry by the quotient rule, not the homogeneous values.
TEST(SrfEval, RationalHighAndUnequalOrdersAreConverted)
{
    for (int rat : {1, -1}) {
        const SrfData d = kvtest::wavy_data(rat);
        SrfPtr srf(kvtest::make_srf(d));
        ASSERT_TRUE(srf.p);
        struct Req {
            int nu, nv;
        };
        for (Req r : {Req{5, 5}, Req{3, 1}, Req{0, 2}, Req{6, 2}}) {
            const double u = 2.6, v = 0.74;
            ASSERT_EQ(kv_srf_find_span(u, v, srf), 1);
            const int top = std::max(r.nu, r.nv);
            const int count = kv_srf_entry_count(r.nu, r.nv);
            std::vector<double> store(static_cast<size_t>(count) * 3, 1e300);
            std::vector<double*> out;
            for (int k = 0; k < count; ++k) out.push_back(&store[static_cast<size_t>(k) * 3]);
            ASSERT_EQ(kv_eval_srf_span(u, v, r.nu, r.nv, srf, out.data()), r.nv + 1);
            int k = 0;
            for (int i = 0; i <= r.nv; ++i)
                for (int j = 0; j <= std::min(r.nu, top - i); ++j, ++k) {
                    const std::vector<double> ref = srf_sum(d, u, v, 1, 1, j, i);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(out[static_cast<size_t>(k)][c], ref[static_cast<size_t>(c)],
                                    1e-9 * scale_of(ref))
                            << r.nu << "," << r.nv << " D(" << j << "," << i << ")";
                }
            EXPECT_EQ(k, count);
        }
    }
}

// The nets of the quadric forms and the bicubics take cores of their own
// degrees (and of the first and second orders): each, plain, rational and
// homogeneous, at knots, span middles and domain ends, to orders 1, 2 and
// 3 (above some degrees: they vanish before the quotient rule), along u
// alone and as a point alone, against the tensor-product sum.
TEST(SrfEval, UnrolledDegreePairsMatchTensorSum)
{
    struct Deg {
        int mu, mv;
    };
    for (Deg g : {Deg{1, 2}, Deg{2, 1}, Deg{2, 2}, Deg{3, 3}, Deg{1, 3}, Deg{3, 2}, Deg{2, 3}})
        for (int rat : {0, 1, -1}) {
            SCOPED_TRACE(testing::Message() << "degrees " << g.mu << "x" << g.mv << " rat " << rat);
            // Three spans in u (knots 0 1 2.5 4), two in v (0 1.2 3),
            // clamped.
            SrfData d;
            d.mu = g.mu;
            d.mv = g.mv;
            d.nu = 3;
            d.nv = 2;
            d.ku.assign(static_cast<size_t>(g.mu), 0.0);
            d.ku.insert(d.ku.end(), {1.0, 2.5});
            d.ku.insert(d.ku.end(), static_cast<size_t>(g.mu), 4.0);
            d.kv.assign(static_cast<size_t>(g.mv), 0.0);
            d.kv.push_back(1.2);
            d.kv.insert(d.kv.end(), static_cast<size_t>(g.mv), 3.0);
            d.rat = rat;
            for (int j = 0; j < d.nv + d.mv; ++j)
                for (int i = 0; i < d.nu + d.mu; ++i) {
                    const double x = i + 0.3 * std::sin(1.7 * j), y = j + 0.2 * std::cos(i);
                    const double z = std::sin(0.9 * i + 0.4) * std::cos(0.6 * j) + 0.1 * i * j;
                    const double w =
                        rat ? 0.6 + 0.8 * (0.5 + 0.5 * std::sin(2.3 * i + 1.1 * j)) : 1.0;
                    const double k = rat == -1 ? w : 1.0;
                    d.pts.insert(d.pts.end(), {x * k, y * k, z * k});
                    if (rat) d.pts.push_back(w);
                }
            SrfPtr srf(kvtest::make_srf(d));
            ASSERT_TRUE(srf.p);
            for (double u0 : {0.0, 0.4, 1.0, 1.9, 2.5, 3.3, 4.0})
                for (double v0 : {0.0, 0.7, 1.2, 2.2, 3.0}) {
                    double u = u0, v = v0;
                    ASSERT_EQ(kv_srf_locate(srf, &u, &v), 1);
                    int su, sv;
                    span_sides(srf, u, v, &su, &sv);
                    // The point alone.
                    double P[3] = {1e300, 1e300, 1e300};
                    double* pt[1] = {P};
                    ASSERT_EQ(kv_eval_srf_span(u, v, 0, 0, srf, pt), 1);
                    const std::vector<double> p0 = srf_sum(d, u, v, su, sv, 0, 0);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(P[c], p0[static_cast<size_t>(c)], 1e-12 * scale_of(p0))
                            << "point at " << u << " " << v;
                    // Partials along u alone, to orders 1 and 2.
                    for (int m = 1; m <= 2; ++m) {
                        double Du[3][3];
                        double* along[3] = {Du[0], Du[1], Du[2]};
                        ASSERT_EQ(kv_eval_srf_span(u, v, m, 0, srf, along), 1);
                        for (int j = 0; j <= m; ++j) {
                            const std::vector<double> ref = srf_sum(d, u, v, su, sv, j, 0);
                            for (int c = 0; c < 3; ++c)
                                EXPECT_NEAR(Du[j][c], ref[static_cast<size_t>(c)],
                                            1e-10 * scale_of(ref))
                                    << "u " << u << " v " << v << " D(" << j << ",0)";
                        }
                    }
                    // Every entry of total order n, for the first and
                    // second partials the Newton steps ask and beyond.
                    for (int n = 1; n <= 3; ++n) {
                        const int count = kv_srf_entry_count(n, n);
                        std::vector<double> store(static_cast<size_t>(count) * 3, 1e300);
                        std::vector<double*> out;
                        for (int k = 0; k < count; ++k)
                            out.push_back(&store[static_cast<size_t>(k) * 3]);
                        ASSERT_EQ(kv_eval_srf_span(u, v, n, n, srf, out.data()), n + 1);
                        int k = 0;
                        for (int i = 0; i <= n; ++i)
                            for (int j = 0; j <= n - i; ++j, ++k) {
                                const std::vector<double> ref = srf_sum(d, u, v, su, sv, j, i);
                                const double* got = out[static_cast<size_t>(k)];
                                for (int c = 0; c < 3; ++c)
                                    EXPECT_NEAR(got[c], ref[static_cast<size_t>(c)],
                                                1e-10 * scale_of(ref))
                                        << "u " << u << " v " << v << " order " << n << " D(" << j
                                        << "," << i << ")";
                            }
                    }
                }
        }
}

// Points wider than four doubles (a 4-D rational net, a 6-D one) evaluate
// like any other.
TEST(SrfEval, WidePointsEvaluate)
{
    for (int dim : {4, 6}) {
        for (int rat : {0, 1}) {
            SrfData d = kvtest::wavy_data(0);
            d.dim = dim;
            d.rat = rat;
            d.pts.clear();
            const int cu = d.nu + d.mu, cv = d.nv + d.mv;
            for (int j = 0; j < cv; ++j)
                for (int i = 0; i < cu; ++i) {
                    for (int c = 0; c < dim; ++c) d.pts.push_back(std::sin(1.3 * i + 0.7 * j + c));
                    if (rat) d.pts.push_back(0.8 + 0.1 * ((i + j) % 4));
                }
            SrfPtr srf(kvtest::make_srf(d));
            ASSERT_TRUE(srf.p);
            for (double u : {0.0, 1.7, 4.0})
                for (double v : {0.2, 2.5}) {
                    ASSERT_EQ(kv_srf_find_span(u, v, srf), 1);
                    std::vector<double> store(6 * static_cast<size_t>(dim));
                    double* out[6];
                    for (int k = 0; k < 6; ++k) out[k] = &store[static_cast<size_t>(k) * dim];
                    ASSERT_EQ(kv_eval_srf_span(u, v, 2, 2, srf, out), 3);
                    int su, sv;
                    span_sides(srf, u, v, &su, &sv);
                    const int js[6] = {0, 1, 2, 0, 1, 0}, is[6] = {0, 0, 0, 1, 1, 2};
                    for (int k = 0; k < 6; ++k) {
                        const std::vector<double> ref = srf_sum(d, u, v, su, sv, js[k], is[k]);
                        for (int c = 0; c < dim; ++c)
                            EXPECT_NEAR(out[k][c], ref[static_cast<size_t>(c)],
                                        1e-10 * scale_of(ref));
                    }
                }
        }
    }
}

TEST(SrfEval, RequestsBeyondTheOutputListAreRefusedWithoutWriting)
{
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(0)));
    ASSERT_TRUE(srf.p);
    EXPECT_EQ(kv_srf_entry_count(32, 32), KV_SRF_MAX_ENTRIES);
    EXPECT_GT(kv_srf_entry_count(33, 33), KV_SRF_MAX_ENTRIES);
    ASSERT_EQ(kv_srf_find_span(1.0, 1.0, srf), 1);
    std::vector<double> store(3 * 600, 7.0);
    std::vector<double*> out;
    for (int k = 0; k < 600; ++k) out.push_back(&store[static_cast<size_t>(k) * 3]);
    EXPECT_EQ(kv_eval_srf_span(1.0, 1.0, 33, 33, srf, out.data()), -1);
    EXPECT_TRUE(std::all_of(store.begin(), store.end(), [](double x) { return x == 7.0; }));
    // The largest accepted request: everything above the degrees is zero.
    EXPECT_EQ(kv_eval_srf_span(1.0, 1.0, 32, 32, srf, out.data()), 33);
    EXPECT_EQ(out[4][0], 0.0);  // D(4, 0) of a cubic in u
    KV_SPT_GRID1 g;
    EXPECT_EQ(kv_eval_srf_spt(1.0, 1.0, 40, 40, srf, kv_init_spt_d1(&g)), -1);
}

// Span location: ends found, knots reached by walking forward end the span,
// backward start it, full-multiplicity knots never give an empty span,
// outside points cache the nearest end span.
TEST(SrfSpan, FindSpanTable)
{
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(0)));
    ASSERT_TRUE(srf.p);
    struct Case {
        double from_u, from_v;  // the search before, to set the cache
        double u, v;
        int found;
        double a, b, c, d;  // the span found
    };
    const Case cases[] = {
        {0.5, 0.5, 4.0, 3.0, 1, 3, 4, 2.5, 3},    // domain end: last spans
        {3.5, 2.7, 0.0, 0.0, 1, 0, 1, 0, 1.5},    // domain start
        {0.5, 0.5, 2.0, 0.2, 1, 1, 2, 0, 1.5},    // forward onto a knot: ends there
        {3.5, 0.2, 2.0, 0.2, 1, 2, 3, 0, 1.5},    // backward onto it: starts there
        {0.5, 0.2, 1.0, 1.5, 1, 0, 1, 0, 1.5},    // the cached span holds its closed ends
        {0.5, 0.2, 0.5, 2.0, 1, 0, 1, 1.5, 2.5},  // across the full-multiplicity knot
        {0.5, 2.7, 0.5, 1.5, 1, 0, 1, 1.5, 2.5},  // backward onto it
        {0.5, 0.5, 4.5, 1.0, 0, 3, 4, 0, 1.5},    // beyond umax
        {3.5, 2.7, -1.0, 3.5, 0, 0, 1, 2.5, 3},   // before umin and beyond vmax
    };
    for (const Case& k : cases) {
        kv_srf_find_span(k.from_u, k.from_v, srf);
        EXPECT_EQ(kv_srf_find_span(k.u, k.v, srf), k.found) << k.u << " " << k.v;
        KV_SNODE* s = srf->node;
        EXPECT_NE(s->u, s->unext->u);
        EXPECT_NE(s->v, s->vnext->v);
        EXPECT_EQ(*s->u, k.a) << k.u << " " << k.v;
        EXPECT_EQ(*s->unext->u, k.b);
        EXPECT_EQ(*s->v, k.c);
        EXPECT_EQ(*s->vnext->v, k.d);
    }
    // A cache outside the grid's domain part is not trusted.
    srf->node = srf->node0->uprev;
    EXPECT_EQ(kv_srf_find_span(3.5, 2.7, srf), 1);
    EXPECT_EQ(*srf->node->u, 3.0);
}

TEST(SrfSpan, DirectionalStepCrossesBordersInsideTheDomainOnly)
{
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(0)));
    ASSERT_TRUE(srf.p);
    kv_srf_find_span(0.5, 0.5, srf);
    // On u = 2 reached forward, stepping on +u crosses the double knot.
    EXPECT_EQ(kv_srf_find_span_dir(2.0, 0.5, 1.0, 0.0, srf), 1);
    EXPECT_EQ(*srf->node->u, 2.0);
    EXPECT_EQ(*srf->node->unext->u, 3.0);
    EXPECT_EQ(kv_srf_find_span_dir(2.0, 0.5, -1.0, 0.0, srf), 1);
    EXPECT_EQ(*srf->node->u, 1.0);
    // v = 1.5 stepping down from above lands below the triple... double knot.
    kv_srf_find_span(0.5, 2.0, srf);
    EXPECT_EQ(kv_srf_find_span_dir(0.5, 1.5, 0.0, -1.0, srf), 1);
    EXPECT_EQ(*srf->node->v, 0.0);
    // Leaving the domain: 0.
    EXPECT_EQ(kv_srf_find_span_dir(4.0, 1.0, 1.0, 0.0, srf), 0);
    EXPECT_EQ(kv_srf_find_span_dir(0.0, 0.0, 0.0, -1.0, srf), 0);
}

TEST(SrfEval, SurfacesInAlternationGiveTheResultsOfSeparateRuns)
{
    SrfPtr a(kvtest::make_srf(kvtest::wavy_data(0)));
    SrfPtr b(kvtest::make_srf(kvtest::wavy_data(1)));
    ASSERT_TRUE(a.p && b.p);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> U(0, 4), V(0, 3);
    std::vector<double> params;
    for (int k = 0; k < 200; ++k) {
        params.push_back(U(rng));
        params.push_back(V(rng));
    }
    auto run = [&](KV_SURFACE* s, double u, double v, std::vector<double>& out) {
        double P[3], Pu[3], Pv[3];
        kv_eval_srf_d1(u, v, s, P, Pu, Pv);
        out.insert(out.end(), {P[0], P[1], P[2], Pu[0], Pu[1], Pu[2], Pv[0], Pv[1], Pv[2]});
    };
    std::vector<double> sa, sb, ta, tb;
    for (size_t k = 0; k < params.size(); k += 2) run(a, params[k], params[k + 1], sa);
    for (size_t k = 0; k < params.size(); k += 2) run(b, params[k], params[k + 1], sb);
    for (size_t k = 0; k < params.size(); k += 2) {
        run(a, params[k], params[k + 1], ta);
        run(b, params[k], params[k + 1], tb);
    }
    EXPECT_EQ(sa, ta);
    EXPECT_EQ(sb, tb);
}

TEST(SrfEval, ClosedDirectionWrapsAPeriodAround)
{
    const SrfData d = kvtest::cylinder_data(2.0, 3.0);
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    EXPECT_EQ(srf->formu, 1);  // found closed by the builder's set-up
    double P[3], Q[3];
    EXPECT_EQ(kv_eval_srf_pt(4.0 + 0.25 * 4.0, 0.4, srf, P), 1);
    EXPECT_EQ(kv_eval_srf_pt(0.0 + 0.25 * 4.0, 0.4, srf, Q), 1);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(P[c], Q[c], 1e-14);
    double u = -0.5, v = 0.4;
    EXPECT_EQ(kv_srf_locate(srf, &u, &v), 1);
    EXPECT_DOUBLE_EQ(u, 3.5);
    // An open direction is not wrapped: outside, the end span continues.
    EXPECT_EQ(kv_eval_srf_pt(1.0, 1.5, srf, P), 0);
    EXPECT_NEAR(P[2], 4.5, 1e-12);
}

// The cylinder with u and v exchanged: closed in v.  Outside the v domain
// it wraps; at the seam approached from below it is the end of the last
// span (second partials included, which differ from the first span's).
TEST(SrfEval, ClosedInVWrapsAndTakesTheLastSpanFromBelow)
{
    const SrfData c = kvtest::cylinder_data(2.0, 3.0);
    SrfData d = c;
    std::swap(d.mu, d.mv);
    std::swap(d.nu, d.nv);
    std::swap(d.ku, d.kv);
    d.pts.clear();
    const int cu = c.nu + c.mu, cv = c.nv + c.mv, np = 3 + (c.rat ? 1 : 0);
    for (int i = 0; i < cu; ++i)      // new v index
        for (int j = 0; j < cv; ++j)  // new u index, fastest
            for (int k = 0; k < np; ++k)
                d.pts.push_back(c.pts[static_cast<size_t>((j * cu + i) * np + k)]);
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    ASSERT_EQ(srf->formv, 1);
    ASSERT_EQ(srf->formu, 0);
    const double v0 = d.kv[d.mv - 1], v1 = d.kv[d.nv + d.mv - 1], L = v1 - v0;
    double P[3], Q[3];
    EXPECT_EQ(kv_eval_srf_pt(0.4, v1 + 0.25 * L, srf, P), 1);
    const auto want = srf_sum(d, 0.4, v0 + 0.25 * L, 1, 1, 0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], want[k], 1e-12);
    EXPECT_EQ(kv_eval_srf_pt(0.4, v0 - 0.25 * L, srf, Q), 1);
    const auto back = srf_sum(d, 0.4, v1 - 0.25 * L, 1, 1, 0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Q[k], back[k], 1e-12);
    // Partials at the seam: quadrants 3 and 4 from below, 1 and 2 from above.
    const int orders[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
    for (int quadrant : {1, 2, 3, 4}) {
        const int sv = quadrant >= 3 ? -1 : 1;
        double store[6][3];
        double* out[6] = {store[0], store[1], store[2], store[3], store[4], store[5]};
        ASSERT_EQ(kv_eval2(0.4, v0, srf, quadrant, 2, out), 0) << quadrant;
        for (int k = 0; k < 6; ++k) {
            const auto ref = srf_sum(d, 0.4, sv < 0 ? v1 : v0, 1, sv, orders[k][0], orders[k][1]);
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(store[k][e], ref[static_cast<size_t>(e)], 1e-10 * (1 + std::fabs(ref[e])))
                    << "quadrant " << quadrant << " entry " << k;
        }
    }
    // The two sides really differ in the second partial along v.
    const auto a = srf_sum(d, 0.4, v1, 1, -1, 0, 2), b = srf_sum(d, 0.4, v0, 1, 1, 0, 2);
    EXPECT_GT(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]), 1e-3);
}

// Radius to 1e-12 relative and radial normals, poles included (normals
// there from the mixed partial).
TEST(SrfEval, SphereAndCylinderStayOnTheirRadiusWithRadialNormals)
{
    const double c[3] = {1.0, -2.0, 0.5};
    struct Shape {
        SrfData d;
        double r;
        bool sphere;
    };
    const Shape shapes[] = {{kvtest::sphere_data(3.0, c), 3.0, true},
                            {kvtest::cylinder_data(2.0, 5.0), 2.0, false}};
    for (const Shape& sh : shapes) {
        SrfPtr srf(kvtest::make_srf(sh.d));
        ASSERT_TRUE(srf.p);
        if (sh.sphere) {
            EXPECT_EQ(srf->polev, 3);
        }
        const double vmax = sh.sphere ? 2.0 : 1.0;
        int sign = 0;
        for (int a = 0; a <= 16; ++a)
            for (int b = 0; b <= 8; ++b) {
                const double u = 4.0 * a / 16, v = vmax * b / 8;
                double P[3], N[3];
                const int r = kv_eval_srf_pt_normal(u, v, srf, P, N);
                ASSERT_GE(r, 0) << u << " " << v;
                double radial[3];
                if (sh.sphere) {
                    for (int k = 0; k < 3; ++k) radial[k] = P[k] - c[k];
                } else {
                    radial[0] = P[0];
                    radial[1] = P[1];
                    radial[2] = 0.0;
                }
                EXPECT_NEAR(kv_v_len(radial, 3), sh.r, 1e-12 * sh.r) << u << " " << v;
                const double cosine = kv_v_dot(radial, N, 3) / sh.r;
                EXPECT_NEAR(std::fabs(cosine), 1.0, 1e-9) << u << " " << v;
                const int s = cosine > 0 ? 1 : -1;
                if (!sign) sign = s;
                EXPECT_EQ(s, sign) << u << " " << v;
            }
    }
}

TEST(SrfEval, ConeApexNormalFromTheMixedPartialWhenFlagged)
{
    // Apex at the origin (v = 0), circle of radius r at height h (v = 1).
    const double r = 1.5, h = 2.0;
    SrfData d = kvtest::cylinder_data(r, h);
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 3; ++c) d.pts[static_cast<size_t>(i) * 4 + c] = 0.0;
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    ASSERT_EQ(srf->polev, 1);
    for (double u : {0.0, 0.3, 1.0, 2.5, 3.9}) {
        double C[3], N[3];
        kv_eval_srf_pt(u, 1.0, srf, C);
        const double th = std::atan2(C[1], C[0]);
        double want[3] = {h * std::cos(th), h * std::sin(th), -r};
        kv_v_unit(want, 3);
        const int res = kv_eval_srf_normal(u, 0.0, srf, N);
        EXPECT_TRUE(res == 0 || res == 1) << u;
        // The sign of the regular normals next to the apex.
        double M[3];
        kv_eval_srf_normal(u, 0.01, srf, M);
        const double s = kv_v_dot(M, want, 3) > 0 ? 1.0 : -1.0;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(N[c], s * want[c], 1e-12) << u;
    }
    srf->polev = 0;
    double N[3];
    EXPECT_EQ(kv_eval_srf_normal(1.0, 0.0, srf, N), -1);
    EXPECT_EQ(kv_v_len(N, 3), 0.0);
}

TEST(SrfEval, BilinearPlaneShortCutAndItsTolerance)
{
    const double pts[] = {0, 0, 1, 2, 0, 1, 0, 3, 1, 2, 3, 1};
    int st = 0;
    SrfPtr srf(kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 0, 0, pts, 3, 0, &st));
    ASSERT_TRUE(srf.p);
    ASSERT_EQ(srf->stype, 1);  // a flat rectangle is a plane
    ASSERT_EQ(kv_srf_is_bilinear(srf), 1);
    srf->node = nullptr;
    double P[3];
    EXPECT_EQ(kv_eval_srf_pt(1.0 + 2e-10, 0.5, srf, P), 0);
    EXPECT_DOUBLE_EQ(P[0], 2.0 * (1.0 + 2e-10));
    EXPECT_DOUBLE_EQ(P[1], 1.5);
    EXPECT_EQ(kv_eval_srf_pt(1.0 + 5e-11, 1.0, srf, P), 1);
    EXPECT_EQ(kv_eval_srf_pt(0.25, 0.5, srf, P), 1);
    EXPECT_DOUBLE_EQ(P[0], 0.5);
    EXPECT_EQ(srf->node, nullptr);  // the short cut leaves the cache alone
    srf->stype = 0;
    EXPECT_EQ(kv_srf_is_bilinear(srf), 0);
}

TEST(SrfEval, NormalEntriesRefuseWhatTheyCannotAnswer)
{
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(0)));
    double N[3];
    EXPECT_EQ(kv_eval_srf_normal(1.0, 1.0, nullptr, N), -1);
    EXPECT_EQ(kv_eval_srf_normal(1.0, 1.0, srf, nullptr), -1);
    EXPECT_EQ(kv_eval_srf_mid_normal(nullptr, nullptr, N), -1);
    double P[3];
    EXPECT_EQ(kv_eval_srf_mid_normal(srf, P, N), 0);
    double Q[3], Pu[3], Pv[3], M[3];
    kv_eval_srf_d1(2.0, 1.5, srf, Q, Pu, Pv);
    kv_v_cross(Pu, Pv, M);
    kv_v_unit(M, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(P[c], Q[c], 1e-15);
        EXPECT_NEAR(N[c], M[c], 1e-15);
    }
    SrfData d2 = kvtest::wavy_data(0);
    d2.dim = 2;
    d2.pts.clear();
    for (int k = 0; k < 8 * 6; ++k) d2.pts.insert(d2.pts.end(), {k * 0.1, k * 0.2});
    SrfPtr flat(kvtest::make_srf(d2));
    EXPECT_EQ(kv_eval_srf_normal(1.0, 1.0, flat, N), -1);
    EXPECT_EQ(kv_eval_srf_pt(1.0, 1.0, nullptr, P), 0);
}

// A rational patch whose weight vanishes at a corner has no point there:
// every order of evaluation refuses it, while the rest of the patch
// evaluates.
TEST(SrfEval, ZeroWeightPointIsRefused)
{
    SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.rat = 1;
    d.pts = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    SrfPtr srf(kvtest::make_srf(d));
    ASSERT_TRUE(srf.p);
    // The builder refuses a zero weight: set it afterwards.
    ASSERT_EQ(srf->ratu, 1);
    srf->node0->Pw[3] = 0.0;
    double store[6][3];
    double* P[6] = {store[0], store[1], store[2], store[3], store[4], store[5]};
    for (int n = 0; n <= 2; ++n) {
        kv_srf_find_span(0.0, 0.0, srf);
        EXPECT_EQ(kv_eval_srf_span(0.0, 0.0, n, n, srf, P), -1) << n;
        EXPECT_EQ(kv_eval2(0.0, 0.0, srf, 1, n, P), -1) << n;
        ASSERT_EQ(kv_eval2(1.0, 1.0, srf, 1, n, P), 0) << n;
        EXPECT_NEAR(store[0][0], 1, 1e-15);
        EXPECT_NEAR(store[0][2], 1, 1e-15);
    }
}

TEST(SrfEval, BreaksAndUnitParameters)
{
    SrfPtr srf(kvtest::make_srf(kvtest::wavy_data(0)));
    auto values = [](KV_CPOINT* chain) {
        std::vector<double> v;
        for (KV_CPOINT* p = chain; p; p = p->next) v.push_back(p->P[0]);
        kv_cpt_list_free(&chain, 1);
        return v;
    };
    EXPECT_EQ(values(kv_srf_u_breaks(srf)), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(values(kv_srf_v_breaks(srf)), (std::vector<double>{0, 1.5, 2.5, 3}));
    const double st[2] = {0.25, 0.5};
    double uv[2], back[2];
    kv_srf_uv_from_unit(st, srf, uv);
    EXPECT_DOUBLE_EQ(uv[0], 1.0);
    EXPECT_DOUBLE_EQ(uv[1], 1.5);
    EXPECT_EQ(kv_srf_uv_to_unit(back, srf, uv), 0);
    EXPECT_DOUBLE_EQ(back[0], 0.25);
    EXPECT_DOUBLE_EQ(back[1], 0.5);
}

TEST(SrfEval, RecordNormalIsTheUnitCrossProduct)
{
    SrfPtr srf(kvtest::make_srf(kvtest::cylinder_data(2.0, 1.0)));
    double uv[2] = {1.3, 0.4}, P[3], Pu[3], Pv[3], N[3];
    KV_SPOINT nodes[3];
    KV_SRFPT rec{
        srf, uv, P, Pu, Pv, N, kv_set_spt_d1(&nodes[0], &nodes[1], &nodes[2], P, Pu, Pv), nullptr};
    kv_srf_find_span(uv[0], uv[1], srf);
    EXPECT_EQ(kv_srf_rec_unit_normal(&rec), 1);
    EXPECT_NEAR(std::fabs(kv_v_dot(N, P, 3)) / 2.0, 1.0, 1e-12);
    EXPECT_EQ(kv_srf_rec_unit_normal(nullptr), 0);
}

}  // namespace

namespace {

int prc_calls = 0;
int prc_eval(double u, double v, int, int, KV_SURFACE*, double** out)
{
    ++prc_calls;
    if (out && out[0]) {
        out[0][0] = u;
        out[0][1] = v;
        out[0][2] = 42.0;
    }
    return 7;
}

// A surface carrying a procedure record evaluates through it, and its
// patches carry a copy of the record.
TEST(SrfEval, ProceduralSurfacesGoToTheirEvaluator)
{
    KV_SURFACE* srf = kvtest::make_srf(kvtest::wavy_data(1));
    ASSERT_TRUE(srf);
    KV_SRF_PRC* rec = kvtest::attach_srf_prc(srf, prc_eval);
    ASSERT_TRUE(rec);
    prc_calls = 0;
    double P[3];
    ASSERT_EQ(kv_srf_find_span(1.5, 0.5, srf), 1);
    double* out[1] = {P};
    EXPECT_EQ(kv_eval_srf_span(1.5, 0.5, 0, 0, srf, out), 7);
    EXPECT_EQ(P[2], 42.0);
    EXPECT_EQ(kv_eval_srf_pt(1.25, 0.5, srf, P), 1);  // the search's answer
    EXPECT_EQ(P[0], 1.25);
    EXPECT_EQ(prc_calls, 2);
    int err = 5;
    KV_SURFACE* patch = kv_srf_span_to_bibez(srf, nullptr, &err);
    ASSERT_TRUE(patch);
    EXPECT_EQ(err, 0);
    auto* copy = static_cast<KV_SRF_PRC*>(kv_prop_get(&patch->props, KV_PROP_SRF_PRC));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->master, rec);
    EXPECT_EQ(patch->ratu, 1);  // the copy survived the patch's conversion
    kv_eval_srf_pt(0.5, 0.5, patch, P);
    EXPECT_EQ(prc_calls, 3);
    kv_bibez_free(&patch);
    kv_free_srf(&srf);
}

}  // namespace

}  // namespace srf_eval_test

// Approximations of evaluated surfaces: the evaluator against normals by
// differences of an independent evaluator, the skeleton's knots, and fitted
// offsets whose every sample is checked against the base's distance field
// found by dense search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_srf_approx.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "offset_dist_field.h"
#include "kv_test_util.h"

namespace srf_approx_test {

using kvtest::SrfData;

constexpr auto* bump = &kvtest::offset_bump;
constexpr auto* dome = &kvtest::offset_dome;
constexpr auto* torus = &kvtest::offset_quarter_torus;

// A V-shaped crease along u = 2 (a triple knot): z = 0.5 |x - 2|, one cubic
// span in v.
SrfData crease()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = 4;
    d.nv = 1;
    d.ku = {0, 0, 0, 2, 2, 2, 4, 4, 4};
    d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) {
            const double x = 4.0 * i / 6;
            d.pts.insert(d.pts.end(), {x, j / 3.0, 0.5 * std::fabs(x - 2)});
        }
    return d;
}

// The second surface of a variable offset: first coordinate u over [0, 4]^2.
SrfData ramp()
{
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = d.nv = 1;
    d.ku = d.kv = {0, 4};
    d.pts = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0};
    return d;
}

// Degree 1 in v with its first v span collapsed to one point: no normal
// there, so the samples of that span are all refused.
SrfData collapsed()
{
    SrfData d;
    d.mu = 3;
    d.mv = 1;
    d.nu = 1;
    d.nv = 2;
    d.ku = {0, 0, 0, 1, 1, 1};
    d.kv = {0, 1, 2};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            d.pts.insert(d.pts.end(), {j < 2 ? 0.0 : i / 3.0, j < 2 ? 0.0 : 1.0, j < 2 ? 0.0 : 0.1 * i * i});
    return d;
}

using DistField = kvtest::OffsetDistField;
constexpr auto* pt = &kvtest::offset_base_pt;
constexpr auto* fd_normal = &kvtest::offset_fd_normal;
constexpr auto* dist = &kvtest::pt_dist;
int wrong_samples(const SrfData& base, KV_SURFACE* a, double d, double tol, double* worst,
                  int first_row = 0, int steps = 12)
{
    return kvtest::offset_wrong_samples(base, a, d, tol, worst, first_row, steps);
}

struct Srf {
    KV_SURFACE* s;
    explicit Srf(KV_SURFACE* p) : s(p) {}
    ~Srf()
    {
        if (s) kv_delete(reinterpret_cast<KV_OB**>(&s));
    }
    Srf(const Srf&) = delete;
    Srf& operator=(const Srf&) = delete;
};

TEST(SrfApprox, OffsetEvalKinds)
{
    const SrfData b = bump(), r = ramp(), dm = dome();
    Srf base(kvtest::make_srf(b)), x(kvtest::make_srf(r)), pole(kvtest::make_srf(dm));
    ASSERT_TRUE(base.s && x.s && pole.s);
    const double uv[][2] = {{0.3, 0.4}, {2, 2}, {1.7, 3.1}, {3.9, 0.2}};
    for (const auto& p : uv) {
        const auto S = pt(b, p[0], p[1]);
        const auto N = fd_normal(b, p[0], p[1]);
        const KV_SRF_FUNC f1{1, base.s, nullptr, 0.0}, f2{2, base.s, nullptr, -0.25},
            f3{3, base.s, x.s, 0.5};
        double P[3];
        ASSERT_EQ(kv_srf_offset_eval(p[0], p[1], &f1, P), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], S[k], 1e-12);
        ASSERT_EQ(kv_srf_offset_eval(p[0], p[1], &f2, P), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], S[k] - 0.25 * N[k], 1e-8);
        ASSERT_EQ(kv_srf_offset_eval(p[0], p[1], &f3, P), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], S[k] + 0.5 * p[0] * N[k], 1e-8);
    }
    // At the dome's apex the normal is degenerate: refused by the plain
    // offset, accepted by the variable one.
    const KV_SRF_FUNC f2{2, pole.s, nullptr, 0.1}, f3{3, pole.s, x.s, 0.1};
    double P[3];
    EXPECT_NE(kv_srf_offset_eval(0.5, 0.0, &f2, P), 0);
    EXPECT_EQ(kv_srf_offset_eval(0.5, 0.0, &f3, P), 0);
    EXPECT_EQ(kv_srf_offset_eval(0.5, 0.5, &f2, P), 0);
    // Where a whole span collapses to a point no normal is found at all:
    // both offsets refuse.
    Srf flat(kvtest::make_srf(collapsed()));
    ASSERT_TRUE(flat.s);
    const KV_SRF_FUNC g2{2, flat.s, nullptr, 0.1}, g3{3, flat.s, x.s, 0.1};
    EXPECT_NE(kv_srf_offset_eval(0.5, 0.5, &g2, P), 0);
    EXPECT_NE(kv_srf_offset_eval(0.5, 0.5, &g3, P), 0);
}

struct SkelCase {
    const char* name;
    SrfData (*base)();
    int cu, cv, cnt_u, cnt_v;
    std::vector<double> ku, kv;
};

SrfData quintic()
{
    SrfData d;
    d.mu = 5;
    d.mv = 3;
    d.nu = d.nv = 1;
    d.ku = {0, 0, 0, 0, 0, 2, 2, 2, 2, 2};
    d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) d.pts.insert(d.pts.end(), {i / 5.0 * 2, j / 3.0, 0.1 * i * j});
    return d;
}

TEST(SrfApprox, SkeletonKnots)
{
    const SkelCase cases[] = {
        {"base knots", bump, 0, 0, 0, 0, {0, 0, 0, 1, 2, 3, 4, 4, 4}, {0, 0, 0, 1, 2, 3, 4, 4, 4}},
        {"cu 3: two knots per u span, no base knots in u", bump, 3, 0, 0, 0,
         {0, 0, 0, 4 / 3.0, 8 / 3.0, 4, 4, 4},
         {0, 0, 0, 1, 2, 3, 4, 4, 4}},
        {"cv 1: no extra, no base knots in v", bump, 0, 1, 0, 0, {0, 0, 0, 1, 2, 3, 4, 4, 4},
         {0, 0, 0, 4, 4, 4}},
        {"counts halve every span", bump, 0, 0, 1, 1,
         {0, 0, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4, 4},
         {0, 0, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4, 4}},
        {"a triple knot kept double", crease, 0, 0, 0, 0, {0, 0, 0, 2, 2, 4, 4, 4},
         {0, 0, 0, 1, 1, 1}},
        {"degree 5: two knots per span", quintic, 0, 0, 0, 0,
         {0, 0, 0, 2 / 3.0, 4 / 3.0, 2, 2, 2}, {0, 0, 0, 1, 1, 1}},
    };
    for (const SkelCase& c : cases) {
        const SrfData d = c.base();
        Srf base(kvtest::make_srf(d));
        Srf sk(kv_srf_approx_skeleton(base.s, nullptr, c.cu, c.cv, c.cnt_u, c.cnt_v));
        ASSERT_TRUE(sk.s) << c.name;
        EXPECT_EQ(sk.s->mu, 3) << c.name;
        EXPECT_EQ(sk.s->mv, 3) << c.name;
        const auto ku = kv_srf_knot_array(sk.s, true), kv = kv_srf_knot_array(sk.s, false);
        ASSERT_EQ(ku.size(), c.ku.size()) << c.name;
        ASSERT_EQ(kv.size(), c.kv.size()) << c.name;
        for (size_t i = 0; i < ku.size(); ++i) EXPECT_NEAR(ku[i], c.ku[i], 1e-12) << c.name;
        for (size_t i = 0; i < kv.size(); ++i) EXPECT_NEAR(kv[i], c.kv[i], 1e-12) << c.name;
        for (double x : kv_srf_net_array(sk.s)) EXPECT_EQ(x, 0.0) << c.name;
    }
    // A refresh keeps the approximation's knots, halves its spans and zeroes it.
    const SrfData d = bump();
    Srf base(kvtest::make_srf(d));
    Srf a(kvtest::make_srf(crease()));
    KV_SURFACE* same = kv_srf_approx_skeleton(base.s, a.s, 0, 0, 1, 0);
    ASSERT_EQ(same, a.s);
    const auto ku = kv_srf_knot_array(a.s, true), kv = kv_srf_knot_array(a.s, false);
    EXPECT_EQ(ku, (std::vector<double>{0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4}));
    EXPECT_EQ(kv, (std::vector<double>{0, 0, 0, 4, 4, 4}));
    for (double x : kv_srf_net_array(a.s)) EXPECT_EQ(x, 0.0);
}

struct FitCase {
    const char* name;
    SrfData (*base)();
    double d;
    int cu;  // cu = cv
    double tol;
    int pole_wrong;  // samples of the pole row off by more than tol
};

// Every sample of the fitted offset at |d| from the base within tol and on
// d's side; the reported error matches an independent measure's size.
TEST(SrfApprox, OffsetsWithinTolerance)
{
    const FitCase cases[] = {
        {"bump +0.25", bump, 0.25, 0, 1e-3, 0},
        {"bump -0.25", bump, -0.25, 0, 1e-3, 0},
        {"bump +0.25, cu 2", bump, 0.25, 2, 1e-3, 0},
        // The apex's samples are refused (no normal) by the fit and by the
        // measure alike, so the pole row is extrapolated and unmeasured.
        {"dome 0.2", dome, 0.2, 0, 1e-3, 4},
        {"dome -0.1, cu 3", dome, -0.1, 3, 1e-4, 0},
    };
    for (const FitCase& c : cases) {
        const SrfData d = c.base();
        Srf base(kvtest::make_srf(d));
        double mx = -1, mean = -1;
        int count = -1, st = -1;
        Srf a(kv_srf_approx_offset(base.s, nullptr, nullptr, c.d, c.cu, c.cu, c.tol, &mx, &mean,
                                   &count, &st));
        ASSERT_TRUE(a.s) << c.name;
        EXPECT_EQ(st, 0) << c.name;
        EXPECT_GT(count, 10) << c.name;
        EXPECT_LT(mx, c.tol) << c.name;
        EXPECT_LE(mean, mx) << c.name;
        double worst = 0;
        EXPECT_EQ(wrong_samples(d, a.s, c.d, c.tol, &worst, 1), 0) << c.name << " worst " << worst;
        EXPECT_EQ(wrong_samples(d, a.s, c.d, c.tol, &worst), c.pole_wrong) << c.name;
    }
}

// A zigzag of 40 teeth in its first coordinate along u over [0, 4]^2: a
// variable offset no refinement of a few spans follows better.
SrfData zigzag()
{
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = 40;
    d.nv = 1;
    for (int i = 0; i <= 40; ++i) d.ku.push_back(i / 10.0);
    d.kv = {0, 4};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i <= 40; ++i) d.pts.insert(d.pts.end(), {double(i % 2), 4.0 * j, 0});
    return d;
}

struct RuleCase {
    const char* name;
    SrfData (*base)();
    SrfData (*second)();  // null: plain offset
    double d, tol;
    bool with_init;
    int status, nu, nv;
    bool max_above_tol;
};

// The refinement loop's stopping rules, seen through the spans of the
// returned surface (each pass refines every span) and its reported errors,
// which are always the returned surface's own.
TEST(SrfApprox, RefinementRules)
{
    const RuleCase cases[] = {
        // 3 x 1 spans (the crease kept double), then 1, 3, 5 extra knots per span
        {"mean below 0.1 tol accepted at the fourth fit", crease, nullptr, 0.1, 0.03, false, 0, 13, 6, true},
        {"at most five fits", crease, nullptr, 0.1, 1e-3, false, 0, 17, 8, true},
        {"second pass not 10 % better: returned", bump, zigzag, 0.1, 1e-3, false, 0, 8, 8, true},
        {"with an initial surface: not 20 % better returned at once", bump, zigzag, 0.1, 1e-3, true, 0, 8, 8, true},
        {"with an initial surface: spans halved each pass", crease, nullptr, 0.1, 0.03, true, 0, 17, 8, false},
        {"tol 0: one fit unmeasured", bump, nullptr, 0.25, 0, false, 0, 4, 4, false},
        {"a failed v fit: status 1, surface kept", collapsed, nullptr, 0.1, 1e-3, false, 1, 1, 3, false},
        // 1 x 4 spans (v's double knots kept) refined by 1, then 3 knots per span
        {"a biquadratic base refined past its first skeleton", torus, nullptr, 0.5, 1e-3, false, 0, 4, 19, false},
    };
    for (const RuleCase& c : cases) {
        const SrfData d = c.base();
        Srf base(kvtest::make_srf(d));
        Srf second(c.second ? kvtest::make_srf(c.second()) : nullptr);
        Srf init(c.with_init ? kv_srf_approx_skeleton(base.s, nullptr, 0, 0, 0, 0) : nullptr);
        double mx = -1, mean = -1;
        int count = -1, st = -1;
        KV_SURFACE* got = kv_srf_approx_offset(base.s, init.s, second.s, c.d, 0, 0, c.tol, &mx,
                                               &mean, &count, &st);
        Srf own(init.s ? nullptr : got);
        ASSERT_TRUE(got) << c.name;
        if (init.s) {
            EXPECT_EQ(got, init.s) << c.name;
        }
        EXPECT_EQ(st, c.status) << c.name;
        EXPECT_EQ(got->nu, c.nu) << c.name;
        EXPECT_EQ(got->nv, c.nv) << c.name;
        if (c.tol <= 0 || c.status) {
            EXPECT_EQ(count, 0) << c.name;
            continue;
        }
        EXPECT_EQ(mx > c.tol, c.max_above_tol) << c.name << " " << mx;
        KV_SRF_FUNC f{c.second ? 3 : 2, base.s, second.s, c.d};
        double m2, me2, u2, v2;
        int n2;
        kv_srf_approx_error(&f, got, &m2, &me2, &u2, &v2, &n2);
        EXPECT_EQ(mx, m2) << c.name;
        EXPECT_EQ(mean, me2) << c.name;
        EXPECT_EQ(count, n2) << c.name;
        if (std::string(c.name).find("mean") != std::string::npos) {
            EXPECT_LT(mean, 0.1 * c.tol);
        }
    }
}

// A zero distance (either sign) approximates the base itself, even with a
// second surface: a bicubic base is reproduced.
TEST(SrfApprox, ZeroDistanceGivesTheBase)
{
    const SrfData b = bump();
    Srf base(kvtest::make_srf(b)), x(kvtest::make_srf(zigzag()));
    for (double d : {0.0, -0.0}) {
        double mx, mean;
        int count, st;
        Srf a(kv_srf_approx_offset(base.s, nullptr, x.s, d, 0, 0, 1e-6, &mx, &mean, &count, &st));
        ASSERT_TRUE(a.s);
        EXPECT_EQ(st, 0);
        EXPECT_LT(mx, 1e-9);
        for (int j = 0; j <= 8; ++j)
            for (int i = 0; i <= 8; ++i) {
                double Q[3];
                kv_eval2_0(0.5 * i, 0.5 * j, (KV_OB*)a.s, Q);
                const auto P = pt(b, 0.5 * i, 0.5 * j);
                EXPECT_LT(dist(Q, P.data()), 1e-9) << i << " " << j;
            }
    }
}

// The surface offset with its pole side cut back: fitted away from the
// apex and extended back over the base's whole domain.
TEST(SrfApprox, PoleSideCutBackAndExtended)
{
    const SrfData dm = dome();
    Srf base(kvtest::make_srf(dm));
    ASSERT_TRUE(base.s);
    for (double d : {0.2, -0.1}) {
        int st = -1;
        Srf off(kv_srf_offset(base.s, d, 1e-3, -1, &st));
        ASSERT_TRUE(off.s) << d;
        EXPECT_EQ(st, 0) << d;
        double dom[4];
        kv_domain((KV_OB*)off.s, dom);
        EXPECT_EQ(dom[0], 0.0);
        EXPECT_EQ(dom[1], 0.0);
        EXPECT_EQ(dom[2], 1.0);
        EXPECT_EQ(dom[3], 1.0);
        double worst = 0;
        EXPECT_EQ(wrong_samples(dm, off.s, d, 1e-3, &worst, 1), 0) << d << " worst " << worst;
        // The apex row is the end span continued: near, not within tol, for
        // the one-span fit of the larger offset.
        wrong_samples(dm, off.s, d, 1e-3, &worst);
        EXPECT_LT(worst, 3e-3) << d;
        // option 0 cuts nothing: the plain approximation
        Srf plain(kv_srf_offset(base.s, d, 1e-3, 0, &st));
        double mx, mean;
        int count, ast;
        Srf fit(kv_srf_approx_offset(base.s, nullptr, nullptr, d, 0, 0, 1e-3, &mx, &mean, &count, &ast));
        ASSERT_TRUE(plain.s && fit.s);
        EXPECT_EQ(kv_compare((KV_OB*)plain.s, (KV_OB*)fit.s), 0) << d;
        EXPECT_NE(kv_compare((KV_OB*)off.s, (KV_OB*)fit.s), 0) << d;
    }
}

// The error grid over a domain away from the origin: a bicubic measured
// against itself is exact, against its offset every sample is |d| away
// (the offset point's foot is its own base point), and the grid has
// (g + 1)(h + 1) samples, g = h = 4 spans x degree 3 + 1.
TEST(SrfApprox, ErrorGridOnAShiftedDomain)
{
    SrfData b = bump();
    for (double& k : b.ku) k += 2;
    for (double& k : b.kv) k += 1;
    Srf base(kvtest::make_srf(b));
    ASSERT_TRUE(base.s);
    const KV_SRF_FUNC same{1, base.s, nullptr, 0.0}, off{2, base.s, nullptr, 0.25};
    double mx, mean, um, vm;
    int count;
    kv_srf_approx_error(&same, base.s, &mx, &mean, &um, &vm, &count);
    EXPECT_EQ(count, 14 * 14);
    EXPECT_LT(mx, 1e-12);
    kv_srf_approx_error(&off, base.s, &mx, &mean, &um, &vm, &count);
    EXPECT_EQ(count, 14 * 14);
    EXPECT_NEAR(mx, 0.25, 1e-9);
    EXPECT_NEAR(mean, 0.25, 1e-9);
    EXPECT_GE(um, 2.0);
    EXPECT_GE(vm, 1.0);
}

// Distance from a point to the rational quarter torus (major radius 4, tube
// 1) by the closed form.
double torus_dist(const double* Q)
{
    return std::fabs(std::hypot(std::hypot(Q[0], Q[1]) - 4, Q[2]) - 1);
}

// The judge's feet against the closed form, on both sides of the tube's
// seam (v = 0 and v = 4 are one circle) and away from it.
TEST(SrfApprox, DistFieldAcrossTheSeam)
{
    const SrfData t = torus();
    const kvtest::OffsetDistField field(t);
    for (double turn : {0.1, 0.7, 1.3})
        for (double tube : {-0.05, -0.01, 0.0, 0.03, 2.0})
            for (double d : {0.5, -0.5}) {
                const double r = 4 + (1 + d) * std::cos(tube);
                const double Q[3] = {r * std::cos(turn), r * std::sin(turn), (1 + d) * std::sin(tube)};
                double side = 0;
                EXPECT_NEAR(field(Q, &side), torus_dist(Q), 1e-6) << turn << " " << tube << " " << d;
                EXPECT_GT(side * d, 0) << turn << " " << tube << " " << d;
            }
}

// A rational base offset with automatic refinement: a biquadratic quarter
// torus needs more than its first skeleton.  Every sample of a dense grid
// lies at |d| from the base by the test's own feet (and by the closed
// form); the reported error is the returned surface's, sampled at about
// 1000 points, so it may read a peak between its samples a little low.
TEST(SrfApprox, RationalTorusOffsets)
{
    const SrfData t = torus();
    Srf base(kvtest::make_srf(t));
    ASSERT_TRUE(base.s);
    const double tol = 1e-3;
    for (double d : {0.5, -0.5}) {
        int st = -1;
        Srf off(kv_srf_offset(base.s, d, tol, 0, &st));
        ASSERT_TRUE(off.s) << d;
        EXPECT_EQ(st, 0) << d;
        double worst = 0;
        EXPECT_EQ(wrong_samples(t, off.s, d, tol, &worst, 0, 40), 0) << d << " worst " << worst;
        double mx = -1, mean = -1;
        int count = -1, ast = -1;
        Srf fit(kv_srf_approx_offset(base.s, nullptr, nullptr, d, 0, 0, tol, &mx, &mean, &count, &ast));
        ASSERT_TRUE(fit.s) << d;
        EXPECT_EQ(kv_compare((KV_OB*)off.s, (KV_OB*)fit.s), 0) << d;
        double truth = 0;
        for (int j = 0; j <= 400; ++j)
            for (int i = 0; i <= 100; ++i) {
                double Q[3];
                kv_eval2_0(i / 100.0, j / 100.0, (KV_OB*)fit.s, Q);
                truth = std::max(truth, std::fabs(torus_dist(Q) - std::fabs(d)));
            }
        EXPECT_LT(truth, 1.01 * tol) << d;
        EXPECT_GE(mx, 0.75 * truth) << d << " " << mx;
        EXPECT_LE(mx, truth + 1e-6) << d << " " << mx;
        EXPECT_GT(count, 500) << d;
    }
}

}  // namespace srf_approx_test

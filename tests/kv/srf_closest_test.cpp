// Nearest points on surfaces: the global search against an independent
// dense search, own parameters, corners, pruning, Newton wrappers, the
// signed distance, the alternating projection and the surface-list test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_closest_cases.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace srf_closest_test {

namespace {

using kvtest::SrfData;

// A clamped uniform surface of n x n spans, degree m, over [0, n]^2, with
// heights from f.
template <class F> SrfData grid_data(int m, int n, double size, F f, int rat = 0)
{
    SrfData d;
    d.mu = d.mv = m;
    d.nu = d.nv = n;
    for (int i = 0; i < m - 1; ++i) d.ku.push_back(0.0);
    for (int i = 0; i <= n; ++i) d.ku.push_back(i);
    for (int i = 0; i < m - 1; ++i) d.ku.push_back(n);
    d.kv = d.ku;
    d.rat = rat;
    const int c = n + m;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < c; ++i) {
            const double x = size * i / (c - 1), y = size * j / (c - 1);
            const double w = rat ? 0.8 + 0.4 * ((i * 7 + j * 3) % 5) / 4.0 : 1.0;
            d.pts.push_back(x);
            d.pts.push_back(y);
            d.pts.push_back(f(x, y));
            if (rat) d.pts.push_back(w);
        }
    return d;
}

double bump(double x, double y)
{
    return 0.4 * std::sin(1.3 * x) * std::cos(0.9 * y) + 0.1 * x;
}

// Many bumps on one patch of high degree: many local minima of the distance
// and the largest sample grid.
double crate(double x, double y)
{
    return 0.3 * std::cos(4.5 * M_PI * x) * std::cos(4.5 * M_PI * y);  // poles alternate
}

struct Srf {
    explicit Srf(const SrfData& data) : d(data), s(kvtest::make_srf(data)) {}
    ~Srf() { kvtest::del(s); }
    SrfData d;
    KV_SURFACE* s;
};

void domain(KV_SURFACE* s, double* u0, double* u1, double* v0, double* v1)
{
    *u0 = *s->node0->u, *u1 = *s->noden->u, *v0 = *s->node0->v, *v1 = *s->noden->v;
}

double dist2_at(KV_SURFACE* s, const double* P, double u, double v)
{
    double Q[3];
    kv_eval_srf_pt(u, v, s, Q);
    return kv_v_dist2(P, Q, 3);
}

// Independent reference: a dense parameter grid, then pattern search from
// the best few grid points with halving steps.
double reference_d2(KV_SURFACE* s, const double* P, int grid = 80)
{
    double u0, u1, v0, v1;
    domain(s, &u0, &u1, &v0, &v1);
    struct Cand {
        double d2, u, v;
    };
    std::vector<Cand> c;
    for (int i = 0; i <= grid; ++i)
        for (int j = 0; j <= grid; ++j) {
            const double u = u0 + (u1 - u0) * i / grid, v = v0 + (v1 - v0) * j / grid;
            c.push_back({dist2_at(s, P, u, v), u, v});
        }
    std::partial_sort(c.begin(), c.begin() + 4, c.end(),
                      [](const Cand& a, const Cand& b) { return a.d2 < b.d2; });
    double best = c[0].d2;
    for (int k = 0; k < 4; ++k) {
        Cand x = c[k];
        double hu = (u1 - u0) / grid, hv = (v1 - v0) / grid;
        while (hu > 1e-13 * (u1 - u0)) {
            bool moved = false;
            for (int du = -1; du <= 1; ++du)
                for (int dv = -1; dv <= 1; ++dv) {
                    const double u = std::clamp(x.u + du * hu, u0, u1);
                    const double v = std::clamp(x.v + dv * hv, v0, v1);
                    const double e = dist2_at(s, P, u, v);
                    if (e < x.d2) x = {e, u, v}, moved = true;
                }
            if (!moved) hu *= 0.5, hv *= 0.5;
        }
        best = std::min(best, x.d2);
    }
    return best;
}

TEST(SurfaceClosest, AgreesWithAnIndependentSearch)
{
    struct Case {
        const char* name;
        SrfData d;
    };
    const std::vector<Case> cases = {
        {"one-span bicubic", grid_data(3, 1, 2.0, bump)},
        {"rational one-span", grid_data(3, 1, 2.0, bump, 1)},
        {"six-span bicubic", grid_data(3, 6, 5.0, bump)},
        {"egg crate of degree 9", grid_data(9, 1, 2.0, crate)},
        {"rational six-span", grid_data(2, 6, 5.0, bump, 1)},
        {"wavy", kvtest::wavy_data(0)},
        {"wavy rational", kvtest::wavy_data(1)},
        {"wavy homogeneous", kvtest::wavy_data(-1)},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        Srf f(c.d);
        ASSERT_TRUE(f.s) << c.name;
        KV_BOX* box = f.s->box;
        std::uniform_real_distribution<double> x(box->min[0] - 0.5, box->max[0] + 0.5);
        std::uniform_real_distribution<double> y(box->min[1] - 0.5, box->max[1] + 0.5);
        std::uniform_real_distribution<double> z(box->min[2] - 0.8, box->max[2] + 0.8);
        for (int k = 0; k < 12; ++k) {
            const double P[3] = {x(rng), y(rng), z(rng)};
            double uv[2];
            int err = -1;
            ASSERT_EQ(kv_srf_closest_pt(f.s, P, uv, &err), 1) << c.name;
            EXPECT_EQ(err, 0);
            // The answer is a surface point by the independent evaluator.
            const std::vector<double> S = kvtest::srf_sum(c.d, uv[0], uv[1], 1, 1, 0, 0);
            const double got = kv_v_dist(P, S.data(), 3);
            const double ref = std::sqrt(reference_d2(f.s, P));
            EXPECT_LE(got, ref + 1e-9) << c.name << " point " << k;
        }
    }
}

TEST(SurfaceClosest, SurfacePointsComeBackWithTheirOwnParameters)
{
    for (int rat : {0, 1, -1}) {
        Srf f(kvtest::wavy_data(rat));
        for (double u : {0.3, 1.0, 1.7, 2.0, 2.9, 3.6})
            for (double v : {0.2, 1.1, 1.5, 2.2, 2.8}) {
                const std::vector<double> P = kvtest::srf_sum(f.d, u, v, 1, 1, 0, 0);
                double uv[2];
                int err = 0;
                ASSERT_EQ(kv_srf_closest_pt(f.s, P.data(), uv, &err), 1);
                EXPECT_NEAR(uv[0], u, 1e-8) << rat << " " << u << " " << v;
                EXPECT_NEAR(uv[1], v, 1e-8) << rat << " " << u << " " << v;
            }
    }
}

TEST(SurfaceClosest, PointsBeyondACornerGetTheCornerExactly)
{
    Srf f(grid_data(3, 3, 3.0, [](double, double) { return 0.0; }));
    const double corners[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
    for (const auto& c : corners) {
        double S[3];
        kv_eval_srf_pt(c[0], c[1], f.s, S);
        const double P[3] = {S[0] + (c[0] > 0 ? 0.7 : -0.7), S[1] + (c[1] > 0 ? 0.4 : -0.4), 0.3};
        double uv[2];
        int err = 0;
        ASSERT_EQ(kv_srf_closest_pt(f.s, P, uv, &err), 1);
        EXPECT_EQ(uv[0], c[0]);
        EXPECT_EQ(uv[1], c[1]);
    }
}

int g_calls = 0;
int counting_patch(KV_SURFACE* patch, void* data, const double* P, double* st, double* d2)
{
    ++g_calls;
    return kv_srf_patch_closest(patch, data, P, st, d2);
}

TEST(SurfaceClosest, FarFromAllButOneSpanOnlyThatPatchIsExtracted)
{
    // Degree 1: each span's control box is the span's own square.
    Srf f(grid_data(1, 8, 8.0, [](double, double) { return 0.0; }));
    const double P[3] = {5.5, 2.5, 0.1};
    double uv[2], bound = -2.0;
    int err = 0;
    g_calls = 0;
    ASSERT_EQ(kv_srf_global_closest(f.s, counting_patch, nullptr, P, uv, &bound, &err), 1);
    EXPECT_EQ(g_calls, 1);
    EXPECT_NEAR(uv[0], 5.5, 1e-12);
    EXPECT_NEAR(uv[1], 2.5, 1e-12);
    EXPECT_NEAR(bound, 0.01, 1e-12);
    // The winning span is the cached one.
    EXPECT_EQ(*f.s->node->u, 5.0);
    EXPECT_EQ(*f.s->node->v, 2.0);
    // A bound nearer than every span: nothing answers, the bound is kept.
    double tight = 0.001;
    g_calls = 0;
    EXPECT_EQ(kv_srf_global_closest(f.s, counting_patch, nullptr, P, uv, &tight, &err), 0);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(tight, 0.001);
}

TEST(SurfaceClosest, BilinearPatchGivesTheOrthogonalFoot)
{
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = d.nv = 1;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0};
    Srf f(d);
    const double P[3] = {1.2, 0.9, -4.0};
    double uv[2];
    int err = 0;
    ASSERT_EQ(kv_srf_closest_pt(f.s, P, uv, &err), 1);
    EXPECT_NEAR(uv[0], 0.6, 1e-12);
    EXPECT_NEAR(uv[1], 0.3, 1e-12);
}

TEST(SurfaceClosest, SignedDistanceChangesSignAcrossTheSurface)
{
    Srf f(grid_data(3, 2, 2.0, bump));
    double S[3], N[3];
    ASSERT_GE(kv_eval_srf_pt_normal(0.8, 1.3, f.s, S, N), 0);
    for (double h : {0.05, -0.05, 0.0}) {
        double P[3], foot[3], u = 0.7, v = 1.2;
        kv_v_add_scaled(S, h, N, P, 3);
        int status = -1;
        const double sd = kv_srf_signed_dist(f.s, P, foot, &u, &v, kv_tol_dist, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(sd, h, 1e-9) << h;
        EXPECT_NEAR(u, 0.8, 1e-7);
        EXPECT_NEAR(v, 1.3, 1e-7);
    }
    // Newton that cannot start (a bad surface) is status 1.
    double P[3] = {0, 0, 0}, foot[3], u = 0, v = 0;
    int status = 0;
    EXPECT_EQ(kv_srf_signed_dist(nullptr, P, foot, &u, &v, 1e-6, &status), 0.0);
    EXPECT_EQ(status, 1);
}

TEST(SurfaceClosest, NewtonBoxKeepsTheStepsInside)
{
    Srf f(grid_data(3, 2, 2.0, bump));
    double S[3];
    kv_eval_srf_pt(1.6, 1.6, f.s, S);
    // The foot lies outside the box: the iteration ends on its edge.
    double u = 0.5, v = 0.5, foot[3];
    const double lo[2] = {0.0, 0.0}, hi[2] = {1.0, 1.0};
    kv_srf_project_newton_box(f.s, S, &u, &v, lo, hi, foot, kv_tol_dist);
    EXPECT_LE(u, 1.0);
    EXPECT_LE(v, 1.0);
    u = 0.5, v = 0.5;
    ASSERT_EQ(kv_srf_project_newton(f.s, S, &u, &v, foot, kv_tol_dist), 1);
    EXPECT_NEAR(u, 1.6, 1e-7);
    EXPECT_NEAR(v, 1.6, 1e-7);
    EXPECT_NEAR(kv_v_dist(foot, S, 3), 0.0, 1e-7);
}

TEST(SurfaceClosest, AlternatingProjectionKeepsThePatchType)
{
    Srf f(grid_data(3, 1, 2.0, bump));
    f.s->node = f.s->node0;
    int err = 0;
    KV_SURFACE* patch = kv_srf_span_to_bibez(f.s, nullptr, &err);
    ASSERT_TRUE(patch);
    kv_bibez_to_pow(patch);
    ASSERT_EQ(patch->stype, KV_BS_POWER);
    double S[3];
    kv_eval_srf_pt(0.35, 0.6, f.s, S);
    double uv[2] = {0.5, 0.5}, d2 = -1.0;
    EXPECT_EQ(kv_patch_alt_proj(patch, S, 1e-9, 200, uv, &d2), 1);
    EXPECT_EQ(patch->stype, KV_BS_POWER);
    EXPECT_NEAR(uv[0], 0.35, 1e-6);
    EXPECT_NEAR(uv[1], 0.6, 1e-6);
    EXPECT_LT(d2, 1e-12);
    // A Bezier patch is iterated in a copy and stays as it was.
    kv_pow_to_bibez(patch);
    const int own = patch->stype;
    uv[0] = uv[1] = 0.5;
    EXPECT_EQ(kv_patch_alt_proj(patch, S, 1e-9, 200, uv, &d2), 1);
    EXPECT_EQ(patch->stype, own);
    EXPECT_NEAR(uv[0], 0.35, 1e-6);
    kv_bibez_free(&patch);
}

// Past a patch corner the nearest points of the iso-curves lie at their
// ends: the search answers the corner itself, never a parameter beyond 1.
TEST(SurfaceClosest, IsoCurvesPastACornerGiveTheCorner)
{
    Srf f(grid_data(3, 1, 2.0, [](double x, double) { return 0.2 * x; }));
    f.s->node = f.s->node0;
    int err = 0;
    KV_SURFACE* patch = kv_srf_span_to_bibez(f.s, nullptr, &err);
    ASSERT_TRUE(patch);
    kv_bibez_to_pow(patch);
    double C[3], Cu[3], Cv[3];
    kv_eval_srf_d1(1.0, 1.0, f.s, C, Cu, Cv);
    for (double k : {0.3, 1.0, 4.0}) {
        // Beyond the corner along both partials, a little off the plane.
        double P[3];
        for (int c = 0; c < 3; ++c) P[c] = C[c] + k * (Cu[c] + Cv[c]);
        P[2] += 0.05;
        double st[2] = {-1, -1}, d2 = -1;
        kv_patch_iso_closest(patch, P, 3, 3, st, &d2);
        EXPECT_EQ(st[0], 1.0) << k;
        EXPECT_EQ(st[1], 1.0) << k;
        EXPECT_NEAR(d2, kv_v_dist2(P, C, 3), 1e-9 * (1 + d2)) << k;
    }
    kv_bibez_free(&patch);
}

TEST(SurfaceClosest, ListNormalHit)
{
    KV_SURFACE* a = kvtest::make_srf(grid_data(1, 1, 1.0, [](double, double) { return 0.0; }));
    KV_SURFACE* b = kvtest::make_srf(grid_data(1, 1, 1.0, [](double, double) { return 2.0; }));
    KV_SRFS_LIST list;
    list.rec = 0;
    list.ksm_hanger = nullptr;
    KV_SRFS na{nullptr, nullptr, a}, nb{nullptr, nullptr, b};
    na.next = na.prev = &nb;
    nb.next = nb.prev = &na;
    list.n = 2;
    list.srfs0 = list.srfs = &na;
    double foot[3];
    // Straight above a point of the first square: the normal points at P.
    const double above[3] = {0.3, 0.4, 0.9};
    ASSERT_EQ(kv_srf_list_normal_hit(above, &list, foot, 1e-6), 1);
    EXPECT_NEAR(foot[0], 0.3, 1e-12);
    EXPECT_NEAR(foot[2], 0.0, 1e-12);
    // Beside both squares: the nearest points are on the edges, the normals
    // are not along the way to P.
    const double beside[3] = {1.5, 0.5, 1.0};
    EXPECT_EQ(kv_srf_list_normal_hit(beside, &list, foot, 1e-6), 0);
    kvtest::del(a);
    kvtest::del(b);
}

TEST(BezierClosestParam, AgreesWithSamplingInBezierAndPowerForm)
{
    // A rational cubic over [2, 5].
    KV_SPLINE* bs = kvtest::make_spline(3, 3, {2, 2, 2, 5, 5, 5},
                                        {0, 0, 0, 1, 1, 2, 1, 2, 0.5, 0.5, 3, 0, 1, 0, 1, 1}, 1);
    ASSERT_TRUE(bs);
    const double Ps[][3] = {{0.5, 1.5, 0.2}, {3, 3, 3}, {-1, -1, 0}, {2, 0, 1}};
    for (const auto& P : Ps) {
        double best = 1e300, bt = 0.0;
        for (int i = 0; i <= 20000; ++i) {
            const double t = 2.0 + 3.0 * i / 20000;
            const std::vector<double> Q = kvtest::eval(bs, t);
            const double d = kv_v_dist2(P, Q.data(), 3);
            if (d < best) best = d, bt = t;
        }
        double t = 0.0;
        ASSERT_EQ(kv_bez_closest_param(bs, P, &t), 1);
        EXPECT_NEAR(t, bt, 1e-3);
        EXPECT_LE(kv_v_dist2(P, kvtest::eval(bs, t).data(), 3), best + 1e-12);
        // The power form of the same span gives the same answer.
        bs->node = bs->node0;
        KV_SPLINE* pw = kv_bs_span_to_bez(bs, nullptr);
        ASSERT_TRUE(pw);
        kv_bez_to_pow(pw);
        const int ctype = pw->ctype;
        double tp = 0.0;
        ASSERT_EQ(kv_bez_closest_param(pw, P, &tp), 1);
        EXPECT_NEAR(tp, t, 1e-9);
        EXPECT_EQ(pw->ctype, ctype);
        EXPECT_EQ(*pw->node0->t, 2.0);
        kv_bez_free(&pw);
    }
    kvtest::del(bs);
}

}  // namespace

namespace {

// The benchmark's case: a 50 x 50 bicubic net on unit spacing with random
// heights, 10,000 points on it moved by offsets uniform in [-0.3, 0.3].
TEST(SurfaceClosest, TenThousandPointsNearABicubicNet)
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 47;
    for (int i = 0; i < 2; ++i) d.ku.push_back(0.0);
    for (int i = 0; i <= 47; ++i) d.ku.push_back(i);
    for (int i = 0; i < 2; ++i) d.ku.push_back(47.0);
    d.kv = d.ku;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> h(-1.0, 1.0);
    for (int j = 0; j < 50; ++j)
        for (int i = 0; i < 50; ++i) d.pts.insert(d.pts.end(), {double(i), double(j), h(rng)});
    Srf f(d);
    ASSERT_TRUE(f.s);
    std::mt19937 prng(7);
    std::uniform_real_distribution<double> par(0.0, 47.0), off(-0.3, 0.3);
    int wrong = 0, checked = 0;
    for (int k = 0; k < 10000; ++k) {
        const double u = par(prng), v = par(prng);
        double S[3], O[3], P[3];
        kv_eval_srf_pt(u, v, f.s, S);
        for (double& o : O) o = off(prng);
        kv_v_sum(S, O, P, 3);
        double uv[2];
        int err = 0;
        if (kv_srf_closest_pt(f.s, P, uv, &err) != 1) {
            ++wrong;
            continue;
        }
        const double got2 = dist2_at(f.s, P, uv[0], uv[1]);
        if (got2 > kv_v_len2(O, 3) * (1 + 1e-12) + 1e-24) {
            ++wrong;
            ADD_FAILURE() << "point " << k << " at " << std::sqrt(got2) << " beyond its offset "
                          << kv_v_len(O, 3);
            continue;
        }
        // Every 200th answer against the dense search over the spans near
        // the point (the answer lies within the offset of it).
        if (k % 200 == 0) {
            ++checked;
            double best = HUGE_VAL;
            const double lo_u = std::max(0.0, u - 2), hi_u = std::min(47.0, u + 2);
            const double lo_v = std::max(0.0, v - 2), hi_v = std::min(47.0, v + 2);
            const int n = 120;
            double bu = u, bv = v;
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    const double a = lo_u + (hi_u - lo_u) * i / n, b = lo_v + (hi_v - lo_v) * j / n;
                    const double e = dist2_at(f.s, P, a, b);
                    if (e < best) best = e, bu = a, bv = b;
                }
            double hu = (hi_u - lo_u) / n, hv = (hi_v - lo_v) / n;
            while (hu > 1e-12) {
                bool moved = false;
                for (int du = -1; du <= 1; ++du)
                    for (int dv = -1; dv <= 1; ++dv) {
                        const double a = std::clamp(bu + du * hu, 0.0, 47.0);
                        const double b = std::clamp(bv + dv * hv, 0.0, 47.0);
                        const double e = dist2_at(f.s, P, a, b);
                        if (e < best) best = e, bu = a, bv = b, moved = true;
                    }
                if (!moved) hu *= 0.5, hv *= 0.5;
            }
            if (std::sqrt(got2) > std::sqrt(best) + 1e-9) {
                ++wrong;
                ADD_FAILURE() << "point " << k << ": " << std::sqrt(got2) << " against "
                              << std::sqrt(best);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(checked, 50);
}

}  // namespace

namespace {

// The random bicubic of the closest-point benchmark and its dense reference,
// made once per process.
struct RandomBicubic {
    RandomBicubic() : net(srfcases::make_net()), ref(net)
    {
        kv_init();
        srf = srfcases::build(net);
    }
    ~RandomBicubic() { kvtest::del(srf); }
    srfcases::Net net;
    srfcases::Reference ref;
    KV_SURFACE* srf = nullptr;
};

RandomBicubic& random_bicubic()
{
    static RandomBicubic r;
    return r;
}

// Distance from P to the surface point at uv by the independent evaluator.
double dist_by_sum(const srfcases::Net& n, const double* P, const double* uv)
{
    double S[3];
    srfcases::point(n, uv[0], uv[1], S);
    return std::sqrt(srfcases::dist2(P, S));
}

// Points where the search once settled on the worse of two minima inside a
// patch (first two) or skipped a neighbouring patch (last two): the nearest
// distance and where it lies, as found by dense search; every entry that
// answers the global question is asked.
TEST(SurfaceClosest, RandomBicubicPointsOnceAnsweredFartherThanTheNearest)
{
    struct Case {
        double P[3];
        double near, u, v;
    };
    const Case cases[] = {
        {{40.008951890969762, 6.6923298201815804, -0.50642506832386336},
         0.332323288,
         0.8254,
         0.1208},
        {{9.6971939869569894, 6.8341942352244018, -0.11143345923680217},
         0.403918641,
         0.1868,
         0.1206},
        {{32.663608834611324, 31.12486990734023, -0.19820605453570816},
         0.351692831,
         0.6754,
         0.6424},
        {{19.329843267423033, 14.502014329432466, 0.27746625730336744},
         0.403901408,
         0.3869,
         0.2838},
    };
    RandomBicubic& r = random_bicubic();
    ASSERT_TRUE(r.srf);
    for (const Case& c : cases) {
        srfcases::Query q;
        std::copy(c.P, c.P + 3, q.P);
        q.off = c.near;
        const double ref = r.ref.nearest(q);
        EXPECT_LE(ref, c.near + 1e-9);
        struct Entry {
            const char* name;
            double uv[2];
            int ok;
        };
        Entry e[3] = {{"kv_srf_closest_pt", {0, 0}, 0},
                      {"kv_srf_closest_param", {0, 0}, 0},
                      {"kv_ob_closest_uv", {0, 0}, 0}};
        int err = 0;
        e[0].ok = kv_srf_closest_pt(r.srf, c.P, e[0].uv, &err) == 1;
        e[1].ok = kv_srf_closest_param(r.srf, c.P, 0, e[1].uv) == 0;
        e[2].ok = kv_ob_closest_uv(r.srf, c.P, e[2].uv) == 0;
        for (const Entry& x : e) {
            ASSERT_TRUE(x.ok) << x.name;
            EXPECT_LE(dist_by_sum(r.net, c.P, x.uv), ref + srfcases::kTol)
                << x.name << " " << c.P[0];
            EXPECT_NEAR(x.uv[0], c.u, 1e-4) << x.name << " " << c.P[0];
            EXPECT_NEAR(x.uv[1], c.v, 1e-4) << x.name << " " << c.P[0];
        }
    }
}

// Every fourth of the benchmark's 10,000 queries against the dense
// reference (the benchmark checks them all; the sanitizer build pays about
// 2 ms per query).
TEST(SurfaceClosest, RandomBicubicQueriesAgainstDenseSampling)
{
    RandomBicubic& r = random_bicubic();
    ASSERT_TRUE(r.srf);
    const std::vector<srfcases::Query> qs = srfcases::make_queries(r.net);
    int wrong = 0;
    for (size_t k = 0; k < qs.size(); k += 4) {
        const srfcases::Query& q = qs[k];
        double uv[2];
        int err = 0;
        if (kv_srf_closest_pt(r.srf, q.P, uv, &err) != 1) {
            ++wrong;
            ADD_FAILURE() << "query " << k << " failed";
            continue;
        }
        const double got = dist_by_sum(r.net, q.P, uv), ref = r.ref.nearest(q);
        if (got > ref + srfcases::kTol && ++wrong <= 10)
            ADD_FAILURE() << "query " << k << ": " << got << " against " << ref << " at (" << uv[0]
                          << ", " << uv[1] << ")";
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

TEST(SurfaceClosestParam, LocalGlobalSeamAndPoles)
{
    // A closed sphere: u around over [0, 4].
    const double c[3] = {0, 0, 0};
    SrfData d = kvtest::sphere_data(1.0, c);
    Srf f(d);
    ASSERT_TRUE(f.s);
    f.s->formu = 1;
    double S[3];
    kv_eval_srf_pt(0.0, 0.7, f.s, S);
    // Guess just below the high end of u: the answer stays on that side.
    double uv[2] = {3.95, 0.7};
    EXPECT_EQ(kv_srf_closest_param(f.s, S, 1, uv), 0);
    EXPECT_NEAR(uv[0], 4.0, 1e-9);
    EXPECT_NEAR(uv[1], 0.7, 1e-9);
    // Without a guess the global search answers.
    uv[0] = uv[1] = -5;
    kv_eval_srf_pt(1.3, 1.4, f.s, S);
    EXPECT_EQ(kv_srf_closest_param(f.s, S, 0, uv), 0);
    EXPECT_NEAR(uv[0], 1.3, 1e-8);
    EXPECT_NEAR(uv[1], 1.4, 1e-8);
    // The north pole lies on the collapsed v1 side.
    f.s->polev = 3;
    const double north[3] = {0, 0, 1.5};
    EXPECT_EQ(kv_srf_closest_param(f.s, north, 0, uv), 2);
    EXPECT_EQ(uv[1], 2.0);
    const double south[3] = {0, 0, -1.5};
    EXPECT_EQ(kv_srf_closest_param(f.s, south, 0, uv), 4);
    EXPECT_EQ(kv_srf_closest_param(nullptr, south, 0, uv), -1);
}

}  // namespace

}  // namespace srf_closest_test

// Complete bicubic fits of evaluated surfaces: the complete cubic against
// cubics it must reproduce, one patch against a bicubic polynomial, and the
// adaptive refinement of a narrow Gaussian bump judged by its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_proc_fit.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace srf_proc_fit_test {

// A height field z(u, v) over the (u, v) plane in closed form: kind 0 the
// bicubic polynomial sum a[i][j] u^i v^j, kind 1 h exp(-r^2 / s^2) about
// (cu, cv), kind 2 h exp(-(u - cu)^2 / s^2), a ridge along v.  Callbacks are counted; the twist fails with fail_code at call
// fail_at (1-based; 0 never).
struct Field {
    int kind = 0;
    double a[4][4] = {{0.1, -0.2, 0.05, 0.01},
                      {0.3, 0.15, -0.04, 0.02},
                      {-0.1, 0.07, 0.03, -0.01},
                      {0.02, -0.03, 0.01, 0.005}};
    double h = 0.5, s = 0.35, cu = 1.0, cv = 1.0;
    int fail_at = 0, fail_code = 0;
    std::vector<std::vector<double>> twist_at;
    int points = 0;
    std::set<double> us, vs;  // parameters of the point calls

    // d^(j+i) z / du^j dv^i
    double z(double u, double v, int j, int i) const
    {
        if (kind == 0) {
            double sum = 0;
            for (int p = j; p <= 3; ++p)
                for (int q = i; q <= 3; ++q) {
                    double c = a[p][q];
                    for (int k = 0; k < j; ++k) c *= p - k;
                    for (int k = 0; k < i; ++k) c *= q - k;
                    sum += c * std::pow(u, p - j) * std::pow(v, q - i);
                }
            return sum;
        }
        if (kind == 2) {
            const double x = u - cu, g = h * std::exp(-x * x / (s * s));
            if (i > 0) return 0;
            return j == 0 ? g : g * -2 * x / (s * s);
        }
        const double x = u - cu, y = v - cv, g = h * std::exp(-(x * x + y * y) / (s * s));
        const double dx = -2 * x / (s * s), dy = -2 * y / (s * s);
        if (j == 0 && i == 0) return g;
        if (j == 1 && i == 0) return g * dx;
        if (j == 0 && i == 1) return g * dy;
        return g * dx * dy;  // (1, 1) only
    }
};

void pt_cb(double u, double v, void* data, double* out)
{
    Field* f = static_cast<Field*>(data);
    ++f->points;
    f->us.insert(u);
    f->vs.insert(v);
    out[0] = u;
    out[1] = v;
    out[2] = f->z(u, v, 0, 0);
}

void du_cb(double u, double v, void* data, double* out)
{
    out[0] = 1;
    out[1] = 0;
    out[2] = static_cast<Field*>(data)->z(u, v, 1, 0);
}

void dv_cb(double u, double v, void* data, double* out)
{
    out[0] = 0;
    out[1] = 1;
    out[2] = static_cast<Field*>(data)->z(u, v, 0, 1);
}

int twist_cb(double u, double v, void* data, double* out)
{
    Field* f = static_cast<Field*>(data);
    f->twist_at.push_back({u, v});
    if (f->fail_at == static_cast<int>(f->twist_at.size())) return f->fail_code;
    out[0] = out[1] = 0;
    out[2] = f->z(u, v, 1, 1);
    return 0;
}

KV_SURFACE* fit(Field& f, const std::vector<double>& u, const std::vector<double>& v, double tol,
                int max_iter, int* iters, int* st)
{
    return kv_srf_proc_fit(pt_cb, du_cb, dv_cb, twist_cb, u.data(), static_cast<int>(u.size()),
                           v.data(), static_cast<int>(v.size()), &f, tol, max_iter, iters, st);
}

// Largest distance to the closed form over an n x n grid of the box.
double max_error(KV_SURFACE* s, const Field& f, double u0, double u1, double v0, double v1, int n)
{
    double worst = 0;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double u = u0 + (u1 - u0) * i / n, v = v0 + (v1 - v0) * j / n;
            double Q[3];
            kv_eval2_0(u, v, (KV_OB*)s, Q);
            const double e = std::sqrt((Q[0] - u) * (Q[0] - u) + (Q[1] - v) * (Q[1] - v) +
                                       (Q[2] - f.z(u, v, 0, 0)) * (Q[2] - f.z(u, v, 0, 0)));
            worst = std::max(worst, e);
        }
    return worst;
}

std::vector<double> distinct(const std::vector<double>& k)
{
    std::vector<double> out;
    for (double t : k)
        if (out.empty() || t > out.back()) out.push_back(t);
    return out;
}

// c(t) = (t, t^2 - 1, 0.5 t^3 - t) and its derivative.
void cubic_at(double t, double* P, double* D)
{
    P[0] = t;
    P[1] = t * t - 1;
    P[2] = 0.5 * t * t * t - t;
    if (D) {
        D[0] = 1;
        D[1] = 2 * t;
        D[2] = 1.5 * t * t - 1;
    }
}

// The complete cubic reproduces a cubic from its points and end
// derivatives, whatever the spacing; m = 2 is the Hermite span.
TEST(SrfProcFit, CompleteCubicReproducesACubic)
{
    const std::vector<std::vector<double>> params = {
        {0.5, 2.0}, {0.0, 0.3, 1.7}, {-1.0, -0.9, 0.2, 0.25, 1.0, 3.0}};
    for (const auto& t : params) {
        const int m = static_cast<int>(t.size());
        std::vector<double> pts(3 * t.size());
        std::vector<KV_CPOINT> chain(t.size());
        for (int i = 0; i < m; ++i) {
            cubic_at(t[i], &pts[3 * i], nullptr);
            chain[i].P = &pts[3 * i];
            chain[i].next = i + 1 < m ? &chain[i + 1] : nullptr;
            chain[i].prev = i ? &chain[i - 1] : nullptr;
        }
        double P[3], D0[3], D1[3];
        cubic_at(t.front(), P, D0);
        cubic_at(t.back(), P, D1);
        int st = -1;
        KV_SPLINE* bs = kv_cub_interp_complete(nullptr, t.data(), m, &chain[0], D0, D1, 3, &st);
        ASSERT_TRUE(bs) << m;
        EXPECT_EQ(st, 0) << m;
        EXPECT_EQ(bs->n, m - 1) << m;
        for (int k = 0; k <= 40; ++k) {
            const double x = t.front() + (t.back() - t.front()) * k / 40;
            double Q[3], C[3];
            kv_eval1_0(x, (KV_OB*)bs, Q);
            cubic_at(x, C, nullptr);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(Q[c], C[c], 1e-12) << m << " t " << x;
        }
        // the given spline of the same shape takes the new points in place
        for (double& x : pts) x *= 2;
        for (double& x : D0) x *= 2;
        for (double& x : D1) x *= 2;
        KV_SPLINE* again = kv_cub_interp_complete(bs, t.data(), m, &chain[0], D0, D1, 3, &st);
        EXPECT_EQ(again, bs) << m;
        double Q[3], C[3];
        const double mid = 0.5 * (t.front() + t.back());
        kv_eval1_0(mid, (KV_OB*)bs, Q);
        cubic_at(mid, C, nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(Q[c], 2 * C[c], 1e-12) << m;
        kv_bs_free(&bs);
    }
    // refused: one point, parameters not rising, a spline of another shape
    double pts[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    KV_CPOINT chain[3] = {
        {&chain[1], nullptr, pts}, {&chain[2], &chain[0], pts + 3}, {nullptr, &chain[1], pts + 6}};
    const double t_ok[3] = {0, 1, 2}, t_flat[3] = {0, 1, 1};
    int st = 0;
    EXPECT_EQ(kv_cub_interp_complete(nullptr, t_ok, 1, chain, nullptr, nullptr, 3, &st), nullptr);
    EXPECT_EQ(st, -1);
    st = 0;
    EXPECT_EQ(kv_cub_interp_complete(nullptr, t_flat, 3, chain, nullptr, nullptr, 3, &st), nullptr);
    EXPECT_EQ(st, -1);
    KV_SPLINE* one = kv_cub_interp_complete(nullptr, t_ok, 2, chain, nullptr, nullptr, 3, &st);
    ASSERT_TRUE(one);
    st = 0;
    EXPECT_EQ(kv_cub_interp_complete(one, t_ok, 3, chain, nullptr, nullptr, 3, &st), nullptr);
    EXPECT_EQ(st, -1);
    kv_bs_free(&one);
}

// Two values each way and no refinement: one bicubic patch from the
// corners, their derivatives and twists, equal to the polynomial; a finer
// first grid reproduces it too and the first check ends the loop.
TEST(SrfProcFit, BicubicPolynomialIsOnePatch)
{
    struct Row {
        std::vector<double> u, v;
        int max_iter;
    };
    const Row rows[] = {{{0, 2}, {-1, 1}, 0}, {{0, 0.7, 2}, {-1, 0.2, 1}, 4}};
    for (const Row& r : rows) {
        Field f;
        int iters = -1, st = -1;
        KV_SURFACE* s = fit(f, r.u, r.v, 1e-9, r.max_iter, &iters, &st);
        kvtest::Held own_s((KV_OB*)s);
        ASSERT_TRUE(s);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(iters, 1);
        EXPECT_EQ(s->mu, 3);
        EXPECT_EQ(s->mv, 3);
        EXPECT_EQ(s->nu, static_cast<int>(r.u.size()) - 1);
        EXPECT_EQ(s->nv, static_cast<int>(r.v.size()) - 1);
        EXPECT_LT(max_error(s, f, r.u.front(), r.u.back(), r.v.front(), r.v.back(), 24), 1e-12);
        const std::vector<std::vector<double>> corners = {{0, -1}, {2, -1}, {0, 1}, {2, 1}};
        EXPECT_EQ(f.twist_at, corners);
    }
}

// Point calls off the lines a fit may have asked: a line is split only
// between two marked (interpolated) neighbours, and a mid line never marked
// is never split, so every value asked is a knot of the result or the mid
// value of two neighbouring knots.
int stray(const std::set<double>& asked, const std::vector<double>& knots)
{
    std::set<double> lines(knots.begin(), knots.end());
    for (size_t i = 0; i + 1 < knots.size(); ++i) lines.insert(0.5 * (knots[i] + knots[i + 1]));
    int n = 0;
    for (double x : asked)
        if (!lines.count(x)) ++n;
    return n;
}

// A bump at (2, 2) on [0, 8]^2 (width 0.8): refinement puts quarter lines
// around it and none beyond 5, where the first grid already follows the
// flat field.
// The surface passes through the closed form at every knot pair.
TEST(SrfProcFit, GaussianBumpRefinesOnlyNearIt)
{
    Field f;
    f.kind = 1;
    f.s = 0.8;
    f.cu = f.cv = 2;
    const std::vector<double> grid = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const double tol = 1e-3;
    int iters = -1, st = -1;
    KV_SURFACE* s = fit(f, grid, grid, tol, 8, &iters, &st);
    kvtest::Held own_s((KV_OB*)s);
    ASSERT_TRUE(s);
    EXPECT_EQ(st, 0);
    EXPECT_GT(iters, 2);
    EXPECT_LE(iters, 9);
    for (bool in_u : {true, false}) {
        const std::vector<double> k = distinct(kv_srf_knot_array(s, in_u));
        int near = 0, far = 0;
        for (double t : k) {
            if (t > 5) ++far;
            if (t >= 1 && t <= 3) ++near;
        }
        EXPECT_EQ(far, 3) << in_u;   // 6, 7 and 8 only
        EXPECT_GE(near, 9) << in_u;  // 1, 2, 3 and their quarters
        if (in_u)
            for (double u : k)
                for (double v : distinct(kv_srf_knot_array(s, false))) {
                    double Q[3];
                    kv_eval2_0(u, v, (KV_OB*)s, Q);
                    EXPECT_NEAR(Q[0], u, 1e-12);
                    EXPECT_NEAR(Q[1], v, 1e-12);
                    EXPECT_NEAR(Q[2], f.z(u, v, 0, 0), 1e-12) << u << " " << v;
                }
    }
    EXPECT_EQ(stray(f.us, distinct(kv_srf_knot_array(s, true))), 0);
    EXPECT_EQ(stray(f.vs, distinct(kv_srf_knot_array(s, false))), 0);
    const double err = max_error(s, f, 0, 8, 0, 8, 160);
    EXPECT_LT(err, 2 * tol);
    // one refinement only: the last surface comes back though it misses
    Field g = f;
    KV_SURFACE* once = fit(g, grid, grid, tol, 1, &iters, &st);
    kvtest::Held own_once((KV_OB*)once);
    ASSERT_TRUE(once);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(iters, 2);
    EXPECT_GT(max_error(once, g, 0, 8, 0, 8, 160), 2 * tol);
}

// A ridge along v is exact in v from the first grid: its points off the
// v-lines pass once tested and are never tested again, so no v-line is
// added however long the u refinement goes on, and no point is asked
// between a marked line and one that never was.
TEST(SrfProcFit, RidgeRefinesAcrossItOnly)
{
    Field f;
    f.kind = 2;
    f.s = 0.8;
    f.cu = 2;
    const std::vector<double> u = {0, 1, 2, 3, 4, 5, 6, 7, 8}, v = {0, 1.5, 3};
    int iters = -1, st = -1;
    KV_SURFACE* s = fit(f, u, v, 1e-4, 8, &iters, &st);
    kvtest::Held own_s((KV_OB*)s);
    ASSERT_TRUE(s);
    EXPECT_EQ(st, 0);
    EXPECT_GT(iters, 3);
    EXPECT_EQ(distinct(kv_srf_knot_array(s, false)), v);
    EXPECT_GT(distinct(kv_srf_knot_array(s, true)).size(), u.size() + 4);
    EXPECT_LT(max_error(s, f, 0, 8, 0, 3, 160), 2e-4);
    EXPECT_EQ(f.vs, (std::set<double>{0, 0.75, 1.5, 2.25, 3}));
    EXPECT_EQ(stray(f.us, distinct(kv_srf_knot_array(s, true))), 0);
}

// A failing twist stops at its corner with its code; bad lists and missing
// callbacks are refused.
TEST(SrfProcFit, FailuresAndRefusals)
{
    Field f;
    f.fail_at = 3;
    f.fail_code = 77;
    int iters = -1, st = 0;
    EXPECT_EQ(fit(f, {0, 1}, {0, 2}, 1e-6, 2, &iters, &st), nullptr);
    EXPECT_EQ(st, 77);
    EXPECT_EQ(iters, 0);
    const std::vector<std::vector<double>> corners = {{0, 0}, {1, 0}, {0, 2}};
    EXPECT_EQ(f.twist_at, corners);
    struct Bad {
        std::vector<double> u, v;
    };
    const Bad bad[] = {{{0}, {0, 1}}, {{0, 1}, {1, 1}}, {{0, 2, 1}, {0, 1}}};
    for (const Bad& b : bad) {
        Field g;
        st = 0;
        EXPECT_EQ(fit(g, b.u, b.v, 1e-6, 2, &iters, &st), nullptr);
        EXPECT_EQ(st, -1);
        EXPECT_EQ(g.points, 0);
    }
    Field g;
    const double u[2] = {0, 1};
    st = 0;
    EXPECT_EQ(kv_srf_proc_fit(pt_cb, du_cb, dv_cb, nullptr, u, 2, u, 2, &g, 1e-6, 1, &iters, &st),
              nullptr);
    EXPECT_EQ(st, -1);
}

// The surface that cannot be made is reported once through the error hook
// as 4283 (detail 1, class 904, severity 2) and gives no surface.
int g_code = 0, g_detail = 0, g_cls = 0, g_sev = 0;
int record_hook(int code, int detail, int cls, int severity, int* status)
{
    g_code = code;
    g_detail = detail;
    g_cls = cls;
    g_sev = severity;
    return kv_sys_error(code, detail, cls, severity, status);
}

TEST(SrfProcFit, UnbuildableSurfaceReported)
{
    const KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = record_hook;
    bool seen = false;
    for (long n = 1; n < 400 && !seen; ++n) {
        Field f;
        int iters = 0, st = 0;
        g_code = 0;
        kv_alloc_fail_at(n);
        KV_SURFACE* s = fit(f, {0, 1, 2}, {0, 1}, 1e-9, 0, &iters, &st);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (s) {
            kv_delete(reinterpret_cast<KV_OB**>(&s));
            if (made < n) break;
            continue;
        }
        EXPECT_TRUE(st == -1 || st == 4283) << n;
        if (st == 4283) {
            seen = true;
            EXPECT_EQ(g_code, 4283);
            EXPECT_EQ(g_detail, 1);
            EXPECT_EQ(g_cls, 904);
            EXPECT_EQ(g_sev, 2);
        }
    }
    kv_error_hook = saved;
    EXPECT_TRUE(seen);
}

}  // namespace srf_proc_fit_test

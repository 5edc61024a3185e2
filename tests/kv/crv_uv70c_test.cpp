// Parameter curves carried into model space by the fitter: the result
// against the surface curve of the 2-D source, both sampled densely into
// polylines and compared both ways, on the curves whose fits are decided
// span by span (circles, diagonals, corners) at tight tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace crv_uv70c_test {

namespace {

using P3 = std::array<double, 3>;

class CrvUv70c : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

// n + 1 points of f over [a, b].
std::vector<P3> polyline(const std::function<P3(double)>& f, double a, double b, int n)
{
    std::vector<P3> out;
    for (int i = 0; i <= n; ++i) out.push_back(f(a + (b - a) * i / n));
    return out;
}

// Distance of X from segments lo .. hi - 1 of the polyline L.
double to_segments(const P3& X, const std::vector<P3>& L, size_t lo, size_t hi)
{
    double best = 1e300;
    for (size_t i = lo; i < hi && i + 1 < L.size(); ++i) {
        double d[3], e[3], dd = 0.0, de = 0.0;
        for (int k = 0; k < 3; ++k) {
            d[k] = L[i + 1][k] - L[i][k];
            e[k] = X[k] - L[i][k];
            dd += d[k] * d[k];
            de += d[k] * e[k];
        }
        const double s = dd > 0.0 ? std::clamp(de / dd, 0.0, 1.0) : 0.0;
        double r = 0.0;
        for (int k = 0; k < 3; ++k) r += (e[k] - s * d[k]) * (e[k] - s * d[k]);
        best = std::min(best, r);
    }
    return std::sqrt(best);
}

// Distance of X from the polyline L: the nearest of every 20th vertex, then
// the segments within 40 of it (the curves here never come back near
// themselves).
double to_polyline(const P3& X, const std::vector<P3>& L)
{
    size_t near = 0;
    double bd = 1e300;
    for (size_t i = 0; i < L.size(); i += 20) {
        double r = 0.0;
        for (int k = 0; k < 3; ++k) r += (X[k] - L[i][k]) * (X[k] - L[i][k]);
        if (r < bd) bd = r, near = i;
    }
    return to_segments(X, L, near > 40 ? near - 40 : 0, near + 40);
}

// The largest distance of every 5th vertex of either polyline from the
// other.
double gap(const std::vector<P3>& A, const std::vector<P3>& B)
{
    double worst = 0.0;
    for (size_t i = 0; i < A.size(); i += 5) worst = std::max(worst, to_polyline(A[i], B));
    for (size_t i = 0; i < B.size(); i += 5) worst = std::max(worst, to_polyline(B[i], A));
    return worst;
}

// A 2-D curve of the unit square put into the inner part of the domain:
// 0 diagonal, 1 half circle, 2 corner of 2 degrees.
KV_SPLINE* uv_curve(KV_SURFACE* s, int kind)
{
    KV_SPLINE* bs = nullptr;
    if (kind == 1) {
        const double a[2] = {0.2, 0.5}, b[2] = {0.5, 0.8}, c[2] = {0.8, 0.5};
        int st = 0;
        bs = kv_bs_arc_3pt(a, b, c, 2, &st);
    } else {
        const double r = 2.0 * M_PI / 180.0;
        const std::vector<double> xy =
            kind == 0 ? std::vector<double>{0, 0, 1, 1}
                      : std::vector<double>{
                            0, 0.3, 0.5, 0.3, 0.5 + 0.5 * std::cos(r), 0.3 + 0.5 * std::sin(r)};
        std::vector<double> knots{0.0};
        for (size_t i = 2; i < xy.size(); i += 2)
            knots.push_back(knots.back() + std::hypot(xy[i] - xy[i - 2], xy[i + 1] - xy[i - 1]));
        bs = kvtest::make_spline(2, 1, knots, xy);
    }
    if (!bs) return nullptr;
    // Unit square to the inner part of the domain, control point by control
    // point (the arc's points are stored Euclidean).
    double d[4];
    kv_domain((KV_OB*)s, d);
    KV_NODE* x = bs->node0;
    for (int i = 0; i < bs->n + bs->m && x; ++i, x = x->next)
        for (int k = 0; k < 2; ++k) x->Pw[k] = d[k] + (0.1 + 0.8 * x->Pw[k]) * (d[k + 2] - d[k]);
    kv_set_box((KV_OB*)bs);
    return bs;
}

KV_SURFACE* surface(int which)
{
    int st = 0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2}, N[3] = {0, 0, 1};
    switch (which) {
    case 0: return kv_srf_cylinder(O, Z, 1.0, &st);
    case 1: return kv_srf_sphere(O, 1.5, &st);
    case 2: return kv_srf_torus(O, N, 2.0, 0.7, &st);
    default: return kvtest::make_srf(kvtest::wavy_data(0));
    }
}

TEST_F(CrvUv70c, FittedCurvesStayOnTheSurfaceCurveAtTightTolerances)
{
    struct Case {
        const char* name;
        int srf, kind;
        double tol;
    };
    const Case table[] = {
        {"cylinder, half circle", 0, 1, 1e-5}, {"cylinder, diagonal", 0, 0, 1e-6},
        {"sphere, half circle", 1, 1, 1e-5},   {"sphere, diagonal", 1, 0, 1e-5},
        {"torus, half circle", 2, 1, 1e-5},    {"torus, 2-degree corner", 2, 2, 1e-5},
        {"bicubic, half circle", 3, 1, 1e-5},  {"bicubic, 2-degree corner", 3, 2, 1e-5},
    };
    // Polyline chords of 1/3000 of the curves sag far below the tolerances.
    const int n = 3000;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* s = surface(c.srf);
        ASSERT_NE(s, nullptr);
        KV_SPLINE* pc = uv_curve(s, c.kind);
        ASSERT_NE(pc, nullptr);
        double d[2];
        kv_domain((KV_OB*)pc, d);
        KV_SPLINE* c3 = nullptr;
        EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)pc, s, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                   c.tol, 16, &c3),
                  0);
        ASSERT_NE(c3, nullptr);
        const auto truth = polyline(
            [&](double t) {
                double uv[2];
                P3 X{};
                kv_eval1_0(t, (KV_OB*)pc, uv);
                kv_eval2_0(uv[0], uv[1], (KV_OB*)s, X.data());
                return X;
            },
            d[0], d[1], n);
        double e[2];
        kv_domain((KV_OB*)c3, e);
        const auto fit = polyline(
            [&](double t) {
                P3 X{};
                kv_eval1_0(t, (KV_OB*)c3, X.data());
                return X;
            },
            e[0], e[1], n);
        // Between the fitter's check points a span may bulge a little.
        EXPECT_LE(gap(truth, fit), 1.2 * c.tol);
        kvtest::del(c3);
        kvtest::del(pc);
        kvtest::del(s);
    }
}

}  // namespace

namespace {

TEST_F(CrvUv70c, IsoLinesOfAFoldedSheetKeepTheirFolds)
{
    // A sheet of degree 1 both ways folded along three lines of u: its
    // iso-lines along u are polylines with corners, along v straight.  The
    // result at t is the surface at the segment's point at t itself.
    kvtest::SrfData d;
    d.nu = 3;
    d.ku = {0, 1, 2, 3};
    d.kv = {0, 2};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            d.pts.insert(d.pts.end(), {1.0 * i, 2.0 * j, i % 2 ? 0.5 : 0.0});
    KV_SURFACE* s = kvtest::make_srf(d);
    ASSERT_NE(s, nullptr);
    struct Row {
        const char* name;
        double a[2], b[2];  // (u, v) of the segment's ends
        int control_points;
    } const rows[] = {
        {"along u across the folds", {0.2, 0.7}, {2.9, 0.7}, 10},
        {"along u backward within one span", {1.9, 1.5}, {1.2, 1.5}, 2},
        {"along v", {1.5, 0.1}, {1.5, 1.9}, 2},
        {"along v backward", {2.4, 1.9}, {2.4, 0.3}, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SPLINE* pc = kvtest::make_spline(2, 1, {0, 1}, {r.a[0], r.a[1], r.b[0], r.b[1]});
        KV_SPLINE* c3 = nullptr;
        EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)pc, s, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6,
                                   10, &c3),
                  0);
        ASSERT_NE(c3, nullptr);
        EXPECT_EQ(c3->n + c3->m, r.control_points);
        double worst = 0.0;
        for (int i = 0; i <= 300; ++i) {
            const double t = i / 300.0;
            double uv[2], X[3], Y[3];
            kv_eval1_0(t, (KV_OB*)pc, uv);
            kv_eval2_0(uv[0], uv[1], (KV_OB*)s, X);
            kv_eval1_0(t, (KV_OB*)c3, Y);
            worst = std::max(worst, std::sqrt((X[0] - Y[0]) * (X[0] - Y[0]) +
                                              (X[1] - Y[1]) * (X[1] - Y[1]) +
                                              (X[2] - Y[2]) * (X[2] - Y[2])));
        }
        EXPECT_LE(worst, 1e-9);
        kvtest::del(c3);
        kvtest::del(pc);
    }
    kvtest::del(s);
}

}  // namespace

}  // namespace crv_uv70c_test

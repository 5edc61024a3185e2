// Zero curves of functions over surfaces, found through the span grid and
// fitted, checked against the closed forms: circles, two circles, the two
// lines of a saddle, a zero set along a knot line, an empty one, a circle
// function raised to degree 40, sections of a sphere and a cylinder.
// Wrong points: samples of the curves off the closed form; missing
// branches: points of the closed form far from every curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_zero_face_fn.h"
#include "kv/eval/surface/kv_zero_fit.h"
#include "kv/eval/surface/kv_zero_set.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace zero_set_test {

using namespace kvtest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFtol = 1e-5;

using Fxy = std::function<double(double x, double y, double z)>;

// A function of the point, as a patch of degree n each way interpolated
// at n + 1 points each way (exact for polynomials of that degree), then
// raised to degree `raise` when larger.
struct FnSpec {
    Fxy f;
    int n;
    int raise = 0;
};

double bern(int n, int k, double t)
{
    double c = 1;
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c * std::pow(t, k) * std::pow(1 - t, n - k);
}

// Solves A x = b for (n + 1) square A by elimination with pivoting.
void solve(std::vector<double> A, std::vector<double>& b, int n)
{
    const int m = n + 1;
    for (int c = 0; c < m; ++c) {
        int p = c;
        for (int r = c + 1; r < m; ++r)
            if (std::fabs(A[r * m + c]) > std::fabs(A[p * m + c])) p = r;
        for (int k = 0; k < m; ++k) std::swap(A[c * m + k], A[p * m + k]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < m; ++r) {
            const double f = A[r * m + c] / A[c * m + c];
            for (int k = c; k < m; ++k) A[r * m + k] -= f * A[c * m + k];
            b[r] -= f * b[c];
        }
    }
    for (int c = m - 1; c >= 0; --c) {
        for (int k = c + 1; k < m; ++k) b[c] -= A[c * m + k] * b[k];
        b[c] /= A[c * m + c];
    }
}

// Degree elevation of a row of Bernstein coefficients from n to n + 1.
std::vector<double> elevate(const std::vector<double>& c)
{
    const int n = static_cast<int>(c.size()) - 1;
    std::vector<double> e(c.size() + 1);
    e[0] = c[0];
    e[n + 1] = c[n];
    for (int i = 1; i <= n; ++i) e[i] = (double(i) / (n + 1)) * c[i - 1] + (1 - double(i) / (n + 1)) * c[i];
    return e;
}

KV_SURFACE* patch_fn(KV_SURFACE* span, void* data)
{
    const FnSpec& spec = *static_cast<FnSpec*>(data);
    double d[4];
    if (kv_domain(span, d) != 0) return nullptr;
    const int n = spec.n;
    // Values at the nodes, then Bernstein coefficients column by column.
    std::vector<double> C((n + 1) * (n + 1));
    std::vector<double> A((n + 1) * (n + 1));
    for (int i = 0; i <= n; ++i)
        for (int k = 0; k <= n; ++k) A[i * (n + 1) + k] = bern(n, k, double(i) / n);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            double P[4];
            kv_eval_srf_pt(d[0] + (d[2] - d[0]) * i / n, d[1] + (d[3] - d[1]) * j / n, span, P);
            C[i * (n + 1) + j] = spec.f(P[0], P[1], P[2]);
        }
    for (int j = 0; j <= n; ++j) {
        std::vector<double> col(n + 1);
        for (int i = 0; i <= n; ++i) col[i] = C[i * (n + 1) + j];
        solve(A, col, n);
        for (int i = 0; i <= n; ++i) C[i * (n + 1) + j] = col[i];
    }
    for (int i = 0; i <= n; ++i) {
        std::vector<double> row(C.begin() + i * (n + 1), C.begin() + (i + 1) * (n + 1));
        solve(A, row, n);
        std::copy(row.begin(), row.end(), C.begin() + i * (n + 1));
    }
    int m = n;
    while (m < spec.raise) {  // raise both directions
        std::vector<double> R((m + 2) * (m + 2));
        std::vector<std::vector<double>> rows;
        for (int i = 0; i <= m; ++i) rows.push_back(elevate(std::vector<double>(C.begin() + i * (m + 1), C.begin() + (i + 1) * (m + 1))));
        for (int j = 0; j <= m + 1; ++j) {
            std::vector<double> col(m + 1);
            for (int i = 0; i <= m; ++i) col[i] = rows[i][j];
            const std::vector<double> e = elevate(col);
            for (int i = 0; i <= m + 1; ++i) R[i * (m + 2) + j] = e[i];
        }
        C.swap(R);
        ++m;
    }
    KV_SURFACE* fp = kv_bibez_new(m, m, 0, 0, 1);
    if (!fp) return nullptr;
    KV_SNODE* col = fp->node0;
    for (int i = 0; i <= m; ++i, col = col->unext) {
        KV_SNODE* x = col;
        for (int j = 0; j <= m; ++j, x = x->vnext) x->Pw[0] = C[i * (m + 1) + j];
    }
    return fp;
}

// A coordinate and a level.
struct Height {
    int axis;
    double c;
};

// x[axis] - c of a patch as the numerator w (x[axis] - c) over its own
// net: the function patch has the surface patch's degrees.
KV_SURFACE* height_fn(KV_SURFACE* span, void* data)
{
    const Height& h = *static_cast<Height*>(data);
    const double c = h.c;
    KV_SURFACE* fp = kv_bibez_new(span->mu, span->mv, 0, 0, 1);
    if (!fp) return nullptr;
    const bool rat = span->ratu || span->ratv, hom = span->ratu == -1 || span->ratv == -1;
    KV_SNODE* sc = span->node0;
    KV_SNODE* fc = fp->node0;
    for (int i = 0; i <= span->mu; ++i, sc = sc->unext, fc = fc->unext) {
        KV_SNODE* x = sc;
        KV_SNODE* y = fc;
        for (int j = 0; j <= span->mv; ++j, x = x->vnext, y = y->vnext) {
            const double w = rat ? x->Pw[3] : 1.0;
            const double z = hom ? x->Pw[h.axis] / w : x->Pw[h.axis];
            y->Pw[0] = w * (z - c);
        }
    }
    return fp;
}

// The plane [-2, 2]^2 of 4 x 4 spans, x = u, y = v.
KV_SURFACE* plane()
{
    const double k[5] = {-2, -1, 0, 1, 2};
    std::vector<double> p;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) p.insert(p.end(), {k[c], k[r], 0.0});
    int st = 0;
    return kv_bld_srf_data(1, 4, k, 1, 4, k, 0, 0, p.data(), 3, 0, &st);
}

struct ZeroRun {
    std::vector<KV_CURVE*> curves;
    int count = -1, status = 0;
};

ZeroRun run_fn(KV_SURFACE* srf, KV_ZD_FN fn, int verify, double ftol = kFtol);

ZeroRun run(KV_SURFACE* srf, FnSpec spec, int verify = 1)
{
    return run_fn(srf, KV_ZD_FN{patch_fn, &spec}, verify);
}

ZeroRun run_fn(KV_SURFACE* srf, KV_ZD_FN fn, int verify, double ftol)
{
    KV_XSS_HEADER* h = kv_bld_xss_header(reinterpret_cast<KV_SURFACE*>(&fn), srf, kv_tol_dist, ftol,
                                         nullptr, nullptr, nullptr);
    ZeroRun r;
    if (!h) return r;
    r.count = kv_zero_srf_run(h, verify, &r.status);
    for (KV_XSS_CSEG* c : ring(h->cseg0)) {
        r.curves.push_back(c->crv);
        c->crv = nullptr;
    }
    h->srfA = h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
    return r;
}

void free_run(ZeroRun& r)
{
    for (KV_CURVE*& c : r.curves) {
        KV_OB* ob = c;
        kv_delete(&ob);
    }
}

// 1000 points of every curve (a bad evaluation counts as wrong).
std::vector<std::array<double, 3>> samples(const ZeroRun& r, int per = 1000)
{
    std::vector<std::array<double, 3>> out;
    for (KV_CURVE* c : r.curves) {
        double d[2];
        if (kv_domain(c, d) != 0) continue;
        for (int i = 0; i <= per; ++i) {
            std::array<double, 3> P{NAN, NAN, NAN};
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / per, c, P.data());
            out.push_back(P);
        }
    }
    return out;
}

// Samples whose distance to the truth (dist) exceeds ftol.
int wrong_points(const ZeroRun& r, const std::function<double(const double*)>& dist)
{
    int wrong = 0;
    for (const auto& P : samples(r))
        if (!(dist(P.data()) <= kFtol)) ++wrong;
    return wrong;
}

// Truth points farther than 1e-3 from every curve sample (20000 per
// curve): a branch left out, not a point off the curve (wrong_points).
int missing(const ZeroRun& r, const std::vector<std::array<double, 3>>& truth)
{
    const auto s = samples(r, 20000);
    int miss = 0;
    for (const auto& T : truth) {
        double best = HUGE_VAL;
        for (const auto& P : s) best = std::min(best, std::hypot(P[0] - T[0], P[1] - T[1], P[2] - T[2]));
        if (!(best <= 1e-3)) ++miss;
    }
    return miss;
}

std::vector<std::array<double, 3>> circle_pts(double cx, double cy, double r, double z = 0)
{
    std::vector<std::array<double, 3>> t;
    for (int i = 0; i < 200; ++i) {
        const double a = 2 * kPi * i / 200;
        t.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
    }
    return t;
}

// The distance between the curve's ends.
double end_gap(KV_CURVE* c)
{
    double d[2], A[3], B[3];
    if (kv_domain(c, d) != 0 || kv_eval1_0(d[0], c, A) < 0 || kv_eval1_0(d[1], c, B) < 0) return HUGE_VAL;
    return std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
}

bool closed(KV_CURVE* c)
{
    double d[2], A[3], B[3];
    if (kv_domain(c, d) != 0 || kv_eval1_0(d[0], c, A) < 0 || kv_eval1_0(d[1], c, B) < 0) return false;
    return std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]) < kFtol;
}

}  // namespace

// Circles on the plane: one closed curve each, on the circle and covering
// it; the small one lies inside one span and is found through the split
// at the function's minimum, the unit one touches the knot lines x, y = ±1.
TEST(ZeroSet, CirclesOnThePlane)
{
    struct CASE {
        const char* what;
        double cx, cy, r;
    } cases[] = {
        {"r 1.5", 0, 0, 1.5},
        {"r 0.3 inside one span", 0.5, 0.5, 0.3},
        {"r 1 touching knot lines", 0, 0, 1.0},
    };
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const double cx = c.cx, cy = c.cy, r0 = c.r;
        ZeroRun r = run(srf, {[=](double x, double y, double) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) - r0 * r0; }, 2});
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.count, 1);
        ASSERT_EQ(r.curves.size(), 1u);
        EXPECT_TRUE(closed(r.curves[0]));
        EXPECT_EQ(wrong_points(r, [=](const double* P) { return std::fabs(std::hypot(P[0] - cx, P[1] - cy) - r0) + std::fabs(P[2]); }), 0);
        EXPECT_EQ(missing(r, circle_pts(cx, cy, r0)), 0);
        free_run(r);
    }
    del(srf);
}

// Two circles of one function; the same circle from a patch raised to
// degree 40 (past the pooled edge curves).
TEST(ZeroSet, TwoCirclesAndARaisedDegree)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    {
        ZeroRun r = run(srf, {[](double x, double y, double) {
                              const double q = x * x + y * y;
                              return (q - 1.0) * (q - 2.25);
                          },
                          4});
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.count, 2);
        for (KV_CURVE* c : r.curves) EXPECT_TRUE(closed(c));
        EXPECT_EQ(wrong_points(r, [](const double* P) {
                      const double q = std::hypot(P[0], P[1]);
                      return std::min(std::fabs(q - 1.0), std::fabs(q - 1.5));
                  }),
                  0);
        auto truth = circle_pts(0, 0, 1.0);
        const auto outer = circle_pts(0, 0, 1.5);
        truth.insert(truth.end(), outer.begin(), outer.end());
        EXPECT_EQ(missing(r, truth), 0);
        free_run(r);
    }
    {
        ZeroRun r = run(srf, {[](double x, double y, double) { return x * x + y * y - 2.25; }, 2, 40});
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(wrong_points(r, [](const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 1.5); }), 0);
        EXPECT_EQ(missing(r, circle_pts(0, 0, 1.5)), 0);
        free_run(r);
    }
    del(srf);
}

// The saddle's two lines cross at (0.1, 0.2): both covered, every point on
// one of them.
TEST(ZeroSet, SaddleGivesBothLines)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    ZeroRun r = run(srf, {[](double x, double y, double) { return (x - 0.1) * (x - 0.1) - (y - 0.2) * (y - 0.2); }, 2});
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.count, 1);
    EXPECT_EQ(wrong_points(r, [](const double* P) {
                  const double a = std::fabs((P[1] - 0.2) - (P[0] - 0.1)), b = std::fabs((P[1] - 0.2) + (P[0] - 0.1));
                  return std::min(a, b) / std::sqrt(2.0);
              }),
              0);
    std::vector<std::array<double, 3>> truth;
    for (int i = 0; i <= 100; ++i) {
        const double t = -1.7 + 3.4 * i / 100;
        truth.push_back({0.1 + t, 0.2 + t, 0});
        truth.push_back({0.1 + t, 0.2 - t, 0});
    }
    EXPECT_EQ(missing(r, truth), 0);
    free_run(r);
    del(srf);
}

// A zero set along the knot line x = 1: one straight curve; a function
// without zeros: nothing at all.
TEST(ZeroSet, KnotLineAndNothing)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    {
        ZeroRun r = run(srf, {[](double x, double, double) { return x - 1.0; }, 1});
        EXPECT_EQ(r.status, 0);
        ASSERT_GE(r.count, 1);
        EXPECT_EQ(wrong_points(r, [](const double* P) { return std::fabs(P[0] - 1.0); }), 0);
        std::vector<std::array<double, 3>> truth;
        for (int i = 0; i <= 100; ++i) truth.push_back({1.0, -2 + 4.0 * i / 100, 0});
        EXPECT_EQ(missing(r, truth), 0);
        free_run(r);
    }
    {
        ZeroRun r = run(srf, {[](double x, double y, double) { return x * x + y * y + 1; }, 2});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.curves.empty());
        free_run(r);
    }
    del(srf);
}

// Sections of a unit sphere across its polar axis (x here; x = 0 is a
// knot line of the parameter plane, a straight zero curve) and of a
// cylinder about z: one circle each, crossing the seam of the periodic
// direction once, so open with its ends together.
TEST(ZeroSet, SectionsOfASphereAndACylinder)
{
    const double o[3] = {0, 0, 0}, bottom[3] = {0, 0, -1}, top[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(o, 1.0, &st);
    KV_SURFACE* cyl = kv_srf_cylinder(bottom, top, 0.8, &st);
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(cyl, nullptr);
    struct CASE {
        const char* what;
        KV_SURFACE* srf;
        int axis;
        double c, radius;
    } cases[] = {
        {"sphere x 0", sphere, 0, 0.0, 1.0},
        {"sphere x 0.5", sphere, 0, 0.5, std::sqrt(0.75)},
        {"sphere x -0.9", sphere, 0, -0.9, std::sqrt(1 - 0.81)},
        {"cylinder z 0.3", cyl, 2, 0.3, 0.8},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        Height h{k.axis, k.c};
        ZeroRun r = run_fn(k.srf, KV_ZD_FN{height_fn, &h}, 1);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.count, 1);
        if (r.count != 1) {
            free_run(r);
            continue;
        }
        EXPECT_LT(end_gap(r.curves[0]), kFtol);
        const double R = k.radius, c = k.c;
        const int a = k.axis, b = (a + 1) % 3, e = (a + 2) % 3;
        EXPECT_EQ(wrong_points(r, [=](const double* P) { return std::fabs(std::hypot(P[b], P[e]) - R) + std::fabs(P[a] - c); }), 0);
        std::vector<std::array<double, 3>> truth;
        for (const auto& q : circle_pts(0, 0, R, c)) {
            std::array<double, 3> t{};
            t[b] = q[0];
            t[e] = q[1];
            t[a] = c;
            truth.push_back(t);
        }
        EXPECT_EQ(missing(r, truth), 0);
        free_run(r);
    }
    del(sphere);
    del(cyl);
}

// Without verification every cell crossing is one span: the circle of
// radius 1.5 crosses the six inner knot lines twice each, so twelve
// spans close it.
TEST(ZeroSet, UnverifiedFitIsOneSpanPerCellCrossing)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    ZeroRun r = run(srf, {[](double x, double y, double) { return x * x + y * y - 2.25; }, 2}, 0);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.count, 1);
    // Spans: distinct knots less one, member by member.
    int spans = 0, k = 0;
    for (KV_SPLINE* b = r.curves[0]->bs0; b && k < r.curves[0]->nbs; b = b->next, ++k) {
        const std::vector<double> kn = knots_of(b);
        spans += static_cast<int>(std::set<double>(kn.begin(), kn.end()).size()) - 1;
    }
    EXPECT_EQ(spans, 12);
    EXPECT_TRUE(closed(r.curves[0]));
    free_run(r);
    del(srf);
}

// Failures: a callback without a patch ends the run with a status and no
// curve; a zero curve along which the gradient vanishes too ((x - 1)^2,
// its parameter path straight) leaves the mid-point search no direction:
// the error hook's 7626.
TEST(ZeroSet, FailuresSetTheStatus)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    {
        KV_ZD_FN fn{[](KV_SURFACE*, void*) -> KV_SURFACE* { return nullptr; }, nullptr};
        ZeroRun r = run_fn(srf, fn, 1);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.count, -1);
        EXPECT_TRUE(r.curves.empty());
        free_run(r);
    }
    {
        ZeroRun r = run(srf, {[](double x, double, double) { return (x - 1) * (x - 1); }, 2});
        EXPECT_EQ(r.status, 7626);
        EXPECT_TRUE(r.curves.empty());
        free_run(r);
    }
    del(srf);
}

// A link whose mid point fails among chains that fit: the zero set of
// (x^2 + y^2 - 0.25) (x - 1)^2 is the circle of radius 0.5 and the double
// line x = 1, along which the gradient vanishes.  Links of the line where
// the search finds its way fit; the first that leaves it no direction
// ends the run with 7626, keeping the curves made before it, each on the
// zero set, and nothing else (the leak checker sees the rest freed).
TEST(ZeroSet, AFailedMidPointAmongFittedChains)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    ZeroRun r = run(srf, {[](double x, double y, double) {
                              return (x * x + y * y - 0.25) * (x - 1) * (x - 1);
                          },
                          4});
    EXPECT_EQ(r.status, 7626);
    EXPECT_EQ(r.count, static_cast<int>(r.curves.size()));
    EXPECT_GE(r.count, 1);
    for (const auto& P : samples(r)) {
        const double off = std::min(std::fabs(std::hypot(P[0], P[1]) - 0.5), std::fabs(P[0] - 1));
        EXPECT_LE(off, kFtol) << P[0] << " " << P[1];
    }
    free_run(r);
    del(srf);
}

// Refinement against a tolerance of 0 is never met: it halves to its depth
// bound (161 levels) and fails there.  The failure is the run's (7626),
// not a zero set answered without its circle.
TEST(ZeroSet, RefinementStopsAtItsDepthBound)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    FnSpec spec{[](double x, double y, double) { return x * x + y * y - 2.25; }, 2};
    ZeroRun r = run_fn(srf, KV_ZD_FN{patch_fn, &spec}, 1, 0.0);
    EXPECT_EQ(r.status, 7626);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.curves.empty());
    free_run(r);
    // The same circle at the usual tolerance: one closed curve.
    ZeroRun ok = run(srf, spec);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.count, 1);
    free_run(ok);
    del(srf);
}

// The mid-point search on one cell of the circle x^2 + y^2 = 2.25: the
// point it finds between (1.5, 0) and (1.118, 1) lies on the circle with
// the circle's tangent; each call flips the fraction seed.
TEST(ZeroFit, MidPointOnTheCircleAndTheSeedFlips)
{
    KV_SURFACE* srf = plane();
    ASSERT_NE(srf, nullptr);
    kv_srf_find_span(1.5, 0.5, srf);
    int err = 0;
    KV_SURFACE* span = kv_srf_span_to_bibez(srf, nullptr, &err);
    ASSERT_NE(span, nullptr);
    FnSpec spec{[](double x, double y, double) { return x * x + y * y - 2.25; }, 2};
    KV_SURFACE* fp = patch_fn(span, &spec);
    ASSERT_NE(fp, nullptr);
    *fp->node0->u = 1;
    *fp->noden->u = 2;
    *fp->node0->v = 0;
    *fp->noden->v = 1;
    KV_FIT_SSX sp{};
    const double a0 = 0, a1 = std::asin(1 / 1.5);
    auto end = [](double a, double* P, double* T, double* uv, double* duv) {
        P[0] = uv[0] = 1.5 * std::cos(a);
        P[1] = uv[1] = 1.5 * std::sin(a);
        P[2] = 0;
        T[0] = duv[0] = std::sin(a);  // (fv, -fu) = (2y, -2x), made unit
        T[1] = duv[1] = -std::cos(a);
        T[2] = 0;
    };
    end(a0, sp.P0, sp.T0, sp.a.uv0, sp.a.duv0);
    end(a1, sp.P1, sp.T1, sp.a.uv1, sp.a.duv1);
    sp.t0 = 0;
    sp.t1 = 1;
    kv_zero_fit_set_seed(0);
    for (double seed : {1.0, 0.0}) {
        int status = 0;
        ASSERT_EQ(kv_zero_fit_mid_pt(fp, srf, &sp, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(kv_zero_fit_seed(), seed);
        EXPECT_NEAR(std::hypot(sp.S[0], sp.S[1]), 1.5, 1e-6);
        EXPECT_GT(std::atan2(sp.S[1], sp.S[0]), a0);
        EXPECT_LT(std::atan2(sp.S[1], sp.S[0]), a1);
        EXPECT_NEAR(sp.Tm[0] * sp.S[0] + sp.Tm[1] * sp.S[1], 0, 1e-6);
        EXPECT_NEAR(std::hypot(sp.Tm[0], sp.Tm[1]), 1, 1e-12);
        EXPECT_NEAR(sp.a.uvm[0], sp.S[0], 1e-12);
        EXPECT_NEAR(sp.a.uvm[1], sp.S[1], 1e-12);
    }
    kv_bibez_free(&fp);
    kv_bibez_free(&span);
    del(srf);
}

// The twisted cubic (t, t^2, t^3): the zero set of v - u^2 on the patch
// (u, v, u^3).  Its end tangents pass each other, so its spans are the
// cubic through the mid point: one span from t = 0.1 to 0.9 is the curve
// itself (the cubic of the skew apices strays 0.013 from it), kept whole by the
// refinement at 1e-9; the span's point in the splitting plane lies on the
// curve and in the plane within 0.001 kv_tol_dist.
TEST(ZeroFit, TwistedCubicIsOneSpan)
{
    // x = u, y = v, z = u^3 as a (3, 1) patch; f = v - u^2 as (2, 1).
    KV_SURFACE* srf = kv_bibez_new(3, 1, 0, 0, 3);
    KV_SURFACE* fp = kv_bibez_new(2, 1, 0, 0, 1);
    ASSERT_NE(srf, nullptr);
    ASSERT_NE(fp, nullptr);
    const double cubic[4] = {0, 0, 0, 1}, square[3] = {0, 0, 1};
    KV_SNODE* col = srf->node0;
    for (int i = 0; i <= 3; ++i, col = col->unext) {
        KV_SNODE* x = col;
        for (int j = 0; j <= 1; ++j, x = x->vnext) {
            x->Pw[0] = i / 3.0;
            x->Pw[1] = j;
            x->Pw[2] = cubic[i];
        }
    }
    col = fp->node0;
    for (int i = 0; i <= 2; ++i, col = col->unext) {
        KV_SNODE* x = col;
        for (int j = 0; j <= 1; ++j, x = x->vnext) x->Pw[0] = j - square[i];
    }
    auto root = [&](double t, int sign) {
        KV_ZD_ROOT r{};
        const double T[3] = {1, 2 * t, 3 * t * t}, d = std::hypot(T[0], T[1], T[2]);
        const double e = std::hypot(1.0, 2 * t);
        r.P[0] = t, r.P[1] = t * t, r.P[2] = t * t * t;
        for (int k = 0; k < 3; ++k) r.T[k] = T[k] / d;
        r.u = t, r.v = t * t, r.du = 1 / e, r.dv = 2 * t / e;
        r.patch = fp;
        r.sign = sign;
        return r;
    };
    KV_ZD_ROOT a = root(0.1, -1), b = root(0.9, 1);
    // Distance of a point from the curve, bounded by its gap from the
    // curve's point of the same x.
    auto off = [](const double* X) { return std::hypot(X[1] - X[0] * X[0], X[2] - X[0] * X[0] * X[0]); };
    for (int verify : {0, 1}) {
        SCOPED_TRACE(verify);
        int status = 0;
        KV_SPLINE* bs = kv_zero_fit_run(srf, &a, &b, 1e-9, verify, &status);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(bs->n, 1);
        double worst = 0;
        for (int i = 0; i <= 400; ++i) {
            double X[3];
            kv_eval_bs_pt(*bs->node0->t + (*bs->noden->t - *bs->node0->t) * i / 400, bs, X);
            worst = std::max(worst, off(X));
        }
        EXPECT_LT(worst, 1e-10);
        kv_bs_free(&bs);
    }
    KV_ZF_CTX ctx;
    kv_zero_fit_ctx(&ctx, fp, srf);
    KV_FIT_SSX sp;
    kv_zero_span_ends(&a, &b, &sp);
    double Q[3], N[3];
    for (int k = 0; k < 3; ++k) {
        Q[k] = 0.5 * (a.P[k] + b.P[k]);
        N[k] = b.P[k] - a.P[k];
    }
    const double nl = std::hypot(N[0], N[1], N[2]);
    for (double& x : N) x /= nl;
    int status = 0;
    ASSERT_EQ(kv_zero_fit_mid(Q, N, &ctx, &sp, &status), 1);
    EXPECT_LT(off(sp.S), 1e-9);
    EXPECT_NEAR((sp.S[0] - Q[0]) * N[0] + (sp.S[1] - Q[1]) * N[1] + (sp.S[2] - Q[2]) * N[2], 0, 1e-9);
    EXPECT_NEAR(sp.a.uvm[0], sp.S[0], 1e-15);
    kv_bibez_free(&fp);
    kv_bibez_free(&srf);
}

// The polish after the mid-point search: from a point the search accepts
// (|f| below kv_tol_dist) on a function that grows slowly across its zero
// (about 1e-4 per unit), one Newton step: a linear function's zero
// exactly, a quadratic's within the step's square (0.002 off before,
// (0.002)^2 f'' / 2 f' = 4e-6 after); f, fu, fv are the patch's values
// at the point.  Along a direction the function does not change the
// point stays.
TEST(ZeroFit, PolishLandsOnTheZeroOfASlowFunction)
{
    struct CASE {
        const char* what;
        std::vector<double> b;  // Bernstein values along u, times 1e-4
        double vslope;          // added slope along v, times 1e-4
        double uv[2], d[2];
        double want_u, want_v;  // where the point must end (NaN: on the line)
        double near;            // within
    } cases[] = {
        {"quadratic, along u", {-0.21, -0.01, 1.19}, 0, {0.302, 0.5}, {1, 0}, 0.3, 0.5, 4.1e-6},
        {"quadratic, along -u", {-0.21, -0.01, 1.19}, 0, {0.298, 0.25}, {-1, 0}, 0.3, 0.25, 4.1e-6},
        {"linear, slanted", {-0.3, 0.7}, 1e-3, {0.305, 0.4}, {0.6, 0.8}, NAN, NAN, 1e-12},
        {"along v: no step", {-0.21, -0.01, 1.19}, 0, {0.302, 0.5}, {0, 1}, 0.302, 0.5, 0},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        const int m = static_cast<int>(k.b.size()) - 1;
        KV_SURFACE* fp = kv_bibez_new(m, 1, 0, 0, 1);
        ASSERT_NE(fp, nullptr);
        KV_SNODE* col = fp->node0;
        for (int i = 0; i <= m; ++i, col = col->unext) {
            col->Pw[0] = 1e-4 * k.b[i];
            col->vnext->Pw[0] = 1e-4 * (k.b[i] + k.vslope);
        }
        auto exact = [&](double u, double v) {
            return m == 2 ? 1e-4 * ((u - 0.3) * (u + 0.7) + k.vslope * v) : 1e-4 * (u - 0.3 + k.vslope * v);
        };
        double uv[2] = {k.uv[0], k.uv[1]}, f = NAN, fu = NAN, fv = NAN;
        ASSERT_LT(std::fabs(exact(uv[0], uv[1])), kv_tol_dist);  // the search would stop here
        ASSERT_EQ(kv_zero_polish_dir(fp, uv, k.d, &f, &fu, &fv), 0);
        if (std::isnan(k.want_u)) {
            // On the line u + 1e-3 v = 0.3, reached along d.
            EXPECT_NEAR(uv[0] + k.vslope * uv[1], 0.3, k.near);
            const double t = (uv[0] - k.uv[0]) * k.d[1] - (uv[1] - k.uv[1]) * k.d[0];
            EXPECT_NEAR(t, 0, 1e-12);
        } else {
            EXPECT_NEAR(uv[0], k.want_u, k.near);
            EXPECT_NEAR(uv[1], k.want_v, 1e-12);
        }
        double F, Fu, Fv;
        ASSERT_EQ(kv_zero_fn_d1(fp, uv[0], uv[1], &F, &Fu, &Fv), 0);
        EXPECT_EQ(f, F);
        EXPECT_EQ(fu, Fu);
        EXPECT_EQ(fv, Fv);
        EXPECT_NEAR(f, exact(uv[0], uv[1]), 1e-16);
        kv_bibez_free(&fp);
    }
    // A patch that cannot be evaluated (every weight 0): -1, the point kept.
    KV_SURFACE* bad = kv_bibez_new(1, 1, 1, 1, 1);
    ASSERT_NE(bad, nullptr);
    for (KV_SNODE* col = bad->node0; col; col = col->unext)
        for (KV_SNODE* x = col; x; x = x->vnext) x->Pw[0] = x->Pw[1] = 0.0;
    double uv[2] = {0.4, 0.6}, f, fu, fv;
    const double d[2] = {1, 0};
    EXPECT_EQ(kv_zero_polish_dir(bad, uv, d, &f, &fu, &fv), -1);
    EXPECT_EQ(uv[0], 0.4);
    EXPECT_EQ(uv[1], 0.6);
    kv_bibez_free(&bad);
}

// The function's value and partials on single-span patches against the
// test's own Bernstein sums (partials by central differences): plain,
// Euclidean rational (f = sum B w c / sum B w), homogeneous rational (the
// numerator stored), on a domain other than the unit square, at points
// inside and past it (Newton steps leave the patch), and one patch of
// degree 34, past the direct sum's tables.
TEST(ZeroFit, FunctionValuesOnOneSpanPatches)
{
    struct CASE {
        const char* what;
        int mu, mv, rat;  // rat: 0 plain, 1 Euclidean, -1 homogeneous
    } cases[] = {
        {"plain 3 x 2", 3, 2, 0},
        {"Euclidean rational 2 x 2", 2, 2, 1},
        {"homogeneous rational 3 x 1", 3, 1, -1},
        {"plain 32 x 2", 32, 2, 0},
        {"plain 34 x 1", 34, 1, 0},
    };
    const double dom[4] = {1, -1, 3, 0.5};  // umin, vmin, umax, vmax
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        KV_SURFACE* fp = kv_bibez_new(k.mu, k.mv, k.rat, k.rat, 1);
        ASSERT_NE(fp, nullptr);
        *fp->node0->u = dom[0];
        *fp->node0->v = dom[1];
        *fp->noden->u = dom[2];
        *fp->noden->v = dom[3];
        std::vector<double> c((k.mu + 1) * (k.mv + 1)), w(c.size(), 1.0);
        KV_SNODE* col = fp->node0;
        for (int i = 0; i <= k.mu; ++i, col = col->unext) {
            KV_SNODE* x = col;
            for (int j = 0; j <= k.mv; ++j, x = x->vnext) {
                const int n = i * (k.mv + 1) + j;
                c[n] = std::sin(1.7 * i + 0.3) * std::cos(0.8 * j - 0.4) + 0.1 * j;
                if (k.rat) w[n] = 0.6 + 0.5 * std::fabs(std::sin(0.9 * i + 1.3 * j));
                x->Pw[0] = k.rat == -1 ? w[n] * c[n] : c[n];
                if (k.rat) x->Pw[1] = w[n];
            }
        }
        auto truth = [&](double u, double v) {
            const double s = (u - dom[0]) / (dom[2] - dom[0]), t = (v - dom[1]) / (dom[3] - dom[1]);
            double N = 0, W = 0;
            for (int i = 0; i <= k.mu; ++i)
                for (int j = 0; j <= k.mv; ++j) {
                    const double b = bern(k.mu, i, s) * bern(k.mv, j, t), n = i * (k.mv + 1) + j;
                    N += b * w[n] * c[n];
                    W += b * w[n];
                }
            return N / W;
        };
        for (const auto& uv : std::vector<std::array<double, 2>>{{1.3, -0.6}, {2.9, 0.4}, {2.0, -0.25}, {3.2, 0.6}, {0.9, -1.1}}) {
            double f = NAN, fu = NAN, fv = NAN;
            ASSERT_EQ(kv_zero_fn_d1(fp, uv[0], uv[1], &f, &fu, &fv), 0);
            const double h = 1e-6;
            const double F = truth(uv[0], uv[1]);
            const double Fu = (truth(uv[0] + h, uv[1]) - truth(uv[0] - h, uv[1])) / (2 * h);
            const double Fv = (truth(uv[0], uv[1] + h) - truth(uv[0], uv[1] - h)) / (2 * h);
            EXPECT_NEAR(f, F, 1e-12 * (1 + std::fabs(F)));
            EXPECT_NEAR(fu, Fu, 1e-6 * (1 + std::fabs(Fu)));
            EXPECT_NEAR(fv, Fv, 1e-6 * (1 + std::fabs(Fv)));
        }
        kv_bibez_free(&fp);
    }
    // A span of no height: still values, not the quotients of a zero width.
    KV_SURFACE* flat = kv_bibez_new(2, 2, 0, 0, 1);
    ASSERT_NE(flat, nullptr);
    *flat->node0->v = *flat->noden->v = 0.5;
    for (KV_SNODE* col = flat->node0; col; col = col->unext)
        for (KV_SNODE* x = col; x; x = x->vnext) x->Pw[0] = 0.25;
    double f = NAN, fu = NAN, fv = NAN;
    ASSERT_EQ(kv_zero_fn_d1(flat, 0.5, 0.5, &f, &fu, &fv), 0);
    EXPECT_EQ(f, 0.25);
    EXPECT_TRUE(std::isfinite(fu) && std::isfinite(fv));
    kv_bibez_free(&flat);
}

// A patch's flat form: value, first and second partials against the
// test's own Bernstein sums (partials by central differences) on a domain
// other than the unit square, for the degrees with fixed loops (3, 5, 8,
// 10), others, unequal degrees, both rational forms; refused nets (past
// the table's degree, more than one span) leave z unloaded and evaluate
// to -1.
TEST(ZeroFit, FlatFormsGiveValuesAndSecondPartials)
{
    struct CASE {
        const char* what;
        int mu, mv, rat;  // rat: 0 plain, 1 Euclidean, -1 homogeneous
    } cases[] = {
        {"plain 3 x 3", 3, 3, 0},       {"plain 5 x 5", 5, 5, 0},
        {"plain 8 x 8", 8, 8, 0},       {"plain 10 x 10", 10, 10, 0},
        {"plain 4 x 4", 4, 4, 0},       {"plain 1 x 2", 1, 2, 0},
        {"Euclidean 8 x 8", 8, 8, 1},   {"homogeneous 5 x 5", 5, 5, -1},
        {"Euclidean 2 x 3", 2, 3, 1},   {"homogeneous 3 x 3", 3, 3, -1},
    };
    const double dom[4] = {1, -1, 3, 0.5};  // umin, vmin, umax, vmax
    KV_ZD_BEZ* z = new KV_ZD_BEZ;
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        KV_SURFACE* fp = kv_bibez_new(k.mu, k.mv, k.rat, k.rat, 1);
        ASSERT_NE(fp, nullptr);
        *fp->node0->u = dom[0];
        *fp->node0->v = dom[1];
        *fp->noden->u = dom[2];
        *fp->noden->v = dom[3];
        std::vector<double> c((k.mu + 1) * (k.mv + 1)), w(c.size(), 1.0);
        KV_SNODE* col = fp->node0;
        for (int i = 0; i <= k.mu; ++i, col = col->unext) {
            KV_SNODE* x = col;
            for (int j = 0; j <= k.mv; ++j, x = x->vnext) {
                const int n = i * (k.mv + 1) + j;
                c[n] = std::sin(1.7 * i + 0.3) * std::cos(0.8 * j - 0.4) + 0.1 * j;
                if (k.rat) w[n] = 0.6 + 0.5 * std::fabs(std::sin(0.9 * i + 1.3 * j));
                x->Pw[0] = k.rat == -1 ? w[n] * c[n] : c[n];
                if (k.rat) x->Pw[1] = w[n];
            }
        }
        auto truth = [&](double u, double v) {
            const double s = (u - dom[0]) / (dom[2] - dom[0]), t = (v - dom[1]) / (dom[3] - dom[1]);
            double N = 0, W = 0;
            for (int i = 0; i <= k.mu; ++i)
                for (int j = 0; j <= k.mv; ++j) {
                    const double b = bern(k.mu, i, s) * bern(k.mv, j, t), n = i * (k.mv + 1) + j;
                    N += b * w[n] * c[n];
                    W += b * w[n];
                }
            return N / W;
        };
        ASSERT_EQ(kv_zero_bez_load(fp, z), 1);
        for (const auto& uv : std::vector<std::array<double, 2>>{{1.3, -0.6}, {2.9, 0.4}, {2.0, -0.25}, {1.0, 0.5}}) {
            double d1[3], d2[6];
            ASSERT_EQ(kv_zero_bez_eval(z, uv[0], uv[1], 0, d1), 0);
            ASSERT_EQ(kv_zero_bez_eval(z, uv[0], uv[1], 1, d2), 0);
            const double h = 1e-6, H = 1e-3;
            auto f = [&](double du, double dv) { return truth(uv[0] + du, uv[1] + dv); };
            const double want[6] = {
                f(0, 0),
                (f(h, 0) - f(-h, 0)) / (2 * h),
                (f(0, h) - f(0, -h)) / (2 * h),
                (f(H, 0) - 2 * f(0, 0) + f(-H, 0)) / (H * H),
                (f(H, H) - f(H, -H) - f(-H, H) + f(-H, -H)) / (4 * H * H),
                (f(0, H) - 2 * f(0, 0) + f(0, -H)) / (H * H),
            };
            EXPECT_NEAR(d1[0], want[0], 1e-12 * (1 + std::fabs(want[0])));
            for (int q = 1; q < 3; ++q) {
                EXPECT_NEAR(d1[q], want[q], 1e-6 * (1 + std::fabs(want[q]))) << q;
                EXPECT_EQ(d2[q], d1[q]) << q;
            }
            EXPECT_EQ(d2[0], d1[0]);
            for (int q = 3; q < 6; ++q) EXPECT_NEAR(d2[q], want[q], 1e-4 * (1 + std::fabs(want[q]))) << q;
        }
        kv_bibez_free(&fp);
    }
    KV_SURFACE* high = kv_bibez_new(KV_ZD_BEZ_MAX + 1, 1, 0, 0, 1);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(kv_zero_bez_load(high, z), 0);
    double out[6];
    EXPECT_EQ(kv_zero_bez_eval(z, 0.5, 0.5, 1, out), -1);
    kv_bibez_free(&high);
    const double knots[] = {0, 0, 0.5, 1, 1};
    std::vector<double> pts(4 * 4, 0.25);
    int st = 0;
    KV_SURFACE* two = kv_bld_srf_data(2, 2, knots, 2, 2, knots, 0, 0, pts.data(), 1, 0, &st);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(kv_zero_bez_load(two, z), 0);
    EXPECT_EQ(kv_zero_bez_eval(z, 0.5, 0.5, 0, out), -1);
    KV_OB* ob = two;
    kv_delete(&ob);
    delete z;
}

}  // namespace zero_set_test

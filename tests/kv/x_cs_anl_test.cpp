// Curve spans against analytic surfaces.  The oracle samples each surface's
// implicit function (written here from the geometry the fixture was built
// from) densely along the curve, evaluated by the test's own de Boor, and
// refines every sign change by bisection in long double; side codes are
// the function's sign just before and after a point, oriented by the
// surface normal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_test_util.h"

namespace x_cs_anl_test {

namespace {

using Vec = std::vector<double>;
using Implicit = std::function<double(const double*)>;

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec unit3(Vec a)
{
    const double l = std::sqrt(dot3(a.data(), a.data()));
    return {a[0] / l, a[1] / l, a[2] / l};
}

// Distance of X from the line through A along unit D, and X's height on it.
double radial(const double* X, const Vec& A, const Vec& D, double* h = nullptr)
{
    double w[3] = {X[0] - A[0], X[1] - A[1], X[2] - A[2]};
    const double z = dot3(w, D.data());
    if (h) *h = z;
    for (int i = 0; i < 3; ++i) w[i] -= z * D[i];
    return std::sqrt(dot3(w, w));
}

struct Fixture {
    const char* name;
    KV_SURFACE* srf;
    Implicit f;
    // Random control points whose hull stays inside the surface's domain.
    std::function<Vec(std::mt19937&)> point;
};

const Vec kA = {0.2, -0.3, 0.5};
const Vec kB = {1.4, 1.9, 2.6};
const Vec kC = {-0.7, 0.4, 1.3};
const Vec kN = {0.36, -0.48, 0.8};

Vec axis()
{
    return unit3({kB[0] - kA[0], kB[1] - kA[1], kB[2] - kA[2]});
}

double axis_len()
{
    const Vec d = {kB[0] - kA[0], kB[1] - kA[1], kB[2] - kA[2]};
    return std::sqrt(dot3(d.data(), d.data()));
}

// A point at height h along the tilted axis, radius r at angle a.
Vec around_axis(double h, double r, double a)
{
    const Vec D = axis();
    Vec e1 = unit3({D[1], -D[0], 0});
    const Vec e2 = {D[1] * e1[2] - D[2] * e1[1], D[2] * e1[0] - D[0] * e1[2],
                    D[0] * e1[1] - D[1] * e1[0]};
    Vec P(3);
    for (int i = 0; i < 3; ++i)
        P[i] = kA[i] + h * D[i] + r * (std::cos(a) * e1[i] + std::sin(a) * e2[i]);
    return P;
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> fx;
    int st = 0;
    {
        const double P0[3] = {-3, -3, 0.4}, P1[3] = {3, -3, -0.2}, P2[3] = {-3, 3, 0.9};
        const Vec n = unit3({(P1[1] - P0[1]) * (P2[2] - P0[2]) - (P1[2] - P0[2]) * (P2[1] - P0[1]),
                             (P1[2] - P0[2]) * (P2[0] - P0[0]) - (P1[0] - P0[0]) * (P2[2] - P0[2]),
                             (P1[0] - P0[0]) * (P2[1] - P0[1]) - (P1[1] - P0[1]) * (P2[0] - P0[0])});
        const Vec O = {P0[0], P0[1], P0[2]};
        fx.push_back({"plane", kv_srf_plane_3pt(P0, P1, P2),
                      [n, O](const double* X) {
                          return (X[0] - O[0]) * n[0] + (X[1] - O[1]) * n[1] + (X[2] - O[2]) * n[2];
                      },
                      [](std::mt19937& g) {
                          std::uniform_real_distribution<double> u(-1.5, 1.5);
                          return Vec{u(g) - 1, u(g) - 1, u(g) + 0.3};
                      }});
    }
    const double A[3] = {kA[0], kA[1], kA[2]}, B[3] = {kB[0], kB[1], kB[2]};
    fx.push_back({"cylinder", kv_srf_cylinder(A, B, 0.8, &st),
                  [](const double* X) { return radial(X, kA, axis()) - 0.8; },
                  [](std::mt19937& g) {
                      std::uniform_real_distribution<double> h(0.2, 0.8), r(0, 1.5), a(0, 6.3);
                      return around_axis(h(g) * axis_len(), r(g), a(g));
                  }});
    fx.push_back({"cone", kv_srf_cone(A, B, 0.4, 1.3, &st),
                  [](const double* X) {
                      double h;
                      const double rho = radial(X, kA, axis(), &h);
                      return rho - (0.4 + 0.9 * h / axis_len());
                  },
                  [](std::mt19937& g) {
                      std::uniform_real_distribution<double> h(0.2, 0.8), r(0, 1.6), a(0, 6.3);
                      return around_axis(h(g) * axis_len(), r(g), a(g));
                  }});
    const double C[3] = {kC[0], kC[1], kC[2]}, N[3] = {kN[0], kN[1], kN[2]};
    fx.push_back({"sphere", kv_srf_sphere(C, 1.7, &st),
                  [](const double* X) {
                      const double d[3] = {X[0] - kC[0], X[1] - kC[1], X[2] - kC[2]};
                      return std::sqrt(dot3(d, d)) - 1.7;
                  },
                  [](std::mt19937& g) {
                      std::uniform_real_distribution<double> u(-2.4, 2.4);
                      return Vec{kC[0] + u(g), kC[1] + u(g), kC[2] + u(g)};
                  }});
    fx.push_back({"torus", kv_srf_torus(C, N, 2.0, 0.6, &st),
                  [](const double* X) {
                      double h;
                      const double rho = radial(X, kC, kN, &h);
                      return std::hypot(rho - 2.0, h) - 0.6;
                  },
                  [](std::mt19937& g) {
                      std::uniform_real_distribution<double> u(-3.0, 3.0), z(-1.0, 1.0);
                      const Vec e1 = unit3({kN[1], -kN[0], 0});
                      const Vec e2 = {kN[1] * e1[2] - kN[2] * e1[1], kN[2] * e1[0] - kN[0] * e1[2],
                                      kN[0] * e1[1] - kN[1] * e1[0]};
                      const double a = u(g), b = u(g), c = z(g);
                      return Vec{kC[0] + a * e1[0] + b * e2[0] + c * kN[0],
                                 kC[1] + a * e1[1] + b * e2[1] + c * kN[1],
                                 kC[2] + a * e1[2] + b * e2[2] + c * kN[2]};
                  }});
    return fx;
}

// Clamped two-span spline of degree m through random control points;
// rat 1 carries random weights beside the points, -1 stores them
// homogeneously.
KV_SPLINE* random_spline(int m, int rat, std::mt19937& g, const std::function<Vec(std::mt19937&)>& pt,
                         int spans = 2)
{
    std::vector<double> knots;
    for (int i = 0; i < m; ++i) knots.push_back(0);
    for (int k = 1; k < spans; ++k) knots.push_back(k);
    for (int i = 0; i < m; ++i) knots.push_back(spans);
    std::uniform_real_distribution<double> wd(0.5, 2.0);
    std::vector<double> pts;
    for (int i = 0; i < spans + m; ++i) {
        const Vec P = pt(g);
        const double w = rat ? wd(g) : 1.0;
        for (int k = 0; k < 3; ++k) pts.push_back(rat == -1 ? w * P[k] : P[k]);
        if (rat) pts.push_back(w);
    }
    return kvtest::make_spline(3, m, knots, pts, rat);
}

// A full circle of four exact rational arcs.
KV_SPLINE* circle(const Vec& c, const Vec& n, double r, int rat)
{
    const Vec e1 = unit3(std::fabs(n[2]) < 0.9 ? Vec{n[1], -n[0], 0} : Vec{0, n[2], -n[1]});
    const Vec e2 = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2],
                    n[0] * e1[1] - n[1] * e1[0]};
    const double h = std::sqrt(0.5);
    std::vector<double> knots = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts;
    for (int i = 0; i <= 8; ++i) {
        const double a = std::acos(-1.0) / 4 * i, f = i % 2 ? std::sqrt(2.0) : 1.0;
        const double w = i % 2 ? h : 1.0;
        for (int k = 0; k < 3; ++k) {
            const double x = c[k] + r * f * (std::cos(a) * e1[k] + std::sin(a) * e2[k]);
            pts.push_back(rat == -1 ? w * x : x);
        }
        pts.push_back(w);
    }
    return kvtest::make_spline(3, 2, knots, pts, rat);
}

double domain_lo(KV_SPLINE* bs)
{
    return *bs->node0->t;
}

double domain_hi(KV_SPLINE* bs)
{
    return *bs->noden->t;
}

double f_at(KV_SPLINE* bs, const Implicit& f, long double t)
{
    const Vec X = kvtest::eval(bs, static_cast<double>(t));
    return f(X.data());
}

// Sign changes of f along the curve, refined by bisection.
std::vector<double> oracle_roots(KV_SPLINE* bs, const Implicit& f, int samples = 3000)
{
    std::vector<double> out;
    const long double a = domain_lo(bs), b = domain_hi(bs);
    long double t0 = a;
    double f0 = f_at(bs, f, t0);
    for (int i = 1; i <= samples; ++i) {
        const long double t1 = a + (b - a) * i / samples;
        const double f1 = f_at(bs, f, t1);
        if (f0 == 0.0) {
            out.push_back(static_cast<double>(t0));
        } else if ((f0 < 0) != (f1 < 0) && f1 != 0.0) {
            long double lo = t0, hi = t1;
            double flo = f0;
            for (int k = 0; k < 80; ++k) {
                const long double mid = (lo + hi) / 2;
                const double fm = f_at(bs, f, mid);
                if ((fm < 0) == (flo < 0)) {
                    lo = mid;
                    flo = fm;
                } else {
                    hi = mid;
                }
            }
            out.push_back(static_cast<double>((lo + hi) / 2));
        }
        t0 = t1;
        f0 = f1;
    }
    return out;
}

std::vector<KV_CSXD*> ring_of(KV_XCS_HEADER* h)
{
    std::vector<KV_CSXD*> v;
    kv_ring_each(h->csxd0, [&](KV_CSXD* p) {
        v.push_back(p);
        return 0;
    });
    return v;
}

// The side the surface normal points to: the sign of N . grad f.
int orientation(KV_SURFACE* srf, const Implicit& f, const KV_CSXD* p)
{
    double N[3];
    if (kv_srf_normal(p->uv[0], p->uv[1], srf, 0, N) < 0) return 0;
    const double h = 1e-6;
    double g[3];
    for (int k = 0; k < 3; ++k) {
        double a[3] = {p->S[0], p->S[1], p->S[2]}, b[3] = {p->S[0], p->S[1], p->S[2]};
        a[k] += h;
        b[k] -= h;
        g[k] = (f(a) - f(b)) / (2 * h);
    }
    return dot3(N, g) > 0 ? 1 : -1;
}

int sgn(double x)
{
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}

// Runs the analytic route on the spline and checks it against the oracle.
void check_against_oracle(KV_SPLINE* bs, const Fixture& fx, double eps, const std::string& what)
{
    SCOPED_TRACE(what);
    KV_XCS_HEADER* h = kv_bld_xcs_header(bs, fx.srf, eps, nullptr);
    ASSERT_NE(h, nullptr);
    int failed = -1;
    kv_x_cs_bs_spans(bs, h, &failed);
    EXPECT_EQ(failed, 0);
    const std::vector<double> want = oracle_roots(bs, fx.f);
    const std::vector<KV_CSXD*> got = ring_of(h);
    ASSERT_EQ(got.size(), want.size());
    const double span = domain_hi(bs) - domain_lo(bs);
    for (size_t i = 0; i < got.size(); ++i) {
        const KV_CSXD* p = got[i];
        EXPECT_NEAR(p->t, want[i], 1e-7 * span) << "point " << i;
        const Vec C = kvtest::eval(bs, p->t);
        double S[3];
        ASSERT_GE(kv_eval_srf_pt(p->uv[0], p->uv[1], fx.srf, S), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p->C[k], C[k], 1e-9);
            EXPECT_NEAR(p->S[k], S[k], 1e-9);
        }
        EXPECT_LE(p->dist, eps);
        EXPECT_NEAR(fx.f(S), 0.0, 1e-9);
        // Codes from the function's sign just before and after.
        const double gap_lo = i ? p->t - got[i - 1]->t : p->t - domain_lo(bs);
        const double gap_hi = i + 1 < got.size() ? got[i + 1]->t - p->t : domain_hi(bs) - p->t;
        const double d = std::min({1e-4 * span, gap_lo / 2, gap_hi / 2});
        const int o = orientation(fx.srf, fx.f, p);
        EXPECT_EQ(p->from, o * sgn(f_at(bs, fx.f, p->t - d))) << "point " << i;
        EXPECT_EQ(p->to, o * sgn(f_at(bs, fx.f, p->t + d))) << "point " << i;
    }
    kvtest::del(h);
}

class XcsAnl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fx_ = new std::vector<Fixture>(fixtures()); }
    static void TearDownTestSuite()
    {
        for (Fixture& f : *fx_) kvtest::del(f.srf);
        delete fx_;
        fx_ = nullptr;
    }
    static std::vector<Fixture>* fx_;
};
std::vector<Fixture>* XcsAnl::fx_ = nullptr;

TEST_F(XcsAnl, RandomSplinesAgreeWithTheOracle)
{
    std::mt19937 g(8133);
    for (const Fixture& fx : *fx_) {
        ASSERT_NE(fx.srf, nullptr) << fx.name;
        ASSERT_GT(kv_srf_form(fx.srf), 0) << fx.name;
        for (int m = 1; m <= 8; ++m) {
            for (int rat : {0, 1, -1}) {
                KV_SPLINE* bs = random_spline(m, rat, g, fx.point);
                check_against_oracle(bs, fx, 1e-6,
                                     std::string(fx.name) + " degree " + std::to_string(m) +
                                         " rat " + std::to_string(rat));
                kvtest::del(bs);
            }
        }
    }
}

TEST_F(XcsAnl, ExactCirclesAgreeWithTheOracle)
{
    std::mt19937 g(33);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Fixture& fx : *fx_) {
        for (int k = 0; k < 4; ++k) {
            const Vec c = fx.point(g);
            const Vec n = unit3({u(g), u(g), u(g) + 0.1});
            for (int rat : {1, -1}) {
                KV_SPLINE* bs = circle(c, n, 0.9, rat);
                check_against_oracle(bs, fx, 1e-6,
                                     std::string(fx.name) + " circle " + std::to_string(k) +
                                         " rat " + std::to_string(rat));
                kvtest::del(bs);
            }
        }
    }
}

// Degrees past the fixed arrays: a degree-17 rational span against the
// cylinder, a degree-9 rational span against the torus and a degree-21
// one against the plane (its products reach degree 41).
TEST_F(XcsAnl, HighDegreesUseHeapStorage)
{
    std::mt19937 g(17);
    const struct {
        int fixture, m;
    } rows[] = {{1, 17}, {4, 9}, {4, 17}, {0, 21}};
    for (const auto& r : rows) {
        const Fixture& fx = (*fx_)[r.fixture];
        KV_SPLINE* bs = random_spline(r.m, 1, g, fx.point, 1);
        check_against_oracle(bs, fx, 1e-6, std::string(fx.name) + " degree " + std::to_string(r.m));
        kvtest::del(bs);
    }
}

KV_SPLINE* line(const Vec& a, const Vec& b)
{
    return kvtest::make_spline(3, 1, {0, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]});
}

TEST(XcsAnlCases, LinesAgainstAPlane)
{
    const double P0[3] = {-2, -2, 0}, P1[3] = {2, -2, 0}, P2[3] = {-2, 2, 0};
    KV_SURFACE* pl = kv_srf_plane_3pt(P0, P1, P2);
    ASSERT_EQ(kv_srf_form(pl), 1);

    // Straight through: one root, no extremum, codes -1 then 1.
    KV_SPLINE* through = line({0.1, 0.2, -1}, {0.3, -0.1, 1});
    double A[8], B[8];
    int nA = 0, nB = 0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    ASSERT_EQ(kv_cs_pln_roots(through, O, Z, A, &nA, B, &nB), 0);
    EXPECT_EQ(nA, 1);
    EXPECT_EQ(nB, 0);
    EXPECT_NEAR(A[0], 0.5, 1e-15);
    KV_XCS_HEADER* h = kv_bld_xcs_header(through, pl, 1e-6, nullptr);
    int failed = -1;
    kv_x_cs_bs_spans(through, h, &failed);
    EXPECT_EQ(failed, 0);
    std::vector<KV_CSXD*> pts = ring_of(h);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0]->from, -1);
    EXPECT_EQ(pts[0]->to, 1);
    EXPECT_EQ(pts[0]->parallel, 0);
    kvtest::del(h);

    // Leaving the plane from its start: the root at the span start stays.
    KV_SPLINE* up = line({0, 0, 0}, {0, 0, 1});
    ASSERT_EQ(kv_cs_pln_roots(up, O, Z, A, &nA, B, &nB), 0);
    EXPECT_EQ(nA, 1);
    EXPECT_EQ(A[0], 0.0);
    kvtest::del(up);

    // Lying in the plane: list A vanishes; the two end points face 0.
    KV_SPLINE* in = line({-1, 0.5, 0}, {1, -0.5, 0});
    ASSERT_EQ(kv_cs_pln_roots(in, O, Z, A, &nA, B, &nB), 0);
    EXPECT_EQ(nA, -1);
    h = kv_bld_xcs_header(in, pl, 1e-6, nullptr);
    kv_x_cs_bs_spans(in, h, &failed);
    EXPECT_EQ(failed, 0);
    pts = ring_of(h);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->t, 0.0);
    EXPECT_EQ(pts[0]->from, -2);
    EXPECT_EQ(pts[0]->to, 0);
    EXPECT_EQ(pts[1]->t, 1.0);
    EXPECT_EQ(pts[1]->from, 0);
    EXPECT_EQ(pts[1]->to, -2);
    kvtest::del(h);

    // Ending 0.5 eps above the plane: its box keeps off the plane's by less
    // than eps, and the end is a point.
    KV_SPLINE* above = line({0.2, 0.1, 0.5e-6}, {0.4, 0.3, 1});
    h = kv_bld_xcs_header(above, pl, 1e-6, nullptr);
    kv_x_cs_bs_spans(above, h, &failed);
    EXPECT_EQ(failed, 0);
    pts = ring_of(h);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0]->t, 0.0);
    kvtest::del(h);
    // The same end on the first of two spans: that span's hull is tested
    // before it is copied.
    KV_SPLINE* two = kvtest::make_spline(3, 1, {0, 0.5, 1}, {0.2, 0.1, 0.5e-6, 0.3, 0.2, 0.5, 0.4, 0.3, 1});
    h = kv_bld_xcs_header(two, pl, 1e-6, nullptr);
    kv_x_cs_bs_spans(two, h, &failed);
    EXPECT_EQ(failed, 0);
    pts = ring_of(h);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0]->t, 0.0);
    kvtest::del(h);
    kvtest::del(two);
    kvtest::del(above);
    kvtest::del(through);
    kvtest::del(in);
    kvtest::del(pl);
}

// A line's roots against a sphere off the origin, from the closed form:
// crossings where |X - Q| = r, the nearest approach at the foot of Q.
TEST(XcsAnlCases, LineRootsAgainstASphere)
{
    const double Q[3] = {0.5, -0.25, 1}, R = 2;
    const double r3 = std::sqrt(3.0);
    const struct {
        Vec a, b;          // ends about Q
        Vec roots;         // list A, span parameters
        double stationary; // list B (-1: none)
    } cases[] = {
        {{-3, 0, 0}, {3, 0, 0}, {1.0 / 6, 5.0 / 6}, 0.5},
        {{-3, 1, 0}, {3, 1, 0}, {(3 - r3) / 6, (3 + r3) / 6}, 0.5},
        {{-3, 0, 2}, {1, 0, 2}, {0.75}, 0.75},  // touching
        {{-3, 0, 2.5}, {3, 0, 2.5}, {}, 0.5},
        {{2, 0, 0}, {4, 0, 0}, {0.0}, -1},      // starts on the sphere
        {{0, -4, 0}, {0, -3, 0}, {}, -1},
    };
    for (const auto& c : cases) {
        Vec a = c.a, b = c.b;
        for (int k = 0; k < 3; ++k) a[k] += Q[k], b[k] += Q[k];
        KV_SPLINE* bs = line(a, b);
        double A[8], B[8];
        int nA = 0, nB = 0;
        ASSERT_EQ(kv_cs_sph_roots(bs, Q, R, A, &nA, B, &nB), 0);
        if (c.roots.size() == 1 && c.stationary == 0.75) {
            // A double root: one value or two within the touching's reach.
            ASSERT_GE(nA, 1);
            ASSERT_LE(nA, 2);
            for (int i = 0; i < nA; ++i) EXPECT_NEAR(A[i], 0.75, 1e-7);
        } else {
            ASSERT_EQ(nA, static_cast<int>(c.roots.size())) << c.a[0] << " " << c.a[1] << " " << c.a[2];
            for (int i = 0; i < nA; ++i) EXPECT_NEAR(A[i], c.roots[static_cast<size_t>(i)], 1e-15);
        }
        if (c.stationary < 0) {
            EXPECT_EQ(nB, 0);
        } else {
            ASSERT_EQ(nB, 1);
            EXPECT_NEAR(B[0], c.stationary, 1e-15);
        }
        kvtest::del(bs);
    }
}

TEST(XcsAnlCases, ArcTouchingACylinderFromInside)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 1.0, &st);
    ASSERT_EQ(kv_srf_form(cyl), 2);
    // The arc of radius 0.5 about (0.5, 0, 1) from -45 to 45 degrees: it
    // touches the cylinder at its middle, (1, 0, 1).
    const double h = std::sqrt(0.5), c = 0.5, r = 0.5;
    KV_SPLINE* arc = kvtest::make_spline(
        3, 2, {0, 0, 1, 1},
        {c + r * h, -r * h, 1, 1, c + r / h, 0, 1, h, c + r * h, r * h, 1, 1}, 1);
    KV_XCS_HEADER* hd = kv_bld_xcs_header(arc, cyl, 1e-6, nullptr);
    int failed = -1;
    kv_x_cs_bs_spans(arc, hd, &failed);
    EXPECT_EQ(failed, 0);
    const std::vector<KV_CSXD*> pts = ring_of(hd);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_NEAR(pts[0]->t, 0.5, 1e-6);
    EXPECT_EQ(pts[0]->parallel, 1);
    EXPECT_EQ(pts[0]->from, pts[0]->to);
    // Inside an outward-facing cylinder.
    const auto* rec = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(cyl, &st));
    EXPECT_EQ(pts[0]->from, -rec->orient);
    kvtest::del(hd);
    kvtest::del(arc);
    kvtest::del(cyl);
}

// A generator running off the cylinder across its end circle: the point on
// the domain edge leaves the domain (to 2) and faces 0 towards the start,
// which lies on the surface too.
TEST(XcsAnlCases, LeavingAcrossADomainEdge)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 1.0, &st);
    ASSERT_EQ(kv_srf_form(cyl), 2);
    const double c = std::cos(0.5), s = std::sin(0.5);
    KV_SPLINE* gen = line({c, s, 2}, {c, s, 6});
    KV_XCS_HEADER* h = kv_bld_xcs_header(gen, cyl, 1e-6, nullptr);
    int failed = -1;
    kv_x_cs_bs_spans(gen, h, &failed);
    EXPECT_EQ(failed, 0);
    const std::vector<KV_CSXD*> pts = ring_of(h);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->t, 0.0);
    EXPECT_EQ(pts[0]->from, -2);
    EXPECT_EQ(pts[0]->to, 0);
    EXPECT_NEAR(pts[1]->t, 0.5, 1e-12);
    EXPECT_EQ(pts[1]->parallel, 1);
    int f[4];
    EXPECT_EQ(kv_xcs_edge_flags(pts[1], cyl, f), 1);
    EXPECT_EQ(pts[1]->from, 0);
    EXPECT_EQ(pts[1]->to, 2);
    kvtest::del(h);
    // Running the other way it enters the domain there.
    KV_SPLINE* back = line({c, s, 6}, {c, s, 2});
    h = kv_bld_xcs_header(back, cyl, 1e-6, nullptr);
    kv_x_cs_bs_spans(back, h, &failed);
    const std::vector<KV_CSXD*> bpts = ring_of(h);
    ASSERT_EQ(bpts.size(), 2u);
    EXPECT_EQ(bpts[0]->from, 2);
    EXPECT_EQ(bpts[0]->to, 0);
    kvtest::del(h);
    kvtest::del(back);
    kvtest::del(gen);
    kvtest::del(cyl);
}

// A cone whose radii differ by less than eps is the cylinder of its first
// radius: the same lists, bit for bit.
TEST(XcsAnlCases, NearlyCylindricalConeIsTheCylinder)
{
    const double P[3] = {0.1, 0.2, -1}, Q[3] = {0.3, -0.1, 2};
    int st = 0;
    KV_SURFACE* cone = kv_srf_cone_tol(P, Q, 1.0, 1.0 + 1e-5, 0.0, &st);
    ASSERT_NE(cone, nullptr);
    ASSERT_EQ(kv_srf_form(cone), 3);
    const auto* rec = static_cast<const KV_CNE_PROP*>(kv_srf_form_rec(cone, &st));
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    KV_SPLINE* bs = random_spline(3, 1, g, [&](std::mt19937& gg) {
        return Vec{u(gg), u(gg), 0.5 + 0.5 * u(gg)};
    }, 1);
    KV_XCS_HEADER tmp{};
    tmp.rec = KV_XCS_HEADER_ID;
    tmp.eps = 1e-3;
    tmp.crv = bs;
    tmp.srf = cone;
    double A1[134], B1[134], A2[134], B2[134];
    int nA1 = 0, nB1 = 0, nA2 = 0, nB2 = 0;
    st = 0;
    ASSERT_EQ(kv_x_cs_cne(bs, &tmp, A1, &nA1, B1, &nB1, &st), 1);
    EXPECT_EQ(st, 0);
    kv_free_xcs_pts(&tmp.csxd0);
    ASSERT_EQ(kv_cs_cyl_roots(bs, rec->c1, rec->axis, rec->r1, A2, &nA2, B2, &nB2), 0);
    ASSERT_EQ(nA1, nA2);
    ASSERT_EQ(nB1, nB2);
    EXPECT_GT(nA1, 0);
    for (int i = 0; i < nA1; ++i) EXPECT_EQ(A1[i], A2[i]);
    for (int i = 0; i < nB1; ++i) EXPECT_EQ(B1[i], B2[i]);
    // With a real taper the cone route differs.
    tmp.eps = 1e-9;
    ASSERT_EQ(kv_x_cs_cne(bs, &tmp, A1, &nA1, B1, &nB1, &st), 1);
    kv_free_xcs_pts(&tmp.csxd0);
    bool differs = nA1 != nA2;
    for (int i = 0; !differs && i < nA1; ++i) differs = A1[i] != A2[i];
    EXPECT_TRUE(differs);
    kvtest::del(bs);
    kvtest::del(cone);
}

// A sphere's pole sides get no iso-curve test: with the pole flags the
// crossing of a meridian through the pole comes only from the other
// direction's iso-curves; a degenerate pole curve would be tested
// without them.
TEST(XcsAnlCases, NoIsoCurveTestAtAPole)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* sph = kv_srf_sphere(C, 1.0, &st);
    ASSERT_EQ(kv_srf_form(sph), 4);
    ASSERT_NE(sph->poleu | sph->polev, 0);
    // A straight span through the sphere along its pole axis (x) from well
    // outside: it meets the sphere only at the two poles.
    KV_SPLINE* bs = line({-2, 0, 0}, {2, 0, 0});
    KV_SPLINE* bez = kvtest::make_spline(3, 1, {-1, 1}, {-2, 0, 0, 2, 0, 0});
    KV_XCS_HEADER tmp{};
    tmp.rec = KV_XCS_HEADER_ID;
    tmp.eps = 1e-6;
    tmp.crv = bez;
    tmp.srf = sph;
    int status = 0;
    kv_xcs_iso_pts(bez, &tmp, &status);
    EXPECT_EQ(status, 0);
    const int with_poles = static_cast<int>(ring_of(&tmp).size());
    kv_free_xcs_pts(&tmp.csxd0);
    const int pu = sph->poleu, pv = sph->polev;
    sph->poleu = sph->polev = 0;
    status = 0;
    kv_xcs_iso_pts(bez, &tmp, &status);
    const int without = static_cast<int>(ring_of(&tmp).size());
    kv_free_xcs_pts(&tmp.csxd0);
    sph->poleu = pu, sph->polev = pv;
    EXPECT_TRUE(status != 0 || without != with_poles)
        << "with " << with_poles << " without " << without << " status " << status;
    // The whole route finds the two poles once each.
    KV_XCS_HEADER* h = kv_bld_xcs_header(bs, sph, 1e-6, nullptr);
    int failed = -1;
    kv_x_cs_bs_spans(bs, h, &failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ring_of(h).size(), 2u);
    kvtest::del(h);
    kvtest::del(bez);
    kvtest::del(bs);
    kvtest::del(sph);
}

// A per-form step that fails (its scratch memory here) still lets the
// iso-curve and span-end steps run, and the header keeps what was found.
TEST(XcsAnlCases, FailedPerFormStepStillMakesTheEndPoints)
{
    // Degree 8 between two points on the surface, bowing inside in
    // between: the cylinder about z from (1, 0, 1) to (0, 1, 3), the unit
    // sphere at height 0.3.
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    int st = 0;
    struct {
        KV_SURFACE* srf;
        int form;
        double end_r, z0, dz;
    } rows[] = {{kv_srf_cylinder(P, Q, 1.0, &st), 2, 1.0, 1.0, 2.0},
                {kv_srf_sphere(P, 1.0, &st), 4, std::sqrt(1 - 0.09), 0.3, 0.0}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.form);
        ASSERT_EQ(kv_srf_form(row.srf), row.form);
        std::vector<double> pts;
        for (int i = 0; i <= 8; ++i) {
            const double s = 0.35 + 0.5 * i / 8.0;
            const double r = (i == 0 || i == 8) ? row.end_r : 0.3;
            pts.insert(pts.end(), {r * std::cos(s * 1.5707963267948966), r * std::sin(s * 1.5707963267948966),
                                   row.z0 + row.dz * s});
        }
        std::vector<double> knots(8, 0.0);
        knots.insert(knots.end(), 8, 1.0);
        KV_SPLINE* bs = kvtest::make_spline(3, 8, knots, pts);
        KV_XCS_HEADER* h = kv_bld_xcs_header(bs, row.srf, 1e-6, nullptr);
        bs->node = bs->node0;
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        ASSERT_NE(bez, nullptr);
        int status = 0;
        kv_alloc_fail_at(1);
        kv_x_cs_span(bez, h, &status);
        kv_alloc_fail_at(0);
        EXPECT_EQ(status, 1);
        const std::vector<KV_CSXD*> got = ring_of(h);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0]->t, 0.0);
        EXPECT_EQ(got[1]->t, 1.0);
        kv_bez_free(&bez);
        // Clean, the same span gives the same two points.
        kv_free_xcs_pts(&h->csxd0);
        bez = kv_bs_span_to_bez(bs, nullptr);
        kv_x_cs_span(bez, h, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ring_of(h).size(), 2u);
        kv_bez_free(&bez);
        kvtest::del(h);
        kvtest::del(bs);
        kvtest::del(row.srf);
    }
}

// A segment touching the surface across the iso-curve of a knot, lifted
// off along the normal: the iso step finds the crossing while the lift
// stays below eps and nothing once it is beyond.  Knots of both directions:
// an interior one and the last one (the end of an open direction, the seam
// of a closed one, where the two finds are one point; not a pole).  The
// segment is also laid as a Bezier of degree 12 (evenly spaced points, the
// same parameters).
TEST(XcsAnlCases, IsoCrossingsWithinEpsOnly)
{
    const double C[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Z2[3] = {0, 0, 2};
    // Also off the origin and tilted: the near test reads the centres.
    const double C1[3] = {0.3, -0.2, 0.5}, A1[3] = {0.2, 0.3, 1}, B1[3] = {0.5, 0.1, 2.5};
    int st = 0;
    KV_SURFACE* surfaces[6] = {kv_srf_sphere(C, 1.0, &st),      kv_srf_torus(C, Z, 3.0, 1.0, &st),
                               kv_srf_cylinder(C, Z2, 1.0, &st), kv_srf_sphere(C1, 1.0, &st),
                               kv_srf_torus(C1, A1, 3.0, 1.0, &st), kv_srf_cylinder(C1, B1, 1.0, &st)};
    const double eps = 1e-6;
    const struct {
        double lift;
        size_t found;
    } cases[] = {{0.0, 1}, {0.5 * eps, 1}, {-0.5 * eps, 1}, {3 * eps, 0}, {-3 * eps, 0}};
    int last_knots = 0;
    for (KV_SURFACE* srf : surfaces) {
        ASSERT_NE(srf, nullptr);
        std::vector<double> ks[2];
        for (KV_SNODE* n = srf->node0; n; n = n->unext)
            if (ks[0].empty() || *n->u != ks[0].back()) ks[0].push_back(*n->u);
        for (KV_SNODE* n = srf->node0; n; n = n->vnext)
            if (ks[1].empty() || *n->v != ks[1].back()) ks[1].push_back(*n->v);
        for (int dir = 0; dir < 2; ++dir) {
            const std::vector<double>& own = ks[dir];
            const std::vector<double>& other = ks[1 - dir];
            ASSERT_GE(other.size(), 2u);
            const int pole = dir == 0 ? srf->poleu : srf->polev;
            const double period = (dir == 0 ? srf->formu : srf->formv) > 0 ? own.back() - own.front() : 0.0;
            std::vector<double> knots;
            if (own.size() > 2) knots.push_back(own[1]);
            if (!(pole & 2)) knots.push_back(own.back());
            for (double knot : knots) {
                SCOPED_TRACE(testing::Message() << "form " << kv_srf_form(srf) << " dir " << dir << " knot " << knot);
                last_knots += knot == own.back();
                double uv[2];
                uv[dir] = knot;
                uv[1 - dir] = 0.5 * (other[0] + other[1]);
                double S[3], Su[3], Sv[3], N[3];
                ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], srf, S, Su, Sv), 0);
                N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
                N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
                N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
                const double* along = dir == 0 ? Su : Sv;  // across the iso-curve
                const Vec n = unit3({N[0], N[1], N[2]}), t = unit3({along[0], along[1], along[2]});
                for (const auto& c : cases) {
                    Vec a(3), b(3), P(3);
                    for (int k = 0; k < 3; ++k) {
                        P[k] = S[k] + c.lift * n[k];
                        a[k] = P[k] - 0.1 * t[k];
                        b[k] = P[k] + 0.1 * t[k];
                    }
                    for (int m : {1, 12}) {
                        std::vector<double> pts, kn(static_cast<size_t>(m), 0.0);
                        kn.insert(kn.end(), static_cast<size_t>(m), 1.0);
                        for (int i = 0; i <= m; ++i)
                            for (int k = 0; k < 3; ++k) pts.push_back(a[k] + (b[k] - a[k]) * i / m);
                        KV_SPLINE* seg = kvtest::make_spline(3, m, kn, pts);
                        KV_XCS_HEADER tmp{};
                        tmp.rec = KV_XCS_HEADER_ID;
                        tmp.eps = eps;
                        tmp.crv = seg;
                        tmp.srf = srf;
                        int status = 0;
                        kv_xcs_iso_pts(seg, &tmp, &status);
                        EXPECT_EQ(status, 0);
                        const std::vector<KV_CSXD*> got = ring_of(&tmp);
                        ASSERT_EQ(got.size(), c.found) << "lift " << c.lift << " degree " << m;
                        if (c.found) {
                            const double d = std::fabs(got[0]->uv[dir] - knot);
                            EXPECT_TRUE(d == 0.0 || (period > 0 && d == period)) << got[0]->uv[dir];
                            EXPECT_NEAR(got[0]->t, 0.5, 1e-6);
                            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[0]->C[k], P[k], 1e-7);
                        }
                        kv_free_xcs_pts(&tmp.csxd0);
                        kvtest::del(seg);
                    }
                }
            }
        }
        kvtest::del(srf);
    }
    EXPECT_GE(last_knots, 4);
}

// When the hulls of the iso-curves cannot be kept (their block refused),
// every iso-curve is made and tested against the near pieces by itself:
// the same crossings.
TEST(XcsAnlCases, IsoCrossingsWithoutKeptHulls)
{
    const double C1[3] = {0.3, -0.2, 0.5}, A1[3] = {0.2, 0.3, 1};
    const double eps = 1e-6;
    for (int which = 0; which < 2; ++which) {
        for (double lift : {0.0, 3 * eps}) {
            SCOPED_TRACE(testing::Message() << (which ? "torus" : "sphere") << " lift " << lift);
            int st = 0;
            KV_SURFACE* srf = which ? kv_srf_torus(C1, A1, 3.0, 1.0, &st) : kv_srf_sphere(C1, 1.0, &st);
            ASSERT_NE(srf, nullptr);
            ASSERT_NE(kv_srf_form_rec(srf, &st), nullptr);  // made before the refusal
            std::vector<double> us, vs;
            for (KV_SNODE* n = srf->node0; n; n = n->unext)
                if (us.empty() || *n->u != us.back()) us.push_back(*n->u);
            for (KV_SNODE* n = srf->node0; n; n = n->vnext)
                if (vs.empty() || *n->v != vs.back()) vs.push_back(*n->v);
            ASSERT_GE(us.size(), 3u);
            const double u = us[1], v = 0.5 * (vs[0] + vs[1]);
            double S[3], Su[3], Sv[3];
            ASSERT_GE(kv_eval_srf_d1(u, v, srf, S, Su, Sv), 0);
            const Vec n = unit3({Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                 Su[0] * Sv[1] - Su[1] * Sv[0]});
            const Vec t = unit3({Su[0], Su[1], Su[2]});
            std::vector<double> pts;
            for (double f : {-0.1, 0.1})
                for (int k = 0; k < 3; ++k) pts.push_back(S[k] + lift * n[k] + f * t[k]);
            KV_SPLINE* seg = kvtest::make_spline(3, 1, {0, 1}, pts);
            KV_XCS_HEADER tmp{};
            tmp.rec = KV_XCS_HEADER_ID;
            tmp.eps = eps;
            tmp.crv = seg;
            tmp.srf = srf;
            int status = 0;
            kv_alloc_fail_at(1);  // the block of the kept hulls
            kv_xcs_iso_pts(seg, &tmp, &status);
            kv_alloc_fail_at(0);
            EXPECT_EQ(kv_prop_get(&srf->props, 48), nullptr);
            EXPECT_EQ(status, 0);
            const std::vector<KV_CSXD*> got = ring_of(&tmp);
            ASSERT_EQ(got.size(), lift == 0.0 ? 1u : 0u);
            if (!got.empty()) {
                EXPECT_EQ(got[0]->uv[0], u);
                EXPECT_NEAR(got[0]->t, 0.5, 1e-6);
            }
            kv_free_xcs_pts(&tmp.csxd0);
            kvtest::del(seg);
            kvtest::del(srf);
        }
    }
}

// A single crossing is solved to the closed form: near either end of the
// span, at a simple root of a cubic and at a triple root.
// A quarter of a latitude circle whose distance from a sphere is the same
// everywhere: its roots vanish within the distance tolerance and never
// beyond it; its distance is stationary all along.
TEST(XcsAnlCases, SphereRootsOfAnArcAtAConstantDistance)
{
    const double C[3] = {0.2, -0.1, 0.3}, R = 1.7, h = 0.6;
    const struct {
        double lift;
        int nA;
    } rows[] = {{0.0, -1}, {3e-7, -1}, {-3e-7, -1}, {1e-5, 0}, {-1e-5, 0}, {2e-3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lift);
        const double rho = std::sqrt((R + row.lift) * (R + row.lift) - h * h), w = std::sqrt(0.5);
        std::vector<double> pts = {C[0] + rho, C[1],       C[2] + h, 1.0,
                                   C[0] + rho, C[1] + rho, C[2] + h, w,
                                   C[0],       C[1] + rho, C[2] + h, 1.0};
        KV_SPLINE* bs = kvtest::make_spline(3, 2, {0, 0, 1, 1}, pts, 1);
        double A[134], B[134];
        int nA = 0, nB = 0;
        ASSERT_EQ(kv_cs_sph_roots(bs, C, R, A, &nA, B, &nB), 0);
        EXPECT_EQ(nA, row.nA);
        EXPECT_EQ(nB, -1);
        kvtest::del(bs);
    }
}

// The span evaluator against the kernel's points and their central
// differences, on spans off [0, 1], all rational kinds, degrees 1 to 12;
// a span of several pieces is refused.
TEST(XcsAnlCases, BezierSpanPointsAndTangents)
{
    std::mt19937 g(390);
    std::uniform_real_distribution<double> u(-2, 2), wd(0.5, 2.0);
    for (int m : {1, 2, 3, 5, 12}) {
        for (int rat : {0, 1, -1}) {
            SCOPED_TRACE(testing::Message() << "degree " << m << " rat " << rat);
            const double t0 = 1.5, t1 = 4.0;
            std::vector<double> knots(static_cast<size_t>(m), t0), pts;
            knots.insert(knots.end(), static_cast<size_t>(m), t1);
            for (int i = 0; i <= m; ++i) {
                const double w = rat ? wd(g) : 1.0;
                for (int k = 0; k < 3; ++k) pts.push_back((rat == -1 ? w : 1.0) * u(g));
                if (rat) pts.push_back(w);
            }
            KV_SPLINE* bs = kvtest::make_spline(3, m, knots, pts, rat);
            for (double f : {0.0, 0.3, 0.5, 0.77, 1.0}) {
                const double t = t0 + f * (t1 - t0), h = 1e-6;
                double C[3], D[3];
                ASSERT_TRUE(kv_xcs_bez_d1(bs, t, C, D));
                const Vec P = kvtest::eval(bs, t);
                const Vec Pa = kvtest::eval(bs, std::max(t0, t - h)), Pb = kvtest::eval(bs, std::min(t1, t + h));
                const double dt = std::min(t1, t + h) - std::max(t0, t - h);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(C[k], P[k], 1e-12 * (1 + std::fabs(P[k])));
                    const double fd = (Pb[k] - Pa[k]) / dt;
                    EXPECT_NEAR(D[k], fd, 1e-4 * (1 + std::fabs(fd)));
                }
            }
            kvtest::del(bs);
        }
    }
    std::mt19937 g2(5);
    KV_SPLINE* two = random_spline(3, 0, g2, [&](std::mt19937& gg) { return Vec{u(gg), u(gg), u(gg)}; });
    double C[3], D[3];
    EXPECT_FALSE(kv_xcs_bez_d1(two, 0.5, C, D));
    kvtest::del(two);
}

TEST(XcsAnlCases, SingleCrossingRoots)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    const struct {
        std::vector<double> z;  // Bezier heights
        double root, tol;
    } cases[] = {
        {{-1e-13, 1.0 - 1e-13}, 1e-13, 1e-18},
        {{-(1.0 - 1e-13), 1e-13}, 1.0 - 1e-13, 3e-16},
        {{-0.3, 0.7}, 0.3, 1e-16},
        // (s - 0.3)(s + 1)(s + 2) and s^3 - 0.001 as Bernstein coefficients.
        {{-0.6, -0.7 / 3, 3.1 / 3, 4.2}, 0.3, 1e-15},
        {{-0.001, -0.001, -0.001, 0.999}, 0.1, 1e-15},
        // Roots past the middle: (s - 0.7)(s + 1)(s + 2), s^3 - 0.729,
        // s^4 - 0.4096 and s^6 - 0.8^6; s^5 - 0.2^5 before it.
        {{-1.4, -1.4 - 0.1 / 3, -1.4 + 2.1 / 3, 1.8}, 0.7, 1e-15},
        {{-0.729, -0.729, -0.729, 0.271}, 0.9, 1e-15},
        {{-0.4096, -0.4096, -0.4096, -0.4096, 0.5904}, 0.8, 1e-15},
        {{-0.262144, -0.262144, -0.262144, -0.262144, -0.262144, -0.262144, 0.737856}, 0.8, 1e-15},
        {{-0.00032, -0.00032, -0.00032, -0.00032, -0.00032, 0.99968}, 0.2, 1e-15},
        // Quadratics: (s - 0.3)(s + 1); (s - 1e-13)(s + 1); a straight line
        // written at degree 2; (s - 0.9)(s - 1.0000001), whose other root
        // lies just past the end.
        {{-0.3, 0.05, 1.4}, 0.3, 1e-16},
        {{-1e-13, 0.5 - 1e-13, 2.0 - 2e-13}, 1e-13, 1e-18},
        {{-0.3, 0.2, 0.7}, 0.3, 1e-16},
        {{0.90000009, 0.90000009 - 0.95000005, -1e-8}, 0.9, 1e-14},
    };
    for (const auto& c : cases) {
        const int m = static_cast<int>(c.z.size()) - 1;
        std::vector<double> pts, knots(static_cast<size_t>(m), 0.0);
        knots.insert(knots.end(), static_cast<size_t>(m), 1.0);
        for (int i = 0; i <= m; ++i)
            pts.insert(pts.end(), {0.1 * i, 0.2, c.z[static_cast<size_t>(i)]});
        KV_SPLINE* bs = kvtest::make_spline(3, m, knots, pts);
        double A[32], B[32];
        int nA = 0, nB = 0;
        ASSERT_EQ(kv_cs_pln_roots(bs, O, Z, A, &nA, B, &nB), 0);
        ASSERT_EQ(nA, 1) << "root " << c.root;
        EXPECT_NEAR(A[0], c.root, c.tol);
        kvtest::del(bs);
    }
}

}  // namespace

}  // namespace x_cs_anl_test

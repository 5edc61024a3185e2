// Function patches of horizons, reflection lines and plane sections, and
// the zero-curve driver for surfaces: the patch algebra against sampling of
// the patches it is built from (Bernstein sums evaluated here), the curves
// against closed forms (sphere and cylinder horizons, plane sections of a
// sphere, a cylinder and a torus, cylinder reflection lines).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace zero_srf_fn_test {

using namespace kvtest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFtol = 1e-5;

double bern(int n, int k, double t)
{
    if (k < 0 || k > n) return 0;
    double c = 1;
    for (int i = 0; i < k; ++i) c = c * double(n - k + 1 + i) / (i + 1);
    return c * std::pow(t, k) * std::pow(1 - t, n - k);
}

double dbern(int n, int k, double t)
{
    if (n == 0) return 0;
    return n * ((k > 0 ? bern(n - 1, k - 1, t) : 0.0) - (k < n ? bern(n - 1, k, t) : 0.0));
}

KV_SNODE* node_at(KV_SURFACE* p, int i, int j)
{
    KV_SNODE* n = p->node0;
    for (int k = 0; k < i; ++k) n = n->unext;
    for (int k = 0; k < j; ++k) n = n->vnext;
    return n;
}

int size_of(KV_SURFACE* p)
{
    return p->dim + ((p->ratu || p->ratv) ? 1 : 0);
}

// Coordinate k of the patch (its du-th u and dv-th v derivative, 0 or 1)
// at (u, v), summed from its control values.
double val(KV_SURFACE* p, int k, double u, double v, int du = 0, int dv = 0)
{
    double s = 0;
    for (int i = 0; i <= p->mu; ++i)
        for (int j = 0; j <= p->mv; ++j) {
            const double bu = du ? dbern(p->mu, i, u) : bern(p->mu, i, u);
            const double bv = dv ? dbern(p->mv, j, v) : bern(p->mv, j, v);
            s += bu * bv * node_at(p, i, j)->Pw[k];
        }
    return s;
}

// A patch of random control values (weights in [0.5, 2] when rational,
// stored homogeneous).
KV_SURFACE* random_patch(int mu, int mv, bool rational, unsigned seed)
{
    KV_SURFACE* p = kv_bibez_new(mu, mv, rational ? -1 : 0, rational ? -1 : 0, 3);
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> x(-1, 1), w(0.5, 2);
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j <= mv; ++j) {
            double* P = node_at(p, i, j)->Pw;
            const double ww = rational ? w(g) : 1.0;
            P[0] = (i + x(g) * 0.3) * ww;
            P[1] = (j + x(g) * 0.3) * ww;
            P[2] = x(g) * ww;
            if (rational) P[3] = ww;
        }
    return p;
}

void release(KV_SURFACE*& p)
{
    if (p) kv_bibez_free(&p);
}

// Su x Sv of the rational (or polynomial) patch at (u, v), from its
// homogeneous sums.
std::array<double, 3> srf_normal(KV_SURFACE* p, double u, double v)
{
    const bool rat = p->ratu || p->ratv;
    const double w = rat ? val(p, 3, u, v) : 1.0, wu = rat ? val(p, 3, u, v, 1, 0) : 0.0,
                 wv = rat ? val(p, 3, u, v, 0, 1) : 0.0;
    double Su[3], Sv[3];
    for (int k = 0; k < 3; ++k) {
        const double P = val(p, k, u, v);
        Su[k] = (val(p, k, u, v, 1, 0) * w - wu * P) / (w * w);
        Sv[k] = (val(p, k, u, v, 0, 1) * w - wv * P) / (w * w);
    }
    return {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
}

struct PatchCase {
    const char* what;
    int mu, mv;
    bool rational;
};

const PatchCase kPatches[] = {
    {"bicubic", 3, 3, false},
    {"rational biquadratic", 2, 2, true},
    {"rational cubic x quadratic", 3, 2, true},
    {"degree 1 in u", 1, 3, false},
    {"rational degree 1 in u", 1, 2, true},
};

constexpr int kGrid = 7;

double grid_t(int i)
{
    return (i + 0.37) / kGrid;
}

// Largest |a - lambda b| over the grid relative to max |a|, lambda from the
// largest |b| (positive when asked): the patch is a (positive) multiple of
// the sampled truth.
double off_multiple(const std::function<double(double, double)>& a,
                    const std::function<double(double, double)>& b, bool positive)
{
    double bu = 0, bv = 0, big = 0, amax = 0;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double u = grid_t(i), v = grid_t(j);
            if (std::fabs(b(u, v)) > big) big = std::fabs(b(u, v)), bu = u, bv = v;
            amax = std::fmax(amax, std::fabs(a(u, v)));
        }
    if (big == 0 || amax == 0) return HUGE_VAL;
    const double lambda = a(bu, bv) / b(bu, bv);
    if (positive && !(lambda > 0)) return HUGE_VAL;
    double worst = 0;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double u = grid_t(i), v = grid_t(j);
            worst = std::fmax(worst, std::fabs(a(u, v) - lambda * b(u, v)) / amax);
        }
    return worst;
}

}  // namespace

// Products, differences and the dot patch sampled against the values of
// the patches they come from.
TEST(ZeroSrfFn, ProductsDifferencesAndDotsAgainstSampling)
{
    for (const PatchCase& c : kPatches) {
        SCOPED_TRACE(c.what);
        KV_SURFACE* A = random_patch(c.mu, c.mv, c.rational, 11);
        KV_SURFACE* B = random_patch(2, 1, c.rational, 12);
        const int na = size_of(A);
        // Product of A's y (and of the constant past A's coordinates) with
        // B's z, into coordinate 1 of a two-coordinate result holding 0.25.
        KV_SURFACE* R = kv_bibez_new(A->mu + B->mu, A->mv + B->mv, 0, 0, 2);
        const double init[2] = {0.25, 0.25};
        kv_srf_set_all_cp(R, init);
        ASSERT_EQ(kv_srf_prod_add(A, 1, B, 2, -1.5, R, 1), 0);
        ASSERT_EQ(kv_srf_prod_add(A, na, B, 2, 2.0, R, 0), 0);
        EXPECT_EQ(kv_srf_prod_add(A, 1, B, 2, 1.0, A, 0), -1);  // degrees do not add up
        KV_SURFACE* Du = kv_srf_diff_u(A);
        KV_SURFACE* Dv = kv_srf_diff_v(A);
        const double vec[4] = {0.3, -1.1, 2.0, 0.7};
        KV_SURFACE* D = kv_srf_dot_patch(A, vec);
        ASSERT_TRUE(Du && Dv && D);
        EXPECT_EQ(Du->mu, std::max(c.mu - 1, 1));
        EXPECT_EQ(Du->mv, c.mv);
        EXPECT_EQ(Dv->mv, std::max(c.mv - 1, 1));
        EXPECT_EQ(D->mu, c.mu);
        double worst = 0;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                const double u = grid_t(i), v = grid_t(j);
                worst = std::fmax(worst, std::fabs(val(R, 1, u, v) - (0.25 - 1.5 * val(A, 1, u, v) * val(B, 2, u, v))));
                worst = std::fmax(worst, std::fabs(val(R, 0, u, v) - (0.25 + 2.0 * val(B, 2, u, v))));
                double dot = 0;
                for (int k = 0; k < na; ++k) {
                    dot += vec[k] * val(A, k, u, v);
                    worst = std::fmax(worst, std::fabs(val(Du, k, u, v) * c.mu - val(A, k, u, v, 1, 0)));
                    worst = std::fmax(worst, std::fabs(val(Dv, k, u, v) * c.mv - val(A, k, u, v, 0, 1)));
                }
                worst = std::fmax(worst, std::fabs(val(D, 0, u, v) - dot));
            }
        EXPECT_LT(worst, 1e-12);
        if (c.mu == 1) {  // the two rows of the degree-1 difference are equal
            for (int j = 0; j <= c.mv; ++j)
                for (int k = 0; k < na; ++k) EXPECT_EQ(node_at(Du, 0, j)->Pw[k], node_at(Du, 1, j)->Pw[k]);
        }
        for (KV_SURFACE** p : {&A, &B, &R, &Du, &Dv, &D}) release(*p);
    }
}

// det[E, H, Hu, Hv] at (u, v); a polynomial patch's weight row 1, 0, 0.
double horizon_det(KV_SURFACE* H, bool rat, const double* E, double u, double v)
{
    double M[4][4];
    for (int k = 0; k < 4; ++k) {
        M[k][0] = E[k];
        M[k][1] = (k < 3 || rat) ? val(H, k, u, v) : 1.0;
        M[k][2] = (k < 3 || rat) ? val(H, k, u, v, 1, 0) : 0.0;
        M[k][3] = (k < 3 || rat) ? val(H, k, u, v, 0, 1) : 0.0;
    }
    double d = 0;
    for (int r = 0; r < 4; ++r) {
        double minor[3][3];
        for (int a = 0, ra = 0; a < 4; ++a) {
            if (a == r) continue;
            for (int b = 1; b < 4; ++b) minor[ra][b - 1] = M[a][b];
            ++ra;
        }
        const double m3 = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                          minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                          minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
        d += ((r % 2) ? -1 : 1) * M[r][0] * m3;
    }
    return d;
}

// Products of high degrees, on both sides of the binomial tables' and the
// second factor's table sizes: against the product of the sampled factors.
TEST(ZeroSrfFn, HighDegreeProductsAgainstSampling)
{
    const int degrees[][2] = {{48, 15}, {49, 15}, {3, 15}, {2, 16}, {15, 49}};
    for (const auto& d : degrees) {
        SCOPED_TRACE(d[0] * 100 + d[1]);
        KV_SURFACE* A = random_patch(d[0], 2, false, 3);
        KV_SURFACE* B = random_patch(d[1], 1, false, 4);
        KV_SURFACE* R = kv_bibez_new(d[0] + d[1], 3, 0, 0, 1);
        ASSERT_TRUE(A && B && R);
        const double zero[1] = {0};
        kv_srf_set_all_cp(R, zero);
        ASSERT_EQ(kv_srf_prod_add(A, 2, B, 2, -1.5, R, 0), 0);
        double worst = 0, big = 0;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                const double u = grid_t(i), v = grid_t(j);
                const double truth = -1.5 * val(A, 2, u, v) * val(B, 2, u, v);
                big = std::fmax(big, std::fabs(truth));
                worst = std::fmax(worst, std::fabs(val(R, 0, u, v) - truth));
            }
        EXPECT_LT(worst, 1e-10 * big);
        release(A);
        release(B);
        release(R);
    }
}

// The normal patch lies along Su x Sv (same sense); the horizon patch is a
// positive multiple of det[E, H, Hu, Hv] for directions and eye points; the
// reflection patch a positive multiple of 2 (N.a)(N.b) - (a.b + c)|N|^2.
TEST(ZeroSrfFn, NormalHorizonAndReflectionPatchesAgainstSampling)
{
    for (const PatchCase& c : kPatches) {
        SCOPED_TRACE(c.what);
        KV_SURFACE* H = random_patch(c.mu, c.mv, c.rational, 21);
        const bool rat = c.rational;
        KV_SURFACE* N = kv_srf_normal_patch(H);
        ASSERT_NE(N, nullptr);
        EXPECT_EQ(N->ratu, 0);
        EXPECT_EQ(N->dim, 3);
        double worst = 0;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                const double u = grid_t(i), v = grid_t(j);
                const auto n = srf_normal(H, u, v);
                const double m[3] = {val(N, 0, u, v), val(N, 1, u, v), val(N, 2, u, v)};
                const double x[3] = {m[1] * n[2] - m[2] * n[1], m[2] * n[0] - m[0] * n[2], m[0] * n[1] - m[1] * n[0]};
                const double dot = m[0] * n[0] + m[1] * n[1] + m[2] * n[2];
                EXPECT_GT(dot, 0);
                worst = std::fmax(worst, std::hypot(x[0], x[1], x[2]) / std::fabs(dot));
            }
        EXPECT_LT(worst, 1e-12);

        const double views[][4] = {{0.3, -0.5, 0.8, 0.0}, {0.4, 2.5, 3.0, 1.0}, {-0.0, 0.0, 1.0, -0.0}};
        for (const auto& E : views) {
            SCOPED_TRACE(E[3]);
            KV_SURFACE* R = kv_zd_horizon_fn(H, const_cast<double*>(E));
            ASSERT_NE(R, nullptr);
            const int extra = (rat || E[3] != 0) ? 1 : 0;
            EXPECT_EQ(R->mu, std::max(c.mu - 1, 1) + c.mu + extra * c.mu);
            auto det = [&](double u, double v) { return horizon_det(H, rat, E, u, v); };
            EXPECT_LT(off_multiple([&](double u, double v) { return val(R, 0, u, v); }, det, true), 1e-12);
            release(R);
        }

        const double a[3] = {0.2, -0.3, 1.0}, b[3] = {1.0, 0.5, 0.2}, cc = -0.3;
        KV_ZD_REFL refl{a, b, &cc};
        KV_SURFACE* F = kv_zd_refl_fn(H, &refl);
        ASSERT_NE(F, nullptr);
        EXPECT_EQ(F->mu, 2 * N->mu);
        const double la = std::hypot(a[0], a[1], a[2]), lb = std::hypot(b[0], b[1], b[2]);
        auto refl_truth = [&](double u, double v) {
            const double m[3] = {val(N, 0, u, v), val(N, 1, u, v), val(N, 2, u, v)};
            const double na = (m[0] * a[0] + m[1] * a[1] + m[2] * a[2]) / la;
            const double nb = (m[0] * b[0] + m[1] * b[1] + m[2] * b[2]) / lb;
            const double k = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
            return 2 * na * nb - (k + cc) * (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        };
        EXPECT_LT(off_multiple([&](double u, double v) { return val(F, 0, u, v); }, refl_truth, true), 1e-12);
        release(F);
        release(N);
        release(H);
    }
}

// Weights all one value, as on a polynomial surface made rational: the
// horizon stays a positive multiple of det[E, H, Hu, Hv] (a negative weight
// flips that determinant's sign with the whole row), and along a view
// direction the patch drops to the polynomial degree when the weight is
// positive.
TEST(ZeroSrfFn, HorizonOfEvenWeights)
{
    struct Case {
        double w, last;  // every weight, and the last corner's
        double E[4];
        int mu;  // expected degree along u of a bicubic's horizon
    };
    const Case cases[] = {
        {1.0, 1.0, {0.3, -0.5, 0.8, 0.0}, 5},   {2.0, 2.0, {0.3, -0.5, 0.8, 0.0}, 5},
        {2.0, 2.0, {0.4, 2.5, 3.0, 1.0}, 8},    {-1.5, -1.5, {0.3, -0.5, 0.8, 0.0}, 8},
        {-1.5, -1.5, {0.4, 2.5, 3.0, 1.0}, 8}, {2.0, 3.0, {0.3, -0.5, 0.8, 0.0}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        SCOPED_TRACE(c.E[3]);
        KV_SURFACE* P = random_patch(3, 3, false, 5);
        KV_SURFACE* H = kv_bibez_new(3, 3, -1, -1, 3);
        ASSERT_TRUE(P && H);
        for (int i = 0; i <= 3; ++i)
            for (int j = 0; j <= 3; ++j) {
                const double* p = node_at(P, i, j)->Pw;
                double* h = node_at(H, i, j)->Pw;
                const double w = (i == 3 && j == 3) ? c.last : c.w;
                for (int k = 0; k < 3; ++k) h[k] = p[k] * w;
                h[3] = w;
            }
        KV_SURFACE* R = kv_zd_horizon_fn(H, const_cast<double*>(c.E));
        ASSERT_NE(R, nullptr);
        EXPECT_EQ(R->mu, c.mu);
        EXPECT_EQ(R->mv, c.mu);
        EXPECT_LT(off_multiple([&](double u, double v) { return val(R, 0, u, v); },
                               [&](double u, double v) { return horizon_det(H, true, c.E, u, v); }, true),
                  1e-12);
        release(R);
        release(H);
        release(P);
    }
}

// Horizons of polynomial patches of every degree the flat route takes (up
// to 6 each way, degree 1 and unequal degrees among them) and past it (7),
// along a direction and from an eye: a positive multiple of det[E, H, Hu,
// Hv] by sampling.
TEST(ZeroSrfFn, HorizonsOfPolynomialPatchesOfManyDegrees)
{
    const int degs[][2] = {{1, 2}, {3, 3}, {5, 4}, {6, 6}, {7, 3}};
    const double Es[2][4] = {{0.3, -0.5, 0.8, 0.0}, {0.4, 2.5, 3.0, 1.0}};
    for (const auto& d : degs)
        for (const auto& E : Es) {
            SCOPED_TRACE(d[0] * 10 + d[1]);
            SCOPED_TRACE(E[3]);
            KV_SURFACE* H = random_patch(d[0], d[1], false, 11);
            ASSERT_NE(H, nullptr);
            KV_SURFACE* R = kv_zd_horizon_fn(H, const_cast<double*>(E));
            ASSERT_NE(R, nullptr);
            const int extra = E[3] != 0.0 ? 1 : 0;
            auto deg = [&](int m) { return (m <= 1 ? 1 : m - 1) + m + extra * m; };
            EXPECT_EQ(R->mu, deg(d[0]));
            EXPECT_EQ(R->mv, deg(d[1]));
            EXPECT_LT(off_multiple([&](double u, double v) { return val(R, 0, u, v); },
                                   [&](double u, double v) { return horizon_det(H, false, E, u, v); }, true),
                      1e-12);
            release(R);
            release(H);
        }
}

// Zero directions give no patch.
TEST(ZeroSrfFn, ZeroDirectionsGiveNoPatch)
{
    KV_SURFACE* H = random_patch(2, 2, true, 5);
    const double zero4[4] = {0, 0, 0, 0}, a[3] = {0, 0, 1}, z[3] = {0, 0, 0}, c = 0;
    EXPECT_EQ(kv_zd_horizon_fn(H, const_cast<double*>(zero4)), nullptr);
    KV_ZD_REFL r1{z, a, &c}, r2{a, z, &c};
    EXPECT_EQ(kv_zd_refl_fn(H, &r1), nullptr);
    EXPECT_EQ(kv_zd_refl_fn(H, &r2), nullptr);
    release(H);
}

namespace {

struct Curves {
    std::vector<KV_CURVE*> crvs;
    int status = -99;
    bool restored = false;
};

Curves run_srf(KV_SURFACE* srf, KV_ZD_PATCH_FN cb, void* data)
{
    Curves out;
    KV_XSS_3D_HEADER* h = kv_bld_xss3d(nullptr, srf, nullptr, nullptr, nullptr, kFtol);
    if (!h) return out;
    kv_zero_srf_fn(h, cb, data, 1, &out.status);
    out.restored = h->srfB == srf;
    if (h->x_crvs)
        for (KV_CRVS* c = h->x_crvs->crvs0; c; c = c->next) {
            out.crvs.push_back(c->crv);
            c->crv = nullptr;
        }
    h->srfB = nullptr;
    kv_free_xss3d(&h);
    return out;
}

void free_curves(Curves& c)
{
    for (KV_CURVE*& k : c.crvs) del(k);
}

std::vector<std::array<double, 3>> samples(const Curves& r, int per)
{
    std::vector<std::array<double, 3>> out;
    for (KV_CURVE* c : r.crvs) {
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

// Samples (1000 per curve) off the truth by more than ftol.
int wrong_points(const Curves& r, const std::function<double(const double*)>& dist)
{
    int wrong = 0;
    for (const auto& P : samples(r, 1000))
        if (!(dist(P.data()) <= kFtol)) ++wrong;
    return wrong;
}

// Truth points farther than near (1e-3) from every curve sample.
int missing(const Curves& r, const std::vector<std::array<double, 3>>& truth, double near = 1e-3)
{
    const auto s = samples(r, 20000);
    int miss = 0;
    for (const auto& T : truth) {
        double best = HUGE_VAL;
        for (const auto& P : s) best = std::fmin(best, std::hypot(P[0] - T[0], P[1] - T[1], P[2] - T[2]));
        if (!(best <= near)) ++miss;
    }
    return miss;
}

// 200 points of the circle of centre C and radius r in the plane normal
// to the unit n.
std::vector<std::array<double, 3>> circle(const double* C, const double* n, double r)
{
    double e1[3] = {1, 0, 0};
    if (std::fabs(n[0]) > 0.9) e1[0] = 0, e1[1] = 1;
    const double d = e1[0] * n[0] + e1[1] * n[1] + e1[2] * n[2];
    for (int k = 0; k < 3; ++k) e1[k] -= d * n[k];
    const double l = std::hypot(e1[0], e1[1], e1[2]);
    for (double& x : e1) x /= l;
    const double e2[3] = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
    std::vector<std::array<double, 3>> out;
    for (int i = 0; i < 200; ++i) {
        const double a = 2 * kPi * i / 200;
        out.push_back({C[0] + r * (std::cos(a) * e1[0] + std::sin(a) * e2[0]),
                       C[1] + r * (std::cos(a) * e1[1] + std::sin(a) * e2[1]),
                       C[2] + r * (std::cos(a) * e1[2] + std::sin(a) * e2[2])});
    }
    return out;
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

// Sphere r = 2 about the origin: from a direction the great circle across
// it; from an eye at 3r the circle r^2/d from the centre of radius
// r sqrt(1 - r^2/d^2); plane sections at five heights and tilted, circles
// of radius sqrt(r^2 - d^2).  Every sample on the sphere and on the
// defining plane; every closed-form point near a curve.  The sphere's pole
// axis is x: the rows through its poles meet a function that vanishes along
// the collapsed pole sides.
TEST(ZeroSrfFn, SphereHorizonsAndSectionsAreTheirCircles)
{
    const double O[3] = {0, 0, 0}, r = 2;
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(O, r, &st);
    ASSERT_NE(sphere, nullptr);
    const double s3 = std::sqrt(3.0);
    struct CASE {
        const char* what;
        int kind;     // 0 view direction, 1 eye, 2 plane
        double n[3];  // unit direction, eye direction or plane normal
        double d;     // plane offset, eye distance
    } cases[] = {
        {"view direction", 0, {0.36, -0.48, 0.8}, 0},
        // Through the poles (the det vanishes along the collapsed pole
        // edges): along the pole axis, across it on the knot lines, off them.
        {"view along the pole axis", 0, {1, 0, 0}, 0},
        {"view across the poles on knot lines", 0, {0, 0, 1}, 0},
        {"view across the poles off knot lines", 0, {0, 0.6, 0.8}, 0},
        {"eye on the pole axis", 1, {1, 0, 0}, 3 * r},
        {"eye at 3r", 1, {1 / s3, 1 / s3, 1 / s3}, 3 * r},
        {"plane z -1.5", 2, {0, 0, 1}, -1.5},
        {"plane z -0.7", 2, {0, 0, 1}, -0.7},
        {"plane z 0", 2, {0, 0, 1}, 0},
        {"plane z 0.9", 2, {0, 0, 1}, 0.9},
        {"plane z 1.9", 2, {0, 0, 1}, 1.9},
        {"tilted plane", 2, {1.0 / 3, 2.0 / 3, 2.0 / 3}, 0.8},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        double data[4];
        Curves c;
        double centre, radius;  // along n
        if (k.kind == 2) {
            data[0] = k.n[0], data[1] = k.n[1], data[2] = k.n[2], data[3] = -k.d;
            c = run_srf(sphere, kv_zd_plane_fn, data);
            centre = k.d, radius = std::sqrt(r * r - k.d * k.d);
        } else if (k.kind == 0) {
            data[0] = k.n[0], data[1] = k.n[1], data[2] = k.n[2], data[3] = 0;
            c = run_srf(sphere, kv_zd_horizon_fn, data);
            centre = 0, radius = r;
        } else {
            data[0] = k.n[0] * k.d, data[1] = k.n[1] * k.d, data[2] = k.n[2] * k.d, data[3] = 1;
            c = run_srf(sphere, kv_zd_horizon_fn, data);
            centre = r * r / k.d, radius = r * std::sqrt(1 - r * r / (k.d * k.d));
        }
        EXPECT_EQ(c.status, 0);
        EXPECT_TRUE(c.restored);
        // One circle, in one or two pieces where the seam cuts it.
        EXPECT_GE(c.crvs.size(), 1u);
        EXPECT_LE(c.crvs.size(), 2u);
        // A whole circle in one piece comes back closed.
        if (c.crvs.size() == 1) {
            EXPECT_EQ(c.crvs[0]->form, 1);
        }
        const double* n = k.n;
        EXPECT_EQ(wrong_points(c, [&](const double* P) {
                      return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(dot3(P, n) - centre);
                  }),
                  0);
        const double C[3] = {n[0] * centre, n[1] * centre, n[2] * centre};
        EXPECT_EQ(missing(c, circle(C, n, radius)), 0);
        free_curves(c);
    }
    del(sphere);
}

// Reflection lines through a sphere's pole (its pole axis is x): view
// a = x, light b = (x + z)/sqrt 2, c = 1/sqrt 2 give n_x n_z = n_y^2 + n_z^2,
// with n = (cos t, sin t cos p, sin t sin p) the curve tan t = sin p for p
// in [0, pi], a loop through the pole (1, 0, 0), and its mirror -n through
// the other pole.  The reflection function vanishes along the collapsed
// pole sides to second order.
TEST(ZeroSrfFn, SphereReflectionLineThroughThePole)
{
    // About the origin, and moved off it (the poles then lie off every
    // coordinate plane).
    for (const std::array<double, 3>& O : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{0.5, 1, -0.7}}) {
        SCOPED_TRACE(O[1]);
        const double r = 2;
        int st = 0;
        KV_SURFACE* sphere = kv_srf_sphere(O.data(), r, &st);
        ASSERT_NE(sphere, nullptr);
        const double s2 = std::sqrt(0.5);
        const double a[3] = {1, 0, 0}, b[3] = {s2, 0, s2}, c = s2;
        KV_ZD_REFL data{a, b, &c};
        Curves k = run_srf(sphere, kv_zd_refl_fn, &data);
        EXPECT_EQ(k.status, 0);
        EXPECT_GE(k.crvs.size(), 1u);
        EXPECT_LE(k.crvs.size(), 4u);
        // Off the sphere, and off the curve by its polar angle from tan t = sin p.
        auto off = [&](const double* P) {
            const double rho = std::hypot(P[0], P[1], P[2]);
            const double t = std::atan2(std::hypot(P[1], P[2]), P[0]);
            const double p = std::atan2(P[2], P[1]);
            return std::fabs(rho - r) + r * std::fabs(t - std::atan(std::sin(p)));
        };
        EXPECT_EQ(wrong_points(k, [&](const double* P) {
                      const double X[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
                      const double M[3] = {-X[0], -X[1], -X[2]};
                      return std::fmin(off(X), off(M));
                  }),
                  0);
        std::vector<std::array<double, 3>> truth;
        for (int i = 0; i <= 200; ++i) {
            const double p = kPi * i / 200, t = std::atan(std::sin(p));
            const double X[3] = {r * std::cos(t), r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p)};
            truth.push_back({O[0] + X[0], O[1] + X[1], O[2] + X[2]});
            truth.push_back({O[0] - X[0], O[1] - X[1], O[2] - X[2]});
        }
        EXPECT_EQ(missing(k, truth), 0);
        free_curves(k);
        del(sphere);
    }
}

// A cylinder r 1 about z from a direction off its axis: the two rulings
// where the normal is across the direction; an oblique plane: the ellipse.
TEST(ZeroSrfFn, CylinderHorizonRulingsAndObliqueSection)
{
    const double P0[3] = {0, 0, -1}, P1[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, 1.0, &st);
    ASSERT_NE(cyl, nullptr);
    double V[4] = {1.0, 0.5, 0.3, 0.0};
    Curves c = run_srf(cyl, kv_zd_horizon_fn, V);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.crvs.size(), 2u);
    EXPECT_EQ(wrong_points(c, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 1) + std::fabs(P[0] * V[0] + P[1] * V[1]); }), 0);
    // The rulings at the angles with cos t + 0.5 sin t = 0.
    std::vector<std::array<double, 3>> truth;
    for (double t : {std::atan2(2.0, -1.0), std::atan2(-2.0, 1.0)})
        for (int i = 0; i <= 50; ++i) truth.push_back({std::cos(t), std::sin(t), -1 + 2.0 * i / 50});
    EXPECT_EQ(missing(c, truth), 0);
    free_curves(c);

    // The plane z = 0.4 x + 0.1: an ellipse on the cylinder.
    double pl[4] = {-0.4, 0, 1, -0.1};
    c = run_srf(cyl, kv_zd_plane_fn, pl);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.crvs.size(), 1u);
    EXPECT_EQ(wrong_points(c, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 1) + std::fabs(P[2] - 0.4 * P[0] - 0.1) / std::hypot(0.4, 1.0); }), 0);
    truth.clear();
    for (int i = 0; i < 200; ++i) {
        const double t = 2 * kPi * i / 200;
        truth.push_back({std::cos(t), std::sin(t), 0.4 * std::cos(t) + 0.1});
    }
    EXPECT_EQ(missing(c, truth), 0);
    free_curves(c);
    del(cyl);
}

// A torus R 3, r 1 about z cut through its centre: the circles of radii
// R - r and R + r.
TEST(ZeroSrfFn, TorusSectionThroughItsCentreIsTwoCircles)
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* torus = kv_srf_torus(C, N, 3.0, 1.0, &st);
    ASSERT_NE(torus, nullptr);
    double pl[4] = {0, 0, 1, 0};
    Curves c = run_srf(torus, kv_zd_plane_fn, pl);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.crvs.size(), 2u);
    EXPECT_EQ(wrong_points(c, [&](const double* P) {
                  const double rho = std::hypot(P[0], P[1]);
                  return std::fmin(std::fabs(rho - 2), std::fabs(rho - 4)) + std::fabs(P[2]);
              }),
              0);
    auto truth = circle(C, N, 2.0);
    for (const auto& p : circle(C, N, 4.0)) truth.push_back(p);
    EXPECT_EQ(missing(c, truth), 0);
    free_curves(c);
    del(torus);
}

// Reflection lines of a cylinder about z, view a = x, light b = y,
// c = 0.5: 2 (n.a)(n.b) = a.b + c is sin 2t = 0.5, the rulings at 15, 75,
// 195 and 255 degrees; also with the cylinder scaled by 1e2 (the
// function patch's size goes with the fourth power of the span's) and by
// 1e-2 (its knots, so the function's parameter derivatives, scale too).
TEST(ZeroSrfFn, CylinderReflectionLinesAreTheirRulings)
{
    for (double r : {1.0, 1e2, 1e-2}) {
        SCOPED_TRACE(r);
        const double P0[3] = {0, 0, -r}, P1[3] = {0, 0, r};
        int st = 0;
        KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, r, &st);
        ASSERT_NE(cyl, nullptr);
        const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c = 0.5;
        KV_ZD_REFL data{a, b, &c};
        Curves k = run_srf(cyl, kv_zd_refl_fn, &data);
        EXPECT_EQ(k.status, 0);
        EXPECT_TRUE(k.restored);
        EXPECT_EQ(k.crvs.size(), 4u);
        // Off the cylinder, and off the rulings by the angle from sin 2t
        // (slope 2 cos 30 degrees there) times r.
        EXPECT_EQ(wrong_points(k, [&](const double* P) {
                      const double rho = std::hypot(P[0], P[1]);
                      return std::fabs(rho - r) + r * std::fabs(2 * P[0] * P[1] / (rho * rho) - 0.5) / std::sqrt(3.0);
                  }),
                  0);
        std::vector<std::array<double, 3>> truth;
        for (double deg : {15.0, 75.0, 195.0, 255.0})
            for (int i = 0; i <= 20; ++i)
                truth.push_back({r * std::cos(deg * kPi / 180), r * std::sin(deg * kPi / 180), r * (-1 + 2.0 * i / 20)});
        EXPECT_EQ(missing(k, truth, 1e-3 * std::fmin(r, 1.0)), 0);
        free_curves(k);
        del(cyl);
    }
}

// A wavy bicubic's horizon along a slanted direction: its spans are shaped
// through their points in the splitting plane, where the error falls fast
// with the span's length, so few spans hold the tolerance; every sample
// still lies on the horizon (N . V = 0, measured as a distance).
TEST(ZeroSrfFn, WavyBicubicHorizonHoldsFewSpans)
{
    KV_SURFACE* H = kv_bibez_new(3, 3, 0, 0, 3);
    ASSERT_NE(H, nullptr);
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 3; ++j) {
            double* P = node_at(H, i, j)->Pw;
            P[0] = 4.0 * i / 3;
            P[1] = 4.0 * j / 3;
            P[2] = 1.5 * std::sin(1.9 * i + 1.1 * j);
        }
    double V[4] = {1, 0.5, 0.3, 0};
    Curves c = run_srf(H, kv_zd_horizon_fn, V);
    EXPECT_EQ(c.status, 0);
    ASSERT_GE(c.crvs.size(), 1u);
    int spans = 0;
    for (KV_CURVE* k : c.crvs) {
        KV_SPLINE* b = k->bs0;
        do {
            spans += b->n;
            b = b->next;
        } while (b && b != k->bs0);
    }
    // 39 with the twisting spans cut through their mid points; 123 with the
    // cubic of their end tangents' skew apices; through the parameter
    // plane's halfway points 486.
    EXPECT_LE(spans, 60);
    // x = 4u and y = 4v exactly: the surface's point and normal under each sample.
    int off = 0;
    for (const auto& P : samples(c, 200)) {
        double S[3], Su[3], Sv[3];
        ASSERT_GE(kv_eval_srf_d1(P[0] / 4, P[1] / 4, H, S, Su, Sv), 0);
        const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double cosine = (N[0] * V[0] + N[1] * V[1] + N[2] * V[2]) / (std::hypot(N[0], N[1], N[2]) * std::hypot(V[0], V[1], V[2]));
        if (std::fabs(S[2] - P[2]) > 1e-4 || std::fabs(cosine) > 1e-3) ++off;
    }
    EXPECT_EQ(off, 0);
    free_curves(c);
    release(H);
}

// A zero view direction: a status, no curves, the surface back in the
// header; a null header does nothing.
TEST(ZeroSrfFn, ZeroViewDirectionGivesAStatusAndNoCurves)
{
    const double O[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(O, 1.0, &st);
    ASSERT_NE(sphere, nullptr);
    double V[4] = {0, 0, 0, 0};
    Curves c = run_srf(sphere, kv_zd_horizon_fn, V);
    EXPECT_NE(c.status, 0);
    EXPECT_TRUE(c.restored);
    EXPECT_TRUE(c.crvs.empty());
    int status = 7;
    kv_zero_srf_fn(nullptr, kv_zd_horizon_fn, V, 1, &status);
    EXPECT_EQ(status, 7);
    del(sphere);
}

}  // namespace zero_srf_fn_test

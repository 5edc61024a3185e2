// Romberg integration: the scalar integrator against closed-form integrals
// and its stated row counts, the box integrator against closed-form areas
// and volumes, the grid sum's weights against their definition, and the
// refusal of a nested box integration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "kv/eval/numeric/kv_romberg.h"
#include "kv/object/base/kv_init.h"

namespace romberg_test {

namespace {

const double pi = 3.14159265358979323846;

class Romberg : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

// Deterministic noise in [-1, 1] from the bits of a parameter value, so a
// refined grid never settles.
double noise(double t)
{
    std::uint64_t b;
    std::memcpy(&b, &t, sizeof b);
    b ^= b >> 33;
    b *= 0xff51afd7ed558ccdULL;
    b ^= b >> 33;
    b *= 0xc4ceb9fe1a85ec53ULL;
    b ^= b >> 33;
    return static_cast<double>(b >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// ---------------------------------------------------------------------------
// One parameter.

struct Scalar {
    double (*f)(double);
    long calls = 0;
};

double scalar(double t, void* data)
{
    Scalar* s = static_cast<Scalar*>(data);
    ++s->calls;
    return s->f(t);
}

TEST_F(Romberg, ScalarMatchesClosedForms)
{
    struct Case {
        const char* name;
        double (*f)(double);
        double a, b, tol, exact;
        long calls;  // -1: not checked
    } cases[] = {
        // The stop wants a change of the diagonal below tol, from row 3 on.
        // Simpson's column is exact for this cubic: no change at row 3,
        // 2 + 1 + 2 evaluations.
        {"cubic", [](double t) { return 2 * t * t * t - 3 * t * t + t - 5; }, -1, 2, 1e-9,
         // [t^4/2 - t^3 + t^2/2 - 5t] from -1 to 2
         (8.0 - 8 + 2 - 10) - (0.5 + 1 + 0.5 + 5), 5},
        {"constant, tol below kv_eps", [](double) { return 3.0; }, 0, 2, 0, 6, 5},
        // Simpson's column is exact from row 2, so row 3 stops: 2 + 1 + 2.
        {"reversed interval", [](double t) { return t * t; }, 1, 0, 1e-12, -1.0 / 3, 5},
        {"exp", [](double t) { return std::exp(t); }, 0, 1, 1e-12, std::exp(1.0) - 1, -1},
        {"sin over a period half", [](double t) { return std::sin(t); }, 0, pi, 1e-11, 2, -1},
        {"1 / (1 + t^2)", [](double t) { return 1 / (1 + t * t); }, 0, 1, 1e-12, pi / 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scalar s{c.f};
        double r = 99;
        ASSERT_EQ(kv_romberg(scalar, &s, c.a, c.b, c.tol, &r), 0);
        EXPECT_NEAR(r, c.exact, 1e-10 * (1 + std::fabs(c.exact)));
        if (c.calls >= 0) {
            EXPECT_EQ(s.calls, c.calls);
        }
    }
}

// Integrands whose table rows settle well before the diagonal does: the
// result is within the tolerance asked for, of one or of a box integral.
struct Settling {
    const char* name;
    double (*f)(double);
    double a, b, exact;
} const settling[] = {
    {"1 / (1 + 25 t^2)", [](double t) { return 1 / (1 + 25 * t * t); }, -1, 1,
     2 * std::atan(5.0) / 5},
    {"1 / (1 + t^2) to 4", [](double t) { return 1 / (1 + t * t); }, 0, 4, std::atan(4.0)},
    {"1 / (t^2 + 0.09)", [](double t) { return 1 / (t * t + 0.09); }, -1, 1,
     2 / 0.3 * std::atan(1 / 0.3)},
};

TEST_F(Romberg, ErrorWithinTolerance)
{
    for (const Settling& c : settling) {
        for (double tol : {1e-6, 1e-9}) {
            SCOPED_TRACE(testing::Message() << c.name << " tol " << tol);
            Scalar s{c.f};
            double r = 0;
            ASSERT_EQ(kv_romberg(scalar, &s, c.a, c.b, tol, &r), 0);
            EXPECT_NEAR(r, c.exact, tol);

            const double lo = c.a, hi = c.b, rel_tol = 0;
            double e = 0;
            r = 0;
            ASSERT_EQ(kv_romberg_nd(
                          [](const double* x, void* data, double* out) {
                              out[0] = static_cast<const Settling*>(data)->f(x[0]);
                          },
                          const_cast<Settling*>(&c), &lo, &hi, 1, 1, &tol, &rel_tol, 20, &r, &e),
                      0);
            EXPECT_NEAR(r, c.exact, tol);
            EXPECT_LE(e, tol);
        }
    }
}

TEST_F(Romberg, ScalarFailureLeavesZeroAfterTwentyRows)
{
    // The extrapolated columns damp noise by 4^(k-1), so it must be loud
    // for the last row to stay above kv_eps.
    Scalar s{[](double t) { return 1e3 * noise(t); }};
    double r = 7;
    EXPECT_EQ(kv_romberg(scalar, &s, 0, 1, 0, &r), 1);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(s.calls, 2 + (1L << 19) - 1);
}

// The scalar integrator keeps no state, so an integrand may integrate:
// the double integral of x y over the unit square.
double inner(double y, void* data)
{
    return *static_cast<double*>(data) * y;
}
double outer(double x, void*)
{
    double r = 0;
    kv_romberg(inner, &x, 0, 1, 1e-13, &r);
    return r;
}

TEST_F(Romberg, ScalarMayBeNested)
{
    double r = 0;
    ASSERT_EQ(kv_romberg(outer, nullptr, 0, 1, 1e-12, &r), 0);
    EXPECT_NEAR(r, 0.25, 1e-12);
}

// ---------------------------------------------------------------------------
// A box.

struct Field {
    Field(void (*fn)(const double*, double*), int d) : f(fn), dim(d) {}
    void (*f)(const double* x, double* out);
    int dim;
    std::map<std::vector<double>, int> seen;  // evaluations per point
    long calls = 0;
};

void field(const double* x, void* data, double* out)
{
    Field* fd = static_cast<Field*>(data);
    ++fd->calls;
    ++fd->seen[std::vector<double>(x, x + fd->dim)];
    fd->f(x, out);
}

// The unit sphere over the cube face z = 1 (central projection): the patch
// covers a sixth of the sphere, so its area is 2 pi / 3; by symmetry its
// moment about x is 0.  The area element is |Pu x Pv| of P = w / |w|,
// w = (u, v, 1).
void sphere_face(const double* x, double* out)
{
    const double u = x[0], v = x[1];
    const double w[3] = {u, v, 1};
    const double r = std::sqrt(u * u + v * v + 1);
    const double r3 = r * r * r;
    double pu[3], pv[3];
    for (int k = 0; k < 3; ++k) {
        pu[k] = (k == 0 ? 1 / r : 0) - w[k] * u / r3;
        pv[k] = (k == 1 ? 1 / r : 0) - w[k] * v / r3;
    }
    const double c[3] = {pu[1] * pv[2] - pu[2] * pv[1], pu[2] * pv[0] - pu[0] * pv[2],
                         pu[0] * pv[1] - pu[1] * pv[0]};
    const double da = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    out[0] = da;
    out[1] = da * u / r;
}

TEST_F(Romberg, BoxMatchesClosedForms)
{
    struct Case {
        const char* name;
        void (*f)(const double*, double*);
        int dim, n;
        std::vector<double> lo, hi, exact;
        double tol;
    } cases[] = {
        {"sphere patch area and x moment", sphere_face, 2, 2, {-1, -1}, {1, 1},
         {2 * pi / 3, 0}, 1e-10},
        {"volume under z = x^2 + y^2",
         [](const double* x, double* out) { out[0] = x[0] * x[0] + x[1] * x[1]; }, 2, 1,
         {0, 0}, {1, 2}, {10.0 / 3}, 1e-12},
        {"volume and first moments of a paraboloid",
         [](const double* x, double* out) {
             const double z = x[0] * x[0] + x[1] * x[1];
             out[0] = z;
             out[1] = x[0] * z;
             out[2] = x[1] * z;
         },
         // over [0, 1] x [0, 2]: int x z = 1/4 * 2 + 1/2 * 8/3, int y z = 1/3 * 2 + 4
         2, 3, {0, 0}, {1, 2}, {10.0 / 3, 0.5 + 4.0 / 3, 2.0 / 3 + 4}, 1e-12},
        {"one parameter: exp", [](const double* x, double* out) { out[0] = std::exp(x[0]); }, 1,
         1, {0}, {1}, {std::exp(1.0) - 1}, 1e-12},
        {"reversed box", [](const double* x, double* out) { out[0] = std::cos(x[0]) * x[1]; }, 2,
         1, {pi / 2, 0}, {0, 1}, {-0.5}, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field fd{c.f, c.dim};
        std::vector<double> abs_tol(c.n, c.tol), rel_tol(c.n, 0), result(c.n), error(c.n);
        ASSERT_EQ(kv_romberg_nd(field, &fd, c.lo.data(), c.hi.data(), c.dim, c.n, abs_tol.data(),
                                rel_tol.data(), 20, result.data(), error.data()),
                  0);
        for (int m = 0; m < c.n; ++m) {
            EXPECT_NEAR(result[m], c.exact[m], 20 * c.tol) << m;
            EXPECT_LE(error[m], c.tol) << m;
        }
        for (const auto& p : fd.seen) EXPECT_EQ(p.second, 1) << "a point evaluated twice";
    }
}

// Every grid point of the last level is evaluated once, except the two
// corners that level 0 leaves out.
TEST_F(Romberg, BoxEvaluatesEachGridPointOnce)
{
    for (int dim = 1; dim <= 3; ++dim) {
        SCOPED_TRACE(dim);
        Field fd{[](const double* x, double* out) { out[0] = noise(x[0]); }, dim};
        std::vector<double> lo(dim, -1), hi(dim, 2);
        double abs_tol = 0, rel_tol = 0, r, e;
        EXPECT_EQ(kv_romberg_nd(field, &fd, lo.data(), hi.data(), dim, 1, &abs_tol, &rel_tol, 3,
                                &r, &e),
                  1);
        const long points = static_cast<long>(std::pow(9.0, dim));
        const long corners_left = dim == 1 ? 0 : (1L << dim) - 2;
        EXPECT_EQ(fd.calls, points - corners_left);
        EXPECT_EQ(static_cast<long>(fd.seen.size()), fd.calls);
        for (const auto& p : fd.seen)
            for (int k = 0; k < dim; ++k) {
                const double i = (p.first[k] + 1) / 3 * 8;  // grid index
                EXPECT_NEAR(i, std::round(i), 1e-9);
            }
    }
}

TEST_F(Romberg, BoxLevelsAndFailureOutputs)
{
    struct Case {
        const char* name;
        void (*f)(const double*, double*);
        int max_level;
        double abs_tol;
        int ret;
        long calls;
    } cases[] = {
        // Two levels at least: 2 + 1 + 2 evaluations on one parameter.
        {"max_level 0", [](const double* x, double* out) { out[0] = noise(x[0]); }, 0, 0, 1, 5},
        {"max_level 1", [](const double* x, double* out) { out[0] = noise(x[0]); }, 1, 0, 1, 5},
        {"max_level 3", [](const double* x, double* out) { out[0] = noise(x[0]); }, 3, 0, 1, 9},
        {"zero integrand, abs_tol 0", [](const double*, double* out) { out[0] = 0; }, 20, 0, 0,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field fd{c.f, 1};
        const double lo = 0, hi = 1, rel_tol = 0;
        double r = 99, e = 99;
        EXPECT_EQ(kv_romberg_nd(field, &fd, &lo, &hi, 1, 1, &c.abs_tol, &rel_tol, c.max_level, &r,
                                &e),
                  c.ret);
        EXPECT_EQ(fd.calls, c.calls);
        EXPECT_TRUE(std::isfinite(r));
        EXPECT_TRUE(std::isfinite(e));
    }

    // Not converged at the level limit: the best value and its estimate.
    Field fd{[](const double* x, double* out) { out[0] = std::sqrt(x[0]); }, 1};
    const double lo = 0, hi = 1, abs_tol = 1e-14, rel_tol = 0;
    double r = 0, e = 0;
    EXPECT_EQ(kv_romberg_nd(field, &fd, &lo, &hi, 1, 1, &abs_tol, &rel_tol, 4, &r, &e), 1);
    EXPECT_NEAR(r, 2.0 / 3, 1e-2);
    EXPECT_GT(e, 1e-14);
    EXPECT_LT(e, 1e-1);
    EXPECT_EQ(fd.calls, 17);
}

// No tolerance at all still converges, to ten machine epsilons.
TEST_F(Romberg, BoxWithoutTolerance)
{
    const double lo = 0, hi = 1, zero = 0;
    double r = 0, e = 0;
    Field fd{[](const double* x, double* out) { out[0] = std::exp(x[0]); }, 1};
    EXPECT_EQ(kv_romberg_nd(field, &fd, &lo, &hi, 1, 1, &zero, &zero, 20, &r, &e), 0);
    EXPECT_NEAR(r, std::exp(1.0) - 1, 1e-14);
    EXPECT_LE(e, 10 * kv_eps * r);
}

// Fifteen integrands at once: the powers x^0 .. x^14 over [0, 1].
TEST_F(Romberg, BoxFifteenIntegrands)
{
    const double lo = 0, hi = 1;
    double abs_tol[15], rel_tol[15], r[15], e[15];
    for (int m = 0; m < 15; ++m) {
        abs_tol[m] = 1e-13;
        rel_tol[m] = 0;
    }
    KV_VEC_FN powers = [](const double* x, void*, double* out) {
        for (int m = 0; m < 15; ++m) out[m] = std::pow(x[0], m);
    };
    ASSERT_EQ(kv_romberg_nd(powers, nullptr, &lo, &hi, 1, 15, abs_tol, rel_tol, 20, r, e), 0);
    for (int m = 0; m < 15; ++m) EXPECT_NEAR(r[m], 1.0 / (m + 1), 1e-12) << m;
}

// From level 5 on, estimates below a relative 1e-6 that stop halving end
// the integration, long before the level limit.
TEST_F(Romberg, BoxStopsOnStagnation)
{
    Field fd{[](const double* x, double* out) { out[0] = 1 + 1e-9 * noise(x[0]); }, 1};
    const double lo = 0, hi = 1, abs_tol = 0, rel_tol = 0;
    double r = 0, e = 0;
    EXPECT_EQ(kv_romberg_nd(field, &fd, &lo, &hi, 1, 1, &abs_tol, &rel_tol, 20, &r, &e), 1);
    EXPECT_GE(fd.calls, 33);     // level 5 reached
    EXPECT_LE(fd.calls, 4097);   // far from 2^20 + 1
    EXPECT_NEAR(r, 1, 1e-8);
    EXPECT_LE(e, 1e-6);
}

TEST_F(Romberg, BoxRefusesBadArguments)
{
    const double lo[6] = {}, hi[6] = {1, 1, 1, 1, 1, 1};
    double tol[16] = {}, result[16], error[16];
    struct Case {
        int dim, n;
    } cases[] = {{0, 1}, {6, 1}, {2, 0}, {2, 16}, {-1, 1}};
    for (const Case& c : cases) {
        Field fd{[](const double*, double* out) { out[0] = 1; }, c.dim};
        result[0] = 5;
        EXPECT_EQ(kv_romberg_nd(field, &fd, lo, hi, c.dim, c.n, tol, tol, 20, result, error), -1)
            << c.dim << " " << c.n;
        EXPECT_EQ(fd.calls, 0);
        EXPECT_EQ(result[0], 5);
    }
}

// An integrand that starts another box integration is refused (-1) and the
// outer integration still completes; other threads integrate freely.
struct Nest {
    int inner_ret = 0;
    long calls = 0;
};

void nesting(const double* x, void* data, double* out)
{
    Nest* nest = static_cast<Nest*>(data);
    ++nest->calls;
    const double lo = 0, hi = 1, tol = 1e-12;
    double r = 0, e = 0;
    nest->inner_ret = kv_romberg_nd(nesting, data, &lo, &hi, 1, 1, &tol, &tol, 20, &r, &e);
    out[0] = x[0] * x[1];
}

TEST_F(Romberg, BoxRefusesNestedCalls)
{
    Nest nest;
    const double lo[2] = {0, 0}, hi[2] = {1, 1}, tol = 1e-12;
    double r = 0, e = 0;
    ASSERT_EQ(kv_romberg_nd(nesting, &nest, lo, hi, 2, 1, &tol, &tol, 20, &r, &e), 0);
    EXPECT_EQ(nest.inner_ret, -1);
    EXPECT_NEAR(r, 0.25, 1e-12);

    // The refusal ends with the outer call.
    Field fd{[](const double* x, double* out) { out[0] = x[0]; }, 1};
    ASSERT_EQ(kv_romberg_nd(field, &fd, lo, hi, 1, 1, &tol, &tol, 20, &r, &e), 0);
    EXPECT_NEAR(r, 0.5, 1e-12);
}

TEST_F(Romberg, BoxIntegratesOnTwoThreadsAtOnce)
{
    struct Job {
        void (*f)(const double*, double*);
        double exact;
        int bad = 0;
    } jobs[2] = {
        {sphere_face, 2 * pi / 3},
        {[](const double* x, double* out) {
             out[0] = std::exp(x[0] + x[1]);
             out[1] = 0;
         },
         (std::exp(1.0) - 1) * (std::exp(1.0) - 1)},
    };
    auto run = [](Job* job) {
        for (int rep = 0; rep < 20; ++rep) {
            Field fd{job->f, 2};
            const double lo[2] = {-1, -1}, hi[2] = {1, 1}, lo1[2] = {0, 0}, hi1[2] = {1, 1};
            const bool sphere = job->f == sphere_face;
            const double tol[2] = {1e-10, 1};
            double r[2], e[2];
            const int ret = kv_romberg_nd(field, &fd, sphere ? lo : lo1, sphere ? hi : hi1, 2, 2,
                                          tol, tol, 20, r, e);
            if (ret != 0 || std::fabs(r[0] - job->exact) > 1e-9) ++job->bad;
        }
    };
    std::thread a(run, &jobs[0]), b(run, &jobs[1]);
    a.join();
    b.join();
    EXPECT_EQ(jobs[0].bad, 0);
    EXPECT_EQ(jobs[1].bad, 0);
}

// ---------------------------------------------------------------------------
// Grid sum: the weight of each point is read off by an integrand that is 1
// at that point only.

struct Probe {
    int dim;
    std::vector<double> at;  // the point that counts
    std::map<std::vector<double>, int> seen;
};

void probe(const double* x, void* data, double* out)
{
    Probe* p = static_cast<Probe*>(data);
    std::vector<double> pt(x, x + p->dim);
    ++p->seen[pt];
    out[0] = pt == p->at ? 1.0 : 0.0;
}

// Weights of the grid with count intervals on [0, count]^dim, indexed with
// the first parameter fastest.
std::vector<double> grid_weights(int dim, int count, std::map<std::vector<double>, int>* seen)
{
    const double lo[3] = {0, 0, 0}, hi[3] = {double(count), double(count), double(count)};
    int total = 1;
    for (int k = 0; k < dim; ++k) total *= count + 1;
    std::vector<double> w(total);
    for (int idx = 0; idx < total; ++idx) {
        Probe p{dim, {}, {}};
        for (int k = 0, rest = idx; k < dim; ++k, rest /= count + 1) p.at.push_back(rest % (count + 1));
        KV_ROMBERG_GRID g{};
        g.fn = probe;
        g.data = &p;
        g.lo = lo;
        g.hi = hi;
        g.n = 1;
        g.count = count;
        for (int k = 0; k < dim; ++k) g.h[k] = 1;
        double out = -1;
        kv_romberg_grid_sum(&g, 0, 0, dim - 1, &out);
        w[idx] = out;
        if (idx == 0) *seen = p.seen;
    }
    return w;
}

TEST_F(Romberg, GridSumWeightTables)
{
    std::map<std::vector<double>, int> seen;
    // Two parameters, N = 2: edge midpoints 1, centre 2, corners never.
    EXPECT_EQ(grid_weights(2, 2, &seen), (std::vector<double>{0, 1, 0,  //
                                                              1, 2, 1,  //
                                                              0, 1, 0}));
    EXPECT_EQ(grid_weights(2, 4, &seen), (std::vector<double>{0, 1, 0, 1, 0,  //
                                                              1, 2, 2, 2, 1,  //
                                                              0, 2, 0, 2, 0,  //
                                                              1, 2, 2, 2, 1,  //
                                                              0, 1, 0, 1, 0}));
    EXPECT_EQ(grid_weights(1, 2, &seen), (std::vector<double>{0, 2, 0}));

    // Against the rule: new points (an odd index) weigh 2 strictly inside,
    // 1 on a face; old points are neither counted nor evaluated.
    for (int dim = 1; dim <= 3; ++dim)
        for (int count : {2, 4, 8}) {
            if (dim == 3 && count == 8) continue;  // slow, nothing new
            SCOPED_TRACE(::testing::Message() << dim << "D, N = " << count);
            const std::vector<double> w = grid_weights(dim, count, &seen);
            for (size_t idx = 0; idx < w.size(); ++idx) {
                bool odd = false, inside = true;
                std::vector<double> pt;
                for (int k = 0, rest = int(idx); k < dim; ++k, rest /= count + 1) {
                    const int i = rest % (count + 1);
                    odd = odd || (i & 1);
                    inside = inside && i > 0 && i < count;
                    pt.push_back(i);
                }
                EXPECT_EQ(w[idx], odd ? (inside ? 2 : 1) : 0) << idx;
                const auto it = seen.find(pt);
                EXPECT_EQ(it == seen.end() ? 0 : it->second, odd ? 1 : 0) << idx;
            }
        }
}

}  // namespace

}  // namespace romberg_test

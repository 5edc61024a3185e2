// Root finders: the bracketed one-dimensional search, real roots of
// polynomials (both finders) and of quadratics.  Polynomials are built from
// their factors, so the expected roots are known exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_init.h"

namespace roots_test {

namespace {

using V = std::vector<double>;

// gtest builds a new fixture object for each test and calls SetUp before the body, so
// kv_init_globals runs again ahead of each test here and no test relies on another having run
// first.
class Roots : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

// ---------------------------------------------------------------------------
// Bracketed search.

struct Probe {
    // A plain function pointer, so the lambdas stored here cannot capture anything; whatever an
    // integrand-like lambda needs has to come from t or from constants.
    double (*f)(double);
    std::vector<double> at;  // every parameter evaluated, in order
};

// data must point to a Probe that outlives the search. The parameter is recorded before f is
// called, so the length of at counts evaluations even when f yields NaN.
double probe(double t, void* data)
{
    Probe* p = static_cast<Probe*>(data);
    p->at.push_back(t);
    return p->f(t);
}

TEST_F(Roots, ZeroinFindsTheRootOfSmoothFunctions)
{
    struct Case {
        const char* name;
        double (*f)(double);
        double a, b, root;
    } cases[] = {
        {"cos t - t", [](double t) { return std::cos(t) - t; }, 0, 1, 0.7390851332151607},
        {"t^3 - 2", [](double t) { return t * t * t - 2; }, 0, 2, std::cbrt(2.0)},
        {"e^t - 2", [](double t) { return std::exp(t) - 2; }, -3, 5, std::log(2.0)},
        {"reversed bracket", [](double t) { return 1 - t * t; }, 3, 0, 1},
        {"flat near the root", [](double t) { return std::pow(t - 0.3, 5); }, 0, 1, 0.3},
        {"step", [](double t) { return t < 0.3 ? -1.0 : 1.0; }, 0, 1, 0.3},
    };
    for (const auto& c : cases) {
        Probe p{c.f, {}};
        const double r = kv_zeroin(c.a, c.b, 0, probe, &p);
        // Where f is exactly 0 at the listed root, the result must hit it to a few machine
        // epsilons; otherwise the listed root is itself rounded and 1e-14 is allowed. The step
        // function jumps from -1 to 1 at 0.3 without being 0 there, so it is admitted by name.
        const double tol = c.f(c.root) == 0.0 || std::string(c.name) == "step" ? 4 * kv_eps : 1e-14;
        // (t - 0.3)^5 is only 1e-15 in size at a distance of 1e-3 from its root, so function
        // values cannot locate that root any better; this overrides the tight tolerance chosen
        // above.
        EXPECT_NEAR(r, c.root, std::string(c.name) == "flat near the root" ? 1e-3 : tol) << c.name;
        // The iteration makes at most 255 evaluations besides the two ends.
        EXPECT_LE(p.at.size(), 257u) << c.name;
    }
}

TEST_F(Roots, ZeroinEndsAndTolerances)
{
    // f(a) = 0: a at once, f(b) never asked.
    Probe zero_a{[](double t) { return t - 1; }, {}};
    EXPECT_EQ(kv_zeroin(1, 3, 0, probe, &zero_a), 1.0);
    EXPECT_EQ(zero_a.at, V({1}));
    // |f(a)| equal to kv_eps is not small enough: b is evaluated too.
    Probe eps_a{[](double t) { return t == 0.0 ? kv_eps : t - 0.5; }, {}};
    kv_zeroin(0, 1, 0, probe, &eps_a);
    // An assertion that stops the test, because the next line reads at[1].
    ASSERT_GE(eps_a.at.size(), 2u);
    EXPECT_EQ(eps_a.at[1], 1.0);
    // kv_zeroin_brent with fa = 0 returns a.
    Probe none{[](double t) { return t; }, {}};
    // The end values are arguments here. The function itself would give 0.25 at a, so returning a
    // with no evaluation recorded shows that the passed fa = 0 decides.
    EXPECT_EQ(kv_zeroin_brent(0.25, 1, 0.0, 1.0, 0, probe, &none), 0.25);
    EXPECT_TRUE(none.at.empty());
    // A coarse tolerance stops early but stays within it.
    Probe coarse{[](double t) { return std::cos(t) - t; }, {}};
    const double r = kv_zeroin(0, 1, 1e-3, probe, &coarse);
    EXPECT_NEAR(r, 0.7390851332151607, 1e-3);
    Probe fine{[](double t) { return std::cos(t) - t; }, {}};
    kv_zeroin(0, 1, 0, probe, &fine);
    EXPECT_LT(coarse.at.size(), fine.at.size());
    // No sign change: the search still ends.
    Probe positive{[](double t) { return 1 + t * t; }, {}};
    // The values at the ends are 2 and 5, so there is no root to compare with; what is required is
    // a point within the bracket and a bounded number of evaluations.
    const double x = kv_zeroin(-1, 2, 0, probe, &positive);
    EXPECT_TRUE(x >= -1 && x <= 2);
    EXPECT_LE(positive.at.size(), 257u);
    // A NaN-valued function cannot trap it either.
    Probe nan{[](double) { return std::nan(""); }, {}};
    // Comparisons with NaN are false, so an exit that waits for a small value or a sign change
    // would not be taken. The bound is again 255 iterations plus the two ends.
    kv_zeroin(0, 1, 0, probe, &nan);
    EXPECT_LE(nan.at.size(), 257u);
}

TEST_F(Roots, ZeroinGuess)
{
    // The roots are 0.3 and -2. On [0, 1] the end values are -0.6 and 2.1, a sign change; on [0.5,
    // 1] they are 0.5 and 2.1, so the search has to report 0.
    auto f = [](double t) { return (t - 0.3) * (t + 2); };
    struct Case {
        const char* name;
        double a, b, guess;
        int result;
        double x;
    } cases[] = {
        {"guess inside", 0, 1, 0.9, 1, 0.3},     {"guess equal to b", 0, 1, 1, 1, 0.3},
        {"guess outside", 0, 1, 5, 1, 0.3},      {"guess at the root", 0, 1, 0.3, 1, 0.3},
        {"no sign change", 0.5, 1, 0.7, 0, 0.7}, {"no sign change, guess outside", 0.5, 1, 7, 0, 7},
    };
    for (const auto& c : cases) {
        Probe p{f, {}};
        // x goes in as the guess and comes out as the root. When the result is 0 the guess is
        // expected back unchanged, as with 0.7 and 7 in the table.
        double x = c.guess;
        EXPECT_EQ(kv_zeroin_guess(c.a, c.b, &x, probe, 0, &p), c.result) << c.name;
        EXPECT_NEAR(x, c.x, 1e-15) << c.name;
    }
    // A guess inside is tried first; one outside follows the ends.
    Probe inside{f, {}};
    double x = 0.9;
    kv_zeroin_guess(0, 1, &x, probe, 0, &inside);
    EXPECT_EQ(inside.at[0], 0.9);
    // Both ends zero and the guess outside: the midpoint comes first.
    Probe both{[](double t) { return t * (t - 1); }, {}};
    x = 4;
    // The two ends take at[0] and at[1], so the midpoint is at[2]. Since both ends are roots, the
    // test accepts either one.
    EXPECT_EQ(kv_zeroin_guess(0, 1, &x, probe, 0, &both), 1);
    ASSERT_GE(both.at.size(), 3u);
    EXPECT_EQ(both.at[2], 0.5);
    EXPECT_TRUE(x == 0.0 || x == 1.0);
    // The acceptance tolerance takes a point with a small enough value.
    Probe loose{f, {}};
    x = 0.31;
    // f(0.31) = 0.01 * 2.31 = 0.0231, below the acceptance tolerance 0.1, so the guess is returned
    // as it is after a single evaluation.
    EXPECT_EQ(kv_zeroin_guess(0, 1, &x, probe, 0.1, &loose), 1);
    EXPECT_EQ(x, 0.31);
    EXPECT_EQ(loose.at.size(), 1u);
}

// ---------------------------------------------------------------------------
// Polynomials.

// Coefficients (lowest first) of scale * prod (t - r) * prod (t^2 + q).
V from_roots(const V& roots, double scale = 1, const V& no_real = {})
{
    V c = {scale};
    // Multiplies c by the polynomial f through convolution: the product of the terms i and j lands
    // at power i + j. From {1}, the roots 0.25 and 0.75 give {-0.25, 1} and then {0.1875, -1, 1}.
    auto times = [&c](const V& f) {
        V r(c.size() + f.size() - 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i)
            for (size_t j = 0; j < f.size(); ++j) r[i + j] += c[i] * f[j];
        // c is replaced only after the loops, since its old coefficients are read again for each
        // term of f.
        c = r;
    };
    for (double x : roots) times({-x, 1});
    // For q > 0 the factor t^2 + q has no real root, so it raises the degree by two without adding
    // an expected root.
    for (double q : no_real) times({q, 0, 1});
    return c;
}

struct PolyCase {
    const char* name;
    V c;
    double t0;
    // Nonzero means that the end t0 belongs to the interval and a root lying on it counts; closed1
    // does the same for t1. The double root at 1 is expected with closed1 = 1 and absent with
    // closed1 = 0.
    int closed0;
    double t1;
    int closed1;
    // A multiple root is listed once, however high its multiplicity.
    V roots;     // expected, ascending
    // Multiple roots need wide tolerances: a relative error of 1e-16 in the coefficients moves a
    // double root by about 1e-8 and a triple root by about 5e-6.
    double tol;  // on each root
};

std::vector<PolyCase> poly_cases()
{
    V cheb = {1}, prev = {0, 1};  // T_0, T_1 -> T_24 by T_(k+1) = 2t T_k - T_(k-1)
    V cur = prev;
    // The recurrence starts from cur = T_1 and prev = T_0. The first pass gives {-1, 0, 2}, that
    // is 2t^2 - 1, and the pass with k = 23 leaves T_24 in cur.
    prev = {1};
    for (int k = 1; k < 24; ++k) {
        V next(cur.size() + 1, 0.0);
        for (size_t i = 0; i < cur.size(); ++i) next[i + 1] += 2 * cur[i];
        for (size_t i = 0; i < prev.size(); ++i) next[i] -= prev[i];
        // prev must take the old cur before cur is overwritten, or the next pass would subtract
        // the wrong polynomial.
        prev = cur;
        cur = next;
    }
    cheb = cur;
    V cheb_roots;
    // The cosine falls as k grows on this range, so counting down from 24 lists the roots in
    // ascending order, from about -0.998 to 0.998, as check_roots requires.
    for (int k = 24; k >= 1; --k) cheb_roots.push_back(std::cos((2 * k - 1) * M_PI / 48));
    V nine;
    for (int k = 1; k <= 9; ++k) nine.push_back(k / 10.0);
    return {
        {"two simple roots", from_roots({0.25, 0.75}), 0, 1, 1, 1, {0.25, 0.75}, 1e-14},
        {"double root at a closed end", from_roots({1, 1}), 0, 1, 1, 1, {1}, 1e-7},
        {"double root at an open end", from_roots({1, 1}), 0, 1, 1, 0, {}, 0},
        {"triple root inside", from_roots({0, 0, 0}), -1, 1, 1, 1, {0}, 1e-5},
        {"triple root off zero", from_roots({0.5, 0.5, 0.5}), 0, 1, 1, 1, {0.5}, 1e-5},
        {"double and simple", from_roots({0.5, 0.5, 0.2}), 0, 1, 1, 1, {0.2, 0.5}, 1e-7},
        {"two double roots", from_roots({0.3, 0.3, 0.7, 0.7}), 0, 1, 1, 1, {0.3, 0.7}, 1e-7},
        {"roots at both closed ends", from_roots({0, 0.5, 1}), 0, 1, 1, 1, {0, 0.5, 1}, 1e-14},
        {"roots at both open ends", from_roots({0, 0.5, 1}), 0, 0, 1, 0, {0.5}, 1e-14},
        {"root at the open start", from_roots({0, 0.5}), 0, 0, 1, 1, {0.5}, 1e-14},
        {"ends off the unit interval", from_roots({-1, 2}), -1, 1, 2, 0, {-1}, 1e-14},
        {"no real factor", from_roots({0.3}, 1, {1}), -5, 1, 5, 1, {0.3}, 1e-14},
        {"no real root", from_roots({}, 1, {1, 2}), -5, 1, 5, 1, {}, 0},
        {"roots outside", from_roots({-3, 4}), 0, 1, 1, 1, {}, 0},
        {"small scale", from_roots({0.4, 0.6}, 1e-8), 0, 1, 1, 1, {0.4, 0.6}, 1e-14},
        {"large scale", from_roots({0.4, 0.6}, 1e8), 0, 1, 1, 1, {0.4, 0.6}, 1e-14},
        {"negligible leading term", {-0.5, 1, 0, 1e-30}, 0, 1, 1, 1, {0.5}, 1e-15},
        {"constant", {3}, 0, 1, 1, 1, {}, 0},
        {"away from the origin", from_roots({10, 12, 15}), 9, 1, 16, 1, {10, 12, 15}, 1e-10},
        {"nine roots", from_roots(nine), 0, 1, 1, 1, nine, 1e-9},
        {"degree 24 (heap scratch)", cheb, -1, 1, 1, 1, cheb_roots, 1e-9},
    };
}

void check_roots(const char* finder, const PolyCase& c, int count, const V& got)
{
    // The count has to match before the loop indexes both vectors by it. A failure returns from
    // this helper only, so the caller goes on to the other finder and the remaining cases.
    ASSERT_EQ(count, static_cast<int>(c.roots.size())) << finder << ": " << c.name;
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(got[i], c.roots[i], c.tol) << finder << ": " << c.name << " root " << i;
    // Only the first count entries are results; the rest of got is still the caller's filler.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.begin() + count)) << finder << ": " << c.name;
}

TEST_F(Roots, PolynomialTable)
{
    for (const auto& c : poly_cases()) {
        // The finders take the degree, one less than the number of coefficients; the constant case
        // runs with degree 0.
        const int n = static_cast<int>(c.c.size()) - 1;
        V r(n + 1, -99.0);
        // r is bound by reference in check_roots, so the roots written through r.data() are seen
        // there whichever argument is evaluated first.
        check_roots("kv_poly_roots", c,
                    kv_poly_roots(c.c.data(), n, c.t0, c.closed0, c.t1, c.closed1, r.data()), r);
        V r2(n + 1, -99.0);
        check_roots("kv_poly_roots2", c,
                    kv_poly_roots2(c.c.data(), n, c.t0, c.closed0, c.t1, c.closed1, r2.data()), r2);
    }
}

TEST_F(Roots, PolynomialRandomRoots)
{
    // Random separated roots, some inside and some outside [0, 1].
    std::mt19937 rng(7);
    // The seed fixes the engine's sequence, but the standard leaves the distribution's algorithm
    // open, so the roots drawn may differ between standard libraries.
    std::uniform_real_distribution<double> u(-0.5, 1.5);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + trial % 8;
        V roots;
        // Draws are rejected near 0 and 1, where rounding could carry a root across an end, and
        // near earlier roots, where the problem becomes ill-conditioned. At most 7 * 0.04 + 2 *
        // 0.02 = 0.32 of the range of length 2 is barred, so the loop always has room to finish.
        while (static_cast<int>(roots.size()) < n) {
            const double x = u(rng);
            bool ok = std::fabs(x) > 0.01 && std::fabs(x - 1) > 0.01;
            for (double y : roots) ok = ok && std::fabs(x - y) > 0.02;
            if (ok) roots.push_back(x);
        }
        V inside;
        for (double x : roots)
            if (x > 0 && x < 1) inside.push_back(x);
        // The roots were drawn in random order, while the finders' results are compared index by
        // index in ascending order.
        std::sort(inside.begin(), inside.end());
        // The scale leaves the roots alone but alternates the sign and size of the leading
        // coefficient.
        const V c = from_roots(roots, trial % 2 ? -3.0 : 0.5);
        V r(n + 1), r2(n + 1);
        const int k = kv_poly_roots(c.data(), n, 0, 1, 1, 1, r.data());
        const int k2 = kv_poly_roots2(c.data(), n, 0, 1, 1, 1, r2.data());
        // Both counts are asserted before the loop, which runs to k but also reads r2 and inside.
        ASSERT_EQ(k, static_cast<int>(inside.size())) << trial;
        ASSERT_EQ(k2, static_cast<int>(inside.size())) << trial;
        for (int i = 0; i < k; ++i) {
            EXPECT_NEAR(r[i], inside[i], 1e-10) << trial;
            EXPECT_NEAR(r2[i], inside[i], 1e-10) << trial;
        }
    }
}

TEST_F(Roots, PolynomialNegligibleAndHelpers)
{
    // With coefficients this small the polynomial counts as zero, which is reported as -1 and so
    // kept apart from 0, no roots.
    const V tiny(4, 1e-30);
    V r(4);
    EXPECT_EQ(kv_poly_roots(tiny.data(), 3, 0, 1, 1, 1, r.data()), -1);
    EXPECT_EQ(kv_poly_roots2(tiny.data(), 3, 0, 1, 1, 1, r.data()), -1);
    const V bad = {1, std::nan(""), 2};
    EXPECT_EQ(kv_poly_roots(bad.data(), 2, 0, 1, 1, 1, r.data()), -1);

    const V c = from_roots({0.25, 0.5, 2});
    EXPECT_NEAR(kv_poly_eval(c.data(), 3, 0.75), 0.5 * 0.25 * -1.25, 1e-15);
    V d(3);
    kv_poly_deriv(c.data(), 3, d.data());
    // A central difference with step 1e-6 checks the derivative. For this cubic its truncation
    // error is 1e-12 and rounding adds far more, yet still well under the 1e-7 allowed.
    for (double t : {-1.0, 0.3, 2.5})
        EXPECT_NEAR(kv_poly_eval(d.data(), 2, t),
                    (kv_poly_eval(c.data(), 3, t + 1e-6) - kv_poly_eval(c.data(), 3, t - 1e-6)) /
                        2e-6,
                    1e-7);
    V out(4, 7.0);
    // The last argument is the number of coefficients, 4, whereas kv_poly_eval takes the degree,
    // 3.
    EXPECT_EQ(kv_poly_normalize(c.data(), out.data(), 4), 0);
    double sum = 0;
    for (double x : out) sum += std::fabs(x);
    EXPECT_NEAR(sum, 1.0, 1e-15);
    V keep(4, 7.0);
    // A negligible polynomial cannot be scaled to sum 1: the call returns 1 and must leave the
    // output as it was, which the filler 7 reveals.
    EXPECT_EQ(kv_poly_normalize(tiny.data(), keep.data(), 4), 1);
    EXPECT_EQ(keep, V(4, 7.0));
    EXPECT_EQ(kv_sign_tol(0.5, 0.1), 1);
    EXPECT_EQ(kv_sign_tol(-0.5, 0.1), -1);
    // A value equal to the tolerance already counts as zero.
    EXPECT_EQ(kv_sign_tol(0.1, 0.1), 0);

    EXPECT_EQ(kv_poly_has_root_near(c.data(), 3, 0.5 + 5e-11), 1);
    EXPECT_EQ(kv_poly_has_root_near(c.data(), 3, 0.5 + 5e-10), 0);
    const V dbl = from_roots({0.5, 0.5});
    // The polynomial does not change sign at a double root, so looking for a sign change alone
    // would miss this one.
    EXPECT_EQ(kv_poly_has_root_near(dbl.data(), 2, 0.5), 1);

    // The bracket from 0.3 to 1 contains only the middle root: the values at its ends are 0.017
    // and -0.375.
    EXPECT_NEAR(kv_poly_zeroin(c.data(), 3, 0.3, 1), 0.5, 1e-15);
    KV_POLY_REC rec = {c.data(), 3};
    EXPECT_EQ(kv_poly_eval_cb(0.75, &rec), kv_poly_eval(c.data(), 3, 0.75));
}

// ---------------------------------------------------------------------------
// Quadratics.

TEST_F(Roots, QuadraticTable)
{
    // Coefficients run from the highest power down, a t^2 + b t + c, the reverse of the polynomial
    // tables. A count of -1 means that the whole equation is negligible, while 0 also covers a
    // nonzero constant.
    struct Case {
        const char* name;
        double a, b, c;
        int count;
        V roots;
    } cases[] = {
        {"two roots", 1, -3, 2, 2, {1, 2}},
        {"exact double root", 1, -2, 1, 1, {1}},
        {"tangency lost to rounding", 1, -0.2, 0.01, 1, {0.1}},
        {"scaled tangency", 3, -6e5, 3e10, 1, {1e5}},
        {"no real root", 1, 0, 1, 0, {}},
        {"b zero", 2, 0, -8, 2, {-2, 2}},
        {"linear", 0, 2, -1, 1, {0.5}},
        {"negligible a", 1e-20, 1, -1, 1, {1}},
        {"all zero", 0, 0, 0, -1, {}},
        {"constant", 0, 0, 1, 0, {}},
        {"huge coefficients", 1e200, -3e200, 2e200, 2, {1, 2}},
        {"negligible by the absolute test", 1e-200, -3e-200, 2e-200, -1, {}},
        {"cancellation", 1, 1e8, 1, 2, {-1e8, -1e-8}},
    };
    for (const auto& c : cases) {
        double r[2] = {-99, -99};
        ASSERT_EQ(kv_quad_roots(c.a, c.b, c.c, r), c.count) << c.name;
        // The tolerance is absolute below size 1 and relative above. In the cancellation case,
        // subtracting nearly equal numbers near 1e8 would spoil the root -1e-8 by more than 1e-9,
        // well over the 1e-12 allowed. A count of -1 or 0 skips the loop.
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR(r[i], c.roots[i], 1e-12 * std::fmax(1, std::fabs(c.roots[i]))) << c.name;
    }
}

TEST_F(Roots, HomogeneousQuadraticTable)
{
    // Marks a root with w = 0, which has no finite x / w.
    const double inf = INFINITY;
    struct Case {
        const char* name;
        double a, b, c;
        int count;
        // Roots are ordered by w of the unit vector, not by x / w: 2 becomes (0.894, 0.447) and 1
        // becomes (0.707, 0.707), so 2 comes first. A double root has count 1 but fills both
        // vectors.
        double t1, t2;  // r1 and r2 as x / w
    } cases[] = {
        {"two roots", 1, -3, 2, 2, 2, 1},
        {"symmetric", 1, 0, -1, 2, -1, 1},
        {"only b", 0, 1, 0, 2, inf, 0},
        {"double root at 0", 1, 0, 0, 1, 0, 0},
        {"double root at infinity", 0, 0, 1, 1, inf, inf},
        {"double root", 1, -2, 1, 1, 1, 1},
        {"no root", 1, 0, 1, 0, 0, 0},
        {"linear", 0, 2, -1, 2, inf, 0.5},
    };
    for (const auto& c : cases) {
        double r1[2], r2[2];
        ASSERT_EQ(kv_quad_roots_homog_eps(c.a, c.b, c.c, r1, r2), c.count) << c.name;
        // Without a root the vectors are expected to hold zeros, so the unit-length checks below
        // cannot apply.
        if (c.count <= 0) {
            EXPECT_EQ(r1[0], 0.0);
            EXPECT_EQ(r2[1], 0.0);
            continue;
        }
        // (x, w) and (-x, -w) describe the same root; unit length and x >= 0 narrow the choice.
        // The equation is checked in homogeneous form, which also works for w = 0.
        for (const double* r : {r1, r2}) {
            EXPECT_NEAR(std::hypot(r[0], r[1]), 1.0, 1e-15) << c.name;
            EXPECT_GE(r[0], 0.0) << c.name;
            EXPECT_NEAR(c.a * r[0] * r[0] + c.b * r[0] * r[1] + c.c * r[1] * r[1], 0.0, 1e-14)
                << c.name;
        }
        EXPECT_LE(r1[1], r2[1]) << c.name;
        // A root at infinity is tested by w being exactly 0, which avoids the division by w.
        auto expect_t = [&c](const double* r, double t) {
            if (std::isinf(t))
                EXPECT_EQ(r[1], 0.0) << c.name;
            else
                EXPECT_NEAR(r[0] / r[1], t, 1e-14) << c.name;
        };
        expect_t(r1, c.t1);
        expect_t(r2, c.t2);
    }
    // Starting from 5 shows that the zeros checked below were written by the refused call.
    double r1[2] = {5, 5}, r2[2] = {5, 5};
    EXPECT_EQ(kv_quad_roots_homog(0, 0, 0, 0, r1, r2), -1);
    EXPECT_EQ(r1[0], 0.0);
    EXPECT_EQ(r2[1], 0.0);
}

}  // namespace

}  // namespace roots_test

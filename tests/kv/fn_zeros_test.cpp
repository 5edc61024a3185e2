// Zeros of B-spline functions and Bernstein roots: functions built as exact
// products of linear factors (so their zeros, orders and signs are known),
// the stated edge cases, and the Bernstein root finder against a
// long-double bisection oracle written here.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bs_fun.h"
#include "kv/eval/curve/kv_fn_zeros.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"

namespace fn_zeros_test {

namespace {

using kvtest::make_spline;
using Vec = std::vector<double>;

// t - r as a degree-1 function over the given knots.
KV_SPLINE* linear(double r, const Vec& knots)
{
    // The coefficient stored for each knot is the value of t - r there, and a degree-1 spline
    // joins these values by straight pieces, so the line is reproduced over the whole knot range.
    // With r = 0.25 over {0, 1} the coefficients are -0.25 and 0.75.
    Vec pts;
    for (double t : knots) pts.push_back(t - r);
    return make_spline(1, 1, knots, pts);
}

struct Factor {
    double r;
    int k;  // multiplicity
};

// scale * prod (t - r)^k by exact products; `denominator` makes it
// rational (divided by a positive quadratic).
KV_SPLINE* product_of(const std::vector<Factor>& fs, const Vec& knots, double scale,
                      bool denominator)
{
    // The running product starts as the constant scale, written as a degree-1 function over the
    // end knots alone. Interior knots come in with the linear factors, and an empty factor list
    // returns this constant.
    KV_SPLINE* f = make_spline(1, 1, {knots.front(), knots.back()}, {scale, scale});
    for (const Factor& x : fs)
        for (int i = 0; i < x.k; ++i) {
            KV_SPLINE* l = linear(x.r, knots);
            KV_SPLINE* g = kv_bs_fn_product(f, l, KV_FN_SCALE, nullptr, nullptr, 0);
            // Both operands are released once their product exists, then f takes over the product,
            // so one spline is held between rounds. The caller owns the one finally returned.
            kv_bs_free(&f);
            kv_bs_free(&l);
            f = g;
        }
    if (denominator) {
        // The three Bernstein coefficients 1, 3 and 0.5 are positive, so the quadratic is positive
        // over the whole range. Multiplying by its reciprocal therefore leaves the position, order
        // and sign pattern of the zeros unchanged, and the expected values need no adjustment for
        // the rational cases.
        KV_SPLINE* w = make_spline(1, 2, {knots.front(), knots.front(), knots.back(), knots.back()},
                                   {1.0, 3.0, 0.5});
        KV_SPLINE* inv = kv_bs_fn_recip(w);
        KV_SPLINE* g = kv_bs_fn_product(inv, f, KV_FN_SCALE, nullptr, nullptr, 0);
        kv_bs_free(&w);
        kv_bs_free(&inv);
        kv_bs_free(&f);
        f = g;
    }
    return f;
}

std::vector<KV_FN_ZERO> records(KV_FN_ZERO* z)
{
    // Nodes are copied by value, so their numbers can be indexed here and outlive the chain. The
    // copied next and prev pointers still refer to the original nodes and must not be followed
    // after the chain is freed. A null chain gives an empty vector.
    std::vector<KV_FN_ZERO> out;
    for (; z; z = z->next) out.push_back(*z);
    return out;
}

// Sign of the construction just before (side -1) or after (+1) root j.
int sign_near(const std::vector<Factor>& fs, double scale, int j, int side)
{
    // Starts from the sign of the scale and flips once for every factor that is negative at the
    // probed point and has odd multiplicity; even powers cannot change the sign. For simple roots
    // 0.15, 0.4, 0.85 with scale 1, just before 0.4 the differences are 0.25, -1 and -0.45, so two
    // flips give +1.
    int s = scale > 0 ? 1 : -1;
    for (size_t i = 0; i < fs.size(); ++i) {
        // For root j itself the difference would be 0, so the side stands in for its sign. The
        // other factors use the distance between roots, which requires the listed roots to be
        // distinct.
        const double d = static_cast<int>(i) == j ? side : fs[static_cast<size_t>(j)].r - fs[i].r;
        if (d < 0 && fs[i].k % 2) s = -s;
    }
    return s;
}

bool is_knot(double t, const Vec& knots)
{
    // The first and last entries are skipped, so only interior knots count. Exact comparison works
    // because the case table writes a root on a knot with the same literal as the knot.
    for (size_t i = 1; i + 1 < knots.size(); ++i)
        if (knots[i] == t) return true;
    return false;
}

TEST(BsFnZeros, ProductsOfLinearFactorsGiveTheirRootsOrdersAndSigns)
{
    const Vec one = {0, 1}, four = {0, 0.25, 0.5, 0.75, 1};
    struct Case {
        const char* name;
        std::vector<Factor> fs;  // ascending roots inside (0, 1)
        Vec knots;
        double scale;
        bool rational;
    } cases[] = {
        {"three simple roots, one span", {{0.15, 1}, {0.4, 1}, {0.85, 1}}, one, 1.0, false},
        {"double and triple roots, one span", {{0.3, 2}, {0.7, 3}}, one, -2.0, false},
        {"simple roots on knots, four spans", {{0.25, 1}, {0.6, 1}, {0.75, 1}}, four, 1.0, false},
        {"double root on a knot", {{0.1, 1}, {0.5, 2}, {0.9, 1}}, four, 3.0, false},
        {"triple root on a knot", {{0.25, 3}, {0.8, 1}}, four, -1.0, false},
        {"mixed orders inside spans", {{0.3, 2}, {0.45, 1}, {0.66, 3}}, four, 0.5, false},
        {"rational: divided by a positive quadratic", {{0.2, 1}, {0.5, 2}, {0.7, 1}}, four, 1.0, true},
        {"rational triple root", {{0.35, 3}}, one, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* f = product_of(c.fs, c.knots, c.scale, c.rational);
        ASSERT_NE(f, nullptr);
        // Snapshot of the coefficients, compared after the call to check that finding zeros leaves
        // its input untouched.
        const Vec before = kvtest::points_of(f);
        KV_FN_ZERO* z = kv_bs_fn_zeros(f);
        EXPECT_EQ(kvtest::points_of(f), before);
        const std::vector<KV_FN_ZERO> got = records(z);
        ASSERT_EQ(got.size(), c.fs.size());
        // Records are matched to factors by position, so this relies on the chain being in
        // ascending order, like the factor lists.
        for (size_t j = 0; j < got.size(); ++j) {
            const Factor& x = c.fs[j];
            EXPECT_NEAR(got[j].t, x.r, 1e-12) << j;
            EXPECT_EQ(got[j].isolated, 1);
            // Contact is one less than the multiplicity, capped at 2: a simple root gives 0, a
            // double root 1, and a triple root 2.
            EXPECT_EQ(got[j].contact, std::min(x.k - 1, 2)) << j;
            EXPECT_EQ(got[j].before, sign_near(c.fs, c.scale, static_cast<int>(j), -1)) << j;
            EXPECT_EQ(got[j].after, sign_near(c.fs, c.scale, static_cast<int>(j), 1)) << j;
            const bool on_knot = is_knot(x.r, c.knots);
            // Only the magnitude is compared: 1 on an interior knot, 0 inside a span. The sign of
            // where is left open for isolated roots.
            EXPECT_EQ(std::abs(got[j].where), on_knot ? 1 : 0) << j;
        }
        kv_fn_zeros_free(&z);
        kv_bs_free(&f);
    }
}

TEST(BsFnZeros, StatedEdgeCases)
{
    {  // f = t - 0.5
        KV_SPLINE* f = linear(0.5, {0, 1});
        KV_FN_ZERO* z = kv_bs_fn_zeros(f);
        const auto r = records(z);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].t, 0.5);
        EXPECT_EQ(r[0].where, 0);
        EXPECT_EQ(r[0].before, -1);
        EXPECT_EQ(r[0].after, 1);
        EXPECT_EQ(r[0].contact, 0);
        kv_fn_zeros_free(&z);
        kv_bs_free(&f);
    }
    {  // f = (t - 0.5)^2
        // Bernstein form of t^2 - t + 0.25. The values are exact in binary, which allows the root
        // to be compared with 0.5 without a tolerance.
        KV_SPLINE* f = make_spline(1, 2, {0, 0, 1, 1}, {0.25, -0.25, 0.25});
        KV_FN_ZERO* z = kv_bs_fn_zeros(f);
        const auto r = records(z);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].t, 0.5);
        EXPECT_EQ(r[0].contact, 1);
        EXPECT_EQ(r[0].before, 1);
        EXPECT_EQ(r[0].after, 1);
        kv_fn_zeros_free(&z);
        kv_bs_free(&f);
    }
    {  // f = 0 everywhere, on [2, 5]
        // An interval of zeros is reported as two records, one for each end, with isolated 0. Here
        // the interval is the whole domain, so where is -2 at its start and 2 at its end, and the
        // interior knot 3 gets no record.
        KV_SPLINE* f = make_spline(1, 2, {2, 2, 3, 5, 5}, {0, 0, 0, 0});
        KV_FN_ZERO* z = kv_bs_fn_zeros(f);
        const auto r = records(z);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].t, 2.0);
        EXPECT_EQ(r[0].where, -2);
        EXPECT_EQ(r[1].t, 5.0);
        EXPECT_EQ(r[1].where, 2);
        for (const auto& x : r) {
            EXPECT_EQ(x.contact, 2);
            EXPECT_EQ(x.isolated, 0);
        }
        kv_fn_zeros_free(&z);
        kv_bs_free(&f);
    }
    {  // positive everywhere; and a zero only at the domain start
        KV_SPLINE* f = make_spline(1, 2, {0, 0, 1, 1}, {0.1, 0.5, 0.2});
        EXPECT_EQ(kv_bs_fn_zeros(f), nullptr);
        kv_bs_free(&f);
        // Only the first coefficient is zero and the rest are positive, so the function vanishes
        // at t = 0 and is positive afterwards.
        f = make_spline(1, 2, {0, 0, 1, 1}, {0, 0.5, 0.2});
        KV_FN_ZERO* z = kv_bs_fn_zeros(f);
        const auto r = records(z);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].t, 0.0);
        EXPECT_EQ(r[0].where, -2);
        EXPECT_EQ(r[0].after, 1);
        kv_fn_zeros_free(&z);
        kv_bs_free(&f);
    }
    EXPECT_EQ(kv_bs_fn_zeros(nullptr), nullptr);
}

// Each quadratic span depends on three consecutive coefficients. The spans [0.2, 0.4] and [0.4,
// 0.6] see only zeros, while the outer spans also see 1 or -1. The two vanishing spans must be
// joined, so no record may appear at 0.4.
TEST(BsFnZeros, VanishingOnKnotsIntervalIsOneInterval)
{
    // Quadratic with knots 0.2, 0.4, 0.6: zero exactly on [0.2, 0.6].
    KV_SPLINE* f = make_spline(1, 2, {0, 0, 0.2, 0.4, 0.6, 1, 1}, {1, 0, 0, 0, 0, -1});
    KV_FN_ZERO* z = kv_bs_fn_zeros(f);
    const auto r = records(z);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].t, 0.2);
    EXPECT_EQ(r[1].t, 0.6);
    for (const auto& x : r) {
        EXPECT_EQ(x.isolated, 0);
        EXPECT_EQ(x.contact, 2);
    }
    // The ends lie on interior knots, hence magnitude 1 rather than the 2 used at the domain ends;
    // the sign tells the left end from the right.
    EXPECT_EQ(r[0].where, -1);
    EXPECT_EQ(r[1].where, 1);
    kv_fn_zeros_free(&z);
    kv_bs_free(&f);
}

TEST(FnZeroChain, AddAndFree)
{
    KV_FN_ZERO* a = kv_fn_zero_add(nullptr);
    ASSERT_NE(a, nullptr);
    KV_FN_ZERO* b = kv_fn_zero_add(a);
    KV_FN_ZERO* c = kv_fn_zero_add(a);  // appended after the last
    ASSERT_TRUE(b && c);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(c->t, 0.0);
    EXPECT_EQ(c->contact, 0);
    // Freeing through the last node releases the whole chain and nulls only the pointer passed in,
    // so a and b must not be used afterwards. The second call gets a null chain and returns 1.
    EXPECT_EQ(kv_fn_zeros_free(&c), 0);  // from any member
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(kv_fn_zeros_free(&c), 1);
}

// z counts consecutive values within the tolerance, whereas p and n go by the exact sign. Thus
// 1e-9 extends z and p but not n, an exact 0 extends all three, and -1e-9 resets p while z goes on
// to 3.
TEST(FnSignRuns, CountersFollowEachValue)
{
    struct Step {
        double x;
        int z, p, n;
    } steps[] = {{2, 0, 1, 0}, {1e-9, 1, 2, 0}, {0, 2, 3, 1}, {-1e-9, 3, 0, 2}, {-3, 0, 0, 3}, {5, 0, 1, 0}};
    // The counters are running state held by the caller, so they start at zero and carry over from
    // one step to the next.
    int z = 0, p = 0, n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(kv_fn_sign_runs(s.x, 1e-6, &z, &p, &n), 0);
        EXPECT_EQ(z, s.z) << s.x;
        EXPECT_EQ(p, s.p) << s.x;
        EXPECT_EQ(n, s.n) << s.x;
    }
}

// ---------------------------------------------------------------------------
// Bernstein roots.

// Bernstein sum in long double by Horner's rule on the ratio t / (1 - t)
// (or its inverse past the middle, so that the ratio stays below 1).
struct Oracle {
    std::vector<long double> c;  // c(i) C(n, i)
    int n;
    explicit Oracle(const Vec& coef) : n(static_cast<int>(coef.size()) - 1)
    {
        // Binomials are built along the row, multiplying before dividing so that each quotient is
        // a whole number: for n = 4 they run 1, 4, 6, 4, 1.
        long double binom = 1;
        for (int i = 0; i <= n; ++i) {
            c.push_back(binom * coef[static_cast<size_t>(i)]);
            binom = binom * (n - i) / (i + 1);
        }
    }
    long double operator()(long double t) const
    {
        // Past the middle the polynomial is read from the other end, with s = 1 - t and the
        // coefficients reversed. At t = 0.75 this gives s = 0.25 and r = 1/3. It also keeps 1 - s
        // at 0.5 or more, so t = 1 causes no division by zero.
        const bool flip = t > 0.5L;
        const long double s = flip ? 1 - t : t, r = s / (1 - s);
        long double sum = 0;
        for (int i = n; i >= 0; --i) sum = sum * r + c[static_cast<size_t>(flip ? n - i : i)];
        return sum * std::pow(1 - s, static_cast<long double>(n));
    }
};

// Sign changes on a fine grid, each bisected in long double.
Vec oracle_roots(const Vec& coef)
{
    const Oracle f(coef);
    Vec roots;
    const int grid = 4000;
    long double a = 0, fa = f(0);
    for (int i = 1; i <= grid; ++i) {
        long double b = static_cast<long double>(i) / grid, fb = f(b);
        // A root exactly on a grid point is recorded when that point is the left edge of a cell.
        // The fb != 0 test below leaves such a root to the next cell, so it is not counted twice.
        if (fa == 0) roots.push_back(static_cast<double>(a));
        else if ((fa < 0) != (fb < 0) && fb != 0) {
            long double lo = a, hi = b, flo = fa;
            for (int it = 0; it < 70; ++it) {
                const long double mid = (lo + hi) / 2, fm = f(mid);
                // lo moves only to points with the sign found at the left edge, so the sign change
                // stays between lo and hi.
                if ((fm < 0) == (flo < 0)) lo = mid, flo = fm;
                else hi = mid;
            }
            roots.push_back(static_cast<double>((lo + hi) / 2));
        }
        a = b;
        fa = fb;
    }
    // The loop records exact zeros only at left edges, so the last grid point, t = 1, needs its
    // own check.
    if (fa == 0) roots.push_back(1.0);
    return roots;
}

TEST(BezRoots, RandomPolynomialsAgreeWithLongDoubleBisection)
{
    std::mt19937 rng(75);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 1; n <= 40; ++n)
        for (int rep = 0; rep < 4; ++rep) {
            Vec c(static_cast<size_t>(n) + 1);
            for (double& x : c) x = u(rng);
            const Vec want = oracle_roots(c);
            // The solver receives writable coefficients and a pointer to the degree, so it works
            // on copies and c keeps the original polynomial.
            Vec work = c;
            int deg = n;
            Vec roots(static_cast<size_t>(n) + 1);
            const int k = kv_bez_roots(work.data(), &deg, roots.data());
            SCOPED_TRACE(testing::Message() << "degree " << n << " rep " << rep);
            // This must stop the test on a mismatch, because the loop below indexes want up to k.
            ASSERT_EQ(k, static_cast<int>(want.size()));
            for (int i = 0; i < k; ++i) {
                EXPECT_GE(roots[static_cast<size_t>(i)], 0.0);
                EXPECT_LE(roots[static_cast<size_t>(i)], 1.0);
                EXPECT_NEAR(roots[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 1e-10);
            }
        }
}

TEST(BezRoots, LinesTouchingRootsAndDegreeReduction)
{
    struct Case {
        const char* name;
        Vec c;
        Vec roots;
        // Degree left in deg by the solver. Coefficients raised from a lower degree are reduced:
        // {-1, 0, 1} is 2t - 1 and comes back as degree 1. The constant {2, 2} stays at degree 1.
        int degree_after;
    } cases[] = {
        {"line inside", {-1, 3}, {0.25}, 1},
        {"line whose root lies before 0", {1, 2}, {}, 1},
        {"line whose root lies beyond 1", {-2, -1}, {}, 1},
        {"line within 1e-10 of 1 snaps", {-1, 1e-11}, {1.0}, 1},
        {"constant", {2, 2}, {}, 1},
        {"(t - 0.3)^2, not zero in floating point at 0.3", {0.09, -0.21, 0.49}, {0.3}, 2},
        {"(t - 0.5)^2", {0.25, -0.25, 0.25}, {0.5}, 2},
        {"(t - 0.3)^2 (t - 0.8) as a cubic", {-0.072, 0.118, -0.158666666666666667, 0.098}, {0.3, 0.8}, 3},
        {"root 0 then one sign", {0, 1, 2, 0.5}, {0.0}, 3},
        {"root 0 and another", {0, 1, -1, -2}, {0.0, (9 - std::sqrt(33.0)) / 8}, 3},
        {"elevated quadratic: (t-0.25)(t-0.75)", {0.1875, -0.145833333333333333, -0.145833333333333333, 0.1875}, {0.25, 0.75}, 2},
        {"elevated line as a quadratic", {-1, 0, 1}, {0.5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec work = c.c, roots(c.c.size());
        int deg = static_cast<int>(c.c.size()) - 1;
        const int k = kv_bez_roots(work.data(), &deg, roots.data());
        ASSERT_EQ(k, static_cast<int>(c.roots.size()));
        // The tolerance is wider than in the random test because a double root is sensitive: a
        // coefficient error near 1e-16 can shift it by about the square root, 1e-8.
        for (int i = 0; i < k; ++i) EXPECT_NEAR(roots[static_cast<size_t>(i)], c.roots[static_cast<size_t>(i)], 1e-7);
        EXPECT_EQ(deg, c.degree_after);
    }
}

TEST(BezRoots, RefineAndEval)
{
    const Vec c = {-1, -1, 2};  // 3 t^2 - 1
    double v = 0, d = 0;
    ASSERT_EQ(kv_bez_eval(0.5, c.data(), 2, &v, &d), 0);
    EXPECT_DOUBLE_EQ(v, 3 * 0.25 - 1);
    EXPECT_DOUBLE_EQ(d, 3.0);
    EXPECT_NEAR(kv_bez_root_refine(0, 1, c.data(), 2), 1 / std::sqrt(3.0), 1e-15);
    // At 0 and 0.5 the polynomial is -1 and -0.25, so the interval has no sign change and the call
    // returns -1, a value that cannot be a root in [0, 1].
    EXPECT_EQ(kv_bez_root_refine(0, 0.5, c.data(), 2), -1.0);
    // This is t^3 - (1 - t)^3, which is zero at 0.5. The first call has the root on the interval's
    // left end and expects it back exactly.
    const Vec cubic = {-1, 0, 0, 1};  // a root at 0.5 exactly
    EXPECT_EQ(kv_bez_root_refine(0.5, 1, cubic.data(), 3), 0.5);
    EXPECT_NEAR(kv_bez_root_refine(0.1, 0.9, cubic.data(), 3), 0.5, 1e-15);
}

}  // namespace

}  // namespace fn_zeros_test

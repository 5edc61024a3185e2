// Closest points on Bezier spans and NURBS curves against dense sampling
// refined by golden-section search, and the minimisers underneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gk/bez_clp.h"
#include "gk/bez_ev.h"
#include "gk/gkmath.h"
#include "gk/minimize.h"
#include "gk/nurb_ev.h"
#include "gk/tree.h"
#include "gk_test_util.h"

namespace gk_closest_test {

namespace {

using gktest::Curve;

// Only c.dim coordinates take part, so a 2-D curve ignores the third entry of a target. The
// evaluation buffer holds three doubles, which limits these helpers to curves of dimension 3 or
// less.
double distance_at(const GK_NURB& c, double t, const double* P)
{
    double p[3];
    GK_EvNurbPoint(&c, 0, t, p);
    return GK_Distance(c.dim, p, P);
}

// The nearest parameter in [a, b] by dense sampling, then golden-section
// refinement around the best sample.
double reference_closest(const GK_NURB& c, double a, double b, const double* P)
{
    // Sampling finds the right valley and golden section only polishes it, so the step must be
    // finer than the gap between neighbouring minima. On [0, 4] the step is 0.0002.
    const int n = 20000;
    // The start a counts as the first sample, and the strict comparison below keeps the earliest
    // of equally near samples.
    double best = a, bd = distance_at(c, a, P);
    for (int i = 1; i <= n; ++i) {
        const double t = a + (b - a) * i / n;
        const double d = distance_at(c, t, P);
        if (d < bd) {
            bd = d;
            best = t;
        }
    }
    // The minimum lies within one step of the best sample. Clamping to [a, b] keeps the answer in
    // range when the best sample is an end, where half of the bracket would otherwise fall
    // outside.
    double lo = std::max(a, best - (b - a) / n), hi = std::min(b, best + (b - a) / n);
    // This is the inverse golden ratio, (sqrt(5) - 1) / 2. Each pass keeps that fraction of the
    // bracket, so 200 passes shrink it far below what a double can resolve and no convergence test
    // is needed.
    const double g = 0.6180339887498949;
    for (int it = 0; it < 200; ++it) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (distance_at(c, x1, P) < distance_at(c, x2, P))
            hi = x2;
        else
            lo = x1;
    }
    return 0.5 * (lo + hi);
}

// Control points are stored flat with dim + is_rat doubles apiece, the weight last. The knot
// vector has order + cv_count - 2 entries: the cubic below has 14 / 2 = 7 control points and 4 + 7
// - 2 = 9 knots.
struct Case {
    std::string name;
    int dim, is_rat, order;
    std::vector<double> cv, knots;
};

std::vector<Case> cases()
{
    // The value cos 45 degrees is the middle weight of a quarter circle. Rational control points
    // are homogeneous, so the corner (1, 1) with weight h is written as h, h, h.
    const double h = std::sqrt(0.5);
    return {
        {"wiggly_cubic",
         2,
         0,
         4,
         {0, 0, 1, 3, 2, -2, 3, 3, 4, -2, 5, 2, 6, 0},
         {0, 0, 0, 1, 2, 3, 4, 4, 4}},
        {"rational_circle",
         2,
         1,
         3,
         {1, 0, 1, h, h, h, 0, 1, 1, -h, h, h, -1, 0, 1, -h, -h, h, 0, -1, 1, h, -h, h, 1, 0, 1},
         {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
        {"polyline", 3, 0, 2, {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1}, {0, 1, 2, 3}},
        {"space_quartic",
         3,
         1,
         5,
         {0, 0, 0, 1, 1, 2, 0, 1, 2, 1, 1, 1.5, 3, 0, 2, 1, 4, 2, -1, 1, 5, 0, 0, 1},
         {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
    };
}

// Three coordinates are given for the space curves, and 2-D curves use the first two. The origin
// is the centre of the rational circle, where all parameters are equally near, so tests over these
// targets must compare distances and not parameters.
const std::vector<std::vector<double>> targets = {{0.5, 0.5, 0.2}, {3, 1, -1},       {-2, 0, 1},
                                                  {6, 3, 0},       {2.5, -1.5, 0.5}, {0, 0, 0}};

// Methods 1 and 2 must reach the global minimum without a useful start value, so t goes in as 0
// even when the interval does not contain 0.
TEST(GkClosestPoint, GlobalMethodsFindTheNearestPoint)
{
    for (const Case& cs : cases()) {
        Curve c(cs.dim, cs.is_rat, cs.order, cs.cv, cs.knots);
        GK_NURB_TREE* tree = nullptr;
        ASSERT_EQ(GK_NewNurbTree(&c.n, &tree), 0);
        const double a = c.t0(), b = c.t1();
        // The three intervals are the whole domain, an inner part and one that overshoots the
        // domain by 5 at both ends. For the domain [0, 4] the inner part is [1.2, 3.2].
        const double sub[][2] = {{a, b}, {a + 0.3 * (b - a), a + 0.8 * (b - a)}, {a - 5, b + 5}};
        for (const auto& P : targets)
            for (const auto& iv : sub) {
                // The searches receive the raw interval while the reference gets it clipped to the
                // domain, so the overshooting case checks that the library clips the same way.
                const double lo = std::max(iv[0], a), hi = std::min(iv[1], b);
                const double ref = reference_closest(c.n, lo, hi, P.data());
                const double ref_d = distance_at(c.n, ref, P.data());
                for (int method : {1, 2}) {
                    double t = 0.0;
                    // The untyped argument depends on the method: 2 expects the prepared tree and
                    // 1 the curve itself. A mismatch would compile, because both convert to const
                    // void*.
                    const void* what = method == 2 ? static_cast<const void*>(tree) : &c.n;
                    ASSERT_EQ(GK_EvNurbClosestPoint(method, what, iv[0], iv[1], P.data(), &t), 0);
                    EXPECT_GE(t, lo);
                    EXPECT_LE(t, hi);
                    // The bound is one-sided, since an answer nearer than the sampled reference is
                    // also correct. A different parameter at the same distance passes too.
                    EXPECT_LE(distance_at(c.n, t, P.data()), ref_d + 1e-9)
                        << cs.name << " method " << method << " P=" << P[0] << "," << P[1] << " ["
                        << lo << "," << hi << "]";
                }
            }
        GK_FreeNurbTree(&tree);  // frees the Bezier trees the searches attached
        // Freeing goes through the address of the pointer and must reset it to null.
        EXPECT_EQ(tree, nullptr);
    }
}

TEST(GkClosestPoint, LocalDescentFromANearbyStart)
{
    for (const Case& cs : cases()) {
        Curve c(cs.dim, cs.is_rat, cs.order, cs.cv, cs.knots);
        const double a = c.t0(), b = c.t1();
        for (const auto& P : targets) {
            const double ref = reference_closest(c.n, a, b, P.data());
            const double ref_d = distance_at(c.n, ref, P.data());
            // Method 0 reads t as its start and overwrites it with the answer. The start sits 2%
            // of the domain past the known minimum, 0.08 on [0, 4], and is clamped so that it
            // stays in the domain.
            double t = std::min(b, std::max(a, ref + 0.02 * (b - a)));
            ASSERT_EQ(GK_EvNurbClosestPoint(0, &c.n, a, b, P.data(), &t), 0);
            EXPECT_LE(distance_at(c.n, t, P.data()), ref_d + 1e-9)
                << cs.name << " " << P[0] << "," << P[1];
        }
    }
}

TEST(GkClosestPoint, WalksAcrossSpansToTheMinimum)
{
    // A straight cubic along x over four spans: from a start in the first
    // span, the descent walks forward to the span holding the foot.
    Curve line(2, 0, 4, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, {0, 0, 0, 1, 2, 3, 4, 4, 4});
    // The end knots are repeated, so x does not grow evenly with t and the foot is found by
    // sampling. At the knot t = 3 the curve has x = 49/12, about 4.083, so x = 4.2 falls in the
    // last span. The start 0.1 must cross three knots, while 3.9 is already in the right span.
    const double P[2] = {4.2, 1.0};
    const double ref = reference_closest(line.n, 0, 4, P);
    for (double start : {0.1, 3.9}) {
        double t = start;
        ASSERT_EQ(GK_EvNurbClosestPoint(0, &line.n, 0, 4, P, &t), 0);
        // Distance is flat around its minimum, so comparing distances fixes t only to about the
        // square root of machine precision. That is why t gets 1e-7 here while the distance below
        // gets 1e-12.
        EXPECT_NEAR(t, ref, 1e-7) << start;
        EXPECT_LE(distance_at(line.n, t, P), distance_at(line.n, ref, P) + 1e-12);
    }
}

TEST(GkClosestPoint, BezierSpecialCases)
{
    // A straight span: the foot of the perpendicular, clamped at the ends.
    const double seg[] = {0, 0, 4, 0};
    double t = 0.3;
    // The segment runs from x = 0 to x = 4. The foot of the first point is at x = 1, so t = 1 / 4
    // = 0.25; the second would need t = 9 / 4 and is clamped to 1.
    const double beside[2] = {1, 5}, beyond[2] = {9, 1};
    ASSERT_EQ(GK_EvBezierClosestPoint(0, 2, 0, 2, seg, 0, 1, beside, &t), 0);
    EXPECT_DOUBLE_EQ(t, 0.25);
    ASSERT_EQ(GK_EvBezierClosestPoint(1, 2, 0, 2, seg, 0, 1, beyond, &t), 0);
    EXPECT_DOUBLE_EQ(t, 1.0);
    // A rational line: the span parameter of the foot, not the line's.
    const double rseg[] = {0, 0, 1, 8, 0, 2};  // (0,0) w 1 to (4,0) w 2
    // Here x(t) = 8t / (1 + t), so x = 1 is reached at t = 1/7 and not at 0.25. The answer is
    // checked by evaluating the curve there and comparing x.
    ASSERT_EQ(GK_EvBezierClosestPoint(0, 2, 1, 2, rseg, 0, 1, beside, &t), 0);
    double p[2];
    // The evaluator writes through an array of pointers, one per requested derivative; with
    // derivative count 0 only the point is stored.
    double* out[1] = {p};
    GK_EvBezier(2, 1, 2, rseg, 0, 1, t, 0, out);
    EXPECT_NEAR(p[0], 1.0, 1e-15);
    // A zero-length interval answers its start.
    t = 0.9;
    ASSERT_EQ(GK_EvBezierClosestPoint(0, 2, 0, 2, seg, 0.4, 0.4, beyond, &t), 0);
    EXPECT_EQ(t, 0.4);
    // A minimum at t0 with the distance rising answers t0.
    const double cubic[] = {0, 0, 1, 1, 2, 1, 3, 0};
    // At t = 0 the curve leaves along (1, 1), and the vector from this target to the curve start
    // is also (1, 1). Their dot product is positive, so distance grows at once and the exact end
    // value is expected.
    const double left[2] = {-1, -1};
    t = 0.5;
    ASSERT_EQ(GK_EvBezierClosestPoint(0, 2, 0, 4, cubic, 0, 1, left, &t), 0);
    EXPECT_EQ(t, 0.0);
    // Methods 1 and 2 agree with each other on a curve with two minima.
    const double wave[] = {0, 0, 1, 4, 2, -4, 3, 4, 4, 0};
    // The wave is symmetric about x = 2 and this point lies on that axis. The two minima mirror
    // each other around t = 0.5 at equal distance, so the check below also requires both methods
    // to settle on the same one.
    const double Q[2] = {2, 3};
    double t1 = 0, t2 = 0;
    ASSERT_EQ(GK_EvBezierClosestPoint(1, 2, 0, 5, wave, 0, 1, Q, &t1), 0);
    GK_BEZIER_TREE* tree = nullptr;
    ASSERT_EQ(GK_NewBezierTree(2, 0, 5, wave, 0, &tree), 0);
    // For method 2 the control point argument carries the tree, while dimension, order and
    // interval are passed as before.
    ASSERT_EQ(GK_EvBezierClosestPoint(2, 2, 0, 5, tree, 0, 1, Q, &t2), 0);
    std::free(tree);
    EXPECT_NEAR(t1, t2, 1e-8);
    // Captures the library's error reports, so it has to exist before the calls that are meant to
    // be refused.
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_EvBezierClosestPoint(0, 2, 0, 2, seg, 1, 0, beside, &t), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_EvBezierClosestPoint(1, 4, 0, 3, wave, 0, 1, Q, &t), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: t0 > t1"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: dim > 3"));
}

TEST(GkClosestPoint, CubicVariant)
{
    const double P0[2] = {0, 0}, P1[2] = {1, 2}, P2[2] = {3, 2}, P3[2] = {4, 0};
    const double M[2] = {1.5, 3};
    double t = 0.5;
    ASSERT_GE(GK_EvCubicBezierClosestPoint(2, P0, P1, P2, P3, 0, 1, M, 0.0, 1e-12, 40, &t), 0);
    const double cv[] = {0, 0, 1, 2, 3, 2, 4, 0};
    // With knots 0, 0, 0, 1, 1, 1 the cubic NURBS has a single span equal to the Bezier curve,
    // which lets the NURBS reference serve here.
    Curve c(2, 0, 4, std::vector<double>(cv, cv + 8), {0, 0, 0, 1, 1, 1});
    EXPECT_NEAR(t, reference_closest(c.n, 0, 1, M), 1e-7);
    double bad = 0.0;
    // This start equals t0 and is refused with -1 instead of being moved inside. The next call has
    // a reversed interval, 0.6 to 0.5, and gets the same code.
    EXPECT_EQ(GK_EvCubicBezierClosestPoint(2, P0, P1, P2, P3, 0, 1, M, 0.0, 1e-12, 40, &bad), -1);
    bad = 0.5;
    EXPECT_EQ(GK_EvCubicBezierClosestPoint(2, P0, P1, P2, P3, 0.6, 0.5, M, 0.0, 1e-12, 40, &bad),
              -1);
    // Stopping early: the stop distance is met at the start.
    double s = 0.5;
    // The target is the first control point, so the distance at t0 is zero and already below the
    // stop distance 1e-3. The answer must be exactly t0, not the start value 0.5.
    EXPECT_EQ(GK_EvCubicBezierClosestPoint(2, P0, P1, P2, P3, 0, 1, P0, 1e-3, 1e-12, 40, &s), 0);
    EXPECT_EQ(s, 0.0);
}

// A cubic Bezier point by its Bernstein sum.
std::vector<double> bernstein_cubic(int dim, const double* const cv[4], double t)
{
    // Summing the basis directly keeps the reference independent of the library's curve
    // evaluators. At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
    const double s = 1.0 - t;
    const double b[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    std::vector<double> p(dim, 0.0);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < dim; ++i) p[i] += b[k] * cv[k][i];
    return p;
}

double cubic_distance(int dim, const double* const cv[4], double t, const double* M)
{
    const auto p = bernstein_cubic(dim, cv, t);
    return GK_Distance(dim, p.data(), M);
}

// The nearest distance on [a, b] by dense sampling and golden refinement.
double reference_cubic_distance(int dim, const double* const cv[4], double a, double b,
                                const double* M)
{
    const int n = 20000;
    double best = a, bd = cubic_distance(dim, cv, a, M);
    for (int i = 1; i <= n; ++i) {
        const double t = a + (b - a) * i / n;
        const double d = cubic_distance(dim, cv, t, M);
        if (d < bd) bd = d, best = t;
    }
    double lo = std::max(a, best - (b - a) / n), hi = std::min(b, best + (b - a) / n);
    const double g = 0.6180339887498949;
    for (int it = 0; it < 100; ++it) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (cubic_distance(dim, cv, x1, M) < cubic_distance(dim, cv, x2, M))
            hi = x2;
        else
            lo = x1;
    }
    // The refined midpoint can come out slightly worse than the best sample, for instance when the
    // minimum is exactly at an end that the bracket only approaches. Taking the smaller value
    // covers both.
    return std::min(bd, cubic_distance(dim, cv, 0.5 * (lo + hi), M));
}

// The search for dimensions up to three runs its own cubic evaluator; a
// zero fourth coordinate sends the same curve through the general one and
// must change nothing, bit for bit.  Both must reach the sampled minimum.
TEST(GkClosestPoint, CubicVariantAgreesWithSamplingInEveryDimension)
{
    // Rows for 2-D curves leave the third coordinate out, and aggregate initialisation sets it to
    // zero. The start must lie inside [t0, t1]. A stop of 0 asks for the true minimum, a positive
    // one for a point within that distance.
    struct CubicCase {
        const char* name;
        int dim;
        double cv[4][3];
        double M[3];
        double t0, t1, start, stop, tol;
    };
    // The cusp curve has zero derivative at t = 0.5, where it stands at (1, 0.75), and the doubled
    // end point gives zero derivative at t = 0. The stop distance row has its target about 0.006
    // from the arch, so 0.01 can be met. The last target is the curve point at t = 0.5, at
    // distance zero.
    const CubicCase table[] = {
        {"arch middle", 2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {1.5, 3}, 0, 1, 0.5, 0, 1e-12},
        {"arch beyond start", 2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {-2, -1}, 0, 1, 0.5, 0, 1e-12},
        {"arch beyond end", 2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {6, -1}, 0, 1, 0.3, 0, 1e-12},
        {"arch sub-interval", 2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {2, 3}, 0.1, 0.4, 0.2, 0, 1e-9},
        {"arch stop distance", 2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {2.05, 1.505}, 0, 1, 0.25, 0.01,
         1e-9},
        {"cusp tip", 2, {{0, 0}, {2, 1}, {0, 1}, {2, 0}}, {1, 0.76}, 0, 1, 0.3, 0, 1e-12},
        {"near cusp", 2, {{0, 0}, {2, 1}, {0, 1}, {2, 0}}, {1.05, 0.9}, 0, 1, 0.45, 0, 1e-12},
        {"cusp flank", 2, {{0, 0}, {2, 1}, {0, 1}, {2, 0}}, {0.2, 0.5}, 0, 0.5, 0.25, 0, 1e-12},
        {"doubled end point", 3, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {0.05, -0.02, 0.01},
         0, 1, 0.5, 0, 1e-12},
        {"straight", 3, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {1, 2, 0}, 0, 1, 0.9, 0,
         1e-12},
        {"space twist", 3, {{0, 0, 0}, {1, 2, -1}, {2, -1, 2}, {3, 1, 0}}, {1.5, 0.5, 0.8}, 0, 1,
         0.5, 0, 1e-12},
        {"space twist end", 3, {{0, 0, 0}, {1, 2, -1}, {2, -1, 2}, {3, 1, 0}}, {3.2, 1.1, -0.1},
         0.2, 1, 0.6, 0, 1e-10},
        {"on the curve", 3, {{0, 0, 0}, {1, 2, -1}, {2, -1, 2}, {3, 1, 0}}, {1.5, 0.5, 0.375},
         0, 1, 0.2, 1e-6, 1e-12},
    };
    // Every table curve starts at the origin; the shifted pass makes sure the
    // end slopes are taken from differences of control points.
    const double shifts[][3] = {{0, 0, 0}, {0.75, -1.25, 2.5}};
    for (const auto& shift : shifts)
    for (CubicCase c : table) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(shift[0]);
        // The row c is a copy, so the table keeps its values for the next shift. Moving the
        // control points and the target together leaves the distances unchanged apart from
        // rounding.
        for (int i = 0; i < c.dim; ++i) {
            for (auto& p : c.cv) p[i] += shift[i];
            c.M[i] += shift[i];
        }
        const double* cv[4] = {c.cv[0], c.cv[1], c.cv[2], c.cv[3]};
        double t = c.start;
        const int rc = GK_EvCubicBezierClosestPoint(c.dim, cv[0], cv[1], cv[2], cv[3], c.t0, c.t1,
                                                    c.M, c.stop, c.tol, 40, &t);
        ASSERT_GE(rc, 0);
        EXPECT_GE(t, c.t0);
        EXPECT_LE(t, c.t1);
        const double d = cubic_distance(c.dim, cv, t, c.M);
        // With a stop distance the search may end before the minimum, so only that distance is
        // required. Otherwise the result must match the sampled minimum. The small slack allows
        // for the two evaluators rounding differently.
        if (c.stop > 0.0)
            EXPECT_LE(d, c.stop * (1 + 1e-9));
        else
            EXPECT_NEAR(d, reference_cubic_distance(c.dim, cv, c.t0, c.t1, c.M), 1e-9);

        // Everything starts at zero and only dim coordinates are copied, so the fourth coordinate,
        // and for 2-D curves the third, adds nothing to a distance.
        double pad[4][4] = {}, M4[4] = {};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < c.dim; ++i) pad[k][i] = c.cv[k][i];
        for (int i = 0; i < c.dim; ++i) M4[i] = c.M[i];
        // Exact agreement is only possible from the same start, because t has already been
        // overwritten by the first search.
        double t4 = c.start;
        EXPECT_EQ(GK_EvCubicBezierClosestPoint(4, pad[0], pad[1], pad[2], pad[3], c.t0, c.t1, M4,
                                               c.stop, c.tol, 40, &t4),
                  rc);
        EXPECT_EQ(t4, t);
        // A plane curve can also be run as a 3-D one with z = 0, and must again give the same
        // return code and the same parameter.
        if (c.dim == 2) {
            double t3 = c.start;
            EXPECT_EQ(GK_EvCubicBezierClosestPoint(3, pad[0], pad[1], pad[2], pad[3], c.t0, c.t1,
                                                   M4, c.stop, c.tol, 40, &t3),
                      rc);
            EXPECT_EQ(t3, t);
        }
    }
}

// Callback for the minimisers, with its minimum value 1 at the t held in context. It fills both
// the value and the derivative and returns 0 for success.
int parabola(void* context, double t, double* f, double* df)
{
    const double c = *static_cast<double*>(context);
    *f = (t - c) * (t - c) + 1.0;
    *df = 2.0 * (t - c);
    return 0;
}

TEST(GkMinimize, BrentAndBracketing)
{
    double c = 0.3, t = -1;
    // The middle value is not below both ends: f(0) = 1.09, f(0.9) = 1.36 and f(1) = 1.49. The
    // minimum at 0.3 must be found even from such a triple.
    EXPECT_EQ(GK_NRdbrent(parabola, &c, 0.0, 0.9, 1.0, 1e-12, 1e-12, 50, &t), 0);
    EXPECT_NEAR(t, 0.3, 1e-9);
    gktest::ReportCapture capture;
    // Three refusals follow, one bad argument apiece: an iteration limit of 1, a tolerance of 1.0,
    // and a null result address.
    EXPECT_EQ(GK_NRdbrent(parabola, &c, 0.0, 0.5, 1.0, 1e-12, 1e-12, 1, &t), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_NRdbrent(parabola, &c, 0.0, 0.5, 1.0, 1.0, 1e-12, 50, &t), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_NRdbrent(parabola, &c, 0.0, 0.5, 1.0, 1e-12, 1e-12, 50, nullptr),
              GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: max_it < 2"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: tol <= 0.0 || tol >= 1.0 || zeps <= 0.0"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !t_addr"));
    // The starting pair is given in descending order, 1 then 0. Since f falls from 1.49 to 1.09
    // towards 0, the result must have lo at 0 and a middle value lower than both ends.
    double lo = 1.0, mid = 0.0, hi = 0.0;
    EXPECT_EQ(GK_BracketMinimum(parabola, &c, 0, &lo, &mid, &hi), 0);
    EXPECT_EQ(lo, 0.0);
    double fl, fm, fh, d;
    parabola(&c, lo, &fl, &d);
    parabola(&c, mid, &fm, &d);
    parabola(&c, hi, &fh, &d);
    EXPECT_LT(fm, fl);
    EXPECT_LT(fm, fh);
    // Two equal starting values give no direction to search in, so the call returns -1 with mid
    // set to the common value.
    lo = hi = 2.0;
    EXPECT_EQ(GK_BracketMinimum(parabola, &c, 0, &lo, &mid, &hi), -1);
    EXPECT_EQ(mid, 2.0);
}

TEST(GkClosestPoint, ClipTreeInterval)
{
    // The expected codes are -1 for intervals that do not meet, 1 for an overlap that counts as a
    // single parameter, and 0 for a real overlap. The query [-1, 1e-10] meets [0, 1] only in a
    // sliver, which is taken as the end 0.
    const struct {
        double a, b, t0, t1;
        int rc;
        double s;
    } cases[] = {
        {0, 1, 2, 3, -1, -1},      {1, 2, 0, 0.5, -1, -1},
        {0, 1, -1, 1e-10, 1, 0.0}, {0, 1, 0.99999999999, 3, 1, 1.0},
        {0, 1, 0.5, 0.5, 1, 0.5},  {0, 2, 0.5, 1.5, 0, 0.5},
        {0, 1, -1, 2, 0, 0.5},
    };
    for (const auto& c : cases) {
        double s0 = -9, s1 = -9, s = -9;
        EXPECT_EQ(GK_ClipTreeInterval(c.a, c.b, c.t0, c.t1, &s0, &s1, &s), c.rc);
        // After a -1 there is no common parameter, so s is not examined for the rows without
        // overlap.
        if (c.rc >= 0) {
            EXPECT_DOUBLE_EQ(s, c.s) << c.a << " " << c.b << " " << c.t0 << " " << c.t1;
        }
    }
}

}  // namespace

namespace {

// Hostile records and intervals: each call must end, with an answer inside
// the interval or a refusal, never by running down the stack.
TEST(GkClosestPoint, NonFiniteIntervalsAndKnotsAreRefused)
{
    const double nan = std::nan(""), inf = INFINITY;
    const double P[3] = {1.5, 0.7, 0.0};
    // Each record breaks the knot vector in one way. In the fourth the knots are finite, but 9e307
    // - (-9e307) = 1.8e308 exceeds the largest double.
    struct {
        const char* what;
        std::vector<double> knots;
    } records[] = {
        {"NaN inner knot", {0, 0, 0, nan, 2, 2, 2}},
        {"infinite end knot", {0, 0, 0, 1, 2, 2, inf}},
        {"knots at -inf", {-inf, -inf, -inf, 1, 2, 2, 2}},
        // Finite and ordered, but the domain's length overflows.
        {"knots at +-9e307", {-9e307, -9e307, -9e307, 0, 9e307, 9e307, 9e307}},
        {"decreasing knots", {0, 0, 0, 2, 1, 3, 3, 3}},
    };
    for (auto& r : records) {
        // Knot count is order + cv_count - 2, so at order 4 there are two fewer control points
        // than knots: 7 knots give 5 points.
        const int cv_count = static_cast<int>(r.knots.size()) - 2;
        std::vector<double> cv;
        // The control points form a finite zigzag, which leaves the knots as the only reason for a
        // refusal.
        for (int i = 0; i < cv_count; ++i) cv.insert(cv.end(), {double(i), double(i % 2)});
        Curve c(2, 0, 4, cv, r.knots);
        for (int method : {0, 1}) {
            gktest::ReportCapture capture;
            double t = 0.5;
            // The interval is huge but finite, so the refusal has to come from the knots and not
            // from the interval check.
            EXPECT_EQ(GK_EvNurbClosestPoint(method, &c.n, -1e300, 1e300, P, &t), GK_ILLEGAL_INPUT)
                << r.what << " method " << method;
            // The expected text spells out the library's whole condition, so rewording that check
            // means changing it here as well.
            EXPECT_TRUE(capture.saw(
                "ILLEGAL INPUT: !pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||"
                "pNurb->is_rat>1 ||pNurb->order<2||pNurb->cv_count<pNurb->order"
                "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)"))
                << r.what;
        }
    }

    Curve good(2, 0, 4, {0, 0, 1, 1, 2, -1, 3, 0}, {0, 0, 0, 1, 1, 1});
    const double cubic[8] = {0, 0, 1, 1, 2, -1, 3, 0};
    const double intervals[][2] = {{nan, 1}, {0, nan}, {nan, nan}, {-inf, 1}, {0, inf}};
    for (auto& iv : intervals)
        for (int method : {0, 1}) {
            gktest::ReportCapture capture;
            double t = 0.5;
            EXPECT_EQ(GK_EvNurbClosestPoint(method, &good.n, iv[0], iv[1], P, &t), GK_ILLEGAL_INPUT)
                << iv[0] << " " << iv[1] << " method " << method;
            // The start is set again so that the Bezier call does not depend on what the refused
            // NURBS call left in t.
            t = 0.5;
            EXPECT_EQ(GK_EvBezierClosestPoint(method, 2, 0, 4, cubic, iv[0], iv[1], P, &t),
                      GK_ILLEGAL_INPUT)
                << iv[0] << " " << iv[1] << " method " << method;
            EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !isfinite(t0) || !isfinite(t1)"));
        }
    for (double bad : {nan, (double)INFINITY}) {
        const double Q[3] = {bad, 0.5, 0.0};
        for (int method : {0, 1}) {
            gktest::ReportCapture capture;
            double t = 0.5;
            EXPECT_EQ(GK_EvNurbClosestPoint(method, &good.n, 0, 1, Q, &t), GK_ILLEGAL_INPUT);
            EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !isfinite(pPoint[i])"));
            EXPECT_EQ(GK_EvBezierClosestPoint(method, 2, 0, 4, cubic, 0, 1, Q, &t),
                      GK_ILLEGAL_INPUT);
            EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !isfinite(P[i])"));
        }
    }
    // A NaN start value is no interval: the search starts in the middle.
    double t = nan;
    ASSERT_EQ(GK_EvNurbClosestPoint(0, &good.n, 0, 1, P, &t), 0);
    EXPECT_TRUE(t >= 0.0 && t <= 1.0) << t;
}

// A span whose distance cannot be minimised (a NaN control point) makes every
// local descent fail; the tree searches it falls back on must still end.
TEST(GkClosestPoint, DescentThatNeverSettlesEnds)
{
    const double nan = std::nan("");
    const double P[2] = {1.5, 0.7};
    // In the third span the control points are finite, but differences such as 1e308 - (-1e308)
    // overflow to infinity.
    const double spans[][8] = {
        {0, 0, 1, nan, 2, -1, 3, 0},
        {nan, nan, nan, nan, nan, nan, nan, nan},
        {0, 0, 1e308, -1e308, -1e308, 1e308, 3, 0},
    };
    // Weights from 5e-324 to 1e308: the descent gives way to trees of trees
    // (235 deep when nothing bounds them).
    const double wild[] = {1, 2, 3, 2, 1e-300, 5e-324, 1e300, 1, 1e308};
    const double O[2] = {0.0, 0.3};
    for (int method : {0, 1}) {
        double t = 0.3;
        const int rc = GK_EvBezierClosestPoint(method, 2, 1, 3, wild, 0, 1, O, &t);
        // What matters is that the call returns, so success and both failure codes are accepted.
        // The spans below allow only 0 or -1, and t is checked just on success, when it must lie
        // in the interval.
        EXPECT_TRUE(rc == 0 || rc == -1 || rc == GK_FAILURE) << rc;
    }
    for (auto& cv : spans)
        for (int method : {0, 1}) {
            double t = 0.25;
            const int rc = GK_EvBezierClosestPoint(method, 2, 0, 4, cv, 0, 1, P, &t);
            EXPECT_TRUE(rc == 0 || rc == -1) << rc;
            if (rc == 0) {
                EXPECT_TRUE(t >= 0.0 && t <= 1.0) << t;
            }
        }
}

TEST(GkClosestPoint, TenThousandQueriesOnAKeptTreeMatchDenseSampling)
{
    // A 1000-CV cubic wound like a spring with uneven knots; the tree is
    // built once and kept.  Every answer must be at least as near as the
    // nearest of 16 samples a span refined by golden sections.
    const int count = 1000, order = 4, spans = count - order + 1;
    std::vector<double> knots;
    // Two extra zeros plus the first knot of the loop make three equal knots, order - 1, which
    // clamps the curve to its first control point. With 998 knots from the loop and two repeats of
    // the last, the total is 1002 = 1000 + 4 - 2.
    for (int i = 0; i < order - 2; ++i) knots.push_back(0.0);
    double x = 0.0;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(x);
        x += 0.6 + 0.5 * std::fabs(std::sin(2.3 * i));
    }
    for (int i = 0; i < order - 2; ++i) knots.push_back(knots.back());
    std::vector<double> cv;
    // The radius swings between 1 and 3, and a turn takes about 14 control points while rising
    // only about 0.28. Neighbouring coils are therefore close, and a query can have many local
    // minima.
    for (int i = 0; i < count; ++i) {
        cv.push_back(std::cos(0.45 * i) * (2 + std::sin(0.013 * i)));
        cv.push_back(std::sin(0.45 * i) * (2 + std::sin(0.013 * i)));
        cv.push_back(0.02 * i);
    }
    Curve c(3, 0, order, cv, knots);
    GK_NURB_TREE* tree = nullptr;
    ASSERT_EQ(GK_NewNurbTree(&c.n, &tree), 0);
    const double a = c.t0(), b = c.t1();
    const int per_span = 16, samples = spans * per_span + 1;
    std::vector<double> st(samples), sp(3 * static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        // The last sample, 997 * 16, would index a span past the end. The clamp puts it in span
        // 996 with local step 16, which is exactly the final knot.
        const int s = std::min(i / per_span, spans - 1);
        // Span s runs from knot s + 2 to knot s + 3 at order 4, because the clamped start repeats
        // its knot.
        const double k0 = knots[s + order - 2], k1 = knots[s + order - 1];
        st[i] = k0 + (k1 - k0) * (i - s * per_span) / per_span;
        GK_EvNurbPoint(&c.n, 0, st[i], &sp[3 * static_cast<size_t>(i)]);
    }
    // Squared distances are enough to choose the nearest sample, so the square root is taken only
    // in the result. The refinement then works between the two neighbouring samples.
    auto reference = [&](const double* q) {
        int best = 0;
        double bd = HUGE_VAL;
        for (int i = 0; i < samples; ++i) {
            const double* P = &sp[3 * static_cast<size_t>(i)];
            const double d = (P[0] - q[0]) * (P[0] - q[0]) + (P[1] - q[1]) * (P[1] - q[1]) +
                             (P[2] - q[2]) * (P[2] - q[2]);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        double lo = st[std::max(best - 1, 0)], hi = st[std::min(best + 1, samples - 1)];
        const double g = 0.6180339887498949;
        // A bracket of two sample steps is at most about 0.14 wide, and 60 passes cut it to around
        // 4e-14.
        for (int k = 0; k < 60; ++k) {
            const double u1 = hi - g * (hi - lo), u2 = lo + g * (hi - lo);
            if (distance_at(c.n, u1, q) < distance_at(c.n, u2, q))
                hi = u2;
            else
                lo = u1;
        }
        return std::min(std::sqrt(bd), distance_at(c.n, 0.5 * (lo + hi), q));
    };
    std::mt19937 rng(16);
    // The ranges reach past the curve, whose radius stays within 3 and height within 0 to 19.98,
    // so queries fall inside the coil, around it and beyond its ends.
    std::uniform_real_distribution<double> ux(-3.5, 3.5), uz(-1.0, 21.0);
    int wrong = 0, wrong_rebuilt = 0;
    for (int q = 0; q < 10000; ++q) {
        const double p[3] = {ux(rng), ux(rng), uz(rng)};
        const double ref = reference(p);
        // The allowance has an absolute part for queries near the curve and grows with distance
        // for those far from it.
        const double slack = 1e-9 * (1 + ref);
        double t = 0.0;
        ASSERT_EQ(GK_EvNurbClosestPoint(2, tree, a, b, p, &t), 0);
        // Misses are counted and not reported singly, so one run shows how many of the 10000
        // answers were too far.
        if (distance_at(c.n, t, p) > ref + slack) ++wrong;
        // Method 1 works from the bare curve without the kept tree, and is tried on every
        // hundredth query, 100 in total.
        if (q % 100 == 0) {
            ASSERT_EQ(GK_EvNurbClosestPoint(1, &c.n, a, b, p, &t), 0);
            if (distance_at(c.n, t, p) > ref + slack) ++wrong_rebuilt;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrong_rebuilt, 0);
    GK_FreeNurbTree(&tree);
}

}  // namespace

}  // namespace gk_closest_test

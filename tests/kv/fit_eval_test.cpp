// Cubic fits of evaluated curves: the fitted splines against the true
// curves sampled densely (distances by an independent polyline search on
// de Boor points), joints, knots and codes; and the cubic Bezier tools.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/fit/kv_fit_eval.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"

namespace fit_eval_test {

namespace {

constexpr double kPi = 3.141592653589793;
using Vec = std::vector<double>;

// Point and unit tangent of a test curve at t.
using CurveFn = std::function<void(double t, double* P, double* T)>;

// Scales v in place to length 1. The vector must not be zero: nothing guards the division, and a
// zero length would turn the components into NaN.
void unit(double* v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s += v[i] * v[i];
    s = std::sqrt(s);
    for (int i = 0; i < n; ++i) v[i] /= s;
}

// Projects X onto the line through A and B and clamps the foot to the segment. With A = (0, 0), B
// = (2, 0), X = (3, 1): t = 6 / 4 is clamped to 1, so the distance is measured to B and is
// sqrt(2). A zero-length segment falls back to t = 0, the distance to A.
double seg_dist(const double* X, const double* A, const double* B, int n)
{
    double ab2 = 0, t = 0;
    for (int i = 0; i < n; ++i) ab2 += (B[i] - A[i]) * (B[i] - A[i]), t += (X[i] - A[i]) * (B[i] - A[i]);
    t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
    double d = 0;
    for (int i = 0; i < n; ++i) {
        const double r = X[i] - (A[i] + t * (B[i] - A[i]));
        d += r * r;
    }
    return std::sqrt(d);
}

// Dense polyline of the spline from the test's own de Boor evaluation.
std::vector<Vec> polyline(KV_SPLINE* bs, int samples)
{
    // The samples are evenly spaced in the parameter over the whole knot range and include both
    // ends, so 2500 samples give 2501 vertices.
    const Vec kn = kvtest::knots_of(bs);
    const double a = kn.front(), b = kn.back();
    std::vector<Vec> out;
    for (int i = 0; i <= samples; ++i) out.push_back(kvtest::eval(bs, a + (b - a) * i / samples));
    return out;
}

// Nearest vertex among every 16th, then the segments around it.
double dist_to(const std::vector<Vec>& poly, const double* X, int n)
{
    // Needs a polyline of at least two vertices: poly.size() - 1 would wrap on an empty one, and a
    // single vertex has no segment to measure. The coarse pass may pick a poor vertex where the
    // curve comes near itself, but that can just make the result too large, so it cannot hide a
    // deviation from the polyline.
    size_t near = 0;
    double d2 = 1e300;
    for (size_t i = 0; i < poly.size(); i += 16) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += (poly[i][k] - X[k]) * (poly[i][k] - X[k]);
        if (s < d2) d2 = s, near = i;
    }
    double best = 1e300;
    // The window reaches three coarse steps to either side. It also picks up the tail the coarse
    // pass skips: of 2501 vertices the last one tried is 2496, and hi is then cut to 2500.
    const size_t lo = near > 48 ? near - 48 : 0, hi = std::min(poly.size() - 1, near + 48);
    for (size_t i = lo; i < hi; ++i)
        best = std::min(best, seg_dist(X, poly[i].data(), poly[i + 1].data(), n));
    return best;
}

// A curve f to be fitted from t0 to t1, which may run downwards. f writes dim coordinates to each
// of its outputs, and its tangent must have unit length and point in the direction of travel from
// t0 to t1.
struct CASE {
    const char* name;
    CurveFn f;
    double t0, t1;
    int dim;
};

// The data pointer handed through the fitter to eval_cb and test_cb. It holds a bare pointer to
// the case, which must outlive the fit.
struct FitData {
    const CASE* c;
    double tol;
    int calls = 0;
};

// Answers the fitter's request for a new point by evaluating the true curve at the proposed
// parameter tm[0]. It keeps that parameter as it is and ignores the neighbouring points. Returning
// 0 means success; a negative value is the failure tried in DepthLimitAcceptsTheFailedSegment.
int eval_cb(int, int, void* data, int, const int*, const KV_FIT_PT*, const KV_FIT_PT*, double* tm,
            double* Pm, double* Dm)
{
    auto* d = static_cast<FitData*>(data);
    ++d->calls;
    d->c->f(tm[0], Pm, Dm);
    return 0;
}

// Nonzero rejects the span. Rejecting at half the tolerance leaves room for the deviation between
// the fitter's samples, as the dense check afterwards allows the full tolerance. It reads just
// dims[0], so it suits fits of a single part; x3_test handles several.
int test_cb(int, int, void* data, int, const int* dims, const double* X, const double* S)
{
    auto* d = static_cast<FitData*>(data);
    double s = 0;
    for (int i = 0; i < dims[0]; ++i) s += (X[i] - S[i]) * (X[i] - S[i]);
    return std::sqrt(s) > 0.5 * d->tol;
}

// Runs a single-part fit of c from its start, middle and end points. The KV_FIT_PT records point
// into local arrays three wide, so c.dim must be at most 3; ManyCoordinatesAndClosedSpan builds
// its own arrays for that reason. The caller frees the spline left in out.
int fit(const CASE& c, double tol, int max_depth, KV_SPLINE** out, FitData* fd)
{
    // The middle is taken in the parameter, which also works for a range running down: 2 to 0
    // gives 1.
    double t[3] = {c.t0, 0.5 * (c.t0 + c.t1), c.t1};
    double P[3][3], T[3][3];
    for (int i = 0; i < 3; ++i) c.f(t[i], P[i], T[i]);
    KV_FIT_PT s{&t[0], P[0], T[0]}, m{&t[1], P[1], T[1]}, e{&t[2], P[2], T[2]};
    fd->c = &c;
    fd->tol = tol;
    const int dims[1] = {c.dim};
    return kv_fit_crv_evaluator(test_cb, eval_cb, fd, 1, dims, nullptr, nullptr, &s, &m, &e,
                                max_depth, 0, out);
}

// Other tests pick entries by index, the line as kCases[0] and the circle arc as kCases[1], so
// those two must keep their places.
const CASE kCases[] = {
    {"line",
     [](double t, double* P, double* T) {
         P[0] = 1 + 2 * t, P[1] = -t, P[2] = 0.5 * t;
         T[0] = 2, T[1] = -1, T[2] = 0.5;
         unit(T, 3);
     },
     0.0, 3.0, 3},
    {"circle arc",
     [](double t, double* P, double* T) {
         P[0] = 2 * std::cos(t), P[1] = 2 * std::sin(t), P[2] = 1;
         // Already of unit length, since the radius is left out of the derivative.
         T[0] = -std::sin(t), T[1] = std::cos(t), T[2] = 0;
     },
     0.2, 2.9, 3},
    {"ellipse arc 2-D",
     [](double t, double* P, double* T) {
         P[0] = 3 * std::cos(t), P[1] = std::sin(t);
         // A 2-D case: the third coordinate is left unset, so just two components may be
         // normalised or compared.
         T[0] = -3 * std::sin(t), T[1] = std::cos(t);
         unit(T, 2);
     },
     -1.0, 2.0, 2},
    {"helix",
     [](double t, double* P, double* T) {
         P[0] = std::cos(t), P[1] = std::sin(t), P[2] = 0.3 * t;
         T[0] = -std::sin(t), T[1] = std::cos(t), T[2] = 0.3;
         unit(T, 3);
     },
     0.0, 5.0, 3},
    {"reversed range",
     [](double t, double* P, double* T) {
         // Runs from t0 = 2 down to 0: the tangent follows the fit.
         P[0] = t, P[1] = t * t, P[2] = 0;
         T[0] = -1, T[1] = -2 * t, T[2] = 0;
         unit(T, 3);
     },
     2.0, 0.0, 3},
};

TEST(FitCrvEvaluator, StaysWithinToleranceOfTheCurve)
{
    kv_init();
    for (const CASE& c : kCases) {
        for (double tol : {1e-2, 1e-3, 1e-4}) {
            SCOPED_TRACE(std::string(c.name) + " tol " + std::to_string(tol));
            KV_SPLINE* bs = nullptr;
            FitData fd;
            const int r = fit(c, tol, 12, &bs, &fd);
            // By the sample-number-plus-1 rule of the depth limit test, code 1 reports a miss at
            // sample 0, a span's middle. It is let through here because the dense comparison below
            // judges the result.
            ASSERT_EQ(r == 0 || r == 1, true) << r;
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(kvtest::node_list_problems(bs), "");
            EXPECT_EQ(bs->m, 3);
            EXPECT_EQ(bs->dim, c.dim);
            const std::vector<Vec> poly = polyline(bs, 2500);
            double worst = 0;
            // Measures from 1001 points of the true curve to the spline by distance alone, so a
            // difference in parametrisation does not count as an error.
            for (int i = 0; i <= 1000; ++i) {
                double P[3], T[3];
                c.f(c.t0 + (c.t1 - c.t0) * i / 1000, P, T);
                worst = std::max(worst, dist_to(poly, P, c.dim));
            }
            EXPECT_LE(worst, tol);
            // The domain is the caller's parameter range.
            const Vec kn = kvtest::knots_of(bs);
            // The reversed case is left out: its t0 of 2 is above its t1 of 0, so ascending knots
            // could not match them in this order.
            if (c.t1 > c.t0) {
                EXPECT_NEAR(kn.front(), c.t0, 1e-12);
                EXPECT_NEAR(kn.back(), c.t1, 1e-9);
            }
            // Interior knots are double and the joints tangent-continuous.
            const std::vector<int> runs = kvtest::runs_of(bs);
            // Writing i + 1 < size() skips the first and last runs, which belong to the ends,
            // without wrapping when there are no runs.
            for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 2);
            double prev = kn.front();
            for (double x : kn) {
                // Visits each distinct interior knot once. Repeats are recognised by exact
                // equality, so the copies of a double knot must hold the same value.
                if (x == prev || x == kn.back()) continue;
                prev = x;
                // The first derivatives from the left and from the right are scaled to unit length
                // before they are compared, because the speed may jump at a joint while the
                // direction may not. A dot product above 1 - 1e-9 allows an angle of about 4.5e-5
                // radians.
                const auto L = kvtest::sum_derivs(bs, x, -1, 1);
                const auto R = kvtest::sum_derivs(bs, x, 1, 1);
                Vec a = L[1], b = R[1];
                unit(a.data(), c.dim);
                unit(b.data(), c.dim);
                double dp = 0;
                for (int k = 0; k < c.dim; ++k) dp += a[k] * b[k];
                EXPECT_GT(dp, 1 - 1e-9) << "joint at " << x;
            }
            kv_bs_free(&bs);
            // The count must be back at 0 after each fit, also after fits that split many times.
            EXPECT_EQ(kv_fit_accum_count(), 0);
        }
    }
}

TEST(FitCrvEvaluator, LineIsOneSegmentWithHandlesAtThirds)
{
    kv_init();
    KV_SPLINE* bs = nullptr;
    FitData fd;
    ASSERT_EQ(fit(kCases[0], 1e-6, 10, &bs, &fd), 0);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n, 1);
    const Vec p = kvtest::points_of(bs);
    ASSERT_EQ(p.size(), 12u);
    // The case's ends at t = 0 and t = 3: (1 + 2 * 3, -3, 0.5 * 3) = (7, -3, 1.5). Four evenly
    // spaced control points are then expected, the second at (3, -1, 0.5), and 4 * 3 coordinates
    // make the 12 values above.
    const double A[3] = {1, 0, 0}, B[3] = {7, -3, 1.5};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[3 * i + k], A[k] + (B[k] - A[k]) * i / 3.0, 1e-12);
    kv_bs_free(&bs);
}

TEST(FitCrvEvaluator, DepthLimitAcceptsTheFailedSegment)
{
    kv_init();
    // A half circle: the segment meets its middle (sample 0) but misses
    // sample 1 far beyond 1e-4; with max depth 0 (or below) it is kept and
    // the code is that sample's number plus 1.
    const CASE& c = kCases[1];
    // Why the middle is met: the chord is 4 and the end tangents stand square to it, so the
    // handles are 2 * 4 / 3 = 8/3 long and the cubic's middle height is 3/4 * 8/3 = 2, the radius.
    // At Bezier parameter 1/4 the point is (1.375, 1.5) from the axis, a radius of about 2.035,
    // far outside what test_cb accepts.
    const CASE half{"half", c.f, 0.0, kPi, 3};
    for (int depth : {0, -2}) {
        KV_SPLINE* bs = nullptr;
        FitData fd;
        EXPECT_EQ(fit(half, 1e-4, depth, &bs, &fd), 2);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->n, 1);
        kv_bs_free(&bs);
    }
    // A failing evaluator: code 10, the segment kept.
    KV_SPLINE* bs = nullptr;
    // Both end tangents lie along the chord, so no handle length lifts the cubic to the middle
    // point's y = 0.5. The first span therefore cannot pass test_cb, and the fitter has to ask the
    // evaluator for a point.
    double t[3] = {0, 1, 2}, P[3][3] = {{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}};
    double T[3][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    KV_FIT_PT s{&t[0], P[0], T[0]}, m{&t[1], P[1], T[1]}, e{&t[2], P[2], T[2]};
    const int dims[1] = {3};
    auto fails = [](int, int, void*, int, const int*, const KV_FIT_PT*, const KV_FIT_PT*, double*,
                    double*, double*) { return -1; };
    FitData fd{&half, 1e-4};
    EXPECT_EQ(kv_fit_crv_evaluator(test_cb, fails, &fd, 1, dims, nullptr, nullptr, &s, &m, &e, 5,
                                   0, &bs),
              10);
    ASSERT_NE(bs, nullptr);
    kv_bs_free(&bs);
}

TEST(FitCrvEvaluator, BadArgumentsGiveMinusOne)
{
    kv_init();
    // The first call has a part with 0 coordinates and must leave out[0] null although the first
    // part is valid. The second call has no test callback.
    KV_SPLINE* out[2] = {nullptr, nullptr};
    const int dims[2] = {3, 0};
    double t = 0, P[3] = {0, 0, 0};
    // One record serves as start, middle and end, and the data pointer is null. The arguments must
    // be refused before any callback runs, as eval_cb and test_cb would dereference that null.
    KV_FIT_PT s{&t, P, P};
    EXPECT_EQ(kv_fit_crv_evaluator(test_cb, eval_cb, nullptr, 2, dims, nullptr, nullptr, &s, &s,
                                   &s, 3, 0, out),
              -1);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(kv_fit_crv_evaluator(nullptr, eval_cb, nullptr, 1, dims, nullptr, nullptr, &s, &s,
                                   &s, 3, 0, out),
              -1);
}

// A helix on the cylinder of radius 2 (A: angle and height) seen from
// above (B: the plane's x and y).
void helix_x3(double t, double* P, double* D)
{
    // Packs three parts into one row of 7: the space point at 0, A's angle and height at 3, and
    // B's x and y at 5. Each part's tangent is normalised by itself, since the parts move at
    // different speeds; one common scale would leave them without unit length.
    P[0] = 2 * std::cos(t), P[1] = 2 * std::sin(t), P[2] = 0.5 * t;
    P[3] = t, P[4] = 0.5 * t;
    P[5] = 2 * std::cos(t), P[6] = 2 * std::sin(t);
    D[0] = -2 * std::sin(t), D[1] = 2 * std::cos(t), D[2] = 0.5;
    D[3] = 1, D[4] = 0.5;
    D[5] = -2 * std::sin(t), D[6] = 2 * std::cos(t);
    unit(D, 3);
    unit(D + 3, 2);
    unit(D + 5, 2);
}

int x3_eval(int, int, void*, int, const int*, const KV_FIT_PT*, const KV_FIT_PT*, double* tm,
            double* Pm, double* Dm)
{
    helix_x3(tm[0], Pm, Dm);
    // There is one parameter per part. All three parts share the helix angle, so the proposed
    // value is copied to the other two slots.
    tm[1] = tm[2] = tm[0];
    return 0;
}

int x3_test(int, int, void* data, int, const int*, const double* X, const double* S)
{
    const double tol = *static_cast<double*>(data);
    // Running sums of the part sizes 3, 2 and 2, so they must agree with the dims passed to the
    // fitter. The parts are judged one at a time, and the first one beyond tol rejects the span.
    const int off[4] = {0, 3, 5, 7};
    for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int i = off[j]; i < off[j + 1]; ++i) s += (X[i] - S[i]) * (X[i] - S[i]);
        if (std::sqrt(s) > tol) return 1;
    }
    return 0;
}

// Length of the control polygon: the sum of distances between successive control points, taken
// from a flat array of dim values per point. It starts at the second point, so a single point
// gives 0.
double poly_len(KV_SPLINE* bs)
{
    const Vec p = kvtest::points_of(bs);
    const int d = bs->dim;
    double L = 0;
    for (size_t i = d; i < p.size(); i += d) {
        double s = 0;
        for (int k = 0; k < d; ++k) s += (p[i + k] - p[i - d + k]) * (p[i + k] - p[i - d + k]);
        L += std::sqrt(s);
    }
    return L;
}

TEST(FitCrvEvaluator, IntersectionModeSharesSpansAndPolygonLength)
{
    kv_init();
    // One row per fit point and one column per part; the three columns start out equal, as in
    // x3_eval.
    double t[3][3] = {{0, 0, 0}, {2, 2, 2}, {4, 4, 4}};
    double P[3][7], D[3][7];
    for (int i = 0; i < 3; ++i) helix_x3(t[i][0], P[i], D[i]);
    KV_FIT_PT s{t[0], P[0], D[0]}, m{t[1], P[1], D[1]}, e{t[2], P[2], D[2]};
    const int dims[3] = {3, 2, 2};
    double tol = 1e-3;
    KV_SPLINE* out[3] = {nullptr, nullptr, nullptr};
    // The argument that is 0 in the other fits is -3 here. With it the knots no longer follow the
    // angle 0 to 4: all three splines must run from 0 to L, the polygon length of the space curve.
    const int r = kv_fit_crv_evaluator(x3_test, x3_eval, &tol, 3, dims, nullptr, nullptr, &s, &m,
                                       &e, 12, -3, out);
    EXPECT_TRUE(r == 0 || r == 1) << r;
    for (int j = 0; j < 3; ++j) ASSERT_NE(out[j], nullptr);
    EXPECT_GT(out[0]->n, 1);
    // Taken from the 3-D part and then used for the 2-D parts too, as all three share one
    // parameter range.
    const double L = poly_len(out[0]);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(out[j]->n, out[0]->n);
        EXPECT_EQ(out[j]->dim, dims[j]);
        EXPECT_EQ(kvtest::node_list_problems(out[j]), "");
        const Vec kn = kvtest::knots_of(out[j]);
        EXPECT_EQ(kn.front(), 0.0);
        EXPECT_NEAR(kn.back(), L, 1e-9 * L);
    }
    // Each part near its own curve.
    const int off[3] = {0, 3, 5};
    for (int j = 0; j < 3; ++j) {
        const std::vector<Vec> poly = polyline(out[j], 2500);
        double worst = 0;
        for (int i = 0; i <= 400; ++i) {
            double Q[7], T[7];
            // The angle runs over 0 to 4 while the spline runs over 0 to L, so the two cannot be
            // compared at equal parameters and the nearest distance is used instead.
            helix_x3(4.0 * i / 400, Q, T);
            worst = std::max(worst, dist_to(poly, Q + off[j], dims[j]));
        }
        // Looser than x3_test, which accepts up to tol at the fitter's own samples; between them
        // the deviation may be larger.
        EXPECT_LE(worst, 3 * tol) << j;
    }
    for (auto& o : out) kv_bs_free(&o);
}

TEST(FitCrvEvaluator, BoundsShortenHandles)
{
    kv_init();
    // An arc whose handles rise to y = 4/3: the upper bound 0.9 shortens
    // both to it.
    double t[3] = {0, 1, 2};
    double P[3][2] = {{0, 0}, {1, 1}, {2, 0}};
    double T[3][2] = {{0, 1}, {1, 0}, {0, -1}};
    KV_FIT_PT s{&t[0], P[0], T[0]}, m{&t[1], P[1], T[1]}, e{&t[2], P[2], T[2]};
    const int dims[1] = {2};
    // The chord is 2 and the tangents stand square to it, so the handles are 2 * 2 / 3 = 4/3 long.
    // Reaching 0.9 takes a factor of 0.675. The bound of 10 on x has no effect.
    const double hi[2] = {10, 0.9};
    KV_SPLINE* bs = nullptr;
    // Accepting every sample, together with max depth 0, keeps the single span, so its control
    // points show the effect of the bounds alone.
    auto accept = [](int, int, void*, int, const int*, const double*, const double*) { return 0; };
    auto never = [](int, int, void*, int, const int*, const KV_FIT_PT*, const KV_FIT_PT*, double*,
                    double*, double*) { return 0; };
    EXPECT_EQ(kv_fit_crv_evaluator(accept, never, nullptr, 1, dims, nullptr, hi, &s, &m, &e, 0, 0,
                                   &bs),
              0);
    ASSERT_NE(bs, nullptr);
    const Vec p = kvtest::points_of(bs);
    // Points are stored as x, y pairs, so p[3] and p[5] are the heights of the two inner control
    // points.
    EXPECT_NEAR(p[3], 0.9, 1e-12);
    EXPECT_NEAR(p[5], 0.9, 1e-12);
    kv_bs_free(&bs);
    // A bound that needs a factor of 1/16 or less leaves the handles.
    const double low[2] = {10, 0.08};
    EXPECT_EQ(kv_fit_crv_evaluator(accept, never, nullptr, 1, dims, nullptr, low, &s, &m, &e, 0,
                                   0, &bs),
              0);
    ASSERT_NE(bs, nullptr);
    const Vec q = kvtest::points_of(bs);
    EXPECT_NEAR(q[3], 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(q[5], 4.0 / 3.0, 1e-12);
    kv_bs_free(&bs);
}

TEST(FitCrvEvaluator, ManyCoordinatesAndClosedSpan)
{
    kv_init();
    // 17 coordinates: the work of a span goes to the heap.
    static const CASE wide{"wide",
                           [](double t, double* P, double* T) {
                               // Fills all coordinates as straight lines first, then replaces the
                               // first two by a circle. The tangent must be normalised over all 17
                               // coordinates after that.
                               for (int i = 0; i < 17; ++i) P[i] = 0.1 * i * t, T[i] = 0.1 * i;
                               P[0] = std::cos(t), P[1] = std::sin(t);
                               T[0] = -std::sin(t), T[1] = std::cos(t);
                               unit(T, 17);
                           },
                           0.0, 1.5, 17};
    double t[3] = {0, 0.75, 1.5}, P[3][17], T[3][17];
    for (int i = 0; i < 3; ++i) wide.f(t[i], P[i], T[i]);
    KV_FIT_PT s{&t[0], P[0], T[0]}, m{&t[1], P[1], T[1]}, e{&t[2], P[2], T[2]};
    const int dims[1] = {17};
    FitData fd{&wide, 1e-3};
    KV_SPLINE* bs = nullptr;
    const int r = kv_fit_crv_evaluator(test_cb, eval_cb, &fd, 1, dims, nullptr, nullptr, &s, &m,
                                       &e, 8, 0, &bs);
    EXPECT_TRUE(r == 0 || r == 1) << r;
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->dim, 17);
    kv_bs_free(&bs);
    // A whole circle as one span: no handles at depth 0, so max depth 0
    // becomes 1 and the span is halved once; both halves kept.
    const CASE& c = kCases[1];
    double u[3] = {0, kPi, 2 * kPi}, Q[3][3], D[3][3];
    for (int i = 0; i < 3; ++i) c.f(u[i], Q[i], D[i]);
    // sin(2 * kPi) is not exactly 0 in floating point, so the start is copied over the end to make
    // the two coincide exactly.
    for (int k = 0; k < 3; ++k) Q[2][k] = Q[0][k], D[2][k] = D[0][k];
    KV_FIT_PT a{&u[0], Q[0], D[0]}, b{&u[1], Q[1], D[1]}, z{&u[2], Q[2], D[2]};
    const int d3[1] = {3};
    FitData fc{&c, 1e-3};
    EXPECT_NE(kv_fit_crv_evaluator(test_cb, eval_cb, &fc, 1, d3, nullptr, nullptr, &a, &b, &z, 0,
                                   0, &bs),
              -1);
    ASSERT_NE(bs, nullptr);
    // Here n is the number of control points less the degree: two cubic segments joined at a
    // double knot have 6 points, giving 3, where a single segment has 4 and gives 1.
    EXPECT_EQ(bs->n, 3);
    EXPECT_EQ(bs->form, 1);
    kv_bs_free(&bs);
}

TEST(FitCrvEvaluator, KnotsOfChainedSegments)
{
    // Spans 1, 1 * 2 / 2, 1 * 3 / 4 scaled to a total of 11; a zero tail
    // gives a zero span.
    const double lead[3] = {1, 2, 3}, tail[3] = {2, 4, 1};
    double kn[4];
    kv_fit_c1_knots(3, lead, tail, 1.0, 11.0, kn);
    const double f = 11.0 / 2.75;
    EXPECT_EQ(kn[0], 0.0);
    EXPECT_NEAR(kn[1], f, 1e-14);
    EXPECT_NEAR(kn[2], 2 * f, 1e-14);
    EXPECT_NEAR(kn[3], 11.0, 1e-14);
    const double tail0[3] = {0, 4, 1};
    kv_fit_c1_knots(3, lead, tail0, 1.0, 5.0, kn);
    // A tolerance of 0 asks for exact equality: the two knots must coincide, not merely lie close.
    EXPECT_NEAR(kn[2], kn[1], 0.0);
    EXPECT_NEAR(kn[3], 5.0, 1e-14);
}

TEST(CubicBezierTools, SubdivAndHandles)
{
    kv_init();
    const double P0[2] = {0, 0}, P1[2] = {1, 2}, P2[2] = {3, 2}, P3[2] = {4, 0};
    // Exact shortcuts and de Casteljau against the Bernstein sum.
    for (double a : {0.0, 0.5, 1.0, 0.3, 0.77}) {
        double P[2], D[2];
        kv_cubic_subdiv(2, P0, P1, P2, P3, a, P, D);
        const double s = 1 - a;
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(P[i], s * s * s * P0[i] + 3 * s * s * a * P1[i] + 3 * s * a * a * P2[i] + a * a * a * P3[i], 1e-14);
            // D is the full derivative with its factor of 3, not just the difference of the last
            // two de Casteljau points.
            EXPECT_NEAR(D[i], 3 * (s * s * (P1[i] - P0[i]) + 2 * s * a * (P2[i] - P1[i]) + a * a * (P3[i] - P2[i])), 1e-13);
        }
    }
    // Coincident ends: 1 and all four points equal; n <= 0: -1.
    double A[2], B[2];
    const double T[2] = {1, 0};
    EXPECT_EQ(kv_set_cub_bez_2pt_tan(2, P0, T, P0, T, A, B), 1);
    EXPECT_EQ(A[0], 0.0);
    EXPECT_EQ(B[1], 0.0);
    EXPECT_EQ(kv_set_cub_bez_2pt_tan(0, P0, T, P3, T, A, B), -1);
    // Handle lengths: d / 3 along the chord, d (2 - c^2) / 3 at 45 degrees,
    // 2 d / 3 against it.
    const double C[2] = {3, 0}, U45[2] = {std::sqrt(0.5), std::sqrt(0.5)}, Back[2] = {-1, 0};
    // All three follow d (2 - c^2) / 3 or its limit with d = 3: c = 1 gives 1 and c^2 = 0.5 gives
    // 1.5. For a tangent pointing back c^2 would be 1 again, yet the length must be 2, so the sign
    // of c matters.
    EXPECT_NEAR(kv_bez_handle_len(2, T, C, 3), 1.0, 1e-15);
    EXPECT_NEAR(kv_bez_handle_len(2, U45, C, 3), 1.5, 1e-15);
    EXPECT_NEAR(kv_bez_handle_len(2, Back, C, 3), 2.0, 1e-15);
    // The codes differ from those of kv_set_cub_bez_2pt_tan: here no coordinates give -2 and
    // coincident ends give -1.
    EXPECT_EQ(kv_bez_hermite_mid(0, P0, T, P3, T, P0, A, B), -2);
    EXPECT_EQ(kv_bez_hermite_mid(2, P0, T, P0, T, P0, A, B), -1);
}

TEST(CubicBezierTools, HermiteMidMeetsTheMiddlePoint)
{
    kv_init();
    // Quarter circle: the fitted handles pass within 1e-3 of the arc's
    // middle, the unscaled ones do not.
    const double P0[2] = {1, 0}, T0[2] = {0, 1}, P3[2] = {0, 1}, T3[2] = {-1, 0};
    // By the chord formula the handles would be sqrt(2) * 1.5 / 3 = 0.707 long, putting the
    // cubic's middle at x = (4 + 3 * 0.707) / 8 = 0.765 instead of 0.707. Solving (4 + 3h) / 8 =
    // sqrt(0.5) gives h = 0.5523, the value checked at the end.
    const double M[2] = {std::sqrt(0.5), std::sqrt(0.5)};
    double P1[2], P2[2];
    ASSERT_EQ(kv_bez_hermite_mid(2, P0, T0, P3, T3, M, P1, P2), 0);
    double X[2];
    kv_cubic_subdiv(2, P0, P1, P2, P3, 0.5, X, nullptr);
    EXPECT_NEAR(std::hypot(X[0] - M[0], X[1] - M[1]), 0.0, 1e-12);
    EXPECT_NEAR(P1[1], 4 * (std::sqrt(2.0) - 1) / 3, 1e-12);  // the classic circle handle
}

TEST(CubicBezierTools, ClosestParameter)
{
    kv_init();
    const double P0[2] = {0, 0}, P1[2] = {1, 2}, P2[2] = {3, 2}, P3[2] = {4, 0};
    // Points off the curve along the normal at known parameters.
    for (double s : {0.1, 0.35, 0.5, 0.8}) {
        double B[2], D[2];
        kv_cubic_subdiv(2, P0, P1, P2, P3, s, B, D);
        // (-D[1], D[0]) is the normal on the outer side of this arch, so the nearest point stays
        // at s. At s = 0.5, D = (4.5, 0) and B = (2, 1.5), which gives X = (2, 1.725). The search
        // starts at 0.5 and has to find s by itself; the bound of -1 means no bound.
        const double X[2] = {B[0] - 0.05 * D[1], B[1] + 0.05 * D[0]};
        double t = 0.5;
        EXPECT_EQ(kv_bez_closest_t(2, P0, P1, P2, P3, 0, 1, X, -1, 1e-12, 20, &t), 1);
        EXPECT_NEAR(t, s, 1e-8);
    }
    double t = 0.5;
    const double X[2] = {2, 1.5};
    // Refused inputs: an interval running backwards, then a start of 0.5 outside [0, 0.4]. In both
    // cases t must keep its value.
    EXPECT_EQ(kv_bez_closest_t(2, P0, P1, P2, P3, 0.6, 0.4, X, -1, 1e-9, 8, &t), -1);
    EXPECT_EQ(kv_bez_closest_t(2, P0, P1, P2, P3, 0, 0.4, X, -1, 1e-9, 8, &t), -1);
    EXPECT_EQ(t, 0.5);
    // Brent's search alone, from an end, to the parameter's precision.
    for (double s : {0.2, 0.65}) {
        double B[2], D[2];
        kv_cubic_subdiv(2, P0, P1, P2, P3, s, B, D);
        const double X[2] = {B[0] - 0.05 * D[1], B[1] + 0.05 * D[0]};
        // The search starts at the end t = 1 and returns the parameter directly instead of a code.
        EXPECT_NEAR(kv_bez_closest_t_brent(2, P0, P1, P2, P3, 0, 1, 1, X, 1e-12, 12), s, 1e-9);
    }
    // A bound met at an end: that end at once.
    t = 0.5;
    // Y lies 0.01 from the end point P3, within the bound of 0.02, so the answer must be exactly 1
    // and not a nearby interior value.
    const double Y[2] = {4, 0.01};
    EXPECT_EQ(kv_bez_closest_t(2, P0, P1, P2, P3, 0, 1, Y, 0.02, 1e-9, 8, &t), 1);
    EXPECT_EQ(t, 1.0);
    // A bound not met: 0, with the nearest parameter still written (inside,
    // or at the end of an interval stopping short of it); 0 asks for a
    // point on the curve.
    {
        double B[2], D[2];
        kv_cubic_subdiv(2, P0, P1, P2, P3, 0.35, B, D);
        // W lies about 0.24 from the curve, well beyond the bounds of 0.01 and 0, so a return of 0
        // is expected in all rows.
        const double W[2] = {B[0] - 0.05 * D[1], B[1] + 0.05 * D[0]};
        // The last row's interval is already narrower than its tolerance:
        // the start is kept.
        const struct {
            double hi, bound, tol, want;
        } rows[] = {{1, 0.01, 1e-9, 0.35}, {1, 0, 1e-9, 0.35}, {0.2, 0.01, 1e-9, 0.2},
                    {0.2, 0, 1e-9, 0.2},   {0.2, 0, 0.5, 0.1}};
        for (const auto& r : rows) {
            // Starting at the middle of the interval explains the last row: with hi = 0.2 the
            // start is 0.1, and a tolerance of 0.5 is already wider than the interval, so 0.1
            // comes back.
            t = 0.5 * r.hi;
            EXPECT_EQ(kv_bez_closest_t(2, P0, P1, P2, P3, 0, r.hi, W, r.bound, r.tol, 40, &t), 0)
                << r.hi << " " << r.bound << " " << r.tol;
            EXPECT_NEAR(t, r.want, 1e-6) << r.hi << " " << r.bound << " " << r.tol;
        }
    }
    // From lo with the distance growing inward: lo.
    t = 0;
    // Z lies behind P0: its offset (-1, -1) has a negative dot product with the starting direction
    // (1, 2), so moving inward increases the distance.
    const double Z[2] = {-1, -1};
    EXPECT_EQ(kv_bez_closest_t(2, P0, P1, P2, P3, 0, 1, Z, -1, 1e-9, 8, &t), 1);
    EXPECT_EQ(t, 0.0);
}

// The closest parameter on cubics of 2, 3 (the fitted points' and (u, v)
// points' counts, summed with the count fixed), 5 and 20 coordinates (over
// 16: summed in pieces), judged by a Bernstein sum sampled densely.
TEST(CubicBezierTools, ClosestParameterInEachCoordinateCount)
{
    kv_init();
    // The reference evaluation, written from the Bernstein form so that it shares no code with the
    // functions under test.
    auto bern = [](int n, const std::vector<double>* P, double t, double* B, double* D) {
        const double s = 1 - t;
        for (int i = 0; i < n; ++i) {
            B[i] = s * s * s * P[0][i] + 3 * s * s * t * P[1][i] + 3 * s * t * t * P[2][i] + t * t * t * P[3][i];
            D[i] = 3 * (s * s * (P[1][i] - P[0][i]) + 2 * s * t * (P[2][i] - P[1][i]) + t * t * (P[3][i] - P[2][i]));
        }
    };
    for (int n : {2, 3, 5, 20}) {
        std::vector<double> P[4];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i)
                P[k].push_back(8.0 * std::cos(1.3 * i + 0.4) + k * (1.0 + 0.1 * i) + (k == 1 || k == 2 ? 1.5 * std::cos(i + k) : 0.0));
        for (double s : {0.15, 0.4, 0.5, 0.9}) {
            std::vector<double> B(n), D(n), X(n), w(n, 0.0);
            bern(n, P, s, B.data(), D.data());
            // Off the curve at right angles to it at s.
            double dd = 0, wd = 0, ww = 0;
            for (int i = 0; i < n; ++i) dd += D[i] * D[i];
            // Builds a direction at right angles to D: take (-1, 0, ..., 0, 1) and subtract its
            // component along D. The offset is then scaled to a length of 0.02, whatever the
            // number of coordinates, so the closest parameter should stay at s.
            w[n - 1] = 1.0;
            w[0] = -1.0;
            for (int i = 0; i < n; ++i) wd += w[i] * D[i];
            for (int i = 0; i < n; ++i) w[i] -= wd / dd * D[i];
            for (int i = 0; i < n; ++i) ww += w[i] * w[i];
            for (int i = 0; i < n; ++i) X[i] = B[i] + 0.02 * w[i] / std::sqrt(ww);
            // The truth: the nearest of 20000 samples, refined by thirds.
            auto q = [&](double t) {
                // Squared distance from X to the cubic at t; leaving out the square root does not
                // move the minimum.
                std::vector<double> Bt(n), Dt(n);
                bern(n, P, t, Bt.data(), Dt.data());
                double r = 0;
                for (int i = 0; i < n; ++i) r += (Bt[i] - X[i]) * (Bt[i] - X[i]);
                return r;
            };
            double best = 0, qb = 1e300;
            for (int j = 0; j <= 20000; ++j)
                if (q(j / 20000.0) < qb) qb = q(j / 20000.0), best = j / 20000.0;
            // The samples are 5e-5 apart, so the bracket spans two steps to either side, cut to
            // [0, 1].
            double a = std::fmax(0.0, best - 1e-4), b = std::fmin(1.0, best + 1e-4);
            for (int it = 0; it < 100; ++it) {
                // Drops the outer third on the side with the larger distance. After 100 rounds the
                // bracket has shrunk by a factor of about 2.5e-18, down to rounding level.
                const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
                (q(m1) < q(m2) ? b : a) = q(m1) < q(m2) ? m2 : m1;
            }
            double t = 0.5;
            EXPECT_EQ(kv_bez_closest_t(n, P[0].data(), P[1].data(), P[2].data(), P[3].data(), 0, 1, X.data(), -1,
                                       1e-12, 20, &t),
                      1)
                << n << " " << s;
            EXPECT_NEAR(t, 0.5 * (a + b), 1e-8) << n << " " << s;
            // Checks against the parameter used to build X, which does not depend on the sampled
            // search above.
            EXPECT_NEAR(t, s, 1e-6) << n << " " << s;
        }
    }
}

}  // namespace

}  // namespace fit_eval_test

// Hermite interpolants (derivatives reproduced at every site, C^k joins),
// least-squares fits against a dense reference, and the damped Newton
// driver on closest points of two curves and on spline ends.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/fit/kv_hermite.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_iter.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace hermite_iter_test {

namespace {

using V = std::vector<double>;

// Owns one spline and frees it when the scope ends, which also covers a failed ASSERT that returns
// early. A copied guard would free the same spline twice, so each one is built in place with
// braces.
struct SplineGuard {
    KV_SPLINE* s;
    ~SplineGuard() { kv_bs_free(&s); }
};

// f(t) = (sin t, t^3 - 2t) and its derivatives.
V f_der(double t, int r)
{
    // The sine derivatives repeat with period four, hence r % 4 below. The cubic's derivatives
    // vanish from order four on. At r = 2 the result is (-sin t, 6t).
    const double s[4] = {std::sin(t), std::cos(t), -std::sin(t), -std::cos(t)};
    const double p[4] = {t * t * t - 2 * t, 3 * t * t - 2, 6 * t, 6};
    return {s[r % 4], r < 4 ? p[r] : 0.0};
}

// Builds the grid that kv_bs_hermite reads: one row per site of t, and along each row the
// derivatives of order 0 to k. The caller releases it with free_grid.
KV_SP_ARRAY* hermite_data(const V& t, int k)
{
    KV_SP_ARRAY* a = kv_sp_array_new(k + 1, static_cast<int>(t.size()), 2);
    int i = 0;
    // vnext moves from site to site and unext from one derivative order to the next, so i and r
    // follow the links instead of indexing the nodes.
    for (KV_SPOINT* row = a->sp1; row; row = row->vnext, ++i) {
        int r = 0;
        for (KV_SPOINT* n = row; n; n = n->unext, ++r) {
            V d = f_der(t[i], r);
            n->P[0] = d[0], n->P[1] = d[1];
        }
    }
    return a;
}

void free_grid(KV_SP_ARRAY** a)
{
    // kv_delete takes the address of a KV_OB pointer, so a base-class copy is passed and the
    // caller's own pointer has to be cleared separately.
    KV_OB* ob = *a;
    kv_delete(&ob);
    *a = nullptr;
}

TEST(Hermite, ReproducesDerivativesAndJoinsSmoothly)
{
    // The sites are unevenly spaced, so a mistake in scaling derivatives by the span length would
    // show up.
    const V t = {0.0, 0.4, 1.1, 1.5, 2.6};
    for (int k : {0, 1, 2, 3}) {
        // Two sites give a single span without joins, five give three interior joins. With m = 2
        // the grid still has five rows, and just the first two count.
        for (int m : {2, 5}) {
            KV_SP_ARRAY* a = hermite_data(t, k);
            SplineGuard g{kv_bs_hermite(m, k, 2, t.data(), a)};
            // The grid goes before the spline is examined, so the checks below also need the
            // spline to be independent of it.
            free_grid(&a);
            ASSERT_NE(g.s, nullptr);
            // A span has k + 1 conditions at both ends, 2k + 2 in all, which fixes a polynomial of
            // degree 2k + 1.
            EXPECT_EQ(g.s->m, 2 * k + 1);
            // n + degree is the number of control points and must equal the (k + 1) * m
            // conditions. For k = 2, m = 5: n = 10, degree 5, 15 control points for 15 conditions.
            EXPECT_EQ(g.s->n, (k + 1) * (m - 2) + 1);
            EXPECT_EQ(kvtest::node_list_problems(g.s), "");
            std::vector<int> runs = kvtest::runs_of(g.s);
            ASSERT_EQ(static_cast<int>(runs.size()), m);
            // An interior knot of multiplicity k + 1 in degree 2k + 1 leaves k continuous
            // derivatives. The end knots appear 2k + 1 times, one fewer than in the textbook
            // clamped form, because this knot list leaves out the outermost knot at both ends.
            for (int i = 0; i < m; ++i)
                EXPECT_EQ(runs[i], i == 0 || i == m - 1 ? 2 * k + 1 : k + 1);
            for (int i = 0; i < m; ++i) {
                // Interior sites are evaluated from the left and from the right. Both must match
                // the same values, which proves the interpolation and the C^k join together.
                for (int side : {-1, 1}) {
                    if ((i == 0 && side < 0) || (i == m - 1 && side > 0)) continue;
                    auto d = kvtest::sum_derivs(g.s, t[i], side, k);
                    for (int r = 0; r <= k; ++r) {
                        V want = f_der(t[i], r);
                        EXPECT_NEAR(d[r][0], want[0], 1e-11) << k << m << i << r << side;
                        EXPECT_NEAR(d[r][1], want[1], 1e-11) << k << m << i << r << side;
                    }
                }
            }
        }
    }
}

TEST(Hermite, RefusesBrokenInput)
{
    const V t = {0.0, 1.0, 1.0, 2.0};
    // Four sites, orders 0 and 1, two coordinates. Each refused call below breaks one aspect of an
    // otherwise matching request.
    KV_SP_ARRAY* a = hermite_data({0, 1, 2, 3}, 1);
    EXPECT_EQ(kv_bs_hermite(4, 1, 2, t.data(), a), nullptr);  // repeated parameter
    const V u = {0.0, 1.0, 2.0, 3.0};
    EXPECT_EQ(kv_bs_hermite(1, 1, 2, u.data(), a), nullptr);   // one site
    EXPECT_EQ(kv_bs_hermite(4, -1, 2, u.data(), a), nullptr);  // negative order
    // Five sites are asked for but the grid has four rows.
    EXPECT_EQ(kv_bs_hermite(5, 1, 2, u.data(), a), nullptr);   // grid too small
    // Order 2 needs three nodes per row where the grid has two; the next call asks for three
    // coordinates where the points have two.
    EXPECT_EQ(kv_bs_hermite(4, 2, 2, u.data(), a), nullptr);
    EXPECT_EQ(kv_bs_hermite(4, 1, 3, u.data(), a), nullptr);
    // The same grid with matching arguments succeeds, so the refusals came from the arguments and
    // left the grid usable.
    SplineGuard ok{kv_bs_hermite(4, 1, 2, u.data(), a)};
    EXPECT_NE(ok.s, nullptr);
    free_grid(&a);
}

// Dense least squares on the same knots: free unknowns, fixed values moved
// to the right-hand side.
V dense_lsq(KV_SPLINE* bs, const V& u, const V& pts, int f0, int f1)
{
    // Repeating the first and last knot restores the textbook vector of N + p + 1 entries that the
    // basis recursion needs. The nine knots of the cubic test become 11 = 7 + 3 + 1.
    const V kn = kvtest::knots_of(bs);
    V t = {kn.front()};
    t.insert(t.end(), kn.begin(), kn.end());
    t.push_back(kn.back());
    const int p = bs->m, N = bs->n + p, dim = bs->dim;
    V P = kvtest::points_of(bs);
    const int nf = N - f0 - f1;
    V A(nf * nf, 0.0), B(nf * dim, 0.0);
    for (size_t i = 0; i < u.size(); ++i) {
        // The last parameter has no span to its right, so the basis is taken from the left there.
        const int side = u[i] >= kn.back() ? -1 : 1;
        V b(N);
        for (int c = 0; c < N; ++c) b[c] = kvtest::basis_value(t, c, p, u[i], side, 0);
        V r(dim);
        for (int q = 0; q < dim; ++q) {
            // Start from the data point and subtract what the fixed control points contribute; the
            // free ones have to fit the remainder.
            r[q] = pts[i * dim + q];
            for (int c = 0; c < N; ++c)
                if (c < f0 || c >= N - f1) r[q] -= b[c] * P[c * dim + q];
        }
        // Accumulates the normal equations. Control point a maps to unknown a - f0, so the matrix
        // covers the free rows only.
        for (int a = f0; a < N - f1; ++a) {
            for (int q = 0; q < dim; ++q) B[(a - f0) * dim + q] += b[a] * r[q];
            for (int c = f0; c < N - f1; ++c) A[(a - f0) * nf + (c - f0)] += b[a] * b[c];
        }
    }
    // Gaussian elimination (symmetric positive definite: no pivoting needed).
    for (int c = 0; c < nf; ++c)
        for (int r = c + 1; r < nf; ++r) {
            const double g = A[r * nf + c] / A[c * nf + c];
            for (int k = c; k < nf; ++k) A[r * nf + k] -= g * A[c * nf + k];
            for (int q = 0; q < dim; ++q) B[r * dim + q] -= g * B[c * dim + q];
        }
    // Back substitution from the last unknown upwards, overwriting B with the solution; row c
    // needs the rows below it already solved.
    for (int c = nf - 1; c >= 0; --c)
        for (int q = 0; q < dim; ++q) {
            double s = B[c * dim + q];
            for (int k = c + 1; k < nf; ++k) s -= A[c * nf + k] * B[k * dim + q];
            B[c * dim + q] = s / A[c * nf + c];
        }
    // Starting from the current points carries the fixed rows through unchanged.
    V out = P;
    for (int a = f0; a < N - f1; ++a)
        for (int q = 0; q < dim; ++q) out[a * dim + q] = B[(a - f0) * dim + q];
    return out;
}

TEST(LeastSquares, MatchesTheDenseFitAndKeepsFixedRows)
{
    const V kn = {0, 0, 0, 1, 2.5, 3, 4, 4, 4};  // cubic, 4 spans, 7 control points
    V cps;
    for (int i = 0; i < 7; ++i) cps.insert(cps.end(), {double(i), std::sin(i), 0.5 * i});
    // Data on the spline itself: reproduced exactly.
    SplineGuard ref{kvtest::make_spline(3, 3, kn, cps)};
    V u, pts;
    for (int i = 0; i <= 60; ++i) {
        u.push_back(4.0 * i / 60);
        auto q = kvtest::eval(ref.s, u.back() - (i == 60 ? 1e-300 : 0));
        pts.insert(pts.end(), q.begin(), q.end());
    }
    // These pointers refer into pts, so pts must not grow after this. The noise added later is
    // written in place and is seen through the same pointers.
    std::vector<const double*> pp;
    for (size_t i = 0; i < u.size(); ++i) pp.push_back(&pts[3 * i]);
    // Starts with all control points zero, so the recovered values can come only from the data.
    SplineGuard g{kvtest::make_spline(3, 3, kn, V(21, 0.0))};
    int err = -1;
    kv_bs_lsq_fit(g.s, static_cast<int>(u.size()), u.data(), pp.data(), 0, 0, &err);
    EXPECT_EQ(err, 0);
    V got = kvtest::points_of(g.s);
    for (int i = 0; i < 21; ++i) EXPECT_NEAR(got[i], cps[i], 1e-10);
    // Noisy data with fixed rows against the dense reference.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.05);
    for (double& x : pts) x += noise(rng);
    // Numbers of fixed rows at the start and at the end. {2, 1} holds rows 0, 1 and 6 and solves
    // for rows 2 to 5.
    for (auto [f0, f1] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{1, 3}}) {
        // Nonzero start values make the fixed rows contribute to the right-hand side, so leaving
        // that term out would be noticed.
        V start;
        for (int i = 0; i < 21; ++i) start.push_back(0.1 * i - 1.0 / 3);
        SplineGuard h{kvtest::make_spline(3, 3, kn, start)};
        // The reference has to be computed before the fit, because it reads the fixed rows from
        // h.s and the fit then overwrites the free ones.
        V want = dense_lsq(h.s, u, pts, f0, f1);
        kv_bs_lsq_fit(h.s, static_cast<int>(u.size()), u.data(), pp.data(), f0, f1, &err);
        EXPECT_EQ(err, 0);
        V got2 = kvtest::points_of(h.s);
        for (int i = 0; i < 21; ++i) {
            const int row = i / 3;
            if (row < f0 || row >= 7 - f1) {
                EXPECT_EQ(got2[i], start[i]) << "fixed row changed";
            } else {
                EXPECT_NEAR(got2[i], want[i], 1e-10) << f0 << f1 << i;
            }
        }
    }
}

TEST(LeastSquares, ErrorsLeaveTheSplineUnchanged)
{
    // Degree 20: the band is too wide.
    V kn(40, 0.0), cps;
    // Twenty zeros and twenty ones make one span of degree 20 with 21 control points.
    for (int i = 20; i < 40; ++i) kn[i] = 1.0;
    for (int i = 0; i < 21; ++i) cps.push_back(i);
    SplineGuard wide{kvtest::make_spline(1, 20, kn, cps)};
    const double u[2] = {0.25, 0.5}, p[2] = {1, 2};
    const double* pp[2] = {&p[0], &p[1]};
    int err = -1;
    kv_bs_lsq_fit(wide.s, 2, u, pp, 0, 0, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(kvtest::points_of(wide.s), cps);
    // Too few data for the free control points: the solve fails.
    SplineGuard cub{kvtest::make_spline(1, 3, {0, 0, 0, 1, 2, 2, 2}, {1, 2, 3, 4, 5})};
    // Two data points cannot determine five control points, so the system is singular. The points
    // must still come back as they were.
    kv_bs_lsq_fit(cub.s, 2, u, pp, 0, 0, &err);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(kvtest::points_of(cub.s), (V{1, 2, 3, 4, 5}));
}

// Closest points of two curves: unknowns s on A and t on B.
struct CLOSEST {
    KV_ITER it;
    V trace;  // every evaluated parameter of the first spline
};

// Evaluates both splines at the parameters currently held in it, point and first derivative. The
// callers' buffers have three entries, so the splines must be three-dimensional.
void eval_pair(KV_ITER* it, double* PA, double* DA, double* PB, double* DB)
{
    kv_eval_bs_d1(it->bs_t[0], it->bs[0], PA, DA);
    kv_eval_bs_d1(it->bs_t[1], it->bs[1], PB, DB);
}

// The residual is the gradient of half the squared distance between the points, which vanishes
// when the connecting vector is perpendicular to both tangents. Dividing by 1e-12 makes a residual
// of 1 mean a gradient of 1e-12.
void closest_eval(KV_ITER* it)
{
    double PA[3], DA[3], PB[3], DB[3];
    eval_pair(it, PA, DA, PB, DB);
    double g0 = 0, g1 = 0;
    for (int j = 0; j < 3; ++j) g0 += (PA[j] - PB[j]) * DA[j], g1 -= (PA[j] - PB[j]) * DB[j];
    it->resid = std::hypot(g0, g1) / 1e-12;
}

// Solves the 2 by 2 Gauss-Newton system [a b; b c] for the gradient, leaving out second
// derivatives of the curves. It writes only the goals; the driver decides how far to move towards
// them.
void closest_step(KV_ITER* it)
{
    double PA[3], DA[3], PB[3], DB[3];
    eval_pair(it, PA, DA, PB, DB);
    double a = 0, b = 0, c = 0, g0 = 0, g1 = 0;
    for (int j = 0; j < 3; ++j) {
        a += DA[j] * DA[j], b -= DA[j] * DB[j], c += DB[j] * DB[j];
        g0 += (PA[j] - PB[j]) * DA[j], g1 -= (PA[j] - PB[j]) * DB[j];
    }
    // Zero when the tangents are parallel. In the test below A has no y component and B runs along
    // y, so b = 0 and the unknowns separate: from t = 0.95, g1 = 7.2 and c = 16 give the goal 0.95
    // - 0.45 = 0.5.
    const double det = a * c - b * b;
    it->bs_goal[0] = it->bs_t[0] - (c * g0 - b * g1) / det;
    it->bs_goal[1] = it->bs_t[1] - (a * g1 - b * g0) / det;
}

TEST(DampedNewton, ClosestPointsOfTwoCurvesFromAPoorStart)
{
    // A: a wavy cubic along x over four spans; B: a line along y above x = 2.3.
    SplineGuard A{kvtest::make_spline(
        3, 3, {0, 0, 0, 1, 2, 3, 4, 4, 4},
        {0, 0, 0, 0.7, 0, 0.3, 1.6, 0, -0.2, 2.5, 0, 0.1, 3.2, 0, 0.4, 3.8, 0, -0.1, 4.5, 0, 0})};
    SplineGuard B{kvtest::make_spline(3, 1, {0, 1}, {2.3, -2, 1, 2.3, 2, 1})};
    KV_SPLINE* bs[2] = {A.s, B.s};
    int form[2] = {0, 0};
    double t[2] = {0.2, 0.95}, goal[2] = {0, 0};
    KV_ITER it = {0,       0,  2,       0,    bs,      nullptr,      form,
                  nullptr, t,  nullptr, goal, nullptr, closest_step, closest_eval,
                  nullptr, 50, 20};
    const double start_resid = [&] {
        // Copying the struct copies its pointers, so the probe gets its own parameter array;
        // otherwise locating could alter the t that the solve starts from.
        KV_ITER probe = it;
        double t2[2] = {t[0], t[1]};
        probe.bs_t = t2;
        int side;
        kv_it_locate(A.s, &t2[0], &side);
        kv_it_locate(B.s, &t2[1], &side);
        closest_eval(&probe);
        return probe.resid;
    }();
    EXPECT_EQ(kv_it_solve(&it), 0);
    EXPECT_LE(it.resid, start_resid);
    // The foot on A against a dense scan of the distance to the line.
    double best = 1e300, best_s = 0;
    for (int i = 0; i <= 40000; ++i) {
        const double s = 4.0 * i / 40000;
        auto p = kvtest::eval(A.s, s - (i == 40000 ? 1e-300 : 0));
        // The y term is left out because A lies in y = 0 and the line B crosses that plane,
        // leaving the distance in x and z.
        const double d = (p[0] - 2.3) * (p[0] - 2.3) + (p[2] - 1) * (p[2] - 1);
        if (d < best) best = d, best_s = s;
    }
    // The scan advances by 1e-4, so the tolerance is two scan steps.
    EXPECT_NEAR(t[0], best_s, 2e-4);
    EXPECT_NEAR(t[1], 0.5, 1e-3);  // y of A's curve is 0: the middle of B
}

// One parameter pushed by a fixed step; the residual falls on every call
// (or rises, for the worsening case), the parameters recorded.
struct PUSH {
    double step;
    bool worse;
    int calls;
    // Parameter of the first evaluation, from which the worsening residual measures its distance.
    double t0;
    V trace;
};

// The goal is not limited to the spline's range; keeping the parameter inside or wrapping it is
// left to the driver under test.
void push_step(KV_ITER* it)
{
    it->bs_goal[0] = it->bs_t[0] + static_cast<PUSH*>(it->data)->step;
}

void push_eval(KV_ITER* it)
{
    PUSH* p = static_cast<PUSH*>(it->data);
    p->trace.push_back(it->bs_t[0]);
    if (p->calls == 0) p->t0 = it->bs_t[0];
    ++p->calls;
    // calls is already incremented, so the falling residual runs 999, 998 and so on, and stays far
    // above 1. The worsening one is exactly 5 at the start and grows with the distance moved.
    it->resid = p->worse ? 5 + std::fabs(it->bs_t[0] - p->t0) : 1000.0 - p->calls;
}

TEST(DampedNewton, OpenSplinesStopAtTheEndClosedOnesWrap)
{
    // All control points coincide, which does no harm because push_eval never looks at the
    // geometry.
    SplineGuard open{kvtest::make_spline(2, 2, {0, 0, 1, 2, 3, 3}, V(10, 1.0))};
    KV_SPLINE* bs[1] = {open.s};
    int form[1] = {0};
    double t[1] = {2.5}, goal[1] = {0};
    PUSH push = {10.0, false, 0, 0, {}};
    KV_ITER it = {0,       0,    1,       0,         bs,        nullptr, form, nullptr, t,
                  nullptr, goal, nullptr, push_step, push_eval, &push,   6,    100};
    // The goal 12.5 lies far beyond the last knot 3. The residual stays large, so the solve
    // reports 1 instead of 0.
    EXPECT_EQ(kv_it_solve(&it), 1);
    EXPECT_EQ(t[0], 3.0);
    for (size_t i = 1; i < push.trace.size(); ++i) EXPECT_LE(push.trace[i], 3.0);

    // A periodic quadratic over [0, 3]: past the end the parameter comes
    // back at the start, after a trial at the end.
    SplineGuard per{
        kvtest::make_spline(2, 2, {-1, 0, 1, 2, 3, 4}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 0, 2)};
    bs[0] = per.s;
    form[0] = 2;
    t[0] = 2.5;
    push = {0.4, false, 0, 0, {}};
    it = {0,       0,    1,       0,         bs,        nullptr, form, nullptr, t,
          nullptr, goal, nullptr, push_step, push_eval, &push,   6,    100};
    kv_it_solve(&it);
    bool at_end = false, wrapped = false;
    // From 2.5 the first step gives 2.9 and the next would give 3.3, past the end. Wrapping counts
    // only once a trial at exactly 3.0 has been seen.
    for (size_t i = 1; i < push.trace.size(); ++i) {
        if (push.trace[i] == 3.0) at_end = true;
        if (at_end && push.trace[i] == 0.0) wrapped = true;
    }
    EXPECT_TRUE(at_end);
    EXPECT_TRUE(wrapped);
    EXPECT_GE(t[0], 0.0);
    EXPECT_LT(t[0], 3.0);
}

// A curve parameter pushed forwards, every evaluation recorded, the
// residual falling on every call.
void push_crv_step(KV_ITER* it)
{
    it->crv_goal[0] = it->crv_t[0] + static_cast<PUSH*>(it->data)->step;
}

// Counterpart of push_eval for a composite curve: it records the curve parameter and ignores worse
// and t0.
void push_crv_eval(KV_ITER* it)
{
    PUSH* p = static_cast<PUSH*>(it->data);
    p->trace.push_back(it->crv_t[0]);
    ++p->calls;
    it->resid = 1000.0 - p->calls;
}

TEST(DampedNewton, CompositeCurvesKeepOrChangeTheirMember)
{
    for (int form : {0, 1}) {
        // Two segments, [0, 1] and [1, 2], in a ring.
        KV_SPLINE* a = kvtest::make_spline(2, 1, {0, 1}, {0, 0, 1, 0});
        KV_SPLINE* b = kvtest::make_spline(2, 1, {1, 2}, {1, 0, 1, 1});
        KV_CURVE* crv = kv_crv_new(2);
        ASSERT_TRUE(a && b && crv);
        // In a ring of two, each segment is both the successor and the predecessor of the other.
        a->next = a->prev = b;
        b->next = b->prev = a;
        // bs0 is the head of the ring and bs the current member, which the checks below inspect
        // after the solve.
        crv->bs0 = crv->bs = a;
        crv->nbs = 2;
        crv->form = form;
        KV_CURVE* crvs[1] = {crv};
        int forms[1] = {form};
        double t[1] = {0.5}, goal[1] = {0};
        PUSH push = {0.4, false, 0, 0, {}};
        KV_ITER it = {0,     0,       0,  1,       nullptr, crvs,          nullptr,
                      forms, nullptr, t,  nullptr, goal,    push_crv_step, push_crv_eval,
                      &push, 12,      100};
        kv_it_solve(&it);
        double most = 0;
        for (double x : push.trace) most = std::fmax(most, x);
        // The parameter 1.0 belongs to both segments, so the open case also checks that the
        // current member is still a and has not switched to b.
        if (form == 0) {
            EXPECT_EQ(most, 1.0);  // stops at the end of its member
            EXPECT_EQ(crv->bs, a);
            EXPECT_EQ(t[0], 1.0);
        } else {
            EXPECT_EQ(most, 2.0);  // on through the second member to the end
            bool wrapped = false;
            for (size_t i = 1; i < push.trace.size(); ++i)
                if (push.trace[i - 1] == 2.0 && push.trace[i] == 0.0) wrapped = true;
            EXPECT_TRUE(wrapped);
        }
        KV_OB* ob = crv;
        kv_delete(&ob);
    }
}

TEST(DampedNewton, NeverEndsAboveTheStartingResidual)
{
    SplineGuard open{kvtest::make_spline(1, 1, {0, 10}, {0, 1})};
    KV_SPLINE* bs[1] = {open.s};
    int form[1] = {0};
    double t[1] = {4.0}, goal[1] = {0};
    PUSH push = {1.0, true, 0, 0, {}};
    KV_ITER it = {0,       0,    1,       0,         bs,        nullptr, form, nullptr, t,
                  nullptr, goal, nullptr, push_step, push_eval, &push,   10,   100};
    EXPECT_EQ(kv_it_solve(&it), 1);
    // A rejected search must restore the starting parameter and its residual together: 5.0 belongs
    // to t = 4.0.
    EXPECT_EQ(it.resid, 5.0);
    EXPECT_EQ(t[0], 4.0);
    // The trials halved the factor down to 0.0625 before giving up.
    ASSERT_GE(push.trace.size(), 6u);
    const V factors = {1, 0.5, 0.25, 0.125, 0.0625};
    // trace[0] is the starting evaluation, so trial i is at i + 1. With the goal at 5.0 the trials
    // are 5, 4.5, 4.25, 4.125 and 4.0625.
    for (size_t i = 0; i < factors.size(); ++i)
        EXPECT_DOUBLE_EQ(push.trace[i + 1], 4.0 + factors[i]);
}

TEST(DampedNewton, BudgetCountsOnlyBelowResidualOne)
{
    SplineGuard open{kvtest::make_spline(1, 1, {0, 100}, {0, 1})};
    KV_SPLINE* bs[1] = {open.s};
    int form[1] = {0};
    struct Case {
        double start;  // residual of the first evaluation
        int evals;     // evaluations made with a budget of 3
    } cases[] = {
        {0.5, 4},  // converged at once: three trials
        {3.5, 6},  // two trials from above 1.0 are free, then three more
    };
    // Residuals halve on each call. From 3.5 they run 3.5, 1.75, 0.875: one starting evaluation,
    // two free trials and three counted ones make six. From 0.5 it is one plus three.
    for (const Case& c : cases) {
        double t[1] = {1.0}, goal[1] = {0};
        // Static, because lambdas without captures are needed to convert to plain function
        // pointers and may still use static locals. They are reset for each case.
        static double level;
        static int calls;
        level = c.start, calls = 0;
        KV_ITER it = {0,
                      0,
                      1,
                      0,
                      bs,
                      nullptr,
                      form,
                      nullptr,
                      t,
                      nullptr,
                      goal,
                      nullptr,
                      [](KV_ITER* i) { i->bs_goal[0] = i->bs_t[0] + 1; },
                      [](KV_ITER* i) {
                          i->resid = level * std::pow(0.5, calls);
                          ++calls;
                      },
                      nullptr,
                      100,
                      3};
        EXPECT_EQ(kv_it_solve(&it), 0);
        EXPECT_EQ(calls, c.evals) << c.start;
        EXPECT_EQ(it.budget, 0);
    }
}

TEST(DampedNewton, CallbackErrorAborts)
{
    SplineGuard open{kvtest::make_spline(1, 1, {0, 10}, {0, 1})};
    KV_SPLINE* bs[1] = {open.s};
    int form[1] = {0};
    double t[1] = {4.0}, goal[1] = {0};
    KV_ITER it = {0,
                  0,
                  1,
                  0,
                  bs,
                  nullptr,
                  form,
                  nullptr,
                  t,
                  nullptr,
                  goal,
                  nullptr,
                  [](KV_ITER* i) { i->err = 7; },
                  [](KV_ITER* i) { i->resid = 3; },
                  nullptr,
                  10,
                  100};
    // The step callback sets err to 7, yet the solve returns -1: the caller learns that a callback
    // failed, not its code.
    EXPECT_EQ(kv_it_solve(&it), -1);
}

}  // namespace

}  // namespace hermite_iter_test

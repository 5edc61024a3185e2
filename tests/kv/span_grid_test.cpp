// Span grids of surfaces and the parameter curves traced through them.
// The 3-D curves are made as S(c(t)) from known (u, v) curves c through the
// test's own surface sum, as C0 splines of degree-6 Bezier pieces broken
// wherever c crosses a knot line (exact on polynomial spans).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/ssi/kv_span_grid.h"
#include "kv/object/kv_types.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace span_grid_test {

using kvtest::SrfData;

namespace {

using UvFn = std::function<void(double, double*)>;

struct SrfOwner {
    SrfData d;
    KV_SURFACE* s;
    explicit SrfOwner(const SrfData& data) : d(data), s(kvtest::make_srf(data)) {}
    ~SrfOwner() { kvtest::del(s); }
};

// A bicubic of 5 x 4 u, v spans with a double interior knot in each
// direction: 4 x 3 distinct intervals.
SrfData bicubic()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.ku = {0, 0, 0, 1, 2, 2, 3, 4, 4, 4};
    d.kv = {0, 0, 0, 1, 1, 2, 3, 3, 3};
    d.nu = 5;
    d.nv = 4;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 8; ++i) {
            d.pts.push_back(0.6 * i + 0.1 * std::sin(j));
            d.pts.push_back(0.5 * j + 0.1 * std::cos(1.3 * i));
            d.pts.push_back(0.4 * std::sin(0.8 * i + 0.3) * std::cos(0.7 * j) + 0.05 * i * j);
        }
    return d;
}

std::vector<double> distinct(const std::vector<double>& k)
{
    std::set<double> s(k.begin(), k.end());
    return {s.begin(), s.end()};
}

double wrap(double x, double lo, double hi)
{
    const double p = hi - lo;
    while (x < lo) x += p;
    while (x > hi) x -= p;
    return x;
}

// S(c(t)) by the test's sum; u wrapped into [u0, u1] when wrap_u.
std::vector<double> on_srf(const SrfData& d, const double* uv, bool wrap_u)
{
    const double u = wrap_u ? wrap(uv[0], d.ku.front(), d.ku.back()) : uv[0];
    return kvtest::srf_sum(d, u, uv[1], 1, 1, 0, 0);
}

// Solves the 7 x 7 Bernstein system through samples at Chebyshev-like nodes.
void bezier_piece(const std::function<std::vector<double>(double)>& f, double a, double b,
                  std::vector<double>& pts, bool first)
{
    const int n = 7;
    double x[n], A[n][n + 3];
    for (int i = 0; i < n; ++i) x[i] = 0.5 - 0.5 * std::cos(M_PI * i / (n - 1));
    for (int i = 0; i < n; ++i) {
        double bin = 1;
        for (int k = 0; k < n; ++k) {
            if (k > 0) bin = bin * (n - k) / k;
            A[i][k] = bin * std::pow(x[i], k) * std::pow(1 - x[i], n - 1 - k);
        }
        const std::vector<double> P = f(a + (b - a) * x[i]);
        for (int c = 0; c < 3; ++c) A[i][n + c] = P[c];
    }
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
        for (int k = 0; k < n + 3; ++k) std::swap(A[c][k], A[p][k]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f2 = A[r][c] / A[c][c];
            for (int k = 0; k < n + 3; ++k) A[r][k] -= f2 * A[c][k];
        }
    }
    for (int k = first ? 0 : 1; k < n; ++k)
        for (int c = 0; c < 3; ++c) pts.push_back(A[k][n + c] / A[k][k]);
}

// The 3-D spline of S(c(t)), t in [0, 1]: pieces broken at every crossing of
// c with a knot line (found by bisection on a fine sampling) and at `more`
// uniform steps.
KV_SPLINE* lift(const SrfData& d, const UvFn& c, bool wrap_u, int more = 8)
{
    std::set<double> breaks = {0.0, 1.0};
    for (int i = 1; i < more; ++i) breaks.insert(double(i) / more);
    const std::vector<double> ku = distinct(d.ku), kv = distinct(d.kv);
    const double period = d.ku.back() - d.ku.front();
    auto g = [&](double t, int dir, double k) {
        double uv[2];
        c(t, uv);
        double x = uv[dir] - k;
        if (dir == 0 && wrap_u) x = std::remainder(x, period);
        return x;
    };
    for (int dir = 0; dir < 2; ++dir)
        for (double k : dir ? kv : ku) {
            const int N = 2000;
            for (int i = 0; i < N; ++i) {
                double a = double(i) / N, b = double(i + 1) / N;
                double ga = g(a, dir, k), gb = g(b, dir, k);
                if (ga == 0) breaks.insert(a);
                if (ga * gb >= 0 || std::fabs(ga - gb) > 0.5) continue;
                for (int it = 0; it < 80; ++it) {
                    const double m = 0.5 * (a + b);
                    if ((g(m, dir, k) < 0) == (ga < 0))
                        a = m;
                    else
                        b = m;
                }
                breaks.insert(0.5 * (a + b));
            }
        }
    // Drop breaks closer than 1e-9 to a neighbour.
    std::vector<double> bk;
    for (double b : breaks)
        if (bk.empty() || b - bk.back() > 1e-9) bk.push_back(b);
    bk.back() = 1.0;
    std::vector<double> knots, pts;
    for (int i = 0; i + 1 < int(bk.size()); ++i) {
        for (int r = 0; r < 6; ++r) knots.push_back(bk[i]);
        bezier_piece(
            [&](double t) {
                double uv[2];
                c(t, uv);
                return on_srf(d, uv, wrap_u);
            },
            bk[i], bk[i + 1], pts, i == 0);
    }
    for (int r = 0; r < 6; ++r) knots.push_back(1.0);
    KV_SPLINE* bs = kvtest::make_spline(3, 6, knots, pts);
    // The fixture itself: on the surface at the curve's points.
    for (int i = 0; i <= 100; ++i) {
        double uv[2];
        c(i / 100.0, uv);
        const std::vector<double> S = on_srf(d, uv, wrap_u), Q = kvtest::eval(bs, i / 100.0);
        EXPECT_LT(std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]), 1e-9) << i;
    }
    return bs;
}

// Largest |S(p(t)) - C(t)| over dense samples; p's u wrapped when asked.
double deviation(const SrfData& d, KV_SPLINE* p, KV_SPLINE* C, bool wrap_u, double* umin,
                 double* umax)
{
    double worst = 0;
    *umin = 1e300;
    *umax = -1e300;
    const double t0 = *C->node0->t, t1 = *C->noden->t;
    for (int i = 0; i <= 400; ++i) {
        const double t = t0 + (t1 - t0) * i / 400;
        const std::vector<double> uv = kvtest::eval(p, t);
        *umin = std::min(*umin, uv[0]);
        *umax = std::max(*umax, uv[0]);
        const std::vector<double> S = on_srf(d, uv.data(), wrap_u);
        const std::vector<double> Q = kvtest::eval(C, t);
        worst = std::max(worst, std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]));
    }
    return worst;
}

class SpanGrid : public ::testing::Test {
protected:
    kvtest::KernelGuard guard;
};

// One cell per pair of distinct intervals, tiling the domain; every node
// of the surface is found in the cell whose box holds its knots.
TEST_F(SpanGrid, OneCellPerPairOfDistinctIntervals)
{
    SrfOwner o(bicubic());
    KV_SPAN_CELL* g = kv_srf_span_tree(o.s);
    ASSERT_NE(g, nullptr);
    const std::vector<double> ku = distinct(o.d.ku), kv = distinct(o.d.kv);
    int rows = 0;
    for (KV_SPAN_CELL* r = g; r; r = r->unext, ++rows) {
        int cols = 0;
        for (KV_SPAN_CELL* c = r; c; c = c->vnext, ++cols) {
            double b[4];
            kv_span_cell_box(c, b);
            EXPECT_EQ(b[0], ku[rows]);
            EXPECT_EQ(b[1], ku[rows + 1]);
            EXPECT_EQ(b[2], kv[cols]);
            EXPECT_EQ(b[3], kv[cols + 1]);
            EXPECT_TRUE(!c->vnext || c->vnext->vprev == c);
            EXPECT_TRUE(!c->unext || c->unext->uprev == c);
            EXPECT_EQ(rows > 0, c->uprev != nullptr);
        }
        EXPECT_EQ(cols, int(kv.size()) - 1);
    }
    EXPECT_EQ(rows, int(ku.size()) - 1);
    // Every grid node, repeated knots included, from a far cell.
    KV_SPAN_CELL* far = g;
    while (far->unext) far = far->unext;
    while (far->vnext) far = far->vnext;
    for (KV_SNODE* row = o.s->node0; row; row = row->unext)
        for (KV_SNODE* n = row; n; n = n->vnext) {
            if (*n->u < ku.front() || *n->v < kv.front()) continue;
            KV_SPAN_CELL* c = kv_span_cell_find(far, n);
            if (*n->u > ku.back() || *n->v > kv.back()) {
                EXPECT_EQ(c, nullptr);
                continue;
            }
            ASSERT_NE(c, nullptr);
            double b[4];
            kv_span_cell_box(c, b);
            EXPECT_TRUE(*n->u >= b[0] && *n->u <= b[1] && *n->v >= b[2] && *n->v <= b[3]);
        }
    kv_srf_span_tree_free(0, &far);
    EXPECT_EQ(far, nullptr);
}

// The free modes: 1 drops the side rings only, 2 the patches only, 0 the
// rest; any cell serves as the handle.  LSan reports what stays behind.
TEST_F(SpanGrid, FreeModes)
{
    SrfOwner o(bicubic());
    UvFn c = [](double t, double* uv) { uv[0] = 0.3 + 3.4 * t, uv[1] = 0.4 + 2.2 * t; };
    KV_SPLINE* C = lift(o.d, c, false);
    KV_SPAN_CELL* g = kv_srf_span_tree(o.s);
    ASSERT_NE(g, nullptr);
    int st = 0, err = 0;
    KV_SPLINE* p = kv_crv_on_srf_pieces(C, o.s, g, 1e-6, 1e-6, &st, &err);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(st, 1);
    kvtest::del(p);
    KV_SPAN_CELL* mid = g->unext->vnext;
    int owned = 0, patches = 0;
    for (KV_SPAN_CELL* r = g; r; r = r->unext)
        for (KV_SPAN_CELL* x = r; x; x = x->vnext) {
            patches += x->patch != nullptr;
            for (int i = 0; i < 4; ++i) owned += x->side_own[i] == 1;
        }
    EXPECT_GT(owned, 0);
    EXPECT_GT(patches, 0);
    kv_srf_span_tree_free(1, &mid);
    ASSERT_NE(mid, nullptr);
    for (KV_SPAN_CELL* r = g; r; r = r->unext)
        for (KV_SPAN_CELL* x = r; x; x = x->vnext)
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(x->side_own[i], 0);
                EXPECT_EQ(x->side_x[i], nullptr);
            }
    // A second curve on the same grid.
    p = kv_crv_on_srf_pieces(C, o.s, g, 1e-6, 1e-6, &st, &err);
    EXPECT_NE(p, nullptr);
    kvtest::del(p);
    kv_srf_span_tree_free(2, &mid);
    for (KV_SPAN_CELL* r = g; r; r = r->unext)
        for (KV_SPAN_CELL* x = r; x; x = x->vnext) EXPECT_EQ(x->patch, nullptr);
    kv_srf_span_tree_free(0, &mid);
    EXPECT_EQ(mid, nullptr);
    kvtest::del(C);
}

struct PcrvCase {
    const char* name;
    UvFn c;
    int pieces;  // uniform pieces of the lifted curve
};

// Curves through a cell corner, along a cell side and across several
// cells: S(p(t)) stays on C(t).
TEST_F(SpanGrid, PcurvesOnABicubicFollowTheCurve)
{
    SrfOwner o(bicubic());
    const PcrvCase cases[] = {
        {"corner", [](double t, double* uv) { uv[0] = 0.5 + 3 * t, uv[1] = 0.25 + 1.5 * t; }, 8},
        {"along_side", [](double t, double* uv) { uv[0] = 0.3 + 3.4 * t, uv[1] = 1.0; }, 8},
        {"diagonal", [](double t, double* uv) { uv[0] = 3.8 - 3.6 * t, uv[1] = 0.1 + 2.8 * t; }, 8},
        // Curved (u, v) paths: p(t) must keep C's parameter, not just its path.
        {"touches_a_knot_line",
         [](double t, double* uv) { uv[0] = 0.5 + 3 * t, uv[1] = 1.0 - 0.8 * (2 * t - 1) * (2 * t - 1); },
         24},
        {"sine_wave",
         [](double t, double* uv) { uv[0] = 0.2 + 3.6 * t, uv[1] = 1.5 + 0.9 * std::sin(2 * M_PI * t); },
         24},
    };
    for (const PcrvCase& k : cases) {
        SCOPED_TRACE(k.name);
        KV_SPLINE* C = lift(o.d, k.c, false, k.pieces);
        int err = 0;
        KV_SPLINE* p = kv_bs_to_pcrv(C, o.s, 1e-6, 1e-6, &err);
        EXPECT_EQ(err, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->dim, 2);
        EXPECT_EQ(*p->node0->t, *C->node0->t);
        EXPECT_EQ(*p->noden->t, *C->noden->t);
        double umin, umax;
        EXPECT_LT(deviation(o.d, p, C, false, &umin, &umax), 1e-5);
        EXPECT_GE(umin, 0.0);
        EXPECT_LE(umax, 4.0);
        kvtest::del(p);
        kvtest::del(C);
    }
}

// Curves that turn at a knot of their own, at a t no halving reaches: p(t)
// turns at the same t and stays as plain as the curve; a trace that halved
// around the turn would end in a fit of many short pieces or none.
TEST_F(SpanGrid, PcurvesTurnWhereTheCurveDoes)
{
    SrfOwner o(bicubic());
    struct Turn {
        const char* name;
        double a[2], b[2], c[2];  // (u, v) corners, the turn at t = 3/7
    };
    const Turn cases[] = {
        {"across_cells", {0.5, 0.4}, {2.3, 2.2}, {3.6, 0.7}},
        {"inside_one_cell", {1.1, 1.1}, {1.6, 1.8}, {1.9, 1.2}},
        {"back_across_a_knot_line", {0.3, 0.6}, {2.5, 1.6}, {1.2, 2.7}},
    };
    const double tk = 3.0 / 7;
    for (const Turn& k : cases) {
        SCOPED_TRACE(k.name);
        UvFn c = [&k, tk](double t, double* uv) {
            const double* p = t < tk ? k.a : k.b;
            const double* q = t < tk ? k.b : k.c;
            const double s = t < tk ? t / tk : (t - tk) / (1 - tk);
            uv[0] = p[0] + (q[0] - p[0]) * s, uv[1] = p[1] + (q[1] - p[1]) * s;
        };
        KV_SPLINE* C = lift(o.d, c, false, 7);
        int err = 0;
        KV_SPLINE* p = kv_bs_to_pcrv(C, o.s, 1e-6, 1e-6, &err);
        EXPECT_EQ(err, 0);
        ASSERT_NE(p, nullptr);
        double umin, umax;
        EXPECT_LT(deviation(o.d, p, C, false, &umin, &umax), 1e-5);
        std::set<double> pk, ck;
        for (KV_NODE* n = p->node0; n; n = n->next) pk.insert(*n->t);
        for (KV_NODE* n = C->node0; n; n = n->next) ck.insert(*n->t);
        bool at_turn = false;
        for (double t : pk) at_turn = at_turn || std::fabs(t - tk) < 1e-12;
        EXPECT_TRUE(at_turn);
        // Straight (u, v) stretches: a piece per stretch of C within a cell.
        EXPECT_LE(pk.size(), 2 * ck.size()) << pk.size() << " knots of p, " << ck.size() << " of C";
        kvtest::del(p);
        kvtest::del(C);
    }
}

// A curve across the seam of a closed cylinder continues at the other end
// of the range; evaluated with u wrapped, S(p(t)) stays on C(t).
TEST_F(SpanGrid, PcurveAcrossTheSeamOfACylinder)
{
    SrfData d = kvtest::cylinder_data(1.0, 2.0);
    d.formu = 1;
    SrfOwner o(d);
    UvFn c = [](double t, double* uv) { uv[0] = wrap(2.5 + 3 * t, 0, 4), uv[1] = 0.1 + 0.8 * t; };
    KV_SPLINE* C = lift(o.d, c, true, 32);
    int err = 0;
    KV_SPLINE* p = kv_bs_to_pcrv(C, o.s, 1e-6, 1e-6, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(p, nullptr);
    double umin, umax;
    EXPECT_LT(deviation(o.d, p, C, true, &umin, &umax), 1e-5);
    // One continuous curve: it runs on past the seam by the period.
    EXPECT_NEAR(kvtest::eval(p, 0)[0], 2.5, 1e-6);
    EXPECT_NEAR(kvtest::eval(p, 1)[0], 5.5, 1e-6);
    kvtest::del(p);
    kvtest::del(C);
}

// A line and a conic arc on a plane come back exactly, degree and knots kept.
TEST_F(SpanGrid, CurvesOnAPlaneAreExact)
{
    SrfData d;
    d.ku = {0, 1};
    d.kv = {2, 4};
    d.pts = {1, 2, 0, 3, 2, 3, 1, 4, 0, 3, 4, 3};
    SrfOwner o(d);
    o.s->stype = 1;
    ASSERT_EQ(kv_srf_form(o.s), 1);
    auto map = [](double u, double v, double* X) { X[0] = 2 * u + 1, X[1] = v, X[2] = 3 * u; };
    double A[3], B[3], M[3];
    map(0.2, 2.5, A);
    map(0.9, 3.7, B);
    map(1.0, 2.5, M);
    const double s = std::sqrt(0.5);
    KV_SPLINE* line = kvtest::make_spline(3, 1, {1.5, 4.0}, {A[0], A[1], A[2], B[0], B[1], B[2]});
    KV_SPLINE* arc = kvtest::make_spline(3, 2, {0, 0, 1, 1},
                                         {A[0], A[1], A[2], 1, M[0], M[1], M[2], s, B[0], B[1], B[2], 1}, 1);
    const std::vector<double> want_line = {0.2, 2.5, 0.9, 3.7};
    const std::vector<double> want_arc = {0.2, 2.5, 1, 1.0, 2.5, s, 0.9, 3.7, 1};
    for (auto [C, want] : {std::pair{line, want_line}, std::pair{arc, want_arc}}) {
        int err = 0;
        KV_SPAN_CELL* g = kv_srf_span_tree(o.s);
        int st = -5;
        KV_SPLINE* p = kv_crv_on_srf_pieces(C, o.s, g, 1e-6, 1e-6, &st, &err);
        kv_srf_span_tree_free(0, &g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p->m, C->m);
        EXPECT_EQ(kvtest::knots_of(p), kvtest::knots_of(C));
        const std::vector<double> got = kvtest::points_of(p);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-13);
        kvtest::del(p);
    }
    kvtest::del(line);
    kvtest::del(arc);
}

// Curves shorter than ten tolerances (a stretch of an edge where it
// touches another face, say): their pull-back ended before its first
// piece and failed as if the heap had.  Inside one cell and across a knot
// line, at two tolerances: S(p(t)) stays on C(t) over C's domain.
TEST_F(SpanGrid, CurvesShorterThanTenTolerances)
{
    SrfOwner o(bicubic());
    struct Row {
        const char* name;
        double uv[2], duv[2];
        double tol;
    } const rows[] = {
        {"inside_a_cell", {1.5, 1.5}, {3e-6, 2e-6}, 1e-6},
        {"across_a_knot_line", {0.99995, 1.2}, {1e-4, 5e-5}, 1e-4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SPLINE* C = lift(o.d, [&](double t, double* uv) {
            uv[0] = r.uv[0] + r.duv[0] * t, uv[1] = r.uv[1] + r.duv[1] * t;
        }, false, 1);
        int err = 0;
        KV_SPLINE* p = kv_bs_to_pcrv(C, o.s, r.tol, r.tol, &err);
        EXPECT_EQ(err, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p->node0->t, *C->node0->t);
        EXPECT_EQ(*p->noden->t, *C->noden->t);
        double umin, umax;
        EXPECT_LT(deviation(o.d, p, C, false, &umin, &umax), r.tol);
        kvtest::del(p);
        kvtest::del(C);
    }
}

// A curve that does not start on the surface gives nothing.
TEST_F(SpanGrid, CurveOffTheSurfaceFails)
{
    SrfOwner o(bicubic());
    KV_SPLINE* C = kvtest::make_spline(3, 1, {0, 1}, {0, 0, 5, 1, 1, 5});
    int err = 0;
    EXPECT_EQ(kv_bs_to_pcrv(C, o.s, 1e-6, 1e-6, &err), nullptr);
    EXPECT_NE(err, 0);
    kvtest::del(C);
}

}  // namespace

}  // namespace span_grid_test

// Least-squares control-point fits: data sampled from a known spline or
// surface of the same space comes back as that spline's own control points
// (rational ones through the held weights), fixed points never move, and
// the statuses of rows and solves that cannot do their work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/numeric/kv_mvs.h"
#include "kv/eval/numeric/kv_smat.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace mvs_test {

using namespace kvtest;

namespace {

const double kR = std::sqrt(0.5);

// A two-span cubic.
KV_SPLINE* wave()
{
    return make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                       {0, 0, 0, 1, 2, -1, 2, -1, 3, 3, 1, 0, 4, 0, 2}, 0);
}

// The unit quarter circles of a full circle, rational.
KV_SPLINE* circle()
{
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double w[9] = {1, kR, 1, kR, 1, kR, 1, kR, 1};
    std::vector<double> p;
    for (int i = 0; i < 9; ++i) p.insert(p.end(), {x[i], y[i], 0.5, w[i]});
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, p, 1);
}

// Moves every control point but the first and last by a fixed offset.
void disturb(KV_SPLINE* bs)
{
    KV_NODE* nd = bs->node0->next;
    for (int i = 1; i + 1 < bs->n + bs->m; ++i, nd = nd->next)
        for (int k = 0; k < 3; ++k) nd->Pw[k] += 0.3 * (k + 1) * (i % 2 ? 1 : -1);
}

// Fits `work` to `truth` sampled at `per` points per unit of parameter,
// ends fixed: the solve's status.
int fit_curve(KV_SPLINE* work, KV_SPLINE* truth, double t0, double t1, int samples)
{
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(work, 1, &st);
    EXPECT_EQ(st, 0);
    const int first = 0, last = work->n + work->m - 1;
    kv_mvs_fix_cp(mvs, 0, &first, &st);
    kv_mvs_fix_cp(mvs, 0, &last, &st);
    kv_mvs_prepare(mvs, &st);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < samples; ++i) {
        const double t = t0 + (t1 - t0) * (i + 0.5) / samples;
        double P[3];
        EXPECT_GE(kv_eval1_0(t, truth, P), 0);
        kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
        EXPECT_EQ(st, 0);
    }
    kv_mvs_solve(mvs, &st);
    int freed = -1;
    kv_mvs_free(&mvs, &freed);
    EXPECT_EQ(mvs, nullptr);
    EXPECT_EQ(freed, 0);
    return st;
}

}  // namespace

TEST(MvsCurve, RepresentableDataComesBack)
{
    struct CASE {
        const char* name;
        KV_SPLINE* (*make)();
        double t1;
    };
    const CASE cases[] = {{"cubic", wave, 2.0}, {"rational circle", circle, 4.0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* truth = c.make();
        KV_SPLINE* work = c.make();
        disturb(work);
        const std::vector<double> before = points_of(work);
        ASSERT_EQ(fit_curve(work, truth, 0.0, c.t1, 40), 0);
        const std::vector<double> want = points_of(truth), got = points_of(work);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
        // The weights are held, not fitted.
        if (truth->rat) {
            for (size_t i = 3; i < got.size(); i += 4) EXPECT_EQ(got[i], before[i]);
        }
        del(truth);
        del(work);
    }
}

TEST(MvsCurve, FixedPointsNeverMove)
{
    KV_SPLINE* truth = wave();
    KV_SPLINE* work = wave();
    // Wrong ends, fixed: the fit bends the rest towards the data but leaves
    // them as they are.
    work->node0->Pw[0] = -5;
    work->noden->next->Pw[2] = 9;
    const std::vector<double> before = points_of(work);
    ASSERT_EQ(fit_curve(work, truth, 0.0, 2.0, 30), 0);
    const std::vector<double> after = points_of(work);
    const size_t n = after.size();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(after[(size_t)k], before[(size_t)k]);
        EXPECT_EQ(after[n - 3 + (size_t)k], before[n - 3 + (size_t)k]);
    }
    EXPECT_NE(after[3], before[3]);
    del(truth);
    del(work);
}

TEST(MvsSurface, BorderFixedInteriorReproduced)
{
    // Bicubic by biquadratic, two spans each way, rational and not.
    const double ku[] = {0, 0, 0, 1, 2, 2, 2}, kv[] = {0, 0, 1, 2, 2};
    for (int rational = 0; rational <= 1; ++rational) {
        SCOPED_TRACE(rational);
        const int cu = 5, cv = 4, stride = rational ? 4 : 3;
        std::vector<double> pts;
        for (int r = 0; r < cv; ++r)
            for (int c = 0; c < cu; ++c) {
                pts.insert(pts.end(), {double(c), double(r), std::sin(c + 2.0 * r)});
                if (rational) pts.push_back(1 + 0.25 * ((c + r) % 3));
            }
        int st = 0;
        KV_SURFACE* truth =
            kv_bld_srf_data(3, 2, ku, 2, 2, kv, 0, 0, pts.data(), 3, rational, &st);
        ASSERT_EQ(st, 0);
        std::vector<double> off = pts;
        for (int r = 1; r + 1 < cv; ++r)
            for (int c = 1; c + 1 < cu; ++c) off[(size_t)(r * cu + c) * stride + 2] += 1.5;
        KV_SURFACE* work = kv_bld_srf_data(3, 2, ku, 2, 2, kv, 0, 0, off.data(), 3, rational, &st);
        ASSERT_EQ(st, 0);
        KV_MVS* mvs = kv_mvs_new1(work, 1, &st);
        kv_mvs_fix_border(mvs, 0, 1, 1, 1, 1, &st);
        EXPECT_EQ(st, 0);
        kv_mvs_prepare(mvs, &st);
        EXPECT_EQ(kv_mvs_free_count(mvs), (cu - 2) * (cv - 2));
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j) {
                const double uv[2] = {2.0 * (i + 0.5) / 9, 2.0 * (j + 0.5) / 9};
                double P[3];
                ASSERT_GE(kv_eval2_0(uv[0], uv[1], truth, P), 0);
                kv_mvs_add_fit_pt(mvs, 1.0, 0, uv, nullptr, &st, P, 1.0);
            }
        kv_mvs_solve(mvs, &st);
        EXPECT_EQ(st, 0);
        kv_mvs_free(&mvs, &st);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                double a[3], b[3];
                kv_eval2_0(i / 4.0, j / 4.0, truth, a);
                kv_eval2_0(i / 4.0, j / 4.0, work, b);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12);
            }
        del(truth);
        del(work);
    }
}

TEST(MvsStatus, RefusalsAndEmptyRows)
{
    int st = -7;
    KV_SPLINE* bs = wave();
    EXPECT_EQ(kv_mvs_new1(bs, 2, &st), nullptr);
    EXPECT_EQ(st, 2) << "one object: any status above 1 is 2";
    KV_OB* none[1] = {bs};
    EXPECT_EQ(kv_mvs_new(none, 0, 1, &st), nullptr);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(kv_mvs_new(none, 1, -1, &st), nullptr);
    EXPECT_EQ(st, 3);
    KV_POINT* pt = make_point({1, 2, 3});
    EXPECT_EQ(kv_mvs_new1(pt, 1, &st), nullptr);
    EXPECT_EQ(st, 1);
    del(pt);

    KV_MVS* mvs = kv_mvs_new1(bs, 1, &st);
    ASSERT_NE(mvs, nullptr);
    EXPECT_EQ(kv_mvs_row_target(mvs), nullptr) << "no row before prepare";
    EXPECT_EQ(kv_mvs_row_target(nullptr), nullptr);
    const double t = 0.0, P[3] = {0, 0, 0};
    kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
    EXPECT_EQ(st, 3) << "a row before prepare";
    int bad = 7;
    kv_mvs_fix_cp(mvs, 0, &bad, &st);
    EXPECT_EQ(st, 1);
    kv_mvs_fix_border(mvs, 0, 1, 1, 1, 1, &st);
    EXPECT_EQ(st, 1) << "a curve has no border rows";
    const int first = 0;
    kv_mvs_fix_cp(mvs, 0, &first, &st);
    kv_mvs_prepare(mvs, &st);
    ASSERT_EQ(st, 0);
    kv_mvs_fix_cp(mvs, 0, &first, &st);
    EXPECT_EQ(st, 1) << "fixing after prepare";
    // At t = 0 only the fixed first point carries the value (0, 0, 0).
    kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
    EXPECT_EQ(st, 1);
    const double Q[3] = {1, 0, 0};
    kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, Q, 1.0);
    EXPECT_EQ(st, 2);
    // The first derivative at 0 leans on the free second point too.
    const int order = 1;
    kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, &order, &st, Q, 1.0);
    EXPECT_EQ(st, 0);
    // A curve reads one order only, whatever follows it.
    const int orders[2] = {0, 7};
    kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, orders, &st, Q, 1.0);
    EXPECT_EQ(st, 2);
    // Two conditions for five free control points: undetermined, nothing
    // moves.
    const double mid = 1.0;
    kv_mvs_add_fit_pt(mvs, 1.0, 0, &mid, nullptr, &st, Q, 1.0);
    EXPECT_EQ(st, 0);
    const std::vector<double> before = points_of(bs);
    kv_mvs_solve(mvs, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(points_of(bs), before);
    kv_mvs_free(&mvs, &st);
    kv_mvs_free(&mvs, &st);
    EXPECT_EQ(st, 0);
    del(bs);
}

TEST(MvsStatus, PrepareTies)
{
    // Table entries written before prepare: a tie to a later or the same
    // unknown is 1, to a fixed one (directly or through another tie) 2.
    struct CASE {
        const char* name;
        std::vector<std::pair<int, int>> writes;  // (unknown, entry)
        int status;
    };
    const CASE cases[] = {
        {"earlier free", {{3, 1}}, 0},
        {"later", {{1, 3}}, 1},
        {"itself", {{2, 2}}, 1},
        {"fixed", {{0, -1}, {4, 0}}, 2},
        {"through a tie to a fixed one", {{0, -1}, {2, 0}, {4, 2}}, 2},
        {"chain of ties", {{2, 1}, {4, 2}}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = wave();
        int st = -1;
        KV_MVS* mvs = kv_mvs_new1(bs, 1, &st);
        ASSERT_EQ(kv_mvs_unknowns(mvs), 5);
        for (const auto& w : c.writes) kv_mvs_status_table(mvs)[w.first] = w.second;
        kv_mvs_prepare(mvs, &st);
        EXPECT_EQ(st, c.status);
        if (st == 0) {
            // Tied unknowns share their target's column.
            const int* t = kv_mvs_status_table(mvs);
            for (const auto& w : c.writes) EXPECT_EQ(t[w.first], t[1]);
            EXPECT_EQ(kv_mvs_free_count(mvs), 5 - (int)c.writes.size());
        }
        kv_mvs_free(&mvs, &st);
        del(bs);
    }
}

TEST(MvsStatus, RowsAndSolveRefusals)
{
    // A fit over a two-span cubic with the first two control points fixed.
    auto make = [](KV_SPLINE* bs, int mode) {
        int st = -1;
        KV_MVS* mvs = kv_mvs_new1(bs, mode, &st);
        for (int i = 0; i < 2; ++i) kv_mvs_fix_cp(mvs, 0, &i, &st);
        kv_mvs_prepare(mvs, &st);
        EXPECT_EQ(st, 0);
        return mvs;
    };
    KV_SPLINE* bs = wave();
    KV_MVS* mvs = make(bs, 1);
    ASSERT_EQ(kv_mvs_free_count(mvs), 3);
    int st = -1;
    // At t = 0 only the fixed first point (0, 0, 0) counts: an exact row
    // that the fixed value meets is 1, one it misses 2; nothing is added.
    const double t0 = 0.0, zero[3] = {0, 0, 0}, off[3] = {0, 1e-3, 0};
    kv_mvs_add_exact_pt(mvs, 1.0, 0, &t0, nullptr, &st, zero);
    EXPECT_EQ(st, 1);
    kv_mvs_add_exact_pt(mvs, 1.0, 0, &t0, nullptr, &st, off);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(kv_mvs_row_count(mvs), 3);
    // Three exact rows fill the constraint rows; the fourth is refused.
    for (int i = 0; i < 3; ++i) {
        const double t = 0.5 + 0.5 * i, P[3] = {double(i), 1, 0};
        kv_mvs_add_exact_pt(mvs, 1.0, 0, &t, nullptr, &st, P);
        EXPECT_EQ(st, 0);
    }
    EXPECT_EQ(kv_mvs_row_count(mvs), 6);
    const double t4 = 1.8, P4[3] = {1, 1, 1};
    kv_mvs_add_exact_pt(mvs, 1.0, 0, &t4, nullptr, &st, P4);
    EXPECT_EQ(st, 3);
    // Weighted rows are still taken, and the three exact points fix the
    // three free points: the solve meets them.
    kv_mvs_add_fit_pt1(mvs, P4, 0, &t4, 1.0, &st);
    EXPECT_EQ(st, 0);
    kv_mvs_solve(mvs, &st);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < 3; ++i) {
        double P[3];
        kv_eval1_0(0.5 + 0.5 * i, bs, P);
        EXPECT_NEAR(P[0], i, 1e-12);
        EXPECT_NEAR(P[1], 1, 1e-12);
    }
    kv_mvs_solve(mvs, &st);
    EXPECT_EQ(st, 3) << "one solve per context";
    kv_mvs_free(&mvs, &st);
    del(bs);

    // An untouched free control point: 1 and nothing written.  Only points
    // near t = 0 are given, which the last control point does not reach.
    bs = wave();
    mvs = make(bs, 1);
    for (int i = 0; i < 6; ++i) {
        const double t = 0.15 * i, P[3] = {t, 1, 2};
        kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
    }
    std::vector<double> before = points_of(bs);
    kv_mvs_solve(mvs, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(points_of(bs), before);
    kv_mvs_free(&mvs, &st);

    // A stop through the tick hook: 2 and nothing written.
    mvs = make(bs, 0);
    for (int i = 0; i <= 10; ++i) {
        const double t = 0.1 + 0.19 * i, P[3] = {t, 1, 2};
        kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
        EXPECT_EQ(st, 0);
    }
    KV_TICK_FN old = kv_set_tick_callback([](int, int total) { return total > 0 ? 1 : 0; });
    kv_mvs_solve(mvs, &st);
    kv_set_tick_callback(old);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(points_of(bs), before);
    kv_mvs_free(&mvs, &st);
    // Mode 1 has no coordinate rows or dot rows.
    mvs = make(bs, 1);
    const double v[3] = {1, 0, 0};
    kv_mvs_add_dot(mvs, 1.0, v, 0, &t0, nullptr, &st);
    EXPECT_EQ(st, 3);
    kv_mvs_add_fit_coord(mvs, 1.0, 0, &t0, nullptr, 0, 1.0, 1.0, &st);
    EXPECT_EQ(st, 3);
    kv_mvs_free(&mvs, &st);
    del(bs);
}

TEST(MvsStatus, NewOverSeveralObjects)
{
    KV_SPLINE* a = wave();
    KV_SPLINE* flat = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    KV_POINT* pt = make_point({1, 2, 3});
    struct CASE {
        const char* name;
        std::vector<KV_OB*> obs;
        int mode;
        int status;
    };
    const CASE cases[] = {
        {"two curves", {a, a}, 1, 0},
        {"dimensions differ in mode 1", {a, flat}, 1, 2},
        {"dimensions differ in mode 0", {a, flat}, 0, 0},
        {"a point", {a, pt}, 0, 1},
        {"bad mode", {a}, 3, 3},
    };
    for (const CASE& c : cases) {
        int st = -1;
        KV_OB** obs = const_cast<KV_OB**>(c.obs.data());
        KV_MVS* mvs = kv_mvs_new(obs, (int)c.obs.size(), c.mode, &st);
        EXPECT_EQ(st, c.status) << c.name;
        EXPECT_EQ(mvs != nullptr, c.status == 0) << c.name;
        if (mvs && c.mode == 0) {
            EXPECT_EQ(kv_mvs_unknowns(mvs), 5 * 3 + 2 * 2) << c.name;
            EXPECT_EQ(kv_mvs_first_unknown(mvs, 1), 15) << c.name;
        }
        kv_mvs_free(&mvs, &st);
    }
    del(a);
    del(flat);
    del(pt);
}

TEST(MvsGrid, CellCentresSpanBySpan)
{
    // 2 x 3 spans with an empty u span (double knot at 1): 2 x 2 samples
    // per span give -1, 1, 1, 1 per span and 0 at the end.
    const double ku[] = {0, 0, 0, 1, 1, 2, 2, 2}, kv[] = {0, 0, 1, 2, 3, 3};
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, 3, ku, 2, 3, kv, 0, 0, nullptr, 3, 0, &st);
    ASSERT_EQ(st, 0);
    KV_MVS_GRID g;
    ASSERT_EQ(kv_mvs_grid_begin(s, 2, 2, &g), 0);
    std::vector<int> codes;
    std::vector<std::pair<double, double>> pts;
    for (int r; (r = kv_mvs_grid_next(&g)) != 0;) {
        codes.push_back(r);
        pts.emplace_back(g.u, g.v);
        if (codes.size() > 100) break;
    }
    ASSERT_EQ(codes.size(), 24u);
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i % 4 == 0 ? -1 : 1) << i;
    // Span rows in v, spans in u inside; i outer, j inner.
    const std::pair<double, double> want[] = {{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.25}, {0.75, 0.75},
                                              {1.25, 0.25}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(pts[i].first, want[i].first) << i;
        EXPECT_DOUBLE_EQ(pts[i].second, want[i].second) << i;
    }
    EXPECT_DOUBLE_EQ(pts[8].second, 1.25);
    // The default count: (spans + degree - 1) / non-empty spans + 1.
    ASSERT_EQ(kv_mvs_grid_begin(s, 0, -1, &g), 0);
    EXPECT_EQ(g.a, (3 + 3 - 1) / 2 + 1);
    EXPECT_EQ(g.b, 2 + 1);
    kv_mvs_grid_end(&g);
    EXPECT_EQ(kv_mvs_grid_begin(nullptr, 1, 1, &g), -1);
    del(s);
}

namespace {

// N_i^p(t) on the full knot vector U, spans half-open from the right, the
// last one closed.
double cox_de_boor(const std::vector<double>& U, int i, int p, double t)
{
    if (p == 0) {
        const bool last = t == U.back() && U[(size_t)i + 1] == U.back() && U[(size_t)i] < U[(size_t)i + 1];
        return (U[(size_t)i] <= t && t < U[(size_t)i + 1]) || last ? 1.0 : 0.0;
    }
    double r = 0.0;
    const double d1 = U[(size_t)(i + p)] - U[(size_t)i], d2 = U[(size_t)(i + p + 1)] - U[(size_t)i + 1];
    if (d1 > 0) r += (t - U[(size_t)i]) / d1 * cox_de_boor(U, i, p - 1, t);
    if (d2 > 0) r += (U[(size_t)(i + p + 1)] - t) / d2 * cox_de_boor(U, i + 1, p - 1, t);
    return r;
}

}  // namespace

TEST(MvsPaths, PointRowsMatchTheSameRowsAddedOneByOne)
{
    // A point condition builds its row from the tensor basis in one go; the
    // same row given coefficient by coefficient (the test's own basis, in
    // falling column order) must fit the same control points and fill the
    // same auxiliary rows, whatever the weights, a fixed point, a tie that
    // puts a column out of order, or an auxiliary unknown.
    const double ku[] = {0, 0, 0, 1, 2, 2, 2}, kv[] = {0, 0, 1, 2, 2};
    const std::vector<double> Uu = {0, 0, 0, 0, 1, 2, 2, 2, 2}, Uv = {0, 0, 0, 1, 2, 2, 2};
    const int cu = 5, cv = 4, nunk = cu * cv;
    struct Row {
        int rat;   // 0, 1 Euclidean, -1 homogeneous
        bool aux;
        bool tie;
    };
    const Row rows[] = {{0, false, false}, {0, true, true},  {1, false, true},
                        {1, true, false},  {-1, true, true}, {-1, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "rat " << row.rat << " aux " << row.aux << " tie " << row.tie);
        std::vector<double> pts;
        for (int r = 0; r < cv; ++r)
            for (int c = 0; c < cu; ++c) {
                pts.insert(pts.end(), {double(c), double(r), std::sin(c + 2.0 * r)});
                if (row.rat) pts.push_back(1 + 0.25 * ((c + 2 * r) % 3));
            }
        auto weight = [&](int k) { return row.rat ? pts[(size_t)((k % cv) * cu + k / cv) * 4 + 3] : 1.0; };
        KV_SURFACE* srf[2];
        KV_MVS* mvs[2];
        for (int p = 0; p < 2; ++p) {
            int st = 0;
            srf[p] = kv_bld_srf_data(3, 2, ku, 2, 2, kv, 0, 0, pts.data(), 3, row.rat != 0, &st);
            ASSERT_EQ(st, 0);
            if (row.rat < 0) {
                srf[p]->ratu = srf[p]->ratv = -1;
                for (KV_SNODE* a = srf[p]->node0; a; a = a->unext)
                    for (KV_SNODE* b = a; b; b = b->vnext)
                        for (int k = 0; k < 3; ++k) b->Pw[k] *= b->Pw[3];
            }
            mvs[p] = kv_mvs_new1(srf[p], 1, &st);
            ASSERT_EQ(st, 0);
            const int corner[2] = {0, 0};
            kv_mvs_fix_cp(mvs[p], 0, corner, &st);
            int* state = kv_mvs_status_table(mvs[p]);
            if (row.tie) state[nunk - 1] = 1;
            if (row.aux) {
                state[7] = -3;
                kv_mvs_want_aux(mvs[p]);
            }
            kv_mvs_prepare(mvs[p], &st);
            ASSERT_EQ(st, 0);
        }
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) {
                const double uv[2] = {2.0 * (i + 0.5) / 7, 2.0 * j / 6};
                const double P[3] = {uv[0] + 0.1 * uv[1], uv[1], std::cos(uv[0] * uv[1])};
                const double w = 1 + 0.1 * i;
                int st = -1;
                kv_mvs_add_fit_pt(mvs[0], 1.0, 0, uv, nullptr, &st, P, w);
                ASSERT_EQ(st, 0);
                double* target = kv_mvs_row_target(mvs[1]);
                for (int k = 0; k < 3; ++k) target[k] = P[k];
                double W = 0;
                for (int k = 0; k < nunk; ++k)
                    W += weight(k) * cox_de_boor(Uu, k / cv, 3, uv[0]) * cox_de_boor(Uv, k % cv, 2, uv[1]);
                for (int k = nunk - 1; k >= 0; --k) {
                    const double N = cox_de_boor(Uu, k / cv, 3, uv[0]) * cox_de_boor(Uv, k % cv, 2, uv[1]);
                    kv_mvs_row_add(mvs[1], (row.rat > 0 ? weight(k) : 1.0) * N / W, k);
                }
                kv_mvs_commit_fit(mvs[1], w, &st);
                ASSERT_EQ(st, 0);
            }
        if (row.aux) {
            const KV_SMAT* a[2] = {kv_mvs_aux(mvs[0]), kv_mvs_aux(mvs[1])};
            ASSERT_TRUE(a[0] && a[1]);
            int filled = 0;
            for (int r = 0; r < kv_mvs_free_count(mvs[0]); ++r) {
                const double* x = kv_smat_find(const_cast<KV_SMAT*>(a[0]), r, 0);
                const double* y = kv_smat_find(const_cast<KV_SMAT*>(a[1]), r, 0);
                const double gx = x ? *x : 0.0, gy = y ? *y : 0.0;
                EXPECT_NEAR(gx, gy, 1e-12) << r;
                filled += gx != 0.0;
            }
            EXPECT_GT(filled, 3);
        }
        int st[2] = {-1, -1};
        for (int p = 0; p < 2; ++p) kv_mvs_solve(mvs[p], &st[p]);
        EXPECT_EQ(st[0], 0);
        EXPECT_EQ(st[1], 0);
        for (KV_SNODE *a = srf[0]->node0, *b = srf[1]->node0; a && b; a = a->unext, b = b->unext)
            for (KV_SNODE *x = a, *y = b; x && y; x = x->vnext, y = y->vnext)
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(x->Pw[k], y->Pw[k], 1e-10);
        for (int p = 0; p < 2; ++p) {
            kv_mvs_free(&mvs[p], nullptr);
            del(srf[p]);
        }
    }
}

TEST(MvsPaths, CoefficientsBelowTheRowsScaleDropWhereverTheyStand)
{
    // Two free points of the cubic: u1 = B by one row, u0 + c u1 = T by
    // another.  A c below 1000 eps of the row's size is dropped (u0 = T);
    // a larger one stays (u0 = T - c B), first or last in the row.
    const double B = 1e6, T[3] = {1, 2, 3};
    struct Row {
        double c;
        bool tiny_first;
        double shift;  // u0 - T over each coordinate's B
    };
    const Row rows[] = {{1e-13, false, 0.0}, {1e-13, true, 0.0}, {1e-11, false, 1e-11}, {1e-11, true, 1e-11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "c " << row.c << " first " << row.tiny_first);
        KV_SPLINE* bs = wave();
        int st = -1;
        KV_MVS* mvs = kv_mvs_new1(bs, 1, &st);
        for (int k = 2; k < 5; ++k) kv_mvs_fix_cp(mvs, 0, &k, &st);
        kv_mvs_prepare(mvs, &st);
        ASSERT_EQ(kv_mvs_free_count(mvs), 2);
        for (int k = 0; k < 3; ++k) kv_mvs_row_target(mvs)[k] = B;
        kv_mvs_row_add(mvs, 1.0, 1);
        kv_mvs_commit_fit(mvs, 1.0, &st);
        EXPECT_EQ(st, 0);
        for (int k = 0; k < 3; ++k) kv_mvs_row_target(mvs)[k] = T[k];
        if (row.tiny_first) kv_mvs_row_add(mvs, row.c, 1);
        kv_mvs_row_add(mvs, 1.0, 0);
        if (!row.tiny_first) kv_mvs_row_add(mvs, row.c, 1);
        kv_mvs_commit_fit(mvs, 1.0, &st);
        EXPECT_EQ(st, 0);
        kv_mvs_solve(mvs, &st);
        EXPECT_EQ(st, 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(bs->node0->Pw[k], T[k] - row.shift * B, 1e-9) << k;
            EXPECT_NEAR(bs->node0->next->Pw[k], B, 1e-6) << k;
        }
        kv_mvs_free(&mvs, nullptr);
        del(bs);
    }
}

TEST(MvsPaths, PlainPointRowsMatchTheRowsAddedOneByOne)
{
    // Plain fit points on polynomial objects take their rows straight from
    // the tensor basis, kept per parameter.  The same rows given
    // coefficient by coefficient (the test's own basis, falling column
    // order) must fit the same control points, and data sampled from the
    // object itself must come back as its own points: whole bicubic blocks,
    // rows with zero basis values at knots and domain ends, a fixed point
    // the rows go round, mixed degrees, a curve, and two objects of other
    // knots sharing every parameter.
    struct Case {
        const char* what;
        int mu, nu, mv, nv;  // degrees and spans (nv 0: a curve)
        int fixed;           // a control point held at its true place (-1 none)
        bool two;            // a second object, its interior knots moved
        int samples;         // per direction, ends and knots among them
        bool periodic;       // a periodic curve, its parameters past both ends
        double lift;         // added to every z: far data outweighs tiny basis values
        int tie;             // a control point tied to the first one's neighbour (-1 none)
    };
    const Case cases[] = {
        {"bicubic blocks", 3, 3, 3, 4, -1, false, 13, false, 0, -1},
        {"a fixed interior point", 3, 3, 3, 4, 8, false, 13, false, 0, -1},
        {"degrees 2 and 3", 2, 4, 3, 2, -1, false, 9, false, 0, -1},
        {"degrees 5 and 1", 5, 1, 1, 3, -1, false, 9, false, 0, -1},
        {"a curve", 3, 2, 0, 0, -1, false, 41, false, 0, -1},
        {"a periodic quadratic", 2, 4, 0, 0, -1, false, 41, true, 0, -1},
        {"two surfaces, the same parameters", 3, 3, 3, 4, -1, true, 13, false, 0, -1},
        {"data far off: basis values just past knots drop", 3, 3, 3, 4, -1, false, 13, false, 1e7, -1},
        {"a tie breaks a run of columns", 3, 3, 3, 4, -1, false, 13, false, 0, 9},
    };
    // The periodic quadratic: uniform knots 0 .. 6 stored, its domain
    // [1, 5]; a parameter outside stands for the one a period away.
    const std::vector<double> periodic_full = {-1, 0, 1, 2, 3, 4, 5, 6, 7};
    auto wrap = [&](const Case& c, double t) {
        if (!c.periodic) return t;
        t = 1 + std::fmod(t - 1, 4.0);
        return t < 1 ? t + 4 : t;
    };
    auto full_knots = [](int p, int n, int o) {
        std::vector<double> U((size_t)p + 1, 0.0);
        for (int i = 1; i < n; ++i) U.push_back(i + 0.3 * o);
        U.insert(U.end(), (size_t)p + 1, (double)n);
        return U;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool curve = c.nv == 0;
        const int nobj = c.two ? 2 : 1;
        auto spans = [&](int, int v) { return v == 0 ? c.nu : c.nv; };
        auto deg = [&](int v) { return v == 0 ? c.mu : c.mv; };
        auto cps = [&](int o, int v) { return curve && v == 1 ? 1 : spans(o, v) + deg(v); };
        auto truth_z = [](int o, int iu, int iv) { return std::sin(1.3 * iu + 0.7 * iv + o); };
        // Objects 0 .. nobj - 1 in each of the two contexts, z at 0.
        auto make = [&](int o) -> KV_OB* {
            const int cu = cps(o, 0), cv = cps(o, 1);
            std::vector<double> pts;
            for (int r = 0; r < cv; ++r)
                for (int q = 0; q < cu; ++q) pts.insert(pts.end(), {q + 0.2 * r, r - 0.1 * q, 0.0});
            if (c.periodic)
                return make_spline(3, 2, std::vector<double>(periodic_full.begin() + 1, periodic_full.end() - 1), pts,
                                   0, 2);
            if (curve) {
                const std::vector<double> U = full_knots(c.mu, c.nu, o);
                return make_spline(3, c.mu, std::vector<double>(U.begin() + 1, U.end() - 1), pts, 0);
            }
            int st = 0;
            const std::vector<double> U = full_knots(c.mu, c.nu, o), V = full_knots(c.mv, c.nv, o);
            KV_SURFACE* f = kv_bld_srf_data(c.mu, spans(o, 0), U.data() + 1, c.mv, spans(o, 1), V.data() + 1, 0, 0,
                                            pts.data(), 3, 0, &st);
            EXPECT_EQ(st, 0);
            return f;
        };
        KV_OB* ob[2][2] = {};
        KV_MVS* mvs[2] = {};
        for (int p = 0; p < 2; ++p) {
            for (int o = 0; o < nobj; ++o) ASSERT_TRUE(ob[p][o] = make(o));
            int st = -1;
            mvs[p] = kv_mvs_new(ob[p], nobj, 1, &st);
            ASSERT_EQ(st, 0);
            if (c.fixed >= 0) {
                const int idx[2] = {c.fixed / cps(0, 1), c.fixed % cps(0, 1)};
                kv_mvs_fix_cp(mvs[p], 0, idx, &st);
                ASSERT_EQ(st, 0);
            }
            if (c.tie >= 0) kv_mvs_status_table(mvs[p])[c.tie] = 1;
            kv_mvs_prepare(mvs[p], &st);
            ASSERT_EQ(st, 0);
        }
        // The held point stands where the data puts it.
        if (c.fixed >= 0)
            for (int p = 0; p < 2; ++p) {
                auto* f = reinterpret_cast<KV_SURFACE*>(ob[p][0]);
                KV_SNODE* nd = f->node0;
                for (int k = 0; k < c.fixed / cps(0, 1); ++k) nd = nd->unext;
                for (int k = 0; k < c.fixed % cps(0, 1); ++k) nd = nd->vnext;
                nd->Pw[2] = truth_z(0, c.fixed / cps(0, 1), c.fixed % cps(0, 1));
            }
        const int ns = c.samples, nv = curve ? 1 : ns;
        int added = 0;
        for (int a = 0; a < ns; ++a)
            for (int b = 0; b < nv; ++b)
                for (int o = 0; o < nobj; ++o) {
                    // Rows of the grid in a scrambled order, the parameters repeating.
                    const int i = (7 * a + 3) % ns, j = (5 * b + 2 * a) % nv;
                    double uv[2] = {c.periodic ? -2 + 10.0 * (i + 0.5) / ns : (double)spans(0, 0) * i / (ns - 1),
                                    curve ? 0.0 : (double)spans(0, 1) * j / (nv - 1)};
                    // 0.015 past a knot the span's first function is about
                    // 6e-7: below the far row's floor (about 2e-6), far above
                    // a near row's (about 1e-12).
                    if (c.lift != 0 && i % 4 == 0 && i + 1 < ns) uv[0] += 0.015;
                    // A whole period before the domain's start is its start.
                    if (c.periodic && i == 0) uv[0] = -3;
                    const std::vector<double> Uu = c.periodic ? periodic_full : full_knots(c.mu, c.nu, o);
                    const std::vector<double> Uv = curve ? std::vector<double>{} : full_knots(c.mv, c.nv, o);
                    double P[3] = {0, 0, 0};
                    const int cu = cps(o, 0), cv = cps(o, 1);
                    std::vector<double> N((size_t)cu * cv);
                    for (int iu = 0; iu < cu; ++iu)
                        for (int iv = 0; iv < cv; ++iv) {
                            const double Nu = cox_de_boor(Uu, iu, c.mu, wrap(c, uv[0]));
                            const double Nv = curve ? 1.0 : cox_de_boor(Uv, iv, c.mv, uv[1]);
                            N[(size_t)iu * cv + iv] = Nu * Nv;
                            P[0] += Nu * Nv * (iu + 0.2 * iv);
                            P[1] += Nu * Nv * (iv - 0.1 * iu);
                            P[2] += Nu * Nv * (truth_z(o, iu, iv) + c.lift);
                        }
                    const double w = 1 + 0.25 * ((i + j) % 3), factor = 1 + 0.5 * o;
                    const int zero[2] = {0, 0};
                    int st = -1;
                    kv_mvs_add_fit_pt(mvs[0], factor, o, uv, a % 2 ? zero : nullptr, &st, P, w);
                    ASSERT_EQ(st, 0);
                    double* target = kv_mvs_row_target(mvs[1]);
                    for (int k = 0; k < 3; ++k) target[k] = P[k];
                    const int first = kv_mvs_first_unknown(mvs[1], o);
                    for (int k = cu * cv - 1; k >= 0; --k) kv_mvs_row_add(mvs[1], factor * N[(size_t)k], first + k);
                    kv_mvs_commit_fit(mvs[1], w, &st);
                    ASSERT_EQ(st, 0);
                    ++added;
                }
        EXPECT_EQ(added, ns * nv * nobj);
        int st[2] = {-1, -1};
        for (int p = 0; p < 2; ++p) kv_mvs_solve(mvs[p], &st[p]);
        EXPECT_EQ(st[0], 0);
        EXPECT_EQ(st[1], 0);
        for (int o = 0; o < nobj; ++o) {
            const int cu = cps(o, 0), cv = cps(o, 1);
            for (int iu = 0; iu < cu; ++iu)
                for (int iv = 0; iv < cv; ++iv) {
                    const double* q[2];
                    for (int p = 0; p < 2; ++p) {
                        if (curve) {
                            KV_NODE* nd = reinterpret_cast<KV_SPLINE*>(ob[p][o])->node0;
                            for (int k = 0; k < iu; ++k) nd = nd->next;
                            q[p] = nd->Pw;
                        } else {
                            KV_SNODE* nd = reinterpret_cast<KV_SURFACE*>(ob[p][o])->node0;
                            for (int k = 0; k < iu; ++k) nd = nd->unext;
                            for (int k = 0; k < iv; ++k) nd = nd->vnext;
                            q[p] = nd->Pw;
                        }
                    }
                    SCOPED_TRACE(::testing::Message() << "object " << o << " point " << iu << ", " << iv);
                    // The rows carry the factor: the points come back divided by it.
                    const double factor = 1 + 0.5 * o;
                    if (c.lift == 0 && c.tie < 0) {
                        EXPECT_NEAR(q[0][0] * factor, iu + 0.2 * iv, 1e-10);
                        EXPECT_NEAR(q[0][1] * factor, iv - 0.1 * iu, 1e-10);
                        EXPECT_NEAR(q[0][2] * factor, truth_z(o, iu, iv), 1e-10);
                    }
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[0][k], q[1][k], 1e-12 * (1 + c.lift));
                }
        }
        for (int p = 0; p < 2; ++p) {
            kv_mvs_free(&mvs[p], nullptr);
            for (int o = 0; o < nobj; ++o) kv_delete(&ob[p][o]);
        }
    }
}

TEST(MvsFitPts, GridFoldsAsThePointsOneByOne)
{
    // Points sampled from a bicubic of 3 x 4 spans on a tensor grid of
    // parameters, handed over at once and one by one to two copies of the
    // same disturbed net: the two fits agree within rounding, and both
    // bring back the sampled net.  A list that is no grid, or a grid with
    // one weight apart, is the points one by one to the last bit.
    // The first three kinds fold as a grid, the others go one by one.
    enum Spoil { NONE, SECOND, PART, MISSING, WEIGHT, ULP, ORDER, AUX, AUX_ROWS, RATIONAL };
    struct Case {
        const char* what;
        int mode;        // 1 control points, 0 coordinates
        bool v_fastest;  // the list's order
        int held;        // border rows fixed at their true places
        int tie;         // a control point tied to an earlier one (-1 none)
        double lift;     // added to every z: far data thins rows just past knots
        bool repeat;     // every parameter line twice
        bool weights;    // a weight per point (all equal unless spoilt)
        Spoil spoil;
    };
    const Case cases[] = {
        {"a grid, v fastest", 1, true, 0, -1, 0, false, false, NONE},
        {"a grid, u fastest", 1, false, 0, -1, 0, false, false, NONE},
        {"coordinates as unknowns", 0, true, 0, -1, 0, false, false, NONE},
        {"held border", 1, true, 1, -1, 0, false, false, NONE},
        {"held border, coordinates", 0, false, 1, -1, 0, false, false, NONE},
        {"a tie", 1, true, 0, 9, 0, false, false, NONE},
        {"repeated lines", 1, true, 0, -1, 0, true, true, NONE},
        {"data far off", 1, true, 0, -1, 1e7, false, false, NONE},
        {"data far off, held, coordinates", 0, true, 1, -1, 1e7, false, false, NONE},
        {"one point missing", 1, true, 0, -1, 0, false, false, MISSING},
        {"one weight apart", 1, true, 0, -1, 0, false, true, WEIGHT},
        {"one parameter a bit off", 1, false, 0, -1, 0, false, false, ULP},
        {"two points exchanged", 0, true, 0, -1, 0, false, false, ORDER},
        {"the second object, the first fixed", 1, true, 0, -1, 0, false, false, SECOND},
        {"a second grid on part of the domain", 0, true, 0, -1, 0, false, false, PART},
        {"an unknown kept for auxiliary rows", 1, true, 0, -1, 0, false, false, AUX},
        {"auxiliary rows asked for", 1, true, 0, -1, 0, false, false, AUX_ROWS},
        {"a rational net", 1, true, 0, -1, 0, false, false, RATIONAL},
    };
    const int su = 3, sv = 4, cu = su + 3, cv = sv + 3;
    const double ku[] = {0, 0, 0, 1, 2, 3, 3, 3}, kv[] = {0, 0, 0, 1, 2, 3, 4, 4, 4};
    auto truth_z = [](int iu, int iv) { return std::sin(1.3 * iu + 0.7 * iv); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sampled net and the work net, its interior moved off (u
        // running fastest).
        const int rat = c.spoil == RATIONAL, stride = 3 + rat;
        std::vector<double> net, off;
        for (int iv = 0; iv < cv; ++iv)
            for (int iu = 0; iu < cu; ++iu) {
                const double z = truth_z(iu, iv) + c.lift;
                net.insert(net.end(), {iu + 0.2 * iv, iv - 0.1 * iu, z});
                const bool inner = iu > 0 && iu + 1 < cu && iv > 0 && iv + 1 < cv;
                off.insert(off.end(), {iu + 0.2 * iv, iv - 0.1 * iu, z + (inner ? 0.7 : 0.0)});
                if (rat) {
                    net.push_back(1 + 0.25 * ((iu + iv) % 3));
                    off.push_back(net.back());
                }
            }
        int st = 0;
        KV_SURFACE* truth =
            kv_bld_srf_data(3, su, ku + 0, 3, sv, kv + 0, 0, 0, net.data(), 3, rat, &st);
        ASSERT_EQ(st, 0);
        // The grid: ends and knots among the parameters; far data also
        // 0.015 past the knots, where the first function is about 6e-7.
        std::vector<double> us, vs;
        for (int i = 0; i < 13; ++i) {
            double u = su * i / 12.0;
            if (c.lift != 0 && i % 4 == 0 && i < 12) u += 0.015;
            us.push_back(u);
            if (c.repeat) us.push_back(u);
        }
        for (int j = 0; j < 11; ++j) {
            vs.push_back(sv * j / 10.0);
            if (c.repeat) vs.push_back(sv * j / 10.0);
        }
        std::vector<double> uv, pts, w;
        const int nu = (int)us.size(), nv = (int)vs.size();
        for (int a = 0; a < nu * nv; ++a) {
            const int i = c.v_fastest ? a / nv : a % nu, j = c.v_fastest ? a % nv : a / nu;
            double P[3];
            ASSERT_GE(kv_eval2_0(us[i], vs[j], truth, P), 0);
            uv.insert(uv.end(), {us[i], vs[j]});
            pts.insert(pts.end(), P, P + 3);
            w.push_back(1.5);
        }
        const int mid = nu * nv / 2 + 3;
        if (c.spoil == MISSING) {
            uv.erase(uv.begin() + 2 * mid, uv.begin() + 2 * mid + 2);
            pts.erase(pts.begin() + 3 * mid, pts.begin() + 3 * mid + 3);
            w.pop_back();
        }
        if (c.spoil == WEIGHT) w[mid] = 1.5000001;
        if (c.spoil == ULP) uv[2 * mid] = std::nextafter(uv[2 * mid], 10.0);
        if (c.spoil == ORDER) {
            std::swap(uv[2 * mid], uv[2 * mid + 2]);
            std::swap(uv[2 * mid + 1], uv[2 * mid + 3]);
            for (int k = 0; k < 3; ++k) std::swap(pts[3 * mid + k], pts[3 * mid + 3 + k]);
        }
        // Part of the domain: a second grid touching neither the first
        // control columns nor the first rows.
        std::vector<double> puv, ppts;
        if (c.spoil == PART)
            for (double u : {1.5, 1.9, 2.3, 2.7, 3.0})
                for (double v : {2.5, 3.1, 3.6, 4.0}) {
                    double P[3];
                    ASSERT_GE(kv_eval2_0(u, v, truth, P), 0);
                    puv.insert(puv.end(), {u, v});
                    ppts.insert(ppts.end(), P, P + 3);
                }
        // Arrays of their exact size: a read past the list is caught.
        uv.shrink_to_fit();
        pts.shrink_to_fit();
        const int n = (int)w.size(), pn = (int)puv.size() / 2, obj = c.spoil == SECOND;
        KV_SURFACE* work[2];
        KV_MVS* mvs[2];
        for (int p = 0; p < 2; ++p) {
            work[p] = kv_bld_srf_data(3, su, ku + 0, 3, sv, kv + 0, 0, 0, off.data(), 3, rat, &st);
            ASSERT_EQ(st, 0);
            KV_OB* both[2] = {truth, work[p]};
            mvs[p] = obj ? kv_mvs_new(both, 2, c.mode, &st) : kv_mvs_new1(work[p], c.mode, &st);
            ASSERT_EQ(st, 0);
            if (obj) kv_mvs_fix_all(mvs[p], 0);
            if (c.spoil == AUX_ROWS) kv_mvs_want_aux(mvs[p]);
            if (c.held) kv_mvs_fix_border(mvs[p], 0, c.held, c.held, c.held, c.held, &st);
            if (c.tie >= 0) kv_mvs_status_table(mvs[p])[c.tie * (c.mode == 0 ? 3 : 1)] = 1;
            if (c.spoil == AUX) kv_mvs_status_table(mvs[p])[10] = -3;
            kv_mvs_prepare(mvs[p], &st);
            ASSERT_EQ(st, 0);
        }
        st = -1;
        kv_mvs_add_fit_pts(mvs[0], obj, n, uv.data(), pts.data(), w.data(), c.weights ? 1 : 0, &st);
        EXPECT_EQ(st, 0);
        for (int k = 0; k < n; ++k) {
            // A point on fixed unknowns alone leaves nothing (status 1).
            kv_mvs_add_fit_pt(mvs[1], 1.0, obj, &uv[2 * k], nullptr, &st, &pts[3 * k], w[k]);
            ASSERT_LE(st, 2);
        }
        if (pn) {
            kv_mvs_add_fit_pts(mvs[0], 0, pn, puv.data(), ppts.data(), &w[0], 0, &st);
            EXPECT_EQ(st, 0);
            for (int k = 0; k < pn; ++k)
                kv_mvs_add_fit_pt(mvs[1], 1.0, 0, &puv[2 * k], nullptr, &st, &ppts[3 * k], w[0]);
        }
        for (int p = 0; p < 2; ++p) {
            kv_mvs_solve(mvs[p], &st);
            EXPECT_EQ(st, 0);
            kv_mvs_free(&mvs[p], nullptr);
        }
        double size = 0, diff = 0, err = 0;
        KV_SNODE* col[2] = {work[0]->node0, work[1]->node0};
        for (int iu = 0; iu < cu; ++iu, col[0] = col[0]->unext, col[1] = col[1]->unext) {
            KV_SNODE* nd[2] = {col[0], col[1]};
            for (int iv = 0; iv < cv; ++iv, nd[0] = nd[0]->vnext, nd[1] = nd[1]->vnext)
                for (int k = 0; k < 3; ++k) {
                    const double q = nd[0]->Pw[k], r = nd[1]->Pw[k];
                    size = std::fmax(size, std::fabs(q));
                    diff = std::fmax(diff, std::fabs(q - r));
                    err = std::fmax(err, std::fabs(q - net[(size_t)(iv * cu + iu) * stride + k]));
                }
        }
        if (c.spoil <= PART) {
            EXPECT_LE(diff, 1e-12 * size);
            // The grid's sums come in an order of their own: a last bit
            // somewhere tells that the two ways above were two.
            EXPECT_GT(diff, 0);
        } else {
            EXPECT_EQ(diff, 0);
        }
        // A tie holds two points the sampled net keeps apart; thinned rows
        // leave the fit a little off it; an auxiliary unknown stays put.
        if (c.tie < 0 && c.lift == 0 && c.spoil != AUX) {
            EXPECT_LE(err, 1e-10);
        }
        for (KV_SURFACE* s : work) del(s);
        del(truth);
    }
}

TEST(MvsFitPts, HighDegreeGoesOneByOne)
{
    // Degree 9 by 2: a grid beyond the kept basis rows is the points one
    // by one, to the last bit, whichever direction holds the high degree.
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip);
        const int mu = flip ? 2 : 9, mv = flip ? 9 : 2;
        std::vector<double> ku((size_t)2 * mu, 0.0), kv((size_t)2 * mv, 0.0);
        std::fill(ku.begin() + mu, ku.end(), 1.0);
        std::fill(kv.begin() + mv, kv.end(), 1.0);
        auto make = [&](double lift) {
            std::vector<double> pts;
            for (int r = 0; r <= mv; ++r)
                for (int q = 0; q <= mu; ++q)
                    pts.insert(pts.end(), {double(q), double(r), lift * std::cos(q + 2.0 * r)});
            int st = 0;
            KV_SURFACE* f =
                kv_bld_srf_data(mu, 1, ku.data(), mv, 1, kv.data(), 0, 0, pts.data(), 3, 0, &st);
            EXPECT_EQ(st, 0);
            return f;
        };
        KV_SURFACE* truth = make(1);
        std::vector<double> uv, P;
        for (int i = 0; i <= 12; ++i)
            for (int j = 0; j <= 12; ++j) {
                double X[3];
                kv_eval2_0(i / 12.0, j / 12.0, truth, X);
                uv.insert(uv.end(), {i / 12.0, j / 12.0});
                P.insert(P.end(), X, X + 3);
            }
        KV_SURFACE* work[2] = {make(0), make(0)};
        const double w = 1;
        int st = 0;
        for (int p = 0; p < 2; ++p) {
            KV_MVS* mvs = kv_mvs_new1(work[p], 1, &st);
            kv_mvs_prepare(mvs, &st);
            if (p == 0) {
                kv_mvs_add_fit_pts(mvs, 0, 169, uv.data(), P.data(), &w, 0, &st);
            } else {
                for (int k = 0; k < 169; ++k)
                    kv_mvs_add_fit_pt(mvs, 1.0, 0, &uv[2 * k], nullptr, &st, &P[3 * k], w);
            }
            kv_mvs_solve(mvs, &st);
            EXPECT_EQ(st, 0);
            kv_mvs_free(&mvs, nullptr);
        }
        for (KV_SNODE *a = work[0]->node0, *b = work[1]->node0; a; a = a->unext, b = b->unext)
            for (KV_SNODE *x = a, *y = b; x; x = x->vnext, y = y->vnext)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(x->Pw[k], y->Pw[k]);
        for (KV_SURFACE* f : work) del(f);
        del(truth);
    }
}

TEST(MvsFitPts, Refusals)
{
    const double ku[] = {0, 0, 1, 1};
    std::vector<double> pts;
    for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) pts.insert(pts.end(), {double(q), double(r), 0.0});
    int st = 0;
    KV_SURFACE* f = kv_bld_srf_data(2, 1, ku, 2, 1, ku, 0, 0, pts.data(), 3, 0, &st);
    ASSERT_EQ(st, 0);
    KV_MVS* mvs = kv_mvs_new1(f, 1, &st);
    const double uv[4] = {0, 0, 0.5, 0.5}, P[6] = {0, 0, 0, 1, 1, 1}, w = 1;
    st = -1;
    kv_mvs_add_fit_pts(mvs, 0, 2, uv, P, &w, 0, &st);
    EXPECT_EQ(st, 3);  // not prepared
    kv_mvs_prepare(mvs, &st);
    struct Row {
        const char* what;
        int object, n;
        const double *uv, *P, *w;
        int status;
    } rows[] = {{"nothing to add", 0, 0, nullptr, nullptr, nullptr, 0},
                {"no parameters", 0, 2, nullptr, P, &w, 3},
                {"no targets", 0, 2, uv, nullptr, &w, 3},
                {"no weights", 0, 2, uv, P, nullptr, 3},
                {"a bad object", 1, 2, uv, P, &w, 3},
                {"two points", 0, 2, uv, P, &w, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        st = -1;
        kv_mvs_add_fit_pts(mvs, r.object, r.n, r.uv, r.P, r.w, 0, &st);
        EXPECT_EQ(st, r.status);
    }
    kv_mvs_add_fit_pts(nullptr, 0, 2, uv, P, &w, 0, &st);
    EXPECT_EQ(st, 3);
    kv_mvs_free(&mvs, nullptr);
    del(f);
}

TEST(MvsAux, AuxiliaryRowsOnlyOnRequest)
{
    // Control point 2 of the two-span cubic stands for auxiliary column 0
    // (status -3).  At t = 1 the basis is 1/4, 1/2, 1/4 on points 1, 2, 3:
    // a weighted row adds 2 w a_j (-1/2) to the auxiliary rows of points 1
    // and 3 (columns 1 and 2), an exact row copies -1/2 into its row.
    for (int want : {0, 1}) {
        KV_SPLINE* bs = wave();
        int st = -1;
        KV_MVS* mvs = kv_mvs_new1(bs, 1, &st);
        kv_mvs_status_table(mvs)[2] = -3;
        if (want) kv_mvs_want_aux(mvs);
        kv_mvs_prepare(mvs, &st);
        ASSERT_EQ(kv_mvs_free_count(mvs), 4);
        const double t = 1.0, P[3] = {1, 1, 1};
        kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 2.0);
        EXPECT_EQ(st, 0);
        kv_mvs_add_exact_pt(mvs, 1.0, 0, &t, nullptr, &st, P);
        EXPECT_EQ(st, 0);
        const KV_SMAT* aux = kv_mvs_aux(mvs);
        EXPECT_EQ(aux != nullptr, want == 1);
        if (aux) {
            KV_SMAT* a = const_cast<KV_SMAT*>(aux);
            for (int row : {1, 2}) {
                ASSERT_NE(kv_smat_find(a, row, 0), nullptr) << row;
                EXPECT_DOUBLE_EQ(*kv_smat_find(a, row, 0), 2 * 2.0 * 0.25 * -0.5) << row;
            }
            EXPECT_EQ(kv_smat_find(a, 0, 0), nullptr);
            ASSERT_NE(kv_smat_find(a, 4, 0), nullptr);
            EXPECT_DOUBLE_EQ(*kv_smat_find(a, 4, 0), -0.5);
        }
        kv_mvs_free(&mvs, &st);
        del(bs);
    }
}

TEST(MvsStatus, ConditionsOfLowOrderDoNotAllocate)
{
    // Second derivatives and the dot rows of a surface fit run on the work
    // space made at prepare; an unknown index past the table is ignored.
    // A bilinear patch (degree 1 both ways) is fitted too.
    const double ku[] = {0, 0, 0, 1, 2, 2, 2}, kv[] = {0, 1, 2};
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, 2, ku, 1, 2, kv, 0, 0, nullptr, 3, 0, &st);
    ASSERT_EQ(st, 0);
    KV_OB* obs[1] = {s};
    KV_MVS* mvs = kv_mvs_new(obs, 1, 0, &st);
    ASSERT_EQ(st, 0);
    kv_mvs_prepare(mvs, &st);
    ASSERT_EQ(st, 0);
    kv_alloc_fail_at(1000000000L);
    const double uv[2] = {0.7, 1.3}, n[3] = {0.1, 0.2, 1.0};
    const int ord[2] = {-2, 1};
    kv_mvs_add_dot(mvs, 1.0, n, 0, uv, ord, &st);
    EXPECT_EQ(st, 0);
    kv_mvs_commit_fit(mvs, 1.0, &st);
    EXPECT_EQ(st, 0);
    const double P[3] = {1, 2, 3};
    kv_mvs_add_fit_pt(mvs, 1.0, 0, uv, ord, &st, P, 1.0);
    EXPECT_EQ(st, 0);
    const long made = kv_alloc_count();
    kv_alloc_fail_at(0);
    EXPECT_EQ(made, 0);
    kv_mvs_row_add(mvs, 1.0, kv_mvs_unknowns(mvs));
    kv_mvs_row_add(mvs, 1.0, -1);
    kv_mvs_commit_exact(mvs, &st);
    EXPECT_EQ(st, 1);
    kv_mvs_free(&mvs, &st);
    // An incomplete net (a v knot missing) is refused as a bad object.
    double* keep = s->node0->v;
    s->node0->v = nullptr;
    EXPECT_EQ(kv_mvs_new1(s, 1, &st), nullptr);
    EXPECT_EQ(st, 1);
    s->node0->v = keep;
    del(s);
    // Degree 1 in v: the bilinear patch's interior point comes back.
    const double k1[] = {0, 1, 2};
    KV_SURFACE* b = kv_bld_srf_data(1, 2, k1, 1, 2, k1, 0, 0, nullptr, 3, 0, &st);
    ASSERT_EQ(st, 0);
    mvs = kv_mvs_new1(b, 1, &st);
    ASSERT_EQ(st, 0);
    kv_mvs_fix_border(mvs, 0, 1, 1, 1, 1, &st);
    kv_mvs_prepare(mvs, &st);
    ASSERT_EQ(kv_mvs_free_count(mvs), 1);
    const double at[2] = {1.0, 1.0}, Q[3] = {1, 1, 5};
    kv_mvs_add_fit_pt1(mvs, Q, 0, at, 1.0, &st);
    kv_mvs_solve(mvs, &st);
    EXPECT_EQ(st, 0);
    double R[3];
    kv_eval2_0(1.0, 1.0, b, R);
    EXPECT_NEAR(R[2], 5.0, 1e-12);
    kv_mvs_free(&mvs, &st);
    del(b);
}

}  // namespace mvs_test

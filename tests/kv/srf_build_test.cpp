// Surface builders: the grid's shape and links, shared knot cells, default
// knots and points, the status order and knot-run test of the array
// builder, argument refusal, and the release of every cell once.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_alloc.h"
#include "kv_test_util.h"

namespace srf_build_test {

namespace {

KV_SNODE* corner(KV_SURFACE* srf)
{
    KV_SNODE* x = srf->node0;
    while (x->uprev) x = x->uprev;
    while (x->vprev) x = x->vprev;
    return x;
}

struct Shape {
    int cols = 0, rows = 0, points = 0;
    bool links_ok = true;
};

// Columns, rows and control points of the grid, and whether every link has
// its back link and rows line up.
Shape shape_of(KV_SURFACE* srf)
{
    Shape s;
    KV_SNODE* row = corner(srf);
    KV_SNODE* below = nullptr;
    for (; row; row = row->vnext, ++s.rows) {
        int c = 0;
        KV_SNODE* b = below;
        for (KV_SNODE* x = row; x; x = x->unext, ++c) {
            if (x->unext && x->unext->uprev != x) s.links_ok = false;
            if (x->vprev != b) s.links_ok = false;
            if (b) b = b->unext;
            if (x->Pw) ++s.points;
        }
        if (s.rows == 0) s.cols = c;
        if (c != s.cols) s.links_ok = false;
        below = row;
    }
    return s;
}

std::vector<double> column_knots(KV_SURFACE* srf)
{
    std::vector<double> k;
    for (KV_SNODE* x = corner(srf); x; x = x->unext) k.push_back(*x->u);
    return k;
}
std::vector<double> row_knots(KV_SURFACE* srf)
{
    std::vector<double> k;
    for (KV_SNODE* x = corner(srf); x; x = x->vnext) k.push_back(*x->v);
    return k;
}
// Runs of shared cells along the bottom row.
std::vector<int> column_runs(KV_SURFACE* srf)
{
    std::vector<int> runs;
    const double* last = nullptr;
    for (KV_SNODE* x = corner(srf); x; x = x->unext) {
        if (x->u == last)
            ++runs.back();
        else
            runs.push_back(1);
        last = x->u;
    }
    return runs;
}

// Every node of a column shares the column's cell, every node of a row the
// row's.
bool cells_shared(KV_SURFACE* srf)
{
    for (KV_SNODE* row = corner(srf); row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            if (x->vprev && x->vprev->u != x->u) return false;
            if (x->uprev && x->uprev->v != x->v) return false;
        }
    return true;
}

TEST(SrfBuild, GridShapeOfTheEmptyBuilder)
{
    KV_SURFACE* srf = kv_bld_srf(3, 0, 3, 2, 1, 1, 0, 0, 0, 0);
    ASSERT_TRUE(srf);
    const Shape s = shape_of(srf);
    EXPECT_TRUE(s.links_ok);
    EXPECT_EQ(s.cols, 6);
    EXPECT_EQ(s.rows, 4);
    EXPECT_EQ(s.points, 4 * 3);
    EXPECT_EQ(srf->node0->unext->vnext, srf->noden);
    EXPECT_EQ(srf->node, srf->node0);
    EXPECT_EQ(kv_srf_node_at(srf, 0, 0), srf->node0);
    ASSERT_TRUE(srf->box);
    EXPECT_GT(srf->box->min[0], srf->box->max[0]);  // empty
    EXPECT_EQ(srf->node0->u, nullptr);
    // The grid lives in one block the surface's delete gives back.
    EXPECT_NE(kv_block_of(srf->node0), nullptr);
    EXPECT_EQ(kv_block_of(srf->node0), kv_block_of(srf->noden->Pw));
    kv_free_srf(&srf);
    EXPECT_EQ(srf, nullptr);
    EXPECT_EQ(kv_free_srf(&srf), 0);
}

TEST(SrfBuild, EmptyBuilderRefusesBadShapes)
{
    struct Args {
        int dim, stype, mu, mv, nu, nv, ratu, ratv, formu, formv;
    };
    const Args bad[] = {
        {0, 0, 1, 1, 1, 1, 0, 0, 0, 0},
        {3, 0, 0, 1, 1, 1, 0, 0, 0, 0},
        {3, 0, 1, 0, 1, 1, 0, 0, 0, 0},
        {3, 0, 1, 1, 0, 1, 0, 0, 0, 0},
        {3, 0, 1, 1, 1, -2, 0, 0, 0, 0},
        {3, 0, 1, 1, 1, 1, 2, 0, 0, 0},
        {3, 0, 1, 1, 1, 1, 0, -2, 0, 0},
        {3, 0, 1, 1, 1, 1, 0, 0, 3, 0},
        {3, 0, 1, 1, 1, 1, 0, 0, 0, -1},
        {3, 256, 1, 1, 1, 1, 0, 0, 0, 0},
        // Counts whose grid overflows the node counters or the heap.
        {3, 0, INT32_MAX, 1, 1, 1, 0, 0, 0, 0},
        {3, 0, 1, 1, INT32_MAX - 1, INT32_MAX - 1, 0, 0, 0, 0},
    };
    for (const Args& a : bad)
        EXPECT_EQ(
            kv_bld_srf(a.dim, a.stype, a.mu, a.mv, a.nu, a.nv, a.ratu, a.ratv, a.formu, a.formv),
            nullptr)
            << a.dim << " " << a.mu << " " << a.nu << " " << a.nv;
}

TEST(SrfBuild, BezierBuilderHasClampedUnitKnots)
{
    KV_SURFACE* srf = kv_bld_srf_bez(3, 103, 3, 2, -1, -1, 0, 0);
    ASSERT_TRUE(srf);
    EXPECT_EQ(column_knots(srf), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(row_knots(srf), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(column_runs(srf), (std::vector<int>{3, 3}));
    EXPECT_TRUE(cells_shared(srf));
    EXPECT_EQ(srf->stype, 103);
    EXPECT_EQ(srf->ratu, -1);
    kv_free_srf(&srf);
}

TEST(SrfBuild, KnotFramesFromTwoSplinesKeepTheirRuns)
{
    KV_SPLINE* a =
        kvtest::make_spline(2, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
    KV_SPLINE* b = kvtest::make_spline(2, 1, {0, 0.5, 1}, {0, 0, 1, 0, 2, 0}, 0, 0);
    ASSERT_TRUE(a && b);
    KV_SURFACE* srf = kv_bld_srf_kn_2bs(3, a, b);
    ASSERT_TRUE(srf);
    EXPECT_EQ(srf->mu, 3);
    EXPECT_EQ(srf->nu, 3);
    EXPECT_EQ(srf->mv, 1);
    EXPECT_EQ(srf->nv, 2);
    EXPECT_EQ(column_knots(srf), (std::vector<double>{0, 0, 0, 1, 1, 2, 2, 2}));
    EXPECT_EQ(column_runs(srf), (std::vector<int>{3, 2, 3}));
    EXPECT_EQ(row_knots(srf), (std::vector<double>{0, 0.5, 1}));
    EXPECT_TRUE(cells_shared(srf));
    EXPECT_EQ(kv_bld_srf_kn_2bs(3, a, nullptr), nullptr);
    kv_free_srf(&srf);
    kvtest::del(a);
    kvtest::del(b);
}

struct DataCase {
    const char* name;
    int mu, nu;
    std::vector<double> ku;
    int mv, nv;
    std::vector<double> kv;
    int dim;
    int status;
};

// Statuses come in the stated order: the first failing test decides.
TEST(SrfBuild, ArrayBuilderStatusOrderAndKnotRuns)
{
    const DataCase cases[] = {
        {"all bad, mu first", 0, 0, {}, 0, 0, {}, 0, -1},
        {"nu and mv bad: mv first", 2, 0, {}, 0, 1, {}, 3, -4},
        {"nu bad", 2, 0, {}, 2, 1, {}, 3, -2},
        {"nv bad", 2, 1, {}, 2, 0, {}, 3, -5},
        {"constant u knots", 2, 2, {1, 1, 1, 1, 1}, 2, 1, {}, 3, -3},
        {"constant v knots", 2, 2, {}, 2, 2, {1, 1, 1, 1, 1}, 3, -6},
        {"u knots before v knots", 2, 2, {1, 1, 1, 1, 1}, 2, 2, {1, 1, 1, 1, 1}, 3, -3},
        {"a run of three at degree 2", 2, 2, {0, 0, 0, 1, 1}, 1, 1, {}, 3, -3},
        {"decreasing", 2, 2, {0, 0, 0.6, 0.5, 1}, 1, 1, {}, 3, -3},
        {"accepted", 2, 2, {0, 0, 0.5, 1, 1}, 1, 1, {}, 3, 0},
        {"within tolerance is one knot", 2, 2, {0, 0, 0.5, 0.5 + 1e-12, 1}, 1, 1, {}, 3, 0},
        {"run of three within tolerance",
         2,
         2,
         {0, 0, 0.5, 0.5 + 1e-12, 0.5 - 1e-12},
         1,
         1,
         {},
         3,
         -3},
        {"dimension checked after the knots", 1, 1, {}, 1, 1, {}, 0, -7},
    };
    for (const DataCase& c : cases) {
        int st = 99;
        KV_SURFACE* srf =
            kv_bld_srf_data(c.mu, c.nu, c.ku.empty() ? nullptr : c.ku.data(), c.mv, c.nv,
                            c.kv.empty() ? nullptr : c.kv.data(), 0, 0, nullptr, c.dim, 0, &st);
        EXPECT_EQ(st, c.status) << c.name;
        EXPECT_EQ(srf != nullptr, c.status == 0) << c.name;
        kv_free_srf(&srf);
    }
}

TEST(SrfBuild, ArrayBuilderDefaultsAndSharedCells)
{
    int st = 1;
    KV_SURFACE* srf = kv_bld_srf_data(2, 3, nullptr, 3, 2, nullptr, 0, 0, nullptr, 3, 0, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(column_knots(srf), (std::vector<double>{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(row_knots(srf), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(column_runs(srf), (std::vector<int>{2, 1, 1, 2}));
    EXPECT_TRUE(cells_shared(srf));
    // The integer grid: (column, row, 0) from node0.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            KV_SNODE* x = kv_srf_node_at(srf, i, j);
            ASSERT_TRUE(x && x->Pw);
            EXPECT_EQ(x->Pw[0], i);
            EXPECT_EQ(x->Pw[1], j);
            EXPECT_EQ(x->Pw[2], 0.0);
        }
    EXPECT_EQ(srf->node, srf->node0);
    kv_free_srf(&srf);

    // Knots within the tolerance share one cell; so do the columns of a
    // default clamped end.
    const double ku[] = {0, 0, 0.5, 0.5 + 1e-12, 1, 1};
    srf = kv_bld_srf_data(2, 3, ku, 1, 1, nullptr, 0, 0, nullptr, 2, 1, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(column_runs(srf), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(srf->ratu, 1);
    EXPECT_EQ(srf->node0->Pw[2], 1.0);  // default weight
    kv_free_srf(&srf);
}

// Rational input is Euclidean (x, y, z, w), stored as given under kind 1;
// strides address the array; a weight not above 0 is refused.
TEST(SrfBuild, ArrayBuilderRationalInputAndStrides)
{
    // 2 x 2 points of a bilinear patch in a padded array: stride 5 along u,
    // 12 along v.
    std::vector<double> pts(24, -9.0);
    const double p[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 0.5}, {1, 1, 0, 1}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c)
                pts[static_cast<size_t>(j * 12 + i * 5 + c)] = p[j * 2 + i][c];
    int st = 1;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 5, 12, pts.data(), 3, 1, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(srf->ratu, 1);
    EXPECT_EQ(srf->ratv, 1);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(kv_srf_node_at(srf, i, j)->Pw[c], p[j * 2 + i][c]);
    // Set up from the points: box over the coordinates, no plane type for
    // a rational net.
    EXPECT_EQ(srf->box->min[0], 0.0);
    EXPECT_EQ(srf->box->max[1], 1.0);
    EXPECT_EQ(srf->stype, 0);
    // The evaluated corner is the stored Euclidean point.
    double P[3];
    kv_eval_srf_pt(1.0, 0.0, srf, P);
    EXPECT_DOUBLE_EQ(P[0], 1.0);
    EXPECT_DOUBLE_EQ(P[1], 0.0);
    kv_free_srf(&srf);

    pts[static_cast<size_t>(12 + 5 + 3)] = 0.0;
    EXPECT_EQ(kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 5, 12, pts.data(), 3, 1, &st), nullptr);
    EXPECT_EQ(st, -7);
    int* no_status = nullptr;
    EXPECT_EQ(kv_bld_srf_data(0, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, no_status),
              nullptr);
}

TEST(SrfBuild, ArrayBuilderSetsUpFromPoints)
{
    // A flat rectangle: PLANE; a flat kite: PLNQUAD; a twisted patch: none.
    struct Case {
        double pts[12];
        int stype;
    };
    const Case cases[] = {
        {{0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0}, 1},
        {{0, 0, 0, 2, 0, 0, 0, 1, 0, 3, 2, 0}, 21},
        {{0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        int st = 1;
        KV_SURFACE* srf = kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 0, 0, c.pts, 3, 0, &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(srf->stype, c.stype);
        kv_free_srf(&srf);
    }
}

// Each shared cell is freed exactly once: a surface with long runs in both
// directions, built and freed under the leak checker, and the cells counted
// as distinct pointers.
TEST(SrfBuild, SharedCellsAreDistinctPerRun)
{
    const double ku[] = {0, 0, 0, 1, 1, 1, 2, 2};
    const double kvv[] = {0, 0, 0, 5, 5, 5, 6};
    int st = 1;
    KV_SURFACE* srf = kv_bld_srf_data(3, 3, ku, 3, 2, kvv, 0, 0, nullptr, 3, 0, &st);
    ASSERT_EQ(st, 0) << st;
    std::set<const double*> ucells, vcells;
    for (KV_SNODE* row = corner(srf); row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            ucells.insert(x->u);
            vcells.insert(x->v);
        }
    EXPECT_EQ(ucells.size(), 3u);
    EXPECT_EQ(vcells.size(), 3u);
    kv_free_srf(&srf);
}

}  // namespace

}  // namespace srf_build_test

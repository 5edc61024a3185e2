// Surface knot edits: insertion (open and periodic, snapping, capping,
// refusal at the ends), knots carried from a spline, clamping at values and
// at the ends, removal and its measure, end-span extension and uniform
// knots.  Every edit is checked against dense samples of the surface taken
// before it and against the grid's own invariants (kv_check).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_srf_xtd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_snode_knot.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "srf_test_grid.h"
#include "kv_test_util.h"

namespace srf_knot_test {

using namespace kvtest;

namespace {

constexpr double kSame = 1e-12;

// Per coordinate the least and greatest Euclidean control point values
// (homogeneous points divided by their weights).
std::vector<double> net_box(KV_SURFACE* s)
{
    const bool w = s->ratu == -1 || s->ratv == -1;
    std::vector<double> b;
    for (int c = 0; c < s->dim; ++c) b.insert(b.end(), {HUGE_VAL, -HUGE_VAL});
    for (KV_SNODE* row = s->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext)
            for (int c = 0; c < s->dim; ++c) {
                const double v = w ? x->Pw[c] / x->Pw[s->dim] : x->Pw[c];
                b[2 * c] = std::fmin(b[2 * c], v);
                b[2 * c + 1] = std::fmax(b[2 * c + 1], v);
            }
    return b;
}

struct InsertCase {
    int rat, dir;
    double t;
    int mult;
    int inserted;
    double value;  // the knot value that gained copies
};

TEST(SrfKnots, InsertionKeepsTheSurfaceAndSharesRuns)
{
    // wavy: u knots 0 0 0 | 1 2 2 3 | 4 4 4 (degree 3), v 0 0 | 1.5 1.5 2.5 | 3 3 (degree 2).
    const InsertCase cases[] = {
        {0, 0, 0.5, 1, 1, 0.5},
        {1, 0, 0.5, 2, 2, 0.5},
        {-1, 0, 0.5, 3, 3, 0.5},
        {1, 0, 2.0 + 5e-11, 3, 1, 2.0},  // snaps onto the double knot
        {0, 0, 1.0 - 5e-11, 9, 2, 1.0},  // capped at the degree
        {1, 1, 2.0, 2, 2, 2.0},
        {-1, 1, 2.5, 2, 1, 2.5},
        {0, 1, 1.5, 2, 0, 1.5},          // already at full multiplicity
        {1, 0, 5e-11, 1, 0, 0.0},        // within the tolerance of the domain start
        {1, 1, 3.0 - 5e-11, 1, 0, 3.0},  // of the end
    };
    for (const InsertCase& c : cases) {
        KV_SURFACE* s = make_srf(wavy_data(c.rat));
        const SrfSamples ref = srf_samples(s, 25);
        const bool in_u = c.dir == 0;
        const int n0 = in_u ? s->nu : s->nv;
        const std::vector<double> before = srf_knots(s, in_u);
        EXPECT_EQ(kv_srf_insert_knot(c.t, c.mult, s, c.dir, 1e-10), c.inserted) << c.t;
        EXPECT_EQ(in_u ? s->nu : s->nv, n0 + c.inserted);
        EXPECT_LE(srf_deviation(s, ref), kSame) << c.rat << " " << c.t;
        EXPECT_TRUE(check_ok(s));
        const std::vector<double> k = srf_knots(s, in_u);
        EXPECT_EQ(srf_runs(s, in_u), value_runs(k)) << "cells shared exactly by equal knots";
        int gained = 0;
        for (double x : k) gained += x == c.value;
        for (double x : before) gained -= x == c.value;
        EXPECT_EQ(gained, c.inserted);
        del(s);
    }
}

TEST(SrfKnots, InsertionResetsBezierTypesAndRefusesNull)
{
    KV_SURFACE* s = make_srf(patch_data(0));
    s->stype = 104;
    EXPECT_EQ(kv_srf_ins_knot_v(0.25, 1, s, 1e-10), 1);
    EXPECT_EQ(s->stype, 0);
    EXPECT_EQ(kv_srf_insert_knot(0.5, 1, nullptr, 0, 1e-10), 0);
    del(s);
}

TEST(SrfKnots, PeriodicInsertionKeepsTheSeam)
{
    for (double t : {0.3, 1.5, 3.7}) {
        KV_SURFACE* s = make_srf(periodic_data());
        ASSERT_EQ(kv_srf_periodic_u(s), 1);
        const SrfSamples ref = srf_samples(s, 25);
        // One knot whatever multiplicity is asked.
        EXPECT_EQ(kv_srf_insert_knot(t, 3, s, 0, 1e-10), 1) << t;
        EXPECT_EQ(s->nu, 5);
        EXPECT_EQ(kv_srf_periodic_u(s), 1);
        EXPECT_LE(srf_deviation(s, ref), kSame) << t;
        // The last mu columns repeat the first mu.
        for (KV_SNODE* row = s->node0; row; row = row->vnext) {
            KV_SNODE* a = row;
            KV_SNODE* b = row;
            for (int i = 0; i < s->nu; ++i) b = b->unext;
            for (int i = 0; i < s->mu; ++i, a = a->unext, b = b->unext)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(a->Pw[c], b->Pw[c]) << t;
        }
        // The border knots continue the domain's by the period.
        const std::vector<double> k = srf_knots(s, true);
        EXPECT_DOUBLE_EQ(k.front(), k[k.size() - 3] - 4.0);
        EXPECT_DOUBLE_EQ(k.back(), k[2] + 4.0);
        // Near a knot or an end nothing is inserted.
        EXPECT_EQ(kv_srf_ins_knot_per_u(t + 5e-11, s, 1e-10), 0);
        EXPECT_EQ(kv_srf_ins_knot_per_u(4.0 - 5e-11, s, 1e-10), 0);
        EXPECT_EQ(kv_srf_ins_knot_per_v(0.5, s, 1e-10), 0);  // v is not periodic
        del(s);
    }
}

TEST(SrfKnots, SplineKnotsCarriedIntoTheSurface)
{
    // A double and a single knot; one single knot alone.
    struct Case {
        std::vector<double> knots, pts;
        double t0, t1;
        int n0, n1;
    } cases[] = {{{0, 0, 0.7, 0.7, 1.3, 4, 4}, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, 0.7, 1.3, 2, 1},
                 {{0, 0, 2.5, 4, 4}, {0, 0, 1, 0, 2, 0, 3, 0}, 2.5, 2.5, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t0);
        KV_SPLINE* bs = make_spline(2, 2, c.knots, c.pts);
        KV_SURFACE* s = make_srf(wavy_data(1));
        const SrfSamples ref = srf_samples(s, 21);
        const std::vector<double> box0 = net_box(s);
        kv_srf_insert_bs_knots(s, bs, 0);
        const std::vector<double> k = srf_knots(s, true);
        EXPECT_EQ(std::count(k.begin(), k.end(), c.t0), c.n0);
        EXPECT_EQ(std::count(k.begin(), k.end(), c.t1), c.n1);
        EXPECT_LE(srf_deviation(s, ref), kSame);
        // The box is the refined net's, which no longer reaches the old extremes.
        const std::vector<double> box1 = net_box(s);
        EXPECT_NE(box1, box0);
        ASSERT_NE(s->box, nullptr);
        for (int d = 0; d < s->dim; ++d) {
            EXPECT_EQ(s->box->min[d], box1[2 * d]) << d;
            EXPECT_EQ(s->box->max[d], box1[2 * d + 1]) << d;
        }
        kv_srf_insert_bs_knots(s, nullptr, 0);
        kv_srf_insert_bs_knots(nullptr, bs, 0);
        del(s);
        del(bs);
    }
}

TEST(SrfKnots, ClampingAtValuesKeepsTheGrid)
{
    // An unclamped surface clamped at its own domain.
    KV_SURFACE* s = make_srf(unclamped_data());
    ASSERT_EQ(kv_srf_clamped_u(s), 0);
    SrfSamples ref = srf_samples(s, 21);
    const int nu = s->nu;
    kv_srf_sub_u(*s->node0->u, *s->noden->u, s);
    kv_srf_sub_v(-10, 10, s);
    EXPECT_EQ(kv_srf_clamped_u(s), 1);
    EXPECT_EQ(kv_srf_clamped_v(s), 1);
    EXPECT_EQ(s->nu, nu);
    EXPECT_LE(srf_deviation(s, ref), kSame);
    EXPECT_TRUE(check_ok(s));
    // Clamping a clamped direction changes nothing.
    const std::vector<double> k = srf_knots(s, true);
    kv_srf_sub_u(*s->node0->u, *s->noden->u, s);
    EXPECT_EQ(srf_knots(s, true), k);
    del(s);
    // Values inside the end spans: the domain shrinks, the shape stays.
    s = make_srf(wavy_data(1));
    ref = srf_samples(s, 21, 0.3, 3.6, 0.4, 2.9);
    kv_srf_sub_u(0.3, 3.6, s);
    kv_srf_sub_v(0.4, 2.9, s);
    EXPECT_EQ(*s->node0->u, 0.3);
    EXPECT_EQ(*s->noden->u, 3.6);
    EXPECT_EQ(*s->node0->v, 0.4);
    EXPECT_EQ(*s->noden->v, 2.9);
    EXPECT_LE(srf_deviation(s, ref), kSame);
    EXPECT_EQ(kv_srf_clamped_u(s), 1);
    del(s);
}

// Gives the node after node0 (along u) node0's knot cell: a start run one
// longer than the degree.
void overlong_start_run(KV_SURFACE* s)
{
    KV_SNODE* col = s->node0->unext;
    double* old = col->u;
    while (col->vprev) col = col->vprev;
    for (KV_SNODE* x = col; x; x = x->vnext) x->u = s->node0->u;
    kv_free(&old, sizeof(double));
}

TEST(SrfKnots, ClampEndsCodeTable)
{
    struct Row {
        int cu, cv;
        bool unclamped;
        int result;
        int mult_u_start, mult_u_end, mult_v_start, mult_v_end;  // side multiplicities after
    };
    const Row rows[] = {
        {0, 0, true, 0, 3, 3, 2, 2},   {-1, -2, true, 0, 3, 1, 1, 1}, {1, 1, true, 0, 1, 3, 1, 2},
        {-2, -1, true, 0, 1, 1, 2, 1}, {0, 0, false, 0, 3, 3, 2, 2},  {2, 0, true, 1, 1, 1, 1, 1},
        {0, -3, true, 1, 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        KV_SURFACE* s = make_srf(r.unclamped ? unclamped_data() : wavy_data(0));
        const SrfSamples ref = srf_samples(s, 15);
        EXPECT_EQ(kv_srf_clamp_ends(s, r.cu, r.cv), r.result) << r.cu << " " << r.cv;
        EXPECT_EQ(kv_srf_side_mult(s, 3), r.mult_u_start) << r.cu << " " << r.cv;
        EXPECT_EQ(kv_srf_side_mult(s, 1), r.mult_u_end) << r.cu << " " << r.cv;
        EXPECT_EQ(kv_srf_side_mult(s, 0), r.mult_v_start) << r.cu << " " << r.cv;
        EXPECT_EQ(kv_srf_side_mult(s, 2), r.mult_v_end) << r.cu << " " << r.cv;
        EXPECT_LE(srf_deviation(s, ref), kSame);
        del(s);
    }
    EXPECT_EQ(kv_srf_clamp_ends(nullptr, 0, 0), 1);
    // A start run longer than the degree: 2, nothing changed.
    KV_SURFACE* s = make_srf(unclamped_data());
    s->formu = 2;
    overlong_start_run(s);
    const std::vector<double> k = srf_knots(s, false);
    EXPECT_EQ(kv_srf_clamp_ends(s, -2, 0), 0);  // v alone is fine
    EXPECT_EQ(kv_srf_clamp_ends(s, -1, 0), 2);
    EXPECT_EQ(kv_srf_side_mult(s, 1), 1);
    EXPECT_EQ(kv_srf_clamp_ends(s, 1, -2), 0);  // the end alone is fine
    EXPECT_EQ(kv_srf_side_mult(s, 1), 3);
    EXPECT_EQ(s->formu, 1);  // periodic became closed
    del(s);
}

TEST(SrfKnots, RemovalUndoesAnInsertionAndMeasures)
{
    for (int rat : {0, 1, -1})
        for (int dir : {0, 1}) {
            const bool in_u = dir == 0;
            KV_SURFACE* s = make_srf(wavy_data(rat));
            const SrfSamples ref = srf_samples(s, 21);
            const std::vector<double> k0 = srf_knots(s, in_u);
            const double t = in_u ? 2.7 : 0.8;
            ASSERT_EQ(kv_srf_insert_knot(t, 1, s, dir, 1e-10), 1);
            s->node = srf_knot_node(s, in_u, t);
            ASSERT_NE(s->node, nullptr);
            int err = -1;
            EXPECT_LE(kv_srf_remove_knot(s, dir, -1, 1, &err), 1e-12) << rat << dir;
            EXPECT_EQ(err, 0);
            EXPECT_EQ(srf_knots(s, in_u).size(), k0.size() + 1);  // measuring changed nothing
            EXPECT_EQ(kv_srf_remove_knot(s, dir, -1, 0, &err), 0.0);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(srf_knots(s, in_u), k0);
            EXPECT_EQ(srf_runs(s, in_u), value_runs(k0));
            EXPECT_LE(srf_deviation(s, ref), 1e-11) << rat << dir;
            EXPECT_TRUE(check_ok(s));
            // A knot the surface needs costs something to remove.
            s->node = srf_knot_node(s, in_u, in_u ? 1.0 : 2.5);
            EXPECT_GT(kv_srf_remove_knot(s, dir, -1, 1, &err), 1e-3);
            del(s);
        }
    // Another selector only sets the error flag.
    KV_SURFACE* s = make_srf(wavy_data(0));
    s->node = srf_knot_node(s, true, 1.0);
    const std::vector<double> k = srf_knots(s, true);
    int err = 0;
    EXPECT_EQ(kv_srf_remove_knot(s, 0, 0, 0, &err), 0.0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(srf_knots(s, true), k);
    // So does a cached knot at the domain's end.
    s->node = s->node0;
    kv_srf_remove_knot(s, 0, -1, 0, &err);
    EXPECT_EQ(err, 1);
    kv_srf_remove_knot(nullptr, 0, -1, 0, &err);
    EXPECT_EQ(err, 1);
    del(s);
}

TEST(SrfKnots, ColumnRemovalReportsItsError)
{
    // A cubic line of 5 points with the simple knot 1 in 0 0 0 0 | 1 | 2 2 2 2:
    // points from inserting 1 into a one-span cubic remove exactly.
    const double U[] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    const double bez[4] = {0, 3, -1, 2};  // a cubic over [0, 2], one coordinate
    // Insert 1 by hand (a = 1/2 for every affected point).
    const double P[5] = {bez[0], 0.5 * (bez[0] + bez[1]), 0.5 * (bez[1] + bez[2]),
                         0.5 * (bez[2] + bez[3]), bez[3]};
    double Q[4];
    EXPECT_NEAR(kv_col_remove_knot(P, 5, U, 1.0, 4, 1, 3, 1, Q), 0.0, 1e-15);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Q[i], bez[i], 1e-15);
    double R[5] = {0, 1, 5, 1, 0};
    EXPECT_GT(kv_col_remove_knot(R, 5, U, 1.0, 4, 1, 3, 1, Q), 1.0);
    EXPECT_LT(kv_col_remove_knot(R, 5, U, 1.0, 2, 1, 3, 1, Q), 0.0);  // not interior
}

struct XtdCase {
    int which;  // 0 umax, 1 umin, 2 vmax, 3 vmin
    double to;
};

TEST(SrfExtend, ContinuesTheEndSpan)
{
    const XtdCase cases[] = {{0, 1.5}, {1, -0.4}, {2, 1.3}, {3, -0.7}};
    for (int rat : {0, 1})
        for (const XtdCase& c : cases) {
            KV_SURFACE* s = make_srf(patch_data(rat));
            const SrfSamples old = srf_samples(s, 21);
            // What the evaluator gives beyond the domain: the end span continued.
            const bool in_u = c.which < 2;
            const double lo = c.which == 1 || c.which == 3 ? c.to : 0.0;
            const double hi = c.which == 0 || c.which == 2 ? c.to : 1.0;
            const SrfSamples beyond =
                in_u ? srf_samples(s, 21, lo, hi, 0, 1) : srf_samples(s, 21, 0, 1, lo, hi);
            int r = 0;
            switch (c.which) {
            case 0: r = kv_srf_xtd_umax(s, c.to); break;
            case 1: r = kv_srf_xtd_umin(s, c.to); break;
            case 2: r = kv_srf_xtd_vmax(s, c.to); break;
            default: r = kv_srf_xtd_vmin(s, c.to); break;
            }
            EXPECT_EQ(r, 1);
            EXPECT_EQ(in_u ? (c.which == 0 ? *s->noden->u : *s->node0->u)
                           : (c.which == 2 ? *s->noden->v : *s->node0->v),
                      c.to);
            EXPECT_LE(srf_deviation(s, old), 1e-11) << rat << " " << c.which;
            EXPECT_LE(srf_deviation(s, beyond), 1e-11) << rat << " " << c.which;
            EXPECT_EQ(kv_srf_clamped_u(s), 1);
            EXPECT_TRUE(check_ok(s));
            del(s);
        }
}

TEST(SrfExtend, RefusalsAndTheCylinder)
{
    KV_SURFACE* s = make_srf(patch_data(0));
    const std::vector<double> k = srf_knots(s, true);
    EXPECT_EQ(kv_srf_xtd_umax(s, 1 + 1e-12), 0);
    EXPECT_EQ(kv_srf_xtd_umin(s, -1e-12), 0);
    EXPECT_EQ(kv_srf_xtd_umax(s, 0.5), 0);
    EXPECT_EQ(kv_srf_xtd_vmax(nullptr, 2), 0);
    EXPECT_EQ(srf_knots(s, true), k);
    del(s);
    // Points of more than four numbers: refused before any row changes.
    SrfData d = patch_data(0);
    d.dim = 4;
    d.pts.clear();
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) d.pts.push_back(i * 0.1 + c);
    s = make_srf(d);
    const SrfSamples ref = srf_samples(s, 7);
    EXPECT_EQ(kv_srf_xtd_umax(s, 2.0), 1);  // four numbers fit
    del(s);
    d.dim = 5;
    d.pts.clear();
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 5; ++c) d.pts.push_back(i * 0.1 + c);
    s = make_srf(d);
    const SrfSamples ref5 = srf_samples(s, 7);
    EXPECT_EQ(kv_srf_xtd_umax(s, 2.0), 0);
    EXPECT_EQ(*s->noden->u, 1.0);
    EXPECT_EQ(srf_deviation(s, ref5), 0.0);
    del(s);
    (void)ref;
    // The rational cylinder, continued around, stays on its radius.
    s = make_srf(cylinder_data(2.0, 3.0));
    EXPECT_EQ(kv_srf_xtd_umax(s, 4.6), 1);
    EXPECT_EQ(kv_srf_xtd_umin(s, -0.5), 1);
    for (double u = -0.5; u <= 4.6; u += 0.17)
        for (double v : {0.0, 0.4, 1.0}) {
            const std::vector<double> p = srf_point(s, u, v);
            EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0, 1e-12) << u;
            EXPECT_NEAR(p[2], 3.0 * v, 1e-12);
        }
    del(s);
}

TEST(SrfKnotValues, UniformAndCopied)
{
    SrfData d = wavy_data(0);
    KV_SURFACE* s = make_srf(d);
    EXPECT_EQ(kv_srf_set_uknots_uniform(s), 5.0);  // five spans, the empty one included
    EXPECT_EQ(srf_knots(s, true), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(srf_runs(s, true), (std::vector<int>{3, 1, 1, 1, 1, 3}));
    EXPECT_EQ(kv_srf_set_vknots_uniform(s), 4.0);
    EXPECT_EQ(srf_knots(s, false), (std::vector<double>{0, 0, 1, 2, 3, 4, 4}));
    EXPECT_TRUE(check_ok(s));
    // Copied back from a fresh surface: values and sharing as in the source.
    KV_SURFACE* src = make_srf(d);
    EXPECT_EQ(kv_srf_copy_uknots(src, s), 4.0);
    EXPECT_EQ(kv_srf_copy_vknots(src, s), 3.0);
    EXPECT_EQ(srf_knots(s, true), srf_knots(src, true));
    EXPECT_EQ(srf_runs(s, true), srf_runs(src, true));
    EXPECT_EQ(srf_runs(s, false), srf_runs(src, false));
    EXPECT_EQ(kv_srf_set_uknots_uniform(nullptr), 0.0);
    del(s);
    del(src);
    // Degree 3, four spans: 0 0 0 1 2 3 4 4 4.
    SrfData e = unclamped_data();
    e.nu = 4;
    e.ku = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    e.pts.clear();
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) e.pts.insert(e.pts.end(), {double(i), double(j), 0.0});
    s = make_srf(e);
    EXPECT_EQ(kv_srf_set_uknots_uniform(s), 4.0);
    EXPECT_EQ(srf_knots(s, true), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 4, 4}));
    del(s);
}

}  // namespace

}  // namespace srf_knot_test

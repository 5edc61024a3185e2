// Surface queries: span counts, clamped and periodic directions, side
// multiplicities, collapsed sides and their parameter points, coincident
// side points and end legs, knot tests, planarity, the parallelogram test
// and the single-patch test, each against its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "srf_test_grid.h"
#include "kv_test_util.h"

namespace srf_query_test {

using namespace kvtest;

namespace {

const double kOrigin[3] = {0, 0, 0};

TEST(SrfQuery, SpansClampedPeriodicAndSideRuns)
{
    struct Row {
        const char* name;
        SrfData d;
        int nspans_u, nspans_v, clamped_u, clamped_v, periodic_u, periodic_v;
        int side_mult[4];
    };
    SrfData periodic_first_repeats = periodic_data();
    periodic_first_repeats.ku = {0, 0, 1, 2, 3, 4, 4};  // form 2 but clamped
    SrfData degree1 = unclamped_data();
    degree1.mu = 1;
    degree1.nu = 5;
    degree1.ku = {-1, 0, 1, 2, 3, 4};  // unclamped-looking, but degree 1
    const Row rows[] = {
        {"wavy", wavy_data(0), 4, 3, 1, 1, 0, 0, {2, 3, 2, 3}},
        {"periodic", periodic_data(), 4, 1, 0, 1, 1, 0, {1, 1, 1, 1}},
        {"periodic, repeated end knots", periodic_first_repeats, 4, 1, 1, 1, 0, 0, {1, 2, 1, 2}},
        {"unclamped", unclamped_data(), 3, 2, 0, 0, 0, 0, {1, 1, 1, 1}},
        {"degree 1 in u", degree1, 5, 2, 1, 0, 0, 0, {1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        KV_SURFACE* s = make_srf(r.d);
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(kv_srf_nspans_u(s), r.nspans_u) << r.name;
        EXPECT_EQ(kv_srf_nspans_v(s), r.nspans_v) << r.name;
        EXPECT_EQ(kv_srf_clamped_u(s), r.clamped_u) << r.name;
        EXPECT_EQ(kv_srf_clamped_v(s), r.clamped_v) << r.name;
        EXPECT_EQ(kv_srf_periodic_u(s), r.periodic_u) << r.name;
        EXPECT_EQ(kv_srf_periodic_v(s), r.periodic_v) << r.name;
        for (int side = 0; side < 4; ++side)
            EXPECT_EQ(kv_srf_side_mult(s, side), r.side_mult[side]) << r.name << " side " << side;
        del(s);
    }
    EXPECT_EQ(kv_srf_nspans_u(nullptr), 0);
    EXPECT_EQ(kv_srf_periodic_v(nullptr), 0);
}

TEST(SrfQuery, CollapsedSidesAndTheirPoints)
{
    KV_SURFACE* sphere = make_srf(sphere_data(2.0, kOrigin));
    kv_srf_set_box(sphere);
    // Found from the points (no flags yet), then from the flags alone.
    struct Row {
        int poleu, polev;
        int singular[4];
    };
    const Row rows[] = {
        {0, 0, {1, 0, 1, 0}},                        // the poles of the sphere, from its points
        {0, 3, {1, 0, 1, 0}}, {0, 1, {1, 0, 0, 0}},  // the flags decide alone
        {1, 2, {0, 0, 1, 1}},                        // each side reads its own direction's flag
        {3, 0, {0, 1, 0, 1}},
    };
    for (const Row& r : rows) {
        sphere->poleu = r.poleu;
        sphere->polev = r.polev;
        for (int side = 0; side < 4; ++side)
            EXPECT_EQ(kv_srf_edge_singular(sphere, side), r.singular[side])
                << r.poleu << r.polev << " side " << side;
    }
    EXPECT_EQ(kv_srf_edge_singular(sphere, 4), 0);
    // Parameter points on the sides (domain [0, 4] x [0, 2]).
    struct Pt {
        int poleu, polev;
        double u, v;
        int side, code;
    };
    const Pt pts[] = {
        {0, 3, 1.0, 0.0, 0, -1},  {0, 3, 3.0, 2.0, 2, -2}, {0, 3, 0.0, 1.0, -1, 0},
        {1, 3, 0.0, 1.0, 3, 1},   {2, 0, 4.0, 1.0, 1, 2},  {0, 3, 1.0, 1e-15, 0, -1},
        {0, 3, 1.0, 1e-9, -1, 0}, {0, 0, 1.0, 0.0, 0, 0},  // no flags: code 0 all the same
    };
    for (const Pt& p : pts) {
        sphere->poleu = p.poleu;
        sphere->polev = p.polev;
        EXPECT_EQ(kv_srf_pole_side(sphere, p.u, p.v), p.side) << p.u << " " << p.v;
        EXPECT_EQ(kv_srf_pole_code(sphere, p.u, p.v), p.code) << p.u << " " << p.v;
    }
    EXPECT_EQ(kv_srf_pole_side(nullptr, 0, 0), -1);
    EXPECT_EQ(kv_srf_pole_code(nullptr, 0, 0), 0);
    del(sphere);
    // An unclamped direction whose first row collapses: not found unless
    // the flags say so.
    SrfData d = unclamped_data();
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) d.pts[3 * i + c] = d.pts[c];
    KV_SURFACE* s = make_srf(d);
    EXPECT_EQ(kv_srf_edge_singular(s, 0), 0);
    EXPECT_EQ(kv_srf_pole_side(s, 1.0, 0.0), -1);
    s->polev = 1;
    EXPECT_EQ(kv_srf_edge_singular(s, 0), 1);
    EXPECT_EQ(kv_srf_pole_side(s, 1.0, 0.0), 0);
    del(s);
}

TEST(SrfQuery, CoincidentSidePointsAndEndLegs)
{
    SrfData d = wavy_data(-1);
    // Side 0 (bottom row): its first two points coincide; side 2's last two.
    const int np = 4, cu = 8;
    for (int c = 0; c < np; ++c) d.pts[np + c] = d.pts[c];
    const int top = (6 - 1) * cu;
    for (int c = 0; c < np; ++c) d.pts[(top + cu - 2) * np + c] = d.pts[(top + cu - 1) * np + c];
    // Side 3 (first column): a middle pair coincides (a duplicate, not an end leg).
    for (int c = 0; c < np; ++c) d.pts[(3 * cu) * np + c] = d.pts[(2 * cu) * np + c];
    KV_SURFACE* s = make_srf(d);
    kv_srf_set_box(s);
    struct Row {
        int side, dup, legs;
    };
    const Row rows[] = {{0, 1, 1}, {1, 0, 0}, {2, 1, 1}, {3, 1, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(kv_srf_side_dup_pts(s, r.side), r.dup) << r.side;
        EXPECT_EQ(kv_srf_side_end_legs(s, r.side), r.legs) << r.side;
    }
    // A pole flag: no duplicates reported, but degenerate legs.
    s->polev = 1;
    EXPECT_EQ(kv_srf_side_dup_pts(s, 0), 0);
    EXPECT_EQ(kv_srf_side_end_legs(s, 1), 0);
    s->poleu = 2;
    EXPECT_EQ(kv_srf_side_end_legs(s, 1), 1);
    // A homogeneous point of weight 0 is a duplicate at once.
    s->poleu = s->polev = 0;
    KV_SNODE* last = s->node0;
    while (last->unext) last = last->unext;
    EXPECT_EQ(kv_srf_side_dup_pts_tol(s, 1, 1e-9), 0);
    last->vnext->vnext->Pw[3] = 0.0;
    EXPECT_EQ(kv_srf_side_dup_pts_tol(s, 1, 1e-9), 1);
    del(s);
    // Unclamped sides have no end legs to judge.
    SrfData u = unclamped_data();
    for (int c = 0; c < 3; ++c) u.pts[3 + c] = u.pts[c];
    s = make_srf(u);
    EXPECT_EQ(kv_srf_side_end_legs(s, 0), 0);
    EXPECT_EQ(kv_srf_side_dup_pts(s, 0), 1);
    EXPECT_EQ(kv_srf_side_end_legs(nullptr, 0), 0);
    del(s);
}

TEST(SrfQuery, KnotTestsRestoreTheCache)
{
    KV_SURFACE* s = make_srf(wavy_data(0));  // u 0 .. 4, knots 1, 2 (double), 3; v 1.5, 2.5
    struct Row {
        bool in_u;
        double t;
        int on;
    };
    const Row rows[] = {
        {true, 1.0, 1},          {true, 1.0 + 5e-11, 1},  {true, 1.0 - 5e-11, 1}, {true, 1.5, 0},
        {true, 2.0, 1},          {true, 0.0, 1},          {true, -5e-11, 1},      {true, -1e-9, 0},
        {true, 4.0 + 5e-11, 1},  {true, 4.1, 0},          {false, 1.5, 1},        {false, 2.0, 0},
        {false, 2.5 - 5e-11, 1}, {false, 3.0 + 2e-10, 0},
    };
    KV_SNODE* cached = s->node0->unext->vnext;
    for (const Row& r : rows) {
        s->node = cached;
        EXPECT_EQ(r.in_u ? kv_srf_u_on_knot(r.t, s) : kv_srf_v_on_knot(r.t, s), r.on)
            << r.in_u << " " << r.t;
        EXPECT_EQ(s->node, cached);
    }
    EXPECT_EQ(kv_srf_u_on_knot(1.0, nullptr), 0);
    del(s);
}

TEST(SrfQuery, PlanarityOfControlNets)
{
    // A bicubic patch in the plane z = 1 (coordinates wavy within it).
    SrfData d = patch_data(1);
    for (size_t i = 0; i + 4 <= d.pts.size(); i += 4) d.pts[i + 2] = 1.0;
    KV_SURFACE* s = make_srf(d);
    double P[3], N[3];
    EXPECT_EQ(kv_srf_is_planar(s, 1e-9, P, N), 1);
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-12);
    EXPECT_NEAR(P[2], 1.0, 1e-12);
    const double n[3] = {0, 0, 1}, on[3] = {0, 0, 1}, off[3] = {0, 0, 1.01};
    EXPECT_EQ(kv_srf_is_planar_pn(s, 1e-9, on, n), 1);
    EXPECT_EQ(kv_srf_is_planar_pn(s, 1e-3, off, n), 0);
    EXPECT_EQ(kv_srf_is_planar_pn(s, 0.02, off, n), 1);
    del(s);
    // Stored homogeneous: the weights (0.8 .. 1.0) must not scale the plane.
    d.rat = -1;
    for (size_t i = 0; i + 4 <= d.pts.size(); i += 4)
        for (int c = 0; c < 3; ++c) d.pts[i + c] *= d.pts[i + 3];
    s = make_srf(d);
    EXPECT_EQ(kv_srf_is_planar_pn(s, 1e-9, on, n), 1);
    EXPECT_EQ(kv_srf_is_planar(s, 1e-9, P, N), 1);
    del(s);
    s = make_srf(wavy_data(0));
    EXPECT_EQ(kv_srf_is_planar(s, 1e-3, P, N), 0);
    del(s);
    EXPECT_EQ(kv_srf_is_planar(nullptr, 1, P, N), 0);
}

// A bilinear patch with corners P00, P10, P01, P11.
KV_SURFACE* quad(const std::vector<double>& c)
{
    SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = c;
    return make_srf(d);
}

TEST(SrfQuery, ParallelogramComparesEdgeVectors)
{
    struct Row {
        const char* name;
        std::vector<double> corners;
        int result;
    };
    const double a = 1000.0 / 3.0;
    const Row rows[] = {
        {"unit square", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 1},
        {"skewed parallelogram", {0, 0, 0, 2, 0, 0, 0.5, 1, 0, 2.5, 1, 0}, 1},
        // A kite of size 1e-3: its squared sides differ by less than 1e-6,
        // its edge vectors by far more.
        {"small kite", {0, 0, 0, 1e-3, 0, 0, 0, 1e-3, 0, 1.2e-3, 1.2e-3, 0}, 0},
        // A true parallelogram of size 1000 whose squared sides round apart.
        {"large parallelogram",
         {0.1, 0.3, 0, 1000.1 + a, 0.7, 0, 0.1 + a, 999.9, 0, 1000.1 + 2 * a, 1000.3, 0},
         1},
        {"trapezoid", {0, 0, 0, 3, 0, 0, 1, 1, 0, 2, 1, 0}, 0},
    };
    for (const Row& r : rows) {
        KV_SURFACE* s = quad(r.corners);
        EXPECT_EQ(kv_srf_is_parallelogram(s), r.result) << r.name;
        del(s);
    }
    EXPECT_EQ(kv_srf_is_parallelogram(nullptr), 0);
}

TEST(SrfQuery, SinglePatchTypes)
{
    struct Row {
        int stype;
        bool clamped;
        int result;
    };
    const Row rows[] = {{0, true, 1},   {0, false, 0},  {104, false, 1},
                        {101, true, 0}, {102, true, 0}, {103, false, 0}};
    for (const Row& r : rows) {
        SrfData d = patch_data(0);
        if (!r.clamped) d.ku = {-2, -1, 0, 1, 2, 3};
        KV_SURFACE* s = make_srf(d);
        s->stype = r.stype;
        EXPECT_EQ(kv_srf_is_bezier(s), r.result) << r.stype << r.clamped;
        del(s);
    }
    KV_SURFACE* s = make_srf(wavy_data(0));
    EXPECT_EQ(kv_srf_is_bezier(s), 0);
    del(s);
}

}  // namespace

}  // namespace srf_query_test

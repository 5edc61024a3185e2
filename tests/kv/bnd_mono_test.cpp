// Boundary loops made monotone: turning parameters, joint codes and their
// closing (with the bridge across a pole), the split keeping the loop's
// shape and parameters, and the face reversal with its edge-parameter
// chaining.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_face_rev.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace bnd_mono_test {

using namespace kvtest;

namespace {

KV_TEDGE* spline_edge(KV_SPLINE* bs, KV_TEDGE* next)
{
    KV_CURVE* crv = kv_crv_from_bs(bs);
    return kv_bld_tedge(next, nullptr, nullptr, nullptr, 0, 0, -1, 0, crv, 0, nullptr);
}

// Every member of the curve is monotone in u and in v, sampled.
bool members_monotone(KV_CURVE* crv)
{
    KV_SPLINE* bs = crv->bs0;
    do {
        double d[2];
        if (kv_domain(bs, d) != 0) return false;
        for (int c = 0; c < 2; ++c) {
            int sign = 0;
            double prev = 0;
            for (int i = 0; i <= 200; ++i) {
                double P[2];
                kv_eval1_0(d[0] + (d[1] - d[0]) * i / 200.0, bs, P);
                if (i > 0) {
                    const double step = P[c] - prev;
                    const int s = std::fabs(step) < 1e-13 ? 0 : (step > 0 ? 1 : -1);
                    if (s && sign && s != sign) return false;
                    if (s) sign = s;
                }
                prev = P[c];
            }
        }
        bs = bs->next;
    } while (bs != crv->bs0);
    return true;
}

TEST(BsNextTurn, FindsKnotAndInteriorTurns)
{
    // A parabola turning in v at its middle; a polyline turning at its knot;
    // a cubic monotone in both.
    KV_SPLINE* para = make_spline(2, 2, {0, 0, 4, 4}, {0, 0, 1, 1, 2, 0});
    KV_SPLINE* poly = make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 1, 2, 0});
    KV_SPLINE* mono = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 0.2, 2, 1, 3, 3});
    int err = 0;
    EXPECT_NEAR(kv_bs_next_turn(para, 0, &err), 2, 1e-12);
    EXPECT_DOUBLE_EQ(kv_bs_next_turn(para, 2, &err), 4);
    EXPECT_DOUBLE_EQ(kv_bs_next_turn(poly, 0, &err), 1);
    EXPECT_DOUBLE_EQ(kv_bs_next_turn(mono, 0, &err), 1);
    EXPECT_EQ(err, 0);
    KV_OB* obs[] = {para, poly, mono};
    for (KV_OB* o : obs) kv_delete(&o);
}

// A circle of radius 1 about (2, 2) as three arcs of 120 degrees (middle
// weights cos 60), spans [0, 1], [1, 2], [2, 3], double knots between them:
// stored with its weights beside the points (rat 1), or multiplied out
// (rat -1).
KV_SPLINE* arc_chain(int rat)
{
    const double deg = std::acos(-1.0) / 180, w = 0.5;
    double P[7][3] = {};
    for (int i = 0; i < 7; ++i) {
        const double a = 60 * i * deg, r = i % 2 ? 1 / w : 1;
        P[i][0] = 2 + r * std::cos(a);
        P[i][1] = 2 + r * std::sin(a);
    }
    const double wts[3] = {w, w, w}, knots[3] = {1, 2, 3};
    if (rat == 1) return kv_bs_conic_chain(3, P, wts, 0, knots, 2, 0, 0);
    std::vector<double> pts;
    for (int i = 0; i < 7; ++i) {
        const double wi = i % 2 ? w : 1;
        pts.insert(pts.end(), {wi * P[i][0], wi * P[i][1], wi});
    }
    return make_spline(2, 2, {0, 0, 1, 1, 2, 2, 3, 3}, pts, -1);
}

// u = 4s - 2s^2 rising to its top at the single knot 1, then falling.
KV_SPLINE* hump_at_knot(int)
{
    return make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 2, 1, 2, 3, 0, 4});
}

// u from control values 0, 1, 3, 2 over knots 0, 0, 1, 2, 2: rising
// through the single knot, its second span's Bezier values 2, 3, 2 (the
// first leg's start halfway between 1 and 3) turn at its middle, 1.5.
KV_SPLINE* turn_after_single_knot(int)
{
    return make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 3, 2, 2, 3});
}

TEST(BsNextTurn, QuadraticChainsTurnWhereTheirCurvesDo)
{
    // On an arc of half angle a the angle from its middle at unit parameter
    // s has tan(phi / 2) = (2s - 1) tan(a / 2): y tops at 90 degrees (30
    // past the first arc's middle), x at 180 and y bottoms at 270 (30
    // before the third arc's middle).
    const double r = std::tan(std::acos(-1.0) / 12) / std::tan(std::acos(-1.0) / 6);
    struct Case {
        const char* name;
        KV_SPLINE* (*make)(int);
        int rat;
        std::vector<double> turns;  // from 0 on, the domain end last
    } cases[] = {
        {"arcs, weights beside", arc_chain, 1, {0.5 * (1 + r), 1.5, 2 + 0.5 * (1 - r), 3}},
        {"arcs, weights multiplied", arc_chain, -1, {0.5 * (1 + r), 1.5, 2 + 0.5 * (1 - r), 3}},
        {"single knot", hump_at_knot, 0, {1, 2}},
        {"single knot, then a turn", turn_after_single_knot, 0, {1.5, 2}},
    };
    for (const Case& c : cases) {
        KV_SPLINE* bs = c.make(c.rat);
        ASSERT_NE(bs, nullptr) << c.name;
        int err = 0;
        double after = 0;
        for (double want : c.turns) {
            after = kv_bs_next_turn(bs, after, &err);
            EXPECT_NEAR(after, want, 1e-12) << c.name;
        }
        EXPECT_EQ(err, 0) << c.name;
        KV_OB* o = bs;
        kv_delete(&o);
    }
}

// The shape (400 samples) of the copy equals the split curve's, over the
// same domain.
void expect_same_shape(KV_CURVE* before, KV_CURVE* after)
{
    double d0[2], d1[2];
    ASSERT_EQ(kv_domain(before, d0), 0);
    ASSERT_EQ(kv_domain(after, d1), 0);
    EXPECT_DOUBLE_EQ(d0[0], d1[0]);
    EXPECT_DOUBLE_EQ(d0[1], d1[1]);
    for (int i = 0; i <= 400; ++i) {
        const double t = d0[0] + (d0[1] - d0[0]) * i / 400.0;
        double P[2], Q[2];
        kv_eval1_0(t, before, P);
        kv_eval1_0(t, after, Q);
        EXPECT_NEAR(P[0], Q[0], 1e-12) << t;
        EXPECT_NEAR(P[1], Q[1], 1e-12) << t;
    }
}

// A cubic whose u turns twice, at 0.52 and 0.54 (u' = 3 (t - 0.52)(t - 0.54)),
// both inside one sampling step of 1/16, while v rises.
KV_SPLINE* close_turns()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                       {0, 0, 0.2808, 1.0 / 3, 0.0316, 2.0 / 3, 0.2524, 1});
}

TEST(BsNextTurn, TwoTurnsCloseTogetherInOneSpan)
{
    KV_SPLINE* bs = close_turns();
    int err = 0;
    const double h1 = kv_bs_next_turn(bs, 0, &err);
    EXPECT_NEAR(h1, 0.52, 1e-12);
    EXPECT_NEAR(kv_bs_next_turn(bs, h1, &err), 0.54, 1e-12);
    EXPECT_EQ(err, 0);
    KV_OB* o = bs;
    kv_delete(&o);
}

struct SPLIT_CASE {
    const char* name;
    KV_SPLINE* (*make)();
    int pieces;  // member splines after the split
};

// A cubic of two spans turning in u exactly at its C1 knot (u' = 0 there).
KV_SPLINE* knot_turn()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0.5, 0.3, 1, 0.5, 0.5, 0.8, 0, 1});
}
// A cubic with a kink at a knot of full multiplicity, turning in u and v.
KV_SPLINE* kink()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                       {0, 0, 0.3, 0.1, 0.6, 0.3, 1, 0.6, 0.7, 0.5, 0.4, 0.3, 0.2, 0});
}
// A zigzag polyline: turns in u at 1, in v at 2 and in u again at 3.
KV_SPLINE* zigzag()
{
    return make_spline(2, 1, {0, 1, 2, 3, 4}, {0, 0, 1, 0.5, 0.5, 1, 0.3, 0.9, 0.8, 0.8});
}
// Half a unit circle as two rational quadratics (x, y, w): v turns at the
// knot between them.
KV_SPLINE* half_circle()
{
    const double s = std::sqrt(0.5);
    return make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {1, 0, 1, 1, 1, s, 0, 1, 1, -1, 1, s, -1, 0, 1},
                       1);
}
// A rational quadratic with a heavy middle weight turning in v inside.
KV_SPLINE* rational_quad()
{
    return make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 0.5, 2, 3, 2, 0.5, 1}, 1);
}
// A rational cubic with uneven weights turning in v inside its span.
KV_SPLINE* rational_cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 0.3, 1, 3, 0.7, 0.9, 0.5, 1, 0.1, 1}, 1);
}

TEST(BndSplitMonotone, EveryPieceMonotoneAndTheShapeKept)
{
    const SPLIT_CASE cases[] = {
        {"two close turns in one span", close_turns, 3},
        {"turn at a C1 knot", knot_turn, 2},
        {"kink at a full knot", kink, 2},
        {"degree-1 zigzag", zigzag, 4},
        {"rational half circle", half_circle, 2},
        {"rational quadratic", rational_quad, 2},
        {"rational cubic", rational_cubic, 2},
    };
    KV_SURFACE* srf = plane_srf(-2, 2, -2, 2);
    for (const SPLIT_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_TEDGE* te = spline_edge(c.make(), nullptr);
        ASSERT_TRUE(te);
        auto* before = static_cast<KV_CURVE*>(kv_copy(te->pedge));
        int err = 0;
        EXPECT_EQ(kv_bnd_split_monotone(te, te, srf, &err), te);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(te->mono, 1);
        EXPECT_EQ(te->pedge->nbs, c.pieces);
        EXPECT_EQ(kv_check(te->pedge), 0);
        EXPECT_TRUE(members_monotone(te->pedge));
        expect_same_shape(before, te->pedge);
        kv_delete(reinterpret_cast<KV_OB**>(&before));
        KV_OB* ring = te;
        kv_free_bld_ring(&ring);
    }
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

TEST(BndSplitMonotone, PiecesMonotoneShapeAndParametersKept)
{
    // A loop of an S-shaped cubic (two turns in u, one in v), a two-span
    // cubic and a line back to the start.
    KV_SURFACE* srf = plane_srf(0, 1, 0, 1);
    KV_SPLINE* s =
        make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0.2, 0.5, 0.95, 0.1, 0.05, 0.1, 0.8, 0.5});
    KV_SPLINE* w = make_spline(2, 3, {1, 1, 1, 1.5, 2, 2, 2},
                               {0.8, 0.5, 0.9, 0.9, 0.5, 0.95, 0.3, 0.6, 0.2, 0.5});
    const double a[2] = {0.2, 0.5}, b[2] = {0.2, 0.5};
    (void)a;
    (void)b;
    KV_TEDGE* e1 = spline_edge(s, nullptr);
    KV_TEDGE* e2 = spline_edge(w, e1);
    ASSERT_TRUE(e1 && e2);
    std::vector<KV_CURVE*> before = {static_cast<KV_CURVE*>(kv_copy(e1->pedge)),
                                     static_cast<KV_CURVE*>(kv_copy(e2->pedge))};
    int err = 0;
    EXPECT_EQ(kv_bnd_split_monotone(e1, e2, srf, &err), e2);
    EXPECT_EQ(err, 0);
    KV_TEDGE* es[] = {e1, e2};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(es[k]->mono, 1);
        EXPECT_GT(es[k]->pedge->nbs, 1);
        EXPECT_TRUE(members_monotone(es[k]->pedge));
        EXPECT_EQ(kv_check(es[k]->pedge), 0);
        double d0[2], d1[2];
        ASSERT_EQ(kv_domain(before[k], d0), 0);
        ASSERT_EQ(kv_domain(es[k]->pedge, d1), 0);
        EXPECT_DOUBLE_EQ(d0[0], d1[0]);
        EXPECT_DOUBLE_EQ(d0[1], d1[1]);
        for (int i = 0; i <= 40; ++i) {
            const double t = d0[0] + (d0[1] - d0[0]) * i / 40.0;
            double P[2], Q[2];
            kv_eval1_0(t, before[k], P);
            kv_eval1_0(t, es[k]->pedge, Q);
            EXPECT_NEAR(P[0], Q[0], 1e-12);
            EXPECT_NEAR(P[1], Q[1], 1e-12);
        }
    }
    for (KV_CURVE* c : before) kv_delete(reinterpret_cast<KV_OB**>(&c));
    KV_OB* ring = e1;
    kv_free_bld_ring(&ring);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

TEST(BndJoint, GapsClosedWithTabledCodes)
{
    struct CASE {
        double gap;
        int code;
    } cases[] = {{0, 0}, {1e-16, 1}, {1e-12, 2}, {1e-8, 3}, {5e-5, 10}};
    KV_SURFACE* srf = plane_srf(0, 1, 0, 1);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.gap);
        const double p0[2] = {0.1, 0.1}, p1[2] = {0.5, 0.3}, p2[2] = {0.5 + c.gap, 0.3 + c.gap},
                     p3[2] = {0.9, 0.8};
        KV_TEDGE* e1 = line_edge(p0, p1, nullptr);
        KV_TEDGE* e2 = line_edge(p2, p3, e1);
        EXPECT_EQ(kv_bnd_check_joints(e1, e2, srf, 0), c.code);
        double P[2], Q[2];
        kv_eval1_0(1, e1->pedge, P);
        kv_eval1_0(0, e2->pedge, Q);
        EXPECT_EQ(P[0], Q[0]);
        EXPECT_EQ(P[1], Q[1]);
        KV_OB* ring = e1;
        kv_free_bld_ring(&ring);
    }
    EXPECT_EQ(kv_bnd_check_joints(nullptr, nullptr, srf, 0), -1);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// The bound is the larger of the edges' pe_tol and 1e-4 of the domain's
// width in the gap's coordinate; above it the loop is refused unchanged.
TEST(BndJoint, GapAboveTheBoundIsLeftOpenAndTheSplitRefused)
{
    struct CASE {
        double w;       // domain width in v (u spans [0, 1])
        double gap;     // in v
        double pe_tol;  // of the second edge
        bool open;
    } cases[] = {{1, 1.2e-4, 0, true},   {1, 0.8e-4, 0, false},  {10, 8e-4, 0, false},
                 {10, 1.2e-3, 0, true},  {1, 1e-3, 2e-3, false}, {1, 3e-3, 2e-3, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.gap);
        KV_SURFACE* srf = plane_srf(0, 1, 0, c.w);
        // A turning middle edge, so that a split would change the loop.
        const double p0[2] = {0.1, 0.1}, p1[2] = {0.5, 0.3}, p2[2] = {0.5, 0.3 + c.gap},
                     p3[2] = {0.9, 0.25};
        KV_TEDGE* e1 = line_edge(p0, p1, nullptr);
        KV_TEDGE* e2 = spline_edge(
            make_spline(2, 2, {0, 0, 1, 1}, {p2[0], p2[1], 0.7, 0.9, p3[0], p3[1]}), e1);
        e2->pe_tol = c.pe_tol;
        auto* c1 = static_cast<KV_CURVE*>(kv_copy(e1->pedge));
        auto* c2 = static_cast<KV_CURVE*>(kv_copy(e2->pedge));
        EXPECT_EQ(kv_bnd_joint(e1, e2, srf) == KV_JOINT_OPEN, c.open);
        int err = 0;
        KV_TEDGE* got = kv_bnd_split_monotone(e1, e2, srf, &err);
        if (c.open) {
            EXPECT_EQ(got, nullptr);
            EXPECT_NE(err, 0);
            EXPECT_EQ(kv_compare(e1->pedge, c1), 0);
            EXPECT_EQ(kv_compare(e2->pedge, c2), 0);
            EXPECT_EQ(e1->next, e2);
        } else {
            EXPECT_EQ(got, e2);
            double P[2], Q[2];
            kv_eval1_0(1, e1->pedge, P);
            kv_eval1_0(0, e2->pedge, Q);
            EXPECT_EQ(P[1], Q[1]);
        }
        kv_delete(reinterpret_cast<KV_OB**>(&c1));
        kv_delete(reinterpret_cast<KV_OB**>(&c2));
        KV_OB* ring = e1;
        kv_free_bld_ring(&ring);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
}

TEST(BndJoint, GapAcrossPoleIsBridged)
{
    // Two p-curves meeting the sphere's south pole (v = 0) at different u.
    const double c[3] = {0, 0, 0};
    KV_SURFACE* srf = make_srf(sphere_data(1, c));
    const double p0[2] = {1, 1}, p1[2] = {1, 0}, p2[2] = {3, 0}, p3[2] = {3, 1};
    KV_TEDGE* e1 = line_edge(p0, p1, nullptr);
    KV_TEDGE* e2 = line_edge(p2, p3, e1);
    int err = 0;
    EXPECT_EQ(kv_bnd_check_joints(e1, e2, srf, 0), 20);
    KV_TEDGE* bridge = e1->next;
    ASSERT_NE(bridge, e2);
    EXPECT_EQ(bridge->next, e2);
    EXPECT_EQ(bridge->edge, nullptr);
    EXPECT_EQ(bridge->mono, 1);
    double P[2];
    kv_eval1_0(1, bridge->pedge, P);
    EXPECT_EQ(kv_bnd_split_monotone(e1, e2, srf, &err), e2);
    KV_OB* ring = e1;
    kv_free_bld_ring(&ring);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

TEST(SrfAvgIsoLength, CylinderCircumferenceAndHeight)
{
    KV_SURFACE* srf = make_srf(cylinder_data(2, 3));
    // Circles of radius 2 measured as polygons through span ends and
    // midpoints: a little below 4 pi; straight generators exactly 3.
    const double around = kv_srf_avg_iso_length(srf, 0, 4);
    const double along = kv_srf_avg_iso_length(srf, 1, 4);
    EXPECT_GT(around, 0.95 * 4 * M_PI);
    EXPECT_LE(around, 4 * M_PI);
    EXPECT_NEAR(along, 3, 1e-12);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// The 3-D curve of each edge starts at 0; its p-curve covers [0, L] or
// [-L, 0] by revedge.
void expect_chained(KV_FACE* face)
{
    for (KV_BOUNDARY* b : bnds_of(face))
        for (KV_TEDGE* te : edges_of(b)) {
            double d[2];
            ASSERT_EQ(kv_domain(te->pedge, d), 0);
            if (te->revedge == 1) {
                EXPECT_NEAR(d[1], 0, 1e-15);
            } else {
                EXPECT_NEAR(d[0], 0, 1e-15);
            }
            if (te->edge) {
                ASSERT_EQ(kv_domain(te->edge, d), 0);
                EXPECT_EQ(d[0], 0);
            }
        }
}

TEST(FaceReverse, TurnsOverAndTwiceGivesTheSameFace)
{
    const double c[3] = {0, 0, 0};
    struct CASE {
        const char* name;
        KV_FACE* face;
    } cases[] = {{"plane", natural_face(plane_srf(0, 2, 0, 1), 1)},
                 {"sphere", natural_face(make_srf(sphere_data(1, c)), 1)},
                 {"cylinder", natural_face(make_srf(cylinder_data(1, 2)), 1)}};
    for (CASE& k : cases) {
        SCOPED_TRACE(k.name);
        KV_FACE* face = k.face;
        ASSERT_TRUE(face);
        int st = 0;
        kv_face_chain_edge_params(face, &st);
        ASSERT_EQ(st, 0);
        expect_chained(face);
        KV_FACE* orig = static_cast<KV_FACE*>(kv_copy(face));
        double P0[3], N0[3];
        double d[4];
        ASSERT_EQ(kv_domain(face->srf, d), 0);
        const double u = d[0] + 0.3 * (d[1] - d[0]), v = d[2] + 0.6 * (d[3] - d[2]);
        ASSERT_GE(kv_srf_pt_normal(u, v, face->srf, 1, P0, N0), 0);

        EXPECT_EQ(kv_face_reverse(face), 0);
        expect_chained(face);
        EXPECT_TRUE(face_checks(face));
        double P1[3], N1[3];
        ASSERT_GE(kv_srf_pt_normal(v, u, face->srf, 1, P1, N1), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(P1[i], P0[i], 1e-12);
            EXPECT_NEAR(N1[i], -N0[i], 1e-9);
        }
        EXPECT_EQ(kv_bnd_orientation(face->ob), 1);
        // Every edge's 3-D point still meets its surface point.
        for (KV_TEDGE* te : edges_of(face->ob)) {
            KV_OB* E = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
            if (!E) continue;
            double pd[2];
            kv_domain(te->pedge, pd);
            const double s = 0.5 * (pd[0] + pd[1]);
            double uv[2], S[3], X[3];
            kv_eval1_0(s, te->pedge, uv);
            kv_eval2_0(uv[0], uv[1], face->srf, S);
            kv_eval1_0(te->revedge == 1 ? -s : s, E, X);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(S[i], X[i], 1e-9);
        }

        EXPECT_EQ(kv_face_reverse(face), 0);
        EXPECT_EQ(kv_compare(face, orig), 0);
        KV_OB* a = face;
        KV_OB* b = orig;
        kv_delete(&a);
        kv_delete(&b);
    }
}

}  // namespace

namespace {

std::vector<std::pair<int, int>> g_hook_calls;

int record_hook(int code, int detail, int cls, int severity, int* status)
{
    g_hook_calls.emplace_back(code, detail);
    return kv_sys_error(code, detail, cls, severity, status);
}

// A cubic monotone in both coordinates whose first span's polygon dips in v
// near its start (v' in Bernstein form 1, -9.9, 100), then a span whose
// polygon rises: refining both halves the dip's side again and again.
KV_SPLINE* dipping()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                       {0, 0, 1, 1, 2, -8.9, 3, 91.1, 4, 92, 5, 93, 6, 94});
}

// The dipping span followed, at a knot of full multiplicity, by a span
// turning in u inside: the search refines the first and cuts the second.
KV_SPLINE* dipping_turns()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                       {0, 0, 1, 1, 2, -8.9, 3, 91.1, 4, 92, 5, 93, 3.5, 94});
}

TEST(BsRefineMixed, NestedCallsCountedUpToTheLimit)
{
    // Unlimited: the polygon ends monotone around the dip, the curve kept.
    KV_SPLINE* bs = dipping();
    KV_SPLINE* orig = dipping();
    int calls = 0, err = 0;
    ASSERT_EQ(kv_bs_refine_mixed(bs, 0, 2, &calls, &err), 0);
    EXPECT_EQ(err, 0);
    const int needed = calls;
    EXPECT_GE(needed, 3) << needed;
    EXPECT_GT(bs->n, 1);
    for (int i = 0; i <= 100; ++i) {
        double P[2], Q[2];
        kv_eval1_0(i / 50.0, orig, P);
        kv_eval1_0(i / 50.0, bs, Q);
        EXPECT_NEAR(P[0], Q[0], 1e-12);
        EXPECT_NEAR(P[1], Q[1], 1e-12);
    }
    KV_OB* obs[] = {bs, orig};
    for (KV_OB* o : obs) kv_delete(&o);
    // Counted from 32 - needed every call fits; one later the last nested
    // call meets the limit (6085/1) and every caller above it reports 6085/2.
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = record_hook;
    const int starts[] = {32 - needed, 33 - needed, 32};
    for (int start : starts) {
        SCOPED_TRACE(start);
        g_hook_calls.clear();
        bs = dipping();
        calls = start;
        err = 0;
        const int got = kv_bs_refine_mixed(bs, 0, 2, &calls, &err);
        if (start == 32 - needed) {
            EXPECT_EQ(got, 0);
            EXPECT_TRUE(g_hook_calls.empty());
        } else {
            EXPECT_EQ(got, -1);
            ASSERT_FALSE(g_hook_calls.empty());
            EXPECT_EQ(g_hook_calls[0], std::make_pair(6085, 1));
            for (size_t i = 1; i < g_hook_calls.size(); ++i)
                EXPECT_EQ(g_hook_calls[i], std::make_pair(6085, 2));
            EXPECT_EQ(g_hook_calls.size() > 1, start != 32);
            EXPECT_EQ(err, 6085);
        }
        KV_OB* o = bs;
        kv_delete(&o);
    }
    kv_error_hook = saved;
}

// Every allocation of a split failing in turn: the split either succeeds
// with monotone pieces and the curve kept, or fails with 6156 detail 2 last
// when the turn search failed (6077 before it, after 6085 when a refinement
// failed).
TEST(BndSplitMonotone, FailedTurnSearchReports6077Then6156)
{
    KV_SURFACE* srf = plane_srf(-2, 2, -2, 2);
    // A clean split first: the work arrays the kernel keeps between calls
    // are made now, so the sweep fails the split's own allocations whatever
    // tests ran before in the process.
    {
        KV_TEDGE* te = spline_edge(dipping_turns(), nullptr);
        ASSERT_TRUE(te);
        int err = 0;
        EXPECT_NE(kv_bnd_split_monotone(te, te, srf, &err), nullptr);
        KV_OB* ring = te;
        kv_free_bld_ring(&ring);
    }
    kvtest::KernelGuard hook;
    kv_error_hook = record_hook;
    bool seen[2] = {false, false};  // 6077 detail 1, detail 2
    for (long n = 1; n < 10000; ++n) {
        SCOPED_TRACE(n);
        KV_TEDGE* te = spline_edge(dipping_turns(), nullptr);
        ASSERT_TRUE(te);
        auto* before = static_cast<KV_CURVE*>(kv_copy(te->pedge));
        g_hook_calls.clear();
        int err = 0;
        kv_alloc_fail_at(n);
        KV_TEDGE* got = kv_bnd_split_monotone(te, te, srf, &err);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (got) {
            EXPECT_EQ(err, 0);
            EXPECT_TRUE(members_monotone(te->pedge));
            expect_same_shape(before, te->pedge);
        } else {
            EXPECT_NE(err, 0);
            const bool search = std::find(g_hook_calls.begin(), g_hook_calls.end(),
                                          std::make_pair(6077, 1)) != g_hook_calls.end() ||
                                std::find(g_hook_calls.begin(), g_hook_calls.end(),
                                          std::make_pair(6077, 2)) != g_hook_calls.end();
            if (search) {
                ASSERT_GE(g_hook_calls.size(), 2u);
                EXPECT_EQ(g_hook_calls.back(), std::make_pair(6156, 2));
                const auto& turn = g_hook_calls[g_hook_calls.size() - 2];
                EXPECT_EQ(turn.first, 6077);
                seen[turn.second - 1] = true;
                if (turn.second == 1) {
                    EXPECT_EQ(g_hook_calls[0].first, 6085);
                }
            }
        }
        kv_delete(reinterpret_cast<KV_OB**>(&before));
        KV_OB* ring = te;
        kv_free_bld_ring(&ring);
        if (made < n || ::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

}  // namespace

}  // namespace bnd_mono_test

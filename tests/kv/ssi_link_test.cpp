// Pairing loose trace points and tidying psegs along the sides of the
// parameter boxes.  The fixtures are planes and cylinders whose common
// lines are known in closed form; trace points are made on those lines
// with tangents unit(NB x NA) and parameter directions from the partials.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "ssi_link_fixtures.h"

namespace ssi_link_test {

namespace {

using namespace poletest;
using namespace ssilink;


// A: z = 0 with (u, v) = (x, y); B: x = 2 with (u, v) = (y, z + 2); both
// on [0, 4]^2.  They meet along A's u-line u = 2 and B's v-line v = 2,
// where unit(NB x NA) = -y.
struct Planes {
    Srf A{plane3({0, 0, 0}, {4, 0, 0}, {0, 4, 0})};
    Srf B{plane3({2, 0, -2}, {2, 4, -2}, {2, 0, 2})};
    KV_SSI_TPT* on_line(double y, int type, int key)
    {
        return make_pt(A.s, B.s, 2, y, y, 2, type, key);
    }
};

TEST(SsiChordCosines, CodesAndTangentsNormalisedInPlace)
{
    struct Case {
        P3 P, TP, Q, TQ;
        int code;
        double cp, cq, cpq;
    } cases[] = {
        {{0, 0, 0}, {3, 0, 0}, {2, 0, 0}, {0, 0.5, 0}, 0, 1, 0, 0},
        {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 1, 0}, 0, M_SQRT1_2, M_SQRT1_2, 0},
        {{1, 1, 1}, {0, 0, -2}, {1, 1, 3}, {0, 0, 1}, 0, -1, 1, -1},
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1, 0, 0, 0},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1e-16, 0, 0}, 2, 0, 0, 0},
        {{1, 2, 3}, {1, 0, 0}, {1, 2, 3}, {1, 0, 0}, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KV_SSI_TPT p{}, q{};
        kv_v_copy(c.P.data(), p.P, 3), kv_v_copy(c.TP.data(), p.T, 3);
        kv_v_copy(c.Q.data(), q.P, 3), kv_v_copy(c.TQ.data(), q.T, 3);
        double cp = 9, cq = 9, cpq = 9;
        ASSERT_EQ(kv_ssi_chord_cosines(&p, &q, &cp, &cq, &cpq), c.code);
        if (c.code == 1) continue;
        EXPECT_NEAR(kv_v_len(p.T, 3), 1.0, 1e-15);
        if (c.code == 2) continue;
        EXPECT_NEAR(kv_v_len(q.T, 3), 1.0, 1e-15);
        if (c.code) continue;
        EXPECT_NEAR(cp, c.cp, 1e-15);
        EXPECT_NEAR(cq, c.cq, 1e-15);
        EXPECT_NEAR(cpq, c.cpq, 1e-15);
    }
}

TEST(SsiIsoLink, SharedIsoLinesOfBothPlanes)
{
    Planes f;
    KV_SSI_TPT* P = f.on_line(3, -1, 1);
    KV_SSI_TPT* Q = f.on_line(1, 1, 2);
    ASSERT_NEAR(P->sideA.duv[1], -1, 1e-15);
    ASSERT_NEAR(P->sideB.duv[0], -1, 1e-15);
    int a = 0, b = 0, err = 0;
    EXPECT_EQ(kv_ssi_iso_link(f.A.s, f.B.s, P, Q, &a, &b, &err), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(kv_ssi_iso_link(f.A.s, f.B.s, Q, P, &a, &b, &err), -1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(err, 0);

    // One side's answer, A's u-line, as the points and directions change.
    struct Case {
        const char* name;
        double uq, vq, dvp, dvq;
        int want;
    } cases[] = {
        {"along the line", 2, 1, -1, -1, 1},
        {"direction within 0.001", 2, 1, -0.9991, -1, 1},
        {"direction off by more", 2, 1, -0.998, -1, -1},
        {"running the other way", 2, 1, 1, 1, -1},
        {"not along the line", 2, 1, -0.7, -0.7, -1},
        {"not one iso-line", 2.01, 1, -1, -1, 0},
        {"just one iso-line", 2.0019, 1, -1, -1, 1},
        {"a line off the other surface", 1, 1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SSI_TPT p = *P, q = *Q;
        q.sideA.uv[0] = c.uq, q.sideA.uv[1] = c.vq;
        p.sideA.duv[1] = c.dvp, q.sideA.duv[1] = c.dvq;
        if (c.uq == 1) p.sideA.uv[0] = 1;
        EXPECT_EQ(kv_ssi_iso_link_side(f.A.s, f.B.s, &p, &q, 0, 0, &err), c.want);
        EXPECT_EQ(err, 0);
    }
    // Off A's iso-lines but on B's: A's code 0, the sign of B's decides.
    KV_SSI_TPT q = *Q;
    q.sideA.uv[0] = 2.5;
    EXPECT_EQ(kv_ssi_iso_link(f.A.s, f.B.s, P, &q, &a, &b, &err), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    kv_free_ssi_pt_ring(&P);
    kv_free_ssi_pt_ring(&Q);
}

TEST(SsiNearestPartner, AheadWithPositiveCosinesNearestFirst)
{
    auto pt = [](double x, double tx, int type) {
        KV_SSI_TPT* t = kv_ssi_tpt_dup(&kBlank);
        t->P[0] = x, t->P[1] = 0.01 * x;
        t->T[0] = tx;
        t->type = type;
        return t;
    };
    KV_SSI_TPT* pool = nullptr;
    KV_SSI_TPT* behind = pt(-1, 1, 1);
    KV_SSI_TPT* far = pt(3, 1, 2);
    KV_SSI_TPT* against = pt(2, -1, 1);
    KV_SSI_TPT* same = pt(1, 1, -1);
    KV_SSI_TPT* near = pt(2.5, 2, 3);
    for (KV_SSI_TPT* t : {behind, far, against, same, near}) kv_ring_add_node(t, &pool);
    KV_SSI_TPT* P = pt(0, 1, -1);
    EXPECT_EQ(kv_ssi_nearest_partner(P, pool), near);
    EXPECT_NEAR(near->T[0], 1.0, 1e-15);  // normalised on the way
    kv_ring_unlink(near, &pool);
    EXPECT_EQ(kv_ssi_nearest_partner(P, pool), far);
    // Two at one distance: the first in the pool.
    KV_SSI_TPT* t1 = pt(2, 1, 1);
    KV_SSI_TPT* t2 = pt(2, 1, 1);
    t1->P[1] = 0.5, t2->P[1] = -0.5;
    KV_SSI_TPT* tie = nullptr;
    kv_ring_add_node(t1, &tie);
    kv_ring_add_node(t2, &tie);
    EXPECT_EQ(kv_ssi_nearest_partner(P, tie), t1);
    kv_free_ssi_pt_ring(&tie);
    // An end looks back for a start whose chord runs up to it.
    KV_SSI_TPT* E = pt(4, 1, 1);
    EXPECT_EQ(kv_ssi_nearest_partner(E, pool), same);
    P->type = 0;
    EXPECT_EQ(kv_ssi_nearest_partner(P, pool), nullptr);
    for (KV_SSI_TPT* t : {P, E, near}) kv_free_ssi_pt_ring(&t);
    kv_free_ssi_pt_ring(&pool);
}

// On a shared iso-line the tangents' cosines need only be positive: Q's
// tangent turned by 1.2 radians (cosine 0.36) is still linked.
TEST(SsiLinkLoose, SharedIsoLineLinksAndFilesByTheMidpoint)
{
    Planes f;
    for (double bend : {0.0, 1.2}) {
        Work run(f.A.s, f.B.s);
        KV_SSI_TPT* P = f.on_line(3, -1, 1);
        KV_SSI_TPT* Q = f.on_line(1, 1, 2);
        KV_SSI_TPT* R = f.on_line(3.5, 1, 3);  // behind P
        Q->T[0] = std::sin(bend), Q->T[1] = -std::cos(bend);
        for (KV_SSI_TPT* t : {R, P, Q}) kv_ring_add_node(t, &run.w.pts);
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ids(run.w.pts), std::vector<int>{3});
        const auto segs = segs_of(run.res.pseg0);
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(ids(segs[0]->first), (std::vector<int>{1, 2}));
        ASSERT_NE(P->owner, nullptr);
        EXPECT_EQ(P->owner, Q->owner);
        EXPECT_EQ(P->owner->patch, f.B.s->node0);
        EXPECT_EQ(P->owner->owner->patch, f.A.s->node0);
    }
}

// Along the seam (an iso-line of the cylinder and of the plane) the pair
// is that of the spans at the middle of the two points' (u, v).
TEST(SsiLinkLoose, SeamPointsFiledAtTheirMiddle)
{
    Seam f;
    Work run(f.A, f.B);
    KV_SSI_TPT* P = f.pt(1.6, true, -1, 1);
    KV_SSI_TPT* Q = f.pt(1.0, true, 1, 2);
    kv_ring_add_node(P, &run.w.pts);
    kv_ring_add_node(Q, &run.w.pts);
    int st = 0;
    kv_ssi_link_loose_pts(&run.w, &run.res, &st);
    EXPECT_EQ(st, 0);
    ASSERT_NE(run.res.pseg0, nullptr);
    ASSERT_NE(P->owner, nullptr);
    kv_srf_find_span(f.u1, f.va(1.3), f.A);
    EXPECT_EQ(P->owner->owner->patch, f.A->node);
    kv_srf_find_span(2.3, 3, f.B);
    EXPECT_EQ(P->owner->patch, f.B->node);
}

// X's last point against Y's first: one vertex only when every part
// agrees; the reverse order answers 2.
TEST(SsiPsegJoins, SameVertexWithinEachTolerance)
{
    Planes f;
    const double a = kv_sin_angle_tol;
    struct Case {
        const char* name;
        int key, stop;
        double dP, dT, duvA, duvB;
        int want;
    } cases[] = {
        {"same", 2, 0, 0, 0, 0, 0, 1},
        {"within all", 2, 0, 0.9e-6, 0.9 * a, 9e-10, 9e-10, 1},
        {"other key", 3, 0, 0, 0, 0, 0, 0},
        {"stopped", 2, 1, 0, 0, 0, 0, 0},
        {"place", 2, 0, 1.1e-6, 0, 0, 0, 0},
        {"tangent", 2, 0, 0, 1.1 * a, 0, 0, 0},
        {"uv on A", 2, 0, 0, 0, 1.1e-9, 0, 0},
        {"uv on B", 2, 0, 0, 0, 0, 1.1e-9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_XSS_PSEG* ring = nullptr;
        KV_XSS_PSEG* X = add_seg(&ring, {f.on_line(3, -1, 1), f.on_line(2, 1, 2)});
        KV_SSI_TPT* F = f.on_line(2, -1, c.key);
        F->tan = c.stop;
        F->P[2] += c.dP;
        F->T[2] += c.dT;
        F->sideA.uv[0] += c.duvA;
        F->sideB.uv[1] += c.duvB;
        KV_XSS_PSEG* Y = add_seg(&ring, {F, f.on_line(1, 1, 4)});
        EXPECT_EQ(kv_ssi_pseg_joins(X, Y), c.want);
        EXPECT_EQ(kv_ssi_pseg_joins(Y, X), c.want ? 2 : 0);
        kv_free_xss_pseg_list(&ring);
    }
    // A segment whose points were taken by a merge joins nothing, either way
    // round, nor does one with only its first or its last point.
    KV_XSS_PSEG* ring = nullptr;
    KV_XSS_PSEG* X = add_seg(&ring, {f.on_line(3, -1, 1), f.on_line(2, 1, 2)});
    KV_XSS_PSEG empty{};
    EXPECT_EQ(kv_ssi_pseg_joins(X, &empty), 0);
    EXPECT_EQ(kv_ssi_pseg_joins(&empty, X), 0);
    for (bool keep_first : {true, false}) {
        KV_XSS_PSEG half = *X;
        (keep_first ? half.last : half.first) = nullptr;
        EXPECT_EQ(kv_ssi_pseg_joins(X, &half), 0) << keep_first;
        EXPECT_EQ(kv_ssi_pseg_joins(&half, X), 0) << keep_first;
    }
    kv_free_xss_pseg_list(&ring);
}

TEST(SsiLinkLoose, NothingBehindOrTooFewIsLinked)
{
    Planes f;
    for (int n : {1, 2}) {
        Work run(f.A.s, f.B.s);
        kv_ring_add_node(f.on_line(3, -1, 1), &run.w.pts);
        if (n == 2) kv_ring_add_node(f.on_line(3.5, 1, 2), &run.w.pts);  // behind it
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(run.res.pseg0, nullptr);
        EXPECT_EQ(ids(run.w.pts), n == 1 ? (std::vector<int>{1}) : (std::vector<int>{2, 1}));
    }
}

// A line of A that is no iso-line: the three cosines decide.
TEST(SsiLinkLoose, ElsewhereTheCosinesDecide)
{
    Srf A(plane3({0, 0, 0}, {4, 0, 0}, {0, 4, 0}));
    // B: the vertical plane through the diagonal x = y of A.
    Srf B(plane3({0, 0, -2}, {4, 4, -2}, {0, 0, 2}));
    const double s = std::sqrt(32.0) / 4;  // B's u per unit of x
    for (double bend : {0.0, 1.2}) {
        Work run(A.s, B.s);
        KV_SSI_TPT* P = make_pt(A.s, B.s, 1, 1, s, 2, -1, 1, -1);
        KV_SSI_TPT* Q = make_pt(A.s, B.s, 3, 3, 3 * s, 2, 1, 2, -1);
        int a = 0, b = 0, err = 0;
        ASSERT_EQ(kv_ssi_iso_link(A.s, B.s, P, Q, &a, &b, &err), 1);
        ASSERT_EQ(a, 0);
        // Turn Q's tangent by `bend` radians about z: cosines fall below 0.5.
        const double c = std::cos(bend), sn = std::sin(bend);
        const double tx = Q->T[0], ty = Q->T[1];
        Q->T[0] = c * tx - sn * ty, Q->T[1] = sn * tx + c * ty;
        kv_ring_add_node(P, &run.w.pts);
        kv_ring_add_node(Q, &run.w.pts);
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        EXPECT_EQ(st, 0);
        if (bend > 0) {
            EXPECT_EQ(run.res.pseg0, nullptr);
            EXPECT_EQ(run.points(), 2);
            continue;
        }
        ASSERT_NE(run.res.pseg0, nullptr);
        EXPECT_EQ(ids(run.res.pseg0->first), (std::vector<int>{1, 2}));
        EXPECT_NE(P->owner, nullptr);
        EXPECT_EQ(run.w.pts, nullptr);
    }
}

// A failure at any allocation leaves every point in the pool or a pseg.
TEST(SsiLinkLoose, FailuresKeepEveryPoint)
{
    Planes f;
    bool failed = false, done = false;
    for (long n = 1; n < 200 && !done; ++n) {
        Work run(f.A.s, f.B.s);
        for (auto [y, type, key] : {std::tuple{3.0, -1, 1}, {1.0, 1, 2}, {0.5, -1, 3}, {0.2, 1, 4}})
            kv_ring_add_node(f.on_line(y, type, key), &run.w.pts);
        kv_alloc_fail_at(n);
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        EXPECT_EQ(run.points(), 4) << n;
        if (st != 0) failed = true;
        if (n > made) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(segs_of(run.res.pseg0).size(), 2u);
            done = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(done);
}

TEST(SsiSegSide, StepsCountedPerSideAndSeam)
{
    Seam f;
    ASSERT_GT(f.A->formu, 0);
    {
        KV_SSI_TPT* t = f.pt(1, false, 0, 0);
        ASSERT_NEAR(t->P[2], 1, 1e-12);
        ASSERT_NEAR(t->T[2], -1, 1e-12);
        kv_free_ssi_pt_ring(&t);
    }
    // A quarter of the cylinder (open) whose two u sides lie on the plane
    // x + y = 1 scaled to the seam's frame.
    Srf Bq(nullptr);
    KV_BISP* rec = nullptr;
    kv_srf_find_span(f.u0, f.v0, f.A);
    int err = 0;
    kv_bisp_from_span(f.A, &rec, &err);
    ASSERT_NE(rec, nullptr);
    KV_SURFACE* Q = kv_bisp_get_bez_hom(rec);
    ASSERT_EQ(Q->formu, 0);
    const double q0 = *Q->node0->u, q1 = *Q->noden->u;
    double C0[3], C1[3];
    kv_eval_srf_pt(q0, f.v0, Q, C0);
    kv_eval_srf_pt(q1, f.v0, Q, C1);
    // Bq: the plane of both rulings, u along the chord C0 C1 (C0 at u = L,
    // C1 at 2L), v = z + 1.
    const double L = kv_v_dist(C0, C1, 3);
    const P3 d = comb(1.0, of(C1), -1.0, of(C0));
    const P3 O = comb(1.0, comb(2.0, of(C0), -1.0, of(C1)), -1.0, {0, 0, 1});
    Bq.s = plane3(O, comb(1.0, O, 3.0, d), comb(1.0, O, 4.0, {0, 0, 1}));
    auto qpt = [&](bool at_end, double z, int type, int key) {
        return down(make_pt(Q, Bq.s, at_end ? q1 : q0, f.va(z), at_end ? 2 * L : L, z + 1, type, key));
    };
    Seam g(false);  // closed in v: the seam on sides 0 and 2
    enum { CLOSED_U, OPEN, CLOSED_V };
    struct Case {
        const char* name;
        int fix;
        std::vector<std::pair<bool, double>> pts;  // at the seam's end, z (type -1, 0.., +1)
        bool joined;  // two runs: -1 +1 -1 +1
        int want;
    } cases[] = {
        {"closed, on u min", CLOSED_U, {{false, 1.5}, {false, 1.0}, {false, 0.5}}, false, 3},
        {"closed, on u max", CLOSED_U, {{true, 1.5}, {true, 1.0}}, false, 3},
        {"closed, both", CLOSED_U, {{false, 1.5}, {false, 1.0}, {true, 0.8}, {true, 0.4}}, true, 3},
        {"open, on u min", OPEN, {{false, 1.5}, {false, 1.0}}, false, 3},
        {"open, on u max", OPEN, {{true, 1.5}, {true, 1.0}}, false, 1},
        {"open, both", OPEN, {{false, 1.5}, {false, 1.0}, {true, 0.8}, {true, 0.4}}, true, -1},
        {"closed in v, on v min", CLOSED_V, {{false, 1.5}, {false, 1.0}}, false, 0},
        {"closed in v, on v max", CLOSED_V, {{true, 1.5}, {true, 1.0}}, false, 0},
        {"closed in v, both", CLOSED_V, {{false, 1.5}, {false, 1.0}, {true, 0.8}, {true, 0.4}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* A = c.fix == OPEN ? Q : c.fix == CLOSED_V ? g.A : f.A;
        KV_SURFACE* B = c.fix == OPEN ? Bq.s : c.fix == CLOSED_V ? g.B : f.B;
        std::vector<KV_SSI_TPT*> pts;
        for (size_t i = 0; i < c.pts.size(); ++i) {
            int type = 0;
            if (i == 0 || (c.joined && i == 2)) type = -1;
            if (i + 1 == c.pts.size() || (c.joined && i == 1)) type = 1;
            const auto [end, z] = c.pts[i];
            pts.push_back(c.fix == OPEN ? qpt(end, z, type, int(i))
                                        : (c.fix == CLOSED_V ? g : f).pt(z, end, type, int(i)));
        }
        KV_XSS_PSEG* ring = nullptr;
        KV_XSS_PSEG* s = add_seg(&ring, pts);
        int sa = 7, sb = 7, st = 0;
        kv_ssi_seg_on_box_side(A, B, s, &sa, &sb, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(sa, c.want);
        EXPECT_EQ(sb, -1);
        // Points on a side got their direction code on A: the axis
        // parameter falling.
        EXPECT_EQ(pts[0]->sideA.on_side, c.fix == CLOSED_V ? -1 : -2);
        kv_free_xss_pseg_list(&ring);
    }
    kv_bisp_free(&rec);
}

TEST(SsiSegSide, EmptyPsegHasNoSideAndSnapsNothing)
{
    Seam f;
    Work run(f.A, f.B);
    KV_XSS_PSEG empty{};
    int sa = 7, sb = 7, st = 0;
    kv_ssi_seg_on_box_side(f.A, f.B, &empty, &sa, &sb, &st);
    EXPECT_EQ(sa, -1);
    EXPECT_EQ(sb, -1);
    EXPECT_EQ(kv_ssi_seg_snap_side(&run.w, &empty, 0, 3), 0);
}

// Each side: the points go onto it and their pair's patch of that surface
// moves to the span on it, in its own row or column.
TEST(SsiSegSide, SnapMovesPointsAndPairsToEachSide)
{
    Srf A(plane3({0, 0, 0}, {4, 0, 0}, {0, 4, 0}));
    Srf B(plane3({2, 0, -2}, {2, 4, -2}, {2, 0, 2}));
    for (int dir : {0, 1})
        for (double t : {1.0, 3.0}) ASSERT_EQ(kv_srf_insert_knot(t, 1, A.s, dir, 1e-10), 1);
    const double at[4][2] = {{2, 0.5}, {3.5, 2}, {2, 3.5}, {0.5, 2}};  // in the side's span
    for (int side = 0; side < 4; ++side) {
        SCOPED_TRACE(side);
        Work run(A.s, B.s);
        KV_SSI_TPT* p = make_pt(A.s, B.s, 2, 2, 2, 2, 0, 1);
        KV_XSS_PSEG* ring = nullptr;
        KV_XSS_PSEG* s = add_seg(&ring, {p});
        kv_srf_find_span(2, 2, A.s);
        ASSERT_EQ(kv_ssi_pair(&run.w, A.s->node, B.s->node0, &p->owner), 0);
        EXPECT_EQ(kv_ssi_seg_snap_side(&run.w, s, 0, side), 0);
        const double want[4] = {0, 4, 4, 0};
        EXPECT_EQ(p->sideA.uv[side % 2 ? 0 : 1], want[side]);
        EXPECT_EQ(p->sideA.uv[side % 2 ? 1 : 0], 2);
        kv_srf_find_span(at[side][0], at[side][1], A.s);
        EXPECT_EQ(p->owner->owner->patch, A.s->node);
        EXPECT_EQ(p->owner->patch, B.s->node0);
        kv_free_xss_pseg_list(&ring);
    }
}

// A start inside a pseg that follows an interior point (no end before it)
// is stepped onto; the walk still ends at the first point.
TEST(SsiSegSide, StartAfterAnInteriorPointEndsTheWalk)
{
    Seam f;
    KV_XSS_PSEG* ring = nullptr;
    KV_XSS_PSEG* s = add_seg(&ring, {f.pt(1.8, false, -1, 1), f.pt(1.5, false, 0, 2),
                                     f.pt(1.2, false, -1, 3), f.pt(0.9, false, 1, 4)});
    int sa = 7, sb = 7, st = 0;
    kv_ssi_seg_on_box_side(f.A, f.B, s, &sa, &sb, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(sa, 3);
    EXPECT_EQ(sb, -1);
    kv_free_xss_pseg_list(&ring);
}

struct TidyCase {
    Seam f;
    Work run{f.A, f.B};
    KV_SSI_PAIR_NODE* end_pair = nullptr;
    // The pair of the cylinder's span at (around, z) with the plane.
    KV_SSI_PAIR_NODE* pair_at(double around, double z)
    {
        double c[2];
        f.cuv(around, z, c);
        kv_srf_find_span(c[0], c[1], f.C.s);
        KV_SSI_PAIR_NODE* p = nullptr;
        if (f.cyl_is_b)
            kv_ssi_pair(&run.w, f.Pl.s->node0, f.C.s->node, &p);
        else
            kv_ssi_pair(&run.w, f.C.s->node, f.Pl.s->node0, &p);
        return p;
    }
    explicit TidyCase(bool around_u = true, bool cyl_is_b = false) : f(around_u, cyl_is_b)
    {
        KV_XSS_PSEG** r = &run.res.pseg0;
        // The back ruling cut at two patch borders, given out of order.
        add_seg(r, {f.back(1.8, -1, 10), f.back(1.2, 1, 11)});
        add_seg(r, {f.back(0.6, -1, 13), f.back(0.2, 1, 14)});
        add_seg(r, {f.back(1.2, -1, 11), f.back(0.9, 0, 12), f.back(0.6, 1, 13)});
        // The seam: made at its far side from z 1.6 to 1.0, at its start below.
        add_seg(r, {f.pt(1.0, false, -1, 2), f.pt(0.7, false, 0, 3), f.pt(0.4, false, 1, 4)});
        KV_XSS_PSEG* hi = add_seg(r, {f.pt(1.6, true, -1, 1), f.pt(1.0, true, 1, 2)});
        // The points on the far side belong to a pair of its last span.
        end_pair = pair_at(f.u1, 1.3);
        for (KV_SSI_TPT* p : ring_of(hi->first)) p->owner = end_pair;
    }
};

// Closed in u (side 3), closed in v (side 0), and the cylinder as surface
// B: the seam's psegs are snapped to its start and joined, and come before
// the back ruling's (bucket (-1, -1)).
TEST(SsiTidy, SeamSnapsJoinsAndOrdersByBucket)
{
    for (auto [around_u, cyl_is_b] :
         {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
        SCOPED_TRACE(std::string(cyl_is_b ? "B" : "A") + (around_u ? " closed in u" : " closed in v"));
        TidyCase t(around_u, cyl_is_b);
        Seam& f = t.f;
        {
            KV_SSI_TPT* b = f.back(1.0, 0, 0);
            ASSERT_NEAR(b->P[0], -f.E[0], 1e-12);
            ASSERT_NEAR(b->P[1], -f.E[1], 1e-12);
            kv_free_ssi_pt_ring(&b);
        }
        int st = 0;
        kv_ssi_tidy_psegs(&t.run.w, &t.run.res, &st);
        EXPECT_EQ(st, 0);
        const auto segs = segs_of(t.run.res.pseg0);
        ASSERT_EQ(segs.size(), 2u);
        // The meeting points both stay.
        EXPECT_EQ(ids(segs[0]->first), (std::vector<int>{1, 2, 2, 3, 4}));
        EXPECT_EQ(ids(segs[1]->first), (std::vector<int>{10, 11, 11, 12, 13, 13, 14}));
        for (KV_XSS_PSEG* s : segs) EXPECT_EQ(s->last, s->first->prev);
        // Every seam point now lies on the seam's start; the pair moved to
        // the first span.
        KV_SSI_PAIR_NODE* first = t.pair_at(f.u0, 1.3);
        for (KV_SSI_TPT* p : ring_of(segs[0]->first)) {
            EXPECT_EQ(f.cside(p).uv[around_u ? 0 : 1], f.u0);
            if (p->V_id == 1) {
                EXPECT_EQ(p->owner, first);
            }
        }
    }
}

// A failure at any allocation: the status is set, the psegs not yet taken
// stay whole in pseg0 and nothing leaks.
TEST(SsiTidy, FailuresReleaseWhatWasTaken)
{
    bool failed = false, done = false;
    for (long n = 1; n < 400 && !done; ++n) {
        TidyCase t;
        const size_t before = segs_of(t.run.res.pseg0).size();
        kv_alloc_fail_at(n);
        int st = 0;
        kv_ssi_tidy_psegs(&t.run.w, &t.run.res, &st);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const auto segs = segs_of(t.run.res.pseg0);
        for (KV_XSS_PSEG* s : segs) EXPECT_EQ(s->last, s->first->prev);
        if (st != 0) {
            failed = true;
            EXPECT_LT(segs.size(), before);
        }
        if (n > made) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(segs.size(), 2u);
            done = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(done);
}

}  // namespace

namespace {

// The u of the seam cylinder's point at angle th (radians from the seam,
// counter-clockwise about z), by bisection on the angle.
double u_at_angle(Seam& f, double th)
{
    const P3 F = cross({0, 0, 1}, f.E);
    auto angle = [&](double u) {
        double X[3];
        kv_eval_srf_pt(u, f.v0, f.A, X);
        double a = std::atan2(dot(of(X), F), dot(of(X), f.E));
        return a < 0 ? a + 2 * M_PI : a;
    };
    const bool up = angle(f.u0 + 1e-3 * (f.u1 - f.u0)) < M_PI;  // angle grows with u
    double lo = f.u0, hi = f.u1;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (lo + hi);
        ((angle(m) < th) == up ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

TEST(SsiJoinHome, FilesUnderTheMiddlesPairAndReHomesAcrossTheSeam)
{
    Seam f;
    Srf B(plane3({-2, -2, 1}, {2, -2, 1}, {-2, 2, 1}));  // z = 1: u = x + 2, v = y + 2
    Work run(f.A, B.s);
    int st = 0;
    kv_ssi_seeds(f.A, B.s, nullptr, 1e-3, &run.w.treeA, &run.w.treeB, &st);
    ASSERT_EQ(st, 0);
    const double deg = M_PI / 180;
    struct Case {
        double a, b, mid;  // angles of P and Q and of their middle
    } cases[] = {{25, 65, 45}, {340, 360, 350}, {340, 0, 350}};
    int moved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        auto at = [&](double th) {
            const double u = th >= 360 ? f.u1 : th == 0 ? f.u0 : u_at_angle(f, th * deg);
            double X[3];
            kv_eval_srf_pt(u, f.va(1), f.A, X);
            return make_pt(f.A, B.s, u, f.va(1), X[0] + 2, X[1] + 2, 0, 0);
        };
        KV_SSI_TPT* P = at(c.a);
        KV_SSI_TPT* Q = at(c.b);
        KV_SSI_TPT Q0 = *Q;
        kv_ssi_join_home(P, Q, &run.w, &st);
        EXPECT_EQ(st, 0);
        kv_srf_find_span(u_at_angle(f, c.mid * deg), f.va(1), f.A);
        ASSERT_NE(P->owner, nullptr);
        EXPECT_EQ(P->owner, Q->owner);
        EXPECT_EQ(P->owner->owner->patch, f.A->node);
        EXPECT_EQ(P->owner->patch, B.s->node0);
        // Both points end in the middle's span, Q across the seam when it
        // was given on the seam's other side; Q's place stays.
        KV_SNODE* m = f.A->node;
        for (KV_SSI_TPT* X : {P, Q}) EXPECT_EQ(kv_uv_in_span(X->sideA.uv[0], X->sideA.uv[1], m, 1e-9), 1);
        const bool was_in = kv_uv_in_span(Q0.sideA.uv[0], Q0.sideA.uv[1], m, 1e-9);
        EXPECT_EQ(Q->sideA.uv[0] != Q0.sideA.uv[0], !was_in);
        moved += !was_in;
        double X[3];
        kv_eval_srf_pt(Q->sideA.uv[0], Q->sideA.uv[1], f.A, X);
        EXPECT_NEAR(kv_v_dist(X, Q0.P, 3), 0, 1e-9);
        EXPECT_NEAR(dot(of(Q->T), of(Q0.T)), 1.0, 1e-9);
        kv_free_ssi_pt_ring(&P);
        kv_free_ssi_pt_ring(&Q);
    }
    EXPECT_EQ(moved, 1);
    // Without B's tree there is no patch to re-home onto: filed as given.
    KV_SBX_NODE* treeB = run.w.treeB;
    run.w.treeB = nullptr;
    KV_SSI_TPT* P = make_pt(f.A, B.s, f.u0, f.va(1), 3, 2, 0, 0);
    KV_SSI_TPT* Q = make_pt(f.A, B.s, f.u1, f.va(1), 3, 2, 0, 0);
    kv_ssi_join_home(P, Q, &run.w, &st);
    run.w.treeB = treeB;
    EXPECT_EQ(st, 0);
    ASSERT_NE(P->owner, nullptr);
    EXPECT_EQ(P->owner, Q->owner);
    EXPECT_EQ(P->sideA.uv[0], f.u0);
    EXPECT_EQ(Q->sideA.uv[0], f.u1);
    kv_free_ssi_pt_ring(&P);
    kv_free_ssi_pt_ring(&Q);
}

}  // namespace

namespace {

// The seam cylinder (closed in u) and the oblique plane z = 1 + 0.3 x
// through it: their common ellipse crosses the seam and is an iso-line of
// neither, so only the seam rules and the chord's cosines link its points.
struct SeamEllipse {
    Seam f;
    Srf B{plane3({-2, -2, 0.4}, {2, -2, 1.6}, {-2, 2, 0.4})};
    // The ellipse's point at angle th (degrees from the seam) with its
    // cylinder u given (u0 or u1 at the seam), running with growing angle
    // when ahead, else against it.
    KV_SSI_TPT* at(double th, double u, int type, int key, bool ahead)
    {
        const P3 F = cross({0, 0, 1}, f.E);
        const double a = th * M_PI / 180;
        const P3 X0 = comb(std::cos(a), f.E, std::sin(a), F);
        const double z = 1 + 0.3 * X0[0];
        double X[3] = {X0[0], X0[1], z}, uvB[2];
        int err = 0;
        EXPECT_TRUE(kv_srf_closest_pt(B.s, X, uvB, &err));
        KV_SSI_TPT* t = make_pt(f.A, B.s, u, f.va(z), uvB[0], uvB[1], type, key);
        // The ellipse's tangent at a: d/da (cos a E + sin a F, 0.3 x').
        const P3 D0 = comb(-std::sin(a), f.E, std::cos(a), F);
        const P3 D{D0[0], D0[1], 0.3 * D0[0]};
        if ((dot(of(t->T), D) > 0) != ahead) {
            kv_v_neg(t->T, t->T, 3);
            kv_v_neg(t->sideA.duv, t->sideA.duv, 2);
            kv_v_neg(t->sideB.duv, t->sideB.duv, 2);
        }
        return t;
    }
    KV_SSI_TPT* at(double th, int type, int key, bool ahead)
    {
        return at(th, u_at_angle(f, th * M_PI / 180), type, key, ahead);
    }
};

KV_SSI_TPT* find_key(Work& run, int key)
{
    for (KV_SSI_TPT* p : ring_of(run.w.pts))
        if (p->V_id == key) return p;
    for (KV_XSS_PSEG* s : segs_of(run.res.pseg0))
        for (KV_SSI_TPT* p : ring_of(s->first))
            if (p->V_id == key) return p;
    return nullptr;
}

// A loose start on the seam takes the seam's side the curve runs into, an
// end the side it comes from; a point elsewhere, or running the other way,
// keeps its u.  (u grows with the angle on this cylinder or against it: the
// row is read through the point's own du.)
TEST(SsiLinkLoose, SeamPointTakesTheSideItRunsOn)
{
    SeamEllipse g;
    Seam& f = g.f;
    struct Case {
        const char* name;
        int type;
        bool at_u1, ahead;
    } cases[] = {
        {"start at u0", -1, false, true}, {"start at u0, other way", -1, false, false},
        {"start at u1", -1, true, true},  {"start at u1, other way", -1, true, false},
        {"end at u0", 1, false, true},    {"end at u0, other way", 1, false, false},
        {"end at u1", 1, true, true},     {"end at u1, other way", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work run(f.A, g.B.s);
        KV_SSI_TPT* P = g.at(0, c.at_u1 ? f.u1 : f.u0, c.type, 1, c.ahead);
        const double du = P->sideA.duv[0];
        ASSERT_GT(std::fabs(du), 0.001);
        // A second point of the same sign: nothing to link.
        kv_ring_add_node(P, &run.w.pts);
        kv_ring_add_node(g.at(180, c.type, 2, c.ahead), &run.w.pts);
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(run.res.pseg0, nullptr);
        // Running towards smaller u, a start leaves the seam at u1 and an
        // end arrives at u0; towards larger u the other way round.
        const bool into_low = (c.type < 0) == (du > 0);
        EXPECT_EQ(P->sideA.uv[0], into_low ? f.u0 : f.u1);
        EXPECT_EQ(find_key(run, 2)->sideA.uv[0], u_at_angle(f, M_PI));
    }
    // The plane is open: its sides keep their values.
    Work run(f.A, g.B.s);
    KV_SSI_TPT* P = g.at(30, -1, 1, true);
    P->sideB.uv[0] = 0;
    P->sideB.duv[0] = -1;
    kv_ring_add_node(P, &run.w.pts);
    kv_ring_add_node(g.at(180, -1, 2, true), &run.w.pts);
    int st = 0;
    kv_ssi_link_loose_pts(&run.w, &run.res, &st);
    EXPECT_EQ(P->sideB.uv[0], 0.0);
}

// A point typed at a surface side that lies only on a seam is an ordinary
// crossing when the curve runs along the seam (its type halved), and stays
// typed when the curve runs across it or the point also lies on an open
// side; either way it links by the chord's cosines.
TEST(SsiLinkLoose, SeamTypedPointsAreCrossings)
{
    {
        Seam f;  // the plane through the axis: the common line is the seam
        struct Case {
            const char* name;
            double z;
            int type, want;
        } cases[] = {
            {"start along the seam", 1.6, -2, -1},
            {"end along the seam", 1.6, 2, 1},
            {"on the cylinder's open end too", 0.0, -2, -2},
            {"ordinary", 1.6, -1, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Work run(f.A, f.B);
            KV_SSI_TPT* P = f.pt(c.z, false, c.type, 1);
            kv_ring_add_node(P, &run.w.pts);
            kv_ring_add_node(f.back(1.0, c.type, 2), &run.w.pts);  // same sign: no link
            int st = 0;
            kv_ssi_link_loose_pts(&run.w, &run.res, &st);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(P->type, c.want);
        }
    }
    SeamEllipse g;
    Seam& f = g.f;
    struct Case {
        const char* name;
        double a, b;  // angles of the start and the end
        int ta, tb;
        bool linked;
        int type_a;  // the start's type afterwards
    } cases[] = {
        {"start typed on the seam, across it", 0, 30, -2, 2, true, -2},
        {"end typed on the seam, across it", 330, 360, -2, 2, true, -2},
        {"both typed off the seam", 10, 40, -2, 2, false, -2},
        {"ordinary start, typed end", 10, 40, -1, 2, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work run(f.A, g.B.s);
        // Angle 0 is u0 (start) and 360 is u1 (end), so that the seam rule
        // leaves both where they are.
        const double ua = c.a == 0 ? f.u0 : u_at_angle(f, c.a * M_PI / 180);
        const double ub = c.b == 360 ? f.u1 : u_at_angle(f, c.b * M_PI / 180);
        KV_SSI_TPT* P = g.at(c.a, ua, c.ta, 1, true);
        KV_SSI_TPT* Q = g.at(c.b, ub, c.tb, 2, true);
        kv_ring_add_node(P, &run.w.pts);
        kv_ring_add_node(Q, &run.w.pts);
        int st = 0;
        kv_ssi_link_loose_pts(&run.w, &run.res, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(P->type, c.type_a);
        if (c.linked) {
            ASSERT_NE(run.res.pseg0, nullptr);
            EXPECT_EQ(ids(run.res.pseg0->first), (std::vector<int>{1, 2}));
            EXPECT_EQ(run.w.pts, nullptr);
        } else {
            EXPECT_EQ(run.res.pseg0, nullptr);
            EXPECT_EQ(run.points(), 2);
        }
    }
}

}  // namespace
}  // namespace ssi_link_test

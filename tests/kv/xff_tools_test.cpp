// The face-pair tools: crossing tolerances, point lists, side codes, angle
// thinning, ordering and sorting, the seam wrap, pruning, and the temporary
// edges merged end to end and handed to the rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_pt_class.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "face_shell_fixtures.h"
#include "seam_sweep.h"

namespace xff_tools_test {

namespace {

using V3 = std::array<double, 3>;

KV_TE_SEG* xt_seg(KV_TE_SEG* ring, int id, const V3& P, const V3& T, int stype = -2,
                  KV_TEDGE* teA = nullptr, KV_TEDGE* teB = nullptr, int cont = 0)
{
    KV_TE_SEG* g = kv_bld_te_seg(ring, id, id, P.data(), T.data(), stype, 0, nullptr, nullptr,
                                 nullptr, nullptr, 0, 0, teA, teB, 0, 0, cont, 0);
    return ring ? ring : g;
}

void xt_free(KV_OB* o)
{
    if (o) kv_delete(&o);
}

TEST(XffTools, CrossingToleranceIsTheLargestOfTheRecordsEdges)
{
    const V3 P{0, 0, 0}, T{1, 0, 0};
    KV_TEDGE* a = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 1e-4, 0, 0, 0, nullptr, 2e-5, nullptr);
    KV_TEDGE* b = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 1e-8, 0, 0, 0, nullptr, 3e-4, nullptr);
    struct Row {
        KV_TEDGE* teA;
        KV_TEDGE* teB;
        double want;
    } rows[] = {{a, nullptr, 1e-4}, {nullptr, b, 3e-4}, {a, b, 3e-4}, {nullptr, nullptr, 1e-6}};
    for (const Row& r : rows) {
        KV_TE_SEG* g = xt_seg(nullptr, 1, P, T, -2, r.teA, r.teB);
        EXPECT_EQ(kv_xff_seg_tol(g), r.want);
        kv_free_te_segs(&g);
    }
    EXPECT_EQ(kv_xff_seg_tol(nullptr), kv_tol_dist);
    xt_free(a);
    xt_free(b);
}

TEST(XffTools, PointListsFoldPointsWithinAMillionth)
{
    // Records 2 and 3 lie 5e-7 apart (one point), 4 at 2e-6 (new).
    KV_TE_SEG* ring = xt_seg(nullptr, 1, {0, 0, 0}, {1, 0, 0});
    xt_seg(ring, 2, {1, 0, 0}, {0, 1, 0});
    xt_seg(ring, 3, {1, 5e-7, 0}, {0, 1, 0});
    xt_seg(ring, 4, {1, 2e-6, 0}, {0, 0, 1});
    KV_FACE* fa = kv_bld_face(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    KV_FACE* fb = kv_bld_face(nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
    KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, fa, fb, ring);
    double pts[3 * 8], tans[3 * 8];
    int ids[8], n = 0;
    EXPECT_EQ(kv_xff_seg_pts(set, pts, &n, 8), 3);
    EXPECT_EQ(kv_xff_seg_pts(set, pts, &n, 8), 3);  // nothing new the second time
    EXPECT_EQ(kv_xff_pt_index(pts, 2), 2);
    pts[9] = 1, pts[10] = 9e-7, pts[11] = 0;
    EXPECT_EQ(kv_xff_pt_index(pts, 3), 1);
    EXPECT_EQ(kv_xff_pt_is_new(pts, 3), 0);
    n = 0;
    EXPECT_EQ(kv_xff_seg_pts_tans(set, pts, tans, ids, &n, 8), 3);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);  // the second record at that point keeps no id
    EXPECT_EQ(ids[2], 4);
    // The faces' flip flags differ: tangents negated.
    EXPECT_EQ(tans[0], -1.0);
    EXPECT_EQ(tans[8], -1.0);
    // A full array stops the filler.
    n = 0;
    EXPECT_EQ(kv_xff_seg_pts(set, pts, &n, 2), -1);
    EXPECT_EQ(n, 2);
    kv_free_fpseg_set(&set);
    xt_free(fa);
    xt_free(fb);
}

TEST(XffTools, ThinningKeepsValuesMoreThanATenMillionthApart)
{
    double a[] = {0, 5e-8, 2e-7, 2.5e-7, 4e-7};
    int n = 5;
    kv_thin_sorted(a, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 2e-7);
    EXPECT_EQ(a[2], 4e-7);
}

TEST(XffTools, OrderingAndSortingRecords)
{
    KV_TE_SEG* r1 = xt_seg(nullptr, 1, {0, 0, 0}, {1, 0, 0});
    KV_TE_SEG* r2 = xt_seg(nullptr, 2, {2, 0, 0}, {1, 0, 0});
    KV_TE_SEG *f = nullptr, *s = nullptr;
    kv_xff_order_pair(1, r1, r2, &f, &s);
    EXPECT_TRUE(f == r1 && s == r2);
    kv_xff_order_pair(0, r1, r2, &f, &s);
    EXPECT_TRUE(f == r2 && s == r1);
    kv_xff_order_pair(1, r2, r1, &f, &s);
    EXPECT_TRUE(f == r1 && s == r2);
    kv_free_te_segs(&r1);
    kv_free_te_segs(&r2);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-5, 5);
    KV_TE_SEG* ring = nullptr;
    std::vector<KV_TE_SEG*> recs;
    for (int i = 0; i < 300; ++i) {
        ring = xt_seg(ring, i, {d(rng), d(rng), d(rng)}, {1, 0, 0});
        recs.push_back(ring->prev);
    }
    auto key = [](void* data, const double* P) { return P[*static_cast<int*>(data)]; };
    int axis = 1;
    kv_xff_sort_by_key(recs.data(), key, &axis, static_cast<int>(recs.size()));
    EXPECT_TRUE(std::is_sorted(recs.begin(), recs.end(),
                               [](KV_TE_SEG* a, KV_TE_SEG* b) { return a->pt[1] < b->pt[1]; }));
    EXPECT_EQ(std::set<KV_TE_SEG*>(recs.begin(), recs.end()).size(), 300u);
    kv_free_te_segs(&ring);
}

TEST(XffTools, SeamWrapOnAClosedDirectionOnly)
{
    int st = 0;
    const V3 C{0, 0, 0};
    KV_SURFACE* s = kv_srf_sphere(C.data(), 1, &st);  // closed in v only
    ASSERT_NE(s, nullptr);
    double dom[4];
    kv_domain(s, dom);
    ASSERT_EQ(s->formu, 0);
    ASSERT_NE(s->formv, 0);
    struct Row {
        double s0[2], d0[2], e0[2], d1[2];
        double ws[2], we[2];
    };
    const double u0 = dom[0], u1 = dom[2], v0 = dom[1], v1 = dom[3], um = 0.5 * (u0 + u1);
    const Row rows[] = {
        // start at v0 heading down: to v1; heading up: unchanged
        {{um, v0}, {0, -1}, {um, 1}, {0, -1}, {um, v1}, {um, 1}},
        {{um, v0}, {0, 1}, {um, 1}, {0, 1}, {um, v0}, {um, 1}},
        // start at v1 heading up: to v0
        {{um, v1}, {0, 1}, {um, 1}, {0, 1}, {um, v0}, {um, 1}},
        // end at v0 heading up: to v1; end at v1 heading down: to v0
        {{um, 1}, {0, 1}, {um, v0}, {0, 1}, {um, 1}, {um, v1}},
        {{um, 1}, {0, -1}, {um, v1}, {0, -1}, {um, 1}, {um, v0}},
        // the open direction u is left alone
        {{u0, 1}, {-1, 0}, {u1, 1}, {-1, 0}, {u0, 1}, {u1, 1}},
        // equality is exact: a hair inside stays
        {{um, v0 + 1e-12}, {0, -1}, {um, 1}, {0, -1}, {um, v0 + 1e-12}, {um, 1}},
    };
    for (const Row& r : rows) {
        double a[2] = {r.s0[0], r.s0[1]}, b[2] = {r.e0[0], r.e0[1]};
        kv_srf_wrap_uv_seam(s, a, r.d0, b, r.d1);
        EXPECT_EQ(a[0], r.ws[0]);
        EXPECT_EQ(a[1], r.ws[1]);
        EXPECT_EQ(b[0], r.we[0]);
        EXPECT_EQ(b[1], r.we[1]);
    }
    xt_free(s);
}

TEST(XffTools, PruningKeepsUnlinkedAndPlusMinusThreeRecords)
{
    KV_FACE* f[3];
    for (KV_FACE*& x : f) x = kv_bld_face(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // Set 1: unlinked, linked -2, linked +3, linked -3.  Set 2: only linked.
    KV_TE_SEG* r1 = xt_seg(nullptr, 1, {0, 0, 0}, {1, 0, 0}, -2, nullptr, nullptr, 0);
    xt_seg(r1, 2, {1, 0, 0}, {1, 0, 0}, -2, nullptr, nullptr, 1);
    xt_seg(r1, 3, {2, 0, 0}, {1, 0, 0}, 3, nullptr, nullptr, 1);
    xt_seg(r1, 4, {3, 0, 0}, {1, 0, 0}, -3, nullptr, nullptr, -1);
    KV_TE_SEG* r2 = xt_seg(nullptr, 5, {0, 0, 0}, {1, 0, 0}, 2, nullptr, nullptr, 1);
    xt_seg(r2, 6, {0, 0, 0}, {1, 0, 0}, -2, nullptr, nullptr, 1);
    KV_FPSEG_SET* ring = nullptr;
    kv_fpsegs_add_seg(f[0], f[1], r1, &ring);
    kv_fpsegs_add_seg(f[0], f[2], r2, &ring);
    KV_FPSEG_SET** holder = kv_bld_fpsegs_head(ring);
    ASSERT_NE(holder, nullptr);
    kv_xff_prune_segs(holder);
    ASSERT_NE(*holder, nullptr);
    EXPECT_EQ(kvtest::ring(*holder).size(), 1u);
    std::vector<int> ids;
    for (KV_TE_SEG* g : kvtest::ring((*holder)->segs)) ids.push_back(g->V_idA);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4}));
    // Everything linked: the holder empties with the last set.
    for (KV_TE_SEG* g : kvtest::ring((*holder)->segs)) {
        g->contA = 1;
        g->stype = 2;
    }
    kv_xff_prune_segs(holder);
    EXPECT_EQ(*holder, nullptr);
    kv_free_fpsegs(&holder);
    for (KV_FACE* x : f) xt_free(x);
}

// Planes of faces: z = 0 (A) and x = 0 (B) cross along y; two cylinders
// that touch along a line give the tangent flag.
TEST(XffTools, SideCodesOfCrossingPlanesAndTouchingCylinders)
{
    const V3 a0{-2, -2, 0}, a1{2, -2, 0}, a2{-2, 2, 0};
    const V3 b0{0, -2, -2}, b1{0, 2, -2}, b2{0, -2, 2};
    KV_FACE* fa = kvtest::natural_face(kv_srf_plane_3pt(a0.data(), a1.data(), a2.data()), 1);
    KV_FACE* fb = kvtest::natural_face(kv_srf_plane_3pt(b0.data(), b1.data(), b2.data()), 1);
    const V3 P0{0, -1, 0}, P1{0, 1, 0};
    for (int dir = 0; dir < 2; ++dir) {
        KV_SPLINE* bs = dir ? kv_bs_line(P1.data(), P0.data(), 3) : kv_bs_line(P0.data(), P1.data(), 3);
        int c0 = 9, c1 = 9, l = 9, r = 9, tang = 9, err = 0;
        EXPECT_EQ(kv_xff_side_codes_crv(bs, fa, fb, &c0, &c1, &l, &r, &tang, &err), 1);
        // The planes' normals (P1 - P0) x (P2 - P0): NA = (0, 0, 1), NB =
        // (1, 0, 0); the closed form NA . (NB x T).
        const V3 NA{0, 0, 1}, NB{1, 0, 0};
        const V3 T = dir ? V3{0, -1, 0} : V3{0, 1, 0};
        const V3 c{NB[1] * T[2] - NB[2] * T[1], NB[2] * T[0] - NB[0] * T[2], NB[0] * T[1] - NB[1] * T[0]};
        const int want = NA[0] * c[0] + NA[1] * c[1] + NA[2] * c[2] > 0 ? 1 : -1;
        EXPECT_EQ(l, want);
        EXPECT_EQ(r, -want);
        EXPECT_EQ(tang, 0);
        EXPECT_TRUE(c0 == 0 && c1 == 0);
        xt_free(bs);
    }
    // Two cylinders of radius 1 about parallel axes 2 apart touch along
    // the line x = 1, z = 0.
    int st = 0;
    const V3 p0{0, -3, 0}, p1{0, 3, 0}, q0{2, -3, 0}, q1{2, 3, 0};
    KV_FACE* ca = kvtest::natural_face(kv_srf_cylinder(p0.data(), p1.data(), 1, &st), 1);
    KV_FACE* cb = kvtest::natural_face(kv_srf_cylinder(q0.data(), q1.data(), 1, &st), 1);
    const V3 L0{1, -1, 0}, L1{1, 1, 0};
    KV_SPLINE* bs = kv_bs_line(L0.data(), L1.data(), 3);
    int c0 = 9, c1 = 9, l = 9, r = 9, tang = 0, err = 0;
    EXPECT_EQ(kv_xff_side_codes_crv(bs, ca, cb, &c0, &c1, &l, &r, &tang, &err), 0);
    EXPECT_EQ(tang, 1);
    EXPECT_TRUE(l == 9 && r == 9);  // not written
    EXPECT_TRUE(c0 == -1 && c1 == -1);  // outward normals oppose
    EXPECT_EQ(err, 0);
    xt_free(bs);
    for (KV_FACE* x : {fa, fb, ca, cb}) xt_free(x);
}

int xt_line_eval(double t, void* data, double* P, double* T)
{
    const double* L = static_cast<const double*>(data);
    for (int i = 0; i < 3; ++i) {
        P[i] = L[i] + t * L[3 + i];
        T[i] = L[3 + i];
    }
    return 0;
}

TEST(XffTools, EdgeEndIdsMatchListedPointsOrTakeFreshIds)
{
    double pts[3 * 6] = {0, 0, 0}, tans[3 * 6] = {1, 0, 0};
    int ids[6] = {7}, n = 1, counter = 20, i0 = 0, i1 = 0;
    const double L[6] = {0, 0, 0, 1, 0, 0};
    // From the listed point to a new one, backwards (t1 < t0).
    EXPECT_EQ(kv_xff_edge_end_ids(2, 0, xt_line_eval, const_cast<double*>(L), pts, tans, ids, &n, 6,
                                  &counter, &i0, &i1),
              1);
    EXPECT_EQ(i0, 21);  // (2, 0, 0) is new
    EXPECT_EQ(i1, 7);   // the origin was listed
    EXPECT_EQ(n, 2);
    EXPECT_EQ(counter, 21);
    EXPECT_EQ(tans[3], -1.0);  // negated: the edge runs backwards
    // Again: both ends listed now.
    EXPECT_EQ(kv_xff_edge_end_ids(0, 2, xt_line_eval, const_cast<double*>(L), pts, tans, ids, &n, 6,
                                  &counter, &i0, &i1),
              1);
    EXPECT_TRUE(i0 == 7 && i1 == 21 && n == 2 && counter == 21);
}

// Straight temporary edges along x from k to k + 1 (ids k, k + 1) with
// straight p-curves on both sides.
KV_XFF_TMP_EDGE* xt_tmp(int k, KV_XFF_TMP_EDGE** head, int ft0 = 0, int ft1 = 0)
{
    const double P0[3] = {double(k), 0, 0}, P1[3] = {double(k + 1), 0, 0};
    const double u0[2] = {double(k), 0}, u1[2] = {double(k + 1), 0};
    const double w0[2] = {0, double(k)}, w1[2] = {0, double(k + 1)};
    EXPECT_EQ(kv_xff_tmp_edge_new(kv_bs_line_t(k, k + 1, P0, P1, 3), kv_bs_line_t(k, k + 1, u0, u1, 2),
                                  kv_bs_line_t(k, k + 1, w0, w1, 2), k, k + 1, ft0, ft1, 1, -1, 0, 0,
                                  1e-7, 2e-7, head),
              1);
    return *head;
}

TEST(XffTools, TemporaryEdgesMeetOnlyWhereTheyJoin)
{
    KV_XFF_TMP_EDGE* list = nullptr;
    KV_XFF_TMP_EDGE* a = xt_tmp(0, &list);
    KV_XFF_TMP_EDGE* b = xt_tmp(1, &list);
    EXPECT_EQ(kv_xff_tmp_edges_meet(a, b), 1);
    EXPECT_EQ(kv_xff_tmp_edges_meet(b, a), 0);
    a->ff_tan1 = 1;  // a tangency flag at the joint
    EXPECT_EQ(kv_xff_tmp_edges_meet(a, b), 0);
    a->ff_tan1 = 0;
    b->ff_tan0 = -1;
    EXPECT_EQ(kv_xff_tmp_edges_meet(a, b), 0);
    b->ff_tan0 = 0;
    // A p-curve end 1e-9 away from the next start.
    KV_NODE* last = b->pcA->node0;
    last->Pw[1] += 1e-9;
    EXPECT_EQ(kv_xff_tmp_edges_meet(a, b), 0);
    last->Pw[1] -= 1e-9;
    last->Pw[1] += 5e-11;
    EXPECT_EQ(kv_xff_tmp_edges_meet(a, b), 1);
    kv_xff_tmp_edges_free(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(XffTools, TenThousandShuffledEdgesMergeIntoOne)
{
    const int n = 10000;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    KV_XFF_TMP_EDGE* list = nullptr;
    for (int k : order) xt_tmp(k, &list);
    list = kv_xff_tmp_edges_merge(list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->V_id0, 0);
    EXPECT_EQ(list->V_id1, n);
    double d[2], P[3];
    ASSERT_EQ(kv_domain(list->crv, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], n);
    kv_eval1_0(1234.5, list->crv, P);
    EXPECT_NEAR(P[0], 1234.5, 1e-9);
    kv_eval1_0(1234.5, list->pcB, P);
    EXPECT_NEAR(P[1], 1234.5, 1e-9);
    // A flagged joint stays apart.
    KV_XFF_TMP_EDGE* two = nullptr;
    xt_tmp(1, &two, 0, 0);
    xt_tmp(0, &two, 0, 2);
    two = kv_xff_tmp_edges_merge(two);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(two->next, nullptr);
    kv_xff_tmp_edges_free(&two);
    kv_xff_tmp_edges_free(&list);
}

TEST(XffTools, TemporaryEdgesBecomeTwinEntriesAtTheRingsHeads)
{
    KV_XFF_TMP_EDGE* list = nullptr;
    xt_tmp(0, &list);
    xt_tmp(5, &list);  // list: 5, then 0
    KV_TEDL* ra = nullptr;
    KV_TEDL* rb = nullptr;
    ASSERT_EQ(kv_xff_tmp_edges_to_rings(&list, &ra, &rb), 0);
    EXPECT_EQ(list, nullptr);
    ASSERT_TRUE(ra && rb);
    // Each entry was put in front: the last one handed over is the head.
    EXPECT_EQ(ra->V_id0, 0);
    EXPECT_EQ(ra->next->V_id0, 5);
    for (KV_TEDL* e : kvtest::ring(ra)) {
        EXPECT_EQ(e->lhs, 1);
        EXPECT_EQ(e->rhs, -1);
        EXPECT_NE(e->te->edge, nullptr);
        EXPECT_EQ(e->te->pe_tol, 1e-7);
        EXPECT_EQ(e->te->twin->twin, e->te);
    }
    for (KV_TEDL* e : kvtest::ring(rb)) {
        EXPECT_EQ(e->lhs, -1);
        EXPECT_EQ(e->rhs, 1);
        EXPECT_EQ(e->te->edge, nullptr);
        EXPECT_EQ(e->te->pe_tol, 2e-7);
        EXPECT_NE(e->te->pedge, nullptr);
    }
    EXPECT_EQ(kvtest::ring(ra).size(), 2u);
    EXPECT_EQ(kvtest::ring(rb).size(), 2u);
    kv_free_tedl_list(&ra);
    kv_free_tedl_list(&rb);
}

// Graph bicubics over [0, 2]^2, two spans each way, control points at the
// Greville abscissae of the knots: A is z = hA(x, y) with (x, y) = (u, v)
// (its inner v knot at 0.5, so u and v lines differ); B is x = hB(y, z) with
// y = v, z = 2u - 1.  Their signed distances along the graph axis serve as
// the truth.
const double kXtGrev[5] = {0, 1.0 / 3, 1, 5.0 / 3, 2};
const double kXtGrevV[5] = {0, 1.0 / 6, 2.5 / 3, 1.5, 2};  // knots 0, 0.5, 2

KV_SURFACE* xt_graph(bool b)
{
    const double k[7] = {0, 0, 0, 1, 2, 2, 2}, kv[7] = {0, 0, 0, 0.5, 2, 2, 2};
    std::vector<double> p;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            if (b) {
                p.push_back(0.9 + 0.15 * std::cos(0.9 * j) + 0.05 * i);
                p.push_back(kXtGrev[j]);
                p.push_back(2 * kXtGrev[i] - 1);
            } else {
                p.push_back(kXtGrev[i]);
                p.push_back(kXtGrevV[j]);
                p.push_back(0.4 * std::sin(1.3 * i + 0.7 * j) + 0.1 * i * j);
            }
        }
    int st = 0;
    return kv_bld_srf_data(3, 2, k, 3, 2, b ? k : kv, 0, 0, p.data(), 3, 0, &st);
}

V3 xt_sub(const V3& a, const V3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double xt_len(const V3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

V3 xt_at(KV_SURFACE* s, double u, double v)
{
    V3 P;
    kv_eval_srf_pt(u, v, s, P.data());
    return P;
}

// Signed distance of P from the graph along its axis; the graph's (u, v)
// under P.
double xt_graph_dist(KV_SURFACE* s, bool b, const V3& P, double* uv)
{
    uv[0] = b ? 0.5 * (P[2] + 1) : P[0];
    uv[1] = P[1];
    const V3 Q = xt_at(s, uv[0], uv[1]);
    return b ? P[0] - Q[0] : P[2] - Q[2];
}

// The knot lines (0, 1, 2 in u, then in v) of iso against the graph g,
// sampled densely, sign changes bisected; kept where the graph's (u, v)
// is not outside its face.
void xt_iso_truth(KV_SURFACE* iso, KV_SURFACE* g, bool gb, KV_FACE* gf, std::vector<V3>* out,
                  int* dropped)
{
    const bool iso_b = gb ? false : true;  // iso is B when the graph is A
    for (int dir = 0; dir < 2; ++dir)
        for (double kn : {0.0, dir == 1 && !iso_b ? 0.5 : 1.0, 2.0}) {
            auto at = [&](double t) { return dir == 0 ? xt_at(iso, kn, t) : xt_at(iso, t, kn); };
            double uv[2];
            const int n = 4000;
            double f0 = xt_graph_dist(g, gb, at(0), uv);
            for (int i = 1; i <= n; ++i) {
                double lo = 2.0 * (i - 1) / n, hi = 2.0 * i / n;
                const double f1 = xt_graph_dist(g, gb, at(hi), uv);
                if ((f0 < 0) != (f1 < 0)) {
                    const bool lo_neg = f0 < 0;
                    for (int it = 0; it < 60; ++it) {
                        const double m = 0.5 * (lo + hi);
                        ((xt_graph_dist(g, gb, at(m), uv) < 0) == lo_neg ? lo : hi) = m;
                    }
                    const V3 X = at(0.5 * (lo + hi));
                    xt_graph_dist(g, gb, X, uv);
                    int flag = 0;
                    if (kv_face_pt_class(gf, uv[0], uv[1], &flag) != 0)
                        out->push_back(X);
                    else
                        ++*dropped;
                }
                f0 = f1;
            }
        }
}

// Seeds of two bicubic faces: on both surfaces within 1e-7, each one a
// crossing of a knot line with the other face found by the scan and the
// other way round; hits outside the intersected face are dropped; a full
// array gives -1.
TEST(XffTools, KnotSeedsOfTwoBicubicFaces)
{
    struct Faces {
        KV_FACE* f[2] = {nullptr, nullptr};
        KV_FPSEG_SET* set = nullptr;
        ~Faces()
        {
            if (set) kv_free_fpseg_set(&set);
            for (KV_FACE* x : f) {
                KV_OB* o = x;
                if (x) kv_delete(&o);
            }
        }
    } g;
    KV_SURFACE* sa = xt_graph(false);
    KV_SURFACE* sb = xt_graph(true);
    ASSERT_TRUE(sa && sb);
    g.f[0] = kv_bld_face(nullptr, nullptr, nullptr, sa, 0, 0, nullptr);
    g.f[1] = kv_bld_face(nullptr, nullptr, nullptr, sb, 0, 0, nullptr);
    KV_FACE* fa = g.f[0];
    KV_FACE* fb = g.f[1];
    kvtest::polygon_bnd({0.2, 0.2, 1.8, 0.2, 1.8, 1.8, 0.2, 1.8}, 0, fa);
    kvtest::polygon_bnd({0.2, 0.1, 1.8, 0.1, 1.8, 1.9, 0.2, 1.9}, 0, fb);
    // The parametrisations the truth assumes.
    EXPECT_LT(std::fabs(xt_at(sa, 0.7, 1.3)[0] - 0.7) + std::fabs(xt_at(sa, 0.7, 1.3)[1] - 1.3), 1e-12);
    EXPECT_LT(std::fabs(xt_at(sb, 0.7, 1.3)[2] - 0.4) + std::fabs(xt_at(sb, 0.7, 1.3)[1] - 1.3), 1e-12);
    g.set = kv_bld_fpseg_set(nullptr, fa, fb, nullptr);
    KV_FPSEG_SET* set = g.set;
    ASSERT_NE(set, nullptr);
    std::vector<V3> truth;
    int dropped = 0;
    xt_iso_truth(sa, sb, true, fb, &truth, &dropped);
    xt_iso_truth(sb, sa, false, fa, &truth, &dropped);
    ASSERT_GE(truth.size(), 3u);
    EXPECT_GT(dropped, 0);
    const int cap = 64;
    std::vector<double> pts(3 * cap), uva(2 * cap), uvb(2 * cap);
    int err = 0;
    const int n = kv_xff_knot_seeds(sa, sb, pts.data(), uva.data(), uvb.data(), set, cap, &err);
    EXPECT_EQ(err, 0);
    ASSERT_GT(n, 0);
    std::vector<bool> found(truth.size(), false);
    for (int i = 0; i < n; ++i) {
        const V3 X{pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
        const V3 A = xt_at(sa, uva[2 * i], uva[2 * i + 1]), B = xt_at(sb, uvb[2 * i], uvb[2 * i + 1]);
        EXPECT_LT(xt_len(xt_sub(A, X)), 1e-7) << i;
        EXPECT_LT(xt_len(xt_sub(B, X)), 1e-7) << i;
        bool match = false;
        for (size_t k = 0; k < truth.size(); ++k)
            if (xt_len(xt_sub(truth[k], X)) < 1e-6) match = found[k] = true;
        EXPECT_TRUE(match) << "seed " << i << " is no crossing of a knot line inside the other face";
    }
    for (size_t k = 0; k < truth.size(); ++k) EXPECT_TRUE(found[k]) << "missing crossing " << k;
    err = 0;
    EXPECT_EQ(kv_xff_knot_seeds(sa, sb, pts.data(), uva.data(), uvb.data(), set, 2, &err), -1);
}

// Seeds of a sphere face (poles on z, its first and last u lines collapsed
// onto them) and of a cone face (its apex line collapsed) against a plane
// face through the pole or the apex, tilted 30 degrees: each seed on both
// surfaces (closed forms, and through both (u, v)), the seeds exactly the
// crossings of the knot lines that a scan of the curved face's knot lines
// against the plane finds (the lines' ends at the pole or apex meet there
// once), no error.
TEST(XffTools, KnotSeedsOnFacesWithAPoleOrAnApex)
{
    kv_init();
    kvtest::KernelGuard guard;
    for (const bool cone : {false, true}) {
        SCOPED_TRACE(cone ? "cone" : "sphere");
        const seamsweep::Solid s = cone ? seamsweep::solid(seamsweep::Shape::Cone, 2, 0, 4)
                                        : seamsweep::solid(seamsweep::Shape::PolarSphere, 2);
        KV_SHELL* sh = seamsweep::build(s);
        ASSERT_NE(sh, nullptr);
        KV_FACE* fa = kvtest::faces_of(sh)[0];
        KV_SURFACE* sa = fa->srf;
        EXPECT_NE(sa->poleu, 0);
        // The plane through the top (0, 0, h), normal (sin 30, 0, cos 30).
        const double h = cone ? 4 : 2, sn = 0.5, cs = std::sqrt(0.75);
        const V3 O{-3 * cs, -3, h + 3 * sn}, U{6 * cs, 0, -6 * sn}, W{0, 6, 0};
        const V3 P1{O[0] + U[0], O[1] + U[1], O[2] + U[2]}, P3{O[0] + W[0], O[1] + W[1], O[2] + W[2]};
        KV_FACE* fb = kvtest::natural_face(kv_srf_plane_3pt(O.data(), P1.data(), P3.data()), 1);
        ASSERT_NE(fb, nullptr);
        auto plane = [&](const V3& X) { return sn * X[0] + cs * (X[2] - h); };
        // The truth: sign changes (or zeros) of the plane's distance along
        // the curved face's knot lines; the plane's own lines stay clear.
        std::vector<V3> truth;
        auto add = [&](const V3& X) {
            for (const V3& T : truth)
                if (xt_len(xt_sub(T, X)) < 1e-6) return;
            truth.push_back(X);
        };
        double du[2], dv[2];
        kv_srf_domain_uv(sa, du, dv);
        for (int dir = 0; dir < 2; ++dir) {
            KV_CPOINT* ks = dir == 0 ? kv_srf_u_breaks(sa) : kv_srf_v_breaks(sa);
            for (KV_CPOINT* k = ks; k; k = k->next) {
                const double kn = k->P[0], lo = dir == 0 ? dv[0] : du[0], hi = dir == 0 ? dv[1] : du[1];
                auto at = [&](double t) { return dir == 0 ? xt_at(sa, kn, t) : xt_at(sa, t, kn); };
                const int n = 2000;
                double f0 = plane(at(lo));
                if (std::fabs(f0) < 1e-12) add(at(lo));
                for (int i = 1; i <= n; ++i) {
                    double a = lo + (hi - lo) * (i - 1) / n, b = lo + (hi - lo) * i / n;
                    const double f1 = plane(at(b));
                    if (std::fabs(f1) < 1e-12) {
                        add(at(b));
                    } else if (std::fabs(f0) >= 1e-12 && (f0 < 0) != (f1 < 0)) {
                        const bool a_neg = f0 < 0;
                        for (int it = 0; it < 60; ++it) {
                            const double m = 0.5 * (a + b);
                            ((plane(at(m)) < 0) == a_neg ? a : b) = m;
                        }
                        add(at(0.5 * (a + b)));
                    }
                    f0 = f1;
                }
            }
            kv_cpt_list_free(&ks, 1);
        }
        ASSERT_GE(truth.size(), 1u);
        KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, fa, fb, nullptr);
        ASSERT_NE(set, nullptr);
        const int cap = 64;
        std::vector<double> pts(3 * cap), uva(2 * cap), uvb(2 * cap);
        int err = 0;
        const int n = kv_xff_knot_seeds(sa, fb->srf, pts.data(), uva.data(), uvb.data(), set, cap, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(n, static_cast<int>(truth.size()));
        std::vector<bool> found(truth.size(), false);
        for (int i = 0; i < n; ++i) {
            const V3 X{pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
            EXPECT_LT(std::fabs(plane(X)), 1e-7) << i;
            EXPECT_LT(std::fabs(seamsweep::sdf(s, X.data())), 1e-7) << i;
            EXPECT_LT(xt_len(xt_sub(xt_at(sa, uva[2 * i], uva[2 * i + 1]), X)), 1e-7) << i;
            EXPECT_LT(xt_len(xt_sub(xt_at(fb->srf, uvb[2 * i], uvb[2 * i + 1]), X)), 1e-7) << i;
            for (size_t k = 0; k < truth.size(); ++k)
                if (xt_len(xt_sub(truth[k], X)) < 1e-6) found[k] = true;
        }
        for (size_t k = 0; k < truth.size(); ++k) EXPECT_TRUE(found[k]) << "missing crossing " << k;
        // The top itself is one of them.
        bool top = false;
        for (const V3& T : truth) top = top || xt_len(xt_sub(T, V3{0, 0, h})) < 1e-9;
        EXPECT_TRUE(top);
        kv_free_fpseg_set(&set);
        KV_OB* o = fb;
        kv_delete(&o);
        kvtest::del(sh);
    }
}

// The unit normal at (u, v), turned with the flag; a failed evaluation's
// status passed on with nothing turned.  The sphere about the origin: the
// normal is the point over its radius.
TEST(XffTools, SurfaceNormalTurnsWithTheFlag)
{
    kv_init();
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* sp = kv_srf_sphere(C, 2, &st);
    ASSERT_NE(sp, nullptr);
    double du[2], dv[2];
    kv_srf_domain_uv(sp, du, dv);
    const double uv[2] = {0.3 * du[0] + 0.7 * du[1], 0.6 * dv[0] + 0.4 * dv[1]};
    const V3 P = xt_at(sp, uv[0], uv[1]);
    for (int flip : {0, 1}) {
        double N[3] = {0, 0, 0};
        EXPECT_GE(kv_xff_srf_normal(uv, sp, flip, N), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(N[k], (flip ? -1 : 1) * P[k] / 2, 1e-12) << flip;
    }
    KV_SURFACE bare{};
    double N[3] = {7, 7, 7};
    EXPECT_LT(kv_xff_srf_normal(uv, &bare, 1, N), 0);
    EXPECT_EQ(N[0], 7);
    kvtest::del(sp);
}

// The unit normal of a cylinder and a sphere at points across their
// domains against the cross product of central differences of the
// surface's points; flip negates it; a surface that is not there fails.
TEST(XffTools, SurfaceNormalAgainstDifferencesOfPoints)
{
    int st = 0;
    const V3 p0{0, -3, 0}, p1{0, 3, 0}, C{1, -2, 0.5};
    KV_SURFACE* srfs[] = {kv_srf_cylinder(p0.data(), p1.data(), 1, &st), kv_srf_sphere(C.data(), 2, &st)};
    for (KV_SURFACE* srf : srfs) {
        ASSERT_NE(srf, nullptr);
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        const double h = 1e-5;
        for (const double fu : {0.1, 0.37, 0.8})
            for (const double fv : {0.2, 0.5, 0.9}) {
                const double uv[2] = {ur[0] + fu * (ur[1] - ur[0]), vr[0] + fv * (vr[1] - vr[0])};
                double Q[4][3];
                const double at[4][2] = {{uv[0] + h, uv[1]}, {uv[0] - h, uv[1]}, {uv[0], uv[1] + h}, {uv[0], uv[1] - h}};
                for (int k = 0; k < 4; ++k) ASSERT_GE(kv_eval_srf_pt(at[k][0], at[k][1], srf, Q[k]), 0);
                V3 du, dv;
                for (int i = 0; i < 3; ++i) {
                    du[i] = Q[0][i] - Q[1][i];
                    dv[i] = Q[2][i] - Q[3][i];
                }
                V3 W{du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
                const double len = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
                for (int flip = 0; flip < 2; ++flip) {
                    double N[3] = {0, 0, 0};
                    EXPECT_EQ(kv_xff_srf_normal(uv, srf, flip, N), 0);
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(N[i], (flip ? -1 : 1) * W[i] / len, 1e-8) << fu << " " << fv << " " << flip;
                }
            }
    }
    const double uv[2] = {0, 0};
    double N[3] = {0, 0, 0};
    EXPECT_LT(kv_xff_srf_normal(uv, nullptr, 1, N), 0);
    for (KV_SURFACE* srf : srfs) xt_free(srf);
}

}  // namespace

}  // namespace xff_tools_test

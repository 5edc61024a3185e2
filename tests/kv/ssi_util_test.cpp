// Span sides and neighbours, pole flags, the pair register, boundary codes
// and trace points at side hits, hit classes, patch boundary curves and the
// nearest-record searches of the marching surface-surface stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace ssi_util_test {

using namespace kvtest;

namespace {

// Degree 1, spans [0, 1], [1, 2], [2, 3] in u and [0, 1], [1, 2] in v.
SrfData grid_data(int formu, int formv)
{
    // Each point's x and y equal the knots i and j, so the surface maps (u, v) to (u, v, 0). The
    // points do not close up even with formu = 1; the form flags alone make the grid closed.
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = 3;
    d.nv = 2;
    d.ku = {0, 1, 2, 3};
    d.kv = {0, 1, 2};
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i) d.pts.insert(d.pts.end(), {double(i), double(j), 0});
    d.formu = formu;
    d.formv = formv;
    return d;
}

// The span node whose corner is (i, j) of the grid.
KV_SNODE* span_at(KV_SURFACE* srf, double u, double v)
{
    // Half a unit moves the lookup to the middle of the cell, off the knots where two spans meet.
    kv_srf_find_span(u + 0.5, v + 0.5, srf);
    return srf->node;
}

// Sides 0 to 3 are low v, high u, high v and low u. Neighbours are predicted by index arithmetic,
// for an open grid and then for a closed one that wraps round.
TEST(SrfSpanAcross, EverySideOfAThreeByTwoGrid)
{
    for (int closed : {0, 1}) {
        SCOPED_TRACE(closed);
        KV_SURFACE* srf = make_srf(grid_data(closed, closed));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) {
                KV_SNODE* n = span_at(srf, i, j);
                ASSERT_EQ(*n->u, i);
                ASSERT_EQ(*n->v, j);
                // Neighbour corner steps per side, entry sides opposite.
                const int di[4] = {0, 1, 0, -1}, dj[4] = {-1, 0, 1, 0};
                for (int side = 0; side < 4; ++side) {
                    SCOPED_TRACE(testing::Message() << i << " " << j << " side " << side);
                    int ni = i + di[side], nj = j + dj[side];
                    const bool inside = ni >= 0 && ni < 3 && nj >= 0 && nj < 2;
                    // An outer side counts as boundary on the closed grid too, although a
                    // neighbour exists across it.
                    EXPECT_EQ(kv_srf_node_side_is_bnd(srf, n, side), inside ? 0 : 1);
                    // Wraps the indices: stepping down from column 0 gives (-1 + 3) % 3 = 2. The
                    // count is added first because % keeps a negative sign in C++.
                    ni = (ni + 3) % 3;
                    nj = (nj + 2) % 2;
                    KV_SNODE* out = nullptr;
                    int entry = -1;
                    const int r = kv_srf_span_across(srf, n, side, &out, &entry);
                    if (!inside && !closed) {
                        EXPECT_EQ(r, 0);
                        EXPECT_EQ(out, nullptr);
                        continue;
                    }
                    ASSERT_EQ(r, 1);
                    EXPECT_EQ(*out->u, ni);
                    EXPECT_EQ(*out->v, nj);
                    EXPECT_EQ(entry, (side + 2) % 4);
                    // The entry side of the neighbour is the same line.
                    double a[2], b[2];
                    kv_srf_side_uv(n, side, 0.5, a);
                    kv_srf_side_uv(out, entry, 0.5, b);
                    // Across the wrap the two sides have different parameters, such as u = 3 and u
                    // = 0, so the values are compared for inner sides alone.
                    if (inside) {
                        EXPECT_EQ(a[0], b[0]);
                        EXPECT_EQ(a[1], b[1]);
                    }
                }
                KV_SNODE* out = nullptr;
                int entry = 0;
                // Side 4 is out of range and both functions answer 0, so a 0 from the boundary
                // test does not by itself mean an inner side.
                EXPECT_EQ(kv_srf_span_across(srf, n, 4, &out, &entry), 0);
                EXPECT_EQ(kv_srf_node_side_is_bnd(srf, n, 4), 0);
            }
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
}

// Repeated knots: the neighbour is the next span of non-zero length.
TEST(SrfSpanAcross, StepsOverRepeatedKnots)
{
    SrfData d = wavy_data(0);
    KV_SURFACE* srf = make_srf(d);
    std::vector<KV_SNODE*> spans;
    for (double u = 0.05; u < 4; u += 0.1)
        for (double v = 0.05; v < 3; v += 0.1) {
            kv_srf_find_span(u, v, srf);
            if (std::find(spans.begin(), spans.end(), srf->node) == spans.end())
                spans.push_back(srf->node);
        }
    EXPECT_EQ(spans.size(), 12u);
    for (KV_SNODE* n : spans)
        for (int side = 0; side < 4; ++side) {
            KV_SNODE* out = nullptr;
            int entry = -1;
            if (!kv_srf_span_across(srf, n, side, &out, &entry)) {
                EXPECT_EQ(kv_srf_node_side_is_bnd(srf, n, side), 1);
                continue;
            }
            // The list holds the spans that parameter lookup can land on; a step that stopped
            // between two equal knots would return a node missing from it.
            EXPECT_NE(std::find(spans.begin(), spans.end(), out), spans.end());
            double a[2], b[2];
            kv_srf_side_uv(n, side, 0, a);
            kv_srf_side_uv(out, entry, 0, b);
            EXPECT_EQ(side == 0 || side == 2 ? a[1] : a[0], side == 0 || side == 2 ? b[1] : b[0]);
            // Same band in the other parameter.
            if (side == 0 || side == 2)
                EXPECT_EQ(*n->u, *out->u);
            else
                EXPECT_EQ(*n->v, *out->v);
        }
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// The poles are at the low and high v ends, sides 0 and 2. With formv = 1 the ends are joined, so
// touching one pole raises both flags: v = 2 gives flags 0 and 2, but flag 2 alone when formv = 0.
TEST(SrfUvOnPoles, SphereSidesAndSeamPairs)
{
    const double c[3] = {0, 0, 0};
    for (int formv : {0, 1}) {
        SrfData d = sphere_data(1, c);
        d.formv = formv;
        KV_SURFACE* srf = make_srf(d);
        ASSERT_EQ(srf->polev, 3);
        // The rows at 2 - 0.5e-10 and 2 - 2e-10 bracket the tolerance: the first still counts as
        // on the pole, the second does not.
        struct CASE {
            double u, v;
            int flags[4];
        } cases[] = {{1.5, 2, {formv, 0, 1, 0}},
                     {1.5, 2 - 0.5e-10, {formv, 0, 1, 0}},
                     {1.5, 2 - 2e-10, {0, 0, 0, 0}},
                     {0, 0, {1, 0, formv, 0}},
                     {2, 1, {0, 0, 0, 0}}};
        for (const CASE& k : cases) {
            SCOPED_TRACE(testing::Message() << formv << " " << k.u << " " << k.v);
            int f[4];
            const double uv[2] = {k.u, k.v};
            const int any = k.flags[0] || k.flags[2];
            EXPECT_EQ(kv_srf_uv_on_poles(srf, uv, f), any);
            for (int s = 0; s < 4; ++s) EXPECT_EQ(f[s], k.flags[s]) << s;
        }
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
    // The flags start at 1 to show that a null surface clears them and does not leave them as they
    // were.
    int f[4] = {1, 1, 1, 1};
    const double uv[2] = {0, 0};
    EXPECT_EQ(kv_srf_uv_on_poles(nullptr, uv, f), 0);
    EXPECT_EQ(f[0] + f[1] + f[2] + f[3], 0);
}

// Nodes k and k + 9 share a corner, for example 4 and 13 both at (1, 1). These ties are what makes
// the order of creation matter.
TEST(SsiPair, GroupsAndPairsSortedWithTiesInCreationOrder)
{
    // Free-standing span nodes: only their knot cells are read.
    const double vals[3] = {0, 1, 2};
    std::vector<KV_SNODE> nodes(18);
    for (int k = 0; k < 18; ++k) {
        nodes[static_cast<size_t>(k)] = KV_SNODE{};
        nodes[static_cast<size_t>(k)].u = const_cast<double*>(&vals[k % 3]);
        nodes[static_cast<size_t>(k)].v = const_cast<double*>(&vals[(k / 3) % 3]);
    }
    std::mt19937 rng(3);
    std::vector<int> order(18);
    for (int k = 0; k < 18; ++k) order[static_cast<size_t>(k)] = k;
    std::shuffle(order.begin(), order.end(), rng);
    KV_SSI_WORK work{};
    std::vector<std::pair<KV_SNODE*, KV_SNODE*>> made;
    // Each node is paired with two partners from the shuffled list and with itself. The two can
    // coincide: for a = 9 both indices are 9 (63 % 18 and 45 % 18). The register must then return
    // the existing pair, and made must not list it twice.
    for (int a : order)
        for (int b : {order[static_cast<size_t>((a * 7) % 18)], order[static_cast<size_t>((a * 5) % 18)], a}) {
            KV_SSI_PAIR_NODE* p = nullptr;
            ASSERT_EQ(kv_ssi_pair(&work, &nodes[static_cast<size_t>(a)], &nodes[static_cast<size_t>(b)], &p), 0);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->patch, &nodes[static_cast<size_t>(b)]);
            EXPECT_EQ(p->owner->patch, &nodes[static_cast<size_t>(a)]);
            EXPECT_EQ(p->owner->work, &work);
            KV_SSI_PAIR_NODE* again = nullptr;
            kv_ssi_pair(&work, &nodes[static_cast<size_t>(a)], &nodes[static_cast<size_t>(b)], &again);
            EXPECT_EQ(again, p);
            if (std::find(made.begin(), made.end(), std::make_pair(&nodes[static_cast<size_t>(a)], &nodes[static_cast<size_t>(b)])) == made.end())
                made.emplace_back(&nodes[static_cast<size_t>(a)], &nodes[static_cast<size_t>(b)]);
        }
    // Expected: a stable sort of the creation order by corner.
    auto key = [](KV_SNODE* n) { return std::make_pair(*n->u, *n->v); };
    // made keeps the order of first request, so collecting first members as they appear gives the
    // groups in creation order, which the stable sort preserves among equal corners.
    std::vector<KV_SNODE*> groups;
    for (auto& m : made)
        if (std::find(groups.begin(), groups.end(), m.first) == groups.end()) groups.push_back(m.first);
    std::stable_sort(groups.begin(), groups.end(),
                     [&](KV_SNODE* x, KV_SNODE* y) { return key(x) < key(y); });
    KV_SSI_PATCH_NODE* g = work.patches;
    for (KV_SNODE* want : groups) {
        ASSERT_TRUE(g);
        EXPECT_EQ(g->patch, want);
        std::vector<KV_SNODE*> pairs;
        for (auto& m : made)
            if (m.first == want) pairs.push_back(m.second);
        std::stable_sort(pairs.begin(), pairs.end(),
                         [&](KV_SNODE* x, KV_SNODE* y) { return key(x) < key(y); });
        KV_SSI_PAIR_NODE* p = g->pairs;
        for (KV_SNODE* wb : pairs) {
            EXPECT_EQ(p->patch, wb);
            p = p->next;
        }
        // The pairs form a ring, so a walk of the expected length must end back at the head; an
        // extra pair would stop it short.
        EXPECT_EQ(p, g->pairs);
        g = g->next;
    }
    EXPECT_EQ(g, work.patches);
    // Trace points appended in order, a ring of two at once.
    KV_SSI_PAIR_NODE* p = work.patches->pairs;
    KV_SSI_TPT* pts[3];
    // Each point starts as a ring of one because the append works on rings. They come from the
    // heap since the pair takes them over and they are released with the register.
    for (int k = 0; k < 3; ++k) {
        pts[k] = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
        pts[k]->next = pts[k]->prev = pts[k];
        pts[k]->V_id = k;
    }
    kv_ssi_pair_add_pt(pts[0], p);
    // Joins points 1 and 2 into a ring headed by 1. The append must splice the whole ring in
    // behind 0, giving 0, 1, 2 and back to 0.
    pts[1]->next = pts[1]->prev = pts[2];
    pts[2]->next = pts[2]->prev = pts[1];
    kv_ssi_pair_add_pt(pts[1], p);
    EXPECT_EQ(p->pts, pts[0]);
    EXPECT_EQ(pts[0]->next, pts[1]);
    EXPECT_EQ(pts[1]->next, pts[2]);
    EXPECT_EQ(pts[2]->next, pts[0]);
    EXPECT_EQ(pts[0]->prev, pts[2]);
    kv_ssi_patches_free(&work.patches);
    EXPECT_EQ(work.patches, nullptr);
}

// A = the square z = 0 (x = u, y = v); B = the plane x = 0.5 (y = u,
// z = v - 0.5), or its reverse (y = v, z = u - 0.5).  The intersection runs
// along y with tangent NB x NA = -y (+y for the reverse).
struct PLANES {
    KV_SURFACE* A;
    KV_SURFACE* B;
    explicit PLANES(bool reverse)
    {
        SrfData a;
        a.ku = a.kv = {0, 1};
        a.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        A = make_srf(a);
        SrfData b = a;
        // The reverse form swaps the two middle control points, which exchanges u and v. B's
        // normal Su x Sv turns from +x to -x, and with A's normal along +z this flips NB x NA from
        // -y to +y.
        if (!reverse)
            b.pts = {0.5, 0, -0.5, 0.5, 1, -0.5, 0.5, 0, 0.5, 0.5, 1, 0.5};
        else
            b.pts = {0.5, 0, -0.5, 0.5, 0, 0.5, 0.5, 1, -0.5, 0.5, 1, 0.5};
        B = make_srf(b);
    }
    ~PLANES()
    {
        kv_delete(reinterpret_cast<KV_OB**>(&A));
        kv_delete(reinterpret_cast<KV_OB**>(&B));
    }
};

// The rest of the record stays zero, so the knot and parallel flags are off until a test sets
// them.
KV_CSXD hit_at(double t, double u, double v)
{
    KV_CSXD h{};
    h.t = t;
    h.uv[0] = u;
    h.uv[1] = v;
    return h;
}

// Code -1 means the curve enters the surface that owns the side, 1 that it leaves, 4 that neither
// is decided. In the first row, side 2 of A at t = 0.5 is the point (0.5, 1, 0), which is (1, 0.5)
// on B; the tangent -y points into A, hence -1.
TEST(SsiBndCode, CrossingPlanesFollowNBxNA)
{
    struct CASE {
        bool reverse;
        int flag;  // 1: the side is A's
        int side;
        double t, u, v;  // t along the side, (u, v) on the other surface
        int code;
    } cases[] = {
        // Along A, -y: in through side 2 (y = 1), out through side 0.
        {false, 1, 2, 0.5, 1, 0.5, -1},
        {false, 1, 0, 0.5, 0, 0.5, 1},
        // Along B, -u: in through side 1 (u = 1), out through side 3.
        {false, 0, 1, 0.5, 0.5, 1, -1},
        {false, 0, 3, 0.5, 0.5, 0, 1},
        // Reversed B: the curve runs +y.
        {true, 1, 2, 0.5, 0.5, 1, 1},
        {true, 1, 0, 0.5, 0.5, 0, -1},
        {true, 0, 2, 0.5, 0.5, 1, 1},
        {true, 0, 0, 0.5, 0.5, 0, -1},
        // Sides the curve does not cross run along it: undecided.
        {false, 1, 1, 0.5, 0.5, 0.5, 4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reverse << " " << c.flag << " " << c.side);
        PLANES pl(c.reverse);
        KV_SURFACE* X = c.flag ? pl.A : pl.B;
        KV_SURFACE* Y = c.flag ? pl.B : pl.A;
        KV_CSXD h = hit_at(c.t, c.u, c.v);
        const int code = kv_ssi_bnd_code(X, Y, X->node0, Y->node0, c.flag, c.side, &h);
        EXPECT_EQ(code, c.code);
        // One span each: every side is the surface's own.
        EXPECT_EQ(kv_ssi_bnd_code_adjust(X, Y, X->node0, Y->node0, c.flag, c.side, code),
                  code == 4 ? 4 : 2 * code);
        // Set after the plain code is checked: a hit at a knot of the side gives 3 whatever the
        // tangent says, even in the last row, which gave 4 before.
        h.at_t_knot = 1;
        EXPECT_EQ(kv_ssi_bnd_code(X, Y, X->node0, Y->node0, c.flag, c.side, &h), 3);
    }
}

// The span [1, 2] x [0, 1] has both kinds of side. Side 1 at u = 2 is an inner knot line and
// leaves the code alone; side 0 at v = 0 is the surface's edge and turns -1 and 1 into -2 and 2.
// Codes 3 and 4 carry no direction and pass unchanged.
TEST(SsiBndCode, AdjustOnlyAtTheSurfacesOwnSides)
{
    KV_SURFACE* srf = make_srf(grid_data(0, 0));
    KV_SNODE* mid = span_at(srf, 1, 0);
    for (int code : {-1, 1, 3, 4}) {
        EXPECT_EQ(kv_ssi_bnd_code_adjust(srf, srf, mid, mid, 1, 1, code), code);
        EXPECT_EQ(kv_ssi_bnd_code_adjust(srf, srf, mid, mid, 1, 0, code),
                  code == 1 || code == -1 ? 2 * code : code);
    }
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

TEST(SsiBndTracePt, PointTangentAndParameterDirections)
{
    PLANES pl(false);
    KV_CSXD h = hit_at(0.5, 1, 0.5);
    const double uvA[2] = {0.5, 1}, uvB[2] = {1, 0.5};
    KV_SSI_PAIR_NODE pair{};
    int err = -1;
    KV_SSI_TPT* p = kv_ssi_bnd_trace_pt(pl.A, pl.B, pl.A->node0, pl.B->node0, 1, 2, &h, uvA, uvB,
                                        &pair, 77, &err);
    ASSERT_TRUE(p);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p->owner, &pair);
    EXPECT_EQ(p->V_id, 77);
    EXPECT_EQ(p->mark, 0);
    EXPECT_EQ(p->type, -1);
    const double P[3] = {0.5, 1, 0}, T[3] = {0, -1, 0};
    EXPECT_LT(kv_v_dist(p->P, P, 3), 1e-15);
    EXPECT_LT(kv_v_dist(p->T, T, 3), 1e-15);
    EXPECT_EQ(p->sideA.patch, pl.A->node0);
    EXPECT_EQ(p->sideB.uv[0], 1);
    // The tangent (0, -1, 0) in each surface's own parameters: y is v on A, giving (0, -1), and u
    // on B, giving (-1, 0).
    const double dA[2] = {0, -1}, dB[2] = {-1, 0};
    EXPECT_LT(kv_v_dist(p->sideA.duv, dA, 2), 1e-15);
    EXPECT_LT(kv_v_dist(p->sideB.duv, dB, 2), 1e-15);
    kv_ssi_tpts_free(&p);
    // Without a side: undecided.  Seen from B (flag 0): the same tangent.
    p = kv_ssi_bnd_trace_pt(pl.A, pl.B, pl.A->node0, pl.B->node0, -1, -1, nullptr, uvA, uvB,
                            nullptr, 1, &err);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, 4);
    kv_ssi_tpts_free(&p);
    // The same point reached from B's side 1, the line u = 1: t is now B's v, and the hit's (u, v)
    // belongs to A.
    KV_CSXD hb = hit_at(0.5, 0.5, 1);
    p = kv_ssi_bnd_trace_pt(pl.B, pl.A, pl.B->node0, pl.A->node0, 0, 1, &hb, uvB, uvA, nullptr,
                            1, &err);
    ASSERT_TRUE(p);
    EXPECT_LT(kv_v_dist(p->T, T, 3), 1e-15);
    // B is passed first here, yet flag 0 makes the record file it under sideB. The tangent checked
    // above also stays NB x NA whichever surface comes first.
    EXPECT_EQ(p->sideB.patch, pl.B->node0);
    EXPECT_EQ(p->type, -1);
    kv_ssi_tpts_free(&p);
    // Parallel planes: no tangent, no point.
    EXPECT_EQ(kv_ssi_bnd_trace_pt(pl.A, pl.A, pl.A->node0, pl.A->node0, -1, -1, nullptr, uvA, uvA,
                                  nullptr, 1, &err),
              nullptr);
    EXPECT_EQ(err, 0);
}

// Corners are numbered round the span: 1 at low u and v, 2 at high u, 3 at high u and v, 4 at high
// v. In [1, 2] x [1, 2] a middle value counts as high, so (1.5, 1.2) gives 2 and (1.2, 1.5) gives
// 4.
TEST(SsiUvQuadrant, NearestCornerWithTiesToTheEnds)
{
    KV_SURFACE* srf = make_srf(grid_data(0, 0));
    KV_SNODE* n = span_at(srf, 1, 1);
    struct CASE {
        double u, v;
        int q;
    } cases[] = {{1.5, 1.5, 3}, {1.1, 1.1, 1}, {1.9, 1.1, 2}, {1.9, 1.9, 3},
                 {1.1, 1.9, 4}, {1.5, 1.2, 2}, {1.2, 1.5, 4}};
    for (const CASE& c : cases) {
        const double uv[2] = {c.u, c.v};
        EXPECT_EQ(kv_ssi_uv_quadrant(n, uv), c.q) << c.u << " " << c.v;
    }
    kv_delete(reinterpret_cast<KV_OB**>(&srf));
}

// With the side's knot flag e set, the class is 1, 2 or 3 for two, one or no surface knot flags.
// Without it, two give 2 and one gives 4. With no knot flag at all, 5 marks a tangential hit and 0
// a plain crossing.
TEST(SsiHitClass, FlagsAndTangency)
{
    PLANES pl(false);
    // Side curves of A: the line y = 1 (crossing B) and a line in B's plane.
    KV_SPLINE* across = make_spline(3, 1, {0, 1}, {0, 1, 0, 1, 1, 0});
    // This line lies in the plane x = 0.5. Its row leaves parallel at 0 and still expects 5, so
    // the class must also depend on the curve's direction against B, not just on the flag.
    KV_SPLINE* inside = make_spline(3, 1, {0, 1}, {0.5, 0, 0, 0.5, 1, 0});
    struct CASE {
        int e, u, v, par;
        KV_SPLINE* side;
        int cls;
    } cases[] = {{1, 1, 1, 0, across, 1}, {1, 1, 0, 0, across, 2}, {1, 0, 1, 0, across, 2},
                 {1, 0, 0, 0, across, 3}, {0, 1, 1, 0, across, 2}, {0, 1, 0, 0, across, 4},
                 {0, 0, 1, 0, across, 4}, {0, 0, 0, 1, across, 5}, {0, 0, 0, 0, across, 0},
                 {0, 0, 0, 0, inside, 5}};
    for (const CASE& c : cases) {
        KV_CSXD h = hit_at(0.5, 0.5, 0.5);
        h.at_t_knot = c.e;
        h.at_u_knot = c.u;
        h.at_v_knot = c.v;
        h.parallel = c.par;
        EXPECT_EQ(kv_ssi_hit_class(&h, c.side, pl.B), c.cls)
            << c.e << c.u << c.v << c.par << (c.side == inside);
    }
    kv_delete(reinterpret_cast<KV_OB**>(&across));
    kv_delete(reinterpret_cast<KV_OB**>(&inside));
}

TEST(SrfEdgeCrv, BoundaryCurvesAreTheIsoCurves)
{
    const double c[3] = {0, 0, 1};
    for (const SrfData& d : {sphere_data(2, c), wavy_data(0)}) {
        KV_SURFACE* srf = make_srf(d);
        kv_srf_find_span(0.55, 0.45, srf);
        KV_BISP* rec = nullptr;
        int err = 0;
        kv_bisp_from_span(srf, &rec, &err);
        KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
        const double u0 = *bez->node0->u, u1 = *bez->noden->u;
        const double v0 = *bez->node0->v, v1 = *bez->noden->v;
        // Carries the first constant-u curve into the second such call, so both a null and an
        // existing curve are tried as the last argument. The constant-v curves get null and are
        // freed at once.
        KV_SPLINE* reuse = nullptr;
        for (int end : {0, 1})
            for (int in_u : {1, 0}) {
                KV_SPLINE* e = in_u ? kv_srf_edge_crv_u(end, bez, reuse)
                                    : kv_srf_edge_crv_v(end, bez, nullptr);
                ASSERT_TRUE(e);
                EXPECT_EQ(e->m, in_u ? bez->mv : bez->mu);
                for (int k = 0; k <= 40; ++k) {
                    const double s = k / 40.0;
                    const double t = in_u ? v0 + s * (v1 - v0) : u0 + s * (u1 - u0);
                    const double u = in_u ? (end ? u1 : u0) : t, v = in_u ? t : (end ? v1 : v0);
                    // The reference comes from the surface's description, not from the Bezier
                    // patch, so an error in the conversion shows up here as well as one in the
                    // edge curve.
                    const std::vector<double> want = srf_sum(d, u, v, 1, 1, 0, 0);
                    double P[4];
                    kv_eval_crv_pt(t, (KV_OB*)e, P);
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(P[i], want[static_cast<size_t>(i)], 1e-13 * 4);
                }
                if (in_u)
                    reuse = e;
                else
                    kv_bez_free(&e);
            }
        kv_bez_free(&reuse);
        kv_bisp_free(&rec);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
}

// The starting points lie near the common line x = 0.5, z = 0. The result must reach it: x is u on
// A, so ua[0] = 0.5, and z is v - 0.5 on B, so ub[1] = 0.5. The planes leave the place along y
// open, so it is not checked.
TEST(SsiCornerPt, MeetingOfTwoPlanes)
{
    PLANES pl(false);
    const double uvA[2] = {0.45, 0.3}, uvB[2] = {0.35, 0.55};
    const double PA[3] = {0.45, 0.3, 0}, PB[3] = {0.5, 0.35, 0.05};
    double ua[2], ub[2], qa[3], qb[3], d = -1;
    ASSERT_GE(kv_ssi_corner_pt(pl.A, pl.B, uvA, uvB, PA, PB, ua, ub, qa, qb, &d), 1);
    EXPECT_NEAR(qa[0], 0.5, 1e-9);
    EXPECT_NEAR(qa[2], 0, 1e-15);
    EXPECT_LT(kv_v_dist(qa, qb, 3), 1e-8);
    EXPECT_NEAR(ua[0], 0.5, 1e-9);
    EXPECT_NEAR(ub[1], 0.5, 1e-9);
    double M[3];
    kv_v_mid(PA, PB, M, 3);
    EXPECT_NEAR(d, kv_v_dist(qa, M, 3), 1e-15);
}

TEST(SsiSearch, NearestRecordsAndKeys)
{
    KV_CSXD h = hit_at(0, 0, 0);
    const double C[3] = {0, 0, 0}, S[3] = {0, 0, 2};  // middle (0, 0, 1)
    kv_v_copy(C, h.C, 3);
    kv_v_copy(S, h.S, 3);
    KV_SSI_HITREF ref{};
    // The reference keeps the address of h, not a copy, so h has to outlive it.
    kv_ssi_hitref_set(&ref, 1, nullptr, nullptr, 2, &h, 3);
    EXPECT_EQ(ref.side, 2);
    EXPECT_EQ(ref.hit, &h);
    EXPECT_EQ(ref.cls, 3);
    // Edge points at distances 3, 1 (class 4), 1, 1 (class 0), 2.
    const double dists[5] = {3, 1, 1, 1, 2};
    const int kinds[5] = {2, 4, 1, 0, 3};
    KV_SSI_BPT bp[5];
    KV_SSI_BPT* bring = nullptr;
    KV_SSI_CNPT cn[5];
    KV_SSI_CNPT* cring = nullptr;
    KV_SSI_TPT tp[5];
    KV_SSI_TPT* tring = nullptr;
    for (int k = 0; k < 5; ++k) {
        bp[k] = KV_SSI_BPT{};
        bp[k].kind = kinds[k];
        // Va and Vb lie half a unit either side of z = 1, so their midpoint is exactly dists[k]
        // from the hit's middle. Measured from Va alone, record 1 would be at sqrt(1.25), not 1.
        bp[k].Va[0] = bp[k].Vb[0] = dists[k];
        bp[k].Va[2] = 0.5;
        bp[k].Vb[2] = 1.5;
        kv_ring_push(&bring, &bp[k]);
        cn[k] = KV_SSI_CNPT{};
        cn[k].Va[1] = cn[k].Vb[1] = dists[k];
        cn[k].Va[2] = cn[k].Vb[2] = 1;
        // Record 1 is the first at distance 1, but its gap of 1e-3 is too wide for a contact.
        // Record 2 is taken instead: -5e-7 counts as touching despite its sign.
        cn[k].dist = k == 1 ? 1e-3 : (k == 2 ? -5e-7 : 0);
        kv_ring_push(&cring, &cn[k]);
        tp[k] = KV_SSI_TPT{};
        tp[k].P[0] = dists[k];
        tp[k].P[2] = 1;
        tp[k].V_id = k % 2;
        kv_ring_push(&tring, &tp[k]);
    }
    double d = -1;
    // The second argument is the highest kind allowed, inclusive. A limit of 3 bars record 1 (kind
    // 4), and record 2 beats record 3, equally near but later in the ring. A limit of 5 lets
    // record 1 win the same tie.
    EXPECT_EQ(kv_ssi_nearest_edgept(bring, 3, &ref, &d), &bp[2]);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(kv_ssi_nearest_edgept(bring, 5, &ref, &d), &bp[1]);
    EXPECT_EQ(kv_ssi_nearest_edgept(bring, 1, &ref, &d), &bp[2]);
    EXPECT_EQ(kv_ssi_nearest_edgept(nullptr, 5, &ref, &d), nullptr);
    EXPECT_EQ(kv_ssi_nearest_contact(cring, &h, &d), &cn[2]);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(kv_ssi_nearest_trace_pt(tring, &h, &d), &tp[1]);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(kv_ssi_ring_has_key(tring, 1), 1);
    EXPECT_EQ(kv_ssi_ring_has_key(tring, 5), 0);
    KV_SSI_TPT* out = nullptr;
    // The second argument selects the first match (0) or all matches (1), and the result counts
    // the points moved. The keys run 0, 1, 0, 1, 0: this call takes point 1, the next appends 0, 2
    // and 4 behind it, and the last takes 3 and empties the ring.
    EXPECT_EQ(kv_ssi_take_by_key(1, 0, &tring, &out), 1);
    EXPECT_EQ(out, &tp[1]);
    EXPECT_EQ(kv_ssi_take_by_key(0, 1, &tring, &out), 3);
    EXPECT_EQ(tring, &tp[3]);
    EXPECT_EQ(tp[3].next, &tp[3]);
    const KV_SSI_TPT* want[4] = {&tp[1], &tp[0], &tp[2], &tp[4]};
    KV_SSI_TPT* p = out;
    for (const KV_SSI_TPT* w : want) {
        EXPECT_EQ(p, w);
        p = p->next;
    }
    EXPECT_EQ(p, out);
    EXPECT_EQ(kv_ssi_take_by_key(1, 1, &tring, &out), 1);
    EXPECT_EQ(tring, nullptr);
}

// The hit is placed on two sides of A's span [1, 2] x [0, 1]. Side 2 at v = 1 is an inner line, so
// the span beyond it gives a second pair; side 0 at v = 0 is A's edge and gives one pair.
TEST(SsiHitNodes, OneOrTwoSpanPairs)
{
    KV_SURFACE* A = make_srf(grid_data(0, 0));
    PLANES pl(false);
    KV_SSI_WORK work{};
    work.srfA = A;
    work.srfB = pl.B;
    KV_SBX_NODE leaf{}, other{};
    leaf.span = span_at(A, 1, 0);
    other.span = pl.B->node0;
    KV_SBX_PARTNER partner{};
    partner.leaf = &other;
    KV_CSXD h = hit_at(1.25, 0.3, 0.7);
    const double C[3] = {1.25, 1, 0}, S[3] = {1.25, 1, 1e-7};
    kv_v_copy(C, h.C, 3);
    kv_v_copy(S, h.S, 3);
    KV_SSI_HITREF ref{};
    for (int side : {2, 0}) {
        kv_ssi_hitref_set(&ref, 1, &leaf, &partner, side, &h, 0);
        KV_SNODE* na[2] = {};
        KV_SNODE* nb[2] = {};
        double ua[4], ub[4], PA[3], PB[3];
        int sides[2];
        const int n = kv_ssi_hit_nodes(&work, &ref, na, nb, ua, ub, PA, PB, sides);
        EXPECT_EQ(kv_ssi_hit_on_srf_bnd(&work, &ref), side == 0);
        ASSERT_EQ(n, side == 2 ? 2 : 1);
        EXPECT_EQ(na[0], leaf.span);
        EXPECT_EQ(nb[0], other.span);
        EXPECT_EQ(sides[0], side);
        EXPECT_EQ(ua[0], 1.25);
        EXPECT_EQ(ua[1], side == 2 ? 1 : 0);
        EXPECT_EQ(ub[0], 0.3);
        // The points are the hit's own C and S, not evaluated anew: B at (0.3, 0.7) has z = 0.2,
        // while 1e-7 is expected here.
        EXPECT_EQ(PA[0], C[0]);
        EXPECT_EQ(PB[2], S[2]);
        if (n == 2) {
            EXPECT_EQ(*na[1]->v, 1);
            EXPECT_EQ(*na[1]->u, 1);
            EXPECT_EQ(nb[1], other.span);
            // Seen from the neighbour, side 2 becomes side 0, while (u, v) stays the same on both
            // surfaces.
            EXPECT_EQ(sides[1], 0);
            EXPECT_EQ(ua[2], 1.25);
            EXPECT_EQ(ua[3], 1);
            EXPECT_EQ(ub[3], 0.7);
        }
    }
    kv_delete(reinterpret_cast<KV_OB**>(&A));
}

}  // namespace

}  // namespace ssi_util_test

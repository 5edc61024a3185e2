// Sub-pairs of the resolution: the score of a separated common normal as
// a split point, the loop test of the relative curvature, and the choice
// among the pair's common normals.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_subpatch.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv_srf_util.h"
#include "ssi_link_fixtures.h"

namespace ssi_subpatch_test {

namespace {

using namespace poletest;
using namespace ssilink;

// z = h + k x^2 + s y^2 over x, y in [-1, 1], (u, v) in [0, 1]^2 with
// x = 2u - 1, y = 2v - 1: a biquadratic patch, exact (the Bernstein
// coefficients of x^2 on [-1, 1] are 1, -1, 1).
KV_SURFACE* quadric(double h, double k, double s)
{
    kvtest::SrfData d;
    d.mu = d.mv = 2;
    d.ku = d.kv = {0, 0, 1, 1};
    const double b[3] = {1, -1, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) d.pts.insert(d.pts.end(), {i - 1.0, j - 1.0, h + k * b[i] + s * b[j]});
    KV_SURFACE* srf = kvtest::make_srf(d);
    kv_srf_set_box(srf);
    return srf;
}

struct Pair {
    Srf A, B;
    KV_SSI_SUBPATCH X{}, Y{};
    KV_SSI_PAIR_NODE pair{};
    KV_SSI_TPT* ring = nullptr;
    Pair(KV_SURFACE* a, KV_SURFACE* b) : A(a), B(b)
    {
        kv_ssi_subpatch_init(&X, a, a->node0);
        kv_ssi_subpatch_init(&Y, b, b->node0);
        X.bez = a;
        Y.bez = b;
    }
    ~Pair()
    {
        X.bez = Y.bez = nullptr;
        kv_ssi_subpatch_free(&X);
        kv_ssi_subpatch_free(&Y);
        kv_free_ssi_cnpt_ring(&pair.cnpts);
        kv_free_ssi_pt_ring(&ring);
    }
    KV_SSI_CNPT* cnpt(double ua, double va, double ub, double vb, double dist)
    {
        const double z[3] = {}, n[3] = {0, 0, 1}, pa[2] = {ua, va}, pb[2] = {ub, vb};
        KV_SSI_CNPT* q = kv_bld_ssi_cnpt(pair.cnpts, 0, 1, z, z, n, n, pa, pb, pa, pb);
        q->dist = dist;
        if (!pair.cnpts) pair.cnpts = q;
        return q;
    }
};

TEST(SsiSubpatch, InitAndFree)
{
    KV_SSI_SUBPATCH sp;
    // Left over from an earlier sub-patch: a plane found for some surface.
    KV_SURFACE* other = reinterpret_cast<KV_SURFACE*>(&sp);
    sp.plane = KV_XSS_PLANE{other, 1, {0, 0, 0}, {0, 0, 1}};
    kv_ssi_subpatch_init(&sp, nullptr, nullptr);
    EXPECT_EQ(sp.splits, 0);
    EXPECT_EQ(sp.last_dir, -1);
    EXPECT_EQ(sp.bez, nullptr);
    EXPECT_EQ(sp.hom, nullptr);
    EXPECT_EQ(sp.plane.srf, nullptr);
    sp.plane.srf = other;
    kv_ssi_subpatch_free(&sp);
    EXPECT_EQ(sp.plane.srf, nullptr);
}

TEST(SsiCnptSplitScore, CentralityCornersPlanesAndClearLines)
{
    struct Case {
        bool planeA;
        double ua, va, ub, vb, dist;
        double block_u;  // a trace point on A at this u (< 0 none)
        double bpt_u;    // a boundary point on A at this u (< 0 none)
        double score;
        int s, dir;
    } cases[] = {
        {false, 0.5, 0.3, 0.5, 0.5, 0.1, -1, -1, 1, 0, 0},     // A u central, first of ties
        {false, 0.25, 0.5, 0.5, 0.5, 0.1, -1, -1, 1, 0, 1},    // A v wins
        {false, 0.0, 0.25, 0.4, 0.5, 0.1, -1, -1, 0.5, 0, 1},  // u on A's border: v plus 1, reduced
        {false, 0.0, 0.0, 0.5, 0.5, 0.1, -1, -1, 0, 0, 0},     // A's corner refuses
        {false, 0.25, 0.5, 1.0, 1.0, 0.1, -1, -1, 1, 0, 1},    // B's corner leaves A
        {false, 0.5, 0.5, 0.5, 0.5, 0.0, -1, -1, 0, 0, 0},     // touching
        {false, 1.1, 0.5, 0.5, 0.5, 0.1, -1, -1, 0, 0, 0},     // outside A
        {false, 0.5, 0.3, 0.5, 0.5, 0.1, 0.5, -1, 1, 1, 0},    // A u blocked: B u
        {false, 0.5, 0.3, 0.5, 0.5, 0.1, -1, 0.5, 1, 1, 0},  // A u blocked by a boundary point
        {true, 2.0, 2.0, 0.25, 0.5, 0.1, -1, -1, 1, 1, 1},     // a plane is not split
    };
    for (const Case& k : cases) {
        Pair p(k.planeA ? plane3({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}) : quadric(0, 0.1, 0.2),
               quadric(0.3, -0.5, -0.5));
        if (k.block_u >= 0) {
            KV_SSI_TPT* t = kv_ssi_tpt_dup(&kBlank);
            t->sideA.uv[0] = k.block_u, t->sideA.uv[1] = 0.9;
            t->sideB.uv[0] = 0.1, t->sideB.uv[1] = 0.1;
            p.ring = t;
        }
        KV_SSI_BPT bpt{};
        if (k.bpt_u >= 0) {
            bpt.next = bpt.prev = &bpt;
            bpt.pVa[0] = k.bpt_u, bpt.pVa[1] = 0.9, bpt.pVb[0] = bpt.pVb[1] = 0.1;
            p.pair.bpts = &bpt;
        }
        KV_SSI_CNPT* c = p.cnpt(k.ua, k.va, k.ub, k.vb, k.dist);
        int s = -1, dir = -1;
        EXPECT_NEAR(kv_ssi_cnpt_split_score(c, &p.pair, p.ring, &p.X, &p.Y, &s, &dir), k.score, 1e-12)
            << k.ua << " " << k.va << " " << k.ub << " " << k.vb;
        if (k.score > 0) {
            EXPECT_EQ(s, k.s);
            EXPECT_EQ(dir, k.dir);
        }
    }
}

// A plane z = 0 against z = h + k x^2 + s y^2 with the common normal at
// both centres: a loop can close only when B curves towards A's side.
TEST(SsiLoopTest, DefiniteRelativeCurvatureTowardsTheGap)
{
    struct Case {
        double h, k, s;
        int want;
    } cases[] = {
        {0.1, -0.5, -0.5, 1},   // a cap above the plane, pointing down
        {0.1, 0.5, 0.5, 0},     // a bowl above: curving away
        {-0.1, 0.5, 0.5, 1},    // a bowl below, rising to the plane
        {-0.1, -0.5, -0.5, 0},  // a cap below, pointing away
        {0.1, 0.5, -0.5, 0},    // a saddle: indefinite
        {0.1, 0.0, 0.0, 0},     // parallel planes: no curvature at all
        {0.1, -0.5, 0.0, 0},    // a cylinder: one direction flat
        {0.1, -0.2, -0.5, 1},   // elongated caps, either way
        {0.1, -0.5, -0.2, 1},
    };
    for (const Case& k : cases) {
        Pair p(quadric(0, 0, 0), quadric(k.h, k.k, k.s));
        KV_SSI_CNPT* c = p.cnpt(0.5, 0.5, 0.5, 0.5, k.h);
        int status = 0;
        EXPECT_EQ(kv_ssi_loop_test(p.X.bez, p.Y.bez, c, &status), k.want) << k.h << " " << k.k << " " << k.s;
        EXPECT_EQ(status, 0);
    }
}

TEST(SsiBestSplitCnpt, LargestScorePassingTheLoopTest)
{
    for (double k : {-0.5, 0.5}) {
        Pair p(quadric(0, 0, 0), quadric(0.1, k, k));
        // The touching point blocks the lines u = 0.5 and v = 0.5 of both
        // patches: the first point keeps A v (0.6), the second A u (0.9).
        p.cnpt(0.5, 0.3, 0.5, 0.5, 0.1);
        KV_SSI_CNPT* best = p.cnpt(0.45, 0.5, 0.5, 0.5, 0.1);
        p.cnpt(0.5, 0.5, 0.5, 0.5, 0.0);
        int s = -1, dir = -1, status = 0;
        double score = 0;
        KV_SSI_CNPT* got = kv_ssi_best_split_cnpt(&p.pair, nullptr, &p.X, &p.Y, &s, &dir, &score, &status);
        EXPECT_EQ(status, 0);
        if (k < 0) {
            EXPECT_EQ(got, best);
            EXPECT_EQ(dir, 0);
            EXPECT_EQ(s, 0);
            EXPECT_NEAR(score, 0.9, 1e-12);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

}  // namespace

}  // namespace ssi_subpatch_test

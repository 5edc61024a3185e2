// The split choice of the marching resolution: which sub-patch of a pair is
// split, in which direction and where.  Truths: hand-worked gap weights and
// aspect ratios, the Hermite segment in Bezier form (control points P0,
// P0 + T0/3, P1 - T1/3, P1, de Casteljau), closed-form meetings of planes
// and quadric patches, and, on seeded random configurations, the distances
// of every point from the chosen line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <random>
#include <vector>

#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_split_choice.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv_srf_util.h"
#include "ssi_link_fixtures.h"

namespace ssi_split_choice_test {

namespace {

using namespace poletest;
using namespace ssilink;

struct Box {
    double u0, u1, v0, v1;
};

// z = h + k x^2 + s y^2 over x in [x0, x1], y in [y0, y1] mapped linearly
// onto the parameter box b: a biquadratic patch, exact (the Bernstein
// coefficients of a linear map are its ends and middle, of its square
// x0^2, x0 x1, x1^2).  A general surface (stype 0) even when flat.
KV_SURFACE* quad_patch(const Box& b, double h = 0, double k = 0, double s = 0, double x0 = -1,
                       double x1 = 1, double y0 = -1, double y1 = 1)
{
    kvtest::SrfData d;
    d.mu = d.mv = 2;
    d.ku = {b.u0, b.u0, b.u1, b.u1};
    d.kv = {b.v0, b.v0, b.v1, b.v1};
    const double xs[3] = {x0, 0.5 * (x0 + x1), x1}, ys[3] = {y0, 0.5 * (y0 + y1), y1};
    const double xx[3] = {x0 * x0, x0 * x1, x1 * x1}, yy[3] = {y0 * y0, y0 * y1, y1 * y1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) d.pts.insert(d.pts.end(), {xs[i], ys[j], h + k * xx[i] + s * yy[j]});
    KV_SURFACE* srf = kvtest::make_srf(d);
    kv_srf_set_box(srf);
    return srf;
}

// A sub-patch pair over two whole surfaces with its trace points, common
// normals and boundary points.
struct Fix {
    Srf SA, SB;
    KV_SSI_SUBPATCH A{}, B{};
    KV_SSI_PAIR_NODE pair{};
    KV_SSI_TPT* ring = nullptr;
    std::vector<KV_SSI_BPT> bpts;
    Fix(KV_SURFACE* a, KV_SURFACE* b) : SA(a), SB(b)
    {
        kv_ssi_subpatch_init(&A, a, a->node0);
        kv_ssi_subpatch_init(&B, b, b->node0);
        A.bez = a;
        B.bez = b;
        bpts.reserve(16);
    }
    ~Fix()
    {
        A.bez = B.bez = nullptr;
        kv_free_ssi_cnpt_ring(&pair.cnpts);
        kv_free_ssi_pt_ring(&ring);
    }
    Fix(const Fix&) = delete;
    Fix& operator=(const Fix&) = delete;
    KV_SSI_TPT* tpt(const double* uvA, const double* uvB, int type, const double* duvA = nullptr,
                    const double* duvB = nullptr)
    {
        KV_SSI_TPT* t = kv_ssi_tpt_dup(&kBlank);
        t->type = type;
        for (int k = 0; k < 2; ++k) {
            t->sideA.uv[k] = uvA[k], t->sideB.uv[k] = uvB[k];
            t->sideA.duv[k] = duvA ? duvA[k] : 0;
            t->sideB.duv[k] = duvB ? duvB[k] : 0;
        }
        kv_ring_append(&ring, t);
        return t;
    }
    KV_SSI_CNPT* cnpt(const double* pa, const double* pb, double dist)
    {
        const double z[3] = {}, n[3] = {0, 0, 1};
        KV_SSI_CNPT* q = kv_bld_ssi_cnpt(pair.cnpts, 0, 1, z, z, n, n, pa, pb, pa, pb);
        q->dist = dist;
        if (!pair.cnpts) pair.cnpts = q;
        return q;
    }
    void bpt(const double* pa, const double* pb)
    {
        KV_SSI_BPT e{};
        for (int k = 0; k < 2; ++k) e.pVa[k] = pa[k], e.pVb[k] = pb[k];
        bpts.push_back(e);
        for (size_t i = 0; i < bpts.size(); ++i) {
            bpts[i].next = &bpts[(i + 1) % bpts.size()];
            bpts[i].prev = &bpts[(i + bpts.size() - 1) % bpts.size()];
        }
        pair.bpts = bpts.data();
    }
    int choose(int* s, int* dir, double* t)
    {
        int status = -5;
        const int r = kv_ssi_choose_split(&A, &B, &pair, ring, s, dir, t, &status);
        EXPECT_EQ(status, 0);
        return r;
    }
};

// The Hermite segment in Bezier form by de Casteljau.
void hermite_bezier(const double* P0, const double* T0, const double* P1, const double* T1, double t,
                    double* out)
{
    for (int k = 0; k < 2; ++k) {
        double b[4] = {P0[k], P0[k] + T0[k] / 3, P1[k] - T1[k] / 3, P1[k]};
        for (int r = 3; r > 0; --r)
            for (int i = 0; i < r; ++i) b[i] = (1 - t) * b[i] + t * b[i + 1];
        out[k] = b[0];
    }
}

TEST(SsiSplitHelpers, HermiteSegmentAndRange)
{
    const double P0[3] = {1, -2, 0.5}, T0[3] = {3, 1, -2}, P1[3] = {0, 4, 1}, T1[3] = {-1, 2, 5};
    for (double t : {0.0, 0.2, 0.5, 0.77, 1.0}) {
        double got[3], want[2];
        kv_hermite_eval(3, t, P0, T0, P1, T1, got);
        hermite_bezier(P0, T0, P1, T1, t, want);
        EXPECT_NEAR(got[0], want[0], 1e-14);
        EXPECT_NEAR(got[1], want[1], 1e-14);
        double w2[2];
        const double Q0[2] = {P0[2], 0}, U0[2] = {T0[2], 0}, Q1[2] = {P1[2], 0}, U1[2] = {T1[2], 0};
        hermite_bezier(Q0, U0, Q1, U1, t, w2);
        EXPECT_NEAR(got[2], w2[0], 1e-14);
    }
    const double v[5] = {0.3, -2, 7, 7, 1};
    double mn = 0, mx = 0;
    kv_min_max(5, v, &mn, &mx);
    EXPECT_EQ(mn, -2);
    EXPECT_EQ(mx, 7);
    kv_min_max(1, v, &mn, &mx);
    EXPECT_EQ(mn, 0.3);
    EXPECT_EQ(mx, 0.3);
}

const double kMid[2] = {0.5, 0.5};

// Parameters in u of A's sub-patch [1, 2] x [0, 2], given below as u - 1
// (expected parameters likewise).
TEST(SsiSplitValue, GapsSmallSpansAndTheBoundaryPointRule)
{
    struct Pt {
        int kind;      // 0 trace point, 1 touching contact, 2 boundary point,
                       // 3 separated contact, 4 contact outside B, 5 boundary point outside A
        double u, v;  // on A
    };
    struct Case {
        const char* what;
        std::vector<Pt> pts;
        double quality, param;
    } cases[] = {
        {"nothing: the middle", {}, 0, 0.5},
        {"widest weighted gap",
         {{0, 0.1, 0.4}, {0, 0.2, 1.0}, {0, 0.7, 0.6}},
         0.5 / 1.6 + 1.0 / 3, 0.501 * 0.7 + 0.499 * 0.2},
        {"equal weights: the first gap",
         {{0, 0.2, 0.5}, {0, 0.5, 0.5}, {0, 0.8, 0.5}},
         0.3 + 1.0 / 3, 0.501 * 0.5 + 0.499 * 0.2},
        {"repeated values: the gap after the last copy",
         {{0, 0.2, 0.5}, {0, 0.2, 0.7}, {0, 0.6, 0.5}},
         0.4 / 1.2 + 1.0 / 3, 0.501 * 0.6 + 0.499 * 0.2},
        {"a middle gap outweighs a wider one at the end",
         {{0, 0.05, 0.5}, {0, 0.1, 0.5}, {0, 0.2, 0.5}, {0, 0.25, 0.5}, {0, 0.5, 0.5}},
         0.1 + 2.0 / 5, 0.501 * 0.2 + 0.499 * 0.1},
        {"contacts and boundary points count",
         {{0, 0.1, 0.5}, {1, 0.4, 0.5}, {2, 0.45, 0.5}},
         0.3 + 1.0 / 3, 0.501 * 0.4 + 0.499 * 0.1},
        {"separated contacts and points outside are not weighed",
         {{0, 0.1, 0.5}, {0, 0.3, 0.5}, {3, 0.8, 0.5}, {4, 0.9, 0.5}, {5, 0.95, 0.5}},
         0.2 + 1.0 / 2, 0.501 * 0.3 + 0.499 * 0.1},
        {"within 0.0001 of the extent: the larger free end, upper",
         {{0, 0.30000, 0.5}, {0, 0.30004, 0.5}, {0, 0.30008, 0.5}},
         0, 0.5 * (1 + 0.30008)},
        {"within 0.0001 of the extent: the larger free end, lower",
         {{0, 0.70000, 0.5}, {0, 0.70009, 0.5}},
         0, 0.5 * 0.7},
        {"no gap above 0.001 of the extent",
         {{0, 0.5, 0.5}, {0, 0.5005, 0.5}, {0, 0.501, 0.5}},
         0, 0.501 * 0.501 + 0.499 * 0.5},
        {"boundary point below both trace points",
         {{0, 0.5, 0.5}, {0, 0.8, 0.5}, {2, 0.2, 0.5}},
         0.3, 0.35},
        {"boundary point above both trace points",
         {{0, 0.5, 0.5}, {0, 0.2, 0.5}, {2, 0.9, 0.5}},
         0.4, 0.7},
        {"boundary point between: the gap rule",
         {{0, 0.1, 0.5}, {0, 0.9, 0.5}, {2, 0.3, 0.5}},
         0.6 + 1.0 / 3, 0.501 * 0.9 + 0.499 * 0.3},
        {"repeated values inside: the gap after the last copy",
         {{0, 0.1, 0.5}, {0, 0.4, 0.5}, {1, 0.4, 0.5}, {0, 0.8, 0.5}},
         0.4 + 1.0 / 4, 0.501 * 0.8 + 0.499 * 0.4},
        {"a contact on the box's side counts",
         {{0, 0.1, 0.5}, {1, 1.0, 0.5}},
         0.9 + 1.0 / 2, 0.501 * 1.0 + 0.499 * 0.1},
        {"a parameter that is not a number ends the walk",
         {{0, 0.1, 0.5}, {0, NAN, 0.5}, {0, 0.5, 0.5}},
         0.4 + 1.0 / 3, 0.501 * 0.5 + 0.499 * 0.1},
        {"boundary point within 0.01 of the extent: the gap rule",
         {{0, 0.5, 0.5}, {0, 0.8, 0.5}, {2, 0.495, 0.5}},
         0.3 + 1.0 / 3, 0.501 * 0.8 + 0.499 * 0.5},
    };
    for (const Case& c : cases) {
        Fix f(quad_patch({1, 2, 0, 2}), quad_patch({0, 1, 0, 1}));
        for (const Pt& p : c.pts) {
            const double a[2] = {p.u + 1, p.v}, out[2] = {1.5, 0.5}, away[2] = {-1, 0.5};
            if (p.kind == 0) f.tpt(a, kMid, -1);
            if (p.kind == 1) f.cnpt(a, kMid, 0);
            if (p.kind == 2) f.bpt(a, kMid);
            if (p.kind == 3) f.cnpt(a, kMid, 0.01);
            if (p.kind == 4) f.cnpt(a, out, 0);
            if (p.kind == 5) f.bpt(away, kMid);
        }
        double q = -1, t = -1;
        kv_ssi_split_value(0, &f.A, &f.B, f.ring, &f.pair, 0, &q, &t);
        EXPECT_NEAR(q, c.quality, 1e-12) << c.what;
        EXPECT_NEAR(t, c.param + 1, 1e-12) << c.what;
    }
}

// One surface's proposal with nothing, one or two trace points.
TEST(SsiSplitOnSrf, AspectOnePointAndTwoPoints)
{
    // Nothing: the longer side in half.
    {
        Fix f(quad_patch({0, 1, 0, 2}), quad_patch({0, 3, 0, 1}));
        const int counts[3] = {0, 0, 0};
        int dir = -1;
        double ratio = -1, t = -1;
        kv_ssi_split_on_srf(0, &f.A, &f.B, nullptr, &f.pair, counts, &dir, &ratio, &t);
        EXPECT_EQ(dir, 1);
        EXPECT_DOUBLE_EQ(ratio, 2);
        EXPECT_DOUBLE_EQ(t, 1);
        kv_ssi_split_on_srf(1, &f.A, &f.B, nullptr, &f.pair, counts, &dir, &ratio, &t);
        EXPECT_EQ(dir, 0);
        EXPECT_DOUBLE_EQ(ratio, 3);
        EXPECT_DOUBLE_EQ(t, 1.5);
    }
    // One point on A's [0, 1] x [0, 2] at (0.4, 0.5): halfway towards the
    // side the curve heads for (an exit's curve comes from the other way).
    struct One {
        int type;
        double du, dv;
        int dir;
        double t, ratio;
    } ones[] = {
        {-1, 0.6, 0.8, 1, 1.25, 1 + 1.5 / 2},  // runs in +v: halfway to vmax
        {-1, 0.6, -0.8, 1, 0.25, 1 + 0.5 / 2},
        {1, 0.6, 0.8, 1, 0.25, 1 + 0.5 / 2},   // an exit: back towards vmin
        {-1, -0.8, 0.6, 0, 0.2, 1 + 0.4},
        {1, -0.8, 0.6, 0, 0.7, 1 + 0.6},
        {-1, 0.0, 0.0, 1, 0.25, 1 + 0.5 / 2},  // no direction: v, towards vmin
    };
    for (const One& o : ones) {
        Fix f(quad_patch({0, 1, 0, 2}), quad_patch({0, 1, 0, 1}));
        const double a[2] = {0.4, 0.5}, duv[2] = {o.du, o.dv};
        f.tpt(a, kMid, o.type, duv);
        const int counts[3] = {1, 0, 0};
        int dir = -1;
        double ratio = -1, t = -1;
        kv_ssi_split_on_srf(0, &f.A, &f.B, f.ring, &f.pair, counts, &dir, &ratio, &t);
        EXPECT_EQ(dir, o.dir) << o.type << " " << o.du << " " << o.dv;
        EXPECT_DOUBLE_EQ(t, o.t);
        EXPECT_DOUBLE_EQ(ratio, o.ratio);
    }
}

// Two trace points L (the entry) and K on A's [0, 1] x [0, 1]: the split
// across the chord's dominant direction through the Hermite curve with end
// tangents |K - L| duv.  Tangents are given by their components along and
// across the chord.
TEST(SsiSplitOnSrf, TwoPointsThroughTheHermiteCurve)
{
    const double L[2] = {0.3, 0.2}, K[2] = {0.45, 0.8};
    const double D = std::hypot(K[0] - L[0], K[1] - L[1]);
    const double c[2] = {(K[0] - L[0]) / D, (K[1] - L[1]) / D}, n[2] = {-c[1], c[0]};
    auto dir_of = [&](double along, double across, double* out) {
        const double x = along * c[0] + across * n[0], y = along * c[1] + across * n[1];
        const double l = std::hypot(x, y);
        out[0] = x / l, out[1] = y / l;
    };
    const double s91 = std::sqrt(0.91);
    struct Case {
        const char* what;
        double aP, nP, aQ, nQ;
        bool exit_first;  // the ring starts with the exit K
        double t;         // the curve's parameter of the split point; < 0: a chord point at -t
        double ratio;     // < 0: the deviation of the curve at 0.5 over D
    } cases[] = {
        {"an S crossing its chord at t = 0.5: 0.499 of the curve", 1, 0.5, 1, 0.5, false, 0.499, 0.5},
        {"the same with the exit first in the ring", 1, 0.5, 1, 0.5, true, 0.499, 0.5},
        {"an S crossing at t = 1/3", s91, 0.3, 0.8, 0.6, false, 1.0 / 3, 1.0 / 3},
        {"a symmetric bulge: its top", 1, 0.4, 1, -0.4, false, 0.499, -1},
        {"P's tangent runs back: a quarter along the chord", -1, 0.3, 1, -0.3, false, -0.25, 1},
        {"Q's tangent runs back: three quarters", 1, 0.3, -1, -0.3, false, -0.75, 1},
        {"both run back: the middle", -1, 0.3, -1, -0.3, false, -0.5, 1},
        {"a straight chord: 0.499 along it", 1, 0, 1, 0, false, 0.499, 0},
    };
    for (const Case& k : cases) {
        Fix f(quad_patch({0, 1, 0, 1}), quad_patch({0, 1, 0, 1}));
        double dP[2], dQ[2];
        dir_of(k.aP, k.nP, dP);
        dir_of(k.aQ, k.nQ, dQ);
        if (k.exit_first) f.tpt(K, kMid, 1, dQ);
        f.tpt(L, kMid, -1, dP);
        if (!k.exit_first) f.tpt(K, kMid, 1, dQ);
        const int counts[3] = {2, 0, 0};
        int dir = -1;
        double ratio = -1, t = -1;
        kv_ssi_split_on_srf(0, &f.A, &f.B, f.ring, &f.pair, counts, &dir, &ratio, &t);
        const double T0[2] = {D * dP[0], D * dP[1]}, T1[2] = {D * dQ[0], D * dQ[1]};
        double S[2], H[2];
        if (k.t >= 0)
            hermite_bezier(L, T0, K, T1, k.t, S);
        else
            for (int j = 0; j < 2; ++j) S[j] = L[j] - k.t * (K[j] - L[j]);
        hermite_bezier(L, T0, K, T1, 0.5, H);
        const double top = std::fabs(n[0] * (H[0] - L[0]) + n[1] * (H[1] - L[1])) / D;
        EXPECT_EQ(dir, 1) << k.what;
        EXPECT_NEAR(t, S[1], 1e-12) << k.what;
        EXPECT_NEAR(ratio, k.ratio < 0 ? top : k.ratio, 1e-12) << k.what;
    }
}

// Two trace points too close, a split point outside the box, a chord along u;
// A's sub-patch is [1, 2] x [1, 2].
TEST(SsiSplitOnSrf, TwoPointsFallbacksAndTheUDirection)
{
    struct Case {
        const char* what;
        double L[2], K[2], dP[2], dQ[2];
        int dir;
        double t;   // < 0: the Hermite curve at -t in direction dir
        double ratio;
    } cases[] = {
        {"closer than the parametric tolerance: u through them",
         {1.5, 1.5}, {1.5 + 3e-11, 1.5 + 4e-11}, {0, 1}, {0, 1}, 0, 0.499 * (1.5 + 3e-11) + 0.501 * 1.5, 0},
        {"a quarter of a chord from L is within the tolerance: u at the middle",
         {1.5, 1.5}, {1.5, 1.5 + 2e-10}, {0, -1}, {0, 1}, 0, 1.5, 0},
        {"a quarter of a chord from K is within the tolerance: u at the middle",
         {1.5, 1.5}, {1.5, 1.5 + 2e-10}, {0, 1}, {0, -1}, 0, 1.5, 0},
        // the bulge's top lies beyond u = 1
        {"the curve leaves the box: 0.501 L + 0.499 K",
         {1.02, 1.2}, {1.02, 1.8}, {-0.6, 0.8}, {0.6, 0.8}, 1, 0.501 * 1.2 + 0.499 * 1.8, 0.15},
        {"a chord along u crossed at its middle",
         {1.2, 1.4}, {1.8, 1.5}, {1, 0}, {1, 0}, 0, -0.499, 0.5},
    };
    for (const Case& k : cases) {
        Fix f(quad_patch({1, 2, 1, 2}), quad_patch({0, 1, 0, 1}));
        f.tpt(k.L, kMid, -1, k.dP);
        f.tpt(k.K, kMid, 1, k.dQ);
        const int counts[3] = {2, 0, 0};
        int dir = -1;
        double ratio = -1, t = -1, want = k.t;
        kv_ssi_split_on_srf(0, &f.A, &f.B, f.ring, &f.pair, counts, &dir, &ratio, &t);
        if (k.t < 0) {
            const double D = std::hypot(k.K[0] - k.L[0], k.K[1] - k.L[1]);
            const double T0[2] = {D * k.dP[0], D * k.dP[1]}, T1[2] = {D * k.dQ[0], D * k.dQ[1]};
            double S[2];
            hermite_bezier(k.L, T0, k.K, T1, -k.t, S);
            want = S[k.dir];
        }
        EXPECT_EQ(dir, k.dir) << k.what;
        EXPECT_NEAR(t, want, 1e-15) << k.what;
        EXPECT_NEAR(ratio, k.ratio, 1e-12) << k.what;
    }
}

// u or v by the split recorded on the sub-patch: A's points give u the
// quality qu = 0.4 / 1.x + 1/3 and v, by the spread chosen, a larger
// quality, a smaller one or 0.
TEST(SsiSplitOnSrf, DirectionByTheRecordedSplit)
{
    struct Case {
        int splits, last_dir;
        double vs[3];  // v of the three points on A's [0, 1] x [0, 1]
        int dir;
    } cases[] = {
        {0, -1, {0.1, 0.5, 0.9}, 1},        // qv > qu
        {0, -1, {0.4, 0.45, 0.5}, 0},       // qu > qv
        {1, 1, {0.1, 0.5, 0.9}, 0},         // after v: u above 0.001
        {1, 1, {0.5, 0.5, 0.5}, 0},
        {1, 0, {0.1, 0.5, 0.9}, 1},         // after u: v above 0.001
        {1, 0, {0.5, 0.5, 0.5}, 0},         // after u: v has nothing
        {0, -1, {0.1, 0.5, 0.6}, 1},        // equal qualities: v
    };
    for (const Case& k : cases) {
        Fix f(quad_patch({0, 1, 0, 1}), quad_patch({0, 1, 0, 1}));
        f.A.splits = k.splits, f.A.last_dir = k.last_dir;
        const double us[3] = {0.1, 0.5, 0.6};
        for (int i = 0; i < 3; ++i) {
            const double a[2] = {us[i], k.vs[i]};
            f.tpt(a, kMid, i == 0 ? -1 : 1);
        }
        const int counts[3] = {3, 0, 0};
        int dir = -1;
        double ratio = -1, t = -1, q = -1, p = -1;
        kv_ssi_split_on_srf(0, &f.A, &f.B, f.ring, &f.pair, counts, &dir, &ratio, &t);
        EXPECT_EQ(dir, k.dir) << k.splits << " " << k.last_dir << " " << k.vs[0] << " " << k.vs[1];
        kv_ssi_split_value(0, &f.A, &f.B, f.ring, &f.pair, dir, &q, &p);
        EXPECT_EQ(ratio, q);
        EXPECT_EQ(t, p);
    }
}

// A pair that holds nothing: a common point of the two patches tells where
// to split unless both surfaces are analytic, when the aspect rule does.
// A: z = 0 over x in [-1, 1], y in [-2, 2] on [0, 2] x [0, 4] (a plane or
// a general flat patch); B: the plane y = 1 on [0, 6] x [0, 2], meeting A
// along a line in u.
TEST(SsiChooseSplit, NothingInThePair)
{
    for (bool general : {false, true}) {
        KV_SURFACE* a = general ? quad_patch({0, 2, 0, 4}, 0, 0, 0, -1, 1, -2, 2)
                                : plane3({-1, -2, 0}, {1, -2, 0}, {-1, 2, 0});
        Fix f(a, plane3({-3, 1, -1}, {3, 1, -1}, {-3, 1, 1}));
        ASSERT_EQ(kv_srf_form(f.A.srf), general ? 0 : 1);
        int s = -1, dir = -1;
        double t = -1;
        EXPECT_EQ(f.choose(&s, &dir, &t), 1);
        if (general) {
            // the intersection runs along u: A split in u through the
            // point, which by symmetry in x stays at x = 0
            EXPECT_EQ(s, 0);
            EXPECT_EQ(dir, 0);
            EXPECT_NEAR(t, 1, 1e-9);
        } else {
            // A: v at 2 with ratio 2; B: u at 3 with ratio 3
            EXPECT_EQ(s, 1);
            EXPECT_EQ(dir, 0);
            EXPECT_DOUBLE_EQ(t, 3);
        }
    }
    // A flat patch z = 0 and a bowl z = -1.1 + 0.5 (x^2 + y^2) below it
    // (both over [-1, 1]^2 on [0, 1]^2): a stationary distance between the
    // centres; A is split in u there.
    Fix f(quad_patch({0, 1, 0, 1}), quad_patch({0, 1, 0, 1}, -1.1, 0.5, 0.5));
    int s = -1, dir = -1;
    double t = -1;
    EXPECT_EQ(f.choose(&s, &dir, &t), 1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(dir, 0);
    EXPECT_NEAR(t, 0.5, 1e-9);
}

// Separated common normals between a flat patch (or a plane) and the bowl
// below it, whose relative curvature encloses a loop.
TEST(SsiChooseSplit, ThroughSeparatedCommonNormals)
{
    struct Case {
        const char* what;
        bool planeA, planeB;
        double pa[2], pb[2];
        int answer, s, dir;
        double t;
    } cases[] = {
        {"B's lines are the most central", false, false, {0.3, 0.6}, {0.5, 0.5}, 2, 1, 0, 0.5},
        {"at a corner of A's patch: refused for both", false, false, {0, 0}, {0.5, 0.5}, 1, 0, 0, 0.5},
        {"at a corner of B's patch: A's lines", false, false, {0.3, 0.6}, {1, 1}, 2, 0, 1, 0.6},
        {"scores up to 0.001 are not used", false, false, {0.0004, 0.9996}, {0.0004, 0.0002}, 1, 0, 0, 0.5},
        {"a plane is not split against a curved surface", true, false, {0.6, 1.2}, {0.3, 0.5}, 2, 1, 1, 0.5},
        {"the curved surface as A", false, true, {0.3, 0.5}, {0.6, 1.2}, 2, 0, 1, 0.5},
        {"at a corner of the plane A's patch: refused", true, false, {0, 0}, {0.5, 0.5}, 1, 0, 0, 1.0},
    };
    for (const Case& k : cases) {
        auto plane = [] { return plane3({-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}); };
        auto bowl = [] { return quad_patch({0, 1, 0, 1}, -1.1, 0.5, 0.5); };
        Fix f(k.planeA ? plane() : k.planeB ? bowl() : quad_patch({0, 1, 0, 1}), k.planeB ? plane() : bowl());
        f.cnpt(k.pa, k.pb, 1.1);
        int s = -1, dir = -1;
        double t = -1;
        EXPECT_EQ(f.choose(&s, &dir, &t), k.answer) << k.what;
        EXPECT_EQ(s, k.s) << k.what;
        EXPECT_EQ(dir, k.dir) << k.what;
        EXPECT_NEAR(t, k.t, 1e-9) << k.what;
    }
}

// The proposals of both surfaces: the larger ratio wins (B on ties); a
// curved surface against a plane wins with any positive ratio.  A's points
// and B's points give the ratios 0.4 + 1/3 (wide) and 0.2 + 1/3 (narrow),
// in u at 0.3004 and 0.4002; "none" puts all points within 1e-5.
TEST(SsiChooseSplit, PlaneRuleAndNoSplit)
{
    const double wide[3] = {0.1, 0.5, 0.9}, narrow[3] = {0.3, 0.5, 0.6}, none[3] = {0.5, 0.50001, 0.5};
    struct Case {
        const char* what;
        bool planeA, planeB;
        const double *ua, *ub;
        int answer, s;
        double t;
    } cases[] = {
        {"A's ratio larger", false, false, wide, narrow, 1, 0, 0.3004},
        {"B's ratio larger", false, false, narrow, wide, 1, 1, 0.3004},
        {"equal ratios: B", false, false, wide, wide, 1, 1, 0.3004},
        {"A a plane: B wins", true, false, wide, narrow, 1, 1, 0.4002},
        {"B a plane: A wins", false, true, narrow, wide, 1, 0, 0.4002},
        {"two planes: the ratios decide", true, true, wide, narrow, 1, 0, 0.3004},
        {"a curved surface with ratio 0 stays 0", true, false, wide, none, 1, 0, 0.3004},
        {"both ratios 0: no split", false, false, none, none, 0, 0, 0},
    };
    for (const Case& k : cases) {
        auto make = [](bool plane) {
            return plane ? plane3({-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}) : quad_patch({0, 1, 0, 1});
        };
        Fix f(make(k.planeA), make(k.planeB));
        for (int i = 0; i < 3; ++i) {
            const double a[2] = {k.ua[i], 0.5}, b[2] = {k.ub[i], 0.5};
            f.tpt(a, b, i == 0 ? -1 : 1);
        }
        int s = -1, dir = -1;
        double t = -1;
        EXPECT_EQ(f.choose(&s, &dir, &t), k.answer) << k.what;
        if (k.answer) {
            EXPECT_EQ(s, k.s) << k.what;
            EXPECT_EQ(dir, 0) << k.what;
            EXPECT_NEAR(t, k.t, 1e-12) << k.what;
        }
    }
}

// Seeded random pairs of two to six points in sub-patches of random size
// and place: trace points, touching contacts and boundary points.  The
// trace points are taken in ring order as entry and exit pairs whose
// directions on each surface lie within 81 degrees of the chord from the
// entry to the exit (as along a curve running from one to the other); a
// point left over runs anywhere.  Every chosen line keeps its clearance
// from every point (the larger of 0.0001 of the extent and ten parametric
// tolerances), and when the points on the chosen surface lie apart by more
// than the small-span rule in the chosen direction, both halves hold fewer
// points than the whole.
TEST(SsiChooseSplit, RandomPairsKeepClearAndSeparate)
{
    std::mt19937 gen(8516);
    std::uniform_real_distribution<double> U(0, 1);
    int separated = 0, twos = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        Box boxes[2];
        for (Box& b : boxes) {
            b.u0 = 2 * U(gen) - 1, b.u1 = b.u0 + 0.1 + 2 * U(gen);
            b.v0 = 2 * U(gen) - 1, b.v1 = b.v0 + 0.1 + 2 * U(gen);
        }
        Fix f(quad_patch(boxes[0]), quad_patch(boxes[1]));
        const int m = 2 + static_cast<int>(U(gen) * 5);
        // (u, v) on A, then on B, of every point, and its kind
        std::vector<std::array<double, 4>> pts(m);
        std::vector<int> kind(m), trace;
        for (int i = 0; i < m; ++i) {
            for (int s = 0; s < 2; ++s) {
                const Box& b = boxes[s];
                pts[i][2 * s] = b.u0 + U(gen) * (b.u1 - b.u0);
                pts[i][2 * s + 1] = b.v0 + U(gen) * (b.v1 - b.v0);
            }
            const double x = U(gen);
            kind[i] = x < 0.7 ? 0 : x < 0.85 ? 1 : 2;
            if (kind[i] == 0) trace.push_back(i);
        }
        twos += m == 2 && trace.size() == 2;
        for (size_t j = 0; j < trace.size(); ++j) {
            const int i = trace[j];
            const bool paired = j + 1 < trace.size() || j % 2 == 1;
            const int e = trace[j - j % 2], x = paired ? trace[j - j % 2 + 1] : e;
            double duv[2][2];
            for (int s = 0; s < 2; ++s) {
                double ang = 2 * M_PI * U(gen);
                if (paired)
                    ang = std::atan2(pts[x][2 * s + 1] - pts[e][2 * s + 1], pts[x][2 * s] - pts[e][2 * s]) +
                          0.9 * M_PI * (U(gen) - 0.5);
                duv[s][0] = std::cos(ang), duv[s][1] = std::sin(ang);
            }
            const int type = !paired ? (U(gen) < 0.5 ? -1 : 1) : i == e ? -1 : 1;
            f.tpt(&pts[i][0], &pts[i][2], type, duv[0], duv[1]);
        }
        for (int i = 0; i < m; ++i) {
            if (kind[i] == 1) f.cnpt(&pts[i][0], &pts[i][2], 0);
            if (kind[i] == 2) f.bpt(&pts[i][0], &pts[i][2]);
        }
        int s = -1, dir = -1;
        double t = -1;
        ASSERT_EQ(f.choose(&s, &dir, &t), 1) << trial;
        const Box& b = boxes[s];
        const double lo = dir == 0 ? b.u0 : b.v0, hi = dir == 0 ? b.u1 : b.v1;
        const double ext = hi - lo, clear = std::max(1e-4 * ext, 10 * kv_tol_rel);
        int below = 0, above = 0;
        double first = 1e300, last = -1e300;
        for (const auto& p : pts) {
            const double x = p[2 * s + dir];
            EXPECT_GT(std::fabs(x - t), clear) << "trial " << trial << " point " << x;
            below += x < t, above += x > t;
            first = std::min(first, x), last = std::max(last, x);
        }
        EXPECT_GT(t, lo) << trial;
        EXPECT_LT(t, hi) << trial;
        const double span = last - first;
        if (span >= 1e-4 * ext && span >= 10 * kv_tol_dist && span >= 100 * kv_tol_rel) {
            ++separated;
            EXPECT_LT(below, m) << "trial " << trial;
            EXPECT_LT(above, m) << "trial " << trial;
        }
    }
    EXPECT_GT(separated, 1900);
    EXPECT_GT(twos, 100);
}

}  // namespace

}  // namespace ssi_split_choice_test

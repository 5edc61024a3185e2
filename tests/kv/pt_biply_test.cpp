// Point on a polynomial patch: points offset along the normal of the
// fixtures' tensor-product sums, whose foot and signed distance are known
// by construction.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/curve/kv_pt_biply.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace pt_biply_test {

using namespace kvtest;

namespace {

// The pair u, v is not a point under test; it selects the knot span that PATCH turns into a
// record.
struct FIXTURE {
    const char* name;
    SrfData data;
    double u, v;  // inside the span used
};

std::vector<FIXTURE> fixtures()
{
    const double c[3] = {0.5, -1, 2};
    return {{"bicubic", wavy_data(0), 0.3, 0.4},
            {"rational bicubic", wavy_data(1), 0.3, 0.4},
            {"homogeneous bicubic", wavy_data(-1), 0.3, 0.4},
            {"sphere", sphere_data(1.5, c), 2.5, 1.5},
            {"cylinder", cylinder_data(2, 3), 0.5, 0.5}};
}

// One bicubic span over [0, 1] x [0, 1] whose control points all satisfy z = 0.5 x - 0.25 y,
// though x and y are unevenly spaced. For i = 1, j = 2 the point is (1.8, 2.1, 0.375). The surface
// is therefore flat while its parametrization is not linear.
SrfData plane_data()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.ku = d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i)
            d.pts.insert(d.pts.end(), {i + 0.2 * j * j, j + 0.1 * i * i, 0.5 * (i + 0.2 * j * j) - 0.25 * (j + 0.1 * i * i)});
    return d;
}

std::vector<double> pt(const SrfData& d, double u, double v)
{
    return srf_sum(d, u, v, 1, 1, 0, 0);
}

// Unit normal by central differences of the sum.
void unit_normal(const SrfData& d, double u, double v, double* N)
{
    // The differences are left undivided by 2h, since the result is normalized and only the
    // directions count.
    const double h = 1e-6;
    double Su[3], Sv[3];
    const std::vector<double> a = pt(d, u + h, v), b = pt(d, u - h, v);
    const std::vector<double> c = pt(d, u, v + h), e = pt(d, u, v - h);
    for (int i = 0; i < 3; ++i) {
        Su[i] = a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)];
        Sv[i] = c[static_cast<size_t>(i)] - e[static_cast<size_t>(i)];
    }
    // The order Su x Sv fixes which side of the patch counts as positive, and the signed distances
    // expected by the tests rely on it.
    kv_v_cross(Su, Sv, N);
    const double n = std::sqrt(kv_v_dot(N, N, 3));
    for (int i = 0; i < 3; ++i) N[i] /= n;
}

// Owns a surface and the record built from one of its spans. The span has to be located on the
// surface before the record is made, because the record is built from the surface's current span.
struct PATCH {
    KV_SURFACE* srf = nullptr;
    KV_BISP* rec = nullptr;
    double r[4];  // the span's rectangle
    PATCH(const SrfData& d, double u, double v)
    {
        srf = make_srf(d);
        kv_srf_find_span(u, v, srf);
        int err = 0;
        kv_bisp_from_span(srf, &rec, &err);
        // The first and last nodes of the extracted patch give the span's limits in the surface's
        // own parameters, so the tests can place points by fractions of the rectangle.
        r[0] = *rec->bez->node0->u;
        r[1] = *rec->bez->noden->u;
        r[2] = *rec->bez->node0->v;
        r[3] = *rec->bez->noden->v;
    }
    ~PATCH()
    {
        // The record is released before the surface it was built from.
        kv_bisp_free(&rec);
        kv_delete(reinterpret_cast<KV_OB**>(&srf));
    }
};

// Counts a node and everything below it. A null pointer gives 0, so a missing tree counts 0 and an
// unsplit root counts 1.
int count_nodes(const KV_BISP_NODE* n)
{
    if (!n) return 0;
    int c = 1;
    for (const KV_BISP_NODE* k : n->child) c += count_nodes(k);
    return c;
}

TEST(PtOnBip, OffsetsAlongTheNormalGiveFootAndSignedDistance)
{
    std::mt19937 rng(11);
    // Staying 5% away from each side keeps the foot in the interior, where no side record is
    // needed.
    std::uniform_real_distribution<double> f(0.05, 0.95);
    const double tol = 1e-3;
    for (const FIXTURE& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        PATCH p(fx.data, fx.u, fx.v);
        ASSERT_TRUE(p.rec && p.rec->bez);
        for (int k = 0; k < 30; ++k) {
            const double u = p.r[0] + f(rng) * (p.r[1] - p.r[0]);
            const double v = p.r[2] + f(rng) * (p.r[3] - p.r[2]);
            double N[3];
            unit_normal(fx.data, u, v, N);
            const std::vector<double> S = pt(fx.data, u, v);
            // With tol = 0.001 the offsets 0, 0.0004 and -0.0009 must be found, while 0.003 and
            // -0.003 must be refused. Both signs occur, so the sign of the distance is tested too.
            for (double d : {0.0, 0.4 * tol, -0.9 * tol, 3 * tol, -3 * tol}) {
                SCOPED_TRACE(testing::Message() << u << " " << v << " d " << d);
                double P[3];
                for (int i = 0; i < 3; ++i) P[i] = S[static_cast<size_t>(i)] + d * N[i];
                KV_PT_PATCH out{};
                // Starts at a nonzero value, so the check for 0 also proves that the call stores a
                // status.
                int err = -1;
                const int r = kv_pt_on_bip(P, p.rec, tol, &out, &err);
                EXPECT_EQ(err, 0);
                const bool near = std::fabs(d) <= tol;
                EXPECT_EQ(r, near ? 1 : 0);
                EXPECT_EQ(out.on, r);
                EXPECT_EQ(out.uside + out.vside, 0);
                // For a refused point the foot, the parameters and the distance are not compared.
                if (!r) continue;
                EXPECT_NEAR(out.uv[0], u, 1e-7);
                EXPECT_NEAR(out.uv[1], v, 1e-7);
                EXPECT_NEAR(out.dist, d, 1e-9);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.foot[i], S[static_cast<size_t>(i)], 1e-9);
            }
        }
    }
}

// The point lies 100 units off in x, so the search can refuse it before it builds a tree; a null
// tree afterwards shows that no node was made.
TEST(PtOnBip, FarFromTheBoxLeavesTheTreeAlone)
{
    PATCH p(wavy_data(0), 0.3, 0.4);
    const std::vector<double> S = pt(wavy_data(0), 0.3, 0.4);
    const double P[3] = {S[0] + 100, S[1], S[2]};
    KV_PT_PATCH out{};
    int err = 0;
    EXPECT_EQ(kv_pt_on_bip(P, p.rec, 1e-3, &out, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p.rec->tree, nullptr);
}

TEST(PtOnBip, PlanarPatchNeedsNoSplit)
{
    const SrfData d = plane_data();
    PATCH p(d, 0.5, 0.5);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> f(0.02, 0.98);
    for (int k = 0; k < 20; ++k) {
        const double u = f(rng), v = f(rng);
        const std::vector<double> S = pt(d, u, v);
        KV_PT_PATCH out{};
        int err = 0;
        ASSERT_EQ(kv_pt_on_bip(S.data(), p.rec, 1e-6, &out, &err), 1);
        EXPECT_NEAR(out.uv[0], u, 1e-9);
        EXPECT_NEAR(out.uv[1], v, 1e-9);
    }
    ASSERT_TRUE(p.rec->tree);
    // All twenty searches leave a lone root, so a flat patch is solved without subdivision in
    // spite of its uneven parametrization.
    EXPECT_EQ(count_nodes(p.rec->tree), 1);
}

TEST(PtOnBip, SplitsAreCachedForTheNextSearch)
{
    const SrfData d = sphere_data(1, std::vector<double>{0, 0, 0}.data());
    PATCH p(d, 2.5, 1.5);
    const std::vector<double> S = pt(d, 2.7, 1.3);
    KV_PT_PATCH out{};
    int err = 0;
    ASSERT_EQ(kv_pt_on_bip(S.data(), p.rec, 1e-6, &out, &err), 1);
    const int n = count_nodes(p.rec->tree);
    // Without a split there would be no children to compare, and the checks below would prove
    // nothing.
    ASSERT_GT(n, 1);
    const KV_BISP_NODE* c0 = p.rec->tree->child[0];
    for (const KV_BISP_NODE* c : p.rec->tree->child) EXPECT_EQ(c->hold, 0);
    ASSERT_EQ(kv_pt_on_bip(S.data(), p.rec, 1e-6, &out, &err), 1);
    EXPECT_EQ(count_nodes(p.rec->tree), n);
    // An equal node count alone would also fit a tree thrown away and rebuilt; the same child
    // address rules that out.
    EXPECT_EQ(p.rec->tree->child[0], c0);
    EXPECT_EQ(p.rec->tree->hold, p.rec->keep);
}

// A foot on the patch's boundary is missed by the interior search and found
// from a side record.
TEST(PtOnBip, BoundaryFootNeedsTheSideRecord)
{
    const double tol = 1e-3;
    for (const FIXTURE& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        PATCH p(fx.data, fx.u, fx.v);
        struct SIDE {
            int index;     // bottom, right, top, left
            bool fixed_u;  // the side is u = const
        };
        for (SIDE s : {SIDE{0, false}, SIDE{1, true}, SIDE{2, false}, SIDE{3, true}}) {
            SCOPED_TRACE(s.index);
            const double along = 0.37;
            double u, v;
            if (s.fixed_u) {
                u = s.index == 1 ? p.r[1] : p.r[0];
                v = p.r[2] + along * (p.r[3] - p.r[2]);
            } else {
                u = p.r[0] + along * (p.r[1] - p.r[0]);
                v = s.index == 0 ? p.r[2] : p.r[3];
            }
            // Pushed off the patch across the side, within the tolerance.
            const double h = 1e-5;
            // The sign is -1 on the sides at the lower parameter limit and 1 at the upper one, so
            // subtracting sgn * h steps into the patch on all four. On the left side, for example,
            // u - (-1) * h = r[0] + h.
            const double sgn = s.index == 0 || s.index == 3 ? -1 : 1;
            const std::vector<double> S = pt(fx.data, u, v);
            // A pole side has no parameter to find.
            const std::vector<double> Q = s.fixed_u ? pt(fx.data, u, p.r[2] + 0.6 * (p.r[3] - p.r[2]))
                                                    : pt(fx.data, p.r[0] + 0.6 * (p.r[1] - p.r[0]), v);
            // Two points at fractions 0.37 and 0.6 of the side coincide when the side has
            // collapsed to a pole, and the side is then skipped.
            if (std::fabs(Q[0] - S[0]) + std::fabs(Q[1] - S[1]) + std::fabs(Q[2] - S[2]) < 1e-9) continue;
            const std::vector<double> T = s.fixed_u ? pt(fx.data, u - sgn * h, v)
                                                    : pt(fx.data, u, v - sgn * h);
            double P[3], w[3];
            for (int i = 0; i < 3; ++i) w[i] = S[static_cast<size_t>(i)] - T[static_cast<size_t>(i)];
            const double n = std::sqrt(kv_v_dot(w, w, 3));
            // w runs from the inner point T to the side point S, so P ends up 0.0003 outside the
            // patch: within the tolerance, but with its nearest patch point on the side.
            for (int i = 0; i < 3; ++i) P[i] = S[static_cast<size_t>(i)] + 0.3 * tol * w[i] / n;
            KV_PT_PATCH out{};
            int err = 0;
            EXPECT_EQ(kv_pt_on_bip(P, p.rec, tol, &out, &err), 0);
            EXPECT_EQ(err, 0);

            KV_PTCRV side{};
            side.in_flag = 1;
            // The recorded parameter is off by 1% of the side's length, so merely handing it back
            // would fail the 1e-6 checks on uv; the search has to improve it.
            side.in_t = (s.fixed_u ? v : u) + 0.01 * (s.fixed_u ? p.r[3] - p.r[2] : p.r[1] - p.r[0]);
            // The slots follow the argument order bottom, right, top, left, which is also the
            // numbering of SIDE::index.
            const KV_PTCRV* rs[4] = {nullptr, nullptr, nullptr, nullptr};
            rs[s.index] = &side;
            ASSERT_EQ(kv_pt_on_bip_sides(P, p.rec, tol, rs[0], rs[1], rs[2], rs[3], &out, &err), 1);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(out.uside, s.fixed_u ? 1 : 0);
            EXPECT_EQ(out.vside, s.fixed_u ? 0 : 1);
            if (s.fixed_u) {
                // Compared exactly: u comes from the side itself and is not a result of the
                // iteration, and the side record is handed back with its starting parameter. The
                // other branch checks the same for v.
                EXPECT_EQ(out.u, u);
                EXPECT_EQ(out.urec.in_t, side.in_t);
            } else {
                EXPECT_EQ(out.v, v);
                EXPECT_EQ(out.vrec.in_t, side.in_t);
            }
            // Clamped onto the side: the iteration reports the boundary.
            EXPECT_EQ(out.on, 0);
            EXPECT_NEAR(out.uv[0], u, 1e-6);
            EXPECT_NEAR(out.uv[1], v, 1e-6);
        }
    }
}

// Two sides: the start is the mean of the corners they name, and an interior
// point near that corner is found.
TEST(PtOnBip, TwoSideRecordsStartNearTheirCorner)
{
    const SrfData d = wavy_data(1);
    PATCH p(d, 0.3, 0.4);
    // An interior point 3% and 4% of the span away from the lower left corner.
    const double u = p.r[0] + 0.03 * (p.r[1] - p.r[0]), v = p.r[2] + 0.04 * (p.r[3] - p.r[2]);
    const std::vector<double> S = pt(d, u, v);
    KV_PTCRV bottom{}, left{};
    // The bottom record gives its u through the end pair and the left record its v through the in
    // pair, so both ways of naming a parameter are used. Both name the corner (r[0], r[2]), which
    // makes their mean that corner.
    bottom.end_flag = 1;
    bottom.end_t = p.r[0];
    left.in_flag = 1;
    left.in_t = p.r[2];
    KV_PT_PATCH out{};
    int err = 0;
    ASSERT_EQ(kv_pt_on_bip_sides(S.data(), p.rec, 1e-6, &bottom, nullptr, nullptr, &left, &out, &err), 1);
    EXPECT_EQ(out.on, 1);
    EXPECT_NEAR(out.uv[0], u, 1e-8);
    EXPECT_NEAR(out.uv[1], v, 1e-8);
    // u and v keep the values taken from the sides, while uv holds the foot the iteration reached.
    EXPECT_EQ(out.u, p.r[0]);
    EXPECT_EQ(out.v, p.r[2]);
}

// The sphere's pole span: points near the pole are found, the pole itself
// ends within the depth limit.
TEST(PtOnBip, PoleSpanEndsAndFindsNearbyPoints)
{
    const double c[3] = {0, 0, 0};
    const SrfData d = sphere_data(1, c);
    PATCH p(d, 0.5, 0.5);
    ASSERT_TRUE(p.rec->bez->polev || p.rec->bez->poleu);
    for (double v : {0.02, 0.1, 0.6}) {
        const std::vector<double> S = pt(d, 0.4, v);
        KV_PT_PATCH out{};
        int err = 0;
        EXPECT_EQ(kv_pt_on_bip(S.data(), p.rec, 1e-6, &out, &err), 1) << v;
        // Only v is compared: close to the pole the circles of constant v shrink, so a position
        // says little about u.
        EXPECT_NEAR(out.uv[1], v, 1e-7);
    }
    const double pole[3] = {0, 0, -1};
    KV_PT_PATCH out{};
    int err = 0;
    const int r = kv_pt_on_bip(pole, p.rec, 1e-6, &out, &err);
    EXPECT_EQ(err, 0);
    // At the pole either answer is accepted. What is required is that the search ends without an
    // error and that a reported foot lies within the tolerance.
    if (r) {
        EXPECT_LE(std::fabs(out.dist), 1e-6);
    }
}

}  // namespace

}  // namespace pt_biply_test

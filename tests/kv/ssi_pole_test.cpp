// Trace points through poles, the spans around a point, and a line meeting
// a surface.  Orientation is checked against unit(NB x NA) evaluated a
// little way along the branch; spans against the point they must hold.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/curve/kv_line_srf.h"
#include "kv/intersect/ssi/kv_ssi_pole.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "pole_fixtures.h"

namespace ssi_pole_test {

namespace {

using namespace poletest;

std::vector<KV_SSI_TPT*> ring(KV_SSI_TPT* r)
{
    std::vector<KV_SSI_TPT*> out;
    KV_SSI_TPT* p = r;
    for (int i = 0; p && (i == 0 || p != r); ++i, p = p->next) out.push_back(p);
    return out;
}

// unit(NB x NA) where a ruling of cone A runs at distance 0.5 from the apex
// (A's side parameter v), NB taken at that point of B by its own normal.
P3 curve_dir(KV_SURFACE* A, double v, KV_SURFACE* B, const double* uvB)
{
    const double u = 0.5 * (*A->node0->u + *A->noden->u);
    double P[3], NA[3], NB[3];
    kv_eval_srf_pt_normal(u, v, A, P, NA);
    kv_eval_srf_normal(uvB[0], uvB[1], B, NB);
    return unit(cross(of(NB), of(NA)));
}

TEST(SsiPolePts, ApexOnAPlaneGivesAnEntryAndAnExitAlongTheRulings)
{
    for (double phi : {60.0, 80.0}) {
        for (int flag : {1, 0}) {
            Srf C(cone({0, 0, 1}, 45.0));
            const P3 n = {std::sin(phi * M_PI / 180), 0, std::cos(phi * M_PI / 180)};
            Srf Pl(plane(n, 2, 2));
            KV_SURFACE* A = flag ? C.s : Pl.s;
            KV_SURFACE* B = flag ? Pl.s : C.s;
            const double uv[2] = {2, 2};
            kv_srf_find_span(2, 2, Pl.s);
            KV_SSI_TPT* r = kv_ssi_pole_pts(flag, A, B, Pl.s->node, 3, uv, nullptr, 7);
            const auto pts = ring(r);
            ASSERT_EQ(pts.size(), 2u);
            std::set<int> types;
            for (KV_SSI_TPT* p : pts) {
                types.insert(p->type);
                EXPECT_EQ(p->V_id, 7);
                EXPECT_EQ(p->owner, nullptr);
                KV_SSI_TPT_SIDE* pole = flag ? &p->sideA : &p->sideB;
                KV_SSI_TPT_SIDE* reg = flag ? &p->sideB : &p->sideA;
                EXPECT_EQ(pole->pole, 1);
                EXPECT_EQ(reg->pole, 0);
                EXPECT_EQ(reg->patch, Pl.s->node);
                EXPECT_NEAR(std::fabs(p->P[0]) + std::fabs(p->P[1]) + std::fabs(p->P[2]), 0, 1e-12);
                // The ruling of the branch leaves the apex; the code says
                // whether the curve runs out along it (-2) or in (+2).
                double Q[3];
                kv_eval_srf_pt(*C.s->noden->u, pole->uv[1], C.s, Q);
                const P3 d = unit(of(Q));
                EXPECT_NEAR(dot(of(p->T), d), p->type == -2 ? 1.0 : -1.0, 1e-10);
                // Against unit(NB x NA): swapped surfaces turn it over.
                EXPECT_NEAR(dot(of(p->T), curve_dir(C.s, pole->uv[1], Pl.s, uv)), flag ? 1.0 : -1.0,
                            1e-8);
            }
            EXPECT_EQ(types, (std::set<int>{-2, 2}));
            kv_free_ssi_pt_ring(&r);
        }
    }
}

TEST(SsiPolePts, ConesApexToApexGiveBranchPointsOnTheirCommonRulings)
{
    const P3 a = {0, 0, 1}, b = {std::sin(0.7), 0, std::cos(0.7)};
    Srf A(cone(a, 30.0));
    Srf B(cone(b, 30.0));
    KV_SSI_TPT* r = kv_ssi_pole_pole_pts(A.s, B.s, 3, 3, nullptr, 4);
    const auto pts = ring(r);
    ASSERT_EQ(pts.size(), 2u);
    for (KV_SSI_TPT* p : pts) {
        EXPECT_TRUE(p->type == -2 || p->type == 2);
        EXPECT_EQ(p->sideA.pole, 1);
        // The tangent lies on both cones' rulings: 30 degrees to each axis.
        const P3 t = of(p->T);
        EXPECT_NEAR(std::fabs(dot(t, a)), std::cos(M_PI / 6), 1e-8);
        EXPECT_NEAR(std::fabs(dot(t, b)), std::cos(M_PI / 6), 1e-8);
        EXPECT_NEAR(dot(t, a), p->type == -2 ? std::cos(M_PI / 6) : -std::cos(M_PI / 6), 1e-8);
        // Along the branch unit(NB x NA) agrees with the tangent.
        const double u = 0.5;
        double PA[3], NA[3], PB[3], NB[3];
        kv_eval_srf_pt_normal(u, p->sideA.uv[1], A.s, PA, NA);
        kv_eval_srf_pt_normal(u, p->sideB.uv[1], B.s, PB, NB);
        EXPECT_NEAR(dot(of(PA), of(PB)), dot(of(PA), of(PA)), 1e-8);  // the same ruling point
        EXPECT_NEAR(dot(t, unit(cross(of(NB), of(NA)))), 1.0, 1e-8);
    }
    kv_free_ssi_pt_ring(&r);
}

TEST(SsiBranchDup, EntryExitAndAngle)
{
    KV_XSS_SING_PT b = {};
    b.T[0] = 1;
    KV_SSI_TPT p = {};
    const double c = std::cos(0.4 * M_PI / 180), s = std::sin(0.4 * M_PI / 180);
    const double c6 = std::cos(0.6 * M_PI / 180), s6 = std::sin(0.6 * M_PI / 180);
    struct Case {
        int flag, orient, type;
        double tx, ty;
        int want;
    } cases[] = {
        {1, 1, -2, 1, 0, 1},   {1, 1, -2, c, s, 1},   {1, 1, -2, c6, s6, 0}, {1, 1, 2, 1, 0, 0},
        {1, -1, 2, -1, 0, 1},  {1, -1, -2, -1, 0, 0}, {0, 1, 2, -1, 0, 1},   {0, -1, -1, 1, 0, 1},
        {2, 1, -1, 1, 0, 1},   {2, 1, 0, 1, 0, 0},    {0, -1, 0, 1, 0, 0},   {1, -1, 1, -c, s, 1},
        {0, 1, 0, -1, 0, 0},
    };
    for (const Case& k : cases) {
        b.orient = k.orient;
        p.type = k.type;
        p.T[0] = k.tx;
        p.T[1] = k.ty;
        EXPECT_EQ(kv_ssi_branch_dup(&b, &p, k.flag), k.want)
            << k.flag << " " << k.orient << " " << k.type << " " << k.tx;
    }
}

// Points of a sphere at inner knots, on a side and at a corner, and on
// the seam: every listed span holds the point at its parameters there.
TEST(SpanCellsAt, SpansAroundAPoint)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    Srf S(kv_srf_sphere(C, 2.0, &st));
    KV_CPOINT* ub = kv_srf_u_breaks(S.s);
    KV_CPOINT* vb = kv_srf_v_breaks(S.s);
    ASSERT_TRUE(ub && ub->next && ub->next->next && vb && vb->next && vb->next->next);
    const double u0 = ub->P[0], u1 = ub->next->P[0], u2 = ub->next->next->P[0];
    const double v0 = vb->P[0], v1 = vb->next->P[0], v2 = vb->next->next->P[0];
    double vlast = v0;
    for (KV_CPOINT* p = vb; p; p = p->next) vlast = p->P[0];
    kv_cpt_list_free(&ub, 1);
    kv_cpt_list_free(&vb, 1);
    struct Case {
        double u, v;
        int n;
    } cases[] = {
        {0.5 * (u1 + u2), 0.5 * (v1 + v2), 1},  // inside
        {u1, 0.5 * (v1 + v2), 2},               // on an inner u knot
        {0.5 * (u1 + u2), v1, 2},               // on an inner v knot
        {u1, v1, 4},                            // an inner corner
        {0.5 * (u0 + u1), v0, S.s->formv > 0 ? 2 : 1},  // the seam
        {u1, v0, S.s->formv > 0 ? 4 : 2},               // a corner on the seam
    };
    for (const Case& k : cases) {
        kv_srf_find_span_dir(k.u, k.v, 1, 1, S.s);
        KV_SNODE* nodes[4] = {S.s->node};
        double us[4] = {k.u}, vs[4] = {k.v};
        const int n = kv_span_cells_at(S.s, nodes, us, vs);
        EXPECT_EQ(n, k.n) << k.u << " " << k.v;
        double P0[3];
        kv_eval_srf_pt(k.u, k.v, S.s, P0);
        std::set<KV_SNODE*> distinct;
        for (int i = 0; i < n; ++i) {
            distinct.insert(nodes[i]);
            const KV_SNODE* nd = nodes[i];
            EXPECT_GE(us[i], *nd->u);
            EXPECT_LE(us[i], *nd->unext->u);
            EXPECT_GE(vs[i], *nd->v);
            EXPECT_LE(vs[i], *nd->vnext->v);
            double P[3];
            kv_eval_srf_pt(us[i], vs[i], S.s, P);
            EXPECT_NEAR(kv_v_dist(P, P0, 3), 0.0, 1e-12);
        }
        EXPECT_EQ(distinct.size(), static_cast<size_t>(n));
    }
    (void)vlast;
}

TEST(SpanUvWhere, CornersSidesInside)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    Srf S(kv_srf_sphere(C, 1.0, &st));
    KV_SNODE* nd = S.s->node0;
    const double a = *nd->u, b = *nd->unext->u, c = *nd->v, d = *nd->vnext->v;
    const double m = 0.5 * (a + b), n = 0.5 * (c + d), e = 5 * kv_eps;
    struct Case {
        double u, v;
        int corner, side;
    } cases[] = {{a, c, 0, -1}, {b, c, 1, -1},     {b, d, 2, -1},     {a, d, 3, -1},
                 {m, c, -1, 0}, {b, n, -1, 1},     {m, d, -1, 2},     {a, n, -1, 3},
                 {m, n, -1, -1}, {a + e, c - e, 0, -1}, {a + 1e-9, n, -1, -1}};
    for (const Case& k : cases) {
        int corner = 9, side = 9;
        kv_span_uv_where(nd, k.u, k.v, &corner, &side);
        EXPECT_EQ(corner, k.corner) << k.u << " " << k.v;
        EXPECT_EQ(side, k.side) << k.u << " " << k.v;
    }
}

// A line through a sphere of radius 2: the nearer of the two closed-form
// roots from a start near it.
TEST(LineSrfNewton, MeetsASphereParallelAndBoxed)
{
    const double C[3] = {0.5, -0.25, 0.125};
    int st = 0;
    Srf S(kv_srf_sphere(C, 2.0, &st));
    const double p[3] = {0.5, 0.75, -5}, q[3] = {0.05, -0.02, 1};
    // |p + s q - C|^2 = 4.
    P3 d = {p[0] - C[0], p[1] - C[1], p[2] - C[2]};
    const P3 qq = of(q);
    const double A = dot(qq, qq), B = 2 * dot(d, qq), Cc = dot(d, d) - 4;
    const double s = (-B - std::sqrt(B * B - 4 * A * Cc)) / (2 * A);
    const P3 X = {p[0] + s * q[0], p[1] + s * q[1], p[2] + s * q[2]};
    double uv[2], P[3], Pu[3], Pv[3], N[3];
    // Start at the surface point nearest X pushed off a little.
    double best = 1e9;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            const double u = *S.s->node0->u + (*S.s->noden->u - *S.s->node0->u) * i / 40.0;
            const double v = *S.s->node0->v + (*S.s->noden->v - *S.s->node0->v) * j / 40.0;
            kv_eval_srf_pt(u, v, S.s, P);
            const double dd = kv_v_dist(P, X.data(), 3);
            if (dd < best) best = dd, uv[0] = u, uv[1] = v;
        }
    KV_SRFPT rec = {S.s, uv, P, Pu, Pv, N, nullptr, nullptr};
    const int k = kv_line_srf_newton(&rec, p, q, 1e-9);
    EXPECT_GE(k, 2);
    EXPECT_LT(k, 17);
    EXPECT_NEAR(kv_v_dist(P, X.data(), 3), 0.0, 1e-9);

    // Along the tangent plane at the foot: parallel.
    double T[3];
    const double Z[3] = {0, 0, 1}, X1[3] = {1, 0, 0};
    kv_v_cross(N, Z, T);
    if (kv_v_len(T, 3) < 0.1) kv_v_cross(N, X1, T);
    EXPECT_EQ(kv_line_srf_newton(&rec, p, T, 1e-9), -1);

    // A box that keeps (u, v) away from the hit: no convergence, and the
    // parameters stay in the box.
    double lo[2] = {uv[0] + 0.3, uv[1] + 0.3}, hi[2] = {uv[0] + 0.5, uv[1] + 0.5};
    double* box[2] = {lo, hi};
    double uv2[2] = {lo[0], lo[1]};
    KV_SRFPT boxed = {S.s, uv2, P, Pu, Pv, N, nullptr, box};
    EXPECT_EQ(kv_line_srf_newton(&boxed, p, q, 1e-9), 0);
    EXPECT_TRUE(uv2[0] >= lo[0] && uv2[0] <= hi[0] && uv2[1] >= lo[1] && uv2[1] <= hi[1]);
}

}  // namespace

}  // namespace ssi_pole_test

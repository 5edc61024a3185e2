// Faces from two and four boundary curves, against closed forms: ruled
// surfaces between lines and arcs (every sample on the segment between the
// two curves' points, at the fraction itself when the weights agree), the
// bilinear patch of four straight sides given in any order and direction,
// a planar face with a curved side (every boundary sample on its curve,
// every sample in the plane), and the net blend's position rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/surface/kv_surface.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace face_from_crvs_test {

using namespace kvtest;

namespace {

using V3 = std::array<double, 3>;

KV_SPLINE* seg(const V3& a, const V3& b)
{
    return make_spline(3, 1, {0, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]});
}

// A circular arc of one rational quadratic span about C in the plane of the
// unit axes X, Y, from angle a0 to a1 (either way, under 180 degrees).
KV_SPLINE* arc(const V3& C, const V3& X, const V3& Y, double r, double a0, double a1)
{
    const double h = std::fabs(a1 - a0) / 2, mid = (a0 + a1) / 2, w = std::cos(h);
    std::vector<double> pts;
    const double ang[3] = {a0, mid, a1};
    const double rad[3] = {r, r / w, r};
    const double wt[3] = {1, w, 1};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c)
            pts.push_back(C[c] + rad[k] * (std::cos(ang[k]) * X[c] + std::sin(ang[k]) * Y[c]));
        pts.push_back(wt[k]);
    }
    return make_spline(3, 2, {0, 0, 1, 1}, pts, 1);
}

double dist(const V3& a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The spline's point at the fraction f of its domain, run backwards when
// rev, by the test's own de Boor.
V3 crv_at(KV_SPLINE* bs, double f, bool rev)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (rev) f = 1 - f;
    std::vector<double> p = eval(bs, t0 + f * (t1 - t0));
    return {p[0], p[1], p[2]};
}

// The surface's point at the fractions (s, t) of its domain.
V3 srf_at(KV_SURFACE* srf, double s, double t)
{
    double ur[2], vr[2], P[4] = {0, 0, 0, 0};
    kv_srf_domain_uv(srf, ur, vr);
    EXPECT_GE(kv_eval2_0(ur[0] + s * (ur[1] - ur[0]), vr[0] + t * (vr[1] - vr[0]), srf, P), 0);
    return {P[0], P[1], P[2]};
}

V3 bilinear(const V3& P00, const V3& P10, const V3& P01, const V3& P11, double s, double t)
{
    V3 r;
    for (int c = 0; c < 3; ++c)
        r[c] = (1 - s) * (1 - t) * P00[c] + s * (1 - t) * P10[c] + (1 - s) * t * P01[c] +
               s * t * P11[c];
    return r;
}

int faces_in(KV_OB* ob)
{
    if (kv_type(ob) != KV_SHELL_ID) return 0;
    return static_cast<int>(ring(static_cast<KV_SHELL*>(ob)->face0).size());
}

constexpr double kQ = M_PI / 2;
const V3 kO{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// The half band y >= 0 between the circle of radius r0 at height z0 and
// the one of radius r1 at z1 about the z axis (u around over [0, 2], v
// along over [0, 1]): a cylinder for r0 = r1.
KV_SURFACE* half_band(double r0, double z0, double r1, double z1)
{
    const double s = std::sqrt(0.5);
    const double cx[5] = {1, 1, 0, -1, -1}, cy[5] = {0, 1, 1, 1, 0}, cw[5] = {1, s, 1, s, 1};
    SrfData d;
    d.mu = 2;
    d.nu = 3;
    d.ku = {0, 0, 1, 1, 2, 2};
    d.kv = {0, 1};
    d.rat = 1;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i) {
            const double r = j ? r1 : r0;
            d.pts.insert(d.pts.end(), {r * cx[i], r * cy[i], j ? z1 : z0, cw[i]});
        }
    return make_srf(d);
}

// The half circle of radius r at height z, from (r, 0) round to (-r, 0).
KV_SPLINE* half_circle(double r, double z)
{
    const double s = std::sqrt(0.5);
    const double cx[5] = {1, 1, 0, -1, -1}, cy[5] = {0, 1, 1, 1, 0}, cw[5] = {1, s, 1, s, 1};
    std::vector<double> pts;
    for (int i = 0; i < 5; ++i) pts.insert(pts.end(), {r * cx[i], r * cy[i], z, cw[i]});
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2}, pts, 1);
}

// The face's edge whose every sample lies at height z.
KV_TEDGE* edge_at_height(KV_FACE* face, double z)
{
    for (KV_TEDGE* te : edges_of(face->ob)) {
        double d[2];
        if (kv_domain(te, d) != 0) continue;
        bool all = true;
        for (int k = 0; k <= 4 && all; ++k) {
            double P[4] = {0, 0, 0, 0};
            all =
                kv_eval1_0(d[0] + (d[1] - d[0]) * k / 4, te, P) >= 0 && std::fabs(P[2] - z) < 1e-12;
        }
        if (all) return te;
    }
    return nullptr;
}

// A trimmed edge's point at the fraction f of its domain (from the end
// when rev).
V3 te_at(KV_TEDGE* te, double f, bool rev)
{
    double d[2], P[4] = {0, 0, 0, 0};
    kv_domain(te, d);
    if (rev) f = 1 - f;
    EXPECT_GE(kv_eval1_0(d[0] + f * (d[1] - d[0]), te, P), 0);
    return {P[0], P[1], P[2]};
}

// Along the boundary u = side (dir 0) or v = side (dir 1) of srf, at the
// fractions f of the other direction: the point and the derivative across
// turned to point into the surface.
void cross_at(KV_SURFACE* srf, int dir, int side, double f, V3* P, V3* T)
{
    double ur[2], vr[2], X[4] = {0, 0, 0, 0}, Su[4] = {0, 0, 0, 0}, Sv[4] = {0, 0, 0, 0};
    kv_srf_domain_uv(srf, ur, vr);
    const double u = dir == 0 ? ur[side] : ur[0] + f * (ur[1] - ur[0]);
    const double v = dir == 1 ? vr[side] : vr[0] + f * (vr[1] - vr[0]);
    EXPECT_GE(kv_eval2_1(u, v, srf, X, Su, Sv), 0);
    const double* D = dir == 0 ? Su : Sv;
    const double sg = side ? -1.0 : 1.0;
    *P = {X[0], X[1], X[2]};
    *T = {sg * D[0], sg * D[1], sg * D[2]};
}

double off_circle(const V3& P, double r, double z)
{
    return std::hypot(std::hypot(P[0], P[1]) - r, P[2] - z);
}

}  // namespace

// Every sample of the surface lies on the segment from P's point to Q's at
// the same fraction (the rulings), at the fraction itself when the two
// curves carry the same weights; u runs from P to Q.
TEST(SrfBetweenCrvs, RulingsJoinTheCurvesPointsAtEqualFractions)
{
    struct CASE {
        const char* name;
        KV_SPLINE* P;
        KV_SPLINE* Q;
        int revP, keepQ;
        bool exact;  // the point at fraction s of the ruling
        bool as_curves;
    };
    const CASE cases[] = {
        {"parallel lines", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 0, 1, true, false},
        {"P reversed", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 1, 1, true, false},
        {"Q reversed", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 0, 0, true, false},
        {"both reversed, skew lines", seg({0, 0, 0}, {4, 0, 1}), seg({0, 3, 2}, {1, 5, 0}), 1, 0,
         true, false},
        {"arcs of one angle in parallel planes", arc(kO, kX, kY, 1, 0, kQ),
         arc({0, 0, 2}, kX, kY, 3, 0.3, 0.3 + kQ), 0, 1, true, false},
        {"arcs sharing their ends", arc(kO, kX, kY, 1, 0, kQ),
         arc({1, 1, 0}, kX, kY, 1, -kQ, -2 * kQ), 0, 1, true, false},
        // Different weights: the ruling's point moves off the fraction but
        // stays on the segment.
        {"arc and a line of three spans", arc(kO, kX, kY, 2, 0, 1.2),
         make_spline(3, 1, {0, 0.2, 0.7, 1}, {3, 0, 1, 3, 1, 1, 2, 2, 1, 0, 3, 1}), 0, 1, false,
         false},
        {"a cubic and a quadratic of two spans",
         make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0}),
         make_spline(3, 2, {0, 0, 0.3, 1, 1}, {0, 2, 1, 1, 3, 1, 2, 3, 2, 3, 2, 1}), 0, 0, true,
         false},
        {"the lines as curves", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 1, 0, true,
         true},
    };
    for (const CASE& c : cases) {
        KV_OB* P = c.P;
        KV_OB* Q = c.Q;
        if (c.as_curves) {
            P = kv_crv_from_bs(kv_bs_copy(c.P, nullptr, nullptr));
            Q = kv_crv_from_bs(kv_bs_copy(c.Q, nullptr, nullptr));
        }
        KV_SURFACE* srf = kv_srf_between_crvs(P, Q, c.revP, c.keepQ);
        ASSERT_NE(srf, nullptr) << c.name;
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        EXPECT_EQ(ur[0], 0) << c.name;
        EXPECT_EQ(ur[1], 1) << c.name;
        EXPECT_EQ(vr[0], 0) << c.name;
        EXPECT_EQ(vr[1], 1) << c.name;
        double worst = 0, worst_exact = 0;
        for (int it = 0; it <= 20; ++it)
            for (int is = 0; is <= 8; ++is) {
                const double t = it / 20.0, s = is / 8.0;
                const V3 a = crv_at(c.P, t, c.revP != 0), b = crv_at(c.Q, t, c.keepQ == 0);
                const V3 S = srf_at(srf, s, t);
                worst = std::max(worst, dist(S, a) + dist(S, b) - dist(a, b));
                if (is == 0) worst_exact = std::max(worst_exact, dist(S, a));
                if (is == 8) worst_exact = std::max(worst_exact, dist(S, b));
                if (c.exact) {
                    V3 L;
                    for (int k = 0; k < 3; ++k) L[k] = (1 - s) * a[k] + s * b[k];
                    worst_exact = std::max(worst_exact, dist(S, L));
                }
            }
        EXPECT_LT(worst, 1e-9) << c.name;
        EXPECT_LT(worst_exact, 1e-9) << c.name;
        del(srf);
        if (c.as_curves) {
            kv_delete(&P);
            kv_delete(&Q);
        }
        KV_SPLINE* p = c.P;
        KV_SPLINE* q = c.Q;
        del(p);
        del(q);
    }
}

// Trimmed edges of two neighbours: the half cone from radius 2 at z = 0 to
// 2.5 at z = 3 (its edge at z = 3) and the half cylinder of radius 3 over
// z in [4, 6] (its edge at z = 4); a free half circle of radius 2.75 at
// z = 3.5.  Whatever the flags, the surface runs from P to Q, its ends
// sit on the curves' ends as reversed, its sides on the curves, and across
// an edge it leaves the face in the face's tangent plane (the cone's
// normal (cos a, sin a, -1/6)), upwards out of the cone, downwards out of
// the cylinder.
TEST(SrfBetweenCrvs, EdgesGiveFitsLeavingTheirFacesInTheirTangentPlanes)
{
    KV_FACE* cone = natural_face(half_band(2, 0, 2.5, 3), 1);
    KV_FACE* cyl = natural_face(half_band(3, 4, 3, 6), 1);
    KV_TEDGE* e1 = edge_at_height(cone, 3);
    KV_TEDGE* e2 = edge_at_height(cyl, 4);
    ASSERT_TRUE(e1 && e2);
    KV_SPLINE* free_crv = half_circle(2.75, 3.5);
    struct Curve {
        KV_OB* ob;
        double r, z;
        int up;        // +1 leaving its face upwards, -1 downwards, 0 a free curve
        double slope;  // dr/dz of its face
    };
    const Curve C1{e1, 2.5, 3, 1, 0.5 / 3}, C2{e2, 3, 4, -1, 0}, F{free_crv, 2.75, 3.5, 0, 0};
    struct CASE {
        const char* name;
        Curve P, Q;
    } cases[] = {{"two edges", C1, C2},
                 {"edge, free curve", C1, F},
                 {"free curve, edge", F, C2},
                 {"edges the other way", C2, C1}};
    double largest = 0;
    for (const CASE& c : cases)
        for (int revP = 0; revP < 2; ++revP)
            for (int keepQ = 0; keepQ < 2; ++keepQ) {
                const std::string name = std::string(c.name) + " revP " + std::to_string(revP) +
                                         " keepQ " + std::to_string(keepQ);
                KV_SURFACE* srf = kv_srf_between_crvs(c.P.ob, c.Q.ob, revP, keepQ);
                ASSERT_NE(srf, nullptr) << name;
                double ur[2], vr[2];
                kv_srf_domain_uv(srf, ur, vr);
                EXPECT_EQ(ur[0], 0) << name;
                EXPECT_EQ(ur[1], 1) << name;
                EXPECT_NEAR(vr[0], 0, 1e-12) << name;
                EXPECT_NEAR(vr[1], 1, 1e-12) << name;
                // The ends: P's start (its end when reversed) at v = 0.
                for (int e = 0; e < 2; ++e) {
                    const Curve* cv[2] = {&c.P, &c.Q};
                    const bool rev[2] = {revP != 0, keepQ == 0};
                    for (int k = 0; k < 2; ++k) {
                        const V3 want = kv_type(cv[k]->ob) == KV_TEDGE_ID
                                            ? te_at(static_cast<KV_TEDGE*>(cv[k]->ob), e, rev[k])
                                            : crv_at(static_cast<KV_SPLINE*>(cv[k]->ob), e, rev[k]);
                        EXPECT_LT(dist(srf_at(srf, k, e), want), 1e-9)
                            << name << " corner " << k << e;
                    }
                }
                // The fit sampled the edges at its span breaks along v.
                int nu = 0, nv = 0;
                ASSERT_EQ(kv_srf_span_count_slot(srf, &nu, &nv), 0);
                std::vector<double> ub(nu + 1), vb(nv + 1);
                ASSERT_EQ(kv_srf_span_breaks_slot(srf, ub.data(), vb.data()), 0);
                for (int k = 0; k < 2; ++k) {
                    const Curve& cv = k == 0 ? c.P : c.Q;
                    double worst = 0;
                    std::vector<std::pair<double, bool>> at;
                    for (int i = 0; i <= 40; ++i) at.push_back({i / 40.0, false});
                    for (double b : vb) at.push_back({b, true});
                    for (const auto& [f, on_break] : at) {
                        V3 X, T;
                        cross_at(srf, 0, k, f, &X, &T);
                        worst = std::max(worst, off_circle(X, cv.r, cv.z));
                        if (!cv.up) continue;
                        // The face's normal at X, against the cross tangent.
                        const double a = std::atan2(X[1], X[0]);
                        const double n[3] = {std::cos(a), std::sin(a), -cv.slope};
                        const double nn = std::sqrt(1 + cv.slope * cv.slope);
                        const double tl = dist(T, kO);
                        const double ang =
                            std::asin(std::fabs(n[0] * T[0] + n[1] * T[1] + n[2] * T[2]) /
                                      (nn * tl)) *
                            180 / M_PI;
                        largest = std::max(largest, ang);
                        // Exact where the edge was sampled and all along a
                        // cylinder (its cross direction is the axis); the
                        // cubics between samples turn with the cone's
                        // generators only to first order.
                        EXPECT_LT(ang, on_break || cv.slope == 0 ? 1e-7 : 2.0)
                            << name << " side " << k << " at " << f;
                        EXPECT_GT(cv.up * T[2], 0.5 * tl) << name << " side " << k << " at " << f;
                    }
                    EXPECT_LT(worst, 0.01) << name << " side " << k;
                }
                del(srf);
            }
    RecordProperty("largest_cross_tangent_angle_deg", std::to_string(largest));
    del(free_crv);
    del(cone);
    del(cyl);
}

TEST(SrfBetweenCrvs, RefusesWhatItCannotRule)
{
    KV_SPLINE* line = seg({0, 0, 0}, {1, 0, 0});
    KV_POINT* pt = make_point({0, 1, 0});
    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_TEDGE* te = face->ob->te0;
    KV_SPLINE* flat = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    EXPECT_EQ(kv_srf_between_crvs(nullptr, line, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, nullptr, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, pt, 0, 1), nullptr);
    // An edge without a face has no surface to leave; one without a
    // parameter curve nothing to fit.
    KV_OB* loose = kv_copy(te);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(kv_srf_between_crvs(loose, line, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, loose, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(loose, te, 0, 1), nullptr);
    KV_CURVE* pc = te->pedge;
    te->pedge = nullptr;
    EXPECT_EQ(kv_srf_between_crvs(te, line, 0, 1), nullptr);
    EXPECT_EQ(kv_srf_between_crvs(line, te, 0, 1), nullptr);
    te->pedge = pc;
    EXPECT_EQ(kv_srf_between_crvs(flat, flat, 0, 1), nullptr);
    kv_delete(&loose);
    del(line);
    del(pt);
    del(face);
    del(flat);
}

// The blend's rule drawn as nets (row j = n on top): S keeps its border
// rows and its inner rows away from the sides, T gives its border columns
// and its inner columns away from the rows, the rest is averaged.  S is
// marked z = 0 with weight 1, T z = 100 with weight 3.
TEST(SrfCoonsBlend, PositionRuleOnNetsOfSeveralSizes)
{
    struct CASE {
        int m, n;
        std::vector<std::string> rows;  // j = n first; S, T or A(verage)
    };
    const CASE cases[] = {
        {5, 6, {"SSSSSS", "TASSAT", "TTAATT", "TTAATT", "TTAATT", "TASSAT", "SSSSSS"}},
        {6, 5, {"SSSSSSS", "TASSSAT", "TTAAATT", "TTAAATT", "TASSSAT", "SSSSSSS"}},
        {3, 3, {"SSSS", "TAAT", "TAAT", "SSSS"}},
        {2, 2, {"SSS", "TAT", "SSS"}},
        {1, 4, {"SS", "TT", "TT", "TT", "SS"}},
        {4, 1, {"SSSSS", "SSSSS"}},
    };
    for (const CASE& c : cases) {
        SrfData d[2];
        for (int k = 0; k < 2; ++k) {
            d[k].mu = d[k].mv = 1;
            d[k].nu = c.m;
            d[k].nv = c.n;
            for (int i = 0; i <= c.m; ++i) d[k].ku.push_back(i);
            for (int j = 0; j <= c.n; ++j) d[k].kv.push_back(j);
            d[k].rat = 1;
            for (int j = 0; j <= c.n; ++j)
                for (int i = 0; i <= c.m; ++i) {
                    const double z = k == 0 ? 0 : 100, w = k == 0 ? 1 : 3;
                    d[k].pts.insert(d[k].pts.end(), {double(i), double(j), z, w});
                }
        }
        // Rational in both directions, then in u only (the weights are
        // constant, so either kind holds): the weight is blended either way.
        for (int only_u = 0; only_u < 2; ++only_u) {
            KV_SURFACE* S = make_srf(d[0]);
            KV_SURFACE* T = make_srf(d[1]);
            ASSERT_TRUE(S->ratu && S->ratv && T->ratu && T->ratv);
            if (only_u) S->ratv = T->ratv = 0;
            ASSERT_EQ(kv_srf_coons_blend(S, T), 0) << c.m << " x " << c.n;
            double zmax = 0;
            for (int j = 0; j <= c.n; ++j)
                for (int i = 0; i <= c.m; ++i) {
                    const char want = c.rows[c.n - j][i];
                    const double z = want == 'S' ? 0 : want == 'T' ? 100 : 50;
                    const double w = want == 'S' ? 1 : want == 'T' ? 3 : 2;
                    KV_SNODE* nd = kv_srf_node_at(S, i, j);
                    ASSERT_NE(nd, nullptr);
                    EXPECT_EQ(nd->Pw[0], i) << c.m << " x " << c.n << " at " << i << ", " << j;
                    EXPECT_EQ(nd->Pw[1], j) << c.m << " x " << c.n << " at " << i << ", " << j;
                    EXPECT_EQ(nd->Pw[2], z) << c.m << " x " << c.n << " at " << i << ", " << j;
                    EXPECT_EQ(nd->Pw[3], w) << c.m << " x " << c.n << " at " << i << ", " << j;
                    zmax = std::max(zmax, z);
                }
            // The box follows the new net.
            ASSERT_NE(S->box, nullptr);
            EXPECT_EQ(S->box->max[2], zmax) << c.m << " x " << c.n;
            del(S);
            del(T);
        }
    }
}

TEST(SrfCoonsBlend, NetsOfAnotherLayoutAreRefused)
{
    SrfData a = cubic_data(2, 2), b = cubic_data(3, 2), r = cubic_data(2, 2);
    for (SrfData* d : {&a, &b, &r})
        for (int j = 0; j < d->nv + d->mv; ++j)
            for (int i = 0; i < d->nu + d->mu; ++i) {
                d->pts.insert(d->pts.end(), {double(i), double(j), 0.1 * i * j});
                if (d == &r) d->pts.push_back(1 + 0.1 * i);
            }
    r.rat = 1;
    KV_SURFACE* A = make_srf(a);
    KV_SURFACE* B = make_srf(b);
    KV_SURFACE* R = make_srf(r);
    KV_OB* before = kv_copy(A);
    EXPECT_EQ(kv_srf_coons_blend(A, B), -1);
    EXPECT_EQ(kv_srf_coons_blend(A, R), -1);
    EXPECT_EQ(kv_srf_coons_blend(A, nullptr), -1);
    EXPECT_EQ(kv_srf_coons_blend(nullptr, A), -1);
    EXPECT_EQ(kv_compare(A, before), 0);
    // Transposed layouts differ in degree and span counts.
    KV_SURFACE* C = make_srf(b);
    kv_srf_transpose(C);
    EXPECT_EQ(kv_srf_coons_blend(B, C), -1);
    del(A);
    del(B);
    del(R);
    del(C);
    kv_delete(&before);
}

// Two curves: which end of A starts the boundary (side), and B turned to
// run with it; each case names the truth: B reversed or not, and whether
// the ruling's point sits at the fraction itself.
TEST(FaceFrom2Crvs, BoundaryDirectionsAndTheRuledClosedForm)
{
    struct CASE {
        const char* name;
        KV_SPLINE* A;
        KV_SPLINE* B;
        int side;
        bool revB;      // the truth: B runs against A's boundary direction
        double Lu, Lv;  // the domain by net lengths; 0: not checked
    };
    const CASE cases[] = {
        {"parallel lines", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 0, false, 3, 4},
        {"parallel lines, side 1", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 3, 0}), 1, true, 3,
         4},
        {"opposed lines", seg({0, 0, 0}, {4, 0, 0}), seg({4, 3, 0}, {0, 3, 0}), 0, true, 3, 4},
        {"opposed lines, side 1", seg({0, 0, 0}, {4, 0, 0}), seg({4, 3, 0}, {0, 3, 0}), 1, false, 3,
         4},
        // B's start meets A's end E: B turned to end there.
        {"B starts at A's end", seg({0, 0, 0}, {4, 0, 0}), seg({4, 0, 0}, {0, 3, 0}), 0, true, 0,
         0},
        {"B ends at A's end", seg({0, 0, 0}, {4, 0, 0}), seg({0, 3, 0}, {4, 0, 0}), 0, false, 0, 0},
        // The meeting end decides even where the direction vote would not
        // turn B (it runs on the way A does).
        {"B runs on from A's end", seg({0, 0, 0}, {4, 0, 0}), seg({4, 0, 0}, {8, 1, 0}), 0, true, 0,
         0},
        // Only A's start meets B.
        {"B starts at A's start", seg({0, 0, 0}, {4, 0, 0}), seg({0, 0, 0}, {2, 3, 1}), 0, false, 0,
         0},
        {"B ends at A's start", seg({0, 0, 0}, {4, 0, 0}), seg({2, 3, 1}, {0, 0, 0}), 0, true, 0,
         0},
        {"B ends at A's start, side 1", seg({0, 0, 0}, {4, 0, 0}), seg({2, 3, 1}, {4, 0, 0}), 1,
         true, 0, 0},
        {"within the fine tolerance", seg({0, 0, 0}, {4, 0, 0}), seg({4.0009, 0, 0}, {0, 3, 0}), 0,
         true, 0, 0},
        {"two arcs sharing their ends", arc(kO, kX, kY, 1, 0, kQ),
         arc({1, 1, 0}, kX, kY, 1, -kQ, -2 * kQ), 0, false, 0, 0},
        {"two arcs sharing their ends, side 1", arc(kO, kX, kY, 1, 0, kQ),
         arc({1, 1, 0}, kX, kY, 1, -kQ, -2 * kQ), 1, true, 0, 0},
        {"arcs apart, one way", arc(kO, kX, kY, 1, 0, kQ), arc({0, 0, 2}, kX, kY, 1, 0.2, 0.2 + kQ),
         0, false, 0, 0},
        {"arcs apart, opposed", arc(kO, kX, kY, 1, 0, kQ), arc({0, 0, 2}, kX, kY, 1, kQ, 0), 0,
         true, 0, 0},
        {"arcs apart, opposed, side 1", arc(kO, kX, kY, 1, 0, kQ), arc({0, 0, 2}, kX, kY, 1, kQ, 0),
         1, false, 0, 0},
        // Too near perpendicular counts as opposed.
        {"perpendicular", seg({0, 0, 0}, {1, 0, 0}), seg({0.5, 1, 0}, {0.5, 1, 1}), 0, true, 0, 0},
        {"perpendicular, side 1", seg({0, 0, 0}, {1, 0, 0}), seg({0.5, 1, 0}, {0.5, 1, 1}), 1,
         false, 0, 0},
    };
    for (const CASE& c : cases) {
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_face_from_2crvs(c.side, c.A, c.B, &out), 0) << c.name;
        ASSERT_EQ(kv_type(out), KV_SURFACE_ID) << c.name;
        KV_SURFACE* srf = static_cast<KV_SURFACE*>(out);
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        if (c.Lu > 0) {
            EXPECT_NEAR(ur[0], 0, 1e-12) << c.name;
            EXPECT_NEAR(ur[1], c.Lu, 1e-12) << c.name;
            EXPECT_NEAR(vr[0], 0, 1e-12) << c.name;
            EXPECT_NEAR(vr[1], c.Lv, 1e-12) << c.name;
        }
        double worst = 0;
        for (int it = 0; it <= 20; ++it)
            for (int is = 0; is <= 8; ++is) {
                const double t = it / 20.0, s = is / 8.0;
                const V3 a = crv_at(c.A, t, c.side == 1), b = crv_at(c.B, t, c.revB);
                V3 L;
                for (int k = 0; k < 3; ++k) L[k] = (1 - s) * a[k] + s * b[k];
                worst = std::max(worst, dist(srf_at(srf, s, t), L));
            }
        EXPECT_LT(worst, 1e-9) << c.name;
        kv_delete(&out);
        KV_SPLINE* a = c.A;
        KV_SPLINE* b = c.B;
        del(a);
        del(b);
    }
}

TEST(FaceFrom2Crvs, KinkedCurvesGiveAShellAndBadInputsTheirCodes)
{
    KV_SPLINE* A = make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    KV_SPLINE* B = make_spline(3, 1, {0, 1, 2}, {0, 0, 1, 1, 0, 1, 1, 1, 1});
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_face_from_2crvs(0, A, B, &out), 0);
    EXPECT_EQ(faces_in(out), 2);
    kv_delete(&out);
    // A curve is merged first.
    KV_CURVE* crv = kv_crv_from_bs(make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0}));
    KV_SPLINE* line = seg({0, 1, 0}, {1, 1, 0});
    ASSERT_EQ(kv_face_from_2crvs(0, crv, line, &out), 0);
    EXPECT_EQ(kv_type(out), KV_SURFACE_ID);
    kv_delete(&out);

    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_POINT* pt = make_point({0, 1, 0});
    EXPECT_EQ(kv_face_from_2crvs(0, A, B, nullptr), -1);
    out = A;
    EXPECT_EQ(kv_face_from_2crvs(0, nullptr, B, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_face_from_2crvs(0, A, nullptr, &out), -1);
    EXPECT_EQ(kv_face_from_2crvs(2, A, B, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(-1, A, B, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(0, pt, B, &out), -2);
    EXPECT_EQ(kv_face_from_2crvs(0, A, pt, &out), -2);
    // An edge builds its fit; a copy without its face has nothing to fit.
    EXPECT_EQ(kv_face_from_2crvs(0, face->ob->te0, line, &out), 0);
    kv_delete(&out);
    KV_OB* loose = kv_copy(face->ob->te0);
    EXPECT_EQ(kv_face_from_2crvs(0, loose, line, &out), -2);
    EXPECT_EQ(out, nullptr);
    kv_delete(&loose);
    del(A);
    del(B);
    del(crv);
    del(line);
    del(face);
    del(pt);
}

// Four straight sides of a twisted quadrilateral, in every order and
// direction, from either end of A: the bilinear patch through the corners,
// u along A from its side end, v from A towards the opposite side.
TEST(FaceFrom4Crvs, FourLinesInAnyOrderGiveTheBilinearPatch)
{
    const V3 P00{0, 0, 0}, P10{2, 0, 0}, P11{2.5, 3, 1}, P01{0, 3, 0.5};
    const V3 ends[4][2] = {{P00, P10}, {P10, P11}, {P11, P01}, {P01, P00}};
    const int perms[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    int runs = 0;
    for (int side = 0; side < 2; ++side)
        for (int rev = 0; rev < 16; ++rev)
            for (const auto& p : perms) {
                KV_SPLINE* s[4];
                for (int k = 0; k < 4; ++k)
                    s[k] =
                        (rev >> k) & 1 ? seg(ends[k][1], ends[k][0]) : seg(ends[k][0], ends[k][1]);
                KV_OB* out = nullptr;
                const int rc = kv_face_from_4crvs(side, s[0], s[p[0]], s[p[1]], s[p[2]], &out);
                const std::string name = "side " + std::to_string(side) + " rev " +
                                         std::to_string(rev) + " order " + std::to_string(p[0]) +
                                         std::to_string(p[1]) + std::to_string(p[2]);
                ASSERT_EQ(rc, 0) << name;
                ASSERT_EQ(kv_type(out), KV_SURFACE_ID) << name;
                // Free curves only: the ruled surfaces' degrees are kept.
                EXPECT_EQ(static_cast<KV_SURFACE*>(out)->mu, 1) << name;
                EXPECT_EQ(static_cast<KV_SURFACE*>(out)->mv, 1) << name;
                // A's boundary start: its start for side 0, its end for 1.
                const bool a_from_p00 = (side == 1) == ((rev & 1) != 0);
                double worst = 0;
                for (int it = 0; it <= 6; ++it)
                    for (int is = 0; is <= 6; ++is) {
                        const double s_ = is / 6.0, t = it / 6.0;
                        const V3 want = bilinear(P00, P10, P01, P11, a_from_p00 ? s_ : 1 - s_, t);
                        worst = std::max(worst,
                                         dist(srf_at(static_cast<KV_SURFACE*>(out), s_, t), want));
                    }
                EXPECT_LT(worst, 1e-9) << name;
                kv_delete(&out);
                for (KV_SPLINE*& k : s) del(k);
                ++runs;
            }
    EXPECT_EQ(runs, 192);
}

// A planar face with an arc for one side and sides of other degrees and
// spans: every boundary sample on its curve at the same fraction, every
// sample in the plane; the blend's interior is not checked against a closed
// form (it averages the two nets).
TEST(FaceFrom4Crvs, PlanarFaceWithACurvedSideKeepsItsBoundaries)
{
    // A: the lower arc of radius 2 about (1, 0), from angle 0.4 - pi to
    // -0.4; the face is the region above it up to y = 3.
    KV_SPLINE* A = arc({1, 0, 0}, kX, kY, 2, -M_PI + 0.4, -0.4);
    const V3 a0 = crv_at(A, 0, false), a1 = crv_at(A, 1, false);
    const V3 c0{a0[0], 3, 0}, c1{a1[0], 3, 0};
    // B: A's end up to c1 as a quadratic of two spans; C: c1 back to c0; D:
    // c0 down to A's start, cubic.
    KV_SPLINE* B =
        make_spline(3, 2, {0, 0, 0.4, 1, 1},
                    {a1[0], a1[1], 0, a1[0], a1[1] + 0.6, 0, a1[0], 1.8, 0, a1[0], 3, 0});
    KV_SPLINE* C = seg(c1, c0);
    KV_SPLINE* D = make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                               {c0[0], 3, 0, c0[0], 2, 0, c0[0], 0.5, 0, a0[0], a0[1], 0});
    for (int side = 0; side < 2; ++side) {
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_face_from_4crvs(side, A, C, D, B, &out), 0);
        ASSERT_EQ(kv_type(out), KV_SURFACE_ID);
        KV_SURFACE* srf = static_cast<KV_SURFACE*>(out);
        // Boundaries: v = 0 is A from its side end, v = 1 is C (run the same
        // way), u = 0 the side from A's start corner, u = 1 the other.
        const bool s1 = side == 1;
        double worst = 0, off_plane = 0;
        for (int k = 0; k <= 40; ++k) {
            const double f = k / 40.0;
            worst = std::max(worst, dist(srf_at(srf, f, 0), crv_at(A, f, s1)));
            worst = std::max(worst, dist(srf_at(srf, f, 1), crv_at(C, f, !s1)));
            // D runs from c0 to A's start, B from A's end to c1.
            worst = std::max(
                worst, dist(srf_at(srf, 0, f), s1 ? crv_at(B, f, false) : crv_at(D, f, true)));
            worst = std::max(
                worst, dist(srf_at(srf, 1, f), s1 ? crv_at(D, f, true) : crv_at(B, f, false)));
            for (int j = 0; j <= 10; ++j)
                off_plane = std::max(off_plane, std::fabs(srf_at(srf, f, j / 10.0)[2]));
        }
        EXPECT_LT(worst, 1e-9) << "side " << side;
        EXPECT_LT(off_plane, 1e-12) << "side " << side;
        // The arc's samples are on the circle.
        for (int k = 0; k <= 40; ++k) {
            const V3 P = srf_at(srf, k / 40.0, 0);
            EXPECT_NEAR(dist(P, {1, 0, 0}), 2, 1e-9);
        }
        kv_delete(&out);
    }
    del(A);
    del(B);
    del(C);
    del(D);
}

// Two edges of neighbours (the half cone's at z = 3, radius 2.5, and the
// half cylinder's at z = 4, radius 3) and two lines joining their ends, in
// several orders and from either side: the surface is at least bicubic,
// its border lies on the four curves (the edges within the coarse
// tolerance, the lines exactly), and away from the corners its cross
// tangents along each edge leave the face upwards (downwards out of the
// cylinder) in the face's tangent plane: exactly at the fit's span breaks
// and all along the cylinder, within a small angle between breaks on the
// cone.  The largest angle is recorded.
TEST(FaceFrom4Crvs, TwoEdgesOfNeighboursAndTwoLines)
{
    KV_FACE* cone = natural_face(half_band(2, 0, 2.5, 3), 1);
    KV_FACE* cyl = natural_face(half_band(3, 4, 3, 6), 1);
    KV_TEDGE* e1 = edge_at_height(cone, 3);
    KV_TEDGE* e2 = edge_at_height(cyl, 4);
    ASSERT_TRUE(e1 && e2);
    KV_SPLINE* right = seg({2.5, 0, 3}, {3, 0, 4});
    KV_SPLINE* left = seg({-3, 0, 4}, {-2.5, 0, 3});
    struct CASE {
        int side;
        KV_OB* c[4];
    } cases[] = {
        {0, {e1, right, e2, left}}, {1, {e1, left, e2, right}}, {0, {e1, e2, left, right}},
        {1, {e2, right, e1, left}}, {0, {right, e1, left, e2}}, {1, {left, e2, right, e1}},
    };
    double largest = 0;
    int n_case = 0;
    for (const CASE& c : cases) {
        const std::string name = "case " + std::to_string(n_case++);
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_face_from_4crvs(c.side, c.c[0], c.c[1], c.c[2], c.c[3], &out), 0) << name;
        ASSERT_EQ(kv_type(out), KV_SURFACE_ID) << name;
        KV_SURFACE* srf = static_cast<KV_SURFACE*>(out);
        // Raised to bicubic, no further.
        EXPECT_EQ(srf->mu, 3) << name;
        EXPECT_EQ(srf->mv, 3) << name;
        int nu = 0, nv = 0;
        ASSERT_EQ(kv_srf_span_count_slot(srf, &nu, &nv), 0);
        std::vector<double> ub(nu + 1), vb(nv + 1);
        ASSERT_EQ(kv_srf_span_breaks_slot(srf, ub.data(), vb.data()), 0);
        double ur[2], vr[2];
        kv_srf_domain_uv(srf, ur, vr);
        // Each border, told by its samples: which curve it lies on.
        int on_e1 = 0, on_e2 = 0, on_line = 0;
        for (int dir = 0; dir < 2; ++dir)
            for (int side = 0; side < 2; ++side) {
                double w1 = 0, w2 = 0, wl = 0;
                for (int i = 0; i <= 40; ++i) {
                    V3 X, T;
                    cross_at(srf, dir, side, i / 40.0, &X, &T);
                    w1 = std::max(w1, off_circle(X, 2.5, 3));
                    w2 = std::max(w2, off_circle(X, 3, 4));
                    // the lines run in the plane y = 0 from radius 2.5 at
                    // z = 3 to 3 at z = 4: |x| = 2.5 + (z - 3) / 2
                    wl = std::max(wl, std::fabs(X[1]) +
                                          std::fabs(std::fabs(X[0]) - 2.5 - (X[2] - 3) / 2));
                }
                const bool is1 = w1 < 0.01, is2 = w2 < 0.01, isl = wl < 1e-9;
                if (isl) {
                    // Along the lines (single spans on both sides) the
                    // surface gets breaks at the quarters.
                    const std::vector<double>& br = dir == 0 ? vb : ub;
                    const double* rg = dir == 0 ? vr : ur;
                    std::vector<double> fb;
                    for (double b : br) fb.push_back((b - rg[0]) / (rg[1] - rg[0]));
                    fb.erase(std::unique(fb.begin(), fb.end()), fb.end());
                    ASSERT_EQ(fb.size(), 5u) << name;
                    for (int q = 0; q <= 4; ++q) EXPECT_NEAR(fb[static_cast<size_t>(q)], q / 4.0, 1e-12) << name;
                }
                EXPECT_EQ(is1 + is2 + isl, 1)
                    << name << " border " << dir << side << ": " << w1 << " " << w2 << " " << wl;
                on_e1 += is1;
                on_e2 += is2;
                on_line += isl;
                if (!is1 && !is2) continue;
                // Away from the corners: past the first and last spans
                // along the edge, where the side nets take part.
                const std::vector<double>& br = dir == 0 ? vb : ub;
                const double* rg = dir == 0 ? vr : ur;
                std::vector<double> fb;
                for (double b : br) fb.push_back((b - rg[0]) / (rg[1] - rg[0]));
                std::sort(fb.begin(), fb.end());
                fb.erase(std::unique(fb.begin(), fb.end()), fb.end());
                ASSERT_GE(fb.size(), 4u) << name << " border " << dir << side;
                const double lo = fb[1], hi = fb[fb.size() - 2];
                std::vector<std::pair<double, bool>> at;
                for (int i = 0; i <= 40; ++i) at.push_back({lo + (hi - lo) * i / 40.0, false});
                for (size_t k = 1; k + 1 < fb.size(); ++k) at.push_back({fb[k], true});
                for (const auto& [f, on_break] : at) {
                    V3 X, T;
                    cross_at(srf, dir, side, f, &X, &T);
                    const double slope = is1 ? 0.5 / 3 : 0, up = is1 ? 1 : -1;
                    const double a = std::atan2(X[1], X[0]);
                    const double n[3] = {std::cos(a), std::sin(a), -slope};
                    const double tl = dist(T, kO);
                    const double ang =
                        std::asin(std::fabs(n[0] * T[0] + n[1] * T[1] + n[2] * T[2]) /
                                  (std::sqrt(1 + slope * slope) * tl)) *
                        180 / M_PI;
                    largest = std::max(largest, ang);
                    EXPECT_LT(ang, on_break || slope == 0 ? 1e-7 : 2.0) << name << " at " << f;
                    EXPECT_GT(up * T[2], 0.5 * tl) << name << " at " << f;
                }
            }
        EXPECT_EQ(on_e1, 1) << name;
        EXPECT_EQ(on_e2, 1) << name;
        EXPECT_EQ(on_line, 2) << name;
        kv_delete(&out);
    }
    RecordProperty("largest_cross_tangent_angle_deg", std::to_string(largest));
    del(right);
    del(left);
    del(cone);
    del(cyl);
}

TEST(FaceFrom4Crvs, GapsNullsEdgesAndCreases)
{
    const V3 P00{0, 0, 0}, P10{2, 0, 0}, P11{2, 3, 0}, P01{0, 3, 0};
    KV_SPLINE* A = seg(P00, P10);
    KV_SPLINE* B = seg(P10, P11);
    KV_SPLINE* C = seg(P11, P01);
    KV_SPLINE* D = seg(P01, P00);
    KV_SPLINE* gap = seg(P01, {0, 0.002, 0});      // misses A's start
    KV_SPLINE* near = seg(P01, {0, 0.0009, 0});    // within the fine tolerance
    KV_SPLINE* stray = seg({5, 5, 5}, {6, 6, 6});  // meets nothing
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 3), 1);
    KV_OB* out = A;
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, D, nullptr), -1);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, gap, &out), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, stray, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(0, A, stray, C, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(0, nullptr, B, C, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, nullptr, D, &out), -2);
    EXPECT_EQ(kv_face_from_4crvs(2, A, B, C, D, &out), -2);
    // The face's edge along v = 0 is A's segment: it chains and its side
    // surface is the fit leaving the face; a copy of it without its face
    // chains too, but has no surface to leave.
    KV_TEDGE* bottom = nullptr;
    for (KV_TEDGE* te : edges_of(face->ob)) {
        double P[4] = {0, 0, 0, 0}, Q[4] = {0, 0, 0, 0}, d[2];
        kv_domain(te, d);
        kv_eval1_0(d[0], te, P);
        kv_eval1_0_left(d[1], te, Q);
        if (std::fabs(P[1]) < 1e-12 && std::fabs(Q[1]) < 1e-12) bottom = te;
    }
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(kv_face_from_4crvs(0, bottom, B, C, D, &out), 0);
    kv_delete(&out);
    KV_OB* loose = kv_copy(bottom);
    EXPECT_EQ(kv_face_from_4crvs(0, loose, B, C, D, &out), -3);
    EXPECT_EQ(out, nullptr);
    kv_delete(&loose);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, D, &out), 0);
    kv_delete(&out);
    EXPECT_EQ(kv_face_from_4crvs(0, A, B, C, near, &out), 0);
    kv_delete(&out);
    // Kinked opposite sides: the surface creases, the result is its shell.
    KV_SPLINE* Ak = make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 1});
    KV_SPLINE* Ck = make_spline(3, 1, {0, 1, 2}, {2, 3, 1, 1, 3, 0, 0, 3, 0});
    KV_SPLINE* Bk = seg({2, 0, 1}, {2, 3, 1});
    ASSERT_EQ(kv_face_from_4crvs(0, Ak, Bk, Ck, D, &out), 0);
    EXPECT_EQ(faces_in(out), 2);
    kv_delete(&out);
    for (KV_SPLINE* s : {A, B, C, D, gap, near, stray, Ak, Ck, Bk}) del(s);
    del(face);
}

}  // namespace face_from_crvs_test

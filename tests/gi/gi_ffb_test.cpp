// The edge-chain blend's parts on hand-built chains over planar and
// cylindrical faces: the five section shapes against the closed forms of
// their directions and of the faces' normal curvature (the curvature read
// back from the section by evaluation), the end-curvature placement on
// B-spline and rational ends, the seam and edge parameter mapping, the join
// rules, and the swept blend's continuity sampled along both rails.
#include "gi/gi_ffb.h"

#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/object/topology/kv_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <cmath>
#include <cstring>
#include <vector>

namespace gi_ffb_test {

namespace {

using P3 = std::array<double, 3>;

P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Len(const P3& a)
{
    return std::sqrt(Dot(a, a));
}
P3 Scale(const P3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
P3 Unit(const P3& a)
{
    return Scale(a, 1.0 / Len(a));
}

void ExpectNear(const P3& a, const P3& b, double tol, const char* what)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << what << " [" << k << "]";
}

KV_FACE* Face(KV_SURFACE* s)
{
    EXPECT_NE(s, nullptr);
    return kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1));
}

KV_FACE* Plane(const P3& a, const P3& b, const P3& c)
{
    return Face(kv_srf_plane_3pt(a.data(), b.data(), c.data()));
}

// The face's edge with a 3-D curve whose middle lies nearest to p.
KV_TEDGE* EdgeNear(KV_FACE* face, const P3& p)
{
    KV_TEDGE* best = nullptr;
    double bd = 1e300;
    KV_TEDGE* te = face->ob->te0;
    do {
        KV_OB* c = kv_te_edge(te);
        double d[2], M[3];
        if (te->edge && c && kv_domain(c, d) == 0 && kv_eval1_0(0.5 * (d[0] + d[1]), c, M) >= 0) {
            const double dist = Len(Sub({M[0], M[1], M[2]}, p));
            if (dist < bd) bd = dist, best = te;
        }
        te = te->next;
    } while (te && te != face->ob->te0);
    return best;
}

// Curvature vector of the curve at its start (end 0) or end, by evaluation.
P3 CurvatureAt(const GK_NURB* c, int end)
{
    double t0, t1, P[3], D1[3], D2[3], K[3];
    GK_GetNurbDomain(c, &t0, &t1);
    EXPECT_GE(GK_EvNurb2Der(c, 0, end ? t1 : t0, end ? -1 : 1, P, D1, D2), 0);
    EXPECT_EQ(GK_EvCurvature(3, D1, D2, nullptr, K), 0);
    return {K[0], K[1], K[2]};
}

P3 Cv(const GK_NURB* c, int i)
{
    const int s = c->dim + c->is_rat;
    const double w = c->is_rat ? c->cv[i * s + 3] : 1.0;
    return {c->cv[i * s] / w, c->cv[i * s + 1] / w, c->cv[i * s + 2] / w};
}

void FreeSection(GK_NURB* n)
{
    gk_free(n->cv);
    gk_free(n->knot);
    std::memset(n, 0, sizeof *n);
}

// Two faces, one edge each as the two chains.
struct Blend {
    KV_FACE* face[2] = {nullptr, nullptr};
    GI_FFB f;
    Blend() { std::memset(&f, 0, sizeof f); }
    void Chain(int i, KV_FACE* fc, const P3& near)
    {
        face[i] = fc;
        KV_TEDGE* te = EdgeNear(fc, near);
        ASSERT_NE(te, nullptr);
        ASSERT_EQ(GI_FfbChainAdd(1, &f.chain[i], te), 0);
        ASSERT_EQ(GI_FfbChainCurve(&f.chain[i]), 0);
    }
    ~Blend()
    {
        GI_FfbFreeChain(&f.chain[0]);
        GI_FfbFreeChain(&f.chain[1]);
        GI_FfbFreeSections(&f);
        KV_OB* r = f.result;
        kv_delete(&r);
        for (KV_FACE* fc : face) {
            KV_OB* o = fc;
            kv_delete(&o);
        }
    }
    P3 RailPoint(int i, double t)
    {
        double P[3];
        EXPECT_GE(kv_eval1_0(t, f.chain[i].curve, P), 0);
        return {P[0], P[1], P[2]};
    }
};

class FfbTest : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

// Face A: z = 0 for x in [-3, -1], y in [0, 4], its edge at x = -1 running
// +y; face B: x = 0 for z in [1, 3], y in [1, 5], its edge at z = 1.  Both
// normals (+z, +x) and both across directions (+x, -z) are known, and the
// chord (1, 1, 1) between rail points of the same parameter has a y part,
// so the five shapes leave the faces in five different directions.
void TwoPlanes(Blend& b)
{
    b.Chain(0, Plane({-3, 0, 0}, {-1, 0, 0}, {-3, 4, 0}), {-1, 2, 0});
    b.Chain(1, Plane({0, 1, 3}, {0, 1, 1}, {0, 5, 3}), {0, 3, 1});
}

struct SHAPECASE {
    int type;
    P3 leg0, leg1;  // unit directions of the legs at rail 1 and rail 2
};

TEST_F(FfbTest, SectionShapesOverTwoPlanesFollowTheirDirections)
{
    const double r3 = std::sqrt(3.0), r5 = std::sqrt(5.0), r2 = std::sqrt(2.0);
    const SHAPECASE cases[] = {
        // The plane across the mean rail direction made perpendicular to the
        // chord: A = (-1, 2, -1) / sqrt 6.
        {0, {2 / r5, 1 / r5, 0}, {0, -1 / r5, -2 / r5}},
        {1, {1, 0, 0}, {0, 0, -1}},
        {2, {1 / r2, 1 / r2, 0}, {0, -1 / r2, -1 / r2}},
        // Each plane's u line: Su = +x on A, -z on B.
        {3, {1, 0, 0}, {0, 0, -1}},
    };
    Blend b;
    TwoPlanes(b);
    ASSERT_FALSE(HasFatalFailure());
    for (const SHAPECASE& c : cases)
        for (double t : {0.0, 1.3, 4.0}) {
            GK_NURB s{};
            ASSERT_EQ(GI_FfbEndSection(&b.f, t, t, GI_FfbSectionFunc(c.type), &s), 0) << c.type;
            const P3 P1 = {-1, t, 0}, P2 = {0, t + 1, 1};
            const double h = r3 / 4;
            ExpectNear(Cv(&s, 0), P1, 1e-12, "start on rail 1");
            ExpectNear(Cv(&s, 5), P2, 1e-12, "end on rail 2");
            ExpectNear(Sub(Cv(&s, 1), P1), Scale(c.leg0, h), 1e-12, "first leg");
            ExpectNear(Sub(Cv(&s, 4), P2), Scale(c.leg1, h), 1e-12, "last leg");
            // Planes: no normal curvature, the third point continues the leg.
            ExpectNear(Sub(Cv(&s, 2), Cv(&s, 1)), Scale(c.leg0, h), 1e-12, "third point");
            ExpectNear(Sub(Cv(&s, 3), Cv(&s, 4)), Scale(c.leg1, h), 1e-12, "third from end");
            FreeSection(&s);
        }
}

// "Natural" keeps the legs it is given, only laid into the tangent planes
// (their length not restored), and leaves the end points alone.
TEST_F(FfbTest, NaturalProjectsTheGivenLegs)
{
    Blend b;
    TwoPlanes(b);
    ASSERT_FALSE(HasFatalFailure());
    GK_NURB s{};
    ASSERT_EQ(GI_FfbEndSection(&b.f, 2, 2, GI_FfbPerpendicular, &s), 0);
    const P3 E0 = {-1.0, 2.0, 0.01}, E1 = {0.02, 3.0, 1.0};
    const P3 V0 = {0.3, 0.2, 0.7}, V1 = {-0.4, 0.1, -0.5};
    for (int k = 0; k < 3; ++k) {
        s.cv[k] = E0[k];
        s.cv[15 + k] = E1[k];
        s.cv[3 + k] = E0[k] + V0[k];
        s.cv[12 + k] = E1[k] + V1[k];
    }
    GI_FfbNatural(&b.f, 2, 2, &s);
    ExpectNear(Cv(&s, 0), E0, 0, "start kept");
    ExpectNear(Cv(&s, 5), E1, 0, "end kept");
    ExpectNear(Sub(Cv(&s, 1), E0), {0.3, 0.2, 0}, 1e-12, "first leg in z = 0");
    ExpectNear(Sub(Cv(&s, 4), E1), {0, 0.1, -0.5}, 1e-12, "last leg in x = 0");
    FreeSection(&s);
}

// Plane z = 0 (edge at x = -1) and a cylinder of radius 1 about the line
// x = 0.5, z = 1.2 along y, its seam line the second rail.  Each section's
// curvature vector read back at the cylinder end is the cylinder's normal
// curvature in the leg's direction, -(1 - (d . y)^2) / r towards the axis,
// and zero at the plane end; every leg lies in its face's tangent plane.
TEST_F(FfbTest, SectionCurvatureOverACylinderIsTheNormalCurvature)
{
    for (int type = 0; type < 5; ++type) {
        Blend b;
        b.Chain(0, Plane({-3, 0, 0}, {-1, 0, 0}, {-3, 4, 0}), {-1, 2, 0});
        int status = 0;
        const double A[3] = {0.5, 0, 1.2}, B[3] = {0.5, 4, 1.2};
        KV_SURFACE* cyl = kv_srf_cylinder(A, B, 1.0, &status);
        ASSERT_NE(cyl, nullptr);
        KV_FACE* cf = Face(cyl);
        // The seam line: the v-minimum side, at whatever angle it lies.
        KV_TEDGE* seam = nullptr;
        for (KV_TEDGE* te = cf->ob->te0;; te = te->next) {
            KV_OB* c = kv_te_edge(te);
            double d[2], P0[3], P1[3];
            if (te->edge && kv_domain(c, d) == 0 && kv_eval1_0(d[0], c, P0) >= 0 &&
                kv_eval1_0(d[1], c, P1) >= 0 && std::fabs(std::fabs(P1[1] - P0[1]) - 4) < 1e-9)
                seam = te;
            if (te->next == cf->ob->te0 || seam) break;
        }
        ASSERT_NE(seam, nullptr);
        b.face[1] = cf;
        ASSERT_EQ(GI_FfbChainAdd(1, &b.f.chain[1], seam), 0);
        ASSERT_EQ(GI_FfbChainCurve(&b.f.chain[1]), 0);
        const double t = 1.5;
        GK_NURB s{};
        ASSERT_EQ(GI_FfbEndSection(&b.f, t, t, GI_FfbPerpendicular, &s), 0);
        if (type == 4) {
            // Skewed legs for "Natural" to lay down.
            for (int k = 0; k < 3; ++k) {
                s.cv[3 + k] += 0.2 * (k + 1);
                s.cv[12 + k] -= 0.1 * (k + 1);
            }
        }
        GI_FfbSectionFunc(type)(&b.f, t, t, &s);
        const P3 E = Cv(&s, 5);
        const P3 axis_pt = {0.5, E[1], 1.2};
        const P3 radial = Unit(Sub(E, axis_pt));
        EXPECT_NEAR(Len(Sub(E, axis_pt)), 1.0, 1e-9) << "end on the cylinder, type " << type;
        const P3 leg1 = Unit(Sub(Cv(&s, 4), E));
        EXPECT_NEAR(Dot(leg1, radial), 0, 1e-9) << "leg in the tangent plane, type " << type;
        const P3 leg0 = Sub(Cv(&s, 1), Cv(&s, 0));
        EXPECT_NEAR(leg0[2], 0, 1e-12) << "leg in z = 0, type " << type;
        const double dy = leg1[1];
        ExpectNear(CurvatureAt(&s, 1), Scale(radial, -(1 - dy * dy)), 1e-9, "cylinder end");
        ExpectNear(CurvatureAt(&s, 0), {0, 0, 0}, 1e-9, "plane end");
        if (type == 3) {
            // "Smooth": the cylinder's circle direction, across the axis.
            EXPECT_NEAR(dy, 0, 1e-9);
        }
        FreeSection(&s);
    }
}

// The third-point placement on its own: B-spline ends with inner knots
// near them, rational ends, both ends; the curvature read back equals the
// K asked for (any K across the leg), the second derivative's part along
// the leg the one asked for, the first two points and every weight kept.
TEST(FfbEndCurvature, BSplineAndRationalEndsTakeTheCurvature)
{
    struct CASE {
        int order, count, rat;
        std::vector<double> knot;
    };
    const CASE cases[] = {
        {6, 6, 0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {6, 6, 1, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {4, 7, 0, {2, 2, 2, 2.3, 3.1, 4, 5, 5, 5}},
        {4, 7, 1, {2, 2, 2, 2.3, 3.1, 4, 5, 5, 5}},
        {3, 5, 1, {0, 0, 0.4, 0.5, 2, 2}},
    };
    for (const CASE& c : cases) {
        GK_NURB n{};
        n.dim = 3;
        n.is_rat = c.rat;
        n.order = c.order;
        n.cv_count = c.count;
        const int s = 3 + c.rat;
        std::vector<double> cv((size_t)(c.count * s));
        for (int i = 0; i < c.count; ++i) {
            const double w = c.rat ? 0.6 + 0.37 * ((i * 7) % 5) : 1.0;
            const double P[3] = {double(i), std::sin(i * 1.3), 0.2 * i * i};
            for (int k = 0; k < 3; ++k) cv[(size_t)(i * s + k)] = P[k] * w;
            if (c.rat) cv[(size_t)(i * s + 3)] = w;
        }
        std::vector<double> knot = c.knot;
        n.cv = cv.data();
        n.knot = knot.data();
        for (int end = 0; end < 2; ++end) {
            const int i1 = end ? c.count - 2 : 1, i0 = end ? c.count - 1 : 0;
            const P3 L = Unit(Sub(Cv(&n, i1), Cv(&n, i0)));
            // A vector across the leg.
            P3 K = {0.3, -1.1, 0.7};
            K = Sub(K, Scale(L, Dot(K, L)));
            const std::vector<double> before = cv;
            ASSERT_EQ(GI_SetEndCurvature(&n, end, K.data(), 0.37), 0);
            ExpectNear(CurvatureAt(&n, end), K, 1e-9, "curvature");
            double t0, t1, P[3], D1[3], D2[3];
            GK_GetNurbDomain(&n, &t0, &t1);
            ASSERT_GE(GK_EvNurb2Der(&n, 0, end ? t1 : t0, end ? -1 : 1, P, D1, D2), 0);
            EXPECT_NEAR(Dot({D2[0], D2[1], D2[2]}, L), 0.37, 1e-9) << "along the leg";
            const int moved = end ? c.count - 3 : 2;
            for (int i = 0; i < c.count; ++i)
                for (int k = 0; k < s; ++k) {
                    if (i != moved || k == 3) {
                        EXPECT_EQ(cv[(size_t)(i * s + k)], before[(size_t)(i * s + k)])
                            << "order " << c.order << " end " << end << " cv " << i;
                    }
                }
        }
    }
    GK_NURB line{};
    double cv2[6] = {0, 0, 0, 1, 0, 0}, kn[2] = {0, 1};
    line = {3, 0, 2, 2, cv2, kn};
    const double K[3] = {0, 1, 0};
    EXPECT_EQ(GI_SetEndCurvature(&line, 0, K, 0.0), -1) << "order 2 has no third point";
}

// A restarted closed chain: a rail parameter maps to t + s wrapped past
// the domain end; a reversed (negated) rail to t - s wrapped below it.
TEST_F(FfbTest, SeamParameterWrapsPastTheDomain)
{
    GI_EDGECHAIN c{};
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    KV_OB* line = kv_bs_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    c.curve = kv_crv_from_bs(static_cast<KV_SPLINE*>(line));
    ASSERT_NE(c.curve, nullptr);
    kv_crv_reparam(c.curve, 0, 10);
    double d[2];
    c.seam = 3;
    EXPECT_DOUBLE_EQ(GI_FfbSeamParam(&c, 2), 5);
    EXPECT_DOUBLE_EQ(GI_FfbSeamParam(&c, 9), 2);
    EXPECT_DOUBLE_EQ(GI_FfbSeamParam(&c, 0), 3);
    c.seam = 0;
    EXPECT_DOUBLE_EQ(GI_FfbSeamParam(&c, 2), 2) << "no seam";
    KV_OB* o = c.curve;
    kv_delete(&o);
    // A rail reversed by the build: domain [-10, 0].
    KV_OB* l2 = kv_bs_line(a, b, 3);
    c.curve = kv_crv_from_bs(static_cast<KV_SPLINE*>(l2));
    kv_crv_reparam(c.curve, 0, 10);
    kv_crv_reverse_ring(c.curve);
    ASSERT_EQ(kv_domain(c.curve, d), 0);
    ASSERT_DOUBLE_EQ(d[0], -10);
    c.seam = 3;
    EXPECT_DOUBLE_EQ(GI_FfbSeamParam(&c, -2), -5);
    EXPECT_DOUBLE_EQ(GI_FfbSeamParam(&c, -9), -2);
    o = c.curve;
    kv_delete(&o);
}

// A chain of two edges of a square face, the second picked against its
// run and prepended: at every chain parameter the node's edge at the edge
// parameter is the chain curve's point.
TEST_F(FfbTest, EdgeParameterFindsTheChainPoint)
{
    KV_FACE* face = Plane({0, 0, 0}, {2, 0, 0}, {0, 3, 0});
    KV_TEDGE* bottom = EdgeNear(face, {1, 0, 0});
    KV_TEDGE* right = EdgeNear(face, {2, 1.5, 0});
    ASSERT_TRUE(bottom && right);
    GI_EDGECHAIN c{};
    const double T = 0.005;
    // The right edge first, then the bottom one, which ends where the
    // right one starts: prepended as it runs.
    ASSERT_EQ(GI_FfbJoinCode(c.nodes, right, T, -1), 1);
    ASSERT_EQ(GI_FfbChainAdd(1, &c, right), 0);
    EXPECT_EQ(GI_FfbChainHas(right, c.nodes), 1);
    ASSERT_EQ(GI_FfbJoinCode(c.nodes, bottom, T, -1), -1);
    ASSERT_EQ(GI_FfbChainAdd(-1, &c, bottom), 0);
    ASSERT_EQ(GI_FfbChainCurve(&c), 0);
    EXPECT_EQ(c.nodes->edge, bottom);
    EXPECT_DOUBLE_EQ(c.start, 0);
    EXPECT_DOUBLE_EQ(c.end, 5);
    for (int i = 0; i <= 50; ++i) {
        const double t = 5.0 * i / 50;
        GI_CHAINNODE* n = GI_FfbNodeAt(&c, t);
        ASSERT_NE(n, nullptr);
        double P[3], Q[3];
        ASSERT_GE(kv_eval1_0(GI_FfbEdgeParam(n, t), n->edge, P), 0);
        ASSERT_GE(kv_eval1_0(t, c.curve, Q), 0);
        ExpectNear({P[0], P[1], P[2]}, {Q[0], Q[1], Q[2]}, 1e-12, "edge point");
        EXPECT_NEAR(Q[0] + Q[1], t, 1e-12) << "arc length along the L";
    }
    EXPECT_EQ(GI_FfbNodeAt(&c, 5 + 1e-13), c.nodes->next) << "rounding past the end";
    EXPECT_EQ(GI_FfbSurfaceAt(&c, 1), face->srf);
    GI_FfbFreeChain(&c);
    KV_OB* o = face;
    kv_delete(&o);
}

// Joins compare the squared distance with T: at T = 0.005 a gap of 0.07
// joins and 0.072 does not; an edge meeting the chain only at its far end
// is taken reversed; a chain that closes is closed.
TEST_F(FfbTest, JoinRulesCompareSquaredGaps)
{
    const double T = 0.005;
    struct CASE {
        P3 a, b;
        int code;
    };
    // The chain: one edge from (0, 0, 0) to (2, 0, 0).
    KV_FACE* base = Plane({0, 0, 0}, {2, 0, 0}, {0, -1, 0});
    KV_TEDGE* first = EdgeNear(base, {1, 0, 0});
    ASSERT_NE(first, nullptr);
    double d[2], S[3], E[3];
    ASSERT_EQ(kv_domain(kv_te_edge(first), d), 0);
    kv_eval1_0(d[0], kv_te_edge(first), S);
    kv_eval1_0(d[1], kv_te_edge(first), E);
    const P3 s = {S[0], S[1], S[2]}, e = {E[0], E[1], E[2]};
    const P3 off = Unit({1, 1, 0});
    const CASE cases[] = {
        {{e[0] + 0.07 * off[0], e[1] + 0.07 * off[1], 0}, {e[0] + 1, e[1] + 1, 0}, 1},
        {{e[0] + 0.072 * off[0], e[1] + 0.072 * off[1], 0}, {e[0] + 1, e[1] + 1, 0}, 0},
        {{e[0] + 1, e[1] + 1, 0}, e, 2},
        {s, {s[0] - 1, s[1] + 1, 0}, -2},
        // Folding back over the chain's start: any kink joins.
        {s, {s[0] + 1, s[1], 0}, -2},
        {{s[0] - 1, s[1] + 1, 0}, s, -1},
        {{5, 5, 0}, {6, 6, 0}, 0},
    };
    GI_EDGECHAIN c{};
    ASSERT_EQ(GI_FfbChainAdd(1, &c, first), 0);
    for (const CASE& k : cases) {
        // A square face one of whose edges runs from a to b.
        const P3 n = Unit({-(k.b[1] - k.a[1]), k.b[0] - k.a[0], 0});
        KV_FACE* f = Plane(k.a, k.b, {k.a[0] + n[0], k.a[1] + n[1], 0});
        KV_TEDGE* te = EdgeNear(f, Scale({k.a[0] + k.b[0], k.a[1] + k.b[1], 0}, 0.5));
        ASSERT_NE(te, nullptr);
        double td[2], A[3];
        kv_domain(kv_te_edge(te), td);
        kv_eval1_0(td[0], kv_te_edge(te), A);
        ExpectNear({A[0], A[1], A[2]}, k.a, 1e-12, "the edge runs from a");
        EXPECT_EQ(GI_FfbJoinCode(c.nodes, te, T, -1), k.code) << k.a[0] << " " << k.a[1];
        KV_OB* o = f;
        kv_delete(&o);
    }
    EXPECT_EQ(GI_FfbChainClosed(c.nodes, T), 0);
    // An edge without a 3-D curve is never taken, not even as the first.
    const double p0[3] = {2, 0, 0}, p1[3] = {3, 0, 0}, p2[3] = {2, 1, 0};
    KV_SURFACE* bare_srf = kv_srf_plane_3pt(p0, p1, p2);
    KV_FACE* bare = kv_bld_face(nullptr, nullptr, nullptr, bare_srf, 0, 0, kv_srf_natural_bnd(bare_srf, 0));
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(kv_te_edge(bare->ob->te0), nullptr);
    EXPECT_EQ(GI_FfbJoinCode(nullptr, bare->ob->te0, T, -1), 0);
    EXPECT_EQ(GI_FfbJoinCode(c.nodes, bare->ob->te0, T, -1), 0);
    KV_OB* b = bare;
    kv_delete(&b);
    GI_FfbFreeChain(&c);
    KV_OB* o = base;
    kv_delete(&o);
}


// The face under a rail: its unit normal at P and its normal curvature
// vector in the unit direction d, in closed form.
struct RAILFACE {
    bool cylinder;
    P3 normal;  // of the plane
    P3 c, a;    // the cylinder's axis point and unit axis
    double r;
};

void FaceTruth(const RAILFACE& rf, const P3& P, const P3& d, P3* N, P3* K)
{
    if (!rf.cylinder) {
        *N = rf.normal;
        *K = {0, 0, 0};
        return;
    }
    const P3 q = Sub(P, rf.c);
    const P3 radial = Unit(Sub(q, Scale(rf.a, Dot(q, rf.a))));
    *N = radial;
    const double da = Dot(d, rf.a);
    *K = Scale(radial, -(1 - da * da) / rf.r);
}

// The blend through GI_FfbBuild: at every row of the sweep (the Greville
// abscissae of the sweep direction) the section's ends lie on the rails,
// leave the faces in their tangent planes and carry the faces' normal
// curvature; the first and last rows are the end sections.  Between rows
// the largest normal angle and curvature gap are printed.
void CheckBlend(Blend& b, const RAILFACE (&rf)[2], const char* label)
{
    ASSERT_NE(b.f.result, nullptr) << label;
    KV_SURFACE* srf = b.f.result;
    GK_NURBSRF g{};
    ASSERT_EQ(GK_ConvertKV_SURFACEToNurbSrf(srf, &g), 0);
    std::vector<double> rows;
    for (int i = 0; i < g.cv_count[0]; ++i) {
        double s = 0;
        for (int j = 0; j < g.order[0] - 1; ++j) s += g.knot[0][i + j];
        rows.push_back(s / (g.order[0] - 1));
    }
    free(g.cv);
    free(g.knot[0]);
    free(g.knot[1]);
    double d[4];
    ASSERT_EQ(kv_domain(srf, d), 0);
    const double T = b.f.tolerance;
    double worst_angle = 0, worst_gap = 0;
    auto check = [&](double u, bool at_row) {
        for (int e = 0; e < 2; ++e) {
            double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], K[3];
            ASSERT_GE(kv_eval2_2(u, e ? d[3] : d[1], srf, P, Su, Sv, Suu, Suv, Svv), 0);
            ASSERT_EQ(GK_EvCurvature(3, Sv, Svv, nullptr, K), 0);
            const P3 p = {P[0], P[1], P[2]};
            const P3 leg = Unit({Sv[0], Sv[1], Sv[2]});
            P3 N, KF;
            FaceTruth(rf[e], p, leg, &N, &KF);
            // On the rail: the chain curve's nearest point.
            double t = 0, Q[3];
            ASSERT_EQ(kv_crv_closest_param(b.f.chain[e].curve, P, 0, &t), 0);
            ASSERT_GE(kv_eval1_0(t, b.f.chain[e].curve, Q), 0);
            EXPECT_LE(Len(Sub(p, {Q[0], Q[1], Q[2]})), T) << label << " rail " << e << " u " << u;
            const double angle = std::fabs(Dot(leg, N));
            const P3 gap = Sub({K[0], K[1], K[2]}, KF);
            if (at_row) {
                EXPECT_LT(angle, 1e-9) << label << " leg off the tangent plane, rail " << e << " u " << u;
                ExpectNear({K[0], K[1], K[2]}, KF, 1e-9, label);
            } else {
                worst_angle = std::max(worst_angle, std::asin(std::min(1.0, angle)));
                worst_gap = std::max(worst_gap, Len(gap));
            }
        }
    };
    for (double r : rows) check(r, true);
    for (int i = 0; i < 200; ++i) check(d[0] + (d[2] - d[0]) * (i + 0.5) / 200, false);
    std::printf("[ blend %s ] rows %zu, between rows: normal angle %.3g rad, curvature gap %.3g\n",
                label, rows.size(), worst_angle, worst_gap);
    // The end rows are the end sections.
    for (int e = 0; e < 2; ++e) {
        const GK_NURB* sec = e ? b.f.end_section : b.f.start_section;
        double s0, s1;
        GK_GetNurbDomain(sec, &s0, &s1);
        for (int i = 0; i <= 10; ++i) {
            const double v = d[1] + (d[3] - d[1]) * i / 10;
            double P[3], Q[3];
            ASSERT_GE(kv_eval2_0(e ? d[2] : d[0], v, srf, P), 0);
            ASSERT_GE(GK_EvNurbPoint(sec, 0, s0 + (s1 - s0) * i / 10, Q), 0);
            ExpectNear({P[0], P[1], P[2]}, {Q[0], Q[1], Q[2]}, 1e-12, "end row");
        }
    }
}

TEST_F(FfbTest, BlendBetweenTwoPlanesKeepsTangentPlanesAndCurvature)
{
    const RAILFACE rf[2] = {{false, {0, 0, 1}, {}, {}, 0}, {false, {1, 0, 0}, {}, {}, 0}};
    for (int shape = 0; shape < 5; ++shape) {
        Blend b;
        TwoPlanes(b);
        ASSERT_FALSE(HasFatalFailure());
        b.f.tolerance = 0.005;
        b.f.end_type = 3;
        b.f.shape_type = shape;
        ASSERT_EQ(GI_FfbBuild(&b.f), 0) << shape;
        const std::string label = std::string("two planes, shape ") + std::to_string(shape);
        CheckBlend(b, rf, label.c_str());
    }
}

TEST_F(FfbTest, BlendBetweenAPlaneAndACylinder)
{
    const RAILFACE rf[2] = {{false, {0, 0, 1}, {}, {}, 0}, {true, {}, {0.5, 0, 1.2}, {0, 1, 0}, 1}};
    for (int shape = 0; shape < 5; ++shape) {
        Blend b;
        b.Chain(0, Plane({-3, 0, 0}, {-1, 0, 0}, {-3, 4, 0}), {-1, 2, 0});
        int status = 0;
        const double A[3] = {0.5, 0, 1.2}, B[3] = {0.5, 4, 1.2};
        KV_FACE* cf = Face(kv_srf_cylinder(A, B, 1.0, &status));
        KV_TEDGE* seam = nullptr;
        for (KV_TEDGE* te = cf->ob->te0;; te = te->next) {
            KV_OB* c = kv_te_edge(te);
            double d[2], P0[3], P1[3];
            if (te->edge && kv_domain(c, d) == 0 && kv_eval1_0(d[0], c, P0) >= 0 &&
                kv_eval1_0(d[1], c, P1) >= 0 && std::fabs(std::fabs(P1[1] - P0[1]) - 4) < 1e-9)
                seam = te;
            if (te->next == cf->ob->te0 || seam) break;
        }
        ASSERT_NE(seam, nullptr);
        b.face[1] = cf;
        ASSERT_EQ(GI_FfbChainAdd(1, &b.f.chain[1], seam), 0);
        ASSERT_EQ(GI_FfbChainCurve(&b.f.chain[1]), 0);
        b.f.tolerance = 0.005;
        b.f.end_type = 1;
        b.f.shape_type = shape;
        ASSERT_EQ(GI_FfbBuild(&b.f), 0) << shape;
        const std::string label = std::string("plane and cylinder, shape ") + std::to_string(shape);
        CheckBlend(b, rf, label.c_str());
    }
}


// The circle edge of a cylinder face at its u-minimum (start 0) or
// u-maximum (1) end.
KV_TEDGE* CircleEdge(KV_FACE* cf, const P3& centre)
{
    for (KV_TEDGE* te = cf->ob->te0;; te = te->next) {
        KV_OB* c = kv_te_edge(te);
        double d[2], M[3];
        if (te->edge && kv_domain(c, d) == 0 && kv_eval1_0(0.5 * (d[0] + d[1]), c, M) >= 0 &&
            std::fabs(M[2] - centre[2]) < 1e-9)
            return te;
        if (te->next == cf->ob->te0) return nullptr;
    }
}

// A closed chain curve restarted at s: at every new parameter t the point
// is the old curve's at t + s wrapped past the domain end; the range runs
// from s forward to e (through the old seam when e < s), or round the
// whole loop.
TEST_F(FfbTest, RestartedClosedChainRunsFromTheStartThroughTheSeam)
{
    int status = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 1};
    KV_FACE* cf = Face(kv_srf_cylinder(P, Q, 1.0, &status));
    KV_TEDGE* ring = CircleEdge(cf, {0, 0, 1});
    ASSERT_NE(ring, nullptr);
    struct CASE {
        double s, e;
        int has_e;
    };
    for (const CASE c : {CASE{0.3, 0.1, 1}, CASE{0.3, 0.8, 1}, CASE{0.3, 1.0, 1}, CASE{0.6, 0, 0},
                         CASE{0.0, 0.5, 1}}) {
        GI_EDGECHAIN ch{};
        ASSERT_EQ(GI_FfbChainAdd(1, &ch, ring), 0);
        ASSERT_EQ(GI_FfbChainCurve(&ch), 0);
        KV_OB* old = kv_copy(ch.curve);
        double d[2];
        ASSERT_EQ(kv_domain(old, d), 0);
        const double D = d[1] - d[0];
        const double s = d[0] + c.s * D, e = d[0] + c.e * D;
        ASSERT_EQ(GI_FfbRestartClosed(&ch, s, e, c.has_e), 0) << c.s << " " << c.e;
        double nd[2];
        ASSERT_EQ(kv_domain(ch.curve, nd), 0);
        EXPECT_NEAR(nd[0], 0, 1e-12);
        EXPECT_NEAR(nd[1], D, 1e-12);
        EXPECT_EQ(ch.seam, s);
        EXPECT_EQ(ch.start, 0.0);
        const double span = !c.has_e ? D : (e < s ? (e - d[0]) + (d[1] - s) : e - s);
        EXPECT_NEAR(ch.end, span, 1e-12) << c.s << " " << c.e;
        for (int i = 0; i <= 40; ++i) {
            const double t = D * i / 40;
            double old_t = t + s;
            if (old_t > d[1]) old_t -= D;
            double A[3], B[3];
            ASSERT_GE(kv_eval1_0(t, ch.curve, A), 0);
            ASSERT_GE(kv_eval1_0(old_t, old, B), 0);
            ExpectNear({A[0], A[1], A[2]}, {B[0], B[1], B[2]}, 1e-12, "restarted point");
            // The frames' mapping back to the nodes gives the same point.
            GI_CHAINNODE* n = GI_FfbNodeAt(&ch, GI_FfbSeamParam(&ch, t));
            ASSERT_NE(n, nullptr);
            ASSERT_GE(kv_eval1_0(GI_FfbEdgeParam(n, GI_FfbSeamParam(&ch, t)), n->edge, B), 0);
            ExpectNear({A[0], A[1], A[2]}, {B[0], B[1], B[2]}, 1e-9, "edge point");
        }
        kv_delete(&old);
        GI_FfbFreeChain(&ch);
    }
    KV_OB* o = cf;
    kv_delete(&o);
}

// Two cylinders about the z axis, radius 1 up to z = 1 and radius 2 from
// z = 2: their facing circles as closed chains, restarted so that the
// blend runs from a start through the old seam, the second chain (which
// runs the other way round) reversed by the build.
TEST_F(FfbTest, BlendBetweenTwoCylindersThroughTheSeam)
{
    const RAILFACE rf[2] = {{true, {}, {0, 0, 0}, {0, 0, 1}, 1}, {true, {}, {0, 0, 0}, {0, 0, 1}, 2}};
    struct CASE {
        double s, e;  // fractions of the first circle's domain
        int shape;
    };
    for (const CASE c : {CASE{0.3, 0.1, 3}, CASE{0.7, 0.2, 0}, CASE{0.2, 0.6, 2}, CASE{0.8, 0.3, 4},
                         CASE{0.3, 0.1, 1}}) {
        Blend b;
        int status = 0;
        const double P1[3] = {0, 0, 0}, Q1[3] = {0, 0, 1}, P2[3] = {0, 0, 2}, Q2[3] = {0, 0, 3};
        b.face[0] = Face(kv_srf_cylinder(P1, Q1, 1.0, &status));
        b.face[1] = Face(kv_srf_cylinder(P2, Q2, 2.0, &status));
        KV_TEDGE* e0 = CircleEdge(b.face[0], {0, 0, 1});
        KV_TEDGE* e1 = CircleEdge(b.face[1], {0, 0, 2});
        ASSERT_TRUE(e0 && e1);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(GI_FfbChainAdd(1, &b.f.chain[i], i ? e1 : e0), 0);
            ASSERT_EQ(GI_FfbChainCurve(&b.f.chain[i]), 0);
        }
        // The second circle's parameters at the first's points.
        double d[2], S[3], E[3];
        ASSERT_EQ(kv_domain(b.f.chain[0].curve, d), 0);
        const double s0 = d[0] + c.s * (d[1] - d[0]), e0p = d[0] + c.e * (d[1] - d[0]);
        kv_eval1_0(s0, b.f.chain[0].curve, S);
        kv_eval1_0(e0p, b.f.chain[0].curve, E);
        double S2[3] = {2 * S[0], 2 * S[1], 2}, E2[3] = {2 * E[0], 2 * E[1], 2}, s1 = 0, e1p = 0;
        ASSERT_EQ(kv_crv_closest_param(b.f.chain[1].curve, S2, 0, &s1), 0);
        ASSERT_EQ(kv_crv_closest_param(b.f.chain[1].curve, E2, 0, &e1p), 0);
        ASSERT_EQ(GI_FfbRestartClosed(&b.f.chain[0], s0, e0p, 1), 0);
        // The second runs the other way: its range from the end point's
        // parameter forward to the start's covers the same arc, then runs
        // backwards.
        ASSERT_EQ(GI_FfbRestartClosed(&b.f.chain[1], e1p, s1, 1), 0);
        std::swap(b.f.chain[1].start, b.f.chain[1].end);
        b.f.tolerance = 0.005;
        b.f.end_type = c.shape == 4 ? 3 : c.shape;
        b.f.shape_type = c.shape;
        ASSERT_EQ(GI_FfbBuild(&b.f), 0) << c.s << " " << c.e;
        EXPECT_LT(b.f.chain[1].start, 0) << "the second rail reversed and negated";
        const std::string label = "two cylinders, " + std::to_string(c.s) + " to " +
                                  std::to_string(c.e) + ", shape " + std::to_string(c.shape);
        CheckBlend(b, rf, label.c_str());
        // The blend's start row runs between the picked start points.
        double dom[4], A[3], B[3];
        ASSERT_EQ(kv_domain(b.f.result, dom), 0);
        kv_eval2_0(dom[0], dom[1], b.f.result, A);
        kv_eval2_0(dom[0], dom[3], b.f.result, B);
        ExpectNear({A[0], A[1], A[2]}, {S[0], S[1], S[2]}, 1e-9, "start on rail 1");
        ExpectNear({B[0], B[1], B[2]}, {S2[0], S2[1], S2[2]}, 1e-6, "start on rail 2");
    }
}


// "Smooth" takes the parameter line nearer the across direction and turns
// it to leave the face: face A with u running against it (-Su), face B
// with v across the edge running against it (-Sv).
TEST_F(FfbTest, SmoothTurnsTheIsoDirectionOutOfTheFace)
{
    Blend b;
    b.Chain(0, Plane({-1, 0, 0}, {-3, 0, 0}, {-1, 4, 0}), {-1, 2, 0});
    b.Chain(1, Plane({0, 1, 1}, {0, 5, 1}, {0, 1, 3}), {0, 3, 1});
    ASSERT_FALSE(HasFatalFailure());
    for (double t : {0.5, 2.0}) {
        GK_NURB s{};
        ASSERT_EQ(GI_FfbEndSection(&b.f, t, t, GI_FfbSmooth, &s), 0);
        const P3 P1 = Cv(&s, 0), P2 = Cv(&s, 5);
        const double h = Len(Sub(P2, P1)) / 4;
        ExpectNear(Sub(Cv(&s, 1), P1), {h, 0, 0}, 1e-12, "leg of A along +x");
        ExpectNear(Sub(Cv(&s, 4), P2), {0, 0, -h}, 1e-12, "leg of B along -z");
        FreeSection(&s);
    }
}

// Shape ends must lie within T of the rails (not its square root).
TEST_F(FfbTest, ShapeEndsWithinTheToleranceOfTheRails)
{
    Blend b;
    TwoPlanes(b);
    ASSERT_FALSE(HasFatalFailure());
    for (const double off : {0.004, 0.006}) {
        const double a[3] = {-1, 2, off}, c[3] = {0, 3, 1};
        KV_OB* line = kv_bs_line(a, c, 3);
        ASSERT_NE(line, nullptr);
        double t = -1;
        EXPECT_EQ(GI_FfbShapeEndOnRail(line, 0, b.f.chain[0].curve, 0.005, &t), off < 0.005)
            << off;
        if (off < 0.005) {
            EXPECT_NEAR(t, 2, 1e-9);
        }
        EXPECT_EQ(GI_FfbShapeEndOnRail(line, 1, b.f.chain[1].curve, 0.005, &t), 1);
        EXPECT_NEAR(t, 2, 1e-9) << "(0, 3, 1) is rail 2 at 2";
        EXPECT_EQ(GI_FfbShapeEndOnRail(line, 1, b.f.chain[0].curve, 0.005, &t), 0);
        kv_delete(&line);
    }
    double t = 0;
    EXPECT_EQ(GI_FfbShapeEndOnRail(nullptr, 0, b.f.chain[0].curve, 0.005, &t), 0);
}

// A rail whose node has no face: every section function fails the end
// section, and the build ends without a result.
TEST_F(FfbTest, NoFaceFailsTheEndSectionAndTheBuild)
{
    for (int type = 0; type < 4; ++type) {
        Blend b;
        TwoPlanes(b);
        ASSERT_FALSE(HasFatalFailure());
        b.f.chain[1].nodes->face = nullptr;
        GK_NURB s{};
        EXPECT_EQ(GI_FfbEndSection(&b.f, 1, 1, GI_FfbSectionFunc(type), &s), -1) << type;
        FreeSection(&s);
        b.f.tolerance = 0.005;
        b.f.end_type = type;
        b.f.shape_type = 3;
        EXPECT_EQ(GI_FfbBuild(&b.f), -1) << type;
        EXPECT_EQ(b.f.result, nullptr);
    }
}

// The normal curvature vector of a cylinder in closed form; no surface
// gives -1 and zero.
TEST_F(FfbTest, NormalCurvatureOfACylinder)
{
    int status = 0;
    const double A[3] = {0, 0, 0}, B[3] = {0, 0, 2};
    KV_SURFACE* cyl = kv_srf_cylinder(A, B, 2.0, &status);
    ASSERT_NE(cyl, nullptr);
    double d[4];
    ASSERT_EQ(kv_domain(cyl, d), 0);
    const double uv[2] = {0.5 * (d[0] + d[2]), d[1] + 0.3 * (d[3] - d[1])};
    double P[3], N[3];
    ASSERT_GE(kv_srf_pt_normal(uv[0], uv[1], cyl, 0, P, N), 0);
    const P3 radial = Unit({P[0], P[1], 0});
    const P3 around = {-radial[1], radial[0], 0};
    for (double ang : {0.0, 0.4, 1.2}) {
        const P3 dir = {around[0] * std::cos(ang), around[1] * std::cos(ang), std::sin(ang)};
        double K[3];
        EXPECT_EQ(GI_FfbNormalCurvature(cyl, uv, dir.data(), N, K), 0);
        const double c = std::cos(ang);
        ExpectNear({K[0], K[1], K[2]}, Scale(radial, -c * c / 2), 1e-9, "normal curvature");
    }
    double K[3] = {1, 1, 1};
    EXPECT_EQ(GI_FfbNormalCurvature(nullptr, uv, N, N, K), -1);
    ExpectNear({K[0], K[1], K[2]}, {0, 0, 0}, 0, "no surface");
    KV_OB* o = cyl;
    kv_delete(&o);
}


// Ranges running backwards (a start picked near a chain's end): the build
// reverses those rails and the blend still runs between the picked points.
TEST_F(FfbTest, BackwardRangesAreReversedByTheBuild)
{
    const RAILFACE rf[2] = {{false, {0, 0, 1}, {}, {}, 0}, {false, {1, 0, 0}, {}, {}, 0}};
    struct CASE {
        double s0, e0, s1, e1;
    };
    for (const CASE c : {CASE{4, 0.5, 4, 0.5}, CASE{3.5, 1, 2.5, 0}}) {
        Blend b;
        TwoPlanes(b);
        ASSERT_FALSE(HasFatalFailure());
        b.f.chain[0].start = c.s0;
        b.f.chain[0].end = c.e0;
        b.f.chain[1].start = c.s1;
        b.f.chain[1].end = c.e1;
        b.f.tolerance = 0.005;
        b.f.end_type = 3;
        b.f.shape_type = 3;
        ASSERT_EQ(GI_FfbBuild(&b.f), 0) << c.s0 << " " << c.e0 << " " << c.s1 << " " << c.e1;
        CheckBlend(b, rf, "backward ranges");
        double d[4], A[3];
        ASSERT_EQ(kv_domain(b.f.result, d), 0);
        ASSERT_GE(kv_eval2_0(d[0], d[1], b.f.result, A), 0);
        ExpectNear({A[0], A[1], A[2]}, {-1, c.s0, 0}, 1e-9, "start on rail 1 at its start");
    }
}

}  // namespace

}  // namespace gi_ffb_test

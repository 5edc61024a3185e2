// The local tests at one point of a face-face meeting: the normals' cross
// product, a tangent as a parameter direction (against the closed-form
// solution on skewed partials), the side of a direction against a hit's
// boundary edge, and the sector test on straight 2-D and 3-D curves.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_cross.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace x_cross_test {

TEST(NrmCross, RegularParallelAndNegligible)
{
    kv_init();
    struct Row {
        double a[3], b[3];
        int r;
        double out[3];
    } rows[] = {
        {{2, 0, 0}, {0, 3, 0}, 0, {0, 0, 1}},
        {{0, 3, 0}, {2, 0, 0}, 0, {0, 0, -1}},
        {{1, 1, 0}, {-1, 1, 0}, 0, {0, 0, 1}},
        {{1, 2, 3}, {2, 4, 6}, 1, {0, 0, 0}},
        {{1, 2, 3}, {-1, -2, -3}, -1, {0, 0, 0}},
        {{1, 0, 0}, {1, 1e-12, 0}, 1, {0, 0, 0}},
        {{1, 0, 0}, {0, 1e-20, 0}, 2, {0, 0, 0}},
        {{0, 0, 0}, {0, 1, 0}, 2, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        double out[3] = {9, 9, 9};
        EXPECT_EQ(kv_nrm_cross(r.a, r.b, out), r.r);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], r.out[k], 1e-15);
    }
}

// On skewed partials T = a Su + b Sv has the direction (a, b); the
// degenerate partials take the rules for a vanishing determinant.
TEST(TanToUvDir, SkewedPartialsAndDegenerateOnes)
{
    kv_init();
    const double Su[3] = {1, 0, 0.5}, Sv[3] = {1, 2, 0};
    const double ab[][2] = {{1, 0}, {0, 1}, {0.3, -0.7}, {-2, 5}, {1, 1e-20}};
    for (const auto& c : ab) {
        double T[3];
        for (int k = 0; k < 3; ++k) T[k] = c[0] * Su[k] + c[1] * Sv[k];
        for (int neg : {0, 1}) {
            double out[2] = {9, 9};
            int flag = 7;
            ASSERT_EQ(kv_tan_to_uv_dir(neg, T, Su, Sv, out, &flag), 1);
            EXPECT_EQ(flag, 0);
            const double l = std::hypot(c[0], c[1]), s = neg ? -1 : 1;
            EXPECT_NEAR(out[0], s * c[0] / l, 1e-14);
            EXPECT_NEAR(out[1], s * c[1] / l, 1e-14);
            if (c[1] == 1e-20) {
                EXPECT_EQ(out[1], 0.0);
            }
        }
    }
    // Opposite orientation of the partials: the determinant keeps its sign
    // (it is a Gram determinant), so the direction is still (a, b).
    const double T[3] = {1, 0, 0}, zero[3] = {0, 0, 0}, X[3] = {2, 0, 0}, Y[3] = {0, 3, 0};
    const double T2[3] = {-1, 0.5, 0};
    struct Deg {
        const double *Su, *Sv, *T;
        int r;
        double out[2];
    } degs[] = {
        {zero, zero, T, 0, {9, 9}},       // nothing written
        {X, X, T2, 1, {-1, 0}},           // parallel partials: along Su by b1
        {zero, Y, T2, 1, {0, 1}},         // Su vanishes: along Sv by b2
        {X, zero, T, 1, {1, 0}},          // Sv vanishes
    };
    for (const Deg& d : degs) {
        double out[2] = {9, 9};
        EXPECT_EQ(kv_tan_to_uv_dir(0, d.T, d.Su, d.Sv, out, nullptr), d.r);
        EXPECT_EQ(out[0], d.out[0]);
        EXPECT_EQ(out[1], d.out[1]);
    }
}

// The square [0, 4]^2's bottom edge runs along +x around the face (the
// top edge along -x); a flipped face turns the answers.
TEST(TeHitSide, DirectionsAgainstTheHitsEdge)
{
    kv_init();
    for (int flip : {0, 1}) {
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), flip, 0,
                                 nullptr);
        kvtest::polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, f);
        KV_FACE* other = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0,
                                     nullptr);
        kvtest::polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, other);
        const std::vector<KV_TEDGE*> es = kvtest::edges_of(f->ob);
        KV_TEFXD_HIT h{};
        h.bte = es[0];
        h.bte_t = 0.5;
        const int s = flip ? -1 : 1;
        const double px[3] = {1, 0.2, 0}, mx[3] = {-1, 5, 0}, py[3] = {0, 1, 0};
        EXPECT_EQ(kv_te_hit_side(px, f, &h), s);
        EXPECT_EQ(kv_te_hit_side(mx, f, &h), -s);
        EXPECT_EQ(kv_te_hit_side(py, f, &h), 5);
        EXPECT_EQ(kv_te_hit_side(px, other, &h), 3);
        h.bte = es[2];  // the top edge, (4, 4) to (0, 4)
        EXPECT_EQ(kv_te_hit_side(px, f, &h), -s);
        KV_OB* keep = es[2]->edge;
        es[2]->edge = nullptr;
        EXPECT_EQ(kv_te_hit_side(px, f, &h), 2);
        es[2]->edge = keep;
        h.bte = nullptr;
        EXPECT_EQ(kv_te_hit_side(px, f, &h), 2);
        kvtest::del(f);
        kvtest::del(other);
    }
}

namespace {

// A straight curve from the origin along d (dim 2 or 3) over [0, 1].
KV_OB* ray_xc(const double* d, int dim)
{
    const double o[3] = {0, 0, 0};
    return (KV_OB*)kv_crv_line_t(0, 1, o, d, dim);
}

}  // namespace

// Straight boundary curves: U = crv2's tangent, V = crv3's, W = crv1's.
// With V turned clockwise from U by 90 degrees the inside runs
// counter-clockwise from V to half a turn past U; tangents along U or V
// tie with them.
TEST(TanSectorTest, StraightCurvesCodesTiesAndFailures)
{
    kv_init();
    const double U[2] = {1, 0}, V[2] = {0, -1};
    struct Row {
        double W[2];
        int r, code, tie2, tie3;
    } rows[] = {
        {{0, 1}, 1, 1, 0, 0},          // between U and U + 180
        {{1, -1}, 1, 1, 0, 0},         // between V and U
        {{-1, -1}, 0, 0, 0, 0},        // beyond
        {{-1, 1e-3}, 1, 1, 0, 0},      // just short of U + 180
        {{-1, -1e-3}, 0, 0, 0, 0},     // just past it
        {{-1, 0}, 1, 2, 1, 0},         // against U: tie with crv2
        {{0, -1}, 1, 3, 0, 1},         // along V: tie with crv3
    };
    KV_OB* c2 = ray_xc(U, 2);
    KV_OB* c3 = ray_xc(V, 2);
    for (const Row& r : rows) {
        KV_OB* c1 = ray_xc(r.W, 2);
        int tie2 = 9, tie3 = 9, code = 9;
        EXPECT_EQ(kv_tan_sector_test(0, nullptr, 0, 0, c1, 0, 0, c2, 0, 0, c3, &tie2, &tie3, &code), r.r)
            << r.W[0] << " " << r.W[1];
        EXPECT_EQ(code, r.code) << r.W[0] << " " << r.W[1];
        EXPECT_EQ(tie2, r.tie2);
        EXPECT_EQ(tie3, r.tie3);
        // Reversing crv1 and flipping exchange nothing: the tangent is
        // negated twice.
        EXPECT_EQ(kv_tan_sector_test(1, nullptr, 1, 1, c1, 0, 0, c2, 0, 0, c3, &tie2, &tie3, &code), r.r);
        kv_delete(&c1);
    }
    // U and V opposite, W along both with no curvature: code 4.
    const double mU[2] = {-1, 0};
    KV_OB* opp = ray_xc(mU, 2);
    {
        KV_OB* c1 = ray_xc(mU, 2);
        int tie2 = 0, tie3 = 0, code = 0;
        EXPECT_EQ(kv_tan_sector_test(0, nullptr, 0, 0, c1, 0, 0, c2, 0, 0, opp, &tie2, &tie3, &code), 1);
        EXPECT_EQ(code, 4);
        EXPECT_EQ(tie2, 1);
        EXPECT_EQ(tie3, 1);
        kv_delete(&c1);
    }
    // Failures: dimensions, and 3-D tangents out of the normal's plane.
    const double d3[3] = {1, 0, 0}, up[3] = {1, 0, 0.02}, up_ok[3] = {1, 0, 0.005};
    const double nz[3] = {0, 0, 1};
    KV_OB* a3 = ray_xc(d3, 3);
    KV_OB* u3 = ray_xc(up, 3);
    KV_OB* ok3 = ray_xc(up_ok, 3);
    int t2 = 0, t3 = 0, code = 0;
    EXPECT_EQ(kv_tan_sector_test(0, nz, 0, 0, a3, 0, 0, c2, 0, 0, c3, &t2, &t3, &code), -1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(kv_tan_sector_test(0, nz, 0, 0, u3, 0, 0, a3, 0, 0, a3, &t2, &t3, &code), -1);
    EXPECT_EQ(code, 15);
    EXPECT_EQ(kv_tan_sector_test(0, nz, 0, 0, a3, 0, 0, u3, 0, 0, a3, &t2, &t3, &code), -1);
    EXPECT_EQ(code, 25);
    EXPECT_EQ(kv_tan_sector_test(0, nz, 0, 0, a3, 0, 0, a3, 0, 0, u3, &t2, &t3, &code), -1);
    EXPECT_EQ(code, 35);
    // Within min(sin 0.5 degree, 0.01) of the plane the test decides.
    EXPECT_GE(kv_tan_sector_test(0, nz, 0, 0, ok3, 0, 0, a3, 0, 0, a3, &t2, &t3, &code), 0);
    for (KV_OB* o : {c2, c3, opp, a3, u3, ok3}) kv_delete(&o);
}

namespace {

// A 2-D arc leaving the origin along (d, 0) on the circle of radius r about
// (0, s r): curvature 1 / r towards s in y.
KV_OB* arc_xc(int d, int s, double r)
{
    double P[3][2];
    const double th[3] = {0, 0.3, 0.6};
    for (int i = 0; i < 3; ++i) {
        P[i][0] = d * r * std::sin(th[i]);
        P[i][1] = s * r * (1 - std::cos(th[i]));
    }
    int st = 0;
    return (KV_OB*)kv_crv_arc_3pt(P[0], P[1], P[2], 2, &st);
}

}  // namespace

// Tangents along one line decided by the curvatures: U = (1, 0) (crv2
// taken reversed from its start), V = (-1, 0); W along both or neither.
// Signed curvatures by the stated conventions: kU > 0 curving to the
// right of U, kV and kW > 0 curving to the left of V and W.
TEST(TanSectorTest, OpposedBoundaryTangentsDecidedByCurvature)
{
    kv_init();
    struct Row {
        double kU, kV, kW;  // the signed curvatures wanted
        int d1;             // W = (d1, 0)
        int r, code;
    } rows[] = {
        {1, 0.5, 2.0 / 3, -1, 1, 1},   // kV < kU, kW between: inside
        {1, 0.5, 0.25, -1, 0, 0},      // kW <= kV: outside
        {1, 0.5, -0.5, -1, 0, 0},
        {1, 0.5, 1, -1, 1, 2},         // kW = kU: tie with crv2
        {1, 0.5, 0.5, -1, 1, 3},       // kW = kV: tie with crv3
        {0.5, 1, 2.0 / 3, -1, 0, 0},   // kV >= kU, kW between: outside
        {0.5, 1, 0.25, -1, 1, 1},
        {1, 0.5, 0.25, 1, 0, 0},       // W along neither: kV < kU outside
        {0.5, 1, 0.25, 1, 1, 1},       //   kV >= kU inside
        {1, 1, 1, -1, 1, 4},           // kU = kV, kW with both: code 4
        {1, 1, 0.5, -1, 1, 1},         //   kW apart: inside
    };
    for (const Row& r : rows) {
        // crv2 leaves the origin along -x, reversed: U = (1, 0); kU > 0
        // when d2 s2 >= 0.  crv3 leaves along -x: V; kV > 0 when d3 s3 >= 0.
        KV_OB* c2 = arc_xc(-1, r.kU > 0 ? -1 : 1, 1 / std::fabs(r.kU));
        KV_OB* c3 = arc_xc(-1, r.kV > 0 ? -1 : 1, 1 / std::fabs(r.kV));
        KV_OB* c1 = arc_xc(r.d1, (r.kW > 0) == (r.d1 > 0) ? 1 : -1, 1 / std::fabs(r.kW));
        ASSERT_TRUE(c1 && c2 && c3);
        double dom[2];
        kv_domain(c2, dom);
        int tie2 = 9, tie3 = 9, code = 9;
        EXPECT_EQ(kv_tan_sector_test(0, nullptr, 0, 0, c1, 1, dom[0], c2, 0, 0, c3, &tie2, &tie3, &code),
                  r.r)
            << r.kU << " " << r.kV << " " << r.kW << " " << r.d1;
        EXPECT_EQ(code, r.code) << r.kU << " " << r.kV << " " << r.kW << " " << r.d1;
        EXPECT_EQ(tie2, r.code == 2 || r.code == 4 ? 1 : 0);
        EXPECT_EQ(tie3, r.code == 3 || r.code == 4 ? 1 : 0);
        for (KV_OB* o : {c1, c2, c3}) kv_delete(&o);
    }
}

}  // namespace x_cross_test

// The local tests at one point of a face-face meeting: the normals' cross
// product, a tangent as a parameter direction (against the closed-form
// solution on skewed partials), the side of a direction against a hit's
// boundary edge, and the sector test on straight 2-D and 3-D curves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_cross.h"
#include "kv/intersect/face/kv_vtx_turn.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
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
        {{0, 1e-20, 0}, {1, 0, 0}, 2, {0, 0, 0}},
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
        {1, 1 + 3e-8, 1 - 2e-8, -1, 1, 4},  // kU, kV tied; kW tied with kU only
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

namespace {

struct V3xc {
    double x[3];
};

V3xc cross_xc(const double* a, const double* b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double dot_xc(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The other face: the rectangle of the plane through C (on z = 0) holding
// the direction L (in z = 0) and the direction b tilted from z x L towards
// z by tau, 20 x 2 wide, centred on C.
struct OtherXc {
    double O[3], a[3], b[3], N[3];  // N = a x b, the surface normal
    KV_FACE* face = nullptr;
};

OtherXc other_face_xc(const double* C, const double* L, double tau, int flip)
{
    OtherXc g;
    const double l = std::hypot(L[0], L[1]);
    const double a[3] = {L[0] / l, L[1] / l, 0}, m[3] = {-a[1], a[0], 0};
    for (int k = 0; k < 3; ++k) {
        g.a[k] = a[k];
        g.b[k] = std::cos(tau) * m[k] + (k == 2 ? std::sin(tau) : 0.0);
    }
    const V3xc n = cross_xc(g.a, g.b);
    double P[4][3];
    for (int k = 0; k < 3; ++k) {
        g.N[k] = n.x[k];
        g.O[k] = C[k] - 10 * g.a[k] - g.b[k];
        P[0][k] = g.O[k];
        P[1][k] = g.O[k] + 20 * g.a[k];
        P[2][k] = g.O[k] + 20 * g.a[k] + 2 * g.b[k];
        P[3][k] = g.O[k] + 2 * g.b[k];
    }
    g.face = kvtest::natural_face(kv_srf_bilinear_4pt(P[0], P[1], P[2], P[3]), 1);
    if (g.face) {
        g.face->flipnorm = flip;
        kv_update_box((KV_OB*)g.face);
    }
    return g;
}

bool in_other_xc(const OtherXc& g, const double* X)
{
    const double q[3] = {X[0] - g.O[0], X[1] - g.O[1], X[2] - g.O[2]};
    const double u = dot_xc(q, g.a), v = dot_xc(q, g.b);
    return std::fabs(dot_xc(q, g.N)) < 1e-9 && u > 0 && u < 20 && v > 0 && v < 2;
}

// Crossing number of the polygon (x, y pairs) at (x, y).
bool in_polygon_xc(const std::vector<double>& poly, double x, double y)
{
    bool in = false;
    const size_t n = poly.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[2 * i], yi = poly[2 * i + 1], xj = poly[2 * j], yj = poly[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Whether the half P + s dir, 0 < s <= 0.2, lies in both faces: every one
// of 400 samples inside the polygon (on z = 0) and the rectangle.
bool half_inside_xc(const std::vector<double>& poly, const OtherXc& g, const double* P, const double* dir)
{
    for (int i = 1; i <= 400; ++i) {
        const double s = 0.2 * i / 400;
        const double X[3] = {P[0] + s * dir[0], P[1] + s * dir[1], P[2] + s * dir[2]};
        if (std::fabs(X[2]) > 1e-9 || !in_polygon_xc(poly, X[0], X[1]) || !in_other_xc(g, X)) return false;
    }
    return true;
}

}  // namespace

// Planes through a planar face's boundary: the records come from the
// edge/face intersection of each boundary edge with the other face; a point
// inside an edge is classified with the edge twice, a point at a vertex with
// the edge arriving and the one leaving.  Which halves lie in both faces is
// decided by sampling the closed-form line of the two planes.
TEST(XCrossClass, PlanesThroughEdgesAndCornersAgainstSampling)
{
    kv_init();
    const std::vector<double> square = {0, 0, 4, 0, 4, 4, 0, 4};
    const std::vector<double> ell = {0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4};
    struct Row {
        const char* name;
        const std::vector<double>* poly;
        double C[3], L[3];
        int points;  // classified points expected
        int halves;  // halves inside, over all points
    } rows[] = {
        {"across the bottom and top edges", &square, {2, 0, 0}, {0, 1, 0}, 2, 2},
        {"slanted across two edges", &square, {1, 0, 0}, {1, 2, 0}, 2, 2},
        {"through two opposite corners", &square, {0, 0, 0}, {1, 1, 0}, 2, 2},
        {"touching one corner", &square, {0, 0, 0}, {1, -1, 0}, 1, 0},
        {"through the reflex corner, both halves", &ell, {2, 2, 0}, {1, -1, 0}, 3, 4},
        {"through the reflex corner, one half", &ell, {2, 2, 0}, {1, 1, 0}, 2, 2},
    };
    for (const Row& row : rows)
        for (int fo : {0, 1})
            for (int fg : {0, 1})
                for (double tau : {0.4, 2.2}) {
                    const std::string what = std::string(row.name) + " fo " + std::to_string(fo) +
                                             " fg " + std::to_string(fg) + " tau " + std::to_string(tau);
                    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10),
                                             fo, 0, nullptr);
                    kvtest::polygon_bnd(*row.poly, 0, f);
                    kv_update_box((KV_OB*)f);
                    OtherXc g = other_face_xc(row.C, row.L, tau, fg);
                    ASSERT_NE(g.face, nullptr);
                    const double nOwn[3] = {0, 0, fo ? -1.0 : 1.0};
                    double nOther[3];
                    for (int k = 0; k < 3; ++k) nOther[k] = fg ? -g.N[k] : g.N[k];
                    const V3xc d = cross_xc(nOther, nOwn);
                    const double md[3] = {-d.x[0], -d.x[1], -d.x[2]};
                    const std::vector<KV_TEDGE*> es = kvtest::edges_of(kvtest::bnds_of(f)[0]);
                    const size_t n = es.size();
                    std::vector<KV_TEFXD*> rings(n, nullptr);
                    for (size_t i = 0; i < n; ++i) {
                        int st = 0, err = 0;
                        kv_x_te_fac(es[i], g.face, 1e-6, &rings[i], &st, &err);
                        EXPECT_EQ(st, 0) << what;
                        EXPECT_EQ(err, 0) << what;
                    }
                    // Each edge runs (around the face) over t in [0, 1].
                    auto start_rec = [&](size_t i) -> KV_TEFXD* {
                        for (KV_TEFXD* x : kvtest::ring(rings[i]))
                            if (std::fabs(x->t) < 1e-9) return x;
                        return nullptr;
                    };
                    int points = 0, halves = 0;
                    for (size_t i = 0; i < n; ++i)
                        for (KV_TEFXD* x : kvtest::ring(rings[i])) {
                            if (std::fabs(x->t) < 1e-9) continue;  // taken with the edge before
                            // A flipped face travels its ring backwards:
                            // the edge after the vertex arrives there.
                            KV_TEDGE *te1 = es[i], *te2 = es[i];
                            KV_TEFXD *r1 = x, *r2 = x;
                            if (std::fabs(x->t - 1) < 1e-9) {
                                te2 = es[(i + 1) % n];
                                r2 = start_rec((i + 1) % n);
                                ASSERT_NE(r2, nullptr) << what;
                                if (fo) {
                                    std::swap(te1, te2);
                                    std::swap(r1, r2);
                                }
                            }
                            KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
                            int status = 0;
                            ASSERT_EQ(kv_x_cross_class(0, te1, r1, te2, r2, nOwn, nOther, &plus, &minus,
                                                       &status),
                                      0)
                                << what;
                            EXPECT_EQ(status, 0);
                            ++points;
                            // The plus half runs along -d, the minus half along d.
                            const bool tp = half_inside_xc(*row.poly, g, x->pt, md);
                            const bool tm = half_inside_xc(*row.poly, g, x->pt, d.x);
                            EXPECT_EQ(plus.make, tp ? 1 : 0) << what << " at " << x->pt[0] << "," << x->pt[1];
                            EXPECT_EQ(minus.make, tm ? 1 : 0) << what << " at " << x->pt[0] << "," << x->pt[1];
                            // Halves are attached unless the boundary lies
                            // below the other face on both sides.
                            const int cin = te1->revedge == fo ? r1->hits->side0 : r1->hits->side1;
                            const int cout = te2->revedge == fo ? r2->hits->side1 : r2->hits->side0;
                            const bool below = cin < 0 && cout < 0;
                            for (const KV_XCROSS_OUT* o : {&plus, &minus}) {
                                EXPECT_EQ(o->cont, 0) << what;
                                EXPECT_EQ(o->attach, below ? 0 : o->make) << what;
                            }
                            halves += tp + tm;
                        }
                    EXPECT_EQ(points, row.points) << what;
                    EXPECT_EQ(halves, row.halves) << what;
                    for (KV_TEFXD*& r : rings) kv_free_tefxd_ring(&r);
                    kvtest::del(g.face);
                    kvtest::del(f);
                }
}

// A vertical cylinder of radius 1 about (2, 1, z) touching the line y = 0
// at (2, 0), away from its seam: an edge along that line stays outside it
// (codes +-2), and the curve of the two faces is the cylinder's circle in
// the plane.  With the face above the line (the bottom edge of [0, 4]^2)
// both halves of the circle enter it; with the face below (the top edge of
// [0, 4] x [-4, 0]) neither does.  Sampled on the circle.
TEST(XCrossClass, ACylinderTouchingAnEdgeGivesTangentCodes)
{
    kv_init();
    const std::vector<double> above = {0, 0, 4, 0, 4, 4, 0, 4}, below = {0, -4, 4, -4, 4, 0, 0, 0};
    const double c = 1;
    for (int up : {1, 0})
        for (int fg : {0, 1}) {
            const std::vector<double>& square = up ? above : below;
            const std::string what = "up " + std::to_string(up) + " fg " + std::to_string(fg);
            KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0,
                                     nullptr);
            kvtest::polygon_bnd(square, 0, f);
            kv_update_box((KV_OB*)f);
            int st = 0;
            const double P[3] = {2, c, -1}, Q[3] = {2, c, 1};
            KV_FACE* g = kvtest::natural_face(kv_srf_cylinder(P, Q, 1, &st), 1);
            ASSERT_NE(g, nullptr);
            g->flipnorm = fg;
            kv_update_box((KV_OB*)g);
            KV_TEDGE* bottom = kvtest::edges_of(kvtest::bnds_of(f)[0])[up ? 0 : 2];
            KV_TEFXD* ring = nullptr;
            int err = 0;
            kv_x_te_fac(bottom, g, 1e-6, &ring, &st, &err);
            EXPECT_EQ(err, 0) << what;
            const std::vector<KV_TEFXD*> recs = kvtest::ring(ring);
            ASSERT_EQ(recs.size(), 1u) << what;
            KV_TEFXD* x = recs[0];
            EXPECT_NEAR(x->pt[0], 2, 1e-6) << what;
            // Outward radial normal at the touch point is (0, -c, 0); the
            // edge lies outside the cylinder on both sides.
            const int side = fg ? -1 : 1;
            EXPECT_EQ(x->hits->side0, 2 * side) << what;
            EXPECT_EQ(x->hits->side1, 2 * side) << what;
            const double nOwn[3] = {0, 0, 1}, nOther[3] = {0, fg ? c : -c, 0};
            const V3xc d = cross_xc(nOther, nOwn);
            KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
            ASSERT_EQ(kv_x_cross_class(0, bottom, x, bottom, x, nOwn, nOther, &plus, &minus, &st), 0) << what;
            // The circle (2 + sin th, c (1 - cos th)) leaves the point along
            // (th, 0): the plus half (along -d) has th of -d's x sign.
            for (int hs : {1, -1}) {
                bool in = true;
                for (int i = 1; i <= 400 && in; ++i) {
                    const double th = (d.x[0] < 0 ? 1 : -1) * hs * 0.5 * i / 400;
                    in = in_polygon_xc(square, 2 + std::sin(th), c * (1 - std::cos(th)));
                }
                const KV_XCROSS_OUT& o = hs > 0 ? plus : minus;
                EXPECT_EQ(o.make, in ? 1 : 0) << what << " half " << hs;
                EXPECT_EQ(o.cont, 0) << what;
                // Below the other surface on both sides: halves not attached.
                EXPECT_EQ(o.attach, in && side > 0 ? 1 : 0) << what;
            }
            kv_free_tefxd_ring(&ring);
            kvtest::del(g);
            kvtest::del(f);
        }
}

namespace {

std::vector<std::pair<int, int>> xc_errors;
int xc_hook(int code, int detail, int, int, int* status)
{
    xc_errors.push_back({code, detail});
    if (status) *status = code;
    return code;
}

}  // namespace

// The bottom edge of the square lying in the other face (the plane through
// the x axis tilted by 0.4 from y towards z): the curve of the two faces is
// the edge itself, d = normalOther x normalOwn runs against the edge's
// travel (fg 0) or with it (fg 1).  Hand-set side codes reach the rows of
// the table that are made by the edge running on the other surface (3), or
// along its boundary edge (4, with the side s of the travel against that
// edge's own); no neighbour face, so the neighbour test holds.  Then the
// failures: parallel normals, a code out of range, no 3-D curve, a side
// that cannot be told.
TEST(XCrossClass, EdgeOnTheOtherSurfaceRowsAndFailures)
{
    kvtest::KernelGuard guard;
    kv_init();
    kv_error_hook = xc_hook;
    const std::vector<double> square = {0, 0, 4, 0, 4, 4, 0, 4};
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
    kvtest::polygon_bnd(square, 0, f);
    const double C[3] = {2, 0, 0}, L[3] = {1, 0, 0};
    const double nOwn[3] = {0, 0, 1};
    KV_TEDGE* bottom = kvtest::edges_of(kvtest::bnds_of(f)[0])[0];
    struct Row {
        int side0, side1;
        int fg;
        int plus_make, plus_cont, minus_make, minus_cont;
    } rows[] = {
        {1, 3, 0, 0, 0, 1, 0},   {1, 3, 1, 0, 0, 1, 1},    // d . tan_out < 0 / >= 0
        {3, 1, 0, 1, 0, 0, 0},   {3, 1, 1, 1, 1, 0, 0},    // d . tan_in <= 0 / > 0
        {3, 3, 0, 0, 0, 0, 0},   {3, 3, 1, 1, 1, 1, 1},
        {0, 0, 1, 1, 1, 1, 1},                             // 0 is read as 3
        {3, -1, 0, 0, 0, 0, 0},  {3, -1, 1, 1, 1, 1, 0},
        {-1, 3, 0, 0, 0, 0, 0},  {-1, 3, 1, 1, 0, 1, 1},
        {1, -2, 0, 0, 0, 1, 0},  {-2, 1, 1, 1, 0, 0, 0},   // crossings: one half
    };
    for (const Row& r : rows) {
        OtherXc g = other_face_xc(C, L, 0.4, r.fg);
        ASSERT_NE(g.face, nullptr);
        double nOther[3];
        for (int k = 0; k < 3; ++k) nOther[k] = r.fg ? -g.N[k] : g.N[k];
        KV_TEFXD_HIT h{};
        h.face = g.face;
        h.side0 = r.side0;
        h.side1 = r.side1;
        KV_TEFXD rec{};
        rec.t = 0.5;
        rec.pt[0] = 2;
        rec.hits = &h;
        KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
        int status = 0;
        xc_errors.clear();
        EXPECT_EQ(kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, nOther, &plus, &minus, &status), 0);
        const std::string what = std::to_string(r.side0) + "/" + std::to_string(r.side1) + " fg " +
                                 std::to_string(r.fg);
        EXPECT_EQ(plus.make, r.plus_make) << what;
        EXPECT_EQ(plus.cont, r.plus_cont) << what;
        EXPECT_EQ(plus.attach, r.plus_make) << what;
        EXPECT_EQ(minus.make, r.minus_make) << what;
        EXPECT_EQ(minus.cont, r.minus_cont) << what;
        EXPECT_EQ(minus.attach, r.minus_make) << what;
        EXPECT_TRUE(xc_errors.empty()) << what;
        kvtest::del(g.face);
    }

    // Along a boundary edge of the other face (4): the hit's edge is the
    // rectangle's side v = 0, parallel to the x axis (only its tangent
    // counts).  Its travel around the other face is b x normalOther, so s is
    // the sign of tan . (b x normalOther).
    for (int fg : {0, 1}) {
        OtherXc g = other_face_xc(C, L, 0.4, fg);
        ASSERT_NE(g.face, nullptr);
        double nOther[3];
        for (int k = 0; k < 3; ++k) nOther[k] = fg ? -g.N[k] : g.N[k];
        // the side v = 0 of g's natural boundary: the edge whose midpoint
        // is nearest O + 10 a
        KV_TEDGE* side = nullptr;
        double best = 1e300, bt = 0;
        for (KV_TEDGE* e : kvtest::edges_of(kvtest::bnds_of(g.face)[0])) {
            double dom[2], X[3];
            kv_domain(kv_te_edge(e), dom);
            kv_eval1_0(0.5 * (dom[0] + dom[1]), kv_te_edge(e), X);
            double q = 0;
            for (int k = 0; k < 3; ++k) q += std::pow(X[k] - (g.O[k] + 10 * g.a[k]), 2);
            if (q < best) {
                best = q;
                side = e;
                bt = 0.5 * (dom[0] + dom[1]);
            }
        }
        ASSERT_NE(side, nullptr);
        const V3xc trav = cross_xc(g.b, nOther);
        const int s = trav.x[0] > 0 ? 1 : -1;  // tan = +x
        KV_TEFXD_HIT h{};
        h.face = g.face;
        h.side0 = h.side1 = 4;
        h.bte = side;
        h.bte_t = bt;
        KV_TEFXD rec{};
        rec.t = 0.5;
        rec.hits = &h;
        KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
        int status = 0;
        EXPECT_EQ(kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, nOther, &plus, &minus, &status), 0);
        // d . tan = -sin(0.4) (fg 0): halves only for s = -1, cont -1;
        // fg 1: both halves with cont +1 for s <= 0.
        const int want = s == -1 ? 1 : 0;
        EXPECT_EQ(plus.make, want) << fg << " s " << s;
        EXPECT_EQ(minus.make, want) << fg << " s " << s;
        EXPECT_EQ(plus.cont, want * (fg ? 1 : -1)) << fg;
        EXPECT_EQ(minus.cont, want * (fg ? 1 : -1)) << fg;
        // The side cannot be told without the boundary edge: no halves, no
        // error.
        h.bte = nullptr;
        xc_errors.clear();
        status = 0;
        EXPECT_NE(kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, nOther, &plus, &minus, &status), 0);
        EXPECT_EQ(plus.make + minus.make, 0);
        EXPECT_TRUE(xc_errors.empty());
        EXPECT_EQ(status, 0);
        kvtest::del(g.face);
    }

    // Failures through the hook: 6866 with its sub-code, outputs cleared.
    OtherXc g = other_face_xc(C, L, 0.4, 0);
    KV_TEFXD_HIT h{};
    h.face = g.face;
    h.side0 = 1;
    h.side1 = -1;
    KV_TEFXD rec{};
    rec.t = 0.5;
    rec.hits = &h;
    const double up[3] = {0, 0, 2};
    // The square's right side, its record at the side's middle.
    KV_TEDGE* right = kvtest::edges_of(kvtest::bnds_of(f)[0])[1];
    double rdom[2];
    ASSERT_GE(kv_domain(kv_te_edge(right), rdom), 0);
    KV_TEFXD rec_r{};
    rec_r.t = 0.5 * (rdom[0] + rdom[1]);
    rec_r.hits = &h;
    const double o4[4] = {0, 0, 0, 0}, d4[4] = {1, 0, 0, 0}, d2[2] = {1, 0};
    KV_OB* four_d = (KV_OB*)kv_crv_line_t(0, 1, o4, d4, 4);
    KV_OB* flat = ray_xc(d2, 2);
    // Arriving along +x and leaving back along -x, each 0.46 degrees up out
    // of the own plane (within its 0.5 degrees), 0.92 degrees short of
    // opposite (not parallel: that needs 0.5): the turn's triple product
    // with the normal is exactly zero, "neither".
    const double s0[3] = {0, 0, -0.032}, s1[3] = {4, 0, 0}, s2[3] = {0, 0, 0.032};
    KV_OB* skew_in = (KV_OB*)kv_crv_line_t(0, 1, s0, s1, 3);
    KV_OB* skew = (KV_OB*)kv_crv_line_t(0, 1, s1, s2, 3);
    ASSERT_NE(four_d, nullptr);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(skew, nullptr);
    ASSERT_NE(skew_in, nullptr);
    struct Fail {
        const char* name;
        std::function<int(KV_XCROSS_OUT*, KV_XCROSS_OUT*, int*)> run;
        int sub;
    } fails[] = {
        {"parallel normals",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             return kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, up, p, m, st);
         },
         1},
        {"code out of range",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             h.side1 = 100;
             const int q = kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, g.N, p, m, st);
             h.side1 = -1;
             return q;
         },
         10},
        {"code below -2",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             h.side0 = -3;
             const int q = kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, g.N, p, m, st);
             h.side0 = 1;
             return q;
         },
         10},
        {"no 3-D curve",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             KV_OB* keep = bottom->edge;
             bottom->edge = nullptr;
             const int q = kv_x_cross_class(0, bottom, &rec, bottom, &rec, nOwn, g.N, p, m, st);
             bottom->edge = keep;
             return q;
         },
         13},
        // The second edge's curve missing, the first's present.
        {"no 3-D curve after the point",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             KV_OB* keep = right->edge;
             right->edge = nullptr;
             const int q = kv_x_cross_class(0, bottom, &rec, right, &rec_r, nOwn, g.N, p, m, st);
             right->edge = keep;
             return q;
         },
         14},
        // The turn fails: no tangent of the first curve (four coordinates),
        // the second of another dimension, a tangent out of the own plane.
        {"first tangent not had",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             KV_OB* keep = bottom->edge;
             bottom->edge = four_d;
             const int q = kv_x_cross_class(0, bottom, &rec, right, &rec_r, nOwn, g.N, p, m, st);
             bottom->edge = keep;
             return q;
         },
         3},
        {"second tangent not had",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             KV_OB* keep = right->edge;
             right->edge = flat;
             const int q = kv_x_cross_class(0, bottom, &rec, right, &rec_r, nOwn, g.N, p, m, st);
             right->edge = keep;
             return q;
         },
         5},
        {"first tangent off the own plane",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             const double tilt[3] = {0.3, 0, 1};
             return kv_x_cross_class(0, bottom, &rec, right, &rec_r, tilt, g.N, p, m, st);
         },
         7},
        {"second tangent off the own plane",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             const double tilt[3] = {0, 0.3, 1};
             return kv_x_cross_class(0, bottom, &rec, right, &rec_r, tilt, g.N, p, m, st);
         },
         8},
        // Only a 3-D edge out of its face's tangent plane gets here: with
        // both tangents in that plane the triple is +-|a x b|, not zero
        // unless they are parallel, which the turn has told already.
        {"turn exactly neither",
         [&](KV_XCROSS_OUT* p, KV_XCROSS_OUT* m, int* st) {
             KV_OB *keep = right->edge, *keep_in = bottom->edge;
             right->edge = skew;
             bottom->edge = skew_in;
             const int q = kv_x_cross_class(0, bottom, &rec, right, &rec_r, nOwn, g.N, p, m, st);
             right->edge = keep;
             bottom->edge = keep_in;
             return q;
         },
         2},
    };
    for (const Fail& fl : fails) {
        xc_errors.clear();
        KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
        int status = 0;
        EXPECT_NE(fl.run(&plus, &minus, &status), 0) << fl.name;
        EXPECT_EQ(status, 6866) << fl.name;
        ASSERT_EQ(xc_errors.size(), 1u) << fl.name;
        EXPECT_EQ(xc_errors[0].first, 6866) << fl.name;
        EXPECT_EQ(xc_errors[0].second, fl.sub) << fl.name;
        EXPECT_EQ(plus.make + plus.attach + plus.cont + minus.make + minus.attach + minus.cont, 0) << fl.name;
    }
    kvtest::del(four_d);
    kvtest::del(flat);
    kvtest::del(skew);
    kvtest::del(skew_in);
    kvtest::del(g.face);
    kvtest::del(f);
}

// The bottom edge lying in the other face, with a neighbour across it (the
// square [0, 4] x [-4, 0] of the same plane).  In mode 1 the neighbour test
// lets the equal curvature of the two coplanar faces pass; the retest with
// the other face turned over does not (mode 0), so both halves are made
// with cont +1.  In mode 0 the neighbour test itself fails: no halves.
TEST(XCrossClass, ANeighbourAcrossTheEdgeIsRetestedTurnedOver)
{
    kv_init();
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
    kvtest::polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, f);
    KV_FACE* nb = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
    kvtest::polygon_bnd({0, -4, 4, -4, 4, 0, 0, 0}, 0, nb);
    KV_TEDGE* bottom = kvtest::edges_of(kvtest::bnds_of(f)[0])[0];
    KV_TEDGE* top = kvtest::edges_of(kvtest::bnds_of(nb)[0])[2];
    bottom->twin = top;
    top->twin = bottom;
    const double C[3] = {2, 0, 0}, L[3] = {1, 0, 0}, nOwn[3] = {0, 0, 1};
    OtherXc g = other_face_xc(C, L, 0.4, 1);
    ASSERT_NE(g.face, nullptr);
    const double nOther[3] = {-g.N[0], -g.N[1], -g.N[2]};
    KV_TEFXD_HIT h{};
    h.face = g.face;
    h.side0 = h.side1 = 3;
    h.uv[0] = 10;
    h.uv[1] = 1;
    KV_TEFXD rec{};
    rec.t = 0.5;
    rec.uv[0] = rec.uv_twin[0] = 2;
    rec.hits = &h;
    for (int mode : {1, 0}) {
        KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
        int status = 0;
        EXPECT_EQ(kv_x_cross_class(mode, bottom, &rec, bottom, &rec, nOwn, nOther, &plus, &minus, &status), 0);
        EXPECT_EQ(plus.make, mode) << mode;
        EXPECT_EQ(minus.make, mode) << mode;
        EXPECT_EQ(plus.cont, mode) << mode;
        EXPECT_EQ(minus.cont, mode) << mode;
        EXPECT_EQ(g.face->flipnorm, 1);  // restored
    }
    bottom->twin = top->twin = nullptr;
    kvtest::del(g.face);
    kvtest::del(nb);
    kvtest::del(f);
}

}  // namespace x_cross_test

namespace x_cross_test {

namespace {

// The square [-2, 0.75] x [-1, 1] of z = 0 with a slit cut in from its
// right side to the cusp P = (0, 0): between the parabola y = x^2 / 4
// (below) and the cubic y = 0.140625 t^2 (1 - t) + 0.25 t^3, t = x / 0.75
// (above, the parabola plus 0.109375 t^3), for x in
// (0, 0.75].  The boundary arrives at P along the parabola (tangent -x) and
// leaves along the cubic (tangent +x); both bend towards +y with curvature
// 1/2, exactly in floating point (every control point is a short binary
// fraction: a tie needs the signed curvatures to cancel to the last bit).
// Turn 2: a cusp that could be a horn (no angle inside) or a slit (a full
// turn inside), read as the slit.  The edges in ring order: bottom, right
// below the slit, parabola, cubic, right above the slit, top, left.
KV_FACE* slit_face_xc(int flip)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), flip, 0, nullptr);
    const double A[2] = {-2, -1}, B[2] = {0.75, -1}, Cp[2] = {0.75, 0.140625}, Cc[2] = {0.75, 0.25},
                 D[2] = {0.75, 1}, E[2] = {-2, 1};
    KV_TEDGE* first = kvtest::line_edge(A, B, nullptr);
    kvtest::line_edge(B, Cp, first);
    auto curved = [&](KV_SPLINE* p2, KV_SPLINE* p3) {
        KV_CURVE* p = kv_crv_from_bs(p2);
        KV_CURVE* e = kv_crv_from_bs(p3);
        kv_obj_box(p);
        kv_obj_box(e);
        kv_bld_tedge(first, nullptr, nullptr, (KV_OB*)e, 0, 0, -1, 1, p, 0, nullptr);
    };
    curved(kvtest::make_spline(2, 2, {0, 0, 1, 1}, {0.75, 0.140625, 0.375, 0, 0, 0}),
           kvtest::make_spline(3, 2, {0, 0, 1, 1}, {0.75, 0.140625, 0, 0.375, 0, 0, 0, 0, 0}));
    curved(kvtest::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0.25, 0, 0.5, 0.046875, 0.75, 0.25}),
           kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                               {0, 0, 0, 0.25, 0, 0, 0.5, 0.046875, 0, 0.75, 0.25, 0}));
    kvtest::line_edge(Cc, D, first);
    kvtest::line_edge(D, E, first);
    kvtest::line_edge(E, A, first);
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, f, 0, first);
    f->ob = bnd;
    kv_update_box(bnd);
    kv_update_box((KV_OB*)f);
    return f;
}

bool in_slit_face_xc(double x, double y)
{
    if (x < -2 || x > 0.75 || y < -1 || y > 1) return false;
    const double t = x / 0.75;
    return !(x > 0 && y > x * x / 4 && y < 0.140625 * t * t * (1 - t) + 0.25 * t * t * t);
}

}  // namespace

// Turn 2 at the slit's cusp against planes through the line x = 0, z = 0,
// tilted either way and either side up: both halves of that line lie in
// both faces (sampled), and turn 2, read as a right turn, makes both.
TEST(XCrossClass, ACuspOfEqualCurvaturesIsReadAsARightTurn)
{
    kv_init();
    const double P[3] = {0, 0, 0}, L[3] = {0, 1, 0};
    for (int fo : {0, 1}) {
        KV_FACE* f = slit_face_xc(fo);
        ASSERT_NE(f, nullptr);
        const std::vector<KV_TEDGE*> es = kvtest::edges_of(kvtest::bnds_of(f)[0]);
        ASSERT_EQ(es.size(), 7u);
        KV_TEDGE *par = es[2], *cub = es[3];
        double dp[2], da[2];
        ASSERT_GE(kv_domain(kv_te_edge(par), dp), 0);
        ASSERT_GE(kv_domain(kv_te_edge(cub), da), 0);
        // The turn alone: 2 about either normal, in 2-D and in 3-D.
        for (int dim3 : {0, 1}) {
            KV_OB* c1 = dim3 ? kv_te_edge(par) : (KV_OB*)par->pedge;
            KV_OB* c2 = dim3 ? kv_te_edge(cub) : (KV_OB*)cub->pedge;
            const double nrm[3] = {0, 0, fo ? -1.0 : 1.0};
            double t1[3], t2[3];
            int code = -1;
            EXPECT_EQ(kv_vtx_turn(nrm, 0, dp[1], c1, 0, da[0], c2, t1, t2, &code), 2) << dim3;
            EXPECT_EQ(code, 0);
            EXPECT_NEAR(t1[0], -1, 1e-12);
            EXPECT_NEAR(t2[0], 1, 1e-12);
        }
        for (int fg : {0, 1})
            for (double tau : {0.4, 2.2}) {
                const std::string what =
                    "fo " + std::to_string(fo) + " fg " + std::to_string(fg) + " tau " + std::to_string(tau);
                OtherXc g = other_face_xc(P, L, tau, fg);
                ASSERT_NE(g.face, nullptr);
                const double nOwn[3] = {0, 0, fo ? -1.0 : 1.0};
                double nOther[3];
                for (int k = 0; k < 3; ++k) nOther[k] = fg ? -g.N[k] : g.N[k];
                const V3xc d = cross_xc(nOther, nOwn);
                // Truth: the halves along -d (plus) and d (minus) sampled
                // against both faces.
                bool truth[2];
                for (int h = 0; h < 2; ++h) {
                    bool in = true;
                    for (int i = 1; i <= 400 && in; ++i) {
                        const double s = (h == 0 ? -0.2 : 0.2) * i / 400;
                        const double X[3] = {s * d.x[0], s * d.x[1], s * d.x[2]};
                        in = std::fabs(X[2]) < 1e-12 && in_slit_face_xc(X[0], X[1]) && in_other_xc(g, X);
                    }
                    truth[h] = in;
                }
                ASSERT_TRUE(truth[0] && truth[1]) << what;
                KV_TEFXD *rp = nullptr, *rc = nullptr;
                int st = 0, err = 0;
                kv_x_te_fac(par, g.face, 1e-6, &rp, &st, &err);
                EXPECT_EQ(st, 0) << what;
                kv_x_te_fac(cub, g.face, 1e-6, &rc, &st, &err);
                EXPECT_EQ(st, 0) << what;
                KV_TEFXD *x1 = nullptr, *x2 = nullptr;
                for (KV_TEFXD* x : kvtest::ring(rp))
                    if (std::fabs(x->t - dp[1]) < 1e-9) x1 = x;
                for (KV_TEFXD* x : kvtest::ring(rc))
                    if (std::fabs(x->t - da[0]) < 1e-9) x2 = x;
                ASSERT_NE(x1, nullptr) << what;
                ASSERT_NE(x2, nullptr) << what;
                // A flipped face travels its ring backwards.
                KV_TEDGE *te1 = par, *te2 = cub;
                if (fo) {
                    std::swap(te1, te2);
                    std::swap(x1, x2);
                }
                const int cin = te1->revedge == fo ? x1->hits->side0 : x1->hits->side1;
                const int cout = te2->revedge == fo ? x2->hits->side1 : x2->hits->side0;
                // Both sides of the cusp on one side of the other face: the
                // rows that read the turn.
                EXPECT_TRUE(((cin == 1 || cin == 2) && (cout == 1 || cout == 2)) ||
                            (cin < 0 && cout < 0))
                    << what << " codes " << cin << " " << cout;
                KV_XCROSS_OUT plus{9, 9, 9}, minus{9, 9, 9};
                int status = 0;
                ASSERT_EQ(kv_x_cross_class(0, te1, x1, te2, x2, nOwn, nOther, &plus, &minus, &status), 0)
                    << what;
                EXPECT_EQ(status, 0) << what;
                EXPECT_EQ(plus.make, 1) << what;
                EXPECT_EQ(minus.make, 1) << what;
                const int attach = cin < 0 ? 0 : 1;
                EXPECT_EQ(plus.attach, attach) << what;
                EXPECT_EQ(minus.attach, attach) << what;
                EXPECT_EQ(plus.cont, 0) << what;
                EXPECT_EQ(minus.cont, 0) << what;
                kv_free_tefxd_ring(&rp);
                kv_free_tefxd_ring(&rc);
                kvtest::del(g.face);
            }
        kvtest::del(f);
    }
}

}  // namespace x_cross_test

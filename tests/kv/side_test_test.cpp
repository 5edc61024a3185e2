// Side tests of directions against a neighbour face F3.  Each answer is
// checked against the geometry: a direction is stepped along and its point
// placed against F3 (the foot on F3's plane inside or outside the face),
// and where curvature decides, a face is stepped along across the shared
// line and its point placed above or below the other face's surface (exact
// distances to the cylinders).  Wrong answers are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/face/kv_side_test.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace side_test_test {

namespace {

using St3 = std::array<double, 3>;

double st_dot(const St3& a, const St3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
St3 st_unit(const St3& a)
{
    const double l = std::sqrt(st_dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
// det[a, b, c] by cofactors.
double st_det(const St3& a, const St3& b, const St3& c)
{
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// F3 for the direction tests: the plane through the x axis tilted by phi,
// its face the strip u in [-1, 1] along x, v in [0, 1] along
// w = (0, cos phi, sin phi).  The shared edge is its side v = 0; n, the
// edge's direction seen from the other face, runs against F3's oriented
// loop there.
struct StTilted {
    double phi;
    int flip;
    KV_FACE* face;
    St3 w() const { return {0, std::cos(phi), std::sin(phi)}; }
    St3 n() const { return flip ? St3{1, 0, 0} : St3{-1, 0, 0}; }
    // Whether a step from the origin along d lands over the face: the foot
    // of the stepped point on the plane has v > 0.  Its v is returned too.
    double v_of(const St3& d) const { return st_dot(d, w()); }
};

StTilted st_tilted(double phi, int flip)
{
    StTilted t{phi, flip, nullptr};
    const St3 w = t.w();
    kvtest::SrfData d;
    d.ku = {-1, 1};
    d.kv = {0, 1};
    d.pts = {-1, 0, 0, 1, 0, 0, -1, w[1], w[2], 1, w[1], w[2]};
    KV_SURFACE* s = kvtest::make_srf(d);
    s->stype = 1;
    t.face = kvtest::natural_face(s, 1);
    t.face->flipnorm = flip;
    return t;
}

// A face tangent to z = 0 along the x axis at the origin: a plane (R = 0)
// or a cylinder of radius R about the line (x, 0, zc), |zc| = R; oriented
// normal nz times z at the origin.
struct StCurved {
    double R, zc;
    int nz;
    KV_FACE* face;
    double uv[2];
    // The face's point at arc length s from the line towards y = side.
    St3 step(double s, int side) const
    {
        if (R == 0) return {0, side * s, 0};
        return {0, side * R * std::sin(s / R), zc - zc * std::cos(s / R)};
    }
    // Signed height of q over the face's surface along its normal.
    double height(const St3& q) const
    {
        if (R == 0) return nz * q[2];
        const double rho = std::hypot(q[1], q[2] - zc);
        return (zc > 0) == (nz > 0) ? R - rho : rho - R;
    }
};

StCurved st_curved(double R, int up, int nz)
{
    StCurved c{R, up * R, nz, nullptr, {0, 0}};
    KV_SURFACE* s = nullptr;
    if (R == 0) {
        kvtest::SrfData d;
        d.ku = {-1, 1};
        d.kv = {-1, 1};
        d.pts = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
        s = kvtest::make_srf(d);
        s->stype = 1;
    } else {
        const double P[3] = {-2, 0, c.zc}, Q[3] = {2, 0, c.zc};
        int st = 0;
        s = kv_srf_cylinder(P, Q, R, &st);
    }
    c.face = kvtest::natural_face(s, 0);
    int st = 0;
    const double O[3] = {0, 0, 0};
    EXPECT_EQ(kv_pt_on_srf(s, O, &c.uv[0], &c.uv[1], 1e-9, &st), 1);
    double X[3], N[3];
    kv_face_pt_nrm(c.uv[0], c.uv[1], c.face, X, N);
    if (N[2] * nz < 0) c.face->flipnorm = 1;
    return c;
}

// Records the sub-codes the error hook is given.
std::vector<std::pair<int, int>> st_errors;
int st_hook(int code, int detail, int, int, int* status)
{
    st_errors.push_back({code, detail});
    if (status) *status = code;
    return code;
}

}  // namespace

TEST(SideTests, DirectionsAgainstATiltedNeighbour)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> g;
    auto rand_dir = [&]() { return st_unit({g(rng), g(rng), g(rng)}); };
    const double h = 1e-3;
    int wrong_bnd = 0, wrong_nbr = 0, wrong_tp = 0, cases = 0;
    for (double deg : {0.0, 30.0, 90.0, 135.0})
        for (int flip = 0; flip < 2; ++flip) {
            StTilted F3 = st_tilted(deg * M_PI / 180, flip);
            const double uv3[2] = {0, 0};
            const St3 n = F3.n();
            for (int i = 0; i < 60; ++i) {
                const St3 d1 = rand_dir(), d2 = rand_dir();
                // Clear of ties: the steps land well off the edge.
                if (std::fabs(F3.v_of(d1)) < 1e-3 || std::fabs(F3.v_of(d2)) < 1e-3) continue;
                ++cases;
                const bool in1 = F3.v_of(d1) * h > 0, in2 = F3.v_of(d2) * h > 0;
                int st = 0;
                // The boundary test: 1 when the direction does not go over F3.
                if (kv_bnd_side_test(0, n.data(), d2.data(), nullptr, nullptr, F3.face, nullptr,
                                     nullptr, uv3, &st) != (in2 ? 0 : 1))
                    ++wrong_bnd;
                // The neighbour test: with d2 to the left of d1 about n, 1
                // unless both go over F3; otherwise 1 only when neither does.
                const bool left = st_det(n, d1, d2) > 0;
                const int want = left ? (in1 && in2 ? 0 : 1) : (!in1 && !in2 ? 1 : 0);
                if (kv_nbr_side_test(0, n.data(), d1.data(), d2.data(), nullptr, nullptr, F3.face,
                                     nullptr, nullptr, uv3, &st) != want)
                    ++wrong_nbr;
                // The tangent-plane test with d1 . d2 > 0: 1 when d1 does not
                // go over F3.
                if (st_dot(d1, d2) > 0 &&
                    kv_tp_side_test(0, n.data(), d1.data(), d2.data(), nullptr, nullptr, nullptr,
                                    nullptr, F3.face, uv3, &st) != (in1 ? 0 : 1))
                    ++wrong_tp;
                EXPECT_EQ(st, 0);
            }
            kvtest::del(F3.face);
        }
    EXPECT_GT(cases, 300);
    EXPECT_EQ(wrong_bnd, 0);
    EXPECT_EQ(wrong_nbr, 0);
    EXPECT_EQ(wrong_tp, 0);
    // Without F3 every test answers 1.
    const St3 x = {1, 0, 0}, y = {0, 1, 0};
    int st = 0;
    EXPECT_EQ(kv_bnd_side_test(0, x.data(), y.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &st),
              1);
    EXPECT_EQ(kv_nbr_side_test(0, x.data(), y.data(), y.data(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &st),
              1);
    EXPECT_EQ(kv_tp_side_test(0, x.data(), y.data(), y.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &st),
              1);
}

// Faces tangent along the x axis: cylinders (and planes) curving apart and
// together decide the directions that lie exactly in a tie.
TEST(SideTests, CurvatureSettlesTies)
{
    const St3 n = {1, 0, 0}, up = {0, 0, 1};
    const double s = 0.02;
    // Radius 0 is a plane; up +1 puts the axis above the line.
    struct Shape {
        double R;
        int up;
    };
    const Shape shapes[] = {{0, 1}, {0.5, 1}, {0.5, -1}, {2, 1}, {2, -1}};
    int wrong = 0, cases = 0;
    for (const Shape& a : shapes)
        for (const Shape& b : shapes) {
            // Same normals (F1 beside F3 across a smooth edge): T1.
            StCurved F1 = st_curved(a.R, a.up, 1);
            StCurved F3 = st_curved(b.R, b.up, 1);
            const double h1 = F3.height(F1.step(s, -1));
            const bool tie1 = std::fabs(h1) < 1e-12;
            for (int mode = 0; mode < 2; ++mode) {
                const int want = h1 > 1e-12 || (mode && tie1) ? 1 : 0;
                int st = 0;
                // bnd: d along N3 is a tie, decided by T1.
                if (kv_bnd_side_test(mode, n.data(), up.data(), F1.face, nullptr, F3.face, F1.uv,
                                     nullptr, F3.uv, &st) != want)
                    ++wrong;
                // nbr: d1 = N3 ties g; d2 over F3 keeps e clear.
                const St3 d2 = st_unit({0, -1, 0.3});
                if (kv_nbr_side_test(mode, n.data(), up.data(), d2.data(), F1.face, nullptr, F3.face,
                                     F1.uv, nullptr, F3.uv, &st) != want)
                    ++wrong;
                ++cases;
                EXPECT_EQ(st, 0);
            }
            // Opposite normals (F2 touching F3 from the other side): T2.
            StCurved F2 = st_curved(a.R, a.up, -1);
            const bool below = F3.height(F2.step(s, 1)) < 0;
            const bool tie2 = std::fabs(F3.height(F2.step(s, 1))) < 1e-12;
            if (!tie2) {
                int st = 0;
                if (kv_bnd_side_test(0, n.data(), n.data(), nullptr, F2.face, F3.face, nullptr, F2.uv,
                                     F3.uv, &st) != (below ? 1 : 0))
                    ++wrong;
                // nbr: d2 along n ties e below N3's side.
                const St3 d1 = st_unit({0, 0.4, 1});
                if (kv_nbr_side_test(0, n.data(), d1.data(), n.data(), nullptr, F2.face, F3.face,
                                     nullptr, F2.uv, F3.uv, &st) != (below ? 1 : 0))
                    ++wrong;
                ++cases;
            } else {
                // The same surface from both sides: the curvatures cancel and
                // nothing lies below F3.
                int st = 0;
                if (kv_bnd_side_test(0, n.data(), n.data(), nullptr, F2.face, F3.face, nullptr, F2.uv,
                                     F3.uv, &st) != 0)
                    ++wrong;
                ++cases;
            }
            kvtest::del(F1.face);
            kvtest::del(F2.face);
            kvtest::del(F3.face);
        }
    EXPECT_GT(cases, 40);
    EXPECT_EQ(wrong, 0);
}

// The tangent-plane test: E1 and E2 touch along the x axis, their normals
// d1 and d2; F3 lies along the same line.
TEST(SideTests, TangentPlaneTest)
{
    const St3 n = {1, 0, 0};
    const double s = 0.02;
    struct Shape {
        double R;
        int up;
    };
    const Shape shapes[] = {{0, 1}, {0.5, 1}, {0.5, -1}, {2, 1}, {2, -1}, {1, 1}};
    int wrong = 0, cases = 0;
    int seen[6] = {};
    for (const Shape& a : shapes)
        for (const Shape& b : shapes)
            for (const Shape& c : shapes)
                for (int same = 0; same < 2; ++same)
                    for (int n3 = -1; n3 <= 1; n3 += 2) {
                        // E1's normal up; E2's up (same) or down; F3's n3.
                        StCurved E1 = st_curved(a.R, a.up, 1);
                        StCurved E2 = st_curved(b.R, b.up, same ? 1 : -1);
                        StCurved F3 = st_curved(c.R, c.up, n3);
                        KV_SPT_GRID2 g1, g2;
                        KV_SPOINT* grid1 = kv_init_spt_d2(&g1);
                        KV_SPOINT* grid2 = kv_init_spt_d2(&g2);
                        kv_eval_srf_spt(E1.uv[0], E1.uv[1], 2, 2, E1.face->srf, grid1);
                        kv_eval_srf_spt(E2.uv[0], E2.uv[1], 2, 2, E2.face->srf, grid2);
                        const St3 d1 = {0, 0, 1}, d2 = {0, 0, same ? 1.0 : -1.0};
                        // Placements of a step along one face against another:
                        // with opposite normals above means curving apart, with
                        // equal normals above means curving more.
                        auto hgt = [&](const StCurved& X, const StCurved& Y) {
                            return Y.height(X.step(s, 1));
                        };
                        const double h12 = hgt(E1, E2), h23 = hgt(E2, F3), h13 = hgt(E1, F3);
                        std::vector<double> used;
                        int want = 0, branch = 0;
                        if (same && n3 < 0) {  // E2 against F3, normals opposite
                            used = {h23};
                            want = h23 < 0 ? 1 : 0;
                            branch = 0;
                        } else if (same) {  // E1 against F3, normals equal
                            used = {h13};
                            want = h13 > 0 ? 1 : 0;
                            branch = 1;
                        } else if (n3 < 0) {  // N3 . d2 > 0: E1 and E2 apart
                            used = {h12};
                            want = h12 > 0 ? 1 : 0;
                            branch = 2;
                        } else {
                            const bool s12_le0 = h12 > 0;  // E1 and E2 curve apart
                            const bool s23_ge0 = h23 < 0;  // E2 and F3 do not
                            used = {h12, h23};
                            if (s23_ge0 && s12_le0) {
                                want = 1;
                                branch = 3;
                            } else if (!s23_ge0 && !s12_le0) {
                                want = 0;
                                branch = 4;
                            } else {
                                used.push_back(h13);
                                want = h13 > 0 ? 1 : 0;
                                branch = 5;
                            }
                        }
                        bool tied = false;
                        for (double h : used) tied = tied || std::fabs(h) < 1e-12;
                        if (!tied) {
                            int st = 0;
                            const int got = kv_tp_side_test(0, n.data(), d1.data(), d2.data(),
                                                            E1.face, grid1, E2.face, grid2, F3.face,
                                                            F3.uv, &st);
                            EXPECT_EQ(st, 0);
                            if (got != want) ++wrong;
                            ++seen[branch];
                            ++cases;
                        }
                        kvtest::del(E1.face);
                        kvtest::del(E2.face);
                        kvtest::del(F3.face);
                    }
    EXPECT_EQ(wrong, 0) << "of " << cases;
    for (int b = 0; b < 6; ++b) EXPECT_GT(seen[b], 0) << "branch " << b;
    // d1 . d2 <= 0 with F3 tilted: the answer is the apartness of E1 and E2.
    for (int together = 0; together < 2; ++together) {
        StCurved E1 = st_curved(1, together ? -1 : 1, 1);
        StCurved E2 = st_curved(2, 1, -1);  // axis above, normal down
        StTilted F3 = st_tilted(M_PI / 4, 0);
        const double uv3[2] = {0, 0};
        KV_SPT_GRID2 g1, g2;
        KV_SPOINT* grid1 = kv_init_spt_d2(&g1);
        KV_SPOINT* grid2 = kv_init_spt_d2(&g2);
        kv_eval_srf_spt(E1.uv[0], E1.uv[1], 2, 2, E1.face->srf, grid1);
        kv_eval_srf_spt(E2.uv[0], E2.uv[1], 2, 2, E2.face->srf, grid2);
        const St3 d1 = {0, 0, 1}, d2 = {0, 0, -1};
        const bool apart = E2.height(E1.step(s, 1)) > 0;
        int st = 0;
        EXPECT_EQ(kv_tp_side_test(0, n.data(), d1.data(), d2.data(), E1.face, grid1, E2.face, grid2,
                                  F3.face, uv3, &st),
                  apart ? 1 : 0)
            << together;
        kvtest::del(E1.face);
        kvtest::del(E2.face);
        kvtest::del(F3.face);
    }
}

TEST(SideTests, ErrorsReportTheirSubCodes)
{
    kvtest::KernelGuard guard;
    kv_error_hook = st_hook;
    const St3 n = {1, 0, 0}, up = {0, 0, 1}, side = {0, -1, 0.3};
    StCurved F1 = st_curved(1, 1, 1);
    StCurved F3 = st_curved(2, 1, 1);
    // A sphere's pole: a point on a singular side, where the normal comes
    // from the mixed partial and a curvature cannot be had.
    int st = 0;
    const double C[3] = {0, 0, 1};
    KV_FACE* ball = kvtest::natural_face(kv_srf_sphere(C, 1, &st), 0);
    ASSERT_NE(ball, nullptr);
    double dom[4];
    kv_domain(ball->srf, dom);
    ASSERT_EQ(ball->srf->poleu, 3);
    double pole[2] = {dom[0], 0.5 * (dom[1] + dom[3])};
    KV_SURFACE* keep = F3.face->srf;
    struct Row {
        const char* name;
        std::function<int()> run;
        int code, sub;
    } rows[] = {
        {"nbr: F3 without a normal",
         [&] {
             F3.face->srf = nullptr;
             const int r = kv_nbr_side_test(0, n.data(), up.data(), side.data(), F1.face, nullptr,
                                            F3.face, F1.uv, nullptr, F3.uv, &st);
             F3.face->srf = keep;
             return r;
         },
         6877, 1},
        {"nbr: F3's curvature fails at a pole",
         [&] {
             // d2 along n: a tie settled by F2's and F3's curvatures.
             return kv_nbr_side_test(0, n.data(), up.data(), n.data(), F1.face, F1.face, ball,
                                     F1.uv, F1.uv, pole, &st);
         },
         6877, 2},
        {"nbr: F1's point on a singular side",
         [&] {
             return kv_nbr_side_test(0, n.data(), up.data(), side.data(), ball, nullptr, F3.face, pole,
                                     nullptr, F3.uv, &st);
         },
         6877, 3},
        {"bnd: F3 without a normal",
         [&] {
             F3.face->srf = nullptr;
             const int r = kv_bnd_side_test(0, n.data(), up.data(), F1.face, nullptr, F3.face, F1.uv,
                                            nullptr, F3.uv, &st);
             F3.face->srf = keep;
             return r;
         },
         6878, 1},
        {"bnd: F1 without a surface",
         [&] {
             KV_SURFACE* s1 = F1.face->srf;
             F1.face->srf = nullptr;
             const int r = kv_bnd_side_test(0, n.data(), up.data(), F1.face, nullptr, F3.face, F1.uv,
                                            nullptr, F3.uv, &st);
             F1.face->srf = s1;
             return r;
         },
         6878, 2},
        {"tp: F3 without a normal",
         [&] {
             F3.face->srf = nullptr;
             const int r = kv_tp_side_test(0, n.data(), up.data(), up.data(), nullptr, nullptr, nullptr,
                                           nullptr, F3.face, F3.uv, &st);
             F3.face->srf = keep;
             return r;
         },
         6879, 1},
        {"tp: F3's curvature fails at a pole",
         [&] {
             KV_SPT_GRID2 g1;
             KV_SPOINT* grid1 = kv_init_spt_d2(&g1);
             kv_eval_srf_spt(F1.uv[0], F1.uv[1], 2, 2, F1.face->srf, grid1);
             return kv_tp_side_test(0, n.data(), up.data(), up.data(), F1.face, grid1, F1.face, grid1,
                                    ball, pole, &st);
         },
         6879, 2},
        {"tp: no parameter direction on E1",
         [&] {
             KV_SPT_GRID2 g1;
             KV_SPOINT* grid1 = kv_init_spt_d2(&g1);
             kv_eval_srf_spt(F1.uv[0], F1.uv[1], 2, 2, F1.face->srf, grid1);
             for (int c = 0; c < 3; ++c) grid1->right->P[c] = grid1->down->P[c] = 0;
             return kv_tp_side_test(0, n.data(), up.data(), up.data(), F1.face, grid1, F1.face, grid1,
                                    F3.face, F3.uv, &st);
         },
         6879, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        st_errors.clear();
        st = 0;
        EXPECT_EQ(row.run(), 0);
        EXPECT_EQ(st, row.code);
        // A failing service may report its own code first.
        ASSERT_FALSE(st_errors.empty());
        EXPECT_EQ(st_errors.back(), std::make_pair(row.code, row.sub));
    }
    kvtest::del(F1.face);
    kvtest::del(F3.face);
    kvtest::del(ball);
}

}  // namespace side_test_test

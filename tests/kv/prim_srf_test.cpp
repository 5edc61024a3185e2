// Primitive surfaces: planar and bilinear patches, the quadrics and tori of
// revolution sampled against their implicit equations, general revolutions
// against the profile they turn, and planar faces from closed curves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "prim_util.h"

namespace prim_srf_test {

using namespace kvtest;

namespace {

const double kPi = 3.14159265358979323846;

// The buffer has room for three coordinates, so the object evaluated here must be a surface in 3-D
// space.
std::vector<double> at(KV_OB* ob, double u, double v)
{
    std::vector<double> X(3);
    kv_eval2_0(u, v, ob, X.data());
    return X;
}

// Each coordinate gets its own non-fatal check, so one wrong point reports all the coordinates
// that differ. X needs at least three entries.
void expect_pt(const std::vector<double>& X, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(X[0], x, tol);
    EXPECT_NEAR(X[1], y, tol);
    EXPECT_NEAR(X[2], z, tol);
}

// Axial position and distance from the axis through C along unit a.
void axial(const double* X, const double* C, const double* a, double* s, double* rho)
{
    // Splits X - C into a part along a and a remainder across it. Both results rely on a having
    // length 1. With C = (1, 2, 3), a = (0, 0.6, 0.8) and X = (1, 5, 7), D is (0, 3, 4), s is 1.8
    // + 3.2 = 5 and nothing is left over, so rho is 0.
    double D[3];
    kv_v_diff(X, C, D, 3);
    *s = kv_v_dot(D, a, 3);
    // D is both input and output: the axial part is removed in place, and the length of what
    // remains is the radius.
    kv_v_sub_scaled(D, *s, a, D, 3);
    *rho = kv_v_len(D, 3);
}

TEST(PrimPatch, PlaneOnThreeCornersAndItsEntryPoint)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, P2[3] = {0, 3, 0};
    KV_SURFACE* s = kv_srf_plane_3pt(P0, P1, P2);
    ASSERT_TRUE(s);
    double d[4], N[3];
    // The domain array is ordered u0, v0, u1, v1. The far ends are therefore the distances from P0
    // to P1 (2) and from P0 to P2 (3).
    ASSERT_EQ(kv_domain(s, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 2);
    EXPECT_EQ(d[3], 3);
    // (2, 3) is the fourth corner, P1 + P2 - P0, which was not among the points given.
    expect_pt(at(s, 2, 3), 2, 3, 0);
    expect_pt(at(s, 0.5, 1), 0.5, 1, 0);  // parameters are lengths
    kv_srf_normal(1, 1, s, 1, N);
    expect_pt({N[0], N[1], N[2]}, 0, 0, 1);
    EXPECT_EQ(s->stype, KV_SRF_PLANE);
    drop_ob(s);

    // The first point lies 1e-8 from P0 and must count as the same point; the second lies on the x
    // axis through P0 and P1, so the three span no plane.
    const double near[3] = {1e-8, 0, 0}, on_line[3] = {5, 0, 0};
    const struct {
        const char* name;
        const double *p, *q, *r;
        bool out;
        int code;
    } cases[] = {
        {"no output", P0, P1, P2, false, -1},
        {"a point missing", P0, nullptr, P2, true, -2},
        {"two points together", P0, near, P2, true, -3},
        {"collinear", P0, P1, on_line, true, -4},
        {"proper", P0, P1, P2, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts as a non-null dummy, so a refusal passes the check below only if the
        // call itself stores null.
        KV_SURFACE* out = reinterpret_cast<KV_SURFACE*>(1);
        EXPECT_EQ(kv_plane_3pt(c.p, c.q, c.r, c.out ? &out : nullptr), c.code);
        // Without an output slot the return code is all there is to check.
        if (!c.out) continue;
        EXPECT_EQ(out != nullptr, c.code == 0);
        if (out) expect_pt(at(out, 2, 3), 2, 3, 0);
        drop_ob(out);
    }
}

TEST(PrimPatch, BilinearTypesAndCorners)
{
    // Corners are passed in the order p00, p10, p11, p01, walking round the patch. Passing A, B,
    // D, C swaps the last two, so two opposite sides cross: the bow-tie that must be refused. Dup
    // is D raised by 1, which takes the four points out of one plane.
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0}, C[3] = {2, 2, 0}, D[3] = {0, 2, 0},
                 Dup[3] = {0, 2, 1};
    const struct {
        const char* name;
        const double *p00, *p10, *p11, *p01;
        bool made;
        int stype;
    } cases[] = {
        {"planar square", A, B, C, D, true, KV_SRF_PLNQUAD},
        {"one corner lifted", A, B, C, Dup, true, 0},
        {"bow-tie", A, B, D, C, false, 0},
        {"a corner missing", A, B, nullptr, D, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* s = kv_srf_bilinear_4pt(c.p00, c.p10, c.p11, c.p01);
        ASSERT_EQ(s != nullptr, c.made);
        if (!s) continue;
        EXPECT_EQ(s->stype, c.stype);
        double d[4];
        kv_domain(s, d);
        // The four evaluations pair the ends of u and v in the same walk round the patch, so a
        // swap of u and v or of two corners shows up here.
        expect_pt(at(s, d[0], d[1]), c.p00[0], c.p00[1], c.p00[2]);
        expect_pt(at(s, d[2], d[1]), c.p10[0], c.p10[1], c.p10[2]);
        expect_pt(at(s, d[2], d[3]), c.p11[0], c.p11[1], c.p11[2]);
        expect_pt(at(s, d[0], d[3]), c.p01[0], c.p01[1], c.p01[2]);
        // The bilinear middle is the mean of the corners.
        std::vector<double> M = at(s, 0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]));
        // With one corner lifted the heights 0, 0, 0 and 1 give a middle height of 0.25; the flat
        // square gives (1, 1, 0).
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(M[k], (c.p00[k] + c.p10[k] + c.p11[k] + c.p01[k]) / 4, 1e-12);
        drop_ob(s);
    }
    // Lengths: the longer side in each direction; a triangle has a pole.
    const double T0[3] = {0, 0, 0}, T1[3] = {4, 0, 0}, T2[3] = {0, 3, 0};
    // T2 is given twice, so the side from p01 to p11 has no length. The u sides measure 4 and 0,
    // the v sides 3 (T0 to T2) and 5 (T1 to T2), and the longer of each pair, 4 and 5, sets the
    // domain.
    KV_SURFACE* tri = kv_srf_bilinear_4pt(T0, T1, T2, T2);
    ASSERT_TRUE(tri);
    double d[4];
    kv_domain(tri, d);
    EXPECT_NEAR(d[2] - d[0], 4, 1e-12);
    EXPECT_NEAR(d[3] - d[1], 5, 1e-12);
    EXPECT_EQ(tri->polev, 2);  // the side v = vmax collapses
    drop_ob(tri);
    // This variant takes the upper ends of the domain from the caller: 7 and 9 hold although the
    // sides of the square are 2 long.
    KV_SURFACE* kn = kv_srf_bilinear_4pt_kn(A, B, C, D, 7, 9);
    ASSERT_TRUE(kn);
    kv_domain(kn, d);
    EXPECT_EQ(d[2], 7);
    EXPECT_EQ(d[3], 9);
    drop_ob(kn);
    // Planarity and convexity are separate questions: the lifted corner fails the first, while the
    // crossed order A, B, D, C stays in one plane and fails the second.
    EXPECT_EQ(kv_quad_planar(A, B, C, Dup), 0);
    EXPECT_EQ(kv_quad_planar(A, B, C, D), 1);
    EXPECT_EQ(kv_quad_convex(A, B, C, D), 1);
    EXPECT_EQ(kv_quad_convex(A, B, D, C), 0);
}

// Surfaces of revolution against their implicit equations, exact and
// approximated.
TEST(PrimRevolved, DenseSamplesLieOnTheAnalyticSurface)
{
    // Q - P is (0, 3, 4), of length 5, which gives the unit axis a = (0, 0.6, 0.8). The torus is
    // built from the unnormalised N, but its check uses the unit vector n because axial needs
    // length 1.
    const double P[3] = {1, 2, 3}, Q[3] = {1, 5, 7};  // axis length 5
    const double a[3] = {0, 0.6, 0.8};
    const double C[3] = {1, -1, 2}, N[3] = {1, 1, 1};
    const double n[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
    // One row pairs a builder with a function that is zero on the intended surface. That function
    // works from the defining geometry alone, so it doesn't depend on the surface's knots or
    // parameters.
    struct CASE {
        const char* name;
        std::function<KV_SURFACE*(double tol, int* st)> make;
        std::function<double(const double*)> off;
        int stype;
    };
    const CASE cases[] = {
        {"cylinder", [&](double t, int* st) { return kv_srf_cone_tol(P, Q, 2, 2, t, st); },
         [&](const double* X) {
             // A point beyond either end of the axis, with s below 0 or above 5, gives a positive
             // value even when its radius is right, so a cylinder that is too long fails as well.
             double s, rho;
             axial(X, P, a, &s, &rho);
             return std::fmax(rho - 2, std::fmax(-s, s - 5));
         },
         KV_SRF_CYLINDER},
        {"truncated cone", [&](double t, int* st) { return kv_srf_cone_tol(P, Q, 2, 0.5, t, st); },
         [&](const double* X) {
             double s, rho;
             axial(X, P, a, &s, &rho);
             // The radius falls linearly from 2 at s = 0 to 0.5 at s = 5; halfway, at s = 2.5, it
             // is 1.25. This is the gap measured across the axis, which is never less than the
             // perpendicular distance to the slanted wall.
             return rho - (2 - 1.5 * s / 5);
         },
         KV_SRF_CONE},
        {"sphere", [&](double t, int* st) { return kv_srf_sphere_tol(C, 3, t, st); },
         [&](const double* X) { return kv_v_dist(X, C, 3) - 3; }, KV_SRF_SPHERE},
        {"torus", [&](double t, int* st) { return kv_srf_torus_tol(C, N, 3, 1, t, st); },
         [&](const double* X) {
             // The distance to the centre circle of the tube, of radius 3, must equal the tube
             // radius 1. On the outer equator rho = 4 and s = 0, on the top rho = 3 and s = 1, and
             // both give 0.
             double s, rho;
             axial(X, C, n, &s, &rho);
             return std::hypot(rho - 3, s) - 1;
         },
         KV_SRF_TORUS},
    };
    for (const CASE& c : cases)
        for (double tol : {0.0, 1e-4}) {
            SCOPED_TRACE(std::string(c.name) + (tol > 0 ? " approximated" : " exact"));
            // Starts at a value no success returns, so the check for 0 shows that the builder
            // wrote the status.
            int st = -1;
            KV_SURFACE* s = c.make(tol, &st);
            ASSERT_TRUE(s);
            EXPECT_EQ(st, 0);
            // A tolerance of 0 asks for the exact surface, where only rounding may remain.
            // Otherwise the requested tolerance is itself the bound on the error.
            EXPECT_LE(max_off(s, c.off), tol > 0 ? tol : 1e-12);
            // An approximated surface must not claim an analytic type, since it only comes close
            // to one; its stype is 0.
            EXPECT_EQ(s->stype, tol > 0 ? 0 : c.stype);
            drop_ob(s);
        }
}

TEST(PrimRevolved, ConeEndsPolesAndRefusals)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    int st = -1;
    // The second radius is 0, so the circle at Q shrinks to the single point (0, 0, 4).
    KV_SURFACE* pointed = kv_srf_cone(P, Q, 2, 0, &st);
    ASSERT_TRUE(pointed);
    EXPECT_EQ(pointed->stype, KV_SRF_CONE);
    EXPECT_EQ(pointed->poleu, 2);  // the top side (u end) is the apex
    double d[4];
    kv_domain(pointed, d);
    // The v value is a mix of the two ends, well inside the range, because at the apex side the
    // point must not depend on v.
    expect_pt(at(pointed, d[2], 0.3 * d[1] + 0.7 * d[3]), 0, 0, 4);
    drop_ob(pointed);
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 1, &st);
    ASSERT_TRUE(cyl);
    EXPECT_EQ(cyl->stype, KV_SRF_CYLINDER);
    // v runs round the axis, so a full cylinder is closed in that direction.
    EXPECT_EQ(cyl->formv, 1);
    drop_ob(cyl);

    // Each row must return null, but the status differs: the cone on one point reports 0. A zero
    // status alone therefore doesn't mean a surface was made, and callers have to test the
    // pointer.
    const struct {
        const char* name;
        // In the torus rows the second argument is the axis direction: Q = (0, 0, 4) is usable,
        // while P = (0, 0, 0) has no direction.
        std::function<KV_SURFACE*(int*)> make;
        int st;
    } refused[] = {
        {"cone on one point", [&](int* s) { return kv_srf_cone(P, P, 1, 1, s); }, 0},
        {"tiny sphere", [&](int* s) { return kv_srf_sphere(P, 1e-17, s); }, 1},
        {"torus without a tube", [&](int* s) { return kv_srf_torus(P, Q, 2, 0, s); }, 1},
        {"torus without an axis", [&](int* s) { return kv_srf_torus(P, P, 2, 1, s); }, 2},
        {"profile of no thickness", [&](int* s) { return kv_srf_rev_profile(Q, P, 1, 0, 0, 0, s); },
         1},
        {"profile without an axis", [&](int* s) { return kv_srf_rev_profile(P, P, 1, 1, 0, 0, s); },
         2},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // Reset for each row, so a status left by the row before can't satisfy the check.
        st = -1;
        EXPECT_EQ(r.make(&st), nullptr);
        EXPECT_EQ(st, r.st);
    }
    // Ends 1e-4 apart are far enough for a short cylinder.
    const double Qshort[3] = {0, 0, 1e-4};
    KV_SURFACE* disk_edge = kv_srf_cylinder(P, Qshort, 1, &st);
    ASSERT_TRUE(disk_edge);
    EXPECT_EQ(disk_edge->stype, KV_SRF_CYLINDER);
    drop_ob(disk_edge);
}

// A profile in the xz plane: a cubic from (1, 0, 0) to (2, 0, 3).
KV_SPLINE* profile()
{
    // Four control points of degree 3 take 4 + 3 - 1 = 6 knots in this convention. The threefold
    // end knots make the curve start and end on its outer points over the domain [0, 3]. All
    // control points have x of at least 1, so the profile stays clear of the z axis.
    return make_spline(3, 3, {0, 0, 0, 3, 3, 3},
                       {1, 0, 0, 1.5, 0, 1, 3, 0, 2, 2, 0, 3});
}

TEST(PrimRevolved, FullAndArcRevolutionsTurnTheProfile)
{
    const double A[3] = {0, 0, 0}, d[3] = {0, 0, 1}, d5[3] = {0, 0, 5};
    KV_SPLINE* pr = profile();
    int st = -1;
    KV_SURFACE* full = kv_bld_srf_rev(pr, A, d, 0, 0, &st);
    KV_SURFACE* full5 = kv_bld_srf_rev(pr, A, d5, 0, 0, &st);
    KV_SURFACE* arc = kv_bld_srf_rev_arc(pr, A, d, 0, kPi / 2, 0, 0, &st);
    ASSERT_TRUE(full && full5 && arc);
    EXPECT_EQ(full->stype, KV_SRF_REV);
    EXPECT_EQ(full->formv, 1);
    // The axis direction is normalised: its length changes nothing.
    EXPECT_EQ(kv_compare(full, full5), 0);
    double fd[4], ad[4];
    kv_domain(full, fd);
    kv_domain(arc, ad);
    // v knots scaled by the mean end radius (1 + 2) / 2.
    int cst = 0;
    // Three points of the unit circle give a reference circle; its knot range is what one full
    // turn spans at radius 1.
    const double e1[2] = {1, 0}, e2[2] = {0, 1}, e3[2] = {0, -1};
    KV_SPLINE* circle = kv_bs_circle_3pt(e1, e2, e3, 2, &cst);
    double cd[2];
    kv_domain(circle, cd);
    // The profile starts at radius 1 and ends at radius 2, so the v range must be 1.5 times that
    // of the unit circle.
    EXPECT_NEAR(fd[3] - fd[1], 1.5 * (cd[1] - cd[0]), 1e-12);
    drop_ob(circle);
    // Eleven parameters from 0 to 3 cover the whole profile, both ends included.
    for (int i = 0; i <= 10; ++i) {
        const double t = 0.3 * i;
        double Pp[3];
        kv_eval1_0(t, pr, Pp);
        // v0 of the full turn: the profile turned a quarter turn (d x R).
        std::vector<double> X = at(full, t, fd[1]);
        // With d along z and R along x, d x R points along y: the profile point (x, 0, z) is
        // expected at (0, x, z). At t = 0, (1, 0, 0) goes to (0, 1, 0).
        expect_pt(X, 0, Pp[0], Pp[2]);
        // v0 of the arc: the profile itself.
        expect_pt(at(arc, t, ad[1]), Pp[0], Pp[1], Pp[2]);
        // Every parallel keeps the profile point's radius and height.
        for (int j = 0; j <= 12; ++j) {
            // Thirteen samples run from one end of v to the other, so the seam is tested from both
            // sides.
            std::vector<double> Y = at(full, t, fd[1] + (fd[3] - fd[1]) * j / 12);
            EXPECT_NEAR(std::hypot(Y[0], Y[1]), Pp[0], 1e-12);
            EXPECT_NEAR(Y[2], Pp[2], 1e-12);
        }
    }
    // The arc's angles run from R towards -(d x R): the quarter arc ends
    // opposite the full turn's start.
    std::vector<double> E = at(arc, 0, ad[3]);
    // The profile starts at (1, 0, 0). The quarter arc carries that point to (0, -1, 0), whereas
    // the full turn has it at (0, 1, 0) for its first v.
    expect_pt(E, 0, -1, 0);
    for (KV_SURFACE* s : {full, full5, arc}) drop_ob(s);
    drop_ob(pr);
}

TEST(PrimRevolved, KnotScaleFallBacksAndClosure)
{
    const double A[3] = {0, 0, 0}, d[3] = {0, 0, 1};
    // Both ends on the axis: the middle point's radius (1 at t = 1).
    const double p0[3] = {0, 0, 0}, p2[3] = {0, 0, 2};
    // The curve has degree 2, and its middle control point lies 2 from the axis. At t = 1 the
    // weights are 1/4, 1/2 and 1/4, so the curve passes through x = 1 and z = 1, which gives the
    // radius of 1 expected below.
    KV_SPLINE* bump = make_spline(3, 2, {0, 0, 2, 2}, {0, 0, 0, 2, 0, 1, 0, 0, 2});
    KV_SPLINE* on_axis = kv_bs_line(p0, p2, 3);  // domain [0, 2]
    // With the whole profile on the axis there is no radius to take. The expected 2 / (2 kPi),
    // about 0.318, is the radius of a circle whose circumference equals the line's length of 2.
    const struct {
        const char* name;
        KV_SPLINE* pr;
        double r;
    } cases[] = {
        {"ends on the axis", bump, 1.0},
        {"profile on the axis", on_axis, 2 / (2 * kPi)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int st = -1;
        KV_SURFACE* s = kv_bld_srf_rev(c.pr, A, d, 0, 0, &st);
        ASSERT_TRUE(s);
        double dom[4];
        kv_domain(s, dom);
        // The unit circle's knots scaled by r.
        const double e[2] = {1, 0}, u[2] = {0, 1}, w[2] = {0, -1};
        KV_SPLINE* circle = kv_bs_circle_3pt(e, u, w, 2, &st);
        double cd[2];
        kv_domain(circle, cd);
        // Dividing by the unit circle's knot range cancels whatever parametrisation the circle
        // uses and leaves the scale factor alone.
        EXPECT_NEAR((dom[3] - dom[1]) / (cd[1] - cd[0]), c.r, 1e-12);
        drop_ob(s);
        drop_ob(circle);
    }
    int st = -1;
    // An arc 2e-6 short of a full turn still counts as open; only the full angle closes the
    // surface in v.
    const struct {
        double a1;
        int formv;
    } arcs[] = {{2 * kPi - 2e-6, 0}, {2 * kPi, 1}};
    for (const auto& c : arcs) {
        KV_SURFACE* s = kv_bld_srf_rev_arc(bump, A, d, 0, c.a1, 0, 0, &st);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->formv, c.formv) << c.a1;
        drop_ob(s);
    }
    // Reversed arc: same domain, u and v exchanged, v0 still the profile.
    KV_SURFACE* rev = kv_bld_srf_rev_arc(bump, A, d, 0, kPi, 1, 0, &st);
    KV_SURFACE* fwd = kv_bld_srf_rev_arc(bump, A, d, 0, kPi, 0, 0, &st);
    ASSERT_TRUE(rev && fwd);
    // Index 0 is the start of u and index 1 the start of v, so comparing rd[0] with fd[1] and
    // rd[2] with fd[3] states the exchange of directions.
    double rd[4], fd[4];
    kv_domain(rev, rd);
    kv_domain(fwd, fd);
    EXPECT_NEAR(rd[0], fd[1], 1e-12);
    EXPECT_NEAR(rd[2], fd[3], 1e-12);
    // The reversed arc starts where the forward one ends.
    std::vector<double> a = at(rev, rd[0], 1), b = at(fwd, 1, fd[3]);
    expect_pt(a, b[0], b[1], b[2]);
    // The casts give surfaces and splines one common pointer type, which the braced list needs.
    for (KV_OB* o : {(KV_OB*)rev, (KV_OB*)fwd, (KV_OB*)bump, (KV_OB*)on_axis}) drop_ob(o);
}

// A curve of four line members around [x0, x1] x [y0, y1] at height z,
// counter-clockwise seen from +z unless cw.
KV_CURVE* rect(double x0, double y0, double x1, double y1, double z, bool cw)
{
    double c[4][3] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    // Swapping the second and fourth corners reverses the direction of travel but keeps the
    // starting corner.
    if (cw) std::swap(c[1], c[3]);
    KV_CURVE* crv = kv_crv_new(3);
    // The index wraps round, so the fourth line returns to c[0] and closes the loop. The lines are
    // handed to the curve and not deleted here.
    for (int i = 0; i < 4; ++i) kv_crv_add_bs(crv, kv_bs_line(c[i], c[(i + 1) % 4], 3));
    kv_crv_set_form(crv);
    return crv;
}

TEST(PlanarFace, RectanglesEitherWayGiveOneFace)
{
    const double O[3] = {0, 0, 1}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    // The same directions as N, U and V with lengths 3, 2 and 5, so the third face should differ
    // from the first in nothing but its input.
    const double N3[3] = {0, 0, 3}, U2[3] = {2, 0, 0}, V5[3] = {0, 5, 0};
    KV_FACE* faces[3];
    const bool cw[3] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        KV_CURVE* crv = rect(1, 2, 4, 3, 1, cw[i]);
        faces[i] = i == 2 ? kv_bld_planar_face(&crv, O, N3, U2, V5)
                          : kv_bld_planar_face(&crv, O, N, U, V);
        ASSERT_TRUE(faces[i]);
        // A successful build takes the curve over and clears the caller's pointer, which is why
        // every pass makes a new rectangle and none is dropped here.
        EXPECT_EQ(crv, nullptr);
    }
    KV_FACE* f = faces[0];
    EXPECT_EQ(f->ftype, 1);
    EXPECT_TRUE(face_checks(f));
    // Parameters are the plane coordinates.
    expect_pt(at(f->srf, 1, 2), 1, 2, 1);
    expect_pt(at(f->srf, 4, 3), 4, 3, 1);
    std::vector<KV_TEDGE*> es = edges_of(f->ob);
    ASSERT_EQ(es.size(), 4u);
    // Corners in counter-clockwise order from (1, 2). Edge i of the first face must start at entry
    // i, so its starting edge is fixed as well as its direction.
    const double starts[4][2] = {{1, 2}, {4, 2}, {4, 3}, {1, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(es[i]->mono, 1);
        double d[2], P[2];
        kv_domain(es[i]->pedge, d);
        kv_eval1_0(d[0], es[i]->pedge, P);
        EXPECT_NEAR(P[0], starts[i][0], 1e-12);
        EXPECT_NEAR(P[1], starts[i][1], 1e-12);
    }
    // Clockwise input is turned round; unnormalised axes change nothing.
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kv_compare(faces[i]->srf, f->srf), 0);
        // The same corners in the same counter-clockwise turn.
        std::vector<KV_TEDGE*> other = edges_of(faces[i]->ob);
        ASSERT_EQ(other.size(), 4u);
        // Holds the shift between an edge's index and the index of the corner it starts from. One
        // constant shift means the same cyclic order; in a reversed loop it would change from edge
        // to edge.
        int first = -1;
        for (int k = 0; k < 4; ++k) {
            double d[2], P[2];
            kv_domain(other[k]->pedge, d);
            kv_eval1_0(d[0], other[k]->pedge, P);
            for (int j = 0; j < 4; ++j)
                if (std::fabs(P[0] - starts[j][0]) < 1e-12 && std::fabs(P[1] - starts[j][1]) < 1e-12) {
                    // Adding 4 keeps the remainder from going negative: edge 3 starting at corner
                    // 0 gives (0 - 3 + 4) % 4 = 1, the same shift as edge 0 starting at corner 1.
                    if (first < 0) first = (j - k + 4) % 4;
                    EXPECT_EQ((j - k + 4) % 4, first);
                }
        }
        // Still -1 if no edge started at a known corner, in which case the comparison above never
        // ran.
        EXPECT_GE(first, 0);
    }
    for (KV_FACE* g : faces) drop_ob(g);
}

TEST(PlanarFace, CircleIsSplitWhereItTurnsAndRefusalsKeepTheCurve)
{
    const double O[3] = {0, 0, 0}, N[3] = {1, 0, 0}, U[3] = {0, 1, 0}, V[3] = {0, 0, 1};
    // The plane is the yz plane with u along y and v along z. The circle's centre (0, 1, 1) has
    // plane coordinates (1, 1), and with radius 2 the face must span -1 to 3 both ways, as checked
    // below.
    const double c[3] = {0, 1, 1}, n[3] = {1, 0, 0}, zero[3] = {0, 0, 0};
    int err = 0;
    KV_SPLINE* circle = kv_bs_circle_cr(c, 2, n, 3, &err);
    ASSERT_TRUE(circle);
    KV_CURVE* crv = kv_crv_from_bs(circle);
    // The copy is the yardstick for refusals: the pointer must stay the same, and so must the
    // contents of the curve behind it.
    KV_CURVE* before = static_cast<KV_CURVE*>(kv_copy(crv));
    for (const double* bad : {zero}) {
        KV_CURVE* keep = crv;
        // A zero vector is tried first as the normal and then as the u axis; each leaves the frame
        // singular.
        EXPECT_EQ(kv_bld_planar_face(&crv, O, bad, U, V), nullptr);
        EXPECT_EQ(kv_bld_planar_face(&crv, O, N, bad, V), nullptr);
        EXPECT_EQ(crv, keep);
        EXPECT_EQ(kv_compare(crv, before), 0);
    }
    KV_FACE* f = kv_bld_planar_face(&crv, O, N, U, V);
    ASSERT_TRUE(f);
    EXPECT_TRUE(face_checks(f));
    double d[4];
    kv_domain(f->srf, d);
    EXPECT_NEAR(d[0], -1, 1e-12);
    EXPECT_NEAR(d[2], 3, 1e-12);
    EXPECT_NEAR(d[1], -1, 1e-12);
    EXPECT_NEAR(d[3], 3, 1e-12);
    // One edge whose p-curve is split into monotone pieces: at least the
    // four quarter arcs.
    ASSERT_EQ(edges_of(f->ob).size(), 1u);
    EXPECT_GE(edges_of(f->ob)[0]->pedge->nbs, 4);
    for (KV_TEDGE* te : edges_of(f->ob)) EXPECT_EQ(te->mono, 1);
    // The surface normal is N and the loop runs counter-clockwise about it.
    double Nn[3];
    kv_srf_normal(1, 1, f->srf, 1, Nn);
    expect_pt({Nn[0], Nn[1], Nn[2]}, 1, 0, 0);
    // The original curve needs no release, since the successful build above took it over; only the
    // face and the comparison copy remain.
    drop_ob(f);
    drop_ob(before);
}

TEST(PlanarFace, PlaneCoordinatesAreComponentsAlongUnitAxes)
{
    const double O[3] = {1, 1, 1}, N[3] = {0, 0, 2}, U[3] = {3, 0, 0}, V[3] = {1, 1, 0};
    // X = O + 2 u + 3 v with u, v the unit axes.
    const double s = 1 / std::sqrt(2.0);
    // b is about (5.121, 3.121, 1). U and V are not perpendicular, so a plain projection of b - O
    // on the u axis would give 4.121. Only solving for both axes together gives the expected (2,
    // 3).
    const double a[3] = {1, 1, 1}, b[3] = {1 + 2 + 3 * s, 1 + 3 * s, 1};
    KV_CURVE* crv = kv_crv_line(a, b, 3);
    KV_CURVE* pc = kv_crv_to_plane_coords(crv, O, N, U, V);
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->dim, 2);
    EXPECT_EQ(pc->bs0->ctype, KV_BS_LINE);
    double d[2], P[2];
    kv_domain(pc, d);
    kv_eval1_0(d[1], pc, P);
    EXPECT_NEAR(P[0], 2, 1e-12);
    EXPECT_NEAR(P[1], 3, 1e-12);
    // This normal is parallel to U, so the three axes don't span space and no coordinates can be
    // solved for. The curve survives the refusal and is dropped at the end.
    const double flat[3] = {1, 0, 0};
    EXPECT_EQ(kv_crv_to_plane_coords(crv, O, flat, U, V), nullptr);  // singular frame

    // A boundary straight from a curve whose cursor is its last member:
    // one edge per member in order, each curve's cursor on its own member.
    const double Oz[3] = {0, 0, 0}, Nz[3] = {0, 0, 1}, Ux[3] = {1, 0, 0}, Vy[3] = {0, 1, 0};
    KV_CURVE* r4 = rect(0, 0, 2, 1, 0, false);
    // The members form a ring, so the one before the first is the last. Moving the cursor there
    // shows that the boundary begins at bs0, at (0, 0), and not at the cursor.
    r4->bs = r4->bs0->prev;
    KV_BOUNDARY* bnd = kv_bnd_from_planar_crv(&r4, Oz, Nz, Ux, Vy);
    ASSERT_TRUE(bnd);
    EXPECT_EQ(r4, nullptr);
    const double starts[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    std::vector<KV_TEDGE*> es = edges_of(bnd);
    ASSERT_EQ(es.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        KV_CURVE* e = static_cast<KV_CURVE*>(es[i]->edge);
        ASSERT_EQ(e->nbs, 1);
        EXPECT_EQ(e->bs, e->bs0);
        EXPECT_EQ(es[i]->mono, 1);
        double ed[2], X[3];
        kv_domain(e, ed);
        // Evaluates the 3-D edge here, not its p-curve; with the origin at zero and global axes, x
        // and y equal the plane coordinates.
        kv_eval1_0(ed[0], e, X);
        EXPECT_NEAR(X[0], starts[i][0], 1e-12);
        EXPECT_NEAR(X[1], starts[i][1], 1e-12);
    }
    drop_ob(bnd);
    drop_ob(pc);
    drop_ob(crv);
}

}  // namespace

}  // namespace prim_srf_test

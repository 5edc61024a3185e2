// Primitive solids: the box shell, capped cylinders and cones, revolved
// tubes and cups, and the entry points of the curve and solid commands,
// their volumes by the divergence theorem against the closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_test_util.h"
#include "prim_util.h"

namespace prim_solid_test {

using namespace kvtest;

namespace {

const double kPi = 3.14159265358979323846;

// The face's oriented normal at the middle of its domain.
std::vector<double> face_normal(KV_FACE* f)
{
    double d[4], N[3];
    // A surface's domain comes as umin, vmin, umax, vmax, so the middle pairs entry 0 with 2 and 1
    // with 3.
    kv_domain(f->srf, d);
    kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, N);
    // A flipped face is oriented against its surface, so the surface normal has to be negated to
    // get the face's own.
    if (f->flipnorm) kv_v_neg(N, N, 3);
    return {N[0], N[1], N[2]};
}

// Closed means no naked edge and twin links that point back at each other. An edge without a twin
// is passed over here, and naked_edges alone decides whether it counts as open.
void expect_closed(KV_SHELL* sh)
{
    EXPECT_EQ(naked_edges(sh), 0);
    for (KV_TEDGE* te : shell_edges(sh))
        if (te->twin) {
            EXPECT_EQ(te->twin->twin, te);
        }
}

TEST(BoxShell, NegativeDiagonalFacesTwinsAndVolume)
{
    // Both pairs describe the box from (0, 1, 1) to (1, 3, 4): the first starts at x = 1 and goes
    // back by 1. The two shells must compare equal, so a negative extent may not leave a trace in
    // face order or orientation.
    const double P[3] = {1, 1, 1}, D[3] = {-1, 2, 3};
    const double Pm[3] = {0, 1, 1}, Dm[3] = {1, 2, 3};
    KV_SHELL* a = kv_bld_box_shell(P, D);
    KV_SHELL* b = kv_bld_box_shell(Pm, Dm);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(kv_compare(a, b), 0);
    EXPECT_EQ(a->outer, 1);
    EXPECT_EQ(kv_check(a), 0);
    std::vector<KV_TEDGE*> edges = shell_edges(a);
    // Six faces with four trim edges each make 24, and every geometric edge is shared by two of
    // them, giving 12 pairs.
    EXPECT_EQ(edges.size(), 24u);
    int with_curve = 0;
    for (KV_TEDGE* te : edges) {
        ASSERT_TRUE(te->twin);
        EXPECT_EQ(te->twin->twin, te);
        // The owner of a trim edge is its loop and the owner of the loop is the face, so this says
        // that a box edge never joins a face to itself.
        EXPECT_NE(te->owner->owner, te->twin->owner->owner);
        EXPECT_EQ(te->gcon, 0);
        // Just one edge of each pair carries the 3D curve. That one runs along the curve, and its
        // twin, which has none, is marked as reversed.
        EXPECT_EQ((te->edge != nullptr) + (te->twin->edge != nullptr), 1);
        EXPECT_EQ(te->revedge, te->edge ? 0 : 1);
        with_curve += te->edge != nullptr;
    }
    EXPECT_EQ(with_curve, 12);
    // The sign is kept here, without fabs: 1 * 2 * 3 = 6 comes out positive only if the faces are
    // oriented outwards.
    EXPECT_NEAR(enclosed_volume(a), 6, 1e-12);
    // Ring order: bottom, top, front, back, right, left, normals outwards.
    const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0},
                                  {0, 1, 0},  {1, 0, 0}, {-1, 0, 0}};
    // The curves go to the faces that come first in the ring. Bottom and top take four each, front
    // and back take the two uprights left to them, and right and left find all theirs taken: 4 + 4
    // + 2 + 2 = 12.
    const int curves[6] = {4, 4, 2, 2, 0, 0};
    std::vector<KV_FACE*> faces = faces_of(a);
    ASSERT_EQ(faces.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        std::vector<double> N = face_normal(faces[i]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(N[k], normals[i][k], 1e-12);
        int own = 0;
        for (KV_TEDGE* te : edges)
            if (te->owner->owner == faces[i] && te->edge) ++own;
        EXPECT_EQ(own, curves[i]);
    }
    double lo[3], hi[3];
    kv_get_box(a, lo, hi);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], Pm[k], 1e-12);
        EXPECT_NEAR(hi[k], Pm[k] + Dm[k], 1e-12);
    }
    // An extent of exactly zero encloses nothing, and the builder returns null instead of a
    // collapsed shell.
    const double flat[3] = {1, 2, 0};
    EXPECT_EQ(kv_bld_box_shell(P, flat), nullptr);
    drop_ob(a);
    drop_ob(b);
}

TEST(BoxShell, CornerDiagonalEntryPoint)
{
    const double P[3] = {1, 1, 1}, D[3] = {-1, 2, 3};
    // An extent of 1e-7 is not zero but still counts as flat. The diagonal with no usable extent
    // at all has its own code, -3, ahead of the codes for a single flat direction.
    const double tiny = 1e-7;
    const double noz[3] = {1, 2, tiny}, noy[3] = {1, tiny, 3}, nox[3] = {tiny, 2, 3},
                 none[3] = {tiny, 0, 0};
    const struct {
        const char* name;
        const double *p, *d;
        bool out;
        int code;
    } cases[] = {
        {"no output", P, D, false, -1}, {"no corner", nullptr, D, true, -2},
        {"no extent", P, none, true, -3}, {"flat in z", P, noz, true, -4},
        {"flat in y", P, noy, true, -5}, {"flat in x", P, nox, true, -6},
        {"box", P, D, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts as a non-null dummy that is never followed, so a failing call passes
        // only if it actively sets the pointer to null.
        KV_SHELL* out = reinterpret_cast<KV_SHELL*>(1);
        EXPECT_EQ(kv_block_corner_diag(c.p, c.d, c.out ? &out : nullptr), c.code);
        // Without an output argument the dummy is still in place, and going on would hand it to
        // drop_ob.
        if (!c.out) continue;
        EXPECT_EQ(out != nullptr, c.code == 0);
        if (out) {
            EXPECT_NEAR(enclosed_volume(out), 6, 1e-12);
        }
        drop_ob(out);
    }
}

TEST(CappedSolids, CylindersAndConesCloseWithTheirVolumes)
{
    // The axis is (0, 3, 4), of length 5 and tilted against the coordinate axes, so a solid built
    // only for upright axes would fail.
    const double P[3] = {1, 2, 3}, Q[3] = {1, 5, 7};  // height 5
    const struct {
        const char* name;
        double r0, r1;
        bool cone;
    } cases[] = {
        {"cylinder", 2, 2, false},
        {"truncated cone", 2, 0.5, true},
        {"pointed cone", 1.5, 0, true},
        {"widening cone", 0.5, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_OB* out = nullptr;
        const int code = c.cone ? kv_cone(P, Q, c.r0, c.r1, 1, &out) : kv_cylinder(P, Q, c.r0, 1, &out);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(kv_type(out), KV_SHELL_ID);
        KV_SHELL* sh = static_cast<KV_SHELL*>(out);
        expect_closed(sh);
        // A wall and two caps make three faces. A cone that ends in a point has nothing to cap
        // there, which leaves the wall and the base.
        EXPECT_EQ(faces_of(sh).size(), c.r1 == 0 ? 2u : 3u);
        // The frustum formula covers all rows. With both radii 2 it gives 5 pi * 12 / 3 = 20 pi,
        // the cylinder, and with radii 1.5 and 0 it gives 3.75 pi, the pointed cone.
        const double V = kPi * 5 * (c.r0 * c.r0 + c.r0 * c.r1 + c.r1 * c.r1) / 3;
        EXPECT_NEAR(std::fabs(enclosed_volume(sh)), V, 1e-9 * V);
        EXPECT_EQ(kv_check(sh), 0);
        drop_ob(sh);
        // Open: the surface alone.
        ASSERT_EQ(c.cone ? kv_cone(P, Q, c.r0, c.r1, 0, &out) : kv_cylinder(P, Q, c.r0, 0, &out), 0);
        EXPECT_EQ(kv_type(out), KV_SURFACE_ID);
        drop_ob(out);
    }
}

TEST(CappedSolids, EntryCodes)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 3}, Qn[3] = {0, 0, 1e-7};
    // A radius of -0.0 is refused like 0.0. A cone's base radius has to exceed the distance
    // tolerance, since a radius equal to it is refused, while a top radius of exactly 0 is valid
    // and gives the pointed cone.
    const struct {
        const char* name;
        std::function<int(KV_OB**)> run;
        int code;
    } cases[] = {
        {"cylinder without output", [&](KV_OB**) { return kv_cylinder(P, Q, 1, 0, nullptr); }, -1},
        {"cylinder without axis", [&](KV_OB** o) { return kv_cylinder(P, nullptr, 1, 0, o); }, -2},
        {"cylinder of radius +0", [&](KV_OB** o) { return kv_cylinder(P, Q, 0.0, 0, o); }, -2},
        {"cylinder of radius -0", [&](KV_OB** o) { return kv_cylinder(P, Q, -0.0, 1, o); }, -2},
        {"cylinder of no height", [&](KV_OB** o) { return kv_cylinder(P, P, 1, 0, o); }, -3},
        {"cone without point", [&](KV_OB** o) { return kv_cone(nullptr, Q, 1, 0, 0, o); }, -2},
        {"cone of base radius tol", [&](KV_OB** o) { return kv_cone(P, Q, kv_tol_dist, 0, 0, o); },
         -3},
        {"cone of negative top", [&](KV_OB** o) { return kv_cone(P, Q, 1, -0.5, 0, o); }, -4},
        {"cone of no height", [&](KV_OB** o) { return kv_cone(P, Qn, 1, 0.5, 0, o); }, -5},
        {"pointed cone", [&](KV_OB** o) { return kv_cone(P, Q, 1, 0, 0, o); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_OB* out = reinterpret_cast<KV_OB*>(1);
        EXPECT_EQ(c.run(&out), c.code);
        // That row passes null in place of o, so out still holds the dummy and must not reach
        // drop_ob.
        if (c.code == -1) continue;
        EXPECT_EQ(out != nullptr, c.code == 0);
        drop_ob(out);
    }
}

// Capping fails when the heap does: the open surface comes back with 1 and
// still passes the check of check mode.
TEST(CappedSolids, FailedCapKeepsTheOpenSurface)
{
    KernelGuard guard;
    kv_check_mode_on();
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 3};
    KV_OB* out = nullptr;
    // The allocations of the open surface, then one more of each run.
    kv_alloc_fail_at(0);
    const long before = kv_alloc_count();
    ASSERT_EQ(kv_cylinder(P, Q, 1, 0, &out), 0);
    // The cost of the open cylinder is the count the failure must pass: a failure at or before it
    // would hit the surface itself and not the capping.
    const long open_cost = kv_alloc_count() - before;
    drop_ob(out);
    bool seen = false;
    // Each round fails one allocation later than the last, and the search ends at the first run
    // that reports 1. The limit of 400 keeps it finite if no run ever does.
    for (long n = open_cost + 1; n < open_cost + 400 && !seen; ++n) {
        kv_alloc_fail_at(n);
        const int code = kv_cylinder(P, Q, 1, 1, &out);
        // The failure is switched off before anything else is done, so that the check and the
        // release below run with a working heap.
        kv_alloc_fail_at(0);
        if (code == 1) {
            seen = true;
            ASSERT_EQ(kv_type(out), KV_SURFACE_ID);
            EXPECT_EQ(kv_check(out), 0);
        }
        drop_ob(out);
    }
    // Without this the test would pass even if no failure had ever landed in the capping step.
    EXPECT_TRUE(seen);
}

TEST(RevolvedShells, TorusTubeAndCups)
{
    // The axis vector has length 2, which shows that only its direction matters.
    const double C[3] = {1, 2, 3}, N[3] = {0, 0, 2};
    KV_SURFACE* t = nullptr;
    ASSERT_EQ(kv_torus(C, N, 2, 1, &t), 0);
    // Hole radius 2, tube radius 1: major radius 3.
    EXPECT_LE(max_off(t, [&](const double* X) {
                  return std::hypot(std::hypot(X[0] - 1, X[1] - 2) - 3, X[2] - 3) - 1;
              }),
              1e-12);
    EXPECT_EQ(t->stype, KV_SRF_TORUS);
    drop_ob(t);
    const double Z[3] = {0, 0, 0};
    EXPECT_EQ(kv_torus(C, N, 2, 1, nullptr), -1);
    EXPECT_EQ(kv_torus(C, N, -0.0, 1, &t), -2);
    EXPECT_EQ(kv_torus(C, Z, 2, 1, &t), -3);
    EXPECT_EQ(kv_torus(C, N, -2, 1, &t), -4);  // a major radius of -1
    // t was left pointing at the dropped torus, so null here proves that the refused calls clear
    // their output.
    EXPECT_EQ(t, nullptr);

    // Axis from Q = origin up to P = (0, 0, 4); e = 1, f = 0.5 (g = 1.5).
    const double P[3] = {0, 0, 4}, Q[3] = {0, 0, 0};
    // g = e + f is the outer radius. The closed end of a cup is not quite solid: a pinhole of
    // radius h = 0.005, a hundredth of the wall thickness, stays open along the axis.
    const double e = 1, f = 0.5, g = 1.5, h = 0.01 * f, L = 4;
    // The wall's cross-section is pi (2.25 - 1) = 1.25 pi, so the tube of length 4 has volume 5
    // pi. A cup has 3.5 of wall, 4.375 pi, plus a bottom 0.5 thick of nearly 1.125 pi.
    const double ring = kPi * (g * g - e * e);
    const struct {
        const char* name;
        int kind;
        double volume, inner;  // the innermost radius
    } cases[] = {
        {"tube", 0, ring * L, e},
        {"cup open at P", 1, ring * (L - f) + kPi * (g * g - h * h) * f, h},
        {"cup open at Q", 2, ring * (L - f) + kPi * (g * g - h * h) * f, h},
        {"an unknown kind is the tube", 5, ring * L, e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SHELL* sh = nullptr;
        ASSERT_EQ(kv_rev_profile_shell(P, Q, e, f, c.kind, &sh), 0);
        expect_closed(sh);
        EXPECT_NEAR(std::fabs(enclosed_volume(sh)), c.volume, 1e-9 * c.volume);
        // The smallest distance to the z axis over 201 samples per face. The innermost wall runs
        // parallel to the axis, so every point on it has that radius and a single line of samples
        // is enough.
        double inner = 1e9;
        for (KV_FACE* fc : faces_of(sh)) {
            double d[4];
            kv_domain(fc->srf, d);
            for (int i = 0; i <= 200; ++i) {
                double X[3];
                kv_eval2_0(d[0] + (d[2] - d[0]) * i / 200, 0.3 * d[1] + 0.7 * d[3], fc->srf, X);
                inner = std::fmin(inner, std::hypot(X[0], X[1]));
            }
        }
        EXPECT_NEAR(inner, c.inner, 1e-12);
        drop_ob(sh);
    }
    KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(1);
    EXPECT_EQ(kv_rev_profile_shell(P, Q, e, f, 0, nullptr), -1);
    EXPECT_EQ(kv_rev_profile_shell(P, nullptr, e, f, 0, &sh), -2);
    // An inner radius of zero gets the same code as a missing point, so -2 alone does not tell
    // which argument was at fault.
    EXPECT_EQ(kv_rev_profile_shell(P, Q, 0, f, 0, &sh), -2);
    EXPECT_EQ(kv_rev_profile_shell(P, P, e, f, 0, &sh), -3);
    EXPECT_EQ(sh, nullptr);
}

TEST(Capping, ShellCloseAndItsRefusals)
{
    // An open cylinder converts and gets both ends capped.
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 1, &st);
    KV_OB* before = kv_copy(cyl);
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(kv_shell_close(cyl, &sh), 0);
    // Closing works on its own copy: the cylinder still equals the earlier copy, still belongs to
    // the caller, and is used and dropped again below.
    EXPECT_EQ(kv_compare(cyl, before), 0);
    expect_closed(sh);
    EXPECT_NEAR(std::fabs(enclosed_volume(sh)), 2 * kPi, 1e-9);
    // Nothing left to cap.
    KV_SHELL* again = reinterpret_cast<KV_SHELL*>(1);
    // A closed shell has no naked edge to work on. The code -4 also comes back for the twisted
    // patch below, so it means that nothing was capped, not that the input was already closed.
    EXPECT_EQ(kv_shell_close(sh, &again), -4);
    EXPECT_EQ(again, nullptr);
    drop_ob(sh);

    // A flat ring: its two naked circles nest in one plane and get one cap
    // with a hole.
    const double A[3] = {0, 0, 0}, z[3] = {0, 0, 1}, r1[3] = {1, 0, 0}, r2[3] = {2, 0, 0};
    KV_SPLINE* radial = kv_bs_line(r1, r2, 3);
    // The equal angles 0, 0 ask for the full turn, which leaves only the inner and outer circles
    // naked.
    KV_SURFACE* annulus = kv_bld_srf_rev(radial, A, z, 0, 0, &st);
    ASSERT_TRUE(annulus);
    KV_OB* ann = annulus;
    // The shell takes the surface over, so only ash is dropped afterwards and annulus must not be.
    KV_SHELL* ash = kv_shell_from_srf(&ann);
    ASSERT_TRUE(ash);
    // The return value is the number of caps. Two loops give 1 because the inner circle becomes a
    // hole in the outer one's cap, and with the ring itself that makes two faces.
    EXPECT_EQ(kv_shell_cap_holes(ash, 0.01, 0.01, &st), 1);
    EXPECT_EQ(faces_of(ash).size(), 2u);
    drop_ob(ash);

    // A twisted patch: its naked loop is not planar.
    const double c0[3] = {0, 0, 0}, c1[3] = {1, 0, 0}, c2[3] = {1, 1, 0}, c3[3] = {0, 1, 1};
    KV_SURFACE* twisted = kv_srf_bilinear_4pt(c0, c1, c2, c3);
    KV_SHELL* out = reinterpret_cast<KV_SHELL*>(1);
    EXPECT_EQ(kv_shell_close(twisted, &out), -4);
    EXPECT_EQ(out, nullptr);
    KV_CRVS_LIST* loops = nullptr;
    {
        // Turning a surface into a shell gives it away, so a copy goes in and twisted can still be
        // dropped at the end.
        KV_OB* tw = kv_copy(twisted);
        KV_SHELL* tsh = kv_shell_from_srf(&tw);
        loops = kv_shell_naked_crvl(tsh);
        ASSERT_TRUE(loops);
        EXPECT_EQ(loops->n, 1);
        int so = 0;
        // Given the loop directly, the cap builder returns null and explains the refusal through
        // its second argument, here with 7.
        EXPECT_EQ(kv_cap_face(loops->crvs0->crv, &so, &st), nullptr);
        EXPECT_EQ(so, 7);
        kv_crvl_free(&loops);
        drop_ob(tsh);
    }
    EXPECT_EQ(kv_shell_close(cyl, nullptr), -1);
    EXPECT_EQ(kv_shell_close(nullptr, &out), -2);
    // A point is a valid object but neither a surface nor a shell, so it is refused by type and
    // not as a missing argument.
    KV_OB* point = kv_new(KV_POINT_ID);
    EXPECT_EQ(kv_shell_close(point, &out), -3);
    for (KV_OB* o : {(KV_OB*)cyl, before, (KV_OB*)twisted, (KV_OB*)radial, point}) drop_ob(o);
}

TEST(Capping, PlaneFrame)
{
    const struct {
        double N[3];
        double U[3];  // expected, or NaN for the general check only
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}},  // a = 0, i = 1: U[0] = -N[1] = 0, U[1] = N[0]
        {{0.6, 0, -0.8}, {-0.8, 0, -0.6}},  // U[2] = -N[0], U[0] = N[2]
        {{0.48, 0.6, 0.64}, {NAN, 0, 0}},
    };
    for (const auto& c : cases) {
        double U[3], V[3], W[3];
        ASSERT_EQ(kv_plane_frame(c.N, U, V), 0);
        // NaN is unequal to everything, itself included, so the marker can be recognised only
        // through isnan.
        if (!std::isnan(c.U[0])) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(U[k], c.U[k], 1e-15);
        }
        EXPECT_NEAR(kv_v_dot(U, c.N, 3), 0, 1e-15);
        EXPECT_NEAR(kv_v_len(U, 3), 1, 1e-15);
        // V has to be N x U in that order, which makes U, V, N right-handed. Swapping the factors
        // would turn V round, and with it the orientation of anything laid out in the frame.
        kv_v_cross(c.N, U, W);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(V[k], W[k], 1e-15);
    }
    const double zero[3] = {0, 0, 0};
    double U[3], V[3];
    EXPECT_EQ(kv_plane_frame(zero, U, V), -1);
}

TEST(ConicEntry, RhoAndPointCodesAndShapes)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 2, 0}, P2[3] = {2, 0, 0};
    KV_SPLINE* bs = reinterpret_cast<KV_SPLINE*>(1);
    EXPECT_EQ(kv_conic_rho(P0, P1, P2, 0.5, nullptr), -1);
    EXPECT_EQ(kv_conic_rho(P0, nullptr, P2, 0.5, &bs), -2);
    // Both ends of the range 0..1 are excluded, each with a code of its own: -3 at 1 and -4 at 0.
    EXPECT_EQ(kv_conic_rho(P0, P1, P2, 1.0, &bs), -3);
    EXPECT_EQ(kv_conic_rho(P0, P1, P2, 0.0, &bs), -4);
    EXPECT_EQ(bs, nullptr);
    ASSERT_EQ(kv_conic_rho(P0, P1, P2, 0.5, &bs), 0);
    // rho 0.5 is the parabola: its middle is (P0 + 2 P1 + P2) / 4.
    double d[2], M[3];
    kv_domain(bs, d);
    kv_eval1_0(0.5 * (d[0] + d[1]), bs, M);
    // With the corner at (1, 2) the formula gives (0 + 2 + 2) / 4 = 1 for x and (0 + 4 + 0) / 4 =
    // 1 for y.
    EXPECT_NEAR(M[0], 1, 1e-12);
    EXPECT_NEAR(M[1], 1, 1e-12);
    drop_ob(bs);
    // Through a point of the parabola y = x (2 - x): (0.5, 0.75).
    const double Qp[3] = {0.5, 0.75, 0}, line[3] = {4, 0, 0};
    EXPECT_EQ(kv_conic_pt(P0, P1, P2, nullptr, &bs), -2);
    EXPECT_EQ(kv_conic_pt(P0, line, P2, Qp, &bs), -3);
    ASSERT_EQ(kv_conic_pt(P0, P1, P2, Qp, &bs), 0);
    // Two end points, their tangents and one more point fix a conic, so the whole curve has to
    // follow the parabola and not just pass through Qp.
    for (int i = 0; i <= 20; ++i) {
        double X[3];
        kv_domain(bs, d);
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / 20, bs, X);
        EXPECT_NEAR(X[1], X[0] * (2 - X[0]), 1e-12);
    }
    drop_ob(bs);
}

TEST(BlockEntry, BaseAndHeight)
{
    // The base is 2 by 3 and the height 1.5, so each accepted row encloses 9. The order of the
    // corners may cross or start along a diagonal, and the height may point down, without changing
    // that.
    const double B0[3] = {0, 0, 0}, B1[3] = {2, 0, 0}, B2[3] = {2, 3, 0}, B3[3] = {0, 3, 0};
    const double H[3] = {0, 0, 1.5}, Hdown[3] = {0, 0, -1.5}, Z[3] = {0, 0, 0};
    const struct {
        const char* name;
        const double *b0, *b1, *b2, *b3, *h;
        int code;
    } cases[] = {
        {"up", B0, B1, B2, B3, H, 0},
        {"down", B0, B1, B2, B3, Hdown, 0},
        {"crossed base", B0, B1, B3, B2, H, 0},
        {"diagonal first", B0, B2, B1, B3, H, 0},
        {"no height", B0, B1, B2, B3, Z, -3},
        {"three corners on one", B0, B0, B0, B3, H, -4},
        {"a corner missing", B0, B1, nullptr, B3, H, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(1);
        EXPECT_EQ(kv_block_base_height(c.b0, c.b1, c.b2, c.b3, c.h, &sh), c.code);
        EXPECT_EQ(sh != nullptr, c.code == 0);
        if (!sh) continue;
        expect_closed(sh);
        EXPECT_EQ(kv_check(sh), 0);
        EXPECT_NEAR(std::fabs(enclosed_volume(sh)), 9, 1e-12);
        drop_ob(sh);
    }
}

TEST(BlockEntry, FourPointSurfaceOrders)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {1, 1, 0}, D[3] = {0, 1, 0};
    const struct {
        const char* name;
        const double *p0, *p1, *p2, *p3;
        int code;
        const double *at_u1, *at_v1;  // corners at (umax, vmin) and (umin, vmax)
    } cases[] = {
        {"around", A, B, C, D, 0, B, D},
        {"crossed sides", A, B, D, C, 0, B, D},
        // Built on A, B, C, D and transposed: the first side along v.
        {"diagonal second", A, C, B, D, 0, D, B},
        {"three together", A, A, A, D, -3, nullptr, nullptr},
        {"two together", A, A, C, D, 0, A, D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* s = nullptr;
        ASSERT_EQ(kv_srf_4pt(c.p0, c.p1, c.p2, c.p3, &s), c.code);
        if (!s) continue;
        double d[4], X[3];
        kv_domain(s, d);
        kv_eval2_0(d[0], d[1], s, X);
        EXPECT_NEAR(kv_v_dist(X, c.p0, 3), 0, 1e-12);
        kv_eval2_0(d[2], d[1], s, X);
        EXPECT_NEAR(kv_v_dist(X, c.at_u1, 3), 0, 1e-12);
        kv_eval2_0(d[0], d[3], s, X);
        EXPECT_NEAR(kv_v_dist(X, c.at_v1, 3), 0, 1e-12);
        drop_ob(s);
    }
    KV_SURFACE* s = nullptr;
    EXPECT_EQ(kv_srf_4pt(A, B, C, D, nullptr), -1);
    EXPECT_EQ(kv_srf_4pt(A, B, nullptr, D, &s), -2);
}

// A curve of members taken as they are (form -1): open lines and closed
// circles.
KV_CURVE* pieces(const std::vector<KV_SPLINE*>& members)
{
    KV_CURVE* crv = kv_crv_new(3);
    crv->form = -1;
    for (KV_SPLINE* bs : members) kv_crv_add_bs(crv, bs);
    // The form is set once more after the members are in, so that the curve ends up with -1
    // whatever adding them did to it.
    crv->form = -1;
    return crv;
}

// Lines at different y run side by side with no common end point, so consecutive members do not
// join up.
KV_SPLINE* line(double y)
{
    const double a[3] = {0, y, 0}, b[3] = {1, y, 0};
    return kv_bs_line(a, b, 3);
}

// A circle of radius 1 around (x, 5, 0) spans y from 4 to 6, clear of the lines used here. Centres
// at x = 0 and 3 also keep two circles apart.
KV_SPLINE* circle(double x)
{
    const double c[3] = {x, 5, 0}, n[3] = {0, 0, 1};
    int err = 0;
    return kv_bs_circle_cr(c, 1, n, 3, &err);
}

TEST(BreakList, PiecesRunsAndRefusals)
{
    // An open member ends its piece and a closed one carries on into the next. A circle and two
    // lines thus give a curve of two and a lone spline, and a line and two circles give a lone
    // spline and a curve of two that ends with the list.
    const struct {
        const char* name;
        std::vector<KV_SPLINE*> members;
        std::vector<int> sizes;  // members per piece, 0 for a lone spline
    } cases[] = {
        {"open pieces", {line(0), line(1), line(2)}, {0, 0, 0}},
        {"a closed member runs on", {circle(0), line(1), line(2)}, {2, 0}},
        {"closed members to the end", {line(0), circle(0), circle(3)}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_CURVE* crv = pieces(c.members);
        KV_OB* before = kv_copy(crv);
        KV_LIST* list = nullptr;
        ASSERT_EQ(kv_crv_break_list(crv, &list), 0);
        // The input has to come through unchanged, and the list holds members of its own, since
        // list and curve are both dropped below.
        EXPECT_EQ(kv_compare(crv, before), 0);
        ASSERT_EQ(list->length, static_cast<int>(c.sizes.size()));
        // Every member appears once, in ring order.
        KV_SPLINE* m = crv->bs0;
        KV_LIST_LINK* link = list->link0;
        for (int size : c.sizes) {
            std::vector<KV_SPLINE*> got;
            if (size == 0) {
                ASSERT_EQ(kv_type(link->ob), KV_SPLINE_ID);
                got.push_back(static_cast<KV_SPLINE*>(link->ob));
            } else {
                ASSERT_EQ(kv_type(link->ob), KV_CURVE_ID);
                KV_CURVE* pc = static_cast<KV_CURVE*>(link->ob);
                ASSERT_EQ(pc->nbs, size);
                KV_SPLINE* b = pc->bs0;
                for (int k = 0; k < size; ++k, b = b->next) got.push_back(b);
            }
            for (KV_SPLINE* g : got) {
                EXPECT_EQ(kv_compare(g, m), 0);
                m = m->next;
            }
            link = link->next;
        }
        drop_ob(list);
        drop_ob(before);
        drop_ob(crv);
    }
    // Three different inputs share the code -3: a curve made from a single spline, a bare spline
    // that is no curve at all, and a curve of form -1 with just one member, which has nothing to
    // break.
    KV_CURVE* joined = kv_crv_from_bs(line(0));
    KV_LIST* list = reinterpret_cast<KV_LIST*>(1);
    EXPECT_EQ(kv_crv_break_list(joined, nullptr), -1);
    EXPECT_EQ(kv_crv_break_list(nullptr, &list), -2);
    EXPECT_EQ(list, nullptr);
    // The call before has set list to null, so the dummy is put back to let the next refusal prove
    // that it clears the output too.
    list = reinterpret_cast<KV_LIST*>(1);
    EXPECT_EQ(kv_crv_break_list(joined, &list), -3);
    EXPECT_EQ(list, nullptr);
    KV_SPLINE* bare = line(0);
    EXPECT_EQ(kv_crv_break_list(bare, &list), -3);
    KV_CURVE* lone = pieces({line(0)});
    EXPECT_EQ(kv_crv_break_list(lone, &list), -3);
    for (KV_OB* o : {(KV_OB*)joined, (KV_OB*)bare, (KV_OB*)lone}) drop_ob(o);
}

}  // namespace

}  // namespace prim_solid_test

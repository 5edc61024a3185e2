// Sections, horizons and reflection lines of objects: the curves of bare
// surfaces against closed forms, lists carrying on past failing members,
// the reflection angle, zero directions, and the edges of a box lying in a
// plane.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace ob_func_crvs_test {

using namespace kvtest;

namespace {

constexpr double kTol = 1e-5;

std::vector<KV_OB*> members(KV_LIST* l)
{
    std::vector<KV_OB*> out;
    if (!l) return out;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) out.push_back(kv_list_next_ob(l));
    return out;
}

// Samples (200 per curve) off the truth by more than tol.
int wrong(KV_LIST* l, const std::function<double(const double*)>& dist)
{
    int bad = 0;
    for (KV_OB* c : members(l)) {
        double d[2];
        if (kv_domain(c, d) != 0) {
            ++bad;
            continue;
        }
        for (int i = 0; i <= 200; ++i) {
            double P[3] = {NAN, NAN, NAN};
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 200, c, P);
            if (!(dist(P) <= kTol)) ++bad;
        }
    }
    return bad;
}

void free_list(KV_LIST*& l)
{
    if (!l) return;
    KV_OB* ob = l;
    kv_delete(&ob);
    l = nullptr;
}

}  // namespace

// A bare sphere surface r 2: the section at z 0.9 (a circle, the surface's
// whole domain), the horizon from the view along z (the equator), each
// curve on its closed form; a list of the sphere and a point gives the
// sphere's curves and counts the point as the one failing member; a point
// alone gives -1 and adds nothing; missing object or list address -1.
TEST(ObFuncCrvs, SurfacesAndListsGiveTheirCurves)
{
    const double O[3] = {0, 0, 0}, r = 2;
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(O, r, &st);
    ASSERT_NE(sphere, nullptr);
    const double p[3] = {0, 0, 0.9}, n[3] = {0, 0, 3};
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_plane_section(sphere, p, n, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_GE(l->length, 1);
    const int alone = l->length;
    EXPECT_EQ(wrong(l, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2] - 0.9); }), 0);
    free_list(l);

    const double V[3] = {0, 0, 1};
    EXPECT_EQ(kv_ob_horizon(sphere, V, 0, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_GE(l->length, 1);
    EXPECT_EQ(wrong(l, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2]); }), 0);
    free_list(l);

    KV_POINT* pt = kv_bld_point(3, nullptr);
    ASSERT_NE(pt, nullptr);
    KV_LIST* both = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    ASSERT_NE(both, nullptr);
    kv_list_add(both, sphere, 0);
    kv_list_add(both, pt, 0);
    EXPECT_EQ(kv_ob_plane_section(both, p, n, kTol, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, alone);
    EXPECT_EQ(wrong(l, [&](const double* P) { return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2] - 0.9); }), 0);
    free_list(l);

    EXPECT_EQ(kv_ob_plane_section(pt, p, n, kTol, &l), -1);
    EXPECT_EQ(l == nullptr ? 0 : l->length, 0);
    free_list(l);
    EXPECT_EQ(kv_ob_func_curves(nullptr, nullptr, nullptr, kTol, &l), -1);
    EXPECT_EQ(kv_ob_func_curves(sphere, nullptr, nullptr, kTol, nullptr), -1);
    EXPECT_EQ(l, nullptr);
    free_list(both);
    del(pt);
    del(sphere);
}

// The angle a gives c = cos(a + 90 degrees) inside (-90, 90), 1 at and
// below -90, -1 at and above 90.  Reflection lines of a cylinder about z
// for view x, light y at a = -30 (c = 0.5) are its rulings at 15, 75, 195
// and 255 degrees; a zero view or light answers -1 before marching.
TEST(ObFuncCrvs, ReflectionAnglesAndZeroDirections)
{
    EXPECT_EQ(kv_refl_angle_c(-90), 1.0);
    EXPECT_EQ(kv_refl_angle_c(-120), 1.0);
    EXPECT_EQ(kv_refl_angle_c(100), -1.0);
    EXPECT_EQ(kv_refl_angle_c(90), -1.0);
    EXPECT_NEAR(kv_refl_angle_c(30), -0.5, 1e-15);
    EXPECT_NEAR(kv_refl_angle_c(-30), 0.5, 1e-15);
    EXPECT_NEAR(kv_refl_angle_c(-89), std::cos(1.0 * 3.14159265358979323846 / 180), 1e-15);

    const double P0[3] = {0, 0, -1}, P1[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, 1.0, &st);
    ASSERT_NE(cyl, nullptr);
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_reflection_lines(cyl, a, b, -30, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 4);
    EXPECT_EQ(wrong(l, [&](const double* P) {
                  const double rho = std::hypot(P[0], P[1]);
                  return std::fabs(rho - 1) + std::fabs(2 * P[0] * P[1] / (rho * rho) - 0.5) / std::sqrt(3.0);
              }),
              0);
    free_list(l);
    EXPECT_EQ(kv_ob_reflection_lines(cyl, zero, b, -30, kTol, &l), -1);
    EXPECT_EQ(kv_ob_reflection_lines(cyl, a, zero, -30, kTol, &l), -1);
    EXPECT_EQ(l, nullptr);
    // A zero view direction for the horizon: the run fails, one failing
    // member, no curves.
    EXPECT_EQ(kv_ob_horizon(cyl, zero, 0, kTol, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 0);
    free_list(l);
    del(cyl);
}

// A box 0..2 x 0..3 x 0..1: the plane at its top (z = 1, also within the
// tolerance of it) holds the top face's four edges, each copied once
// (every box edge is a twin pair); a plane off by more than the tolerance
// or through the middle holds none; the plane x = 0 the four edges of the
// left face.
TEST(ObFuncCrvs, EdgesInThePlaneAreCopiedOnce)
{
    const double P[3] = {0, 0, 0}, D[3] = {2, 3, 1};
    KV_SHELL* box = kv_bld_box_shell(P, D);
    ASSERT_NE(box, nullptr);
    struct CASE {
        double p[3], n[3];
        int count;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 1}, 4},
        {{5, 5, 1 + 0.5 * kTol}, {0, 0, 1}, 4},
        {{0, 0, 1 + 2 * kTol}, {0, 0, 1}, 0},
        {{0, 0, 0.5}, {0, 0, 1}, 0},
        {{0, 1, 1}, {1, 0, 0}, 4},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.count);
        for (int mode : {0, 1}) {
            KV_LIST* l = nullptr;
            EXPECT_EQ(kv_ob_edges_in_plane(mode, box, k.p, k.n, kTol, &l), 0);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->length, k.count);
            // Distinct edges: their midpoints differ and lie in the plane.
            std::vector<std::array<double, 3>> mids;
            for (KV_OB* c : members(l)) {
                double d[2], M[3] = {NAN, NAN, NAN};
                ASSERT_EQ(kv_domain(c, d), 0);
                kv_eval1_0(0.5 * (d[0] + d[1]), c, M);
                const double off = k.n[0] * (M[0] - k.p[0]) + k.n[1] * (M[1] - k.p[1]) + k.n[2] * (M[2] - k.p[2]);
                EXPECT_LE(std::fabs(off), kTol);
                for (const auto& o : mids) EXPECT_GT(std::hypot(o[0] - M[0], o[1] - M[1], o[2] - M[2]), 0.1);
                mids.push_back({M[0], M[1], M[2]});
            }
            free_list(l);
        }
    }
    EXPECT_EQ(kv_ob_edges_in_plane(1, box, P, D, kTol, nullptr), -1);
    // Objects without trimmed edges add nothing.
    int st = 0;
    const double O[3] = {0, 0, 0};
    KV_SURFACE* sphere = kv_srf_sphere(O, 1.0, &st);
    ASSERT_NE(sphere, nullptr);
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_ob_edges_in_plane(1, sphere, O, D, kTol, &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 0);
    free_list(l);
    del(sphere);
    KV_OB* ob = box;
    kv_delete(&ob);
}

}  // namespace ob_func_crvs_test

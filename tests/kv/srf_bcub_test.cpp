// Surface copies of objects and the bicubic Hermite approximation.  A
// bicubic Bezier patch is reproduced exactly (checked against its own
// Bernstein form and its corner derivatives from the control net); grid
// samples of a sphere lie on the sphere.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_bcub.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace srf_bcub_test {

namespace {

using V3 = std::array<double, 3>;

// The control net of a bicubic patch over [0, 1]^2: P[j][i] (row j in v).
double net(int i, int j, int k)
{
    // Each inner brace is one row j of heights along i, hence the lookup z[j][i]; net(3, 0, 2) is
    // 1 and net(0, 3, 2) is also 1, but net(1, 0, 2) is 0.5 and net(0, 1, 2) is 0.3, so swapped
    // directions show up.
    const double z[4][4] = {{0, 0.5, -0.25, 1}, {0.3, 1, 0.2, -0.5}, {-0.4, 0.1, 0.7, 0.2}, {1, -0.3, 0.4, 0}};
    return k == 0 ? i + 0.1 * j * j : k == 1 ? j - 0.2 * i : z[j][i];
}

// Builds that net as a single cubic span in each direction over [u0, u1] x [v0, v1]. The points do
// not depend on the domain, so bezier() stays the reference once parameters are scaled to [0, 1].
// The caller deletes the result.
KV_SURFACE* bicubic(double u0, double u1, double v0, double v1)
{
    std::vector<double> pts;
    // Points go in with i running fastest, one row of constant j after another.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) pts.push_back(net(i, j, k));
    // End knots are repeated three times, the degree, not four: one span needs six values.
    const double ku[6] = {u0, u0, u0, u1, u1, u1}, kv[6] = {v0, v0, v0, v1, v1, v1};
    int st = 0;
    return kv_bld_srf_data(3, 1, ku, 3, 1, kv, 0, 0, pts.data(), 3, 0, &st);
}

// Cubic Bernstein polynomial i at t; bern(1, 0.5) is 3 * 0.5 * 0.25 = 0.375. At t = 0 and t = 1 it
// relies on pow(0, 0) being 1, which makes the end weights exactly 1.
double bern(int i, double t)
{
    const double c[4] = {1, 3, 3, 1};
    return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
}

// The patch at (s, t) in [0, 1]^2 from its Bernstein form.
V3 bezier(double s, double t)
{
    V3 P{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) P[k] += bern(i, s) * bern(j, t) * net(i, j, k);
    return P;
}

double dist(const V3& a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Deletion works through the address of a base pointer, so a local one is used; the caller's own
// pointer is not reset. Null is accepted.
void del_srf(KV_SURFACE* s)
{
    KV_OB* o = s;
    if (o) kv_delete(&o);
}

}  // namespace

TEST(SrfBcub, ReproducesABicubic)
{
    kvtest::KernelGuard guard;
    struct Case {
        int nu, nv;
        double u0, u1, v0, v1;
    } const cases[] = {{2, 2, 0, 1, 0, 1}, {3, 4, 0, 1, 0, 1}, {2, 3, -1, 3, 2, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nu * 10 + c.nv);
        KV_SURFACE* src = bicubic(c.u0, c.u1, c.v0, c.v1);
        ASSERT_NE(src, nullptr);
        KV_SURFACE* out = kv_srf_bcub(src, c.nu, c.nv);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->mu, 3);
        EXPECT_EQ(out->mv, 3);
        const double du = c.u1 - c.u0, dv = c.v1 - c.v0;
        // Sevenths of the grid do not matter here, sixths do: with two samples per direction only
        // a = 0 and a = 6 are sample lines, so most points test the interpolation between them.
        for (int a = 0; a <= 6; ++a)
            for (int b = 0; b <= 6; ++b) {
                V3 P{};
                kv_eval_srf_pt(c.u0 + du * a / 6, c.v0 + dv * b / 6, out, P.data());
                EXPECT_LT(dist(P, bezier(a / 6.0, b / 6.0)), 1e-12) << a << "," << b;
            }
        // Corner derivatives and twists from the net (per unit of the
        // surface's own parameters).
        for (int ci = 0; ci < 2; ++ci)
            for (int cj = 0; cj < 2; ++cj) {
                // i0 is the corner's index and i1 its neighbour inside the net. At the high end
                // the difference runs backwards, which su and sv undo: for ci = 1, -3 * (P2 - P3)
                // equals 3 * (P3 - P2).
                const int i0 = ci ? 3 : 0, i1 = ci ? 2 : 1, j0 = cj ? 3 : 0, j1 = cj ? 2 : 1;
                const double su = ci ? -1 : 1, sv = cj ? -1 : 1;
                double P[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
                kv_eval_srf_d2(ci ? c.u1 : c.u0, cj ? c.v1 : c.v0, out, P, Pu, Pv, Puu, Puv, Pvv);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(P[k], net(i0, j0, k), 1e-12);
                    // The factor 3 is the degree, and dividing by du is the chain rule from [0, 1]
                    // to the real domain; in the third case du is 4 and dv is 0.5.
                    EXPECT_NEAR(Pu[k], su * 3 * (net(i1, j0, k) - net(i0, j0, k)) / du, 1e-10);
                    EXPECT_NEAR(Pv[k], sv * 3 * (net(i0, j1, k) - net(i0, j0, k)) / dv, 1e-10);
                    // The twist takes the degree once per direction, 3 * 3 = 9, and both domain
                    // lengths.
                    EXPECT_NEAR(Puv[k],
                                su * sv * 9 *
                                    (net(i1, j1, k) - net(i1, j0, k) - net(i0, j1, k) + net(i0, j0, k)) /
                                    (du * dv),
                                1e-9);
                }
            }
        del_srf(out);
        del_srf(src);
    }
}

TEST(SrfBcub, SamplesAndRefusals)
{
    kvtest::KernelGuard guard;
    // A sphere: the samples lie on it, and so does the surface at the grid.
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* sph = kv_srf_sphere(C, 2, &st);
    KV_SURFACE* out = kv_srf_bcub(sph, 5, 7);
    ASSERT_NE(out, nullptr);
    const double u0 = *out->node0->u, u1 = *out->noden->u, v0 = *out->node0->v, v1 = *out->noden->v;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 7; ++j) {
            V3 P{};
            // Dividing by 4 and 6 hits the 5 by 7 sample parameters exactly. Between them a
            // bicubic only approximates the sphere, so radius 2 is not demanded there.
            kv_eval_srf_pt(u0 + (u1 - u0) * i / 4, v0 + (v1 - v0) * j / 6, out, P.data());
            EXPECT_NEAR(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]), 2, 1e-9) << i << "," << j;
        }
    del_srf(out);
    // The sampler's parameters are uniform over the domain.
    KV_SP_ARRAY* g[4] = {kv_sp_array_new(3, 2, 3), kv_sp_array_new(3, 2, 3), kv_sp_array_new(3, 2, 3),
                         kv_sp_array_new(3, 2, 3)};
    double u[3], v[2];
    KV_SURFACE* bc = bicubic(-1, 3, 2, 2.5);
    ASSERT_EQ(kv_srf_bcub_sample(bc, 3, 2, u, v, g[0], g[1], g[2], g[3]), 0);
    // Three samples on [-1, 3] are 2 apart, giving -1, 1, 3; the comparison is exact.
    EXPECT_EQ(std::vector<double>(u, u + 3), (std::vector<double>{-1, 1, 3}));
    EXPECT_EQ(std::vector<double>(v, v + 2), (std::vector<double>{2, 2.5}));
    EXPECT_EQ(kv_srf_bcub_sample(nullptr, 3, 2, u, v, g[0], g[1], g[2], g[3]), 1);
    EXPECT_EQ(kv_srf_bcub_sample(bc, 3, 2, u, v, g[0], nullptr, g[2], g[3]), 1);
    // The grid builder's status.
    EXPECT_EQ(kv_srf_bcub_grid(g[0], g[1], nullptr, g[3], u, v, 3, 2, 3, &st), nullptr);
    EXPECT_EQ(st, 1);
    // One sample in u is too few for a patch and gives the same status as a missing array.
    EXPECT_EQ(kv_srf_bcub_grid(g[0], g[1], g[2], g[3], u, v, 1, 2, 3, &st), nullptr);
    EXPECT_EQ(st, 1);
    // Parameters not increasing: no Hermite spline.
    const double flat[3] = {0, 0, 1};
    EXPECT_EQ(kv_srf_bcub_grid(g[0], g[1], g[2], g[3], flat, v, 3, 2, 3, &st), nullptr);
    EXPECT_EQ(st, 2);
    // Uses the samples left in the four arrays by the successful sampler call above.
    KV_SURFACE* ok = kv_srf_bcub_grid(g[0], g[1], g[2], g[3], u, v, 3, 2, 3, &st);
    EXPECT_EQ(st, 0);
    ASSERT_NE(ok, nullptr);
    V3 P{};
    // On [-1, 3] x [2, 2.5], u = 0.2 is (0.2 + 1) / 4 = 0.3 and v = 2.1 is 0.1 / 0.5 = 0.2 of the
    // way.
    kv_eval_srf_pt(0.2, 2.1, ok, P.data());
    EXPECT_LT(dist(P, bezier(0.3, 0.2)), 1e-12);
    del_srf(ok);
    for (KV_SP_ARRAY*& a : g) kv_sp_array_free(&a);
    EXPECT_EQ(kv_srf_bcub(bc, 1, 3), nullptr);
    EXPECT_EQ(kv_srf_bcub(nullptr, 3, 3), nullptr);
    del_srf(bc);
    del_srf(sph);
}

TEST(SrfOfOb, CopiesFlipsAndContainers)
{
    kvtest::KernelGuard guard;
    KV_SURFACE* bc = bicubic(0, 1, 0, 1);
    KV_SURFACE* out = nullptr;
    ASSERT_EQ(kv_srf_of_ob(bc, &out), 0);
    EXPECT_NE(out, bc);
    EXPECT_EQ(kv_compare(out, bc), 0);
    ASSERT_NE(out->box, nullptr);
    del_srf(out);
    // A flipped face: the copy's normal points the other way.
    KV_FACE* f = kvtest::natural_face(static_cast<KV_SURFACE*>(kv_copy(bc)), 1);
    double P[3], N0[3], N1[3];
    kv_eval_srf_pt_normal(0.3, 0.6, bc, P, N0);
    for (int flip = 0; flip < 2; ++flip) {
        f->flipnorm = flip;
        ASSERT_EQ(kv_srf_of_ob(f, &out), 0);
        double u = 0.3, v = 0.6;
        // The flipped copy has its parameters exchanged: bc at (0.3, 0.6) is the copy at (0.6,
        // 0.3). Swapping the two tangents in the cross product is what reverses the normal while
        // the point stays.
        if (flip) std::swap(u, v);
        double Q[3];
        kv_eval_srf_pt_normal(u, v, out, Q, N1);
        EXPECT_LT(dist({P[0], P[1], P[2]}, {Q[0], Q[1], Q[2]}), 1e-12);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(N1[k], flip ? -N0[k] : N0[k], 1e-12);
        del_srf(out);
    }
    // Containers give their first component's surface.
    KV_SHELL* cube = kvtest::cube_shell();
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    // The cube is not deleted on its own below; only the list is.
    kv_list_add(list, cube, 1);
    for (KV_OB* ob : {(KV_OB*)cube, (KV_OB*)list}) {
        ASSERT_EQ(kv_srf_of_ob(ob, &out), 0);
        EXPECT_EQ(kv_compare(out, cube->face0->srf), 0);
        del_srf(out);
    }
    kv_check_mode_on();
    // The face still has flipnorm 1 from the loop, so the flipped path runs with check mode on.
    EXPECT_EQ(kv_srf_of_ob(f, &out), 0);
    del_srf(out);
    kv_check_mode_off();
    // Refusals.
    KV_OB* pt = kvtest::make_point({0, 0, 0});
    // A non-null start value makes it visible that a refusal clears the output. It is only an
    // alias, and bc is still deleted at the end.
    out = bc;
    EXPECT_EQ(kv_srf_of_ob(pt, &out), -3);
    EXPECT_EQ(out, nullptr);
    KV_LIST* empty = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    // An empty container has no first component and is refused with the same code as a point; a
    // null object and a null output have codes of their own.
    EXPECT_EQ(kv_srf_of_ob(empty, &out), -3);
    EXPECT_EQ(kv_srf_of_ob(nullptr, &out), -2);
    EXPECT_EQ(kv_srf_of_ob(bc, nullptr), -1);
    KV_OB* o = empty;
    kv_delete(&o);
    kv_delete(&pt);
    o = list;
    kv_delete(&o);
    o = f;
    kv_delete(&o);
    del_srf(bc);
}

}  // namespace srf_bcub_test

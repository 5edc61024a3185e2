// Parameter-space directions, unit cross products, normal curvatures
// against closed forms, and the curvature comparison across a contact.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_normal_curv.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace srf_dir_test {

namespace {

std::vector<int> g_reports;
// Packs the two numbers into one integer, so code 5241 with detail 3 is stored as 52413, and a
// whole run can be compared as one ordered vector. The 99 written to status is a value no test
// expects, so it would show up if it reached a caller's st.
int record_hook(int code, int detail, int, int, int* status)
{
    g_reports.push_back(code * 10 + detail);
    if (status) *status = 99;
    return code;
}

// Installs the recording hook for one test and puts the former one back on scope exit, which also
// covers an ASSERT that returns early. The member saved is initialised before the constructor body
// overwrites kv_error_hook, so it holds the previous hook. Clearing g_reports keeps reports of an
// earlier test out of the final comparison.
struct HookGuard {
    HookGuard() : saved(kv_error_hook)
    {
        kv_error_hook = record_hook;
        g_reports.clear();
    }
    ~HookGuard() { kv_error_hook = saved; }
    KV_ERROR_HOOK saved;
};

TEST(SrfDirUv, DirectionsSnapsPolesAndFailures)
{
    HookGuard hook;
    double out[2];
    // Starting at -1 shows that a successful call writes the 0 itself.
    int st = -1;
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 2, 0};
    kv_srf_dir_uv(Su, Su, Sv, out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
    // Within ten machine epsilons of the v axis: snapped onto it.
    const double W[3] = {1e-9, -2, 0.5};
    // In the tangent plane W is 1e-9 times Su plus -1 times Sv, and its 0.5 along the normal adds
    // nothing. The exact comparisons below require the tiny u part to become 0.0, not merely a
    // small number.
    kv_srf_dir_uv(W, Su, Sv, out, &st);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], -1.0);
    // A pole: Sv vanishes, W leans along Su.
    const double zero[3] = {0, 0, 0}, lean[3] = {0.3, 1, 0};
    // With Sv zero only the part of W along Su can be expressed. That part is 0.3, and only its
    // sign remains, giving u = 1; the y component of 1 is ignored.
    kv_srf_dir_uv(lean, Su, zero, out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_TRUE(g_reports.empty());
    // Parallel partials and vanishing partials go through the hook.
    const double Su2[3] = {2, 0, 0};
    kv_srf_dir_uv(lean, Su, Su2, out, &st);
    EXPECT_EQ(st, 3);
    kv_srf_dir_uv(lean, zero, zero, out, &st);
    EXPECT_EQ(st, 2);
    // W along the normal: no direction.
    const double up[3] = {0, 0, 1};
    kv_srf_dir_uv(up, Su, Sv, out, &st);
    EXPECT_EQ(st, 1);
    // The vector also fixes the order of the reports: status 3, then 2, then 1. The last digit is
    // the detail passed to the hook and need not equal the status, as 52414 for status 1 shows.
    EXPECT_EQ(g_reports, (std::vector<int>{52413, 52412, 52414}));
}

TEST(SrfDirUv, ScaledPartialsGiveTheSameDirections)
{
    const double Su[3] = {1, 0.2, 0.1}, Sv[3] = {0.3, 1.5, -0.2};
    const double Ws[][3] = {{1, 1, 0}, {-0.2, 0.7, 3}, {0.5, -1, 0.1}};
    for (const auto& W : Ws) {
        double ref[2];
        int st = 0;
        kv_srf_dir_uv(W, Su, Sv, ref, &st);
        ASSERT_EQ(st, 0);
        // Multiplying both partials by s multiplies the raw coefficients of W by 1/s, a factor of
        // 1e8 for s = 1e-8, so equal results require out to be normalised. The cross product of
        // the partials shrinks by s squared, here 1e-16, and must still not count as degenerate.
        for (double s : {1e-3, 1e-8, 1e3}) {
            double a[3], b[3], out[2];
            kv_v_scale(s, Su, a, 3);
            kv_v_scale(s, Sv, b, 3);
            kv_srf_dir_uv(W, a, b, out, &st);
            ASSERT_EQ(st, 0) << s;
            EXPECT_NEAR(out[0], ref[0], 1e-12) << s;
            EXPECT_NEAR(out[1], ref[1], 1e-12) << s;
        }
    }
    // A pole of a small surface is still a pole.
    const double tiny[3] = {1e-9, 0, 0}, zero[3] = {0, 0, 0}, W[3] = {-1, 0, 0};
    double out[2];
    int st = 0;
    // W is -1e9 times the tiny partial, and normalising leaves exactly -1.
    kv_srf_dir_uv(W, tiny, zero, out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out[0], -1.0);
}

TEST(UnitCross, NormalOrTheSenseOfParallelVectors)
{
    const double a[3] = {2, 0, 0}, b[3] = {0, 3, 0}, c[3] = {-4, 0, 0}, d[3] = {1, 0, 0};
    double out[3];
    // The raw product is (0, 0, 6), scaled to unit length. For parallel inputs the return value
    // carries the sense instead: 1 for the same direction and -1 for opposite ones, with no normal
    // to report.
    EXPECT_EQ(kv_v_unit_cross(a, b, out), 0);
    EXPECT_EQ(out[2], 1.0);
    EXPECT_EQ(kv_v_unit_cross(a, d, out), 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(kv_v_unit_cross(a, c, out), -1);
}

KV_SURFACE* plane_y(double y)
{
    // Consecutive points run along u, so u moves x from -1 to 1 and v moves z likewise. The
    // parameters (0.5, 0.5) therefore give the point (0, y, 0).
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {-1, y, -1, 1, y, -1, -1, y, 1, 1, y, 1};
    return kvtest::make_srf(d);
}

double curv(KV_SURFACE* s, double u, double v, double du, double dv, int flip, int* st)
{
    KV_SPT_GRID2 g;
    KV_SPOINT* grid = kv_init_spt_d2(&g);
    kv_eval_srf_spt(u, v, 2, 2, s, grid);
    // The -7 is a marker: tests that expect 0.0 on failure also prove that kv_normal_curv wrote k.
    // The grid lives in the local g, so it must not be used after this function returns.
    double k = -7;
    kv_normal_curv(du, dv, flip, grid, &k, st);
    return k;
}

TEST(NormalCurvature, ClosedFormsOnSphereCylinderAndPlane)
{
    for (double r : {1.0, 1e-3}) {
        const double c[3] = {0.5 * r, -r, 2 * r};
        KV_SURFACE* sph = kvtest::make_srf(kvtest::sphere_data(r, c));
        KV_SURFACE* cyl = kvtest::make_srf(kvtest::cylinder_data(r, 3 * r));
        int st = -1;
        for (double u : {0.3, 1.0, 2.7})
            for (double v : {0.4, 1.0, 1.5}) {
                // A sphere bends equally in every direction, so the skew direction (0.6, -0.8)
                // must give the same value as the u direction.
                for (const auto& d : {std::vector<double>{1, 0}, std::vector<double>{0.6, -0.8}}) {
                    EXPECT_NEAR(curv(sph, u, v, d[0], d[1], 0, &st), -1.0 / r, 1e-9 / r);
                    EXPECT_EQ(st, 0);
                    EXPECT_NEAR(curv(sph, u, v, d[0], d[1], 1, &st), 1.0 / r, 1e-9 / r);
                }
                // Around, along, and at 45 degrees in space.
                double P[3], Pu[3], Pv[3];
                kv_eval_srf_d1(u, v / 2, cyl, P, Pu, Pv);
                EXPECT_NEAR(curv(cyl, u, v / 2, 1, 0, 0, &st), -1.0 / r, 1e-9 / r);
                EXPECT_NEAR(curv(cyl, u, v / 2, 0, 1, 0, &st), 0.0, 1e-9 / r);
                // Dividing by the lengths of the partials makes the two steps equally long in
                // space. By Euler's formula the curvature is then half of -1/r plus half of 0.
                EXPECT_NEAR(curv(cyl, u, v / 2, 1 / kv_v_len(Pu, 3), 1 / kv_v_len(Pv, 3), 0, &st),
                            -0.5 / r, 1e-9 / r);
            }
        kvtest::del(sph);
        kvtest::del(cyl);
    }
    KV_SURFACE* plane = plane_y(2.0);
    int st = -1;
    EXPECT_EQ(curv(plane, 0.3, 0.6, 0.6, 0.8, 0, &st), 0.0);
    EXPECT_EQ(st, 0);
    kvtest::del(plane);
}

TEST(NormalCurvature, DegenerateNormalsAndDirections)
{
    HookGuard hook;
    // A flat sheet whose v partial vanishes everywhere.
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0};
    KV_SURFACE* s = kvtest::make_srf(d);
    int st = -1;
    EXPECT_EQ(curv(s, 0.5, 0.5, 1, 0, 0, &st), 0.0);
    EXPECT_EQ(st, 1);
    kvtest::del(s);
    // A zero direction.
    KV_SURFACE* cyl = kvtest::make_srf(kvtest::cylinder_data(1, 1));
    EXPECT_EQ(curv(cyl, 0.5, 0.5, 0, 0, 0, &st), 0.0);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(g_reports, (std::vector<int>{42451, 42452}));
    // Across a direction along the normal there is no tangent direction.
    double N[3], k = 5;
    const double uv[2] = {0.5, 0.5};
    // The normal the direction is taken against: from the same second-order
    // evaluation (the point entries may differ from it in the last places).
    KV_SPT_GRID2 g;
    KV_SPOINT* grid = kv_init_spt_d2(&g);
    ASSERT_EQ(kv_eval_srf_spt(0.5, 0.5, 2, 2, cyl, grid), 1);
    kv_v_cross(grid->right->P, grid->down->P, N);
    kv_v_unit(N, 3);
    st = 0;
    EXPECT_EQ(kv_srf_normal_curv_dir(uv, N, 0, 0, cyl, &k, &st), 1);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(k, 0.0);
    kvtest::del(cyl);
}

TEST(CurvatureCompare, PlaneAgainstATouchingSphereAndCoincidentPlanes)
{
    const double r = 0.5, c[3] = {0, 0, 0};
    KV_SURFACE* sph = kvtest::make_srf(kvtest::sphere_data(r, c));
    KV_SURFACE* pl = plane_y(r);
    // The sphere touches y = r at u = 1 (a span border), v = 1.
    const double uvs[2] = {1, 1}, uvp[2] = {0.5, 0.5}, vec[3] = {0, 0, 1};
    double P[3];
    kv_eval_srf_pt(1, 1, sph, P);
    ASSERT_NEAR(P[1], r, 1e-12);
    for (int same : {0, 1}) {
        int c1, c2, failed;
        // The plane has curvature 0 and the sphere 1/0.5 = 2 in size, so the two can be told
        // apart. Setting the flag before uvs to 1 in the second call turns the sign of the result.
        kv_srfs_curv_compare(vec, same, 0, uvp, pl, 0, uvs, sph, &c1, &c2, &failed);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(c1, 2) << same;
        EXPECT_EQ(c2, 2) << same;
        kv_srfs_curv_compare(vec, same, 0, uvp, pl, 1, uvs, sph, &c1, &c2, &failed);
        EXPECT_EQ(c1, -2) << same;
    }
    KV_SURFACE* pl2 = plane_y(r);
    int c1, c2, failed;
    // Both curvatures are 0 here, so neither surface bends away from the other. The result has
    // size 3, and its sign follows the second argument: 3 for 1, -3 for 0.
    kv_srfs_curv_compare(vec, 1, 0, uvp, pl, 0, uvp, pl2, &c1, &c2, &failed);
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(c2, 3);
    kv_srfs_curv_compare(vec, 0, 0, uvp, pl, 0, uvp, pl2, &c1, &c2, &failed);
    EXPECT_EQ(c1, -3);
    // A direction along the normal fails on the first surface.
    const double along[3] = {0, 1, 0};
    kv_srfs_curv_compare(along, 1, 0, uvp, pl, 0, uvs, sph, &c1, &c2, &failed);
    EXPECT_EQ(failed, 1);
    kvtest::del(sph);
    kvtest::del(pl);
    kvtest::del(pl2);
}

}  // namespace

}  // namespace srf_dir_test

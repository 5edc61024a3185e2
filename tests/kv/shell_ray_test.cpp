// The shells' ray tests on closed solids: the outer value against the sign
// of the enclosed volume (integrated independently over each face's
// trimmed parameter region), flipped shells, points inside against the
// solids' closed forms, nested boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kv/boolean/kv_bool.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_pt_class.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace shell_ray_test {

namespace {

// Three times the enclosed volume: the integral of S . (Su x Sv) over each
// face's region (midpoint rule on a grid, the region by the exact
// parameter-plane test), negated by flipnorm.  Enough for a sign.
double volume3(KV_SHELL* sh)
{
    double vol = 0;
    for (KV_FACE* f : kvtest::ring(sh->face0)) {
        double d[4];
        if (kv_domain(f->srf, d) != 0) return 0;
        const int n = 120;
        const double du = (d[2] - d[0]) / n, dv = (d[3] - d[1]) / n;
        double sum = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double u = d[0] + (i + 0.5) * du, v = d[1] + (j + 0.5) * dv;
                int flag = 0;
                if (kv_face_pt_class(f, u, v, &flag) != 1) continue;
                double S[3], Su[3], Sv[3];
                if (kv_eval_srf_d1(u, v, f->srf, S, Su, Sv) < 0) continue;
                sum += S[0] * (Su[1] * Sv[2] - Su[2] * Sv[1]) + S[1] * (Su[2] * Sv[0] - Su[0] * Sv[2]) +
                       S[2] * (Su[0] * Sv[1] - Su[1] * Sv[0]);
            }
        vol += (f->flipnorm ? -1 : 1) * sum * du * dv;
    }
    return vol;
}

struct Solid {
    std::string name;
    KV_SHELL* shell;
    std::function<double(const double*)> sd;  // closed-form signed distance, negative inside
    std::vector<double> sample;                // lo, hi of the points tried; empty: the shell's box
};

KV_SHELL* from_srf(KV_SURFACE* s)
{
    KV_OB* ob = s;
    return kv_shell_from_srf(&ob);
}

std::vector<Solid> solids()
{
    std::vector<Solid> out;
    {
        const double P[3] = {1, 2, 3}, D[3] = {2, 1, 1.5};
        KV_SHELL* sh = nullptr;
        kv_block_corner_diag(P, D, &sh);
        out.push_back({"box", sh, [=](const double* X) {
                           double q = -1e300;
                           for (int k = 0; k < 3; ++k)
                               q = std::max(q, std::max(P[k] - X[k], X[k] - P[k] - D[k]));
                           return q;
                       },
                       {}});
    }
    {
        const double C[3] = {0.5, -1, 2};
        out.push_back({"sphere of two trimmed faces", kv_sphere_shell(C, 1.5),
                       [=](const double* X) {
                           return std::sqrt((X[0] - C[0]) * (X[0] - C[0]) + (X[1] - C[1]) * (X[1] - C[1]) +
                                            (X[2] - C[2]) * (X[2] - C[2])) -
                                  1.5;
                       },
                       {}});
    }
    {
        const double C[3] = {0, 0, 0};
        int st = 0;
        out.push_back({"sphere with poles", from_srf(kv_srf_sphere(C, 2, &st)), [=](const double* X) {
                           return std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - 2;
                       },
                       {}});
    }
    {
        const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
        KV_SURFACE* s = nullptr;
        kv_torus(C, N, 1, 0.5, &s);
        out.push_back({"torus", from_srf(s), [=](const double* X) {
                           const double rho = std::hypot(X[0], X[1]) - 1.5;
                           return std::hypot(rho, X[2]) - 0.5;
                       },
                       {}});
    }
    {
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
        KV_OB* ob = nullptr;
        kv_cylinder(P, Q, 1, 1, &ob);
        out.push_back({"capped cylinder", static_cast<KV_SHELL*>(ob), [=](const double* X) {
                           return std::max(std::hypot(X[0], X[1]) - 1, std::max(-X[2], X[2] - 2));
                       },
                       {}});
    }
    {
        // Radius 1 at z = 0 down to 0.4 at z = 1.5.
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 1.5};
        KV_OB* ob = nullptr;
        kv_cone(P, Q, 1, 0.4, 1, &ob);
        out.push_back({"capped cone", static_cast<KV_SHELL*>(ob), [=](const double* X) {
                           // The side's distance is not needed exactly: the
                           // slanted side's implicit value scaled by its
                           // normal's length.
                           const double r = 1 - 0.4 * X[2];
                           const double side = (std::hypot(X[0], X[1]) - r) / std::sqrt(1 + 0.16);
                           return std::max(side, std::max(-X[2], X[2] - 1.5));
                       },
                       {}});
    }
    {
        // An L on the plane z = 0 swept up by 1.
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-5, 5, -5, 5), 0, 0, nullptr);
        kvtest::polygon_bnd({0, 0, 3, 0, 3, 1, 1, 1, 1, 2, 0, 2}, 0, f);
        kv_update_box((KV_OB*)f);
        const double D[3] = {0, 0, 1};
        KV_SHELL* sh = nullptr;
        kv_extrude_face(f, D, &sh);
        kvtest::del(f);
        out.push_back({"extruded L", sh, [=](const double* X) {
                           auto box = [&](double x0, double x1, double y0, double y1) {
                               return std::max(std::max(x0 - X[0], X[0] - x1),
                                               std::max(std::max(y0 - X[1], X[1] - y1),
                                                        std::max(-X[2], X[2] - 1)));
                           };
                           return std::min(box(0, 3, 0, 1), box(0, 1, 0, 2));
                       },
                       {-0.2, -0.2, -0.1, 3.2, 2.2, 1.1}});
    }
    return out;
}

}  // namespace

// Decided from 0: +1 for each solid as built, the sign of its enclosed
// volume; flipped -1 (kept), and -1 again when decided afresh.
TEST(ShellRay, OuterOfClosedSolidsFollowsTheEnclosedVolume)
{
    kv_init();
    for (Solid& s : solids()) {
        ASSERT_NE(s.shell, nullptr) << s.name;
        const double v = volume3(s.shell);
        ASSERT_GT(std::fabs(v), 1e-3) << s.name;
        s.shell->outer = 0;
        EXPECT_EQ(kv_shell_set_outer(s.shell), v > 0 ? 1 : -1) << s.name;
        EXPECT_EQ(s.shell->outer, 1) << s.name << ": the builders point the normals out";
        kv_shell_flip(s.shell);
        EXPECT_EQ(s.shell->outer, -1) << s.name;
        EXPECT_EQ(kv_shell_set_outer(s.shell), -1) << s.name;
        s.shell->outer = 0;
        EXPECT_EQ(kv_shell_set_outer(s.shell), -1) << s.name << ": flipped, decided from 0";
        EXPECT_LT(volume3(s.shell), 0) << s.name;
        kvtest::del(s.shell);
    }
}

// Random points of each solid's box (a little widened) against its closed
// form; points within 2 tol of the surface are not counted.  A flipped
// shell (outer -1) encloses the same region: its codes turn with the
// faces and its answer is inverted, so it gives the same answers.
TEST(ShellRay, PointsInsideAgainstClosedForms)
{
    kv_init();
    std::mt19937 rng(117);
    const double tol = 1e-6;
    for (Solid& s : solids()) {
        ASSERT_NE(s.shell, nullptr) << s.name;
        const KV_BOX* b = s.shell->box;
        ASSERT_NE(b, nullptr);
        std::uniform_real_distribution<double> U(0, 1);
        int wrong = 0, wrong_flipped = 0, inside = 0, tried = 0;
        std::vector<std::array<double, 3>> pts;
        for (int i = 0; i < 150; ++i) {
            std::array<double, 3> P;
            for (int k = 0; k < 3; ++k) {
                const double lo = s.sample.empty() ? b->min[k] : s.sample[k];
                const double hi = s.sample.empty() ? b->max[k] : s.sample[k + 3];
                const double w = hi - lo;
                P[k] = lo - 0.05 * w + 1.1 * w * U(rng);
            }
            if (std::fabs(s.sd(P.data())) <= 2 * tol) continue;
            pts.push_back(P);
        }
        for (const auto& P : pts) {
            const int truth = s.sd(P.data()) < 0 ? 1 : 0;
            inside += truth;
            ++tried;
            if (kv_pt_in_shell(P.data(), s.shell, tol) != truth) ++wrong;
        }
        kv_shell_flip(s.shell);
        ASSERT_EQ(s.shell->outer, -1) << s.name;
        for (const auto& P : pts) {
            const int truth = s.sd(P.data()) < 0 ? 1 : 0;
            if (kv_pt_in_shell(P.data(), s.shell, tol) != truth) ++wrong_flipped;
        }
        EXPECT_EQ(wrong, 0) << s.name << ", " << tried << " points, " << inside << " inside";
        EXPECT_EQ(wrong_flipped, 0) << s.name;
        EXPECT_GT(inside, 0) << s.name;
        EXPECT_LT(inside, tried) << s.name;
        kvtest::del(s.shell);
    }
}

// A C-shaped solid (swept up by 1) whose slanted upper face lies nearest the
// box's maximum corner: the outer test's first ray leaves that face along
// its normal (1, -3)/sqrt(10).  The lower arm's end x = a is set so that the
// ray passes exactly over the arm's convex top edge at (a, 1): it touches
// the solid there without entering, and counting it would flip the parity.
// The attempt must be abandoned and retried from another face.
KV_SHELL* c_shape_ray_test(double a)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-5, 5, -5, 5), 0, 0, nullptr);
    kvtest::polygon_bnd({0, 0, a, 0, a, 1, 1, 1, 1, 3, 4, 4, 0, 4}, 0, f);
    kv_update_box((KV_OB*)f);
    const double D[3] = {0, 0, 1};
    KV_SHELL* sh = nullptr;
    kv_extrude_face(f, D, &sh);
    kvtest::del(f);
    return sh;
}

// The slanted face's inner point and outward unit normal, as the outer test
// takes them; false when no face has that normal.
bool slanted_start_ray_test(KV_SHELL* sh, double* X, double* N)
{
    const double want[2] = {1 / std::sqrt(10.0), -3 / std::sqrt(10.0)};
    for (KV_FACE* f : kvtest::ring(sh->face0)) {
        double u = 0, v = 0;
        int flag = 0;
        if (kv_face_inner_uv(f, &u, &v, 1e-18, &flag) != 1) continue;
        if (kv_srf_pt_normal(u, v, f->srf, 1, X, N) < 0) continue;
        if (f->flipnorm == 1)
            for (int k = 0; k < 3; ++k) N[k] = -N[k];
        if (std::fabs(N[0] - want[0]) < 1e-9 && std::fabs(N[1] - want[1]) < 1e-9 && std::fabs(N[2]) < 1e-9)
            return true;
    }
    return false;
}

TEST(ShellRay, ARayOverAConvexEdgeIsRetried)
{
    kv_init();
    KV_SHELL* probe = c_shape_ray_test(3.5);
    ASSERT_NE(probe, nullptr);
    double X[3], N[3];
    ASSERT_TRUE(slanted_start_ray_test(probe, X, N));
    kvtest::del(probe);
    // Where the ray meets y = 1.
    const double a = X[0] + (1 - X[1]) / N[1] * N[0];
    ASSERT_GT(a, 1.5);
    ASSERT_LT(a, 3.9);  // the box (and so the start face) stays as probed
    KV_SHELL* sh = c_shape_ray_test(a);
    ASSERT_NE(sh, nullptr);
    double X2[3], N2[3];
    ASSERT_TRUE(slanted_start_ray_test(sh, X2, N2));
    ASSERT_NEAR(kv_v_dist(X, X2, 3), 0, 1e-12);

    // The first ray does touch the edge: some face reports a boundary hit.
    const double diag = kv_v_dist(sh->box->min, sh->box->max, 3);
    double Y[3];
    for (int k = 0; k < 3; ++k) Y[k] = X[k] + 1.2 * diag * N[k];
    KV_CURVE* line = kv_crv_line(X, Y, 3);
    KV_TEDGE* ray = kv_bld_tedge(nullptr, nullptr, nullptr, line, 0, 0, -1, 0, nullptr, 0, nullptr);
    ASSERT_NE(ray, nullptr);
    int on_edge = 0;
    for (KV_FACE* g : kvtest::ring(sh->face0)) {
        KV_TEFXD* ring = nullptr;
        int status = 0, err = 0;
        kv_x_te_fac(ray, g, 10e-6, &ring, &status, &err);
        for (KV_TEFXD* r = ring; r; r = r->next == ring ? nullptr : r->next)
            if (r->hits && r->hits->bte && std::fabs(r->pt[0] - a) < 1e-6 && std::fabs(r->pt[1] - 1) < 1e-6)
                ++on_edge;
        kv_free_tefxd_ring(&ring);
    }
    kv_delete(reinterpret_cast<KV_OB**>(&ray));
    EXPECT_GE(on_edge, 1);

    // Truth: the builder points the normals out (the enclosed volume is
    // positive); flipped, the shell is inside out.
    ASSERT_GT(volume3(sh), 0);
    sh->outer = 0;
    EXPECT_EQ(kv_shell_set_outer(sh), 1);
    kv_shell_flip(sh);
    sh->outer = 0;
    EXPECT_EQ(kv_shell_set_outer(sh), -1);
    kv_shell_flip(sh);
    sh->outer = 1;

    // Points on the touching ray's line and around the edge against the
    // closed form of the C: the slot and beyond the arm's end are outside.
    auto inside = [&](const double* P) {
        auto in = [&](double x0, double x1, double y0, double y1) {
            return P[0] > x0 && P[0] < x1 && P[1] > y0 && P[1] < y1 && P[2] > 0 && P[2] < 1;
        };
        const bool slant = P[0] > 1 && P[0] < 4 && P[1] > 3 + (P[0] - 1) / 3 && P[1] < 4;
        return in(0, a, 0, 1) || in(0, 1, 0, 4) || (slant && P[2] > 0 && P[2] < 1);
    };
    int wrong = 0, tried = 0;
    for (double t = 0.05; t < 1.2 * diag; t += 0.05) {
        const double offs[4][3] = {{0, 0, 0}, {0, 0, 0.3}, {0, -0.3, 0}, {-0.3, 0, 0}};
        for (const auto& o : offs) {
            double P[3];
            for (int k = 0; k < 3; ++k) P[k] = X[k] + t * N[k] + o[k];
            const double ex = std::fabs(P[0] - a) + std::fabs(P[1] - 1);
            if (ex < 1e-5) continue;
            ++tried;
            if (kv_pt_in_shell(P, sh, 1e-6) != (inside(P) ? 1 : 0)) ++wrong;
        }
    }
    EXPECT_GT(tried, 40);
    EXPECT_EQ(wrong, 0) << tried << " points";
    kvtest::del(sh);
}

// A point on the shell: a crossing at the point itself.
TEST(ShellRay, PointsOnTheShell)
{
    kv_init();
    const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    const double on_face[3] = {0.3, 0.6, 1}, on_edge[3] = {0.4, 0, 0}, corner[3] = {1, 1, 1};
    EXPECT_EQ(kv_pt_in_shell(on_face, box, 1e-6), -1);
    EXPECT_EQ(kv_pt_in_shell(on_edge, box, 1e-6), -1);
    EXPECT_EQ(kv_pt_in_shell(corner, box, 1e-6), -1);
    const double centre[3] = {0.5, 0.5, 0.5}, outside[3] = {2, 0.5, 0.5};
    EXPECT_EQ(kv_pt_in_shell(centre, box, 1e-6), 1);
    EXPECT_EQ(kv_pt_in_shell(outside, box, 1e-6), 0);
    kvtest::del(box);
}

// Boxes one inside the other: 2 with the inner first, 1 with the outer
// first; apart 0.
TEST(ShellRay, NestedBoxes)
{
    kv_init();
    const double P0[3] = {0, 0, 0}, D0[3] = {4, 4, 4}, P1[3] = {1, 1.5, 1}, D1[3] = {1, 1, 2};
    const double P2[3] = {10, 0, 0};
    KV_SHELL *outer = nullptr, *inner = nullptr, *apart = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P0, D0, &outer), 0);
    ASSERT_EQ(kv_block_corner_diag(P1, D1, &inner), 0);
    ASSERT_EQ(kv_block_corner_diag(P2, D1, &apart), 0);
    EXPECT_EQ(kv_shell_in_shell(inner, outer, 1e-6), 2);
    EXPECT_EQ(kv_shell_in_shell(outer, inner, 1e-6), 1);
    EXPECT_EQ(kv_shell_in_shell(outer, apart, 1e-6), 0);
    kvtest::del(outer);
    kvtest::del(inner);
    kvtest::del(apart);
}

// A plate with a 3 x 3 grid of holes, every point of a lattice through and
// around it asked through one probe read once (each segment meets only the
// faces whose boxes it passes near, each face's inner point found once)
// and through the one-off test: the plate's closed form answers.
TEST(ShellRay, APlateWithHolesThroughOneProbe)
{
    kv_init();
    const double corner[3] = {0, 0, 0}, size[3] = {3, 3, 1}, r = 0.3;
    KV_SHELL* plate = nullptr;
    ASSERT_EQ(kv_block_corner_diag(corner, size, &plate), 0);
    KV_OB* cur = plate;
    for (int k = 0; k < 9; ++k) {
        const double P[3] = {k % 3 + 0.5, k / 3 + 0.5, -1}, Q[3] = {P[0], P[1], 2};
        KV_OB* tool = nullptr;
        ASSERT_EQ(kv_cylinder(P, Q, r, 1, &tool), 0);
        KV_OB* res = nullptr;
        ASSERT_EQ(kv_bool_difference(cur, tool, &res), 0) << "hole " << k;
        kvtest::del(tool);
        kvtest::del(cur);
        cur = res;
    }
    ASSERT_EQ(kv_type(cur), KV_SHELL_ID);
    KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(cur);
    // Signed distance to the plate less its holes (negative inside).
    auto sd = [r](const double* P) {
        double d = std::fmax(std::fmax(-P[0], P[0] - 3), std::fmax(std::fmax(-P[1], P[1] - 3), std::fmax(-P[2], P[2] - 1)));
        for (int k = 0; k < 9; ++k)
            d = std::fmax(d, r - std::hypot(P[0] - (k % 3 + 0.5), P[1] - (k / 3 + 0.5)));
        return d;
    };
    const double tol = 1e-6;
    KV_SHELL_PROBE probe;
    ASSERT_EQ(kv_shell_probe_read(sh, &probe), 1);
    EXPECT_EQ(probe.faces.size(), 6u + 9u);  // the plate's six sides, one face a hole
    int wrong_probe = 0, wrong_once = 0, inside = 0, tried = 0;
    for (double x = -0.17; x < 3.2; x += 0.23)
        for (double y = -0.11; y < 3.2; y += 0.29)
            for (double z : {-0.2, 0.03, 0.5, 0.97, 1.3}) {
                const double P[3] = {x, y, z};
                if (std::fabs(sd(P)) < 1e-3) continue;
                const int truth = sd(P) < 0 ? 1 : 0;
                inside += truth;
                ++tried;
                wrong_probe += kv_pt_in_probe(P, &probe, tol) != truth;
                wrong_once += kv_pt_in_shell(P, sh, tol) != truth;
            }
    EXPECT_EQ(wrong_probe, 0) << tried << " points, " << inside << " inside";
    EXPECT_EQ(wrong_once, 0);
    EXPECT_GT(inside, 100);
    EXPECT_GT(tried - inside, 100);
    kvtest::del(cur);
}

}  // namespace shell_ray_test

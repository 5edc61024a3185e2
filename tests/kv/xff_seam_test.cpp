// The face-face driver wherever the operands' seams, poles and apexes fall:
// the solids of the seam sweep (seam_sweep.h) intersected face pair by face
// pair, every curve sampled densely and checked against the distance to
// both solids' boundaries, and the curves' total length against the
// sweep's oracle.  Nothing here reads the kernel's own records of where a
// curve lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "seam_sweep.h"

namespace xff_seam_test {

namespace {

using seamsweep::Solid;

// What the face pairs of two solids gave.
struct Meet {
    double length = 0;     // chords of the 3-D curves
    double off = 0;        // largest distance of a 3-D sample from either boundary beyond e_tol
    double pc_off = 0;     // the same for the p-curves' images, beyond pe_tol + e_tol
    int bad_status = 0;    // face pairs answering non-zero
    int curves = 0;
    std::string where;     // the first pair that failed
};

double chord_sum(KV_OB* c, int n, const Solid& a, const Solid& b, double* off)
{
    double d[2], prev[3], P[3], L = 0;
    if (!c || kv_domain(c, d) < 0) return 0;
    for (int i = 0; i <= n; ++i) {
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P);
        *off = std::fmax(*off, std::fmax(std::fabs(seamsweep::sdf(a, P)), std::fabs(seamsweep::sdf(b, P))));
        if (i > 0) L += seamsweep::distance(prev, P);
        for (int k = 0; k < 3; ++k) prev[k] = P[k];
    }
    return L;
}

// The image of an entry's p-curve on its face's surface: its largest
// distance from either boundary.
double pcurve_off(KV_TEDL* e, KV_FACE* f, const Solid& a, const Solid& b)
{
    double d[2], off = 0;
    if (!e->te || !e->te->pedge || kv_domain((KV_OB*)e->te->pedge, d) < 0) return 1e300;
    for (int j = 0; j <= 100; ++j) {
        double uv[2], P[3];
        kv_eval1_0(d[0] + (d[1] - d[0]) * j / 100, (KV_OB*)e->te->pedge, uv);
        kv_eval_srf_pt(uv[0], uv[1], f->srf, P);
        off = std::fmax(off, std::fmax(std::fabs(seamsweep::sdf(a, P)), std::fabs(seamsweep::sdf(b, P))));
    }
    return off;
}

Meet meet_faces(const std::vector<KV_FACE*>& fa, const std::vector<KV_FACE*>& fb, const Solid& a,
                const Solid& b, double ftol)
{
    Meet m;
    for (size_t i = 0; i < fa.size(); ++i)
        for (size_t j = 0; j < fb.size(); ++j) {
            KV_XFF_HEADER* h = kv_bld_xff_header(fa[i], fb[j], nullptr, nullptr, ftol);
            int st = 0;
            kv_xff(h, &st);
            if (st != 0 && !m.bad_status++)
                m.where = "faces " + std::to_string(i) + "/" + std::to_string(j) + " status " + std::to_string(st);
            const std::vector<KV_TEDL*> ra = kvtest::ring(h->nteAdp), rb = kvtest::ring(h->nteBdp);
            for (size_t k = 0; k < ra.size() && k < rb.size(); ++k) {
                KV_OB* c = ra[k]->te->edge ? ra[k]->te->edge : rb[k]->te->edge;
                double off = 0;
                const double L = chord_sum(c, 4000, a, b, &off);
                const double etol = std::fmax(ra[k]->te->e_tol, rb[k]->te->e_tol);
                m.pc_off = std::fmax(m.pc_off, pcurve_off(ra[k], fa[i], a, b) - ra[k]->te->pe_tol - etol);
                m.pc_off = std::fmax(m.pc_off, pcurve_off(rb[k], fb[j], a, b) - rb[k]->te->pe_tol - etol);
                m.length += L;
                m.off = std::fmax(m.off, off - etol);
                ++m.curves;
            }
            kv_free_xff_header(&h);
        }
    return m;
}

Meet meet(KV_SHELL* sa, KV_SHELL* sb, const Solid& a, const Solid& b, double ftol)
{
    return meet_faces(kvtest::faces_of(sa), kvtest::faces_of(sb), a, b, ftol);
}

}  // namespace

// The table: radius 2 along z, radius r along y, the smaller turned
// about its own axis in 15-degree steps.  At 90 and 270 degrees both seams
// pass through one point of the curve; the segments there were lost.
TEST(XffSeam, CrossingCylindersEveryFifteenDegrees)
{
    kv_init();
    kvtest::KernelGuard guard;
    int wrong = 0;
    for (double r : {0.5, 1.0, 1.5, 1.9})
        for (int deg = 0; deg < 360; deg += 15) {
            Solid a = seamsweep::solid(seamsweep::Shape::Cylinder, 2, 6);
            Solid b = seamsweep::solid(seamsweep::Shape::Cylinder, r, 6);
            const double Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
            seamsweep::set_axes(b, Y, Z);
            b.spin = deg;
            // Closed form: x = r cos t, z = r sin t, y = +-sqrt(4 - x^2).
            const double L = 2 * seamsweep::periodic_integral([&](double t) {
                const double c = std::cos(t), s = std::sin(t);
                return std::hypot(r, r * r * c * s / std::sqrt(4 - r * r * c * c));
            });
            KV_SHELL* sa = seamsweep::build(a);
            KV_SHELL* sb = seamsweep::build(b);
            ASSERT_TRUE(sa && sb);
            const Meet m = meet(sa, sb, a, b, 1e-6);
            const bool ok = m.bad_status == 0 && std::fabs(m.length - L) < 1e-5 * L && m.off <= 1e-9 &&
                            m.pc_off <= 1e-9;
            if (!ok) ++wrong;
            EXPECT_TRUE(ok) << "r " << r << " turn " << deg << ": length " << m.length << " of " << L
                            << ", off " << m.off << " " << m.pc_off << ", curves " << m.curves << " " << m.where;
            kvtest::del(sa);
            kvtest::del(sb);
        }
    EXPECT_EQ(wrong, 0);
}

// The same crossing on the cylinders' natural faces with v running over
// [-pi, pi] (the seam's two sides at -pi and pi, not at 0), the smaller
// turned about its axis in 15-degree steps: the seam image of a hit must
// be found across a period that does not start at 0.
TEST(XffSeam, CrossingCylindersWithDomainsOffZero)
{
    kv_init();
    kvtest::KernelGuard guard;
    const double r = 1.5, O[3] = {0, 0, 0}, Y[3] = {0, 1, 0};
    const double L = 2 * seamsweep::periodic_integral([&](double t) {
        const double c = std::cos(t), s = std::sin(t);
        return std::hypot(r, r * r * c * s / std::sqrt(4 - r * r * c * c));
    });
    Solid a = seamsweep::solid(seamsweep::Shape::Cylinder, 2, 6);
    Solid b = seamsweep::solid(seamsweep::Shape::Cylinder, r, 6);
    const double Z[3] = {0, 0, 1};
    seamsweep::set_axes(b, Y, Z);
    for (int deg = 0; deg < 360; deg += 15) {
        int st = 0;
        const double PA[3] = {0, 0, -3}, QA[3] = {0, 0, 3}, PB[3] = {0, -3, 0}, QB[3] = {0, 3, 0};
        KV_SURFACE* ca = kv_srf_cylinder(PA, QA, 2, &st);
        KV_SURFACE* cb = kv_srf_cylinder(PB, QB, r, &st);
        ASSERT_TRUE(ca && cb);
        ASSERT_EQ(kv_srf_reparam_v(ca, -M_PI, M_PI), 1);
        ASSERT_EQ(kv_srf_reparam_v(cb, -M_PI, M_PI), 1);
        ASSERT_EQ(kv_rotate(reinterpret_cast<KV_OB*>(cb), O, Y, deg), 0);
        KV_FACE* fa = kvtest::natural_face(ca, 1);
        KV_FACE* fb = kvtest::natural_face(cb, 1);
        const Meet m = meet_faces({fa}, {fb}, a, b, 1e-6);
        EXPECT_EQ(m.bad_status, 0) << deg << " " << m.where;
        EXPECT_NEAR(m.length, L, 1e-5 * L) << "turn " << deg << ", " << m.curves << " curves";
        EXPECT_LE(m.off, 1e-9) << deg;
        kvtest::del(fa);
        kvtest::del(fb);
    }
}

// A unit cube tilted so that one corner sits on the seam of a capped
// cylinder of radius 1 about z for -3 <= z <= 3 (the seam at (0, 1, z)),
// its diagonal leaning into the cylinder: halfway up, the seam edge runs
// through a vertex of three of the cube's faces; at the top, the cube's
// corner lies on the cylinder's own vertex where the seam meets the cap's
// circle.  Seen from both sides of the seam.  The curves: each face's
// plane cuts the side in an ellipse, kept where it lies in the face's
// square and below the cap, and the cap's plane in a line, kept in the
// square and the disc (20000 steps each, chords summed, the ends found
// by bisection).
TEST(XffSeam, ACubeCornerOnACylindersSeam)
{
    kv_init();
    kvtest::KernelGuard guard;
    const Solid a = seamsweep::solid(seamsweep::Shape::Cylinder, 1, 6);
    struct Row {
        double z[3];
        double height;  // of the corner on the seam
    } const rows[] = {{{0.3, -0.5, 1}, 0}, {{0.6, -1.5, 0.4}, 0}, {{0.3, -0.5, -1}, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        Solid b = seamsweep::solid(seamsweep::Shape::Box, 1, 1, 1);
        const double x[3] = {1, 0.4, 0.3};
        seamsweep::set_axes(b, row.z, x);
        const double corner[3] = {-0.5, -0.5, -0.5}, on_seam[3] = {0, 1, row.height};
        double w[3];
        seamsweep::to_world(b, corner, w);
        for (int k = 0; k < 3; ++k) b.at[k] += on_seam[k] - w[k];
        seamsweep::to_world(b, corner, w);
        ASSERT_LT(seamsweep::distance(w, on_seam), 1e-12);
        // The length of a curve t -> X(t) over [t0, t1] where `in` holds.
        auto clipped = [](const std::function<bool(double, double*)>& at, double t0, double t1) {
            const int N = 20000;
            double L = 0, prev[3];
            bool prev_in = at(t0, prev);
            for (int i = 1; i <= N; ++i) {
                const double s0 = t0 + (t1 - t0) * (i - 1) / N, s1 = t0 + (t1 - t0) * i / N;
                double X[3];
                const bool in = at(s1, X);
                if (in && prev_in) {
                    L += seamsweep::distance(prev, X);
                } else if (in != prev_in) {
                    double lo = s0, hi = s1, E[3];
                    for (int it = 0; it < 60; ++it) {
                        const double mid = 0.5 * (lo + hi);
                        ((at(mid, E) == prev_in) ? lo : hi) = mid;
                    }
                    at(0.5 * (lo + hi), E);
                    L += seamsweep::distance(in ? X : prev, E);
                }
                for (int j = 0; j < 3; ++j) prev[j] = X[j];
                prev_in = in;
            }
            return L;
        };
        double L = 0;
        for (int k = 0; k < 3; ++k)
            for (int sgn = -1; sgn <= 1; sgn += 2) {
                double c[3] = {0, 0, 0}, c1[3] = {0, 0, 0}, P0[3], P1[3];
                c[k] = 0.5 * sgn;
                c1[k] = 0.5 * sgn + 1;
                seamsweep::to_world(b, c, P0);
                seamsweep::to_world(b, c1, P1);
                const double n[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
                const double dn = n[0] * P0[0] + n[1] * P0[1] + n[2] * P0[2];
                auto in_face = [&](const double* X) {
                    double q[3];
                    seamsweep::to_own(b, X, q);
                    return std::fabs(q[(k + 1) % 3]) <= 0.5 && std::fabs(q[(k + 2) % 3]) <= 0.5;
                };
                L += clipped(
                    [&](double th, double* X) {
                        X[0] = std::cos(th);
                        X[1] = std::sin(th);
                        X[2] = (dn - n[0] * X[0] - n[1] * X[1]) / n[2];
                        return in_face(X) && X[2] <= 3;
                    },
                    0, 2 * seamsweep::kPi);
                // The line the face's plane cuts from the cap's plane z = 3.
                const double d[3] = {n[1], -n[0], 0};
                const double nn = n[0] * n[0] + n[1] * n[1];
                const double base[3] = {(dn - 3 * n[2]) * n[0] / nn, (dn - 3 * n[2]) * n[1] / nn, 3};
                L += clipped(
                    [&](double t, double* X) {
                        for (int j = 0; j < 3; ++j) X[j] = base[j] + t * d[j] / std::sqrt(nn);
                        return in_face(X) && std::hypot(X[0], X[1]) <= 1;
                    },
                    -4, 4);
            }
        ASSERT_GT(L, 0.5);
        KV_SHELL* sa = seamsweep::build(a);
        KV_SHELL* sb = seamsweep::build(b);
        ASSERT_TRUE(sa && sb);
        const Meet m = meet(sa, sb, a, b, 1e-6);
        EXPECT_EQ(m.bad_status, 0) << m.where;
        EXPECT_NEAR(m.length, L, 1e-4 * L) << m.curves << " curves";
        EXPECT_LE(m.off, 1e-9);
        kvtest::del(sa);
        kvtest::del(sb);
    }
}

// A cylinder leaning through a sphere whose poles lie on z, the sphere
// turned about z in 30-degree steps: one loop round a pole's neighbourhood,
// the other passing close by the other pole without enclosing it.  The
// loop near the pole was lost whole wherever the fit's middle guesses,
// following the cubic of the ends' (u, v), overshot past the pole.
TEST(XffSeam, ALeaningCylinderThroughAPolarSphere)
{
    kv_init();
    kvtest::KernelGuard guard;
    struct Row {
        double r, at[3], axis[3];
    } const rows[] = {{0.68, {0.2, 0.26, -0.12}, {-0.275, 0.093, 0.957}},
                      {1.36, {-0.18, 0.08, 0.04}, {-0.49, 0.4, 0.77}}};
    for (const Row& row : rows)
        for (int deg = 0; deg < 360; deg += 30) {
            seamsweep::Case c;
            c.pair = "cyl_sph";
            c.a = seamsweep::solid(seamsweep::Shape::PolarSphere, 2);
            c.a.spin = deg;
            c.b = seamsweep::solid(seamsweep::Shape::Cylinder, row.r, 8);
            const double X[3] = {1, 0, 0};
            seamsweep::set_axes(c.b, row.axis, X);
            for (int k = 0; k < 3; ++k) c.b.at[k] = row.at[k];
            const double L = seamsweep::expected_length(c);
            KV_SHELL* sa = seamsweep::build(c.a);
            KV_SHELL* sb = seamsweep::build(c.b);
            ASSERT_TRUE(sa && sb);
            for (const double ftol : {1e-2, 1e-4}) {
                const Meet m = meet(sa, sb, c.a, c.b, ftol);
                EXPECT_EQ(m.bad_status, 0) << m.where;
                EXPECT_NEAR(m.length, L, 1e-3 * L + ftol)
                    << "r " << row.r << " turn " << deg << " ftol " << ftol << ": " << m.curves << " curves";
                EXPECT_LE(m.off, 1e-9);
                EXPECT_LE(m.pc_off, 1e-9);
            }
            kvtest::del(sa);
            kvtest::del(sb);
        }
}

// A cone cut through its apex by a cylinder whose side holds the cone's
// axis, the cylinder turned about its own axis in 30-degree steps: near the
// apex the curve crosses the cylinder's seam at a grazing angle, its
// boundary segment there lies along the seam within the angle tolerance,
// and the stretch from the seam to the apex was lost with it.
TEST(XffSeam, ACylinderThroughAConesApexTurnedAboutItsAxis)
{
    kv_init();
    kvtest::KernelGuard guard;
    for (int deg = 0; deg < 360; deg += 30) {
        seamsweep::Case c;
        c.pair = "cne_apex_cyl";
        c.a = seamsweep::solid(seamsweep::Shape::Cone, 2, 0, 4);
        c.a.spin = 66;
        c.b = seamsweep::solid(seamsweep::Shape::Cylinder, std::hypot(0.2, 0.47), 12);
        c.b.at[0] = 0.2;
        c.b.at[1] = 0.47;
        c.b.at[2] = 0.14;
        c.b.spin = deg;
        const double L = seamsweep::expected_length(c);
        KV_SHELL* sa = seamsweep::build(c.a);
        KV_SHELL* sb = seamsweep::build(c.b);
        ASSERT_TRUE(sa && sb);
        const Meet m = meet(sa, sb, c.a, c.b, 1e-4);
        EXPECT_EQ(m.bad_status, 0) << m.where;
        EXPECT_NEAR(m.length, L, 1e-3 * L) << "turn " << deg << ": " << m.curves << " curves";
        EXPECT_LE(m.off, 1e-9);
        EXPECT_LE(m.pc_off, 1e-9);
        kvtest::del(sa);
        kvtest::del(sb);
    }
}

class XffSeamSweep : public ::testing::TestWithParam<seamsweep::Case> {};

// Both solids' faces intersected pair by pair with the Booleans' tolerance
// (0.01) and a fine one: no status, every sample of every curve on both
// boundaries within its edge's tolerance, the total length the oracle's
// within 1e-3 of it and ftol.
TEST_P(XffSeamSweep, CurvesLieOnBothBoundariesAtTheirLength)
{
    kv_init();
    kvtest::KernelGuard guard;
    const seamsweep::Case& c = GetParam();
    const double length = seamsweep::expected_length(c);
    ASSERT_TRUE(std::isfinite(length));
    KV_SHELL* sa = seamsweep::build(c.a);
    KV_SHELL* sb = seamsweep::build(c.b);
    ASSERT_TRUE(sa && sb);
    for (const double ftol : {1e-2, 1e-4}) {
        SCOPED_TRACE("ftol " + std::to_string(ftol));
        const Meet m = meet(sa, sb, c.a, c.b, ftol);
        EXPECT_EQ(m.bad_status, 0) << m.where;
        EXPECT_NEAR(m.length, length, 1e-3 * length + ftol) << m.curves << " curves";
        EXPECT_LE(m.off, 1e-9);
        EXPECT_LE(m.pc_off, 1e-9);
    }
    kvtest::del(sa);
    kvtest::del(sb);
}

INSTANTIATE_TEST_SUITE_P(Seams, XffSeamSweep, ::testing::ValuesIn(seamsweep::sweep(190, 4, false)),
                         [](const auto& info) {
                             std::string n;
                             for (char ch : info.param.name) n += std::isalnum((unsigned char)ch) ? ch : '_';
                             return n + "_" + std::to_string(info.index);
                         });

// Cases of wider seeds (random rounds of seeds 7 and 11) that went wrong:
// fitted curves lying further from a boundary between the fit's samples
// than their recorded tolerance (by up to 2 %, and p-curves on a polar
// sphere sweeping past its pole by seven times it), and Viviani's curve
// whose cylinder seam touches the sphere at the double point, where a
// boundary stretch shorter than ten tolerances could not be pulled back
// onto the sphere and the pair answered status 2.
std::vector<seamsweep::Case> wider_seed_cases()
{
    struct Pick {
        uint32_t seed;
        const char* name;
    } const picks[] = {
        {7, "cne_apex_cyl_a168.2_b218.8_r21"}, {7, "cyl_sph_a229.2_b100.2_r27"},
        {7, "tor_cyl_across_a68.5_b120.1_r27"}, {7, "cyl_sph_a7.6_b93_r29"},
        {11, "viviani_a115.5_b270_r0"},          {11, "cne_cyl_frustum_a346.2_b10.5_r0"},
        {11, "cne_cyl_a168.7_b32.5_r6"},         {11, "cyl_sph_a7.1_b210.9_r22"},
        {11, "cyl_sph_a133.9_b66.3_r29"},
    };
    std::vector<seamsweep::Case> out;
    for (uint32_t seed : {7u, 11u})
        for (seamsweep::Case& c : seamsweep::sweep(seed, 30, false))
            for (const Pick& p : picks)
                if (p.seed == seed && c.name == p.name) {
                    c.name += "_seed" + std::to_string(seed);
                    out.push_back(c);
                }
    return out;
}

// The picks are looked up by name: a change of the sweep's generator must
// not drop them unseen.
TEST(XffSeam, WiderSeedCasesAreAllFound)
{
    EXPECT_EQ(wider_seed_cases().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(SeamsWiderSeeds, XffSeamSweep, ::testing::ValuesIn(wider_seed_cases()),
                         [](const auto& info) {
                             std::string n;
                             for (char ch : info.param.name) n += std::isalnum((unsigned char)ch) ? ch : '_';
                             return n;
                         });

}  // namespace xff_seam_test

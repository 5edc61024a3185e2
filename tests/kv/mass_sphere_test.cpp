// Sphere faces integrated along their boundaries, against closed forms:
// the region integrals of 1, n and n n^T over a spherical cap about the
// unit axis a with half-angle al are
//   2 pi (1 - cos al),  pi sin^2 al a,  A a a^T + B (1 - a a^T)
// with A = 2 pi (1 - cos^3 al) / 3 and 2 B = 2 pi (1 - cos al) - A; the
// rest of the sphere has the whole sphere's (4 pi, 0, 4 pi / 3 1) minus
// these.  On the sphere of centre C and radius R the moment element about
// q then integrates to R^2 (d . I1 + R I0) and R^2 (d (d . I1 + R I0) +
// R I2 d + R^2 I1), d = C - q, times the sense of Su x Sv against the
// outward normal; the area is R^2 I0.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/mass/kv_mass_integ.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/eval/mass/kv_mass_sphere.h"
#include "kv/eval/mass/kv_mass_sphere_arcs.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_topo_util.h"

namespace mass_sphere_test {

constexpr double kPi = 3.14159265358979323846;

using V3 = std::array<double, 3>;

// The region integrals I0, I1, I2 (row-major) of a region of the unit
// sphere.
struct Region {
    double I0;
    V3 I1;
    double I2[3][3];
};

Region cap(const V3& a, double al)
{
    Region g{};
    g.I0 = 2 * kPi * (1 - std::cos(al));
    const double s = std::sin(al);
    const double A = 2 * kPi * (1 - std::pow(std::cos(al), 3)) / 3, B = 0.5 * (g.I0 - A);
    for (int i = 0; i < 3; ++i) {
        g.I1[i] = kPi * s * s * a[i];
        for (int j = 0; j < 3; ++j) g.I2[i][j] = A * a[i] * a[j] + B * ((i == j) - a[i] * a[j]);
    }
    return g;
}

Region rest_of(const Region& c)
{
    Region g{};
    g.I0 = 4 * kPi - c.I0;
    for (int i = 0; i < 3; ++i) {
        g.I1[i] = -c.I1[i];
        for (int j = 0; j < 3; ++j) g.I2[i][j] = (i == j) * 4 * kPi / 3 - c.I2[i][j];
    }
    return g;
}

Region whole()
{
    return rest_of(Region{});
}

// The moment element's four integrals about q, outward.
std::array<double, 4> moments(const Region& g, const V3& C, double R, const V3& q)
{
    V3 d;
    for (int i = 0; i < 3; ++i) d[i] = C[i] - q[i];
    double base = R * g.I0;
    for (int i = 0; i < 3; ++i) base += d[i] * g.I1[i];
    std::array<double, 4> m{};
    for (int k = 0; k < 3; ++k) {
        m[k] = d[k] * base + R * R * g.I1[k];
        for (int i = 0; i < 3; ++i) m[k] += R * g.I2[k][i] * d[i];
        m[k] *= R * R;
    }
    m[3] = R * R * base;
    return m;
}

// The sense of Su x Sv against the outward normal, from the surface at the
// middle of its domain.
int sense(KV_FACE* f, const V3& C)
{
    double d[4], P[3], Su[3], Sv[3];
    kv_domain((KV_OB*)f->srf, d);
    kv_eval2_1(0.5 * (d[0] + d[2]) + 0.1 * (d[2] - d[0]), 0.5 * (d[1] + d[3]), (KV_OB*)f->srf, P,
               Su, Sv);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    double dot = 0;
    for (int i = 0; i < 3; ++i) dot += N[i] * (P[i] - C[i]);
    return dot > 0 ? 1 : -1;
}

// The sphere face about C of radius R cut by the circle of half-angle al
// about the unit axis a: two faces in one ring.
KV_FACE* cut_sphere(const V3& C, double R, const V3& a, double al)
{
    int st = 0;
    KV_FACE* f = kvtest::natural_face(kv_srf_sphere(C.data(), R, &st), 1);
    if (!f) return nullptr;
    const V3 h = std::fabs(a[2]) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
    V3 e1 = {a[1] * h[2] - a[2] * h[1], a[2] * h[0] - a[0] * h[2], a[0] * h[1] - a[1] * h[0]};
    const double n1 = std::hypot(e1[0], e1[1], e1[2]);
    for (double& x : e1) x /= n1;
    const V3 e2 = {a[1] * e1[2] - a[2] * e1[1], a[2] * e1[0] - a[0] * e1[2],
                   a[0] * e1[1] - a[1] * e1[0]};
    const double c = R * std::cos(al), r = R * std::sin(al);
    double A[3], B[3], D[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = C[i] + c * a[i] + r * e1[i];
        B[i] = C[i] + c * a[i] + r * e2[i];
        D[i] = C[i] + c * a[i] - r * e1[i];
    }
    KV_CURVE* k = kv_crv_circle_3pt(A, B, D, 3, &st);
    int nf = 0, ns = 0, err = 0;
    const int rc = k ? kv_face_split_crvs_1(f, k, nullptr, 1e-6, 1, &nf, &ns, &err) : 0;
    KV_OB* o = k;
    kv_delete(&o);
    if (rc < 1) {
        kvtest::free_face_ring(f);
        return nullptr;
    }
    return f;
}

// The moment element and the area element behind another pointer: the
// face level then integrates them by the general fan, a dense quadrature
// of the same trimmed face.
int fan_moment(double u, double v, int q, KV_SURFACE* srf, void* data, double* out)
{
    return kv_moment_elem(u, v, q, srf, data, out);
}
int fan_area(double u, double v, int q, KV_SURFACE* srf, void* data, double* out)
{
    return kv_area_elem(u, v, q, srf, data, out);
}

// One face against its region: the boundary path applies and agrees with
// the closed forms as far as the face's trimming curves stand for the
// exact circle (within 1e-5 of the scale), and with the fan's quadrature
// of the same face within the two reported errors.  Also through the face
// level, which negates the moments of a flipped face.
void expect_face(KV_FACE* f, const Region& g, const V3& C, double R, const V3& q, const char* what)
{
    const double scale = R * R * R * (R + std::hypot(C[0] - q[0], C[1] - q[1], C[2] - q[2]));
    const double at[4] = {1e-7 * scale, 1e-7 * scale, 1e-7 * scale, 1e-7 * scale};
    const double rt[4] = {0, 0, 0, 0};
    double M[4], E[4];
    ASSERT_EQ(kv_sphere_face_integ(f, kv_moment_elem, (void*)q.data(), 4, at, rt, M, E), 0) << what;
    const std::array<double, 4> m = moments(g, C, R, q);
    const int s = sense(f, C);
    const double fat[4] = {1e-10 * scale, 1e-10 * scale, 1e-10 * scale, 1e-10 * scale};
    double F[4], EF[4];
    ASSERT_LE(kv_face_integ_v(f, fan_moment, (void*)q.data(), fat, rt, 0, F, EF), 1) << what;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(M[i], s * m[i], 1e-5 * scale) << what << " moment " << i;
        EXPECT_LE(std::fabs(M[i] - F[i]), E[i] + EF[i] + 1e-12 * scale) << what << " moment " << i;
    }
    const double atA = 1e-7 * R * R, zero = 0;
    double A = 0, EA = 0, FA = 0, EFA = 0;
    ASSERT_EQ(kv_sphere_face_integ(f, kv_area_elem, nullptr, 1, &atA, &zero, &A, &EA), 0) << what;
    ASSERT_LE(kv_face_integ(f, fan_area, nullptr, 1e-10 * R * R, 0, 0, &FA, &EFA), 1) << what;
    EXPECT_NEAR(A, R * R * g.I0, 1e-5 * R * R) << what << " area";
    EXPECT_LE(std::fabs(A - FA), EA + EFA + 1e-12 * R * R) << what << " area";
    // The face level: flipnorm negates the moments with sign 1, not the
    // area.
    for (int flip = 0; flip < 2; ++flip) {
        f->flipnorm = flip;
        double Mv[4], Ev[4];
        ASSERT_EQ(kv_face_integ_v(f, kv_moment_elem, (void*)q.data(), at, rt, 1, Mv, Ev), 0) << what;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Mv[i], (flip ? -s : s) * m[i], 1e-5 * scale) << what << " flip " << flip;
        double Af = 0, Ef = 0;
        ASSERT_EQ(kv_face_integ(f, kv_area_elem, nullptr, atA, 0, 0, &Af, &Ef), 0) << what;
        EXPECT_NEAR(Af, R * R * g.I0, 1e-5 * R * R) << what << " flip " << flip;
    }
    f->flipnorm = 0;
}

TEST(MassSphereFace, CapsAndTheirRestAgainstClosedForms)
{
    kv_init();
    const struct Row {
        const char* name;
        V3 C;
        double R;
        V3 a;
        double al;
        V3 q;  // the moments' centre
    } rows[] = {
        {"small cap on the unit sphere", {0, 0, 0}, 1, {0, 0.6, 0.8}, 0.3, {0, 0, 0}},
        {"small cap, moments about a far point", {0, 0, 0}, 1, {0, 0.6, 0.8}, 0.3, {2, -1, 0.5}},
        {"hemisphere along x", {0.5, 0, 0}, 2, {1, 0, 0}, kPi / 2, {0.5, 1, 1}},
        {"cap nearly the whole sphere", {0, 0, 0}, 6, {0, -0.6, 0.8}, 2.9, {1, 1, 1}},
    };
    for (const Row& r : rows) {
        KV_FACE* f = cut_sphere(r.C, r.R, r.a, r.al);
        ASSERT_NE(f, nullptr) << r.name;
        const std::vector<KV_FACE*> ring = kvtest::face_ring(f);
        ASSERT_EQ(ring.size(), 2u) << r.name;
        // Which piece is the cap: told by area, the two differing unless
        // hemispheres (told apart by their moments below).
        const Region c = cap(r.a, r.al), rest = rest_of(c);
        const double rt = 0, at = 1e-7 * r.R * r.R;
        double A0 = 0, e0 = 0;
        ASSERT_EQ(kv_sphere_face_integ(ring[0], kv_area_elem, nullptr, 1, &at, &rt, &A0, &e0), 0) << r.name;
        const bool first_is_cap = std::fabs(A0 - r.R * r.R * c.I0) < 1e-4 * r.R * r.R;
        for (int i = 0; i < 2; ++i) {
            const bool is_cap = (i == 0) == first_is_cap;
            std::string what = std::string(r.name) + (is_cap ? ": cap" : ": rest");
            if (r.al == kPi / 2) {
                // The hemispheres have equal areas: told apart by I1.
                const Region& g0 = c;
                const Region& g1 = rest;
                const std::array<double, 4> m0 = moments(g0, r.C, r.R, r.C);
                const double at4[4] = {1e-9, 1e-9, 1e-9, 1e-9};
                const double rt4[4] = {0, 0, 0, 0};
                double M[4], E[4];
                ASSERT_EQ(kv_sphere_face_integ(ring[i], kv_moment_elem, (void*)r.C.data(), 4, at4,
                                               rt4, M, E),
                          0);
                const int s = sense(ring[i], r.C);
                double diff = 0;
                for (int k = 0; k < 3; ++k) diff += std::fabs(M[k] - s * m0[k]);
                expect_face(ring[i], diff < 1e-3 ? g0 : g1, r.C, r.R, r.q, what.c_str());
                continue;
            }
            expect_face(ring[i], is_cap ? c : rest, r.C, r.R, r.q, what.c_str());
        }
        kvtest::free_face_ring(f);
    }
}

// Whole spheres: the natural face of the exact sphere surface (its poles
// and its seam on the loop, left to the domain's integration), and the two
// faces of the ball shell sharing
// one seam of arcs, each a half of the sphere; the ball turned inside out
// too.
TEST(MassSphereFace, WholeSpheresByTheirLoops)
{
    kv_init();
    const Region all = whole();
    const struct Row {
        V3 C;
        double R;
        V3 q;
    } rows[] = {{{0, 0, 0}, 1, {0, 0, 0}}, {{1, -2, 0.5}, 6, {0, 0, 0}}, {{-3, 0, 4}, 0.25, {1, 1, 1}}};
    for (const Row& r : rows) {
        int st = 0;
        KV_FACE* f = kvtest::natural_face(kv_srf_sphere(r.C.data(), r.R, &st), 1);
        ASSERT_NE(f, nullptr);
        {
            // Its loop encloses no solid angle the boundary can tell from
            // none: declined, and the face level integrates the domain.
            const double scale = r.R * r.R * r.R * (r.R + 10);
            const double at[4] = {1e-7 * scale, 1e-7 * scale, 1e-7 * scale, 1e-7 * scale};
            const double rt[4] = {0, 0, 0, 0};
            double M[4] = {0, 0, 0, 0}, E[4] = {0, 0, 0, 0};
            EXPECT_EQ(kv_sphere_face_integ(f, kv_moment_elem, (void*)r.q.data(), 4, at, rt, M, E), -1);
            EXPECT_LE(kv_face_integ_v(f, kv_moment_elem, (void*)r.q.data(), at, rt, 0, M, E), 1);
            const std::array<double, 4> m = moments(all, r.C, r.R, r.q);
            const int s = sense(f, r.C);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(M[i], s * m[i], 1e-5 * scale) << "natural " << i;
        }
        kvtest::free_face_ring(f);
        for (double sgn : {1.0, -1.0}) {
            KV_SHELL* sh = kv_sphere_shell(r.C.data(), sgn * r.R);
            ASSERT_NE(sh, nullptr);
            // Each face against the half it covers: the sum is the whole
            // sphere's, the two halves congruent (equal areas).
            const double rt[4] = {0, 0, 0, 0};
            const double scale = r.R * r.R * r.R * (r.R + 10);
            const double at[4] = {1e-9 * scale, 1e-9 * scale, 1e-9 * scale, 1e-9 * scale};
            double sum[4] = {0, 0, 0, 0}, err[4] = {0, 0, 0, 0}, areas[2] = {0, 0};
            int k = 0;
            for (KV_FACE* g : kvtest::face_ring(sh->face0)) {
                double M[4], E[4];
                ASSERT_EQ(kv_sphere_face_integ(g, kv_moment_elem, (void*)r.q.data(), 4, at, rt, M, E), 0);
                double Mf[4], Ef[4];
                ASSERT_EQ(kv_face_integ_v(g, kv_moment_elem, (void*)r.q.data(), at, rt, 1, Mf, Ef), 0);
                for (int i = 0; i < 4; ++i) {
                    sum[i] += Mf[i];
                    err[i] += Ef[i];
                }
                const double atA = 1e-9 * r.R * r.R, z = 0;
                double A = 0, EA = 0;
                ASSERT_EQ(kv_sphere_face_integ(g, kv_area_elem, nullptr, 1, &atA, &z, &A, &EA), 0);
                if (k < 2) areas[k] = A;
                ++k;
            }
            ASSERT_EQ(k, 2);
            EXPECT_NEAR(areas[0], 2 * kPi * r.R * r.R, 1e-7 * r.R * r.R);
            EXPECT_NEAR(areas[1], 2 * kPi * r.R * r.R, 1e-7 * r.R * r.R);
            const std::array<double, 4> m = moments(all, r.C, r.R, r.q);
            for (int i = 0; i < 4; ++i) {
                // The halves' seams are fitted curves: the closed forms hold
                // as far as they stand for the exact arcs.
                EXPECT_NEAR(sum[i], sgn * m[i], 1e-8 * scale) << "ball " << sgn << " moment " << i;
            }
            KV_OB* o = sh;
            kv_delete(&o);
        }
    }
}

// Balls of two faces moved and turned about a slanted axis (the seam's
// arcs then run across every coordinate plane), at loose and tight
// tolerances: the volume, centroid and area against the closed forms, each
// reported error covering the true one.  The tight rows make the first
// pass miss, so the spans it kept and the ones integrated again are summed
// together.
TEST(MassSphereFace, TurnedBallsAtLooseAndTightTolerances)
{
    kv_init();
    const struct Row {
        V3 C;
        double R, degrees;
    } rows[] = {{{0, 0, 0}, 1, 0}, {{0.5, -1, 2}, 1, 35}, {{-3, 2, 1}, 6, -50}};
    const double axis[3] = {1, 2, 3};
    for (const Row& r : rows) {
        for (double rel : {1e-2, 1e-4, 1e-8}) {
            SCOPED_TRACE(::testing::Message() << "R " << r.R << " turned " << r.degrees << " rel " << rel);
            KV_SHELL* sh = kv_sphere_shell(r.C.data(), r.R);
            ASSERT_NE(sh, nullptr);
            if (r.degrees != 0) {
                ASSERT_EQ(kv_rotate(sh, r.C.data(), axis, r.degrees), 0);
            }
            KV_PART* part = kv_part_from_shell(sh);
            ASSERT_NE(part, nullptr);
            const double V = 4 * kPi * r.R * r.R * r.R / 3, A = 4 * kPi * r.R * r.R;
            const double tol = rel * 2 * std::sqrt(3.0) * r.R;
            double c[3] = {9, 9, 9}, v = 0, ce = -1, ve = -1;
            EXPECT_EQ(kv_volume_centroid(part, tol, c, &v, &ce, &ve), 0);
            EXPECT_LE(std::fabs(v - V), ve + 1e-12 * V);
            EXPECT_LE(std::fabs(v - V), rel * V);
            double off = 0;
            for (int k = 0; k < 3; ++k) off += std::fabs(c[k] - r.C[k]);
            EXPECT_LE(off, ce + 1e-12 * r.R);
            EXPECT_LE(off, tol);
            double a = 0, ae = -1;
            EXPECT_EQ(kv_area_shell(sh, 0, rel, &a, &ae), 0);
            EXPECT_LE(std::fabs(a - A), ae + 1e-12 * A);
            EXPECT_LE(std::fabs(a - A), rel * A);
            part->oshell = nullptr;
            sh->owner = nullptr;
            KV_OB* p = part;
            kv_delete(&p);
            KV_OB* o = sh;
            kv_delete(&o);
        }
    }
}

// Not a sphere, or not an integrand the path knows: declined (-1), nothing
// written.
TEST(MassSphereFace, DeclinesOtherSurfacesAndIntegrands)
{
    kv_init();
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_FACE* sphere = kvtest::natural_face(kv_srf_sphere(C, 1, &st), 1);
    ASSERT_NE(sphere, nullptr);
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, P2[3] = {0, 1, 0};
    KV_FACE* plane = kvtest::natural_face(kv_srf_plane_3pt(P0, P1, P2), 1);
    ASSERT_NE(plane, nullptr);
    auto other = [](double, double, int, KV_SURFACE*, void*, double* out) {
        out[0] = 1;
        return 0;
    };
    const double a[4] = {1e-6, 1e-6, 1e-6, 1e-6}, r[4] = {0, 0, 0, 0};
    double v[4] = {7, 7, 7, 7}, e[4] = {7, 7, 7, 7};
    const double q[3] = {0, 0, 0};
    EXPECT_EQ(kv_sphere_face_integ(plane, kv_area_elem, nullptr, 1, a, r, v, e), -1);
    EXPECT_EQ(kv_sphere_face_integ(sphere, other, nullptr, 1, a, r, v, e), -1);
    EXPECT_EQ(kv_sphere_face_integ(sphere, kv_moment_elem, nullptr, 4, a, r, v, e), -1);
    EXPECT_EQ(kv_sphere_face_integ(sphere, kv_moment_elem, (void*)q, 1, a, r, v, e), -1);
    EXPECT_EQ(kv_sphere_face_integ(sphere, kv_area_elem, nullptr, 4, a, r, v, e), -1);
    EXPECT_EQ(kv_sphere_face_integ(nullptr, kv_area_elem, nullptr, 1, a, r, v, e), -1);
    // A loop without its p-curve: nothing to integrate along.
    KV_CURVE* pc = sphere->ob->te0->pedge;
    sphere->ob->te0->pedge = nullptr;
    EXPECT_EQ(kv_sphere_face_integ(sphere, kv_area_elem, nullptr, 1, a, r, v, e), -1);
    sphere->ob->te0->pedge = pc;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], 7);
        EXPECT_EQ(e[i], 7);
    }
    // The other integrand still integrates the sphere face by the fan:
    // its area under a constant 1 is the parameter domain's, no sphere.
    double d[4];
    kv_domain((KV_OB*)sphere->srf, d);
    double val = 0, err = 0;
    EXPECT_EQ(kv_face_integ(sphere, other, nullptr, 0, 1e-9, 0, &val, &err), 0);
    EXPECT_NEAR(std::fabs(val), (d[2] - d[0]) * (d[3] - d[1]), 1e-8);
    kvtest::free_face_ring(sphere);
    kvtest::free_face_ring(plane);
}

// ------------------------------------------------ faces bounded by arcs

// The rotation by deg degrees about the unit direction of ax
// (right-handed), as a matrix.
std::array<V3, 3> turn_matrix(const double* ax, double deg)
{
    const double l = std::hypot(ax[0], ax[1], ax[2]);
    const double k[3] = {ax[0] / l, ax[1] / l, ax[2] / l};
    const double t = deg * kPi / 180, c = std::cos(t), s = std::sin(t);
    std::array<V3, 3> Q{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Q[i][j] = (i == j) * c + (1 - c) * k[i] * k[j];
    Q[0][1] -= s * k[2], Q[1][0] += s * k[2];
    Q[0][2] += s * k[1], Q[2][0] -= s * k[1];
    Q[1][2] -= s * k[0], Q[2][1] += s * k[0];
    return Q;
}

// g mapped by the orthogonal matrix Q: I1 -> Q I1, I2 -> Q I2 Q^T.
Region mapped(const Region& g, const std::array<V3, 3>& Q)
{
    Region h{};
    h.I0 = g.I0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) h.I1[i] += Q[i][k] * g.I1[k];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) h.I2[i][j] += Q[i][k] * g.I2[k][m] * Q[j][m];
    return h;
}

// The ten region integrals as the route lays them out against g.
void expect_region(const double* I, const Region& g, double tol, const std::string& what)
{
    EXPECT_NEAR(I[0], g.I0, tol) << what << " I0";
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(I[1 + k], g.I1[k], tol) << what << " I1 " << k;
    const int ii[6] = {0, 1, 2, 0, 0, 1}, jj[6] = {0, 1, 2, 1, 2, 2};
    for (int e = 0; e < 6; ++e)
        EXPECT_NEAR(I[4 + e], g.I2[ii[e]][jj[e]], tol) << what << " I2 " << ii[e] << jj[e];
}

// The ball of two faces: the first holds the caps |y| >= 1 of the sphere
// of radius sqrt 2 about the origin and the band's half x < 0, the second
// its image under (x, y, z) -> (-x, z, y).  On the unit sphere the first
// is then two caps of 45 degrees about y plus the hemisphere x < 0 less
// the halves (x < 0) of the four caps about y and z, a half holding half
// the cap's n n^T: I0 = 2 pi, I1 = (-2, 0, 0) (the half caps' share of
// -pi), I2 = 2 pi / 3 + diag(0, A - B, B - A) with the cap's A and B.
Region ball_half(int which)
{
    const Region cy = cap({0, 1, 0}, kPi / 4), cz = cap({0, 0, 1}, kPi / 4);
    Region g{};
    g.I0 = 2 * kPi;
    g.I1 = {-2, 0, 0};
    for (int i = 0; i < 3; ++i) g.I2[i][i] = 2 * kPi / 3 + cy.I2[i][i] - cz.I2[i][i];
    if (which == 0) return g;
    return mapped(g, {V3{-1, 0, 0}, V3{0, 0, 1}, V3{0, 1, 0}});
}

// The ball's faces moved, scaled and turned: the closed forms hold to
// rounding (the seam's 3-D arcs are exact), each face matched to its half
// by I1; the error bound covers the fitted seam's p-curves.  Mirrored, the
// surfaces' normals point inward and the loops run clockwise seen from
// outside.  Through the face integrator too, which then answers without
// its quadrature.
TEST(MassSphereArcs, BallHalvesAgainstClosedForms)
{
    kv_init();
    const double axis[3] = {1, 2, 3};
    const struct Row {
        V3 C;
        double R, degrees;
        bool mirrored;
    } rows[] = {{{0, 0, 0}, 1, 0, false},       {{0.5, -1, 2}, 1, 35, false},
                {{-3, 2, 1}, 6, -50, false},     {{1, 1, 1}, 0.01, 120, false},
                {{0, 0, 0}, 2, 0, true}};
    for (const Row& r : rows) {
        const std::string what = "R " + std::to_string(r.R) + " turned " + std::to_string(r.degrees) +
                                 (r.mirrored ? " mirrored" : "");
        KV_SHELL* sh = kv_sphere_shell(r.C.data(), r.R);
        ASSERT_NE(sh, nullptr);
        if (r.degrees != 0) {
            ASSERT_EQ(kv_rotate(sh, r.C.data(), axis, r.degrees), 0);
        }
        auto Q = turn_matrix(axis, r.degrees);
        if (r.mirrored) {
            double m[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            double* rows4[4] = {m[0], m[1], m[2], m[3]};
            ASSERT_EQ(kv_transform(sh, rows4), 0);
            Q = {V3{-1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
        }
        const Region halves[2] = {mapped(ball_half(0), Q), mapped(ball_half(1), Q)};
        int seen[2] = {0, 0};
        for (KV_FACE* f : kvtest::face_ring(sh->face0)) {
            double I[10], E[10];
            int sg = 0;
            ASSERT_EQ(kv_sphere_arc_regions(f, r.C.data(), r.R, I, E, &sg), 0) << what;
            EXPECT_EQ(sg, sense(f, r.C)) << what;
            EXPECT_EQ(sg, r.mirrored ? -1 : 1) << what;
            const int h = I[1] * halves[0].I1[0] + I[2] * halves[0].I1[1] + I[3] * halves[0].I1[2] > 0 ? 0 : 1;
            ++seen[h];
            expect_region(I, halves[h], 1e-12, what + " half " + std::to_string(h));
            for (int i = 0; i < 10; ++i) {
                EXPECT_GT(E[i], 0) << what;
                EXPECT_LT(E[i], 1e-6) << what;
            }
            // The face integrator: the moments about a point off the
            // centre against the same half.
            const V3 q = {r.C[0] + 0.3 * r.R, r.C[1], r.C[2] - 0.2 * r.R};
            const double scale = r.R * r.R * r.R * 1.5 * r.R;
            const double at[4] = {1e-6 * scale, 1e-6 * scale, 1e-6 * scale, 1e-6 * scale};
            const double rt[4] = {0, 0, 0, 0};
            double M[4], ME[4];
            ASSERT_EQ(kv_sphere_face_integ(f, kv_moment_elem, (void*)q.data(), 4, at, rt, M, ME), 0);
            const std::array<double, 4> m = moments(halves[h], r.C, r.R, q);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(M[i], sg * m[i], 1e-10 * (scale + std::fabs(m[i]))) << what << " moment " << i;
        }
        EXPECT_EQ(seen[0], 1) << what;
        EXPECT_EQ(seen[1], 1) << what;
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// A procedure standing for a p-curve member: the net of `plain` (a copy
// without the procedure), moved across by `bulge` times sin(pi s) in v, s
// the share of the member's domain (so the ends stay on their vertices).
struct BulgedPCurve {
    KV_SPLINE* plain;
    double t0, t1, bulge;
};
BulgedPCurve g_bulged;

int bulged_eval(double t, int nd, KV_SPLINE*, double** out)
{
    const BulgedPCurve& b = g_bulged;
    if (kv_eval1(t, b.plain, 1, nd, out) < 0) return -1;
    const double s = (t - b.t0) / (b.t1 - b.t0);
    out[0][1] += b.bulge * std::sin(kPi * s);
    if (nd > 0 && out[1]) out[1][1] += b.bulge * kPi / (b.t1 - b.t0) * std::cos(kPi * s);
    return 0;
}

// The seam's first p-curve member refined to over a hundred spans (the
// same curve; its samples then fill several of the walk's batches), and
// then one control point moved across the curve near its start, middle
// or end: refined, or moved by far less than the route's deviation limit,
// the route answers the closed form; moved by 1e-4 of the domain (about
// that of the radius, far above the limit), wherever along the member,
// it declines.
TEST(MassSphereArcs, EveryBatchOfALongPCurveIsChecked)
{
    kv_init();
    const V3 C = {0.5, -1, 2};
    const double R = 1.5;
    const struct Row {
        double where;  // of the member's control points
        double by;     // of the domain's width
        int want;
    } rows[] = {{0.5, 0, 0},     {0.5, 1e-10, 0}, {0.03, 1e-4, -1},
                {0.5, 1e-4, -1}, {0.97, 1e-4, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "at " << r.where << " by " << r.by);
        KV_SHELL* sh = kv_sphere_shell(C.data(), R);
        ASSERT_NE(sh, nullptr);
        KV_FACE* f = sh->face0;
        KV_SPLINE* bs = f->ob->te0->pedge->bs0;
        std::vector<double> knots;
        for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next)
            if (*x->next->t > *x->t)
                for (int k = 1; k < 10; ++k) knots.push_back(*x->t + k / 10.0 * (*x->next->t - *x->t));
        for (double t : knots) ASSERT_EQ(kv_bs_insert_knot(t, 1, bs, 1e-12), 1);
        int spans = 0, points = 0;
        for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) spans += *x->next->t > *x->t;
        for (KV_NODE* x = bs->node0; x && x->Pw; x = x->next) ++points;
        ASSERT_GT(spans, 100);
        double d[4];
        ASSERT_EQ(kv_domain((KV_OB*)f->srf, d), 0);
        KV_NODE* moved = bs->node0;
        for (int k = 0; k < static_cast<int>(r.where * (points - 1)); ++k) moved = moved->next;
        moved->Pw[1] += r.by * (d[3] - d[1]) * (bs->rat == -1 ? moved->Pw[2] : 1);
        double I[10], E[10];
        int sg = 0;
        const int rc = kv_sphere_arc_regions(f, C.data(), R, I, E, &sg);
        EXPECT_EQ(rc, r.want);
        if (rc == 0) {
            const int h = I[1] < 0 ? 0 : 1;
            expect_region(I, ball_half(h), 1e-12, "refined");
            EXPECT_LT(E[0], 1e-6);
        }
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

// A p-curve member that is procedural is judged by its procedure, not by
// its net: the procedure bulging the net across by 1e-4 of the domain
// between its unmoved ends, the route declines; bulging by nothing, it
// answers the closed form.
TEST(MassSphereArcs, AProceduralPCurveIsJudgedByItsProcedure)
{
    kv_init();
    const V3 C = {0, 0, 0};
    for (const double bulge : {0.0, 1e-4}) {
        SCOPED_TRACE(bulge);
        KV_SHELL* sh = kv_sphere_shell(C.data(), 1);
        ASSERT_NE(sh, nullptr);
        KV_FACE* f = sh->face0;
        KV_SPLINE* bs = f->ob->te0->pedge->bs0;
        double d[4];
        ASSERT_EQ(kv_domain((KV_OB*)f->srf, d), 0);
        KV_OB* plain = kv_copy(bs);
        ASSERT_NE(plain, nullptr);
        g_bulged = {(KV_SPLINE*)plain, *bs->node0->t, *bs->noden->t, bulge * (d[3] - d[1])};
        KV_BS_PRC* rec = kv_bld_bs_prc(bs, 0, 0, nullptr, nullptr, bulged_eval, nullptr);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0), 1);
        ASSERT_EQ(kv_bs_is_prc(bs), 1);
        double I[10], E[10];
        int sg = 0;
        const int rc = kv_sphere_arc_regions(f, C.data(), 1, I, E, &sg);
        EXPECT_EQ(rc, bulge > 0 ? -1 : 0);
        if (rc == 0) expect_region(I, ball_half(I[1] < 0 ? 0 : 1), 1e-12, "procedural");
        KV_OB* o = sh;
        kv_delete(&o);
        kv_delete(&plain);
    }
}

// Each allocation the route makes on a new face refused in turn (the
// p-curves' span forms and the surface's patches, kept for the next
// walk): the samples are then evaluated by de Boor, and the route answers
// the closed form all the same.  The faces alternate between a ball's
// half and a cap cut from the natural sphere, whose p-curves lie
// elsewhere in the parameters: samples a refusal left unevaluated would
// not pass for points of the other's loop.  The evaluators' work rows,
// made once a thread, are made by the first run.
TEST(MassSphereArcs, HeapRefusalsLeaveTheAnswer)
{
    kv_init();
    const V3 C = {0.5, -1, 2}, a = {0, -0.8, -0.6};
    const double R = 1.5, al = 1.1;
    const Region parts[2] = {cap(a, al), rest_of(cap(a, al))};
    int refused = 0;
    for (long n = 0; n < 10000; ++n) {
        KV_SHELL* sh = n % 2 ? nullptr : kv_sphere_shell(C.data(), R);
        KV_FACE* f = sh ? sh->face0 : cut_sphere(C, R, a, al);
        ASSERT_NE(f, nullptr);
        double I[10], E[10];
        int sg = 0;
        kv_alloc_fail_at(n);
        const int rc = kv_sphere_arc_regions(f, C.data(), R, I, E, &sg);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        EXPECT_EQ(rc, 0) << "refused at " << n;
        const std::string what = "refused at " + std::to_string(n);
        if (rc == 0 && sh) expect_region(I, ball_half(I[1] < 0 ? 0 : 1), 1e-12, what);
        if (rc == 0 && !sh)
            expect_region(I, parts[std::fabs(I[0] - parts[0].I0) < 1 ? 0 : 1], E[0] + 1e-12, what);
        if (sh) {
            KV_OB* o = sh;
            kv_delete(&o);
        } else {
            kvtest::free_face_ring(f);
        }
        if (n > 0 && made < n) break;
        refused += n > 0;
    }
    EXPECT_GT(refused, 0);
}

// Faces of the natural sphere cut by a circle (the poles on the axis
// through (+-1, 0, 0)): a cap, the rest (the natural loop runs up the
// seam, round the pole and down the seam's twin; the circle is a hole),
// hemispheres cut at the equator, lunes cut by a meridian (corners at the
// poles).  Against their closed forms within the reported error, and
// against the fan's quadrature of the same trimmed face within both
// errors.
TEST(MassSphereArcs, CutNaturalSpheresAgainstClosedForms)
{
    kv_init();
    // The lune of the unit sphere between the half planes at angles p0 <
    // p1 about x (direction (0, cos p, sin p)).
    auto lune = [](double p0, double p1) {
        Region g{};
        const double dp = p1 - p0;
        g.I0 = 2 * dp;
        g.I1 = {0, kPi / 2 * (std::sin(p1) - std::sin(p0)), kPi / 2 * (std::cos(p0) - std::cos(p1))};
        const double cc = 0.5 * dp + 0.25 * (std::sin(2 * p1) - std::sin(2 * p0));
        const double cs = 0.5 * (std::sin(p1) * std::sin(p1) - std::sin(p0) * std::sin(p0));
        g.I2[0][0] = 2 * dp / 3;
        g.I2[1][1] = 4.0 / 3 * cc;
        g.I2[2][2] = 4.0 / 3 * (dp - cc);
        g.I2[1][2] = g.I2[2][1] = 4.0 / 3 * cs;
        return g;
    };
    const double p0 = std::atan2(-0.6, 0.8);
    const struct Row {
        const char* name;
        V3 C;
        double R;
        V3 a;
        double al;
        size_t count;  // of faces
        Region g[3];   // the faces' regions, told apart by I0 then I1
    } rows[] = {
        {"cap and rest", {0, 0, 0}, 1, {0, 0.6, 0.8}, 0.3, 2, {}},
        {"tiny cap and the rest", {0, 0, 0}, 1, {0, 0.6, 0.8}, 0.01, 2, {}},
        {"cap and rest off the origin", {1, -2, 0.5}, 3, {0, -0.8, -0.6}, 1.1, 2, {}},
        {"hemispheres at the equator", {0.5, 0, 0}, 2, {1, 0, 0}, kPi / 2, 2, {}},
        // A great circle through both poles: two halves, the one holding
        // the seam (at pi / 2) in two faces.
        {"lunes", {0, 0, 0}, 1, {0, 0.6, 0.8}, kPi / 2, 3,
         {lune(p0, kPi / 2), lune(kPi / 2, p0 + kPi), lune(p0 + kPi, p0 + 2 * kPi)}},
    };
    for (Row r : rows) {
        if (r.g[0].I0 == 0) {
            r.g[0] = cap(r.a, r.al);
            r.g[1] = rest_of(r.g[0]);
        }
        KV_FACE* f = cut_sphere(r.C, r.R, r.a, r.al);
        ASSERT_NE(f, nullptr) << r.name;
        const std::vector<KV_FACE*> faces = kvtest::face_ring(f);
        ASSERT_EQ(faces.size(), r.count) << r.name;
        for (KV_FACE* g : faces) {
            double I[10], E[10];
            int sg = 0;
            ASSERT_EQ(kv_sphere_arc_regions(g, r.C.data(), r.R, I, E, &sg), 0) << r.name;
            EXPECT_EQ(sg, sense(g, r.C)) << r.name;
            const Region* want = &r.g[0];
            for (size_t j = 1; j < r.count; ++j) {
                const Region& x = r.g[j];
                const double dx = std::fabs(I[0] - x.I0), dw = std::fabs(I[0] - want->I0);
                if (dx < dw - 1e-9 || (std::fabs(x.I0 - want->I0) < 1e-9 &&
                                       std::fabs(I[1] - x.I1[0]) < std::fabs(I[1] - want->I1[0])))
                    want = &x;
            }
            // The cut's p-curves stand for the circle within the splitter's
            // tolerance: the bound covers the gap, and stays small.
            expect_region(I, *want, E[0] + 1e-12, r.name);
            EXPECT_LT(E[0], 1e-4) << r.name;
            const V3 q = {r.C[0] - 0.5, r.C[1] + 1, r.C[2]};
            const double scale = r.R * r.R * r.R * (r.R + 1.2);
            const double at[4] = {1e-4 * scale, 1e-4 * scale, 1e-4 * scale, 1e-4 * scale};
            const double rt[4] = {0, 0, 0, 0};
            double M[4], ME[4], F[4], FE[4];
            ASSERT_EQ(kv_sphere_face_integ(g, kv_moment_elem, (void*)q.data(), 4, at, rt, M, ME), 0) << r.name;
            const double fat[4] = {1e-9 * scale, 1e-9 * scale, 1e-9 * scale, 1e-9 * scale};
            ASSERT_LE(kv_face_integ_v(g, fan_moment, (void*)q.data(), fat, rt, 0, F, FE), 1) << r.name;
            const std::array<double, 4> m = moments(*want, r.C, r.R, q);
            for (int i = 0; i < 4; ++i) {
                EXPECT_LE(std::fabs(M[i] - sg * m[i]), ME[i] + 1e-12 * scale) << r.name << " moment " << i;
                EXPECT_LE(std::fabs(M[i] - F[i]), ME[i] + FE[i] + 1e-12 * scale) << r.name << " moment " << i;
            }
        }
        kvtest::free_face_ring(f);
    }
}

// Where the 3-D curves do not stand for the face the route declines, and
// the boundary quadrature answers as before: the seam's curve bent (one
// arc's shoulder weight changed: a conic, no circle), turned about the
// centre (its start off the p-curve's), turned slightly about its own
// start (the p-curves stray from it in between), or gone from both sides;
// a loop without edges; a ball's face whose tolerance the route's bound
// cannot meet.  The natural sphere's face, whose loop holds the whole
// sphere or none of it, is left to the domain's integration.
TEST(MassSphereArcs, DeclinesWhereTheCurvesDoNotStandForTheFace)
{
    kv_init();
    const V3 C = {0.5, -1, 2};
    const double R = 2;
    const double axis[3] = {0, 0, 1};
    const double to_start[3] = {0, 1, 1};  // the seam's start from the centre
    {
        int st = 0;
        KV_FACE* f = kvtest::natural_face(kv_srf_sphere(C.data(), R, &st), 1);
        ASSERT_NE(f, nullptr);
        double I[10], E[10];
        int sg = 0;
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), R, I, E, &sg), -1);
        kvtest::free_face_ring(f);
    }
    {
        // Missing arguments, or no radius.
        KV_SHELL* sh = kv_sphere_shell(C.data(), R);
        ASSERT_NE(sh, nullptr);
        KV_FACE* f = sh->face0;
        double I[10], E[10];
        int sg = 0;
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), R, I, E, &sg), 0);
        EXPECT_EQ(kv_sphere_arc_regions(nullptr, C.data(), R, I, E, &sg), -1);
        EXPECT_EQ(kv_sphere_arc_regions(f, nullptr, R, I, E, &sg), -1);
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), 0, I, E, &sg), -1);
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), R, nullptr, E, &sg), -1);
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), R, I, nullptr, &sg), -1);
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), R, I, E, nullptr), -1);
        KV_OB* o = sh;
        kv_delete(&o);
    }
    for (int how = 0; how < 6; ++how) {
        SCOPED_TRACE(how);
        KV_SHELL* sh = kv_sphere_shell(C.data(), R);
        ASSERT_NE(sh, nullptr);
        KV_FACE* f = sh->face0;
        KV_TEDGE* te = f->ob->te0;
        KV_TEDGE* own = te->edge ? te : te->twin;
        ASSERT_NE(own, nullptr);
        ASSERT_NE(own->edge, nullptr);
        KV_OB* kept = nullptr;
        const double atA = 1e-6 * R * R, zero = 0;
        double tight = atA;
        if (how == 0) {
            KV_SPLINE* bs = reinterpret_cast<KV_CURVE*>(own->edge)->bs0;
            bs->node0->next->Pw[3] *= 1.01;
        } else if (how == 1) {
            ASSERT_EQ(kv_rotate(own->edge, C.data(), axis, 0.05), 0);
        } else if (how == 2) {
            // About 1.7e-4 of the radius at most: far beyond the fit.
            ASSERT_EQ(kv_rotate(own->edge, C.data(), to_start, 0.01), 0);
        } else if (how == 3) {
            kept = own->edge;
            own->edge = nullptr;
        } else if (how == 4) {
            f->ob->te0 = nullptr;
        } else {
            tight = 1e-14 * R * R;
        }
        double I[10], E[10];
        int sg = 0;
        EXPECT_EQ(kv_sphere_arc_regions(f, C.data(), R, I, E, &sg), how < 5 ? -1 : 0);
        if (how == 4) f->ob->te0 = te;
        double A = 0, EA = 0;
        const int rc = kv_sphere_face_integ(f, kv_area_elem, nullptr, 1, &tight, &zero, &A, &EA);
        EXPECT_LE(rc, 1);
        EXPECT_NEAR(A, 2 * kPi * R * R, std::fmax(EA, 1e-7 * R * R));
        // The general answer: its error, not the route's.
        if (how == 5) {
            EXPECT_GT(EA, 0);
        }
        if (kept) own->edge = kept;
        KV_OB* o = sh;
        kv_delete(&o);
    }
}

}  // namespace mass_sphere_test

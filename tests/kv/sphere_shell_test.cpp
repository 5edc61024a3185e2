// The two-piece sphere shell: both faces on the sphere, the seam on the
// four small circles and traced by both faces' trim curves, orientation
// and box after scaling and moving.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "prim_util.h"

namespace sphere_shell_test {

using namespace kvtest;

namespace {

const double kRoot2 = std::sqrt(2.0);

double dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The face's surface at the point its trim curve reaches at t.
void on_trim(KV_FACE* f, double t, double* P)
{
    double uv[2];
    ASSERT_GE(kv_eval1_0(t, f->ob->te0->pedge, uv), 0);
    ASSERT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
}

// Distance of an unscaled point from the seam: the half circles (radius 1)
// x >= 0 on the planes y = +-1 and x <= 0 on z = +-1.  (The distance from
// the plane alone under-states it by sqrt 2 for points on the sphere.)
double off_seam(const double* P)
{
    if (P[0] >= 0) return std::hypot(std::fabs(P[1]) - 1, std::hypot(P[0], P[2]) - 1);
    return std::hypot(std::fabs(P[2]) - 1, std::hypot(P[0], P[1]) - 1);
}

TEST(SphereShell, FacesLieOnTheSphereFacingOut)
{
    const double centres[2][3] = {{0, 0, 0}, {1, -2, 3}};
    const struct {
        double r, radius;  // asked, expected
        int outer;
    } cases[] = {{1, 1, 1},       {kRoot2, kRoot2, 1}, {1e-3, 1e-3, 1}, {1e4, 1e4, 1},
                 {-1, 1, -1},     {0, kRoot2, 1},      {-0.0, kRoot2, 1}};
    for (const auto& c : cases)
        for (const auto& C : centres) {
            SCOPED_TRACE(testing::Message() << "r " << c.r << " centre " << C[0]);
            KV_SHELL* sh = kv_sphere_shell(C, c.r);
            ASSERT_NE(sh, nullptr);
            EXPECT_EQ(sh->outer, c.outer);
            EXPECT_EQ(kv_check(sh), 0);
            const double tol = 1e-12 * std::fmax(1.0, c.radius);
            int nfaces = 0;
            for (KV_FACE* f : faces_of(sh)) {
                ++nfaces;
                EXPECT_EQ(kv_check(f), 0);
                EXPECT_EQ(f->flipnorm, c.outer < 0 ? 1 : 0);
                EXPECT_EQ(f->srf->stype, 4);
                EXPECT_LE(max_off(f->srf, [&](const double* X) { return dist(X, C) - c.radius; }, 61),
                          tol);
                double d[4];
                ASSERT_EQ(kv_domain(f->srf, d), 0);
                for (int i = 0; i <= 8; ++i)
                    for (int j = 0; j <= 8; ++j) {
                        double P[3], N[3];
                        const double u = d[0] + (d[2] - d[0]) * i / 8, v = d[1] + (d[3] - d[1]) * j / 8;
                        ASSERT_GE(kv_eval2_0(u, v, f->srf, P), 0);
                        ASSERT_GE(kv_srf_normal(u, v, f->srf, 1, N), 0);
                        const double out = (N[0] * (P[0] - C[0]) + N[1] * (P[1] - C[1]) +
                                            N[2] * (P[2] - C[2])) /
                                           c.radius;
                        // The oriented normal points away from the centre
                        // unless the shell is inside out.
                        EXPECT_NEAR((f->flipnorm ? -out : out) * c.outer, 1.0, 1e-9);
                    }
            }
            EXPECT_EQ(nfaces, 2);
            // The box bounds the final sphere.
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(sh->box->min[k], C[k] - c.radius + tol);
                EXPECT_GE(sh->box->max[k], C[k] + c.radius - tol);
                EXPECT_GE(sh->box->min[k], C[k] - 1.5 * c.radius);
                EXPECT_LE(sh->box->max[k], C[k] + 1.5 * c.radius);
            }
            drop_ob(sh);
        }
}

TEST(SphereShell, SeamIsSharedAndLiesOnTheFourSmallCircles)
{
    KV_SHELL* sh = kv_sphere_shell(nullptr, kRoot2);
    ASSERT_NE(sh, nullptr);
    // Unscaled and unmoved: the box exactly as set.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sh->box->min[k], -kRoot2);
        EXPECT_EQ(sh->box->max[k], kRoot2);
    }
    auto faces = faces_of(sh);
    ASSERT_EQ(faces.size(), 2u);
    KV_TEDGE* e1 = faces[0]->ob->te0;
    KV_TEDGE* e2 = faces[1]->ob->te0;
    ASSERT_NE(e1->edge, nullptr);
    EXPECT_EQ(e2->edge, nullptr);
    EXPECT_EQ(e1->twin, e2);
    EXPECT_EQ(e2->twin, e1);
    EXPECT_EQ(e1->revedge, 0);
    EXPECT_EQ(e2->revedge, 1);
    EXPECT_EQ(e1->next, e1);  // one edge per loop
    double d1[2], d2[2];
    ASSERT_EQ(kv_domain(e1->edge, d1), 0);
    ASSERT_EQ(kv_domain(e2->pedge, d2), 0);
    EXPECT_EQ(d1[0], 0);
    EXPECT_EQ(d1[1], 8);
    EXPECT_EQ(d2[0], -8);
    EXPECT_EQ(d2[1], 0);
    // The seam on its half circles; each face's trim curve mapped by its
    // surface lies along it.
    double worst_seam = 0, worst_face1 = 0, worst_face2 = 0;
    for (int i = 0; i <= 8000; ++i) {
        const double t = 8.0 * i / 8000;
        double S[3], A[3], B[3];
        ASSERT_GE(kv_eval1_0(t, e1->edge, S), 0);
        on_trim(faces[0], t, A);
        on_trim(faces[1], t - 8, B);
        worst_seam = std::fmax(worst_seam, off_seam(S));
        worst_face1 = std::fmax(worst_face1, off_seam(A));
        worst_face2 = std::fmax(worst_face2, off_seam(B));
    }
    EXPECT_LE(worst_seam, 1e-12);
    // The trim curves follow the seam far within the edges' tolerance (one
    // conic per arc strayed 2.2e-3 from it, beyond the tolerance of 2e-3).
    EXPECT_NEAR(e1->pe_tol, 0.001414213562373095 * kRoot2, 1e-18);
    EXPECT_EQ(e2->pe_tol, e1->pe_tol);
    EXPECT_LE(worst_face1, 2e-8 * kRoot2);
    EXPECT_LE(worst_face2, 2e-8 * kRoot2);
    // Their ends meet the seam's arc ends exactly.
    for (int k = 0; k <= 8; ++k) {
        double S[3], A[3], B[3];
        ASSERT_GE(kv_eval1_0(k, e1->edge, S), 0);
        on_trim(faces[0], k, A);
        on_trim(faces[1], k - 8, B);
        EXPECT_LE(dist(A, S), 1e-12) << k;
        EXPECT_LE(off_seam(B), 1e-12) << k;
    }
    drop_ob(sh);
}

// The closed forms: the enclosed volume 4/3 pi r^3 (the flux of X / 3
// through both faces) and each face's area, half of 4 pi r^2 (the faces
// are congruent), at several radii and centres and inside out.
TEST(SphereShell, VolumeAndAreaAreTheSpheres)
{
    const double kPi = 3.14159265358979323846;
    const struct {
        double r, c[3];
    } cases[] = {{kRoot2, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {1, -2, 3}}, {1e3, {5, 5, 5}},
                 {-1.5, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r);
        KV_SHELL* sh = kv_sphere_shell(c.c, c.r);
        ASSERT_NE(sh, nullptr);
        const double r = std::fabs(c.r);
        double volume = 0;
        for (KV_FACE* f : faces_of(sh)) {
            const double flux = over_region(f, [&](const double* X, const double* Xu, const double* Xv) {
                const double Y[3] = {X[0] - c.c[0], X[1] - c.c[1], X[2] - c.c[2]};
                return kv_v_trip(Y, Xu, Xv);
            });
            volume += (f->flipnorm ? -flux : flux) / 3;
            const double area = over_region(f, [](const double*, const double* Xu, const double* Xv) {
                double N[3];
                kv_v_cross(Xu, Xv, N);
                return std::sqrt(kv_v_dot(N, N, 3));
            });
            EXPECT_NEAR(std::fabs(area), 2 * kPi * r * r, 1e-10 * r * r);
        }
        // Signed: the flux runs inward on a shell turned inside out.
        EXPECT_NEAR(volume, (c.r < 0 ? -4 : 4) * kPi * r * r * r / 3, 1e-10 * r * r * r);
        drop_ob(sh);
    }
}

TEST(SphereShell, NullCentreAndOriginAgree)
{
    const double o[3] = {0, 0, 0};
    KV_SHELL* a = kv_sphere_shell(nullptr, 2);
    KV_SHELL* b = kv_sphere_shell(o, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(kv_compare(a, b), 0);
    drop_ob(a);
    drop_ob(b);
}

}  // namespace

}  // namespace sphere_shell_test

// The two-piece sphere shell: both faces on the sphere, the seam on the
// four small circles and traced by both faces' trim curves, orientation
// and box after scaling and moving.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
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

// Distance of an unscaled sphere point from the seam: the half circles
// x >= 0 on the planes y = +-1 and x <= 0 on z = +-1.
double off_seam(const double* P)
{
    const double plane = P[0] >= 0 ? std::fabs(std::fabs(P[1]) - 1) : std::fabs(std::fabs(P[2]) - 1);
    const double c[3] = {0, 0, 0};
    return std::fmax(plane, std::fabs(dist(P, c) - kRoot2));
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
    for (int i = 0; i <= 800; ++i) {
        const double t = 8.0 * i / 800;
        double S[3], A[3], B[3];
        ASSERT_GE(kv_eval1_0(t, e1->edge, S), 0);
        on_trim(faces[0], t, A);
        on_trim(faces[1], t - 8, B);
        worst_seam = std::fmax(worst_seam, off_seam(S));
        worst_face1 = std::fmax(worst_face1, off_seam(A));
        worst_face2 = std::fmax(worst_face2, off_seam(B));
    }
    EXPECT_LE(worst_seam, 1e-12);
    // The trim curves follow the seam within the edges' tolerance.
    EXPECT_NEAR(e1->pe_tol, 0.001414213562373095 * kRoot2, 1e-18);
    EXPECT_EQ(e2->pe_tol, e1->pe_tol);
    EXPECT_LE(worst_face1, e1->pe_tol);
    EXPECT_LE(worst_face2, e1->pe_tol);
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

// Face fillets: the driver's faces, joins and trimming, and the face-face
// and edge fillet operations.  Answers are checked against closed forms:
// the wedge's circular fillet (arc, area, contact lines, the section's
// area by a Green sum, the trimmed faces' areas), the torus of a cylinder
// on a plane (area, hole, the added volume by Pappus on sampled
// sections), the straight fillets of a box's edges; areas are integrated
// here by Gauss quadrature, never taken from the kernel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv_topo_util.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/fillet/kv_fil_sh.h"
#include "kv/construct/fillet/kv_fillet_faces.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"

namespace fil_sh_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

void drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

std::vector<KV_FACE*> ring_of(KV_FACE* f)
{
    std::vector<KV_FACE*> v;
    for (KV_FACE* g = f; g && v.size() < 100;) {
        v.push_back(g);
        g = g->next;
        if (g == f) break;
    }
    return v;
}

std::vector<KV_FACE*> faces_of(KV_OB* out)
{
    if (!out) return {};
    KV_FACE* f = kv_type(out) == KV_SHELL_ID ? static_cast<KV_SHELL*>(out)->face0
                                             : static_cast<KV_FACE*>(out);
    return ring_of(f);
}

// Sign making srf's normal point along want at (u, v).
double side(KV_SURFACE* s, const double* want)
{
    double d[4], N[3];
    kv_domain(s, d);
    kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), s, 0, N);
    return kv_v_dot(N, want, 3) > 0 ? 1.0 : -1.0;
}

// Area of a surface over its whole domain: 5-point Gauss-Legendre on an
// n x n grid of cells.
double srf_area(KV_SURFACE* s, int n = 16)
{
    static const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831,
                                0.9061798459386640};
    static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                0.4786286704993665, 0.2369268850561891};
    double d[4], a = 0;
    kv_domain(s, d);
    const double hu = (d[2] - d[0]) / n, hv = (d[3] - d[1]) / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int p = 0; p < 5; ++p)
                for (int q = 0; q < 5; ++q) {
                    double P[3], Su[3], Sv[3], N[3];
                    kv_eval2_1(d[0] + hu * (i + 0.5 + 0.5 * x[p]), d[1] + hv * (j + 0.5 + 0.5 * x[q]),
                               s, P, Su, Sv);
                    kv_v_cross(Su, Sv, N);
                    a += w[p] * w[q] * kv_v_len(N, 3) * 0.25 * hu * hv;
                }
    return a;
}

// The largest f over n x n samples of the surface.
double max_over(KV_SURFACE* s, const std::function<double(const double*)>& f, int n = 21)
{
    double d[4], worst = 0;
    kv_domain(s, d);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double X[3];
            kv_eval2_0(d[0] + (d[2] - d[0]) * i / (n - 1), d[1] + (d[3] - d[1]) * j / (n - 1), s, X);
            worst = std::max(worst, f(X));
        }
    return worst;
}

using Poly = std::vector<std::array<double, 2>>;

// Signed area and first moment in x of a closed polygon (Green sums).
double green_area(const Poly& p, double* mx = nullptr)
{
    double a = 0, m = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& q = p[i];
        const auto& r = p[(i + 1) % p.size()];
        const double c = q[0] * r[1] - r[0] * q[1];
        a += 0.5 * c;
        m += (q[0] + r[0]) * c / 6;
    }
    if (mx) *mx = m;
    return a;
}

// The face's loops sampled through its surface into the plane of the
// orthonormal axes e1, e2: the face's area there (outer minus holes).
double face_area_in(KV_FACE* f, const double* e1, const double* e2, int n = 200)
{
    double a = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f)) {
        Poly p;
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            double d[2];
            kv_domain(te->pedge, d);
            for (int i = 0; i < n; ++i) {
                double uv[2], X[3];
                kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, te->pedge, uv);
                kv_eval2_0(uv[0], uv[1], f->srf, X);
                p.push_back({kv_v_dot(X, e1, 3), kv_v_dot(X, e2, 3)});
            }
        }
        a += std::fabs(green_area(p)) * (b->btype == 0 ? 1 : -1);
    }
    return a;
}

// The largest f over samples of every loop of the face, mapped to 3-D.
double max_on_loops(KV_FACE* f, const std::function<double(const double*)>& fn, int btype = -1)
{
    double worst = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f)) {
        if (btype >= 0 && (b->btype != 0) != (btype != 0)) continue;
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            double d[2];
            kv_domain(te->pedge, d);
            for (int i = 0; i <= 40; ++i) {
                double uv[2], X[3];
                kv_eval1_0(d[0] + (d[1] - d[0]) * i / 40, te->pedge, uv);
                kv_eval2_0(uv[0], uv[1], f->srf, X);
                worst = std::max(worst, fn(X));
            }
        }
    }
    return worst;
}

// The wedge of interior angle a along the y axis, y in [0, L]: face A the
// rectangle x in [0, W] of z = 0, face B the rectangle from the y axis
// along (cos a, 0, sin a); rA, rB signed so that both offsets go into the
// wedge.
struct Wedge {
    KV_FACE* A;
    KV_FACE* B;
    double rA, rB;
    double eB[3];  // unit direction of B away from the edge
};

Wedge wedge(double a, double r, double W = 20, double L = 10)
{
    Wedge w;
    const double O[3] = {0, 0, 0}, X[3] = {W, 0, 0}, Y[3] = {0, L, 0};
    kv_v_set3(std::cos(a), 0, std::sin(a), w.eB);
    const double Bd[3] = {W * w.eB[0], 0, W * w.eB[2]};
    KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
    KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Bd);
    const double up[3] = {0, 0, 1}, in[3] = {std::sin(a), 0, -std::cos(a)};
    w.rA = r * side(A, up);
    w.rB = r * side(B, in);
    w.A = kv_face_from_srf(A);
    w.B = kv_face_from_srf(B);
    return w;
}

// Checks the wedge fillet surface against the closed forms.
void check_wedge_fillet(KV_SURFACE* s, double a, double r, double L, double tol)
{
    const double c = r / std::tan(a / 2), h = r / std::sin(a / 2);
    const double C[3] = {h * std::cos(a / 2), 0, h * std::sin(a / 2)};
    // Every point at r from the spine line (the offsets' meeting line).
    EXPECT_LT(max_over(s, [&](const double* X) {
                  return std::fabs(std::hypot(X[0] - C[0], X[2] - C[2]) - r);
              }),
              tol);
    double d[4], P0[3], P1[3];
    kv_domain(s, d);
    const double um = 0.5 * (d[0] + d[2]);
    kv_eval2_0(um, d[1], s, P0);
    kv_eval2_0(um, d[3], s, P1);
    // Contact lines at c from the edge on each face.
    EXPECT_NEAR(P0[0], c, tol);
    EXPECT_NEAR(P0[2], 0, tol);
    EXPECT_NEAR(std::hypot(P1[0], P1[2]), c, tol);
    // The arc spans pi - a.
    const double p[2] = {P0[0] - C[0], P0[2] - C[2]}, q[2] = {P1[0] - C[0], P1[2] - C[2]};
    EXPECT_NEAR(std::acos((p[0] * q[0] + p[1] * q[1]) / (r * r)), kPi - a, 1e-6);
    EXPECT_NEAR(srf_area(s), r * (kPi - a) * L, 1e-6 * L * r);
    // The section between the edge, both contacts and the arc.
    Poly sec = {{0, 0}};
    for (int i = 0; i <= 200; ++i) {
        double X[3];
        kv_eval2_0(um, d[1] + (d[3] - d[1]) * i / 200, s, X);
        sec.push_back({X[0], X[2]});
    }
    EXPECT_NEAR(std::fabs(green_area(sec)), r * r * (1 / std::tan(a / 2) - (kPi - a) / 2),
                1e-4 * r * r);
    // The shoulder's weight.
    EXPECT_NEAR(s->node0->vnext->Pw[3], std::sin(a / 2), 1e-9);
}

// Both routes: the driver in mode 2 and kv_fillet_faces with trim.
enum class Route { kDriver, kFaces };

}  // namespace

// Planes at 60, 90 and 120 degrees, balls of 0.1, 1 and 3: one fillet face
// of the closed forms, and both faces trimmed back by the strip up to the
// contact lines.
TEST(FilSh, WedgeTableBothRoutes)
{
    const double W = 20, L = 10, ftol = 1e-4;
    for (Route route : {Route::kDriver, Route::kFaces})
        for (double deg : {60.0, 90.0, 120.0})
            for (double r : {0.1, 1.0, 3.0}) {
                SCOPED_TRACE(testing::Message() << static_cast<int>(route) << " " << deg << " " << r);
                const double a = deg * kPi / 180, c = r / std::tan(a / 2);
                Wedge w = wedge(a, r, W, L);
                KV_FACE* A = w.A;
                KV_FACE* B = w.B;
                std::vector<KV_FACE*> fil;
                KV_OB* keep = nullptr;
                if (route == Route::kDriver) {
                    int st = -1, err = -1;
                    KV_SHELL* sh = kv_fil_sh(&A, &B, w.rA, w.rB, ftol, 0.01, 1, 2, &st, &err);
                    ASSERT_TRUE(sh);
                    EXPECT_EQ(st, 0);
                    EXPECT_EQ(err, 0);
                    keep = sh;
                    fil = ring_of(sh->face0);
                } else {
                    KV_OB* out = nullptr;
                    ASSERT_EQ(kv_fillet_faces(&A, w.rA, &B, w.rB, 1, 0, ftol, 0.5, &out), 0);
                    ASSERT_TRUE(out);
                    EXPECT_EQ(kv_type(out), KV_FACE_ID);
                    keep = out;
                    fil = ring_of(static_cast<KV_FACE*>(out));
                    EXPECT_EQ(fil[0]->owner, nullptr);
                }
                ASSERT_EQ(fil.size(), 1u);
                check_wedge_fillet(fil[0]->srf, a, r, L, 10 * ftol);
                ASSERT_TRUE(A && B);
                EXPECT_EQ(A->owner, nullptr);
                EXPECT_EQ(B->owner, nullptr);
                const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
                EXPECT_NEAR(face_area_in(A, ex, ey), (W - c) * L, 1e-3 * L);
                EXPECT_NEAR(face_area_in(B, w.eB, ey), (W - c) * L, 1e-3 * L);
                // Every point of the trimmed faces lies beyond the contact.
                EXPECT_LT(max_on_loops(A, [&](const double* X) { return c - X[0]; }), 10 * ftol);
                EXPECT_LT(max_on_loops(B, [&](const double* X) { return c - kv_v_dot(X, w.eB, 3); }),
                          10 * ftol);
                for (KV_FACE* f : {A, B}) {
                    EXPECT_EQ(ring_of(f).size(), 1u);
                    EXPECT_TRUE(kvtest::face_checks(f));
                }
                drop(keep);
                drop(A);
                drop(B);
            }
}

// Mode 1 leaves both faces as they were and marks the contact edges of
// each fillet face with the tolerance.
TEST(FilSh, ModeOneLeavesFacesAndMarksContactEdges)
{
    Wedge w = wedge(kPi / 2, 1);
    KV_FACE* A = w.A;
    KV_FACE* B = w.B;
    KV_BOUNDARY* obA = A->ob;
    int st = -1, err = -1;
    KV_SHELL* sh = kv_fil_sh(&A, &B, w.rA, w.rB, 1e-4, 0.01, 1, 1, &st, &err);
    ASSERT_TRUE(sh);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(A, w.A);
    EXPECT_EQ(B, w.B);
    EXPECT_EQ(A->ob, obA);
    EXPECT_EQ(kvtest::bnds_of(A).size(), 1u);
    EXPECT_EQ(kvtest::edges_of(A->ob).size(), 4u);
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    EXPECT_NEAR(face_area_in(A, ex, ey), 200, 1e-9);
    std::vector<KV_TEDGE*> e = kvtest::edges_of(sh->face0->ob);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0]->e_tol, 1e-4);
    EXPECT_EQ(e[0]->pe_tol, 1e-4);
    EXPECT_EQ(e[2]->e_tol, 1e-4);
    EXPECT_EQ(e[2]->pe_tol, 1e-4);
    EXPECT_EQ(e[1]->e_tol, 0);
    EXPECT_EQ(e[3]->pe_tol, 0);
    // Mode 2 leaves them at 0.
    KV_FACE* A2 = A;
    KV_FACE* B2 = B;
    KV_SHELL* sh2 = kv_fil_sh(&A2, &B2, w.rA, w.rB, 1e-4, 0.01, 1, 2, &st, &err);
    ASSERT_TRUE(sh2);
    EXPECT_EQ(kvtest::edges_of(sh2->face0->ob)[0]->e_tol, 0);
    drop(sh);
    drop(sh2);
    drop(A2);
    drop(B2);
}

namespace {

// Cylinder of radius R about the z axis, z in [0, 5], on the square
// [-6, 6]^2 of z = 0; rC, rP signed to offset outwards and up.
struct CylPlane {
    KV_FACE* C;
    KV_FACE* P;
    double rC, rP;
};

CylPlane cyl_plane(double R, double r)
{
    const double P0[3] = {0, 0, 0}, Q[3] = {0, 0, 5};
    int st = 0;
    KV_SURFACE* C = kv_srf_cylinder(P0, Q, R, &st);
    const double O[3] = {-6, -6, 0}, X[3] = {6, -6, 0}, Y[3] = {-6, 6, 0};
    KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
    double d[4], Pt[3], out[3];
    kv_domain(C, d);
    kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), C, Pt);
    kv_v_set3(Pt[0], Pt[1], 0, out);
    const double up[3] = {0, 0, 1};
    CylPlane c;
    c.rC = r * side(C, out);
    c.rP = r * side(A, up);
    c.C = kv_face_from_srf(C);
    c.P = kv_face_from_srf(A);
    return c;
}

// The fillet of a cylinder on a plane: the torus, its area, the added
// volume by Pappus over a sampled section.
void check_torus(const std::vector<KV_FACE*>& fil, double R, double r, double tol)
{
    double area = 0;
    for (KV_FACE* f : fil) {
        EXPECT_LT(max_over(f->srf, [&](const double* X) {
                      return std::fabs(std::hypot(std::hypot(X[0], X[1]) - (R + r), X[2] - r) - r);
                  }),
                  tol);
        area += srf_area(f->srf, 32);
    }
    EXPECT_NEAR(area, 2 * kPi * r * ((R + r) * kPi / 2 - r), 1e-3 * area);
    KV_SURFACE* s = fil[0]->srf;
    double d[4];
    kv_domain(s, d);
    for (double f : {0.25, 0.6}) {
        Poly sec = {{R, 0}};
        for (int i = 0; i <= 200; ++i) {
            double X[3];
            kv_eval2_0(d[0] + f * (d[2] - d[0]), d[1] + (d[3] - d[1]) * i / 200, s, X);
            sec.push_back({std::hypot(X[0], X[1]), X[2]});
        }
        double mx = 0;
        const double A = green_area(sec, &mx);
        EXPECT_NEAR(2 * kPi * std::fabs(mx),
                    2 * kPi * r * r * ((1 - kPi / 4) * R + r * (5.0 / 6 - kPi / 4)), 1e-3 * r * r * R);
        (void)A;
    }
}

}  // namespace

// A cylinder of radius 3 on a plane, ball 0.5: the torus fillet; the plane
// keeps a hole of radius R + r, the cylinder its part above z = r.
TEST(FilSh, CylinderOnPlaneBothRoutes)
{
    const double R = 3, r = 0.5, ftol = 1e-4;
    for (Route route : {Route::kDriver, Route::kFaces}) {
        SCOPED_TRACE(static_cast<int>(route));
        CylPlane cp = cyl_plane(R, r);
        KV_FACE* C = cp.C;
        KV_FACE* P = cp.P;
        KV_OB* keep = nullptr;
        std::vector<KV_FACE*> fil;
        if (route == Route::kDriver) {
            int st = -1, err = -1;
            KV_SHELL* sh = kv_fil_sh(&C, &P, cp.rC, cp.rP, ftol, 0.01, 1, 2, &st, &err);
            ASSERT_TRUE(sh);
            EXPECT_EQ(st, 0);
            keep = sh;
            fil = ring_of(sh->face0);
        } else {
            KV_OB* out = nullptr;
            ASSERT_EQ(kv_fillet_faces(&C, cp.rC, &P, cp.rP, 1, 0, ftol, 0.5, &out), 0);
            keep = out;
            fil = faces_of(out);
        }
        ASSERT_FALSE(fil.empty());
        check_torus(fil, R, r, 10 * ftol);
        ASSERT_TRUE(C && P);
        // The plane: its square less the disc of radius R + r.
        ASSERT_EQ(kvtest::bnds_of(P).size(), 2u);
        EXPECT_LT(max_on_loops(P, [&](const double* X) {
                      return std::fabs(std::hypot(X[0], X[1]) - (R + r));
                  }, 1),
                  10 * ftol);
        const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
        EXPECT_NEAR(face_area_in(P, ex, ey), 144 - kPi * (R + r) * (R + r), 1e-2);
        // The cylinder from z = r up.
        EXPECT_LT(max_on_loops(C, [&](const double* X) { return r - X[2]; }), 10 * ftol);
        EXPECT_GT(max_on_loops(C, [&](const double* X) { return X[2]; }), 5 - 1e-9);
        drop(keep);
        drop(C);
        drop(P);
    }
}

// A face used with its normal reversed is offset by minus its radius: the
// same fillet as with the surface facing the other way.
TEST(FilSh, FlippedFaceOffsetsAgainstItsSurface)
{
    const double a = kPi / 2, r = 1;
    Wedge w = wedge(a, r);
    // B's surface turned to face out of the wedge, the face flipped back.
    const double O[3] = {0, 0, 0}, Y[3] = {0, 10, 0}, Bd[3] = {0, 0, 20};
    KV_SURFACE* S = kv_srf_plane_3pt(O, Bd, Y);
    const double in[3] = {1, 0, 0};
    ASSERT_LT(side(S, in), 0);
    drop(w.B);
    KV_FACE* B = kv_face_from_srf(S);
    B->flipnorm = 1;
    KV_FACE* A = w.A;
    int st = -1, err = -1;
    KV_SHELL* sh = kv_fil_sh(&A, &B, w.rA, r, 1e-4, 0.01, 1, 2, &st, &err);
    ASSERT_TRUE(sh);
    EXPECT_EQ(st, 0);
    check_wedge_fillet(sh->face0->srf, a, r, 10, 1e-3);
    const double ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    EXPECT_NEAR(face_area_in(B, ez, ey), 190, 1e-2);
    drop(sh);
    drop(A);
    drop(B);
}

}  // namespace fil_sh_test

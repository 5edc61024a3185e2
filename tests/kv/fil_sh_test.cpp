// Face fillets: the driver's faces, joins and trimming, and the face-face
// and edge fillet operations.  Answers are checked against closed forms:
// the wedge's circular fillet (arc, area, contact lines, the section's
// area by a Green sum, the trimmed faces' areas), the torus of a cylinder
// on a plane (area, hole, the added volume by Pappus on sampled
// sections), the straight fillets of a box's edges; areas are integrated
// here by Gauss quadrature, never taken from the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "face_shell_fixtures.h"
#include "fillet_fixtures.h"
#include "kv_topo_util.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/fillet/kv_fil_sh.h"
#include "kv/construct/fillet/kv_fillet_faces.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_bnd_util.h"
#include "kv/topology/kv_pt_class.h"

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

// general: the cylinder's analytic kind cleared (its fillet traced and
// fitted rather than made in closed form).
CylPlane cyl_plane(double R, double r, bool general = false)
{
    const double P0[3] = {0, 0, 0}, Q[3] = {0, 0, 5};
    int st = 0;
    KV_SURFACE* C = kv_srf_cylinder(P0, Q, R, &st);
    if (general) C->stype = 0;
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
// keeps a hole of radius R + r, the cylinder its part above z = r.  The
// cylinder in closed form and as a general surface, both routes.
TEST(FilSh, CylinderOnPlaneBothRoutes)
{
    const double R = 3, r = 0.5, ftol = 1e-4;
    for (int k = 0; k < 4; ++k) {
        const Route route = k % 2 ? Route::kFaces : Route::kDriver;
        const bool general = k >= 2;
        SCOPED_TRACE(static_cast<int>(route));
        SCOPED_TRACE(general);
        CylPlane cp = cyl_plane(R, r, general);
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

// A ball of radius R centred at height r over the plane, its poles (the
// ends of its axis along x) on its great circle z = r, which is where the
// ball of radius r touches it: the contact on the sphere runs along its
// seam meridians into both poles.  The fillet is still the quarter torus
// of the cylinder on a plane (ring R + r at height r, minor r, area
// 2pi r((R + r)pi/2 - r)); the plane loses the disc of radius R + r, the
// sphere keeps its half above z = r.
TEST(FilSh, SphereWithPolesOnTheContact)
{
    const double R = 3, r = 0.5, ftol = 1e-4;
    const double C[3] = {0, 0, r};
    int st = 0;
    KV_SURFACE* S = kv_srf_sphere(C, R, &st);
    ASSERT_TRUE(S);
    double dom[4], Pt[3], out[3];
    kv_domain(S, dom);
    kv_eval2_0(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), S, Pt);
    kv_v_set3(Pt[0] - C[0], Pt[1] - C[1], Pt[2] - C[2], out);
    // Two sides of the domain collapse, onto (-R, 0, r) and (R, 0, r):
    // the poles lie on the contact.
    int poles = 0;
    for (int k = 0; k < 4; ++k) {
        double Q[5][3];
        for (int i = 0; i < 5; ++i) {
            const double t = i / 4.0;
            const double u = k < 2 ? dom[k == 0 ? 0 : 2] : dom[0] + t * (dom[2] - dom[0]);
            const double v = k < 2 ? dom[1] + t * (dom[3] - dom[1]) : dom[k == 2 ? 1 : 3];
            kv_eval2_0(u, v, S, Q[i]);
        }
        double spread = 0;
        for (int i = 1; i < 5; ++i) spread = std::max(spread, kv_v_dist(Q[i], Q[0], 3));
        if (spread > 1e-9) continue;
        ++poles;
        EXPECT_NEAR(std::fabs(Q[0][0]), R, 1e-9);
        EXPECT_NEAR(Q[0][1], 0, 1e-9);
        EXPECT_NEAR(Q[0][2], r, 1e-9);
    }
    ASSERT_EQ(poles, 2);
    const double O[3] = {-6, -6, 0}, X[3] = {6, -6, 0}, Y[3] = {-6, 6, 0}, up[3] = {0, 0, 1};
    KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
    const double rS = r * side(S, out), rP = r * side(A, up);
    KV_FACE* F = kv_face_from_srf(S);
    KV_FACE* P = kv_face_from_srf(A);
    int err = -1;
    st = -1;
    KV_SHELL* sh = kv_fil_sh(&F, &P, rS, rP, ftol, 0.01, 1, 2, &st, &err);
    ASSERT_TRUE(sh);
    EXPECT_EQ(st, 0);
    double area = 0;
    for (KV_FACE* f : ring_of(sh->face0)) {
        EXPECT_LT(max_over(f->srf, [&](const double* Q) {
                      return std::fabs(std::hypot(std::hypot(Q[0], Q[1]) - (R + r), Q[2] - r) - r);
                  }),
                  10 * ftol);
        area += srf_area(f->srf, 32);
    }
    EXPECT_NEAR(area, 2 * kPi * r * ((R + r) * kPi / 2 - r), 1e-3 * area);
    ASSERT_TRUE(F && P);
    ASSERT_EQ(kvtest::bnds_of(P).size(), 2u);
    EXPECT_LT(max_on_loops(P, [&](const double* Q) {
                  return std::fabs(std::hypot(Q[0], Q[1]) - (R + r));
              }, 1),
              10 * ftol);
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    EXPECT_NEAR(face_area_in(P, ex, ey), 144 - kPi * (R + r) * (R + r), 1e-2);
    // The sphere's kept parts (the split leaves them in one ring) sampled
    // over the domain: together the half above z = r, area 2pi R^2.
    {
        const int n = 240;
        const double du = (dom[2] - dom[0]) / n, dv = (dom[3] - dom[1]) / n;
        double kept = 0;
        for (KV_FACE* g : ring_of(F))
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const double u = dom[0] + (i + 0.5) * du, v = dom[1] + (j + 0.5) * dv;
                    int flag = 0;
                    if (kv_pt_in_face(u, v, g->ob, &flag) != 1) continue;
                    double Q[3], Su[3], Sv[3], N[3];
                    kv_eval2_1(u, v, g->srf, Q, Su, Sv);
                    kv_v_cross(Su, Sv, N);
                    kept += kv_v_len(N, 3) * du * dv;
                    // Within a cell of the contact (half a cell is 0.04).
                    EXPECT_GT(Q[2], r - 0.05) << "kept below the contact";
                }
        EXPECT_NEAR(kept, 2 * kPi * R * R, 1e-3 * 2 * kPi * R * R);
    }
    // Every loop of the kept parts on the sphere, none below z = r.
    for (KV_FACE* g : ring_of(F)) {
        EXPECT_LT(max_on_loops(g, [&](const double* Q) { return r - Q[2]; }), 10 * ftol);
        EXPECT_LT(max_on_loops(g, [&](const double* Q) { return std::fabs(kv_v_dist(Q, C, 3) - R); }),
                  10 * ftol);
    }
    drop(sh);
    for (KV_FACE* g : ring_of(F)) {
        g->next = g->prev = g;
        drop(g);
    }
    drop(P);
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

namespace {

// A face on the plane z = 0 over [-10, 10]^2 with its natural loop and,
// when given, a square hole of half-width h about (hx, 0).
KV_FACE* plane_face(double h = 0, double hx = 0)
{
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(-10, 10, -10, 10), 1);
    if (h > 0) kvtest::polygon_bnd({hx - h, -h, hx - h, h, hx + h, h, hx + h, -h}, 1, f);
    kv_update_box(f);
    return f;
}

// The circle of radius R about the origin of z = 0, in 3-D and in the
// plane's parameters, running clockwise (seen from +z) when cw.
void circle(double R, bool cw, KV_CURVE** c3, KV_CURVE** c2)
{
    const double s = cw ? -1 : 1;
    const double P1[3] = {R, 0, 0}, P2[3] = {0, s * R, 0}, P3[3] = {-R, 0, 0};
    int st = 0;
    *c3 = kv_crv_circle_3pt(P1, P2, P3, 3, &st);
    *c2 = kv_crv_circle_3pt(P1, P2, P3, 2, &st);
}

}  // namespace

// A closed contact is accepted only running clockwise (it cuts a hole
// around the fillet) and holding none of the face's holes.
TEST(FilSh, ClosedContactOk)
{
    struct Row {
        bool cw;
        double hole, hx;
        int want;
    } rows[] = {
        {true, 0, 0, 1},     // clockwise, no holes
        {false, 0, 0, 0},    // counter-clockwise
        {true, 0.5, 0, 0},   // a hole inside the loop
        {true, 0.5, 6, 1},   // a hole outside it
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cw << " " << r.hole << " " << r.hx);
        KV_FACE* f = plane_face(r.hole, r.hx);
        KV_CURVE* c3 = nullptr;
        KV_CURVE* c2 = nullptr;
        circle(3, r.cw, &c3, &c2);
        ASSERT_TRUE(c3 && c2);
        int err = -1;
        EXPECT_EQ(kv_fil_closed_contact_ok(f, c3, c2, &err), r.want);
        EXPECT_EQ(err, 0);
        // An open curve is never accepted.
        c3->form = 0;
        EXPECT_EQ(kv_fil_closed_contact_ok(f, c3, c2, &err), 0);
        drop(c3);
        drop(c2);
        drop(f);
    }
}

// Curves running together: sense, the ends, interior points.
TEST(FilSh, CurvesCoincideInSense)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {4, 0, 0}, off[3] = {0, 1e-3, 0}, far[3] = {5, 0, 0};
    const double m[3] = {2, 0, 0};
    KV_SPLINE* a = kv_bs_line_t(0, 1, a0, a1, 3);
    KV_SPLINE* same = kv_bs_line_t(3, 7, a0, a1, 3);
    KV_SPLINE* back = kv_bs_line_t(0, 1, a1, a0, 3);
    KV_SPLINE* longer = kv_bs_line_t(0, 1, a0, far, 3);
    KV_SPLINE* shifted = kv_bs_line_t(0, 1, off, a1, 3);
    KV_SPLINE* flat = kv_bs_line_t(0, 1, a0, a1, 2);
    // Meets a at its ends and mid point, leaves it between.
    int st = 0;
    const double q1[3] = {1, 0.5, 0}, q3[3] = {3, -0.5, 0};
    KV_SPLINE* h1 = kv_bs_arc_3pt(a0, q1, m, 3, &st);
    KV_SPLINE* h2 = kv_bs_arc_3pt(m, q3, a1, 3, &st);
    ASSERT_TRUE(h1 && h2);
    struct Row {
        KV_SPLINE* b;
        double tol;
        int want;
    } rows[] = {{same, 1e-9, 1}, {back, 1e-9, -1}, {longer, 1e-6, 0},
                {shifted, 1e-4, 0}, {shifted, 1e-2, 1}, {flat, 1, 0}};
    for (const Row& r : rows) EXPECT_EQ(kv_crvs_coincide_dir(a, r.b, 10, r.tol), r.want);
    // The half arcs' ends and middle lie on a; only interior points tell.
    KV_CURVE* wave = kv_crv_from_bs(h1);
    wave->form = -1;
    kv_crv_add_bs(wave, h2);
    EXPECT_EQ(kv_crvs_coincide_dir(a, wave, 0, 1e-6), 0);
    for (KV_SPLINE* b : {a, same, back, longer, shifted, flat}) drop(b);
    drop(wave);
}

namespace {

// The one-span cubic on [0, 1] with these control points.
KV_SPLINE* one_span_cubic(const double* P0, const double* P1, const double* P2, const double* P3)
{
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 1, 0);
    const double t1 = 1;
    kv_set_node_first(bs, 0, P0, 1);
    kv_set_node_next(bs, &t1, P1, 1);
    kv_set_node_next(bs, nullptr, P2, 1);
    kv_set_node_next(bs, nullptr, P3, 1);
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    return bs;
}

}  // namespace

// Curves that are not lines: a long arc past half a turn and an S-shaped
// cubic, each against a copy traced at uneven speed over another domain
// (the same way), the copy reversed (the other way), and a near miss.  End
// tangents and interior points are what tell them apart.
TEST(FilSh, CurvesCoincideBeyondLines)
{
    const double C[3] = {1, 2, 0}, N[3] = {0, 0, 1}, S[3] = {2, 2, 0};
    KV_SPLINE* arc = kv_bs_arc(C, N, 2, S, 0, 1.5 * kPi, 3);
    KV_SPLINE* longer = kv_bs_arc(C, N, 2, S, 0, 1.5 * kPi + 0.1, 3);
    const double Q0[3] = {0, 0, 0}, Q1[3] = {3, 2, 0}, Q2[3] = {1, -2, 0}, Q3[3] = {4, 0, 0};
    KV_SPLINE* s_curve = one_span_cubic(Q0, Q1, Q2, Q3);
    ASSERT_TRUE(arc && longer && s_curve);
    for (KV_SPLINE* a : {arc, s_curve}) {
        SCOPED_TRACE(a == arc ? "arc" : "S curve");
        KV_SPLINE* uneven = (KV_SPLINE*)kv_copy((KV_OB*)a);
        ASSERT_EQ(kv_bs_mobius(uneven, 3.0), 1);
        ASSERT_EQ(kv_bs_reparam(uneven, 5, 9), 0);
        KV_SPLINE* back = (KV_SPLINE*)kv_copy((KV_OB*)uneven);
        kv_bs_reverse(back);
        EXPECT_EQ(kv_crvs_coincide_dir((KV_OB*)a, (KV_OB*)uneven, 10, 1e-6), 1);
        EXPECT_EQ(kv_crvs_coincide_dir((KV_OB*)uneven, (KV_OB*)a, 10, 1e-6), 1);
        EXPECT_EQ(kv_crvs_coincide_dir((KV_OB*)a, (KV_OB*)back, 10, 1e-6), -1);
        EXPECT_EQ(kv_crvs_coincide_dir((KV_OB*)back, (KV_OB*)a, 10, 1e-6), -1);
        drop(uneven);
        drop(back);
    }
    EXPECT_EQ(kv_crvs_coincide_dir((KV_OB*)arc, (KV_OB*)longer, 10, 1e-6), 0);
    for (KV_SPLINE* b : {arc, longer, s_curve}) drop(b);
}

// A face's edge is found along a segment only in the edge's own sense.
TEST(FilSh, EdgeOnSegmentOnlyInItsSense)
{
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(0, 4, 0, 4), 1);
    KV_TEDGE* te = f->ob->te0;
    ASSERT_EQ(te->revedge, 0);
    KV_OB* E = kv_te_edge(te);
    ASSERT_NE(E, nullptr);
    KV_OB* along = kv_copy(E);
    KV_SPLINE* seg = kv_type(along) == KV_CURVE_ID ? ((KV_CURVE*)along)->bs0 : (KV_SPLINE*)along;
    EXPECT_EQ(kv_fil_face_edge_on_seg(f, seg, 1e-6), te);
    kv_bs_reverse(seg);
    EXPECT_EQ(kv_fil_face_edge_on_seg(f, seg, 1e-6), nullptr);
    drop(along);
    drop(f);
}

// The same segment traced at uneven speed (a cubic whose control points
// crowd its start), a loop whose ends both sit on a's start, a domain away
// from zero, and an end off by exactly the tolerance (which still meets):
// points of a are found on b far from where a's parameter maps.
TEST(FilSh, CurvesCoincideAtUnevenSpeed)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {4, 0, 0}, up[3] = {0, 0.5, 0};
    KV_SPLINE* a = kv_bs_line_t(0, 1, a0, a1, 3);
    KV_SPLINE* late = kv_bs_line_t(10, 14, a0, a1, 3);
    auto cubic = [](std::array<double, 4> x, double y2) {
        const double P0[3] = {x[0], 0, 0}, P1[3] = {x[1], 0, 0}, P2[3] = {x[2], y2, 0},
                     P3[3] = {x[3], 0, 0};
        return one_span_cubic(P0, P1, P2, P3);
    };
    struct Row {
        const char* name;
        KV_SPLINE* a;
        KV_SPLINE* b;
        double tol;
        int want;
    } rows[] = {
        {"crowded start", a, cubic({0, 0.2, 0.4, 4}, 0), 1e-6, 1},
        {"crowded start, backwards", a, cubic({4, 0.4, 0.2, 0}, 0), 1e-6, -1},
        {"crowded end", a, cubic({0, 3.6, 3.8, 4}, 0), 1e-6, 1},
        {"bulging between the ends", a, cubic({0, 0.2, 0.4, 4}, 0.01), 1e-6, 0},
        {"out to x = 4 and back", a, cubic({0, 5.3, 5.3, 0}, 0), 1e-6, 0},
        {"a over [10, 14]", late, cubic({0, 0.2, 0.4, 4}, 0), 1e-6, 1},
        // Every point of a within 0.5 of the slanted line, its start exactly.
        {"start off by the tolerance", a, kv_bs_line_t(0, 1, up, a1, 3), 0.5, 1},
        {"start off by more", a, kv_bs_line_t(0, 1, up, a1, 3), 0.499, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.b, nullptr);
        EXPECT_EQ(kv_crvs_coincide_dir(r.a, r.b, 10, r.tol), r.want);
        drop(r.b);
    }
    drop(a);
    drop(late);
}

// Neighbours are edges twinned with another face's; a seam twinned inside
// the face is none.
TEST(FilSh, FaceHasNeighbour)
{
    KV_SHELL* cube = kvtest::cube_shell();
    KV_SHELL* sphere = kvtest::sphere_shell();
    KV_FACE* free_face = plane_face();
    EXPECT_EQ(kv_face_has_neighbour(cube->face0), 1);
    EXPECT_EQ(kv_face_has_neighbour(sphere->face0), 0);
    EXPECT_EQ(kv_face_has_neighbour(free_face), 0);
    EXPECT_EQ(kv_face_has_neighbour(nullptr), 0);
    drop(cube);
    drop(sphere);
    drop(free_face);
}

// The plane, one face of a shell with a neighbour beside it, is trimmed by
// the cylinder's closed clockwise contact: a hole of radius R + r; the
// neighbour stays, still twinned with it.
TEST(FilSh, ShellFaceTrimmedByClosedContactKeepsNeighbours)
{
    const double R = 3, r = 0.5;
    CylPlane cp = cyl_plane(R, r);
    // The neighbour: the square x in [6, 12] beside the plane face.
    const double O[3] = {6, -6, 0}, X[3] = {12, -6, 0}, Y[3] = {6, 6, 0};
    KV_FACE* Q = kv_face_from_srf(kv_srf_plane_3pt(O, X, Y));
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
    int st = 0;
    kv_shell_add_face(sh, cp.P, 1e-6, &st);
    ASSERT_GT(kv_shell_add_face(sh, Q, 1e-6, &st), 0);
    ASSERT_EQ(kv_face_has_neighbour(cp.P), 1);
    KV_FACE* C = cp.C;
    KV_FACE* P = cp.P;
    int err = -1;
    KV_SHELL* fil = kv_fil_sh(&C, &P, cp.rC, cp.rP, 1e-4, 0.01, 1, 2, &st, &err);
    ASSERT_TRUE(fil);
    EXPECT_EQ(st, 0);
    ASSERT_TRUE(P && C);
    EXPECT_EQ(P->owner, nullptr);
    ASSERT_EQ(kvtest::bnds_of(P).size(), 2u);
    EXPECT_LT(max_on_loops(P, [&](const double* X) {
                  return std::fabs(std::hypot(X[0], X[1]) - (R + r));
              }, 1),
              1e-3);
    // Q untouched: still in the shell, in P's ring, twinned with P.
    EXPECT_EQ(Q->owner, sh);
    std::vector<KV_FACE*> ring = ring_of(P);
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_NE(std::find(ring.begin(), ring.end(), Q), ring.end());
    EXPECT_EQ(kv_face_has_neighbour(Q), 1);
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    EXPECT_NEAR(face_area_in(Q, ex, ey), 72, 1e-9);
    // P leaves the shell the way a caller takes it out of such a ring.
    kv_shell_remove_face(sh, P);
    drop(fil);
    drop(sh);
    drop(P);
    drop(C);
}

namespace {

// The 3-D end points of an edge's own curve.
void ends(KV_TEDGE* te, double* a, double* b)
{
    double d[2];
    kv_domain(te->edge, d);
    kv_eval1_0(d[0], te->edge, a);
    kv_eval1_0(d[1], te->edge, b);
}

// Twins the sides of faces a and b that run along one line: b gives its
// curve up and reads a's, forwards (revedge 0) or backwards (revedge 1,
// its p-curve's domain negated).
bool twin_sides(KV_FACE* fa, KV_FACE* fb)
{
    for (KV_TEDGE* a : kvtest::edges_of(fa->ob))
        for (KV_TEDGE* b : kvtest::edges_of(fb->ob)) {
            double a0[3], a1[3], b0[3], b1[3], ad[2];
            ends(a, a0, a1);
            ends(b, b0, b1);
            kv_domain(a->edge, ad);
            const bool fw = kv_v_dist(a0, b0, 3) < 1e-12 && kv_v_dist(a1, b1, 3) < 1e-12;
            const bool bw = kv_v_dist(a0, b1, 3) < 1e-12 && kv_v_dist(a1, b0, 3) < 1e-12;
            if (!fw && !bw) continue;
            kv_delete(&b->edge);
            kv_crv_set_start_t(fw ? ad[0] : -ad[1], b->pedge);
            b->revedge = fw ? 0 : 1;
            a->twin = b;
            b->twin = a;
            a->gcon = b->gcon = 0;
            return true;
        }
    return false;
}

// The L's inside edge along the y axis (y in [2, 12]): face A on z = 0
// over x in [0, 5] with its normal up, face B on x = 0 over z in [0, 5]
// facing +x; B's surface faces -x with flipnorm 1 when flip_b.
KV_SHELL* l_prism(int flip_b)
{
    KV_FACE* A = kvtest::natural_face(kvtest::plane_srf(0, 5, 2, 12), 1);
    KV_FACE* B;
    if (!flip_b) {
        B = kvtest::natural_face(kvtest::plane_srf(2, 12, 0, 5), 1);
        const double m[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        kv_transform_4x4(B, m);
    } else {
        B = kvtest::natural_face(kvtest::plane_srf(0, 5, 2, 12), 1);
        const double m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
        kv_transform_4x4(B, m);
        B->flipnorm = 1;
    }
    twin_sides(A, B);
    A->next = A->prev = B;
    B->next = B->prev = A;
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, A);
    kv_update_box(sh);
    return sh;
}

// The face's outward normal at the middle of its surface.
void mid_normal(KV_FACE* f, double* X, double* N)
{
    double d[4];
    kv_domain(f->srf, d);
    kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, X);
    kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 0, N);
    if (f->flipnorm) kv_v_scale(-1, N, N, 3);
}

// A straight edge fillet between faces of outward normals nA and nB along
// the line P0 P1: every point at r from the spine line (moved by s r
// along both normals: -1 into a convex corner, +1 out of a concave one),
// the quarter-round's area, the face's normal pointing away from the spine
// (convex) or towards it (concave).
void check_edge_fillet(KV_OB* out, const double* P0, const double* P1, const double* nA,
                       const double* nB, double r, double s)
{
    ASSERT_TRUE(out);
    ASSERT_EQ(kv_type(out), KV_FACE_ID);
    KV_FACE* f = static_cast<KV_FACE*>(out);
    EXPECT_EQ(f->owner, nullptr);
    double C0[3], dir[3];
    for (int k = 0; k < 3; ++k) C0[k] = P0[k] + s * r * (nA[k] + nB[k]);
    kv_v_diff(P1, P0, dir, 3);
    const double L = kv_v_len(dir, 3);
    kv_v_scale(1 / L, dir, dir, 3);
    auto from_spine = [&](const double* X, double* D) {
        double Y[3];
        kv_v_diff(X, C0, Y, 3);
        kv_v_sub_scaled(Y, kv_v_dot(Y, dir, 3), dir, D, 3);
        return kv_v_len(D, 3);
    };
    EXPECT_LT(max_over(f->srf, [&](const double* X) {
                  double D[3];
                  return std::fabs(from_spine(X, D) - r);
              }),
              1e-3);
    EXPECT_NEAR(srf_area(f->srf), r * kPi / 2 * L, 1e-4 * L);
    double X[3], N[3], D[3];
    mid_normal(f, X, N);
    from_spine(X, D);
    EXPECT_GT(-s * kv_v_dot(N, D, 3), 0);
}

}  // namespace

// Each edge of the box [0, 10]^3, from either of its two sides: a convex
// edge, filleted with -r inside the box.
TEST(FilSh, BoxEdgesConvex)
{
    KV_SHELL* cube = kvtest::cube_shell();
    const double O[3] = {0, 0, 0};
    kv_scale(cube, O, 10);
    int n = 0;
    for (KV_FACE* f : ring_of(cube->face0))
        for (KV_TEDGE* te : kvtest::edges_of(f->ob)) {
            SCOPED_TRACE(n);
            KV_OB* E = kv_te_edge(te);
            double d[2], P0[3], P1[3], X[3], nA[3], nB[3];
            kv_domain(E, d);
            kv_eval1_0(d[0], E, P0);
            kv_eval1_0(d[1], E, P1);
            mid_normal(f, X, nA);
            mid_normal(te->twin->owner->owner, X, nB);
            KV_OB* out = nullptr;
            ASSERT_EQ(kv_fillet_edge(te, 1, 0, 1e-4, 0.5, &out), 0);
            check_edge_fillet(out, P0, P1, nA, nB, 1, -1);
            drop(out);
            ++n;
        }
    EXPECT_EQ(n, 24);
    drop(cube);
}

// The L's inside edge is concave (+r), from either side, with B facing
// its own way or flipped: the twin is read at its own parameter of the
// point, which off a symmetric domain is not -t.
TEST(FilSh, InsideEdgeConcaveMixedFlipnorm)
{
    const double P0[3] = {0, 2, 0}, P1[3] = {0, 12, 0}, nA[3] = {0, 0, 1}, nB[3] = {1, 0, 0};
    for (int flip : {0, 1}) {
        KV_SHELL* sh = l_prism(flip);
        KV_FACE* A = sh->face0;
        KV_FACE* B = A->next;
        ASSERT_EQ(B->flipnorm, flip);
        for (KV_FACE* f : {A, B})
            for (KV_TEDGE* te : kvtest::edges_of(f->ob)) {
                if (!te->twin) continue;
                SCOPED_TRACE(testing::Message() << flip << " " << (f == A));
                KV_OB* out = nullptr;
                ASSERT_EQ(kv_fillet_edge(te, 1, 0, 1e-4, 0.5, &out), 0);
                double Q0[3], Q1[3];
                kv_v_copy(P0, Q0, 3);
                kv_v_copy(P1, Q1, 3);
                check_edge_fillet(out, Q0, Q1, nA, nB, 1, 1);
                drop(out);
            }
        drop(sh);
    }
}

// Arguments: -1 with nothing changed.
TEST(FilSh, BadArguments)
{
    Wedge w = wedge(kPi / 2, 1);
    KV_FACE* A = w.A;
    KV_FACE* B = w.B;
    KV_FACE* none = nullptr;
    KV_OB* out = nullptr;
    EXPECT_EQ(kv_fillet_faces(&A, 1, &B, 1, 1, 0, 0.6, 0.5, &out), -1);  // 1 is not above 1.2
    EXPECT_EQ(kv_fillet_faces(&A, 1, &B, -0.2, 1, 0, 0.1, 0.5, &out), -1);  // |rB| = 2 tol
    EXPECT_EQ(kv_fillet_faces(&A, 0.2, &B, 1, 1, 0, 0.1, 0.5, &out), -1);   // rA = 2 tol
    EXPECT_EQ(kv_fillet_faces(&A, -0.2, &B, 1, 1, 0, 0.1, 0.5, &out), -1);  // |rA| = 2 tol
    EXPECT_EQ(kv_fillet_faces(&A, 1, &B, 1, 1, 0, 0, 0.5, &out), -1);
    EXPECT_EQ(kv_fillet_faces(&A, 1, &B, 1, 1, 0, 1e-4, 0, &out), -1);
    EXPECT_EQ(kv_fillet_faces(&A, 1, &B, 1, 1, 0, 1e-4, 0.5, nullptr), -1);
    EXPECT_EQ(kv_fillet_faces(nullptr, 1, &B, 1, 1, 0, 1e-4, 0.5, &out), -1);
    EXPECT_EQ(kv_fillet_faces(&A, 1, &none, 1, 1, 0, 1e-4, 0.5, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(A, w.A);
    EXPECT_EQ(B, w.B);
    EXPECT_EQ(kvtest::bnds_of(A).size(), 1u);
    // An edge without a twin, radius not above 2 tol, no angle.
    KV_TEDGE* lone = A->ob->te0;
    EXPECT_EQ(kv_fillet_edge(lone, 1, 0, 1e-4, 0.5, &out), -1);
    KV_SHELL* sh = l_prism(0);
    KV_TEDGE* te = nullptr;
    for (KV_TEDGE* e : kvtest::edges_of(sh->face0->ob))
        if (e->twin) te = e;
    ASSERT_TRUE(te);
    EXPECT_EQ(kv_fillet_edge(te, 0.2, 0, 0.1, 0.5, &out), -1);
    EXPECT_EQ(kv_fillet_edge(te, -1, 0, 1e-4, 0.5, &out), -1);
    EXPECT_EQ(kv_fillet_edge(te, 1, 0, 1e-4, 0, &out), -1);
    EXPECT_EQ(kv_fillet_edge(te, 1, 0, 0, 0.5, &out), -1);
    EXPECT_EQ(kv_fillet_edge(te, 1, 0, 1e-4, 0.5, nullptr), -1);
    EXPECT_EQ(kv_fillet_edge(nullptr, 1, 0, 1e-4, 0.5, &out), -1);
    EXPECT_EQ(out, nullptr);
    drop(sh);
    drop(A);
    drop(B);
}

// Facing planes 10 apart with a ball of 1 meet nowhere: with trim both
// faces are deleted (-2), without they stay; the driver reports status 3.
TEST(FilSh, NoFillet)
{
    for (int trim : {1, 0}) {
        const double O[3] = {0, 0, 0}, X[3] = {5, 0, 0}, Y[3] = {0, 5, 0};
        const double O2[3] = {0, 0, 10}, X2[3] = {5, 0, 10}, Y2[3] = {0, 5, 10};
        KV_FACE* A = kv_face_from_srf(kv_srf_plane_3pt(O, X, Y));
        KV_FACE* B = kv_face_from_srf(kv_srf_plane_3pt(O2, X2, Y2));
        const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
        const double rA = side(A->srf, up), rB = side(B->srf, down);
        int st = -1, err = 0;
        KV_FACE* a = A;
        KV_FACE* b = B;
        EXPECT_EQ(kv_fil_sh(&a, &b, rA, rB, 1e-4, 0.01, 1, 2, &st, &err), nullptr);
        EXPECT_EQ(st, 3);
        KV_OB* out = nullptr;
        EXPECT_EQ(kv_fillet_faces(&a, rA, &b, rB, trim, 0, 1e-4, 0.5, &out), -2);
        EXPECT_EQ(out, nullptr);
        if (trim) {
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(b, nullptr);
        } else {
            EXPECT_EQ(a, A);
            EXPECT_EQ(b, B);
            drop(A);
            drop(B);
        }
    }
}

// A face no wider than its contact's distance from the edge (r at a right
// angle) is eaten whole by the trim: 2 when it is B, 3 when both are, the
// pointer of each face consumed cleared; a wider face keeps its part.
TEST(FilSh, TrimEatingWholeFaces)
{
    const struct {
        double wA, wB;
        int want;
    } rows[] = {{20, 20, 0}, {20, 1, 2}, {1, 20, 1}, {1, 1, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.wA << " x " << row.wB);
        Wedge w = wedge(kPi / 2, 1, 20, 10);
        const double O[3] = {0, 0, 0}, Y[3] = {0, 10, 0};
        const double XA[3] = {row.wA, 0, 0}, ZB[3] = {0, 0, row.wB};
        drop(w.A);
        drop(w.B);
        KV_SURFACE* sa = kv_srf_plane_3pt(O, XA, Y);
        KV_SURFACE* sb = kv_srf_plane_3pt(O, Y, ZB);
        const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
        const double rA = side(sa, up), rB = side(sb, in);
        KV_FACE* A = kv_face_from_srf(sa);
        KV_FACE* B = kv_face_from_srf(sb);
        KV_OB* out = nullptr;
        const int rc = kv_fillet_faces(&A, rA, &B, rB, 1, 0, 1e-4, 0.5, &out);
        EXPECT_EQ(rc, row.want);
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(A == nullptr, (row.want & 1) != 0);
        EXPECT_EQ(B == nullptr, (row.want & 2) != 0);
        for (KV_OB* o : {out, (KV_OB*)A, (KV_OB*)B})
            if (o) drop(o);
    }
}

// The fillet takes the first face's sense: a flipped first face flips the
// fillet shell.
TEST(FilSh, OrientationFollowsFirstFace)
{
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip);
        Wedge w = wedge(kPi / 2, 1);
        KV_FACE* A = w.A;
        if (flip) {
            // A's surface facing down, the face flipped back up.
            const double O[3] = {0, 0, 0}, X[3] = {20, 0, 0}, Y[3] = {0, 10, 0};
            drop(A);
            A = kv_face_from_srf(kv_srf_plane_3pt(O, Y, X));
            A->flipnorm = 1;
        }
        KV_FACE* B = w.B;
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_fillet_faces(&A, 1, &B, w.rB, 0, 0, 1e-4, 0.5, &out), 0);
        ASSERT_EQ(kv_type(out), KV_FACE_ID);
        KV_FACE* f = static_cast<KV_FACE*>(out);
        double d[4], N[3];
        kv_domain(f->srf, d);
        kv_srf_normal(0.5 * (d[0] + d[2]), d[1], f->srf, 0, N);
        if (f->flipnorm) kv_v_scale(-1, N, N, 3);
        // A's outward normal is +z either way; at the contact the fillet
        // agrees with it.
        EXPECT_GT(N[2], 0.99);
        drop(out);
        drop(A);
        drop(B);
    }
}

// The end plane at each corner of the unit square: through P - 3x B,
// P - 3x B + 10x A and P + 3x B, A pointing away from the surface.
TEST(FilSh, EndPlane)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 1, 0, 1);
    const double x = 0.5;
    struct Row {
        int corner;
        double P[2], A[2];
    } rows[] = {{0, {0, 0}, {-1, 0}}, {1, {1, 0}, {1, 0}}, {2, {1, 1}, {1, 0}}, {3, {0, 1}, {-1, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.corner);
        KV_SURFACE* p = kv_fillet_end_plane(s, r.corner, x);
        ASSERT_TRUE(p);
        const double pts[3][3] = {{r.P[0], r.P[1] - 3 * x, 0},
                                  {r.P[0] + 10 * x * r.A[0], r.P[1] - 3 * x, 0},
                                  {r.P[0], r.P[1] + 3 * x, 0}};
        for (const auto& q : pts) {
            double uv[2];
            EXPECT_EQ(kv_pt_on_pob(p, q, 1e-9, uv), 1);
        }
        // Nothing of it on the surface's side beyond P.
        const double beyond[3] = {r.P[0] - r.A[0], r.P[1], 0};
        double uv[2];
        EXPECT_EQ(kv_pt_on_pob(p, beyond, 1e-9, uv), 0);
        drop(p);
    }
    EXPECT_EQ(kv_fillet_end_plane(s, 4, x), nullptr);
    EXPECT_EQ(kv_fillet_end_plane(nullptr, 0, x), nullptr);
    drop(s);
}

// End patches: a fillet ending on edges of both faces needs none (2); one
// ending inside both faces gets none (-7); a fillet closed in v none (-1).
TEST(FilSh, EndPatchCodes)
{
    Wedge w = wedge(kPi / 2, 1);
    KV_FACE* A = w.A;
    KV_FACE* B = w.B;
    int st = 0, err = 0;
    KV_SHELL* sh = kv_fil_sh(&A, &B, w.rA, w.rB, 1e-4, 0.01, 1, 1, &st, &err);
    ASSERT_TRUE(sh);
    KV_SURFACE* fs = sh->face0->srf;
    KV_SURFACE* patch = nullptr;
    for (int end : {0, 1})
        EXPECT_EQ(kv_fillet_end_patch(A, B, fs, w.rA, w.rB, 0.01, 0.01, 1, end, &patch), 2);
    EXPECT_EQ(patch, nullptr);
    // Faces reaching past both of the fillet's ends.
    Wedge wide = wedge(kPi / 2, 1, 20, 30);
    const double shift[3] = {0, -10, 0};
    kv_translate(wide.A, shift);
    kv_translate(wide.B, shift);
    for (int end : {0, 1})
        EXPECT_EQ(kv_fillet_end_patch(wide.A, wide.B, fs, w.rA, w.rB, 0.01, 0.01, 1, end, &patch),
                  -7);
    EXPECT_EQ(patch, nullptr);
    // One corner on an edge of its face, the other face reaching past the
    // end, and radii the fillet was not made with: the patches rolled at
    // that end do not end at the corner, so there is none (-1).
    Wedge longB = wedge(kPi / 2, 1, 20, 30);
    kv_translate(longB.B, shift);
    for (int end : {0, 1})
        EXPECT_EQ(kv_fillet_end_patch(A, longB.B, fs, 2 * w.rA, 2 * w.rB, 0.01, 0.01, 1, end, &patch),
                  -1);
    EXPECT_EQ(patch, nullptr);
    // Capping changes nothing then.
    KV_FACE* f = sh->face0;
    KV_FACE* g = f;
    EXPECT_EQ(kv_fillet_cap_ends(A, w.rA, B, w.rB, 1e-4, 0.5, &g), 0);
    EXPECT_EQ(g, f);
    EXPECT_EQ(g->srf, fs);
    drop(sh);
    for (KV_FACE* x : {A, B, wide.A, wide.B, longB.A, longB.B}) drop(x);
}

namespace {

// The right-angle wedge along the y axis (y in [0, 10]): face B the square
// x = 0, z in [0, 20] facing +x; face A on z = 0 facing up, over
// x in [0, 20] less a notch from x = 20 whose apex (ax, 5) reaches in to
// the contact line x = 1 (ax = 1 touches it, ax < 1 crosses it).
void notched(double ax, KV_FACE** A, KV_FACE** B)
{
    *A = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-1, 21, -1, 11), 0, 0, nullptr);
    kvtest::polygon_bnd({0, 0, 20, 0, 20, 4, ax, 5, 20, 6, 20, 10, 0, 10}, 0, *A);
    kv_update_box(*A);
    *B = kvtest::natural_face(kvtest::plane_srf(0, 10, 0, 20), 1);
    const double m[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    kv_transform_4x4(*B, m);
}

// The engine's data for the faces' surfaces, offset by 1 on their normals'
// sides; the caller drops d.offA and d.offB.
KV_FIL_DATA unit_fil_data(KV_FACE* A, KV_FACE* B)
{
    KV_FIL_DATA d{};
    d.srfA = A->srf;
    d.srfB = B->srf;
    d.offA = kv_bld_srf_off(d.srfA, 1, 1);
    d.offB = kv_bld_srf_off(d.srfB, 1, 1);
    d.tol = kv_tol_dist;
    d.ftol = 1e-4;
    return d;
}

int piece_count(KV_FACE* A, KV_FACE* B)
{
    KV_FIL_DATA d = unit_fil_data(A, B);
    int err = 0;
    kv_fil_srf_srf(A, B, &d, 1, 0.01, &err);
    int n = 0;
    if (KV_FIL_PIECE* p = d.pieces) do {
            ++n;
            p = p->next;
        } while (p != d.pieces);
    kv_fil_free_list(&d.pieces);
    drop(d.offA);
    drop(d.offB);
    return n;
}

}  // namespace

// Pieces that meet end to end become one fillet face; pieces with a gap
// between them stay two.
TEST(FilSh, PiecesMeetingEndToEndJoin)
{
    struct Row {
        double ax;
        int faces;
    } rows[] = {{1.0, 1}, {0.5, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ax);
        KV_FACE* A = nullptr;
        KV_FACE* B = nullptr;
        notched(r.ax, &A, &B);
        EXPECT_EQ(piece_count(A, B), 2);
        int st = -1, err = -1;
        KV_SHELL* sh = kv_fil_sh(&A, &B, 1, 1, 1e-4, 0.01, 1, 1, &st, &err);
        ASSERT_TRUE(sh);
        EXPECT_EQ(st, 0);
        std::vector<KV_FACE*> fil = ring_of(sh->face0);
        EXPECT_EQ(fil.size(), static_cast<size_t>(r.faces));
        double area = 0;
        for (KV_FACE* f : fil) {
            area += srf_area(f->srf);
            EXPECT_LT(max_over(f->srf, [](const double* X) {
                          return std::fabs(std::hypot(X[0] - 1, X[2] - 1) - 1);
                      }),
                      1e-6);
        }
        // The quarter round along the stretches where the contact lies on A.
        const double gap = r.ax < 1 ? 2 * (1 - r.ax) / (20 - r.ax) : 0;
        EXPECT_NEAR(area, kPi / 2 * (10 - gap), 1e-3);
        drop(sh);
        drop(A);
        drop(B);
    }
}

// The notch crossing the contact splits the ring's only (and so last)
// piece in two; the walk stops there, so each new piece's surface has its
// contact rows swapped once: orientation 1 keeps contact A (z = 0) at v =
// 0 of every piece, orientation 0 contact B (x = 0).
TEST(FilSh, ClippedLastPieceSwappedOnce)
{
    for (int orientation : {1, 0}) {
        SCOPED_TRACE(orientation);
        KV_FACE* A = nullptr;
        KV_FACE* B = nullptr;
        notched(0.5, &A, &B);
        KV_FIL_DATA d = unit_fil_data(A, B);
        int err = 0;
        EXPECT_EQ(kv_fil_srf_srf(A, B, &d, orientation, 0.01, &err), 2);
        EXPECT_EQ(err, 0);
        int n = 0;
        if (KV_FIL_PIECE* p = d.pieces) do {
                ++n;
                ASSERT_NE(p->srf, nullptr);
                double dom[4], P[3], Q[3];
                kv_domain(p->srf, dom);
                kv_eval2_0(0.5 * (dom[0] + dom[2]), dom[1], p->srf, P);
                kv_eval2_0(0.5 * (dom[0] + dom[2]), dom[3], p->srf, Q);
                // On A: z = 0; on B: x = 0.
                EXPECT_NEAR(orientation ? P[2] : P[0], 0, 1e-6);
                EXPECT_NEAR(orientation ? Q[0] : Q[2], 0, 1e-6);
                p = p->next;
            } while (p != d.pieces);
        EXPECT_EQ(n, 2);
        kv_fil_free_list(&d.pieces);
        drop(d.offA);
        drop(d.offB);
        drop(A);
        drop(B);
    }
}

// Face A reaching 5 past face B's end: the fillet ends on B's edge but
// inside A; the end plane there continues B, and the patch rolled between
// it and A carries the quarter round on to A's end, joined into one face.
TEST(FilSh, CapEndJoinsPatch)
{
    const double O[3] = {0, -5, 0}, X[3] = {20, -5, 0}, Y[3] = {0, 10, 0};
    const double O2[3] = {0, 0, 0}, Y2[3] = {0, 10, 0}, Z2[3] = {0, 0, 20};
    KV_FACE* A = kv_face_from_srf(kv_srf_plane_3pt(O, X, Y));
    KV_FACE* B = kv_face_from_srf(kv_srf_plane_3pt(O2, Y2, Z2));
    const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
    const double rA = side(A->srf, up), rB = side(B->srf, in);
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_fillet_faces(&A, rA, &B, rB, 0, 1, 1e-4, 0.5, &out), 0);
    ASSERT_EQ(kv_type(out), KV_FACE_ID);
    KV_FACE* f = static_cast<KV_FACE*>(out);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_LT(max_over(f->srf, [](const double* P) {
                  return std::fabs(std::hypot(P[0] - 1, P[2] - 1) - 1);
              }),
              1e-3);
    double lo = 1e9, hi = -1e9;
    max_over(f->srf, [&](const double* P) {
        lo = std::min(lo, P[1]);
        hi = std::max(hi, P[1]);
        return 0.0;
    });
    EXPECT_NEAR(hi, 10, 1e-6);
    EXPECT_NEAR(lo, -5, 1e-2);
    EXPECT_NEAR(srf_area(f->srf), kPi / 2 * 15, 1e-2);
    // The patch alone at the fillet's end on y = 0; with the radii turned
    // the ball rolls outside A, and no patch is found.
    int st = 0, err = 0;
    KV_SHELL* sh = kv_fil_sh(&A, &B, rA, rB, 1e-4, 0.01, 1, 1, &st, &err);
    ASSERT_TRUE(sh);
    KV_SURFACE* fs = sh->face0->srf;
    const double sn = std::sin(0.5 * kPi / 180), cs = std::cos(0.5 * kPi / 180);
    KV_SURFACE* patch = nullptr;
    EXPECT_EQ(kv_fillet_end_patch(A, B, fs, rA, rB, 0.01, sn, cs, 1, &patch), 0);
    ASSERT_TRUE(patch);
    EXPECT_LT(max_over(patch, [](const double* P) {
                  return std::fabs(std::hypot(P[0] - 1, P[2] - 1) - 1) + std::max(0.0, P[1]);
              }),
              1e-2);
    drop(patch);
    patch = nullptr;
    EXPECT_EQ(kv_fillet_end_patch(A, B, fs, -rA, -rB, 0.01, sn, cs, 1, &patch), -1);
    EXPECT_EQ(patch, nullptr);
    // Its other end on both faces' edges: nothing to patch.
    EXPECT_EQ(kv_fillet_end_patch(A, B, fs, rA, rB, 0.01, sn, cs, 0, &patch), 2);
    // Capped in place: a free face linked with another keeps its ring; the
    // shell's own face is replaced as its first face.
    KV_FACE* g = sh->face0;
    kv_shell_remove_face(sh, g);
    KV_FACE* other = plane_face();
    g->next = g->prev = other;
    other->next = other->prev = g;
    KV_FACE* capped = g;
    EXPECT_EQ(kv_fillet_cap_ends(A, rA, B, rB, 1e-4, 0.5, &capped), 0);
    ASSERT_NE(capped, g);
    EXPECT_EQ(capped->owner, nullptr);
    EXPECT_EQ(capped->next, other);
    EXPECT_EQ(other->prev, capped);
    EXPECT_EQ(other->next, capped);
    EXPECT_NEAR(srf_area(capped->srf), kPi / 2 * 15, 1e-2);
    capped->next = capped->prev = capped;
    other->next = other->prev = other;
    drop(capped);
    drop(other);
    KV_SHELL* sh2 = kv_fil_sh(&A, &B, rA, rB, 1e-4, 0.01, 1, 1, &st, &err);
    ASSERT_TRUE(sh2);
    KV_FACE* h = sh2->face0;
    const KV_FACE* was = h;
    EXPECT_EQ(kv_fillet_cap_ends(A, rA, B, rB, 1e-4, 0.5, &h), 0);
    EXPECT_NE(h, was);
    EXPECT_EQ(sh2->face0, h);
    EXPECT_EQ(h->owner, sh2);
    EXPECT_EQ(h->next, h);
    EXPECT_EQ(h->prev, h);
    drop(sh2);
    drop(sh);
    drop(out);
    drop(A);
    drop(B);
}


// The end patch of faces used with their normals reversed (surfaces turned
// away, faces flipped back, radii measured along the faces' normals): the
// same quarter cylinder past the fillet's end on y = 0 whichever is
// flipped.
TEST(FilSh, EndPatchOfFlippedFaces)
{
    const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
    const double sn = std::sin(0.5 * kPi / 180), cs = std::cos(0.5 * kPi / 180);
    for (const auto& [flipA, flipB] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << flipA << flipB);
        const double O[3] = {0, -5, 0}, X[3] = {20, -5, 0}, Y[3] = {0, 10, 0};
        const double O2[3] = {0, 0, 0}, Y2[3] = {0, 10, 0}, Z2[3] = {0, 0, 20};
        KV_FACE* A = kv_face_from_srf(flipA ? kv_srf_plane_3pt(O, Y, X) : kv_srf_plane_3pt(O, X, Y));
        KV_FACE* B = kv_face_from_srf(flipB ? kv_srf_plane_3pt(O2, Z2, Y2) : kv_srf_plane_3pt(O2, Y2, Z2));
        A->flipnorm = flipA;
        B->flipnorm = flipB;
        const double rA = side(A->srf, up) * (flipA ? -1 : 1), rB = side(B->srf, in) * (flipB ? -1 : 1);
        int st = 0, err = 0;
        KV_SHELL* sh = kv_fil_sh(&A, &B, rA, rB, 1e-4, 0.01, 1, 1, &st, &err);
        ASSERT_TRUE(sh);
        // Which end lies on y = 0 follows the fillet's direction: one end
        // patched, the other on both faces' edges.
        KV_SURFACE* patch = nullptr;
        int codes[2];
        for (int end = 0; end < 2; ++end) {
            KV_SURFACE* p = nullptr;
            codes[end] = kv_fillet_end_patch(A, B, sh->face0->srf, rA, rB, 0.01, sn, cs, end, &p);
            if (p) {
                drop(patch);
                patch = p;
            }
        }
        EXPECT_EQ(std::min(codes[0], codes[1]), 0);
        EXPECT_EQ(std::max(codes[0], codes[1]), 2);
        ASSERT_TRUE(patch);
        EXPECT_LT(max_over(patch, [](const double* P) {
                      return std::fabs(std::hypot(P[0] - 1, P[2] - 1) - 1) + std::max(0.0, P[1]);
                  }),
                  1e-2);
        drop(patch);
        drop(sh);
        drop(A);
        drop(B);
    }
}

namespace {

// Distance from points to a surface by sampling alone: the nearest of a
// fixed grid, then nested grids of 9 x 9 around the best sample, each a
// quarter as wide.
class SampledDistance {
public:
    explicit SampledDistance(KV_SURFACE* s, int n = 61) : s_(s)
    {
        kv_domain(s, d_);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                Sample q{{d_[0] + (d_[2] - d_[0]) * i / (n - 1), d_[1] + (d_[3] - d_[1]) * j / (n - 1)}, {}};
                kv_eval2_0(q.uv[0], q.uv[1], s, q.X);
                grid_.push_back(q);
            }
        h_[0] = (d_[2] - d_[0]) / (n - 1);
        h_[1] = (d_[3] - d_[1]) / (n - 1);
    }
    double operator()(const double* P) const
    {
        const Sample* best = &grid_[0];
        for (const Sample& q : grid_)
            if (kv_v_dist(q.X, P, 3) < kv_v_dist(best->X, P, 3)) best = &q;
        double uv[2] = {best->uv[0], best->uv[1]}, h[2] = {h_[0], h_[1]};
        double dist = kv_v_dist(best->X, P, 3);
        for (int level = 0; level < 12; ++level) {
            double next[2] = {uv[0], uv[1]};
            for (int i = -4; i <= 4; ++i)
                for (int j = -4; j <= 4; ++j) {
                    const double u = std::clamp(uv[0] + h[0] * i / 4, d_[0], d_[2]);
                    const double v = std::clamp(uv[1] + h[1] * j / 4, d_[1], d_[3]);
                    double X[3];
                    kv_eval2_0(u, v, s_, X);
                    if (kv_v_dist(X, P, 3) < dist) {
                        dist = kv_v_dist(X, P, 3);
                        next[0] = u;
                        next[1] = v;
                    }
                }
            uv[0] = next[0];
            uv[1] = next[1];
            h[0] /= 4;
            h[1] /= 4;
        }
        return dist;
    }

private:
    struct Sample {
        double uv[2];
        double X[3];
    };
    KV_SURFACE* s_;
    double d_[4], h_[2];
    std::vector<Sample> grid_;
};

// The centre of the circle through a, b and c.
void circumcentre(const double* a, const double* b, const double* c, double* C)
{
    double ab[3], ac[3], n[3], t1[3], t2[3], sum[3];
    kv_v_diff(b, a, ab, 3);
    kv_v_diff(c, a, ac, 3);
    kv_v_cross(ab, ac, n);
    kv_v_cross(n, ab, t1);
    kv_v_scale(kv_v_dot(ac, ac, 3), t1, t1, 3);
    kv_v_cross(ac, n, t2);
    kv_v_scale(kv_v_dot(ab, ab, 3), t2, t2, 3);
    kv_v_sum(t1, t2, sum, 3);
    kv_v_scale(1 / (2 * kv_v_dot(n, n, 3)), sum, sum, 3);
    kv_v_sum(a, sum, C, 3);
}

}  // namespace

// A ball rolling between a free-form bump and the plane it stands on, ftol
// 1e-3, through both entry points: the centre of every cross-section of the
// fillet (the circle through its ends and middle) keeps within ftol of the
// radius from the plane and from the bump, whose distance is found here by
// sampling the bump alone.
TEST(FilSh, FreeFormBumpSpineWithinTolerance)
{
    const double r = 0.4, ftol = 1e-3;
    const double up[3] = {0, 0, 1};
    for (Route route : {Route::kDriver, Route::kFaces}) {
        SCOPED_TRACE(static_cast<int>(route));
        KV_SURFACE* bs = filtest::bump(12);
        const double O[3] = {-5, -5, 0}, X[3] = {5, -5, 0}, Y[3] = {-5, 5, 0};
        KV_SURFACE* ps = kv_srf_plane_3pt(O, X, Y);
        const double rA = r * side(bs, up), rB = r * side(ps, up);
        KV_FACE* A = kv_face_from_srf(bs);
        KV_FACE* B = kv_face_from_srf(ps);
        KV_OB* keep = nullptr;
        if (route == Route::kDriver) {
            int st = -1, err = -1;
            keep = kv_fil_sh(&A, &B, rA, rB, ftol, 0.01, 1, 1, &st, &err);
            EXPECT_EQ(st, 0);
        } else {
            EXPECT_EQ(kv_fillet_faces(&A, rA, &B, rB, 0, 0, ftol, 0.5, &keep), 0);
        }
        const std::vector<KV_FACE*> fil = faces_of(keep);
        ASSERT_FALSE(fil.empty());
        const SampledDistance to_bump(bs);
        double worst = 0;
        // The fillet goes all round the oval: each 10 degrees of the turn
        // holds a section's centre.
        std::array<bool, 36> round{};
        for (KV_FACE* f : fil) {
            double d[4];
            kv_domain(f->srf, d);
            for (int i = 0; i <= 40; ++i) {
                const double u = d[0] + (d[2] - d[0]) * i / 40;
                double P[3][3], C[3];
                for (int j = 0; j < 3; ++j) kv_eval2_0(u, d[1] + (d[3] - d[1]) * j / 2, f->srf, P[j]);
                circumcentre(P[0], P[1], P[2], C);
                worst = std::max({worst, std::fabs(C[2] - r), std::fabs(to_bump(C) - r)});
                round[static_cast<int>(std::floor((std::atan2(C[1], C[0]) + kPi) / (2 * kPi) * 36)) % 36] = true;
            }
        }
        EXPECT_LT(worst, ftol);
        EXPECT_EQ(std::count(round.begin(), round.end(), true), 36);
        RecordProperty(route == Route::kDriver ? "driver_spine_dev" : "faces_spine_dev",
                       std::to_string(worst));
        drop(keep);
        drop(A);
        drop(B);
    }
}

}  // namespace fil_sh_test

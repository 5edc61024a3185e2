// Whole-domain torus and sphere faces integrated in their own angles,
// against closed forms: a whole torus or sphere about centre C has the
// moment element's integrals s (4 V (C - q), 3 V) about q (the divergence
// theorem: the flux of j d is 4 V (centroid - q), of j 3 V), s the sense of
// Su x Sv against the outward normal, and the area 4 pi^2 R r or 4 pi R^2.
// A patch of the torus between the angles phi0..phi1 about the axis and
// theta0..theta1 around the tube has the area
//   r |phi1 - phi0| |R (theta1 - theta0) + r (sin theta1 - sin theta0)|;
// its moments are checked against the general quadrature of the same face
// over its knot spans.  Whole and part cylinders in their angle and height
// (MassCylinderFace) likewise.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/mass/kv_mass_integ.h"
#include "kv/eval/mass/kv_mass_torus.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_topo_util.h"

namespace mass_torus_test {

constexpr double kPi = 3.14159265358979323846;

using V3 = std::array<double, 3>;

void drop(KV_FACE* f)
{
    KV_OB* o = f;
    kv_delete(&o);
}

// The same elements behind other pointers: the face level then takes the
// general quadrature over the knot spans (or the fan of a trimmed loop).
int span_moment(double u, double v, int q, KV_SURFACE* srf, void* data, double* out)
{
    return kv_moment_elem(u, v, q, srf, data, out);
}
int span_area(double u, double v, int q, KV_SURFACE* srf, void* data, double* out)
{
    return kv_area_elem(u, v, q, srf, data, out);
}

// The tube's centre nearest P: C + R times P's direction from the axis.
V3 tube_centre(const V3& P, const V3& C, const V3& a, double R)
{
    V3 d, t;
    for (int i = 0; i < 3; ++i) d[i] = P[i] - C[i];
    const double h = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
    for (int i = 0; i < 3; ++i) t[i] = d[i] - h * a[i];
    const double l = std::hypot(t[0], t[1], t[2]);
    V3 S;
    for (int i = 0; i < 3; ++i) S[i] = C[i] + (l > 0 ? R * t[i] / l : 0);
    return S;
}

// The sense of Su x Sv against the outward normal, at a point off the
// domain's middle.
int sense(KV_SURFACE* srf, const V3& C, const V3& a, double R)
{
    double d[4], P[3], Su[3], Sv[3];
    kv_domain((KV_OB*)srf, d);
    kv_eval2_1(d[0] + 0.37 * (d[2] - d[0]), d[1] + 0.41 * (d[3] - d[1]), (KV_OB*)srf, P, Su, Sv);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    const V3 S = tube_centre({P[0], P[1], P[2]}, C, a, R);
    double dot = 0;
    for (int i = 0; i < 3; ++i) dot += N[i] * (P[i] - S[i]);
    return dot > 0 ? 1 : -1;
}

V3 unit(const V3& v)
{
    const double l = std::hypot(v[0], v[1], v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

TEST(MassTorusFace, WholeToriAndSpheresAgainstClosedForms)
{
    kv_init();
    const struct Row {
        const char* name;
        bool torus;
        V3 C, axis;
        double R, r;
        V3 q;
    } rows[] = {
        {"torus 3, 1 about the origin", true, {0, 0, 0}, {0, 0, 1}, 3, 1, {0, 0, 0}},
        {"torus 2, 0.5 tilted, moments about a far point", true, {1, -2, 0.5}, {1, 2, 3}, 2, 0.5, {2, 1, -1}},
        {"torus 1.2, 1 nearly closed on its axis", true, {0, 0, 0}, {0, 1, 0}, 1.2, 1, {0.3, 0, 0}},
        {"unit sphere", false, {0, 0, 0}, {0, 0, 1}, 0, 1, {0, 0, 0}},
        {"sphere r 6 off the origin", false, {1, -2, 0.5}, {0, 0, 1}, 0, 6, {0, 0, 0}},
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.name);
        const V3 a = unit(w.axis);
        int st = 0;
        KV_SURFACE* srf = w.torus ? kv_srf_torus(w.C.data(), a.data(), w.R, w.r, &st)
                                  : kv_srf_sphere(w.C.data(), w.r, &st);
        ASSERT_NE(srf, nullptr);
        KV_FACE* f = kvtest::natural_face(srf, 1);
        ASSERT_NE(f, nullptr);
        const double V = w.torus ? 2 * kPi * kPi * w.R * w.r * w.r : 4 * kPi * w.r * w.r * w.r / 3;
        const double A = w.torus ? 4 * kPi * kPi * w.R * w.r : 4 * kPi * w.r * w.r;
        const int s = sense(f->srf, w.C, a, w.R);
        const double m[4] = {s * 4 * V * (w.C[0] - w.q[0]), s * 4 * V * (w.C[1] - w.q[1]),
                             s * 4 * V * (w.C[2] - w.q[2]), s * 3 * V};
        const double scale = V * (w.R + w.r + std::hypot(w.C[0] - w.q[0], w.C[1] - w.q[1], w.C[2] - w.q[2]));
        const double at[4] = {1e-9 * scale, 1e-9 * scale, 1e-9 * scale, 1e-9 * scale};
        const double rt[4] = {0, 0, 0, 0};
        double M[4], E[4];
        ASSERT_EQ(kv_torus_face_integ(f, kv_moment_elem, (void*)w.q.data(), 4, at, rt, M, E), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(M[i], m[i], 1e-11 * scale) << "moment " << i;
            EXPECT_LE(std::fabs(M[i] - m[i]), E[i] + 1e-13 * scale) << "moment " << i;
            EXPECT_LE(E[i], at[i]);
        }
        const double atA = 1e-9 * A, zero = 0;
        double area = 0, ea = 0;
        ASSERT_EQ(kv_torus_face_integ(f, kv_area_elem, nullptr, 1, &atA, &zero, &area, &ea), 0);
        EXPECT_NEAR(area, A, 1e-12 * A);
        EXPECT_LE(std::fabs(area - A), ea + 1e-14 * A);
        // The face level takes the path: flipnorm negates the moments with
        // sign 1, never the area.
        for (int flip = 0; flip < 2; ++flip) {
            f->flipnorm = flip;
            double Mv[4], Ev[4];
            ASSERT_EQ(kv_face_integ_v(f, kv_moment_elem, (void*)w.q.data(), at, rt, 1, Mv, Ev), 0);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(Mv[i], (flip ? -1 : 1) * m[i], 1e-11 * scale);
            double Af = 0, Ef = 0;
            ASSERT_EQ(kv_face_integ(f, kv_area_elem, nullptr, atA, 0, 0, &Af, &Ef), 0);
            EXPECT_NEAR(Af, A, 1e-12 * A);
        }
        drop(f);
    }
}

// The angle about the axis and the angle around the tube of P (the
// latitude on a sphere, R 0).
void angles(const double* P, const V3& C, const V3& a, const V3& ref, double R, double* phi,
            double* theta)
{
    const V3 b = {a[1] * ref[2] - a[2] * ref[1], a[2] * ref[0] - a[0] * ref[2],
                  a[0] * ref[1] - a[1] * ref[0]};
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < 3; ++i) {
        x += (P[i] - C[i]) * ref[i];
        y += (P[i] - C[i]) * b[i];
        z += (P[i] - C[i]) * a[i];
    }
    *phi = std::atan2(y, x);
    *theta = std::atan2(z, std::hypot(x, y) - R);
}

// Patches of a torus and a zone of a sphere (surfaces cut to a parameter
// rectangle, within and across knot spans): a torus patch's area against
// the closed form from the corners' angles, the areas and moments against
// the general quadrature of the same face within both reported errors.
TEST(MassTorusFace, PatchesAgreeWithTheSpanQuadrature)
{
    kv_init();
    const struct Row {
        const char* name;
        bool torus;
        double u0, u1, v0, v1;  // shares of the domain
    } rows[] = {
        {"torus, a quarter by a half", true, 0.25, 0.5, 0.0, 0.5},
        {"torus, cut inside spans", true, 0.1, 0.35, 0.4, 0.85},
        {"torus, a thin strip", true, 0.6, 0.62, 0.05, 0.95},
        {"sphere zone", false, 0.05, 0.3, 0.2, 0.7},
    };
    const V3 C = {0.5, -1, 2}, a = unit({0, 1, 1});
    const double R = 3, r = 1;
    const V3 q = {1, 1, 1};
    for (const Row& w : rows) {
        SCOPED_TRACE(w.name);
        int st = 0;
        KV_SURFACE* whole = w.torus ? kv_srf_torus(C.data(), a.data(), R, r, &st)
                                    : kv_srf_sphere(C.data(), r, &st);
        ASSERT_NE(whole, nullptr);
        double d[4];
        kv_domain((KV_OB*)whole, d);
        const double lo[2] = {d[0] + w.u0 * (d[2] - d[0]), d[1] + w.v0 * (d[3] - d[1])};
        const double hi[2] = {d[0] + w.u1 * (d[2] - d[0]), d[1] + w.v1 * (d[3] - d[1])};
        KV_SURFACE* sub = kv_srf_sub_copy(lo, hi, whole);
        KV_OB* wo = whole;
        kv_delete(&wo);
        ASSERT_NE(sub, nullptr);
        KV_FACE* f = kvtest::natural_face(sub, 1);
        ASSERT_NE(f, nullptr);
        const double scale = 100;
        const double at[4] = {1e-9 * scale, 1e-9 * scale, 1e-9 * scale, 1e-9 * scale};
        const double rt[4] = {0, 0, 0, 0};
        double M[4], E[4], F[4], EF[4];
        ASSERT_EQ(kv_torus_face_integ(f, kv_moment_elem, (void*)q.data(), 4, at, rt, M, E), 0);
        ASSERT_LE(kv_face_integ_v(f, span_moment, (void*)q.data(), at, rt, 0, F, EF), 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_LE(std::fabs(M[i] - F[i]), E[i] + EF[i] + 1e-12 * scale) << "moment " << i;
            EXPECT_GT(std::fabs(F[i]), 1e-3) << "moment " << i << " too small to tell";
        }
        // The corners' angles: the sweeps are under half a turn here but
        // for the strip's and the zone's theta, which run one way
        // from the lower parameter up (told by a middle point).
        double P[3], p0, t0, p1, t1, pm, tm;
        const V3 ref = [&] {
            // Any frame about the axis serves: the sweeps are differences.
            const V3 g = a;
            const V3 h = std::fabs(g[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
            const double k = h[0] * g[0] + h[1] * g[1] + h[2] * g[2];
            return unit({h[0] - k * g[0], h[1] - k * g[1], h[2] - k * g[2]});
        }();
        const double Rr = w.torus ? R : 0;
        const V3 ax = a;
        kv_eval2_0(lo[0], lo[1], (KV_OB*)sub, P);
        angles(P, C, ax, ref, Rr, &p0, &t0);
        kv_eval2_0(hi[0], hi[1], (KV_OB*)sub, P);
        angles(P, C, ax, ref, Rr, &p1, &t1);
        kv_eval2_0(0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), (KV_OB*)sub, P);
        angles(P, C, ax, ref, Rr, &pm, &tm);
        const double dphi = std::remainder(pm - p0, 2 * kPi) + std::remainder(p1 - pm, 2 * kPi);
        const double dth = std::remainder(tm - t0, 2 * kPi) + std::remainder(t1 - tm, 2 * kPi);
        const double truth = r * std::fabs(dphi) * std::fabs(Rr * dth + r * (std::sin(t0 + dth) - std::sin(t0)));
        const double atA = 1e-10 * truth, zero = 0;
        double area = 0, ea = 0;
        ASSERT_EQ(kv_torus_face_integ(f, kv_area_elem, nullptr, 1, &atA, &zero, &area, &ea), 0);
        // The sphere's own axis is its maker's choice: its zone is held to
        // the span quadrature alone.
        if (w.torus) {
            EXPECT_NEAR(area, truth, 1e-10 * truth);
        }
        double ga = 0, ge = 0;
        ASSERT_LE(kv_face_integ(f, span_area, nullptr, 1e-10 * truth, 0, 0, &ga, &ge), 1);
        EXPECT_LE(std::fabs(area - ga), ea + ge + 1e-14 * truth);
        drop(f);
    }
}

// Faces the path leaves alone answer by the general quadrature all the
// same: a loop inside the torus's domain (a trimmed torus), the domain
// with a hole, other integrands and surfaces, the two faces of the ball
// shell.  The domain run clockwise is taken, negated as the general
// path negates it.
TEST(MassTorusFace, DeclinedFacesFallBackAndAClockwiseDomainIsNegated)
{
    kv_init();
    const V3 C = {0, 0, 0}, N = {0, 0, 1};
    const double R = 3, r = 1;
    int st = 0;
    auto torus_face = [&](const std::vector<std::vector<double>>& loops) {
        KV_SURFACE* srf = kv_srf_torus(C.data(), N.data(), R, r, &st);
        if (loops.empty()) return kvtest::natural_face(srf, 1);
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
        for (size_t i = 0; i < loops.size(); ++i) kvtest::polygon_bnd(loops[i], i == 0 ? 0 : 1, f);
        return f;
    };
    KV_FACE* nat = torus_face({});
    ASSERT_NE(nat, nullptr);
    double d[4];
    kv_domain((KV_OB*)nat->srf, d);
    const double u0 = d[0], v0 = d[1], u1 = d[2], v1 = d[3];
    // The patch's area by its corners' angles (under half a turn each).
    auto rect_area = [&](double a0, double a1, double b0, double b1) {
        double P[3], p0, t0, p1, t1;
        const V3 ref = {1, 0, 0};
        kv_eval2_0(a0, b0, (KV_OB*)nat->srf, P);
        angles(P, C, N, ref, R, &p0, &t0);
        kv_eval2_0(a1, b1, (KV_OB*)nat->srf, P);
        angles(P, C, N, ref, R, &p1, &t1);
        const double dp = std::remainder(p1 - p0, 2 * kPi), dt = std::remainder(t1 - t0, 2 * kPi);
        return r * std::fabs(dp) * std::fabs(R * dt + r * (std::sin(t0 + dt) - std::sin(t0)));
    };
    const double A = 4 * kPi * kPi * R * r;
    const double du = u1 - u0, dv = v1 - v0;
    const double ra = u0 + 0.1 * du, rb = u0 + 0.3 * du, sa = v0 + 0.2 * dv, sb = v0 + 0.4 * dv;
    const double inner = rect_area(ra, rb, sa, sb);
    const std::vector<double> rect_ccw = {ra, sa, rb, sa, rb, sb, ra, sb};
    const std::vector<double> rect_cw = {ra, sa, ra, sb, rb, sb, rb, sa};
    const std::vector<double> dom_ccw = {u0, v0, u1, v0, u1, v1, u0, v1};
    const std::vector<double> dom_cw = {u0, v0, u0, v1, u1, v1, u1, v0};
    const struct Row {
        const char* name;
        std::vector<std::vector<double>> loops;
        double area;  // the face level's, signed as the general path signs it
        bool taken;
    } rows[] = {
        {"a trimmed torus: a rectangle inside the domain", {rect_ccw}, inner, false},
        {"the domain with a rectangular hole", {dom_ccw, rect_cw}, A - inner, false},
        {"the domain run counter-clockwise", {dom_ccw}, A, true},
        {"the domain run clockwise", {dom_cw}, -A, true},
    };
    const double zero = 0;
    for (const Row& w : rows) {
        SCOPED_TRACE(w.name);
        KV_FACE* f = torus_face(w.loops);
        ASSERT_NE(f, nullptr);
        double v = 7, e = 7;
        const double tol = 1e-8 * A;
        const int rc = kv_torus_face_integ(f, kv_area_elem, nullptr, 1, &tol, &zero, &v, &e);
        if (!w.taken) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(v, 7);
            EXPECT_EQ(e, 7);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_NEAR(v, w.area, 1e-10 * A);
        }
        double fa = 0, fe = 0, ga = 0, ge = 0;
        EXPECT_LE(kv_face_integ(f, kv_area_elem, nullptr, 1e-7 * A, 0, 0, &fa, &fe), 1);
        EXPECT_NEAR(fa, w.area, 1e-6 * A);
        EXPECT_LE(kv_face_integ(f, span_area, nullptr, 1e-7 * A, 0, 0, &ga, &ge), 1);
        EXPECT_NEAR(ga, fa, fe + ge + 1e-12 * A) << "the general path's sign and value";
        drop(f);
    }
    // Other integrands, surfaces and loops: declined, nothing written.
    const double a4[4] = {1e-6, 1e-6, 1e-6, 1e-6}, r4[4] = {0, 0, 0, 0};
    double v[4] = {7, 7, 7, 7}, e[4] = {7, 7, 7, 7};
    EXPECT_EQ(kv_torus_face_integ(nat, span_area, nullptr, 1, a4, r4, v, e), -1);
    EXPECT_EQ(kv_torus_face_integ(nat, kv_moment_elem, nullptr, 4, a4, r4, v, e), -1);
    EXPECT_EQ(kv_torus_face_integ(nat, kv_area_elem, nullptr, 4, a4, r4, v, e), -1);
    EXPECT_EQ(kv_torus_face_integ(nullptr, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, P2[3] = {0, 1, 0};
    KV_FACE* plane = kvtest::natural_face(kv_srf_plane_3pt(P0, P1, P2), 1);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(kv_torus_face_integ(plane, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    KV_SHELL* ball = kv_sphere_shell(C.data(), 1);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(kv_torus_face_integ(ball->face0, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    // A tube reaching through the axis (the surface passes through
    // itself): declined.
    KV_SURFACE* spindle = kv_srf_torus(C.data(), N.data(), 1, 1.5, &st);
    ASSERT_NE(spindle, nullptr);
    EXPECT_EQ(kv_srf_form(spindle), 5) << "a torus all the same";
    KV_FACE* sf = kvtest::natural_face(spindle, 1);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(kv_torus_face_integ(sf, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    drop(sf);
    // Tolerances below what the rules can tell: declined, not a claim.
    const double tiny[4] = {0, 0, 0, 0};
    EXPECT_EQ(kv_torus_face_integ(nat, kv_area_elem, nullptr, 1, tiny, r4, v, e), -1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], 7);
        EXPECT_EQ(e[i], 7);
    }
    KV_OB* o = ball;
    kv_delete(&o);
    drop(plane);
    drop(nat);
}

// Whole cylinders in their own coordinates, against closed forms: with
// A0 the axis start, a its unit direction, D = A0 - q and D' its part
// across the axis, the side of radius r and length L has (outward
// normal) the integrals of j 2 pi r^2 L and of j d
//   r (2 pi r L D + pi r L^2 a + pi r L D'),
// times s, the sense of Su x Sv against the outward normal; the area
// 2 pi r L.  The surface reversed in u (along the axis) or v (around it)
// turns s.  A part of a cylinder (cut to a parameter rectangle) has the
// area r |dphi| |dz| and agrees with the span quadrature.
TEST(MassCylinderFace, WholeAndPartCylindersAgainstClosedForms)
{
    kv_init();
    const struct Row {
        const char* name;
        V3 A0, Q;
        double r;
        V3 q;
        int reverse;  // 1 u, 2 v
        double u0, u1, v0, v1;  // shares of the domain; a whole face at 0, 1, 0, 1
    } rows[] = {
        {"r 5 along z", {0, 0, -10}, {0, 0, 10}, 5, {0.1, 0.2, 0.3}, 0, 0, 1, 0, 1},
        {"r 1.5 tilted, moments about a far point", {1, -2, 0.5}, {3, -1, 3.5}, 1.5, {2, 1, -1}, 0, 0, 1, 0, 1},
        {"tilted, reversed along the axis", {1, -2, 0.5}, {3, -1, 3.5}, 1.5, {2, 1, -1}, 1, 0, 1, 0, 1},
        {"tilted, reversed around the axis", {1, -2, 0.5}, {3, -1, 3.5}, 1.5, {2, 1, -1}, 2, 0, 1, 0, 1},
        {"a part across spans", {1, -2, 0.5}, {3, -1, 3.5}, 1.5, {2, 1, -1}, 0, 0.2, 0.7, 0.1, 0.85},
        {"a thin strip, reversed around", {0, 0, -10}, {0, 0, 10}, 5, {0.1, 0.2, 0.3}, 2, 0.3, 0.9, 0.4, 0.42},
        // Moments about a point far across the axis: terms of both signs.
        {"r 2 along z, moments about a far point", {0, 0, 0}, {0, 0, 3}, 2, {100, 0, 0}, 0, 0, 1, 0, 1},
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.name);
        int st = 0;
        KV_SURFACE* srf = kv_srf_cylinder(w.A0.data(), w.Q.data(), w.r, &st);
        ASSERT_NE(srf, nullptr);
        if (w.reverse == 1) kv_srf_reverse_u(srf);
        if (w.reverse == 2) kv_srf_reverse_v(srf);
        double d[4];
        kv_domain((KV_OB*)srf, d);
        const bool whole = w.u0 == 0 && w.u1 == 1 && w.v0 == 0 && w.v1 == 1;
        const double lo[2] = {d[0] + w.u0 * (d[2] - d[0]), d[1] + w.v0 * (d[3] - d[1])};
        const double hi[2] = {d[0] + w.u1 * (d[2] - d[0]), d[1] + w.v1 * (d[3] - d[1])};
        if (!whole) {
            KV_SURFACE* sub = kv_srf_sub_copy(lo, hi, srf);
            KV_OB* o = srf;
            kv_delete(&o);
            srf = sub;
            ASSERT_NE(srf, nullptr);
        }
        KV_FACE* f = kvtest::natural_face(srf, 1);
        ASSERT_NE(f, nullptr);
        V3 a;
        for (int i = 0; i < 3; ++i) a[i] = w.Q[i] - w.A0[i];
        const double L = std::hypot(a[0], a[1], a[2]);
        a = unit(a);
        const int s = sense(f->srf, w.A0, a, 0);
        const double scale = w.r * w.r * L * (w.r + L + std::hypot(w.A0[0] - w.q[0], w.A0[1] - w.q[1], w.A0[2] - w.q[2]));
        const double at[4] = {1e-9 * scale, 1e-9 * scale, 1e-9 * scale, 1e-9 * scale};
        const double rt[4] = {0, 0, 0, 0};
        double M[4] = {7, 7, 7, 7}, E[4] = {7, 7, 7, 7};
        ASSERT_EQ(kv_cylinder_face_integ(f, kv_moment_elem, (void*)w.q.data(), 4, at, rt, M, E), 0);
        double F[4], EF[4];
        ASSERT_LE(kv_face_integ_v(f, span_moment, (void*)w.q.data(), at, rt, 0, F, EF), 1);
        V3 D, Dp;
        for (int i = 0; i < 3; ++i) D[i] = w.A0[i] - w.q[i];
        const double Da = D[0] * a[0] + D[1] * a[1] + D[2] * a[2];
        for (int i = 0; i < 3; ++i) Dp[i] = D[i] - Da * a[i];
        for (int i = 0; i < 4; ++i) {
            EXPECT_LE(E[i], at[i]) << "moment " << i;
            EXPECT_GT(E[i], 0) << "moment " << i << ": the rounding is never nothing";
            EXPECT_LE(std::fabs(M[i] - F[i]), E[i] + EF[i] + 1e-12 * scale) << "moment " << i << " against the spans";
            if (!whole) continue;
            const double r = w.r;
            const double truth = i < 3 ? s * r * (2 * kPi * r * L * D[i] + kPi * r * L * L * a[i] + kPi * r * L * Dp[i])
                                       : s * 2 * kPi * r * r * L;
            EXPECT_NEAR(M[i], truth, 1e-12 * scale) << "moment " << i;
        }
        // The area by the corners' angles and heights (the sweep told by a
        // middle point).
        const V3 ref = [&] {
            const V3 h = std::fabs(a[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
            const double k = h[0] * a[0] + h[1] * a[1] + h[2] * a[2];
            return unit({h[0] - k * a[0], h[1] - k * a[1], h[2] - k * a[2]});
        }();
        double sd[4];
        kv_domain((KV_OB*)f->srf, sd);
        double P[3], p0, p1, pm, dummy;
        kv_eval2_0(sd[0], sd[1], (KV_OB*)f->srf, P);
        angles(P, w.A0, a, ref, 0, &p0, &dummy);
        const double z0 = (P[0] - w.A0[0]) * a[0] + (P[1] - w.A0[1]) * a[1] + (P[2] - w.A0[2]) * a[2];
        kv_eval2_0(sd[2], sd[3], (KV_OB*)f->srf, P);
        angles(P, w.A0, a, ref, 0, &p1, &dummy);
        const double z1 = (P[0] - w.A0[0]) * a[0] + (P[1] - w.A0[1]) * a[1] + (P[2] - w.A0[2]) * a[2];
        kv_eval2_0(0.5 * (sd[0] + sd[2]), 0.5 * (sd[1] + sd[3]), (KV_OB*)f->srf, P);
        angles(P, w.A0, a, ref, 0, &pm, &dummy);
        const double dphi = whole ? 2 * kPi : std::remainder(pm - p0, 2 * kPi) + std::remainder(p1 - pm, 2 * kPi);
        const double truth = w.r * std::fabs(dphi) * std::fabs(z1 - z0);
        const double atA = 1e-11 * truth, zero = 0;
        double area = 7, ea = 7;
        ASSERT_EQ(kv_cylinder_face_integ(f, kv_area_elem, nullptr, 1, &atA, &zero, &area, &ea), 0);
        EXPECT_NEAR(area, truth, 1e-12 * truth);
        EXPECT_LE(std::fabs(area - truth), ea + 1e-14 * truth);
        double ga = 0, ge = 0;
        ASSERT_LE(kv_face_integ(f, span_area, nullptr, 1e-11 * truth, 0, 0, &ga, &ge), 1);
        EXPECT_LE(std::fabs(area - ga), ea + ge + 1e-14 * truth);
        // The face level takes the path: flipnorm negates the moments with
        // sign 1, never the area.
        for (int flip = 0; flip < 2; ++flip) {
            f->flipnorm = flip;
            double Mv[4], Ev[4];
            ASSERT_EQ(kv_face_integ_v(f, kv_moment_elem, (void*)w.q.data(), at, rt, 1, Mv, Ev), 0);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(Mv[i], (flip ? -1 : 1) * M[i]);
            double Af = 0, Ef = 0;
            ASSERT_EQ(kv_face_integ(f, kv_area_elem, nullptr, atA, 0, 0, &Af, &Ef), 0);
            EXPECT_EQ(Af, area);
        }
        drop(f);
    }
}

// Faces the cylinder path leaves alone: a loop inside the domain, the
// domain run clockwise (taken, negated), a cone, a plane, other
// integrands and tolerances below the rounding.
TEST(MassCylinderFace, DeclinedFacesAndAClockwiseDomain)
{
    kv_init();
    const V3 P = {0, 0, 0}, Q = {0, 0, 3};
    const double r = 2;
    int st = 0;
    auto cyl_face = [&](const std::vector<double>& loop) {
        KV_SURFACE* srf = kv_srf_cylinder(P.data(), Q.data(), r, &st);
        if (loop.empty()) return kvtest::natural_face(srf, 1);
        KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
        kvtest::polygon_bnd(loop, 0, f);
        return f;
    };
    KV_FACE* nat = cyl_face({});
    ASSERT_NE(nat, nullptr);
    double d[4];
    kv_domain((KV_OB*)nat->srf, d);
    const double u0 = d[0], v0 = d[1], u1 = d[2], v1 = d[3], du = u1 - u0, dv = v1 - v0;
    const double A = 2 * kPi * r * 3, zero = 0, tol = 1e-9 * A;
    const struct Row {
        const char* name;
        std::vector<double> loop;
        bool taken;
        double area;
    } rows[] = {
        {"a rectangle inside the domain", {u0 + 0.1 * du, v0 + 0.1 * dv, u0 + 0.5 * du, v0 + 0.1 * dv, u0 + 0.5 * du,
                                           v0 + 0.3 * dv, u0 + 0.1 * du, v0 + 0.3 * dv}, false, 0},
        {"the domain run clockwise", {u0, v0, u0, v1, u1, v1, u1, v0}, true, -A},
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.name);
        KV_FACE* f = cyl_face(w.loop);
        ASSERT_NE(f, nullptr);
        double v = 7, e = 7;
        const int rc = kv_cylinder_face_integ(f, kv_area_elem, nullptr, 1, &tol, &zero, &v, &e);
        if (w.taken) {
            EXPECT_EQ(rc, 0);
            EXPECT_NEAR(v, w.area, 1e-12 * A);
            double ga = 0, ge = 0;
            EXPECT_LE(kv_face_integ(f, span_area, nullptr, tol, 0, 0, &ga, &ge), 1);
            EXPECT_NEAR(ga, v, e + ge + 1e-12 * A) << "the general path's sign";
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(v, 7);
            EXPECT_EQ(e, 7);
        }
        drop(f);
    }
    const double a4[4] = {1e-6, 1e-6, 1e-6, 1e-6}, r4[4] = {0, 0, 0, 0};
    double v[4] = {7, 7, 7, 7}, e[4] = {7, 7, 7, 7};
    EXPECT_EQ(kv_cylinder_face_integ(nat, span_area, nullptr, 1, a4, r4, v, e), -1);
    EXPECT_EQ(kv_cylinder_face_integ(nat, kv_moment_elem, nullptr, 4, a4, r4, v, e), -1);
    EXPECT_EQ(kv_cylinder_face_integ(nat, kv_area_elem, nullptr, 4, a4, r4, v, e), -1);
    EXPECT_EQ(kv_cylinder_face_integ(nullptr, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    EXPECT_EQ(kv_cylinder_face_integ(nat, kv_area_elem, nullptr, 1, r4, r4, v, e), -1) << "below the rounding";
    KV_FACE* cone = kvtest::natural_face(kv_srf_cone(P.data(), Q.data(), 2, 1, &st), 1);
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(kv_cylinder_face_integ(cone, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, P2[3] = {0, 1, 0};
    KV_FACE* plane = kvtest::natural_face(kv_srf_plane_3pt(P0, P1, P2), 1);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(kv_cylinder_face_integ(plane, kv_area_elem, nullptr, 1, a4, r4, v, e), -1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], 7);
        EXPECT_EQ(e[i], 7);
    }
    drop(plane);
    drop(cone);
    drop(nat);
}

}  // namespace mass_torus_test

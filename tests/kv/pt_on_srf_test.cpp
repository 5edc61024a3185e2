// Point-on-surface tests: closed-form round trips on every analytic form at
// unit size and scaled by 1e-3, tolerance bands, domain ends, poles and
// apexes, planar quads with collapsed corners, and the general search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace pt_on_srf_test {

namespace {

const double kPi = std::acos(-1.0);

// Swept fixtures (local coordinates scaled by s and moved).
struct Profile {
    int m = 1;
    std::vector<double> knots;
    std::vector<double> r, z, w;
};

Profile line_profile(double r0, double z0, double r1, double z1)
{
    Profile p;
    p.knots = {0, 1};
    p.r = {r0, r1};
    p.z = {z0, z1};
    p.w = {1, 1};
    return p;
}

Profile arc_profile(double cr, double cz, double rad, double a0, double da, int n)
{
    Profile p;
    p.m = 2;
    const double h = std::cos(da / 2);
    for (int k = 0; k <= n; ++k) {
        p.knots.push_back(k);
        p.knots.push_back(k);
    }
    for (int i = 0; i <= 2 * n; ++i) {
        const double a = a0 + da * i / 2.0;
        const double f = (i % 2) ? 1.0 / h : 1.0;
        p.r.push_back(cr + rad * f * std::cos(a));
        p.z.push_back(cz + rad * f * std::sin(a));
        p.w.push_back((i % 2) ? h : 1.0);
    }
    return p;
}

// The profile swept about the z axis of a frame scaled by s and moved to
// (0.3, -0.2, 0.1) s: circles in u (around_u) or v.
KV_SURFACE* swept(const Profile& p, bool around_u, double s, int stype, int narcs = 4)
{
    const int n = narcs;
    const double th = 2 * kPi / n, h = std::cos(th / 2);
    std::vector<double> cx, cy, cw, ck;
    for (int i = 0; i <= 2 * n; ++i) {
        const double a = th * i / 2.0, f = (i % 2) ? 1.0 / h : 1.0;
        cx.push_back(f * std::cos(a));
        cy.push_back(f * std::sin(a));
        cw.push_back((i % 2) ? h : 1.0);
    }
    for (int k = 0; k <= n; ++k) {
        ck.push_back(k);
        ck.push_back(k);
    }
    const int np = static_cast<int>(p.r.size());
    kvtest::SrfData d;
    d.rat = 1;
    const int nc = 2 * n - 1;
    const int npspans = static_cast<int>(p.knots.size()) - 2 * p.m + 1;
    if (around_u) {
        d.mu = 2, d.nu = nc, d.ku = ck;
        d.mv = p.m, d.nv = npspans, d.kv = p.knots;
    } else {
        d.mu = p.m, d.nu = npspans, d.ku = p.knots;
        d.mv = 2, d.nv = nc, d.kv = ck;
    }
    const int ci = 2 * n + 1;
    const int outer = around_u ? np : ci, inner = around_u ? ci : np;
    for (int a = 0; a < outer; ++a)
        for (int b = 0; b < inner; ++b) {
            const int i = around_u ? b : a, j = around_u ? a : b;
            d.pts.insert(d.pts.end(), {s * (0.3 + p.r[j] * cx[i]), s * (-0.2 + p.r[j] * cy[i]),
                                       s * (0.1 + p.z[j]), p.w[j] * cw[i]});
        }
    KV_SURFACE* srf = kvtest::make_srf(d);
    if (srf) srf->stype = stype;
    return srf;
}

KV_SURFACE* quad(const double* P00, const double* P10, const double* P01, const double* P11,
                 int stype, double s = 1.0)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 2};
    for (const double* p : {P00, P10, P01, P11})
        for (int c = 0; c < 3; ++c) d.pts.push_back(s * p[c]);
    KV_SURFACE* srf = kvtest::make_srf(d);
    if (srf) srf->stype = stype;
    return srf;
}

Profile parabola_profile()
{
    Profile p;
    p.m = 2;
    p.knots = {0, 0, 1, 1};
    p.r = {1.0, 1.6, 1.1};
    p.z = {0.0, 0.5, 1.2};
    p.w = {1, 1, 1};
    return p;
}

struct FormCase {
    const char* name;
    int form;
    KV_SURFACE* (*make)(double s);
};

const double A[3] = {1, 1, 2}, B[3] = {4, 1.5, 2}, C[3] = {1.5, 3, 2}, D[3] = {4, 3, 2};

const FormCase kForms[] = {
    {"plane", 1, [](double s) { return quad(A, B, C, D, 1, s); }},
    {"planar quad", 21, [](double s) { return quad(A, B, C, D, 21, s); }},
    {"cylinder u", 2, [](double s) { return swept(line_profile(1, 0, 1, 2), true, s, 2); }},
    {"cylinder v", 2, [](double s) { return swept(line_profile(1, 0, 1, 2), false, s, 2); }},
    {"cone u", 3, [](double s) { return swept(line_profile(0.5, 0, 1.5, 1), true, s, 3); }},
    {"cone v", 3, [](double s) { return swept(line_profile(1.5, 0, 0.5, 2), false, s, 3); }},
    {"cone u on [5, 7]", 3,
     [](double s) {
         Profile p = line_profile(0.5, 0, 1.5, 1);
         p.knots = {5, 7};
         return swept(p, true, s, 3);
     }},
    {"sphere u", 4,
     [](double s) { return swept(arc_profile(0, 0, 1, -kPi / 2, kPi / 2, 2), true, s, 4); }},
    {"sphere v", 4,
     [](double s) { return swept(arc_profile(0, 0, 1, -kPi / 2, kPi / 2, 2), false, s, 4); }},
    {"torus u", 5,
     [](double s) { return swept(arc_profile(2, 0, 0.5, 0, kPi / 2, 4), true, s, 5); }},
    {"torus v", 5,
     [](double s) { return swept(arc_profile(2, 0, 0.5, 0, kPi / 2, 4), false, s, 5); }},
    {"revolution u", 6, [](double s) { return swept(parabola_profile(), true, s, 6); }},
    {"revolution v", 6, [](double s) { return swept(parabola_profile(), false, s, 6); }},
};

TEST(PointOnSurface, EveryFormRoundTripsAndKeepsItsToleranceBand)
{
    for (const FormCase& fc : kForms)
        for (double s : {1.0, 1e-3}) {
            KV_SURFACE* srf = fc.make(s);
            ASSERT_TRUE(srf) << fc.name;
            ASSERT_EQ(kv_srf_form(srf), fc.form) << fc.name;
            const double u0 = *srf->node0->u, u1 = *srf->noden->u;
            const double v0 = *srf->node0->v, v1 = *srf->noden->v;
            const double tol = 1e-6 * s;
            for (double a : {0.13, 0.41, 0.66, 0.9})
                for (double b : {0.07, 0.38, 0.71, 0.93}) {
                    const double u = u0 + a * (u1 - u0), v = v0 + b * (v1 - v0);
                    double P[3], N[3];
                    ASSERT_GE(kv_eval_srf_pt_normal(u, v, srf, P, N), 0);
                    double gu = -1, gv = -1;
                    int status = -1;
                    ASSERT_EQ(kv_pt_on_srf(srf, P, &gu, &gv, tol, &status), 1)
                        << fc.name << " s " << s << " at " << u << ", " << v;
                    EXPECT_NEAR(gu, u, 1e-9) << fc.name << " s " << s;
                    EXPECT_NEAR(gv, v, 1e-9) << fc.name << " s " << s;
                    for (double k : {0.5, -0.5, 2.0, -2.0}) {
                        double Q[3];
                        kv_v_add_scaled(P, k * tol, N, Q, 3);
                        EXPECT_EQ(kv_pt_on_srf(srf, Q, &gu, &gv, tol, &status),
                                  std::fabs(k) < 1 ? 1 : 0)
                            << fc.name << " s " << s << " off " << k << " at " << u << ", " << v;
                    }
                }
            kvtest::del(srf);
        }
}

// The test with the caller's record (one look-up per call upstream): the
// same round trips and band, and nothing for forms it does not serve.
TEST(PointOnSurface, CallersRecordRoundTripsAndKeepsItsToleranceBand)
{
    for (const FormCase& fc : kForms) {
        KV_SURFACE* srf = fc.make(1.0);
        ASSERT_TRUE(srf) << fc.name;
        int st = 0;
        void* rec = kv_srf_form_rec(srf, &st);
        if (fc.form >= 1 && fc.form <= 5) {
            ASSERT_TRUE(rec) << fc.name;
        }
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const double v0 = *srf->node0->v, v1 = *srf->noden->v;
        const double tol = 1e-6;
        for (double a : {0.13, 0.66, 0.9})
            for (double b : {0.07, 0.38, 0.93}) {
                const double u = u0 + a * (u1 - u0), v = v0 + b * (v1 - v0);
                double P[3], N[3];
                ASSERT_GE(kv_eval_srf_pt_normal(u, v, srf, P, N), 0);
                double gu = -1, gv = -1;
                if (fc.form == 21 || fc.form == 6) {
                    EXPECT_EQ(kv_pt_on_form_rec(srf, fc.form, rec, P, &gu, &gv, tol), 0) << fc.name;
                    continue;
                }
                ASSERT_EQ(kv_pt_on_form_rec(srf, fc.form, rec, P, &gu, &gv, tol), 1)
                    << fc.name << " at " << u << ", " << v;
                EXPECT_NEAR(gu, u, 1e-9) << fc.name;
                EXPECT_NEAR(gv, v, 1e-9) << fc.name;
                EXPECT_EQ(kv_pt_on_form_rec(srf, fc.form, nullptr, P, &gu, &gv, tol), 0) << fc.name;
                for (double k : {0.5, -0.5, 2.0, -2.0}) {
                    double Q[3];
                    kv_v_add_scaled(P, k * tol, N, Q, 3);
                    EXPECT_EQ(kv_pt_on_form_rec(srf, fc.form, rec, Q, &gu, &gv, tol),
                              std::fabs(k) < 1 ? 1 : 0)
                        << fc.name << " off " << k << " at " << u << ", " << v;
                }
            }
        kvtest::del(srf);
    }
}

// Where two conic spans meet, a point off the surface by less than the
// tolerance is on it from either span; one off by twice the tolerance is
// not.
TEST(PointOnSurface, SpanJoinsKeepTheToleranceBand)
{
    for (const FormCase& fc : kForms)
        for (double s : {1.0, 1e-3}) {
            KV_SURFACE* srf = fc.make(s);
            ASSERT_TRUE(srf) << fc.name;
            ASSERT_EQ(kv_srf_form(srf), fc.form) << fc.name;
            std::vector<double> us, vs;
            KV_SNODE* x = srf->node0;
            for (int i = 0; x && i <= srf->nu; ++i, x = x->unext) us.push_back(*x->u);
            x = srf->node0;
            for (int j = 0; x && j <= srf->nv; ++j, x = x->vnext) vs.push_back(*x->v);
            const double u0 = us.front(), u1 = *srf->noden->u, v0 = vs.front(), v1 = *srf->noden->v;
            const double tol = 1e-6 * s;
            for (double u : us)
                for (double v : vs) {
                    if (u < u0 || u > u1 || v < v0 || v > v1) continue;
                    double P[3], N[3];
                    if (kv_eval_srf_pt_normal(u, v, srf, P, N) < 0 || kv_v_len(N, 3) < 0.5) continue;
                    for (double k : {0.3, -0.3, 0.7, -0.7, 2.0, -2.0}) {
                        double Q[3], gu = -1, gv = -1;
                        int status = -1;
                        kv_v_add_scaled(P, k * tol, N, Q, 3);
                        EXPECT_EQ(kv_pt_on_srf(srf, Q, &gu, &gv, tol, &status), std::fabs(k) < 1 ? 1 : 0)
                            << fc.name << " s " << s << " off " << k << " at " << u << ", " << v;
                    }
                }
            kvtest::del(srf);
        }
}

TEST(PointOnSurface, DomainEndsPolesAndApexes)
{
    // A plane point outside the patch: 0, with (u, v) outside the domain.
    KV_SURFACE* pl = quad(A, B, C, D, 1);
    double u, v;
    int st = 0;
    const double out[3] = {6, 2, 2};
    EXPECT_EQ(kv_pt_on_pln(pl, out, &u, &v, 1e-6, &st), 0);
    EXPECT_GT(u, 1.0);
    kvtest::del(pl);

    // A cylinder point at the axial end, or a hair inside, gets the end.
    KV_SURFACE* cyl = swept(line_profile(1, 0, 1, 2), true, 1.0, 2);
    for (double eps : {0.0, 1e-11}) {
        const double P[3] = {1.3, -0.2, 0.1 + 2 - eps};
        ASSERT_EQ(kv_pt_on_cyl(cyl, P, &u, &v, 1e-6, &st), 1);
        EXPECT_EQ(v, 1.0);
        // The start of a circle span gets exactly its start knot.
        EXPECT_EQ(u, 0.0);
    }
    const double side[3] = {0.3, 0.8, 1.1};  // a quarter round: the end of span 1
    ASSERT_EQ(kv_pt_on_cyl(cyl, side, &u, &v, 1e-6, &st), 1);
    EXPECT_EQ(u, 1.0);
    kvtest::del(cyl);

    // The apex of a cone whose small end is a pole.
    KV_SURFACE* cone = swept(line_profile(0, 0, 1, 1), true, 1.0, 3);
    ASSERT_EQ(kv_srf_form(cone), 3);
    const double apex[3] = {0.3, -0.2, 0.1};
    u = v = -1;
    EXPECT_EQ(kv_pt_on_cone(cone, apex, &u, &v, 1e-6, &st), 1);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    kvtest::del(cone);

    // Beyond a cone's end circle along its generator (domain [5, 7]): on it
    // within the tolerance, then not.
    Profile shifted = line_profile(0.5, 0, 1.5, 1);
    shifted.knots = {5, 7};
    KV_SURFACE* cone57 = swept(shifted, true, 1.0, 3);
    ASSERT_EQ(kv_srf_form(cone57), 3);
    for (double k : {0.5, 2.0}) {
        const double g = k * 1e-6 / std::sqrt(2.0);
        const double P[3] = {1.8 + g, -0.2, 1.1 + g};
        EXPECT_EQ(kv_pt_on_cone(cone57, P, &u, &v, 1e-6, &st), k < 1 ? 1 : 0) << k;
        if (k < 1) {
            EXPECT_EQ(v, 7.0);
        }
    }
    kvtest::del(cone57);

    // The poles of a sphere, either way round.
    for (bool around_u : {true, false}) {
        KV_SURFACE* sph = swept(arc_profile(0, 0, 1, -kPi / 2, kPi / 2, 2), around_u, 1.0, 4);
        for (double z : {-1.0, 1.0}) {
            const double pole[3] = {0.3, -0.2, 0.1 + z};
            u = v = -1;
            ASSERT_EQ(kv_pt_on_sph(sph, pole, &u, &v, 1e-6, &st), 1);
            const double meridian = around_u ? v : u, around = around_u ? u : v;
            EXPECT_NEAR(meridian, z < 0 ? 0.0 : 2.0, 1e-12);
            EXPECT_EQ(around, 0.0);
        }
        kvtest::del(sph);
    }
}

TEST(PointOnSurface, PlanarQuadsAndCollapsedCorners)
{
    // A general planar quad (not a parallelogram).
    const double P00[3] = {0, 0, 1}, P10[3] = {2, 0, 1}, P01[3] = {0, 1, 1}, P11[3] = {3, 2, 1};
    KV_SURFACE* q = quad(P00, P10, P01, P11, 21);
    for (double a : {0.2, 0.5, 0.9})
        for (double b : {0.1, 0.6}) {
            double S[3];
            kv_eval_srf_pt(a, 2 * b, q, S);
            double P[3] = {S[0], S[1], S[2] + 0.3}, u, v;
            EXPECT_EQ(kv_pt_on_plnquad(q, P, &u, &v, 1e-6), 0);  // off the plane
            EXPECT_NEAR(P[2], 1.0, 1e-15);                       // but moved onto it
            EXPECT_EQ(kv_pt_on_plnquad(q, P, &u, &v, 1e-6), 1);
            EXPECT_NEAR(u, a, 1e-12);
            EXPECT_NEAR(v, 2 * b, 1e-12);
        }
    kvtest::del(q);
    // Collapsed edges: the pole gives the collapse code.
    struct Case {
        const double *p00, *p10, *p01, *p11;
        const double* pole;
        int code;
        double u, v;
    };
    const double X[3] = {1, 1, 0};
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0}, d[3] = {2, 2, 0};
    const Case cases[] = {
        {X, X, c, d, X, 2, 0, 0},
        {a, X, c, X, X, 3, 1, 0},
        {a, b, X, X, X, 4, 0, 2},
        {X, b, X, d, X, 5, 0, 0},
    };
    for (const Case& k : cases) {
        KV_SURFACE* t = quad(k.p00, k.p10, k.p01, k.p11, 21);
        double P[3] = {k.pole[0], k.pole[1], k.pole[2]}, u, v;
        EXPECT_EQ(kv_pt_on_plnquad(t, P, &u, &v, 1e-6), k.code);
        EXPECT_EQ(u, k.u);
        EXPECT_EQ(v, k.v);
        kvtest::del(t);
    }
}

TEST(PointOnSurface, GeneralSurfacesAndTheNearTest)
{
    kvtest::SrfData d = kvtest::wavy_data(1);
    KV_SURFACE* w = kvtest::make_srf(d);
    ASSERT_TRUE(w);
    for (double u : {0.5, 2.4, 3.5})
        for (double v : {0.3, 2.0}) {
            double P[3], N[3], gu, gv;
            int st = 0;
            kv_eval_srf_pt_normal(u, v, w, P, N);
            ASSERT_EQ(kv_pt_on_srf(w, P, &gu, &gv, 1e-6, &st), 1);
            EXPECT_NEAR(gu, u, 1e-8);
            EXPECT_NEAR(gv, v, 1e-8);
            double off[3];
            kv_v_add_scaled(P, 2e-6, N, off, 3);
            EXPECT_EQ(kv_pt_on_srf(w, off, &gu, &gv, 1e-6, &st), 0);
            // Near: P is replaced by the foot point.
            kv_v_add_scaled(P, 4e-7, N, off, 3);
            gu = u + 0.01, gv = v - 0.01;
            ASSERT_EQ(kv_pt_on_srf_near(w, off, &gu, &gv, 1e-6, &st) > 0, true);
            EXPECT_NEAR(kv_v_dist(off, P, 3), 0.0, 1e-8);
            // Too far for the tolerance: 0, P untouched.
            kv_v_add_scaled(P, 1e-3, N, off, 3);
            double keep[3] = {off[0], off[1], off[2]};
            EXPECT_EQ(kv_pt_on_srf_near(w, off, &gu, &gv, 1e-6, &st), 0);
            EXPECT_EQ(off[0], keep[0]);
            EXPECT_EQ(off[2], keep[2]);
        }
    kvtest::del(w);
}

TEST(PointOnSurface, ConicEndEstimatesAndWeights)
{
    double m01, W, m12;
    kv_weight_casteljau(1, 2, 4, 0.25, &m01, &W, &m12);
    EXPECT_DOUBLE_EQ(m01, 1.25);
    EXPECT_DOUBLE_EQ(m12, 2.5);
    EXPECT_DOUBLE_EQ(W, 0.75 * 1.25 + 0.25 * 2.5);
    const double E[3] = {1, 0, 0}, M[3] = {1, 1, 0}, F[3] = {0, 1, 0}, EM[3] = {0, -1, 0};
    double h, e, B;
    EXPECT_EQ(kv_conic_end_param(3, E, E, M, F, EM, 1, 0.7, 1, &h, &e, &B), 1);
    EXPECT_EQ(kv_conic_end_param(3, M, E, M, F, EM, 1, 0.7, 1, &h, &e, &B), 2);
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(kv_conic_end_param(3, E, E, E, F, zero, 1, 0.7, 1, &h, &e, &B), 3);
}

}  // namespace

}  // namespace pt_on_srf_test

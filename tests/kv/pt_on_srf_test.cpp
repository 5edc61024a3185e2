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

    // A parallelogram plane (domain [0, 1] x [0, 2]): points on its edges and
    // corners, a hair inside or past them, get the domain's ends exactly;
    // farther past, nothing.
    const double G00[3] = {1, 1, 2}, G10[3] = {4, 1.5, 2}, G01[3] = {1.5, 3, 2}, G11[3] = {4.5, 3.5, 2};
    KV_SURFACE* pg = quad(G00, G10, G01, G11, 1);
    ASSERT_EQ(kv_srf_form(pg), 1);
    const auto* prec = static_cast<const KV_PLN_PROP*>(kv_srf_form_rec(pg, &st));
    ASSERT_TRUE(prec);
    ASSERT_EQ(prec->flag, 1);
    struct Edge {
        double s, t;  // unit coordinates of the point
        int on;
        double u, v;  // the answer when on
    };
    const Edge edges[] = {
        {0, 0.5, 1, 0, 1},      {1, 0.5, 1, 1, 1},      {0.3, 0, 1, 0.3, 0},   {0.3, 1, 1, 0.3, 2},
        {0, 0, 1, 0, 0},        {1, 1, 1, 1, 2},        {-2e-11, 0.5, 1, 0, 1}, {1 + 2e-11, 0.5, 1, 1, 1},
        {2e-11, 0.5, 1, 0, 1},  {0.3, -1e-11, 1, 0.3, 0}, {0.3, 1 + 1e-11, 1, 0.3, 2},
        {-3e-10, 0.5, 0, 0, 0}, {0.3, 1 + 3e-10, 0, 0, 0},
    };
    for (const Edge& k : edges) {
        double P[3];
        for (int c = 0; c < 3; ++c) P[c] = G00[c] + k.s * (G10[c] - G00[c]) + k.t * (G01[c] - G00[c]);
        u = v = -1;
        ASSERT_EQ(kv_pt_on_pln(pg, P, &u, &v, 1e-6, &st), k.on) << k.s << " " << k.t;
        if (k.on) {
            // Ends exactly, inner values to rounding.
            EXPECT_NEAR(u, k.u, k.u == 0 || k.u == 1 ? 0.0 : 1e-14) << k.s << " " << k.t;
            EXPECT_NEAR(v, k.v, k.v == 0 || k.v == 2 ? 0.0 : 1e-14) << k.s << " " << k.t;
        }
    }
    kvtest::del(pg);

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


// Spheres in general position: centre c, radius rad, the frame turned by
// (yaw, tilt); longitude a0 .. a0 + sweep in n spans whose end weights are
// ew (a reparametrised circle when they differ), latitude b0 .. b1 in m
// spans; knots scaled by ks and moved by k0; circles in u or v.
struct SphereCase {
    const char* name;
    double c[3], rad, yaw, tilt;
    double a0, sweep;
    int n;
    std::vector<double> ew;
    double b0, b1;
    int m;
    double ks, k0;
    bool around_u;
};

void turn_sph(const SphereCase& k, const double* x, double* out)
{
    const double cy = std::cos(k.yaw), sy = std::sin(k.yaw), ct = std::cos(k.tilt), st = std::sin(k.tilt);
    const double a[3] = {x[0], ct * x[1] - st * x[2], st * x[1] + ct * x[2]};
    out[0] = k.c[0] + k.rad * (cy * a[0] - sy * a[1]);
    out[1] = k.c[1] + k.rad * (sy * a[0] + cy * a[1]);
    out[2] = k.c[2] + k.rad * a[2];
}

// The sphere's point at longitude lon and latitude lat, from the angles.
void sph_at(const SphereCase& k, double lon, double lat, double* out)
{
    const double x[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    turn_sph(k, x, out);
}

KV_SURFACE* make_sph(const SphereCase& k)
{
    const double ha = k.sweep / (2 * k.n), ca = std::cos(ha);
    const double hb = (k.b1 - k.b0) / (2 * k.m), cb = std::cos(hb);
    std::vector<double> lx, ly, lw, bx, bz, bw;  // longitude and latitude control rows
    for (int i = 0; i <= 2 * k.n; ++i) {
        const double a = k.a0 + ha * i, f = (i % 2) ? 1.0 / ca : 1.0;
        lx.push_back(f * std::cos(a));
        ly.push_back(f * std::sin(a));
        lw.push_back((i % 2) ? ca * std::sqrt(k.ew[i / 2] * k.ew[i / 2 + 1]) : k.ew[i / 2]);
    }
    for (int j = 0; j <= 2 * k.m; ++j) {
        const double b = k.b0 + hb * j, f = (j % 2) ? 1.0 / cb : 1.0;
        bx.push_back(f * std::cos(b));
        bz.push_back(f * std::sin(b));
        bw.push_back((j % 2) ? cb : 1.0);
    }
    auto knots = [&](int n) {
        std::vector<double> out;
        for (int i = 0; i <= n; ++i) out.insert(out.end(), {k.k0 + k.ks * i, k.k0 + k.ks * i});
        return out;
    };
    kvtest::SrfData d;
    d.rat = 1;
    d.mu = d.mv = 2;
    d.nu = 2 * (k.around_u ? k.n : k.m) - 1;
    d.nv = 2 * (k.around_u ? k.m : k.n) - 1;
    d.ku = knots(k.around_u ? k.n : k.m);
    d.kv = knots(k.around_u ? k.m : k.n);
    const int nl = 2 * k.n + 1, nb = 2 * k.m + 1;
    const int ni = k.around_u ? nl : nb, nj = k.around_u ? nb : nl;
    for (int j = 0; j < nj; ++j)
        for (int i = 0; i < ni; ++i) {
            const int il = k.around_u ? i : j, ib = k.around_u ? j : i;
            const double x[3] = {bx[ib] * lx[il], bx[ib] * ly[il], bz[ib]};
            double P[3];
            turn_sph(k, x, P);
            d.pts.insert(d.pts.end(), {P[0], P[1], P[2], lw[il] * bw[ib]});
        }
    KV_SURFACE* srf = kvtest::make_srf(d);
    if (srf) srf->stype = 4;
    return srf;
}

// The former sphere test: the general arcs one after the other, each with
// its Newton foot.
int sph_by_arcs(KV_SPH_PROP* r, const double* P, double* u, double* v, double tol)
{
    double D[3], R[3], X[3];
    kv_v_diff(P, r->centre, D, 3);
    const double e = kv_v_dot(D, r->axis, 3);
    kv_v_sub_scaled(D, e, r->axis, R, 3);
    const double f = kv_v_len(R, 3);
    kv_v_comb3(1.0, r->centre, f, r->ref, e, r->axis, X, 3);
    const bool p1 = r->pdir == 1;
    if (!kv_pt_on_arcs(p1 ? r->varcs : r->uarcs, p1 ? r->nvarcs : r->nuarcs, X, p1 ? v : u, tol))
        return 0;
    if (f < 1.4901161193847656e-8) {
        *(p1 ? u : v) = p1 ? r->uarcs[0].t0 : r->varcs[0].t0;
        return 1;
    }
    kv_v_add_scaled(p1 ? r->cu : r->cv, (p1 ? r->ru : r->rv) / f, R, X, 3);
    return kv_pt_on_arcs(p1 ? r->uarcs : r->varcs, p1 ? r->nuarcs : r->nvarcs, X, p1 ? u : v, tol);
}

const SphereCase kSpheres[] = {
    {"whole, upright", {0, 0, 0}, 1, 0, 0, 0, 2 * kPi, 4, {1, 1, 1, 1, 1}, -kPi / 2, kPi / 2, 2, 1, 0, true},
    {"whole, turned, circles in v", {3, -1, 2}, 2.5, 0.7, 1.1, 0, 2 * kPi, 4, {1, 1, 1, 1, 1},
     -kPi / 2, kPi / 2, 2, 1, 0, false},
    {"three spans, reparametrised", {-1, 2, 0.5}, 0.8, -0.4, 2.3, 0.3, 2 * kPi, 3, {1, 2.5, 0.4, 1},
     -kPi / 2, kPi / 2, 2, 0.5, 3, true},
    {"zone, no pole", {0.2, 0.1, -0.3}, 1.7, 1.9, 0.6, 0, 2 * kPi, 4, {1, 0.5, 1, 2, 1}, -0.6, 0.9,
     2, 2, -1, true},
    {"trimmed longitude, pole cap", {5, 5, 5}, 3, 2.8, -0.9, 0.5, 2.5, 2, {1.5, 1, 0.7}, 0.2,
     kPi / 2, 1, 1, 10, false},
    {"small, knots 1e3", {1e-3, 0, 2e-3}, 1e-3, 0.3, 0.3, -1, 2 * kPi, 4, {1, 1, 1, 1, 1}, -kPi / 2,
     kPi / 2, 3, 1e3, 0, true},
    // Circles' end weights equal but not 1, and spans other than quarters:
    // the span's sweep is read from its weights.
    {"whole, end weights 2, circles in v", {0.4, -0.3, 1}, 1.3, -0.8, 0.4, 0.7, 2 * kPi, 4,
     {2, 2, 2, 2, 2}, -kPi / 2, kPi / 2, 2, 1, 0, false},
    {"three spans each way", {2, 0.5, -1}, 0.9, 0.2, -1.3, -0.5, 2 * kPi, 3, {1, 1, 1, 1}, -kPi / 2,
     kPi / 2, 3, 0.25, 2, true},
    {"trimmed longitude, equal weights, south cap", {-2, 1, 0}, 1.1, 0.5, 0.9, -0.7, 2.0, 2,
     {0.5, 0.5, 0.5}, -kPi / 2, 0.4, 1, 1, 5, true},
};

// The closed-form circle test on spheres answers as the arcs' Newton feet
// did, and its (u, v) evaluate to the point the angles give.
TEST(PointOnSurface, SpheresInGeneralPositionMatchTheirAnglesAndTheArcFeet)
{
    for (const SphereCase& k : kSpheres) {
        KV_SURFACE* srf = make_sph(k);
        ASSERT_TRUE(srf) << k.name;
        ASSERT_EQ(kv_srf_form(srf), 4) << k.name;
        int st = 0;
        auto* rec = static_cast<KV_SPH_PROP*>(kv_srf_form_rec(srf, &st));
        ASSERT_TRUE(rec) << k.name;
        const double tol = 1e-6 * k.rad;
        const double du = *srf->noden->u - *srf->node0->u, dv = *srf->noden->v - *srf->node0->v;
        const bool full = k.sweep > 6.28;
        const bool north = k.b1 > 1.5707, south = k.b0 < -1.5707;
        std::vector<double> lons, lats;
        const double tiny[] = {0.0, 1e-13, 1e-9, 1e-6, 0.01};
        for (double e : tiny) {
            lons.push_back(k.a0 + e * k.sweep);
            lons.push_back(k.a0 + (1 - e) * k.sweep);
            lats.push_back(k.b0 + e * (k.b1 - k.b0));
            lats.push_back(k.b1 - e * (k.b1 - k.b0));
        }
        for (int i = 1; i < 2 * k.n; ++i) lons.push_back(k.a0 + k.sweep * (i / (2.0 * k.n) + 1e-12));
        for (double f : {0.3, 0.55, 0.77}) lats.push_back(k.b0 + f * (k.b1 - k.b0));
        for (double lon : lons)
            for (double lat : lats) {
                double P[3], S[3], Q[3];
                sph_at(k, lon, lat, P);
                double u = -1, v = -1, ou = -2, ov = -2;
                ASSERT_EQ(kv_pt_on_sph(srf, P, &u, &v, tol, &st), 1) << k.name << " " << lon << ", " << lat;
                ASSERT_EQ(sph_by_arcs(rec, P, &ou, &ov, tol), 1) << k.name;
                const bool pole = (north && lat > 1.5707) || (south && lat < -1.5707);
                // Parameters within 1e-10 of a knot are the knot; near a pole
                // the around parameter may be the first one.
                const double reach = 1e-9 * k.rad + (pole ? 2 * k.rad * std::cos(lat) : 0.0);
                kv_eval_srf_pt(u, v, srf, S);
                EXPECT_LT(kv_v_dist(S, P, 3), reach) << k.name << " " << lon << ", " << lat;
                const bool seam = full && (std::fabs(lon - k.a0) < 1e-8 || std::fabs(lon - k.a0 - k.sweep) < 1e-8);
                // Just short of a seam the arcs' feet took the seam's start
                // (their triangle band), within the tolerance only.
                kv_eval_srf_pt(ou, ov, srf, Q);
                EXPECT_LT(kv_v_dist(S, Q, 3), seam ? tol : reach) << k.name << " " << lon << ", " << lat;
                // The arcs' feet stop within 1e-15 of a span's parameter;
                // at a seam or a pole the same point has other names.
                if (!pole && !seam) {
                    EXPECT_NEAR(u, ou, 1e-9 * du) << k.name << " " << lon << ", " << lat;
                    EXPECT_NEAR(v, ov, 1e-9 * dv) << k.name << " " << lon << ", " << lat;
                }
                // Off the sphere along the radius: the same foot within the
                // band, nothing beyond it.
                for (double s : {0.5, -0.5, 2.0, -2.0}) {
                    double D[3], O[3], gu = -1, gv = -1;
                    kv_v_diff(P, k.c, D, 3);
                    kv_v_add_scaled(P, s * tol / k.rad, D, O, 3);
                    const int hit = kv_pt_on_sph(srf, O, &gu, &gv, tol, &st);
                    EXPECT_EQ(hit, std::fabs(s) < 1 ? 1 : 0) << k.name << " " << lon << ", " << lat << " off " << s;
                    if (hit && !pole && !seam) {
                        EXPECT_NEAR(gu, u, 1e-8 * du) << k.name << " " << lon << ", " << lat;
                        EXPECT_NEAR(gv, v, 1e-8 * dv) << k.name << " " << lon << ", " << lat;
                    }
                }
            }
        // Span starts and the domain's corners come out as their knots.
        for (int i = 0; i <= k.n; ++i) {
            double P[3], u = -1, v = -1;
            sph_at(k, k.a0 + k.sweep * i / k.n, 0.5 * (k.b0 + k.b1), P);
            ASSERT_EQ(kv_pt_on_sph(srf, P, &u, &v, tol, &st), 1) << k.name;
            const double around = k.around_u ? u : v;
            const double want = (full && i == k.n) ? k.k0 : k.k0 + k.ks * i;
            EXPECT_EQ(around, want) << k.name << " span end " << i;
        }
        // So do the meridian's span joints and ends, the poles among them.
        for (int j = 0; j <= k.m; ++j) {
            double P[3], u = -1, v = -1;
            sph_at(k, k.a0 + 0.37 * k.sweep, k.b0 + (k.b1 - k.b0) * j / k.m, P);
            ASSERT_EQ(kv_pt_on_sph(srf, P, &u, &v, tol, &st), 1) << k.name;
            EXPECT_EQ(k.around_u ? v : u, k.k0 + k.ks * j) << k.name << " meridian joint " << j;
        }
        // A latitude end short of the pole: a point past it by less than
        // the tolerance is on it at the end knot, by twice not.
        for (int end = 0; end < 2; ++end) {
            if (end ? north : south) continue;
            for (double s : {0.5, 2.0}) {
                const double step = s * tol / k.rad;
                double P[3], u = -1, v = -1;
                sph_at(k, k.a0 + 0.37 * k.sweep, end ? k.b1 + step : k.b0 - step, P);
                const int hit = kv_pt_on_sph(srf, P, &u, &v, tol, &st);
                EXPECT_EQ(hit, s < 1 ? 1 : 0) << k.name << " past latitude end " << end;
                if (hit) {
                    EXPECT_EQ(k.around_u ? v : u, end ? k.k0 + k.ks * k.m : k.k0) << k.name;
                }
            }
        }
        // A trimmed longitude: a point past either end by less than the
        // tolerance is on it at the end knot, by twice not.
        if (!full) {
            for (int end = 0; end < 2; ++end)
                for (double s : {0.5, 2.0}) {
                    const double lat = 0.5 * (k.b0 + k.b1);
                    const double step = s * tol / (k.rad * std::cos(lat));
                    double P[3], u = -1, v = -1;
                    sph_at(k, end ? k.a0 + k.sweep + step : k.a0 - step, lat, P);
                    const int hit = kv_pt_on_sph(srf, P, &u, &v, tol, &st);
                    EXPECT_EQ(hit, s < 1 ? 1 : 0) << k.name << " past end " << end;
                    if (hit) {
                        EXPECT_EQ(k.around_u ? u : v, end ? k.k0 + k.ks * k.n : k.k0) << k.name;
                    }
                }
        }
        kvtest::del(srf);
    }
}

// Tori in general position: centre c, radii R and r, the frame turned by
// (yaw, tilt); around the axis a0 .. a0 + sweep in n spans whose end
// weights are ew (a reparametrised circle when they differ), round the tube
// b0 .. b1 in m spans; knots scaled by ks and moved by k0; the major
// circles in u or v.
struct TorusCase {
    const char* name;
    double c[3], R, r, yaw, tilt;
    double a0, sweep;
    int n;
    std::vector<double> ew;
    double b0, b1;
    int m;
    double ks, k0;
    bool around_u;
};

void turn_tor(const TorusCase& k, const double* x, double* out)
{
    const double cy = std::cos(k.yaw), sy = std::sin(k.yaw), ct = std::cos(k.tilt), st = std::sin(k.tilt);
    const double a[3] = {x[0], ct * x[1] - st * x[2], st * x[1] + ct * x[2]};
    out[0] = k.c[0] + cy * a[0] - sy * a[1];
    out[1] = k.c[1] + sy * a[0] + cy * a[1];
    out[2] = k.c[2] + a[2];
}

// The torus's point at angle a around the axis and b round the tube, and
// the tube's outward unit normal there.
void tor_at(const TorusCase& k, double a, double b, double* out, double* nrm = nullptr)
{
    const double rho = k.R + k.r * std::cos(b);
    const double x[3] = {rho * std::cos(a), rho * std::sin(a), k.r * std::sin(b)};
    turn_tor(k, x, out);
    if (nrm) {
        const double o[3] = {0, 0, 0}, y[3] = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
        double O[3], Y[3];
        turn_tor(k, o, O);
        turn_tor(k, y, Y);
        for (int i = 0; i < 3; ++i) nrm[i] = Y[i] - O[i];
    }
}

KV_SURFACE* make_tor(const TorusCase& k)
{
    const double ha = k.sweep / (2 * k.n), ca = std::cos(ha);
    const double hb = (k.b1 - k.b0) / (2 * k.m), cb = std::cos(hb);
    std::vector<double> lx, ly, lw, br, bz, bw;  // major and tube control rows
    for (int i = 0; i <= 2 * k.n; ++i) {
        const double a = k.a0 + ha * i, f = (i % 2) ? 1.0 / ca : 1.0;
        lx.push_back(f * std::cos(a));
        ly.push_back(f * std::sin(a));
        lw.push_back((i % 2) ? ca * std::sqrt(k.ew[i / 2] * k.ew[i / 2 + 1]) : k.ew[i / 2]);
    }
    for (int j = 0; j <= 2 * k.m; ++j) {
        const double b = k.b0 + hb * j, f = (j % 2) ? 1.0 / cb : 1.0;
        br.push_back(k.R + k.r * f * std::cos(b));
        bz.push_back(k.r * f * std::sin(b));
        bw.push_back((j % 2) ? cb : 1.0);
    }
    auto knots = [&](int n) {
        std::vector<double> out;
        for (int i = 0; i <= n; ++i) out.insert(out.end(), {k.k0 + k.ks * i, k.k0 + k.ks * i});
        return out;
    };
    kvtest::SrfData d;
    d.rat = 1;
    d.mu = d.mv = 2;
    d.nu = 2 * (k.around_u ? k.n : k.m) - 1;
    d.nv = 2 * (k.around_u ? k.m : k.n) - 1;
    d.ku = knots(k.around_u ? k.n : k.m);
    d.kv = knots(k.around_u ? k.m : k.n);
    const int nl = 2 * k.n + 1, nb = 2 * k.m + 1;
    const int ni = k.around_u ? nl : nb, nj = k.around_u ? nb : nl;
    for (int j = 0; j < nj; ++j)
        for (int i = 0; i < ni; ++i) {
            const int il = k.around_u ? i : j, ib = k.around_u ? j : i;
            const double x[3] = {br[ib] * lx[il], br[ib] * ly[il], bz[ib]};
            double P[3];
            turn_tor(k, x, P);
            d.pts.insert(d.pts.end(), {P[0], P[1], P[2], lw[il] * bw[ib]});
        }
    KV_SURFACE* srf = kvtest::make_srf(d);
    if (srf) srf->stype = 5;
    return srf;
}

const TorusCase kTori[] = {
    {"whole, upright", {0, 0, 0}, 3, 1, 0, 0, 0, 2 * kPi, 4, {1, 1, 1, 1, 1}, 0, 2 * kPi, 4, 1, 0, true},
    {"whole, turned, major circles in v", {2, -1, 0.5}, 2.5, 0.7, 0.7, 1.1, 0, 2 * kPi, 4, {1, 1, 1, 1, 1},
     0, 2 * kPi, 4, 1, 0, false},
    {"three spans, reparametrised, tube from its inside", {-1, 2, 0.5}, 1.6, 0.9, -0.4, 2.3, 0.3,
     2 * kPi, 3, {1, 2.5, 0.4, 1}, kPi, 3 * kPi, 3, 0.5, 3, true},
    {"outer half of the tube, quarter turn", {0.2, 0.1, -0.3}, 4, 1.5, 1.9, 0.6, 0.5, kPi / 2, 1,
     {1, 1}, -kPi / 2, kPi / 2, 2, 2, -1, false},
    {"small, knots 1e3", {1e-3, 0, 2e-3}, 3e-3, 1e-3, 0.3, 0.3, -1, 2 * kPi, 4, {1, 1, 1, 1, 1}, 0,
     2 * kPi, 4, 1e3, 0, true},
};

// The former torus test: the general arcs one after the other, each with
// its Newton foot.
int tor_by_arcs(KV_TOR_PROP* r, const double* P, double* u, double* v, double tol)
{
    double D[3], R[3], X[3];
    kv_v_diff(P, r->centre, D, 3);
    const double h = kv_v_dot(D, r->axis, 3);
    kv_v_sub_scaled(D, h, r->axis, R, 3);
    const double e = kv_v_len(R, 3);
    kv_v_comb3(1.0, r->centre, e, r->ref, h, r->axis, X, 3);
    const bool p1 = r->pdir == 1;
    if (!kv_pt_on_arcs(p1 ? r->varcs : r->uarcs, p1 ? r->nvarcs : r->nuarcs, X, p1 ? v : u, tol))
        return 0;
    kv_v_add_scaled(p1 ? r->cu : r->cv, (p1 ? r->ru : r->rv) / e, R, X, 3);
    return kv_pt_on_arcs(p1 ? r->uarcs : r->varcs, p1 ? r->nuarcs : r->nvarcs, X, p1 ? u : v, tol);
}

// The torus's closed-form circle tests: (u, v) that evaluate to the point
// the angles give, as the arcs' Newton feet placed it, the knots exactly at
// span ends, and the tolerance band along the tube's normal and past the
// ends of partial circles.
TEST(PointOnSurface, ToriInGeneralPositionMatchTheirAnglesAndTheArcFeet)
{
    for (const TorusCase& k : kTori) {
        KV_SURFACE* srf = make_tor(k);
        ASSERT_TRUE(srf) << k.name;
        ASSERT_EQ(kv_srf_form(srf), 5) << k.name;
        int st = 0;
        auto* rec = static_cast<KV_TOR_PROP*>(kv_srf_form_rec(srf, &st));
        ASSERT_TRUE(rec) << k.name;
        const double tol = 1e-6 * k.r;
        const double du = *srf->noden->u - *srf->node0->u, dv = *srf->noden->v - *srf->node0->v;
        const bool full_a = k.sweep > 6.28, full_b = k.b1 - k.b0 > 6.28;
        std::vector<double> as, bs;
        for (double e : {0.0, 1e-13, 1e-9, 1e-6, 0.01}) {
            as.push_back(k.a0 + e * k.sweep);
            as.push_back(k.a0 + (1 - e) * k.sweep);
            bs.push_back(k.b0 + e * (k.b1 - k.b0));
            bs.push_back(k.b1 - e * (k.b1 - k.b0));
        }
        for (int i = 1; i < 2 * k.n; ++i) as.push_back(k.a0 + k.sweep * (i / (2.0 * k.n) + 1e-12));
        for (int j = 1; j < 2 * k.m; ++j) bs.push_back(k.b0 + (k.b1 - k.b0) * (j / (2.0 * k.m) - 1e-12));
        for (double a : as)
            for (double b : bs) {
                SCOPED_TRACE(testing::Message() << k.name << " at " << a << ", " << b);
                double P[3], N[3], S[3], Q[3];
                tor_at(k, a, b, P, N);
                double u = -1, v = -1, ou = -2, ov = -2;
                ASSERT_EQ(kv_pt_on_tor(srf, P, &u, &v, tol, &st), 1);
                ASSERT_EQ(tor_by_arcs(rec, P, &ou, &ov, tol), 1);
                kv_eval_srf_pt(u, v, srf, S);
                EXPECT_LT(kv_v_dist(S, P, 3), 1e-9 * k.R);
                // At a seam the same point has two names; the arcs' feet
                // took a seam's start from just short of it (their band).
                const bool seam = (full_a && (std::fabs(a - k.a0) < 1e-8 || std::fabs(a - k.a0 - k.sweep) < 1e-8)) ||
                                  (full_b && (std::fabs(b - k.b0) < 1e-8 || std::fabs(b - k.b1) < 1e-8));
                kv_eval_srf_pt(ou, ov, srf, Q);
                EXPECT_LT(kv_v_dist(S, Q, 3), seam ? tol : 1e-9 * k.R);
                if (!seam) {
                    EXPECT_NEAR(u, ou, 1e-9 * du);
                    EXPECT_NEAR(v, ov, 1e-9 * dv);
                }
                for (double s : {0.5, -0.5, 2.0, -2.0}) {
                    double O[3], gu = -1, gv = -1;
                    kv_v_add_scaled(P, s * tol, N, O, 3);
                    const int hit = kv_pt_on_tor(srf, O, &gu, &gv, tol, &st);
                    EXPECT_EQ(hit, std::fabs(s) < 1 ? 1 : 0) << " off " << s;
                    if (hit && !seam) {
                        EXPECT_NEAR(gu, u, 1e-8 * du);
                        EXPECT_NEAR(gv, v, 1e-8 * dv);
                    }
                }
            }
        // Span starts come out as their knots, both ways round.
        for (int i = 0; i <= k.n; ++i)
            for (int j = 0; j <= k.m; ++j) {
                double P[3], u = -1, v = -1;
                tor_at(k, k.a0 + k.sweep * i / k.n, k.b0 + (k.b1 - k.b0) * j / k.m, P);
                ASSERT_EQ(kv_pt_on_tor(srf, P, &u, &v, tol, &st), 1) << k.name;
                const double wa = (full_a && i == k.n) ? k.k0 : k.k0 + k.ks * i;
                const double wb = (full_b && j == k.m) ? k.k0 : k.k0 + k.ks * j;
                EXPECT_EQ(k.around_u ? u : v, wa) << k.name << " span end " << i << ", " << j;
                EXPECT_EQ(k.around_u ? v : u, wb) << k.name << " span end " << i << ", " << j;
            }
        // Partial circles: a point past either end by less than the
        // tolerance is on it at the end knot, by twice not.
        for (int dir = 0; dir < 2; ++dir) {
            if (dir == 0 ? full_a : full_b) continue;
            for (int end = 0; end < 2; ++end)
                for (double s : {0.5, 2.0}) {
                    const double am = k.a0 + 0.5 * k.sweep, bm = 0.5 * (k.b0 + k.b1);
                    double P[3], u = -1, v = -1;
                    if (dir == 0) {
                        const double step = s * tol / (k.R + k.r * std::cos(bm));
                        tor_at(k, end ? k.a0 + k.sweep + step : k.a0 - step, bm, P);
                    } else {
                        const double step = s * tol / k.r;
                        tor_at(k, am, end ? k.b1 + step : k.b0 - step, P);
                    }
                    const int hit = kv_pt_on_tor(srf, P, &u, &v, tol, &st);
                    EXPECT_EQ(hit, s < 1 ? 1 : 0) << k.name << " past end " << end << " of " << dir;
                    const int n = dir == 0 ? k.n : k.m;
                    const bool major_u = k.around_u == (dir == 0);
                    if (hit) {
                        EXPECT_EQ(major_u ? u : v, end ? k.k0 + k.ks * n : k.k0) << k.name;
                    }
                }
        }
        kvtest::del(srf);
    }
}

}  // namespace

}  // namespace pt_on_srf_test

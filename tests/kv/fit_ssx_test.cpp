// Span formulas of the rational cubic fit of surface-surface chains against
// closed forms: Bezier start points in parameter space, polygon lengths,
// straight, chord and conic classes of line and circle spans, and the 2-D
// triangle class of a quarter circle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_util.h"
#include "pole_fixtures.h"

namespace fit_ssx_test {

namespace {

const double kR = std::sqrt(0.5);

void set3(double* d, double x, double y, double z)
{
    d[0] = x;
    d[1] = y;
    d[2] = z;
}

void copy3(double* d, const double* s)
{
    set3(d, s[0], s[1], s[2]);
}

// Quarter of the unit circle in z = 0 from (1, 0, 0) to (0, 1, 0), S at 45
// degrees with its tangent.
KV_FIT_SSX quarter_circle()
{
    KV_FIT_SSX sp{};
    set3(sp.P0, 1, 0, 0);
    set3(sp.T0, 0, 1, 0);
    set3(sp.P1, 0, 1, 0);
    set3(sp.T1, -1, 0, 0);
    set3(sp.S, kR, kR, 0);
    set3(sp.Tm, -kR, kR, 0);
    return sp;
}

// (u, v) of X on srf and the parameter-space direction of T there.
void uv_dir(KV_SURFACE* srf, const double* X, const double* T, double* uv, double* duv)
{
    int err = 0;
    ASSERT_GT(kv_srf_closest_pt(srf, X, uv, &err), 0);
    double P[3], Su[3], Sv[3];
    ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], srf, P, Su, Sv), 0);
    int st = 0;
    kv_srf_dir_uv(T, Su, Sv, duv, &st);
    ASSERT_EQ(st, 0);
}

// Straight span from (0, 0, 0) to (3, 0, 0) along x with S at s.
KV_FIT_SSX line_span(double s, double off)
{
    KV_FIT_SSX sp{};
    set3(sp.P0, 0, 0, 0);
    set3(sp.T0, 1, 0, 0);
    set3(sp.P1, 3, 0, 0);
    set3(sp.T1, 1, 0, 0);
    set3(sp.S, s, off, 0);
    set3(sp.Tm, 1, 0, 0);
    return sp;
}

}  // namespace

TEST(FitUvInterp, StraightCurvedAndShort)
{
    // Directions along the chord: the Bezier has evenly spaced control
    // points, so it is the straight blend at every fraction.
    const double uv0[2] = {0.2, 0.1}, uv1[2] = {0.8, 0.9};
    const double d[2] = {0.6, 0.8};
    for (double f : {0.0, 0.125, 0.45, 0.5, 0.875, 1.0}) {
        double out[2];
        kv_fit_uv_interp(f, uv0, d, uv1, d, out);
        EXPECT_NEAR(out[0], 0.2 + 0.6 * f, 1e-15);
        EXPECT_NEAR(out[1], 0.1 + 0.8 * f, 1e-15);
    }
    // Square corner: control points (0,0), (0,1/3), (2/3,1), (1,1) with
    // L = sqrt(2)/3; Bernstein form at f.
    const double a[2] = {0, 0}, b[2] = {1, 1}, da[2] = {0, 1}, db[2] = {1, 0};
    const double L = std::sqrt(2.0) / 3.0;
    for (double f : {0.25, 0.5, 0.6}) {
        const double g = 1 - f;
        double out[2];
        kv_fit_uv_interp(f, a, da, b, db, out);
        const double x = 3 * g * f * f * (1 - L) + f * f * f;
        const double y = 3 * g * g * f * L + 3 * g * f * f + f * f * f;
        EXPECT_NEAR(out[0], x, 1e-15) << f;
        EXPECT_NEAR(out[1], y, 1e-15) << f;
    }
    // Ends closer than the distance tolerance: straight blend, directions
    // ignored.
    const double c[2] = {1e-7, 2e-7};
    double out[2];
    kv_fit_uv_interp(0.25, a, da, c, db, out);
    EXPECT_DOUBLE_EQ(out[0], 0.25e-7);
    EXPECT_DOUBLE_EQ(out[1], 0.5e-7);
}

TEST(FitSpanReparam, PolygonLengthThroughS)
{
    KV_FIT_SSX sp = quarter_circle();
    sp.t0 = 7;
    kv_fit_span_reparam(&sp);
    // Two chords of a 45-degree arc: 2 * 2 sin(22.5 deg) each.
    const double len = 4 * std::sin(M_PI / 8);
    EXPECT_EQ(sp.t0, 0.0);
    EXPECT_NEAR(sp.t1, len, 1e-15);
    EXPECT_NEAR(sp.tm, len / 2, 1e-15);

    KV_FIT_SPAN g{};
    set3(g.P0, 0, 0, 0);
    set3(g.S, 3, 4, 0);
    set3(g.P1, 3, 4, 12);
    kv_fit_span_reparam_b(&g);
    EXPECT_DOUBLE_EQ(g.l0, 5);
    EXPECT_DOUBLE_EQ(g.l1, 12);
    EXPECT_DOUBLE_EQ(g.t1, 17);
    EXPECT_DOUBLE_EQ(g.ts, 8.5);
    EXPECT_EQ(g.t0, 0.0);
}

TEST(FitSpanClass, LineChordAndConic)
{
    const double tol = 1e-4;
    struct Case {
        const char* name;
        KV_FIT_SSX sp;
        int code, found;
        int line, chord, cls;
    };
    KV_FIT_SSX bent = line_span(1.5, 0.0);
    set3(bent.Tm, kR, kR, 0);  // S on the line, its tangent across it
    KV_FIT_SSX back = line_span(1.5, 0.0);
    set3(back.T1, -1, 0, 0);  // end tangent pointing back
    KV_FIT_SSX same{};
    set3(same.P1, 1e-7, 0, 0);
    set3(same.S, 0, 1e-7, 0);
    set3(same.T0, 1, 0, 0);
    set3(same.T1, 1, 0, 0);
    set3(same.Tm, 1, 0, 0);
    KV_FIT_SSX tiny = line_span(1e-7, 0.0);  // S within kv_tol_dist of P0
    const Case cases[] = {
        {"mid of line", line_span(1.5, 0.0), 0, 0, 1, 1, 1},
        {"near line", line_span(1.5, 0.5 * tol), 1, 1, 1, 1, 1},
        {"off line", line_span(1.5, 2 * tol), 0, 0, 0, 0, 0},
        {"beyond P1", line_span(3.5, 0.0), 0, 0, 1, 0, 0},
        {"bent tangent", bent, 0, 0, 0, 1, 1},
        {"back tangent", back, 0, 0, 1, 0, 0},
        {"all one point", same, 0, 0, 1, 1, 1},
        {"S at P0", tiny, 0, 0, 1, 0, 0},
        {"circle code 1", quarter_circle(), 1, 1, 0, 0, 2},
        {"circle code 2", quarter_circle(), 2, 1, 0, 0, 3},
        {"circle not found", quarter_circle(), 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KV_FIT_SSX sp = c.sp;
        EXPECT_EQ(kv_fit_span_is_line(&sp, tol), c.line) << c.name;
        EXPECT_EQ(kv_fit_span_is_chord(&sp, tol), c.chord) << c.name;
        sp.cls = -5;
        kv_fit_span_class_c(c.code, c.found, &sp, tol);
        EXPECT_EQ(sp.cls, c.cls) << c.name;
    }
    // The chord test comes first: a straight span with an apex code stays 1,
    // while the general record's class reports the conic first.
    KV_FIT_SSX sp = line_span(1.5, 0.0);
    kv_fit_span_class_c(2, 1, &sp, tol);
    EXPECT_EQ(sp.cls, 1);
    KV_FIT_SPAN g{};
    set3(g.P0, 0, 0, 0);
    set3(g.T0, 1, 0, 0);
    set3(g.P1, 3, 0, 0);
    set3(g.T1, 1, 0, 0);
    set3(g.S, 1.5, 0, 0);
    set3(g.Ts, 1, 0, 0);
    kv_fit_span_class(2, 1, &g, tol);
    EXPECT_EQ(g.mode, 3);
    EXPECT_EQ(kv_fit_span_is_line_b(&g, tol), 1);
    g.S[1] = 2 * tol;
    EXPECT_EQ(kv_fit_span_is_line_b(&g, tol), 0);
}

// The general record's class: the conic first, then the straight test.
TEST(FitSpanClassB, ConicThenLine)
{
    const double tol = 1e-4;
    auto span = [](double sy) {
        KV_FIT_SPAN g{};
        set3(g.P0, 0, 0, 0);
        set3(g.T0, 1, 0, 0);
        set3(g.P1, 3, 0, 0);
        set3(g.T1, 1, 0, 0);
        set3(g.S, 1.5, sy, 0);
        set3(g.Ts, 1, 0, 0);
        return g;
    };
    const struct {
        const char* name;
        double sy;
        int code, found, mode;
    } rows[] = {
        {"straight, no apex", 0, 0, 0, 1},
        {"straight, apex 1 found", 0, 1, 1, 2},
        {"straight, apex 2 found", 0, 2, 1, 3},
        {"straight, apex not found", 0, 1, 0, 1},
        {"off the line by 2 tol", 2 * tol, 0, 0, 0},
        {"off the line, apex found", 2 * tol, 2, 1, 3},
        {"off the line by half tol", 0.5 * tol, 0, 1, 1},
    };
    for (const auto& r : rows) {
        KV_FIT_SPAN g = span(r.sy);
        g.mode = -7;
        kv_fit_span_class_b(r.code, r.found, &g, tol);
        EXPECT_EQ(g.mode, r.mode) << r.name;
    }
}

// A span's work slots: from a work record laid out as a traced point, the
// general record's sample with its lengths, and the readied slots of a span
// and of both halves before their mid-point searches.
TEST(FitSpanWork, SlotsFilledAndReadied)
{
    const double work[14] = {1, 2, 3, 0, 0, 1, 0.25, 0.5, 0, 1, 0.75, 0.125, 1, 0};
    KV_FIT_SSX sp{};
    sp.tm = 9;
    kv_fit_set_span_work(work, &sp);
    EXPECT_EQ(std::vector<double>(sp.S, sp.S + 3), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(std::vector<double>(sp.Tm, sp.Tm + 3), std::vector<double>({0, 0, 1}));
    EXPECT_EQ(std::vector<double>(sp.a.uvm, sp.a.uvm + 2), std::vector<double>({0.25, 0.5}));
    EXPECT_EQ(std::vector<double>(sp.a.duvm, sp.a.duvm + 2), std::vector<double>({0, 1}));
    EXPECT_EQ(std::vector<double>(sp.b.uvm, sp.b.uvm + 2), std::vector<double>({0.75, 0.125}));
    EXPECT_EQ(std::vector<double>(sp.b.duvm, sp.b.duvm + 2), std::vector<double>({1, 0}));
    EXPECT_EQ(sp.tm, 9);

    KV_FIT_SPAN g{};
    set3(g.P0, 0, 0, 0);
    set3(g.P1, 3, 4, 12);
    const double S[3] = {3, 4, 0}, Ts[3] = {0, 0, 1};
    kv_fit_set_span_work_b(S, Ts, 0.4, &g);
    EXPECT_EQ(g.ts, 0.4);
    EXPECT_EQ(std::vector<double>(g.S, g.S + 3), std::vector<double>({3, 4, 0}));
    EXPECT_EQ(std::vector<double>(g.Ts, g.Ts + 3), std::vector<double>({0, 0, 1}));
    EXPECT_EQ(g.l0, 5);   // 3-4-5
    EXPECT_EQ(g.l1, 12);  // straight up

    sp.t0 = 2, sp.t1 = 7, sp.cls = 3;
    set3(sp.P0, 5, 5, 5);
    kv_fit_set_span_work_c(&sp);
    EXPECT_EQ(sp.tm, 4.5);
    EXPECT_EQ(sp.cls, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sp.S[i], 0);
        EXPECT_EQ(sp.Tm[i], 0);
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sp.a.uvm[i] + sp.a.duvm[i] + sp.b.uvm[i] + sp.b.duvm[i], 0);
    EXPECT_EQ(sp.P0[0], 5);  // the ends stay

    kv_fit_set_span_work(work, &sp);
    sp.tm = 3;
    KV_FIT_SSX h1, h2;
    kv_fit_ssx_halve_span(&sp, &h1, &h2);
    set3(h1.S, 1, 1, 1), set3(h2.S, 2, 2, 2);
    h1.cls = h2.cls = 2;
    kv_fit_set_half_work(&h1, &h2);
    EXPECT_EQ(h1.tm, 2.5);
    EXPECT_EQ(h2.tm, 5);
    for (const KV_FIT_SSX* h : {&h1, &h2}) {
        EXPECT_EQ(h->cls, 0);
        EXPECT_EQ(h->S[0] + h->S[1] + h->S[2], 0);
    }
    EXPECT_EQ(h1.P1[2], 3);  // the halves' ends from S stay
}

TEST(FitMidClass2d, QuarterCircleLineAndDegenerate)
{
    const double Q0[2] = {1, 0}, Q1[2] = {0, 1};
    const double D0[2] = {0, 1}, D1[2] = {-1, 0};
    // Arc bulging outward: tangent heights -sqrt(1/2) at the chord's
    // middle, the arc's height 1 - sqrt(1/2) above it on the same side.
    const double M[2] = {kR, kR};
    int cls = -9, status = 0;
    kv_fit_mid_class_2d(Q0, M, Q1, D0, D1, &cls, &status);
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(status, 0);
    // Mirrored (reverse the travel direction): the heights change sign.
    const double E0[2] = {1, 0}, E1[2] = {0, -1};
    kv_fit_mid_class_2d(Q1, M, Q0, E0, E1, &cls, &status);
    EXPECT_EQ(cls, 2);
    // M beyond the apex, or on the wrong side of the chord: 0.
    const double far[2] = {1.2, 1.2}, inside[2] = {0.4, 0.4};
    kv_fit_mid_class_2d(Q0, far, Q1, D0, D1, &cls, &status);
    EXPECT_EQ(cls, 0);
    kv_fit_mid_class_2d(Q0, inside, Q1, D0, D1, &cls, &status);
    EXPECT_EQ(cls, 0);
    // Nearly straight: tangents a hair off the chord.
    const double A0[2] = {0, 0}, A1[2] = {1, 0}, Am[2] = {0.5, 1e-6};
    const double dA[2] = {1, 1e-5}, dB[2] = {1, -1e-5};
    kv_fit_mid_class_2d(A0, Am, A1, dA, dB, &cls, &status);
    EXPECT_EQ(cls, 1);
    // A tangent along the chord's normal: 0.
    const double up[2] = {0, 1};
    kv_fit_mid_class_2d(A0, Am, A1, up, dB, &cls, &status);
    EXPECT_EQ(cls, 0);
    // Zero chord: status -1, class untouched.
    cls = 7;
    kv_fit_mid_class_2d(A0, Am, A0, dA, dB, &cls, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(cls, 7);
}

TEST(FitSsxHalve, EndsAndHalvesOfTracedPoints)
{
    // Traced points of the unit circle (sphere r = 1, plane z = 0): point,
    // tangent, (u, v) and direction on A, on B.
    const double r0[14] = {1, 0, 0, 0, 1, 0, 0.0, 0.5, 0, 1, 1, 0, 0, 1};
    const double r1[14] = {0, 1, 0, -1, 0, 0, 0.25, 0.5, 0, 1, 0, 1, -1, 0};
    KV_FIT_SSX sp{};
    kv_fit_set_span_ends(r0, r1, &sp);
    KV_FIT_SSX want = quarter_circle();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sp.P0[i], want.P0[i]);
        EXPECT_EQ(sp.T0[i], want.T0[i]);
        EXPECT_EQ(sp.P1[i], want.P1[i]);
        EXPECT_EQ(sp.T1[i], want.T1[i]);
    }
    const double* got[8] = {sp.a.uv0, sp.a.duv0, sp.b.uv0, sp.b.duv0,
                            sp.a.uv1, sp.a.duv1, sp.b.uv1, sp.b.duv1};
    const double* src[8] = {r0 + 6, r0 + 8, r0 + 10, r0 + 12, r1 + 6, r1 + 8, r1 + 10, r1 + 12};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(got[k][0], src[k][0]) << k;
        EXPECT_EQ(got[k][1], src[k][1]) << k;
    }

    copy3(sp.S, want.S);
    copy3(sp.Tm, want.Tm);
    const double uvm[2] = {0.125, 0.5}, duvm[2] = {0, 1};
    const double wm[2] = {kR, kR}, dwm[2] = {-kR, kR};
    for (int i = 0; i < 2; ++i) {
        sp.a.uvm[i] = uvm[i];
        sp.a.duvm[i] = duvm[i];
        sp.b.uvm[i] = wm[i];
        sp.b.duvm[i] = dwm[i];
    }
    sp.t0 = 2;
    sp.tm = 3;
    sp.t1 = 6;
    sp.cls = 2;
    KV_FIT_SSX h1, h2;
    kv_fit_ssx_halve_span(&sp, &h1, &h2);
    EXPECT_EQ(h1.t0, 2);
    EXPECT_EQ(h1.tm, 2.5);
    EXPECT_EQ(h1.t1, 3);
    EXPECT_EQ(h2.t0, 3);
    EXPECT_EQ(h2.tm, 4.5);
    EXPECT_EQ(h2.t1, 6);
    EXPECT_EQ(h1.cls, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h1.P0[i], sp.P0[i]);
        EXPECT_EQ(h1.T0[i], sp.T0[i]);
        EXPECT_EQ(h1.P1[i], sp.S[i]);
        EXPECT_EQ(h1.T1[i], sp.Tm[i]);
        EXPECT_EQ(h2.P0[i], sp.S[i]);
        EXPECT_EQ(h2.T0[i], sp.Tm[i]);
        EXPECT_EQ(h2.P1[i], sp.P1[i]);
        EXPECT_EQ(h2.T1[i], sp.T1[i]);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(h1.a.uv0[i], sp.a.uv0[i]);
        EXPECT_EQ(h1.a.duv0[i], sp.a.duv0[i]);
        EXPECT_EQ(h1.a.uv1[i], uvm[i]);
        EXPECT_EQ(h1.a.duv1[i], duvm[i]);
        EXPECT_EQ(h2.a.uv0[i], uvm[i]);
        EXPECT_EQ(h2.a.duv0[i], duvm[i]);
        EXPECT_EQ(h2.a.uv1[i], sp.a.uv1[i]);
        EXPECT_EQ(h2.a.duv1[i], sp.a.duv1[i]);
        EXPECT_EQ(h1.b.uv0[i], sp.b.uv0[i]);
        EXPECT_EQ(h1.b.uv1[i], wm[i]);
        EXPECT_EQ(h1.b.duv1[i], dwm[i]);
        EXPECT_EQ(h2.b.uv0[i], wm[i]);
        EXPECT_EQ(h2.b.duv0[i], dwm[i]);
        EXPECT_EQ(h2.b.uv1[i], sp.b.uv1[i]);
        EXPECT_EQ(h2.b.duv1[i], sp.b.duv1[i]);
    }
}

TEST(FitSsxMidPt, CylinderAndPlaneCircle)
{
    // The unit cylinder about z cut by the plane z = 0.5: a quarter circle
    // from (1, 0) to (0, 1); the splitting plane through the chord's middle
    // across the chord meets it at 45 degrees.
    kv_init();
    poletest::Srf cyl(kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0)));
    const double c0[3] = {-2, -2, 0.5}, c1[3] = {2, -2, 0.5}, c2[3] = {-2, 2, 0.5};
    poletest::Srf pln(kv_srf_plane_3pt(c0, c1, c2));
    KV_FIT_SSX sp = quarter_circle();
    sp.P0[2] = sp.P1[2] = 0.5;
    uv_dir(cyl.s, sp.P0, sp.T0, sp.a.uv0, sp.a.duv0);
    uv_dir(cyl.s, sp.P1, sp.T1, sp.a.uv1, sp.a.duv1);
    uv_dir(pln.s, sp.P0, sp.T0, sp.b.uv0, sp.b.duv0);
    uv_dir(pln.s, sp.P1, sp.T1, sp.b.uv1, sp.b.duv1);
    sp.t0 = 1;
    sp.t1 = 3;
    set3(sp.S, 9, 9, 9);
    const double Q[3] = {0.5, 0.5, 0.5}, N[3] = {-kR, kR, 0};
    KV_SRF_EVAL A{cyl.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    KV_SRF_EVAL B{pln.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int halving = 0; halving < 2; ++halving) {
        KV_FIT_SSX t = sp;
        int status = 0;
        const int r = halving ? kv_fit_ssx_mid_pt_halving(Q, N, &A, &B, &t, &status)
                              : kv_fit_ssx_mid_pt(Q, N, &A, &B, &t, &status);
        ASSERT_EQ(r, 1) << halving;
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(t.S[0], kR, 1e-8);
        EXPECT_NEAR(t.S[1], kR, 1e-8);
        EXPECT_NEAR(t.S[2], 0.5, 1e-8);
        // Tangent of the circle, either sense.
        EXPECT_NEAR(std::fabs(t.Tm[0] * -kR + t.Tm[1] * kR), 1.0, 1e-8);
        EXPECT_NEAR(t.Tm[2], 0.0, 1e-8);
        EXPECT_EQ(t.tm, 2.0);
        const KV_SURFACE* srf[2] = {cyl.s, pln.s};
        const KV_FIT_SSX_UV* d[2] = {&t.a, &t.b};
        for (int s = 0; s < 2; ++s) {
            const std::vector<double> X =
                kvtest::srf_point(const_cast<KV_SURFACE*>(srf[s]), d[s]->uvm[0], d[s]->uvm[1]);
            EXPECT_NEAR(X[0], kR, 1e-8) << s;
            EXPECT_NEAR(X[1], kR, 1e-8) << s;
            EXPECT_NEAR(X[2], 0.5, 1e-8) << s;
            double W[3], Su[3], Sv[3], P[3];
            kv_eval_srf_d1(d[s]->uvm[0], d[s]->uvm[1], const_cast<KV_SURFACE*>(srf[s]), P, Su,
                           Sv);
            for (int i = 0; i < 3; ++i) W[i] = d[s]->duvm[0] * Su[i] + d[s]->duvm[1] * Sv[i];
            const double wl = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
            EXPECT_NEAR((W[0] * t.Tm[0] + W[1] * t.Tm[1] + W[2] * t.Tm[2]) / wl, 1.0, 1e-8) << s;
        }
    }
    // A splitting plane missing the circle: no fraction converges, 0 with
    // the status and the record's S untouched.
    const double far[3] = {5, -5, 0.5};
    int status = 0;
    KV_FIT_SSX t = sp;
    EXPECT_EQ(kv_fit_ssx_mid_pt(far, N, &A, &B, &t, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.S[0], 9.0);
    EXPECT_EQ(kv_fit_ssx_mid_pt_halving(far, N, &A, &B, &t, &status), 0);
    EXPECT_EQ(status, 0);
}

namespace {

// The plane z = 0.5 with the unit cylinder about z, or with the plane
// x = 0.3 (a line along y).  The normals' cross product runs with the
// chains below: counter-clockwise around z, and along +y.
struct Pair {
    poletest::Srf a, b;
    KV_SRF_EVAL A, B;
    explicit Pair(bool line)
        : a(plane_at(0.5, false)),
          b(line ? plane_at(0.3, true) : kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0))),
          A{a.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
          B{b.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
    {
    }
    static KV_SURFACE* plane_at(double h, bool x)
    {
        kv_init();
        double c0[3] = {-2, -2, h}, c1[3] = {2, -2, h}, c2[3] = {-2, 2, h};
        if (x) set3(c0, h, -2, -2), set3(c1, h, 2, -2), set3(c2, h, -2, 2);
        return kv_srf_plane_3pt(c0, c1, c2);
    }
    // The span between two traced points X0, X1 with tangents D0, D1.
    KV_FIT_SSX span(const double* X0, const double* D0, const double* X1, const double* D1)
    {
        KV_FIT_SSX sp{};
        double r[2][14];
        const double* X[2] = {X0, X1};
        const double* D[2] = {D0, D1};
        for (int k = 0; k < 2; ++k) {
            copy3(r[k], X[k]);
            copy3(r[k] + 3, D[k]);
            uv_dir(a.s, X[k], D[k], r[k] + 6, r[k] + 8);
            uv_dir(b.s, X[k], D[k], r[k] + 10, r[k] + 12);
        }
        kv_fit_set_span_ends(r[0], r[1], &sp);
        return sp;
    }
    // The circle's span from angle f0 to f1 (degrees).
    KV_FIT_SSX arc(double f0, double f1)
    {
        double X[2][3], D[2][3];
        const double f[2] = {f0 * M_PI / 180, f1 * M_PI / 180};
        for (int k = 0; k < 2; ++k) {
            set3(X[k], std::cos(f[k]), std::sin(f[k]), 0.5);
            set3(D[k], -std::sin(f[k]), std::cos(f[k]), 0);
        }
        return span(X[0], D[0], X[1], D[1]);
    }
};

// Largest distance from the circle of radius 1 at z = 0.5 over 2000
// samples of bs.
double circle_dev(KV_SPLINE* bs)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    double worst = 0;
    for (int i = 0; i <= 2000; ++i) {
        double X[3];
        EXPECT_GE(kv_eval_crv_pt(t0 + (t1 - t0) * i / 2000.0, bs, X), 0);
        const double d = std::hypot(std::hypot(X[0], X[1]) - 1.0, X[2] - 0.5);
        worst = std::max(worst, d);
    }
    return worst;
}

// Point and unit tangent of bs at t against X and D.
void expect_pt_tan(KV_SPLINE* bs, double t, const double* X, const double* D)
{
    double P[3], T[3];
    ASSERT_GE(kv_eval_crv_d1(t, bs, P, T), 0);
    const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(P[i], X[i], 1e-9) << t;
        EXPECT_NEAR(T[i] / l, D[i], 1e-7) << t;
    }
}

}  // namespace

TEST(FitSsxSpan, QuarterCircleIsOneConicSpan)
{
    Pair pr(false);
    KV_FIT_SSX sp = pr.arc(0, 90);
    int status = 0;
    KV_SPLINE* bs = kv_fit_ssx_first_span(&pr.A, &pr.B, &sp, 1e-4, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(sp.cls, 2);
    EXPECT_NEAR(sp.t1, 4 * std::sin(M_PI / 8), 1e-8);
    // Degree elevation of the quadratic arc: middle weight cos 45, inner
    // weights (1 + 2 cos 45) / 3.
    const double w = (1 + 2 * kR) / 3;
    EXPECT_NEAR(bs->node0->next->Pw[3], w, 1e-8);
    EXPECT_NEAR(bs->node0->next->next->Pw[3], w, 1e-8);
    bs->node = bs->node0;
    EXPECT_EQ(kv_fit_ssx_refine(0, bs, &pr.A, &pr.B, 1e-4, &sp, &status), 1);
    EXPECT_EQ(bs->n, 1);
    EXPECT_LT(circle_dev(bs), 1e-8);
    expect_pt_tan(bs, 0, sp.P0, sp.T0);
    expect_pt_tan(bs, sp.t1, sp.P1, sp.T1);
    // A refinement called at depth 17 fails at once.
    EXPECT_EQ(kv_fit_ssx_refine(17, bs, &pr.A, &pr.B, 1e-4, &sp, &status), 0);
    EXPECT_EQ(bs->n, 1);
    kv_bs_free(&bs);
}

TEST(FitSsxSpan, HalfCircleRefinedAndChainAppended)
{
    // Half circle: parallel end tangents, class 0, split once; each quarter
    // then passes the projection test.
    Pair pr(false);
    const double tol = 1e-4;
    KV_FIT_SSX sp = pr.arc(0, 180);
    int status = 0;
    KV_SPLINE* bs = kv_fit_ssx_first_span(&pr.A, &pr.B, &sp, tol, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(sp.cls, 0);
    bs->node = bs->node0;
    ASSERT_EQ(kv_fit_ssx_refine(0, bs, &pr.A, &pr.B, tol, &sp, &status), 1);
    EXPECT_EQ(bs->n, 4);
    EXPECT_LT(circle_dev(bs), tol);
    // The inserted point is the arc's top at the span's middle parameter.
    const double top[3] = {0, 1, 0.5}, dtop[3] = {-1, 0, 0};
    expect_pt_tan(bs, sp.tm, top, dtop);

    // A chain 0, 180, 290 degrees: the next interval appended after the
    // curve's end, knot multiplicity 3 there.
    const double end = *bs->noden->t;
    KV_FIT_SSX nx = pr.arc(180, 290);
    ASSERT_EQ(kv_fit_ssx_next_span(bs, &pr.A, &pr.B, &nx, tol, &status), 1);
    EXPECT_EQ(bs->n, 7);
    EXPECT_DOUBLE_EQ(nx.t0, end);
    EXPECT_NEAR(nx.t1 - nx.t0, 4 * std::sin(110 * M_PI / 720), 1e-8);
    EXPECT_EQ(bs->node->t, bs->node0->next->next->next->next->next->next->t);
    ASSERT_EQ(kv_fit_ssx_refine(0, bs, &pr.A, &pr.B, tol, &nx, &status), 1);
    EXPECT_LT(circle_dev(bs), tol);
    expect_pt_tan(bs, nx.t0, nx.P0, nx.T0);
    expect_pt_tan(bs, *bs->noden->t, nx.P1, nx.T1);
    EXPECT_EQ(status, 0);
    kv_bs_free(&bs);

    // Not a rational cubic: refused.
    KV_FIT_SSX again = pr.arc(0, 90);
    KV_SPLINE* q = kv_fit_ssx_first_span(&pr.A, &pr.B, &again, tol, &status);
    ASSERT_NE(q, nullptr);
    q->rat = 0;
    EXPECT_EQ(kv_fit_ssx_next_span(q, &pr.A, &pr.B, &again, tol, &status), 0);
    q->rat = 1;
    kv_bs_free(&q);
}

TEST(FitSsxSpan, LineKeptStraightAtTruncatedThirds)
{
    Pair pr(true);
    const double X0[3] = {0.3, -1, 0.5}, X1[3] = {0.3, 1, 0.5}, D[3] = {0, 1, 0};
    KV_FIT_SSX sp = pr.span(X0, D, X1, D);
    int status = 0;
    KV_SPLINE* bs = kv_fit_ssx_first_span(&pr.A, &pr.B, &sp, 1e-4, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(sp.cls, 1);
    bs->node = bs->node0;
    ASSERT_EQ(kv_fit_ssx_refine(0, bs, &pr.A, &pr.B, 1e-4, &sp, &status), 1);
    EXPECT_EQ(bs->n, 1);
    const double* n1 = bs->node0->next->Pw;
    const double* n2 = bs->node0->next->next->Pw;
    EXPECT_EQ(n1[1], -1 + 2 * 0.3333333333);
    EXPECT_EQ(n2[1], 1 - 2 * 0.3333333333);
    EXPECT_EQ(n1[0], 0.3);
    EXPECT_EQ(n2[2], 0.5);
    EXPECT_EQ(n1[3], 1.0);
    EXPECT_EQ(n2[3], 1.0);
    kv_bs_free(&bs);
}

}  // namespace fit_ssx_test

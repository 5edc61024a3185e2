// Offset surfaces: exact offsets of the analytic forms checked point by
// point against the closed-form normal of each form, refused radii falling
// back to fits, fitted offsets against a dense distance search, and pole
// sides cut back and extended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/construct/surface/kv_srf_proc_fit.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "offset_dist_field.h"

namespace srf_offset_test {

// A biquadratic bump: 6 x 6 poles on [0, 4]^2, z 0.4 on the middle 2 x 2.
// Its offset's second partials jump across every knot line.
kvtest::SrfData biquad_bump()
{
    kvtest::SrfData d;
    d.mu = d.mv = 2;
    d.nu = d.nv = 4;
    d.ku = d.kv = {0, 0, 1, 2, 3, 4, 4};
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const bool mid = (i == 2 || i == 3) && (j == 2 || j == 3);
            d.pts.insert(d.pts.end(), {0.8 * i, 0.8 * j, mid ? 0.4 : 0.0});
        }
    return d;
}

struct Srf {
    KV_SURFACE* s;
    explicit Srf(KV_SURFACE* p) : s(p) {}
    ~Srf()
    {
        if (s) kv_delete(reinterpret_cast<KV_OB**>(&s));
    }
    Srf(const Srf&) = delete;
    Srf& operator=(const Srf&) = delete;
};

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The unit normal direction of the form at base point S, up to sign.
using NormalFn = std::function<void(const double* S, double* n)>;

struct ExactCase {
    const char* name;
    std::function<KV_SURFACE*()> make;
    NormalFn normal;
    double d;
    bool flip;
};

const double kO[3] = {0, 0, 0}, kZ[3] = {0, 0, 1}, kTop[3] = {0, 0, 3};
const double kFoot[3] = {1, -2, 0.5}, kHead[3] = {1, -2, 2.5}, kHead3[3] = {1, -2, 3.5};

void unit(double* n)
{
    const double l = std::sqrt(dot3(n, n));
    for (int i = 0; i < 3; ++i) n[i] /= l;
}

void radial_z(const double* S, double* n)
{
    n[0] = S[0];
    n[1] = S[1];
    n[2] = 0;
    unit(n);
}

// About the axis x = 1, y = -2.
void radial_off(const double* S, double* n)
{
    n[0] = S[0] - 1;
    n[1] = S[1] + 2;
    n[2] = 0;
    unit(n);
}

void from_centre(const double* S, double* n)
{
    for (int i = 0; i < 3; ++i) n[i] = S[i];
    unit(n);
}

// Torus about z through the origin, major radius 2: from the spine point.
void from_spine(const double* S, double* n)
{
    double r[3] = {S[0], S[1], 0};
    unit(r);
    for (int i = 0; i < 3; ++i) n[i] = S[i] - 2 * r[i];
    unit(n);
}

// The cone of radius 2 at z = 0 narrowing to 1 at z = 3 about z.
void cone_n(const double* S, double* n)
{
    double r[3] = {S[0], S[1], 0};
    unit(r);
    n[0] = 3 * r[0];
    n[1] = 3 * r[1];
    n[2] = 1;
    unit(n);
}

// The same cone about the axis x = 1, y = -2 from z = 0.5 to 3.5.
void cone_off_n(const double* S, double* n)
{
    const double P[3] = {S[0] - 1, S[1] + 2, S[2]};
    cone_n(P, n);
}

void plane_n(const double*, double* n)
{
    n[0] = 0;
    n[1] = 0.6;
    n[2] = 0.8;
}

// The sign of the kernel surface's normal (Su x Sv by differences) along n.
double normal_sign(KV_SURFACE* s, double u, double v, const double* n)
{
    const double h = 1e-6;
    double a[3], b[3], c[3], e[3];
    kv_eval2_0(u + h, v, (KV_OB*)s, a);
    kv_eval2_0(u - h, v, (KV_OB*)s, b);
    kv_eval2_0(u, v + h, (KV_OB*)s, c);
    kv_eval2_0(u, v - h, (KV_OB*)s, e);
    const double Su[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]},
                 Sv[3] = {c[0] - e[0], c[1] - e[1], c[2] - e[2]};
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    return dot3(N, n) >= 0 ? 1.0 : -1.0;
}

// Every sample of the exact offset lies at |d| from its base point along
// the form's normal, on the side of the kernel's normal that d names.
TEST(SrfOffset, ExactOffsetsLieAlongTheNormal)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, P2[3] = {0, 0.8, -0.6};
    int st = 0;
    const ExactCase cases[] = {
        {"plane +0.3", [&] { return kv_srf_plane_3pt(P0, P1, P2); }, plane_n, 0.3, false},
        {"plane -0.3, flipped", [&] { return kv_srf_plane_3pt(P0, P1, P2); }, plane_n, -0.3, true},
        {"cylinder r 2 by +0.5", [&] { return kv_srf_cylinder(kO, kTop, 2, &st); }, radial_z, 0.5, false},
        {"cylinder r 2 by -0.5", [&] { return kv_srf_cylinder(kO, kTop, 2, &st); }, radial_z, -0.5, false},
        {"cylinder r 2 by 0.5, flipped", [&] { return kv_srf_cylinder(kO, kTop, 2, &st); }, radial_z, 0.5, true},
        {"cylinder off the origin, r 1.5 by 0.4", [&] { return kv_srf_cylinder(kFoot, kHead, 1.5, &st); }, radial_off, 0.4, false},
        {"cone (2, 1) by 0.3", [&] { return kv_srf_cone(kO, kTop, 2, 1, &st); }, cone_n, 0.3, false},
        {"cone (2, 1) by -0.4, flipped", [&] { return kv_srf_cone(kO, kTop, 2, 1, &st); }, cone_n, -0.4, true},
        {"cone off the origin by 0.25", [&] { return kv_srf_cone(kFoot, kHead3, 2, 1, &st); }, cone_off_n, 0.25, false},
        {"sphere r 2 by 0.5", [&] { return kv_srf_sphere(kO, 2, &st); }, from_centre, 0.5, false},
        {"sphere r 2 by -1.5, flipped", [&] { return kv_srf_sphere(kO, 2, &st); }, from_centre, -1.5, true},
        {"torus (2, 0.5) by 0.2", [&] { return kv_srf_torus(kO, kZ, 2, 0.5, &st); }, from_spine, 0.2, false},
        {"torus (2, 0.5) by -0.3", [&] { return kv_srf_torus(kO, kZ, 2, 0.5, &st); }, from_spine, -0.3, false},
        {"torus (2, 0.5) by 0.3, flipped", [&] { return kv_srf_torus(kO, kZ, 2, 0.5, &st); }, from_spine, 0.3, true},
    };
    for (const ExactCase& c : cases) {
        Srf base(c.make());
        ASSERT_TRUE(base.s) << c.name;
        if (c.flip) {
            KV_OB* ob = base.s;
            ASSERT_EQ(kv_flip_ob(&ob), 0) << c.name;
        }
        const int stype = base.s->stype;
        int status = -1;
        Srf off(kv_srf_offset(base.s, c.d, 1e-3, 0, &status));
        ASSERT_TRUE(off.s) << c.name;
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(off.s->stype, stype) << c.name;
        double dom[4];
        kv_domain((KV_OB*)base.s, dom);
        int wrong = 0;
        for (int j = 0; j <= 12; ++j)
            for (int i = 0; i <= 12; ++i) {
                const double u = dom[0] + (dom[2] - dom[0]) * (i + 0.37) / 13.5,
                             v = dom[1] + (dom[3] - dom[1]) * (j + 0.29) / 13.5;
                double S[3], Q[3], n[3];
                kv_eval2_0(u, v, (KV_OB*)base.s, S);
                kv_eval2_0(u, v, (KV_OB*)off.s, Q);
                c.normal(S, n);
                const double sg = normal_sign(base.s, u, v, n);
                double e = 0;
                for (int k = 0; k < 3; ++k) e = std::max(e, std::fabs(Q[k] - (S[k] + sg * c.d * n[k])));
                if (e > 1e-12) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// The affine map of a moved, stretched or scaled offset carries every base
// point S to S + d n along the form's normal (the side the kernel's normal
// names); its stretch is the radius grown over the radius.  Other forms,
// a form whose record cannot be built and a refused radius give no map; a
// radius a hair above the refusal keeps it.
TEST(SrfOffset, AffineMapsCarryTheBaseOntoItsOffset)
{
    int st = 0;
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, P2[3] = {0, 0.8, -0.6};
    // a curved bicubic claiming to be a sphere or a plane: no record can
    // be built for it
    auto claiming = [](int stype) {
        kvtest::SrfData w = kvtest::cubic_data(2, 2);
        for (size_t i = 0; i < w.pts.size(); i += 3) w.pts[i + 2] = 0.1 * w.pts[i] * w.pts[i + 1];
        KV_SURFACE* s = kvtest::make_srf(w);
        if (s) s->stype = stype;
        return s;
    };
    auto fake_sphere = [&] { return claiming(4); };
    auto fake_plane = [&] { return claiming(1); };
    struct Row {
        ExactCase c;
        double radius;  // of the base, 0 for the plane
        int mapped;
    } rows[] = {
        {{"plane +0.3", [&] { return kv_srf_plane_3pt(P0, P1, P2); }, plane_n, 0.3, false}, 0, 1},
        {{"plane -0.3, flipped", [&] { return kv_srf_plane_3pt(P0, P1, P2); }, plane_n, -0.3, true}, 0, 1},
        {{"cylinder off the origin by 0.4", [&] { return kv_srf_cylinder(kFoot, kHead, 1.5, &st); }, radial_off, 0.4,
          false},
         1.5, 1},
        {{"cylinder off the origin by -0.6, flipped", [&] { return kv_srf_cylinder(kFoot, kHead, 1.5, &st); },
          radial_off, -0.6, true},
         1.5, 1},
        {{"cylinder to a hair", [&] { return kv_srf_cylinder(kO, kTop, 2, &st); }, radial_z, -(2 - 2e-6), false}, 2,
         1},
        {{"cylinder onto its axis", [&] { return kv_srf_cylinder(kO, kTop, 2, &st); }, radial_z, -2, false}, 2, 0},
        {{"sphere by 0.5", [&] { return kv_srf_sphere(kO, 2, &st); }, from_centre, 0.5, false}, 2, 1},
        {{"sphere by -1.5, flipped", [&] { return kv_srf_sphere(kO, 2, &st); }, from_centre, -1.5, true}, 2, 1},
        {{"sphere to a hair", [&] { return kv_srf_sphere(kO, 2, &st); }, from_centre, -(2 - 2e-6), false}, 2, 1},
        {{"sphere onto its centre", [&] { return kv_srf_sphere(kO, 2, &st); }, from_centre, -2, false}, 2, 0},
        {{"sphere without a record", fake_sphere, from_centre, 0.5, false}, 2, 0},
        {{"plane without a record", fake_plane, plane_n, 0.5, false}, 0, 0},
        {{"torus", [&] { return kv_srf_torus(kO, kZ, 2, 0.5, &st); }, from_spine, 0.2, false}, 0, 0},
        {{"cone", [&] { return kv_srf_cone(kO, kTop, 2, 1, &st); }, cone_n, 0.3, false}, 0, 0},
    };
    for (const Row& r : rows) {
        const ExactCase& c = r.c;
        SCOPED_TRACE(c.name);
        Srf base(c.make());
        ASSERT_TRUE(base.s);
        if (c.flip) {
            KV_OB* ob = base.s;
            ASSERT_EQ(kv_flip_ob(&ob), 0);
        }
        double dom[4];
        kv_domain((KV_OB*)base.s, dom);
        // the distances below shrink the radius when the kernel's normal
        // points out: turn them round where it points in
        double d = c.d;
        if (r.radius > 0 && c.d < -1) {
            double S[3], n[3];
            kv_eval2_0(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), (KV_OB*)base.s, S);
            c.normal(S, n);
            d *= normal_sign(base.s, 0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), n);
        }
        double M[3][4], stretch = -1;
        ASSERT_EQ(kv_srf_offset_affine(base.s, d, M, &stretch), r.mapped);
        if (!r.mapped) continue;
        int wrong = 0;
        double grown = 1;
        for (int j = 0; j <= 8; ++j)
            for (int i = 0; i <= 8; ++i) {
                const double u = dom[0] + (dom[2] - dom[0]) * (i + 0.37) / 9.5,
                             v = dom[1] + (dom[3] - dom[1]) * (j + 0.29) / 9.5;
                double S[3], n[3], Q[3];
                kv_eval2_0(u, v, (KV_OB*)base.s, S);
                c.normal(S, n);
                const double sg = normal_sign(base.s, u, v, n);
                for (int k = 0; k < 3; ++k) Q[k] = M[k][0] * S[0] + M[k][1] * S[1] + M[k][2] * S[2] + M[k][3];
                double e = 0;
                for (int k = 0; k < 3; ++k) e = std::max(e, std::fabs(Q[k] - (S[k] + sg * d * n[k])));
                if (e > 1e-12) ++wrong;
                // the form's normal points away from the axis or centre
                if (r.radius > 0) grown = (r.radius + sg * d) / r.radius;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_NEAR(stretch, grown, 1e-12);
    }
    // Missing arguments.
    Srf sph(kv_srf_sphere(kO, 2, &st));
    double M[3][4], k = 0;
    EXPECT_EQ(kv_srf_offset_affine(nullptr, 0.5, M, &k), 0);
    EXPECT_EQ(kv_srf_offset_affine(sph.s, 0.5, nullptr, &k), 0);
    EXPECT_EQ(kv_srf_offset_affine(sph.s, 0.5, M, nullptr), 0);
}

// A refused radius is no failure: the exact offset gives null with status
// 0, and the worker fits instead.  Option 0 never reaches the evaluator fit,
// which is not offered (status 2).
TEST(SrfOffset, RefusedRadiusFallsBackToAFit)
{
    int st = 0;
    Srf cyl(kv_srf_cylinder(kO, kTop, 2, &st));
    ASSERT_TRUE(cyl.s);
    double u = 0.3, v = 0.4, S[3], N[3];
    kv_srf_pt_normal(u, v, (KV_OB*)cyl.s, 1, S, N);
    // the inward side: the distance that reaches the axis
    const double d = (N[0] * S[0] + N[1] * S[1] > 0) ? -2.0 : 2.0;
    int status = -1;
    EXPECT_EQ(kv_srf_offset_cyl(cyl.s, d, &status), nullptr);
    EXPECT_EQ(status, 0);
    Srf fit(kv_srf_offset(cyl.s, d, 1e-3, 0, &status));
    ASSERT_TRUE(fit.s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fit.s->stype, 0);
    // radius 0: every point on the axis
    for (int i = 0; i <= 6; ++i) {
        double dom[4], Q[3];
        kv_domain((KV_OB*)fit.s, dom);
        kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 6, dom[1] + (dom[3] - dom[1]) * i / 6,
                   (KV_OB*)fit.s, Q);
        EXPECT_LT(std::hypot(Q[0], Q[1]), 1e-3) << i;
    }
    // not an analytic surface: either fit
    kvtest::SrfData w = kvtest::cubic_data(2, 2);
    for (size_t i = 0; i < w.pts.size(); i += 3) w.pts[i + 2] = 0.1 * w.pts[i] * w.pts[i + 1];
    Srf gen(kvtest::make_srf(w));
    ASSERT_TRUE(gen.s);
    for (int option : {0, 1}) {
        Srf gfit(kv_srf_offset(gen.s, 0.1, 1e-3, option, &status));
        EXPECT_TRUE(gfit.s) << option;
        EXPECT_EQ(status, 0) << option;
    }
}

// The exact offset's evaluators: the point against S + d n of the
// independent sum, the derivatives and the twist against central
// differences of that point (a biquadratic's off its knots, where the
// offset's second partials jump); S itself where the normal vanishes.
TEST(SrfOffset, OffsetEvaluatorsAgainstDifferences)
{
    const kvtest::SrfData bases[] = {kvtest::offset_bump(), biquad_bump()};
    const double uv[][2] = {{0.3, 0.4}, {1.5, 2.5}, {2.2, 1.7}, {3.6, 0.6}};
    for (const kvtest::SrfData& b : bases)
        for (double d : {0.25, -0.25}) {
            Srf base(kvtest::make_srf(b));
            ASSERT_TRUE(base.s);
            KV_SRF_OFF_EVAL e{base.s, d, 0};
            auto P = [&](double u, double v, double* out) { kv_srf_offset_pt(u, v, &e, out); };
            for (const auto& p : uv) {
                const double u = p[0], v = p[1];
                double O[3], Ou[3], Ov[3], T[3];
                P(u, v, O);
                const auto S = kvtest::offset_base_pt(b, u, v);
                const auto n = kvtest::offset_fd_normal(b, u, v);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(O[k], S[k] + d * n[k], 1e-8) << u << " " << v;
                kv_srf_offset_du(u, v, &e, Ou);
                kv_srf_offset_dv(u, v, &e, Ov);
                ASSERT_EQ(kv_srf_offset_twist(u, v, &e, T), 0);
                const double h = 1e-5, g = 1e-4;
                double a[3], c[3], pp[3], pm[3], mp[3], mm[3];
                P(u + h, v, a);
                P(u - h, v, c);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(Ou[k], (a[k] - c[k]) / (2 * h), 1e-6) << u << " " << v;
                P(u, v + h, a);
                P(u, v - h, c);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(Ov[k], (a[k] - c[k]) / (2 * h), 1e-6) << u << " " << v;
                P(u + g, v + g, pp);
                P(u + g, v - g, pm);
                P(u - g, v + g, mp);
                P(u - g, v - g, mm);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(T[k], (pp[k] - pm[k] - mp[k] + mm[k]) / (4 * g * g), 1e-5) << u << " " << v;
            }
            // past the domain's end the end span is continued, no failure
            double Ou[3], a[3], c[3];
            kv_srf_offset_du(4.05, 2.0, &e, Ou);
            P(4.05 + 1e-5, 2.0, a);
            P(4.05 - 1e-5, 2.0, c);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(Ou[k], (a[k] - c[k]) / 2e-5, 1e-6);
            EXPECT_EQ(e.failed, 0);
        }
    // the dome's apex side: no normal, the point is the apex, the u
    // derivative the base's (zero) and the twist refused
    const kvtest::SrfData dm = kvtest::offset_dome();
    Srf dome(kvtest::make_srf(dm));
    ASSERT_TRUE(dome.s);
    KV_SRF_OFF_EVAL e{dome.s, 0.2, 0};
    double O[3], Ou[3], T[3];
    kv_srf_offset_pt(0.4, 0, &e, O);
    EXPECT_EQ(O[0], 0.0);
    EXPECT_EQ(O[1], 0.0);
    EXPECT_EQ(O[2], 1.0);
    kv_srf_offset_du(0.4, 0, &e, Ou);
    for (double x : Ou) EXPECT_EQ(x, 0.0);
    EXPECT_NE(kv_srf_offset_twist(0, 0, &e, T), 0);
    EXPECT_EQ(e.failed, 0);
    // a base evaluation that fails (its work arrays refused) is flagged
    kv_srf_work_free();
    kv_alloc_fail_at(1);
    const int tw = kv_srf_offset_twist(0.5, 0.5, &e, T);
    kv_alloc_fail_at(0);
    EXPECT_NE(tw, 0);
    EXPECT_EQ(e.failed, 1);
    // so the worker's evaluator fit of the uncut dome fails at its corner
    int st = -1;
    EXPECT_EQ(kv_srf_offset_fit(dome.s, 0.2, 1e-3, 2, &st), nullptr);
    EXPECT_EQ(st, 2);
}

// Fitted offsets, options 0 (approximation) and 2 (evaluator fit with two
// refinements), judged sample by sample against the base's distance field
// by dense search: wrong samples miss |d| by more than tol or lie on the
// wrong side.  The dome's pole side is cut back and extended again, so
// its apex row is the continued end span: judged from the second row.
TEST(SrfOffset, FittedOffsetsWithinTolerance)
{
    struct Row {
        const char* name;
        kvtest::SrfData (*base)();
        double d;
        int option;
        double tol;
        int first_row;
    };
    const Row rows[] = {
        {"bump +0.25, option 0", kvtest::offset_bump, 0.25, 0, 1e-3, 0},
        {"bump -0.25, option 0", kvtest::offset_bump, -0.25, 0, 1e-3, 0},
        {"bump +0.25, option 2", kvtest::offset_bump, 0.25, 2, 1e-3, 0},
        {"bump -0.25, option 2", kvtest::offset_bump, -0.25, 2, 1e-3, 0},
        {"biquadratic bump +0.25, option 2", biquad_bump, 0.25, 2, 1e-3, 0},
        {"biquadratic bump -0.25, option 6", biquad_bump, -0.25, 6, 1e-3, 0},
        {"dome +0.2, option 2", kvtest::offset_dome, 0.2, 2, 1e-3, 1},
        {"dome -0.1, option 2", kvtest::offset_dome, -0.1, 2, 1e-3, 1},
    };
    for (const Row& r : rows) {
        const kvtest::SrfData b = r.base();
        Srf base(kvtest::make_srf(b));
        ASSERT_TRUE(base.s) << r.name;
        int st = -1;
        Srf off(kv_srf_offset(base.s, r.d, r.tol, r.option, &st));
        ASSERT_TRUE(off.s) << r.name;
        EXPECT_EQ(st, 0) << r.name;
        double worst = 0;
        const int wrong = kvtest::offset_wrong_samples(b, off.s, r.d, r.tol, &worst, r.first_row);
        EXPECT_EQ(wrong, 0) << r.name << " worst " << worst;
        int passes = 0;
        if (r.option > 0 && r.first_row == 0) {
            // the same fit by hand: the base's distinct knots are lines of it
            KV_SRF_OFF_EVAL e{base.s, r.d, 0};
            const std::vector<double> ku = kv_srf_distinct_knots(base.s, true),
                                      kv = kv_srf_distinct_knots(base.s, false);
            int fst = -1;
            Srf again(kv_srf_proc_fit(kv_srf_offset_pt, kv_srf_offset_du, kv_srf_offset_dv,
                                      kv_srf_offset_twist, ku.data(), static_cast<int>(ku.size()),
                                      kv.data(), static_cast<int>(kv.size()), &e, r.tol, r.option,
                                      &passes, &fst));
            ASSERT_TRUE(again.s) << r.name;
            EXPECT_LE(passes, r.option + 1) << r.name;
            EXPECT_EQ(kv_compare((KV_OB*)again.s, (KV_OB*)off.s), 0) << r.name;
            const std::vector<double> fk = kv_srf_knot_array(off.s, true);
            for (double t : ku) EXPECT_NE(std::find(fk.begin(), fk.end(), t), fk.end()) << r.name << " " << t;
        }
        double worst_all = worst;
        if (r.first_row > 0) {
            // the apex row: the end span continued, near the apex's offset
            kvtest::offset_wrong_samples(b, off.s, r.d, r.tol, &worst_all);
            EXPECT_LT(worst_all, 3 * r.tol) << r.name;
        }
        char fits[16] = "-";
        if (passes > 0) std::snprintf(fits, sizeof fits, "%d", passes);
        std::printf("%-36s wrong %d, worst %.3g (apex row %.3g), passes %s, %d x %d poles\n", r.name,
                    wrong, worst, worst_all, fits, off.s->nu + off.s->mu, off.s->nv + off.s->mv);
    }
}

// The fit's first lines: the distinct knots of the domain, whatever the
// degree (a degree-1 direction has no knot outside its domain) and the
// multiplicity.
TEST(SrfOffset, DistinctKnotsOfTheDomain)
{
    kvtest::SrfData d;
    d.mu = 3;
    d.mv = 1;
    d.nu = 4;
    d.nv = 3;
    d.ku = {0, 0, 0, 1, 1, 2.5, 4, 4, 4};
    d.kv = {0, 0.5, 2, 3};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) d.pts.insert(d.pts.end(), {0.5 * i, 1.0 * j, 0.1 * i * j});
    Srf s(kvtest::make_srf(d));
    ASSERT_TRUE(s.s);
    EXPECT_EQ(kv_srf_distinct_knots(s.s, true), (std::vector<double>{0, 1, 2.5, 4}));
    EXPECT_EQ(kv_srf_distinct_knots(s.s, false), (std::vector<double>{0, 0.5, 2, 3}));
    // so the evaluator fit of its offset starts from these lines
    int st = -1;
    Srf off(kv_srf_offset(s.s, 0.2, 1e-3, 2, &st));
    ASSERT_TRUE(off.s);
    EXPECT_EQ(st, 0);
    const std::vector<double> fv = kv_srf_knot_array(off.s, false);
    for (double t : {0.5, 2.0}) EXPECT_NE(std::find(fv.begin(), fv.end(), t), fv.end()) << t;
}

// The evaluator fit's sides that come out nearly collapsed are snapped to
// poles at max(kv_tol_dist, 0.1 tol): a dome level at its apex (the second
// row at the apex's height) whose apex row is spread over 1e-5 gives an
// offset side of about that size, a pole at tol 1e-3, not at 1e-6.
TEST(SrfOffset, NearlyCollapsedFitSidesSnapped)
{
    kvtest::SrfData dm = kvtest::offset_dome();
    for (int i = 0; i < 4; ++i) {
        const double a = 0.5 * M_PI * i / 3;
        dm.pts[3 * i] = 1e-5 * std::cos(a);
        dm.pts[3 * i + 1] = 1e-5 * std::sin(a);
        dm.pts[3 * (4 + i) + 2] = 1.0;
    }
    Srf base(kvtest::make_srf(dm));
    ASSERT_TRUE(base.s);
    for (double tol : {1e-3, 1e-6}) {
        int st = -1;
        Srf off(kv_srf_offset_fit(base.s, 0.2, tol, 1, &st));
        ASSERT_TRUE(off.s) << tol;
        EXPECT_EQ(st, 0) << tol;
        double P0[3], P1[3];
        kv_eval2_0(0, 0, (KV_OB*)off.s, P0);
        kv_eval2_0(1, 0, (KV_OB*)off.s, P1);
        const double gap = std::hypot(P0[0] - P1[0], P0[1] - P1[1]);
        if (tol > 1e-4) {
            EXPECT_EQ(gap, 0.0) << tol;
            EXPECT_NE(off.s->polev & 1, 0) << tol;
        } else {
            EXPECT_GT(gap, 1e-6) << tol;
            EXPECT_EQ(off.s->polev & 1, 0) << tol;
        }
        EXPECT_NEAR(std::fabs(P0[2] - 1), 0.2, 1e-6) << tol;
    }
}

}  // namespace srf_offset_test

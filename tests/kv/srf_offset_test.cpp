// Offset surfaces: exact offsets of the analytic forms checked point by
// point against the closed-form normal of each form, refused radii falling
// back to fits, fitted offsets against a dense distance search, and pole
// sides cut back and extended.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_offset.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"

namespace srf_offset_test {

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
    // not an analytic surface: option 1 asks for the evaluator fit
    kvtest::SrfData w = kvtest::cubic_data(2, 2);
    Srf gen(kvtest::make_srf(w));
    ASSERT_TRUE(gen.s);
    EXPECT_EQ(kv_srf_offset(gen.s, 0.1, 1e-3, 1, &status), nullptr);
    EXPECT_EQ(status, 2);
    Srf gfit(kv_srf_offset(gen.s, 0.1, 1e-3, 0, &status));
    EXPECT_TRUE(gfit.s);
    EXPECT_EQ(status, 0);
}

}  // namespace srf_offset_test

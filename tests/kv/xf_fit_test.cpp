// The joint fit of an intersection curve and its two p-curves from the
// exact curve's evaluators, against closed forms: circles and an ellipse
// where a plane cuts a cylinder about x, a circle where a plane cuts a cone
// about x.  Dense samples of the 3-D curve and of both p-curves mapped by
// their surfaces must lie within the tolerance of the exact curve; the ends
// are the exact curve's at t0 and t1, in that order, also when t1 < t0.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_xf_fit.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_test_util.h"

namespace xf_fit_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The exact curves, all about the x axis: radius rho(t) around it at the
// angle t, x(t) along it.
enum XfShape { XF_CIRCLE, XF_ELLIPSE, XF_CONE_CIRCLE, XF_SADDLE, XF_RULING };

struct XfExact {
    XfShape shape;
    KV_SURFACE* srf[2];
    double fail_lo = 0, fail_hi = 0;  // the curve's evaluator fails between
    int uv_fail = 0;                  // the (u, v) evaluator of surface 1 fails
};

// x = 0.3 (circle on the cylinder of radius 1), x = -tan 30 z (ellipse on
// it), x = 1 (circle of radius 1.25 on the cone 1 + x / 4), x = 0.4 sin 2t
// (a saddle on the cylinder: no conic, in space or in its parameters); the
// cylinder's ruling at the angle 1 (t along x).
void xf_point(XfShape s, double t, double* P, double* T)
{
    if (s == XF_RULING) {
        P[0] = t;
        P[1] = std::cos(1.0);
        P[2] = std::sin(1.0);
        if (T) {
            T[0] = 1;
            T[1] = T[2] = 0;
        }
        return;
    }
    const double c = std::cos(t), sn = std::sin(t), k = std::tan(kPi / 6);
    double r = 1, x = 0.3, dx = 0;
    if (s == XF_ELLIPSE) {
        x = -k * sn;
        dx = -k * c;
    } else if (s == XF_SADDLE) {
        x = 0.4 * std::sin(2 * t);
        dx = 0.8 * std::cos(2 * t);
    } else if (s == XF_CONE_CIRCLE) {
        x = 1;
        r = 1.25;
    }
    P[0] = x;
    P[1] = r * c;
    P[2] = r * sn;
    if (T) {
        T[0] = dx;
        T[1] = -r * sn;
        T[2] = r * c;
    }
}

// Distance of X from the exact curve, measured against its point at X's
// angle about the axis (an upper bound of the true distance).
double xf_off(XfShape s, const double* X)
{
    double P[3];
    if (s == XF_RULING) return std::hypot(X[1] - std::cos(1.0), X[2] - std::sin(1.0));
    xf_point(s, std::atan2(X[2], X[1]), P, nullptr);
    return kv_v_dist(P, X, 3);
}

int xf_crv(double t, void* data, double* P, double* T)
{
    const auto* e = static_cast<const XfExact*>(data);
    if (t > e->fail_lo && t < e->fail_hi) return 1;
    xf_point(e->shape, t, P, T);
    return 0;
}

// (u, v) by the kernel's point inversion; the direction solves
// Su du + Sv dv = T in the least-squares sense.
void xf_uv(double t, void* data, int sel, double* uv, double* duv, int* status)
{
    const auto* e = static_cast<const XfExact*>(data);
    if (e->uv_fail && sel == 1) {
        *status = 77;
        return;
    }
    double P[3], T[3], X[3], Su[3], Sv[3];
    xf_point(e->shape, t, P, T);
    int st = 0;
    if (!kv_pt_on_srf(e->srf[sel], P, &uv[0], &uv[1], 1e-7, &st)) {
        *status = 78;
        return;
    }
    kv_eval_srf_d1(uv[0], uv[1], e->srf[sel], X, Su, Sv);
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), d = kv_v_dot(Sv, Sv, 3);
    const double p = kv_v_dot(Su, T, 3), q = kv_v_dot(Sv, T, 3);
    const double det = a * d - b * b;
    duv[0] = (d * p - b * q) / det;
    duv[1] = (a * q - b * p) / det;
}

KV_SURFACE* xf_cyl()
{
    const double P[3] = {-2, 0, 0}, Q[3] = {2, 0, 0};
    int st = 0;
    return kv_srf_cylinder(P, Q, 1, &st);
}
KV_SURFACE* xf_cone()
{
    const double P[3] = {-2, 0, 0}, Q[3] = {2, 0, 0};
    int st = 0;
    return kv_srf_cone(P, Q, 0.5, 1.5, &st);
}
// The plane through O spanned by the unit vectors a and b.
KV_SURFACE* xf_plane(const std::array<double, 3>& O, const std::array<double, 3>& a,
                     const std::array<double, 3>& b)
{
    const double P0[3] = {O[0] - 3 * a[0] - 3 * b[0], O[1] - 3 * a[1] - 3 * b[1], O[2] - 3 * a[2] - 3 * b[2]};
    const double P1[3] = {P0[0] + 6 * a[0], P0[1] + 6 * a[1], P0[2] + 6 * a[2]};
    const double P2[3] = {P0[0] + 6 * b[0], P0[1] + 6 * b[1], P0[2] + 6 * b[2]};
    return kv_srf_plane_3pt(P0, P1, P2);
}

// The angle about x of the surface's seam (its (u, v) domain start; v runs
// around).
double xf_seam(KV_SURFACE* s)
{
    double d[4], P[3];
    kv_domain(s, d);
    kv_eval_srf_pt(d[0], d[1], s, P);
    return std::atan2(P[2], P[1]);
}

void xf_free(KV_OB* o)
{
    if (o) kv_delete(&o);
}

struct XfRow {
    const char* name;
    XfShape shape;
    int plane;  // 0 x = 0.3, 1 the ellipse's plane, 2 x = 1, 3 the cylinder again,
                // 4 the plane through the axis and the ruling
    double t0, t1, tol;  // angles from the swept surface's seam
    int lineA;  // 1: A's p-curve is the straight iso-line (one span)
};

class XfFit : public ::testing::TestWithParam<XfRow> {};

TEST_P(XfFit, TheThreeCurvesLieOnTheExactCurve)
{
    XfRow row = GetParam();
    const double s30 = 0.5, c30 = std::sqrt(0.75);
    KV_SURFACE* sa = row.shape == XF_CONE_CIRCLE ? xf_cone() : xf_cyl();
    KV_SURFACE* sb = row.plane == 0   ? xf_plane({0.3, 0, 0}, {0, 1, 0}, {0, 0, 1})
                     : row.plane == 1 ? xf_plane({0, 0, 0}, {0, 1, 0}, {s30, 0, -c30})
                     : row.plane == 2 ? xf_plane({1, 0, 0}, {0, 0, 1}, {0, 1, 0})
                     : row.plane == 4 ? xf_plane({0, 0, 0}, {1, 0, 0}, {0, std::cos(1.0), std::sin(1.0)})
                                      : xf_cyl();
    ASSERT_TRUE(sa && sb);
    XfExact e{row.shape, {sa, sb}};
    // Inside one turn from the seam: a p-curve does not cross it.
    const double seam = row.shape == XF_RULING ? 0.0 : xf_seam(sa);
    row.t0 += seam;
    row.t1 += seam;
    KV_SPLINE *crv = nullptr, *pa = nullptr, *pb = nullptr;
    int st = 0;
    double dev[2] = {-1, -1};
    ASSERT_EQ(kv_xf_fit_curves(row.t0, row.t1, xf_crv, &e, xf_uv, 0, xf_uv, 1, &crv, &pa, &pb, sa,
                               sb, row.tol, &st, dev),
              1)
        << "status " << st;
    EXPECT_EQ(st, 0);
    ASSERT_TRUE(crv && pa && pb);
    // One fitted parameter from t0 over |t1 - t0| for all three.
    const double len = std::fabs(row.t1 - row.t0);
    for (KV_SPLINE* bs : {crv, pa, pb}) {
        double d[2];
        kv_domain(bs, d);
        EXPECT_NEAR(d[0], row.t0, 1e-12);
        EXPECT_NEAR(d[1], row.t0 + len, 1e-12);
    }
    EXPECT_EQ(crv->dim, 3);
    EXPECT_EQ(pa->dim, 2);
    EXPECT_EQ(pb->dim, 2);
    // A straight curve stays one straight span.
    if (row.shape == XF_RULING) {
        EXPECT_EQ(crv->n, 1);
    }
    if (row.lineA) {
        EXPECT_EQ(pa->m, 1);
        EXPECT_EQ(pa->n, 1);
    }
    // The ends: the exact curve's at t0 and t1, the start tangent along the
    // run from t0 towards t1.
    double d[2], X[3], Tx[3], P[3], T[3];
    kv_domain(crv, d);
    kv_eval1_1(d[0], crv, X, Tx);
    xf_point(row.shape, row.t0, P, T);
    EXPECT_LT(kv_v_dist(X, P, 3), 1e-12);
    EXPECT_GT(kv_v_dot(Tx, T, 3) * (row.t1 - row.t0), 0);
    kv_eval1_0(d[1], crv, X);
    xf_point(row.shape, row.t1, P, nullptr);
    EXPECT_LT(kv_v_dist(X, P, 3), 1e-12);
    // Dense samples of all three within tol of the exact curve, on the arc
    // from t0 to t1 and not the rest of the turn (on the ruling: between
    // its ends).
    double worst[3] = {0, 0, 0};
    int off_arc[3] = {0, 0, 0};
    auto on_arc = [&](const double* Y) {
        const double lo = std::fmin(row.t0, row.t1);
        if (row.shape == XF_RULING) return Y[0] >= lo - 1e-9 && Y[0] <= lo + len + 1e-9;
        const double a = std::remainder(std::atan2(Y[2], Y[1]) - lo - kPi, 2 * kPi) + kPi;
        return a <= len + 1e-9 || a >= 2 * kPi - 1e-9;
    };
    const int n = 1000;
    for (int i = 0; i <= n; ++i) {
        const double s = d[0] + (d[1] - d[0]) * i / n;
        kv_eval1_0(s, crv, X);
        worst[0] = std::fmax(worst[0], xf_off(row.shape, X));
        if (!on_arc(X)) ++off_arc[0];
        KV_SPLINE* pcs[2] = {pa, pb};
        for (int k = 0; k < 2; ++k) {
            double uv[2];
            kv_eval1_0(s, pcs[k], uv);
            kv_eval_srf_pt(uv[0], uv[1], e.srf[k], X);
            worst[k + 1] = std::fmax(worst[k + 1], xf_off(row.shape, X));
            if (!on_arc(X)) ++off_arc[k + 1];
            if (i == 0 || i == n) {
                double Q[3];
                xf_point(row.shape, i == 0 ? row.t0 : row.t1, Q, nullptr);
                EXPECT_LT(kv_v_dist(X, Q, 3), 1e-9) << "p-curve " << k << " end " << i;
            }
        }
    }
    for (int k = 0; k < 3; ++k) EXPECT_LE(worst[k], row.tol) << "curve " << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(off_arc[k], 0) << "curve " << k;
    // The deviations the checks met stay below the tolerance too.
    for (int k = 0; k < 2; ++k) EXPECT_LT(dev[k], row.tol * row.tol);
    for (KV_OB* o : {(KV_OB*)crv, (KV_OB*)pa, (KV_OB*)pb, (KV_OB*)sa, (KV_OB*)sb}) xf_free(o);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XfFit,
    ::testing::Values(XfRow{"CircleOnCylinder", XF_CIRCLE, 0, 0.2, 2.5, 1e-7, 1},
                      XfRow{"CircleOnCylinderReversed", XF_CIRCLE, 0, 2.5, 0.2, 1e-7, 1},
                      XfRow{"CircleThreeQuarters", XF_CIRCLE, 0, 0.1, 1.5 * kPi, 1e-7, 1},
                      XfRow{"Ellipse", XF_ELLIPSE, 1, 0.3, 2.9, 1e-7, 0},
                      XfRow{"EllipseReversedCoarse", XF_ELLIPSE, 1, 2.9, 0.3, 1e-3, 0},
                      XfRow{"EllipseFine", XF_ELLIPSE, 1, 0.5, 2.9, 1e-9, 0},
                      XfRow{"CircleOnCone", XF_CONE_CIRCLE, 2, 0.4, 2.0, 1e-7, 1},
                      XfRow{"SaddleOnTheCylinderTwice", XF_SADDLE, 3, 0.2, 5.9, 1e-6, 0},
                      XfRow{"RulingStaysStraight", XF_RULING, 4, -1.5, 1.5, 1e-7, 1},
                      XfRow{"SaddleReversed", XF_SADDLE, 3, 4.0, 1.0, 1e-8, 0},
                      XfRow{"CircleOnConeReversed", XF_CONE_CIRCLE, 2, 2.0, 0.4, 1e-7, 1}),
    [](const ::testing::TestParamInfo<XfRow>& i) { return std::string(i.param.name); });

// Failures end the fit with a status: an empty range, an evaluator failing
// at an end or inside, a (u, v) evaluator failing, no tolerance, one too
// fine for the refinement's depth.
TEST(XfFit, FailuresSetTheStatus)
{
    KV_SURFACE* sa = xf_cyl();
    KV_SURFACE* sb = xf_plane({0.3, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const struct {
        const char* name;
        double t0, t1, fail_lo, fail_hi;
        int uv_fail;
        int status;
        double tol = 1e-7;
    } rows[] = {{"EmptyRange", 1, 1, 0, 0, 0, KV_XF_EVAL},
                {"StartFails", 0.2, 2.5, 0, 0.5, 0, KV_XF_EVAL},
                {"EndFails", 0.2, 2.5, 2.4, 3, 0, KV_XF_EVAL},
                {"MiddleFails", 0.2, 2.5, 1.0, 1.7, 0, KV_XF_EVAL},
                {"UvFails", 0.2, 2.5, 0, 0, 1, 77},
                {"NoTolerance", 0.2, 2.5, 0, 0, 0, KV_XF_EVAL, 0.0},
                {"TooFineForTheDepth", 0.2, 2.5, 0, 0, 0, KV_XF_DEPTH, 1e-30}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        XfExact e{XF_CIRCLE, {sa, sb}, row.fail_lo, row.fail_hi, row.uv_fail};
        KV_SPLINE *crv = nullptr, *pa = nullptr, *pb = nullptr;
        int st = 0;
        const double t0 = row.t0, t1 = row.t1;
        EXPECT_EQ(kv_xf_fit_curves(t0, t1, xf_crv, &e, xf_uv, 0, xf_uv, 1, &crv, &pa, &pb, sa, sb,
                                   row.tol, &st),
                  0);
        EXPECT_EQ(st, row.status);
        for (KV_OB* o : {(KV_OB*)crv, (KV_OB*)pa, (KV_OB*)pb}) xf_free(o);
    }
    xf_free(sa);
    xf_free(sb);
}

// The straight p-curve test: end directions alike and the chord along the
// start direction (either sense) within the tolerance.
TEST(XfFit, StraightParameterSpans)
{
    const struct {
        const char* name;
        double uv0[2], d0[2], uv1[2], d1[2];
        bool line;
        int status;
    } rows[] = {{"Along", {0, 0}, {1, 1}, {2, 2}, {3, 3}, true, 0},
                {"AgainstTheChord", {2, 2}, {1, 1}, {0, 0}, {1, 1}, true, 0},
                {"EndsTurned", {0, 0}, {1, 0}, {2, 0}, {1, 1e-3}, false, 0},
                {"ChordAside", {0, 0}, {1, 0}, {2, 1e-3}, {1, 0}, false, 0},
                {"ZeroChord", {1, 1}, {1, 0}, {1, 1}, {1, 0}, false, KV_XF_ZERO_DIR},
                {"ZeroDirection", {0, 0}, {0, 0}, {1, 0}, {1, 0}, false, KV_XF_ZERO_DIR}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int st = 0;
        KV_SPLINE* bs = kv_xf_pcrv_line(row.uv0, row.d0, row.uv1, row.d1, 0.5, 1.5, 1e-9, 2, &st);
        EXPECT_EQ(bs != nullptr, row.line);
        EXPECT_EQ(st, row.status);
        if (!bs) continue;
        double a[2], b[2];
        kv_eval1_0(0.5, bs, a);
        kv_eval1_0(1.5, bs, b);
        EXPECT_LT(kv_v_dist(a, row.uv0, 2), 1e-15);
        EXPECT_LT(kv_v_dist(b, row.uv1, 2), 1e-15);
        xf_free(bs);
    }
}

}  // namespace

}  // namespace xf_fit_test

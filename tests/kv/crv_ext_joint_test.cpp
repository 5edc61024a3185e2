// Extensions continue the curve at the joint (position, tangent, and for
// the arc curvature), measured with the test's own evaluator by
// differences; extrusions against the ruled closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace crv_ext_joint_test {

namespace {

using kvtest::Pt;

using kvtest::Held;

// Non-uniform planar cubic in 3-D, knots 0, 0.7, 2, 2.4.
KV_CURVE* cubic()
{
    // Degree 3 with three spans takes six control points, one for each row of P, so the loop below
    // fills the node list exactly.
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, 0, 3, 3, 0, 0, 1);
    const double P[6][3] = {{0, 0, 0}, {1, 2, 0}, {3, 3, 0}, {4, 1, 0}, {6, 0, 0}, {7, 2, 0}};
    KV_NODE* nd = bs->node0;
    for (const auto& p : P) {
        for (int k = 0; k < 3; ++k) nd->Pw[k] = p[k];
        nd = nd->next;
    }
    *bs->node0->next->t = 0.7;
    *bs->node0->next->next->t = 2;
    // The last three of the six nodes repeat the end knot, which clamps the cubic there so that it
    // ends on its last control point.
    for (KV_NODE* n = bs->node0->next->next->next; n; n = n->next) *n->t = 2.4;
    kv_bs_set_box(bs);
    return kv_crv_from_bs(bs);
}

KV_CURVE* ellipse_arc()
{
    // The axes are perpendicular with lengths 4 and 2, so the curvature differs between the two
    // ends of the arc.
    const double O[3] = {1, 1, 0}, A[3] = {4, 0, 0}, B[3] = {0, 2, 0};
    int st = 0;
    return kv_crv_from_bs(kv_bs_ellipse_angles(O, A, B, 0.2, 2.0, 3, &st));
}

// Point, first and second derivative of a curve at t by differences on one
// side (side 1 after t, -1 before).
struct Jet {
    Pt P, D1, D2;
};
Jet jet(KV_CURVE* c, double t, int side)
{
    // The step carries the sign of side, so at a curve's end all three samples stay on that curve.
    // The same formulas serve both directions.
    const double h = 1e-4 * side;
    const Pt a = kvtest::crv_eval(c, t), b = kvtest::crv_eval(c, t + h),
             e = kvtest::crv_eval(c, t + 2 * h);
    Jet j{a, Pt(3), Pt(3)};
    for (int k = 0; k < 3; ++k) {
        j.D1[k] = (-3 * a[k] + 4 * b[k] - e[k]) / (2 * h);
        // This difference is only first-order accurate in h, while D1 above is second-order, so
        // tests must allow D2 a much wider tolerance.
        j.D2[k] = (a[k] - 2 * b[k] + e[k]) / (h * h);
    }
    return j;
}

// The vector must not be zero, since its length is the divisor.
Pt unit(const Pt& v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// |D1 x D2| / |D1|^3 does not depend on the parametrization, so curves of different speed can be
// compared. A circle of radius 2 run at speed 3 gives 13.5 / 27 = 0.5.
double curvature(const Jet& j)
{
    const Pt& a = j.D1;
    const Pt& b = j.D2;
    const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                 cz = a[0] * b[1] - a[1] * b[0];
    const double v = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return std::sqrt(cx * cx + cy * cy + cz * cz) / (v * v * v);
}

// End 0 is the start and end 1 the finish. The members form a ring, so the one before bs0 is the
// last.
double t_end(KV_CURVE* c, int end)
{
    return end ? kvtest::t1_of(c->bs0->prev) : kvtest::t0_of(c->bs0);
}

TEST(CrvExtendJoint, SmoothContinuesPointAndDerivative)
{
    for (auto make : {cubic, ellipse_arc}) {
        for (int end : {0, 1}) {
            SCOPED_TRACE(end);
            Held base(make());
            auto* c = static_cast<KV_CURVE*>(base.ob);
            KV_SPLINE* ext = nullptr;
            ASSERT_EQ(kv_crv_extend_smooth(c, 1.5, end, &ext), 0);
            Held e(kv_crv_from_bs(ext));
            auto* ec = static_cast<KV_CURVE*>(e.ob);
            const double t = t_end(c, end);
            // The extension keeps the base's parameter at the joint, which is its own opposite
            // end: its start when end is 1, its finish when end is 0.
            EXPECT_NEAR(t_end(ec, 1 - end), t, 1e-12);
            const Jet a = jet(c, t, end ? -1 : 1), b = jet(ec, t, end ? 1 : -1);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(a.P[k], b.P[k], 1e-12);
                EXPECT_NEAR(a.D1[k], b.D1[k], 1e-5 * (1 + std::fabs(a.D1[k])));
                EXPECT_NEAR(a.D2[k], b.D2[k], 1e-2 * (1 + std::fabs(a.D2[k])));
            }
            // The step is the length at the end's speed.
            const double speed = std::sqrt(a.D1[0] * a.D1[0] + a.D1[1] * a.D1[1] + a.D1[2] * a.D1[2]);
            // At the cubic's start the speed is 3 * sqrt(5) / 0.7, about 9.58, so a length of 1.5
            // becomes a parameter step of about 0.157.
            EXPECT_NEAR(std::fabs(t_end(ec, end) - t), 1.5 / speed, 1e-6);
        }
    }
}

TEST(CrvExtendJoint, ArcContinuesTangentAndCurvature)
{
    for (auto make : {cubic, ellipse_arc}) {
        for (int end : {0, 1}) {
            SCOPED_TRACE(end);
            Held base(make());
            auto* c = static_cast<KV_CURVE*>(base.ob);
            KV_SPLINE* ext = nullptr;
            const double L = 0.8;
            ASSERT_EQ(kv_crv_extend_arc(c, L, end, &ext), 0);
            Held e(kv_crv_from_bs(ext));
            auto* ec = static_cast<KV_CURVE*>(e.ob);
            const double t = t_end(c, end);
            EXPECT_NEAR(t_end(ec, 1 - end), t, 1e-12);
            // The arc's parameter advances by its length: from the cubic's end at 2.4 it runs to
            // 3.2, from its start at 0 back to -0.8.
            EXPECT_NEAR(t_end(ec, end), end ? t + L : t - L, 1e-12);
            const Jet a = jet(c, t, end ? -1 : 1), b = jet(ec, t, end ? 1 : -1);
            // Only directions are compared, because the arc does not take over the base's speed.
            const Pt ta = unit(a.D1), tb = unit(b.D1);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(a.P[k], b.P[k], 1e-12);
                EXPECT_NEAR(ta[k], tb[k], 1e-6);
            }
            const double k0 = curvature(a);
            // The tolerance is relative, so the base must be curved at its ends; a straight end
            // would leave no tolerance and an infinite R below.
            EXPECT_NEAR(curvature(b), k0, 1e-3 * k0);
            // A circle of that curvature: constant along the extension,
            // with the arc length L between its ends.
            const double far = t_end(ec, end);
            const Jet m = jet(ec, 0.5 * (t + far), 1);
            EXPECT_NEAR(curvature(m), k0, 1e-3 * k0);
            const Pt q = kvtest::crv_eval(ec, far), mid = kvtest::crv_eval(ec, 0.5 * (t + far));
            const double A = kvtest::dist(q, a.P), B = kvtest::dist(q, mid),
                         C = kvtest::dist(mid, a.P);
            const double s2 = (A + B + C) / 2;
            // Circumradius of the triangle through both ends and the middle, its area by Heron's
            // formula. Sides 3, 4, 5 give 60 / (4 * 6) = 2.5.
            const double R = A * B * C / (4 * std::sqrt(s2 * (s2 - A) * (s2 - B) * (s2 - C)));
            EXPECT_NEAR(1 / R, k0, 1e-3 * k0);
            EXPECT_NEAR(A, 2 * R * std::sin(L / (2 * R)), 1e-9);
        }
    }
}

// S(u, v) = C(u) + (v / h) x V: the base edge on the curve and every
// straight line along V.
TEST(CrvExtrudeClosedForm, RuledAlongTheDirection)
{
    const double V[3] = {0, 1, 2};
    const double len = std::sqrt(5.0);
    // A distance below the 0.1 floor on h, an ordinary one, and one against V.
    for (double x : {0.05, 2.5, -1.5}) {
        SCOPED_TRACE(x);
        Held base(cubic());
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_crv_extrude_dir(base.ob, V, x, &out), 0);
        Held s(out);
        ASSERT_EQ(kv_type(out), KV_SURFACE_ID);
        auto* srf = static_cast<KV_SURFACE*>(out);
        double d[4];
        ASSERT_EQ(kv_domain(out, d), 0);
        // The v range stays positive and at least 0.1 long: x = 0.05 gives 0.1 and x = -1.5 gives
        // 1.5.
        const double h = std::max(std::fabs(x), 0.1);
        EXPECT_NEAR(d[1], 0, 1e-12);  // u0 v0 u1 v1
        EXPECT_NEAR(d[3], h, 1e-12);
        for (int i = 0; i <= 12; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / 12;
            const Pt P0 = kvtest::srf_point(srf, u, 0);
            double dist;
            // The nearest distance is used so that the edge need not share the curve's parameter.
            kvtest::crv_nearest_t(static_cast<KV_CURVE*>(base.ob), P0, &dist, 801);
            EXPECT_LT(dist, 1e-9);
            for (int j = 1; j <= 4; ++j) {
                const double v = h * j / 4;
                const Pt P = kvtest::srf_point(srf, u, v);
                // Dividing by len makes x a true distance, and its sign sets the direction. For x
                // = -1.5 at v = h, f is about -0.671, a move of 1.5 against V.
                const double f = v / h * x / len;
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k], P0[k] + f * V[k], 1e-9);
            }
        }
    }
}

}  // namespace

}  // namespace crv_ext_joint_test

// Point and tangents forced onto a curve at a parameter: the edited curve
// is evaluated by the tests' own de Boor and Cox-de Boor sums, so the point,
// both one-sided tangent directions and the untouched parts are checked
// without the kernel's evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/intersect/curve/kv_crv_pt_tan.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace crv_pt_tan_test {

using kvtest::make_spline;
using kvtest::Pt;

namespace {

// Unit direction of the one-sided first derivative (side -1 left, +1 right).
Pt side_dir(KV_SPLINE* bs, double t, int side)
{
    Pt d = kvtest::sum_derivs(bs, t, side, 1)[1];
    double l = 0;
    for (double x : d) l += x * x;
    l = std::sqrt(l);
    for (double& x : d) x /= l;
    return d;
}

Pt unit(Pt v)
{
    double l = 0;
    for (double x : v) l += x * x;
    for (double& x : v) x /= std::sqrt(l);
    return v;
}

void expect_same(const Pt& a, const Pt& b, double tol, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c) EXPECT_NEAR(a[c], b[c], tol) << what << " " << c;
}

KV_SPLINE* cubic5(int rat)
{
    // Five spans of a planar cubic in 3-D on [0, 5].
    std::vector<double> pts = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 2, 0, 4, 0, 1, 5, 1, 0, 6, 3, 1, 7, 0, 0};
    if (rat) {
        std::vector<double> w = {1, 1.5, 0.7, 1.2, 1, 2, 0.8, 1};
        std::vector<double> rp;
        for (int i = 0; i < 8; ++i) {
            rp.insert(rp.end(), pts.begin() + 3 * i, pts.begin() + 3 * i + 3);
            rp.push_back(w[i]);
        }
        pts = rp;
    }
    return make_spline(3, 3, {0, 0, 0, 1, 2, 3, 4, 5, 5, 5}, pts, rat);
}

TEST(CrvSetPtTan, PointAndBothTangentsHoldAndTheRestStays)
{
    struct Case {
        const char* what;
        int m, rat;
        double t;
        Pt P, U, W;
        double lo, hi;  // the original curve is kept outside [lo, hi]
    };
    const Case cases[] = {
        {"cubic, kink", 3, 0, 2.37, {3, 1, 2}, {1, 0, 0}, {0, 1, 0}, 1, 4},
        {"cubic, smooth, on a knot", 3, 0, 3.0, {3.5, 0.5, 0.2}, {1, 1, 0}, {2, 2, 0}, 2, 4},
        {"rational cubic", 3, 1, 1.6, {2, 0, 1}, {1, -1, 0.5}, {1, 0, 0}, 0.5, 3},
        {"quadratic", 2, 0, 1.5, {2, 1, 0}, {1, 0.3, 0}, {1, -0.4, 0}, 1, 3},
    };
    for (const Case& c : cases) {
        KV_SPLINE* bs = c.m == 3 ? cubic5(c.rat)
                                 : make_spline(3, 2, {0, 0, 1, 2, 3, 4, 4},
                                               {0, 0, 0, 1, 2, 0, 2, 0, 0, 3, 2, 0, 4, 0, 0, 5, 1, 0},
                                               0);
        KV_SPLINE* orig = kv_bs_ring_copy(bs);
        KV_CURVE* crv = kvtest::curve_of(bs);
        double t = c.t;
        ASSERT_EQ(kv_crv_set_pt_tan_at(crv, &t, c.P.data(), c.U.data(), c.W.data()), 0) << c.what;
        EXPECT_EQ(t, c.t) << c.what;
        // A kink inside one spline is what the check calls "not G1".
        const bool kink = unit(c.U) != unit(c.W);
        EXPECT_EQ(kv_check(crv->bs0), kink ? 31 : 0) << c.what;
        EXPECT_EQ(kvtest::node_list_problems(crv->bs0), "") << c.what;
        KV_SPLINE* got = crv->bs0;
        expect_same(kvtest::eval(got, c.t), c.P, 1e-12, c.what);
        expect_same(side_dir(got, c.t, -1), unit(c.U), 1e-9, c.what);
        expect_same(side_dir(got, c.t, +1), unit(c.W), 1e-9, c.what);
        for (int i = 0; i <= 100; ++i) {
            const double s = 0.05 * i;
            if (s > c.lo && s < c.hi) continue;
            expect_same(kvtest::eval(got, s), kvtest::eval(orig, s), 1e-12, c.what);
        }
        KV_OB* o = orig;
        kv_delete(&o);
        kvtest::del(crv);
    }
}

// A joint of two members: t within 1e-10 of it is snapped, and both
// members are edited to meet at the point with their own tangent.
TEST(CrvSetPtTan, JointEditsBothMembers)
{
    KV_SPLINE* a = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 2, 3, 0, 4, 1});
    KV_SPLINE* b = make_spline(2, 2, {2, 2, 3, 4, 4}, {4, 1, 5, 3, 6, 0, 7, 1});
    KV_CURVE* crv = kvtest::curve_of(a);
    kv_crv_add_bs(crv, b);
    ASSERT_EQ(crv->nbs, 2);
    const Pt P = {4.2, 1.3}, U = {1, 1}, W = {1, -2};
    for (double t0 : {2 - 4e-11, 2 + 6e-11}) {
        double t = t0;
        ASSERT_EQ(kv_crv_set_pt_tan_at(crv, &t, P.data(), U.data(), W.data()), 0);
        EXPECT_EQ(t, 2.0);
        KV_SPLINE* A = crv->bs0;
        KV_SPLINE* B = A->next;
        expect_same(kvtest::eval(A, 2), P, 1e-12, "end of A");
        expect_same(kvtest::eval(B, 2), P, 1e-12, "start of B");
        expect_same(side_dir(A, 2, -1), unit(U), 1e-9, "A's tangent");
        expect_same(side_dir(B, 2, +1), unit(W), 1e-9, "B's tangent");
        EXPECT_EQ(kv_check(crv), 0);
    }
    kvtest::del(crv);
}

// What the call refuses or leaves alone.
TEST(CrvSetPtTan, RefusalsAndNoOps)
{
    const Pt P = {9, 9}, U = {1, 0}, W = {0, 1}, Z = {0, 0};
    auto fresh = [](int form) {
        return kvtest::curve_of(
            make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 2, 3, 0, 4, 1}), form);
    };
    struct Case {
        const char* what;
        int form;
        double t;
        const Pt* U;
        int want;
    };
    const Case cases[] = {
        {"periodic", 2, 1.0, &U, 2},   {"not connected", -1, 1.0, &U, 2},
        {"zero tangent", 0, 1.0, &Z, 0}, {"t outside", 0, 2.5, &U, 1},
        {"t before", 0, -0.1, &U, 1},
    };
    for (const Case& c : cases) {
        KV_CURVE* crv = fresh(c.form);
        KV_OB* before = kv_copy(crv);
        double t = c.t;
        EXPECT_EQ(kv_crv_set_pt_tan_at(crv, &t, P.data(), c.U->data(), W.data()), c.want) << c.what;
        EXPECT_EQ(kv_compare(crv, before), 0) << c.what;
        kv_delete(&before);
        kvtest::del(crv);
    }
    KV_CURVE* any = fresh(0);
    double t1 = 1;
    EXPECT_EQ(kv_crv_set_pt_tan_at(nullptr, &t1, P.data(), U.data(), W.data()), -1);
    EXPECT_EQ(kv_crv_set_pt_tan_at(any, nullptr, P.data(), U.data(), W.data()), -1);
    EXPECT_EQ(kv_crv_set_pt_tan_at(any, &t1, nullptr, U.data(), W.data()), -1);
    kvtest::del(any);
    // Degree 1: the polyline takes a vertex at P; the tangents play no part.
    KV_CURVE* poly = kvtest::curve_of(make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 0, 1, 1}));
    double t = 0.5;
    ASSERT_EQ(kv_crv_set_pt_tan_at(poly, &t, P.data(), U.data(), W.data()), 0);
    EXPECT_EQ(kvtest::points_of(poly->bs0), (std::vector<double>{0, 0, 9, 9, 1, 0, 1, 1}));
    EXPECT_EQ(kvtest::knots_of(poly->bs0), (std::vector<double>{0, 0.5, 1, 2}));
    kvtest::del(poly);
}

// Degree 2 whose tangent line crosses the next control leg well inside:
// the adjacent control point lands on the crossing, nothing is inserted
// beyond the knot itself.
TEST(CrvSetPtTan, QuadraticLegCrossing)
{
    // Control points (0,0) (2,0) (4,0) (6,4) (8,0) on knots 0 0 1 2 3 3.
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 2, 3, 3}, {0, 0, 2, 0, 4, 0, 6, 4, 8, 0});
    KV_CURVE* crv = kvtest::curve_of(bs);
    // At t = 1 the point goes to (3, 0.5) with W along (1, 0.5).  With the
    // knots 1 and 2 doubled the span [1, 2] is the Bezier (3,0) (4,0) (5,2):
    // the leg from (5,2) towards (4,0) meets the tangent line at
    // (14/3, 4/3), a third of the way along.
    const Pt P = {3, 0.5}, U = {1, 0}, W = {1, 0.5};
    double t = 1;
    ASSERT_EQ(kv_crv_set_pt_tan_at(crv, &t, P.data(), U.data(), W.data()), 0);
    const std::vector<double> k = kvtest::knots_of(crv->bs0);
    const std::vector<double> p = kvtest::points_of(crv->bs0);
    // The right neighbour of the point's control point.
    size_t i = 0;
    while (i + 1 < p.size() / 2 && !(p[2 * i] == 3 && p[2 * i + 1] == 0.5)) ++i;
    ASSERT_LT(i + 1, p.size() / 2);
    EXPECT_NEAR(p[2 * i + 2], 14.0 / 3, 1e-12);
    EXPECT_NEAR(p[2 * i + 3], 4.0 / 3, 1e-12);
    expect_same(side_dir(crv->bs0, 1, +1), unit(W), 1e-9, "right tangent");
    expect_same(side_dir(crv->bs0, 1, -1), unit(U), 1e-9, "left tangent");
    kvtest::del(crv);
}

TEST(CrvSetPtTan, ControlPointPlacement)
{
    // A polygon already along T keeps its leg: x = L0 solves the ratio.
    {
        const double P[2] = {0, 0}, T[2] = {1, 0}, cp0[2] = {0, 0}, cp2[2] = {2, 1};
        double cp1[2] = {1, 0};
        kv_tan_cp_place(P, T, cp0, cp1, cp2, 2);
        EXPECT_NEAR(cp1[0], 1, 1e-12);
        EXPECT_NEAR(cp1[1], 0, 1e-12);
    }
    // Turned slightly: of the two lengths that keep the leg ratio
    // e = |cp2 - cp1| / |cp1 - cp0| the one giving shorter legs is taken.
    {
        const double P[2] = {0, 0}, cp0[2] = {0, 0}, cp2[2] = {2.5, 1};
        const double T[2] = {std::cos(0.1), std::sin(0.1)};
        double cp1[2] = {2, 0};
        const double e = std::hypot(0.5, 1.0) / 2;
        kv_tan_cp_place(P, T, cp0, cp1, cp2, 2);
        const double x = std::hypot(cp1[0], cp1[1]);
        EXPECT_NEAR(cp1[1] / cp1[0], std::tan(0.1), 1e-12);
        EXPECT_NEAR(std::hypot(2.5 - cp1[0], 1 - cp1[1]), e * x, 1e-12);
        EXPECT_LT(x + e * x, 2 + std::hypot(2.5 - 2 * T[0], 1 - 2 * T[1]));
    }
    // Turned by 90 degrees the candidate would lengthen the polygon: the
    // old leg length is kept.
    {
        const double P[2] = {0, 0}, T[2] = {0, 1}, cp0[2] = {0, 0}, cp2[2] = {2, 1};
        double cp1[2] = {1, 0};
        kv_tan_cp_place(P, T, cp0, cp1, cp2, 2);
        EXPECT_EQ(cp1[0], 0);
        EXPECT_NEAR(cp1[1], 1, 1e-15);
    }
    // Coincident cp0 and cp1: no leg to keep, cp1 = P.
    {
        const double P[2] = {5, 5}, T[2] = {0, 1}, cp0[2] = {1, 1}, cp2[2] = {3, 1};
        double cp1[2] = {1, 1};
        kv_tan_cp_place(P, T, cp0, cp1, cp2, 2);
        EXPECT_EQ(cp1[0], 5);
        EXPECT_EQ(cp1[1], 5);
    }
}

}  // namespace

}  // namespace crv_pt_tan_test

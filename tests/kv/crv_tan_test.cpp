// Perpendicular feet and tangent points seen from a point, the line tangent
// to two circles, the circle tangent to three lines and the common
// perpendicular of two lines, each against closed forms or an independent
// scan of the defining condition.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_solve.h"
#include "kv/construct/curve/kv_crv_tan.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace crv_tan_test {

using kvtest::curve_of;
using kvtest::del;
using kvtest::make_spline;
using V = std::vector<double>;

namespace {

// A wiggly 3-D cubic with five spans and a double knot.
KV_SPLINE* wiggle()
{
    return make_spline(3, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                       {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 2, -1, 5, 0, 0, 6, 1, 1, 7, 3, 0});
}

KV_CURVE* circle2(double cx, double cy, double r)
{
    const double a[2] = {cx + r, cy}, b[2] = {cx, cy + r}, c[2] = {cx - r, cy};
    int st = 0;
    return kv_crv_circle_3pt(a, b, c, 2, &st);
}

double dot(const V& a, const V& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// f(t) = (C(t) - Q) . C'(t) of a curve.
double perp_f(KV_OB* ob, const double* Q, double t, int dim)
{
    V P(dim), D(dim);
    kv_eval1_1(t, ob, P.data(), D.data());
    double s = 0;
    for (int c = 0; c < dim; ++c) s += (P[c] - Q[c]) * D[c];
    return s;
}

TEST(PerpFromPt, FootNearestThePickAmongAllFeet)
{
    KV_CURVE* crv = curve_of(wiggle());
    KV_OB* ob = crv;
    double dom[2];
    ASSERT_EQ(kv_domain(ob, dom), 0);
    const double Qs[][3] = {{3, 5, 1}, {0.5, -2, 0}, {6, 0, 4}};
    const double Ps[][3] = {{1, 0, 0}, {6, 2, 0}, {3, 1, 0}};
    for (const auto& Q : Qs)
        for (const auto& P : Ps) {
            // Independent feet: sign changes of f on a dense scan, bisected.
            std::vector<double> feet;
            const int N = 20000;
            double prev = perp_f(ob, Q, dom[0], 3);
            for (int i = 1; i <= N; ++i) {
                const double t = dom[0] + (dom[1] - dom[0]) * i / N;
                const double f = perp_f(ob, Q, t, 3);
                if ((prev < 0) != (f < 0)) {
                    double a = dom[0] + (dom[1] - dom[0]) * (i - 1) / N, b = t;
                    for (int k = 0; k < 80; ++k) {
                        const double m = 0.5 * (a + b);
                        if ((perp_f(ob, Q, m, 3) < 0) == (perp_f(ob, Q, a, 3) < 0))
                            a = m;
                        else
                            b = m;
                    }
                    feet.push_back(0.5 * (a + b));
                }
                prev = f;
            }
            ASSERT_FALSE(feet.empty());
            double best = feet[0], bd = 1e300;
            for (double t : feet) {
                V C(3);
                kv_eval1_0(t, ob, C.data());
                const double d = std::hypot(C[0] - P[0], C[1] - P[1], C[2] - P[2]);
                if (d < bd) bd = d, best = t;
            }
            double t = -1;
            int st = 9;
            ASSERT_EQ(kv_crv_perp_from_pt(crv, Q, P, &t, &st), 1);
            EXPECT_EQ(st, 0);
            EXPECT_NEAR(t, best, 1e-7);
            // (C - Q) . C' = 0 relative to |C - Q| |C'|.
            V C(3), D(3);
            kv_eval1_1(t, ob, C.data(), D.data());
            const V CQ = {C[0] - Q[0], C[1] - Q[1], C[2] - Q[2]};
            EXPECT_LE(std::fabs(dot(CQ, D)), 1e-10 * std::sqrt(dot(CQ, CQ) * dot(D, D)));
        }
    del(crv);
}

TEST(PerpFromPt, NoFootOnAStraightSegmentPastItsEnds)
{
    // Q's perpendicular foot on the line lies beyond the segment.
    KV_CURVE* crv = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    const double Q[2] = {3, 2}, P[2] = {0.5, 0};
    double t = -1;
    EXPECT_EQ(kv_crv_perp_from_pt(crv, Q, P, &t, nullptr), 0);
    const double Q2[2] = {0.25, 2};
    EXPECT_EQ(kv_crv_perp_from_pt(crv, Q2, P, &t, nullptr), 1);
    EXPECT_NEAR(t, 0.25, 1e-14);
    del(crv);
}

struct TanRec {
    double t;
    int kind;
};

std::vector<TanRec> tan_records(KV_CURVE* crv, const double* P, const double* n, double t0,
                                double t1, int cap, int* status)
{
    std::vector<double> ts(cap + 1);
    std::vector<int> ks(cap + 1);
    int count = -1;
    kv_crv_tan_from_pt(crv, P, n, t0, t1, cap, ts.data(), ks.data(), &count, status);
    std::vector<TanRec> out;
    for (int i = 0; i < count; ++i) out.push_back({ts[i], ks[i]});
    return out;
}

TEST(TanFromPt, CircleFromOutsideAndOnIt)
{
    KV_CURVE* c = circle2(0, 0, 1);
    double dom[2];
    kv_domain(c, dom);
    int st = 9;
    const double P[2] = {3, 1};
    auto r = tan_records(c, P, nullptr, dom[0], dom[1], 10, &st);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(r.size(), 2u);
    for (const auto& x : r) {
        EXPECT_EQ(x.kind, 0);
        double C[2], D[2];
        kv_eval1_1(x.t, c, C, D);
        // The tangent points of a unit circle from P: C . P = 1.
        EXPECT_NEAR(C[0] * P[0] + C[1] * P[1], 1.0, 1e-10);
    }
    // P on the circle: its own point only.
    double on[2];
    kv_eval1_0(dom[0] + 0.3 * (dom[1] - dom[0]), c, on);
    r = tan_records(c, on, nullptr, dom[0], dom[1], 10, &st);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].t, dom[0] + 0.3 * (dom[1] - dom[0]), 1e-6);
    // Full capacity: the first record only; a range holding one of the two.
    r = tan_records(c, P, nullptr, dom[0], dom[1], 1, &st);
    EXPECT_EQ(r.size(), 1u);
    auto all = tan_records(c, P, nullptr, dom[0], dom[1], 10, &st);
    r = tan_records(c, P, nullptr, dom[0], 0.5 * (all[0].t + all[1].t), 10, &st);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].t, all[0].t);
    // A range beside the domain.
    r = tan_records(c, P, nullptr, dom[1] + 1, dom[1] + 2, 10, &st);
    EXPECT_EQ(st, 2);
    EXPECT_TRUE(r.empty());
    del(c);
}

TEST(TanFromPt, RecordTable)
{
    // Two quadratic spans meeting at (0, 0) with a horizontal tangent; P on
    // that tangent: one record at the joint, found from both sides.
    KV_SPLINE* cup = make_spline(2, 2, {0, 0, 1, 2, 2}, {-2, 2, -1, 0, 1, 0, 2, 2});
    // A polyline whose middle segment points at P = (5, 0).
    KV_SPLINE* poly = make_spline(2, 1, {0, 1, 2, 3}, {0, 1, 0, 0, 1, 0, 1, 1});
    // Two aligned segments in a row: one stretch.
    KV_SPLINE* row = make_spline(2, 1, {0, 1, 2, 3}, {0, 0, 1, 0, 2, 0, 2, 1});
    struct Row {
        const char* name;
        KV_SPLINE* bs;
        double P[2];
        std::vector<TanRec> want;
    } rows[] = {
        {"joint", cup, {5, 0}, {{1, 0}}},
        {"aligned segment", poly, {5, 0}, {{1, 2}, {2, -2}}},
        {"two aligned segments", row, {5, 0}, {{0, 2}, {2, -2}}},
    };
    for (auto& row_ : rows) {
        SCOPED_TRACE(row_.name);
        KV_CURVE* crv = curve_of(row_.bs);
        double dom[2];
        kv_domain(crv, dom);
        int st = 9;
        auto r = tan_records(crv, row_.P, nullptr, dom[0], dom[1], 10, &st);
        EXPECT_EQ(st, 0);
        ASSERT_EQ(r.size(), row_.want.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i].t, row_.want[i].t, 1e-12);
            EXPECT_EQ(r[i].kind, row_.want[i].kind);
        }
        del(crv);
    }
}

TEST(TanFromPt, PlanarAndNonPlanarSpaceCurves)
{
    // The unit circle tilted into the plane x = z: the same records as the
    // flat one seen from the tilted point.
    const double C[3] = {0, 0, 0}, N[3] = {-1, 0, 1}, S[3] = {1, 0, 1};
    KV_CURVE* tilted = curve_of(kv_bs_arc3(C, N, 1.0, S, 0.0, 2 * M_PI));
    double dom[2];
    kv_domain(tilted, dom);
    const double h = std::sqrt(0.5);
    const double P[3] = {3 * h, 0, 3 * h};  // 3 along the circle's x axis
    int st = 9;
    auto r = tan_records(tilted, P, nullptr, dom[0], dom[1], 10, &st);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(r.size(), 2u);
    for (const auto& x : r) {
        double Q[3];
        kv_eval1_0(x.t, tilted, Q);
        // Tangent points from 3 along x on the unit circle: x = 1/3.
        EXPECT_NEAR((Q[0] + Q[2]) * h, 1.0 / 3.0, 1e-10);
    }
    // With a normal given the plane is the caller's.
    r = tan_records(tilted, P, N, dom[0], dom[1], 10, &st);
    EXPECT_EQ(r.size(), 2u);
    KV_CURVE* twisted = curve_of(wiggle());
    r = tan_records(twisted, P, nullptr, 0, 4, 10, &st);
    EXPECT_EQ(st, 1);
    EXPECT_TRUE(r.empty());
    del(tilted);
    del(twisted);
}

TEST(BezTanParams, CrossProductRootsOfAPowerSpan)
{
    // A rational quarter arc of the unit circle; from (2, 0.5) the tangent
    // point on it is where C . P = 1.
    const double C[2] = {0, 0}, S[2] = {1, 0};
    KV_SPLINE* arc = kv_bs_arc2(C, 1.0, S, 0.0, M_PI / 2);
    ASSERT_NE(arc, nullptr);
    arc->node = arc->node0;
    KV_SPLINE* bez = kv_bs_span_to_bez(arc, nullptr);
    ASSERT_NE(bez, nullptr);
    kv_bez_to_pow(bez);
    const double P[2] = {2, 0.5};
    double r[8];
    const int k = kv_bez_tan_params(P, bez, *bez->node0->t, *bez->noden->t, r);
    ASSERT_EQ(k, 1);
    double Q[2];
    kv_eval1_0(r[0], arc, Q);
    EXPECT_NEAR(2 * Q[0] + 0.5 * Q[1], 1.0, 1e-12);
    kv_bez_free(&bez);
    del(arc);
}

TEST(LineTanTan, CommonTangentsOfTwoCircles)
{
    // Circles about (0, 0) radius 1 and (4, 0) radius 2: the outer tangents
    // touch at c + r n with n = (-1/4, +-sqrt(15)/4), the inner ones at
    // c1 + r1 n and c2 - r2 n with n = (3/4, +-sqrt(7)/4).
    KV_CURVE* A = circle2(0, 0, 1);
    KV_CURVE* B = circle2(4, 0, 2);
    const double s15 = std::sqrt(15.0) / 4, s7 = std::sqrt(7.0) / 4;
    struct Row {
        double nA[2], nB[2];  // unit vectors from the centres to the touching points
    } rows[] = {{{-0.25, s15}, {-0.25, s15}},
                {{-0.25, -s15}, {-0.25, -s15}},
                {{0.75, s7}, {-0.75, -s7}},
                {{0.75, -s7}, {-0.75, s7}}};
    for (const auto& row : rows) {
        const double wantA[2] = {row.nA[0], row.nA[1]};
        const double wantB[2] = {4 + 2 * row.nB[0], 2 * row.nB[1]};
        // Starts a little off the touching points.
        const double offA[2] = {wantA[0] + 0.1, wantA[1] - 0.1};
        const double offB[2] = {wantB[0] - 0.2, wantB[1] + 0.1};
        double tA = 0, tB = 0;
        ASSERT_EQ(kv_crv_closest_pt(A, offA, &tA, nullptr), 1);
        ASSERT_EQ(kv_crv_closest_pt(B, offB, &tB, nullptr), 1);
        double PA[2], PB[2];
        ASSERT_EQ(kv_line_tan_tan(A, &tA, B, &tB, nullptr, PA, PB), 0);
        EXPECT_NEAR(PA[0], wantA[0], 1e-9);
        EXPECT_NEAR(PA[1], wantA[1], 1e-9);
        EXPECT_NEAR(PB[0], wantB[0], 1e-9);
        EXPECT_NEAR(PB[1], wantB[1], 1e-9);
        double Q[2];
        kv_eval1_0(tA, A, Q);
        EXPECT_NEAR(Q[0], wantA[0], 1e-9);
        EXPECT_NEAR(Q[1], wantA[1], 1e-9);
    }
    // Two lines: no curvature, the system is singular.
    KV_SPLINE* l1 = make_spline(2, 1, {0, 1}, {0, 0, 1, 0});
    KV_SPLINE* l2 = make_spline(2, 1, {0, 1}, {0, 1, 1, 2});
    double s = 0.5, t = 0.5;
    EXPECT_LT(kv_line_tan_tan(l1, &s, l2, &t, nullptr, nullptr, nullptr), 0);
    // 3-D curves need the plane.
    KV_CURVE* w = curve_of(wiggle());
    EXPECT_EQ(kv_line_tan_tan(w, &s, w, &t, nullptr, nullptr, nullptr), -2);
    del(A);
    del(B);
    del(l1);
    del(l2);
    del(w);
}

TEST(CircleTTT, IncircleOfATriangle)
{
    // The 3-4-5 triangle: incircle about (1, 1) of radius 1, touching the
    // sides at (1, 0), (1.6, 1.8) and (0, 1).
    for (int dim : {2, 3}) {
        SCOPED_TRACE(dim);
        auto line = [dim](double x0, double y0, double x1, double y1) {
            return dim == 2 ? make_spline(2, 1, {0, 1}, {x0, y0, x1, y1})
                            : make_spline(3, 1, {0, 1}, {x0, y0, 2, x1, y1, 2});
        };
        KV_SPLINE* a = line(0, 0, 4, 0);
        KV_SPLINE* b = line(4, 0, 0, 3);
        KV_CURVE* c = curve_of(line(0, 3, 0, 0));
        double t1 = 0.5, t2 = 0.5, t3 = 0.5, r = 0, C[3] = {0, 0, 0};
        const double N[3] = {0, 0, 1};
        ASSERT_EQ(kv_circle_ttt(a, &t1, b, &t2, c, &t3, N, &r, C), 0);
        EXPECT_NEAR(r, 1.0, 1e-9);
        EXPECT_NEAR(C[0], 1.0, 1e-9);
        EXPECT_NEAR(C[1], 1.0, 1e-9);
        EXPECT_NEAR(t1, 0.25, 1e-9);
        EXPECT_NEAR(t2, 0.6, 1e-9);
        EXPECT_NEAR(t3, 2.0 / 3.0, 1e-9);
        // Two parallel sides: no circle.
        KV_SPLINE* p = line(0, 1, 4, 1);
        double s1 = 0.5, s2 = 0.5, s3 = 0.5;
        EXPECT_NE(kv_circle_ttt(a, &s1, p, &s2, p, &s3, N, &r, C), 0);
        del(a);
        del(b);
        del(c);
        del(p);
    }
}

// Three unit circles about (0, 0), (4, 0) and (0, 4): the circle touching
// all three from outside is about (2, 2) with radius 2 sqrt 2 - 1.  Started
// well away from the touching points, Newton needs several steps.
TEST(CircleTTT, ThreeCirclesFromAFarStart)
{
    const double cx[3] = {0, 4, 0}, cy[3] = {0, 0, 4};
    KV_CURVE* c[3];
    double t[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = circle2(cx[i], cy[i], 1.0);
        ASSERT_NE(c[i], nullptr);
        // The parameter of the touching point, moved a good way round.
        const double dx = 2 - cx[i], dy = 2 - cy[i], n = std::hypot(dx, dy);
        const double P[2] = {cx[i] + dx / n, cy[i] + dy / n};
        ASSERT_EQ(kv_closest_param(c[i], P, &t[i]), 0);
        double d[2];
        ASSERT_EQ(kv_domain(c[i], d), 0);
        t[i] += (i == 1 ? -0.12 : 0.1) * (d[1] - d[0]);
    }
    double r = 0, C[2] = {0, 0};
    const double N[3] = {0, 0, 1};
    ASSERT_EQ(kv_circle_ttt(c[0], &t[0], c[1], &t[1], c[2], &t[2], N, &r, C), 0);
    EXPECT_NEAR(r, 2 * std::sqrt(2.0) - 1, 1e-9);
    EXPECT_NEAR(C[0], 2, 1e-9);
    EXPECT_NEAR(C[1], 2, 1e-9);
    for (int i = 0; i < 3; ++i) {
        double P[2];
        ASSERT_GE(kv_eval1_0(t[i], c[i], P), 0);
        const double dx = 2 - cx[i], dy = 2 - cy[i], n = std::hypot(dx, dy);
        EXPECT_NEAR(P[0], cx[i] + dx / n, 1e-7) << i;
        EXPECT_NEAR(P[1], cy[i] + dy / n, 1e-7) << i;
        del(c[i]);
    }
}

// Two unit circles about (0, 0) and (4, 0) and the line y = -1: the circle
// touching all three is about (2, 0) with radius 1, touching the line at
// (2, -1).  The circles start at their touching points, so only the line's
// parameter is off: its foot must be part of what decides convergence.
TEST(CircleTTT, TheLinesFootIsSolvedToo)
{
    KV_CURVE* a = circle2(0, 0, 1);
    KV_CURVE* b = circle2(4, 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    KV_SPLINE* l = make_spline(2, 1, {0, 1}, {-1, -1, 5, -1});
    const double pa[2] = {1, 0}, pb[2] = {3, 0};
    for (double start : {0.05, 0.2, 0.9}) {
        double ta = 0, tb = 0, tl = start;
        ASSERT_EQ(kv_closest_param(a, pa, &ta), 0);
        ASSERT_EQ(kv_closest_param(b, pb, &tb), 0);
        double r = 0, C[2] = {0, 0};
        const double N[3] = {0, 0, 1};
        ASSERT_EQ(kv_circle_ttt(a, &ta, b, &tb, l, &tl, N, &r, C), 0) << start;
        EXPECT_NEAR(r, 1, 1e-9) << start;
        EXPECT_NEAR(C[0], 2, 1e-9) << start;
        EXPECT_NEAR(C[1], 0, 1e-9) << start;
        EXPECT_NEAR(tl, 0.5, 1e-9) << start;
    }
    del(a);
    del(b);
    del(l);
}

TEST(CommonPerp, SkewLinesLandOnTheClosedFormFeet)
{
    // A0 + s u and B0 + t v over s, t in [0, 1].
    const double A0[3] = {-2, 5, 1}, u[3] = {6, -6, 4}, B0[3] = {0, 0, -2}, v[3] = {2, 5, 3};
    KV_SPLINE* a =
        make_spline(3, 1, {0, 1}, {A0[0], A0[1], A0[2], A0[0] + u[0], A0[1] + u[1], A0[2] + u[2]});
    KV_SPLINE* b =
        make_spline(3, 1, {0, 1}, {B0[0], B0[1], B0[2], B0[0] + v[0], B0[1] + v[1], B0[2] + v[2]});
    // Closed form: (w + s u - t v) . u = 0 and . v = 0 with w = A0 - B0.
    double w[3];
    for (int c = 0; c < 3; ++c) w[c] = A0[c] - B0[c];
    auto d3 = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    const double uu = d3(u, u), uv = d3(u, v), vv = d3(v, v), wu = d3(w, u), wv = d3(w, v);
    // s uu - t uv = -wu, s uv - t vv = -wv.
    const double det = -uu * vv + uv * uv;
    const double s_want = (wu * vv - uv * wv) / det;
    const double t_want = (-uu * wv + wu * uv) / det;
    ASSERT_GT(s_want, 0.0);
    ASSERT_LT(s_want, 1.0);
    ASSERT_GT(t_want, 0.0);
    ASSERT_LT(t_want, 1.0);
    double s = 0.1, t = 0.9, F1[3], F2[3];
    ASSERT_EQ(kv_crv_common_perp(a, &s, b, &t, F1, F2), 0);
    EXPECT_NEAR(s, s_want, 1e-12);
    EXPECT_NEAR(t, t_want, 1e-12);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(F1[c], A0[c] + s_want * u[c], 1e-12);
        EXPECT_NEAR(F2[c], B0[c] + t_want * v[c], 1e-12);
    }
    // A circle and a line from a start near the nearest pair: the segment
    // ends perpendicular to both.
    KV_CURVE* circ = circle2(0, 0, 2);
    KV_SPLINE* l = make_spline(2, 1, {0, 1}, {-3, 5, 3, 4});
    const double near[2] = {0.4, 1.9};
    ASSERT_EQ(kv_crv_closest_pt(circ, near, &s, nullptr), 1);
    t = 0.55;
    double G1[2], G2[2];
    ASSERT_EQ(kv_crv_common_perp(circ, &s, l, &t, G1, G2), 0);
    double P1[2], D1[2], P2[2], D2[2];
    kv_eval1_1(s, circ, P1, D1);
    kv_eval1_1(t, l, P2, D2);
    const double dx = P1[0] - P2[0], dy = P1[1] - P2[1];
    EXPECT_LE(std::fabs(dx * D1[0] + dy * D1[1]), 1e-6 * std::hypot(D1[0], D1[1]));
    EXPECT_LE(std::fabs(dx * D2[0] + dy * D2[1]), 1e-6 * std::hypot(D2[0], D2[1]));
    del(a);
    del(b);
    del(circ);
    del(l);
}

}  // namespace

namespace {

// A procedural quarter circle of radius 2 over [2, 4] whose foot routine
// answers the angle of P (and records the range it was asked for).
double asked[2];
int quarter_eval(double t, int nd, KV_SPLINE*, double** out)
{
    const double a = 0.25 * M_PI * (t - 2);
    if (out[0]) out[0][0] = 2 * std::cos(a), out[0][1] = 2 * std::sin(a);
    for (int k = 1; k <= nd; ++k)
        if (out[k]) out[k][0] = out[k][1] = 0;  // not needed here
    return 0;
}
int quarter_feet(const double* P, KV_SPLINE*, double t0, double t1, double* out, int max)
{
    asked[0] = t0;
    asked[1] = t1;
    const double t = 2 + std::atan2(P[1], P[0]) / (0.25 * M_PI);
    if (max < 1 || t < t0 || t > t1) return 0;
    out[0] = t;
    return 1;
}
void no_release(KV_BS_PRC*) {}

TEST(ProceduralFeet, TheProcedureAnswersOnItsDomainAndTheTypeIsKept)
{
    KV_SPLINE* bs = make_spline(2, 1, {2, 4}, {2, 0, 0, 2});
    KV_BS_PRC* rec = kv_bld_bs_prc(bs, 0, 1, nullptr, nullptr, quarter_eval, no_release);
    ASSERT_NE(rec, nullptr);
    rec->methods->foot_params = quarter_feet;
    kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
    const int ctype = bs->ctype;
    const double P[2] = {3, 3};
    double t = 0;
    ASSERT_EQ(kv_bez_closest_param(bs, P, &t), 1);
    EXPECT_NEAR(t, 3.0, 1e-14);
    EXPECT_EQ(bs->ctype, ctype);
    EXPECT_EQ(asked[0], 2.0);
    EXPECT_EQ(asked[1], 4.0);
    // On the unit parameter the range goes into the domain and the answers
    // come back.
    bs->ctype = KV_BS_POWER01;
    double r[8];
    ASSERT_EQ(kv_bez_perp_params(P, bs, 0.25, 1.0, r), 1);
    EXPECT_NEAR(r[0], 0.5, 1e-14);
    EXPECT_EQ(asked[0], 2.5);
    // Outside the asked range: no foot.
    EXPECT_EQ(kv_bez_perp_params(P, bs, 0.75, 1.0, r), 0);
    bs->ctype = ctype;
    del(bs);
}

}  // namespace

}  // namespace crv_tan_test

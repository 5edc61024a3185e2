// Segment pairs: shared ends, overlaps, the line and circle routes and the
// capsule/Newton route, checked against closed forms and a dense-sampling
// oracle; the curve-curve point records; the cubic model of a curve about a
// tangent; the plane fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_local_cubic.h"
#include "kv/eval/numeric/kv_pt_misc.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply2.h"
#include "kv/intersect/curve/kv_ply2_solve.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "span_fixtures.h"

namespace ply2_test {

namespace {

using kvtest::SpanData;
using kvtest::span_of;
using kvtest::span_point;

KV_PLY* ply_of(const SpanData& d, int ctype = KV_BS_BEZIER)
{
    KV_PLY* p = kv_ply_new(d.dim);
    p->bez_form = kvtest::make_bez(d);
    p->bez_form->ctype = ctype;
    return p;
}

struct Pt {
    double s, t, dist;
    int ks, kt, mdab, mdba, par, from, to;
};

std::vector<Pt> pts_of(KV_CCXD* ring)
{
    std::vector<Pt> v;
    if (!ring) return v;
    KV_CCXD* x = ring;
    do {
        v.push_back({x->s, x->t, x->dist, x->at_s_knot, x->at_t_knot, x->md_A_to_B, x->md_B_to_A,
                     x->parallel, x->from, x->to});
        x = x->next;
    } while (x != ring);
    return v;
}

// Runs the whole pair test; the points, the ring freed.
struct PairRun {
    std::vector<Pt> pts;
    int32_t err = -1;
};

PairRun run_pair(const SpanData& a, const SpanData& b, double eps, int ctA = KV_BS_BEZIER,
             int ctB = KV_BS_BEZIER)
{
    KV_PLY* pa = ply_of(a, ctA);
    KV_PLY* pb = ply_of(b, ctB);
    KV_PLY2_X rec{eps, pa, pb, nullptr};
    PairRun r;
    kv_ply2_eps(&rec, &r.err);
    r.pts = pts_of(rec.ring);
    kv_free_ccxd(&rec.ring);
    kv_ply_free(&pa);
    kv_ply_free(&pb);
    return r;
}

double dist_at(const SpanData& a, double s, const SpanData& b, double t)
{
    const auto P = span_point(a, s), Q = span_point(b, t);
    return std::sqrt(std::pow(P[0] - Q[0], 2) + std::pow(P[1] - Q[1], 2) + std::pow(P[2] - Q[2], 2));
}

// A rational quadratic arc of radius R about the origin in the xy plane
// from angle th0 to th1 (less than a half turn), on [a, b].
SpanData arc(double R, double th0, double th1, double a = 0, double b = 1, int dim = 2)
{
    const double h = 0.5 * (th1 - th0), w = std::cos(h), m = 0.5 * (th0 + th1);
    std::vector<double> p = {R * std::cos(th0), R * std::sin(th0), R / w * std::cos(m),
                             R / w * std::sin(m), R * std::cos(th1), R * std::sin(th1)};
    if (dim == 3) p = {p[0], p[1], 0, p[2], p[3], 0, p[4], p[5], 0};
    return span_of(2, p, {1, w, 1}, a, b, dim);
}

// ---------------------------------------------------------------------------
// Records.

TEST(CcxdRecords, RingNodesLinkAndFree)
{
    KV_CCXD* a = kv_bld_ccxd_node(nullptr, nullptr, 1, 2, nullptr, nullptr, 0, 0, 3);
    ASSERT_TRUE(a && a->next == a && a->prev == a);
    KV_CCXD* c = kv_bld_ccxd_node(nullptr, a, 3, 0, nullptr, nullptr, 0, 0, 3);  // after a
    KV_CCXD* b = kv_bld_ccxd_node(c, a, 2, 0, nullptr, nullptr, 0, 0, 3);        // between
    KV_CCXD* z = kv_bld_ccxd_node(a, nullptr, 0, 0, nullptr, nullptr, 0, 0, 3);  // before a
    const KV_CCXD* order[] = {a, b, c, z};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(order[i]->next, order[(i + 1) % 4]);
        EXPECT_EQ(order[(i + 1) % 4]->prev, order[i]);
    }
    kv_free_ccxd_node(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    kv_free_ccxd(&a);
    EXPECT_EQ(a, nullptr);

    const double P[2] = {1, 2}, Q[2] = {3, 4};
    KV_CCXD* x = kv_bld_ccxd_node(nullptr, nullptr, 0.25, 0.75, P, Q, 0.5, 1, 2);
    EXPECT_EQ(x->s, 0.75);
    EXPECT_EQ(x->t, 0.25);
    EXPECT_EQ(x->A[0], 3);
    EXPECT_EQ(x->B[1], 2);
    EXPECT_EQ(x->A[2], 0);
    EXPECT_EQ(x->at_s_knot + x->at_t_knot + x->md_A_to_B + x->md_B_to_A + x->parallel + x->from +
                  x->to,
              0);
    kv_free_ccxd(&x);
}

TEST(CcxdRecords, PointFlagsFromTheMembers)
{
    // A: the x axis over [0, 2] (knot at 1); B: the line x = 1 crossing it,
    // and a B parallel to A above it.
    KV_CURVE* A = kv_crv_from_bs(kvtest::make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 0, 2, 0}));
    KV_CURVE* B = kv_crv_from_bs(kvtest::make_spline(2, 1, {0, 2}, {1, -1, 1, 1}));
    KV_CURVE* C = kv_crv_from_bs(kvtest::make_spline(2, 1, {0, 2}, {2, 0.5, 0, 0.5}));
    KV_XCC_HEADER h{};
    h.crvA = A;
    h.crvB = B;
    const double PA[2] = {1, 0}, PB[2] = {1, 0};
    h.ccxd0 = kv_bld_ccxd_node(nullptr, nullptr, 1.0, 1.0, PA, PB, 0, 0, 2);
    const double QA[2] = {0.5, 0}, QB[2] = {1, -0.5};
    kv_bld_ccxd_node(h.ccxd0, nullptr, 0.5, 0.5, QA, QB, 0.7, 0, 2);
    int32_t st = -1;
    kv_xcc_set_pt_flags(&h, &st);
    EXPECT_EQ(st, 0);
    const auto p = pts_of(h.ccxd0);
    // At A's knot, A - B = 0: perpendicular both ways; crossing at right angles.
    EXPECT_EQ(p[0].ks, 1);
    EXPECT_EQ(p[0].kt, 0);
    EXPECT_EQ(p[0].par, 0);
    EXPECT_EQ(p[0].mdab + p[0].mdba, 2);
    // Interior on both: both set whatever the offset.
    EXPECT_EQ(p[1].ks + p[1].kt, 0);
    EXPECT_EQ(p[1].mdab + p[1].mdba, 2);
    // Against the antiparallel C: at A's knot, A - B = (-0.5, -0.5) is not
    // perpendicular to either tangent.
    h.crvB = C;
    h.ccxd0->B[0] = 1.5;
    h.ccxd0->B[1] = 0.5;
    kv_xcc_set_pt_flags(&h, &st);
    EXPECT_EQ(h.ccxd0->parallel, -1);
    EXPECT_EQ(h.ccxd0->md_A_to_B, 0);
    EXPECT_EQ(h.ccxd0->md_B_to_A, 0);
    kv_free_ccxd(&h.ccxd0);
    for (KV_CURVE* c : {A, B, C}) {
        KV_OB* ob = c;
        kv_delete(&ob);
    }
}

// ---------------------------------------------------------------------------
// Plane fit.

TEST(FitPlane, ClosedForms)
{
    const double N[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
    const double U[3] = {1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0};
    const double V[3] = {N[1] * U[2] - N[2] * U[1], N[2] * U[0] - N[0] * U[2],
                         N[0] * U[1] - N[1] * U[0]};
    struct Case {
        const char* name;
        double h;     // alternate offsets +-h along N
        bool line;    // points along U only
        double rms;   // expected
        int flag;
    } cases[] = {{"square in a plane", 0, false, 0, 0},
                 {"square off the plane by 0.01", 0.01, false, 0.01, 0},
                 {"points on a line", 0, true, 0, 1}};
    for (const Case& c : cases) {
        std::vector<std::vector<double>> p;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const double u = i - 1.5, v = c.line ? 0 : j - 1.5;
                const double o = ((i + j) % 2 ? 1 : -1) * c.h;
                p.push_back({2 + u * U[0] + v * V[0] + o * N[0], -1 + u * U[1] + v * V[1] + o * N[1],
                             3 + u * U[2] + v * V[2] + o * N[2]});
            }
        std::vector<const double*> ptr;
        for (auto& q : p) ptr.push_back(q.data());
        double C[3], Nout[3];
        int flag = -5;
        const double rms = kv_pts_fit_plane(static_cast<int>(ptr.size()), ptr.data(), C, Nout, &flag);
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(rms, c.rms, 1e-12);
        EXPECT_EQ(flag, c.flag);
        EXPECT_NEAR(C[0], 2, 1e-12);
        EXPECT_NEAR(C[2], 3, 1e-12);
        if (!c.line) {
            EXPECT_NEAR(std::fabs(Nout[0] * N[0] + Nout[1] * N[1] + Nout[2] * N[2]), 1, 1e-12);
        }
    }
    // No points: flag -1, nothing written.
    double C[3] = {7, 7, 7}, Nn[3] = {8, 8, 8};
    int flag = 0;
    EXPECT_EQ(kv_pts_fit_plane(0, nullptr, C, Nn, &flag), 0.0);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(C[0], 7);
    EXPECT_EQ(Nn[2], 8);
}

// ---------------------------------------------------------------------------
// Local cubic model: the graph y = x^2 + x^3 / 4 traced as x = u + u^3 / 2.

TEST(LocalCubic, SeriesOfAKnownGraph)
{
    auto xof = [](double u) { return u + 0.5 * u * u * u; };
    auto yof = [](double x) { return x * x + 0.25 * x * x * x; };
    const double u0 = 0.3, M[3] = {0.1, 0.05, 0}, r[3] = {1, 0, 0}, n[3] = {0, 1, 0};
    // Derivatives of P(u) = (x(u), y(x(u))) at u0 by their closed forms.
    const double x = xof(u0), x1 = 1 + 1.5 * u0 * u0, x2 = 3 * u0, x3 = 3;
    const double y1 = 2 * x + 0.75 * x * x, y2 = 2 + 1.5 * x, y3 = 1.5;
    const double d[4][2] = {{x, yof(x)},
                            {y1 * 0 + x1, y1 * x1},
                            {x2, y2 * x1 * x1 + y1 * x2},
                            {x3, y3 * x1 * x1 * x1 + 3 * y2 * x1 * x2 + y1 * x3}};
    double P[4][3];
    KV_CPOINT l[4];
    for (int k = 0; k < 4; ++k) {
        P[k][0] = d[k][0];
        P[k][1] = d[k][1];
        P[k][2] = 0;
        l[k].P = P[k];
        l[k].next = k < 3 ? &l[k + 1] : nullptr;
    }
    double ys[4], ts[4];
    ASSERT_EQ(kv_crv_local_cubic(l, 3, M, r, n, ys, ts, 2), 0);
    // y(X) = yof(X + 0.1) - 0.05 is a cubic: its series is exact.
    const double X0 = 0.1;
    EXPECT_NEAR(ys[0], yof(X0) - 0.05, 1e-12);
    EXPECT_NEAR(ys[1], 2 * X0 + 0.75 * X0 * X0, 1e-12);
    EXPECT_NEAR(ys[2], 2 + 1.5 * X0, 1e-12);
    EXPECT_NEAR(ys[3], 1.5, 1e-12);
    // The parameter change: the inverse of x(u) about u0, checked by the
    // exact inverse at small offsets (third-order agreement).
    auto inv = [&](double X) {
        double u = u0;
        for (int i = 0; i < 60; ++i) u -= (xof(u) - X) / (1 + 1.5 * u * u);
        return u - u0;
    };
    for (double dx : {-1e-2, 5e-3, 1e-2}) {
        const double X = x - 0.1 + dx;  // tangential offset from M
        EXPECT_NEAR(kv_taylor_eval(X, ts, 3), inv(X + 0.1), 2e-7) << dx;
    }
    // A curve that does not advance along r has no model.
    for (int c = 0; c < 3; ++c) P[1][c] = 0;
    EXPECT_EQ(kv_crv_local_cubic(l, 3, M, r, n, ys, ts, 2), 1);
}

// ---------------------------------------------------------------------------
// Pairs with known answers.

TEST(Ply2Pairs, SharedEndsAndOverlaps)
{
    const SpanData A = span_of(3, {0, 0, 0.3, 0.1, 0.7, 0.1, 1, 0}, {}, 0, 1, 2);
    // Continues A from its end, leaving in the opposite direction.
    const SpanData cont = span_of(3, {1, 0, 1.3, -0.1, 1.7, 0.2, 2, 0}, {}, 2, 5, 2);
    PairRun r = run_pair(A, cont, 1e-6);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.pts[0].s, 1);
    EXPECT_EQ(r.pts[0].t, 2);
    EXPECT_EQ(r.pts[0].from, 1);
    EXPECT_EQ(r.pts[0].to, -1);

    // The same segment on another interval, forwards and backwards.
    SpanData same = A;
    same.a = 2;
    same.b = 5;
    r = run_pair(A, same, 1e-6);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_EQ(r.pts[0].s, 0);
    EXPECT_EQ(r.pts[0].t, 2);
    EXPECT_EQ(r.pts[1].s, 1);
    EXPECT_EQ(r.pts[1].t, 5);
    EXPECT_EQ(r.pts[0].from, -1);
    EXPECT_EQ(r.pts[0].to, 0);
    EXPECT_EQ(r.pts[1].from, 0);
    EXPECT_EQ(r.pts[1].to, -1);
    SpanData rev = same;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 2; ++c) rev.pts[2 * i + c] = A.pts[2 * (3 - i) + c];
    r = run_pair(A, rev, 1e-6);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_EQ(r.pts[0].t, 5);
    EXPECT_EQ(r.pts[1].t, 2);

    // Ends meeting at a right angle: undecided by the shared end, found once
    // by the end records and nothing else.
    const SpanData up = span_of(3, {0, 0, -0.1, 0.3, 0.1, 0.7, 0, 1}, {}, 0, 1, 2);
    r = run_pair(A, up, 1e-6);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_EQ(r.pts[0].s, 0);
    EXPECT_EQ(r.pts[0].t, 0);
    EXPECT_EQ(r.pts[0].ks + r.pts[0].kt, 2);

    // Part of A (its stretch over [0.25, 0.75] as its own cubic): the two
    // ends of the overlap with the side code 0 between them.
    auto sub = [&](double u0, double u1) {
        std::vector<double> p;
        for (int i = 0; i <= 3; ++i) {
            // Blossom of A at (u0 x (3 - i), u1 x i).
            std::vector<double> q = A.pts;
            for (int r2 = 1; r2 <= 3; ++r2) {
                const double u = r2 <= 3 - i ? u0 : u1;
                for (int k = 0; k <= 3 - r2; ++k)
                    for (int c = 0; c < 2; ++c)
                        q[2 * k + c] = (1 - u) * q[2 * k + c] + u * q[2 * k + 2 + c];
            }
            p.push_back(q[0]);
            p.push_back(q[1]);
        }
        return span_of(3, p, {}, 0, 1, 2);
    };
    r = run_pair(A, sub(0.25, 0.75), 1e-6);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_NEAR(r.pts[0].s, 0.25, 1e-6);
    EXPECT_EQ(r.pts[0].t, 0);
    EXPECT_NEAR(r.pts[1].s, 0.75, 1e-6);
    EXPECT_EQ(r.pts[1].t, 1);
    EXPECT_EQ(r.pts[0].to, 0);
    EXPECT_EQ(r.pts[1].from, 0);

    // B closes within the end tolerance (its end 5e-9 above its start), so
    // A's start meets both of B's ends: the first pair, B's start, decides.
    // Leaving A downwards and B up into the loop, they meet only there.
    const SpanData down = span_of(3, {0, 0, 0, -0.3, 0.1, -0.7, 0, -1}, {}, 0, 1, 2);
    const SpanData loop = span_of(3, {0, 0, 1, 1, -1, 1, 0, 5e-9}, {}, 3, 4, 2);
    r = run_pair(down, loop, 1e-6);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_EQ(r.pts[0].s, 0);
    EXPECT_EQ(r.pts[0].t, 3);
    EXPECT_EQ(r.pts[0].from, -1);
    EXPECT_EQ(r.pts[0].to, 1);
}

// A degree-1 segment with weights is no line: it takes the general route,
// its parameter running unevenly along its chord.
TEST(Ply2Pairs, RationalStraightSegments)
{
    // From (0, 0) to (2, 0), weights 1 and 3: x(u) = 6u / (1 + 2u).
    const SpanData rl = span_of(1, {0, 0, 2, 0}, {1, 3}, 0, 1, 2);
    KV_PLY* p = ply_of(rl);
    EXPECT_EQ(kv_ply2_types(p), KV_BS_BEZIER);
    kv_ply_free(&p);

    // Across y = x^2 - 1 (x = 3v - 1.5): x = 1 at u = 1/4, v = 5/6.
    const SpanData parab = span_of(2, {-1.5, 1.25, 0, -3.25, 1.5, 1.25}, {}, 0, 1, 2);
    PairRun r = run_pair(rl, parab, 1e-6);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_NEAR(r.pts[0].s, 0.25, 1e-9);
    EXPECT_NEAR(r.pts[0].t, 5.0 / 6, 1e-9);

    // Along a straight quadratic from (0, 0) to (4, 0) (x = 4v), spanning x
    // in [1, 3] with weights 1 and 3: the stretch is told by its two ends,
    // (a0, 1/4) and (a1, 3/4), run together between them.
    const SpanData rl2 = span_of(1, {1, 0, 3, 0}, {1, 3}, 0, 1, 2);
    const SpanData flat = span_of(2, {0, 0, 2, 0, 4, 0}, {}, 0, 1, 2);
    r = run_pair(rl2, flat, 1e-6);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_EQ(r.pts[0].s, 0);
    EXPECT_NEAR(r.pts[0].t, 0.25, 1e-9);
    EXPECT_EQ(r.pts[1].s, 1);
    EXPECT_NEAR(r.pts[1].t, 0.75, 1e-9);
    EXPECT_EQ(r.pts[0].to, 0);
    EXPECT_EQ(r.pts[1].from, 0);
}

TEST(Ply2Pairs, DirectRoutesAndBoxes)
{
    const SpanData line = span_of(1, {-1, 0.2, 1, 0.2}, {}, 0, 2, 2);
    const SpanData cubic = span_of(3, {-0.5, -1, 0.5, 0, -0.5, 0.5, 0.5, 1}, {}, 0, 1, 2);
    PairRun r = run_pair(cubic, line, 1e-6);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_LT(dist_at(cubic, r.pts[0].s, line, r.pts[0].t), 1e-9);
    EXPECT_NEAR(span_point(cubic, r.pts[0].s)[1], 0.2, 1e-9);
    EXPECT_EQ(r.pts[0].mdab + r.pts[0].mdba, 2);
    EXPECT_EQ(r.pts[0].par, 0);
    EXPECT_EQ(r.pts[0].from, 1);
    EXPECT_EQ(r.pts[0].to, 1);
    // Swapped roles keep s on the first segment.
    PairRun q = run_pair(line, cubic, 1e-6);
    ASSERT_EQ(q.pts.size(), 1u);
    EXPECT_NEAR(q.pts[0].s, r.pts[0].t, 1e-12);

    // A line across a circular arc (rational, examined against the line):
    // both crossings on the circle and the line, the line's parameter from
    // the chord, x = +-sqrt(1 - c^2).
    const double c = 0.75, xc = std::sqrt(1 - c * c);
    const SpanData chord = span_of(1, {-1, c, 1, c}, {}, 0, 2, 2);
    const SpanData bow = arc(1, 0.2, 2.9);
    r = run_pair(chord, bow, 1e-6);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto Q = span_point(bow, r.pts[i].t);
        EXPECT_NEAR(r.pts[i].s, 1 + (i ? xc : -xc), 1e-9);
        EXPECT_NEAR(Q[0], i ? xc : -xc, 1e-9);
        EXPECT_NEAR(Q[1], c, 1e-9);
        EXPECT_LT(r.pts[i].dist, 1e-9);
    }

    // A 2-D line across a 3-D line: no direct route; the general route
    // finds the crossing.
    const SpanData l3 = span_of(1, {0.25, -1, 0, 0.25, 1, 0}, {}, 0, 1, 3);
    r = run_pair(line, l3, 1e-6);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_NEAR(r.pts[0].s, 1.25, 1e-9);
    EXPECT_NEAR(r.pts[0].t, 0.6, 1e-9);

    // A circle against a cubic: both crossings, s on the arc when it is A.
    const SpanData circ = arc(1, 0.2, 2.8);
    r = run_pair(circ, cubic, 1e-6, KV_BS_CIRCLE);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    const auto P = span_point(circ, r.pts[0].s);
    EXPECT_NEAR(std::hypot(P[0], P[1]), 1, 1e-9);
    EXPECT_LT(dist_at(circ, r.pts[0].s, cubic, r.pts[0].t), 1e-9);

    // Boxes apart by more than 1.42 eps in y: nothing.
    const double eps = 1e-3;
    const SpanData low = span_of(3, {0, 0, 0.3, -0.2, 0.6, -0.2, 1, 0}, {}, 0, 1, 2);
    const SpanData high = span_of(3, {0, 1.43 * eps, 0.3, 0.3, 0.6, 0.3, 1, 1.43 * eps}, {}, 0, 1, 2);
    r = run_pair(low, high, eps);
    EXPECT_TRUE(r.pts.empty());
    EXPECT_EQ(r.err, 0);
}

TEST(Ply2Pairs, MergeAndTidy)
{
    const SpanData a = span_of(3, {0, 0, 0.3, 0.1, 0.7, 0.1, 1, 0}, {}, 0, 1, 2);
    KV_PLY* pa = ply_of(a);
    KV_PLY* pb = ply_of(a);
    KV_PLY2_X rec{1e-3, pa, pb, nullptr};
    KV_CCXD* p = kv_bld_ccxd_node(nullptr, nullptr, 0.5, 0.5, nullptr, nullptr, 0, 0, 2);
    p->at_s_knot = 1;
    p->md_A_to_B = 1;
    p->from = 1;
    EXPECT_EQ(kv_ply2_add_pt(p, &rec, 1e-10, 1e-10), 1);
    KV_CCXD* q = kv_bld_ccxd_node(nullptr, nullptr, 0.5 + 5e-11, 0.5 - 5e-11, nullptr, nullptr, 0,
                                  0, 2);
    q->at_t_knot = 1;
    q->md_B_to_A = 1;
    q->from = -1;
    q->to = 0;
    EXPECT_EQ(kv_ply2_add_pt(q, &rec, 1e-10, 1e-10), 0);
    kv_free_ccxd(&q);
    // Sorted by s, then t.
    const double st[][2] = {{0.7, 0}, {0.2, 1}, {0.5, 0.9}, {0.5, 0.1}};
    for (const auto& v : st) {
        KV_CCXD* x = kv_bld_ccxd_node(nullptr, nullptr, v[0], v[1], nullptr, nullptr, 2e-3, 0, 2);
        EXPECT_EQ(kv_ply2_add_pt(x, &rec, 1e-10, 1e-10), 1);
    }
    auto v = pts_of(rec.ring);
    ASSERT_EQ(v.size(), 5u);
    const double want[][2] = {{0.2, 1}, {0.5, 0.1}, {0.5, 0.5}, {0.5, 0.9}, {0.7, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].s, want[i][0]);
        EXPECT_EQ(v[i].t, want[i][1]);
    }
    EXPECT_EQ(v[2].ks + v[2].kt + v[2].mdab + v[2].mdba, 4);
    EXPECT_EQ(v[2].from, 1);  // a -1 does not replace
    EXPECT_EQ(v[2].to, 0);
    // The tidy keeps only the point within eps.
    kv_ply2_tidy(&rec);
    v = pts_of(rec.ring);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].s, 0.5);
    kv_free_ccxd(&rec.ring);
    kv_ply_free(&pa);
    kv_ply_free(&pb);
}

// y = x^2 and y = -x^2 + g on [-1, 1], as cubics over [0, 1].
SpanData parabola(double sign, double g)
{
    return span_of(3, {-1, sign + g, -1.0 / 3, -sign / 3 + g, 1.0 / 3, -sign / 3 + g, 1, sign + g},
                   {}, 0, 1, 2);
}

TEST(Ply2Solver, TangentialContact)
{
    PairRun r = run_pair(parabola(1, 0), parabola(-1, 0), 1e-6);
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_NEAR(r.pts[0].s, 0.5, 1e-6);
    EXPECT_NEAR(r.pts[0].t, 0.5, 1e-6);
    EXPECT_LT(r.pts[0].dist, 1e-6);
    EXPECT_EQ(r.pts[0].par, 1);
    // Passing each other slightly farther apart than eps: nothing.
    r = run_pair(parabola(1, 0), parabola(-1, -1.5e-6), 1e-6);
    EXPECT_TRUE(r.pts.empty());
}

// y = q2 u^2 + q3 u^3 + off with u = s - c over x = s in [0, 1]; in 3-D
// z = 0.3 s.
SpanData graph_cubic(double c, double q2, double q3, double off, int dim)
{
    const double c0 = q2 * c * c - q3 * c * c * c + off, c1 = -2 * q2 * c + 3 * q3 * c * c;
    const double c2 = q2 - 3 * q3 * c, c3 = q3;
    const double y[4] = {c0, c0 + c1 / 3, c0 + 2 * c1 / 3 + c2 / 3, c0 + c1 + c2 + c3};
    std::vector<double> p;
    for (int i = 0; i < 4; ++i) {
        p.push_back(i / 3.0);
        p.push_back(y[i]);
        if (dim == 3) p.push_back(0.3 * i / 3.0);
    }
    return span_of(3, p, {}, 0, 1, dim);
}

TEST(Ply2Solver, CubicsTouchingGiveOnePointAtTheContact)
{
    const double eps = 1e-5;
    struct Case {
        double c, a2, a3, b2, b3, gap;
        int dim;
    } cases[] = {
        {0.4, 1.0, 0.5, -1.0, 0.8, 0.0, 2},   // opposite bends
        {0.55, 0.3, -1.0, 0.1, 0.7, 0.0, 2},  // same bend, crossing again later
        {0.3, 2.0, -0.4, -0.5, 1.5, 0.4 * eps, 2},
        {0.4, 1.0, 0.5, -1.0, 0.8, 0.4 * eps, 3},
        {0.62, 0.05, 0.2, -0.05, -0.1, 0.0, 3},  // flat: a wide run within eps
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "contact at " << k.c << " dim " << k.dim);
        const SpanData a = graph_cubic(k.c, k.a2, k.a3, 0.0, k.dim);
        const SpanData b = graph_cubic(k.c, k.b2, k.b3, -k.gap, k.dim);
        const PairRun r = run_pair(a, b, eps);
        EXPECT_EQ(r.err, 0);
        std::vector<Pt> at;
        for (const Pt& p : r.pts)
            if (std::fabs(p.s - k.c) < 0.05) at.push_back(p);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_NEAR(at[0].s, k.c, 1e-6);
        EXPECT_NEAR(at[0].t, k.c, 1e-6);
        EXPECT_NEAR(at[0].dist, k.gap, 1e-9);
        EXPECT_EQ(at[0].par, 1);
        EXPECT_EQ(at[0].from, 1);
        EXPECT_EQ(at[0].to, 1);
    }
}

struct Pows {
    KV_PLY* a;
    KV_PLY* b;
    Pows(const SpanData& x, const SpanData& y) : a(ply_of(x)), b(ply_of(y)) {}
    ~Pows()
    {
        kv_ply_free(&a);
        kv_ply_free(&b);
    }
};

TEST(Ply2Solver, NewtonOutputs)
{
    // Straight cubics (not lines) crossing at right angles at (0.5, 0.25).
    const SpanData h = span_of(3, {0, 0.25, 1.0 / 3, 0.25, 2.0 / 3, 0.25, 1, 0.25}, {}, 0, 1, 2);
    const SpanData v = span_of(3, {0.5, 0, 0.5, 1.0 / 3, 0.5, 2.0 / 3, 0.5, 1}, {}, 0, 1, 2);
    Pows p(h, v);
    KV_SPLINE* pa = kv_ply_pow(p.a);
    KV_SPLINE* pb = kv_ply_pow(p.b);
    double s = NAN, t = NAN, ts = NAN, tt = NAN;
    int32_t conv = -1, err = -1;
    EXPECT_EQ(kv_ply2_newton(pa, pb, 10, 0, 1, 0, 1, 0.9, 0.9, &s, &t, 1e-6, &conv, &ts, &tt, &err),
              1);
    EXPECT_NEAR(s, 0.5, 1e-12);
    EXPECT_NEAR(t, 0.25, 1e-12);
    EXPECT_EQ(conv, 1);
    EXPECT_GE(ts, 3e-10);
    EXPECT_GE(tt, 3e-10);
    // One iteration: half a step, not stationary at its evaluation.
    EXPECT_EQ(kv_ply2_newton(pa, pb, 1, 0, 1, 0, 1, 0.9, 0.9, &s, &t, 1e-6, &conv, &ts, &tt, &err),
              0);
    EXPECT_NEAR(s, 0.7, 1e-12);
    EXPECT_NEAR(t, 0.575, 1e-12);
    EXPECT_NEAR(ts, 3 * (0.2 + 1e-10), 1e-12);
    EXPECT_EQ(conv, 0);

    // Parallel, with B's normal plane missing A: no near-tangent step; the
    // outputs still come from the current iterate.
    const SpanData far = span_of(3, {5, 0, 5 + 1.0 / 3, 0, 5 + 2.0 / 3, 0, 6, 0}, {}, 0, 1, 2);
    Pows q(h, far);
    s = t = ts = tt = NAN;
    EXPECT_EQ(kv_ply2_newton(kv_ply_pow(q.a), kv_ply_pow(q.b), 10, 0, 1, 0, 1, 0.5, 0.5, &s, &t,
                             1e-6, &conv, &ts, &tt, &err),
              0);
    EXPECT_EQ(s, 0.5);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(ts, 3e-10);
    EXPECT_EQ(tt, 3e-10);
    EXPECT_EQ(err, 0);
}

TEST(Ply2Solver, CrossingOutsideTheIntervalIsSnappedNearMissIsNot)
{
    const SpanData h = span_of(3, {0, 0, 1.0 / 3, 0, 2.0 / 3, 0, 1, 0}, {}, 0, 1, 2);
    const double x = 1 + 5e-8;
    const SpanData v = span_of(3, {x, -1, x, -1.0 / 3, x, 1.0 / 3, x, 1}, {}, 0, 1, 2);
    Pows p(h, v);
    KV_PLY2_X rec{1e-6, p.a, p.b, nullptr};
    int32_t e = 0;
    KV_CAPTREE* ra = kv_ply_captree(p.a, &e);
    KV_CAPTREE* rb = kv_ply_captree(p.b, &e);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(kv_ply2_cap_class(ra->capsule, rb->capsule, 1e-6, 2), 2);
    EXPECT_EQ(kv_ply2_cross(&rec, ra, rb, &e), 1);
    auto v1 = pts_of(rec.ring);
    ASSERT_EQ(v1.size(), 1u);
    EXPECT_EQ(v1[0].s, 1);
    EXPECT_EQ(v1[0].ks, 1);
    EXPECT_NEAR(v1[0].t, 0.5, 1e-9);
    kv_free_ccxd(&rec.ring);
    kv_ply2_near(&rec, ra, rb, &e);
    EXPECT_EQ(rec.ring, nullptr);
    EXPECT_EQ(e, 0);
    kv_captree_free(&ra);
    kv_captree_free(&rb);
}

// Crossings of two planar cubic Beziers by Newton's method on their
// Bernstein forms from a grid of starts: the truth for the table below.
std::vector<std::array<double, 2>> bezier_crossings(const double* a, const double* b)
{
    auto pt = [](const double* c, double t, int k) {
        const double u = 1 - t;
        return u * u * u * c[k] + 3 * u * u * t * c[2 + k] + 3 * u * t * t * c[4 + k] +
               t * t * t * c[6 + k];
    };
    auto der = [](const double* c, double t, int k) {
        const double u = 1 - t;
        return 3 * (u * u * (c[2 + k] - c[k]) + 2 * u * t * (c[4 + k] - c[2 + k]) +
                    t * t * (c[6 + k] - c[4 + k]));
    };
    std::vector<std::array<double, 2>> out;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double s = i / 40.0, t = j / 40.0;
            for (int it = 0; it < 60 && s > -0.5 && s < 1.5 && t > -0.5 && t < 1.5; ++it) {
                const double fx = pt(a, s, 0) - pt(b, t, 0), fy = pt(a, s, 1) - pt(b, t, 1);
                const double ax = der(a, s, 0), ay = der(a, s, 1);
                const double bx = der(b, t, 0), by = der(b, t, 1);
                const double det = bx * ay - ax * by;
                if (det == 0) break;
                s -= (bx * fy - fx * by) / det;
                t -= (ax * fy - ay * fx) / det;
            }
            if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1)) continue;
            if (std::hypot(pt(a, s, 0) - pt(b, t, 0), pt(a, s, 1) - pt(b, t, 1)) > 1e-13) continue;
            bool seen = false;
            for (const auto& r : out)
                seen = seen || (std::fabs(r[0] - s) < 1e-9 && std::fabs(r[1] - t) < 1e-9);
            if (!seen) out.push_back({s, t});
        }
    return out;
}

// Cubics crossing two or three times within one pair of nearly parallel
// pieces of little bend, and one (the last) whose Newton run between such
// pieces crawled short of its single crossing: every crossing is found, once.
TEST(Ply2Solver, CloseCrossingsOfNearlyParallelPiecesAreAllFound)
{
    const double cases[][2][8] = {
        {{0.012662192701611508, 0.81021790137112148, -0.27068156727078768, -0.75218793483181523,
          1.4898147587196977, 0.78765206102337304, 1.2449296991165171, 0.0031942478724984458},
         {1.1740931753995956, 0.047973309204184078, 0.48153091207639059, 0.55568349701416675,
          0.40329174417543767, -0.28602574138664938, 1.9671796524981973, 0.68259286814435427}},
        {{-0.37912257240393998, 0.2428020312661241, 0.52783581084813691, 0.3083131858785304,
          0.92533910185978729, -0.43469048464831062, 1.4086920041354014, 0.76498172836550893},
         {-0.00034524902522292678, -0.018310759334339441, 1.7214052099694077, 0.20940880867366185,
          1.4079527504738931, 0.028135371264687029, 1.3375894073935868, 0.71170273249319038}},
        {{0.83321711008486221, 0.82262028602102455, 0.41327922398033284, -0.44626446133117881,
          -0.065248055111180925, -0.21421445612106427, 0.17129958701440329, -0.052494573963041358},
         {0.28820827162709234, -0.43436861993832143, -0.10464449591573688, 0.012149730852179186,
          0.64361697339662505, -0.41536169555377278, 0.70351928960817744, 0.79171265391815526}},
        {{0.99592621013636529, -0.89473515626812206, 0.67431686633963728, 0.27869240324895062,
          0.13882475275082784, -0.45651754203887696, 0.32914854895965195, -0.089667675705957128},
         {-0.43801008232544625, -0.35065897774604449, 0.77653405860816216, -0.043751433740144452,
          1.7821907304879194, -0.10900431424475909, 1.2276490049073705, -0.74693608135676082}},
        {{0.88559822559203871, 0.99953934246151221, -0.42655619221272872, -0.85014029184741613,
          0.92631529824578995, -0.81771319802722453, 0.69488055748811983, -0.25071532133752228},
         {0.4665702616633885, -0.41818720472026272, -0.027863058229406823, -0.25607902369007118,
          0.80447842640300138, 0.75452685416251353, 0.83495389514896279, -0.038741847390059245}},
        {{0.053335542905889488, 0.46906405588559075, -0.27655693746460092, -0.27396244232374589,
          0.68610580421217249, 0.057433079425006861, 0.073800695144591755, 0.040264619229217313},
         {-0.57106726345783376, -0.26700569743380964, 0.42318282022603559, -0.077276196494919652,
          0.63582341045587465, 0.19998189162133875, 0.21799869441193168, 0.32819170009652066}},
        {{-0.57512501412909445, 0.22570049141783555, 0.9803503894523462, 0.095293421829975467,
          0.13734733224085738, -0.4968915694339886, 0.52688074375642746, 0.7077586032827583},
         {-0.18174167585922163, 0.3442607521660988, 0.35783296450528718, -0.25168109882584971,
          0.74270457890577057, 0.43594402900475321, 0.95089308195717714, -1.3740188365632364}},
        {{0.35070501511428565, 0.28676292170086937, -0.30355468295433613, -0.11584823181921544,
          1.4815458049419377, -0.086158429110325563, 0.99532646820010129, -0.91524029461480882},
         {1.294011435298168, 0.45399503642698119, 0.96941536905398751, -1.1203649994262046,
          0.40069106373149221, 0.55687656887150649, 1.0160425996154969, -0.81491282917054142}},
        {{0.46720206736018355, 0.080694453239397612, 0.73838775700542292, 0.4994762079521442,
          1.4852453335346061, -0.76661609037926748, 0.70716982017556806, 0.67756191111546404},
         {-0.06803644938227027, 1.0913717087654522, 1.2297767042748471, -0.66743320555277585,
          0.90485121042738814, 0.67743917924267716, 0.70139185514868607, -0.61124497674663125}},
    };
    for (const auto& c : cases) {
        const auto truth = bezier_crossings(c[0], c[1]);
        SCOPED_TRACE(testing::Message() << "A from " << c[0][0] << ", " << c[0][1]);
        ASSERT_GE(truth.size(), 1u);
        const PairRun r = run_pair(span_of(3, std::vector<double>(c[0], c[0] + 8), {}, 0, 1, 2),
                                   span_of(3, std::vector<double>(c[1], c[1] + 8), {}, 0, 1, 2),
                                   1e-6);
        EXPECT_EQ(r.err, 0);
        ASSERT_EQ(r.pts.size(), truth.size());
        for (const auto& x : truth) {
            bool hit = false;
            for (const Pt& p : r.pts)
                hit = hit || (std::fabs(p.s - x[0]) < 1e-8 && std::fabs(p.t - x[1]) < 1e-8);
            EXPECT_TRUE(hit) << "crossing at s " << x[0] << " t " << x[1];
        }
    }
}

TEST(Ply2Solver, NodeTooShortToHalveIsSolvedNotSplit)
{
    const SpanData h = span_of(3, {0, 0.25, 1.0 / 3, 0.25, 2.0 / 3, 0.25, 1, 0.25}, {}, 0, 1, 2);
    const SpanData v = span_of(3, {0.5, 0, 0.5, 1.0 / 3, 0.5, 2.0 / 3, 0.5, 1}, {}, 0, 1, 2);
    Pows p(h, v);
    KV_PLY2_X rec{1e-6, p.a, p.b, nullptr};
    // Bent capsules over intervals one ulp long: class 1, but halving
    // would give the node itself again.
    KV_CAPSULE ca{{0.5, 0.25, 0}, {1, 0, 0}, 1, 1, 0.5}, cb{{0.5, 0.25, 0}, {0, 1, 0}, 1, 1, 0.5};
    KV_CAPTREE* a = kv_captree_new(0.5, std::nextafter(0.5, 1.0), 0, nullptr, &ca, 2);
    KV_CAPTREE* b = kv_captree_new(0.25, std::nextafter(0.25, 1.0), 0, nullptr, &cb, 2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(kv_ply2_cap_class(a->capsule, b->capsule, 1e-6, 2), 1);
    int32_t err = 0;
    kv_ply2_cap_pair(&rec, a, b, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(a->left, nullptr);
    const auto v1 = pts_of(rec.ring);
    ASSERT_EQ(v1.size(), 1u);
    EXPECT_NEAR(v1[0].s, 0.5, 1e-12);
    EXPECT_NEAR(v1[0].t, 0.25, 1e-12);
    kv_free_ccxd(&rec.ring);
    kv_captree_free(&a);
    kv_captree_free(&b);
}

// ---------------------------------------------------------------------------
// Random pairs against a dense-sampling oracle.

struct Oracle {
    double s;     // parameter on A of a local minimum of the distance to B
    double dist;  // that distance
};

// Local minima over s of the distance from A(s) to B, by samples and a
// golden-section refinement.
std::vector<Oracle> oracle_minima(const SpanData& a, const SpanData& b, int n = 240)
{
    auto f = [&](double s) {
        const auto P = span_point(a, s);
        double d = 0;
        kvtest::span_nearest(b, P.data(), &d, 801);
        return d;
    };
    std::vector<double> s(n + 1), v(n + 1);
    for (int i = 0; i <= n; ++i) {
        s[i] = a.a + (a.b - a.a) * i / n;
        v[i] = f(s[i]);
    }
    std::vector<Oracle> out;
    for (int i = 0; i <= n; ++i) {
        if ((i > 0 && v[i - 1] < v[i]) || (i < n && v[i + 1] < v[i])) continue;
        double lo = s[i > 0 ? i - 1 : 0], hi = s[i < n ? i + 1 : n];
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int k = 0; k < 60; ++k) {
            const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
            if (f(x1) < f(x2))
                hi = x2;
            else
                lo = x1;
        }
        const double sm = 0.5 * (lo + hi);
        out.push_back({sm, f(sm)});
    }
    return out;
}

SpanData reflect_about_tangent(const SpanData& a, double s0)
{
    const auto P = span_point(a, s0);
    const double h = 1e-6;
    const auto P1 = span_point(a, s0 + h), P0 = span_point(a, s0 - h);
    double T[2] = {P1[0] - P0[0], P1[1] - P0[1]};
    const double l = std::hypot(T[0], T[1]);
    T[0] /= l;
    T[1] /= l;
    SpanData b = a;
    for (int i = 0; i <= a.m; ++i) {
        const double x = a.pts[2 * i] - P[0], y = a.pts[2 * i + 1] - P[1];
        const double along = x * T[0] + y * T[1];
        b.pts[2 * i] = P[0] + 2 * along * T[0] - x;
        b.pts[2 * i + 1] = P[1] + 2 * along * T[1] - y;
    }
    return b;
}

TEST(Ply2Oracle, RandomPairs)
{
    std::mt19937 rng(60);
    std::uniform_real_distribution<double> u(0.15, 0.85);
    const double eps = 1e-5;
    int checked_minima = 0;
    for (int kind = 0; kind < 6; ++kind)
        for (int rep = 0; rep < 6; ++rep) {
            SpanData a, b;
            double s0 = -1;
            int ctA = KV_BS_BEZIER, ctB = KV_BS_BEZIER;
            switch (kind) {
            case 0:  // 2-D cubics
                a = kvtest::random_span(rng, 2, 3, false);
                b = kvtest::random_span(rng, 2, 3, false);
                break;
            case 1:  // 2-D rational quadratics
                a = kvtest::random_span(rng, 2, 2, true);
                b = kvtest::random_span(rng, 2, 2, true);
                break;
            case 2: {  // 3-D cubics moved to cross at chosen parameters
                a = kvtest::random_span(rng, 3, 3, false);
                b = kvtest::random_span(rng, 3, 3, false);
                const auto P = span_point(a, u(rng)), Q = span_point(b, u(rng));
                for (int i = 0; i <= 3; ++i)
                    for (int c = 0; c < 3; ++c) b.pts[3 * i + c] += P[c] - Q[c];
                break;
            }
            case 3:  // a line against a cubic
                a = kvtest::random_span(rng, 2, 1, false);
                b = kvtest::random_span(rng, 2, 3, false);
                break;
            case 4:  // an arc against a cubic
                a = arc(0.5 + u(rng), u(rng), 1.5 + u(rng));
                b = kvtest::random_span(rng, 2, 3, false);
                ctA = KV_BS_CIRCLE;
                break;
            default:  // a cubic and its mirror image about a tangent
                a = kvtest::random_span(rng, 2, 3, false);
                s0 = u(rng);
                b = reflect_about_tangent(a, s0);
                break;
            }
            SCOPED_TRACE(testing::Message() << "kind " << kind << " rep " << rep);
            const PairRun r = run_pair(a, b, eps, ctA, ctB);
            EXPECT_EQ(r.err, 0);
            for (const Pt& p : r.pts) {
                EXPECT_LE(dist_at(a, p.s, b, p.t), eps * (1 + 1e-9));
                EXPECT_NEAR(dist_at(a, p.s, b, p.t), p.dist, 1e-12);
            }
            for (size_t i = 1; i < r.pts.size(); ++i) EXPECT_GE(r.pts[i].s, r.pts[i - 1].s);
            for (const Oracle& o : oracle_minima(a, b)) {
                if (o.dist > 0.3 * eps) continue;
                ++checked_minima;
                std::vector<size_t> near;
                for (size_t i = 0; i < r.pts.size(); ++i)
                    if (std::fabs(r.pts[i].s - o.s) < 2e-3) near.push_back(i);
                EXPECT_EQ(near.size(), 1u) << "oracle minimum at s " << o.s << " dist " << o.dist;
            }
            if (kind == 5) {  // the mirror touches at s0 on both
                int at = 0;
                for (const Pt& p : r.pts)
                    at += std::fabs(p.s - s0) < 1e-6 && std::fabs(p.t - s0) < 1e-6 && p.par == 1;
                EXPECT_EQ(at, 1) << "contact at " << s0;
            }
        }
    EXPECT_GT(checked_minima, 15);
}

// A cubic and its mirror image about a tangent, moved half of eps apart
// along the normal there: the touch is one point, at the contact.  The
// distance is flat there, so the minimum found and the solver's best point
// differ only by rounding.
TEST(Ply2Oracle, MirrorTouchesHalfEpsApartGiveOnePoint)
{
    std::mt19937 rng(61);
    std::uniform_real_distribution<double> u(0.3, 0.7);
    const double eps = 1e-6;
    for (int rep = 0; rep < 40; ++rep) {
        const SpanData a = kvtest::random_span(rng, 2, 3, false);
        const double s0 = u(rng);
        SpanData b = reflect_about_tangent(a, s0);
        const auto P1 = span_point(a, s0 + 1e-6), P0 = span_point(a, s0 - 1e-6);
        const double l = std::hypot(P1[0] - P0[0], P1[1] - P0[1]);
        // Away from A's bend, so that they do not cross.
        const auto P = span_point(a, s0), Q1 = span_point(a, s0 + 1e-2), Q0 = span_point(a, s0 - 1e-2);
        double N[2] = {-(P1[1] - P0[1]) / l, (P1[0] - P0[0]) / l};
        const double bend = (Q1[0] + Q0[0] - 2 * P[0]) * N[0] + (Q1[1] + Q0[1] - 2 * P[1]) * N[1];
        for (int i = 0; i <= 3; ++i)
            for (int c = 0; c < 2; ++c) b.pts[2 * i + c] += (bend > 0 ? -0.5 : 0.5) * eps * N[c];
        SCOPED_TRACE(testing::Message() << "rep " << rep << " contact at " << s0);
        const PairRun r = run_pair(a, b, eps);
        EXPECT_EQ(r.err, 0);
        std::vector<Pt> at;
        for (const Pt& p : r.pts)
            if (std::fabs(p.s - s0) < 2e-3) at.push_back(p);
        EXPECT_EQ(at.size(), 1u);
        if (at.empty()) continue;
        EXPECT_NEAR(at[0].s, s0, 1e-6);
        EXPECT_NEAR(at[0].t, s0, 1e-6);
        EXPECT_NEAR(at[0].dist, 0.5 * eps, 1e-9);
        EXPECT_EQ(at[0].par, 1);
    }
}


}  // namespace

}  // namespace ply2_test

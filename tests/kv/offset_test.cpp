// Offsets of planar curves against the exact offset: dense samples of the
// offset lie at the distance from the base, and the exact offset points of
// the base lie on the offset; corners, vanishing circles and the
// correspondence ring.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_offset.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"

namespace offset_test {

namespace {

using kvtest::Pt;

const double kPi = std::acos(-1.0);

// Owns one curve and deletes it at the end of the scope, so a failed assertion that leaves the
// test early still frees it. A null spline gives a null crv, which the destructor skips. Pass it
// by reference: a copied Curve would hold the same pointer and delete it a second time.
struct Curve {
    KV_CURVE* crv = nullptr;
    explicit Curve(KV_SPLINE* bs) : crv(bs ? kv_crv_from_bs(bs) : nullptr) {}
    explicit Curve(KV_CURVE* c) : crv(c) {}
    ~Curve()
    {
        KV_OB* ob = crv;
        if (ob) kv_delete(&ob);
    }
};

// Owns the descriptor given to the offset call. The distance is positive and side picks the
// direction, 0 to the left of the curve and 1 to the right. The call fills the law ring in it, so
// each offset gets a Desc of its own and the ring must be read while that Desc is alive.
struct Desc {
    KV_OFFSET_DESC* d;
    Desc(int side, double dist, double tol)
        : d(kv_bld_offset_desc(nullptr, side, dist, tol,
                               kv_bld_offset_law(nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                                 nullptr, 0, 0)))
    {
    }
    ~Desc() { kv_free_offset_desc(&d); }
};

// The splines of a curve form a ring, so its domain runs from the start of bs0 to the end of
// bs0->prev. Both helpers need a curve with at least one member and must not be used on a vanished
// offset (nbs 0).
double t0c(KV_CURVE* c)
{
    return kvtest::t0_of(c->bs0);
}
double t1c(KV_CURVE* c)
{
    return kvtest::t1_of(c->bs0->prev);
}

// Base point and the left unit normal (tangent turned +90 degrees) by
// differences of the test's own evaluator: central, or one-sided (side 1
// after t, -1 before) at a kink.
void base_frame(KV_CURVE* c, double t, Pt* B, double* N, int side = 0)
{
    // The step is a millionth of the domain. Holding lo and hi inside the domain makes the
    // difference one-sided at its two ends. Only the direction of T is used, so it isn't divided
    // by the step: T along (1, 0) gives N = (0, 1).
    const double a = t0c(c), b = t1c(c), h = 1e-6 * (b - a);
    const double lo = std::max(a, side > 0 ? t : t - h), hi = std::min(b, side < 0 ? t : t + h);
    *B = kvtest::crv_eval(c, t);
    const Pt P0 = kvtest::crv_eval(c, lo), P1 = kvtest::crv_eval(c, hi);
    double T[2] = {P1[0] - P0[0], P1[1] - P0[1]};
    const double len = std::hypot(T[0], T[1]);
    N[0] = -T[1] / len;
    N[1] = T[0] / len;
}

// Every offset sample lies at |d| from the base; every exact offset point of
// the base lies on the offset (within tol, samples nearer than tol to a
// kink of the base skipped for the second test: the arc stands there).
void expect_exact_offset(KV_CURVE* base, KV_CURVE* off, double d, int side, double tol)
{
    ASSERT_TRUE(off);
    ASSERT_GT(off->nbs, 0);
    KV_SPLINE* bs = off->bs0;
    // The members' own knots serve as parameters of the whole curve, so each member is sampled
    // from end to end, 25 points each. This pass alone would accept an offset that covers only a
    // part of the base; the second loop, from the base to the offset, catches that.
    for (int i = 0; i < off->nbs; ++i, bs = bs->next) {
        const double a = kvtest::t0_of(bs), b = kvtest::t1_of(bs);
        for (int k = 0; k <= 24; ++k) {
            const Pt P = kvtest::crv_eval(off, a + (b - a) * k / 24);
            double dist;
            kvtest::crv_nearest_t(base, P, &dist, 301);
            ASSERT_NEAR(dist, std::fabs(d), tol) << "member " << i << " at " << k;
        }
    }
    const double a = t0c(base), b = t1c(base);
    for (int k = 0; k <= 40; ++k) {
        const double t = a + (b - a) * k / 40;
        Pt B;
        double N[2];
        base_frame(base, t, &B, N);
        // N points left, so the right side takes the negative distance: a base along +x with side
        // 1 and d 2 gives points at y = -2. On a kink the central difference mixes both tangents
        // and X lands on the round arc: at the corner (10, 0) with d 2 on the right, about (11.41,
        // -1.41).
        const double s = side == 0 ? d : -d;
        const Pt X = {B[0] + s * N[0], B[1] + s * N[1], 0};
        double dist;
        kvtest::crv_nearest_t(off, X, &dist, 301);
        ASSERT_LE(dist, tol) << "base sample " << k;
    }
}

// Angles are in degrees, counter-clockwise from the +x axis about the origin, and may start below
// zero (-30 to 240). The left side of such an arc is therefore the side of its centre.
KV_SPLINE* arc_deg(double r, double a0, double a1)
{
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, S[3] = {1, 0, 0};
    return kv_bs_arc(O, N, r, S, a0 * kPi / 180, a1 * kPi / 180, 3);
}

// The arc as one rational quadratic span: P1 is where the end tangents meet and its weight is the
// cosine of the half angle h. For r 4 and 60 degrees, h is 30 degrees, P1 is (4, 2.309), P2 is (2,
// 3.464) and the weight 0.866. The angle must stay below 180 degrees, where the tangents become
// parallel.
KV_SPLINE* one_span_arc(double r, double angle_deg)
{
    const double h = angle_deg * kPi / 360;
    const double P0[3] = {r, 0, 0}, P2[3] = {r * std::cos(2 * h), r * std::sin(2 * h), 0};
    const double P1[3] = {r, r * std::tan(h), 0};
    return kv_bs_conic_arc(P0, P1, P2, std::cos(h), nullptr, nullptr, 3, KV_BS_CIRCLE);
}

// A spline of degree m with these poles. It has n = poles - m spans, so 6 points of degree 3 give
// 3 spans and 4 points give a single one; pts needs more than m entries.
KV_SPLINE* polynomial(int m, const std::vector<std::vector<double>>& pts)
{
    const int n = static_cast<int>(pts.size()) - m;
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, 0, m, n, 0, 0, 1);
    KV_NODE* nd = bs->node0;
    for (const auto& p : pts) {
        for (int k = 0; k < 3; ++k) nd->Pw[k] = p[k];
        nd = nd->next;
    }
    // The box depends on the poles, so it is set only after they have been written.
    kv_bs_set_box(bs);
    return bs;
}

// Semi-axes a along x and b along y. The angles g and h are in radians, unlike those of arc_deg.
KV_SPLINE* ellipse(double a, double b, double g, double h)
{
    const double O[3] = {0, 0, 0}, A[3] = {a, 0, 0}, B[3] = {0, b, 0};
    int st = 0;
    return kv_bs_ellipse_angles(O, A, B, g, h, 3, &st);
}

// make is called once for each side, so no two runs share a spline; as a plain function pointer it
// takes only lambdas without captures.
struct Case {
    const char* name;
    KV_SPLINE* (*make)();
    double d;
};

// Each distance has to stay below the smallest radius of curvature on the inner side, or the
// offset would loop and come nearer to the base than d. For the ellipses that radius is 3 * 3 / 6
// = 1.5, above their distances of 1 and 0.8.
const Case kCases[] = {
    {"line", [] { return kv_bs_line(std::vector<double>{0, 0, 0}.data(),
                                    std::vector<double>{7, 3, 0}.data(), 3); }, 1.5},
    {"arc 30", [] { return arc_deg(4, 10, 40); }, 1},
    {"arc 60 one span", [] { return one_span_arc(4, 60); }, 1},
    {"arc 120 one span", [] { return one_span_arc(4, 120); }, 1},
    {"arc 170", [] { return arc_deg(4, 0, 170); }, 2.5},
    {"arc 270", [] { return arc_deg(4, -30, 240); }, 0.7},
    {"ellipse quarter", [] { return ellipse(6, 3, 0, kPi / 2); }, 1},
    {"ellipse half", [] { return ellipse(6, 3, -0.3, kPi - 0.3); }, 0.8},
    {"quadratic", [] { return polynomial(2, {{0, 0, 0}, {3, 4, 0}, {6, 0, 0}, {9, 2, 0}}); }, 0.5},
    {"cubic", [] { return polynomial(3, {{0, 0, 0}, {2, 3, 0}, {5, 3, 0}, {7, 0, 0},
                                          {9, -2, 0}, {11, 1, 0}}); }, 0.6},
};

TEST(OffsetCrvDesc, FollowsTheExactOffsetBothWays)
{
    const double tol = 1e-3;
    for (const Case& c : kCases) {
        for (int side : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (side ? " right" : " left"));
            Curve base(c.make());
            ASSERT_TRUE(base.crv);
            // A fresh descriptor for each side, because the call writes its ring into it. The
            // status starts at -1 so that a 0 afterwards must have come from the call.
            Desc desc(side, c.d, tol);
            int st = -1;
            Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
            ASSERT_EQ(st, 0);
            expect_exact_offset(base.crv, off.crv, c.d, side, tol);
        }
    }
}

// Circular spans are offset exactly, keep the circle type, and vanish when
// offset inwards by their true radius (also for spans other than 90 degrees).
TEST(OffsetCrvDesc, CirclesExactAndVanishing)
{
    const double O[3] = {1, 2, 0}, N[3] = {0, 0, 1};
    int err = 0;
    {
        Curve base(kv_bs_circle_cr(O, 5, N, 3, &err));
        Desc desc(1, 2, 1e-3);  // counter-clockwise circle: right is outward
        int st = -1;
        Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
        ASSERT_EQ(st, 0);
        ASSERT_GT(off.crv->nbs, 0);
        KV_SPLINE* bs = off.crv->bs0;
        // Checked to 1e-12 although the descriptor allows 1e-3: a circular span becomes a
        // concentric arc of radius 5 + 2 = 7 and isn't fitted.
        for (int i = 0; i < off.crv->nbs; ++i, bs = bs->next) {
            EXPECT_EQ(bs->ctype, KV_BS_CIRCLE);
            for (int k = 0; k <= 50; ++k) {
                const double t = kvtest::t0_of(bs) + (kvtest::t1_of(bs) - kvtest::t0_of(bs)) * k / 50;
                const Pt P = kvtest::crv_eval(off.crv, t);
                EXPECT_NEAR(std::hypot(P[0] - 1, P[1] - 2), 7, 1e-12);
            }
        }
        const Pt a = kvtest::crv_eval(off.crv, t0c(off.crv)), b = kvtest::crv_eval(off.crv, t1c(off.crv));
        EXPECT_LT(kvtest::dist(a, b), 1e-12);
    }
    {
        Curve base(kv_bs_circle_cr(O, 5, N, 3, &err));
        // Left of a counter-clockwise circle is its centre, so the radius becomes 5 - 5 = 0.
        // Vanishing is a success at this level: status 0 and a curve without members, not a null
        // pointer. kv_crv_offset reports the same case as -6.
        Desc desc(0, 5, 1e-3);
        int st = -1;
        Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
        ASSERT_EQ(st, 0);
        ASSERT_TRUE(off.crv);
        EXPECT_EQ(off.crv->nbs, 0);
    }
    for (double angle : {60.0, 120.0}) {
        SCOPED_TRACE(angle);
        Curve base(one_span_arc(3, angle));
        Desc desc(0, 3, 1e-3);
        int st = -1;
        Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
        ASSERT_EQ(st, 0);
        EXPECT_EQ(off.crv->nbs, 0);
    }
    // The quarter-circle formula gives 0.408 for a 60-degree span of radius
    // 1: no vanishing there, but the concentric arc of radius 0.592.
    Curve base(one_span_arc(1, 60));
    Desc desc(0, 0.408, 1e-3);
    int st = -1;
    Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
    ASSERT_EQ(st, 0);
    ASSERT_EQ(off.crv->nbs, 1);
    const Pt P = kvtest::crv_eval(off.crv, 0.5 * (t0c(off.crv) + t1c(off.crv)));
    EXPECT_NEAR(std::hypot(P[0], P[1]), 0.592, 1e-12);
}

// Walks the ring: records of kinds 1 and -1 start and end on the exact
// offset of their base stretch, and consecutive records meet.
void expect_ring_maps(KV_CURVE* base, KV_CURVE* off, KV_OFFSET_DESC* desc, double tol)
{
    // The ring's head has kind 0 and describes no stretch; the records start at head->next and the
    // walk ends on reaching the head again.
    KV_OFFSET_LAW* head = desc->law;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->kind, 0);
    const double s = desc->side == 0 ? desc->distance : -desc->distance;
    int n = 0;
    // The records must cover the offset's domain without a gap or an overlap: each starts where
    // the one before ended, the first at the start of the curve and the last at its end.
    double prev_end = t0c(off);
    for (KV_OFFSET_LAW* r = head->next; r != head; r = r->next, ++n) {
        EXPECT_NEAR(r->t_off_start, prev_end, 1e-9) << "record " << n;
        prev_end = r->t_off_end;
        EXPECT_LT(r->t_off_start, r->t_off_end);
        EXPECT_TRUE(r->off_start && r->off_end);
        if (r->kind == 1 || r->kind == -1) {
            for (int e = 0; e < 2; ++e) {
                Pt B;
                double N[2];
                // The normal is taken from inside the record's own stretch, ahead of its start and
                // behind its end. For the corner polyline offset right by 2, the first line then
                // ends at (10, -2) and the second starts at (12, 0), though both have the base
                // point (10, 0). A central difference would mix the two normals.
                base_frame(base, e ? r->t_base_end : r->t_base_start, &B, N, e ? -1 : 1);
                const Pt O = kvtest::crv_eval(off, e ? r->t_off_end : r->t_off_start);
                EXPECT_NEAR(O[0], B[0] + s * N[0], tol);
                EXPECT_NEAR(O[1], B[1] + s * N[1], tol);
            }
        } else {
            // An arc at a kink is a single spline, and its base parameter is that of the corner.
            // Its middle is tested because an arc about a wrong centre could still have the right
            // ends.
            EXPECT_EQ(r->off_start, r->off_end);
            const Pt C = kvtest::crv_eval(base, r->t_base_start);
            const Pt O = kvtest::crv_eval(off, 0.5 * (r->t_off_start + r->t_off_end));
            EXPECT_NEAR(kvtest::dist(C, O), desc->distance, 1e-9);
        }
    }
    EXPECT_GT(n, 0);
    EXPECT_NEAR(prev_end, t1c(off), 1e-9);
}

// Two sides of length 10 with a left turn at (10, 0), which makes the right side the convex one.
KV_CURVE* corner_polyline()
{
    const double P0[3] = {0, 0, 0}, P1[3] = {10, 0, 0}, P2[3] = {10, 10, 0};
    KV_SPLINE* a = kv_bs_line(P0, P1, 3);
    KV_SPLINE* b = kv_bs_line(P1, P2, 3);
    KV_CURVE* c = kv_crv_from_bs(a);
    kv_crv_add_bs(c, b);
    return c;
}

TEST(OffsetCrvDesc, ArcAtAConvexKinkAndSharpCorner)
{
    Curve base(corner_polyline());
    Desc desc(1, 2, 1e-3);  // right of a left turn: the convex side
    int st = -1;
    Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
    ASSERT_EQ(st, 0);
    expect_exact_offset(base.crv, off.crv, 2, 1, 1e-9);
    expect_ring_maps(base.crv, off.crv, desc.d, 1e-9);
    int arcs = 0;
    for (KV_OFFSET_LAW* r = desc.d->law->next; r != desc.d->law; r = r->next) {
        if (r->kind != KV_OFFLAW_ARC) continue;
        ++arcs;
        // The arc is evaluated as a curve of its own, made from a copy, so deleting it below
        // leaves the offset's member alone.
        KV_CURVE* arc = kv_crv_from_bs(kv_bs_copy(r->off_start, nullptr, nullptr));
        for (int k = 0; k <= 20; ++k) {
            const Pt P = kvtest::crv_eval(arc, t0c(arc) + (t1c(arc) - t0c(arc)) * k / 20);
            EXPECT_NEAR(std::hypot(P[0] - 10, P[1]), 2, 1e-12);
            // Only the outer quarter will do, from (10, -2) to (12, 0); the distance alone would
            // also accept the rest of the circle.
            EXPECT_GE(P[0], 10 - 1e-12);
            EXPECT_LE(P[1], 1e-12);
        }
        KV_OB* ob = arc;
        kv_delete(&ob);
    }
    EXPECT_EQ(arcs, 1);
    EXPECT_EQ(off.crv->nbs, 3);
    // The arc goes and both lines are extended until y = -2 and x = 12 meet, at (12, -2), which
    // leaves two members of the three.
    EXPECT_EQ(kv_offset_sharp_corners(off.crv, desc.d), 1);
    EXPECT_EQ(off.crv->nbs, 2);
    const Pt end0 = kvtest::crv_eval(off.crv, kvtest::t1_of(off.crv->bs0));
    EXPECT_NEAR(end0[0], 12, 1e-12);
    EXPECT_NEAR(end0[1], -2, 1e-12);
    // Both members share the joint's parameter, so one evaluation can't show both ends. The first
    // pole of the second line is read instead.
    const KV_NODE* n1 = off.crv->bs0->next->node0;
    EXPECT_NEAR(n1->Pw[0], 12, 1e-12);
    EXPECT_NEAR(n1->Pw[1], -2, 1e-12);
}

// On the concave side the offsets cross; the arc turns back (kind -2) and
// no corner is sharpened.
TEST(OffsetCrvDesc, ConcaveKinkTurnsBack)
{
    Curve base(corner_polyline());
    // Left by 2, the lines y = 2 and x = 8 cross at (8, 2) before they end, and the arc about (10,
    // 0) leads back from (10, 2) to (8, 0).
    Desc desc(0, 2, 1e-3);
    int st = -1;
    Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
    ASSERT_EQ(st, 0);
    int back = 0;
    for (KV_OFFSET_LAW* r = desc.d->law->next; r != desc.d->law; r = r->next)
        back += r->kind == KV_OFFLAW_ARC_BACK;
    EXPECT_EQ(back, 1);
    EXPECT_EQ(kv_offset_sharp_corners(off.crv, desc.d), 0);
}

// A closed square: four corner arcs, the last one closing the loop.
TEST(OffsetCrvDesc, ClosedPolylineGetsItsClosingCorner)
{
    // The fifth point repeats the first, so the corner at (0, 0) lies between the last side and
    // the first. Its arc runs from (-1, 0) to (0, -1), where the offset began: four lines and four
    // arcs, 8 members.
    const double P[5][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    KV_CURVE* c = kv_crv_from_bs(kv_bs_line(P[0], P[1], 3));
    for (int i = 1; i < 4; ++i) kv_crv_add_bs(c, kv_bs_line(P[i], P[i + 1], 3));
    Curve base(c);
    Desc desc(1, 1, 1e-3);
    int st = -1;
    Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
    ASSERT_EQ(st, 0);
    EXPECT_EQ(off.crv->nbs, 8);
    expect_exact_offset(base.crv, off.crv, 1, 1, 1e-9);
    expect_ring_maps(base.crv, off.crv, desc.d, 1e-9);
    const Pt a = kvtest::crv_eval(off.crv, t0c(off.crv)), b = kvtest::crv_eval(off.crv, t1c(off.crv));
    EXPECT_LT(kvtest::dist(a, b), 1e-12);
}

// A cubic with an inflection, offset beyond its smallest radius of
// curvature on one side: the ring shows the loop (kind -1) between
// stretches of kind 1; on the other side it stays of kind 1 and exact.
TEST(OffsetCrvDesc, CubicRingKinds)
{
    auto make = [] {
        return polynomial(3, {{0, 0, 0}, {1, 2, 0}, {2, -2, 0}, {3, 0, 0}});
    };
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        Curve base(make());
        Desc desc(side, 1.2, 1e-3);
        int st = -1;
        Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
        ASSERT_EQ(st, 0);
        expect_ring_maps(base.crv, off.crv, desc.d, 1e-3);
        // Indexed by kind + 1, so loops (-1) count in kinds[0] and regular stretches (1) in
        // kinds[2]. The curve turns right before its inflection and left after it, so each side is
        // the inner one of one bulge and must show both kinds.
        int kinds[3] = {0, 0, 0};
        for (KV_OFFSET_LAW* r = desc.d->law->next; r != desc.d->law; r = r->next)
            if (r->kind == 1 || r->kind == -1) ++kinds[r->kind + 1];
        EXPECT_GT(kinds[2], 0);
        EXPECT_GT(kinds[0], 0);  // each bulge loops on its inner side
    }
}

// Keeps the last code given to the hook, so that the test can compare it after the call.
int g_hook_code = 0;
int capture(int code, int, int, int, int* status)
{
    g_hook_code = code;
    if (status) *status = code;
    return code;
}

TEST(OffsetCrvDesc, QuarticFailsThroughTheHook)
{
    Curve base(polynomial(4, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}));
    Desc desc(0, 0.1, 1e-3);
    // The hook is global. It is put back right after the call and before any check, so a failing
    // check can't leave it in place for later tests.
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = capture;
    int st = -1;
    KV_CURVE* off = kv_offset_crv_desc(base.crv, desc.d, &st);
    kv_error_hook = saved;
    EXPECT_EQ(off, nullptr);
    // The caller's status ends as 2, not as the code that the hook received and wrote. A failed
    // call also leaves no ring in the descriptor.
    EXPECT_EQ(st, 2);
    EXPECT_EQ(g_hook_code, 1263);
    EXPECT_EQ(desc.d->law, nullptr);
}

// The interface: plane, side and distance from the point.
TEST(CrvOffset, SideDistanceAndCodes)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {10, 0, 0};
    KV_OB* line = kv_bs_line(P0, P1, 3);
    const double up[3] = {3, 5, 0};
    KV_OB* out = nullptr;
    // With a distance given, the point only chooses the side: (3, 5) is 5 away, yet the offset
    // lies at y = 1.
    ASSERT_EQ(kv_crv_offset(line, nullptr, 1, up, 0, 0, &out), 0);
    auto* c = static_cast<KV_CURVE*>(out);
    for (int k = 0; k <= 10; ++k) {
        const Pt P = kvtest::crv_eval(c, t0c(c) + (t1c(c) - t0c(c)) * k / 10);
        EXPECT_NEAR(P[1], 1, 1e-12);
        // The offset of a line keeps the base's start parameter and its even speed, so sample k
        // has x = k. The evaluation at parameter 0 further down relies on this.
        EXPECT_NEAR(P[0], k, 1e-12);
    }
    EXPECT_EQ(t0c(c), 0);
    kv_delete(&out);
    const double down[3] = {3, -5, 0};
    ASSERT_EQ(kv_crv_offset(line, nullptr, 1, down, 0, 0, &out), 0);
    EXPECT_NEAR(kvtest::crv_eval(static_cast<KV_CURVE*>(out), 0)[1], -1, 1e-12);
    kv_delete(&out);

    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int err = 0;
    KV_OB* circle = kv_bs_circle_cr(O, 5, N, 3, &err);
    const double through[3] = {0, 6, 0};
    // With distance 0 the offset goes through the point: (0, 6) is 1 outside the circle of radius
    // 5, which gives radius 6.
    ASSERT_EQ(kv_crv_offset(circle, nullptr, 0, through, 0, 0, &out), 0);
    auto* r6 = static_cast<KV_CURVE*>(out);
    for (int k = 0; k <= 16; ++k) {
        const Pt P = kvtest::crv_eval(r6, t0c(r6) + (t1c(r6) - t0c(r6)) * k / 16);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 6, 1e-12);
    }
    kv_delete(&out);

    const double inner[3] = {0, 1, 0};
    EXPECT_EQ(kv_crv_offset(circle, nullptr, 5, inner, 0, 0, &out), -6);  // vanishes
    EXPECT_EQ(out, nullptr);

    // The poles don't lie in one plane, so without a normal no plane can be found and the call
    // answers -4. The calls after it pass the normal N, which leaves the missing argument as what
    // is tested.
    KV_SPLINE* space = polynomial(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 3}});
    KV_OB* sp = space;
    EXPECT_EQ(kv_crv_offset(sp, nullptr, 1, up, 0, 0, &out), -4);
    EXPECT_EQ(kv_crv_offset(sp, N, 1, up, 0, 0, nullptr), -1);
    EXPECT_EQ(kv_crv_offset(nullptr, N, 1, up, 0, 0, &out), -2);
    EXPECT_EQ(kv_crv_offset(sp, N, 1, nullptr, 0, 0, &out), -2);
    kv_delete(&sp);
    kv_delete(&circle);
    kv_delete(&line);
}

// Sharp corners through the interface: the right-angle corner of an L
// offset outwards is the point (12, -2).
TEST(CrvOffset, SharpCorners)
{
    KV_OB* L = corner_polyline();
    const double outside[3] = {20, -5, 0};
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_crv_offset(L, nullptr, 2, outside, 1, 0, &out), 0);
    auto* c = static_cast<KV_CURVE*>(out);
    EXPECT_EQ(c->nbs, 2);
    bool corner = false;
    // The corner is found only if one of the 201 even samples falls on the joint itself. The two
    // sides of the L stay equally long, 10 before and 12 after sharpening; another shape may need
    // another sample count.
    for (int k = 0; k <= 200; ++k) {
        const Pt P = kvtest::crv_eval(c, t0c(c) + (t1c(c) - t0c(c)) * k / 200);
        corner |= std::hypot(P[0] - 12, P[1] + 2) < 1e-12;
    }
    EXPECT_TRUE(corner);
    kv_delete(&out);
    kv_delete(&L);
}

}  // namespace

namespace {

// Counts the loops of a face and, in *inner, those with btype 1. The loops form a ring, so the
// face needs at least one.
int boundaries(KV_FACE* f, int* inner)
{
    int n = 0;
    *inner = 0;
    KV_BOUNDARY* b = f->ob;
    do {
        ++n;
        *inner += b->btype == 1;
        b = b->next;
    } while (b != f->ob);
    return n;
}

TEST(CrvOffset, FaceBetweenCurveAndOffset)
{
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int err = 0;
    // The distance comes from the point, 2 each time, for radii 3 and 7. Either way the face is a
    // ring with one outer loop and one hole, so the roles of curve and offset must swap.
    for (double y : {3.0, 7.0}) {  // the offset inside, then outside
        SCOPED_TRACE(y);
        KV_OB* circle = kv_bs_circle_cr(O, 5, N, 3, &err);
        const double P[3] = {0, y, 0};
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_crv_offset(circle, nullptr, 0, P, 0, 1, &out), 0);
        ASSERT_EQ(kv_type(out), KV_FACE_ID);
        int inner = 0;
        EXPECT_EQ(boundaries(static_cast<KV_FACE*>(out), &inner), 2);
        EXPECT_EQ(inner, 1);
        EXPECT_EQ(kv_check(out), 0);
        kv_delete(&out);
        kv_delete(&circle);
    }
    // An open curve and its offset are joined at their ends, so the face has a single loop.
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, up[3] = {1, 1, 0};
    KV_OB* line = kv_bs_line(a, b, 3);
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_crv_offset(line, nullptr, 1, up, 0, 1, &out), 0);
    ASSERT_EQ(kv_type(out), KV_FACE_ID);
    int inner = 0;
    EXPECT_EQ(boundaries(static_cast<KV_FACE*>(out), &inner), 1);
    EXPECT_EQ(kv_check(out), 0);
    kv_delete(&out);
    kv_delete(&line);
}

}  // namespace

namespace {

// A cubic span is offset in two pieces split at its inflection, found here
// by bisection of the turn of the test's own derivative formulas.
TEST(OffsetCrvDesc, CubicSplitAtItsInflection)
{
    const double P[4][2] = {{0, 0}, {1, 3}, {3, -1}, {4, 1}};
    // The sign of the first derivative crossed with the second, which changes at the inflection.
    // The positive factors 3 and 6 of the cubic's derivatives are left out, since only the sign
    // counts.
    auto turn = [&](double t) {
        double d1[2], d2[2];
        for (int k = 0; k < 2; ++k) {
            const double a = P[1][k] - P[0][k], b = P[2][k] - P[1][k], c = P[3][k] - P[2][k];
            d1[k] = (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * c;
            d2[k] = (1 - t) * (b - a) + t * (c - b);
        }
        return d1[0] * d2[1] - d1[1] * d2[0];
    };
    double lo = 0, hi = 1;
    // Bisection needs opposite signs at the ends; here they are -10 and 8. The expression is
    // quadratic in t, so there is exactly one root between them.
    ASSERT_LT(turn(lo) * turn(hi), 0);
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (lo + hi);
        (turn(m) < 0) == (turn(lo) < 0) ? lo = m : hi = m;
    }
    Curve base(polynomial(3, {{0, 0, 0}, {1, 3, 0}, {3, -1, 0}, {4, 1, 0}}));
    Desc desc(0, 0.05, 0.5);  // loose: no refinement split
    int st = -1;
    Curve off(kv_offset_crv_desc(base.crv, desc.d, &st));
    ASSERT_EQ(st, 0);
    ASSERT_EQ(off.crv->nbs, 1);
    // Collects the distinct knots, since repeated ones carry the same value. The nodes form a list
    // that ends in null, unlike the ring of splines.
    std::vector<double> knots;
    for (KV_NODE* nd = off.crv->bs0->node0; nd; nd = nd->next)
        if (knots.empty() || *nd->t != knots.back()) knots.push_back(*nd->t);
    // Start, split and end: two pieces within one spline. The split compares directly with lo
    // because the offset keeps the base's parameter, which runs from 0 to 1.
    ASSERT_EQ(knots.size(), 3u);
    EXPECT_NEAR(knots[1], lo, 1e-9);
}

}  // namespace

}  // namespace offset_test

// Cutting and extending curves: kv_crv_trim, kv_split_crv_pt, the three
// extension types, extension up to a boundary, the face-boundary entry,
// the extrusion and the pair intersection entry.  Portions are compared
// with the source curve at dense samples by the tests' own evaluator;
// extensions with closed forms (lines, circles, the cubic (t, t^2, t^3)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace crv_trim_test {

using kvtest::crv_eval;
using kvtest::curve_of;
using kvtest::del;
using kvtest::dist;
using kvtest::eval;
using kvtest::make_spline;
using kvtest::Pt;
using kvtest::t0_of;
using kvtest::t1_of;

namespace {

constexpr double kPi = std::numbers::pi;

// Open, three members over [0, 1], [1, 3], [3, 4]: a line, a quadratic and
// a cubic, (0,0,0) -> (1,0,0) -> (3,1,0) -> (5,0,1).
KV_CURVE* three_members()
{
    // Each knot list holds the number of control points plus the degree minus one values, so the
    // outermost knots are not doubled once more: here 2 + 1 - 1 = 2, for the cubic below 4 + 3 - 1
    // = 6.
    KV_CURVE* crv = curve_of(make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0}));
    // Each member's own knots start at 0. On being added its range follows the one before, so {0,
    // 0, 2, 2} becomes [1, 3] and the cubic becomes [3, 4]. The control polygons also leave each
    // joint in the direction they reach it.
    kv_crv_add_bs(crv, make_spline(3, 2, {0, 0, 2, 2}, {1, 0, 0, 2, 0, 0, 3, 1, 0}));
    kv_crv_add_bs(crv,
                  make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {3, 1, 0, 4, 2, 0, 4.5, 1, 1, 5, 0, 1}));
    crv->form = 0;
    return crv;
}

// The unit circle in z = 0 as one rational quadratic of four spans on
// [0, 4], starting at (1, 0, 0); closed.
KV_CURVE* unit_circle()
{
    // The corner control points need the weight cos 45 degrees for a true arc. Halfway through the
    // first span x = (0.25 + 0.5 w) / (0.5 + 0.5 w) = 0.6036 / 0.8536 = 0.7071, which is on the
    // circle. The corners are passed as plain points, not multiplied by w.
    const double w = std::sqrt(0.5);
    return curve_of(make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4},
                                {1, 0, 0, 1,  1, 1, 0, w,  0, 1, 0, 1,  -1, 1, 0, w,  -1, 0, 0, 1,
                                 -1, -1, 0, w, 0, -1, 0, 1, 1, -1, 0, w,  1, 0, 0, 1},
                                1),
                    1);
}

// A quarter of the unit circle from (1, 0, 0) to (0, 1, 0) on [0, 1].
KV_CURVE* quarter_circle()
{
    const double w = std::sqrt(0.5);
    return curve_of(make_spline(3, 2, {0, 0, 1, 1}, {1, 0, 0, 1, 1, 1, 0, w, 0, 1, 0, 1}, 1));
}

// The straight line (0,0,0) -> (len,0,0) on [a, b].
KV_CURVE* line_x(double len, double a = 0, double b = 10)
{
    // The speed is len / (b - a), so line_x(10) runs at unit speed and line_x(20) at speed 2. The
    // extension tests depend on that difference.
    return curve_of(make_spline(3, 1, {a, b}, {0, 0, 0, len, 0, 0}));
}

KV_CURVE* line_pts(const Pt& p, const Pt& q)
{
    return curve_of(make_spline(3, 1, {0, 1}, {p[0], p[1], p[2], q[0], q[1], q[2]}));
}

// The cubic (t, t^2, t^3) on [0, 1] as a Bezier.
KV_CURVE* cubic_t()
{
    // The control points follow from the powers: t gives 0, 1/3, 2/3, 1, then t^2 gives 0, 0, 1/3,
    // 1, and t^3 gives 0, 0, 0, 1.
    return curve_of(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                {0, 0, 0, 1.0 / 3, 0, 0, 2.0 / 3, 1.0 / 3, 0, 1, 1, 1}));
}

std::vector<double> dom_of(KV_OB* ob)
{
    // There is room for a surface, whose domain comes as lower u, lower v, upper u, upper v. For a
    // curve just the first two entries count.
    double d[4] = {};
    EXPECT_EQ(kv_domain(ob, d), 0);
    return {d[0], d[1], d[2], d[3]};
}

// Largest distance between part at s and src at map(s), s over the part's
// domain (joints avoided by the offset).
template <class F>
double deviation(KV_CURVE* part, KV_CURVE* src, F map, int samples = 400)
{
    const auto d = dom_of(part);
    double worst = 0;
    for (int i = 0; i <= samples; ++i) {
        // The shift of 0.371 of a step keeps samples off round parameters such as 1 and 3, where
        // members meet. The last sample has no shift, so it falls exactly on the end of the domain
        // and not past it.
        const double s = d[0] + (d[1] - d[0]) * (i + (i < samples ? 0.371 : 0.0)) / samples;
        worst = std::fmax(worst, dist(crv_eval(part, s), crv_eval(src, map(s))));
    }
    return worst;
}

// Same kernel object before and after: control data compared by the class;
// an owning guard deletes the object afterwards.
struct Unchanged {
    KV_OB* ob;
    KV_OB* copy;
    // When set, the guard deletes ob itself, so the test must not. When clear, the guard has to go
    // out of scope before the test deletes ob, because the destructor still reads it.
    bool own;
    // The copy is taken here, so the guard must be declared before the calls it watches.
    explicit Unchanged(KV_OB* o, bool owning = false) : ob(o), copy(kv_copy(o)), own(owning) {}
    ~Unchanged()
    {
        // EXPECT is used since a fatal assertion cannot return out of a destructor. The comparison
        // also runs when an ASSERT leaves the test early.
        EXPECT_EQ(kv_compare(ob, copy), 0);
        del(copy);
        if (own) del(ob);
    }
};

}  // namespace

// Every case trims a fresh curve by parameters alone and compares the portion with the source
// point by point. An open curve sorts swapped parameters, while a closed one reads t0 > t1 as a
// run through the seam: 3 to 1 covers [3, 5], that is [3, 4] and then [0, 1].
TEST(CrvTrim, PortionsEqualTheSourceOnTheirRange)
{
    struct Case {
        const char* name;
        KV_CURVE* (*make)();
        double t0, t1;
        double a, b;  // the source range the portion covers; b > d1 wraps
    };
    const Case cases[] = {
        {"open across members", three_members, 0.5, 3.5, 0.5, 3.5},
        {"open swapped", three_members, 3.5, 0.5, 0.5, 3.5},
        {"open to the ends", three_members, 0, 4, 0, 4},
        {"rational inside", unit_circle, 0.25, 2.75, 0.25, 2.75},
        {"closed across the seam", unit_circle, 3, 1, 3, 5},
        {"closed from the seam", unit_circle, 4, 1, 0, 1},
        {"one member on [0, 1] from its start", quarter_circle, 0, 0.5, 0, 0.5},
        {"one member on [0, 1] to its end", quarter_circle, 0.5, 1, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_CURVE* src = c.make();
        KV_CURVE* part = nullptr;
        {
            // The inner block ends the guard right after the trim, so the source is compared while
            // it still exists; it is needed again below and deleted last.
            Unchanged keep(src);
            ASSERT_EQ(kv_crv_trim(src, nullptr, nullptr, c.t0, c.t1, &part), 0);
        }
        ASSERT_NE(part, nullptr);
        const auto d = dom_of(part);
        EXPECT_NEAR(d[1] - d[0], c.b - c.a, 1e-12);
        // The portion may start at a parameter other than a, so samples are moved by this amount
        // before the source is read.
        const double shift = c.a - d[0];
        EXPECT_LT(deviation(part, src, [&](double s) {
                      const double u = s + shift;
                      // Only the curves over [0, 4] get here with u above 4, by wrapping: u = 4.5
                      // reads the source at 0.5. The strict comparison leaves u = 4 alone, which
                      // matters for the open curve, whose end is not its start.
                      return u > 4 ? u - 4 : u;
                  }),
                  1e-12);
        del(part);
        del(src);
    }
}

// Parameter 3 is (0, -1) and parameter 1 is (0, 1), so the portion has to pass through (1, 0),
// where the source's domain starts and ends.
TEST(CrvTrim, HalfCircleAcrossTheSeamRunsWithoutAJump)
{
    KV_CURVE* circle = unit_circle();
    KV_CURVE* part = nullptr;
    ASSERT_EQ(kv_crv_trim(circle, nullptr, nullptr, 3, 1, &part), 0);
    const auto d = dom_of(part);
    EXPECT_LT(dist(crv_eval(part, d[0]), crv_eval(circle, 3)), 1e-12);
    EXPECT_LT(dist(crv_eval(part, d[1]), crv_eval(circle, 1)), 1e-12);
    for (int i = 0; i <= 200; ++i) {
        const Pt p = crv_eval(part, d[0] + (d[1] - d[0]) * i / 200);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-12);
        // Taking the range [1, 3] instead would also stay on the circle, but it passes through
        // (-1, 0) and fails here.
        EXPECT_GE(p[0], -1e-12);  // the right half only
    }
    del(part);
    del(circle);
}

// The range can come from two points or two parameters. The return codes separate a missing
// result, a missing curve, a wrong class, no usable range, points with the same foot and
// parameters outside the domain.
TEST(CrvTrim, NearestPointsAndCodes)
{
    KV_CURVE* crv = three_members();
    Unchanged keep(crv, true);
    KV_CURVE* part = nullptr;
    // Points off the line part project to t = 0.25 and 0.75.
    const double A[3] = {0.75, 0.5, 0}, B[3] = {0.25, -0.5, 0};
    // The equal parameters 2, 2 define no range, as the -4 cases below show, so the two points
    // decide. A lies further along than B, and the open curve still yields [0.25, 0.75].
    ASSERT_EQ(kv_crv_trim(crv, A, B, 2, 2, &part), 0);
    auto d = dom_of(part);
    EXPECT_NEAR(d[0], 0.25, 1e-9);
    EXPECT_NEAR(d[1], 0.75, 1e-9);
    del(part);
    const double A2[3] = {0.5, 1, 0}, B2[3] = {0.5, -1, 0};
    // Both points project to t = 0.5, so the range between their feet is empty.
    EXPECT_EQ(kv_crv_trim(crv, A2, B2, 1, 1, &part), -5);
    // One point alone is not enough, and the equal parameters cannot stand in for the pair.
    EXPECT_EQ(kv_crv_trim(crv, A, nullptr, 1, 1, &part), -4);
    EXPECT_EQ(kv_crv_trim(crv, nullptr, nullptr, 1, 1, &part), -4);
    EXPECT_EQ(kv_crv_trim(crv, nullptr, nullptr, -1e-6, 1, &part), -6);
    EXPECT_EQ(kv_crv_trim(crv, nullptr, nullptr, 1, 4 + 1e-6, &part), -6);
    EXPECT_EQ(kv_crv_trim(crv, nullptr, nullptr, 0, 1, nullptr), -1);
    EXPECT_EQ(kv_crv_trim(nullptr, nullptr, nullptr, 0, 1, &part), -2);
    KV_OB* point = kvtest::make_point({1, 2, 3});
    EXPECT_EQ(kv_crv_trim(point, nullptr, nullptr, 0, 1, &part), -3);
    EXPECT_EQ(part, nullptr);
    del(point);
    // A spline converts.
    KV_SPLINE* bs = make_spline(3, 1, {0, 2}, {0, 0, 0, 2, 0, 0});
    // The spline is the line (s, 0, 0) on [0, 2]. Reading the portion at 1.5 also shows that it
    // keeps the source's parameters.
    ASSERT_EQ(kv_crv_trim(bs, nullptr, nullptr, 0.5, 1.5, &part), 0);
    EXPECT_LT(dist(crv_eval(part, 1.5), Pt{1.5, 0, 0}), 1e-12);
    del(part);
    del(bs);
}

// The cuts at 1 and 3 fall on joints between members, 2.2 lies inside the quadratic and 0.4 inside
// the line. The last is found from the point alone, hence the looser 1e-9 on the cut parameter.
TEST(CrvSplit, PortionsMeetAtTheCut)
{
    struct Case {
        double t;
        bool by_point;
    } const cases[] = {{1, false}, {3, false}, {2.2, false}, {0.4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        KV_CURVE* crv = three_members();
        KV_LIST* list = nullptr;
        {
            Unchanged keep(crv);
            const Pt p = crv_eval(crv, c.t);
            ASSERT_EQ(kv_split_crv_pt(crv, p.data(), c.by_point ? nullptr : &c.t, &list), 0);
        }
        ASSERT_EQ(list->length, 2);
        // Both portions are borrowed from the list. Only the list is deleted at the end, so
        // neither may be used after that.
        auto* first = static_cast<KV_CURVE*>(list->link0->ob);
        auto* second = static_cast<KV_CURVE*>(list->link0->next->ob);
        auto d0 = dom_of(first), d1 = dom_of(second);
        EXPECT_NEAR(d0[0], 0, 1e-12);
        EXPECT_NEAR(d0[1], c.t, 1e-9);
        EXPECT_NEAR(d1[0], c.t, 1e-9);
        EXPECT_NEAR(d1[1], 4, 1e-12);
        // The identity map works because both portions keep the source's parameters: the second
        // starts at the cut, not at 0.
        EXPECT_LT(deviation(first, crv, [](double s) { return s; }), 1e-12);
        EXPECT_LT(deviation(second, crv, [](double s) { return s; }), 1e-12);
        del(list);
        del(crv);
    }
}

TEST(CrvSplit, CodesAndCheckMode)
{
    kvtest::KernelGuard guard;
    KV_CURVE* crv = three_members();
    Unchanged keep(crv, true);
    KV_LIST* list = nullptr;
    const double far[3] = {100, 100, 100};
    const double t = 2;
    // The parameter wins over the point.
    ASSERT_EQ(kv_split_crv_pt(crv, far, &t, &list), 0);
    EXPECT_NEAR(dom_of(list->link0->ob)[1], 2, 1e-12);
    del(list);
    // The exact ends 0 and 4 are refused like values outside the domain, since a cut there leaves
    // nothing on one side.
    for (double bad : {0.0, 4.0, -1.0, 5.0}) EXPECT_EQ(kv_split_crv_pt(crv, nullptr, &bad, &list), -5);
    EXPECT_EQ(kv_split_crv_pt(crv, nullptr, nullptr, &list), -4);
    EXPECT_EQ(kv_split_crv_pt(crv, nullptr, &t, nullptr), -1);
    EXPECT_EQ(kv_split_crv_pt(nullptr, nullptr, &t, &list), -2);
    KV_SPLINE* bs = make_spline(3, 1, {0, 2}, {0, 0, 0, 2, 0, 0});
    // The entry takes a curve pointer, so the cast is needed to pass another class. Unlike
    // kv_crv_trim it does not convert a spline but answers -3.
    EXPECT_EQ(kv_split_crv_pt(reinterpret_cast<KV_CURVE*>(bs), nullptr, &t, &list), -3);
    del(bs);
    // A cut within the parametric tolerance of the start: one portion, or
    // -99 in check mode (the first portion missing).
    const double near0 = 1e-11;
    kv_check_mode_off();
    ASSERT_EQ(kv_split_crv_pt(crv, nullptr, &near0, &list), 0);
    EXPECT_EQ(list->length, 1);
    del(list);
    kv_check_mode_on();
    // The same cut that gave one portion with check mode off is now an error, and the list pointer
    // must come back null.
    EXPECT_EQ(kv_split_crv_pt(crv, nullptr, &near0, &list), -99);
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(kv_split_crv_pt(crv, nullptr, &t, &list), 0);
    EXPECT_EQ(list->length, 2);
    del(list);
}

// The line is parametrised by length, whatever the speed of the curve. At the far end the
// derivative is (1, 2, 0), of length sqrt(5), yet an extension by 2 covers exactly [10, 12]; at
// the start it covers [-2, 0].
TEST(CrvExtend, LineContinuesTheTangent)
{
    // A cubic on [0, 10]: (s, s^2 / 10, 0) in Bezier form.
    KV_CURVE* crv = curve_of(make_spline(3, 3, {0, 0, 0, 10, 10, 10},
                                         {0, 0, 0, 10.0 / 3, 0, 0, 20.0 / 3, 10.0 / 3, 0, 10, 10, 0}));
    const double n = std::hypot(1.0, 2.0);
    const Pt T = {1 / n, 2 / n, 0};
    for (int end : {1, 0}) {
        SCOPED_TRACE(end);
        KV_SPLINE* line = nullptr;
        Unchanged keep(crv);
        ASSERT_EQ(kv_crv_ext_line(crv, 2, end, &line), 0);
        const double a = t0_of(line), b = t1_of(line);
        EXPECT_NEAR(a, end ? 10 : -2, 1e-12);
        EXPECT_NEAR(b, end ? 12 : 0, 1e-12);
        const Pt P = end ? Pt{10, 10, 0} : Pt{0, 0, 0};
        const Pt Tend = end ? T : Pt{1, 0, 0};
        for (int i = 0; i <= 20; ++i) {
            const double s = a + (b - a) * i / 20;
            // At the start end u runs from -2 to 0, so the line arrives at P and does not leave
            // it.
            const double u = end ? s - 10 : s;  // signed distance from P
            EXPECT_LT(dist(eval(line, s), {P[0] + u * Tend[0], P[1] + u * Tend[1], 0}), 1e-12);
        }
        del(line);
    }
    KV_SPLINE* line = nullptr;
    EXPECT_EQ(kv_crv_ext_line(crv, 0, 1, &line), -3);
    EXPECT_EQ(kv_crv_ext_line(nullptr, 1, 1, &line), -2);
    EXPECT_EQ(kv_crv_ext_line(crv, 1, 1, nullptr), -1);
    del(crv);
}

// The arc takes its radius from the curvature at the chosen end and its parameter from arc length.
// On radius 1 a length of pi/2 is a quarter turn, so the range is [1, 1 + pi/2] and the arc ends
// at (-1, 0, 0).
TEST(CrvExtend, ArcKeepsTheEndCircle)
{
    KV_CURVE* q = quarter_circle();
    KV_SPLINE* arc = nullptr;
    ASSERT_EQ(kv_crv_extend_arc(q, kPi / 2, 1, &arc), 0);
    EXPECT_NEAR(t0_of(arc), 1, 1e-12);
    EXPECT_NEAR(t1_of(arc), 1 + kPi / 2, 1e-12);
    EXPECT_LT(dist(eval(arc, t0_of(arc)), {0, 1, 0}), 1e-12);
    EXPECT_LT(dist(eval(arc, t1_of(arc)), {-1, 0, 0}), 1e-12);
    for (int i = 0; i <= 40; ++i) {
        const Pt p = eval(arc, 1 + kPi / 2 * i / 40);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-12);
        EXPECT_NEAR(p[2], 0, 1e-12);
    }
    // Tangent and curvature continuous at the join.
    double Tq[3], Kq[3], Ta[3], Ka[3];
    // Parameter 1 ends q and starts the arc, so the side argument is -1 for q and 1 for the arc.
    // Each is then evaluated from within its own range.
    ASSERT_GE(kv_eval1_tan_curv(1, q, -1, nullptr, Tq, Kq), 0);
    ASSERT_GE(kv_eval1_tan_curv(1, arc, 1, nullptr, Ta, Ka), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Tq[k], Ta[k], 1e-9);
        EXPECT_NEAR(Kq[k], Ka[k], 1e-9);
    }
    del(arc);
    // The start goes back round the same circle.
    ASSERT_EQ(kv_crv_extend_arc(q, kPi / 2, 0, &arc), 0);
    EXPECT_NEAR(t0_of(arc), -kPi / 2, 1e-12);
    EXPECT_LT(dist(eval(arc, t0_of(arc)), {0, -1, 0}), 1e-12);
    EXPECT_LT(dist(eval(arc, 0), {1, 0, 0}), 1e-12);
    del(arc);
    // A length of 7 exceeds the full turn of 2 pi = 6.283 on this radius. Zero and a tiny positive
    // length have codes of their own.
    EXPECT_EQ(kv_crv_extend_arc(q, 7, 1, &arc), -8);
    EXPECT_EQ(kv_crv_extend_arc(q, 0, 1, &arc), -2);
    EXPECT_EQ(kv_crv_extend_arc(q, 1e-11, 1, &arc), -3);
    del(q);
    // No curvature: a line ending at the start point.
    KV_CURVE* l = line_x(10);
    ASSERT_EQ(kv_crv_extend_arc(l, 2, 0, &arc), 0);
    EXPECT_NEAR(t0_of(arc), -2, 1e-12);
    EXPECT_NEAR(t1_of(arc), 0, 1e-12);
    EXPECT_LT(dist(eval(arc, -2), {-2, 0, 0}), 1e-12);
    EXPECT_LT(dist(eval(arc, -1), {-1, 0, 0}), 1e-12);
    del(arc);
    del(l);
}

// The requested length is divided by the speed at the end to get a parameter step, and the last
// polynomial piece is evaluated on over that step. The length is therefore met exactly only where
// the speed stays constant, as on the lines.
TEST(CrvExtend, SmoothCarriesTheEndPolynomialOn)
{
    struct Case {
        double len, param_end;  // line of length len on [0, 10], extended by 5 or 4
        double by;
        int end;
        double a, b;
    } const cases[] = {
        {10, 10, 5, 1, 10, 15},
        {10, 10, 5, 0, -5, 0},
        {20, 10, 4, 1, 10, 12},  // speed 2: a step of 2
    };
    for (const Case& c : cases) {
        KV_CURVE* l = line_x(c.len, 0, c.param_end);
        KV_SPLINE* ext = nullptr;
        ASSERT_EQ(kv_crv_extend_smooth(l, c.by, c.end, &ext), 0);
        EXPECT_NEAR(t0_of(ext), c.a, 1e-12);
        EXPECT_NEAR(t1_of(ext), c.b, 1e-12);
        const double speed = c.len / c.param_end;
        for (double s : {c.a, (c.a + c.b) / 2, c.b})
            EXPECT_LT(dist(eval(ext, s), {speed * s, 0, 0}), 1e-12);
        // The result is a complete ring of one spline, linked to itself.
        EXPECT_EQ(ext->next, ext);
        del(ext);
        del(l);
    }
    // The cubic (t, t^2, t^3) goes on as itself: speed sqrt(14) at t = 1.
    KV_CURVE* cub = cubic_t();
    KV_SPLINE* ext = nullptr;
    // At t = 1 the derivative is (1, 2, 3), of length sqrt(14), so this length makes a step of
    // exactly 1 and the range ends at 2.
    ASSERT_EQ(kv_crv_extend_smooth(cub, std::sqrt(14.0), 1, &ext), 0);
    EXPECT_NEAR(t1_of(ext), 2, 1e-12);
    for (int i = 0; i <= 20; ++i) {
        const double t = 1 + i / 20.0;
        EXPECT_LT(dist(eval(ext, t), {t, t * t, t * t * t}), 1e-11);
    }
    del(ext);
    ASSERT_EQ(kv_crv_extend_smooth(cub, 0.5, 0, &ext), 0);  // speed 1 at 0
    for (double t : {-0.5, -0.25, 0.0}) EXPECT_LT(dist(eval(ext, t), {t, t * t, t * t * t}), 1e-12);
    del(ext);
    EXPECT_EQ(kv_crv_extend_smooth(cub, 1e-11, 1, &ext), -3);
    del(cub);
}

// Type 0 continues as a line, 1 as an arc and 2 smoothly. All three start at parameter 1 in (0, 1,
// 0); the far end tells them apart.
TEST(CrvExtend, DispatchAndCodes)
{
    KV_CURVE* q = quarter_circle();
    Unchanged keep(q, true);
    struct Case {
        int type;
        bool on_circle;
    } const cases[] = {{0, false}, {1, true}, {2, true}};  // a conic carried on stays on it
    for (const Case& c : cases) {
        KV_SPLINE* ext = nullptr;
        ASSERT_EQ(kv_crv_extend(q, c.type, 0.5, 1, &ext), 0);
        EXPECT_NEAR(t0_of(ext), 1, 1e-12);
        EXPECT_LT(dist(eval(ext, 1), {0, 1, 0}), 1e-12);
        const Pt far = eval(ext, t1_of(ext));
        if (c.type == 0) {
            EXPECT_LT(dist(far, {-0.5, 1, 0}), 1e-12);
        }
        // This checks both directions: the arc and the smooth extension must stay on the circle,
        // while the line ends at (-0.5, 1), about 1.118 from the centre, and must not.
        EXPECT_EQ(std::fabs(std::hypot(far[0], far[1]) - 1) < 1e-12, c.on_circle);
        del(ext);
    }
    KV_SPLINE* ext = nullptr;
    // Negative zero counts as zero length and gives -2, whereas a truly negative length gives -3.
    EXPECT_EQ(kv_crv_extend(q, 0, -0.0, 1, &ext), -2);
    EXPECT_EQ(kv_crv_extend(q, 0, -1, 1, &ext), -3);
    EXPECT_EQ(kv_crv_extend(q, 3, 1, 1, &ext), -4);
    // The length that kv_crv_extend_arc refuses with -8 is reported as -7 through this entry.
    EXPECT_EQ(kv_crv_extend(q, 1, 7, 1, &ext), -7);
    EXPECT_EQ(kv_crv_extend(nullptr, 0, 1, 1, &ext), -2);
    EXPECT_EQ(kv_crv_extend(q, 0, 1, 1, nullptr), -1);
    KV_CURVE* circle = unit_circle();
    // A closed curve has no end to extend, so all the entries refuse it, each with its own code.
    EXPECT_EQ(kv_crv_extend(circle, 0, 1, 1, &ext), -5);
    KV_CURVE* to = nullptr;
    EXPECT_EQ(kv_crv_extend_to(circle, q, 0, 1, nullptr, &to), -3);
    EXPECT_EQ(Kv_extend_crv_face_bnd(circle, q, 1, &to), -3);
    EXPECT_EQ(ext, nullptr);
    del(circle);
}

// The result holds only the added piece, from the curve's end to the boundary. Since the curve
// runs along x, the expected far point is where each boundary crosses the x axis. The arc type
// meets the ring at (-5, 0, 0) because a line has no curvature and is continued straight.
TEST(CrvExtendTo, EndsOnTheBoundary)
{
    KV_CURVE* crv = line_pts({0, 0, 0}, {1, 0, 0});
    Unchanged keep(crv, true);
    KV_CURVE* wall = line_pts({3, -1, 0}, {3, 1, 0});
    KV_CURVE* back = line_pts({-2, -1, 0}, {-2, 1, 0});
    KV_CURVE* ring = nullptr;
    {
        const double w = std::sqrt(0.5), r = 5;
        ring = curve_of(make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4},
                                    {r, 0, 0, 1, r, r, 0, w, 0, r, 0, 1, -r, r, 0, w, -r, 0, 0, 1,
                                     -r, -r, 0, w, 0, -r, 0, 1, r, -r, 0, w, r, 0, 0, 1},
                                    1),
                        1);
    }
    struct Case {
        KV_CURVE* bnd;
        int type, end;
        Pt far;  // the extension's end away from the curve
    } const cases[] = {
        {wall, 0, 1, {3, 0, 0}},
        {wall, 2, 1, {3, 0, 0}},
        {ring, 0, 1, {5, 0, 0}},
        {back, 0, 0, {-2, 0, 0}},
        {ring, 1, 0, {-5, 0, 0}},
    };
    for (const Case& c : cases) {
        KV_CURVE* ext = nullptr;
        ASSERT_EQ(kv_crv_extend_to(crv, c.bnd, c.type, c.end, nullptr, &ext), 0);
        const auto d = dom_of(ext);
        // An extension of the end begins at the join, while one of the start finishes there, so
        // the join is at opposite ends of its domain.
        const Pt near = crv_eval(ext, c.end ? d[0] : d[1]);
        const Pt far = crv_eval(ext, c.end ? d[1] : d[0]);
        EXPECT_LT(dist(near, c.end ? Pt{1, 0, 0} : Pt{0, 0, 0}), 1e-9);
        EXPECT_LT(dist(far, c.far), 1e-6);
        del(ext);
    }
    KV_CURVE* ext = nullptr;
    EXPECT_EQ(kv_crv_extend_to(crv, back, 0, 1, nullptr, &ext), -6);  // behind the end
    // This boundary is parallel to the curve at y = 1, so the straight extension never reaches it.
    KV_CURVE* aside = line_pts({0, 1, 0}, {1, 1, 0});
    EXPECT_EQ(kv_crv_extend_to(crv, aside, 0, 1, nullptr, &ext), -6);
    EXPECT_EQ(kv_crv_extend_to(crv, nullptr, 0, 1, nullptr, &ext), -2);
    EXPECT_EQ(kv_crv_extend_to(crv, wall, 0, 1, nullptr, nullptr), -1);
    EXPECT_EQ(ext, nullptr);
    del(aside);
    del(ring);
    del(back);
    del(wall);
}

// This entry returns a whole curve and not just the added piece, so with nothing to add the result
// must equal the input. The plane spans x from -1 to 6 and y from -1 to 2, which covers the ends'
// feet (0, 0) and (5, 0).
TEST(CrvExtendTo, FaceBoundaryEntryKeepsTheCurveWhereNoEndExtends)
{
    // A face three units below the curve's plane: both ends project inside
    // it, but no strip piece starts at either end.
    KV_CURVE* crv = three_members();
    const double P0[3] = {-1, -1, -3}, P1[3] = {6, -1, -3}, P2[3] = {-1, 2, -3};
    KV_OB* face = kv_face_from_srf(kv_srf_plane_3pt(P0, P1, P2));
    ASSERT_NE(face, nullptr);
    KV_OB* empty = kvtest::make_sample(KV_FACE_ID);
    KV_CURVE* out = nullptr;
    ASSERT_EQ(Kv_extend_crv_face_bnd(crv, face, 1, &out), 0);
    EXPECT_LT(deviation(out, crv, [](double s) { return s; }), 1e-12);
    del(out);
    ASSERT_EQ(Kv_extend_crv_face_bnd(crv, face, 0, &out), 0);
    del(out);
    // The third argument accepts 0 and 1; other values give -6.
    EXPECT_EQ(Kv_extend_crv_face_bnd(crv, face, 2, &out), -6);
    EXPECT_EQ(Kv_extend_crv_face_bnd(crv, face, 7, &out), -6);
    EXPECT_EQ(Kv_extend_crv_face_bnd(crv, crv, 1, &out), -5);
    EXPECT_EQ(Kv_extend_crv_face_bnd(crv, empty, 1, &out), -5);  // no surface
    EXPECT_EQ(Kv_extend_crv_face_bnd(nullptr, face, 1, &out), -2);
    EXPECT_EQ(out, nullptr);
    del(empty);
    del(face);
    del(crv);
}

// The third argument is a signed distance along the unit direction, so the length 2 of up has no
// effect. The height of the domain is positive even for -3, where the surface runs down to z = -3,
// and a distance of 0.05 still gets a height of 0.1.
TEST(CrvExtrude, DomainAndKind)
{
    const double up[3] = {0, 0, 2};
    KV_CURVE* q = quarter_circle();
    struct Case {
        double x, h;
    } const cases[] = {{0.05, 0.1}, {-3, 3}, {2, 2}};
    for (const Case& c : cases) {
        KV_OB* srf = nullptr;
        ASSERT_EQ(kv_crv_extrude_dir(q, up, c.x, &srf), 0);
        ASSERT_EQ(kv_type(srf), KV_SURFACE_ID);
        const auto d = dom_of(srf);
        EXPECT_NEAR(d[1], 0, 1e-12);
        EXPECT_NEAR(d[3], c.h, 1e-12);
        // The far edge lies x along the unit direction.
        double P[3];
        // Lower u is the start of the quarter circle, (1, 0, 0), and upper v is the far edge, so
        // the expected point is (1, 0, x).
        ASSERT_GE(kv_eval2_0(d[0], d[3], srf, P), 0);
        EXPECT_LT(dist({P[0], P[1], P[2]}, {1, 0, c.x}), 1e-9);
        del(srf);
    }
    // A kink gives a shell.
    KV_CURVE* bent = curve_of(make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 0}));
    // The polyline turns by 90 degrees at (1, 0, 0), which a single smooth surface cannot follow.
    KV_OB* out = nullptr;
    ASSERT_EQ(kv_crv_extrude_dir(bent, up, 1, &out), 0);
    EXPECT_EQ(kv_type(out), KV_SHELL_ID);
    del(out);
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(kv_crv_extrude_dir(q, zero, 1, &out), -3);
    EXPECT_EQ(kv_crv_extrude_dir(q, up, 1e-7, &out), -3);
    EXPECT_EQ(kv_crv_extrude_dir(q, nullptr, 1, &out), -2);
    del(bent);
    del(q);
}

// Points come back as one flat array of x, y, z triples that the caller releases. The diagonal a
// meets b at (1, 1) and c at (1.5, 1.5).
TEST(XObOb, CurvePairsAndLists)
{
    kvtest::KernelGuard guard;
    KV_CURVE* a = line_pts({0, 0, 0}, {2, 2, 0});
    KV_CURVE* b = line_pts({0, 2, 0}, {2, 0, 0});
    KV_CURVE* c = line_pts({1.5, -1, 0}, {1.5, 3, 0});
    int n = -1;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    ASSERT_EQ(kv_x_ob_ob(a, b, &n, &pts, &res), 0);
    ASSERT_EQ(n, 1);
    EXPECT_LT(dist({pts[0], pts[1], pts[2]}, {1, 1, 0}), 1e-9);
    EXPECT_EQ(res, nullptr);
    kv_release(pts);
    // A list of curves, either side.
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    // Here the list does not take over its members: b and c are still used and deleted after the
    // list has gone.
    kv_list_add(list, b, 0);
    kv_list_add(list, c, 0);
    for (int swap = 0; swap < 2; ++swap) {
        ASSERT_EQ(swap ? kv_x_ob_ob(list, a, &n, &pts, &res) : kv_x_ob_ob(a, list, &n, &pts, &res), 0);
        // Members of the list are not intersected with each other: b and c cross at (1.5, 0.5),
        // yet only the two points on a are counted.
        ASSERT_EQ(n, 2);
        EXPECT_LT(dist({pts[0], pts[1], pts[2]}, {1, 1, 0}), 1e-9);
        EXPECT_LT(dist({pts[3], pts[4], pts[5]}, {1.5, 1.5, 0}), 1e-9);
        kv_release(pts);
    }
    del(list);
    // Other classes: nothing, also in check mode (surfaces and the rest:
    // x_ob_ob_test).
    kv_check_mode_on();
    KV_OB* point = kvtest::make_point({1, 1, 0});
    // The point lies on a, so the empty result comes from its class and not from a miss.
    EXPECT_EQ(kv_x_ob_ob(point, a, &n, &pts, &res), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pts, nullptr);
    EXPECT_EQ(kv_x_ob_ob(a, b, &n, &pts, nullptr), -1);
    EXPECT_EQ(kv_x_ob_ob(a, nullptr, &n, &pts, &res), -2);
    del(point);
    del(c);
    del(b);
    del(a);
}

}  // namespace crv_trim_test

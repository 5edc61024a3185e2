// Blend surfaces fitted between rails, checked against closed forms: the
// cubic cross-section between perpendicular planes, the circle a circular
// rail lies on, and rail points and derivatives the test evaluates itself
// from the control points (de Boor on copies, central differences).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_rail_fit.h"
#include "kv/construct/surface/kv_span_set.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace rail_fit_test {

namespace {

using kvtest::Pt;

struct Owned {
    std::vector<KV_OB*> obs;
    template <class T> T* keep(T* ob)
    {
        obs.push_back((KV_OB*)ob);
        return ob;
    }
    ~Owned()
    {
        for (KV_OB*& ob : obs) kv_delete(&ob);
    }
};

// S(u, v) = (u, v, z) on [0, 3]^2.
KV_SURFACE* plane_xy(double z = 0)
{
    const double P0[3] = {0, 0, z}, P1[3] = {3, 0, z}, P2[3] = {0, 3, z};
    return kv_srf_plane_3pt(P0, P1, P2);
}

// S(u, v) = (0, v, u) on [0, 3]^2: perpendicular to plane_xy along the y axis.
KV_SURFACE* plane_zy()
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 3}, P2[3] = {0, 3, 0};
    return kv_srf_plane_3pt(P0, P1, P2);
}

KV_CURVE* line(double t0, double t1, std::vector<double> a, std::vector<double> b)
{
    return kv_crv_line_t(t0, t1, a.data(), b.data(), int(a.size()));
}

Pt srf_pt(KV_SURFACE* srf, double u, double v)
{
    Pt P(3);
    kv_eval_srf_pt(u, v, srf, P.data());
    return P;
}

// Distinct v knots from the first control row on.
std::vector<double> v_breaks(KV_SURFACE* srf)
{
    std::vector<double> out;
    for (KV_SNODE* x = srf->node0; x; x = x->vnext)
        if (out.empty() || *x->v != out.back()) out.push_back(*x->v);
    return out;
}

int rows_of(KV_SURFACE* srf)
{
    return srf->nv + srf->mv;
}

Pt bezier(const std::vector<Pt>& c, double u)
{
    std::vector<Pt> b = c;
    for (size_t r = 1; r < b.size(); ++r)
        for (size_t i = 0; i + r < b.size(); ++i)
            for (int k = 0; k < 3; ++k) b[i][k] = (1 - u) * b[i][k] + u * b[i + 1][k];
    return b[0];
}

// The rail's 3-D point and derivative by the test's own evaluation of a
// spline lying in z = z0 (its coordinates are the plane's x, y).
struct Rail {
    KV_SPLINE* bs;
    double z0;
    Pt at(double t) const
    {
        Pt p = kvtest::eval(bs, t);
        return {p[0], p[1], z0};
    }
    Pt d(double t) const
    {
        const double e = 1e-5;
        const Pt a = at(t + e), b = at(t - e);
        return {(a[0] - b[0]) / (2 * e), (a[1] - b[1]) / (2 * e), 0};
    }
    // Miss of the cubic with these ends and end derivatives at the middle.
    double cubic_miss(double t0, double t1) const
    {
        const Pt p0 = at(t0), p1 = at(t1), d0 = d(t0), d1 = d(t1), m = at(0.5 * (t0 + t1));
        Pt c(3);
        for (int k = 0; k < 3; ++k)
            c[k] = 0.5 * (p0[k] + p1[k]) + (t1 - t0) / 8 * (d0[k] - d1[k]);
        return kvtest::dist(c, m);
    }
};

// Straight parallel rails on perpendicular planes: P = (1, 2t, 0) on z = 0
// (cross direction +x) and Q = (0, 2t, 1) on x = 0 (cross direction +z),
// or the free line K = P.  Every half fits at once, also at tolerance 0
// (the tolerance is inclusive and the cubic meets a straight rail exactly):
// two segments, seven rows, and every cross-section the closed-form cubic
// (quadratic beside the free line) with the flags' signs.
struct StraightCase {
    const char* name;
    bool free_curve;
    int flag_a, flag_b;
    double tol = 1e-6;
};

class Straight : public ::testing::TestWithParam<StraightCase> {};

TEST_P(Straight, EveryCrossSectionIsTheClosedForm)
{
    const StraightCase& c = GetParam();
    Owned own;
    KV_SURFACE* A = own.keep(plane_xy());
    KV_SURFACE* B = own.keep(plane_zy());
    KV_CURVE* ca = own.keep(c.free_curve ? line(0, 1, {1, 0, 0}, {1, 2, 0}) : line(0, 1, {1, 0}, {1, 2}));
    KV_CURVE* cb = own.keep(line(0, 1, {1, 0}, {1, 2}));
    KV_SURFACE* S = c.free_curve ? kv_rail_fit_free(ca, B, cb, c.flag_b, c.tol, 0.5)
                                 : kv_rail_fit(A, B, ca, cb, c.flag_a, c.flag_b, c.tol, 0.1);
    ASSERT_NE(S, nullptr);
    own.keep(S);
    EXPECT_EQ(S->mu, c.free_curve ? 2 : 3);
    EXPECT_EQ(S->nu, 1);
    EXPECT_EQ(S->mv, 3);
    EXPECT_EQ(rows_of(S), 7);
    const std::vector<double> vb = v_breaks(S);
    ASSERT_EQ(vb.size(), 3u);
    EXPECT_DOUBLE_EQ(vb[0], 0);
    EXPECT_DOUBLE_EQ(vb[1], 0.5);
    EXPECT_DOUBLE_EQ(vb[2], 1);
    const double l = std::sqrt(2.0);
    const double sa = c.flag_a ? -1 : 1, sb = c.flag_b ? -1 : 1;
    double worst = 0;
    for (int j = 0; j <= 20; ++j) {
        const double v = j / 20.0, y = 2 * v;
        const Pt P = {1, y, 0}, Q = {0, y, 1};
        const std::vector<Pt> ctl = c.free_curve
            ? std::vector<Pt>{P, {0, y, 1 + sb * l / 2}, Q}
            : std::vector<Pt>{P, {1 + sa * l / 3, y, 0}, {0, y, 1 - sb * l / 3}, Q};
        for (int i = 0; i <= 20; ++i) {
            const double u = i / 20.0;
            worst = std::max(worst, kvtest::dist(srf_pt(S, u, v), bezier(ctl, u)));
        }
    }
    EXPECT_LT(worst, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    RailFit, Straight,
    ::testing::Values(StraightCase{"surface_rails", false, 0, 0},
                      StraightCase{"flag_a_turns_a", false, 1, 0},
                      StraightCase{"flag_b_turns_b", false, 0, 1},
                      StraightCase{"both_flags", false, 1, 1},
                      StraightCase{"zero_tolerance", false, 0, 0, 0.0},
                      StraightCase{"free_curve", true, 0, 0},
                      StraightCase{"free_curve_flag_b", true, 0, 1}),
    [](const ::testing::TestParamInfo<StraightCase>& i) { return std::string(i.param.name); });

// Rails apart at a varying distance: the rows at every break are the
// closed-form cross-section of the rail points there.
TEST(RailFit, RowsAtBreaksFollowTheRailDistance)
{
    Owned own;
    KV_SURFACE* A = own.keep(plane_xy());
    KV_SURFACE* B = own.keep(plane_zy());
    KV_CURVE* ca = own.keep(line(1, 2, {1, 0}, {2, 2}));
    KV_CURVE* cb = own.keep(line(3, 4, {0.5, 0}, {2, 2}));
    KV_SURFACE* S = own.keep(kv_rail_fit(A, B, ca, cb, 1, 0, 1e-6, 0));
    ASSERT_NE(S, nullptr);
    // v runs over the average of the rails' parameters, [2, 3]; with
    // t = v - 2: P = (1 + t, 2t, 0) with D = (2, -1, 0), turned by flag A;
    // Q = (0, 2t, 0.5 + 1.5t) with E = 2 Su - 1.5 Sv = (0, -1.5, 2).
    EXPECT_DOUBLE_EQ(v_breaks(S).front(), 2);
    EXPECT_DOUBLE_EQ(v_breaks(S).back(), 3);
    const Pt Dn = {2 / std::sqrt(5.0), -1 / std::sqrt(5.0), 0};
    const Pt En = {0, -1.5 / 2.5, 2 / 2.5};
    for (double v : v_breaks(S)) {
        const double t = v - 2;
        const Pt P = {1 + t, 2 * t, 0}, Q = {0, 2 * t, 0.5 + 1.5 * t};
        const double l = kvtest::dist(P, Q);
        Pt c1(3), c2(3);
        for (int k = 0; k < 3; ++k) {
            c1[k] = P[k] - l / 3 * Dn[k];
            c2[k] = Q[k] - l / 3 * En[k];
        }
        for (double u : {0.0, 0.3, 0.5, 0.8, 1.0})
            EXPECT_LT(kvtest::dist(srf_pt(S, u, v), bezier({P, c1, c2, Q}, u)), 1e-12) << v;
    }
}

// y = c f(2t) on [0, 0.5] and its mirror on [0.5, 1], f(s) = -s - 1.5 s^2 +
// s^4 (C2 at 0.5): on both halves the middle lies exactly where a sixteenth
// of the span predicts it, while the cubic written through the ends misses
// it by c / 16.  A test against that prediction stops at two segments with
// the surface 0.01 off its rail.
KV_SPLINE* wiggle(double c)
{
    const std::vector<double> f = {0, -0.25, -0.75, -1.5, -1.5, -1.5, -0.75, -0.25, 0};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        pts.push_back(i / 8.0);
        pts.push_back(c * f[i]);
    }
    return kvtest::make_spline(2, 4, {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}, pts);
}

struct WiggleCase {
    const char* name;
    double tb1;  // rail B runs over [0, tb1]
};

class Wiggle : public ::testing::TestWithParam<WiggleCase> {};

TEST_P(Wiggle, SurfaceMeetsTheRailAtEverySegmentMiddle)
{
    const double c = 0.16, tol = 1e-3;
    Owned own;
    KV_SURFACE* A = own.keep(plane_xy());
    KV_SURFACE* B = own.keep(plane_zy());
    KV_SPLINE* w = own.keep(wiggle(c));
    const Rail rail{w, 0};
    // The fixture is what it claims: the middle of either half's cubic
    // misses by c / 16.
    EXPECT_NEAR(rail.cubic_miss(0, 0.5), c / 16, 1e-8);
    EXPECT_NEAR(rail.cubic_miss(0.5, 1), c / 16, 1e-8);
    KV_CURVE* ca = own.keep(kvtest::curve_of((KV_SPLINE*)kv_copy((KV_OB*)w)));
    const double tb1 = GetParam().tb1;
    KV_CURVE* cb = own.keep(line(0, tb1, {1, 0}, {1, 1}));
    KV_SURFACE* S = own.keep(kv_rail_fit(A, B, ca, cb, 0, 0, tol, 0));
    ASSERT_NE(S, nullptr);
    EXPECT_GT(rows_of(S), 7);
    // v = (tA + tB) / 2 with tB = tb1 tA.
    const double vscale = (1 + tb1) / 2;
    const std::vector<double> vb = v_breaks(S);
    double worst = 0;
    for (size_t i = 0; i + 1 < vb.size(); ++i) {
        const double vm = 0.5 * (vb[i] + vb[i + 1]);
        worst = std::max(worst, kvtest::dist(srf_pt(S, 0, vm), rail.at(vm / vscale)));
    }
    EXPECT_LE(worst, tol);
}

INSTANTIATE_TEST_SUITE_P(RailFit, Wiggle,
                         ::testing::Values(WiggleCase{"equal_domains", 1},
                                           WiggleCase{"rail_b_three_times_longer", 3}),
                         [](const ::testing::TestParamInfo<WiggleCase>& i) {
                             return std::string(i.param.name);
                         });

// Quarter circles of radius 1 about (1.5, 1.5) on z = 0 and z = 1.
struct Circles {
    Owned own;
    KV_SURFACE* A;
    KV_SURFACE* B;
    KV_CURVE* ca;
    KV_CURVE* cb;
    Circles()
    {
        A = own.keep(plane_xy(0));
        B = own.keep(plane_xy(1));
        const double r = std::sqrt(0.5);
        const double P1[3] = {2.5, 1.5, 0}, P2[3] = {1.5 + r, 1.5 + r, 0}, P3[3] = {1.5, 2.5, 0};
        int st = 0;
        ca = own.keep(kv_crv_arc_3pt(P1, P2, P3, 2, &st));
        cb = own.keep(kv_crv_arc_3pt(P1, P2, P3, 2, &st));
    }
};

double circle_miss(const Pt& p)
{
    return std::fabs(std::hypot(p[0] - 1.5, p[1] - 1.5) - 1);
}

// Each segment stops where the cubic written meets both circles within the
// tolerance, and its parent span (twice as long) is one whose cubic misses.
TEST(RailFit, CircleRailsPassWhereTheCubicMeetsThem)
{
    const double tol = 1e-4;
    Circles f;
    ASSERT_TRUE(f.ca && f.cb);
    KV_SURFACE* S = f.own.keep(kv_rail_fit(f.A, f.B, f.ca, f.cb, 0, 1, tol, 0));
    ASSERT_NE(S, nullptr);
    const Rail rail{f.ca->bs0, 0};
    const std::vector<double> vb = v_breaks(S);
    const double t0 = vb.front(), len = vb.back() - t0;
    ASSERT_GT(vb.size(), 3u);
    for (size_t i = 0; i + 1 < vb.size(); ++i) {
        const double a = vb[i], b = vb[i + 1], m = 0.5 * (a + b);
        for (double u : {0.0, 1.0}) {
            const Pt p = srf_pt(S, u, m);
            EXPECT_LE(circle_miss(p), tol) << "u " << u << " segment " << a;
            EXPECT_NEAR(p[2], u, 1e-12);
            EXPECT_LE(kvtest::dist({p[0], p[1], 0}, rail.at(m)), tol) << "segment " << a;
        }
        const double seg = b - a;
        if (2 * seg > len * (1 - 1e-9)) continue;  // the whole range is always split
        const long k = std::lround((a - t0) / seg);
        const double p0 = k % 2 == 0 ? a : a - seg;
        EXPECT_GT(rail.cubic_miss(p0, p0 + 2 * seg), tol) << "segment " << a << " split needlessly";
    }
    // Tight enough to split, loose enough not to reach the depth cap.
    EXPECT_GT(vb.size(), 5u);
    EXPECT_LT(vb.size(), 513u);
}

// The angle and cosine arguments change nothing.
TEST(RailFit, AngleArgumentsChangeNothing)
{
    Circles f;
    KV_CURVE* K = f.own.keep(line(0, 2, {2.5, 1.5, 0}, {1.5, 2.5, 0}));
    KV_SURFACE* a = f.own.keep(kv_rail_fit(f.A, f.B, f.ca, f.cb, 1, 0, 1e-6, 0));
    KV_SURFACE* b = f.own.keep(kv_rail_fit(f.A, f.B, f.ca, f.cb, 1, 0, 1e-6, 1.2));
    KV_SURFACE* c = f.own.keep(kv_rail_fit_free(K, f.B, f.cb, 0, 1e-6, 0.99));
    KV_SURFACE* d = f.own.keep(kv_rail_fit_free(K, f.B, f.cb, 0, 1e-6, -1));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(kv_compare((KV_OB*)a, (KV_OB*)b), 0);
    EXPECT_EQ(kv_compare((KV_OB*)c, (KV_OB*)d), 0);
}

// Rails whose cubic middles never come within the tolerance stop at the
// depth cap: 512 segments, 1537 rows, in increasing order.
TEST(RailFit, RailsNeverFittingStopAt512Segments)
{
    Circles f;
    KV_SURFACE* S = f.own.keep(kv_rail_fit(f.A, f.B, f.ca, f.cb, 0, 0, 1e-14, 0));
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(rows_of(S), 1537);
    const std::vector<double> vb = v_breaks(S);
    ASSERT_EQ(vb.size(), 513u);
    for (size_t i = 0; i + 1 < vb.size(); ++i)
        EXPECT_NEAR(vb[i + 1] - vb[i], (vb.back() - vb.front()) / 512, 1e-12);
    for (double v : {vb[0], vb[100], vb[511], 0.5 * (vb[7] + vb[8])})
        EXPECT_LT(circle_miss(srf_pt(S, 0, v)), 1e-9) << v;
}

TEST(RailFit, RefusesMissingAndMisshapenInput)
{
    Owned own;
    KV_SURFACE* A = own.keep(plane_xy());
    KV_SURFACE* B = own.keep(plane_zy());
    KV_CURVE* c2 = own.keep(line(0, 1, {1, 0}, {1, 2}));
    KV_CURVE* c3 = own.keep(line(0, 1, {1, 0, 0}, {1, 2, 0}));
    EXPECT_EQ(kv_rail_fit(nullptr, B, c2, c2, 0, 0, 1e-6, 0), nullptr);
    EXPECT_EQ(kv_rail_fit(A, nullptr, c2, c2, 0, 0, 1e-6, 0), nullptr);
    EXPECT_EQ(kv_rail_fit(A, B, nullptr, c2, 0, 0, 1e-6, 0), nullptr);
    EXPECT_EQ(kv_rail_fit(A, B, c2, nullptr, 0, 0, 1e-6, 0), nullptr);
    EXPECT_EQ(kv_rail_fit_free(nullptr, B, c2, 0, 1e-6, 0), nullptr);
    EXPECT_EQ(kv_rail_fit_free(c2, B, c2, 0, 1e-6, 0), nullptr);  // free curve not 3-D
    EXPECT_EQ(kv_rail_fit_free(c3, nullptr, c2, 0, 1e-6, 0), nullptr);
    KV_CURVE* empty = own.keep(line(1, 1, {1, 0}, {1, 2}));  // no parameter range
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(kv_rail_fit(A, B, empty, c2, 0, 0, 1e-6, 0), nullptr);
    EXPECT_EQ(kv_rail_fit(A, B, c2, empty, 0, 0, 1e-6, 0), nullptr);
}

// The set's own rules: a negative index stores at 0, an index beyond the
// set stores nothing, a run refuses an empty place, and an operation code
// outside 0..4 is answered 0 by both element kinds.
TEST(RailFit, SpanSetPlacesAndUnknownOperations)
{
    Owned own;
    KV_SURFACE* A = own.keep(plane_xy());
    KV_CURVE* c2 = own.keep(line(0, 1, {1, 0}, {1, 2}));
    KV_SPAN_SET* set = kv_span_set_new(2);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(kv_span_set_new(0), nullptr);
    KV_SPAN_SET* one = kv_span_set_new(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->count, 1);
    EXPECT_EQ(one->el[0], nullptr);
    kv_span_set_free(&one);
    KV_SPAN_EL* rail = kv_srf_rail_new(A, c2, 1e-6);
    KV_SPAN_EL* sec = kv_rail_section_new(0, 0, 0, 0);
    ASSERT_TRUE(rail && sec);
    kv_span_set_put(set, -3, rail);
    EXPECT_EQ(set->el[0], rail);
    kv_span_set_put(set, 2, sec);
    EXPECT_EQ(set->el[1], nullptr);
    EXPECT_EQ(kv_span_set_run(set), -1);
    kv_span_set_put(set, 1, sec);
    for (int op : {-1, 5}) {
        EXPECT_EQ(rail->op(op, set, 0, nullptr, nullptr), 0);
        EXPECT_EQ(sec->op(op, set, 1, nullptr, nullptr), 0);
    }
    kv_span_set_free(&set);
    EXPECT_EQ(set, nullptr);
}

}  // namespace

}  // namespace rail_fit_test

// Curves projected onto surfaces stretch by stretch: a table of curves over
// a plane square, a cylinder and a sphere, the stretches (curve cut after
// each one) checked against closed-form crossings and against a dense
// referee that decides each curve point by its own nearest surface point;
// the parameter-box classification and the point classification checked
// on their own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/ssi/kv_prj_crv_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_curve_util.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace prj_crv_srf_test {

using namespace kvtest;

namespace {

void drop_crv(KV_CURVE* c)
{
    KV_OB* ob = c;
    if (ob) kv_delete(&ob);
}

struct Stretch {
    double t0, t1;
    double uv0[2], uv1[2];
};

// Steps along the curve, cutting the rest off after each stretch.
std::vector<Stretch> stretches(KV_CURVE* crv, KV_SURFACE* srf, double tol = 1e-6)
{
    std::vector<Stretch> out;
    double dom[2];
    kv_domain(crv, dom);
    KV_CURVE* rest = kv_crv_sub(crv, dom[0], dom[1]);
    for (int guard = 0; rest && guard < 20; ++guard) {
        Stretch s{};
        if (kv_prj_crv_srf_step(rest, srf, tol, &s.t0, &s.t1, s.uv0, s.uv1) != 1) break;
        EXPECT_GT(s.t1, s.t0);
        out.push_back(s);
        if (s.t1 >= dom[1] - 1e-12) break;
        KV_CURVE* next = kv_crv_sub(rest, s.t1, dom[1]);
        drop_crv(rest);
        rest = next;
        if (!(s.t1 > s.t0)) break;
    }
    drop_crv(rest);
    return out;
}

struct Row {
    std::string name;
    std::function<KV_CURVE*()> curve;
    std::function<KV_SURFACE*()> surface;
    // The referee: does the curve point project onto the surface patch?
    std::function<bool(const Pt&)> projects;
    // The stretches' end points in space, in order.
    std::vector<std::array<double, 3>> ends;
    // Checks of the (u, v) at the ends (empty: none).
    std::function<void(const std::vector<Stretch>&)> uv_check;
};

KV_CURVE* line3(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    return kv_crv_line_t(0, 1, a, b, 3);
}

// A cubic spline over unit spans reproducing x = x0 + dx t along y = y0,
// z = z0 (control points at the Greville abscissae).
KV_CURVE* cubic_line(int spans, double x0, double dx, double y0, double z0)
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    knots.push_back(spans);
    knots.push_back(spans);
    std::vector<double> pts;
    for (int i = 0; i < spans + 3; ++i) {
        const double g = (knots[i] + knots[i + 1] + knots[i + 2]) / 3;
        pts.insert(pts.end(), {x0 + dx * g, y0, z0});
    }
    return curve_of(make_spline(3, 3, knots, pts));
}

KV_SURFACE* unit_square()
{
    return plane_srf(0, 1, 0, 1);
}

bool in_square(const Pt& p)
{
    return p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1;
}

KV_CURVE* circle(double r, const double* c, const double* n, const double* s, double a0,
                 double a1)
{
    return kv_crv_from_bs(kv_bs_arc(c, n, r, s, a0, a1, 3));
}

std::vector<Row> rows()
{
    const double y_at = 0.3;  // the line over the square: y = 0.3 + 0.3 t
    // The Bezier leaves x = 1 where 4.2 t (1 - t) = 0.8.
    const double tb = (1 - std::sqrt(1 - 4 * 0.8 / 4.2)) / 2;
    auto bez = [](double t) {
        const double s = 1 - t;
        return Pt{0.2 * s * s * s + 1.6 * 3 * t * s * s + 1.6 * 3 * t * t * s + 0.2 * t * t * t,
                  0.2 * s * s * s + 0.4 * 3 * t * s * s + 0.6 * 3 * t * t * s + 0.8 * t * t * t,
                  1};
    };
    const Pt b1 = bez(tb), b2 = bez(1 - tb);
    const double y_ex = 0.5 + 0.7 * (0.5 / 0.7);  // 1
    (void)y_ex;
    std::vector<Row> v;
    v.push_back({"line over the square",
                 [] { return line3(-0.5, 0.3, 0.2, 1.5, 0.6, 0.2); },
                 unit_square,
                 in_square,
                 {{0, 0.3 + 0.3 * 0.25, 0.2}, {1, 0.3 + 0.3 * 0.75, 0.2}},
                 [y_at](const std::vector<Stretch>& s) {
                     EXPECT_NEAR(s[0].uv0[0], 0, 1e-9);
                     EXPECT_NEAR(s[0].uv0[1], y_at + 0.075, 1e-6);
                     EXPECT_NEAR(s[0].uv1[0], 1, 1e-9);
                     EXPECT_NEAR(s[0].uv1[1], y_at + 0.225, 1e-6);
                 }});
    v.push_back({"cubic Bezier at z = 1",
                 [] {
                     return curve_of(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                                 {0.2, 0.2, 1, 1.6, 0.4, 1, 1.6, 0.6, 1, 0.2, 0.8,
                                                  1}));
                 },
                 unit_square,
                 in_square,
                 {{0.2, 0.2, 1}, {b1[0], b1[1], 1}, {b2[0], b2[1], 1}, {0.2, 0.8, 1}},
                 {}});
    v.push_back({"curve 5 above the square",
                 [] { return line3(0.2, 0.5, 5, 0.8, 0.5, 5); },
                 unit_square,
                 in_square,
                 {{0.2, 0.5, 5}, {0.8, 0.5, 5}},
                 {}});
    v.push_back({"foot at the square's centre",
                 [] { return line3(0.2, 0.2, 1, 0.8, 0.8, 1); },
                 unit_square,
                 in_square,
                 {{0.2, 0.2, 1}, {0.8, 0.8, 1}},
                 {}});
    // x = -0.35 + 0.3 t over four spans: enters at t = 7/6, inside span 1.
    v.push_back({"multi-span spline entering mid-span",
                 [] { return cubic_line(4, -0.35, 0.3, 0.5, 0.1); },
                 unit_square,
                 in_square,
                 {{0, 0.5, 0.1}, {0.85, 0.5, 0.1}},
                 {}});
    // x = 0.4 + 0.3 t leaves at t = 2, a knot.
    v.push_back({"multi-span spline leaving at a span end",
                 [] { return cubic_line(4, 0.4, 0.3, 0.5, 0.1); },
                 unit_square,
                 in_square,
                 {{0.4, 0.5, 0.1}, {1, 0.5, 0.1}},
                 {}});
    // Out over y = 1 for t in (0.3786, 0.4414), between two of the twelve
    // samples k / 11.
    v.push_back({"leaving and coming back between the samples",
                 [] {
                     return curve_of(make_spline(3, 1, {0, 0.3, 0.41, 0.52, 1},
                                                 {0.05, 0.5, 0.2, 0.32, 0.5, 0.2, 0.419, 1.2, 0.2,
                                                  0.518, 0.5, 0.2, 0.95, 0.5, 0.2}));
                 },
                 unit_square,
                 in_square,
                 {{0.05, 0.5, 0.2},
                  {0.32 + 0.099 * (0.5 / 0.7), 1, 0.2},
                  {0.419 + 0.099 * (0.2 / 0.7), 1, 0.2},
                  {0.95, 0.5, 0.2}},
                 {}});
    // The unit cylinder 0 <= z <= 1: u = 0 on the x axis, u = 2 opposite.
    auto cyl = [] { return make_srf(cylinder_data(1, 1)); };
    auto in_cyl = [](const Pt& p) { return p[2] >= 0 && p[2] <= 1; };
    v.push_back({"circle of radius 2 around the cylinder",
                 [] {
                     const double c[3] = {0, 0, 0.5}, n[3] = {0, 0, 1}, s[3] = {1, 0, 0.5};
                     return circle(2, c, n, s, 0, 2 * M_PI);
                 },
                 cyl,
                 in_cyl,
                 {{2, 0, 0.5}, {-2, 0, 0.5}, {-2, 0, 0.5}, {2, 0, 0.5}},
                 [](const std::vector<Stretch>& s) {
                     EXPECT_NEAR(s[0].uv1[0], 2, 1e-9);
                     EXPECT_NEAR(s[1].uv0[0], 2, 1e-9);
                     EXPECT_NEAR(s[1].uv1[0], 4, 1e-9);
                 }});
    v.push_back({"line past the cylinder across its seam",
                 [] { return line3(1.5, -1, 0.5, 1.5, 1, 0.5); },
                 cyl,
                 in_cyl,
                 {{1.5, -1, 0.5}, {1.5, 0, 0.5}, {1.5, 0, 0.5}, {1.5, 1, 0.5}},
                 [](const std::vector<Stretch>& s) {
                     EXPECT_NEAR(s[0].uv1[0], 4, 1e-9);
                     EXPECT_NEAR(s[1].uv0[0], 0, 1e-9);
                 }});
    // The same cylinder typed as one: its feet come in closed form.  A
    // line climbing from below to above it (z = 2t - 0.5), and a circle
    // inside it whose feet lie outwards.
    auto typed_cyl = [] {
        KV_SURFACE* s = make_srf(cylinder_data(1, 1));
        s->stype = 2;
        return s;
    };
    v.push_back({"line climbing past the typed cylinder",
                 [] { return line3(1.5, 0.2, -0.5, 0.2, 1.5, 1.5); },
                 typed_cyl,
                 in_cyl,
                 {{1.175, 0.525, 0}, {0.525, 1.175, 1}},
                 [](const std::vector<Stretch>& s) {
                     EXPECT_NEAR(s[0].uv0[1], 0, 1e-9);
                     EXPECT_NEAR(s[0].uv1[1], 1, 1e-9);
                 }});
    // Across the seam while climbing (z = 2t - 0.5, y = 2t - 1): the second
    // stretch starts at the cut, and its (u, v) is the cut point's own.
    v.push_back({"line climbing across the seam",
                 [] { return line3(1.5, -1, -0.5, 1.5, 1, 1.5); },
                 cyl,
                 in_cyl,
                 {{1.5, -0.5, 0}, {1.5, 0, 0.5}, {1.5, 0, 0.5}, {1.5, 0.5, 1}},
                 [](const std::vector<Stretch>& s) {
                     EXPECT_NEAR(s[1].uv0[0], 0, 1e-9);
                     EXPECT_NEAR(s[1].uv0[1], 0.5, 1e-9);
                 }});
    v.push_back({"circle inside the typed cylinder",
                 [] {
                     const double c[3] = {0, 0, 0.7}, n[3] = {0, 0, 1}, s[3] = {1, 0, 0.7};
                     return circle(0.4, c, n, s, 0, 2 * M_PI);
                 },
                 typed_cyl,
                 in_cyl,
                 {{0.4, 0, 0.7}, {-0.4, 0, 0.7}, {-0.4, 0, 0.7}, {0.4, 0, 0.7}},
                 [](const std::vector<Stretch>& s) {
                     EXPECT_NEAR(s[0].uv1[0], 2, 1e-9);
                     EXPECT_NEAR(s[1].uv1[0], 4, 1e-9);
                 }});
    // A meridian at radius 2 over the north pole of the unit sphere, in
    // the plane x = 0 (u = 1 before the pole, u = 3 after it).
    auto sph = [] {
        const double c[3] = {0, 0, 0};
        KV_SURFACE* s = make_srf(sphere_data(1, c));
        return s;
    };
    v.push_back({"meridian over the sphere's pole",
                 [] {
                     const double c[3] = {0, 0, 0}, n[3] = {1, 0, 0}, s[3] = {0, 1, 0};
                     return circle(2, c, n, s, M_PI / 3, 2 * M_PI / 3);
                 },
                 sph,
                 [](const Pt&) { return true; },
                 {{0, 1, std::sqrt(3.0)}, {0, 0, 2}, {0, 0, 2}, {0, -1, std::sqrt(3.0)}},
                 [](const std::vector<Stretch>& s) {
                     // At the pole the foot keeps its own u, not the clamp
                     // to the half box's side.
                     EXPECT_NEAR(s[0].uv1[1], 2, 1e-9);
                     EXPECT_GT(std::fabs(s[0].uv1[0] - 2), 0.5);
                     EXPECT_NEAR(s[0].uv0[0], 1, 1e-6);
                     EXPECT_NEAR(s[1].uv1[0], 3, 1e-6);
                 }});
    return v;
}

TEST(PrjCrvSrf, StretchesAgainstClosedFormsAndTheDenseReferee)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        KV_CURVE* crv = row.curve();
        KV_SURFACE* srf = row.surface();
        ASSERT_TRUE(crv && srf);
        const std::vector<Stretch> s = stretches(crv, srf);
        ASSERT_EQ(s.size() * 2, row.ends.size());
        for (size_t i = 0; i < s.size(); ++i) {
            const Pt a = crv_eval(crv, s[i].t0), b = crv_eval(crv, s[i].t1);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(a[c], row.ends[2 * i][c], 2e-6) << "stretch " << i << " start";
                EXPECT_NEAR(b[c], row.ends[2 * i + 1][c], 2e-6) << "stretch " << i << " end";
            }
            // The (u, v) at the ends are the surface points under them.
            for (const double* uv : {s[i].uv0, s[i].uv1}) {
                const Pt S = srf_point(srf, uv[0], uv[1]);
                const Pt C = crv_eval(crv, uv == s[i].uv0 ? s[i].t0 : s[i].t1);
                Pt d = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
                double N[3];
                kv_srf_normal(uv[0], uv[1], srf, 1, N);
                const double dn = d[0] * N[0] + d[1] * N[1] + d[2] * N[2];
                const double tang2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - dn * dn;
                EXPECT_LT(std::sqrt(std::fmax(tang2, 0)), 1e-5) << uv[0] << " " << uv[1];
            }
        }
        if (row.uv_check && !s.empty()) row.uv_check(s);
        // Dense referee: inside a stretch exactly where the point projects,
        // except next to a stretch end.
        double dom[2];
        kv_domain(crv, dom);
        int wrong = 0;
        for (int i = 0; i <= 10000; ++i) {
            const double t = dom[0] + (dom[1] - dom[0]) * i / 10000;
            bool in = false, near_end = false;
            for (const Stretch& x : s) {
                if (t >= x.t0 && t <= x.t1) in = true;
                if (std::fabs(t - x.t0) < 1e-5 || std::fabs(t - x.t1) < 1e-5) near_end = true;
            }
            if (!near_end && in != row.projects(crv_eval(crv, t))) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        drop_crv(crv);
        KV_OB* ob = srf;
        kv_delete(&ob);
    }
}

// The box classification of a point, side codes and the wraps of closed
// directions included.
TEST(PrjCrvSrf, ParameterBoxClassification)
{
    const double box[4] = {0, 0, 4, 2};
    struct Case {
        double u, v;
        int side;
        int want;
        double ou, ov;
    };
    const Case cases[] = {
        {1, 0.5, 0, 1, 1, 0},      // nearer the side v = 0
        {0.5, 1, 0, 1, 0, 1},      // nearer u = 0
        {1, 1, 0, 1, 0, 1},        // a tie snaps u
        {2, 1, 0, 1, 2, 2},        // v nearer (the upper side on a tie of sides)
        {0, 1, 0, 0, 0, 1},        // on u = 0
        {4, 2, 0, 0, 4, 2},        // a corner
        {-1, 1, 0, -1, 0, 1},      // outside: clamped
        {5, 3, 0, -1, 4, 2},       // outside at a corner
        {1.5, 1, 1, 1, 2, 1},      // lower half of u: the middle is a side
        {2.5, 1, 1, -1, 2, 1},     // past the middle
        {3.9, 1, 1, -1, 0, 1},     // wraps to -0.1: outside at the seam
        {0.1, 1, 2, -1, 4, 1},     // upper half: wraps to 4.1
        {3, 0.5, 2, 1, 3, 0},      // upper half, nearer v = 0
        {1, 0.4, 3, 1, 1, 0},      // lower half of v
        {1, 1.9, 3, -1, 1, 0},     // wraps to -0.1
        {3, 1.5, -3, 1, 3, 2},     // both closed, upper quarter
        {1, 1.5, -3, -1, 2, 1.5},  // not in that quarter
        {1, 1, 7, -99, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v << " side " << c.side);
        double uv[2] = {c.u, c.v}, out[2] = {0, 0};
        ASSERT_EQ(kv_prj_uv_class(uv, box, c.side, out), c.want);
        if (c.want != -99) {
            EXPECT_DOUBLE_EQ(out[0], c.ou);
            EXPECT_DOUBLE_EQ(out[1], c.ov);
        }
    }
    // A box away from the origin: its lower sides are where they are.
    const double far[4] = {2, 5, 3, 6};
    const Case far_cases[] = {
        {2, 5.5, 0, 0, 2, 5.5},    // on u = 2
        {2.5, 5, 0, 0, 2.5, 5},    // on v = 5
        {2.4, 5.5, 0, 1, 2, 5.5},  // inside, nearer u = 2
    };
    for (const Case& c : far_cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v << " in the far box");
        double uv[2] = {c.u, c.v}, out[2] = {0, 0};
        EXPECT_EQ(kv_prj_uv_class(uv, far, c.side, out), c.want);
        EXPECT_DOUBLE_EQ(out[0], c.ou);
        EXPECT_DOUBLE_EQ(out[1], c.ov);
    }
    // Exactly the parametric tolerance from a side is on it, at either end
    // (boxes chosen so that the sums are exact).
    const double p = kv_tol_rel;
    const double at_lo[4] = {-p, 0, 1, 1}, at_hi[4] = {-1, 0, 2 * p, 1};
    double uv[2] = {0, 0.5}, out[2] = {0, 0};
    EXPECT_EQ(kv_prj_uv_class(uv, at_lo, 0, out), 0);
    EXPECT_EQ(out[0], -p);
    EXPECT_EQ(out[1], 0.5);
    uv[0] = p;
    EXPECT_EQ(kv_prj_uv_class(uv, at_hi, 0, out), 0);
    EXPECT_EQ(out[0], 2 * p);
    EXPECT_EQ(out[1], 0.5);
}

TEST(PrjCrvSrf, SideCodesOfClosedDirections)
{
    KV_SURFACE* plane = unit_square();
    KV_SURFACE* cyl = make_srf(cylinder_data(1, 1));
    const double lo[2] = {1, 0.2}, hi[2] = {3, 0.8}, mid[2] = {2, 0.5};
    EXPECT_EQ(kv_prj_side_code(plane, lo), 0);
    ASSERT_NE(cyl->formu, 0);
    EXPECT_EQ(kv_prj_side_code(cyl, lo), 1);
    EXPECT_EQ(kv_prj_side_code(cyl, hi), 2);
    EXPECT_EQ(kv_prj_side_code(cyl, mid), 2);  // the middle counts as upper
    cyl->formv = 1;
    const double q[4][2] = {{1, 0.2}, {3, 0.2}, {3, 0.8}, {1, 0.8}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kv_prj_side_code(cyl, q[i]), -1 - i);
    cyl->formu = 0;
    EXPECT_EQ(kv_prj_side_code(cyl, q[0]), 3);
    EXPECT_EQ(kv_prj_side_code(cyl, q[2]), 4);
    for (KV_SURFACE* s : {plane, cyl}) {
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// One point against the square, at any height: inside, on the normal line
// of a side, outside; the centre is inside (a tie must not read as a side).
TEST(PrjCrvSrf, PointClassification)
{
    KV_SURFACE* srf = unit_square();
    struct Case {
        double x, y, z;
        int want;
        double u, v;
    };
    const Case cases[] = {
        {0.5, 0.5, 3, 1, 0.5, 0.5},   {0.3, 0.6, -2, 1, 0.3, 0.6},
        {1, 0.4, 7, 0, 1, 0.4},       {0.2, 0, 0.5, 0, 0.2, 0},
        {1.2, 0.4, 0, -1, 1, 0.4},    {-0.5, -0.5, 1, -1, 0, 0},
        {0.5, 1 + 1e-5, 2, -1, 0.5, 1}, {0.5, 1 + 1e-7, 2, 0, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        KV_SPLINE* bs = make_spline(3, 1, {0, 1}, {c.x, c.y, c.z, c.x + 1, c.y, c.z});
        double uv[2] = {0, 0};
        EXPECT_EQ(kv_prj_pt_class(bs, srf, 0, 0, 0, uv, 1e-6), c.want);
        EXPECT_NEAR(uv[0], c.u, 1e-9);
        EXPECT_NEAR(uv[1], c.v, 1e-9);
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    KV_OB* ob = srf;
    kv_delete(&ob);
}

// Typed cylinders: the full one of the table, one from the primitive
// builder and a half one (angles 0 to pi).  Points around, inside, above,
// below, on an end circle's normal line, behind the half one (its foot the
// nearer end of the arcs) and on the axis (any point of the circle at the
// same height is a foot), by the global search and from a seed; the feet
// against the closed form.
TEST(PrjCrvSrf, TypedCylinderFeet)
{
    KV_SURFACE* full = make_srf(cylinder_data(1, 1));
    full->stype = 2;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* prim = kv_srf_cylinder(P, Q, 1, &st);
    ASSERT_NE(prim, nullptr);
    SrfData hd = cylinder_data(1, 1);
    hd.nu = 3;
    hd.ku = {0, 0, 1, 1, 2, 2};
    std::vector<double> half_pts;
    for (int j = 0; j < 2; ++j)
        half_pts.insert(half_pts.end(), hd.pts.begin() + 36 * j, hd.pts.begin() + 36 * j + 20);
    hd.pts = half_pts;
    KV_SURFACE* half = make_srf(hd);
    half->stype = 2;
    for (KV_SURFACE* s : {full, prim, half}) ASSERT_EQ(kv_srf_form(s), 2);
    const double a = 1.0, b = -1.2, ca = std::cos(a), sa = std::sin(a);
    struct Case {
        const char* name;
        KV_SURFACE* srf;
        double X[3];
        int want;            // 9: not judged (every point of the circle is a foot)
        double foot[3];      // NaN in x: any point of the circle at foot's height
        bool closed = true;  // the closed form answers (no search runs)
    };
    const double any = std::nan("");
    std::vector<Case> cases;
    for (KV_SURFACE* s : {full, prim, half}) {
        cases.push_back({"around", s, {2 * ca, 2 * sa, 0.5}, 1, {ca, sa, 0.5}});
        cases.push_back({"inside", s, {0.4 * ca, 0.4 * sa, 0.3}, 1, {ca, sa, 0.3}});
        cases.push_back({"above", s, {2 * ca, 2 * sa, 1.4}, -1, {ca, sa, 1}});
        cases.push_back({"below", s, {3 * ca, 3 * sa, -0.2}, -1, {ca, sa, 0}});
        cases.push_back(
            {"on the top circle's normal line", s, {2 * ca, 2 * sa, 1}, 0, {ca, sa, 1}});
        cases.push_back({"on the axis", s, {0, 0, 0.6}, 9, {any, 0, 0.6}, false});
    }
    cases.push_back({"around the full one at -1.2",
                     full,
                     {2 * std::cos(b), 2 * std::sin(b), 0.5},
                     1,
                     {std::cos(b), std::sin(b), 0.5}});
    cases.push_back({"behind the half one",
                     half,
                     {2 * std::cos(b), 2 * std::sin(b), 0.5},
                     -1,
                     {1, 0, 0.5},
                     false});
    for (const Case& c : cases) {
        for (int local = 0; local < 2; ++local) {
            SCOPED_TRACE(testing::Message() << c.name
                                            << (c.srf == full   ? ", full"
                                                : c.srf == prim ? ", built"
                                                                : ", half")
                                            << (local ? ", from a seed" : ", global"));
            KV_SPLINE* bs =
                make_spline(3, 1, {0, 1}, {c.X[0], c.X[1], c.X[2], c.X[0], c.X[1], c.X[2] + 1});
            double box[4], uv[2], S[3];
            kv_domain(c.srf, box);
            uv[0] = 0.5 * (box[0] + box[2]), uv[1] = 0.5 * (box[1] + box[3]);
            const int got = kv_prj_pt_class(bs, c.srf, 0, 0, local, uv, 1e-6);
            if (c.want != 9) {
                EXPECT_EQ(got, c.want);
            }
            ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], c.srf, S), 0);
            if (std::isnan(c.foot[0])) {
                EXPECT_NEAR(std::hypot(S[0], S[1]), 1, 1e-9);
                EXPECT_NEAR(S[2], c.foot[2], 1e-6);
            } else {
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(S[i], c.foot[i], 1e-9) << i;
            }
            if (c.closed && !local) {
                // The global search allocates its patches; the closed form
                // (its record cached by the first call) allocates nothing.
                kv_alloc_fail_at(1000000000L);
                kv_prj_pt_class(bs, c.srf, 0, 0, 0, uv, 1e-6);
                EXPECT_EQ(kv_alloc_count(), 0);
                kv_alloc_fail_at(0);
            }
            KV_OB* ob = bs;
            kv_delete(&ob);
        }
    }
    for (KV_SURFACE* s : {full, prim, half}) {
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// Typed spheres and tori: full ones from the nets and the primitive
// builders, a half sphere (longitudes 0 to pi).  Points around, inside,
// over a pole, behind the half one (its foot on the nearer boundary
// meridian, by the search), at the centre, on the torus's axis and on its
// core circle (every point of a circle is a foot there), by the global
// search and from a seed; the feet against the closed forms.
TEST(PrjCrvSrf, TypedSphereAndTorusFeet)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* sph = make_srf(sphere_data(1, O));
    sph->stype = 4;
    KV_SURFACE* sph_built = kv_srf_sphere(O, 1, &st);
    SrfData hd = sphere_data(1, O);
    hd.nu = 3;
    hd.ku = {0, 0, 1, 1, 2, 2};
    std::vector<double> half_pts;
    for (int j = 0; j < 5; ++j)
        half_pts.insert(half_pts.end(), hd.pts.begin() + 36 * j, hd.pts.begin() + 36 * j + 20);
    hd.pts = half_pts;
    KV_SURFACE* half = make_srf(hd);
    half->stype = 4;
    KV_SURFACE* tor = make_srf(torus_data(3, 1));
    tor->stype = 5;
    KV_SURFACE* tor_built = kv_srf_torus(O, Z, 3, 1, &st);
    for (KV_SURFACE* s : {sph, sph_built, half}) ASSERT_EQ(kv_srf_form(s), 4);
    for (KV_SURFACE* s : {tor, tor_built}) ASSERT_EQ(kv_srf_form(s), 5);
    struct Case {
        const char* name;
        KV_SURFACE* srf;
        double X[3];
        int want;            // 9: not judged (a whole circle of feet)
        double foot[3];      // NaN in x: any point at distance foot[1] from (0, 0, foot[2])
        bool closed = true;  // the closed form answers (no search runs)
    };
    const double nan = std::nan("");
    // Unit sphere: the radial point.  Torus (3, 1): the tube circle's point
    // in the meridian half-plane of X.
    auto sph_foot = [](double x, double y, double z, double* f) {
        const double l = std::sqrt(x * x + y * y + z * z);
        f[0] = x / l, f[1] = y / l, f[2] = z / l;
    };
    auto tor_foot = [](double x, double y, double z, double* f) {
        const double rho = std::hypot(x, y), cx = 3 * x / rho, cy = 3 * y / rho;
        const double g = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + z * z);
        f[0] = cx + (x - cx) / g, f[1] = cy + (y - cy) / g, f[2] = z / g;
    };
    const double a = 1.0, ca = std::cos(a), sa = std::sin(a), b = -1.2;
    std::vector<Case> cases;
    auto add = [&](const char* name, KV_SURFACE* s, double x, double y, double z, int want, bool round,
                   bool closed = true) {
        Case c{name, s, {x, y, z}, want, {0, 0, 0}, closed};
        (round ? tor_foot : sph_foot)(x, y, z, c.foot);
        cases.push_back(c);
    };
    for (KV_SURFACE* s : {sph, sph_built, half}) {
        add("around", s, 2 * ca, 2 * sa, 0.5, 1, false);
        add("inside", s, 0.3 * ca, 0.3 * sa, -0.2, 1, false);
        add("over the north pole", s, 0, 0, 1.7, 9, false);
        add("under the south pole", s, 0, 0, -0.4, 9, false);
        cases.push_back({"at the centre", s, {0, 0, 0}, 9, {nan, 1, 0}, false});
    }
    add("around the full one at -1.2", sph, 2 * std::cos(b), 2 * std::sin(b), 0.5, 1, false);
    {
        // Behind the half sphere: the foot lies on its meridian at longitude
        // 0, in the plane y = 0 towards X.
        Case c{"behind the half one", half, {2 * std::cos(b), 2 * std::sin(b), 0.5}, -1, {0, 0, 0}, false};
        sph_foot(2 * std::cos(b), 0, 0.5, c.foot);
        cases.push_back(c);
    }
    for (KV_SURFACE* s : {tor, tor_built}) {
        add("around", s, 5 * ca, 5 * sa, 0.5, 1, true);
        add("in the hole", s, 1.2 * ca, 1.2 * sa, -0.3, 1, true);
        add("in the tube", s, 3.3 * ca, 3.3 * sa, 0.2, 1, true);
        add("above", s, 2.6 * std::cos(b), 2.6 * std::sin(b), 2.5, 1, true);
        cases.push_back({"on the axis", s, {0, 0, 0.6}, 9, {nan, std::hypot(3, 0.6) - 1, 0.6}, false});
        cases.push_back({"on the core circle", s, {3 * ca, 3 * sa, 0}, 9, {nan, 1, 0}, false});
    }
    for (const Case& c : cases) {
        for (int local = 0; local < 2; ++local) {
            SCOPED_TRACE(testing::Message() << c.name << (c.srf == sph || c.srf == tor ? ", net"
                                                          : c.srf == half               ? ", half"
                                                                                        : ", built")
                                            << (local ? ", from a seed" : ", global"));
            KV_SPLINE* bs =
                make_spline(3, 1, {0, 1}, {c.X[0], c.X[1], c.X[2], c.X[0], c.X[1], c.X[2] + 1});
            double box[4], uv[2], S[3];
            kv_domain(c.srf, box);
            uv[0] = 0.5 * (box[0] + box[2]), uv[1] = 0.5 * (box[1] + box[3]);
            const int got = kv_prj_pt_class(bs, c.srf, 0, 0, local, uv, 1e-6);
            if (c.want != 9) {
                EXPECT_EQ(got, c.want);
            } else {
                EXPECT_GE(got, -1);
            }
            ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], c.srf, S), 0);
            if (std::isnan(c.foot[0])) {
                // Every point of a circle about the axis through the centre
                // (torus axis: the top or bottom of the tube's near side) is
                // as near: the distance to X is what is judged.
                const double d = std::sqrt((S[0] - c.X[0]) * (S[0] - c.X[0]) + (S[1] - c.X[1]) * (S[1] - c.X[1]) +
                                           (S[2] - c.X[2]) * (S[2] - c.X[2]));
                EXPECT_NEAR(d, c.foot[1], 1e-6);
            } else {
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(S[i], c.foot[i], 1e-9) << i;
            }
            if (c.closed && !local) {
                // The global search allocates its patches; the closed form
                // (its record cached by the first call) allocates nothing.
                kv_alloc_fail_at(1000000000L);
                kv_prj_pt_class(bs, c.srf, 0, 0, 0, uv, 1e-6);
                EXPECT_EQ(kv_alloc_count(), 0);
                kv_alloc_fail_at(0);
            }
            KV_OB* ob = bs;
            kv_delete(&ob);
        }
    }
    // From a seed the foot keeps to the seed's side of the seam (u 0 and 4
    // name the meridian at longitude 0) and, at a pole, to the seed's u.
    // The same sphere with u over [5, 9].
    SrfData sd = sphere_data(1, O);
    for (double& k : sd.ku) k += 5;
    KV_SURFACE* shifted = make_srf(sd);
    shifted->stype = 4;
    ASSERT_EQ(kv_srf_form(shifted), 4);
    struct Seeded {
        const char* name;
        KV_SURFACE* srf;
        double X[3], seed[2], want[2];
    };
    const Seeded seeded[] = {
        {"on the seam, seed before its end", sph, {2, 0, 0.5}, {3.9, 1.1}, {4, nan}},
        {"on the seam, seed after its start", sph, {2, 0, 0.5}, {0.1, 1.1}, {0, nan}},
        {"on the seam of [5, 9], seed before its end", shifted, {2, 0, 0.5}, {8.9, 1.1}, {9, nan}},
        {"on the seam of [5, 9], seed after its start", shifted, {2, 0, 0.5}, {5.1, 1.1}, {5, nan}},
        {"over the north pole", sph, {0, 0, 1.7}, {2.7, 1.9}, {2.7, 2}},
        {"under the south pole", sph, {0, 0, -0.4}, {1.3, 0.2}, {1.3, 0}},
    };
    for (const Seeded& c : seeded) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(3, 1, {0, 1}, {c.X[0], c.X[1], c.X[2], c.X[0], c.X[1], c.X[2] + 1});
        double uv[2] = {c.seed[0], c.seed[1]}, S[3], F[3];
        EXPECT_GE(kv_prj_pt_class(bs, c.srf, 0, 0, 1, uv, 1e-6), -1);  // a pole is an edge: -1
        EXPECT_EQ(uv[0], c.want[0]);
        if (!std::isnan(c.want[1])) {
            EXPECT_EQ(uv[1], c.want[1]);
        }
        ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], c.srf, S), 0);
        sph_foot(c.X[0], c.X[1], c.X[2], F);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(S[i], F[i], 1e-9) << i;
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    for (KV_SURFACE* s : {sph, sph_built, half, tor, tor_built, shifted}) {
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// The exit step from a point past the patch: the distance along the curve
// back to the edge it crossed, or to the normal line of the corner, by
// closed form; a bracket shorter than the distance tolerance has converged.
// On the plain square and on the typed cylinder (past its top circle).
TEST(PrjCrvSrf, ExitStepToTheEdgeOrCorner)
{
    KV_SURFACE* square = unit_square();
    KV_SURFACE* cyl = make_srf(cylinder_data(1, 1));
    cyl->stype = 2;
    // The unit square again over the parameters [2, 3] x [5, 6].
    const double ku[2] = {2, 3}, kvv[2] = {5, 6}, net[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    int st = 0;
    KV_SURFACE* far = kv_bld_srf_data(1, 1, ku, 1, 1, kvv, 0, 0, net, 3, 0, &st);
    ASSERT_NE(far, nullptr);
    const double ca = std::cos(1.0), sa = std::sin(1.0);
    // Past the corner (0, 0) obliquely, at (-0.2, -0.4) when t = 0.8 (and
    // likewise past (1, 1)): back to the corner's normal line over the
    // distance over the speed.
    const double corner = std::hypot(0.2, 0.4) / std::hypot(0.875, 1.125);
    struct Case {
        const char* name;
        KV_SURFACE* srf;
        double P0[3], P1[3];
        int direction;
        double A, B, want;
        int converged;
    };
    const Case cases[] = {
        {"past u = 1, forwards", square, {0.5, 0.5, 1}, {1.5, 0.5, 1}, 1, 0.1, 0.8, 0.3, 0},
        {"past u = 1, backwards", square, {1.5, 0.5, 1}, {0.5, 0.5, 1}, -1, 0.2, 0.9, 0.3, 0},
        {"past the corner (1, 1)", square, {0.5, 0.5, 1}, {1.5, 1.5, 1}, 1, 0.1, 0.8, 0.3, 0},
        {"above the top circle",
         cyl,
         {1.5 * ca, 1.5 * sa, 0.5},
         {1.5 * ca, 1.5 * sa, 1.5},
         1,
         0.1,
         0.8,
         0.3,
         0},
        {"past the far square's corner (2, 5)",
         far,
         {0.5, 0.5, 1},
         {-0.375, -0.625, 1},
         1,
         0.1,
         0.8,
         corner,
         0},
        {"past the far square's corner (3, 6)",
         far,
         {0.5, 0.5, 1},
         {1.375, 1.625, 1},
         1,
         0.1,
         0.8,
         corner,
         0},
        {"a bracket within tolerance",
         square,
         {0.5, 0.5, 1},
         {1.5, 0.5, 1},
         1,
         0.5,
         0.5 + 1e-9,
         0.5e-9,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs =
            make_spline(3, 1, {0, 1}, {c.P0[0], c.P0[1], c.P0[2], c.P1[0], c.P1[1], c.P1[2]});
        int converged = -1;
        EXPECT_NEAR(kv_prj_exit_step(bs, c.srf, 0, c.direction, c.A, c.B, &converged), c.want,
                    1e-9);
        EXPECT_EQ(converged, c.converged);
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    // A refinement whose bracket has converged with its outside end a hair
    // inside (1e-7 short of u = 1, more than the tolerance passed) reports
    // the side's point, not the foot.
    KV_SPLINE* bs = make_spline(3, 1, {0, 1}, {0.5 - 1e-7, 0.5, 1, 1.5 - 1e-7, 0.5, 1});
    int dir = 1;
    double A = 0.5 - 1e-9, B = 0.5, uv[2] = {0, 0};
    EXPECT_EQ(kv_prj_refine_exit(bs, square, 0, &dir, &A, &B, 1e-9, uv), 1);
    EXPECT_EQ(uv[0], 1);
    EXPECT_NEAR(uv[1], 0.5, 1e-12);
    KV_OB* ob = bs;
    kv_delete(&ob);
    for (KV_SURFACE* s : {square, cyl, far}) {
        KV_OB* o = s;
        kv_delete(&o);
    }
}

// A search from a seed (the walk's searches start from the last (u, v)):
// the foot near the seed, also two units above a cylinder of radius one,
// held on an open side the point lies beyond (also where the partials are
// not orthogonal), across the seam of a closed direction both ways, and at
// and beside the pole of a sphere.  Feet against the closed form.  The
// search from the seed settles without the global search, which allocates
// its patches on the cylinder: a warm repeat allocates nothing; near a pole
// the global search answers.
TEST(PrjCrvSrf, SearchesFromASeed)
{
    KV_SURFACE* square = unit_square();
    KV_SURFACE* cyl = make_srf(cylinder_data(1, 1));
    const double origin[3] = {0, 0, 0};
    KV_SURFACE* sphere = make_srf(sphere_data(1, origin));
    const double P00[3] = {0, 0, 0}, P10[3] = {1, 0, 0}, P11[3] = {1.6, 1, 0}, P01[3] = {0.6, 1, 0};
    KV_SURFACE* skew = kv_srf_bilinear_4pt_kn(P00, P10, P11, P01, 1, 1);
    ASSERT_NE(skew, nullptr);
    SrfData td = torus_data(2, 0.5);
    td.formu = td.formv = 1;
    KV_SURFACE* torus = make_srf(td);
    const double ca = std::cos(1.0), sa = std::sin(1.0);
    struct Case {
        const char* name;
        KV_SURFACE* srf;
        double P[3];
        double seed[2];
        int want;
        double foot[3];  // the surface point at the answer
        bool seed_settles;
    };
    const double a = 1.0, b = -0.1, c = 0.1;
    // Beyond the skewed patch's side u = 1, the line (1 + 0.6 v, v, 0):
    // nearest at v = 0.468 / 1.36 (the plane's foot is at u = 1.1, v = 0.3,
    // so an unconstrained step clamped to the side would stop at v = 0.3).
    const double vs = 0.468 / 1.36;
    const Case cases[] = {
        {"cylinder, radius 2",
         cyl,
         {2 * std::cos(a), 2 * std::sin(a), 0.5},
         {0.4, 0.9},
         1,
         {std::cos(a), std::sin(a), 0.5},
         true},
        {"cylinder, radius 3",
         cyl,
         {3 * std::cos(a), 3 * std::sin(a), 0.3},
         {1.0, 0.1},
         1,
         {std::cos(a), std::sin(a), 0.3},
         true},
        {"cylinder, seed across the seam",
         cyl,
         {2 * std::cos(b), 2 * std::sin(b), 0.5},
         {0.1, 0.5},
         1,
         {std::cos(b), std::sin(b), 0.5},
         true},
        {"cylinder, seed across the seam the other way",
         cyl,
         {2 * std::cos(c), 2 * std::sin(c), 0.5},
         {3.9, 0.5},
         1,
         {std::cos(c), std::sin(c), 0.5},
         true},
        {"square, beyond u = 1", square, {1.3, 0.4, 2}, {0.9, 0.9}, -1, {1, 0.4, 0}, true},
        {"square, seed at a far corner", square, {0.7, 0.3, -4}, {0, 1}, 1, {0.7, 0.3, 0}, true},
        // The torus (2, 0.5), closed both ways: a point 1 from the tube's
        // centre circle at tube angle 1, and at -0.1 with the seed across
        // the tube's seam.
        {"torus",
         torus,
         {(2 + std::cos(a)) * ca, (2 + std::cos(a)) * sa, std::sin(a)},
         {0.5, 0.3},
         1,
         {(2 + 0.5 * std::cos(a)) * ca, (2 + 0.5 * std::cos(a)) * sa, 0.5 * std::sin(a)},
         true},
        {"torus, seed across the tube's seam",
         torus,
         {(2 + std::cos(b)) * ca, (2 + std::cos(b)) * sa, std::sin(b)},
         {0.6, 0.1},
         1,
         {(2 + 0.5 * std::cos(b)) * ca, (2 + 0.5 * std::cos(b)) * sa, 0.5 * std::sin(b)},
         true},
        {"skewed patch, beyond u = 1",
         skew,
         {1.28, 0.3, 0.5},
         {0.95, 0.5},
         -1,
         {1 + 0.6 * vs, vs, 0},
         true},
        // Beyond v = 1, the line (0.6 + u, 1, 0): nearest at u = 0.3 (the
        // plane's foot u = 0.18, v = 1.2 clamped would give x = 0.78).
        {"skewed patch, beyond v = 1", skew, {0.9, 1.2, 0.5}, {0.3, 0.95}, -1, {0.9, 1, 0}, true},
        {"sphere, over its north pole", sphere, {0, 0, 2}, {1.3, 1.9}, 0, {0, 0, 1}, false},
        {"sphere, beside its north pole",
         sphere,
         {0, 2e-4, 2},
         {1.2, 1.9},
         1,
         {0, 1e-4, std::sqrt(1 - 1e-8)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(3, 1, {0, 1}, {c.P[0], c.P[1], c.P[2], c.P[0] + 1, c.P[1], c.P[2]});
        double uv[2] = {c.seed[0], c.seed[1]}, S[3];
        EXPECT_EQ(kv_prj_pt_class(bs, c.srf, 0, 0, 1, uv, 1e-6), c.want);
        ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], c.srf, S), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(S[i], c.foot[i], 1e-9) << i;
        if (c.seed_settles) {
            double again[2] = {c.seed[0], c.seed[1]};
            kv_alloc_fail_at(1000000000L);
            kv_prj_pt_class(bs, c.srf, 0, 0, 1, again, 1e-6);
            EXPECT_EQ(kv_alloc_count(), 0);
            if (c.srf == cyl) {
                // The global search on the same point does allocate.
                again[0] = c.seed[0], again[1] = c.seed[1];
                kv_prj_pt_class(bs, c.srf, 0, 0, 0, again, 1e-6);
                EXPECT_GT(kv_alloc_count(), 0);
            }
            kv_alloc_fail_at(0);
        }
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    for (KV_SURFACE* s : {square, cyl, sphere, skew, torus}) {
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// Leaving exactly at a span end: that span runs to its end (2), the next
// span's first probe is outside and ends the stretch there (0).  The span
// step works at the kernel's distance tolerance, not the caller's.
TEST(PrjCrvSrf, LeavingAtASpanEnd)
{
    KV_SURFACE* srf = unit_square();
    KV_CURVE* crv = cubic_line(4, 0.4, 0.3, 0.5, 0.1);  // x = 1 at t = 2
    KV_SPLINE* bs = crv->bs0;
    KV_PRJ_WALK w = {0, 0, 0, 0, {0, 0}, {0, 0}};
    EXPECT_EQ(kv_prj_span_step(bs, srf, 0, 1, &w), 2);
    EXPECT_EQ(w.open, 1);
    EXPECT_EQ(w.t_start, 0);
    EXPECT_EQ(kv_prj_span_step(bs, srf, 1, 2, &w), 2);
    EXPECT_EQ(w.t_end, 2);
    EXPECT_NEAR(w.uv_end[0], 1, 1e-12);
    EXPECT_EQ(kv_prj_span_step(bs, srf, 2, 3, &w), 0);
    EXPECT_EQ(w.t_end, 2);
    double t0 = -1, t1 = -1, a[2], b[2];
    ASSERT_EQ(kv_prj_crv_srf_step(crv, srf, 0.5, &t0, &t1, a, b), 1);
    EXPECT_EQ(t0, 0);
    EXPECT_EQ(t1, 2);
    drop_crv(crv);
    KV_OB* ob = srf;
    kv_delete(&ob);
}

TEST(PrjCrvSrf, NothingProjects)
{
    KV_SURFACE* srf = unit_square();
    KV_CURVE* crv = line3(2, 0, 0, 3, 1, 1);
    double t0 = 0, t1 = 0, a[2], b[2];
    EXPECT_EQ(kv_prj_crv_srf_step(crv, srf, 1e-6, &t0, &t1, a, b), 0);
    EXPECT_EQ(kv_prj_crv_srf_step(nullptr, srf, 1e-6, &t0, &t1, a, b), 0);
    EXPECT_EQ(kv_prj_crv_srf_step(crv, nullptr, 1e-6, &t0, &t1, a, b), 0);
    KV_PRJ_WALK w = {0, 0, 0, 0, {0, 0}, {0, 0}};
    EXPECT_EQ(kv_prj_span_step(crv->bs0, nullptr, 0, 1, &w), 0);
    EXPECT_EQ(w.open, 0);
    drop_crv(crv);
    KV_OB* ob = srf;
    kv_delete(&ob);
}

}  // namespace

}  // namespace prj_crv_srf_test

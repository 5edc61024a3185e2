// Centres of circles tangent to two curves, against closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"

namespace crv_fillet_test {

namespace {

struct Drop {
    KV_OB* ob;
    ~Drop()
    {
        if (ob) kv_delete(&ob);
    }
};

KV_OB* line(double x0, double y0, double x1, double y1)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    return kv_bs_line(a, b, 3);
}

KV_OB* circle(double cx, double cy, double r)
{
    const double c[3] = {cx, cy, 0}, n[3] = {0, 0, 1};
    int err = 0;
    return kv_bs_circle_cr(c, r, n, 3, &err);
}

// Distance from p to the segment a-b and to a circle, by closed form.
double to_line(const double* p, double x0, double y0, double x1, double y1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    return std::fabs((p[0] - x0) * dy - (p[1] - y0) * dx) / std::hypot(dx, dy);
}

double to_circle(const double* p, double cx, double cy, double r)
{
    return std::fabs(std::hypot(p[0] - cx, p[1] - cy) - r);
}

struct FilletCase {
    const char* name;
    double a[4];  // line x0 y0 x1 y1, or circle cx cy r (a[3] < 0)
    double b[4];
    double r;
    double pickA[3], pickB[3];
    double centre[2];
};

bool is_circle(const double* g)
{
    return g[3] < 0;
}

KV_OB* make(const double* g)
{
    return is_circle(g) ? circle(g[0], g[1], g[2]) : line(g[0], g[1], g[2], g[3]);
}

double dist_to(const double* p, const double* g)
{
    return is_circle(g) ? to_circle(p, g[0], g[1], g[2]) : to_line(p, g[0], g[1], g[2], g[3]);
}

const double kS5 = std::sqrt(5.0);
const double kX = 43.0 / 12.0;

const FilletCase kCases[] = {
    {"line-line", {-5, 0, 5, 0}, {0, -5, 0, 5}, 1, {2, 0, 0}, {0, 3, 0}, {1, 1}},
    {"line-line other quadrant", {-5, 0, 5, 0}, {0, -5, 0, 5}, 1, {-2, 0, 0}, {0, -3, 0},
     {-1, -1}},
    {"line-line oblique", {-5, -5, 5, 5}, {-5, 0, 5, 0}, 0.5, {3, 3, 0}, {3, 0, 0},
     {0.5 / std::tan(M_PI / 8), 0.5}},
    {"line-arc", {-10, 0, 10, 0}, {0, 3, 2, -1}, 1, {3, 0, 0}, {2, 3, 0}, {kS5, 1}},
    {"line-arc left", {-10, 0, 10, 0}, {0, 3, 2, -1}, 1, {-3, 0, 0}, {-2, 3, 0}, {-kS5, 1}},
    {"arc-arc", {0, 0, 3, -1}, {6, 0, 2, -1}, 1, {2, 2, 0}, {5, 2, 0},
     {kX, std::sqrt(16 - kX * kX)}},
    {"arc-arc below", {0, 0, 3, -1}, {6, 0, 2, -1}, 1, {2, -2, 0}, {5, -2, 0},
     {kX, -std::sqrt(16 - kX * kX)}},
};

TEST(FilletCrvCrv, CentreAtRadiusFromBoth)
{
    for (const FilletCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Drop A{make(c.a)}, B{make(c.b)};
        double C[3] = {9, 9, 9}, tA = -1, tB = -1;
        ASSERT_EQ(kv_fillet_crv_crv(A.ob, B.ob, nullptr, c.r, c.pickA, c.pickB, C, &tA, &tB), 0);
        EXPECT_NEAR(dist_to(C, c.a), c.r, 1e-10);
        EXPECT_NEAR(dist_to(C, c.b), c.r, 1e-10);
        EXPECT_NEAR(C[0], c.centre[0], 1e-10);
        EXPECT_NEAR(C[1], c.centre[1], 1e-10);
        EXPECT_NEAR(C[2], 0, 1e-12);
    }
}

TEST(FilletCrvCrv, ParallelLinesDoNotMeet)
{
    Drop A{line(0, 0, 10, 0)}, B{line(0, 3, 10, 3)};
    const double pa[3] = {5, 0, 0}, pb[3] = {5, 3, 0};
    double C[3] = {7, 7, 7}, tA = 7, tB = 7;
    EXPECT_EQ(kv_fillet_crv_crv(A.ob, B.ob, nullptr, 1, pa, pb, C, &tA, &tB), -2);
    EXPECT_EQ(C[0], 7);
    EXPECT_EQ(tA, 7);
    EXPECT_EQ(tB, 7);
}

// The line's parameters start at -4, its offset's at 0: scoring by the
// base evaluated at offset parameters would take the crossing at x = 3,
// whose offset parameter 3 is the pick's base parameter.
TEST(FilletCrvCrv, PicksCrossingByFeetOnTheBases)
{
    KV_OB* a = line(0, 0, 10, 0);
    kv_bs_shift_t(-4, static_cast<KV_SPLINE*>(a));
    Drop A{a}, B{circle(5, 2.5, 1.5)};
    const double pa[3] = {7, 0, 0}, pb[3] = {5, 4, 0};
    double C[3], tA, tB;
    ASSERT_EQ(kv_fillet_crv_crv(A.ob, B.ob, nullptr, 1, pa, pb, C, &tA, &tB), 0);
    EXPECT_NEAR(C[0], 7, 1e-10);
    EXPECT_NEAR(C[1], 1, 1e-10);
    // The crossing's offset parameter names x = 3 on the base: the wrong one.
    EXPECT_NEAR(tA, 7, 1e-9);
    EXPECT_NEAR(tA - 4, 3, 1e-9);
}

// A planar cubic of the test's own points.
KV_OB* cubic(const double (*p)[2])
{
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < 4; ++i, x = x->next) {
        x->Pw[0] = p[i][0];
        x->Pw[1] = p[i][1];
        x->Pw[2] = 0;
    }
    kv_bs_set_box(bs);
    return bs;
}

double at(const double (*p)[2], double t, int k)
{
    const double u = 1 - t;
    return u * u * u * p[0][k] + 3 * u * u * t * p[1][k] + 3 * u * t * t * p[2][k] + t * t * t * p[3][k];
}

// Free-form curves: the offsets are only as good as the coarse tolerance,
// the centre must still lie r from both curves to rounding (distances by
// the tests' own sampling and golden-section search).
TEST(FilletCrvCrv, FreeFormCentreRFromBoth)
{
    static const double A[4][2] = {{0, 0}, {1.5, 0.5}, {3, 0.5}, {4.5, 0}};
    static const double B[4][2] = {{0, 0}, {0.6, 1.5}, {0.2, 3}, {1, 4.5}};
    static const double L[4][2] = {{0, 0}, {0, 4.0 / 3}, {0, 8.0 / 3}, {0, 4}};  // a line
    struct Case {
        const char* name;
        const double (*a)[2];
        const double (*b)[2];
        double r, ta, tb;  // radius, picks' parameters
    } cases[] = {
        {"two cubics, r 0.5", A, B, 0.5, 0.6, 0.6},
        {"two cubics, r 0.2", A, B, 0.2, 0.3, 0.4},
        {"a cubic and a line", A, L, 0.3, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drop a{cubic(c.a)}, b{cubic(c.b)};
        ASSERT_NE(a.ob, nullptr);
        ASSERT_NE(b.ob, nullptr);
        const double pa[3] = {at(c.a, c.ta, 0), at(c.a, c.ta, 1), 0};
        const double pb[3] = {at(c.b, c.tb, 0), at(c.b, c.tb, 1), 0};
        double C[3], tA, tB;
        ASSERT_EQ(kv_fillet_crv_crv(a.ob, b.ob, nullptr, c.r, pa, pb, C, &tA, &tB), 0);
        const kvtest::Pt q = {C[0], C[1], C[2]};
        for (KV_OB* ob : {a.ob, b.ob}) {
            double d = 0;
            kvtest::nearest_t(static_cast<KV_SPLINE*>(ob), q, &d);
            EXPECT_NEAR(d, c.r, 1e-9);
        }
        EXPECT_NEAR(C[2], 0, 1e-12);
    }
}

TEST(FilletCrvCrv, MissingInput)
{
    Drop A{line(0, 0, 10, 0)};
    const double p[3] = {1, 1, 0};
    double C[3];
    EXPECT_EQ(kv_fillet_crv_crv(A.ob, nullptr, nullptr, 1, p, p, C, nullptr, nullptr), -2);
    EXPECT_EQ(kv_fillet_crv_crv(A.ob, A.ob, nullptr, 1, p, nullptr, C, nullptr, nullptr), -2);
}

}  // namespace

}  // namespace crv_fillet_test

// The sweep's rails made to span their faces, on the plane z = 0 trimmed
// to the disc of radius 2 (its surface's parameters are x and y over
// [-2, 2]^2) and on a planar face with a notch.  Straight rails make the
// truth a closed form: an extension ends where the end's ray meets the
// parameter square, a cut where the rail's line meets the circle or the
// notch, and the stretch kept is the original line between them.
#include "commands/cmd_fixture.h"
#include "gi/gi_vrbfs_rail.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_vrbfs_rail_test {

namespace {

using P2 = std::array<double, 2>;

template <class T> void DropRail(T** p)
{
    KV_OB* ob = *p;
    *p = nullptr;
    if (ob) kv_delete(&ob);
}

// The planar face z = 0 bounded by the closed curve (plane coordinates x
// and y).
KV_FACE* PlanarFace(KV_CURVE* crv)
{
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KV_FACE* f = crv ? kv_bld_planar_face(&crv, O, N, U, V) : nullptr;
    DropRail(&crv);
    return f;
}

KV_FACE* Disc()
{
    int status = 0;
    const double a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {-2, 0, 0};
    return PlanarFace(kv_crv_circle_3pt(a, b, c, 3, &status));
}

// The rectangle [0, 6] x [0, 2] less the notch (2, 4) x [0, 1).
KV_FACE* Notched()
{
    const double p[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {4, 1, 0},
                            {4, 0, 0}, {6, 0, 0}, {6, 2, 0}, {0, 2, 0}};
    KV_CURVE* crv = kv_crv_new(3);
    for (int i = 0; crv && i < 8; ++i) kv_crv_add_bs(crv, kv_bs_line(p[i], p[(i + 1) % 8], 3));
    if (crv) crv->form = 1;
    return PlanarFace(crv);
}

// The straight rail from a to b on [t0, t1].
KV_SPLINE* Rail(P2 a, P2 b, double t0 = 0, double t1 = 1)
{
    return kv_bs_line_t(t0, t1, a.data(), b.data(), 2);
}

P2 At(KV_OB* rail, double t)
{
    P2 p{};
    EXPECT_GE(kv_eval1_0(t, rail, p.data()), 0);
    return p;
}

std::array<P2, 2> Ends(KV_OB* rail)
{
    double d[2] = {0, 0};
    EXPECT_EQ(kv_domain(rail, d), 0);
    return {At(rail, d[0]), At(rail, d[1])};
}

// Every point of the rail, densely sampled, on the segment [a, b], and
// each of a and b at one of its ends.
void ExpectSegment(KV_OB* rail, P2 a, P2 b, double tol)
{
    const std::array<P2, 2> e = Ends(rail);
    EXPECT_NEAR(e[0][0], a[0], tol);
    EXPECT_NEAR(e[0][1], a[1], tol);
    EXPECT_NEAR(e[1][0], b[0], tol);
    EXPECT_NEAR(e[1][1], b[1], tol);
    double d[2] = {0, 0};
    ASSERT_EQ(kv_domain(rail, d), 0);
    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    for (int i = 0; i <= 50; ++i) {
        const P2 p = At(rail, d[0] + (d[1] - d[0]) * i / 50);
        const double cross = (p[0] - a[0]) * (b[1] - a[1]) - (p[1] - a[1]) * (b[0] - a[0]);
        EXPECT_LE(std::fabs(cross) / len, tol) << "on the line at sample " << i;
    }
}

class VrbfsRail : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        kv_get_tol_coarse(&tol_);
        disc_ = Disc();
        ASSERT_NE(disc_, nullptr);
        double d[4];
        ASSERT_EQ(kv_domain(disc_->srf, d), 0);
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(d[k], k < 2 ? -2 : 2, 1e-9) << "the square";
    }
    void TearDown() override
    {
        DropRail(&disc_);
        CommandTest::TearDown();
    }
    KV_FACE* disc_ = nullptr;
    double tol_ = 0.01;
};

// Each inside end runs on along its own tangent (the start backwards) to
// the square's side the larger component heads for: flat (Tv = 0), shallow
// and steep rails; an end on the circle or outside it stays.
TEST_F(VrbfsRail, ExtendsInsideEndsToTheParameterBorder)
{
    const struct {
        const char* name;
        P2 a, b;      // the rail
        P2 from, to;  // what it becomes
    } rows[] = {
        {"flat", {-1, 1}, {1, 1}, {-2, 1}, {2, 1}},
        {"shallow", {-1, 0}, {0, 0.5}, {-2, -0.5}, {2, 1.5}},
        {"shallow backwards", {1, 0.2}, {0, -0.3}, {2, 0.7}, {-2, -1.3}},
        {"steep", {0, 0}, {0.5, 1}, {-1, -2}, {1, 2}},
        {"steep down", {0.3, 0.5}, {0, -0.1}, {1.05, 2}, {-0.95, -2}},
        {"start on the circle", {-2, 0}, {0, 0}, {-2, 0}, {2, 0}},
        {"start outside", {-3, 0.5}, {0, 0.5}, {-3, 0.5}, {2, 0.5}},
        {"end on the circle", {0, 0.3}, {0, 2}, {0, -2}, {0, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SPLINE* rail = Rail(row.a, row.b, 3, 5);
        ASSERT_NE(rail, nullptr);
        ASSERT_EQ(GI_ExtendRail(&rail, disc_), 0);
        ASSERT_NE(rail, nullptr);
        EXPECT_EQ(rail->next, rail) << "one spline";
        ExpectSegment(rail, row.from, row.to, 1e-9);
        DropRail(&rail);
    }
}

// A curved rail leaves along its end tangents: the quarter circle of
// radius 1 about the origin from (1, 0) to (0, 1) runs on straight down
// from (1, 0) to (1, -2) and left from (0, 1) to (-2, 1), and keeps its
// arc between.
TEST_F(VrbfsRail, CurvedRailLeavesAlongItsTangents)
{
    int status = 0;
    const double a[2] = {1, 0}, m[2] = {std::sqrt(0.5), std::sqrt(0.5)}, b[2] = {0, 1};
    KV_CURVE* arc = kv_crv_arc_3pt(a, m, b, 2, &status);
    ASSERT_NE(arc, nullptr);
    KV_SPLINE* rail = kv_crv_to_bs(arc);
    DropRail(&arc);
    ASSERT_NE(rail, nullptr);
    ASSERT_EQ(GI_ExtendRail(&rail, disc_), 0);
    const std::array<P2, 2> e = Ends(rail);
    EXPECT_NEAR(e[0][0], 1, 1e-9);
    EXPECT_NEAR(e[0][1], -2, 1e-9);
    EXPECT_NEAR(e[1][0], -2, 1e-9);
    EXPECT_NEAR(e[1][1], 1, 1e-9);
    double d[2];
    ASSERT_EQ(kv_domain(rail, d), 0);
    int on_arc = 0;
    for (int i = 0; i <= 200; ++i) {
        const P2 p = At(rail, d[0] + (d[1] - d[0]) * i / 200);
        const double r = std::hypot(p[0], p[1]);
        const bool below = std::fabs(p[0] - 1) < 1e-9 && p[1] <= 1e-9;
        const bool left = std::fabs(p[1] - 1) < 1e-9 && p[0] <= 1e-9;
        if (!below && !left) {
            EXPECT_NEAR(r, 1, 1e-6) << "sample " << i;
            ++on_arc;
        }
    }
    EXPECT_GT(on_arc, 20);
    DropRail(&rail);
}

// A closed rail has no end to carry on nor a middle to cut around, and
// is left as it is by both: the circle of radius 0.5 about (0, 0.8) from
// its top inside the disc, and the circle of radius 1 about (1.5, 0.5)
// from its top outside, across the disc's edge.  So is a rail with both
// ends outside by the extension.
TEST_F(VrbfsRail, ClosedOrOutsideRailStays)
{
    const struct {
        P2 centre;
        double r;
    } circles[] = {{{0, 0.8}, 0.5}, {{1.5, 0.5}, 1}};
    for (const auto& c : circles) {
        SCOPED_TRACE(c.r);
        int err = 0;
        const double p1[2] = {c.centre[0], c.centre[1] + c.r},
                     p2[2] = {c.centre[0] + c.r, c.centre[1]},
                     p3[2] = {c.centre[0], c.centre[1] - c.r};
        KV_SPLINE* circle = kv_bs_circle_3pt(p1, p2, p3, 2, &err);
        ASSERT_NE(circle, nullptr);
        KV_SPLINE* keep = circle;
        ASSERT_EQ(GI_ExtendRail(&circle, disc_), 0);
        EXPECT_EQ(circle, keep);
        ASSERT_EQ(GI_TrimRail(&circle, disc_), 0);
        ASSERT_NE(circle, nullptr);
        double d[2];
        ASSERT_EQ(kv_domain(circle, d), 0);
        for (int i = 0; i <= 20; ++i) {
            const P2 p = At(circle, d[0] + (d[1] - d[0]) * i / 20);
            EXPECT_NEAR(std::hypot(p[0] - c.centre[0], p[1] - c.centre[1]), c.r, 1e-9);
        }
        const std::array<P2, 2> e = Ends(circle);
        EXPECT_NEAR(e[0][0], e[1][0], 1e-9) << "still closed";
        EXPECT_NEAR(e[0][1], e[1][1], 1e-9);
        DropRail(&circle);
    }
    KV_SPLINE* outside = Rail({-3, 3}, {3, 3});
    KV_SPLINE* keep = outside;
    ASSERT_EQ(GI_ExtendRail(&outside, disc_), 0);
    EXPECT_EQ(outside, keep);
    ExpectSegment(outside, {-3, 3}, {3, 3}, 1e-12);
    DropRail(&outside);
}

// The cut keeps the stretch around the middle between the nearest
// crossings of the outer loop either side: across the disc at y = 1 (x =
// -+sqrt 3), from inside out (one side only), on the notched face across
// two and three of its sides (nearest: x = 0 and 2), and a rail inside
// with no crossing.  Every row also on parameters scaled by 1e-5 and 1e4:
// a crossing is cut at whatever the parameters' units.
TEST_F(VrbfsRail, TrimKeepsTheMiddleBetweenTheNearestCrossings)
{
    KV_FACE* notched = Notched();
    ASSERT_NE(notched, nullptr);
    const double r3 = std::sqrt(3.0), r375 = std::sqrt(3.75);
    const struct {
        const char* name;
        KV_FACE* face;
        P2 a, b;
        P2 from, to;
    } rows[] = {
        {"across", disc_, {-3, 1}, {3, 1}, {-r3, 1}, {r3, 1}},
        {"backwards", disc_, {3, -1}, {-3, -1}, {r3, -1}, {-r3, -1}},
        {"out on one side", disc_, {0, 0.5}, {3, 0.5}, {0, 0.5}, {r375, 0.5}},
        {"in on one side", disc_, {-3, 0.5}, {0, 0.5}, {-r375, 0.5}, {0, 0.5}},
        {"inside", disc_, {-1, 0}, {1, 0.5}, {-1, 0}, {1, 0.5}},
        {"two sides of the notch", notched, {-1, 0.5}, {3, 0.5}, {0, 0.5}, {2, 0.5}},
        {"three sides of the notch", notched, {-3, 0.5}, {5, 0.5}, {0, 0.5}, {2, 0.5}},
    };
    for (const double scale : {1.0, 1e-5, 1e4}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " scale " + std::to_string(scale));
            KV_SPLINE* rail = Rail(row.a, row.b, 2 * scale, 3 * scale);
            ASSERT_NE(rail, nullptr);
            ASSERT_EQ(GI_TrimRail(&rail, row.face), 0);
            ASSERT_NE(rail, nullptr);
            EXPECT_EQ(rail->next, rail) << "one spline";
            ExpectSegment(rail, row.from, row.to, 1e-6);
            DropRail(&rail);
        }
    }
    DropRail(&notched);
}

// Extended to the square and then cut at the circle: a rail inside the
// disc comes to span it edge to edge.
TEST_F(VrbfsRail, ExtendedThenTrimmedSpansTheFace)
{
    KV_SPLINE* rail = Rail({-0.5, 1}, {0.5, 1.5});
    ASSERT_EQ(GI_ExtendRail(&rail, disc_), 0);
    ASSERT_EQ(GI_TrimRail(&rail, disc_), 0);
    // y = 1.25 + x / 2 meets x^2 + y^2 = 4 at 1.25 x^2 + 1.25 x + 1.5625 - 4 = 0.
    const double disc = 1.25 * 1.25 + 4 * 1.25 * 2.4375;
    const double x0 = (-1.25 - std::sqrt(disc)) / 2.5, x1 = (-1.25 + std::sqrt(disc)) / 2.5;
    ExpectSegment(rail, {x0, 1.25 + x0 / 2}, {x1, 1.25 + x1 / 2}, 1e-6);
    DropRail(&rail);
}

// Wrong calls answer -1 and change nothing.
TEST_F(VrbfsRail, MissingInputsFail)
{
    KV_SPLINE* none = nullptr;
    EXPECT_EQ(GI_ExtendRail(&none, disc_), -1);
    EXPECT_EQ(GI_TrimRail(&none, disc_), -1);
    EXPECT_EQ(GI_ExtendRail(nullptr, disc_), -1);
    EXPECT_EQ(GI_TrimRail(nullptr, disc_), -1);
    KV_SPLINE* rail = Rail({-1, 0}, {1, 0});
    KV_SPLINE* keep = rail;
    EXPECT_EQ(GI_ExtendRail(&rail, nullptr), -1);
    EXPECT_EQ(GI_TrimRail(&rail, nullptr), -1);
    EXPECT_EQ(rail, keep);
    ExpectSegment(rail, {-1, 0}, {1, 0}, 1e-12);
    DropRail(&rail);
}

}  // namespace

}  // namespace gi_vrbfs_rail_test

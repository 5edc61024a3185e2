// rev in the running program against the closed-form surfaces of
// revolution: every sample of the made surface at the profile's distance
// from the axis (a torus section, a sphere), within the angles asked;
// exact by default, within the fitting tolerance after "Fit"; a profile
// drawn either way starting the surface at the same end; coincident axis
// points asked again; one Undo; cancels leaving the document alone.
#include "commands/pick_fixture.h"
#include "gi/gi_xface.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_rev_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

class RevCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        old_delete_ = GI_SetDeleteInput(1);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        GI_EndAction();
        PickTest::TearDown();
    }
    // Runs rev: 1 and a face in place of the picked curve; the largest
    // off(point) over 41 x 41 samples into *worst, the point at the
    // domain's (u0, v0) into *first; Undo brings the curve back.
    void Revolve(const std::vector<P3>& clicks, const std::string& typed,
                 const std::function<double(const P3&)>& off, double* worst, P3* first,
                 std::string* text)
    {
        SCOPED_TRACE(typed);
        const int before = CountHeaders();
        ASSERT_EQ(RunWithClicks("rev", clicks, typed, text), 1) << *text;
        ASSERT_EQ(CountHeaders(), before) << "the surface in place of the curve";
        KV_OB* face = NewestObject();
        ASSERT_EQ(kv_type(face), KV_FACE_ID);
        KV_OB* made = static_cast<KV_FACE*>(face)->srf;
        double dom[4];
        ASSERT_EQ(kv_domain(made, dom), 0);
        ASSERT_GE(kv_eval2_0(dom[0], dom[1], made, first->data()), 0);
        *worst = 0;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j) {
                P3 p;
                ASSERT_GE(kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 40,
                                     dom[1] + (dom[3] - dom[1]) * j / 40, made, p.data()),
                          0);
                *worst = std::max(*worst, off(p));
            }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_NE(kv_type(NewestObject()), KV_FACE_ID) << "the curve back";
    }
    void ExpectNothing(const std::vector<P3>& clicks, const std::string& typed)
    {
        SCOPED_TRACE(typed);
        const int before = CountHeaders();
        KV_OB* newest = NewestObject();
        std::string text;
        EXPECT_EQ(RunWithClicks("rev", clicks, typed, &text), 0);
        cmdtest::ExpectPrompts(text, "*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_EQ(NewestObject(), newest);
    }
    int old_delete_ = 0;
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The quarter circle about (3, y, 0) of radius 1 in the plane y between
// (4, y, 0) and (3, y, 1), drawn either way; turned about the vertical
// through (0, y) it is a quarter of the torus (r - 3)^2 + z^2 = 1, r from 3
// to 4, z from 0 to 1.
KV_OB* TorusProfile(bool from_outside, double y = 0)
{
    const double out[3] = {4, y, 0}, top[3] = {3, y, 1};
    const double mid[3] = {3 + std::sqrt(0.5), y, std::sqrt(0.5)};
    int status = 0;
    return from_outside ? kv_crv_arc_3pt(out, mid, top, 3, &status)
                        : kv_crv_arc_3pt(top, mid, out, 3, &status);
}
P3 OnTorusProfile(double y = 0) { return {3 + std::sqrt(0.5), y, std::sqrt(0.5)}; }

// Off the torus section about the vertical through (0, y); quarter: also
// off the first quadrant about it.
double OffTorus(const P3& q, bool quarter, double y = 0)
{
    const P3 p = {q[0], q[1] - y, q[2]};
    const double r = std::hypot(p[0], p[1]);
    double off = std::max({std::fabs(std::hypot(r - 3, p[2]) - 1), -p[2], p[2] - 1, 3 - r, r - 4});
    if (quarter) off = std::max({off, -p[0], -p[1]});
    return off;
}

TEST_F(RevCmd, TorusSectionAgainstTheClosedForm)
{
    ASSERT_NE(Wrap(TorusProfile(true)), nullptr);
    const P3 on = OnTorusProfile();
    struct CASE {
        const char* typed;  // "@" the pick
        bool quarter;       // 0 to 90 degrees
        double tol;         // the largest distance allowed
        double least;       // and the least expected (a fit is not exact)
        const char* prompts;
        P3 start;           // the surface at (u0, v0)
    } cases[] = {
        {"@0,0,0\r0,0,5\r\r\r", false, 1e-9, 0,
         "First axis point|Second axis point|Start angle (in degrees) <0>|"
         "End angle (in degrees) <360>",
         {4, 0, 0}},
        {"@0,0,0\r0,0,5\r0\r90\r", true, 1e-9, 0, "", {4, 0, 0}},
        // Fit: the coarse tolerance offered; 0 keeps the exact surface, 0.01
        // a non-rational one within 0.01 of the unit circle (0.04 at r 4).
        {"Fit\r0\r@0,0,0\r0,0,5\r\r\r", false, 1e-9, 0,
         "Fitting tolerance (0.0 for exact) <0.01>", {4, 0, 0}},
        {"Fit\r\r@0,0,0\r0,0,5\r0\r90\r", true, 0.04, 1e-7, "", {4, 0, 0}},
        // The axis downward: the positive sense about it runs clockwise
        // seen from above, so 270 to 360 about -z is the first quadrant;
        // the profile now runs down the axis, from (3, 0, 1).
        {"@0,0,5\r0,0,0\r270\r360\r", true, 1e-9, 0, "", {0, 3, 1}},
    };
    for (const CASE& c : cases) {
        double worst = 0;
        P3 first{};
        std::string text;
        Revolve({on}, c.typed,
                [&](const P3& p) { return OffTorus(p, c.quarter); }, &worst, &first, &text);
        EXPECT_LE(worst, c.tol) << c.typed;
        EXPECT_GE(worst, c.least) << c.typed;
        cmdtest::ExpectPrompts(text, c.prompts);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first[k], c.start[k], c.tol) << c.typed;
    }
}

TEST_F(RevCmd, ProfileOrientedByItsFarthestTangent)
{
    // Drawn toward the axis or away from it (the second apart, in y = 10),
    // at its farthest point the profile is made to run up the axis: the
    // surface starts at (4, y, 0).
    ASSERT_NE(Wrap(TorusProfile(true)), nullptr);
    ASSERT_NE(Wrap(TorusProfile(false, 10)), nullptr);
    RunUntilIdle();
    for (double y : {0.0, 10.0}) {
        SCOPED_TRACE(y);
        const std::string axis = "0," + std::to_string(y) + ",0\r0," + std::to_string(y) + ",5\r";
        double worst = 0;
        P3 first{};
        std::string text;
        Revolve({OnTorusProfile(y)}, "@" + axis + "0\r90\r",
                [y](const P3& p) { return OffTorus(p, true, y); }, &worst, &first, &text);
        EXPECT_LE(worst, 1e-9);
        EXPECT_NEAR(first[0], 4, 1e-9);
        EXPECT_NEAR(first[1], y, 1e-9);
        EXPECT_NEAR(first[2], 0, 1e-9);
    }
}

TEST_F(RevCmd, AxisPointsAndTheAxis)
{
    // The quarter circle of radius 2 about the origin from (2, 0, 0) to the
    // axis at (0, 0, 2): the hemisphere's quarter; the coincident second
    // axis point is asked again.
    const double a[3] = {2, 0, 0}, m[3] = {std::sqrt(2.0), 0, std::sqrt(2.0)}, b[3] = {0, 0, 2};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_arc_3pt(a, m, b, 3, &status)), nullptr);
    const P3 on = {std::sqrt(2.0), 0, std::sqrt(2.0)};
    double worst = 0;
    P3 first{};
    std::string text;
    Revolve({on}, "@0,0,-1\r0,0,-1\r0,0,7\r\r\r",
            [](const P3& p) {
                return std::max(std::fabs(std::hypot(p[0], p[1], p[2]) - 2), -p[2]);
            },
            &worst, &first, &text);
    EXPECT_LE(worst, 1e-9);
    EXPECT_EQ(Count(text, "Second axis point"), 2u) << text;
    EXPECT_NEAR(first[0], 2, 1e-9);

    ExpectNothing({}, "!\r");
    ExpectNothing({on}, "@!\r");
    ExpectNothing({}, "Fit\r!\r");
    ExpectNothing({on}, "@0,0,0\r!\r");
    ExpectNothing({on}, "@0,0,0\r0,0,5\r!\r");
    ExpectNothing({on}, "@0,0,0\r0,0,5\r\r!\r");
    for (const char* c : {"rev", "qmrev"}) EXPECT_NE(FindCommand(c), nullptr);
}

// Points on a slanted axis, where |P - M|^2 - h^2 rounds below zero for
// some: the distance is 0, never NaN.
TEST(RevAxisDistance, OnTheAxisIsZero)
{
    const double s = 1 / std::sqrt(3.0);
    const double D[3] = {s, s, s}, M[3] = {0.1, 0.2, 0.3};
    for (int k = -200; k <= 200; ++k) {
        const double t = 0.37 * k;
        const double P[3] = {M[0] + t * D[0], M[1] + t * D[1], M[2] + t * D[2]};
        const double r = GI_AxisDistance(P, M, D);
        ASSERT_FALSE(std::isnan(r)) << k;
        EXPECT_GE(r, 0.0);
        EXPECT_LE(r, 1e-6 * (1 + std::fabs(t))) << k;
    }
    // Off the axis: the closed form.
    const double P[3] = {M[0] + 3 * s + 2 / std::sqrt(2.0), M[1] + 3 * s - 2 / std::sqrt(2.0),
                         M[2] + 3 * s};
    EXPECT_NEAR(GI_AxisDistance(P, M, D), 2, 1e-12);
}

}  // namespace

}  // namespace gi_rev_test

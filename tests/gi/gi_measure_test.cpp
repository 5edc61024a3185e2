// measure, divide and cintrp in the running program: the points along a
// picked arc against arc lengths of the closed form, the stated counts,
// the remembered answers, and the cubic through typed points.
#include "commands/cmd_fixture.h"
#include "document/point.h"
#include "gi/gi_curve_check.h"
#include "gi/gi_measure.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace gi_measure_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::NewestObject;

class GiMeasure : public cmdtest::CommandTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
    // The locations of the point objects, oldest first.
    static std::vector<std::array<double, 3>> PointObjects()
    {
        std::vector<std::array<double, 3>> out;
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (const double* p = PointLocation(h)) out.push_back({p[0], p[1], p[2]});
        std::reverse(out.begin(), out.end());
        return out;
    }
    // Runs the command with a click on `at` typed first.
    int PickAndType(const char* command, const double* at, const std::string& typed,
                    std::string* text = nullptr)
    {
        MoveTarget(at);
        return Run(command, ("TestClick\r" + typed).c_str(), text);
    }
};

// The half circle of radius 2 about the origin, counter-clockwise from
// (2, 0, 0): the point at arc length s is at angle s / 2.
constexpr double kR = 2.0;
const double kLength = M_PI * kR;

void ExpectAtArcLengths(const std::vector<std::array<double, 3>>& got,
                        const std::vector<double>& s, const std::string& what)
{
    ASSERT_EQ(got.size(), s.size()) << what;
    for (size_t i = 0; i < s.size(); ++i) {
        const double want[3] = {kR * std::cos(s[i] / kR), kR * std::sin(s[i] / kR), 0};
        ExpectPoint(got[i].data(), want, 1e-4 * kLength, what + " #" + std::to_string(i));
    }
}

TEST_F(GiMeasure, PointsAtArcLengths)
{
    int status = 0;
    const double a[3] = {kR, 0, 0}, m[3] = {0, kR, 0}, b[3] = {-kR, 0, 0};
    ASSERT_NE(Wrap(kv_crv_arc_3pt(a, m, b, 3, &status)), nullptr);
    const double at[3] = {kR * std::cos(0.3), kR * std::sin(0.3), 0};
    struct CASE {
        const char* what;
        const char* command;
        const char* typed;
        std::vector<double> s;  // arc lengths of the points
    } cases[] = {
        {"a length that does not divide L", "measure", "2\r", {2, 4, 6}},
        {"the length L itself marks the end", "measure", "6.283185307179586\r", {kLength}},
        {"divide by 2", "qmdivide", "2\r", {kLength / 2}},
        {"divide by 5", "qmdivide", "5\r", {kLength / 5, 2 * kLength / 5, 3 * kLength / 5, 4 * kLength / 5}},
    };
    for (CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = PointObjects().size();
        std::string text;
        EXPECT_EQ(PickAndType(c.command, at, c.typed, &text), 1) << text;
        auto points = PointObjects();
        points.erase(points.begin(), points.begin() + (long)before);
        ExpectAtArcLengths(points, c.s, c.what);
        Typed({"Undo"});
        EXPECT_EQ(PointObjects().size(), before) << "one undo step";
    }
    // "Divide" at the curve prompt turns measure into divide.
    MoveTarget(at);
    std::string text;
    EXPECT_EQ(Run("measure", "Divide\rTestClick\r3\r", &text), 1);
    cmdtest::ExpectPrompts(text, "(Divide)|(Measure)|Number of segments");
    ExpectAtArcLengths(PointObjects(), {kLength / 3, 2 * kLength / 3}, "switched");
}

TEST_F(GiMeasure, TranscriptOnATenUnitLine)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    ASSERT_NE(Wrap(kv_crv_line(a, b, 3)), nullptr);
    const double at[3] = {1, 0, 0};
    std::string text;
    ASSERT_EQ(PickAndType("measure", at, "3\r", &text), 1);
    cmdtest::ExpectPrompts(text, "(Divide)|The curve is 10 units long.|Length of segments");
    const auto points = PointObjects();
    ASSERT_EQ(points.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const double want[3] = {3.0 * (i + 1), 0, 0};
        ExpectPoint(points[(size_t)i].data(), want, 1e-9, "measure");
    }
    // The length is remembered and offered again; the count of divide too.
    ASSERT_EQ(PickAndType("measure", at, "\r", &text), 1);
    EXPECT_NE(text.find("Length of segments<3>"), std::string::npos) << text;
    EXPECT_EQ(PointObjects().size(), 6u);
    ASSERT_EQ(PickAndType("qmdivide", at, "5\r", &text), 1);
    cmdtest::ExpectPrompts(text, "(Measure)|Number of segments");
    EXPECT_EQ(PointObjects().size(), 10u);
    ASSERT_EQ(PickAndType("qmdivide", at, "\r", &text), 1);
    EXPECT_NE(text.find("Number of segments <5>"), std::string::npos) << text;
    EXPECT_EQ(PointObjects().size(), 14u);
    // Lengths that divide L exactly leave the end unmarked however the
    // multiples round; L itself marks only the end.
    const struct {
        const char* typed;
        int count;
        double last;
    } lengths[] = {{"2.5\r", 3, 7.5}, {"0.1\r", 99, 9.9}, {"10\r", 1, 10}, {"4\r", 2, 8}};
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.typed);
        const size_t before = PointObjects().size();
        ASSERT_EQ(PickAndType("measure", at, c.typed, &text), 1);
        const auto now = PointObjects();
        ASSERT_EQ(now.size(), before + (size_t)c.count);
        const double want[3] = {c.last, 0, 0};
        ExpectPoint(now.back().data(), want, 1e-9, "the last point");
        Typed({"Undo"});
    }
    // A cancel at the length prompt adds nothing.
    EXPECT_EQ(PickAndType("measure", at, "!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(PointObjects().size(), 14u);
    ASSERT_NE(FindCommand("qmdivide"), nullptr);
    EXPECT_EQ(FindCommand("qmdivide")->handler, divide);
}

TEST_F(GiMeasure, CintrpThroughPointsWithEndDirections)
{
    const double pts[4][3] = {{0, 0, 0}, {3, 1, 0}, {6, -1, 0}, {9, 0, 0}};
    struct CASE {
        const char* what;
        const char* typed;
        int answer;
        const double* start;  // unit tangent wanted at the start, or null
        const double* end;    // at the end, or null
    };
    const double up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
    const std::string through = "0,0,0\r3,1,0\r6,-1,0\r9,0,0\r\r";
    const CASE cases[] = {
        // The end direction is shown from the last point back into the
        // curve: (9,1) from (9,0) means arriving downwards.
        {"both directions", "0,1,0\r9,1,0\r\r\r", 1, up, down},
        {"free ends", "\r\r\r\r", 1, nullptr, nullptr},
        {"closed with an end tangent", "\r9,1,0\r\rClosed\r", 0, nullptr, nullptr},
        {"periodic with a start tangent", "0,1,0\r\r\rPeriodic\r", 0, nullptr, nullptr},
        {"cancelled at the spacing", "\r\r!\r", 0, nullptr, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = CountHeaders();
        std::string text;
        EXPECT_EQ(Run("cintrp", (through + c.typed).c_str(), &text), c.answer) << text;
        cmdtest::ExpectPrompts(text, "Starting direction (RETURN for default)|Direction|"
                                     "Ending direction (RETURN for default)|Knot spacing");
        if (std::string(c.what) != "cancelled at the spacing")
            cmdtest::ExpectPrompts(text, "\nClosure (Open Closed Periodic): ");
        if (c.answer == 0) {
            EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
            EXPECT_EQ(CountHeaders(), before);
            continue;
        }
        ASSERT_EQ(CountHeaders(), before + 1);
        KV_OB* crv = NewestObject();
        gitest::ExpectThrough(crv, pts, 4);
        const gitest::ENDS e = gitest::EndsOf(crv);
        if (c.start) ExpectPoint(e.da, c.start, 1e-4, "start tangent");
        if (c.end) ExpectPoint(e.db, c.end, 1e-4, "end tangent");
    }
    // Coincident successive points are refused; equal first and last points
    // get no closure question and an open curve.
    std::string text;
    EXPECT_EQ(Run("cintrp", "0,0,0\r0,0,0\r5,0,0\r\r\r\r\r\r", &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    const int before = CountHeaders();
    EXPECT_EQ(Run("cintrp", "0,0,0\r3,1,0\r0,0,0\r\r\r\r\r", &text), 1) << text;
    EXPECT_EQ(text.find("Open Closed Periodic"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before + 1);
}

}  // namespace

}  // namespace gi_measure_test

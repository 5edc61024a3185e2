// ellipse and conic in the running program against the closed forms: the
// ellipse's samples on (x/a)^2 + (y/b)^2 = 1 in its own frame, the arc's
// sweep by unwrapped angle; the conic's samples on the rational quadratic's
// implicit form b^2 = 4 w^2 a c in barycentric coordinates of the control
// triangle, its point at the middle parameter and its kind; the messages of
// invalid data; one Undo each, cancels adding nothing.
#include "commands/cmd_fixture.h"
#include "commands/pick_fixture.h"
#include "gi/gi_conic.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace gi_conic_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamples = 720;

class ConicCmd : public cmdtest::CommandTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
    // Samples of the newest curve over its domain, ends included.
    static std::array<P3, kSamples + 1> Samples()
    {
        std::array<P3, kSamples + 1> out{};
        KV_OB* ob = NewestObject();
        double d[2];
        EXPECT_EQ(kv_domain(ob, d), 0);
        for (int i = 0; i <= kSamples; ++i)
            cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / kSamples, out[i].data());
        return out;
    }
};

// The ellipse about O = (1, 2, 0), semi-axis 3 along x, 2 along y: x = 3
// cos a, y = 2 sin a in the frame.
P3 OnEllipse(double degrees)
{
    const double a = degrees * kPi / 180;
    return {1 + 3 * std::cos(a), 2 + 2 * std::sin(a), 0};
}

TEST_F(ConicCmd, EllipseFullAndTrimmed)
{
    struct CASE {
        const char* name;
        const char* typed;
        int answer;         // IDYES or IDNO
        P3 start, end;      // of the curve
        double sweep;       // degrees, signed
    } cases[] = {
        // No: the closed ellipse from the major axis point; the minor axis
        // point off the perpendicular counts by its distance from OA.
        {"closed", "1,2,0\r4,2,0\r2,4,0\r", IDNO, {4, 2, 0}, {4, 2, 0}, 360},
        // 350 to 10 degrees runs back through 180: 340 degrees.
        {"trimmed", "1,2,0\r4,2,0\r1,4,0\r", IDYES, OnEllipse(350), OnEllipse(10), -340},
        // Both angle points in one direction: the closed ellipse.
        {"same angle", "1,2,0\r4,2,0\r1,4,0\r1,5,0\r1,6,0\r", IDYES, {4, 2, 0}, {4, 2, 0}, 360},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string typed = c.typed;
        if (std::string(c.name) == "trimmed") {
            for (const P3& p : {OnEllipse(350), OnEllipse(10)})
                typed += std::to_string(p[0]) + "," + std::to_string(p[1]) + ",0\r";
        }
        const size_t boxes = headless::MessageBoxLog().size();
        headless::AnswerNextMessageBox(c.answer);
        std::string text;
        ASSERT_EQ(Run("qmellipse", typed.c_str(), &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Ellipse center|Major axis point|Minor axis point");
        ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
        EXPECT_EQ(headless::MessageBoxLog().back().text, "Do you want a trimmed ellipse?");
        EXPECT_NE(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "No proposed";
        ASSERT_EQ(CountHeaders(), 1);
        const auto s = Samples();
        // std::to_string keeps six decimals.
        const double at = c.answer == IDYES && c.sweep != 360 ? 1e-5 : 1e-12;
        if (std::string(c.name) != "same angle") {
            EXPECT_LE(Distance(s.front().data(), c.start.data()), at);
            EXPECT_LE(Distance(s.back().data(), c.end.data()), at);
        }
        EXPECT_EQ(Distance(s.front().data(), s.back().data()) < 1e-12, c.sweep == 360);
        double swept = 0, prev = 0;
        for (int i = 0; i <= kSamples; ++i) {
            const double x = (s[i][0] - 1) / 3, y = (s[i][1] - 2) / 2;
            EXPECT_NEAR(x * x + y * y, 1, 1e-9) << i;
            EXPECT_NEAR(s[i][2], 0, 1e-12);
            const double a = std::atan2(y, x);
            if (i) swept += std::remainder(a - prev, 2 * kPi);
            prev = a;
        }
        EXPECT_NEAR(std::fabs(swept) * 180 / kPi, std::fabs(c.sweep), 1e-3);
        if (c.sweep == -340) {
            // Through the far end of the major axis, never through A.
            double far = 1e300, near_a = 1e300;
            const P3 back = {-2, 2, 0}, A = {4, 2, 0};
            for (const P3& p : s) {
                far = std::min(far, Distance(p.data(), back.data()));
                near_a = std::min(near_a, Distance(p.data(), A.data()));
            }
            EXPECT_LT(far, 0.05);
            EXPECT_GT(near_a, 0.3);
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 0);
    }
    // B on the line OA: the message and no cancel line; nothing added.
    headless::AnswerNextMessageBox(IDNO);
    std::string text;
    EXPECT_EQ(Run("qmellipse", "1,2,0\r4,2,0\r-1,2,0\r", &text), 0);
    EXPECT_NE(text.find("These data do not define a valid ellipse."), std::string::npos) << text;
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 0);
    for (const char* typed : {"!\r", "1,2,0\r!\r", "1,2,0\r4,2,0\r!\r"}) {
        EXPECT_EQ(Run("qmellipse", typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    }
    headless::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(Run("qmellipse", "1,2,0\r4,2,0\r1,4,0\r4,4,0\r!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), 0);
    ASSERT_NE(FindCommand("qmellipse"), nullptr);
    EXPECT_EQ(FindCommand("qmellipse")->handler, ellipse);
    if (COMMAND* plain = FindCommand("ellipse")) {
        EXPECT_NE(plain->handler, ellipse);
    }
}

// Barycentric coordinates of p in the triangle (0, 0), (1, 2), (3, 0).
void Barycentric(const P3& p, double* a, double* b, double* c)
{
    *b = p[1] / 2;
    *c = (p[0] - *b) / 3;
    *a = 1 - *b - *c;
}

TEST_F(ConicCmd, ConicByRhoAndShoulderPoint)
{
    const P3 P0 = {0, 0, 0}, M = {1, 2, 0}, P2 = {3, 0, 0};
    const char* corners = "0,0,0\r1,2,0\r3,0,0\r";
    // The kind follows the middle weight w = rho / (1 - rho) the implicit
    // form checks: a parabola at 1, an ellipse below, a hyperbola above.
    struct CASE {
        const char* typed;  // after the three corners
        double rho;
    } cases[] = {
        {"Rho\r\r", 0.5},
        {"Rho\r0.25\r", 0.25},
        // 0 and 1 are refused by the prompt.
        {"Rho\r0\r1\r0.75\r", 0.75},
        // The shoulder point of rho 0.25 on the curve gives the same arc.
        {"1.375,0.5,0\r", 0.25},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text;
        ASSERT_EQ(Run("qmconic", (std::string(corners) + c.typed).c_str(), &text), 1) << text;
        cmdtest::ExpectPrompts(text,
                               "Start of conic|Middle control vertex|End of conic|"
                               "Rho/<Shoulder point>");
        if (c.typed[0] == 'R') cmdtest::ExpectPrompts(text, "rho <0.5>");
        ASSERT_EQ(CountHeaders(), 1);
        const double w = c.rho / (1 - c.rho);
        const auto s = Samples();
        EXPECT_LE(Distance(s.front().data(), P0.data()), 1e-12);
        EXPECT_LE(Distance(s.back().data(), P2.data()), 1e-12);
        for (const P3& p : s) {
            double a, b, cc;
            Barycentric(p, &a, &b, &cc);
            EXPECT_NEAR(b * b, 4 * w * w * a * cc, 1e-9);
            EXPECT_NEAR(p[2], 0, 1e-12);
        }
        // The point at the middle of the rational quadratic's parameter.
        P3 mid;
        for (int k = 0; k < 3; ++k) mid[k] = (1 - c.rho) * (P0[k] + P2[k]) / 2 + c.rho * M[k];
        double best = 1e300;
        for (const P3& p : s) best = std::min(best, Distance(p.data(), mid.data()));
        EXPECT_LT(best, 0.02) << "near a dense sample";
        double t[2], q[3];
        ASSERT_EQ(kv_closest_param(NewestObject(), mid.data(), t), 0);
        cmdtest::Eval(NewestObject(), t[0], q);
        EXPECT_LE(Distance(q, mid.data()), 1e-12);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 0);
    }
    // Collinear corners: the four messages, then the cancel line.
    std::string text;
    EXPECT_EQ(Run("qmconic", "0,0,0\r1,0,0\r3,0,0\rRho\r\r", &text), 0);
    cmdtest::ExpectPrompts(text,
                           "These data do not define a valid conic.|"
                           "The start, middle and end points must form a triangle.|"
                           "Shoulder point must be inside this triangle.|"
                           "Rho values must be strictly between zero and one.|*Cancel*");
    const size_t first = text.find("These data"), last = text.find("Rho values");
    EXPECT_LT(first, last);
    EXPECT_LT(last, text.find("*Cancel*"));
    EXPECT_EQ(CountHeaders(), 0);
    for (const char* typed : {"!\r", "0,0,0\r!\r", "0,0,0\r1,2,0\r!\r", "0,0,0\r1,2,0\r3,0,0\r!\r",
                              "0,0,0\r1,2,0\r3,0,0\r\r", "0,0,0\r1,2,0\r3,0,0\rRho\r!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Run("qmconic", typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 0);
    }
    ASSERT_NE(FindCommand("qmconic"), nullptr);
    EXPECT_EQ(FindCommand("qmconic")->handler, conic);
    if (COMMAND* plain = FindCommand("conic")) {
        EXPECT_NE(plain->handler, conic);
    }
}

}  // namespace

}  // namespace gi_conic_test

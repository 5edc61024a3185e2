// bez in the running program against closed forms: three and four picks
// interpolated at their chord-length parameters (the Lagrange polynomial
// through them, which is the only one of that degree), two and five to
// twenty picks taken as control points (the Bernstein sum), the count
// refused outside 2 to 20, cancels that change nothing.
#include "commands/cmd_fixture.h"
#include "commands/pick_fixture.h"
#include "gi/gi_bez.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace gi_bez_test {

namespace {

using P3 = std::array<double, 3>;

class GiBez : public cmdtest::CommandTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
    static std::string PointsText(const std::vector<P3>& pts)
    {
        std::string s;
        for (const P3& p : pts) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g\r", p[0], p[1], p[2]);
            s += buf;
        }
        return s;
    }
};

double Dist(const P3& a, const P3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The polynomial through the points at the chord-length parameters.
P3 Lagrange(const std::vector<P3>& pts, double t)
{
    std::vector<double> s = {0};
    for (size_t i = 1; i < pts.size(); ++i) s.push_back(s.back() + Dist(pts[i - 1], pts[i]));
    for (double& x : s) x /= s.back();
    P3 out = {0, 0, 0};
    for (size_t i = 0; i < pts.size(); ++i) {
        double L = 1;
        for (size_t j = 0; j < pts.size(); ++j)
            if (j != i) L *= (t - s[j]) / (s[i] - s[j]);
        for (int k = 0; k < 3; ++k) out[k] += L * pts[i][k];
    }
    return out;
}

// The span with the points as control points.
P3 Bernstein(const std::vector<P3>& pts, double t)
{
    const int n = (int)pts.size() - 1;
    P3 out = {0, 0, 0};
    double binom = 1;
    for (int i = 0; i <= n; ++i) {
        const double B = binom * std::pow(t, i) * std::pow(1 - t, n - i);
        for (int k = 0; k < 3; ++k) out[k] += B * pts[i][k];
        binom = binom * (n - i) / (i + 1);
    }
    return out;
}

// n points along a wavy space curve, unevenly spaced.
std::vector<P3> Picks(int n)
{
    std::vector<P3> p;
    for (int i = 0; i < n; ++i) {
        const double x = i * i * 0.7 + i;
        p.push_back({x, std::sin(1.3 * i) * 3, 0.5 * i - (i % 2)});
    }
    return p;
}

TEST_F(GiBez, SpanAgainstClosedForms)
{
    struct CASE {
        int n;
        bool through;  // interpolated (Lagrange) or control points (Bernstein)
    };
    const CASE cases[] = {{2, false}, {3, true}, {4, true}, {5, false}, {20, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.n);
        const std::vector<P3> pts = Picks(c.n);
        const int before = cmdtest::CountHeaders();
        std::string text;
        ASSERT_EQ(Run("bez", (PointsText(pts) + "\r").c_str(), &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Pick points to interpolate");
        ASSERT_EQ(cmdtest::CountHeaders(), before + 1);
        KV_OB* ob = cmdtest::NewestObject();
        ASSERT_NE(ob, nullptr);
        double d[2];
        ASSERT_EQ(kv_domain(ob, d), 0);
        EXPECT_DOUBLE_EQ(d[0], 0);
        EXPECT_DOUBLE_EQ(d[1], 1);
        // One span of degree n - 1.
        ASSERT_EQ(kv_type(ob), KV_CURVE_ID);
        const KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
        ASSERT_EQ(crv->nbs, 1);
        EXPECT_EQ(crv->bs0->m, c.n - 1);
        EXPECT_EQ(crv->bs0->n, 1);
        double scale = 0;
        for (const P3& p : pts) scale = std::max(scale, Dist(p, {0, 0, 0}));
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            const P3 want = c.through ? Lagrange(pts, t) : Bernstein(pts, t);
            P3 got;
            cmdtest::Eval(ob, t, got.data());
            cmdtest::ExpectPoint(got.data(), want.data(), 1e-10 * scale, "t " + std::to_string(t));
        }
    }
    // Five points: the curve misses the inner ones.
    KV_OB* five = nullptr;
    {
        const std::vector<P3> pts = Picks(5);
        ASSERT_EQ(Run("bez", (PointsText(pts) + "\r").c_str()), 1);
        five = cmdtest::NewestObject();
        double t, p[3];
        ASSERT_GE(kv_crv_closest_param(five, pts[2].data(), 0, &t), 0);
        cmdtest::Eval(five, t, p);
        EXPECT_GT(cmdtest::Distance(p, pts[2].data()), 0.1);
    }
    // One Undo takes the span back.
    const int count = cmdtest::CountHeaders();
    Typed({"Undo"});
    EXPECT_EQ(cmdtest::CountHeaders(), count - 1);
}

TEST_F(GiBez, CountsOutsideTwoToTwentyAndCancelsAddNothing)
{
    struct CASE {
        const char* what;
        std::string typed;
        bool count_message;
    };
    const CASE cases[] = {
        {"21 points", PointsText(Picks(21)) + "\r", true},
        {"one point", PointsText(Picks(1)) + "\r", true},
        {"Enter before any point", "\r", false},
        {"cancelled after two", PointsText(Picks(2)) + "!\r", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = cmdtest::CountHeaders();
        std::string text;
        EXPECT_EQ(Run("bez", c.typed.c_str(), &text), 0) << text;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(text.find("You must pick 2 to 20 points.") != std::string::npos,
                  c.count_message)
            << text;
        EXPECT_EQ(cmdtest::CountHeaders(), before);
    }
    EXPECT_EQ(FindCommand("qmbez")->handler, bez);
    EXPECT_EQ(FindCommand("bez")->handler, bez);
}

}  // namespace

}  // namespace gi_bez_test

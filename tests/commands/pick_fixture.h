// pick_fixture.h - for the tests of commands that pick objects and points
// one after another: clicks queued by world point and posted one per typed
// "TestClickNext", so that clicks and typed words reach a command in the
// order written, and the distance checks of curves against points.
#pragma once

#include "commands/cmd_fixture.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_closest.h"

#include <cmath>
#include <deque>
#include <string>

namespace cmdtest {

inline double Distance(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from q to the curve, by its closest point.
inline double OffCurve(KV_OB* ob, const double* q)
{
    double t, p[3];
    EXPECT_GE(kv_crv_closest_param(ob, q, 0, &t), 0);
    Eval(ob, t, p);
    return Distance(p, q);
}

using P3 = std::array<double, 3>;

// The ends of every curve of the document (start, end), the newest first.
inline std::vector<std::pair<P3, P3>> CurveEndsAll()
{
    std::vector<std::pair<P3, P3>> out;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        // Only one-parameter objects have two ends (a surface's domain is four numbers).
        if (!ob || (kv_type(ob) != KV_CURVE_ID && kv_type(ob) != KV_SPLINE_ID)) continue;
        P3 a, b;
        CurveEnds(ob, a.data(), b.data());
        out.push_back({a, b});
    }
    return out;
}

// 1 when a document curve runs between a and b (either way).
inline bool HasCurve(const P3& a, const P3& b, double tol = 1e-9)
{
    auto near = [tol](const P3& x, const P3& y) { return Distance(x.data(), y.data()) < tol; };
    for (const auto& [s, e] : CurveEndsAll())
        if ((near(s, a) && near(e, b)) || (near(s, b) && near(e, a))) return true;
    return false;
}

class PickTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("TestClickNext", ClickNext);
        clicks_.clear();
    }
    // Clicks at the next queued world point in Top.
    static int ClickNext()
    {
        if (clicks_.empty()) return 0;
        MoveTarget(clicks_.front().data());
        clicks_.pop_front();
        return PostClick();
    }
    // The command run with the clicks queued, one posted for each "@" of
    // typed.
    template <class Points>
    int RunWithClicks(const char* command, const Points& clicks, const std::string& typed,
                      std::string* text)
    {
        clicks_.assign(clicks.begin(), clicks.end());
        std::string t;
        for (char c : typed) t += c == '@' ? std::string("TestClickNext\r") : std::string(1, c);
        return Run(command, t.c_str(), text);
    }
    // The newest object taken away by Undo and brought back by Redo.
    void ExpectUndoRedo(int count)
    {
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count - 1);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    // The line from the origin to (10, 0, 0) in the document; the clicks
    // of "TestClick" go to (4, 0, 0) on it.
    void LineToPickOn()
    {
        const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, at[3] = {4, 0, 0};
        ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
        RunUntilIdle();
        MoveTarget(at);
    }
    // The command's click lands off every curve: the message, answer 0.
    void ExpectNoCurveThere(const char* command, const char* typed)
    {
        const double off[3] = {5, 8, 0};
        MoveTarget(off);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(command, typed, &text), 0);
        EXPECT_NE(text.find("Didn't find a curve there.\n"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), count);
    }
    static inline std::deque<std::array<double, 3>> clicks_;
};

}  // namespace cmdtest

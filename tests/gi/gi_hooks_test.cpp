// The hooks of the kernel commands on the running program: point-or-option
// input, the object chooser, the edge pick and the temporary feedback on
// the viewport windows, each with scripted typing, clicks and chooser
// buttons.
#include "commands/cmd_fixture.h"
#include "gi/gi_util.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_prim_srf.h"
#include "kv/construct/kv_topo_bld.h"
#include "kv/object/kv_ob.h"
#include "view/chooser.h"
#include "view/erase.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using cmdtest::ExpectPoint;

class GiHooks : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterCommand("GiHook", +[]() -> int {
            answer_ = hook_();
            return 1;
        });
        RegisterTransparentCommand("GiLook", +[]() -> int {
            looked_ = Window();
            return 1;
        });
    }
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
    // The hook's answer when run as a command with `typed` waiting.
    int Ask(std::function<int()> hook, const char* typed, std::string* text = nullptr)
    {
        hook_ = std::move(hook);
        answer_ = -99;
        Run("GiHook", typed, text);
        hook_ = nullptr;
        return answer_;
    }
    // The Top viewport's window pixels.
    static std::vector<COLORREF> Window()
    {
        VIEWPORT* vp = View("Top");
        POINT org{0, 0};
        ClientToScreen(vp->hwnd, &org);
        std::vector<COLORREF> px;
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x)
                px.push_back(headless::ScreenPixel(org.x + x, org.y + y));
        return px;
    }
    // How many of the 3 x 3 pixels around the world point differ.
    static int Changed(const std::vector<COLORREF>& now, const std::vector<COLORREF>& before,
                       const double* world)
    {
        VIEWPORT* vp = View("Top");
        int wx, wy, n = 0;
        if (!WindowPixel(vp, world, &wx, &wy)) return -1;
        for (int y = wy - 1; y <= wy + 1; ++y)
            for (int x = wx - 1; x <= wx + 1; ++x) {
                const size_t i = (size_t)y * (size_t)vp->Width + (size_t)x;
                n += now[i] != before[i];
            }
        return n;
    }
    static inline std::function<int()> hook_;
    static inline int answer_ = 0;
    static inline std::vector<COLORREF> looked_;
};

TEST_F(GiHooks, PointOrOptionAnswers)
{
    struct CASE {
        const char* what;
        const char* options;  // null: none
        int enter_mode;
        const char* typed;
        int code;
        double point[3];
        const char* left;  // the options text afterwards
    } cases[] = {
        {"a point", "Rho", -1, "3,4,0\r", 0, {3, 4, 0}, "Rho"},
        {"Enter where allowed", "Rho", -1, "\r", 1, {9, 9, 9}, "Rho"},
        {"Enter refused", nullptr, 0, "\r1,2,0\r", 0, {1, 2, 0}, ""},
        {"an option by its start", "Undo Tolerance Pline", -1, "tol\r", 3, {9, 9, 9}, "Tolerance"},
        {"the last option", "Undo Tolerance Pline", 0, "Pline\r", 3, {9, 9, 9}, "Pline"},
        {"cancelled", "Rho", -1, "!\r", -1, {9, 9, 9}, "Rho"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        char options[64] = "";
        if (c.options) std::snprintf(options, sizeof options, "%s", c.options);
        double p[3] = {9, 9, 9};
        std::string text;
        EXPECT_EQ(Ask([&] {
                      return GI_GetPointOpt("Shoulder point", c.options ? options : nullptr,
                                            nullptr, c.enter_mode, p, 0, 0);
                  },
                      c.typed, &text),
                  c.code);
        ExpectPoint(p, c.point, 1e-12, c.what);
        EXPECT_STREQ(options, c.left);
        EXPECT_NE(text.find("Shoulder point"), std::string::npos) << text;
    }
    EXPECT_EQ(GI_GetPointOpt(nullptr, nullptr, nullptr, 0, nullptr, 0, 0), -1);
}

}  // namespace

// The main window's view keys on the running program: each changes the
// active viewport as its table says and types nothing into the console;
// without Control the same keys type their characters.
#include "app/app_harness.h"
#include "platform/test.h"
#include "shell/mainwnd.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

namespace keys_test {

namespace {

using apptest::AppTest;

class KeysTest : public AppTest {};

TEST_F(KeysTest, ControlKeysChangeTheActiveViewportAndTypeNothing)
{
    ASSERT_TRUE(ActiveViewport);
    struct Case {
        int vk;
        unsigned mods;
        int ch;  // what the key would type without Control
        double size_factor;  // 0: set to 0.12
        double clip_step;
        bool toggles;
    } cases[] = {
        {'1', headless::Ctrl, '1', 0, 0, false},
        {'2', headless::Ctrl, '2', 1.1, 0, false},
        {'2', headless::Ctrl | headless::Shift, '"', 0.9, 0, false},
        {'5', headless::Ctrl, '5', 1, 10, false},
        {'6', headless::Ctrl, '6', 1, -10, false},
        {'P', headless::Ctrl, 'p', 1, 0, true},
        {VK_LEFT, headless::Ctrl | headless::Shift, 0, 1, 0, false},
        {VK_RIGHT, headless::Ctrl | headless::Shift, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SetFocus(MainWindow);
        VIEWPORT* vp = ActiveViewport;
        // A size the keys change in a way the clamps leave alone.
        vp->viewplanesize = 0.5;
        vp->clipdist = 100;
        RegenViewport(vp);
        int projection = vp->projection;
        std::string line = apptest::CurrentLine();
        RECT r;
        GetClientRect(vp->hwnd, &r);
        // Something drawn over the picture: a regenerated view draws it again.
        FillRect(vp->memdc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        headless::KeyDown(c.vk, c.mods, {}, c.ch);
        headless::KeyUp(c.vk, c.mods);
        RunUntilIdle();
        SCOPED_TRACE(c.vk);
        SCOPED_TRACE(c.mods);
        EXPECT_EQ(apptest::CurrentLine(), line) << "nothing typed";
        if (c.size_factor == 0) {
            EXPECT_DOUBLE_EQ(vp->viewplanesize, 0.12);
        } else if (!c.toggles) {
            EXPECT_DOUBLE_EQ(vp->viewplanesize, 0.5 * c.size_factor);
        }
        if (!c.toggles) {
            EXPECT_DOUBLE_EQ(vp->clipdist, 100 + c.clip_step);
        }
        EXPECT_EQ(vp->projection != projection, c.toggles);
        EXPECT_NE(GetPixel(vp->memdc, r.right / 2, r.bottom / 2), RGB(255, 255, 255))
            << "regenerated";
        if (c.toggles) ToggleProjection(vp);
    }
}

TEST_F(KeysTest, WithoutControlTheKeysType)
{
    SetFocus(MainWindow);
    double size = ActiveViewport->viewplanesize;
    headless::Type("12p");
    RunUntilIdle();
    EXPECT_EQ(apptest::CurrentLine(), "Command: 12p");
    EXPECT_DOUBLE_EQ(ActiveViewport->viewplanesize, size);
}

}  // namespace

}  // namespace keys_test

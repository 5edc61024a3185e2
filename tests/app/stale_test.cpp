// Moving or shrinking a viewport uncovers part of the viewport frame: that
// part shows the frame's background, never the viewport's old picture.
#include "app/app_harness.h"
#include "platform/test.h"
#include "shell/mainwnd.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

namespace stale_test {

namespace {

using apptest::AppTest;

class UncoveredFrameTest : public AppTest {};

TEST_F(UncoveredFrameTest, ShowsTheBackgroundWhereAViewportWas)
{
    struct Case {
        const char* name;
        int dx, dy, dw, dh;  // change of the viewport's rectangle in the frame
    } cases[] = {
        {"moved right and down", 40, 30, 0, 0},
        {"shrunk", 0, 0, -60, -50},
        {"moved and shrunk", 20, 10, -80, -40},
    };
    for (const Case& c : cases) {
        VIEWPORT* vp = ActiveViewport;
        ASSERT_TRUE(vp);
        ArrangeViewports();
        RunUntilIdle();
        RECT r;
        GetWindowRect(vp->hwnd, &r);
        POINT tl{r.left, r.top};
        ScreenToClient(ViewportFrameWindow, &tl);
        int w = r.right - r.left, h = r.bottom - r.top;
        MoveWindow(vp->hwnd, tl.x + c.dx, tl.y + c.dy, w + c.dw, h + c.dh, TRUE);
        RunUntilIdle();
        RECT now;
        GetWindowRect(vp->hwnd, &now);
        // Screen points the viewport covered before and covers no longer,
        // and that no other viewport covers.
        int checked = 0;
        for (int y = r.top; y < r.bottom; y += 3)
            for (int x = r.left; x < r.right; x += 3) {
                POINT p{x, y};
                if (PtInRect(&now, p)) continue;
                if (WindowFromPoint(p) != ViewportFrameWindow) continue;
                ++checked;
                ASSERT_EQ(headless::ScreenPixel(x, y), RGB(0, 0, 0))
                    << c.name << " at " << x << "," << y;
            }
        EXPECT_GT(checked, 10) << c.name;
    }
}

}  // namespace

}  // namespace stale_test

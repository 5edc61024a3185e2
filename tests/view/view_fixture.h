// view_fixture.h - a viewport on the headless window system without the rest
// of the program: a top-level test window with one child of a given client
// size standing in as the viewport window, the record filled with a
// standard view, and the back buffer dumped to PNG when a test fails.
#pragma once

#include "support/headless_fixture.h"
#include "core/view_types.h"

#include <string>

namespace viewtest {

enum class View { Top, Front, Right, Perspective };

// Sets the view fields as the default layouts do (target at the origin,
// distance 100; the Top view is parallel with viewplane size 16, the
// perspective view has Angle2 = pi/3, Angle3 = pi/6 and size 0.12).
void SetStandardView(VIEWPORT* vp, View view);

class ViewportTest : public testsupport::HeadlessTest {
protected:
    ViewportTest(int width = 640, int height = 480) : HeadlessTest(width, height) {}
    void SetUp() override;
    void TearDown() override;
    // A viewport whose client area is w x h, projection set up (back
    // buffer made, both matrices built), background 0.
    VIEWPORT* MakeViewport(int w, int h, View view);
    void FreeViewport(VIEWPORT* vp);
    // Rebuilds the projection after the view fields changed.
    void Reproject(VIEWPORT* vp);

    HWND parent_ = nullptr;
    VIEWPORT* vps_[8] = {};
    int count_ = 0;
};

// Value of back-buffer pixel (x, y), y counted from the buffer's first
// (bottom) row.
inline uint8_t BufferPixel(const VIEWPORT* vp, int x, int y)
{
    return vp->rows[y][x];
}

}  // namespace viewtest

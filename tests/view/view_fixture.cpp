// view_fixture.cpp - headless viewports for the display tests.
#include "view_fixture.h"

#include "platform/test.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace viewtest {

static LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Writes only the record's fields; the matrices stay stale until the projection is rebuilt, as
// MakeViewport and Reproject do.
void SetStandardView(VIEWPORT* vp, View view)
{
    for (int k = 0; k < 3; ++k) vp->target[k] = 0;
    vp->distance = 100.0;
    vp->Angle1 = vp->Angle2 = vp->Angle3 = 0;
    vp->projection = 1;
    vp->viewplanesize = 16.0;
    vp->othersize = 0;
    vp->clipdist = 1e-5;
    CPLANE top = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vp->cplane = top;
    switch (view) {
    case View::Top: break;
    case View::Front:
        vp->Angle2 = M_PI / 2;
        vp->cplane = CPLANE{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        break;
    case View::Right:
        vp->Angle2 = M_PI / 2;
        vp->Angle3 = M_PI / 2;
        vp->cplane = CPLANE{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        break;
    // With distance 100, Angle2 of 60 degrees and Angle3 of 30, the camera sits at (43.3, -75,
    // 50). The construction plane stays the one set for Top.
    case View::Perspective:
        vp->projection = 2;
        vp->Angle2 = M_PI / 3;
        vp->Angle3 = M_PI / 6;
        vp->viewplanesize = 0.12;
        break;
    }
    vp->gridspacing = vp->snapsize = 1.0;
    vp->gridlines = 70;
    vp->thickfreq = 5;
}

void ViewportTest::SetUp()
{
    HeadlessTest::SetUp();
    WNDCLASS wc{};
    // Each window keeps a DC of its own, so the one MakeViewport gets can be held until
    // FreeViewport.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = PlatformInstance();
    wc.lpszClassName = "View Test Parent";
    RegisterClass(&wc);
    wc.lpszClassName = "View Test Child";
    RegisterClass(&wc);
    parent_ = CreateWindow("View Test Parent", "views", WS_POPUP | WS_VISIBLE, 0, 0, width_,
                           height_, nullptr, nullptr, PlatformInstance(), nullptr);
    ASSERT_NE(parent_, nullptr);
}

VIEWPORT* ViewportTest::MakeViewport(int w, int h, View view)
{
    // Zeroed memory matters: FreeViewport takes a null bitmap to mean that no buffer was made. The
    // record must come from the C heap because free() releases it.
    auto* vp = (VIEWPORT*)calloc(1, sizeof(VIEWPORT));
    vp->hwnd = CreateWindow("View Test Child", "vp", WS_CHILD | WS_VISIBLE, 0, 0, w, h, parent_,
                            nullptr, PlatformInstance(), nullptr);
    vp->hdc = GetDC(vp->hwnd);
    vp->memdc = CreateCompatibleDC(vp->hdc);
    vp->showgrid = vp->showaxes = vp->showicon = 1;
    SetStandardView(vp, view);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which this function cannot
    // do.
    EXPECT_EQ(SetupViewportProjection(vp), 1);
    BuildViewportProjections(vp);
    FillViewportBuffer(vp, 0);
    // Slots are not reused, since FreeViewport leaves count_ alone, so one test can make at most
    // eight viewports, freed ones included.
    vps_[count_++] = vp;
    return vp;
}

void ViewportTest::Reproject(VIEWPORT* vp)
{
    SetupViewportProjection(vp);
    BuildViewportProjections(vp);
}

void ViewportTest::FreeViewport(VIEWPORT* vp)
{
    // Clearing the slot keeps TearDown from freeing or dumping this record again.
    for (int i = 0; i < count_; ++i)
        if (vps_[i] == vp) vps_[i] = nullptr;
    if (vp->bitmap) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // first.
        SelectObject(vp->memdc, vp->oldbitmap);
        DeleteObject(vp->bitmap);
    }
    DeleteDC(vp->memdc);
    ReleaseDC(vp->hwnd, vp->hdc);
    DestroyWindow(vp->hwnd);
    free(vp->bitmapinfo);
    free(vp->rows);
    free(vp->zbuffer);
    free(vp);
}

void ViewportTest::TearDown()
{
    // The dump has to come before the loop that frees the viewports, while their bitmaps still
    // exist.
    if (HasFailure()) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have slashes in their names, which would read as directories:
        // "A/B.C/0" becomes "A_B.C_0".
        for (char& c : name)
            if (c == '/') c = '_';
        std::string dir = testsupport::DumpDirectory();
        mkdir(dir.c_str(), 0777);
        for (int i = 0; i < count_; ++i)
            if (vps_[i] && vps_[i]->bitmap) {
                std::string path = dir + "/" + name + ".buffer" + std::to_string(i) + ".png";
                if (headless::DumpBitmapPNG(vps_[i]->bitmap, path.c_str()))
                    std::printf("back buffer at failure: %s\n", path.c_str());
            }
    }
    // Viewports go before the base class's teardown; slots emptied by FreeViewport are skipped.
    for (int i = 0; i < count_; ++i)
        if (vps_[i]) FreeViewport(vps_[i]);
    count_ = 0;
    HeadlessTest::TearDown();
}

}  // namespace viewtest

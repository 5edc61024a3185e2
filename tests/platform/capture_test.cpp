// Mouse capture: every mouse message goes to the capturing window in its
// client coordinates, negative outside it; the capture ends on another
// SetCapture, on hiding or destroying the window, on loss of the native
// focus, and on ReleaseCapture, each time with WM_CAPTURECHANGED.
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <functional>

#include <ostream>

namespace capture_test {

using namespace testsupport;

namespace {

class CaptureTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(rec.Register("Win", CS_DBLCLKS));
        HINSTANCE inst = PlatformInstance();
        a = CreateWindow("Win", "a", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, nullptr, nullptr,
                         inst, nullptr);
        b = CreateWindow("Win", "b", WS_POPUP | WS_VISIBLE, 300, 100, 100, 100, nullptr, nullptr,
                         inst, nullptr);
        PumpMessages();
        rec.Clear();
    }

public:
    MessageRecorder rec;
    HWND a = nullptr, b = nullptr;
};

TEST_F(CaptureTest, RoutesEverythingToTheCaptureInClientCoordinates)
{
    SetCapture(a);
    headless::MouseMove(50, 60);                    // left of and above a
    headless::MouseDown(headless::Left, 350, 150);  // over b
    headless::MouseUp(headless::Left, 350, 150);
    PumpMessages();
    auto mouse = rec.Filter({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(mouse.size(), 3u);
    for (const Msg& m : mouse) EXPECT_EQ(m.hwnd, a);
    EXPECT_EQ(GET_X_LPARAM(mouse[0].lparam), -50);
    EXPECT_EQ(GET_Y_LPARAM(mouse[0].lparam), -40);
    EXPECT_EQ(GET_X_LPARAM(mouse[1].lparam), 250);
    EXPECT_EQ(mouse[1].wparam & MK_LBUTTON, (WPARAM)MK_LBUTTON);
    // Capture means no hit testing, no cursor setting and no activation.
    EXPECT_EQ(rec.Count(b, WM_NCHITTEST), 0);
    EXPECT_EQ(rec.Count(b, WM_MOUSEACTIVATE), 0);
    EXPECT_EQ(rec.Count(a, WM_SETCURSOR), 0);
    EXPECT_EQ(GetCapture(), a);
}

struct Loss {
    const char* name;
    std::function<void(CaptureTest&)> act;
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const Loss& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureLoss : public CaptureTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(CaptureLoss, EndsWithCaptureChanged)
{
    SetCapture(a);
    rec.Clear();
    GetParam().act(*this);
    PumpMessages();
    EXPECT_TRUE(GetCapture() == nullptr || GetCapture() == b);
    EXPECT_EQ(rec.Count(a, WM_CAPTURECHANGED), 1);
}

const Loss kLosses[] = {
    {"AnotherWindowCaptures", [](CaptureTest& t) { SetCapture(t.b); }},
    {"Release", [](CaptureTest&) { ReleaseCapture(); }},
    {"Hide", [](CaptureTest& t) { ShowWindow(t.a, SW_HIDE); }},
    {"Destroy",
     [](CaptureTest& t) {
         // The message arrives before the window goes.
         t.rec.Handle(t.a, WM_CAPTURECHANGED,
                      [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
         DestroyWindow(t.a);
     }},
    {"NativeFocusLoss", [](CaptureTest&) { headless::FocusLoss(); }},
    {"Disable", [](CaptureTest& t) { EnableWindow(t.a, FALSE); }},
    {"CancelMode", [](CaptureTest& t) { SendMessage(t.a, WM_CANCELMODE, 0, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Table, CaptureLoss, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<Loss>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(CaptureTest, CaptureChangedNamesTheNewCapture)
{
    SetCapture(a);
    SetCapture(b);
    auto cc = rec.Filter({WM_CAPTURECHANGED});
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ((HWND)cc[0].lparam, b);
}

TEST_F(CaptureTest, CaptureLoopEndsWhenTheCaptureIsLost)
{
    // A hover loop of the kind the palettes run: it watches GetCapture().
    SetCapture(a);
    headless::FocusLoss(headless::After(30));
    uint32_t t0 = GetTickCount();
    MSG m;
    int spins = 0;
    while (GetCapture() == a && spins < 1000) {
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        ++spins;
    }
    EXPECT_EQ(GetCapture(), nullptr);
    // Lost in the poll at 30 ms (which then found no message and moved on 1 ms).
    EXPECT_GE(GetTickCount() - t0, 30u);
    EXPECT_LE(GetTickCount() - t0, 31u);
}

TEST_F(CaptureTest, DoubleClicksForClassesThatAskForThem)
{
    headless::Click(150, 150);
    headless::AdvanceTime(100);
    headless::Click(151, 152);
    headless::AdvanceTime(600);  // too late for a third
    headless::Click(151, 152);
    PumpMessages();
    std::vector<UINT> downs;
    for (const Msg& m : rec.Filter({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})) downs.push_back(m.msg);
    EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(CaptureTest, CursorFollowsTheClassUnlessTheWindowSetsItsOwn)
{
    HCURSOR ibeam = LoadCursor(nullptr, IDC_IBEAM);
    ASSERT_TRUE(rec.Register("Text", 0, nullptr, 0, ibeam));
    HWND t = CreateWindow("Text", "t", WS_POPUP | WS_VISIBLE, 100, 300, 50, 50, nullptr, nullptr,
                          PlatformInstance(), nullptr);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    headless::MouseMove(120, 320);
    EXPECT_EQ(GetCursor(), ibeam);
    HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
    rec.Handle(t, WM_SETCURSOR, [cross](HWND, UINT, WPARAM, LPARAM lp) -> LRESULT {
        if (LOWORD(lp) != HTCLIENT) return FALSE;
        SetCursor(cross);
        return TRUE;
    });
    headless::MouseMove(121, 320);
    EXPECT_EQ(GetCursor(), cross);
}

TEST_F(CaptureTest, ClipCursorConfinesThePointer)
{
    RECT r{100, 100, 200, 200};
    ClipCursor(&r);
    headless::MouseMove(10, 500);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 199);
    ClipCursor(nullptr);
    headless::MouseMove(10, 400);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 400);
}

}  // namespace

}  // namespace capture_test

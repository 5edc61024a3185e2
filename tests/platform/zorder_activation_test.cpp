// Z-order, activation and focus: owned windows above their owner, the
// topmost band, showing without activation, clicks that must not activate,
// disabled windows refusing the focus, and activation handed on when the
// active window goes away.
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <functional>
#include <string>

#include <ostream>

namespace zorder_activation_test {

using namespace testsupport;

namespace {

// Window titles equal the member names, which lets expected results be written as plain text.
struct World {
    HWND main, other, tool, tip, cascade;
};

// Turns a handle into its title for comparison. Null becomes "-", so a missing active or focus
// window shows up readably in a failure.
std::string Name(HWND h)
{
    if (!h) return "-";
    char buf[32] = "";
    GetWindowText(h, buf, sizeof buf);
    return buf;
}

// Visible top-level windows from the top of the z-order down.
std::string ZOrder(HWND any)
{
    std::string s;
    // The walk starts at the first sibling of the given window, so any top-level window serves and
    // its own place does not matter.
    for (HWND h = GetWindow(any, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT)) {
        // Hidden windows stay in the z-order but are left out here, which is why a hidden tool
        // drops out of an expected string.
        if (!IsWindowVisible(h)) continue;
        if (!s.empty()) s += " ";
        s += Name(h);
    }
    return s;
}

// Builds the same five windows for each test. Creation order and show commands together fix the
// starting z-order, with "other" active.
class ZOrderTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Comes before the windows, since they are all created from this class and their messages
        // go to the recorder.
        ASSERT_TRUE(rec.Register("Win", 0, (HBRUSH)GetStockObject(WHITE_BRUSH)));
        HINSTANCE inst = PlatformInstance();
        w.main = CreateWindow("Win", "main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              inst, nullptr);
        ShowWindow(w.main, SW_SHOW);
        w.other = CreateWindow("Win", "other", WS_OVERLAPPEDWINDOW, 200, 150, 400, 300, nullptr,
                               nullptr, inst, nullptr);
        // Shown with activation after main, so "other" ends up active and above it.
        ShowWindow(w.other, SW_SHOW);
        w.tool = CreateWindow("Win", "tool", WS_POPUP | WS_BORDER, 10, 40, 100, 100, w.main,
                              nullptr, inst, nullptr);
        // SW_SHOWNA shows the window without activating it; a plain SW_SHOW would take the
        // activation from "other".
        ShowWindow(w.tool, SW_SHOWNA);
        w.tip = CreateWindowEx(WS_EX_TOPMOST, "Win", "tip", WS_POPUP | WS_BORDER, 300, 10, 60, 20,
                               w.main, nullptr, inst, nullptr);
        ShowWindow(w.tip, SW_SHOWNA);
        // Topmost like the tip but without an owner. It is created last, so it starts at the top
        // of the topmost band.
        w.cascade = CreateWindowEx(WS_EX_TOPMOST, "Win", "cascade", WS_POPUP | WS_BORDER, 500, 10,
                                   100, 50, nullptr, nullptr, inst, nullptr);
        ShowWindow(w.cascade, SW_SHOWNA);
        // Messages from the set-up are handled and then dropped, so a test's trace holds only what
        // the test caused.
        PumpMessages();
        rec.Clear();
    }

public:
    MessageRecorder rec;
    World w{};
};

TEST_F(ZOrderTest, StartsWithBandsAndOwnership)
{
    // The two topmost windows lead, newest first. Below them tool, created after "other", stands
    // over it, and main is last because "other" was activated after it.
    EXPECT_EQ(ZOrder(w.main), "cascade tip tool other main");
    EXPECT_EQ(Name(GetActiveWindow()), "other");
    EXPECT_EQ(Name(GetFocus()), "other");
    EXPECT_EQ(GetWindow(w.tool, GW_OWNER), w.main);
    EXPECT_EQ(GetWindow(w.cascade, GW_OWNER), nullptr);
}

// act receives the fixture for its recorder and the windows to work on. The expected fields hold
// titles as Name gives them, with zorder listed from the top down.
struct Scenario {
    const char* name;
    std::function<void(ZOrderTest&, World&)> act;
    const char* zorder;
    const char* active;
    const char* focus;
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const Scenario& c, std::ostream* os)
{
    *os << c.name;
}

class ZOrderScenario : public ZOrderTest, public ::testing::WithParamInterface<Scenario> {};

// Each row runs on freshly built windows, so rows do not depend on one another. Messages are
// pumped before the state is read.
TEST_P(ZOrderScenario, Holds)
{
    const Scenario& s = GetParam();
    s.act(*this, w);
    PumpMessages();
    EXPECT_EQ(ZOrder(w.main), s.zorder);
    EXPECT_EQ(Name(GetActiveWindow()), s.active);
    EXPECT_EQ(Name(GetFocus()), s.focus);
}

// Screen areas matter to the click rows: main covers (0,0) to (400,300), "other" (200,150) to
// (600,450) and tool (10,40) to (110,140). In the first row main rises above "other" and takes
// tool along, while the topmost band stays where it is.
const Scenario kScenarios[] = {
    {"BringWindowToTopRaisesOwnerWithOwnedWindows",
     [](ZOrderTest&, World& w) { BringWindowToTop(w.main); }, "cascade tip tool main other", "main",
     "main"},
    {"RaisingAnUnrelatedWindowPassesOverOwnedOnes",
     [](ZOrderTest&, World& w) {
         // The first call gives "tool main other". The second lifts "other" over tool as well,
         // because tool is owned by main and only has to stay above main.
         BringWindowToTop(w.main);
         BringWindowToTop(w.other);
     },
     "cascade tip other tool main", "other", "other"},
    {"ShowWithoutActivationLeavesActiveWindow",
     [](ZOrderTest&, World& w) {
         // Hiding and showing again must neither activate tool nor change its place.
         ShowWindow(w.tool, SW_HIDE);
         ShowWindow(w.tool, SW_SHOWNA);
         ShowWindow(w.tip, SW_SHOWNOACTIVATE);
     },
     "cascade tip tool other main", "other", "other"},
    {"ClickAnswerdNoActivateDoesNotActivate",
     [](ZOrderTest& t, World& w) {
         t.rec.Handle(w.tool, WM_MOUSEACTIVATE,
                      [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return MA_NOACTIVATE; });
         // (60,90) lies inside tool, whose answer keeps both the activation and the z-order as
         // they were.
         headless::Click(60, 90);
     },
     "cascade tip tool other main", "other", "other"},
    {"ClickActivatesAndRaises", [](ZOrderTest&, World&) { headless::Click(50, 250); },
     "cascade tip tool main other", "main", "main"},
    {"DisabledTopLevelRefusesFocusAndActivation",
     [](ZOrderTest&, World& w) {
         EnableWindow(w.main, FALSE);
         EXPECT_EQ(SetFocus(w.main), nullptr);
         EXPECT_EQ(SetActiveWindow(w.main), nullptr);
         // (50,250) hits main alone: it is left of "other", which starts at 200, and below tool,
         // which ends at 140.
         headless::Click(50, 250);  // beeps, goes nowhere
         EXPECT_EQ(headless::BeepCount(), 1);
     },
     "cascade tip tool other main", "other", "other"},
    {"ClickOnAnOwnerDisabledByABoxBringsTheBoxForward",
     [](ZOrderTest&, World& w) {
         SetActiveWindow(w.tool);  // plays the modal box owned by main
         // Going back to "other" leaves tool as the popup of main that was active last, and that
         // is the window the click must bring forward.
         SetActiveWindow(w.other);
         EnableWindow(w.main, FALSE);
         headless::Click(50, 250);
     },
     "cascade tip tool other main", "tool", "tool"},
    {"HidingTheActiveWindowActivatesItsOwner",
     [](ZOrderTest&, World& w) {
         // Once tool is hidden, its owner becomes active and rises over "other"; tool itself is no
         // longer listed.
         SetActiveWindow(w.tool);
         EXPECT_EQ(GetActiveWindow(), w.tool);
         ShowWindow(w.tool, SW_HIDE);
     },
     "cascade tip main other", "main", "main"},
    {"DestroyingTheActiveWindowActivatesTheTopmostEnabledOne",
     [](ZOrderTest&, World& w) { DestroyWindow(w.other); }, "cascade tip tool main", "cascade",
     "cascade"},
    {"TopmostInsertionJoinsTheTopBand",
     [](ZOrderTest&, World& w) {
         // Becoming topmost puts "other" above the cascade, at the head of the band. It was active
         // before, and SWP_NOACTIVATE leaves that alone.
         SetWindowPos(w.other, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
     },
     "other cascade tip tool main", "other", "other"},
    {"OwnedWindowCannotGoBelowItsOwner",
     [](ZOrderTest&, World& w) {
         // Asked to go to the very bottom, tool stops directly above main, so only "other" passes
         // it.
         SetWindowPos(w.tool, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
     },
     "cascade tip other tool main", "other", "other"},
};

INSTANTIATE_TEST_SUITE_P(Table, ZOrderScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) {
                             // The row name becomes part of the test name, so GoogleTest needs it
                             // unique and made of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

// The window losing activation hears of it first, then the one gaining it, and the focus moves
// last. Trace lists only the message types it is given.
TEST_F(ZOrderTest, ActivationMessagesComeInOrder)
{
    SetActiveWindow(w.main);
    EXPECT_EQ(
        rec.Trace({WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}),
        (std::vector<std::string>{"other:WM_NCACTIVATE", "other:WM_ACTIVATE", "main:WM_NCACTIVATE",
                                  "main:WM_ACTIVATE", "other:WM_KILLFOCUS", "main:WM_SETFOCUS"}));
    auto act = rec.Filter({WM_ACTIVATE});
    ASSERT_EQ(act.size(), 2u);
    EXPECT_EQ(LOWORD(act[0].wparam), WA_INACTIVE);
    // lParam names the opposite window: the one taking over here, the one giving up in the second
    // message.
    EXPECT_EQ((HWND)act[0].lparam, w.main);
    EXPECT_EQ(LOWORD(act[1].wparam), WA_ACTIVE);
    EXPECT_EQ((HWND)act[1].lparam, w.other);
}

TEST_F(ZOrderTest, ClickActivationSaysClickActive)
{
    // Nothing is pumped before the trace is read, so the activation messages must have been sent
    // by the time Click returns.
    headless::Click(50, 250);
    auto act = rec.Filter({WM_ACTIVATE});
    ASSERT_EQ(act.size(), 2u);
    EXPECT_EQ(act[1].hwnd, w.main);
    EXPECT_EQ(LOWORD(act[1].wparam), WA_CLICKACTIVE);
}

TEST_F(ZOrderTest, NoActivateClickIsStillDelivered)
{
    rec.Handle(w.tool, WM_MOUSEACTIVATE,
               [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return MA_NOACTIVATE; });
    headless::Click(60, 90);
    PumpMessages();
    auto downs = rec.Filter({WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].hwnd, w.tool);
    // The recorded position is in client coordinates. Converting the screen point with the window
    // itself accounts for its border.
    POINT p{60, 90};
    ScreenToClient(w.tool, &p);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lparam), p.x);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lparam), p.y);
    EXPECT_EQ(GetFocus(), w.other);
}

TEST_F(ZOrderTest, ChildClickAsksParentThenActivatesTopLevel)
{
    // This part of main is covered neither by tool nor by "other", so the click reaches the child.
    HWND child = CreateWindow("Win", "child", WS_CHILD | WS_VISIBLE, 150, 10, 50, 50, w.main,
                              (HMENU)7, PlatformInstance(), nullptr);
    // Only main gets a handler. The child's default handling passes WM_MOUSEACTIVATE up, and the
    // answer given here decides for both.
    rec.Handle(w.main, WM_MOUSEACTIVATE,
               [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return MA_NOACTIVATE; });
    POINT p{20, 20};
    ClientToScreen(child, &p);
    headless::Click(p.x, p.y);
    PumpMessages();
    // The parent answered for its child: no activation, the click arrives.
    EXPECT_EQ(GetActiveWindow(), w.other);
    EXPECT_EQ(rec.Count(child, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(rec.Count(w.main, WM_MOUSEACTIVATE), 1);
}

TEST_F(ZOrderTest, DisabledChildSwallowsInput)
{
    HWND child = CreateWindow("Win", "child", WS_CHILD | WS_VISIBLE | WS_DISABLED, 150, 10, 50, 50,
                              w.main, nullptr, PlatformInstance(), nullptr);
    POINT p{20, 20};
    ClientToScreen(child, &p);
    // Main has to be active for the keys below to reach it; the messages this causes are then
    // cleared from the trace.
    BringWindowToTop(w.main);
    PumpMessages();
    rec.Clear();
    headless::Click(p.x, p.y);
    headless::KeyDown('A');
    PumpMessages();
    EXPECT_EQ(rec.Count(child, WM_LBUTTONDOWN), 0);
    // The click is not handed on to the enabled parent either.
    EXPECT_EQ(rec.Count(w.main, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(rec.Count(w.main, WM_KEYDOWN), 1);  // the focus window is enabled
    EnableWindow(w.main, FALSE);
    headless::KeyDown('B');
    PumpMessages();
    // Still the count from 'A': with main disabled, 'B' did not arrive.
    EXPECT_EQ(rec.Count(w.main, WM_KEYDOWN), 1);
}

}  // namespace

}  // namespace zorder_activation_test

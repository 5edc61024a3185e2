// The interrupt polls: which input stops the caller, and that everything a
// poll does not consume is still queued afterwards, in its order.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/interrupt.h"
#include "platform/backend_headless.h"
#include "shell/mainwnd.h"

#include <functional>
#include <string>

namespace interrupt_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

// A point below the console, inside the client area of the Top viewport
// (the left half of the viewport frame), away from every window border.
constexpr int kX = 200, kY = 400;

std::string KeyName(WPARAM vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, (char)vk);
    switch (vk) {
    case VK_ESCAPE: return "ESC";
    case VK_SHIFT: return "SHIFT";
    case VK_HOME: return "HOME";
    default: return std::to_string(vk);
    }
}

std::string MessageName(const MSG& m)
{
    switch (m.message) {
    case WM_KEYDOWN: return "KD:" + KeyName(m.wParam);
    case WM_KEYUP: return "KU:" + KeyName(m.wParam);
    case WM_CHAR: return "CH:" + std::string(1, (char)m.wParam);
    case WM_MOUSEMOVE: return "MM";
    case WM_LBUTTONDOWN: return "LD";
    case WM_LBUTTONUP: return "LU";
    case WM_RBUTTONDOWN: return "RD";
    case WM_RBUTTONUP: return "RU";
    default: return "0x" + std::to_string(m.message);
    }
}

// Removes and names the waiting key and mouse messages, in retrieval order.
std::string Drain()
{
    std::string out;
    MSG m;
    while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_NCMBUTTONDBLCLK, PM_NOREMOVE) &&
           m.message != WM_TIMER && m.message != WM_SYSTIMER) {
        PeekMessage(&m, nullptr, WM_KEYFIRST, WM_NCMBUTTONDBLCLK, PM_REMOVE);
        out += (out.empty() ? "" : " ") + MessageName(m);
    }
    return out;
}

using Poll = int (*)();

class Interrupts : public AppTest {};

TEST_F(Interrupts, EachPollStopsOnItsInputAndKeepsTheRest)
{
    using namespace headless;
    struct Case {
        const char* name;
        Poll poll;
        int drag;
        std::function<void()> input;
        int result;
        const char* left;  // the waiting messages afterwards
    } cases[] = {
        {"typed keys stop a computation", MouseInterrupt, 0, [] { Type("ab"); }, 1,
         "KD:A KU:A KD:B KU:B"},
        {"a key release alone", MouseInterrupt, 0, [] { KeyUp('A'); }, 0, "KU:A"},
        {"Shift does not stop", MouseInterrupt, 0, [] { KeyDown(VK_SHIFT); }, 0, "KD:SHIFT"},
        {"a click stops, press and release kept", MouseInterrupt, 0, [] { Click(kX, kY); }, 1,
         "LD LU"},
        {"a right release is kept", MouseInterrupt, 0, [] { MouseUp(Right, kX, kY); }, 0, "RU"},
        {"a right release before a key", MouseInterrupt, 0,
         [] {
             MouseUp(Right, kX, kY);
             Type("a");
         },
         1, "RU KD:A KU:A"},
        {"a move stops, keys after it stay", MouseInterrupt, 0,
         [] {
             MouseMove(kX, kY);
             Type("a");
         },
         1, "MM KD:A KU:A"},
        {"typed ahead during a redraw", ViewportInterrupt, 0, [] { Type("ab"); }, 0,
         "KD:A KU:A KD:B KU:B"},
        {"Escape after typing", ViewportInterrupt, 0,
         [] {
             Type("a");
             KeyDown(VK_ESCAPE);
         },
         1, "KD:A KU:A KD:ESC"},
        {"Home is not an interrupt key", ViewportInterrupt, 0, [] { KeyDown(VK_HOME); }, 0,
         "KD:HOME"},
        {"a move during a view drag", ViewportInterrupt, 1, [] { MouseMove(kX, kY); }, 1, "MM"},
        {"keys during a view drag stay", ViewportInterrupt, 1,
         [] {
             Type("a");
             MouseMove(kX, kY);
         },
         1, "MM KD:A KU:A"},
        {"keys alone during a view drag", ViewportInterrupt, 1, [] { Type("a"); }, 0, "KD:A KU:A"},
        {"a press during a view drag", ViewportInterrupt, 1, [] { MouseDown(Left, kX, kY); }, 0,
         "LD"},
        {"Escape is consumed", EscapePressed, 0,
         [] {
             Type("a");
             KeyDown(VK_ESCAPE);
             KeyUp(VK_ESCAPE);
         },
         1, "KD:A KU:A KU:ESC"},
        {"other keys stay for later", EscapePressed, 0, [] { Type("ab"); }, 0,
         "KD:A KU:A KD:B KU:B"},
    };
    for (const Case& c : cases) {
        RunUntilIdle();
        c.input();
        ViewDragActive = c.drag;
        EXPECT_EQ(c.poll(), c.result) << c.name;
        ViewDragActive = 0;
        EXPECT_EQ(Drain(), c.left) << c.name;
    }
}

TEST_F(Interrupts, ClearingMouseButtonEventsTouchesNothingElse)
{
    RunUntilIdle();
    size_t lines = ConsoleLines().size();
    PostMessage(MainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessage(MainWindow, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    headless::Type("a");
    ClearMouseButtonEvents();
    EXPECT_EQ(Drain(), "KD:A KU:A");
    EXPECT_EQ(ConsoleTextFrom(lines - 1), "Command: Cleared a mouse button event...\n");

    // The user's own click still to come keeps everything.
    PostMessage(MainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    headless::Click(kX, kY);
    ClearMouseButtonEvents();
    EXPECT_EQ(Drain(), "LD LD LU");
}

// A timer that is due when the mouse poll reads past a key release is no
// input: the poll answers 0, puts the release back, and leaves the timer
// a timer (not taken and posted back as an ordinary message), since the
// range the poll reads holds the timer messages.
TEST_F(Interrupts, ADueTimerStaysATimer)
{
    RunUntilIdle();
    ASSERT_NE(SetTimer(MainWindow, 77, 1, nullptr), 0u);
    plat::HeadlessAdvance(2);
    headless::KeyUp('A');
    EXPECT_EQ(MouseInterrupt(), 0);
    EXPECT_EQ(Drain(), "KU:A");
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_POSTMESSAGE)), 0u);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 77u);
    EXPECT_EQ(m.hwnd, MainWindow);
    KillTimer(MainWindow, 77);
}

TEST_F(Interrupts, PumpingNeverTakesTheQuitMessage)
{
    RunUntilIdle();
    PostQuitMessage(7);
    PumpOneMessage();
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
    headless::Type("a");
    PumpOneMessage();
    EXPECT_EQ(Drain(), "CH:a KU:A") << "one key dispatched, its character posted";
    for (int k : {VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN})
        EXPECT_EQ(IsInterruptKey(k), 1);
    for (int k : {(int)VK_HOME, (int)VK_END, (int)'A', (int)VK_SHIFT})
        EXPECT_EQ(IsInterruptKey(k), 0);
}

Poll g_poll = nullptr;

// A long computation that polls between its steps.
int BusyCommand()
{
    for (int step = 0; step < 1000; ++step)
        if (g_poll()) {
            ConsolePrintf("Busy stopped\n");
            return 0;
        }
    ConsolePrintf("Busy done\n");
    return 1;
}

TEST_F(Interrupts, TypedAheadInputSurvivesAPollingCommand)
{
    RegisterCommand("Busy", BusyCommand);
    struct Case {
        Poll poll;
        const char* outcome;
    } cases[] = {{MouseInterrupt, "Busy stopped"},
                 {ViewportInterrupt, "Busy done"},
                 {EscapePressed, "Busy done"}};
    for (const Case& c : cases) {
        g_poll = c.poll;
        size_t from = ConsoleLines().size() - 1;
        // The next line is typed while the command runs.
        headless::Type("hello\r", headless::After(200));
        TypeLine("busy");
        EXPECT_EQ(ConsoleTextFrom(from), std::string("Command: busy\n") + c.outcome +
                                             "\nCommand: hello\nUnknown Command: hello\nCommand: ");
    }
}

}  // namespace

}  // namespace interrupt_test

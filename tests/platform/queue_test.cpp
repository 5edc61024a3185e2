// The message queue: retrieval order, looking without removing, paint that
// comes back until validated, messages posted back, timers (the wake-up
// timer with no window, the internal caret timer), queue status and the
// virtual clock.
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

namespace queue_test {

using namespace testsupport;

namespace {

// Each test gets one visible popup window, 200 by 100 at the screen origin, whose class is
// registered through the recorder, so that what reaches its window procedure can be counted in
// rec. Tests make messages with the headless input calls, posts, timers and invalidation, then
// take them out with PeekMessage or GetMessage and check the order or the recorded effect. Time is
// virtual, so the timer and polling tests can demand exact milliseconds.
class QueueTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(rec.Register("Win"));
        win = CreateWindow("Win", "win", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                           PlatformInstance(), nullptr);
        ASSERT_TRUE(win);
        PumpMessages();  // first paint and activation
        // Drops what creation, first paint and activation recorded, so counts such as one WM_PAINT
        // refer to the test's own actions.
        rec.Clear();
    }
    MessageRecorder rec;
    HWND win = nullptr;
};

// The kinds are made pending as timer, paint, input, post, quit, nearly the reverse of the
// expected order, so a queue that went by arrival alone would fail.
TEST_F(QueueTest, PostedBeforeInputBeforeQuitBeforePaintBeforeTimer)
{
    SetTimer(win, 1, 10, nullptr);
    headless::AdvanceTime(20);            // the timer is due
    InvalidateRect(win, nullptr, FALSE);  // paint is pending
    headless::MouseMove(50, 50);          // input
    PostMessage(win, WM_USER, 0, 0);      // posted after the input arrived
    // Quit is held back until no posted message or input waits, which is why the mouse move still
    // comes before it.
    PostQuitMessage(7);
    MSG m;
    std::vector<UINT> order;
    // PeekMessage returns TRUE for WM_QUIT, where GetMessage would return FALSE, so the loop runs
    // on to the paint and the timer.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        // Without this WM_PAINT would be retrieved forever and the timer behind it never reached.
        if (m.message == WM_PAINT) ValidateRect(win, nullptr);
        if (m.message == WM_TIMER) KillTimer(win, 1);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_MOUSEMOVE, WM_QUIT, WM_PAINT, WM_TIMER}));
}

TEST_F(QueueTest, NoRemoveLeavesTheSameMessageInPlace)
{
    PostMessage(win, WM_USER + 1, 11, 22);
    PostMessage(win, WM_USER + 2, 0, 0);
    MSG a, b, c;
    // PM_NOREMOVE only copies the first message into a, so the next call must fill b with the same
    // one.
    ASSERT_TRUE(PeekMessage(&a, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessage(&b, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(a.message, WM_USER + 1u);
    EXPECT_EQ(b.message, a.message);
    EXPECT_EQ(b.wParam, 11u);
    EXPECT_EQ(b.lParam, 22);
    // A range filter skips what it does not want, leaving it queued.
    PostMessage(win, WM_USER + 3, 0, 0);
    // Both filter bounds are inclusive, so equal bounds pick a single message. WM_USER + 3 is
    // taken past the older WM_USER + 2, which the unfiltered call below then finds.
    ASSERT_TRUE(PeekMessage(&c, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(c.message, WM_USER + 3u);
    ASSERT_TRUE(PeekMessage(&c, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(c.message, WM_USER + 2u);
}

TEST_F(QueueTest, PaintComesBackUntilValidated)
{
    InvalidateRect(win, nullptr, TRUE);
    MSG m;
    // WM_PAINT stands for the window's invalid area and is not a stored entry, so PM_REMOVE cannot
    // take it away. Nothing is dispatched here, so the area stays invalid.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, WM_PAINT);
        EXPECT_EQ(m.hwnd, win);
    }
    ValidateRect(win, nullptr);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

    // BeginPaint validates; the default procedure paints, so nothing returns.
    InvalidateRect(win, nullptr, TRUE);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&m);
    // The earlier paints were retrieved but not dispatched, so the single erase comes from this
    // dispatch, where the TRUE given to InvalidateRect asked for it.
    EXPECT_EQ(rec.Count(win, WM_ERASEBKGND), 1);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, PaintOrderFollowsTheTreeTopDown)
{
    HWND below = CreateWindow("Win", "below", WS_POPUP, 300, 0, 50, 50, nullptr, nullptr,
                              PlatformInstance(), nullptr);
    // Shown without activation and then put at the bottom, so win stays above it.
    ShowWindow(below, SW_SHOWNA);
    SetWindowPos(below, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND child = CreateWindow("Win", "child", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, win, nullptr,
                              PlatformInstance(), nullptr);
    // Uses up the first paints of the new windows, leaving just the three invalidations below.
    PumpMessages();
    InvalidateRect(child, nullptr, FALSE);
    InvalidateRect(below, nullptr, FALSE);
    // Invalidated last but expected first: a parent comes before its child, and the whole tree of
    // win before the window beneath it.
    InvalidateRect(win, nullptr, FALSE);
    std::vector<HWND> order;
    MSG m;
    while (PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        order.push_back(m.hwnd);
        ValidateRect(m.hwnd, nullptr);
    }
    EXPECT_EQ(order, (std::vector<HWND>{win, child, below}));
}

TEST_F(QueueTest, UpdateWindowPaintsAtOnce)
{
    InvalidateRect(win, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT straight to the window procedure, so rec counts it although no
    // message loop has run.
    UpdateWindow(win);
    EXPECT_EQ(rec.Count(win, WM_PAINT), 1);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    UpdateWindow(win);  // nothing to paint: no message
    EXPECT_EQ(rec.Count(win, WM_PAINT), 1);
}

TEST_F(QueueTest, MessagePostedBackArrivesAfterEarlierOnes)
{
    // An interrupt poll takes a click, then puts it back unchanged.
    headless::MouseMove(40, 30);
    headless::MouseDown(headless::Left, 40, 30);
    MSG click;
    // The filter takes the click past the mouse move, which arrived earlier and stays queued.
    ASSERT_TRUE(PeekMessage(&click, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    PostMessage(win, WM_USER, 1, 0);
    // Put back, the click counts as a posted message and no longer as input. It therefore follows
    // the WM_USER posted just before it, yet overtakes the waiting mouse move.
    ASSERT_TRUE(PostMessage(click.hwnd, click.message, click.wParam, click.lParam));
    std::vector<UINT> order;
    MSG m;
    LPARAM lp = 0;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        if (m.message == WM_LBUTTONDOWN) lp = m.lParam;
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_LBUTTONDOWN, WM_MOUSEMOVE}));
    EXPECT_EQ(lp, click.lParam);
}

TEST_F(QueueTest, NullWindowTimerWakesGetMessage)
{
    // With a null window the id argument is ignored and a new id is returned. That id comes back
    // in wParam and is the one KillTimer needs.
    UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
    ASSERT_NE(id, 0u);
    uint32_t t0 = GetTickCount();
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, id);
    EXPECT_EQ(GetTickCount() - t0, 100u);  // the virtual clock jumped to the timer
    EXPECT_EQ(DispatchMessage(&m), 0);     // goes to no window
    // The timer was rearmed, not repeated at once.
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(GetTickCount() - t0, 200u);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(QueueTest, EmptyPollsMoveTheVirtualClockOneMillisecondEach)
{
    uint32_t t0 = GetTickCount();
    MSG m;
    int polls = 0;
    // Each empty poll adds 1 ms, so 400 ms take exactly 400 polls, and a loop that polls until a
    // deadline comes to an end.
    while (GetTickCount() - t0 < 400) {
        EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
        ++polls;
    }
    EXPECT_EQ(polls, 400);
    // An event scheduled ahead arrives when its time comes.
    headless::KeyDown(VK_ESCAPE, 0, headless::After(5));
    int empty = 0;
    while (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) ++empty;
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(empty, 5);
}

TEST_F(QueueTest, QueueStatusReportsWaitingKinds)
{
    // The high word tells which kinds are waiting now. The low word tells what arrived since the
    // last call, so it would depend on earlier calls and is not tested.
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_ALLEVENTS)), 0);
    headless::MouseMove(10, 10);
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_MOUSE | QS_KEY)), QS_MOUSEMOVE);
    headless::KeyDown('A');
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_MOUSE | QS_KEY)), QS_MOUSEMOVE | QS_KEY);
    headless::MouseDown(headless::Left, 10, 10);
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_MOUSEBUTTON)), QS_MOUSEBUTTON);
    InvalidateRect(win, nullptr, FALSE);
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_PAINT)), QS_PAINT);
    // Asking changes nothing in the queue.
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
}

// GetKeyState follows the messages retrieved so far, GetAsyncKeyState the keyboard as it is now.
// All four key events happen before the first is retrieved, so the two disagree about Shift.
TEST_F(QueueTest, KeyStateIsTheStateAtTheRetrievedMessage)
{
    headless::KeyDown(VK_SHIFT, headless::Shift);
    headless::KeyDown('A', headless::Shift, {}, 'A');
    headless::KeyUp(VK_SHIFT);
    headless::KeyDown('B', 0, {}, 'b');
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);  // physically released already
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // shift down
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // 'A'
    EXPECT_EQ(m.wParam, (WPARAM)'A');
    // The high bit of the SHORT result means held down, so a negative value is down. Shift is
    // still down here because its release has not been retrieved yet.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState('A'), 0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // shift up
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // 'B'
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(QueueTest, TranslateMessagePostsCharacters)
{
    headless::Type("a1");
    headless::KeyDown('C', headless::Ctrl);  // control code 3
    headless::KeyDown(VK_RETURN);
    headless::KeyDown(VK_LEFT);  // no character
    PumpMessages();
    std::vector<WPARAM> chars;
    // Ctrl+C gives 0x43 & 0x1F = 3 and Return gives 13, while the left arrow gives nothing, so
    // five key presses make four characters.
    for (const Msg& m : rec.Filter({WM_CHAR})) chars.push_back(m.wparam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', '1', 3, 13}));
    auto downs = rec.Filter({WM_KEYDOWN});
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs[0].lparam & 0xFFFF, 1);     // repeat count
    EXPECT_EQ(downs[0].lparam & (1 << 30), 0);  // not an auto-repeat
}

TEST_F(QueueTest, CaretBlinksOnTheInternalTimer)
{
    HDC dc = GetDC(win);
    RECT r{0, 0, 200, 100};
    // The caret inverts what is under it, so a known white ground turns black while it shows and
    // white again when it blinks off.
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(win, dc);
    ASSERT_TRUE(CreateCaret(win, nullptr, 2, 10));
    SetCaretPos(5, 5);
    ShowCaret(win);
    EXPECT_EQ(headless::ScreenPixel(5, 5), RGB(0, 0, 0));  // shown at once, inverted white
    headless::AdvanceTime(GetCaretBlinkTime());
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_SYSTIMER);
    EXPECT_EQ(m.message, 0x118u);
    // Dispatching the timer message is what toggles the caret; retrieving it alone would leave the
    // pixel black.
    DispatchMessage(&m);
    EXPECT_EQ(headless::ScreenPixel(5, 5), RGB(255, 255, 255));
    DestroyCaret();
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_SYSTIMER, WM_SYSTIMER, PM_NOREMOVE));
}

TEST_F(QueueTest, RegisteredMessagesAreSharedByName)
{
    UINT a = RegisterWindowMessage("MscribeUpdate");
    UINT b = RegisterWindowMessage("mscribeupdate");
    UINT c = RegisterWindowMessage("BrontMscribeMessage");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(QueueTest, MessagesOfADestroyedWindowAreDropped)
{
    PostMessage(win, WM_USER, 0, 0);
    SetTimer(win, 3, 10, nullptr);
    DestroyWindow(win);
    // Goes well past the 10 ms period, so a timer that outlived its window would be due and would
    // show up in the next call.
    headless::AdvanceTime(50);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessage(win, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(win, WM_USER, 0, 0), 0);
}

}  // namespace

}  // namespace queue_test

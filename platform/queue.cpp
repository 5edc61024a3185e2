// queue.cpp - the message queue, timers and the clock.
//
// Retrieval order, as the application's loops expect it: posted messages,
// then input, then WM_QUIT (only when neither is waiting), then WM_PAINT for
// the first window in tree order with something to paint, then due timers.
// WM_PAINT is generated, not queued: it comes back as long as the window's
// update region is not empty, whatever happened to the previous one.
#include "platform/queue.h"

#include "platform/backend.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace plat {

// Posted messages and input wait in two deques, while quit is a flag, paint is looked up on the
// windows and timers are records with a due time. PeekMessage and GetMessage pump the backend, let
// FindMessage choose one message, and have Retrieved note its position and time. The caller then
// hands it to TranslateMessage, which may post a character message, and to DispatchMessage, which
// calls a timer procedure or the window. The state is file-level and unlocked, so it relies on a
// single thread. QueueForgetWindow must run before a window goes away, because entries hold plain
// pointers to it.
struct QueuedMsg {
    MSG msg;
    uint8_t keys;
};

// A timer is identified by hwnd, id and system together, so a system timer and an application
// timer can share an id on one window. A null hwnd marks a thread timer.
struct Timer {
    WindowObj* hwnd;
    UINT_PTR id;
    UINT interval;
    // Absolute clock time that wraps at 32 bits, so compare it only through a signed difference,
    // as Due does.
    uint32_t due;
    TIMERPROC proc;
    bool system;
};

static std::deque<QueuedMsg> g_posted;
static std::deque<QueuedMsg> g_input;
static bool g_quit = false;
static int g_quit_code = 0;
static std::vector<Timer> g_timers;
static UINT_PTR g_next_thread_timer = 1;
static uint32_t g_last_pump = 0;
static bool g_pumped_once = false;
static POINT g_msg_pos{0, 0};
static DWORD g_msg_time = 0;
static UINT g_new_status = 0;  // kinds queued since the last status query or retrieval
static std::map<std::string, UINT> g_registered;
static UINT g_next_registered = 0xC000;
// Limits g_posted only; routed input is not counted.
constexpr size_t kMaxPosted = 10000;

uint32_t ClockNow()
{
    return g_backend ? g_backend->now_ms() : 0;
}

static bool IsKeyMsg(UINT m)
{
    return m >= WM_KEYFIRST && m <= WM_KEYLAST;
}
static bool IsMouseMoveMsg(UINT m)
{
    return m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE;
}
// The move message is the first of each range, so the strict comparison leaves it out.
static bool IsMouseButtonMsg(UINT m)
{
    return (m > WM_MOUSEMOVE && m <= WM_MOUSELAST) ||
           (m > WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

static UINT StatusOf(UINT m)
{
    if (IsKeyMsg(m)) return QS_KEY;
    if (IsMouseMoveMsg(m)) return QS_MOUSEMOVE;
    if (IsMouseButtonMsg(m)) return QS_MOUSEBUTTON;
    return 0;
}

void EnqueueInput(const MSG& msg, uint8_t keys)
{
    // Moves coalesce: only the newest position of a run of moves is kept.
    if (IsMouseMoveMsg(msg.message) && !g_input.empty()) {
        MSG& last = g_input.back().msg;
        // Only the newest entry is compared, so a click between two moves keeps both moves and
        // their order. A different wParam, such as another button held, also keeps them apart.
        if (last.message == msg.message && last.hwnd == msg.hwnd && last.wParam == msg.wParam) {
            g_input.back() = QueuedMsg{msg, keys};
            return;
        }
    }
    g_input.push_back(QueuedMsg{msg, keys});
    g_new_status |= StatusOf(msg.message);
}

// Matches the exact pointer: entries for child windows stay until those windows are forgotten
// themselves, and thread messages and thread timers are untouched.
void QueueForgetWindow(WindowObj* w)
{
    auto drop = [w](std::deque<QueuedMsg>& q) {
        q.erase(
            std::remove_if(q.begin(), q.end(), [w](const QueuedMsg& m) { return m.msg.hwnd == w; }),
            q.end());
    };
    drop(g_posted);
    drop(g_input);
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [w](const Timer& t) { return t.hwnd == w; }),
                   g_timers.end());
}

// Setting a timer that already exists restarts its period in place, so there is at most one entry
// per identity.
static void AddTimer(WindowObj* w, UINT_PTR id, UINT ms, TIMERPROC proc, bool system)
{
    // With an interval of 0, a timer taken at 500 would be due again at 500, and a loop that
    // drains messages would not finish.
    ms = std::max<UINT>(ms, 1);
    for (Timer& t : g_timers)
        if (t.hwnd == w && t.id == id && t.system == system) {
            t.interval = ms;
            t.due = ClockNow() + ms;
            t.proc = proc;
            return;
        }
    g_timers.push_back(Timer{w, id, ms, ClockNow() + ms, proc, system});
}

static bool RemoveTimer(WindowObj* w, UINT_PTR id, bool system)
{
    // Stopping at the first match is enough because AddTimer keeps identities unique.
    for (size_t i = 0; i < g_timers.size(); ++i)
        if (g_timers[i].hwnd == w && g_timers[i].id == id && g_timers[i].system == system) {
            g_timers.erase(g_timers.begin() + (long)i);
            return true;
        }
    return false;
}

void SetSystemTimer(WindowObj* w, UINT_PTR id, UINT ms)
{
    AddTimer(w, id, ms, nullptr, true);
}
void KillSystemTimer(WindowObj* w, UINT_PTR id)
{
    RemoveTimer(w, id, true);
}

// Due means the clock reached the due time (the clock wraps like a 32-bit tick count).
static bool Due(const Timer& t, uint32_t now)
{
    // With due = 5 and now = 0xFFFFFFFB the difference is -10, so the timer still waits; a plain
    // now >= due would fire it early. This holds while the two times are less than 2^31 ms (about
    // 24 days) apart.
    return (int32_t)(now - t.due) >= 0;
}

// Gives 0 when a timer is already due and kWaitForever when there are none. The unsigned
// subtraction stays right across the clock's wrap.
static uint32_t MsUntilNextTimer()
{
    uint32_t now = ClockNow(), best = kWaitForever;
    for (const Timer& t : g_timers) {
        uint32_t left = Due(t, now) ? 0 : t.due - now;
        best = std::min(best, left);
    }
    return best;
}

static void Pump()
{
    if (!g_backend) return;
    uint32_t now = ClockNow();
    // Pumps at most once per clock millisecond, so a tight peek loop does not keep calling the
    // backend. A backend with an idle_poll hook is pumped on every call.
    if (g_pumped_once && now == g_last_pump && g_backend->idle_poll == nullptr) return;
    g_pumped_once = true;
    g_last_pump = now;
    g_backend->pump();
    ScreenPresent(false);
}

// first and last both 0 mean no message filter. A message without a window fails every window
// filter.
static bool Matches(const MSG& m, WindowObj* filter, UINT first, UINT last)
{
    if (first || last) {
        if (m.message < first || m.message > last) return false;
    }
    if (filter && !(m.hwnd && Live(m.hwnd) && IsDescendant(filter, m.hwnd))) return false;
    return true;
}

static bool InRange(UINT m, UINT first, UINT last)
{
    return (!first && !last) || (m >= first && m <= last);
}

// Without remove, a queued message stays in place, quit stays raised and a timer keeps its due
// time, so a later call can find them again.
static bool FindMessage(MSG* out, WindowObj* filter, UINT first, UINT last, bool remove)
{
    for (auto* q : {&g_posted, &g_input}) {
        for (auto it = q->begin(); it != q->end();) {
            // Keys go to the window that has the focus when they are taken,
            // so typing ahead follows focus changes made by earlier keys.
            if (q == &g_input && IsKeyMsg(it->msg.message)) {
                WindowObj* to = g_focus && Live(g_focus)     ? g_focus
                                : g_active && Live(g_active) ? g_active
                                                             : nullptr;
                // A key with no usable target is discarded, even on a peek; left queued, it would
                // reach whichever window gained focus later.
                if (!to || !EnabledChain(to)) {
                    it = q->erase(it);
                    continue;
                }
                // Stored before the filter test so that Matches sees the current target. A key
                // that is passed over gets its target worked out again on the next search.
                it->msg.hwnd = to;
            }
            if (!Matches(it->msg, filter, first, last)) {
                ++it;
                continue;
            }
            *out = it->msg;
            // Copied first because the erase below invalidates the iterator.
            uint8_t keys = it->keys;
            bool input = q == &g_input;
            if (remove) q->erase(it);
            if (input) ApplyRetrievedKeyState(*out, keys);
            return true;
        }
    }
    uint32_t now = ClockNow();
    // Quit, paint and timer messages have no queued record, so they are stamped with the present
    // time and cursor position.
    MSG m{};
    m.time = now;
    GetCursorPos(&m.pt);
    // The window filter does not apply to quit, only the message range does. Taking it lowers the
    // flag, so each request is delivered once.
    if (g_quit && InRange(WM_QUIT, first, last)) {
        m.message = WM_QUIT;
        m.wParam = (WPARAM)(intptr_t)g_quit_code;
        if (remove) g_quit = false;
        *out = m;
        return true;
    }
    if (InRange(WM_PAINT, first, last)) {
        // Timers are not reached while a matching window still needs painting.
        if (WindowObj* w = FindPaintWindow(filter)) {
            m.hwnd = w;
            m.message = WM_PAINT;
            *out = m;
            return true;
        }
    }
    Timer* best = nullptr;
    for (Timer& t : g_timers) {
        if (!Due(t, now)) continue;
        UINT msg = t.system ? WM_SYSTIMER : WM_TIMER;
        if (!InRange(msg, first, last)) continue;
        if (filter && !(t.hwnd && IsDescendant(filter, t.hwnd))) continue;
        // Picks the timer that has been due longest: at 120, one due at 90 beats one due at 100.
        // On a tie the earlier entry in the list wins.
        if (!best || (int32_t)(t.due - best->due) < 0) best = &t;
    }
    if (best) {
        m.hwnd = best->hwnd;
        m.message = best->system ? WM_SYSTIMER : WM_TIMER;
        m.wParam = best->id;
        // DispatchMessage calls this procedure when it is not null.
        m.lParam = (LPARAM)best->proc;
        // Rearmed from now, not from the old due time, so missed periods collapse. A 50 ms timer
        // due at 100 but taken at 230 yields one message and is next due at 280.
        if (remove) best->due = now + best->interval;
        *out = m;
        return true;
    }
    return false;
}

bool AnyMessageWaiting()
{
    // Keys are not routed here, so one that FindMessage would discard still counts as waiting.
    if (!g_posted.empty() || !g_input.empty() || g_quit || FindPaintWindow(nullptr)) return true;
    uint32_t now = ClockNow();
    for (const Timer& t : g_timers)
        if (Due(t, now)) return true;
    return false;
}

bool PostedMessageQueued(UINT message, LPARAM lparam)
{
    for (const QueuedMsg& q : g_posted)
        if (q.msg.message == message && q.msg.lParam == lparam) return true;
    return false;
}

// Runs for peeks as well as removals, so GetQueueStatus afterwards reports as new only what was
// queued later.
static void Retrieved(const MSG& m)
{
    g_msg_pos = m.pt;
    g_msg_time = m.time;
    g_new_status = 0;
}

void QueueInit()
{
    g_posted.clear();
    g_input.clear();
    g_quit = false;
    g_quit_code = 0;
    g_timers.clear();
    g_next_thread_timer = 1;
    // While this is false Pump ignores g_last_pump, which is why that value needs no reset.
    g_pumped_once = false;
    g_msg_pos = POINT{0, 0};
    g_msg_time = 0;
    g_new_status = 0;
    g_registered.clear();
    g_next_registered = 0xC000;
}

void QueueShutdown()
{
    QueueInit();
}

}  // namespace plat

using namespace plat;

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove)
{
    if (!msg) return FALSE;
    if (hwnd && !Live(hwnd)) return FALSE;
    Pump();
    if (FindMessage(msg, hwnd, first, last, (remove & PM_REMOVE) != 0)) {
        Retrieved(*msg);
        return TRUE;
    }
    // Reached only when the search found nothing.
    if (g_backend && g_backend->idle_poll) g_backend->idle_poll();
    return FALSE;
}

// Returns 0 for WM_QUIT and -1 for a null msg or a dead window. Since -1 is nonzero, a loop that
// tests only for truth would carry on after an error.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last)
{
    if (!msg) return -1;
    if (hwnd && !Live(hwnd)) return -1;
    for (;;) {
        Pump();
        if (FindMessage(msg, hwnd, first, last, true)) {
            Retrieved(*msg);
            return msg->message != WM_QUIT;
        }
        ScreenPresent(true);
        // The wait is bounded by the next timer. Waking early does no harm, because the loop pumps
        // and searches again.
        if (g_backend) g_backend->wait(MsUntilNextTimer());
    }
}

// Waits once and does not loop, so TRUE is no promise that a message is there; callers still have
// to look.
BOOL WaitMessage()
{
    Pump();
    if (AnyMessageWaiting()) return TRUE;
    ScreenPresent(true);
    if (g_backend) g_backend->wait(MsUntilNextTimer());
    Pump();
    return TRUE;
}

void MsgWaitTimeout(DWORD ms)
{
    Pump();
    if (AnyMessageWaiting()) return;
    ScreenPresent(true);
    // The shorter limit wins: with ms = 200 and a timer due in 30, the wait is 30.
    if (g_backend) g_backend->wait(std::min<uint32_t>(ms, MsUntilNextTimer()));
    Pump();
}

// The character message is posted, and posted messages are searched before input, so it comes out
// ahead of the next key typed.
BOOL TranslateMessage(const MSG* msg)
{
    if (!msg) return FALSE;
    int vk = (int)(msg->wParam & 0xFF);
    if (msg->message == WM_SYSKEYDOWN) {
        // Alt+letter or digit names a menu's mnemonic; Alt+Space the system menu.
        int ch = (vk >= 'A' && vk <= 'Z')                       ? vk - 'A' + 'a'
                 : ((vk >= '0' && vk <= '9') || vk == VK_SPACE) ? vk
                                                                : 0;
        if (!ch) return FALSE;
        return PostMessage(msg->hwnd, WM_SYSCHAR, (WPARAM)ch,
                           msg->lParam & ((LPARAM(1) << 30) | 0xFFFF));
    }
    if (msg->message != WM_KEYDOWN) return FALSE;
    int ch = 0;
    // Control with a letter gives its control code; with any other key that
    // types, nothing (Control and Alt together type what the layout puts
    // there).
    bool control = GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0;
    // Control+C gives 'C' - 'A' + 1 = 3. Backspace, Tab, Enter and Escape pass on to the later
    // branches even with Control held.
    if (control && vk >= 'A' && vk <= 'Z')
        ch = vk - 'A' + 1;
    else if (control && vk != VK_BACK && vk != VK_TAB && vk != VK_RETURN && vk != VK_ESCAPE)
        ch = 0;
    else if (msg->lParam & kKeyHasChar)
        ch = (int)((msg->lParam >> 16) & 0xFF);
    else if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)
        ch = vk;
    if (!ch) return FALSE;
    // Keeps the repeat count and bit 30 (key was already down). Bits 16-24 held the character and
    // its flag, and the character now travels in wParam.
    LPARAM lp = (msg->lParam & 0xFFFF) | (msg->lParam & (LPARAM(1) << 30));
    return PostMessage(msg->hwnd, WM_CHAR, (WPARAM)ch, lp);
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg) return 0;
    if ((msg->message == WM_TIMER || msg->message == WM_SYSTIMER) && msg->lParam) {
        auto proc = (TIMERPROC)msg->lParam;
        // The window is checked again because it may have been destroyed after the message was
        // retrieved.
        if (!msg->hwnd || Live(msg->hwnd)) proc(msg->hwnd, msg->message, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;  // thread messages (the wake-up timer) go to no window
    return SendTo(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT m, WPARAM wparam, LPARAM lparam)
{
    if (hwnd && !Live(hwnd)) return FALSE;
    if (g_posted.size() >= kMaxPosted) return FALSE;
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = m;
    msg.wParam = wparam;
    msg.lParam = lparam;
    msg.time = ClockNow();
    GetCursorPos(&msg.pt);
    // A quit without a window becomes the flag, so posted messages and input still come out before
    // it. With a window it is queued like any other message.
    if (m == WM_QUIT && !hwnd) {
        g_quit = true;
        g_quit_code = (int)wparam;
        return TRUE;
    }
    g_posted.push_back(QueuedMsg{msg, 0});
    g_new_status |= QS_POSTMESSAGE;
    return TRUE;
}

// The thread identifier is ignored because there is only one queue.
BOOL PostThreadMessage(DWORD, UINT m, WPARAM wparam, LPARAM lparam)
{
    return PostMessage(nullptr, m, wparam, lparam);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!Live(hwnd)) return 0;
    return SendTo(hwnd, msg, wparam, lparam);
}

void PostQuitMessage(int code)
{
    g_quit = true;
    g_quit_code = code;
}

// The low word holds kinds queued since the last query or retrieval, the high word what waits now.
// After one post, a first query for QS_POSTMESSAGE shows it in both words, a second only in the
// high word. Paint and timers appear only in the high word, since g_new_status never records them.
DWORD GetQueueStatus(UINT flags)
{
    Pump();
    UINT now = 0;
    if (!g_posted.empty()) now |= QS_POSTMESSAGE;
    for (const QueuedMsg& q : g_input) now |= StatusOf(q.msg.message);
    if (FindPaintWindow(nullptr)) now |= QS_PAINT;
    uint32_t t = ClockNow();
    for (const Timer& tm : g_timers)
        if (Due(tm, t)) now |= QS_TIMER;
    UINT fresh = g_new_status & flags;
    g_new_status &= ~flags;
    if (!(now & flags) && g_backend && g_backend->idle_poll) g_backend->idle_poll();
    return MAKELONG(fresh, now & flags);
}

DWORD GetMessagePos()
{
    // Each coordinate is cut to 16 bits, so callers must sign-extend: (-5, 10) becomes 0x000AFFFB.
    return (DWORD)MAKELONG((SHORT)g_msg_pos.x, (SHORT)g_msg_pos.y);
}
LONG GetMessageTime()
{
    return (LONG)g_msg_time;
}

UINT RegisterWindowMessage(LPCSTR name)
{
    if (!name || !*name) return 0;
    std::string key(name);
    // Folding case makes names that differ only in case share an id. The unsigned char cast
    // matters because tolower is undefined for negative values.
    for (char& c : key) c = (char)tolower((unsigned char)c);
    auto it = g_registered.find(key);
    if (it != g_registered.end()) return it->second;
    // Ids 0xC000 to 0xFFFF allow 16384 names. After that new names get 0, while known ones are
    // still found above.
    if (g_next_registered > 0xFFFF) return 0;
    UINT id = g_next_registered++;
    g_registered[key] = id;
    return id;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc)
{
    if (hwnd && !Live(hwnd)) return 0;
    if (!hwnd) {
        // A thread timer gets a fresh identifier unless it names one it already has.
        bool exists = false;
        for (const Timer& t : g_timers)
            if (!t.hwnd && t.id == id && !t.system) exists = true;
        // An unknown id is replaced, so the caller needs the returned value to kill the timer.
        if (!exists) id = g_next_thread_timer++;
    }
    AddTimer(hwnd, id, ms, proc, false);
    // 0 signals failure, so a window timer with id 0 reports 1. It is stored under 0 and must be
    // killed with 0.
    return hwnd && !id ? 1 : id;
}

// Reaches application timers only. Timer messages are made during the search, so none generated
// for this timer is left queued.
BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    return RemoveTimer(hwnd, id, false);
}

DWORD GetTickCount()
{
    return ClockNow();
}
DWORD GetCurrentThreadId()
{
    return 1;
}

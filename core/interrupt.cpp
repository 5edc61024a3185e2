// interrupt.cpp - the interrupt polls.
//
// The queue hands out posted messages before input, input before paint, and
// timers last, so looking at a message range in retrieval order sees the
// user's input in the order it came.  A range that includes the timer
// messages stops at the first timer: it means nothing else of the range is
// waiting.
#include "core/interrupt.h"

#include "core/console.h"

#include <vector>

int ViewDragActive = 0;
int InputLoopDepth = 0;

namespace {

bool IsTimer(UINT m)
{
    return m == WM_TIMER || m == WM_SYSTIMER;
}

// Takes the first waiting message of [first, last], leaving timers queued.
bool TakeInRange(MSG* m, UINT first, UINT last)
{
    if (!PeekMessage(m, nullptr, first, last, PM_NOREMOVE) || IsTimer(m->message)) return false;
    return PeekMessage(m, nullptr, first, last, PM_REMOVE) != 0;
}

bool TakePaint(MSG* m)
{
    return PeekMessage(m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) != 0;
}

bool PostBack(const MSG& m)
{
    return PostMessage(m.hwnd, m.message, m.wParam, m.lParam) != 0;
}

// Messages a poll looked at and left alone; they go back in their order.
struct SetAside {
    std::vector<MSG> msgs;
    int Return(int result)
    {
        for (const MSG& m : msgs) PostBack(m);
        msgs.clear();
        return result;
    }
};

}  // namespace

int IsInterruptKey(int vk)
{
    return vk == VK_ESCAPE || vk == VK_PRIOR || vk == VK_NEXT || (vk >= VK_LEFT && vk <= VK_DOWN);
}

int ViewportInterrupt()
{
    SetAside aside;
    MSG m;
    if (ViewDragActive) {
        if (!HIWORD(GetQueueStatus(QS_MOUSE))) return 0;
        while (TakeInRange(&m, WM_MOUSEFIRST, WM_MOUSELAST)) {
            if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP ||
                m.message == WM_RBUTTONUP) {
                aside.Return(0);
                PostBack(m);
                return 1;
            }
            aside.msgs.push_back(m);
        }
    } else {
        if (!HIWORD(GetQueueStatus(QS_KEY))) return 0;
        while (TakeInRange(&m, WM_KEYFIRST, WM_KEYLAST)) {
            if (m.message == WM_KEYDOWN && IsInterruptKey((int)m.wParam)) {
                ClearMouseButtonEvents();
                aside.Return(0);
                if (!PostBack(m)) ConsolePrintf("PostMessage on ViewportInterrupt failure\n");
                return 1;
            }
            aside.msgs.push_back(m);
        }
    }
    if (TakePaint(&m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return aside.Return(0);
}

int EscapePressed()
{
    // Keys other polls set aside wait as posted messages.
    if (!HIWORD(GetQueueStatus(QS_KEY | QS_PAINT | QS_POSTMESSAGE))) return 0;
    SetAside aside;
    MSG m;
    while (TakeInRange(&m, WM_KEYFIRST, WM_KEYLAST)) {
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) return aside.Return(1);
        aside.msgs.push_back(m);
    }
    if (TakePaint(&m)) DispatchMessage(&m);
    return aside.Return(0);
}

int EscapeWaiting()
{
    if (!HIWORD(GetQueueStatus(QS_KEY | QS_PAINT | QS_POSTMESSAGE))) return 0;
    SetAside aside;
    MSG m;
    while (TakeInRange(&m, WM_KEYFIRST, WM_KEYLAST)) {
        aside.msgs.push_back(m);
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) return aside.Return(1);
    }
    if (TakePaint(&m)) DispatchMessage(&m);
    return aside.Return(0);
}

int MouseInterrupt()
{
    if (!HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_PAINT))) return 0;
    SetAside aside;
    MSG m;
    // Bounded: a window that never validates would otherwise repaint for ever.
    for (int guard = 0; guard < 10000; ++guard) {
        if (TakeInRange(&m, WM_KEYFIRST, WM_NCMBUTTONDBLCLK)) {
            UINT k = m.message;
            if (k == WM_KEYDOWN && m.wParam != VK_SHIFT && m.wParam != VK_CONTROL) {
                aside.Return(0);
                PostBack(m);
                return 1;
            }
            if (k == WM_MOUSEMOVE || k == WM_NCMOUSEMOVE || k == WM_LBUTTONDOWN ||
                k == WM_LBUTTONUP || k == WM_RBUTTONDOWN) {
                ClearMouseButtonEvents();
                aside.Return(0);
                if (!PostBack(m)) ConsolePrintf("PostMessage failure on MouseInterrupt.\n");
                return 1;
            }
            // Right-button releases, double-clicks, key releases and
            // characters do not stop the work and are kept for later.
            aside.msgs.push_back(m);
            continue;
        }
        if (!TakePaint(&m)) break;
        DispatchMessage(&m);
    }
    return aside.Return(0);
}

void PumpOneMessage()
{
    MSG m;
    if (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE) || m.message == WM_QUIT) return;
    if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return;
    TranslateMessage(&m);
    DispatchMessage(&m);
}

void ClearMouseButtonEvents()
{
    // A button message still to come is the user's own click: keep it.
    if (HIWORD(GetQueueStatus(QS_MOUSEBUTTON))) return;
    MSG m;
    while (PeekMessage(&m, nullptr, WM_LBUTTONDOWN, WM_MOUSELAST, PM_REMOVE) ||
           PeekMessage(&m, nullptr, WM_NCLBUTTONDOWN, WM_NCMBUTTONDBLCLK, PM_REMOVE)) {
        if (m.message == WM_LBUTTONDOWN) ConsolePrintf("Cleared a mouse button event...\n");
    }
}

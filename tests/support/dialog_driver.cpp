/*
 * Lets a test act as the user of a modal dialog: queued steps run inside the dialog's own loop,
 * and the messages each one causes are dispatched before the next step runs.
 */
#include "support/dialog_driver.h"

#include "platform/test.h"

#include <utility>

namespace testsupport {

void PumpDialog(HWND dialog)
{
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);
            return;
        }
        // A step may already have closed the dialog; what is left in the queue must still be
        // dispatched, without the dialog's key handling.
        if (IsWindow(dialog) && IsDialogMessage(dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

void AnswerDialog(DialogSteps steps)
{
    headless::AnswerNextDialog([steps = std::move(steps)](HWND dialog) {
        for (const auto& step : steps) {
            step();
            PumpDialog(dialog);
        }
    });
}

void ClickClient(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    headless::Click(p.x, p.y);
}

void ClickControl(HWND dialog, int id)
{
    RECT r;
    HWND c = GetDlgItem(dialog, id);
    GetClientRect(c, &r);
    ClickClient(c, r.right / 2, r.bottom / 2);
}

void Keys(std::initializer_list<int> vks)
{
    for (int vk : vks) {
        headless::KeyDown(vk);
        headless::KeyUp(vk);
    }
}

}  // namespace testsupport

// dialog_driver.h - driving a modal dialog on the headless back end the way a
// user does: scripted answers run inside the dialog's own loop, clicks at
// the middle of a control or at a point of a window, keys pressed and let go.
#pragma once

#include "platform/win.h"

#include <deque>
#include <functional>
#include <initializer_list>

namespace testsupport {

using DialogSteps = std::deque<std::function<void()>>;

// Dispatches what waits, as the dialog's own loop would; a WM_QUIT met on
// the way is posted again for the program's loop.
void PumpDialog(HWND dialog);

// The next dialog to open is answered by these steps, what waits being
// dispatched after each (a dialog a step opens takes the next answer); the
// last step must close it.
void AnswerDialog(DialogSteps steps);

// A click at (x, y) of a window's client area.
void ClickClient(HWND window, int x, int y);

// A click at the middle of a dialog's control.
void ClickControl(HWND dialog, int id);

// Each key pressed and let go, in order.
void Keys(std::initializer_list<int> vks);

}  // namespace testsupport

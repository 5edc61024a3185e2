// vrb_chooser.h - for the variable-radius blend tests: the object chooser
// answered by script (its buttons pressed one by one from a timer while it
// is open) around whatever runs meanwhile.
#pragma once

#include "platform/test.h"
#include "view/chooser.h"

#include <functional>
#include <vector>

namespace vrbtest {

inline std::vector<int>& ChooserButtons()
{
    static std::vector<int> buttons;
    return buttons;
}

inline void CALLBACK PressChooserButton(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!ChooserWindow) return;
    std::vector<int>& buttons = ChooserButtons();
    if (buttons.empty()) {
        KillTimer(nullptr, id);
        return;
    }
    const int button = buttons.front();
    buttons.erase(buttons.begin());
    SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

// Runs f with the chooser answered by the buttons (IDOK, IDCANCEL,
// kChooserNext, ...) in order, should it open.
inline void WithChooser(const std::vector<int>& buttons, const std::function<void()>& f)
{
    ChooserButtons() = buttons;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, PressChooserButton);
    f();
    KillTimer(nullptr, timer);
    ChooserButtons().clear();
}

}  // namespace vrbtest

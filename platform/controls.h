// controls.h - what the standard control classes (ctl_*.cpp) share: the
// state record behind window slot 0, notifications to the parent, fonts and
// text measures, the clipboard as text, and the registration of a class.
// Private to the platform layer.
#pragma once

#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/window.h"

#include <string>
#include <vector>

namespace plat {

template <class T> inline T* State(HWND w)
{
    return Live(w) ? (T*)GetWindowLongPtr(w, 0) : nullptr;
}

template <class T> inline T* Attach(HWND w)
{
    auto* s = new T;
    SetWindowLongPtr(w, 0, (LONG_PTR)s);
    return s;
}

template <class T> inline void Detach(HWND w)
{
    delete (T*)GetWindowLongPtr(w, 0);
    SetWindowLongPtr(w, 0, 0);
}

template <class T> inline void ReleaseControlState(WindowObj* w)
{
    delete (T*)GetWindowLongPtr(w, 0);
    SetWindowLongPtr(w, 0, 0);
}

// WM_COMMAND to the parent with the control's id and the code.
void Notify(HWND w, WORD code);
// Where a check box's or radio button's label starts, right of its box.
constexpr int kCheckLabelLeft = 17;
// A group box's title keeps this far from either side.
constexpr int kGroupTitleInset = 8;

// The font, or the default GUI font for none.
HFONT UseFont(HFONT f);
TEXTMETRIC Metrics(HFONT font);
int TextWidth(HFONT font, const char* s, int n);
RECT Client(HWND w);
void Redraw(HWND w);
// The siblings of a control in creation order (the dialog's tab order).
std::vector<WindowObj*> Siblings(WindowObj* w);
bool CopyText(HWND owner, const std::string& text);
bool PasteText(HWND owner, std::string* out);

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, void (*release)(WindowObj*),
                          HCURSOR cursor = StockArrowCursor());

// One per control class (ctl_<class>.cpp); ControlsInit calls them.
void RegisterStaticClass();
void RegisterButtonClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterUpDownClass();

}  // namespace plat

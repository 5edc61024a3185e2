// dialog.h - the dialog manager and the standard controls, private to the
// layer.
#pragma once

#include "platform/resources.h"
#include "platform/win.h"

struct WindowObj;

namespace plat {

bool IsDialogWindow(const WindowObj* w);
// The DWLP_* values of a dialog; false for other windows and indices.
bool DialogGetLong(WindowObj* w, int index, LONG_PTR* value);
bool DialogSetLong(WindowObj* w, int index, LONG_PTR value, LONG_PTR* old);

// Creates a dialog (hidden) from a template, its controls, and sends
// WM_INITDIALOG; a modeless one with WS_VISIBLE is then shown.  Null when a
// control's class is unknown.
HWND CreateDialogFrom(const DialogTemplate* t, HINSTANCE instance, HWND owner, DLGPROC proc,
                      LPARAM param, bool modal);
// Runs a created modal dialog until EndDialog: the owner's top-level window
// is disabled meanwhile, the dialog destroyed afterwards.  `what` names the
// dialog in reports when the headless script leaves it unanswered.
INT_PTR RunModalDialog(HWND dialog, HWND owner, const char* what);
// The dialog's font (the controls use it too).
HFONT DialogFont(HWND dialog);

void DialogInit();
// The standard control classes (controls.cpp).
void ControlsInit();

}  // namespace plat

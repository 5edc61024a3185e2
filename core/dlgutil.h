// dlgutil.h - reading and writing numbers in dialog controls, and a
// control's rectangle in its dialog.  They hold no state.
#pragma once

#include "platform/win.h"

// The value formatted with a printf format of the program's own ("%.3lf")
// into 300 bytes (cut when longer), as the control's text.
void SetDlgItemFormat(HWND dialog, int id, const char* format, double value);
// 1 and the value when the control's text (at most 299 characters) is one
// number, as every prompt reads it (ParseNumberWord); else 0 with *out
// unchanged.
int GetDlgItemDouble(HWND dialog, int id, double* out);
void SetDlgItemInteger(HWND dialog, int id, int value);
// 1 and the value when the text (at most 199 characters) is one whole
// number that fits an int (ParseIntWord); else 0 with *out unchanged.
int GetDlgItemInteger(HWND dialog, int id, int* out);
// The control's rectangle in the dialog's client coordinates; rect is left
// as it was when there is no such control.
void GetDlgItemRect(HWND dialog, int id, RECT* rect);

// dlgutil.cpp - numbers in dialog controls.
#include "core/dlgutil.h"

#include "core/parse.h"
#include "core/winutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The callers' formats are the program's own literals.
void FormatInto(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, size, format, args);
    va_end(args);
}

}  // namespace

void SetDlgItemFormat(HWND dialog, int id, const char* format, double value)
{
    char text[300];
    // A null format falls back to %g, under which 2.50 shows as 2.5.
    FormatInto(text, sizeof text, format ? format : "%g", value);
    SetDlgItemText(dialog, id, text);
}

int GetDlgItemDouble(HWND dialog, int id, double* out)
{
    char text[300];
    // Cleared first so that a read that stores nothing, as for a missing control, leaves an empty
    // string for the parser and not leftover stack bytes.
    memset(text, 0, sizeof text);
    GetDlgItemText(dialog, id, text, 300);
    return ParseNumberWord(text, out);
}

void SetDlgItemInteger(HWND dialog, int id, int value)
{
    char text[200];
    // An int takes at most 11 characters with its sign, so the text cannot be cut here.
    snprintf(text, sizeof text, "%d", value);
    SetDlgItemText(dialog, id, text);
}

int GetDlgItemInteger(HWND dialog, int id, int* out)
{
    char text[200];
    // The same clearing as in GetDlgItemDouble, for the same reason.
    memset(text, 0, sizeof text);
    GetDlgItemText(dialog, id, text, 200);
    return ParseIntWord(text, out);
}

void GetDlgItemRect(HWND dialog, int id, RECT* rect)
{
    HWND control = GetDlgItem(dialog, id);
    if (control) GetWindowRectInParent(control, rect);
}

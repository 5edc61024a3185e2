// commdlg.cpp - message boxes.
//
// Every box is logged with its caption, text, buttons and answer.  The
// headless back end takes the answer from its script, or the least
// destructive button the box offers (Cancel, else No, else OK) when the
// script has none.  The display back end has no modal box of its own yet:
// it takes the same least destructive answer, which is the right one for the
// start-up failures that use it today.  Outside tests the box is also
// reported on standard error.
#include "platform/win.h"

#include "platform/backend_headless.h"

#include <cstdio>

namespace {

int LeastDestructive(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

bool Offers(UINT type, int id)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL: return id == IDOK || id == IDCANCEL;
    case MB_YESNOCANCEL: return id == IDYES || id == IDNO || id == IDCANCEL;
    case MB_YESNO: return id == IDYES || id == IDNO;
    default: return id == IDOK;
    }
}

} // namespace

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const char* title = caption ? caption : "Error";
    int answer = 0;
    bool scripted = plat::TakeMessageBoxAnswer(&answer) && Offers(type, answer);
    if (!scripted) answer = LeastDestructive(type);
    // Tests read the log; a person running the program reads standard error.
    if (!plat::HeadlessStrict()) fprintf(stderr, "bront: %s: %s\n", title, text ? text : "");
    plat::LogMessageBox(title, text, type, answer, scripted);
    return answer;
}

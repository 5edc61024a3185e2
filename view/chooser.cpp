// chooser.cpp - the candidate chooser dialog and its loop.
#include "view/chooser.h"

#include "view/viewport.h"
#include "core/globals.h"

// Runs a modeless dialog as if it were modal: a private message loop spins until the dialog
// procedure or the loop itself records a result. The current chooser, its result and its done flag
// are file-wide, since the dialog procedure reads them there, so a run saves the outer values and
// puts them back at its end, which lets runs nest.
HWND ChooserWindow = nullptr;

namespace {

CHOOSER* g_chooser = nullptr;
int g_result = 0;
bool g_done = false;

void Finish(HWND dialog, int result)
{
    g_result = result;
    g_done = true;
    DestroyWindow(dialog);
}

void Step(HWND dialog, int by)
{
    CHOOSER* c = g_chooser;
    if (c->leave) c->leave(c, c->current);
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // with 5 candidates, going back from 0 gives -1, then 4.
    c->current = ((c->current + by) % c->n + c->n) % c->n;
    if (c->enter) c->enter(c, c->current);
    if (c->label) c->label(c, dialog);
}

INT_PTR CALLBACK ChooserProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM)
{
    CHOOSER* c = g_chooser;
    switch (msg) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        if (c->label) c->label(c, dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK: Finish(dialog, c->current); return TRUE;
        case IDCANCEL:
            if (c->leave) c->leave(c, c->current);
            Finish(dialog, -1);
            return TRUE;
        case kChooserPrev: Step(dialog, -1); return TRUE;
        case kChooserNext: Step(dialog, 1); return TRUE;
        default: return FALSE;
        }
    case WM_CLOSE:
        if (c->leave) c->leave(c, c->current);
        Finish(dialog, -1);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

int RunChooser(CHOOSER* c, const char* large, const char* compact)
{
    if (!c || c->n < 1) return -1;
    CHOOSER* outer = g_chooser;
    HWND outer_window = ChooserWindow;
    bool outer_done = g_done;
    int outer_result = g_result;
    // Set before the dialog exists, because WM_INITDIALOG arrives during its creation and already
    // uses the chooser.
    g_chooser = c;
    g_done = false;
    g_result = -1;
    c->current = 0;
    if (c->enter) c->enter(c, 0);
    const char* name = GetSystemMetrics(SM_CXSCREEN) >= 800 ? large : compact;
    HWND dialog = CreateDialog(AppInstance, name, MainWindow, ChooserProc);
    ChooserWindow = dialog;
    // Without a window nothing could end the loop, so it is skipped and the preset -1 is returned.
    if (!dialog) g_done = true;
    while (!g_done) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            Finish(dialog, -1);
            break;
        }
        // Taken before IsDialogMessage, which would turn Escape into IDCANCEL and so call leave on
        // the current candidate.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            Finish(dialog, -1);
            break;
        }
        if (msg.message == WM_LBUTTONDOWN && IsViewportWindow(msg.hwnd)) {
            for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
                if (vp->hwnd == msg.hwnd) SetActiveViewport(vp);
            // The click is swallowed here, so the viewport's own window procedure does not see it.
            continue;
        }
        if (IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    int result = g_result;
    g_chooser = outer;
    ChooserWindow = outer_window;
    g_done = outer_done;
    g_result = outer_result;
    return result;
}

// dialog.cpp - the dialog manager: dialogs from templates, modal and
// modeless, the dialog procedure protocol, the dialog keyboard and the
// dialog item calls.
//
// A dialog is a pop-up of the layer's own class whose window procedure is
// DefDlgProc.  DefDlgProc offers every message to the program's dialog
// procedure first; a nonzero answer means handled, and the message's result
// is then what the procedure stored with SetWindowLong(DWLP_MSGRESULT), or
// else the answer itself (so a procedure that answers 1 to an up-down
// control's UDN_DELTAPOS refuses the change either way).
//
// Sizes are in dialog units of the dialog's font: x pixels = units x average
// character width / 4, y pixels = units x character height / 8.  The
// template's size is the client area's; the frame is added around it.
//
// Headless test runs answer modal dialogs by script (AnswerNextDialog): the
// script runs once inside the loop when the dialog has nothing left to do.
// A dialog still open when nothing more can happen (no input scheduled,
// nothing queued) is cancelled, and reported in strict mode.
#include "platform/dialog.h"

#include "platform/backend_headless.h"
#include "platform/input.h"
#include "platform/queue.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>

namespace plat {

namespace {

// The class name is also the mark by which IsDialogWindow tells a dialog from other windows.
const char kDialogClass[] = "#dialog";

// What the manager keeps for one dialog. CreateDialogFrom allocates it, and a pointer to it sits
// in the window's extra slot 0. It can outlive the window: Release frees it once the window is
// gone and no running call still uses it.
struct DialogState {
    DLGPROC proc = nullptr;
    LONG_PTR msgresult = 0;
    // Tells a stored result of 0 from no stored result, in which case the procedure's own answer
    // is used.
    bool result_set = false;
    LONG_PTR user = 0;
    HFONT font = nullptr;
    int base_x = 4, base_y = 8;  // pixels per 4 horizontal and 8 vertical units
    int def_id = 0;              // DM_SETDEFID; 0: the BS_DEFPUSHBUTTON control
    HWND focus = nullptr;        // the control that had the focus when the dialog was deactivated
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    // RunModalDialog counts itself here as well, so the result can still be read after the window
    // is destroyed.
    int busy = 0;       // DefDlgProc frames running for this dialog
    bool dead = false;  // the window is gone; freed when no frame runs
};

// Returns the dialog's state, or null for a dead window or one of another class, whose slot 0
// would mean something else. It is also null before WM_NCCREATE has stored the pointer and after
// WM_NCDESTROY has cleared it.
DialogState* StateOf(HWND hwnd)
{
    if (!Live(hwnd) || !IsDialogWindow(hwnd)) return nullptr;
    return (DialogState*)GetWindowLongPtr(hwnd, 0);
}

// Does nothing unless the window is gone and the busy count is zero. A caller drops its own count
// first and must not touch the state afterwards. The font goes together with the state, as the
// dialog owns it.
void Release(DialogState* st)
{
    if (st && st->dead && st->busy == 0) {
        if (st->font) DeleteObject(st->font);
        delete st;
    }
}

// The dialog's controls in creation order (the tab order).
std::vector<WindowObj*> Controls(WindowObj* dlg)
{
    std::vector<WindowObj*> c = dlg->children;
    std::sort(c.begin(), c.end(), [](WindowObj* a, WindowObj* b) { return a->serial < b->serial; });
    return c;
}

// Looks at the control's own style bits and not at its parents, so it gives a useful answer while
// the dialog is still hidden, as during WM_INITDIALOG.
bool CanFocus(WindowObj* c)
{
    return Live(c) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED);
}

WindowObj* FirstTabStop(WindowObj* dlg)
{
    for (WindowObj* c : Controls(dlg))
        if ((c->style & WS_TABSTOP) && CanFocus(c)) return c;
    return nullptr;
}

// Asks a control which keys it wants. With a message at hand the control can decide for that key;
// with null it describes itself in general.
LRESULT DlgCode(WindowObj* c, MSG* msg)
{
    return SendTo(c, WM_GETDLGCODE, msg ? msg->wParam : 0, (LPARAM)msg);
}

// The button type is a number within the style bits, not a flag, so it is masked out and compared
// as a whole.
bool ButtonOfType(WindowObj* c, DWORD type)
{
    return c && strcasecmp(c->cls->name.c_str(), "BUTTON") == 0 && (c->style & BS_TYPEMASK) == type;
}

// An id set with DM_SETDEFID wins over the button styles. If no control has that id the answer is
// null, without falling back to the styles.
WindowObj* DefaultButton(WindowObj* dlg, DialogState* st)
{
    if (st && st->def_id) return GetDlgItem(dlg, st->def_id);
    for (WindowObj* c : Controls(dlg))
        if (ButtonOfType(c, BS_DEFPUSHBUTTON)) return c;
    return nullptr;
}

// The focus moves to a control; an edit field reached by the keyboard has
// its text selected.
void FocusControl(WindowObj* c, bool select_text)
{
    if (!c) return;
    SetFocus(c);
    // SetFocus runs focus handlers that may destroy the control, so it is checked before being
    // asked anything. The range 0 to -1 selects the whole text.
    if (select_text && Live(c) && (DlgCode(c, nullptr) & DLGC_HASSETSEL))
        SendTo(c, EM_SETSEL, 0, -1);
}

// Presses a control as its mnemonic or the keyboard would.
void PressControl(WindowObj* dlg, WindowObj* c)
{
    LRESULT code = DlgCode(c, nullptr);
    if (code & DLGC_STATIC) {
        // A label hands the press to the control after it.
        std::vector<WindowObj*> cs = Controls(dlg);
        auto it = std::find(cs.begin(), cs.end(), c);
        for (++it; it != cs.end(); ++it)
            if (CanFocus(*it) && !(DlgCode(*it, nullptr) & DLGC_STATIC)) {
                // Recurses one level at most, since the control chosen is not a label.
                PressControl(dlg, *it);
                return;
            }
        return;
    }
    if (code & DLGC_BUTTON) {
        SetFocus(c);
        SendTo(c, BM_CLICK, 0, 0);
        return;
    }
    FocusControl(c, true);
}

// The control whose text carries the mnemonic `ch` ('&' before it).
WindowObj* MnemonicControl(WindowObj* dlg, int ch)
{
    ch = tolower(ch);
    for (WindowObj* c : Controls(dlg)) {
        if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
        LRESULT code = DlgCode(c, nullptr);
        // Only labels and buttons carry mnemonics; an '&' typed into an edit field is plain text.
        if (!(code & (DLGC_STATIC | DLGC_BUTTON))) continue;
        char text[256];
        int n = GetWindowText(c, text, sizeof text);
        for (int i = 0; i + 1 < n; ++i)
            if (text[i] == '&') {
                // A doubled '&' stands for the character itself and is skipped. The first single
                // one decides, so "Save && E&xit" answers to x alone.
                if (text[i + 1] == '&') {
                    ++i;
                    continue;
                }
                if (tolower((unsigned char)text[i + 1]) == ch) return c;
                break;
            }
    }
    return nullptr;
}

// Sends the command even if the dialog has no control with that id; the control handle is then
// null. Escape and closing thus reach a dialog without a Cancel button.
void SendCommand(WindowObj* dlg, int id, WORD code)
{
    HWND ctl = GetDlgItem(dlg, id);
    SendTo(dlg, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)ctl);
}

// Converts points to pixels at 96 dots per inch, where adding 36 rounds to the nearest: 8 points
// give 804 / 72 = 11. The minus sign asks for that height of the characters rather than of the
// whole cell.
int ParseFontHeight(int point_size)
{
    return -((point_size * 96 + 36) / 72);
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    return DefDlgProc(hwnd, msg, wparam, lparam);
}

}  // namespace

bool IsDialogWindow(const WindowObj* w)
{
    return w && w->cls && w->cls->name == kDialogClass;
}

// Serves the dialog's own indices of GetWindowLong. False means that the window is no dialog or
// the index is not one of these, and value is left untouched.
bool DialogGetLong(WindowObj* w, int index, LONG_PTR* value)
{
    DialogState* st = StateOf(w);
    if (!st) return false;
    switch (index) {
    case DWLP_MSGRESULT: *value = st->msgresult; return true;
    case DWLP_DLGPROC: *value = (LONG_PTR)st->proc; return true;
    case DWLP_USER: *value = st->user; return true;
    default: return false;
    }
}

bool DialogSetLong(WindowObj* w, int index, LONG_PTR value, LONG_PTR* old)
{
    DialogState* st = StateOf(w);
    if (!st) return false;
    switch (index) {
    case DWLP_MSGRESULT:
        *old = st->msgresult;
        st->msgresult = value;
        // Marks the result as given, so DefDlgProc returns it even when it is 0.
        st->result_set = true;
        return true;
    case DWLP_DLGPROC:
        *old = (LONG_PTR)st->proc;
        st->proc = (DLGPROC)value;
        return true;
    case DWLP_USER:
        *old = st->user;
        st->user = value;
        return true;
    default: return false;
    }
}

// The font belongs to the dialog and is deleted with its state; callers must not delete it.
HFONT DialogFont(HWND dialog)
{
    DialogState* st = StateOf(dialog);
    return st ? st->font : nullptr;
}

// Builds a dialog in a fixed order: font and unit sizes, the hidden window, the controls, then
// WM_INITDIALOG, the focus, and showing it if modeless. Returns null if the template is missing,
// the owner is dead, a control can't be made or the dialog is destroyed on the way.
HWND CreateDialogFrom(const DialogTemplate* t, HINSTANCE instance, HWND owner, DLGPROC proc,
                      LPARAM param, bool modal)
{
    if (!t || (owner && !Live(owner))) return nullptr;
    auto* st = new DialogState;
    st->proc = proc;
    st->modal = modal;
    LOGFONT lf{};
    lf.lfHeight = ParseFontHeight(t->point_size > 0 ? t->point_size : 8);
    lf.lfWeight = FW_NORMAL;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s",
             t->font && *t->font ? t->font : "MS Sans Serif");
    st->font = CreateFontIndirect(&lf);
    {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, st->font);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // At least 1, so that no scale becomes zero.
        st->base_x = std::max<int>(1, tm.tmAveCharWidth);
        st->base_y = std::max<int>(1, tm.tmHeight);
    }
    // Division cuts off the fraction: with a character width of 6, 50 units are 300 / 4 = 75
    // pixels, and with a height of 13, 14 units are 182 / 8 = 22.
    auto px_x = [st](int du) { return du * st->base_x / 4; };
    auto px_y = [st](int du) { return du * st->base_y / 8; };

    // WS_VISIBLE is held back so that the dialog doesn't appear before its controls exist and
    // WM_INITDIALOG has run. The modal frame and centring flags are acted on here instead of being
    // passed on.
    DWORD style = (t->style & ~(WS_VISIBLE | WS_CHILD | DS_MODALFRAME | DS_CENTER)) | WS_POPUP;
    DWORD exstyle = (t->style & DS_MODALFRAME) ? (DWORD)WS_EX_DLGMODALFRAME : 0u;
    HMENU menu = t->menu ? LoadMenu(instance, t->menu) : nullptr;
    RECT r{0, 0, px_x(t->cx), px_y(t->cy)};
    AdjustWindowRectEx(&r, style, menu != nullptr, exstyle);
    int w = r.right - r.left, h = r.bottom - r.top;
    POINT at{px_x(t->x), px_y(t->y)};
    // The template's position counts from the client area of the owner's top-level window.
    if (owner) ClientToScreen(TopLevelOf(owner), &at);
    if (t->style & DS_CENTER)
        at =
            POINT{(GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2};

    // The state travels as the creation parameter; DefDlgProc stores it in the window when
    // WM_NCCREATE arrives. Until then StateOf can't find it.
    HWND dlg = CreateWindowEx(exstyle, kDialogClass, t->caption ? t->caption : "", style, at.x,
                              at.y, w, h, owner ? TopLevelOf(owner) : nullptr, menu, instance, st);
    if (!dlg) {
        if (menu) DestroyMenu(menu);
        st->dead = true;
        Release(st);
        return nullptr;
    }
    // Creation order becomes the tab order, so the order of the template's items matters.
    for (const DialogItem& it : t->items) {
        DWORD cs = (it.style | WS_CHILD) & ~(WS_POPUP);
        HWND c = CreateWindowEx(it.exstyle, it.cls, it.text ? it.text : "", cs, px_x(it.x),
                                px_y(it.y), px_x(it.cx), px_y(it.cy), dlg, (HMENU)(intptr_t)it.id,
                                instance, nullptr);
        if (!c) {
            fprintf(stderr, "bront: dialog \"%s\": no control class \"%s\"\n",
                    t->name ? t->name : "", it.cls ? it.cls : "");
            // One missing control fails the whole dialog. Destroying the window also frees the
            // state, through WM_NCDESTROY.
            DestroyWindow(dlg);
            return nullptr;
        }
        SendMessage(c, WM_SETFONT, (WPARAM)st->font, FALSE);
    }
    WindowObj* first = FirstTabStop(dlg);
    // A nonzero answer asks for the default focus; zero means that the procedure has placed the
    // focus itself.
    LRESULT focus = SendMessage(dlg, WM_INITDIALOG, (WPARAM)first, param);
    // This check must come before st is read again: if the procedure destroyed the dialog, the
    // state has been freed.
    if (!Live(dlg)) return nullptr;
    if (focus && !st->ended) {
        first = FirstTabStop(dlg);  // the procedure may have changed the controls
        if (first) FocusControl(first, true);
        st->focus = first;
    } else if (GetFocus() && IsChild(dlg, GetFocus())) {
        st->focus = GetFocus();
    }
    // A modal dialog is left hidden here, and RunModalDialog shows it.
    if (!modal && (t->style & WS_VISIBLE) && Live(dlg)) ShowWindow(dlg, SW_SHOW);
    return Live(dlg) ? dlg : nullptr;
}

// Runs the message loop of a modal dialog until EndDialog is called or the window is gone, then
// cleans up and returns the result, or -1 if dlg is no dialog. An owner that was enabled is
// disabled meanwhile.
INT_PTR RunModalDialog(HWND dlg, HWND owner, const char* what)
{
    DialogState* st = StateOf(dlg);
    if (!st) return -1;
    // Holds the state through the loop, since a handler may destroy the window at any point.
    st->busy++;
    WindowObj* top = owner && Live(owner) ? TopLevelOf(owner) : nullptr;
    // An owner that was already disabled, say by an outer dialog, must stay disabled when this one
    // ends.
    bool reenable = top && IsWindowEnabled(top);
    if (reenable) EnableWindow(top, FALSE);
    // A drag begun in another window must not keep receiving the mouse while the dialog is up.
    CancelCapture();
    // EndDialog may already have been called from WM_INITDIALOG; the dialog is then never shown
    // and the loop doesn't run.
    if (!st->ended && Live(dlg)) {
        ShowWindow(dlg, SW_SHOW);
        if (st->focus && Live(st->focus) && IsChild(dlg, st->focus)) SetFocus(st->focus);
        UpdateWindow(dlg);
    }
    std::function<void(HWND)> script;
    bool have_script = HeadlessActive() && TakeDialogAnswer(&script);
    bool script_ran = false;
    while (!st->ended && Live(dlg)) {
        MSG m;
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // Posted again so that the outer message loop sees the quit as well; this loop
                // just ends as cancelled.
                PostQuitMessage((int)m.wParam);
                st->ended = true;
                st->result = IDCANCEL;
                break;
            }
            if (!IsDialogMessage(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            continue;
        }
        // Waits until the queue is empty, so the script meets a dialog that has handled its
        // pending messages. The loop then goes round again to process what the script caused.
        if (have_script && !script_ran) {
            script_ran = true;
            script(dlg);
            continue;
        }
        if (HeadlessUnattended() && !AnyMessageWaiting()) {
            std::string why =
                std::string(script_ran ? "a dialog was left open by its script: "
                                       : "a dialog was not answered by the script: ") +
                (what ? what : "");
            if (HeadlessStrict()) HeadlessFault(why.c_str());
            // The procedure gets the chance to cancel in its own way first; if it doesn't end the
            // dialog, the result is forced to IDCANCEL.
            SendCommand(dlg, IDCANCEL, BN_CLICKED);
            if (!st->ended) {
                st->ended = true;
                st->result = IDCANCEL;
            }
            break;
        }
        WaitMessage();
    }
    // Copied out because Release below may free the state.
    INT_PTR result = st->result;
    if (reenable && Live(top)) EnableWindow(top, TRUE);
    if (Live(dlg)) DestroyWindow(dlg);
    st->busy--;
    Release(st);
    return result;
}

// Registers the dialog class, with a handler that frees the state of dialogs still there at
// shutdown. It clears slot 0 before freeing, so that no stale pointer is left in the window.
void DialogInit()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DialogProc;
    wc.cbWndExtra = 4;
    wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kDialogClass;
    // At shutdown a dialog still open goes without messages: free its state
    // unless a loop of ours still holds it (that loop is being torn down).
    RegisterSystemClass(wc, [](WindowObj* w) {
        auto* st = (DialogState*)GetWindowLongPtr(w, 0);
        SetWindowLongPtr(w, 0, 0);
        if (st && st->busy == 0) {
            if (st->font) DeleteObject(st->font);
            delete st;
        }
    });
}

}  // namespace plat

using namespace plat;

// The window procedure of every dialog. The program's procedure sees each message first, and what
// it answers with 0 gets the default handling below. Any handler may destroy the window, so the
// busy count keeps the state alive until this call is done with it.
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!Live(hwnd)) return 0;
    if (msg == WM_NCCREATE && IsDialogWindow(hwnd)) {
        auto* cs = (const CREATESTRUCT*)lparam;
        if (cs && cs->lpCreateParams) SetWindowLongPtr(hwnd, 0, (LONG_PTR)cs->lpCreateParams);
    }
    DialogState* st = StateOf(hwnd);
    // Messages that arrive before the state is stored, or for a window of another class, get the
    // plain window handling.
    if (!st) return DefWindowProc(hwnd, msg, wparam, lparam);
    st->busy++;
    if (st->proc && !st->dead) {
        // Calls nest: a procedure handling one message may send the dialog another. Saving the
        // stored result and its flag keeps the inner message's result from replacing the outer
        // one's.
        LONG_PTR saved = st->msgresult;
        bool saved_set = st->result_set;
        st->msgresult = 0;
        st->result_set = false;
        INT_PTR r = st->proc(hwnd, msg, wparam, lparam);
        LRESULT res = st->result_set ? st->msgresult : r;
        st->msgresult = saved;
        st->result_set = saved_set;
        if (r) {
            st->busy--;
            // For these two messages the answer itself is the result, whatever was stored as
            // message result.
            bool direct = msg == WM_INITDIALOG || msg == WM_QUERYDRAGICON;
            LRESULT out = direct ? r : res;
            // The window is going away even if the procedure claims the message, so the state must
            // still be released.
            if (msg == WM_NCDESTROY) st->dead = true;
            Release(st);
            return out;
        }
    }
    LRESULT out = 0;
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect((HDC)wparam, &r, GetSysColorBrush(COLOR_BTNFACE));
        out = 1;
        break;
    }
    // The close box acts as Cancel; the procedure decides whether the dialog really ends.
    case WM_CLOSE: SendCommand(hwnd, IDCANCEL, BN_CLICKED); break;
    case DM_GETDEFID: {
        WindowObj* b = DefaultButton(hwnd, st);
        // The id is in the low word and DC_HASDEFID in the high word; 0 means there is no default
        // button.
        out = b ? MAKELRESULT(b->id, DC_HASDEFID) : 0;
        break;
    }
    case DM_SETDEFID:
        st->def_id = (int)wparam;
        out = TRUE;
        break;
    case WM_GETFONT: out = (LRESULT)st->font; break;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            // Remembers the focused control on deactivation, so that activation can return to it.
            if (g_focus && IsChild(hwnd, g_focus)) st->focus = g_focus;
        } else if (hwnd->state != ShowState::Minimized) {
            // The remembered control may have been destroyed, hidden or disabled in the meantime;
            // the first tab stop takes its place then, and the dialog itself if there is none.
            WindowObj* f =
                st->focus && Live(st->focus) && IsChild(hwnd, st->focus) && CanFocus(st->focus)
                    ? st->focus
                    : FirstTabStop(hwnd);
            SetFocus(f ? f : hwnd);
        }
        break;
    case WM_SETFOCUS: {
        WindowObj* f = st->focus && Live(st->focus) && IsChild(hwnd, st->focus)
                           ? st->focus
                           : FirstTabStop(hwnd);
        // Focus given to the dialog itself is passed on to a control. If there is none, the dialog
        // keeps it.
        if (f) SetFocus(f);
        break;
    }
    case WM_NCDESTROY:
        st->dead = true;
        // From here StateOf finds nothing, so messages sent during the default handling no longer
        // reach the procedure. The local pointer stays valid through the busy count.
        SetWindowLongPtr(hwnd, 0, 0);
        out = DefWindowProc(hwnd, msg, wparam, lparam);
        break;
    default: out = DefWindowProc(hwnd, msg, wparam, lparam); break;
    }
    st->busy--;
    Release(st);
    return out;
}

// Returns -1 if the dialog can't be found or created; otherwise it blocks until the dialog ends
// and returns the value given to EndDialog.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    const DialogTemplate* t = FindDialogResource(name);
    if (!t) return -1;
    HWND dlg = CreateDialogFrom(t, instance, owner, proc, param, true);
    if (!dlg) return -1;
    return RunModalDialog(dlg, owner, t->name);
}

// Returns at once, and the caller's own loop has to pass messages through IsDialogMessage for the
// keyboard to work. An unknown name gives null, as CreateDialogFrom refuses a missing template.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    return CreateDialogFrom(FindDialogResource(name), instance, owner, proc, param, false);
}

// Only records the result for a modal dialog; the handler that called it runs on to its end, and
// the loop stops afterwards. A second call before that replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    DialogState* st = StateOf(dialog);
    if (!st) return FALSE;
    st->ended = true;
    st->result = result;
    // A modal dialog is destroyed by its loop once the owner is enabled
    // again (so the owner is the one activated); a modeless one only hides.
    if (!st->modal) ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// Handles the dialog keyboard and dispatches everything else meant for the dialog or its
// descendants. TRUE means the message is done with, so the caller must not dispatch it again;
// FALSE means that it was not for this dialog.
BOOL IsDialogMessage(HWND dialog, LPMSG msg)
{
    if (!msg || !Live(dialog) || !msg->hwnd || !Live(msg->hwnd) || !IsDescendant(dialog, msg->hwnd))
        return FALSE;
    WindowObj* dlg = dialog;
    DialogState* st = StateOf(dlg);
    WindowObj* focus = g_focus && IsChild(dlg, g_focus) ? g_focus : nullptr;
    // A control that is a whole window of its own kind (a child dialog or
    // a custom class) may take its own keys: ask it.
    WindowObj* ctl = focus;
    while (ctl && ctl->parent != dlg) ctl = ctl->parent;
    // ctl is now the direct child holding the focus, possibly an ancestor of the focused window.
    // Without one the code is 0, and no key is reserved.
    LRESULT code = ctl ? DlgCode(ctl, msg) : 0;
    if (msg->message == WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
        switch (msg->wParam) {
        case VK_TAB:
            if (!(code & DLGC_WANTTAB)) {
                FocusControl(GetNextDlgTabItem(dlg, ctl, GetKeyState(VK_SHIFT) < 0), true);
                return TRUE;
            }
            break;
        case VK_RETURN: {
            // Enter presses the focused push button if there is one, and otherwise the default
            // button.
            WindowObj* target = ctl && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                                    ? ctl
                                    : DefaultButton(dlg, st);
            // Without a default button, IDOK is sent with a null control, so Enter still reaches
            // the procedure. A disabled target swallows the key.
            int id = target ? target->id : IDOK;
            if (target && !IsWindowEnabled(target)) return TRUE;
            SendTo(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)target);
            return TRUE;
        }
        case VK_ESCAPE: SendCommand(dlg, IDCANCEL, BN_CLICKED); return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (!(code & DLGC_WANTARROWS) && ctl) {
                HWND next =
                    GetNextDlgGroupItem(dlg, ctl, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                if (next && next != ctl) {
                    FocusControl(next, true);
                    // Moving to a radio button with the arrows also selects it, so the choice
                    // follows the focus.
                    if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendTo(next, BM_CLICK, 0, 0);
                }
                return TRUE;
            }
            break;
        default: break;
        }
    } else if (msg->message == WM_SYSCHAR ||
               (msg->message == WM_CHAR && !(code & DLGC_WANTCHARS))) {
        // With Alt a mnemonic works from anywhere; a plain letter counts only if the focused
        // control takes no characters, so typing in an edit field doesn't press buttons.
        if (WindowObj* c = MnemonicControl(dlg, (int)msg->wParam)) {
            PressControl(dlg, c);
            return TRUE;
        }
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

// Searches direct children only. If several share an id, the one created first is found.
HWND GetDlgItem(HWND dialog, int id)
{
    if (!Live(dialog)) return nullptr;
    for (WindowObj* c : Controls(dialog))
        if (c->id == id) return c;
    return nullptr;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size)
{
    // Emptied first, so a missing control leaves an empty string rather than old contents.
    if (buffer && size > 0) buffer[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    return c ? (UINT)GetWindowText(c, buffer, size) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed)
{
    // Room enough for the longest value, "-2147483648", with its terminator.
    char buf[16];
    if (is_signed)
        snprintf(buf, sizeof buf, "%d", (int)value);
    else
        snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemText(dialog, id, buf);
}

// Reads the control's text as a decimal number, allowing blanks around it. It returns 0 for
// anything else, such as "12px", and only ok tells that from a real 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL is_signed)
{
    if (ok) *ok = FALSE;
    char buf[64];
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    GetWindowText(c, buf, sizeof buf);
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (is_signed && *p == '-') {
        neg = true;
        ++p;
    }
    if (!isdigit((unsigned char)*p)) return 0;
    unsigned long long v = 0;
    for (; isdigit((unsigned char)*p); ++p) {
        v = v * 10 + (unsigned)(*p - '0');
        // Checked after each digit, so v can't overflow however long the text is. "2147483648" is
        // too large when signed but valid when unsigned, and "-2147483648" just fits.
        if (v > (neg ? 2147483648ull : is_signed ? 2147483647ull : 4294967295ull)) return 0;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return 0;
    if (ok) *ok = TRUE;
    // A negative number comes back as its 32-bit pattern, to be cast to int: -5 returns
    // 4294967291.
    return neg ? (UINT)(-(long long)v) : (UINT)v;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? (UINT)SendMessage(c, BM_GETCHECK, 0, 0) : 0;
}

// Goes through all the controls with ids from first to last and clears those that aren't check, so
// an id outside the range leaves none checked.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    if (!Live(dialog)) return FALSE;
    for (WindowObj* c : Controls(dialog))
        if (c->id >= first && c->id <= last)
            SendTo(c, BM_SETCHECK, c->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, msg, wparam, lparam) : 0;
}

// Steps through the controls in tab order, wrapping at the ends, to the next tab stop that can
// take the focus. If there is none, control itself is returned.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    if (!Live(dialog)) return nullptr;
    std::vector<WindowObj*> cs = Controls(dialog);
    int n = (int)cs.size();
    if (n == 0) return nullptr;
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (cs[(size_t)i] == control) at = i;
    int step = previous ? -1 : 1;
    // An unknown or null control starts just outside the list: with 5 controls, forward from 4
    // lands on 0 and backward from 0 lands on 4.
    if (at < 0) at = previous ? 0 : n - 1;
    for (int k = 1; k <= n; ++k) {
        // The second addition and remainder bring a negative index back into range: from 0
        // backwards, -1 becomes 4 of 5.
        WindowObj* c = cs[(size_t)(((at + step * k) % n + n) % n)];
        if ((c->style & WS_TABSTOP) && CanFocus(c)) return c;
    }
    return control;
}

// Moves within the control's group and wraps at its ends, skipping controls that can't take the
// focus. Null means that a window is dead or control is not a direct child.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    if (!Live(dialog) || !Live(control)) return nullptr;
    std::vector<WindowObj*> cs = Controls(dialog);
    auto it = std::find(cs.begin(), cs.end(), control);
    if (it == cs.end()) return nullptr;
    // The group runs from a WS_GROUP control to the one before the next.
    size_t i = (size_t)(it - cs.begin()), start = i, end = i;
    while (start > 0 && !(cs[start]->style & WS_GROUP)) --start;
    while (end + 1 < cs.size() && !(cs[end + 1]->style & WS_GROUP)) ++end;
    size_t len = end - start + 1;
    for (size_t k = 1; k <= len; ++k) {
        // For a group at 2 to 4, forward from 4 gives 2 + (2 + 1) % 3 = 2, and backward from 2
        // gives 2 + (0 + 3 - 1) % 3 = 4. The last round comes back to the control itself.
        size_t j =
            previous ? start + (i - start + len - k % len) % len : start + (i - start + k) % len;
        if (CanFocus(cs[j])) return cs[j];
    }
    return control;
}

// Converts in place with the scale and rounding used to lay out this dialog, so the result matches
// its controls.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    DialogState* st = StateOf(dialog);
    if (!st || !rect) return FALSE;
    rect->left = rect->left * st->base_x / 4;
    rect->right = rect->right * st->base_x / 4;
    rect->top = rect->top * st->base_y / 8;
    rect->bottom = rect->bottom * st->base_y / 8;
    return TRUE;
}

// Measures the system font, not the font of any dialog; MapDialogRect is the call that fits a
// particular one. The width is in the low word and the height in the high word.
LONG GetDialogBaseUnits()
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return MAKELONG(tm.tmAveCharWidth, tm.tmHeight);
}

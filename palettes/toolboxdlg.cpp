// toolboxdlg.cpp - the Toolboxes dialog (the toolbox command): shows and
// hides toolboxes, makes toolboxes and buttons, changes a floating
// toolbox's button size, imports toolboxes from a workspace file, renames
// and deletes them.  Every change takes effect at once; OK only closes.
#include "palettes/toolboxdlg.h"

#include "core/globals.h"
#include "core/winutil.h"
#include "palettes/layout.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace rc;

// Runs four modal dialogs from templates held in code: a list of toolboxes, and smaller ones for
// button size, name and import. A list entry carries only a name, so SelectedTbxDlg finds the
// record again by that name, and the entry text has to match the record. CommandTbxDlg acts on the
// record and its window, brings the list up to date, then has UpdateButtonsTbxDlg work out the
// enabled buttons from the new state. Import reads the chosen workspace twice, once to list names
// and once to take the selected ones. RegisterToolboxDialogs has to run first, because the dialogs
// are opened by name.
enum : int {
    kListTbxDlg = 101,
    kOpenTbxDlg = 102,
    kCloseTbxDlg = 103,
    kNewToolboxTbxDlg = 104,
    kNewButtonTbxDlg = 105,
    kButtonSizeTbxDlg = 106,
    kImportTbxDlg = 107,
    kRenameTbxDlg = 108,
    kDeleteTbxDlg = 109,
};

const DWORD kDialogStyleTbxDlg = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

// LBS_HASSTRINGS makes the owner-drawn list keep the names itself, which LB_GETTEXT relies on.
// LBS_SORT means an entry's index says nothing about its place in ToolboxList, so records are
// looked up by name. LBS_NOTIFY is what delivers selection changes and double clicks to
// CommandTbxDlg.
const DialogTemplate kToolboxesTbxDlg = {
    "TOOLBOXES", "Toolboxes", 0, 0, 164, 161, kDialogStyleTbxDlg, "MS Sans Serif", 8, nullptr,
    {ListBox(kListTbxDlg, 7, 7, 90, 147,
             LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL),
     DefPushButton("OK", IDOK, 104, 7, 53, 14), PushButton("Open", kOpenTbxDlg, 104, 24, 53, 14),
     PushButton("Close", kCloseTbxDlg, 104, 41, 53, 14),
     PushButton("New Toolbox", kNewToolboxTbxDlg, 104, 58, 53, 14),
     PushButton("New Button", kNewButtonTbxDlg, 104, 75, 53, 14),
     PushButton("Button Size", kButtonSizeTbxDlg, 104, 92, 53, 14),
     PushButton("Import", kImportTbxDlg, 104, 109, 53, 14),
     PushButton("Rename", kRenameTbxDlg, 104, 126, 53, 14),
     PushButton("Delete", kDeleteTbxDlg, 104, 143, 53, 14)}};

// Field 101 is the width and 102 the height; ButtonSizeProcTbxDlg uses the bare numbers, so both
// places must change together.
const DialogTemplate kEditToolboxTbxDlg = {
    "EDITTOOLBOX", "Change Button Size", 0, 0, 124, 62, kDialogStyleTbxDlg, "MS Sans Serif", 8,
    nullptr,
    {LText("Bitmap Width:", -1, 7, 9, 58, 8), EditText(101, 67, 7, 34, 12, ES_AUTOHSCROLL),
     LText("Bitmap Height:", -1, 7, 25, 58, 8), EditText(102, 67, 23, 34, 12, ES_AUTOHSCROLL),
     DefPushButton("OK", IDOK, 14, 41, 40, 14), PushButton("Cancel", IDCANCEL, 70, 41, 40, 14)}};

// The trailing underscore keeps this template apart from kRenameTbxDlg, the id of the Rename
// button.
const DialogTemplate kRenameTbxDlg_ = {
    "RENAMETOOLBOX", "Rename Toolbox", 0, 0, 108, 48, kDialogStyleTbxDlg, "MS Sans Serif", 8,
    nullptr,
    {EditText(101, 7, 7, 94, 12, ES_AUTOHSCROLL), DefPushButton("OK", IDOK, 7, 27, 40, 14),
     PushButton("Cancel", IDCANCEL, 61, 27, 40, 14)}};

// Static 102 starts blank and receives the workspace path when the dialog opens. List 101 allows
// several entries to be selected, so the import asks about each name with LB_GETSEL.
const DialogTemplate kImportTbxDlg_ = {
    "IMPORTTOOLBOX", "Import Toolboxes", 0, 0, 142, 179, kDialogStyleTbxDlg, "MS Sans Serif", 8,
    nullptr,
    {LText("Toolboxes from:", -1, 7, 7, 128, 8), LText("", 102, 7, 17, 128, 8),
     ListBox(101, 7, 29, 128, 123, LBS_SORT | LBS_EXTENDEDSEL | LBS_NOTIFY | WS_BORDER | WS_VSCROLL),
     DefPushButton("Import", IDOK, 7, 158, 50, 14), PushButton("Cancel", IDCANCEL, 85, 158, 50, 14)}};

// The selected toolbox: the one named by the selected entry, or null.
TOOLBOXREC* SelectedTbxDlg(HWND dlg)
{
    // Gives null when nothing is selected, the text can't be read or memory runs out, so callers
    // treat those cases alike. The name buffer is sized from the entry plus one byte for the
    // terminator, and is freed once the lookup is done.
    HWND list = GetDlgItem(dlg, kListTbxDlg);
    LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR) return nullptr;
    LRESULT len = SendMessage(list, LB_GETTEXTLEN, (WPARAM)sel, 0);
    if (len == LB_ERR || len < 0) return nullptr;
    char* name = static_cast<char*>(calloc((size_t)len + 1, 1));
    if (!name) return nullptr;
    SendMessage(list, LB_GETTEXT, (WPARAM)sel, (LPARAM)name);
    TOOLBOXREC* t = FindToolbox(name);
    free(name);
    return t;
}

// A toolbox without a window counts as hidden. IsWindowVisible also looks at the parents, so a
// shown child of a hidden window is reported as hidden.
bool ShownTbxDlg(const TOOLBOXREC* t)
{
    return t->hwnd && IsWindowVisible(t->hwnd);
}

// Open and Close exclude each other: a visible toolbox can only be closed, a hidden one only
// opened. With no selection all six buttons handled here are disabled, while OK, New Toolbox and
// Import stay usable.
void UpdateButtonsTbxDlg(HWND dlg)
{
    TOOLBOXREC* s = SelectedTbxDlg(dlg);
    EnableWindow(GetDlgItem(dlg, kOpenTbxDlg), s && !ShownTbxDlg(s));
    EnableWindow(GetDlgItem(dlg, kCloseTbxDlg), s && ShownTbxDlg(s));
    for (int id : {kNewButtonTbxDlg, kButtonSizeTbxDlg, kRenameTbxDlg, kDeleteTbxDlg})
        EnableWindow(GetDlgItem(dlg, id), s != nullptr);
}

// Resetting the list also drops the selection, so the caller has to run UpdateButtonsTbxDlg
// afterwards.
void FillListTbxDlg(HWND dlg)
{
    HWND list = GetDlgItem(dlg, kListTbxDlg);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        SendMessage(list, LB_ADDSTRING, 0, (LPARAM)t->name);
}

// Serves both the row height and the text indent, so the two stay in step. Without a screen DC it
// falls back to 16.
int SystemFontHeightTbxDlg()
{
    HDC dc = GetDC(nullptr);
    if (!dc) return 16;
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight;
}

void DrawItemTbxDlg(const DRAWITEMSTRUCT* d)
{
    // An empty list with the focus sends itemID -1; there is no entry to read then.
    if (d->itemID == (UINT)-1) return;
    HDC dc = d->hDC;
    const RECT& r = d->rcItem;
    const bool selected = (d->itemState & ODS_SELECTED) != 0;
    // The whole row is filled first, so an old check mark, text or focus rectangle never shows
    // through. That matters for DrawFocusRect, which works by XOR and would erase itself if drawn
    // twice.
    FillRect(dc, &r, (HBRUSH)GetStockObject(selected ? BLACK_BRUSH : WHITE_BRUSH));
    LRESULT len = SendMessage(d->hwndItem, LB_GETTEXTLEN, d->itemID, 0);
    char* name = len >= 0 ? static_cast<char*>(calloc((size_t)len + 1, 1)) : nullptr;
    if (name) {
        SendMessage(d->hwndItem, LB_GETTEXT, d->itemID, (LPARAM)name);
        TOOLBOXREC* t = FindToolbox(name);
        // The check mark is decided while painting, not stored with the entry. Code that shows or
        // hides a toolbox must therefore invalidate the list.
        if (t && ShownTbxDlg(t) && ToolboxResources.check) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, ToolboxResources.check);
            // The 13 by 13 mark starts 2 pixels from the left and 16 above the bottom. In a row 16
            // high it covers columns 2 to 14, and the text starts at 16 + 4 = 20.
            BitBlt(dc, r.left + 2, r.bottom - 16, 13, 13, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
        RECT text = r;
        text.left += SystemFontHeightTbxDlg() + 4;
        DrawText(dc, name, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        SelectObject(dc, old_font);
        free(name);
    }
    if (d->itemState & ODS_FOCUS) {
        RECT f = r;
        InflateRect(&f, -1, -1);
        DrawFocusRect(dc, &f);
    }
}

// ---- the button size dialog ----

// A field's unsigned number in 4..256, or 0: larger sizes would overflow
// the strip and the cells.
int ReadSizeFieldTbxDlg(HWND dlg, int id)
{
    char text[32] = "";
    GetDlgItemText(dlg, id, text, sizeof text);
    char* end = nullptr;
    // strtoull accepts a sign and wraps a negative number round to a large one, so a leading sign
    // is refused beforehand.
    if (!text[0] || text[0] == '-' || text[0] == '+') return 0;
    unsigned long long v = strtoull(text, &end, 10);
    // The number must reach the end of the text: "24" gives 24, but "24x" stops at the x and gives
    // 0. A number too large for the type comes back as the maximum and fails the range test below.
    if (end == text || *end) return 0;
    return v >= 4 && v <= 256 ? (int)v : 0;
}

INT_PTR CALLBACK ButtonSizeProcTbxDlg(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Set by WM_INITDIALOG for the later WM_COMMAND. One static is enough because the dialog is
    // modal and its owner is disabled meanwhile.
    static TOOLBOXREC* s_toolbox = nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        s_toolbox = reinterpret_cast<TOOLBOXREC*>(lparam);
        SetDlgItemInt(dlg, 101, (UINT)s_toolbox->button_width, FALSE);
        SetDlgItemInt(dlg, 102, (UINT)s_toolbox->button_height, FALSE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            int w = ReadSizeFieldTbxDlg(dlg, 101), h = ReadSizeFieldTbxDlg(dlg, 102);
            EndDialog(dlg, 1);
            // Both fields must be valid. With 24 and 300 the height reads as 0, so the toolbox
            // keeps its old size although the dialog closes.
            if (w && h) SetToolboxButtonSize(s_toolbox, w, h);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- the rename dialog ----

INT_PTR CALLBACK RenameProcTbxDlg(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    static TOOLBOXREC* s_toolbox = nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        s_toolbox = reinterpret_cast<TOOLBOXREC*>(lparam);
        SetDlgItemText(dlg, 101, s_toolbox->name);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            // Holds 99 characters and a terminator; GetDlgItemText cuts off a longer entry.
            char name[100] = "";
            GetDlgItemText(dlg, 101, name, sizeof name);
            // An empty or taken name shows a message and leaves the dialog open for another try;
            // only an accepted name ends it.
            if (!name[0]) {
                MessageBox(dlg, "Invalid Name. Please choose a different name.", nullptr, MB_OK);
            } else if (ToolboxNameExists(name)) {
                // The fixed words take 67 characters and the name at most 99, so the message needs
                // 167 bytes with its terminator.
                char text[200];
                snprintf(text, sizeof text,
                         "A Toolbox named %s is already in use. Please choose a different name.", name);
                MessageBox(dlg, text, "Duplicate Name", MB_OK);
            } else {
                RenameToolbox(s_toolbox, name);
                EndDialog(dlg, 1);
            }
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- the import dialog ----

HWND g_import_dialog_tbxdlg = nullptr;

// A toolbox read but not taken: its window, or the record alone.
void DiscardReadTbxDlg(TOOLBOXREC* t)
{
    // FreeToolbox is called here only for a record without a live window; otherwise destroying the
    // window is the whole step.
    if (t->hwnd && IsWindow(t->hwnd)) DestroyWindow(t->hwnd);
    else FreeToolbox(t);
}

void ListReadToolboxTbxDlg(TOOLBOXREC* t)
{
    // The list box keeps its own copy of the string, so the record can be discarded straight
    // after. The callback receives only the record, which is why the dialog handle is kept in a
    // global.
    SendDlgItemMessage(g_import_dialog_tbxdlg, 101, LB_ADDSTRING, 0, (LPARAM)t->name);
    DiscardReadTbxDlg(t);
}

void ImportReadToolboxTbxDlg(TOOLBOXREC* t)
{
    HWND list = GetDlgItem(g_import_dialog_tbxdlg, 101);
    LRESULT at = SendMessage(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)t->name);
    // LB_GETSEL gives a positive value for a selected entry, 0 for an unselected one and -1 on
    // error; the last two both mean the toolbox is not taken.
    if (at == LB_ERR || SendMessage(list, LB_GETSEL, (WPARAM)at, 0) <= 0) {
        DiscardReadTbxDlg(t);
        return;
    }
    if (ToolboxNameExists(t->name)) {
        char text[200];
        snprintf(text, sizeof text, "A Toolbox named %s is already in use. Do you want to overwrite it?",
                 t->name);
        // No keeps both toolboxes by renaming the one just read. Yes leaves the name as it is, and
        // the lookup below then finds the old toolbox and removes it.
        if (MessageBox(g_import_dialog_tbxdlg, text, "Duplicate Toolbox Name", MB_YESNO) == IDNO)
            MakeToolboxNameUnique(t);
    }
    // The old toolbox must go before LinkToolbox adds the new one, so that this lookup can't be
    // answered by the new record.
    if (TOOLBOXREC* old = FindToolbox(t->name)) {
        if (old->hwnd && IsWindow(old->hwnd)) DestroyWindow(old->hwnd);
        else FreeToolbox(old);
    }
    LinkToolbox(t);
    if (t->dock_side != 0) {
        DockToolboxWindow(t);
        // The shared counter moves on with each docked import, so two toolboxes from one workspace
        // get different numbers.
        t->dock_order = NextDockOrder++;
    }
    if (t->hwnd) ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
}

INT_PTR CALLBACK ImportProcTbxDlg(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    static const char* s_path = nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        // Only the pointer is kept. It refers to the buffer in ImportToolboxes, which lives until
        // the modal dialog returns.
        s_path = reinterpret_cast<const char*>(lparam);
        g_import_dialog_tbxdlg = dlg;
        SetDlgItemText(dlg, 102, s_path);
        // The first pass only collects names and drops each record again. If the read fails, the
        // dialog ends before the user can choose anything.
        if (!ReadWorkspace(s_path, ListReadToolboxTbxDlg)) EndDialog(dlg, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            g_import_dialog_tbxdlg = dlg;
            // The second pass reads the workspace afresh and takes the selected names. It must
            // come before EndDialog, because the callback still asks the list for its selection.
            ReadWorkspace(s_path, ImportReadToolboxTbxDlg);
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

// ---- the Toolboxes dialog ----

void CommandTbxDlg(HWND dlg, int id, int code)
{
    HWND list = GetDlgItem(dlg, kListTbxDlg);
    // Looked up before the action. The action may free the record, so UpdateButtonsTbxDlg makes
    // its own lookup at the end.
    TOOLBOXREC* s = SelectedTbxDlg(dlg);
    switch (id) {
    case IDOK:
    case IDCANCEL:
        RepaintAllToolboxes();
        EndDialog(dlg, 1);
        // Returns instead of breaking, since a dialog that is ending needs no button update.
        return;
    case kListTbxDlg:
        // Other notifications, a changed selection among them, break out to UpdateButtonsTbxDlg,
        // which is how the buttons follow the selection.
        if (code != LBN_DBLCLK || !s) break;
        ShowWindow(s->hwnd, ShownTbxDlg(s) ? SW_HIDE : SW_SHOWNOACTIVATE);
        LayoutMainWindow();
        BringWindowToTop(dlg);
        InvalidateRect(list, nullptr, TRUE);
        break;
    case kOpenTbxDlg:
        if (!s) break;
        ShowWindow(s->hwnd, SW_SHOWNOACTIVATE);
        InvalidateRect(list, nullptr, TRUE);
        LayoutMainWindow();
        break;
    case kCloseTbxDlg:
        if (!s) break;
        ShowWindow(s->hwnd, SW_HIDE);
        InvalidateRect(list, nullptr, TRUE);
        LayoutMainWindow();
        break;
    case kNewToolboxTbxDlg:
        if (TOOLBOXREC* t = NewToolbox()) {
            ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
            // A modal dialog disables only its owner, so a toolbox window made while it is open
            // has to be disabled by hand.
            EnableWindow(t->hwnd, FALSE);
            SendMessage(list, LB_ADDSTRING, 0, (LPARAM)t->name);
            BringWindowToTop(dlg);
        }
        break;
    case kNewButtonTbxDlg:
        if (!s) break;
        NewToolboxButton(s);
        ResizeToolbox(s);
        InvalidateRect(s->hwnd, nullptr, TRUE);
        UpdateWindow(s->hwnd);
        break;
    case kButtonSizeTbxDlg:
        if (!s) break;
        if (s->dock_side != 0)
            MessageBox(dlg,
                       "You can only change the button size on a floating toolbox. You can drag the "
                       "toolbox to make it floating, and then change the button size",
                       "Can't change button size", MB_OK);
        else
            DialogBoxParam(AppInstance, "EditToolbox", dlg, ButtonSizeProcTbxDlg, (LPARAM)s);
        break;
    case kImportTbxDlg:
        ImportToolboxes(dlg);
        // Rebuilt even after a cancelled import, which leaves no entry selected.
        FillListTbxDlg(dlg);
        break;
    case kRenameTbxDlg: {
        if (!s) break;
        LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
        DialogBoxParam(AppInstance, "renametoolbox", dlg, RenameProcTbxDlg, (LPARAM)s);
        // A sorted list can't change an entry in place, so the entry is deleted and added again to
        // land in the right position. After Cancel the same name goes back. Either way the
        // selection is lost, and the buttons that need one are disabled.
        SendMessage(list, LB_DELETESTRING, (WPARAM)sel, 0);
        SendMessage(list, LB_ADDSTRING, 0, (LPARAM)s->name);
        break;
    }
    case kDeleteTbxDlg: {
        if (!s) break;
        char text[200];
        snprintf(text, sizeof text, "Do you want to delete the toolbox named %s?", s->name);
        if (MessageBox(dlg, text, "Delete Toolbox?", MB_YESNO) == IDNO) break;
        SendMessage(list, LB_DELETESTRING, (WPARAM)SendMessage(list, LB_GETCURSEL, 0, 0), 0);
        InvalidateRect(list, nullptr, TRUE);
        // From here on s may no longer be used.
        if (s->hwnd && IsWindow(s->hwnd)) DestroyWindow(s->hwnd);
        else FreeToolbox(s);
        RepaintAllToolboxes();
        LayoutMainWindow();
        break;
    }
    default: return;
    }
    UpdateButtonsTbxDlg(dlg);
}

INT_PTR CALLBACK ToolboxesProcTbxDlg(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG:
        FillListTbxDlg(dlg);
        UpdateButtonsTbxDlg(dlg);
        SetFocus(dlg);
        // FALSE tells the dialog manager that the focus was set here, so it doesn't move it to the
        // first control.
        return FALSE;
    case WM_MEASUREITEM:
        // A fixed-height owner-drawn list asks once, while it is being created and before
        // WM_INITDIALOG, so this can't depend on anything set up there.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = (UINT)SystemFontHeightTbxDlg();
        return TRUE;
    case WM_DRAWITEM:
        DrawItemTbxDlg(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case WM_COMMAND: CommandTbxDlg(dlg, LOWORD(wparam), HIWORD(wparam)); return TRUE;
    // Goes through the Cancel path so that the toolboxes are repainted however the dialog is
    // closed.
    case WM_CLOSE: CommandTbxDlg(dlg, IDCANCEL, 0); return TRUE;
    default: break;
    }
    return FALSE;
}

}  // namespace

void RegisterToolboxDialogs()
{
    // The templates are constants that last as long as the program, so the pointers passed on stay
    // valid.
    for (const DialogTemplate* t : {&kToolboxesTbxDlg, &kEditToolboxTbxDlg, &kRenameTbxDlg_, &kImportTbxDlg_})
        RegisterDialogResource(t);
}

void ImportToolboxes(HWND owner)
{
    // Serves as input and output: empty, it offers no starting name, and afterwards it holds the
    // chosen path.
    char file[300] = "";
    char title[100] = "";
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = owner;
    // The filter list must end with two null characters; the literal writes one and the compiler
    // adds the other.
    o.lpstrFilter = "Workspace Files (*.WS)\0*.WS\0";
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrFileTitle = title;
    o.nMaxFileTitle = sizeof title;
    o.lpstrTitle = "Import Toolbox from Workspace";
    o.lpstrDefExt = "WS";
    o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // Zero stands for both Cancel and an error, and nothing has been changed by then.
    if (!GetOpenFileName(&o)) return;
    DialogBoxParam(AppInstance, "importtoolbox", owner, ImportProcTbxDlg, (LPARAM)file);
    LayoutMainWindow();
}

int ToolboxCommand()
{
    DialogBox(AppInstance, "Toolboxes", MainWindow, ToolboxesProcTbxDlg);
    return 1;
}

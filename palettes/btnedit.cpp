// btnedit.cpp - the command button editor: a button's title, its left and
// right commands, Float to Top and, through the bitmap editor, its picture.
// Picture edits go straight into the toolbox's strip; Cancel puts back the
// strip copied at opening.  Texts change only on OK.
#include "palettes/btnedit.h"

#include "core/globals.h"
#include "core/winutil.h"
#include "palettes/bmpedit.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"
#include "platform/resources.h"
#include "render/dib.h"

#include <cstdlib>

namespace {

using namespace rc;

// DialogProcBtnEd tells the controls apart by these ids, and the picture's id also arrives as
// wparam of WM_DRAWITEM.
enum : int {
    kTitleBtnEd = 101,
    kLeftBtnEd = 103,
    kRightBtnEd = 104,
    kPictureBtnEd = 105,
    kEditBitmapBtnEd = 106,
    kLinkLabelBtnEd = 107,
    kLinkBtnEd = 108,
    kFloatBtnEd = 109,
};

// ES_WANTRETURN makes Enter start a new line in a command field; without it Enter would press the
// default button, OK, and close the dialog.
const DWORD kMultiLineBtnEd = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;

const DialogTemplate kDialogBtnEd = {
    "EDITBUTTON", "Edit Command Button", 0, 0, 232, 141,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, "MS Sans Serif", 8, nullptr,
    {OwnerDrawButton(kPictureBtnEd, 7, 7, 40, 40),
     PushButton("Edit Bitmap", kEditBitmapBtnEd, 7, 52, 50, 14),
     LText("Linked Toolbox:", kLinkLabelBtnEd, 62, 7, 60, 8), LText("", kLinkBtnEd, 62, 17, 100, 8),
     AutoCheckBox("Float to Top", kFloatBtnEd, 62, 30, 60, 10),
     LText("Title:", -1, 7, 73, 80, 8), EditText(kTitleBtnEd, 7, 83, 218, 12, ES_AUTOHSCROLL),
     LText("Left Button Command:", -1, 7, 99, 105, 8), EditText(kLeftBtnEd, 7, 109, 105, 26, kMultiLineBtnEd),
     LText("Right Button Command:", -1, 120, 99, 105, 8),
     EditText(kRightBtnEd, 120, 109, 105, 26, kMultiLineBtnEd),
     DefPushButton("OK", IDOK, 175, 7, 50, 14), PushButton("Cancel", IDCANCEL, 175, 24, 50, 14)}};

// State of the one editor that can be open. The button and toolbox are borrowed; strip_copy is
// owned here until OK frees it or Cancel hands it to the toolbox. A non-null button also marks the
// editor as busy.
struct StateBtnEd {
    TOOLBUTTON* button = nullptr;
    TOOLBOXREC* toolbox = nullptr;
    DIB* strip_copy = nullptr;
};
StateBtnEd g_btned;

// A field's text in a new block; null when memory runs out.
char* FieldTextBtnEd(HWND dlg, int id)
{
    // The extra byte holds the terminator: "Exit" has length 4 and gets 5 bytes. An empty field
    // yields a one-byte empty string, so null can only mean a failed allocation.
    HWND c = GetDlgItem(dlg, id);
    const int n = GetWindowTextLength(c);
    char* text = static_cast<char*>(PaletteAlloc((size_t)n + 1));
    if (text) GetWindowText(c, text, n + 1);
    return text;
}

// Fills the controls from the button, showing null strings as empty text, and takes the strip copy
// that CancelBtnEd depends on.
void OpenBtnEd(HWND dlg)
{
    TOOLBUTTON* b = g_btned.button;
    TOOLBOXREC* t = g_btned.toolbox;
    // Without the copy Cancel could not put the strip back: no picture
    // edits then.
    g_btned.strip_copy = t->strip ? PaletteWidenDIB(t->strip, 0, 0, 0, 0) : nullptr;
    if (!g_btned.strip_copy) EnableWindow(GetDlgItem(dlg, kEditBitmapBtnEd), FALSE);
    SetDlgItemText(dlg, kTitleBtnEd, b->title ? b->title : "");
    SetDlgItemText(dlg, kLeftBtnEd, b->left_command ? b->left_command : "");
    SetDlgItemText(dlg, kRightBtnEd, b->right_command ? b->right_command : "");
    SetDlgItemText(dlg, kLinkBtnEd, b->link ? b->link : "");
    CheckDlgButton(dlg, kFloatBtnEd, b->float_to_top == 1 ? BST_CHECKED : BST_UNCHECKED);
    // Float to Top is offered only when the link names a toolbox that FindToolbox can find. Hiding
    // the check box leaves its state alone, so OK still writes back the value set above.
    if (!(b->link && b->link[0] && FindToolbox(b->link)))
        for (int id : {kLinkLabelBtnEd, kLinkBtnEd, kFloatBtnEd}) ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
}

// Takes over the fields on OK. Picture edits are already in the strip, so accepting them only
// means dropping the copy.
void ConfirmBtnEd(HWND dlg)
{
    TOOLBUTTON* b = g_btned.button;
    b->float_to_top = IsDlgButtonChecked(dlg, kFloatBtnEd) == BST_CHECKED ? 1 : 0;
    char* title = FieldTextBtnEd(dlg, kTitleBtnEd);
    char* left = FieldTextBtnEd(dlg, kLeftBtnEd);
    char* right = FieldTextBtnEd(dlg, kRightBtnEd);
    char* reserved = PaletteStrDup("");
    // The texts are replaced all together or not at all: the old blocks are freed only once the
    // four new ones exist. On failure the button keeps its old strings and the new blocks are
    // released, free accepting the null ones.
    if (title && left && right && reserved) {
        free(b->title);
        free(b->left_command);
        free(b->right_command);
        free(b->reserved);
        b->title = title;
        b->left_command = left;
        b->right_command = right;
        b->reserved = reserved;
    } else {
        free(title);
        free(left);
        free(right);
        free(reserved);
    }
    g_btned.toolbox->modified = 1;
    free(g_btned.strip_copy);
    g_btned.strip_copy = nullptr;
}

// Gives the saved strip to the toolbox, which owns it from then on; the pointer is cleared so that
// EditButton does not free it as well. The bitmap is updated last, after the strip has been
// swapped.
void CancelBtnEd()
{
    TOOLBOXREC* t = g_btned.toolbox;
    if (g_btned.strip_copy) {
        free(t->strip);
        t->strip = g_btned.strip_copy;
        g_btned.strip_copy = nullptr;
        UpdateToolboxBitmap(t);
    }
}

void DrawPictureBtnEd(const DRAWITEMSTRUCT* d)
{
    // The face colour goes down first because the picture may be smaller than the control, and it
    // is all that shows when there is no bitmap.
    FillRect(d->hDC, &d->rcItem, GetSysColorBrush(COLOR_BTNFACE));
    TOOLBOXREC* t = g_btned.toolbox;
    if (!t->bitmap) return;
    HDC mem = CreateCompatibleDC(d->hDC);
    HGDIOBJ old = SelectObject(mem, t->bitmap);
    // Pictures lie side by side in the bitmap, one button width apart: image_index 3 at width 24
    // starts at x = 72.
    BitBlt(d->hDC, d->rcItem.left, d->rcItem.top, t->button_width, t->button_height, mem,
           g_btned.button->image_index * t->button_width, 0, SRCCOPY);
    // The bitmap belongs to the toolbox and must not stay selected in a DC that is being deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
}

INT_PTR CALLBACK DialogProcBtnEd(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG: OpenBtnEd(dlg); return TRUE;
    case WM_DRAWITEM:
        if (wparam == kPictureBtnEd) {
            DrawPictureBtnEd(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kEditBitmapBtnEd:
            if (g_btned.strip_copy) EditButtonBitmap(dlg, g_btned.button);
            // The bitmap editor is modal, so its edits are finished here and the picture is drawn
            // afresh.
            InvalidateRect(GetDlgItem(dlg, kPictureBtnEd), nullptr, TRUE);
            return TRUE;
        case IDOK:
            ConfirmBtnEd(dlg);
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL: EndDialog(dlg, 0); return TRUE;
        default: break;
        }
        break;
    case WM_CLOSE: EndDialog(dlg, 0); return TRUE;
    default: break;
    }
    return FALSE;
}

}  // namespace

void RegisterButtonEditorResources()
{
    RegisterDialogResource(&kDialogBtnEd);
}

// Runs the dialog and then settles the strip. A second call while one is open returns 0, as does a
// button without an owner.
int EditButton(TOOLBUTTON* button)
{
    if (!button || !button->owner || g_btned.button) return 0;
    g_btned.button = button;
    g_btned.toolbox = button->owner;
    INT_PTR result = DialogBox(AppInstance, "EditButton", MainWindow, DialogProcBtnEd);
    // Anything but 1 counts as cancelled, including the -1 DialogBox returns when it cannot open;
    // with no strip copy made, CancelBtnEd then does nothing.
    if (result != 1) CancelBtnEd();
    free(g_btned.strip_copy);
    TOOLBOXREC* t = g_btned.toolbox;
    // Clearing the state lets the next call in; the toolbox pointer is fetched beforehand because
    // the repaint still needs it.
    g_btned = StateBtnEd{};
    if (t->hwnd) {
        InvalidateRect(t->hwnd, nullptr, TRUE);
        UpdateWindow(t->hwnd);
    }
    return result == 1 ? 1 : 0;
}

// fontdlg.cpp - the font dialog: the DejaVu families (every one TrueType),
// regular or bold, at a size in points.  The face, style and size lists are
// list boxes (the layer has no combo box); a caller's template must hold
// them with its own controls, and its hook sees every message first, the
// dialog going on when the hook answers 0.  Headless, the dialog runs for
// real and a script answers it like any other.
#include "platform/win.h"

#include "platform/dialog.h"
#include "platform/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

const char* const kFaces[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
const char* const kStyles[] = {"Regular", "Bold"};
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// Used when the caller gives no template.
const DialogTemplate kPlainFontDialog = {
    "#fontdialog",
    "Font",
    0,
    0,
    232,
    110,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        rc::LText("&Font:", -1, 6, 6, 90, 9),
        rc::ListBox(kFontFaceList, 6, 16, 90, 60, LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        rc::LText("Font st&yle:", -1, 102, 6, 60, 9),
        rc::ListBox(kFontStyleList, 102, 16, 60, 60, LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        rc::LText("&Size:", -1, 168, 6, 30, 9),
        rc::ListBox(kFontSizeList, 168, 16, 30, 60, LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        rc::LText("AaBbYyZz", kFontSample, 6, 84, 160, 20),
        rc::DefPushButton("OK", IDOK, 204, 16, 24, 14),
        rc::PushButton("Cancel", IDCANCEL, 204, 34, 24, 14),
    }};

struct FontRun {
    CHOOSEFONT* cf;
};

int FontSelected(HWND dlg, int id)
{
    return (int)SendDlgItemMessage(dlg, id, LB_GETCURSEL, 0, 0);
}

void FontSelect(HWND dlg, int id, const char* text)
{
    LRESULT at = SendDlgItemMessage(dlg, id, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
    SendDlgItemMessage(dlg, id, LB_SETCURSEL, (WPARAM)(at < 0 ? 0 : at), 0);
}

void FontFillLists(HWND dlg, const CHOOSEFONT* cf)
{
    for (const char* f : kFaces)
        SendDlgItemMessage(dlg, kFontFaceList, LB_ADDSTRING, 0, (LPARAM)f);
    for (const char* s : kStyles)
        SendDlgItemMessage(dlg, kFontStyleList, LB_ADDSTRING, 0, (LPARAM)s);
    char num[16];
    for (int s : kSizes) {
        snprintf(num, sizeof num, "%d", s);
        SendDlgItemMessage(dlg, kFontSizeList, LB_ADDSTRING, 0, (LPARAM)num);
    }
    const LOGFONT* lf =
        (cf->Flags & CF_INITTOLOGFONTSTRUCT) && cf->lpLogFont ? cf->lpLogFont : nullptr;
    FontSelect(dlg, kFontFaceList, lf ? lf->lfFaceName : kFaces[0]);
    FontSelect(dlg, kFontStyleList, lf && lf->lfWeight >= 600 ? "Bold" : "Regular");
    // A pixel height at 96 dots per inch back to points.
    const int points = lf && lf->lfHeight ? (abs((int)lf->lfHeight) * 72 + 48) / 96 : 12;
    snprintf(num, sizeof num, "%d", points);
    FontSelect(dlg, kFontSizeList, num);
}

// The chosen font into the caller's LOGFONT.
void FontTakeChoice(HWND dlg, CHOOSEFONT* cf)
{
    char text[64] = "";
    int face = FontSelected(dlg, kFontFaceList);
    if (face < 0) face = 0;
    const bool bold = FontSelected(dlg, kFontStyleList) == 1;
    int size = 0;
    const int at = FontSelected(dlg, kFontSizeList);
    if (at >= 0) {
        SendDlgItemMessage(dlg, kFontSizeList, LB_GETTEXT, (WPARAM)at, (LPARAM)text);
        size = atoi(text);
    }
    if (size <= 0) size = 12;
    cf->iPointSize = size * 10;
    if (!cf->lpLogFont) return;
    LOGFONT lf{};
    lf.lfHeight = -(size * 96 + 36) / 72;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfOutPrecision = 4;  // TrueType only
    lf.lfQuality = 2;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", kFaces[face]);
    *cf->lpLogFont = lf;
}

INT_PTR CALLBACK FontProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* r = (FontRun*)GetWindowLongPtr(dlg, DWLP_USER);
    if (msg == WM_INITDIALOG) {
        r = (FontRun*)lp;
        SetWindowLongPtr(dlg, DWLP_USER, lp);
        FontFillLists(dlg, r->cf);
        if (r->cf->Flags & CF_ENABLEHOOK && r->cf->lpfnHook)
            return (INT_PTR)r->cf->lpfnHook(dlg, msg, wp, (LPARAM)r->cf);
        return TRUE;
    }
    if (!r) return FALSE;
    if (r->cf->Flags & CF_ENABLEHOOK && r->cf->lpfnHook && r->cf->lpfnHook(dlg, msg, wp, lp))
        return TRUE;
    if (msg != WM_COMMAND) return FALSE;
    switch (LOWORD(wp)) {
    case IDOK:
        FontTakeChoice(dlg, r->cf);
        EndDialog(dlg, IDOK);
        return TRUE;
    case IDCANCEL: EndDialog(dlg, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

BOOL ChooseFont(LPCHOOSEFONT cf)
{
    if (!cf) return FALSE;
    const DialogTemplate* t = &kPlainFontDialog;
    if (cf->Flags & CF_ENABLETEMPLATE) {
        t = plat::FindDialogResource(cf->lpTemplateName);
        if (!t) return FALSE;
    }
    HWND owner = cf->hwndOwner && IsWindow(cf->hwndOwner) ? cf->hwndOwner : nullptr;
    FontRun r{cf};
    HWND dlg = plat::CreateDialogFrom(t, cf->hInstance, owner, FontProc, (LPARAM)&r, true);
    if (!dlg) return FALSE;
    return plat::RunModalDialog(dlg, owner, "font dialog") == IDOK;
}

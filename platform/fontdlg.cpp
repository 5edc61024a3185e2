// fontdlg.cpp - the font dialog.
//
// The faces are the three families the text layer renders; a face is told
// to the font mapper by its name and its pitch and family, so a chosen
// font draws in the family shown.
#include "platform/fontdlg.h"

#include "platform/dialog.h"
#include "platform/resources.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct FontFace {
    const char* name;
    BYTE pitch_and_family;
};

// The list box is filled from this table in order, and FontProc uses the selected row number as an
// index back into it, so a row and its entry must keep the same position.
const FontFace kFontFaces[] = {
    {"DejaVu Sans", VARIABLE_PITCH | FF_SWISS},
    {"DejaVu Sans Mono", FIXED_PITCH | FF_MODERN},
    {"DejaVu Serif", VARIABLE_PITCH | FF_ROMAN},
};
constexpr int kFontFaceCount = (int)(sizeof kFontFaces / sizeof kFontFaces[0]);
constexpr int kScreenDpi = 96;

using namespace rc;

const DialogTemplate kFontFormFd = {
    "BRONTFONTFORM",
    "Font",
    0,
    0,
    180,
    96,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("&Font:", -1, 7, 7, 90, 8),
        ListBox(kFontFaceList, 7, 17, 100, 40),
        LText("&Size:", -1, 115, 7, 50, 8),
        EditText(kFontSizeField, 115, 17, 40, 12, ES_AUTOHSCROLL),
        DefPushButton("OK", IDOK, 7, 74, 45, 14),
        PushButton("Cancel", IDCANCEL, 58, 74, 45, 14),
    }};

struct FontRun {
    CHOOSEFONT* cf;
};

// Compares without regard to case. A face the layer does not have gives -1, which FontProc passes
// on as "no row selected", so the user has to pick one before OK is accepted.
int FaceIndex(const char* name)
{
    for (int i = 0; i < kFontFaceCount; ++i)
        if (strcasecmp(kFontFaces[i].name, name) == 0) return i;
    return -1;
}

// Tenths of a point from "12" or "10.5"; 0 when not a size.
int ParseTenths(const char* text)
{
    char* end = nullptr;
    const double v = strtod(text, &end);
    while (end && *end == ' ') ++end;
    // Empty text, trailing letters, zero, negatives and values over 1638 all fail here. Writing
    // !(v > 0) instead of v <= 0 also turns away a NaN, which strtod can return.
    if (!end || end == text || *end || !(v > 0) || v > 1638) return 0;
    // Rounds to the nearest tenth, so 10.54 gives 105. A value such as 0.04 rounds to 0 and so
    // reads as "not a size" to the caller.
    return (int)std::lround(v * 10);
}

// The FontRun arrives as the parameter of WM_INITDIALOG and is parked in DWLP_USER, from where
// each later message fetches it. The caller's record is written only on a valid OK.
INT_PTR CALLBACK FontProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* r = (FontRun*)GetWindowLongPtr(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        r = (FontRun*)lp;
        SetWindowLongPtr(dlg, DWLP_USER, (LONG_PTR)r);
        HWND list = GetDlgItem(dlg, kFontFaceList);
        for (const FontFace& f : kFontFaces) SendMessage(list, LB_ADDSTRING, 0, (LPARAM)f.name);
        int face = -1, tenths = 120;
        const LOGFONT* lf = r->cf->lpLogFont;
        if ((r->cf->Flags & CF_INITTOLOGFONTSTRUCT) && lf) {
            face = FaceIndex(lf->lfFaceName);
            // A point size in the record wins over the height. A height of -16 or 16 gives 16 *
            // 720 / 96 = 120 tenths, which is 12 points.
            if (r->cf->iPointSize > 0)
                tenths = r->cf->iPointSize;
            else if (lf->lfHeight != 0)
                tenths = (int)std::lround(std::abs((double)lf->lfHeight) * 720 / kScreenDpi);
        }
        SendMessage(list, LB_SETCURSEL, (WPARAM)face, 0);
        char size[32];
        // Whole sizes are shown without a decimal: 120 becomes "12" and 105 becomes "10.5". The
        // spare argument is ignored by the shorter format.
        snprintf(size, sizeof size, tenths % 10 ? "%d.%d" : "%d", tenths / 10, tenths % 10);
        SetDlgItemText(dlg, kFontSizeField, size);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            const int face = (int)SendMessage(GetDlgItem(dlg, kFontFaceList), LB_GETCURSEL, 0, 0);
            char text[32] = "";
            GetDlgItemText(dlg, kFontSizeField, text, sizeof text);
            const int tenths = ParseTenths(text);
            // With no row selected the index is negative. Returning without EndDialog keeps the
            // dialog open for another try.
            if (face < 0 || face >= kFontFaceCount) {
                MessageBox(dlg, "Choose a font from the list.", "Font", MB_OK | MB_ICONEXCLAMATION);
                return TRUE;
            }
            if (!tenths) {
                MessageBox(dlg, "The size must be a number of points.", "Font",
                           MB_OK | MB_ICONEXCLAMATION);
                return TRUE;
            }
            LOGFONT& lf = *r->cf->lpLogFont;
            lf = LOGFONT{};
            // A negative height asks for the character height rather than the cell height. The
            // division drops the fraction: 120 tenths give 16 pixels, and 100 give 9600 / 720 =
            // 13.
            lf.lfHeight = -(LONG)(tenths * kScreenDpi / 720);
            lf.lfWeight = FW_NORMAL;
            lf.lfCharSet = ANSI_CHARSET;
            lf.lfPitchAndFamily = kFontFaces[face].pitch_and_family;
            strcpy(lf.lfFaceName, kFontFaces[face].name);
            r->cf->iPointSize = tenths;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

BOOL ChooseFont(LPCHOOSEFONT cf)
{
    if (!cf || !cf->lpLogFont) return FALSE;
    FontRun run{cf};
    // A stale owner handle is treated as no owner, so the dialog can still open.
    HWND owner = cf->hwndOwner && IsWindow(cf->hwndOwner) ? cf->hwndOwner : nullptr;
    HWND dlg = plat::CreateDialogFrom(&kFontFormFd, nullptr, owner, FontProc, (LPARAM)&run, true);
    return dlg && plat::RunModalDialog(dlg, owner, "font dialog") == IDOK;
}

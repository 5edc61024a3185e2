// colordlg.cpp - the named colours and the modal colour dialog.
#include "render/colordlg.h"

#include "core/globals.h"
#include "core/dlgutil.h"
#include "core/parse.h"
#include "core/vecmath.h"
#include "platform/resources.h"
#include "platform/sysfile.h"
#include "render/colormodel.h"
#include "render/colorwheel.h"
#include "render/dither.h"
#include "render/palette.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps a table of named colours read from a text file and runs the modal dialog in which a colour
// is picked from that list, on the wheel or by typing numbers. ColorDialog puts the caller's
// colour in g_chosen_cd, InitDialogCd builds the wheel from it, and from then on the wheel holds
// the current colour. List choices and typed fields are written to the wheel first and then shown
// through ShowColorFields, which the wheel also calls while it is dragged. AcceptCd copies the
// wheel's colour back. The state is global, so dialogs cannot overlap.
LIST NamedColors = {nullptr, 0, 0, (int32_t)sizeof(NAMEDCOLOR), 50};
// Set by InitDialogCd and cleared when the modal call returns; while it is null ShowColorFields
// and ColorFieldChanged do nothing.
HWND ColorDialogWindow = nullptr;
HWND ColorDialogWheel = nullptr;

namespace {

constexpr int kLineSizeCd = 500;
constexpr int kSwatchWidthCd = 40;

using namespace rc;

// The wheel's place is a hidden button whose rectangle InitDialogCd reads. The list has no sorting
// style, so rows stay in the order they are added and a row number is also an index into
// NamedColors.
const DialogTemplate kColorTemplateCd = {
    "COLOR",
    "",
    18,
    18,
    232,
    188,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        ListBox(kColorNameList, 4, 17, 89, 168,
                LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_BORDER | WS_VSCROLL),
        LText("Named Colors:", -1, 5, 6, 60, 8),
        Hidden(Control("Text", kColorWheelPlace, "BUTTON", BS_OWNERDRAW, 99, 3, 128, 128)),
        // The frame first: a group box paints its whole rectangle here, so
        // it lies below the preview it surrounds.
        GroupBox("", -1, 97, 131, 33, 34),
        Control("Text", kColorPreview, "BUTTON", BS_OWNERDRAW, 101, 139, 25, 23),
        LText("Hue:", -1, 144, 135, 18, 8),
        LText("Sat:", -1, 144, 148, 18, 8),
        LText("Val:", -1, 144, 161, 18, 8),
        EditText(kColorHueField, 163, 133, 19, 12),
        EditText(kColorSatField, 163, 146, 19, 12),
        EditText(kColorValField, 163, 159, 19, 12),
        LText("R:", -1, 191, 135, 9, 8),
        LText("G:", -1, 191, 148, 9, 8),
        LText("B:", -1, 191, 161, 11, 8),
        EditText(kColorRedField, 205, 133, 19, 12),
        EditText(kColorGreenField, 205, 146, 19, 12),
        EditText(kColorBlueField, 205, 159, 19, 12),
        DefPushButton("OK", IDOK, 99, 169, 39, 14),
    }};

// The colour being chosen while the dialog runs.
double g_chosen_cd[3] = {0, 0, 0};
// Set while the program writes the fields, so their change notices are not
// taken for typing.
bool g_updating_cd = false;

const NAMEDCOLOR* NamedColorCd(int i)
{
    return static_cast<const NAMEDCOLOR*>(GetListItem(&NamedColors, i));
}

double Clamp01Cd(double x)
{
    return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
}

// A field whose whole text is one whole number; false when it is not.
bool FieldIntCd(int id, int* out)
{
    return GetDlgItemInteger(ColorDialogWindow, id, out) != 0;
}

// Leaves the field with the focus alone, so text being typed is not rewritten under the caret.
void SetFieldCd(int id, int value, HWND focus)
{
    HWND field = GetDlgItem(ColorDialogWindow, id);
    if (!field || field == focus) return;
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    SetWindowText(field, text);
    UpdateWindow(field);
}

void DrawDIBAtCd(HDC hdc, const DIB* dib, int x, int y)
{
    HBITMAP bitmap = DIBToBitmap(dib, CubePalette);
    if (!bitmap) return;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(hdc, x, y, DIBWidth(dib), DIBHeight(dib), mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

// Paints in layers: white row and name, then the swatch over the right end, which covers a name
// that runs too long, then the selection and focus marks.
void DrawListItemCd(const DRAWITEMSTRUCT* d)
{
    HDC hdc = d->hDC;
    HPALETTE old_palette = CubePalette ? SelectPalette(hdc, CubePalette, FALSE) : nullptr;
    if (CubePalette) RealizePalette(hdc);
    HGDIOBJ old_font = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    const COLORREF old_text = SetTextColor(hdc, RGB(0, 0, 0));
    const COLORREF old_back = SetBkColor(hdc, RGB(255, 255, 255));
    FillRect(hdc, &d->rcItem, (HBRUSH)GetStockObject(WHITE_BRUSH));
    char text[kLineSizeCd] = "";
    // An empty list can ask for item -1, which has no text. The length excludes the terminator, so
    // it must be below the buffer size, not equal to it.
    if ((int)d->itemID >= 0 &&
        SendMessage(d->hwndItem, LB_GETTEXTLEN, (WPARAM)d->itemID, 0) < (LRESULT)sizeof text)
        SendMessage(d->hwndItem, LB_GETTEXT, (WPARAM)d->itemID, (LPARAM)text);
    RECT text_rect = d->rcItem;
    text_rect.left += 3;
    DrawText(hdc, text, -1, &text_rect, DT_SINGLELINE | DT_VCENTER);
    RECT swatch = d->rcItem;
    swatch.left = std::max(d->rcItem.left, d->rcItem.right - kSwatchWidthCd);
    const NAMEDCOLOR* c = NamedColorCd((int)d->itemID);
    if (!c) {
        FillRect(hdc, &swatch, (HBRUSH)GetStockObject(WHITE_BRUSH));
    } else {
        // File numbers may lie outside a byte; the mask keeps the low eight bits, so 300 paints as
        // 44.
        const int r = c->red & 0xFF, g = c->green & 0xFF, b = c->blue & 0xFF;
        // On a 256-colour display a grey is filled straight from a palette entry, while other
        // colours are approximated by a dithered image.
        if (DisplayDepth == 8 && r == g && g == b) {
            HBRUSH brush = CreateSolidBrush(PALETTEINDEX(CubePaletteIndex(r, g, b)));
            FillRect(hdc, &swatch, brush);
            DeleteObject(brush);
        } else if (DisplayDepth == 8) {
            DIB* dib = DitheredColorDIB(swatch.right - swatch.left, swatch.bottom - swatch.top, r, g, b);
            if (dib) DrawDIBAtCd(hdc, dib, swatch.left, swatch.top);
            free(dib);
        } else {
            HBRUSH brush = CreateSolidBrush(RGB(r, g, b));
            FillRect(hdc, &swatch, brush);
            DeleteObject(brush);
        }
    }
    if (d->itemState & ODS_SELECTED) {
        RECT inverted = d->rcItem;
        inverted.right = swatch.left;
        InvertRect(hdc, &inverted);
    }
    if (d->itemState & ODS_FOCUS) {
        RECT focus = d->rcItem;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(hdc, &focus);
    }
    if (CubePalette) SelectPalette(hdc, old_palette, FALSE);
    SelectObject(hdc, old_font);
    SetTextColor(hdc, old_text);
    SetBkColor(hdc, old_back);
}

void DrawPreviewCd(const DRAWITEMSTRUCT* d)
{
    double h = 0, s = 0, v = 0;
    GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
    int r, g, b;
    HSVToRGBBytes(h, s, v, &r, &g, &b);
    HDC hdc = d->hDC;
    // Palette animation of a reserved entry has no stand-in here; on every
    // display the swatch is painted with the colour itself.
    HBRUSH brush = CreateSolidBrush(RGB(r, g, b));
    HPALETTE old_palette = CubePalette ? SelectPalette(hdc, CubePalette, FALSE) : nullptr;
    if (CubePalette) RealizePalette(hdc);
    HGDIOBJ old_brush = SelectObject(hdc, brush);
    Rectangle(hdc, d->rcItem.left - 2, d->rcItem.top - 2, d->rcItem.right + 2, d->rcItem.bottom + 2);
    SelectObject(hdc, old_brush);
    if (CubePalette) SelectPalette(hdc, old_palette, FALSE);
    DeleteObject(brush);
}

// Order matters: ShowColorFields needs ColorDialogWindow set, and the preview it repaints reads
// the wheel.
void InitDialogCd(HWND dialog)
{
    ColorDialogWindow = dialog;
    CenterWindow(dialog);
    RECT place = {0, 0, 0, 0};
    GetDlgItemRect(dialog, kColorWheelPlace, &place);
    ColorDialogWheel = CreateColorWheel(dialog, place.left, place.top, place.right, place.bottom,
                                        ShowColorFields, g_chosen_cd);
    HWND list = GetDlgItem(dialog, kColorNameList);
    for (int i = 0; i < NamedColors.count; ++i)
        SendMessage(list, LB_ADDSTRING, 0, (LPARAM)NamedColorCd(i)->name);
    // Selecting by message sends no LBN_SELCHANGE, so highlighting the first row does not replace
    // the given colour.
    SendMessage(list, LB_SETCURSEL, 0, 0);
    double h, s, v;
    RGBToHSV(g_chosen_cd[0], g_chosen_cd[1], g_chosen_cd[2], &h, &s, &v);
    ShowColorFields(h, s, v);
    SetFocus(list);
}

void AcceptCd(HWND dialog)
{
    // Without a wheel (its window could not be made) the colour stays the
    // one the dialog was given.
    if (GetColorWheel(ColorDialogWheel)) {
        double h = 0, s = 0, v = 0;
        GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
        HSVToRGB(h, s, v, &g_chosen_cd[0], &g_chosen_cd[1], &g_chosen_cd[2]);
    }
    EndDialog(dialog, 1);
}

INT_PTR CALLBACK ColorDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    // FALSE keeps the focus InitDialogCd gave to the list; TRUE would let the system move it to
    // its default control.
    case WM_INITDIALOG: InitDialogCd(dialog); return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam), code = HIWORD(wparam);
        switch (id) {
        case kColorNameList:
            if (code == LBN_SELCHANGE) {
                const int i = (int)SendDlgItemMessage(dialog, kColorNameList, LB_GETCURSEL, 0, 0);
                if (const NAMEDCOLOR* c = NamedColorCd(i)) {
                    double h, s, v;
                    RGBToHSV(c->red / 255.0, c->green / 255.0, c->blue / 255.0, &h, &s, &v);
                    // Setting the wheel does not call on_change, so the fields are refreshed here.
                    SetColorWheelHSV(ColorDialogWheel, h, s, v);
                    ShowColorFields(h, s, v);
                }
            } else if (code == LBN_DBLCLK) {
                AcceptCd(dialog);
            }
            return TRUE;
        case IDOK: AcceptCd(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case kColorHueField:
        case kColorSatField:
        case kColorValField:
        case kColorRedField:
        case kColorGreenField:
        case kColorBlueField:
            // SetWindowText raises EN_CHANGE as well, so a change counts as typing only when the
            // program is not writing and this field has the focus.
            if (code == EN_CHANGE && !g_updating_cd && GetFocus() == GetDlgItem(dialog, id))
                ColorFieldChanged(id);
            return TRUE;
        default: return FALSE;
        }
    }
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (d->CtlID == (UINT)kColorNameList) DrawListItemCd(d);
        if (d->CtlID == (UINT)kColorPreview) DrawPreviewCd(d);
        return TRUE;
    }
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
        // This message can come before WM_INITDIALOG, so the height must not depend on anything
        // InitDialogCd sets up.
        m->itemHeight = (UINT)ColorListItemHeight();
        return TRUE;
    }
    case WM_QUERYNEWPALETTE: {
        if (CubePalette) {
            HDC hdc = GetDC(dialog);
            HPALETTE old = SelectPalette(hdc, CubePalette, FALSE);
            RealizePalette(hdc);
            SelectPalette(hdc, old, FALSE);
            ReleaseDC(dialog, hdc);
        }
        InvalidateRect(dialog, nullptr, TRUE);
        UpdateWindow(dialog);
        return 0;
    }
    case WM_PALETTECHANGED:
        // Answering the dialog's own palette change by realizing again could start an endless
        // round of these messages.
        if ((HWND)wparam != dialog) {
            InvalidateRect(dialog, nullptr, FALSE);
            UpdateWindow(dialog);
        }
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

// Replaces any table read before; the old one is freed before the file is opened, so a failed open
// leaves it empty. A line passes only with four words and three parsed numbers: "red 255 0 0" is
// taken, "dark red 139 0 0" has five words and is skipped.
int ReadNamedColorsFile(const char* path)
{
    FreeNamedColors();
    InitList(&NamedColors, (int)sizeof(NAMEDCOLOR), 50);
    FILE* f = path ? plat::OpenFile(path, "r") : nullptr;
    if (!f) return 0;
    char line[kLineSizeCd];
    char name[kLineSizeCd];
    while (fgets(line, sizeof line, f)) {
        CutAtNewline(line);
        if (CountWords(line) != 4) continue;
        CopyFirstWord(name, sizeof name, NthWord(line, 0));
        NAMEDCOLOR c{};
        if (!ParseInt(NthWord(line, 1), &c.red) || !ParseInt(NthWord(line, 2), &c.green) ||
            !ParseInt(NthWord(line, 3), &c.blue))
            continue;
        c.name = strdup(name);
        if (!c.name) continue;
        // The table owns the name once the item is added and FreeNamedColors releases it; on
        // failure it is freed here.
        if (!AddListItem(&NamedColors, &c)) free(c.name);
    }
    fclose(f);
    return 1;
}

int ReadNamedColors()
{
    // No separator is inserted, so ProgramFolder has to end with one.
    const std::string path = std::string(ProgramFolder) + "colors.txt";
    return ReadNamedColorsFile(path.c_str());
}

void FreeNamedColors()
{
    for (int i = 0; i < NamedColors.count; ++i) free(NamedColorCd(i)->name);
    FreeList(&NamedColors);
}

void RegisterColorDialog()
{
    // ColorDialog opens the template by name, so registration has to come before the first call.
    RegisterDialogResource(&kColorTemplateCd);
}

// r, g and b carry the starting colour in and the chosen one out. The handles are cleared on every
// outcome, including a dialog that could not be created, which also returns 0 because the result
// is not 1.
int ColorDialog(HWND parent, double* r, double* g, double* b)
{
    g_chosen_cd[0] = *r, g_chosen_cd[1] = *g, g_chosen_cd[2] = *b;
    const INT_PTR result = DialogBoxParam(AppInstance, "color", parent, ColorDialogProc, (LPARAM)g_chosen_cd);
    ColorDialogWindow = nullptr;
    ColorDialogWheel = nullptr;
    if (result != 1) return 0;
    // A named colour outside 0..255 gives values outside [0, 1].
    *r = Clamp01Cd(g_chosen_cd[0]), *g = Clamp01Cd(g_chosen_cd[1]), *b = Clamp01Cd(g_chosen_cd[2]);
    return 1;
}

int EditColorRGB(HWND parent, uint8_t* r, uint8_t* g, uint8_t* b)
{
    double c[3] = {*r / 255.0, *g / 255.0, *b / 255.0};
    const int result = ColorDialog(parent, &c[0], &c[1], &c[2]);
    if (result == 1) {
        *r = ChosenColorByte(c[0]);
        *g = ChosenColorByte(c[1]);
        *b = ChosenColorByte(c[2]);
    }
    return result;
}

uint8_t ChosenColorByte(double c)
{
    // Truncating would lose a level on half of all colours at every OK.
    return (uint8_t)std::clamp(RoundToInt(c * 255.0), 0, 255);
}

int ColorListItemHeight()
{
    // A screen DC is enough, so this works with no dialog window. The font must be the one
    // DrawListItemCd selects, or the text would not fit its row.
    HDC hdc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
    return tm.tmHeight;
}

void ShowColorFields(double h, double s, double v)
{
    // The numbers are truncated, so a saturation of 0.5 shows as 127. Callers change the wheel
    // first, since the preview repainted here takes its colour from the wheel and not from the
    // arguments.
    if (!ColorDialogWindow) return;
    s = Clamp01Cd(s), v = Clamp01Cd(v);
    double r, g, b;
    HSVToRGB(h, s, v, &r, &g, &b);
    r = Clamp01Cd(r), g = Clamp01Cd(g), b = Clamp01Cd(b);
    HWND focus = GetFocus();
    g_updating_cd = true;
    SetFieldCd(kColorHueField, (int)(h * 180.0 / M_PI), focus);
    SetFieldCd(kColorSatField, (int)(s * 255.0), focus);
    SetFieldCd(kColorValField, (int)(v * 255.0), focus);
    SetFieldCd(kColorRedField, (int)(r * 255.0), focus);
    SetFieldCd(kColorGreenField, (int)(g * 255.0), focus);
    SetFieldCd(kColorBlueField, (int)(b * 255.0), focus);
    g_updating_cd = false;
    InvalidateRect(GetDlgItem(ColorDialogWindow, kColorPreview), nullptr, FALSE);
    UpdateWindow(ColorDialogWindow);
}

// Works out the new colour from the typed field, hands it to the wheel and reads it back for the
// other fields. Empty or unfinished text changes nothing. Out-of-range numbers are clamped: a hue
// of 400 becomes 360, or 2 pi, which HSVToRGB paints like 0.
void ColorFieldChanged(int id)
{
    int typed;
    if (!ColorDialogWindow || !FieldIntCd(id, &typed)) return;
    double value = id == kColorHueField ? std::clamp(typed, 0, 360) * M_PI / 180.0
                                        : std::clamp(typed, 0, 255) / 255.0;
    double rgb[3];
    bool all_read = true;
    for (int k = 0; k < 3; ++k) {
        int c = 0;
        // Relies on the ids of red, green and blue being consecutive.
        if (FieldIntCd(kColorRedField + k, &c))
            rgb[k] = std::clamp(c, 0, 255) / 255.0;
        else
            all_read = false;
    }
    double h = 0, s = 0, v = 0;
    // The two components not typed come from the wheel, not from the fields, whose truncated
    // numbers would shift the colour a little at each edit.
    GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
    switch (id) {
    case kColorHueField: SetColorWheelHSV(ColorDialogWheel, value, s, v); break;
    case kColorSatField: SetColorWheelHSV(ColorDialogWheel, h, value, v); break;
    case kColorValField: SetColorWheelHSV(ColorDialogWheel, h, s, value); break;
    default:
        if (!all_read) break;
        RGBToHSV(rgb[0], rgb[1], rgb[2], &h, &s, &v);
        SetColorWheelHSV(ColorDialogWheel, h, s, v);
        break;
    }
    GetColorWheelHSV(ColorDialogWheel, &h, &s, &v);
    ShowColorFields(h, s, v);
}

int testcolor()
{
    double r = 0, g = 0, b = 0;
    ColorDialog(MainWindow, &r, &g, &b);
    return 1;
}

// renderdlg.cpp - the Rendering Options dialog.
#include "render/renderdlg.h"

#include "core/globals.h"
#include "core/dlgutil.h"
#include "core/settings.h"
#include "platform/resources.h"
#include "render/colordlg.h"
#include "render/dlgpalette.h"
#include "render/palette.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using namespace rc;

// Sizes a render or a shadow map may take; a typed value outside them (or
// one too large for an int) keeps the old setting.
constexpr long kLargestSideRd = 8192;

// InitRd and CheckedOfRd work out a radio button as first id plus index, so the ids in the
// antialias run and the shadows run must stay consecutive and in the order of the setting's
// values. WS_GROUP opens each run of automatic radio buttons; the one on the check box ends the
// shadows run, so checking a button clears just its own neighbours.
const DialogTemplate kRenderTemplateRd = {
    "render",
    "Rendering Options",
    0,
    0,
    250,
    186,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        GroupBox("Quantize Method", -1, 7, 4, 110, 38),
        AutoRadioButton("Color", kRenderColorButton, 15, 15, 90, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("Grays", kRenderGraysButton, 15, 27, 90, 10),
        GroupBox("AntiAlias", -1, 7, 46, 110, 50),
        AutoRadioButton("None", kRenderNoAntialias, 15, 57, 90, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("Medium", kRenderMediumAntialias, 15, 69, 90, 10),
        AutoRadioButton("High", kRenderHighAntialias, 15, 81, 90, 10),
        GroupBox("Resolution", -1, 125, 4, 118, 58),
        AutoRadioButton("Use Viewport Resolution", kRenderViewportSize, 132, 15, 105, 10,
                        WS_GROUP | WS_TABSTOP),
        AutoRadioButton("Custom:", kRenderCustomSize, 132, 27, 60, 10),
        LText("x", -1, 132, 44, 8, 8),
        EditText(kRenderWidthField, 141, 42, 36, 12, ES_AUTOHSCROLL),
        LText("y", -1, 184, 44, 8, 8),
        EditText(kRenderHeightField, 193, 42, 36, 12, ES_AUTOHSCROLL),
        GroupBox("Shadows", -1, 125, 66, 118, 84),
        AutoRadioButton("No Shadows", kRenderNoShadows, 132, 77, 90, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("Normal", kRenderNormalShadows, 132, 89, 90, 10),
        AutoRadioButton("Best", kRenderBestShadows, 132, 101, 90, 10),
        LText("Map Size", -1, 132, 118, 40, 8),
        EditText(kRenderMapSizeField, 180, 116, 50, 12, ES_AUTOHSCROLL),
        LText("Offset", -1, 132, 134, 40, 8),
        EditText(kRenderOffsetField, 180, 132, 50, 12, ES_AUTOHSCROLL),
        AutoCheckBox("Render Backfaces", kRenderBackfacesBox, 7, 102, 110, 10, WS_GROUP),
        GroupBox("Background", -1, 7, 116, 56, 34),
        OwnerDrawButton(kRenderBackgroundSwatch, 18, 128, 34, 16),
        GroupBox("Ambient", -1, 65, 116, 56, 34),
        OwnerDrawButton(kRenderAmbientSwatch, 76, 128, 34, 16),
        DefPushButton("OK", IDOK, 125, 164, 50, 14, WS_GROUP),
        PushButton("Cancel", IDCANCEL, 185, 164, 50, 14),
    }};

// The colours being edited; stored only by OK.
uint8_t g_background_rd[3];
uint8_t g_ambient_rd[3];

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap it to 44, and -5 becomes
// 0.
uint8_t ByteOfRd(int v)
{
    return (uint8_t)std::clamp(v, 0, 255);
}

void SetIntFieldRd(HWND dialog, int id, int value)
{
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    SetDlgItemText(dialog, id, text);
}

// A size typed in a field: kept unless the whole text is one whole number
// in 1..8192 ("700abc" is no size).
void ReadSizeRd(HWND dialog, int id, int* setting)
{
    int value = 0;
    if (GetDlgItemInteger(dialog, id, &value) && value >= 1 && value <= kLargestSideRd)
        *setting = value;
}

// Loads the controls from the settings while WM_INITDIALOG is handled; StoreRd is its mirror
// image, so a control added to one needs its counterpart in the other.
void InitRd(HWND dialog)
{
    CenterWindow(dialog);
    // The box says the opposite of the setting: culling on means unchecked. StoreRd turns it round
    // again.
    CheckDlgButton(dialog, kRenderBackfacesBox, RenderCullBackFaces ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dialog, RenderInColor ? kRenderColorButton : kRenderGraysButton, BST_CHECKED);
    // Clamped in the setting itself, so the change stays even after Cancel. Without it a value of
    // 5 would address 106 + 5 = 111, the width field, instead of a radio button.
    RenderAntialias = std::clamp(RenderAntialias, 0, 2);
    CheckDlgButton(dialog, kRenderNoAntialias + RenderAntialias, BST_CHECKED);
    CheckDlgButton(dialog, RenderUseViewportSize ? kRenderViewportSize : kRenderCustomSize, BST_CHECKED);
    SetIntFieldRd(dialog, kRenderWidthField, RenderWidth);
    SetIntFieldRd(dialog, kRenderHeightField, RenderHeight);
    SetIntFieldRd(dialog, kRenderMapSizeField, ShadowMapSize);
    char text[300];
    // OK reads this text back, so an offset of 0.12345 is shown as 0.123 and becomes 0.123 even if
    // the user never touches the field.
    snprintf(text, sizeof text, "%.3lf", ShadowOffset);
    SetDlgItemText(dialog, kRenderOffsetField, text);
    // Working copies let the swatches show an edited colour while the settings keep the old one
    // until OK.
    for (int k = 0; k < 3; ++k) {
        g_background_rd[k] = ByteOfRd(RenderBackground[k]);
        g_ambient_rd[k] = ByteOfRd(RenderAmbient[k]);
    }
    // An unknown shadow mode is not clamped: no button gets checked, and CheckedOfRd then hands
    // the old value back on OK unless the user picks one.
    if (RenderShadows >= 0 && RenderShadows <= 2)
        CheckDlgButton(dialog, kRenderNoShadows + RenderShadows, BST_CHECKED);
}

// The checked button of a run of radio buttons as 0, 1, 2...; `keep` when
// none is checked.
int CheckedOfRd(HWND dialog, int first, int count, int keep)
{
    // With the antialias run starting at 106 and button 108 checked, the loop stops at i = 2 and
    // returns 2, the setting's value.
    for (int i = 0; i < count; ++i)
        if (IsDlgButtonChecked(dialog, first + i) == BST_CHECKED) return i;
    return keep;
}

// Each control is taken on its own: a width that cannot be used keeps the old width without a
// message, while the height and everything else are still stored and the dialog still closes.
void StoreRd(HWND dialog)
{
    RenderCullBackFaces = IsDlgButtonChecked(dialog, kRenderBackfacesBox) == BST_CHECKED ? 0 : 1;
    RenderInColor = IsDlgButtonChecked(dialog, kRenderColorButton) == BST_CHECKED ? 1 : 0;
    RenderAntialias = CheckedOfRd(dialog, kRenderNoAntialias, 3, RenderAntialias);
    RenderShadows = CheckedOfRd(dialog, kRenderNoShadows, 3, RenderShadows);
    RenderUseViewportSize = IsDlgButtonChecked(dialog, kRenderViewportSize) == BST_CHECKED ? 1 : 0;
    // The sizes are stored whichever resolution button is checked, so custom values typed while
    // the viewport size is chosen are kept for later.
    ReadSizeRd(dialog, kRenderWidthField, &RenderWidth);
    ReadSizeRd(dialog, kRenderHeightField, &RenderHeight);
    ReadSizeRd(dialog, kRenderMapSizeField, &ShadowMapSize);
    double offset = 0;
    // No range applies here, unlike the sizes; when the text cannot be read as a number the old
    // offset stays.
    if (GetDlgItemDouble(dialog, kRenderOffsetField, &offset)) ShadowOffset = offset;
    for (int k = 0; k < 3; ++k) {
        RenderBackground[k] = g_background_rd[k];
        RenderAmbient[k] = g_ambient_rd[k];
    }
}

void DrawSwatchRd(const DRAWITEMSTRUCT* d)
{
    const uint8_t* c = d->CtlID == (UINT)kRenderAmbientSwatch ? g_ambient_rd : g_background_rd;
    HDC hdc = d->hDC;
    // On a palette display PALETTERGB is matched against the palette selected in the device
    // context, so the cube palette must be selected and realized before the fill.
    HPALETTE old = CubePalette ? SelectPalette(hdc, CubePalette, FALSE) : nullptr;
    if (CubePalette) RealizePalette(hdc);
    HBRUSH brush = CreateSolidBrush(PALETTERGB(c[0], c[1], c[2]));
    RECT r = d->rcItem;
    // The fill runs 2 pixels beyond the item on each side, so no border of the button is left in
    // another colour.
    InflateRect(&r, 2, 2);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
    // The context belongs to the system and must not keep the cube palette; the stock palette
    // steps in when the first selection returned no previous one.
    if (CubePalette) SelectPalette(hdc, old ? old : (HPALETTE)GetStockObject(DEFAULT_PALETTE), TRUE);
}

}  // namespace

// Runs the dialog's life: InitRd fills it, the swatches edit the working copies, and only IDOK
// calls StoreRd before closing.
INT_PTR CALLBACK RenderOptionsDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG: InitRd(dialog); return TRUE;
    case WM_DRAWITEM: DrawSwatchRd(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)); return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        switch (id) {
        case IDOK:
            StoreRd(dialog);
            EndDialog(dialog, 1);
            return TRUE;
        // Nothing needs undoing, because the colours were edited in copies and the other controls
        // have not been read yet.
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case kRenderBackgroundSwatch:
        case kRenderAmbientSwatch: {
            // Owner-drawn buttons can send other notifications through WM_COMMAND too; only a
            // click may open the colour dialog.
            if (HIWORD(wparam) != BN_CLICKED) return FALSE;
            uint8_t* c = id == kRenderAmbientSwatch ? g_ambient_rd : g_background_rd;
            // The colour dialog gets pointers into the working copy; on a result of 1 the
            // invalidated swatch is asked to draw again through WM_DRAWITEM and shows the new
            // colour.
            if (EditColorRGB(dialog, &c[0], &c[1], &c[2]) == 1)
                InvalidateRect(GetDlgItem(dialog, id), nullptr, TRUE);
            return TRUE;
        }
        default: return FALSE;
        }
    }
    default: (void)lparam; return CubePaletteDialogMessage(dialog, msg, wparam);
    }
}

void RegisterRenderOptionsDialog()
{
    RegisterDialogResource(&kRenderTemplateRd);
}

int RenderOptions()
{
    // The name must match the first string of the template, which RegisterRenderOptionsDialog has
    // to register beforehand. The call is modal, and its result is dropped, so Cancel and OK look
    // alike to the caller.
    DialogBox(AppInstance, "render", MainWindow, RenderOptionsDialogProc);
    return 1;
}

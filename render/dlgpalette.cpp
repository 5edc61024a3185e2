// dlgpalette.cpp - the palette messages of dialogs that show colour swatches.
#include "render/dlgpalette.h"

#include "render/palette.h"

// Selects and realizes the cube palette in the dialog's DC just long enough to learn how many
// entries changed, then puts the old palette back before releasing the DC.
INT_PTR CubePaletteDialogMessage(HWND dialog, UINT msg, WPARAM wparam)
{
    switch (msg) {
    case WM_QUERYNEWPALETTE: {
        if (DisplayDepth != 8 || !CubePalette) return 0;
        HDC hdc = GetDC(dialog);
        HPALETTE old = SelectPalette(hdc, CubePalette, FALSE);
        const UINT changed = RealizePalette(hdc);
        SelectPalette(hdc, old, FALSE);
        ReleaseDC(dialog, hdc);
        if (changed) InvalidateRect(dialog, nullptr, TRUE);
        return (INT_PTR)changed;
    }
    case WM_PALETTECHANGED:
        // The dialog's own realization also raises this message and needs no second repaint.
        if ((HWND)wparam != dialog) InvalidateRect(dialog, nullptr, TRUE);
        return TRUE;
    default: return FALSE;
    }
}

// dlgpalette.h - the palette messages of dialogs that show colour swatches.
#pragma once

#include "platform/win.h"

// A dialog procedure's answer to WM_QUERYNEWPALETTE and WM_PALETTECHANGED
// for a dialog whose swatches are drawn through the cube palette: on an
// 8-bit display the palette is realized on activation (the number of
// entries that changed, and a repaint when any did); a palette changed by
// another window repaints the dialog.  FALSE for any other message.
INT_PTR CubePaletteDialogMessage(HWND dialog, UINT msg, WPARAM wparam);

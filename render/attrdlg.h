// attrdlg.h - the render attributes of the selected objects (colour,
// shine, texture and bump-map files, transparency) in the dialog
// "Set Object Attributes", and the bump factor.
#pragma once

#include "platform/win.h"

enum {
    kAttrSwatch = 101,
    kAttrShine = 102,
    kAttrTextureButton = 103,
    kAttrTexture = 104,
    kAttrBumpButton = 105,
    kAttrBump = 106,
    kAttrTransparency = 107,
};

// Kept for the run; 0.2 at start.  Nothing reads it yet.
extern double BumpFactor;

void RegisterAttributesDialog();
INT_PTR CALLBACK ObjectAttributesDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
// Shows the dialog over the main window; 1.
int Texture();
// "Bump Factor" with the current value as default; 1 when answered.
int SetBumpFactor();

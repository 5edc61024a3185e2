// renderdlg.h - the Rendering Options dialog over the render settings
// (core/settings.h), which live in memory for the run.
#pragma once

#include "platform/win.h"

// Controls of the dialog "render".
enum : int {
    kRenderBackfacesBox = 101,
    kRenderBackgroundSwatch = 103,
    kRenderColorButton = 104,
    kRenderGraysButton = 105,
    kRenderNoAntialias = 106,
    kRenderMediumAntialias = 107,
    kRenderHighAntialias = 108,
    kRenderViewportSize = 109,
    kRenderCustomSize = 110,
    kRenderWidthField = 111,
    kRenderHeightField = 112,
    kRenderNoShadows = 113,
    kRenderNormalShadows = 114,
    kRenderBestShadows = 115,
    kRenderMapSizeField = 116,
    kRenderOffsetField = 117,
    kRenderAmbientSwatch = 120,
};

void RegisterRenderOptionsDialog();
// Command: the dialog; 1 whatever the user chose.
int RenderOptions();
INT_PTR CALLBACK RenderOptionsDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

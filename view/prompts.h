// prompts.h - the viewport frame: the child of the main window that holds
// the viewport windows.
#pragma once

#include "platform/win.h"

// Re-arranges the viewports on every size change.
LRESULT CALLBACK ViewportFrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

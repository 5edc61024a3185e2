// dibwindow.h - the display window: a top-level window showing a 24-bit
// DIB, with Save As, Copy To Clipboard, Print and Close in its own menu.
// The renderer opens one for its result and the Display command for a
// loaded bitmap.
#pragma once

#include "render/dib.h"

// One per display window, pointer in the window's first extra-data slot.
struct DIBWINDOW {
    DIB* dib;   // the 24-bit image shown
    DIB* copy;  // the 8-bit copy shown on 8-bit displays, or null
    int grey;   // 1: the copy holds shading-palette greys; 0: cube dither
};

// Window class name ("Bront Render Display %d Class" with the instance).
const char* DIBWindowClassName();
int RegisterDIBWindowClass();
void UnregisterDIBWindowClass();
void RegisterDisplayMenu();

// NULL unless the DIB is given and 24-bit; the window takes the DIB over.
HWND ShowDIBWindow(DIB* dib, int grey);
// NULL for no DIB; the window takes both DIBs over.
HWND CreateDIBWindow(DIB* dib, DIB* copy, int grey);
LRESULT CALLBACK DIBWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void SaveDIBWindowBitmap(HWND hwnd, DIBWINDOW* record);

// Command: choose a bitmap file and show it in a display window.
int Display();

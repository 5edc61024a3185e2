// winutil.h - small window helpers shared by the program's window code:
// rectangles, modifier keys, message parameters and the heights the main
// window's layout needs.  They hold no state.
#pragma once

#include "platform/win.h"

#include <cstdint>

// The window's screen rectangle in its parent's client coordinates.
void GetWindowRectInParent(HWND window, RECT* rect);
// A heap copy of the window's text (the caller frees it); null for a null
// window or without memory.
char* GetWindowTextCopy(HWND window);
// 1 while the key is held.
int ShiftKeyDown();
int CtrlKeyDown();
// The upper 16 bits of a 32-bit message parameter.
uint16_t HighWord(uintptr_t value);
int IsWindowMaximized(HWND window);
// Keeps a window rectangle on the screen without changing its size: first
// moved left until its right edge is the screen's, then right until its left
// edge is 0; the same vertically.  A rectangle wider than the screen ends at
// left 0 with its right edge beyond the screen.
void ClampRectToScreen(RECT* rect);
// The status bar's height in pixels (0 without a status bar).
int StatusBarHeight();

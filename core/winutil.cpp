// winutil.cpp - window helpers.
#include "core/winutil.h"

#include "core/statusbar.h"

#include <cstdlib>

void GetWindowRectInParent(HWND window, RECT* rect)
{
    GetWindowRect(window, rect);
    HWND parent = GetParent(window);
    POINT a = {rect->left, rect->top}, b = {rect->right, rect->bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

char* GetWindowTextCopy(HWND window)
{
    if (!window) return nullptr;
    int length = GetWindowTextLength(window);
    if (length < 0) length = 0;
    // For a text of 5 characters the block has 7 zeroed bytes and GetWindowText may fill 6 with
    // the NUL, so the copy stays terminated even if the call writes nothing.
    char* copy = static_cast<char*>(calloc((size_t)length + 2, 1));
    if (!copy) return nullptr;
    GetWindowText(window, copy, length + 1);
    return copy;
}

int ShiftKeyDown()
{
    // The high bit is the key being down; the low bit, the toggle state, is masked off.
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

int CtrlKeyDown()
{
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

uint16_t HighWord(uintptr_t value)
{
    // 0x00780001 gives 0x0078; on 64-bit builds the bits above 32 are dropped.
    return (uint16_t)((value >> 16) & 0xFFFF);
}

int IsWindowMaximized(HWND window)
{
    return IsZoomed(window) ? 1 : 0;
}

void ClampRectToScreen(RECT* rect)
{
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // On a screen 1920 wide, 1800..2000 moves by -80 to 1720..1920.
    if (rect->right > width) OffsetRect(rect, width - rect->right, 0);
    if (rect->left < 0) OffsetRect(rect, -rect->left, 0);
    if (rect->bottom > height) OffsetRect(rect, 0, height - rect->bottom);
    if (rect->top < 0) OffsetRect(rect, 0, -rect->top);
}

int StatusBarHeight()
{
    return StatusBar ? StatusBar->height : 0;
}

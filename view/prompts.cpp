// prompts.cpp - the viewport frame's window procedure.
#include "view/prompts.h"

#include "view/viewport.h"

LRESULT CALLBACK ViewportFrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_SIZE) {
        ArrangeViewports();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

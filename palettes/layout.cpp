// layout.cpp - the main window's client area: console, docked palettes and
// the viewport frame share it.
#include "palettes/layout.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "core/winutil.h"

#include "platform/win.h"

void LayoutMainWindow()
{
    if (!MainWindow || !IsWindow(MainWindow) || IsIconic(MainWindow)) return;
    RECT r;
    GetClientRect(MainWindow, &r);
    int width = r.right - r.left;
    if (StatusBar && StatusBar->window) {
        int bar_height = StatusBarHeight();
        MoveWindow(StatusBar->window, r.left, r.bottom - bar_height, width, bar_height, TRUE);
        r.bottom -= bar_height;
    }
    int console_height = CommandPaneHeight();
    if (ConsoleWindow && console_height > 0) {
        if (ConsoleOnTop) {
            MoveWindow(ConsoleWindow, r.left, r.top, width, console_height, TRUE);
            r.top += console_height;
        } else {
            MoveWindow(ConsoleWindow, r.left, r.bottom - console_height, width, console_height,
                       TRUE);
            r.bottom -= console_height;
        }
    }
    if (ViewportFrameWindow && r.bottom > r.top)
        MoveWindow(ViewportFrameWindow, r.left, r.top, width, r.bottom - r.top, TRUE);
}

// keys.cpp - keys the main window acts on itself.
//
// The view keys (Page Up and Down, Home, End, the arrows, Control with 1, 2,
// 5, 6 and P) act on the active viewport and do nothing while there is none;
// they come with the viewports, the line-timing keys F3 to F7 with the
// renderer.
#include "shell/keys.h"

#include "core/command.h"
#include "core/console.h"

void ProcessKeyDown(int vk, LPARAM)
{
    switch (vk) {
    case VK_ESCAPE: ClearConsoleInput(); break;
    case VK_DELETE: QueueCommand("Delete"); break;
    case VK_F2: ToggleHistoryWindow(Console); break;
    default: break;
    }
}

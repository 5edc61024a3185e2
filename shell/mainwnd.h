// mainwnd.h - the main window: the frame of the whole program.
//
// It holds the console's command pane and the viewport frame, owns every
// dialog, and keeps the keyboard focus so that typed characters reach the
// console wherever the pointer is.  Its placement is read from the settings
// file when it is made and written back when it closes.
#pragma once

#include "core/globals.h"
#include "platform/win.h"

// Registers the classes, makes the main window and its children, places it.
// 1 when they exist, else 0.
int CreateMainWindow();
void UnregisterMainWindowClasses(HINSTANCE instance);
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The Exit command: asks the main window to close.  1.
int Exit();
// The program's exit status when a script's input ended while the document
// held unsaved changes: they are given up without a question.
constexpr int ExitUnsavedChanges = 4;

// The main window's minimum tracking size, both ways.
constexpr int MainMinTrackSize = 50;
// A saved WindowSize text ("left,top,right,bottom") as a normal position on
// a screen of the given size: 1 with the rectangle moved and shrunk as
// little as it takes to lie on the screen; 0 when the text is malformed,
// the window would be smaller than its minimum tracking size or lies
// wholly off the screen (the default placement stays).
int SavedPlacementOnScreen(const char* text, int screen_width, int screen_height, RECT* out);

// globals.h - the program-wide handles and paths set at start-up: the
// program instance, its folder and settings file, the document name, the
// main window and the viewport frame, and the projected-point scratch
// arrays.  Start-up and the main window fill them; every layer reads them.
#pragma once

#include "platform/win.h"

#include <cstdint>

extern HWND MainWindow;
extern HWND ViewportFrameWindow;  // null until the viewports exist

// Fields for paths; the program folder is read from the module path.
constexpr int ProgramPathSize = 4096;

extern HINSTANCE AppInstance;
extern char ProgramFolder[ProgramPathSize];  // with a trailing separator
extern char SettingsPath[ProgramPathSize];   // ProgramFolder + "Bront.ini"
extern char ModelFileName[ProgramPathSize];   // "Untitled.3dm" at start

// Scratch arrays of projected points, filled by the viewport code.
constexpr int ProjectedPointCapacity = 15000;
extern int ProjectedPointCount;
extern double (*ProjectedPoints)[2];
extern int32_t (*ProjectedPixels)[2];

// The debug state of the Debug command (initially off); while it is on,
// the point maps that honour it stop in the debugger at every point.
extern int DebugState;
// A breakpoint for an attached debugger; nothing without one (a trap
// would end the program).
void DebuggerBreak();

// globals.cpp - the program-wide handles and paths; see globals.h.
#include "core/globals.h"

HINSTANCE AppInstance = nullptr;
char ProgramFolder[ProgramPathSize];
char SettingsPath[ProgramPathSize];
char ModelFileName[ProgramPathSize];
HWND MainWindow = nullptr;
HWND ViewportFrameWindow = nullptr;
int ProjectedPointCount = 0;
double (*ProjectedPoints)[2] = nullptr;
int32_t (*ProjectedPixels)[2] = nullptr;

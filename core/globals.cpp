// globals.cpp - the program-wide handles and paths; see globals.h.
#include "core/globals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

HINSTANCE AppInstance = nullptr;
char ProgramFolder[ProgramPathSize];
char SettingsPath[ProgramPathSize];
char ModelFileName[ProgramPathSize];
HWND MainWindow = nullptr;
HWND ViewportFrameWindow = nullptr;
int ProjectedPointCount = 0;
double (*ProjectedPoints)[2] = nullptr;
int32_t (*ProjectedPixels)[2] = nullptr;
int DebugState = 0;

namespace {

// A tracer named in the process status is taken for a debugger.
bool DebuggerAttached()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    std::fclose(f);
    return tracer != 0;
}

}  // namespace

void DebuggerBreak()
{
    if (DebuggerAttached()) std::raise(SIGTRAP);
}

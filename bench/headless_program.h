// headless_program.h - the program started in-process on the headless
// window system for the benchmarks that time what a user waits for: start
// in a fresh program folder, run the main loop until nothing is waiting,
// find a viewport by title, close and clean up.
#pragma once

#include "pin_core.h"
#include "core/undo.h"
#include "document/object.h"
#include "platform/test.h"
#include "platform/win.h"
#include "shell/startup.h"
#include "view/viewport.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

inline void RunUntilIdle()
{
    for (int i = 0; i < 20000; ++i) {
        int code = 0;
        if (!MainLoopTurn(&code)) return;
        if (!HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT))) return;
    }
}

inline VIEWPORT* View(const char* title)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        char text[64];
        GetWindowText(vp->hwnd, text, sizeof text);
        if (std::strcmp(text, title) == 0) return vp;
    }
    return nullptr;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds since start.
inline double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The document emptied between rounds: objects and undo records.
inline void ClearDocument()
{
    FreeAllObjects();
    ClearUndoList();
    RunUntilIdle();
}

template <class F> double TimeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The viewport of that title maximised and the main window resized so that
// it is width x height pixels; null when there is no such viewport.
inline VIEWPORT* SizedView(const char* title, int width, int height)
{
    VIEWPORT* vp = View(title);
    if (!vp) return nullptr;
    MaximizeViewport(vp);
    RunUntilIdle();
    RECT main;
    GetWindowRect(MainWindow, &main);
    MoveWindow(MainWindow, main.left, main.top, (main.right - main.left) + (width - vp->Width),
               (main.bottom - main.top) + (height - vp->Height), TRUE);
    RunUntilIdle();
    return vp;
}

// The running program on a screen of width x height in a new folder
// (written to folder, which holds at least 32 characters): false when it
// could not start.
inline bool StartProgram(int width, int height, char* folder)
{
    PlatformOptions o;
    o.backend = PlatformBackend::Headless;
    o.width = width;
    o.height = height;
    if (!PlatformInit(o)) return false;
    std::strcpy(folder, "/tmp/bront-bench-XXXXXX");
    if (!mkdtemp(folder)) return false;
    headless::SetModuleFileNameOverride((std::string(folder) + "/bront").c_str());
    char cl[1] = "";
    if (!StartUp(PlatformInstance(), cl, SW_SHOWDEFAULT)) return false;
    BeginMainLoop("");
    RunUntilIdle();
    return true;
}

// Closes the program (a changed document is given up) and removes its
// folder: the exit status.
inline int StopProgram(const char* folder)
{
    PostMessage(MainWindow, WM_CLOSE, 0, 0);
    headless::AnswerNextMessageBox(IDNO);
    RunUntilIdle();
    PlatformShutdown();
    // Removed in process: a folder name never passes through a shell.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return ec ? 1 : 0;
}

}  // namespace bench

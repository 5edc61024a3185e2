// headless_program.h - the program started in-process on the headless
// window system, for benchmarks that time its real paths.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/test.h"
#include "platform/win.h"
#include "shell/startup.h"

namespace benchprog {

// Turns the main loop until nothing waits.
inline void RunUntilIdle()
{
    for (int i = 0; i < 20000; ++i) {
        int code = 0;
        if (!MainLoopTurn(&code)) return;
        if (!HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT))) return;
    }
}

// A screen of width x height, the program folder a new temporary one (so no
// settings are read; its path in *folder), start-up and the main loop's
// start; false when any step fails.
inline bool StartHeadless(int width, int height, std::string* folder_path)
{
    PlatformOptions o;
    o.backend = PlatformBackend::Headless;
    o.width = width;
    o.height = height;
    if (!PlatformInit(o)) return false;
    char folder[] = "/tmp/bront-bench-XXXXXX";
    if (!mkdtemp(folder)) return false;
    *folder_path = folder;
    headless::SetModuleFileNameOverride((std::string(folder) + "/bront").c_str());
    char cl[1] = "";
    if (!StartUp(PlatformInstance(), cl, SW_SHOWDEFAULT)) return false;
    BeginMainLoop("");
    RunUntilIdle();
    return true;
}

}  // namespace benchprog

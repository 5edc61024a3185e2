// headless_fuzz.h - the running program on the headless window system for
// the fuzz targets that read a file as the program's own command does: a
// fresh program folder, the main loop run until nothing waits, the input
// written to a file, the program closed at exit like its window so that the
// leak checker sees only what a read left behind.
#pragma once

#include "core/globals.h"
#include "platform/test.h"
#include "platform/win.h"
#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz_headless {

inline std::string& Folder()
{
    static std::string folder;
    return folder;
}

inline void RunUntilIdle()
{
    for (int i = 0; i < 20000; ++i) {
        int code = 0;
        if (!MainLoopTurn(&code)) abort();  // the program must not end
        if (!HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT))) return;
    }
}

inline void StopProgram()
{
    DocumentModified = 0;
    if (MainWindow)
        PostMessage(MainWindow, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
    int code = 0;
    for (int i = 0; i < 20000 && MainLoopTurn(&code); ++i) {
    }
    PlatformShutdown();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

// Starts the program in a new folder named after the target: false when it
// could not start.
inline bool StartProgram(const char* target)
{
    PlatformOptions o;
    o.backend = PlatformBackend::Headless;
    o.width = 800;
    o.height = 600;
    if (!PlatformInit(o)) return false;
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bront-" + target + "-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    Folder() = tmpl;
    headless::SetModuleFileNameOverride((Folder() + "/bront").c_str());
    char cl[1] = "";
    if (!StartUp(PlatformInstance(), cl, SW_SHOWDEFAULT)) return false;
    BeginMainLoop("");
    RunUntilIdle();
    atexit(StopProgram);
    return true;
}

inline bool PutFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace fuzz_headless

// system.cpp - bringing the layer up and down, and the small system services
// (module path, version, the no-op control-library calls).
#include "platform/win.h"

#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/charset.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/help.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/profile.h"
#include "platform/queue.h"
#include "platform/resources.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "platform/window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace plat {

const Backend* g_backend = nullptr;
std::string g_module_override;
static bool g_up = false;
static bool g_echo = false;

}  // namespace plat

using namespace plat;

// "WxH": two decimal numbers and nothing else, each within the limits.
static bool ParseSize(const char* s, int* w, int* h)
{
    if (!s) return false;
    long v[2] = {0, 0};
    const char* p = s;
    for (int k = 0; k < 2; ++k) {
        if (!isdigit((unsigned char)*p)) return false;
        while (isdigit((unsigned char)*p) && v[k] <= PlatformMaxScreenSide) v[k] = v[k] * 10 + (*p++ - '0');
        if (k == 0 && *p++ != 'x') return false;
    }
    if (*p || v[0] < PlatformMinScreenWidth || v[1] < PlatformMinScreenHeight ||
        v[0] > PlatformMaxScreenSide || v[1] > PlatformMaxScreenSide)
        return false;
    *w = (int)v[0];
    *h = (int)v[1];
    return true;
}

PlatformOptions PlatformOptionsFromArgs(int* argc, char** argv)
{
    PlatformOptions o;
    bool force_headless = false;
    ParseSize(getenv("BRONT_SCREEN"), &o.width, &o.height);
    int out = 1;
    for (int i = 1; argc && i < *argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--headless") == 0) {
            force_headless = true;
        } else if ((strcmp(a, "--screen") == 0 && i + 1 < *argc) || strncmp(a, "--screen=", 9) == 0) {
            const char* value = a[8] == '=' ? a + 9 : argv[++i];
            if (!ParseSize(value, &o.width, &o.height)) o.bad_option = value;
        } else if ((strcmp(a, "--settings") == 0 && i + 1 < *argc && argv[i + 1][0]) ||
                   (strncmp(a, "--settings=", 11) == 0 && a[11])) {
            const char* name = a[10] == '=' ? a + 11 : argv[++i];
            // Absolute, so that a later change of folder does not move it.
            static std::string settings;
            settings = name;
            char cwd[4096];
            if (name[0] != '/' && getcwd(cwd, sizeof cwd)) settings = std::string(cwd) + "/" + name;
            o.settings_file = settings.c_str();
        } else {
            argv[out++] = argv[i];
        }
    }
    if (argc) {
        *argc = out;
        argv[out] = nullptr;
    }
    const char* x = getenv("DISPLAY");
    const char* wl = getenv("WAYLAND_DISPLAY");
    bool display = (x && *x) || (wl && *wl);
    o.backend = display && !force_headless ? PlatformBackend::Display : PlatformBackend::Headless;
    o.script_stdin = o.backend == PlatformBackend::Headless;
    // A headless run starts from the defaults and leaves the desktop's
    // settings alone, so that a script's run does not depend on the last one.
    o.profile = o.settings_file                             ? PlatformProfile::File
                : o.backend == PlatformBackend::Headless ? PlatformProfile::Memory
                                                          : PlatformProfile::ConfigFolder;
    return o;
}

BOOL PlatformInit(const PlatformOptions& options)
{
    if (g_up) PlatformShutdown();
    std::string error;
    if (!TextInit(&error)) {
        fprintf(stderr, "bront: %s\n", error.c_str());
        return FALSE;
    }
    int w = 0, h = 0;
    bool ok = options.backend == PlatformBackend::Display ? DisplayBackendInit(options, &w, &h)
                                                          : HeadlessBackendInit(options, &w, &h);
    if (!ok) {
        TextShutdown();
        return FALSE;
    }
    ProfileInit(options.profile, options.settings_file ? options.settings_file : "");
    ScreenInit(w, h);
    GdiInit();
    QueueInit();
    InputInit();
    MenuInit();
    DialogInit();
    ControlsInit();
    HelpInit();
    ScreenFillRegion(RegionFromRect(ScreenRect()), DesktopPixel());
    g_echo = options.backend == PlatformBackend::Headless && options.script_stdin;
    g_up = true;
    return TRUE;
}

void PlatformShutdown()
{
    if (!g_up) return;
    WindowsShutdown();
    HelpShutdown();
    MenuShutdown();
    ResourcesShutdown();
    GdiShutdown();
    InputShutdown();
    QueueShutdown();
    ClipboardShutdown();
    ProfileShutdown();
    if (g_backend) g_backend->shutdown();
    g_backend = nullptr;
    TextShutdown();
    ScreenShutdown();
    g_module_override.clear();
    g_echo = false;
    g_up = false;
}

// A stable token that prints as a decimal in class names; never dereferenced.
HINSTANCE PlatformInstance()
{
    return reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});
}

void EchoToStdout(const char* text)
{
    if (!g_echo || !text) return;
    fputs(HeadlessMirrorText(Cp1252ToUtf8(text).c_str()).c_str(), stdout);
    fflush(stdout);
}

void ScriptCommandEnded(const char* command)
{
    DropUnusedScriptAnswers(command ? command : "");
}

DWORD GetModuleFileName(HMODULE, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    std::string path = g_module_override;
    if (path.empty()) {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) {
            buffer[0] = 0;
            return 0;
        }
        // In the program's 8-bit set; a path it cannot name is not given.
        if (!Utf8ToCp1252(std::string(buf, (size_t)n), &path)) {
            buffer[0] = 0;
            return 0;
        }
    }
    // Cut to the buffer, always terminated; a cut result reports the full size.
    if (path.size() >= size) {
        memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    return (DWORD)path.size();
}

// The program asks for a platform newer than 3.50 and not the 16-bit host.
DWORD GetVersion()
{
    return 4u | (0u << 8) | (1381u << 16);
}

BOOL GetVersionEx(LPOSVERSIONINFO info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFO)) return FALSE;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 1381;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

void InitCommonControls() {}
BOOL Ctl3dRegister(HINSTANCE)
{
    return TRUE;
}
BOOL Ctl3dAutoSubclass(HINSTANCE)
{
    return TRUE;
}
BOOL Ctl3dUnregister(HINSTANCE)
{
    return TRUE;
}

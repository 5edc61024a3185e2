// startup.cpp - start-up, the main loop and shutdown.
//
// Start-up calls each subsystem's initialisation in a fixed order: common
// controls, the platform check, the program folder, the raster line table
// and the reciprocal table, the command queue, the object class table, the
// projected-point arrays, the 3-D dialog controls, the program-wide
// settings and document lists, the main window with its console and status
// bar, the message window, the command table, the document name, the
// default viewports.
// Subsystems that are not part of the program yet take no step.  Every step
// that can fail ends start-up with 0; ShutDown then releases what was made.
#include "shell/startup.h"

#include "document/layer.h"
#include "document/object.h"
#include "files/filecmds.h"
#include "files/recent.h"
#include "palettes/workspace.h"
#include "kv/object/base/kv_init.h"
#include "raster/line_table.h"
#include "render/fixed.h"
#include "shell/cmdtable.h"
#include "core/command.h"
#include "core/console.h"
#include "core/registry.h"
#include "shell/mainwnd.h"
#include "core/settings.h"
#include "shell/initglobals.h"
#include "shell/shell_resources.h"
#include "core/statusbar.h"
#include "core/undo.h"
#include "view/mscribe.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include "platform/charset.h"
#include "platform/sysmem.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The file-name field of the Open command.
constexpr size_t kFileNameField = 500;
UINT_PTR g_wake_timer = 0;

// Drive and folder of the module path, with the separator; false when the
// path cannot be had or does not fit.
bool FindProgramFolder()
{
    char module[ProgramPathSize];
    DWORD n = GetModuleFileName(nullptr, module, sizeof module);
    if (n == 0 || n >= sizeof module) return false;
    const char* slash = strrchr(module, '/');
    size_t folder = slash ? (size_t)(slash - module) + 1 : 0;
    static const char kSettings[] = "Bront.ini";
    if (folder + sizeof kSettings > sizeof SettingsPath) return false;
    memcpy(ProgramFolder, module, folder);
    ProgramFolder[folder] = 0;
    memcpy(SettingsPath, module, folder);
    memcpy(SettingsPath + folder, kSettings, sizeof kSettings);
    return true;
}

}  // namespace

int IsSupportedWindowsVersion(const OSVERSIONINFO* v)
{
    if (v->dwPlatformId == VER_PLATFORM_WIN32s) return 0;
    return v->dwMajorVersion > 3 || (v->dwMajorVersion == 3 && v->dwMinorVersion > 50);
}

int CheckWindowsVersion()
{
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionEx(&v) && IsSupportedWindowsVersion(&v)) return 1;
    MessageBox(nullptr, "This version of Bront requires Windows NT version 3.51 or Windows 95.\n",
               "Unsupported Windows platform", MB_OK);
    return 0;
}

int StartUp(HINSTANCE instance, LPSTR, int)
{
    // Before the first large block: kernel calls keep their working memory
    // mapped from one call to the next.
    plat::SetProgramHeap();
    InitCommonControls();
    AppInstance = instance;
    // A write past the file-size limit fails like a full disk instead of
    // ending the program with the document unsaved.
    signal(SIGXFSZ, SIG_IGN);
    if (!CheckWindowsVersion()) return 0;
    if (!FindProgramFolder()) {
        // Never a silent end: the path of the program is longer than the
        // program can hold.
        MessageBox(nullptr, "The program's folder cannot be found, or its path is too long.",
                   "Bront", MB_OK);
        return 0;
    }
    if (!InitLineRasterTable() || !InitReciprocalTable()) return 0;
    if (!AllocCommandBuffers()) return 0;
    CreateObjectClassTable();
    ProjectedPointCount = 0;
    ProjectedPoints =
        static_cast<double(*)[2]>(calloc(ProjectedPointCapacity, sizeof *ProjectedPoints));
    ProjectedPixels =
        static_cast<int32_t(*)[2]>(calloc(ProjectedPointCapacity, sizeof *ProjectedPixels));
    if (!ProjectedPoints || !ProjectedPixels) return 0;
    Ctl3dRegister(instance);
    Ctl3dAutoSubclass(instance);
    RegisterShellResources();
    InitGlobals();
    if (!CreateMainWindow()) return 0;
    InitMessageWindow();
    for (int i = 0; i < FolderTableCount; ++i)
        if (FolderTables[i]->main_window_made) FolderTables[i]->main_window_made();
    RegisterCommandTable();
    snprintf(ModelFileName, sizeof ModelFileName, "%s", "Untitled.3dm");
    UpdateTitleBar();
    CreateDefaultViewports();
    for (int i = 0; i < FolderTableCount; ++i)
        if (FolderTables[i]->start_up && !FolderTables[i]->start_up()) return 0;
    return 1;
}

void ShutDown()
{
    // The arm first: its port is closed before anything else goes.
    EndMscribe();
    // The main window is gone by now, and the console's windows and the
    // viewports with it.  Viewports still listed are reported (in a box: no
    // console is left to show a line), then released.
    for (int i = FolderTableCount - 1; i >= 0; --i)
        if (FolderTables[i]->shut_down) FolderTables[i]->shut_down();
    if (FirstViewport) MessageBox(nullptr, "Error - FirstViewport is not NULL", nullptr, MB_OK);
    DestroyAllViewports();
    EndMessageWindow();
    UnregisterMainWindowClasses(AppInstance);
    UnregisterConsoleClasses(AppInstance);
    UnregisterStatusBarClass(AppInstance);
    FreeLineTable();
    FreeReciprocalTable();
    DestroyConsole(Console);
    Console = nullptr;
    ConsoleWindow = nullptr;
    FreeAllObjects();
    FreeCommands();
    CommandDepth = 0;
    FreeUndoLists();
    // The last emptying's freeing ends before the kernel is cleaned up.
    FinishEmptying();
    kv_cleanup();
    FreeGlobals();
    Ctl3dUnregister(AppInstance);
    FreeObjectClassTable();
    FreeCommandBuffers();
    free(ProjectedPoints);
    free(ProjectedPixels);
    ProjectedPoints = nullptr;
    ProjectedPixels = nullptr;
    ProjectedPointCount = 0;
    FreeLayerTable();
    DeleteLayerPen();
    DocumentModified = 0;
    SaveRecentFiles();
    // Flush the platform's copy of the settings file.
    WritePrivateProfileString(nullptr, nullptr, nullptr, SettingsPath);
}

int CommandLineFromArgs(const PlatformOptions& options, int argc, char** argv,
                        std::string* command_line)
{
    command_line->clear();
    if (options.bad_option) {
        fprintf(stderr, "bront: --screen %s is not a size WxH from %dx%d to %dx%d\n",
                options.bad_option, PlatformMinScreenWidth, PlatformMinScreenHeight,
                PlatformMaxScreenSide, PlatformMaxScreenSide);
        fputs("Try 'bront --help'.\n", stderr);
        return 2;
    }
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && strcmp(argv[i], "--") == 0) {
            options_end = true;
            continue;
        }
        // What the platform left of the options is unknown or incomplete.
        if (!options_end && argv[i][0] == '-' && argv[i][1] == '-') {
            if (strcmp(argv[i], "--settings") == 0 || strcmp(argv[i], "--screen") == 0)
                fprintf(stderr, "bront: %s needs a value\n", argv[i]);
            else
                fprintf(stderr, "bront: unknown option %s\n", argv[i]);
            fputs("Try 'bront --help'.\n", stderr);
            return 2;
        }
        // The command line is UTF-8; the program names files in its 8-bit set.
        std::string name;
        if (!plat::Utf8ToCp1252(argv[i], &name)) {
            fprintf(stderr,
                    "bront: the file name %s holds a character outside the program's character "
                    "set\n",
                    argv[i]);
            return 2;
        }
        if (!command_line->empty()) *command_line += ' ';
        *command_line += name;
    }
    return 0;
}

int OpenCommandLineFile(const char* command_line)
{
    if (!command_line || !*command_line) return 0;
    std::string name(command_line);
    // The quotes a shell would have taken off.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (name.find('"') != std::string::npos) {
        ConsolePrintf("A file name cannot hold a double quote: %s\n", command_line);
        return 0;
    }
    if (name.size() >= kFileNameField) {
        ConsolePrintf(
            "The file name on the command line is too long (%zu characters; at most %zu).\n",
            name.size(), kFileNameField - 1);
        return 0;
    }
    std::string text = "Open \"" + name + "\"";
    if (!QueueCommandWord(text.c_str())) return 0;
    ConsolePrintf("%s\n", text.c_str());
    return 1;
}

void BeginMainLoop(const char* command_line)
{
    LoadLastWorkspace();
    ShowCommandPrompt();
    OpenCommandLineFile(command_line);
    // Wakes the loop so that text waiting in the queue is noticed.
    g_wake_timer = SetTimer(nullptr, 0, 100, nullptr);
}

int MainLoopTurn(int* exit_code)
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            KillTimer(nullptr, g_wake_timer);
            g_wake_timer = 0;
            ShutDown();
            *exit_code = (int)msg.wParam;
            return 0;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (CommandBuffer && CommandBuffer[0]) {
        ExecuteNextCommand();
        ShowCommandPrompt();
    }
    return 1;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int show)
{
    if (!StartUp(instance, command_line, show)) {
        ShutDown();
        return 1;
    }
    BeginMainLoop(command_line);
    for (;;) {
        // Queued text is taken at once; only an empty queue waits for a
        // message.  A script's end therefore never overtakes its commands.
        if (!CommandBuffer[0]) {
            // Idle: the last emptying's objects are freed meanwhile.
            ReleaseEmptying();
            WaitMessage();
        }
        int code = 0;
        if (!MainLoopTurn(&code)) return code;
    }
}

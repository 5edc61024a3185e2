// Fuzz target: the workspace file's reader.  The input is a whole .ws file,
// loaded as OpenWS loads it in the running program (headless).  A refused
// file must leave the toolboxes as they were; a loaded one must keep the
// model's rules (a 24-bit strip with a slot for every button, unique names,
// each window holding its record), be painted, and write back to a file
// that loads again.
#include "core/command.h"
#include "core/globals.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/test.h"
#include "platform/win.h"
#include "render/dib.h"
#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

void RunUntilIdle()
{
    for (int i = 0; i < 20000; ++i) {
        int code = 0;
        if (!MainLoopTurn(&code)) abort();  // the program must not end
        if (!HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT))) return;
    }
}

std::string g_folder;

void StopProgram()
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
    std::filesystem::remove_all(g_folder, ec);
}

bool StartProgram()
{
    PlatformOptions o;
    o.backend = PlatformBackend::Headless;
    o.width = 800;
    o.height = 600;
    if (!PlatformInit(o)) return false;
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bront-wsfile-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    g_folder = tmpl;
    headless::SetModuleFileNameOverride((g_folder + "/bront").c_str());
    char cl[1] = "";
    if (!StartUp(PlatformInstance(), cl, SW_SHOWDEFAULT)) return false;
    BeginMainLoop("");
    RunUntilIdle();
    atexit(StopProgram);
    return true;
}

bool PutFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void CheckModel()
{
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) {
        for (TOOLBOXREC* o = t->next; o; o = o->next)
            if (strcasecmp(o->name, t->name) == 0) abort();
        if (ToolboxFromWindow(t->hwnd) != t) abort();
        if (t->button_width < 4 || t->button_width > 256 || t->button_height < 4 || t->button_height > 256)
            abort();
        if (t->dock_side < 0 || t->dock_side > 4) abort();
        if (!t->first_button) continue;
        if (!t->strip || DIBBitCount(t->strip) != 24 || DIBHeight(t->strip) != t->button_height) abort();
        for (TOOLBUTTON* b = t->first_button; b; b = b->next) {
            if (b->image_index < 0 || (b->image_index + 1) * t->button_width > DIBWidth(t->strip)) abort();
            if (!b->link || !b->title || !b->reserved || !b->left_command || !b->right_command) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartProgram();
    if (!ready) abort();
    const std::string in = g_folder + "/in.ws", out = g_folder + "/out.ws";
    if (!PutFile(in, data, size)) abort();
    // A set of one's own for a refused file to leave alone.
    if (!ToolboxList) {
        TOOLBOXREC* t = NewToolbox();
        if (!t || !NewToolboxButton(t)) abort();
    }
    const int before = ToolboxCount();
    const TOOLBOXREC* head = ToolboxList;
    const int next_order = NextDockOrder;
    if (LoadWorkspace(in.c_str()) != 1) {
        if (ToolboxCount() != before || ToolboxList != head || NextDockOrder != next_order) abort();
        CheckModel();
        remove(in.c_str());
        return 0;
    }
    CheckModel();
    InvalidateAllToolboxes();
    RunUntilIdle();
    if (WriteWorkspace(out.c_str()) != 1) abort();
    const int loaded = ToolboxCount();
    if (LoadWorkspace(out.c_str()) != 1 || ToolboxCount() != loaded) abort();
    CheckModel();
    RunUntilIdle();
    remove(in.c_str());
    remove(out.c_str());
    return 0;
}

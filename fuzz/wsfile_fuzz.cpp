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
#include "platform/win.h"
#include "render/dib.h"
#include "headless_fuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace {

using fuzz_headless::PutFile;
using fuzz_headless::RunUntilIdle;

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
    static const bool ready = fuzz_headless::StartProgram("wsfile");
    if (!ready) abort();
    const std::string in = fuzz_headless::Folder() + "/in.ws", out = fuzz_headless::Folder() + "/out.ws";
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

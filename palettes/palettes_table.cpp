// palettes_table.cpp - the toolboxes start once the main window exists (they
// are its owned windows) and end after it is gone.
#include "palettes/palettes_table.h"

#include "palettes/bmpedit.h"
#include "palettes/btnedit.h"
#include "palettes/toolbox.h"
#include "palettes/toolboxdlg.h"
#include "palettes/workspace.h"

namespace {

void ShutDownToolboxes()
{
    // Normally freed with the main window, which destroys its owned windows;
    // any left over go now, before their class is unregistered.
    DestroyAllToolboxes();
    EndToolboxes();
}

void RegisterPaletteResources()
{
    RegisterToolboxDialogs();
    RegisterButtonEditorResources();
    RegisterBitmapEditorResources();
}

// The state kept between uses starts afresh with the program.
void InitPaletteGlobals()
{
    InitWorkspaceGlobals();
    ResetBitmapEditor();
}

const COMMANDROW kPaletteCommands[] = {
    {"OpenWS", OpenWSCommand, 0},
    {"SaveWS", SaveWSCommand, 0},
    {"SaveWSAs", SaveWSAsCommand, 0},
    {"toolbox", ToolboxCommand, 0},
};

}  // namespace

const FOLDERTABLE PalettesTable = {
    "palettes",         RegisterPaletteResources,
    kPaletteCommands,   (int)(sizeof kPaletteCommands / sizeof kPaletteCommands[0]),
    InitPaletteGlobals, nullptr,
    nullptr,            ShutDownToolboxes,
    InitToolboxes,
};

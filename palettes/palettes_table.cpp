// palettes_table.cpp - the toolboxes start once the main window exists (they
// are its owned windows) and end after it is gone.
#include "palettes/palettes_table.h"

#include "palettes/toolbox.h"
#include "palettes/workspace.h"

namespace {

void ShutDownToolboxes()
{
    // Normally freed with the main window, which destroys its owned windows;
    // any left over go now, before their class is unregistered.
    DestroyAllToolboxes();
    EndToolboxes();
}

const COMMANDROW kPaletteCommands[] = {
    {"OpenWS", OpenWSCommand, 0},
};

}  // namespace

const FOLDERTABLE PalettesTable = {
    "palettes", nullptr, kPaletteCommands, 1, nullptr, nullptr, nullptr, ShutDownToolboxes, InitToolboxes,
};

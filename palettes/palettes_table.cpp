// palettes_table.cpp - the toolboxes start once the main window exists (they
// are its owned windows) and end after it is gone.
#include "palettes/palettes_table.h"

#include "palettes/toolbox.h"

namespace {

void ShutDownToolboxes()
{
    // Normally freed with the main window, which destroys its owned windows;
    // any left over go now, before their class is unregistered.
    DestroyAllToolboxes();
    EndToolboxes();
}

}  // namespace

const FOLDERTABLE PalettesTable = {
    "palettes", nullptr, nullptr, 0, nullptr, nullptr, nullptr, ShutDownToolboxes, InitToolboxes,
};

// cmdtable.cpp - registration of the program's commands, grouped by the
// module that owns the handler.  Registration results are not tested: a
// command that could not be registered is simply unknown.
#include "shell/cmdtable.h"

#include "document/layer.h"
#include "shell/command.h"
#include "shell/mainmenu.h"
#include "shell/mainwnd.h"
#include "shell/undo.h"
#include "view/viewport.h"

void RegisterCommandTable()
{
    // Undo and redo.
    RegisterCommand("PrintUndo", PrintUndo);
    RegisterCommand("Undo", Undo);
    RegisterCommand("U", Undo);
    RegisterCommand("Redo", Redo);
    RegisterCommand("ClearUndo", ClearUndo);
    RegisterCommand("NumUndo", NumUndo);
    // Main window and menu.
    RegisterCommand("Exit", Exit);
    RegisterCommand("Menu", Menu);
    // Layers.
    RegisterCommand("ThawAll", ThawAll);
    RegisterCommand("ShowAll", ShowAll);
    RegisterCommand("Hide", Hide);
    RegisterCommand("Show", Show);
    RegisterCommand("Freeze", Freeze);
    RegisterCommand("Thaw", Thaw);
    RegisterCommand("SortLayers", SortLayers);
    // Viewports.
    RegisterCommand("NewViewport", NewViewport);
    RegisterCommand("3View", ThreeViewCommand);
    RegisterCommand("4View", FourViewCommand);
    RegisterCommand("ViewInfo", ViewInfo);
    RegisterCommand("NextViewport", NextViewport);
    RegisterCommand("PrevViewport", PrevViewport);
    RegisterCommand("TestRegenSpeed", TestRegenSpeed);
    RegisterCommand("TestBlitSpeed", TestBlitSpeed);
}

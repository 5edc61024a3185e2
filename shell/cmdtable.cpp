// cmdtable.cpp - registration of the program's commands, grouped by the
// module that owns the handler.  Registration results are not tested: a
// command that could not be registered is simply unknown.
#include "shell/cmdtable.h"

#include "shell/command.h"
#include "shell/mainwnd.h"
#include "view/viewport.h"

void RegisterCommandTable()
{
    // Main window.
    RegisterCommand("Exit", Exit);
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

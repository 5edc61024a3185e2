// cmdtable.cpp - registration of the program's commands, grouped by the
// module that owns the handler.  Registration results are not tested: a
// command that could not be registered is simply unknown.
#include "shell/cmdtable.h"

#include "shell/command.h"
#include "shell/mainwnd.h"

void RegisterCommandTable()
{
    // Main window.
    RegisterCommand("Exit", Exit);
}

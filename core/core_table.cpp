// core_table.cpp - the shared services' command table.
#include "core/core_table.h"

#include "core/interrupt_hooks.h"
#include "core/pointhistory.h"
#include "core/registry.h"
#include "core/remembered.h"
#include "core/undo.h"

#include <iterator>

namespace {

const COMMANDROW kCoreCommands[] = {
    {"PrintUndo", PrintUndo, 0}, {"Undo", Undo, 0},           {"U", Undo, 0},
    {"Redo", Redo, 0},           {"ClearUndo", ClearUndo, 0}, {"NumUndo", NumUndo, 0},
};

// At every start: the point history, and the commands' remembered answers
// as a fresh run has them.
void InitCoreGlobals()
{
    InitPointHistory();
    ForgetRememberedAnswers();
}

}  // namespace

const FOLDERTABLE CoreTable = {
    "core",  nullptr, kCoreCommands, (int)std::size(kCoreCommands),
    InitCoreGlobals,  // the point history lives as long as the program
    FreePointHistory,
    InstallInterruptHooks,  // Escape stops long kernel and GK work
    RemoveInterruptHooks,
    nullptr,  // nothing to do once the main window exists
};

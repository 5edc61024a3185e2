// cmdtable.cpp - the program's folder tables in start-up order and the
// registration of their commands.  Registration results are not tested: a
// command that could not be registered is simply unknown.
#include "shell/cmdtable.h"

#include "commands/commands_table.h"
#include "core/core_table.h"
#include "core/registry.h"
#include "document/document_table.h"
#include "files/filecmds.h"
#include "gi/gi_table.h"
#include "palettes/palettes_table.h"
#include "render/render_table.h"
#include "shell/help.h"
#include "shell/help_texts.h"
#include "shell/mainmenu.h"
#include "shell/mainwnd.h"
#include "shell/testcmds.h"
#include "view/viewcmds.h"

#include <iterator>

namespace {

// Main window and menu.
const COMMANDROW kShellCommands[] = {
    {"Exit", Exit, 0},
    {"Menu", Menu, 0},
    {"Help", Help, 1},
    // The developers' commands.
    {"break", BreakCommand, 1},
    {"Debug", DebugCommand, 1},
    {"TestMaxSpeed", TestMaxSpeedCommand, 0},
    {"TestZClip", TestZClipCommand, 1},
    {"TestFrame", TestFrameCommand, 0},
    {"Angle", AngleCommand, 0},
    {"TestRefit", TestRefitCommand, 0},
    {"pcrvlen", PcrvlenCommand, 0},
    {"CurvaSrf", CurvaSrfCommand, 0},
    {"SelectBadObjects", SelectBadObjectsCommand, 0},
    {"WriteBadObjects", WriteBadObjectsCommand, 0},
    {"DebugDatabase", DebugDatabaseCommand, 0},
    {"commands", CommandsCommand, 0},
    {"dumpclasses", DumpClassesCommand, 0},
};

const FOLDERTABLE ShellTable = {
    "shell",         nullptr, kShellCommands, (int)std::size(kShellCommands),
    nullptr,  // no settings of its own
    FreeCommandHelp,
    nullptr,  // no start-up or shutdown step
    nullptr,
    nullptr,  // nothing to do once the main window exists
};

}  // namespace

// The kernel command family first: the application's own commands, registered
// later, hide its equal plain names.
const FOLDERTABLE* const FolderTables[] = {&GiTable,       &CoreTable,     &ShellTable,  &DocumentTable,
                                           &ViewTable,     &RenderTable, &PalettesTable,
                                           &CommandsTable, &FilesTable};
const int FolderTableCount = (int)std::size(FolderTables);

void RegisterCommandTable()
{
    for (int i = 0; i < FolderTableCount; ++i) {
        const FOLDERTABLE* t = FolderTables[i];
        if (t->register_resources) t->register_resources();
        RegisterCommandRows(t->commands, t->command_count);
    }
    RegisterHelpTexts();
}

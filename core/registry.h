// registry.h - each folder's share of start-up: its command table, the
// resources its commands open, its settings and its start-up and shutdown
// steps.  A folder keeps one FOLDERTABLE next to its code; the program's
// list of tables (shell/cmdtable.cpp) fixes the order, and
// RegisterCommandTable, InitGlobals, FreeGlobals, StartUp and ShutDown stay
// the only callers of its entries, after (or, for the releasing ones,
// before) their own fixed steps.  A later folder adds its table to that
// list instead of editing those functions.
#pragma once

#include "core/command.h"

struct COMMANDROW {
    const char* name;
    COMMANDPROC handler;
    int transparent;  // 1: may run while another command waits for input
};

// Every entry may be null (a count of 0 for no commands).
struct FOLDERTABLE {
    const char* folder;
    void (*register_resources)();  // dialog templates its commands open; before its commands
    const COMMANDROW* commands;
    int command_count;
    void (*init_globals)();  // initial values and settings-file keys; from InitGlobals
    void (*free_globals)();  // from FreeGlobals
    int (*start_up)();       // from StartUp once the default viewports exist; 0 ends start-up
    void (*shut_down)();     // from ShutDown before its own steps, newest folder first
    void (*main_window_made)();  // from StartUp once the main window exists, before any command
};

// Registers the rows in order; a row that cannot be registered is unknown
// as a command, as with RegisterCommand.
void RegisterCommandRows(const COMMANDROW* rows, int count);

// The program's folder tables in start-up order (defined with the command
// table) and their count.
extern const FOLDERTABLE* const FolderTables[];
extern const int FolderTableCount;

// workspace.h - the workspace file (.ws): every toolbox with its placement,
// grid, docking, picture strip and buttons.
//
// Layout: "ws3" and a zero byte, the toolbox count, then one block per
// toolbox in list order: 14 integers (buttons, button width and height,
// restored left and top, minimized x and y, rows, columns, minimized, dock
// side, dock order, shown, image count), the name, the picture size and the
// packed 24-bit DIB strip, then per button in display order its image index,
// float-to-top flag and five strings (link, title, reserved, left and right
// command).  Integers are 32-bit little-endian; strings are a length and
// bytes.  Reading links toolboxes at the head, so it reverses the list.
#pragma once

struct TOOLBOXREC;

// Each toolbox read is handed over complete, its window made (hidden or
// shown by its placement) but outside ToolboxList: the callback links it or
// destroys its window.
typedef void (*WORKSPACECALLBACK)(TOOLBOXREC* toolbox);

// 1 written; 0 when the file cannot be written whole, leaving any old file
// and every toolbox's `modified` as they were.  Clears `modified` on success.
int WriteWorkspace(const char* path);
// 1 read (also when the file ends early or is damaged after the header: the
// toolboxes completed so far were handed over); 0 when the file cannot be
// opened ("Cannot open file") or is no workspace file ("Unknown file
// format").
int ReadWorkspace(const char* path, WORKSPACECALLBACK callback);
// Replaces every toolbox by those of the file, docking the docked ones and
// laying out the main window; NextDockOrder follows the largest order read.
// Only a file read whole replaces the set: otherwise 0, and the toolboxes,
// WorkspaceFileName and NextDockOrder stay.
int LoadWorkspace(const char* path);
// The callback of loading: links the toolbox at the head of ToolboxList and
// docks its window when its dock side says so.
void AddLoadedToolbox(TOOLBOXREC* toolbox);

// The current workspace file's full path, "" for none.
extern char WorkspaceFileName[260];

// Why the last WriteWorkspace failed (the system's wording).
const char* WorkspaceWriteError();

// The workspace commands: 1 done, 0 cancelled or failed.
int OpenWSCommand();
int SaveWSCommand();
int SaveWSAsCommand();
// Start-up: no current workspace.
void InitWorkspaceGlobals();
// At exit: writes the current workspace, when there is one, and records its
// path as the last workspace in the settings.
void SaveLastWorkspace();
// Before the first prompt: reopens the recorded workspace, when there is
// one and it exists.
void LoadLastWorkspace();

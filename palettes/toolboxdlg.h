// toolboxdlg.h - the Toolboxes dialog and the import of toolboxes from a
// workspace file.
#pragma once

#include "platform/win.h"

// The dialogs' templates, before any of them opens.
void RegisterToolboxDialogs();
// The toolbox command: the Toolboxes dialog, modal over the main window.
int ToolboxCommand();
// Asks for a workspace file and imports the toolboxes chosen from it.
void ImportToolboxes(HWND owner);

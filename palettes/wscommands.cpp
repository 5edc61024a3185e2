// wscommands.cpp - opening and saving workspace files, and the last
// workspace: reopened before the first prompt, saved when the program
// closes.
#include "palettes/workspace.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/winutil.h"
#include "files/filepath.h"
#include "palettes/toolbox.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char kWsFilterWsCmd[] = "Workspace Files (*.WS)\0*.WS\0";

// Writes the workspace; a failure is reported with the system's reason.
int WriteWorkspaceReportedWsCmd(const char* path)
{
    if (WriteWorkspace(path)) return 1;
    ConsolePrintf("Unable to save file %s : %s\n", path, WorkspaceWriteError());
    return 0;
}

// Copies text into a buffer of `size` bytes; false (and "") when it does
// not fit, since a cut path would name another file.
bool CopyPathWsCmd(char* buffer, size_t size, const char* text)
{
    size_t n = strlen(text);
    if (n >= size) {
        buffer[0] = 0;
        return false;
    }
    memcpy(buffer, text, n + 1);
    return true;
}

}  // namespace

int OpenWSCommand()
{
    // Changed toolboxes are offered a save whether or not they have a file
    // yet, so none are dropped unasked.
    if (AnyToolboxModified() &&
        MessageBox(MainWindow, "Workspace has changed. Would you like to save it?", "Save Changes?",
                   MB_YESNO) == IDYES &&
        SaveWSCommand() != 1)
        return 0;
    char file[250] = "";
    char title[70] = "";
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = MainWindow;
    o.lpstrFilter = kWsFilterWsCmd;
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrFileTitle = title;
    o.nMaxFileTitle = sizeof title;
    o.lpstrTitle = "Open Workspace";
    o.lpstrDefExt = "WS";
    o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileName(&o)) return 0;
    if (!LoadWorkspace(file)) return 0;
    CopyPathWsCmd(WorkspaceFileName, sizeof WorkspaceFileName, file);
    return 1;
}

int SaveWSAsCommand()
{
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(WorkspaceFileName, drive, dir, fname, ext);
    char folder[_MAX_DRIVE + _MAX_DIR];
    snprintf(folder, sizeof folder, "%s%s", drive, dir);
    size_t n = strlen(folder);
    if (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) folder[n - 1] = 0;
    char file[250];
    CopyPathWsCmd(file, sizeof file, (std::string(fname) + ext).c_str());
    char title[70] = "";
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = MainWindow;
    o.lpstrFilter = kWsFilterWsCmd;
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrFileTitle = title;
    o.nMaxFileTitle = sizeof title;
    o.lpstrInitialDir = folder[0] ? folder : nullptr;
    o.lpstrTitle = "Save Workspace As";
    o.lpstrDefExt = "WS";
    o.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileName(&o)) return 0;
    if (!WriteWorkspaceReportedWsCmd(file)) return 0;
    CopyPathWsCmd(WorkspaceFileName, sizeof WorkspaceFileName, file);
    return 1;
}

int SaveWSCommand()
{
    if (!WorkspaceFileName[0]) return SaveWSAsCommand();
    return WriteWorkspaceReportedWsCmd(WorkspaceFileName);
}

void InitWorkspaceGlobals()
{
    WorkspaceFileName[0] = 0;
}

void SaveLastWorkspace()
{
    if (!WorkspaceFileName[0]) return;
    // A failed write keeps the old file, so the path is still worth
    // recording.
    WriteWorkspaceReportedWsCmd(WorkspaceFileName);
    WritePrivateProfileString("Stuff", "Workspace", WorkspaceFileName, SettingsPath);
}

void LoadLastWorkspace()
{
    char path[2501];
    GetPrivateProfileString("Stuff", "Workspace", "_nows_", path, sizeof path, SettingsPath);
    if (strcasecmp(path, "_nows_") == 0 || !FileExists(path)) return;
    if (!LoadWorkspace(path) || !CopyPathWsCmd(WorkspaceFileName, sizeof WorkspaceFileName, path))
        WorkspaceFileName[0] = 0;
}

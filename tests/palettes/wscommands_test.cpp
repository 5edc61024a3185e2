// The workspace commands and the last workspace.  Start-up and exit run in
// the real program, headless with a script on its standard input and its
// own settings file (--settings); the commands' questions and failures are
// also driven in-process, where the toolboxes can be read back.
#include "app/app_harness.h"
#include "core/globals.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace wscommands_test {

using apptest::AppTest;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Runs the program headless on a 640 x 480 screen in `folder` with its
// settings in `settings` and the script on its standard input; the exit
// status, its standard output.
int RunProgram(const std::string& folder, const std::string& settings, const std::string& script,
               std::string* out)
{
    const std::string exe = folder + "/bront";
    std::error_code ec;
    std::filesystem::create_hard_link(BRONT_EXE, exe, ec);
    if (ec) std::filesystem::copy_file(BRONT_EXE, exe, ec);
    const std::string in = folder + "/script.txt";
    WriteAll(in, script);
    std::string cmd = "cd " + folder + " && " + exe + " --headless --screen 640x480 --settings " +
                      settings + " < " + in + " 2> " + folder + "/stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) *out += buf;
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value of [Stuff] Workspace in a settings file's text, "" without one.
std::string RecordedWorkspace(const std::string& settings)
{
    std::istringstream in(ReadAll(settings));
    std::string line;
    bool stuff = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') stuff = line == "[Stuff]";
        else if (stuff && line.rfind("Workspace=", 0) == 0) return line.substr(10);
    }
    return "";
}

class WsCommands : public AppTest {
protected:
    // A shown floating toolbox at (200, 150) with one button running `command`.
    TOOLBOXREC* Make(const char* name, const char* command)
    {
        TOOLBOXREC* t = NewToolbox();
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        RenameToolbox(t, name);
        TOOLBUTTON* b = NewToolboxButton(t);
        SetButtonString(&b->left_command, command);
        UpdateToolboxBitmap(t);
        SetWindowPos(t->hwnd, nullptr, 200, 150, 100, 50, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
    // The screen point of the first button of a toolbox placed as Make does.
    POINT FirstButton(TOOLBOXREC* t)
    {
        RECT wr;
        GetWindowRect(t->hwnd, &wr);
        return POINT{wr.left + GetSystemMetrics(SM_CXFRAME) + 14,
                     wr.top + GetSystemMetrics(SM_CYFRAME) + TitleHeight - 1 + 14};
    }
    std::string Run(const std::string& name, const std::string& settings_text,
                    const std::string& script, std::string* settings_path, std::string* out)
    {
        const std::string run = Folder() + "/" + name;
        fs::create_directory(run);
        *settings_path = run + "/my.ini";
        if (!settings_text.empty()) WriteAll(*settings_path, settings_text);
        int status = RunProgram(run, *settings_path, script, out);
        EXPECT_EQ(status, 0) << *out;
        return ReadAll(run + "/stderr.txt");
    }
    // The console text from line `from` on.
    static size_t Mark() { return apptest::ConsoleLines().size() - 1; }
};

TEST_F(WsCommands, TheRecordedWorkspaceOpensAtStartUpAndIsSavedAtExit)
{
    TOOLBOXREC* t = Make("Main", "Point");
    const POINT b = FirstButton(t);
    const std::string ws = Folder() + "/main.ws";
    ASSERT_EQ(WriteWorkspace(ws.c_str()), 1);
    const std::string written = ReadAll(ws);
    char click[64];
    snprintf(click, sizeof click, "@click %d %d\n1,2,3\n@answer no\n", (int)b.x, (int)b.y);

    // The recorded workspace is there before the first prompt: its button
    // runs Point.  At exit it is written again, the same bytes, and stays
    // recorded.
    std::string settings, out;
    std::string err = Run("found", "[Stuff]\nWorkspace=" + ws + "\n", click, &settings, &out);
    EXPECT_NE(out.find("Point"), std::string::npos) << out << err;
    EXPECT_EQ(ReadAll(ws), written);
    EXPECT_EQ(RecordedWorkspace(settings), ws);

    // "_NOWS_" (any case) and a file that is gone are none, silently; no
    // workspace is written at exit and the setting stays.
    const std::string gone = Folder() + "/gone.ws";
    const std::string values[] = {"_NOWS_", "_nOwS_", gone};
    for (int i = 0; i < 3; ++i) {
        const std::string& value = values[i];
        out.clear();
        err = Run("none" + std::to_string(i),
                  "[Stuff]\nWorkspace=" + value + "\n", click, &settings, &out);
        EXPECT_EQ(out.find("Point"), std::string::npos) << value << "\n" << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << value << "\n" << out;
        EXPECT_EQ(err.find("Cannot open"), std::string::npos) << err;
        EXPECT_EQ(RecordedWorkspace(settings), value);
        EXPECT_FALSE(fs::exists(gone));
    }

    // SaveWS without a workspace asks for a name; the file it writes is
    // recorded at exit.
    out.clear();
    const std::string named = Folder() + "/named.ws";
    err = Run("saveas", "", "@file " + named + "\nSaveWS\n", &settings, &out);
    EXPECT_TRUE(fs::exists(named)) << out << err;
    EXPECT_EQ(ReadAll(named).substr(0, 8), std::string("ws3\0\0\0\0\0", 8)) << "no toolboxes";
    EXPECT_EQ(RecordedWorkspace(settings), named);
}

TEST_F(WsCommands, ExitWritesTheCurrentWorkspaceAndRecordsIt)
{
    TOOLBOXREC* t = Make("Main", "Point");
    const std::string ws = Folder() + "/exit.ws";
    snprintf(WorkspaceFileName, sizeof WorkspaceFileName, "%s", ws.c_str());
    const std::string other = Folder() + "/other.ws";
    // The bytes the writer gives for this set, written before exit.
    ASSERT_EQ(WriteWorkspace(other.c_str()), 1);
    t->modified = 1;
    Close();
    EXPECT_EQ(ReadAll(ws), ReadAll(other));
    EXPECT_EQ(RecordedWorkspace(Folder() + "/Bront.ini"), ws);
}

TEST_F(WsCommands, WithoutAWorkspaceExitLeavesTheSettingAlone)
{
    WritePrivateProfileString("Stuff", "Workspace", "/some/where.ws", SettingsPath);
    Make("Main", "Point");
    Close();
    EXPECT_EQ(RecordedWorkspace(Folder() + "/Bront.ini"), "/some/where.ws");
    EXPECT_FALSE(fs::exists("/some/where.ws"));
}

TEST_F(WsCommands, SaveWSAsStartsAtTheCurrentFileAndKeepsTheFolder)
{
    Make("Main", "Point");
    const std::string sub = Folder() + "/sub";
    fs::create_directory(sub);
    snprintf(WorkspaceFileName, sizeof WorkspaceFileName, "%s/cur.ws", sub.c_str());
    const fs::path cwd = fs::current_path();
    // A bare name lands in the current workspace's folder, with the WS
    // extension added.
    headless::AnswerNextFileDialog("fresh");
    size_t from = Mark();
    TypeLine("SaveWSAs");
    EXPECT_TRUE(fs::exists(sub + "/fresh.WS")) << apptest::ConsoleTextFrom(from);
    EXPECT_EQ(std::string(WorkspaceFileName), sub + "/fresh.WS");
    EXPECT_EQ(fs::current_path(), cwd);
    // Overwriting asks; No keeps the dialog open, which a Cancel then ends.
    headless::AnswerNextFileDialog((sub + "/fresh.WS").c_str());
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(SaveWSAsCommand(), 0);
    const auto& log = headless::MessageBoxLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().caption, "Save Workspace As");
    EXPECT_NE(log.back().text.find("already exists"), std::string::npos);
}

// As root the folder's permissions do not stop a write: the attempt runs in
// a child that has given root up.
TEST_F(WsCommands, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    Make("Main", "Point");
    const std::string ro = Folder() + "/ro";
    fs::create_directory(ro);
    const std::string ws = ro + "/keep.ws";
    WriteAll(ws, "the old file");
    snprintf(WorkspaceFileName, sizeof WorkspaceFileName, "%s", ws.c_str());
    // The settings beside it stay writable.
    fs::permissions(Folder(), fs::perms::all);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    // A bit per fault.
    auto attempt = [&]() {
        int faults = 0;
        size_t from = Mark();
        if (SaveWSCommand() != 0) faults |= 1;
        std::string text = apptest::ConsoleTextFrom(from);
        if (text.find("Unable to save file " + ws + " : Permission denied") == std::string::npos)
            faults |= 2;
        if (std::string(WorkspaceFileName) != ws) faults |= 4;
        // At exit: the same message, and the path is still recorded.
        from = Mark();
        SaveLastWorkspace();
        text = apptest::ConsoleTextFrom(from);
        if (text.find("Unable to save file " + ws + " : Permission denied") == std::string::npos)
            faults |= 8;
        char recorded[300] = "";
        GetPrivateProfileString("Stuff", "Workspace", "", recorded, sizeof recorded, SettingsPath);
        if (recorded != ws) faults |= 16;
        return faults;
    };
    int faults = 0;
    if (geteuid() != 0) {
        faults = attempt();
    } else {
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(64);
            _exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 64) << "could not give up root";
        faults = WEXITSTATUS(status);
    }
    EXPECT_EQ(faults & 1, 0) << "SaveWS reported success";
    EXPECT_EQ(faults & 2, 0) << "no reason given";
    EXPECT_EQ(faults & 4, 0) << "the workspace name changed";
    EXPECT_EQ(faults & 8, 0) << "no reason given at exit";
    EXPECT_EQ(faults & 16, 0) << "the path was not recorded";
    EXPECT_EQ(ReadAll(ws), "the old file");
    fs::permissions(ro, fs::perms::owner_all);
    fs::permissions(Folder(), fs::perms::owner_all);
}

TEST_F(WsCommands, OpenWSOffersToSaveChangedToolboxesFirst)
{
    Make("Other", "Line");
    const std::string theirs = Folder() + "/theirs.ws";
    ASSERT_EQ(WriteWorkspace(theirs.c_str()), 1);
    DestroyWindow(FindToolbox("Other")->hwnd);
    TOOLBOXREC* t = Make("Mine", "Point");
    ASSERT_EQ(t->modified, 1);
    ASSERT_EQ(WorkspaceFileName[0], 0);

    // Cancelling the save that Yes started ends OpenWS: nothing is lost.
    headless::AnswerNextMessageBox(IDYES);
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(OpenWSCommand(), 0);
    EXPECT_NE(FindToolbox("Mine"), nullptr);
    EXPECT_EQ(FindToolbox("Other"), nullptr);
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Save Changes?");

    // Yes: the toolboxes are saved under the name given, then the chosen
    // workspace replaces them.
    const std::string mine = Folder() + "/mine.ws";
    headless::AnswerNextMessageBox(IDYES);
    headless::AnswerNextFileDialog(mine.c_str());
    headless::AnswerNextFileDialog(theirs.c_str());
    size_t from = Mark();
    TypeLine("OpenWS");
    EXPECT_EQ(FindToolbox("Mine"), nullptr) << apptest::ConsoleTextFrom(from);
    EXPECT_NE(FindToolbox("Other"), nullptr);
    EXPECT_EQ(std::string(WorkspaceFileName), theirs);
    ASSERT_EQ(LoadWorkspace(mine.c_str()), 1);
    EXPECT_NE(FindToolbox("Mine"), nullptr) << "the save before opening";

    // Unchanged toolboxes: no question.
    const size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(OpenWSCommand(), 0);
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes);
}

TEST_F(WsCommands, AForeignFileLeavesTheCurrentWorkspaceAsItWas)
{
    Make("Main", "Point");
    const std::string ws = Folder() + "/cur.ws";
    headless::AnswerNextFileDialog(ws.c_str());
    ASSERT_EQ(SaveWSCommand(), 1);
    const std::string before = ReadAll(ws);
    const std::string foreign = Folder() + "/foreign.ws";
    WriteAll(foreign, "not a workspace at all");
    headless::AnswerNextFileDialog(foreign.c_str());
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(OpenWSCommand(), 0);
    EXPECT_EQ(std::string(WorkspaceFileName), ws);
    EXPECT_NE(FindToolbox("Main"), nullptr);
    Close();
    EXPECT_EQ(ReadAll(ws), before);
    EXPECT_EQ(RecordedWorkspace(Folder() + "/Bront.ini"), ws);
}

TEST_F(WsCommands, AFailedLoadOfTheLastWorkspaceEmptiesTheName)
{
    Make("Main", "Point");
    const std::string foreign = Folder() + "/foreign.ws";
    WriteAll(foreign, "not a workspace");
    WritePrivateProfileString("Stuff", "Workspace", foreign.c_str(), SettingsPath);
    snprintf(WorkspaceFileName, sizeof WorkspaceFileName, "%s", (Folder() + "/cur.ws").c_str());
    headless::AnswerNextMessageBox(IDOK);  // the reader's message
    LoadLastWorkspace();
    EXPECT_EQ(WorkspaceFileName[0], 0);
    EXPECT_NE(FindToolbox("Main"), nullptr) << "the toolboxes stay";
}

}  // namespace

}  // namespace wscommands_test

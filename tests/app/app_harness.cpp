// app_harness.cpp - the in-process program harness.
#include "app/app_harness.h"

#include "core/command.h"
#include "core/console.h"
#include "document/object.h"
#include "platform/test.h"
#include "shell/mainwnd.h"
#include "shell/startup.h"
#include "view/viewport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace apptest {

// Runs the program inside the test process and drives it one main-loop turn at a time. Start
// brings it up, typed text is handed to the headless back end, RunUntilIdle lets the program
// consume it, and the console functions copy the resulting lines out. running_ ties these
// together: Start sets it, only a turn that ends the loop clears it, and teardown uses it to
// decide whether to close the program.
void ProgramTest::SetUp()
{
    HeadlessTest::SetUp();
    // mkdtemp writes the generated name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/bront-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    headless::SetModuleFileNameOverride((folder_ + "/bront").c_str());
}

void ProgramTest::TearDown()
{
    // Closing comes first, while the window system and the folder still exist for the shutdown to
    // use.
    if (running_) Close();
    EXPECT_FALSE(running_) << "the program did not end when its main window closed";
    HeadlessTest::TearDown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::filesystem::remove_all(folder_, ec);
}

bool ProgramTest::Start(const char* command_line)
{
    std::string cl = command_line ? command_line : "";
    if (!StartUp(PlatformInstance(), cl.data(), SW_SHOWDEFAULT)) {
        ShutDown();
        return false;
    }
    running_ = true;
    BeginMainLoop(cl.c_str());
    RunUntilIdle();
    return true;
}

void ProgramTest::RunUntilIdle(int limit)
{
    // Reaching the limit is not reported; running_ simply stays true.
    for (int i = 0; i < limit && running_; ++i) {
        int code = 0;
        if (!MainLoopTurn(&code)) {
            running_ = false;
            exit_code_ = code;
            return;
        }
        // Queued commands are not window messages, so the queue status alone would miss them.
        bool queued = CommandBuffer && CommandBuffer[0];
        // The high word tells what is waiting now, the low word only what arrived since the last
        // call. Timers are not asked for, so a ticking one does not prevent idleness.
        if (!queued && !HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT))) return;
    }
}

void ProgramTest::TypeLine(const char* text)
{
    headless::Type(text);
    headless::Type("\r");
    RunUntilIdle();
}

void ProgramTest::Settle()
{
    RunUntilIdle();
    // Lines after a command that asked for nothing are still scheduled.
    while (headless::PendingEvents()) {
        headless::AdvanceTime(50);
        RunUntilIdle();
    }
}

std::string ProgramTest::Typed(const std::vector<std::string>& lines, uint32_t step)
{
    // Starts at the current input line, so whatever the first typed line adds to it is included.
    const size_t from = ConsoleLines().size() - 1;
    for (size_t i = 0; i < lines.size(); ++i)
        headless::Type((lines[i] + "\r").c_str(),
                       i ? headless::After((uint32_t)(step * i)) : headless::When{});
    Settle();
    return ConsoleTextFrom(from);
}

VIEWPORT* ProgramTest::View(const char* title)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        char text[64];
        // Titles are cut to 63 characters here, so a longer one never matches.
        GetWindowText(vp->hwnd, text, sizeof text);
        if (strcmp(text, title) == 0) return vp;
    }
    return nullptr;
}

void ProgramTest::Close()
{
    if (!running_) return;
    // A changed document asks to be saved before the window closes: the
    // test's document is not kept.
    if (MainWindow && DocumentModified && FirstHeader) headless::AnswerNextMessageBox(IDNO);
    if (MainWindow)
        PostMessage(MainWindow, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
    // The close is only posted; these turns carry it out and clear running_.
    RunUntilIdle();
}

void ProgramTest::WriteSettings(const char* text)
{
    FILE* f = fopen((folder_ + "/Bront.ini").c_str(), "w");
    ASSERT_TRUE(f);
    fputs(text, f);
    fclose(f);
}

void AppTest::SetUp()
{
    ProgramTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it must be checked
    // before starting.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Start()) << "the program did not start";
}

std::vector<std::string> ConsoleLines()
{
    std::vector<std::string> lines;
    if (!Console) return lines;
    // last_line is an index, not a count, hence the inclusive bound.
    for (int i = 0; i <= Console->last_line; ++i)
        lines.emplace_back(Console->lines[i]->text, (size_t)Console->lines[i]->length);
    return lines;
}

std::string CurrentLine()
{
    std::vector<std::string> lines = ConsoleLines();
    return lines.empty() ? std::string() : lines.back();
}

std::string ConsoleTextFrom(size_t from)
{
    std::vector<std::string> lines = ConsoleLines();
    std::string text;
    for (size_t i = from; i < lines.size(); ++i) {
        if (i > from) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace apptest

// app_harness.h - runs the program in-process on the headless back end.
//
// ProgramTest gives each test a fresh window system and an empty temporary
// program folder (the settings file lives there); AppTest also starts the
// program in it.  Tests type at the console, turn the main loop until the
// program is idle and read back the console's lines.  A program still
// running at the end is closed through its main window, so its shutdown
// runs (and leaks or faults in it show).
#pragma once

#include "support/headless_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

struct VIEWPORT;

namespace apptest {

class ProgramTest : public testsupport::HeadlessTest {
protected:
    ProgramTest() : HeadlessTest(800, 600) {}
    void SetUp() override;
    void TearDown() override;

    // StartUp and the start of the main loop; false when start-up failed
    // (ShutDown has run then).
    bool Start(const char* command_line = "");
    // Turns the main loop until no message waits and the command queue is
    // empty (or the program ended); at most `limit` turns.
    void RunUntilIdle(int limit = 2000);
    // Types the text at the focus, then Enter, and runs until idle.
    void TypeLine(const char* text);
    // Runs until idle, then lets input still scheduled fall due, 50 ms at a
    // time, until none is left.
    void Settle();
    // Types the lines, each `step` ms after the one before (a command asking
    // for input takes the next line as it comes), settles, and returns the
    // console text they produced.
    std::string Typed(const std::vector<std::string>& lines, uint32_t step = 50);
    // The viewport with this title, or null.
    static VIEWPORT* View(const char* title);
    // Closes the main window (a changed document's save question answered
    // No) and runs until the program has shut down.
    void Close();

    std::string Folder() const { return folder_; }
    // Writes a settings file into the program folder before Start.
    void WriteSettings(const char* text);

    bool running_ = false;
    int exit_code_ = -1;
    std::string folder_;
};

class AppTest : public ProgramTest {
protected:
    void SetUp() override;
};

// The console's lines, oldest first (the last one is the current line).
std::vector<std::string> ConsoleLines();
// The last line of the console (the current input line).
std::string CurrentLine();
// The console's lines from index `from` on, joined with line feeds.
std::string ConsoleTextFrom(size_t from);

}  // namespace apptest

// startup.h - the program's spine in time: WinMain, start-up in a fixed
// order, the main loop that turns queued command text into running
// commands, and shutdown.
//
// The main loop handles every waiting message, and when none is left and the
// command queue holds text it runs exactly one command and shows the prompt
// again.  A 100 ms timer wakes it so queued text is noticed even when no
// other message comes.
#pragma once

#include "core/globals.h"
#include "platform/win.h"

#include <cstdint>
#include <string>

// The process exit code: the quit message's code, or 1 when start-up failed.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
// 1 when the program is ready, 0 when it must end.
int StartUp(HINSTANCE instance, LPSTR command_line, int show);
// Releases everything StartUp made (also after a start-up that failed).
void ShutDown();
// 1 when the platform is one the program runs on; otherwise a message box
// and 0.
int CheckWindowsVersion();
// Newer than 3.50 and not the 16-bit host.
int IsSupportedWindowsVersion(const OSVERSIONINFO* version);
// Queues Open with the command line as a quoted file name and echoes it.  0
// for an empty command line, and (with a console message) for a name that
// holds a double quote or does not fit the file-name field.
int OpenCommandLineFile(const char* command_line);

// What main makes of the arguments the platform left (argv) after taking its
// options: the model file's name, in the program's set, into *command_line;
// 0, or 2 with a message on standard error for an unknown option, a missing
// or bad value, or a name holding a character outside the program's set.
int CommandLineFromArgs(const PlatformOptions& options, int argc, char** argv,
                        std::string* command_line);

// The main loop in two parts, so a test harness can drive it.  The first
// shows the prompt, queues the command-line file and starts the wake-up
// timer.
void BeginMainLoop(const char* command_line);
// One turn: handles every waiting message, then runs at most one queued
// command.  0 once the quit message came (the program is shut down and
// *exit_code holds its code), else 1.
int MainLoopTurn(int* exit_code);

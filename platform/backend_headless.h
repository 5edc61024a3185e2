// backend_headless.h - the headless back end's schedule and scripted answers.
#pragma once

#include "platform/backend.h"
#include "platform/test.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

bool HeadlessActive();
// True in a test run (no stdin script) with no input scheduled: a modal loop
// that would wait now could only wait for ever, so it gives up.
bool HeadlessUnattended();
// A dialog script is waiting (it drives the next real modal dialog).
bool HeadlessHasDialogAnswer();
// The script's input has ended: nobody is left to answer a question that
// has no scripted answer waiting.
bool HeadlessInputEnded();
bool HeadlessHasMessageBoxAnswer();
// The stand-in for the desktop's clipboard (null: it holds no text).
void HeadlessSetDesktopClipboard(const char* text);
bool HeadlessDesktopClipboard(std::string* text);
// Delivers ev now (at < 0) or when the virtual clock reaches at.
void HeadlessSchedule(const RawEvent& ev, int64_t at);
// Runs call now (at < 0) or when the virtual clock reaches at, in order
// with the scheduled events.
void HeadlessScheduleCall(std::function<void()> call, int64_t at);
void HeadlessAdvance(uint32_t ms);
uint32_t HeadlessNow();
size_t HeadlessPending();
void HeadlessBeep();
int HeadlessBeepCount();

// Modal answers, consumed by the message box, dialog and file dialog code.
void PushMessageBoxAnswer(int id);
void PushFileDialogAnswer(const char* path);
void PushDialogAnswer(std::function<void(HWND)> script);
bool TakeMessageBoxAnswer(int* id);
bool TakeFileDialogAnswer(std::string* path, bool* cancel);
bool TakeDialogAnswer(std::function<void(HWND)>* script);
// The stdin script's message-box and file answers still waiting when the
// command they were given for ends: each is reported on stderr and dropped.
void DropUnusedScriptAnswers(const std::string& command);
const std::vector<headless::MessageBoxRecord>& HeadlessMessageBoxLog();
void HeadlessSetStrict(bool strict);
bool HeadlessStrict();
void HeadlessSetFailureHook(void (*hook)(const char*));
void LogMessageBox(const char* caption, const char* text, UINT type, int answer, bool scripted);
// A scripting fault: reported through the failure hook (tests), or on
// stderr (the headless program).
void HeadlessFault(const char* what);
// The words of a script directive line (after its "@"): blanks split words,
// double quotes keep blanks inside a word.  False when a quote is not closed.
bool SplitDirective(const std::string& line, std::vector<std::string>* words);
// Standard output text of the console mirror, less what the terminal already
// showed: on a terminal the line just typed was echoed as it was typed.
std::string HeadlessMirrorText(const char* text);

}  // namespace plat

// prompts.h - the viewport frame, and the prompted values that commands ask
// for at the command line: words, numbers and integers typed into the
// console and read from the command queue.
//
// Each request prints its prompt into the console's input line and waits in
// a message loop of its own until a word is queued.  A bare Enter arrives as
// the word made of the Enter byte; Escape, the word "!" and the quit message
// cancel.  Transparent commands are not run from these loops.
#pragma once

#include "platform/win.h"

struct GETPOINT;

#include <cstddef>

// Re-arranges the viewports on every size change.
LRESULT CALLBACK ViewportFrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// 1 and the next typed word (cut to the capacity); 0 when cancelled.  While
// it waits a left-button press is discarded and other messages dispatched.
int GetCommandWord(char* buffer, size_t capacity);
// 1 when the next word is a number or a whole number (the whole word:
// ParseNumberWord, ParseIntWord).
int GetCommandNumber(double* out);
int GetCommandInt(int* out);
// The same, and 1 for a bare Enter (the value is left as it was).
int GetCommandNumberOrEnter(double* value);
int GetCommandIntOrEnter(int* value);
// The answer to a number prompt already shown (`shown`, shown again after a
// refusal): 0 with the value (a whole number when `integer`; a bare Enter
// keeps it when has_default), -1 when cancelled.  Any other word is refused
// with what the prompt takes, and the prompt asked again.
int ReadNumberAnswer(const char* shown, int integer, int has_default, double* value);
// Prompt "%s <%g>: " (or "%s <%d>: ") with a default, "%s: " without; a
// null prompt is "Choose a Number".  ReadNumberAnswer's result: 0 with the
// value (Enter keeps the default), -1 when cancelled.
int GetReal(const char* prompt, int has_default, double* value);
int GetInteger(const char* prompt, int has_default, int* value);
// Prompt "%s <%s>: " or "%s: " ("Enter text" for null).  0 with one word in
// text (at most size - 1 characters); with a default a bare Enter keeps the
// text, without one it gives the empty text.  -1 when cancelled.
int GetString(const char* prompt, int has_default, char* text, size_t size);
// A distance shown with the mouse or typed, for a request the caller
// prepared (prompt, options, flags, optionally a base point).  Without a
// base point a typed number at the first point is the distance; otherwise
// that point is the base.  The second point has a rubber band from the
// base; a typed number there is the distance too.  0 with the distance in
// request->number; any other GetPoint code with the inner request's answers
// copied back.
int GetDistance(GETPOINT* request);

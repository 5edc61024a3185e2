// console.h - the console: the program's command line and message log.
//
// One text (numbered lines, a caret and a prompt) shown through two windows:
// the command pane, a strip of a few rows inside the main window that always
// shows the newest lines, and the History window, a resizable top-level
// window with a scroll bar, hidden until asked for.  Every message of the
// program is added through ConsolePrintf; the user types after the prompt,
// and each line entered with Enter or Space goes to the pane's line-entered
// hook (the command queue).
//
// Lines: 500 records, the newest at last_line (at most 498); once 499 lines
// are in use the oldest record is recycled.  A line holds at most 255
// characters (254 when typed); a prompt line's first prompt_length
// characters are protected.  Positions (caret, selection ends) are a column
// and a line index.
#pragma once

#include "platform/win.h"

#include <cstdint>

constexpr int ConsoleLineCount = 500;
constexpr int ConsoleLineCapacity = 255;
constexpr int ConsolePromptCapacity = 256;
constexpr int ConsolePaneMarker = 1997;
// Line kinds: typed input and prompts, and messages printed by ConsolePrintf.
constexpr int ConsoleInputKind = 0;
constexpr int ConsoleMessageKind = 147;
// Pane kinds.
constexpr int CommandPaneKind = 1;
constexpr int HistoryPaneKind = 2;

// Receives the text of an entered line (without the prompt).
typedef int (*LINEENTEREDPROC)(const char* text);

struct CONSOLE;

struct CONSOLELINE {
    int kind;           // ConsoleInputKind or ConsoleMessageKind
    int length;         // characters in the line
    int capacity;       // 255
    int prompt_length;  // leading characters that belong to the prompt
    char* text;         // 256 bytes, not kept NUL-terminated
};

struct CONSOLEPOS {
    int16_t column;
    int16_t line;
};

struct CONSOLEPANE {
    int marker;  // ConsolePaneMarker once the pane is ready; checked by every handler
    int kind;    // CommandPaneKind or HistoryPaneKind
    CONSOLE* console;
    HWND window;
    int rows;     // visible text rows
    int columns;  // visible text columns: (client width - 8) / character width
    HFONT font;
    int char_width;
    int line_height;
    int first_column;         // sideways scroll
    int first_line;           // vertical scroll
    int column_step;          // 10
    int insert_caret_height;  // 2 pixels
    COLORREF text_color;
    COLORREF background;
    LINEENTEREDPROC line_entered;
    CONSOLEPOS selection_anchor;
    CONSOLEPOS selection_end;  // no selection when equal to the anchor
    int dragging;              // a mouse selection is being dragged
    int shift_selecting;       // Shift and the caret keys extend a selection
};

struct CONSOLE {
    CONSOLEPANE command_pane;
    CONSOLEPANE history_pane;
    int line_count;  // 500
    int last_line;   // index of the newest line
    CONSOLELINE* lines[ConsoleLineCount];
    int prompt_length;
    int prompt_capacity;  // 256
    char* prompt_text;
    int16_t caret_column;
    int16_t caret_line;
    int insert_mode;          // 1 insert, 0 overwrite
    CONSOLELINE* line_block;  // the 500 records, allocated together
};

extern CONSOLE* Console;    // the program's console, null outside its lifetime
extern HWND ConsoleWindow;  // the command pane

// The two window classes; 0 when one cannot be registered.
int RegisterConsoleClasses(HINSTANCE instance);
void UnregisterConsoleClasses(HINSTANCE instance);
// Makes the console with its command pane (a hidden child of the main
// window) and its hidden History window; null on failure (after a message
// box where the failure is the platform's).
CONSOLE* CreateConsole(HWND main_window, HINSTANCE instance);
// Frees the lines, the prompt and the record (the windows are gone by then).
void DestroyConsole(CONSOLE* console);

// Formats with the printf rules (at most 9999 characters, the rest is cut)
// and adds the result to the console as message text.  Returns 0.
int ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds text at the end of the console: line breaks end lines (a run of them
// counts as one), printable characters are stored, backspace and bell act,
// other bytes are dropped.  A line that is full drops the rest of its own
// text and the next line goes on.  Kind ConsoleInputKind enters each
// finished line through the hook of the pane that has the focus.
void ConsoleAddText(CONSOLE* console, const char* text, int kind);
void SetConsolePrompt(CONSOLE* console, const char* text);
// Cuts the partly typed input of the last line back to its prompt.
void ClearConsoleInput();
// 1 when the last line is the prompt `text` with nothing typed after it.
int ConsoleShowsPrompt(const char* text);
// Hides a visible History window (1) or shows and focuses it (0).
int ToggleHistoryWindow(CONSOLE* console);
// rows x line height + 8 for a ready pane of the kind, else -1.
int ConsolePaneHeight(CONSOLE* console, int kind);
int CommandPaneHeight();

void ConsoleNewLine(CONSOLE* console);
void ConsoleGoToEnd(CONSOLE* console);
void ConsoleGoToStart(CONSOLE* console);
void ScrollConsolePane(CONSOLEPANE* pane, int lines);
// Scrolls the pane sideways when the caret left its columns, then puts the
// system caret there when the pane holds it.
void PlaceConsoleCaret(CONSOLEPANE* pane);
// Creates the caret in the pane in the shape of the mode, places and shows
// it; the hide form hides and destroys it.
void ShowConsoleCaret(CONSOLEPANE* pane);
void HideConsoleCaret(CONSOLEPANE* pane);
// Clipboard text: 1 when copied or pasted, 0 otherwise.
int ConsoleCopy(CONSOLEPANE* pane);
int ConsolePaste(CONSOLEPANE* pane);

// statusbar.h - the status bar along the bottom of the main window, with the
// coordinates under the mouse and one more value in sunken panes, and the
// message window: a small yellow note that floats near the cursor while a
// point is picked and lets mouse movement through to the viewport beneath.
//
// Panes are laid out left to right in average character widths.  A pane
// joined to the one before it (flag bit 0) continues its group, and the pane
// before it then has no right edge (bit 1).  When the bar is too narrow,
// whole groups vanish from the right.
#pragma once

#include "platform/win.h"

#include <cstdint>

struct STATUSPANE {
    int left, top, right, bottom;  // pixels of the bar's client area
    uint32_t flags;                // bit 0 joined to the pane before; bit 1 no right edge
    char* text;                    // owned copy, null for none
};

// One per status bar, referenced from its window's first extra word.
struct STATUSBAR {
    HWND window;
    HFONT font;        // 10 points, "Helv", variable pitch, Swiss
    int top_margin;    // 0
    int inner_margin;  // 2
    int right_margin;  // 8
    int gap;           // 3 between pane groups
    int height;        // text height + external leading + 2 inner + top + 3
    int char_width;    // the font's average character width
    int pane_count;
    STATUSPANE* panes;
};

constexpr uint32_t kPaneJoined = 1;
constexpr uint32_t kPaneNoRightEdge = 2;

// The program's status bar, null outside the main window's lifetime.
extern STATUSBAR* StatusBar;

// "Bront Status Bar %d": 0 on failure.
int RegisterStatusBarClass(HINSTANCE instance);
void UnregisterStatusBarClass(HINSTANCE instance);
// A new bar with its child window (hidden, at 0, 0, 100 x 100); null when
// memory, the font or the window is missing (what was made is freed).  The
// record is freed when its window is destroyed.
STATUSBAR* CreateStatusBar(HWND parent, HINSTANCE instance);
// count panes with widths in characters and flags; 1, or 0 (nothing
// changed) without memory.  Old texts are discarded.
int SetStatusPanes(STATUSBAR* bar, int count, const int* widths, const uint32_t* flags);
// 0 for an index not below the pane count or without memory; 1 otherwise.
// A null text frees the pane's text; an unchanged text repaints nothing.
int SetStatusText(STATUSBAR* bar, int index, const char* text);
LRESULT CALLBACK StatusBarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Panes 1, 3 and 5 of the program's bar: x, y and z with "%.3lf".
void ShowCoordinates(const double* point);
// Pane 6: the value with "%.3lf"; ClearStatusValue puts a single blank.
void ShowStatusValue(double value);
void ClearStatusValue();

// The message window.  InitMessageWindow makes the font and the class
// "Bront message class %d"; ShowMessageWindow shows a text at a screen
// point (nothing for a null or empty text); HideMessageWindow destroys the
// window (0 when there was none); EndMessageWindow also deletes the font
// and unregisters the class.
void InitMessageWindow();
void ShowMessageWindow(const char* text, int x, int y);
int HideMessageWindow();
void EndMessageWindow();
LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The note's window, null when none is shown.
extern HWND MessageWindow;

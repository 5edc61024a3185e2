// gridctl.h - a small grid control for dialogs: a table of cells in rows
// and columns with a window of column headings and one of row headings, a
// current cell, check-box cells, cells the dialog paints itself, and a
// masked in-cell editor.
//
// The table holds no data.  It asks its dialog for everything it shows and
// reports what the user does, both through one notification record that the
// dialog reads (TBM_GETNOTIFY): the table fills the record and sends
// WM_COMMAND with its control id to its parent; the dialog answers by
// writing into the record.  The heading windows are tables of the same
// class linked to the grid by TB_SetupTable; they share the grid's record
// and notify with their own ids.
//
// Window classes: "DUNUG3220" (tables and headings, registered by
// TB_InitTable) and "DUN_Edit" (the in-cell editor: an edit field whose
// characters are checked against a mask; 'a' admits any printable
// character, '9' a digit, and the mask's length is the longest text).
#pragma once

#include "platform/win.h"

// Messages to a table.
enum : UINT {
    TBM_SETROWS = 1134,      // wparam rows
    TBM_SETCOLWIDTH = 1136,  // wparam column, lparam width in pixels
    TBM_SETCURROW = 1137,    // wparam row
    TBM_SETCURCOL = 1138,    // wparam column
    TBM_GETCURROW = 1139,    // result: the current row, -1 when there is none
    TBM_SETOPTION1 = 1164,   // display options, kept
    TBM_GETNOTIFY = 1165,    // result: the TBNOTIFY record
    TBM_SETOPTION2 = 1179,
    TBM_REDRAWCELL = 1185,  // wparam column, lparam row
};

// Notification codes (TBNOTIFY.code).
enum : int {
    TBN_CELLCONTENTS =
        1144,  // before a cell is drawn: the dialog fills text, kind, check style, colours or paints
    TBN_ROWCHANGED = 1145,  // the current or first visible row changed (row headings to repaint)
    TBN_KEY = 1148,         // a key went down in the table (key)
    TBN_BUTTONUP = 1150,  // button released on a cell; flag 1 when it was pressed on the same cell
    TBN_ACTIVATE = 1153,  // Enter on the current cell
    TBN_BUTTONDOWN = 1154,      // button pressed on a cell (flag 0)
    TBN_HEADINGCLICKED = 1155,  // a heading was clicked (sent after its button up)
    TBN_EDITKEY = 1174,         // Enter, Escape, Up or Down in the editor (key)
    TBN_EDITDONE = 1176,        // editing ended: text holds the edited text
};

// Cell kinds and check styles the dialog may set.
constexpr int TB_KIND_TEXT = 0;
constexpr int TB_KIND_CHECK = 6;
constexpr int TB_CHECK_ON = 4;
constexpr int TB_CHECK_OFF = 8;

constexpr int TB_TEXTSIZE = 256;

struct TBNOTIFY {
    int code;
    int key;  // virtual key of TBN_KEY and TBN_EDITKEY
    int flag;
    int column;  // -1 for a row heading
    int row;     // -1 for a column heading
    COLORREF textcolor;
    COLORREF backcolor;
    int cellkind;
    char* text;  // TB_TEXTSIZE bytes
    int checkstyle;
    int painted;  // set by the dialog when it drew the cell itself into hdc, rect
    HDC hdc;
    RECT rect;
};

// Registers "DUNUG3220" and "DUN_Edit"; TRUE when both exist.
BOOL TB_InitTable(HINSTANCE instance);
// Links the heading windows to the grid and sets its size; the further
// arguments are kept.  FALSE for a window that is not a table.
BOOL TB_SetupTable(HWND grid, HWND column_headings, HWND row_headings, int rows, int columns, int a,
                   int b, int c);
// The class and style of the in-cell editor.
BOOL TB_SetEditClassEx(HWND grid, LPCSTR editor_class, DWORD style);
// Places a heading window flush with the grid: which 0 the column headings
// above it, 1 the row headings to its left.
BOOL TB_FitHeadingToTable(HWND grid, int which, int extra);
// Opens the editor on the current cell with its contents (asked with
// TBN_CELLCONTENTS) and the mask; FALSE without a current cell.
BOOL TB_StartEdit(HWND grid, LPCSTR mask);
// Closes the editor, reporting its text with TBN_EDITDONE; FALSE when
// nothing was being edited.
BOOL TB_EndEdit(HWND grid);
// Repaints the grid and its headings.
BOOL TB_RedrawTable(HWND grid);

// toolbox.h - the toolboxes: windows of bitmap buttons whose clicks queue
// command text exactly as typed input.  The model (records, list, picture
// strip) and the windows.
//
// Buttons are displayed, numbered and stored from the tail of a toolbox's
// button list (display index 0) back to its head; new buttons are linked at
// the head and so appear last.  `image_index` is a slot of the strip, not a
// display index.  Names are unique ignoring letter case; a link naming no
// toolbox counts as none.  Allocation failures are silent (null or stop).
#pragma once

#include "platform/win.h"
#include "render/dib.h"

struct TOOLBOXREC;

struct TOOLBUTTON {
    TOOLBUTTON *prev, *next;
    char* link;  // linked toolbox name, "" for none
    char* title;
    char* reserved;  // always ""
    char* left_command;
    char* right_command;
    TOOLBOXREC* owner;
    int32_t image_index;
    int32_t up;  // 1 raised, 0 while pressed, dragged or tracked
    int32_t float_to_top;
};

struct TOOLBOXREC {
    TOOLBOXREC *prev, *next;
    char* name;
    TOOLBUTTON* first_button;
    HBITMAP bitmap;  // display copy of strip
    int32_t image_count;
    DIB* strip;  // 24-bit, image_count slots of button_width x button_height
    int32_t button_width, button_height;
    int32_t rows, columns;
    int32_t modified;
    int32_t minimized;
    int32_t dock_side;  // 0 floating, 1 left, 2 right, 3 top, 4 bottom, 5 cascade
    int32_t dock_order;
    RECT float_rect;
    int32_t float_rows, float_columns;
    HWND hwnd;
    int32_t shown_when_minimized;
    int32_t in_cascade;
};

extern TOOLBOXREC* ToolboxList;
extern int NextDockOrder;
extern int TitleHeight;

// Resources loaded by InitToolboxes (null before and after).
struct TOOLBOXRESOURCES {
    HBITMAP min_box, close_box, nodrop, bucketdn, bucketup, pendn, penup, lineup, linedn, check;
    HCURSOR arrow, fourarrow, tbxcontrol, tbxcopy, tbxlink, tbxmove, tbxshift, tbxshiftcontrol;
    HPEN dark_pen, light_pen, white_pen;
    HFONT title_font, tip_font;
    HICON icon;
};
extern TOOLBOXRESOURCES ToolboxResources;

// The toolbox window class name ("Bront Toolbox Class %d"), set by
// InitToolboxes.
const char* ToolboxClassName();

// Start-up (after the main window exists) and shutdown (after it is gone).
void InitToolboxes();
void EndToolboxes();

// The toolbox list.
TOOLBOXREC* NewToolbox();
void FreeToolbox(TOOLBOXREC* toolbox);
void DestroyAllToolboxes();
TOOLBOXREC* FindToolbox(const char* name);
int ToolboxNameExists(const char* name);
void LinkToolbox(TOOLBOXREC* toolbox);
void UnlinkToolbox(TOOLBOXREC* toolbox);
int AnyToolboxModified();
int ToolboxCount();
int ButtonCount(const TOOLBOXREC* toolbox);
void DefaultToolboxName(char* buffer);  // at least 32 bytes
void MakeToolboxNameUnique(TOOLBOXREC* toolbox);
void RenameToolbox(TOOLBOXREC* toolbox, const char* name);

// Buttons.
TOOLBUTTON* NewToolboxButton(TOOLBOXREC* toolbox);
TOOLBUTTON* NewButtonRecord(TOOLBOXREC* toolbox);
void DeleteButton(TOOLBUTTON* button);
int ButtonDisplayIndex(const TOOLBUTTON* button);
TOOLBUTTON* ButtonAtIndex(const TOOLBOXREC* toolbox, int index);
TOOLBUTTON* InsertButtonCopy(TOOLBOXREC* target, TOOLBUTTON* before, const TOOLBUTTON* source);
void CopyButtonFace(TOOLBUTTON* button, const TOOLBUTTON* source);
// Replaces one of a button's strings by a copy of text; 0 when memory runs
// out (the old string stays).
int SetButtonString(char** field, const char* text);

// Pictures.
int AddStripImage(TOOLBOXREC* toolbox);  // the new slot, -1 when it cannot be made
DIB* GetButtonImage(const TOOLBUTTON* button);
void SetButtonImage(TOOLBUTTON* button, const DIB* image);
void UpdateToolboxBitmap(TOOLBOXREC* toolbox);
void CompactToolboxStrip(TOOLBOXREC* toolbox);
void SetToolboxButtonSize(TOOLBOXREC* toolbox, int width, int height);

// Windows.
LRESULT CALLBACK ToolboxWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
TOOLBOXREC* ToolboxFromWindow(HWND hwnd);
void PaintToolbox(TOOLBOXREC* toolbox);
int ToolboxHitTest(const TOOLBOXREC* toolbox, int x, int y);
int ButtonIndexAt(const TOOLBOXREC* toolbox, int x, int y);
RECT ButtonRect(const TOOLBOXREC* toolbox, int index);
SIZE FitToolboxSize(TOOLBOXREC* toolbox, int width);
void ResizeToolbox(TOOLBOXREC* toolbox);
void SetToolboxCursor(const TOOLBOXREC* toolbox, int x, int y);
void PressButton(TOOLBOXREC* toolbox, int mouse_button, int x, int y);
void EnableToolboxWindows(int enable);
void InvalidateAllToolboxes();
void RepaintAllToolboxes();
void UpdateAllToolboxes();
int IsToolboxWindow(HWND hwnd);

// Docking and dragging.  DockZone: 0 none (or docking off for the current
// drag), 1 left, 2 top, 3 right, 4 bottom edge of the viewport frame.
// DragToolbox: from a button-down on the title bar or grip; with no_dock 0
// docking is allowed unless Control is held.  DragButton: kind 0 copy,
// 1 move, 2 link, of the button under the client point.
int DockZone(POINT p);
void DockToolboxWindow(TOOLBOXREC* toolbox);
void FloatToolboxWindow(TOOLBOXREC* toolbox);
void DragToolbox(TOOLBOXREC* toolbox, int no_dock);
void DragButton(TOOLBOXREC* toolbox, int x, int y, int kind);

// Tooltips and cascades.
LRESULT CALLBACK TooltipWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK CascadeWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
const char* CascadeClassName();
const char* TooltipClassName();
void ShowTooltip(const char* text, int x, int y);
void HideTooltip();
HWND TooltipWindow();
void TrackTooltip(TOOLBUTTON* button);
void ShowLinkedToolbox(TOOLBUTTON* button);

// viewport.h - the viewport windows: the list of VIEWPORT records, their
// creation and destruction, the layouts (three views, four views, maximise
// and restore), the 8-bit back buffers with their blitting, and
// regeneration, which redraws the document into a back buffer and copies
// it to the window.
//
// Every view of the model is a child window of the main window's viewport
// frame.  The list is headed by FirstViewport (newest first); commands and
// keys act on ActiveViewport.  At most one viewport is maximised; while one
// is, all others are disabled (neither drawn nor blitted).
#pragma once

#include "core/view_types.h"

extern VIEWPORT* FirstViewport;
extern VIEWPORT* ActiveViewport;
extern VIEWPORT* MaximizedViewport;
extern int ViewportCloseLock;
extern int QuickShadeMode;

// The viewports' window class, "Bront Viewport %d Class" with the instance
// number; registered with the main window's classes.
const char* ViewportClassName();
LRESULT CALLBACK ViewportWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT ViewportMessage(VIEWPORT* vp, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The status bar's coordinates: the construction-plane point under window
// pixel (x, y), grid-snapped while Ctrl is held; the value pane cleared.
void ShowPixelCoordinates(VIEWPORT* vp, int x, int y);

// A new viewport with the defaults (Top view, frame 0, 0, 0.5, 1.0), its
// window created hidden at zero size; NULL when an allocation fails (no
// window is linked).  The caller sets frame, title and view, then places
// and shows it.
VIEWPORT* CreateViewport();
// Run on the window's destroy message.
void DestroyViewport(VIEWPORT* vp);
void DestroyAllViewports();
int CountViewports();
VIEWPORT* LastViewport();
int IsViewportWindow(HWND hwnd);
int CursorInViewport();
void InvalidateAllViewports();
void SetActiveViewport(VIEWPORT* vp);
int SetViewportCloseLock(int lock);  // the previous value

void PlaceViewportWindow(VIEWPORT* vp);
void ArrangeViewports();
void CreateDefaultViewports();  // "Top", "Perspective" (active), "Front"
void Create4Viewports();        // "Top", "Front", "Right", "Perspective" (active)
// The main menu's item that restores the layout while a viewport is maximised.
constexpr UINT kRestoreItem = 999;
void MaximizeViewport(VIEWPORT* vp);
void RestoreViewports();

// (Re)makes the back buffer for Width x Height: 1, or 0 when it cannot be made.
int CreateViewportBackBuffer(VIEWPORT* vp);
void PaintViewport(VIEWPORT* vp);
void PrepBlitViewport(VIEWPORT* vp);
// Copies the rectangle (NULL: the whole client area) from the back buffer.
void BlitViewport(VIEWPORT* vp, const RECT* rect);
void FlushViewport(VIEWPORT* vp);
void PrepBlitAllViewports();
void BlitAllViewports();
void FlushAllViewports();
void UpdateViewports();

// Fills the whole back buffer with a palette index.
void FillViewportBuffer(VIEWPORT* vp, uint8_t index);

typedef void (*REGENCALLBACK)(VIEWPORT* vp, void* data);
// RegenViewport asks the interrupt test, and shows the picture so far when a
// second has passed, before every kObjectsPerPoll-th object.
constexpr unsigned kObjectsPerPoll = 64;
// 1 complete, 0 interrupted or nothing drawn.  In a model of at least
// RegenThreadsFrom() objects the kernel objects are flattened on worker
// threads ahead of the drawing, which stays on this thread in object order:
// the same lists and picture.
int RegenViewport(VIEWPORT* vp);
// Test and benchmark hooks: the smallest model whose regeneration uses the
// worker threads (4096 at start), returning the number before; whether a
// regeneration waits for the workers' chords instead of flattening what
// they have not reached yet itself, returning how many objects the last
// regeneration took chords of the workers for.
size_t SetRegenThreadsFrom(size_t objects);
size_t SetRegenWorkersAwaited(bool wait);
void RegenAllViewports();
void SetRegenCallback(REGENCALLBACK fn, void* data);
void ClearRegenCallback();
int SetQuickShade(int on);  // the previous value

// A real-time clock in milliseconds for measuring and pacing: the window
// system's tick count is virtual on the headless back end.
uint32_t ElapsedMilliseconds();

// Moves a window (dialogs) so its centre is the screen's centre.
void CenterWindow(HWND hwnd);

// A viewport placed in its frame, shown and brought to the top; nothing for
// null.
void ShowLaidOut(VIEWPORT* vp);

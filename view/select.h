// select.h - selecting document objects: the click gesture, the window and
// crossing rectangles, the chooser between equally near objects, and
// GetObjects, by which a command obtains the objects it works on.
//
// An object is selected when bit 0 of its header flags is set; an object
// that shows its control points is selected point by point through the
// selection bytes its class hands out (GetPoints / PutPoints).  Clicks and
// rectangle corners given here are window pixels, as the viewport window
// receives them; the class operations PickDistance and selectrect are handed
// them mirrored into back-buffer pixels, where the display lists live.
#pragma once

#include "document/object.h"
#include "core/view_types.h"

// One object (or one of its shown points) near a click.
struct SELCANDIDATE {
    HEADER* object;
    double distance;  // squared pixels, as the classes' PickDistance answers
    int point;        // index of the shown point, -1 for the object itself
};

// Set while GetObjects has made the selection itself; EndGetObjects clears
// that selection when the command ends.
extern int PickedObjectsPending;

// 1 when the object's layer is shown and not frozen.
int IsObjectPickable(HEADER* h);
int IsCandidateSelected(const SELCANDIDATE* c);

// 0 when there is a selection to work on, -1 when cancelled.
int GetObjects(int points_allowed);
int CountSelected(int points_allowed);
void EndGetObjects();

// The left click of a viewport: 0, or -1 when a chooser or a rectangle was
// cancelled.
int ClickSelect(VIEWPORT* vp, const double* point, int keep, int nodrag);
// mode 0 window, 1 crossing, 2 by drag direction; 0, or -1 when cancelled.
int DragSelectRect(VIEWPORT* vp, const double* corner, int keep, int mode);
// When everything the rectangle (window pixels) would select is selected
// already, unselects it all and returns 1; else 0 with nothing changed.
int DeselectInRect(VIEWPORT* vp, const double* min, const double* max, int crossing);
// A first corner clicked, then the rectangle; keep < 0 means Shift held.
int WindowOrCrossing(int keep, int crossing);
// The chooser "Object #%d of %d"; the chosen index, or -1.
int Choose2Object(SELCANDIDATE* candidates, int n);
// The rubber rectangle from the first corner (window pixels): 0 with the
// corners' minimum and maximum, -1 when cancelled.  In mode 2 the mode
// becomes 0 (window, dragged rightward) or 1 (crossing).
int DragRectangle(VIEWPORT* vp, const double* corner, double* min, double* max, int* mode);
// After a press at the point: 1 when the mouse moves more than 8 pixels
// before the release, 0 on the release or on Escape.  Messages are removed
// without being dispatched meanwhile.
int WaitForDragStart(const double* point);

// The chooser's dialog while it runs (null otherwise).
extern HWND Choose2Window;
// Registers the chooser templates.
void RegisterSelectDialogs();

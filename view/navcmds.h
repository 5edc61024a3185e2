// navcmds.h - the view navigation commands: zoom window, zoom extents of
// all or selected objects, zoom by factor, pan and rotate steps, target and
// camera placement, the standard views and the views onto the construction
// plane.  Each returns 1 when it changed a view and 0 when cancelled, when
// it found nothing to do or when there is no active viewport.
#pragma once

struct VIEWPORT;

int ZoomWindow();       // z
int ZoomExtents();      // ze
int ZoomExtentsAll();   // zea
int ZoomSelected();     // zs
int ZoomSelectedAll();  // zsa
int ZoomX();
int ZoomIn();
int ZoomOut();
int PanLeft();
int PanRight();
int PanUp();
int PanDown();
int RotateLeft();
int RotateRight();
int RotateUp();
int RotateDown();
int PlaceTarget();
int PlaceCameraTarget();
int TopView();
int BottomView();
int LeftView();
int RightView();
int FrontView();
int BackView();
int ViewCplaneTop();
int ViewCplaneBottom();
int ViewCplaneLeft();
int ViewCplaneRight();
int ViewCplaneFront();
int ViewCplaneBack();

// The last factor ZoomX was given (initially 1.1).
extern double ZoomXFactor;

// The zoom window itself, for a rectangle xmin, ymin, xmax, ymax in window
// pixels of vp: 1, or 0 when it is under 2 pixels either way or nothing can
// be framed.
int ZoomToWindow(VIEWPORT* vp, const double* rect);

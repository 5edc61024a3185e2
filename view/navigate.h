// navigate.h - what changes the view of a viewport: zooming by a factor and
// to a box, panning, dollying, the lens, rotating and rolling by steps,
// views set from a frame, the boxes of the visible and of the selected
// objects, and world points read back from the depth buffer of a shaded
// viewport.
//
// Every operation that changes a view first pushes the current one on the
// viewport's undo stack (viewstack.h); the change takes effect at the next
// regeneration (ZoomToBox regenerates itself).  The step sizes and factors
// are the navigation settings of core/settings.h.  Operations return 1 when
// they changed the view and 0 when they did nothing.
#pragma once

#include "core/vecmath.h"
#include "core/view_types.h"

// Multiplies the viewplane size (parallel) or the camera distance
// (perspective) by f; nothing for |f| < 1e-7.
int ZoomInOut(VIEWPORT* vp, double f);
// The target to the box's centre and, for a box with some extent, the view
// fitted around its corners (borders: ExtentsBorder, PerspectiveExtentsBorder);
// then regenerates.  0 for an invalid box.
int ZoomToBox(VIEWPORT* vp, const BBOX* box);
// The union of the boxes of the visible objects, or of the selected ones
// (box->valid 0 when there is none); returns box->valid.
int ViewDocumentBox(BBOX* box);
int SelectedDocumentBox(BBOX* box);

// The pan step: AbsolutePanStep, or viewplane size x RelativePanFactor
// (times the distance in perspective).  The rotate step: AbsoluteRotateStep
// or 2 pi / RotateDivisions (0 when the divisions are below 1).
double PanStep(const VIEWPORT* vp);
double RotateStep();
// One pan step for an arrow key (VK_LEFT ...); 0 for other keys.
int PanKey(VIEWPORT* vp, int key);
// The target moves by the pan step toward (forward) or away from the camera.
int Dolly(VIEWPORT* vp, int forward);
// The perspective angle narrowed or widened by the zoom factors; 0 in
// parallel views.
int LensZoom(VIEWPORT* vp, int in);
// One rotate step for an arrow key, about the world axes (angles, Angle2
// held in [0, pi] with StopAtPoles) or about the view's own axes
// (RotateRelativeToView); 0 for other keys or divisions below 1.
int RotateKey(VIEWPORT* vp, int key);
// One roll step about the view direction for the left and right arrows
// (0 for other keys or divisions below 1).
int RollKey(VIEWPORT* vp, int key);
// Looks at the frame's origin from the side its normal points to, the
// frame's x axis to the right.  Sets target and angles (no push).
void SetViewFromFrame(VIEWPORT* vp, const CPLANE* frame);

// Depth-buffer reads of a viewport showing a quick shaded image.  Buffer
// pixels have y growing upward; rectangles are given in window pixels.
// The world point under buffer pixel (x, y): 0 outside or for an empty pixel.
int DepthPointAt(const VIEWPORT* vp, int x, int y, double* out);
// Widens box by every non-empty pixel of the rectangle a-b; returns
// box->valid (nothing for a rectangle under 1 pixel wide or high).
int DepthBox(const VIEWPORT* vp, const double* a, const double* b, BBOX* box);
// A new array (free()) of columns x rows points, one every step pixels,
// rows from the bottom; an empty sample holds DBL_MAX thrice, or with fill
// the point at the greatest depth found.  0 and nothing allocated when no
// sample hit a surface or step is below 1.
int DepthSamples(const VIEWPORT* vp, const double* a, const double* b, int step, double** out,
                 int* columns, int* rows, int fill);

// projection.h - a viewport's camera turned into the view frame, three view
// planes, the near-clip plane and two 4x4 matrices (back buffer and
// window), and the mappings between world points and pixels both ways.
//
// The camera sits `distance` from the target, oriented by Angle1 (about z),
// Angle2 (about x) and Angle3 (about z again); all angles 0 is the Top view
// looking down -z.  PX . p and PY . p are p's camera-frame coordinates, PZ . p
// its depth.  Every projected y is multiplied by ScreenYFactor: +1 for
// back-buffer rows (y up), -1 while projecting for the window (y down).
#pragma once

#include "core/view_types.h"

extern double ScreenYFactor;
void ResetScreenYFlip();

// 1, or 0 for an empty client area or a back buffer that could not be made.
int SetupViewportProjection(VIEWPORT* vp);
// The same for the current Width and Height without the window, then both
// matrices (printing and metafiles set Width and Height first).
void RecomputeProjection(VIEWPORT* vp);
// Builds rasterproj (y factor +1) and windowproj (-1); the factor ends +1.
void BuildViewportProjections(VIEWPORT* vp);
void ComputeViewFrame(VIEWPORT* vp);
// 0, or -1 for a projection other than 1 and 2.  A homogeneous point's
// pixel is (row 0 / row 3, row 1 / row 3).
int GetScreenXform(const VIEWPORT* vp, double* matrix);

// 1, or 0 when a perspective point is nearer than nearclip or the pixel is
// not finite.
int ProjectPointToScreen(const double* p, double xy[2], const VIEWPORT* vp);
// The same in window pixels whatever the current factor.
int ProjectPointToPixel(const double* p, double xy[2], const VIEWPORT* vp);
// 1 with the pixel rounded down; 0 when the projection fails or the pixel
// lies outside the clipbox (its edges are inside).
int ProjectPointToScreenShort(const double* p, int16_t xy[2], const VIEWPORT* vp);

void FlipScreenY(const VIEWPORT* vp, double* point);       // y = 2 yoff - y
void FlipScreenPointY(const VIEWPORT* vp, double* point);  // only while the factor is positive
void FlipScreenRectY(const VIEWPORT* vp, double* rect);    // x0, y0, x1, y1; re-ordered

// The pick line of a window pixel.
void ScreenPointToLine(const double xy[2], const VIEWPORT* vp, LINE* line);
// The pick line meets the construction plane (perspective: in front of the
// camera only).  0, -1 parallel, -2 behind the camera.
int ScreenPointToCplane(double* out, const double xy[2], const VIEWPORT* vp);
// The same for the plane through planepoint parallel to the construction plane.
int ScreenPointToPlane(double* out, const double xy[2], const VIEWPORT* vp,
                       const double* planepoint);
// 1 on success, 0 on failure.
int ScreenPointToLineProjected(const double xy[2], const VIEWPORT* vp, double* out);
// The point of the line P + t D under the cursor; 0, -3 (the camera on P),
// -4 (D toward the camera) or the plane failure.  t may be null.
int ScreenPointOnLine(double* out, double* t, const double xy[2], VIEWPORT* vp, const double* P,
                      const double* D);
// Back-buffer pixel to the view plane one unit in front of the camera.
void UnprojectPixel(const double xy[2], const VIEWPORT* vp, double* out);

// 0 inside the clipbox, 1 partly outside, 2 wholly outside.
int ViewportBoxVisibility(const VIEWPORT* vp, const BBOX* box);
// The least x, least y, greatest x and greatest y of `count` 16-bit screen
// points; four zeros for none.
void ScreenBoxOfPoints(const int16_t (*points)[2], int count, int32_t rect[4]);

void ToggleProjection(VIEWPORT* vp);
int IsViewAlongCplaneNormal(const VIEWPORT* vp);
double ViewAspectRatio(double a, double b, double c, double d);

// Grid snapping in the construction plane (step = snap size).
void CplanePointSnap(const VIEWPORT* vp, double* p, int snapx, int snapy, int snapz);
void GridSnapPoint(const VIEWPORT* vp, double* p);
void GridSnapAlongView(const VIEWPORT* vp, const double* base, double* p);

// A viewport-shaped record for printing: the view, plane and grid settings,
// clip distance 0.001.
void CopyViewSettings(VIEWPORT* record, const VIEWPORT* vp);

// tracking.h - a mouse position over a viewport turned into the tracked
// point of a point request, by the request's constraint mode, with ortho,
// grid snap, object snaps, the distance lock and the elevator.
#pragma once

#include "core/view_types.h"

struct GETPOINT;

// The point for request->screenpt in request->viewport: 0 with point set;
// -1 the view cannot show such a point (pick line parallel to the plane,
// eye on the line), -2 the plane point lies behind the eye, -3 the pick
// misses the object of mode 7, -4 behind the line origin with
// positiveonly, -5 no viewport or an object of another kind.
int TrackPoint(GETPOINT* request, int ortho);
// The distance lock: with lastdistance > 0 and a base point, the point is
// moved along the ray from the base to that distance.  0 when the point is
// on the base (the move or click is ignored), else 1.
int ApplyLastDistance(GETPOINT* request);
// Shift+click in the free mode: the elevator from the clicked point.
void StartElevator(GETPOINT* request);
// A point from outside the viewports (the digitizer) put onto the mode's
// constraint.
void ConstrainPoint(GETPOINT* request);
// Mode 7 on a curve: line1 and line2 through the point.
void ComputeCurveLines(GETPOINT* request);
// The default dynamic drawing of point input for one viewport.
int DrawTrackingDefault(VIEWPORT* vp, void* request);

// lineinput.h - two-point line input with a rubber band, the step the
// "along" snap of point input and many commands ask a line with.
#pragma once

#include "core/view_types.h"

struct GETPOINT;

// The working pair: the first point and the cursor point.
struct BANDWORK {
    double segment[6];
};
// The rubber band from segment[0..2] to the tracked point: a request's
// dyndraw, its userdata a BANDWORK.
void RubberBand(GETPOINT* request);

// Two free points (the second with the first as base): 1 with the pair in
// line[0..5], 0 when cancelled or when the points coincide.  Null prompts
// are "Beginning point of line" and "Ending point of line".
int GetLine(double* line, const char* prompt1, const char* prompt2);
// The first point on the construction plane of its viewport, the second in
// that plane; the plane is returned too.  Default prompts "Beginning point
// of line" and "End point of line".
int GetLineEnds(double* line, CPLANE* plane, const char* prompt1, const char* prompt2);
// The first point free, the second in the plane through the first point
// parallel to the construction plane of the viewport under the cursor; that
// plane is returned.  Default prompts as GetLineEnds.
int GetPlanarLine(double* line, CPLANE* plane, const char* prompt1, const char* prompt2);
// The second point of a pair whose first point is given in line[0..2]: free,
// with the first as base.  1 with line[3..5] written, 0 when cancelled or
// when the points coincide.  A null prompt is "Second Point".
int GetLineSecondPoint(double* line, const char* prompt);
// The same in the plane through the first point parallel to the
// construction plane of the viewport under the cursor; that plane is
// returned.
int GetPlanarSecondPoint(double* line, CPLANE* plane, const char* prompt);

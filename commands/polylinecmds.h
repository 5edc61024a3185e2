// polylinecmds.h - Polyline (also Pline) and Lines: one polyline curve
// through the picked points, or one line object per consecutive pair.
#pragma once

#include "core/list.h"

// The points of a polyline: 1 with at least two points in *out (the caller
// frees the list), 0 when cancelled or fewer than two were given.
int GetPolylinePoints(LIST* out);

int PolylineCommand();
int LinesCommand();

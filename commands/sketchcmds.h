// sketchcmds.h - curves sketched with the mouse (on the construction
// plane, on a face, over a shaded picture) and the quick-shade depth
// buffer sampled into points or a surface.
#pragma once

#include "kv/object/kv_types.h"

struct LIST;
struct VIEWPORT;

// Reads a stroke: a left press in a viewport starts it, moves at least
// `spacing` pixels from the last point add to it, the release (or a lost
// capture) ends it.  The points (two doubles each, window pixels) go to
// the list, the viewport to *vp.  1 with more than two points, else 0.
int GetSketchStroke(LIST* stroke, double spacing, VIEWPORT** vp);

// A curve on the face through the (u, v) points (tolerance 0: a third of
// their mean spacing): a new curve, or null.
KV_CURVE* FaceCurveFromUvPoints(double tolerance, const double* uv, int count, int closed,
                                KV_FACE* face);
// The same with tolerance 0; an open curve whose start (end) flag is set is
// first lengthened along the face to its boundary there.
KV_CURVE* SketchCurveOnFace(const double* uv, int count, int closed, int start_on_edge,
                            int end_on_edge, KV_FACE* face);

// Reads a rectangle from two corner picks and samples the depth buffer
// every `step` pixels over it (fill: empty samples at the farthest depth):
// 1 with a new array (free()) of columns x rows points, rows from the
// bottom; 0 for nothing.
int GetZBufferGrid(int step, VIEWPORT** vp, double** points, int* columns, int* rows, int fill);

// ZBufferSrf's surface through the grid (columns x rows points, rows
// from the bottom) as control points, order 4 both ways on clamped uniform
// knots, added to the document: 1 when added, 0 with the document as it was.
int AddZBufferSurface(const double* points, int columns, int rows);

int CurveSketchCommand();
int CurveSketchSrfCommand();
int ZBufferSketchCommand();
int ZBufferPointsCommand();
int ZBufferSrfCommand();

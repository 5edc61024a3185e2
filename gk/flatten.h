// flatten.h - a curve in simpler parts for output: its spans as
// homogeneous 4-D Beziers (the drawing and the display Bezier lists are
// built from them), and adaptive flattening into a polyline by four
// tolerances (the slice writer's contours).
#pragma once

#include "gk/gk_types.h"

// Receives one span: position 1 the first of several spans, 3 the only
// span, 0 any later span; aCV holds order CVs of (x, y, z, w), homogeneous,
// w = 1 for a non-rational curve.  Nonzero stops the walk.
typedef int (*GK_BEZIER_SPAN_FUNC)(void* context, int position, double t0, double t1, int order,
                                   const double* aCV);
// Receives a point (x, y, z) of the polyline and its parameter.
typedef int (*GK_FLATTEN_POINT_FUNC)(void* context, double t, const double* Point);
typedef int (*GK_FLATTEN_FINISH_FUNC)(void* context);

// Hands every non-empty span to callback in order.  A curve of dim 1 is
// exported as the plane curve (t, f(t)).  0, the first nonzero callback
// result, GK_OUT_OF_MEMORY or GK_ILLEGAL_INPUT.
int GK_NurbToBezierSpans(const GK_NURB* pNurb, void* context, GK_BEZIER_SPAN_FUNC callback);

// Flattens the curve: first_point gets the start, next_point every further
// point in increasing t (span ends once), finish is called at the end.
// Spans are halved at parameter midpoints until flat:
//   min_chord   a sub-span with a chord no longer than this is flat (from
//               depth 1 on);
//   max_chord   a longer chord is always subdivided;
//   max_deviation, max_relative_deviation  the largest distance of the
//               sub-span's midpoint from its chord, absolute and as a
//               fraction of the chord length.
// max_depth is capped at 20.  Returns GK_ILLEGAL_INPUT (also for a negative
// min_chord or depth, a non-positive or NaN max_chord or deviation, knots that
// are not finite and ordered), -1 (start point or a span could not be
// flattened), the first nonzero callback result, or finish's result.
int GK_FlattenNurb(const GK_NURB* pNurb, double min_chord, double max_chord, double max_deviation,
                   double max_relative_deviation, int max_depth, void* context,
                   GK_FLATTEN_POINT_FUNC first_point, GK_FLATTEN_POINT_FUNC next_point,
                   GK_FLATTEN_FINISH_FUNC finish);

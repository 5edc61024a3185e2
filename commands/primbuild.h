// primbuild.h - kernel objects from the plain records the input steps fill:
// a point pair to a straight segment, an arc record to a circular arc.
// Builders print nothing and never touch the document; the caller hands
// the result to AddKvObject, which does nothing for null.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"

// The segment from line[0..2] to line[3..5]: a degree-1 spline of one span
// parametrised by length, or null when shorter than the kernel's distance
// tolerance.
KV_SPLINE* MakeKvLine(const double* line);
// The arc of the record: a rational quadratic spline starting on the frame's
// x axis and sweeping about its normal (clockwise for a negative sweep), or
// null for a zero sweep or a radius that is not positive.
KV_SPLINE* MakeKvArc(const ARCREC* arc);
// The closed outline of the rectangle as picked (a negative side keeps its
// sign): four segments from the origin along x, then y, back to the origin.
KV_CURVE* MakeKvRectangle(const RECTREC* rect);
// The planar patch (degree 1 x 1, one span) on the rectangle, normalised
// first; null for a degenerate rectangle.
KV_SURFACE* MakeKvPlaneFromRect(const RECTREC* rect);

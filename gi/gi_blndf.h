// gi_blndf.h - blndf, the smooth blend between two faces along a curve on
// each (four candidates previewed as cross sections, one accepted), and
// cap, an open shell closed by planar faces over its planar holes.
#pragma once

#include "kv/object/kv_types.h"

// Handlers.  blndf: 1 when a blend was added; cap: 1 when the capped shell
// replaced the picked one; 0 otherwise.
int blndf();
int cap();

// The parameter curve of the curve on the face: when the curve is the 3-D
// curve of one of the face's edges or of such an edge's twin, that edge's
// own p-curve, *rev toggled when the edge runs against the 3-D curve and
// *owned 0; otherwise the curve (or spline) fitted onto the face's surface
// at tol / 2, depth 6, *owned 1.  Null when neither gives one (a fit that
// failed included).
KV_CURVE* GI_BlndfParamCurve(KV_FACE* face, KV_OB* curve, double tol, int* rev, int* owned);

// The cubic cross section of one station: from P0 leaving along B0 (away
// when s0 is 1, else back) to P1 arriving along B1 (s1 likewise), the
// inner control points a third of |P1 - P0| out.  Null when the spline
// cannot be made.
KV_SPLINE* GI_BlndfSection(const double* P0, const double* B0, const double* P1, const double* B1,
                           int s0, int s1);

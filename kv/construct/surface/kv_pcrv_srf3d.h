// kv_pcrv_srf3d.h: the model-space image of a parameter curve on a surface
// or on its offset, fitted span by span.
#pragma once

#include "kv/object/kv_types.h"

// The 3-D curve of the parameter curve pc (a spline of dimension 2 or 3;
// its first two coordinates are (u, v)) on srf, moved by d along srf's unit
// normal when d is not 0; without srf the curve itself (z = 0 for
// dimension 2).  pc is broken at its knots and where u or v turns back
// (pieces shorter than 1e-10 joined to the next); on a plane a straight
// piece gives the segment between its end images, any other piece a cubic
// fitted within tol to the image point and unit tangent.  Each piece is
// mapped onto its own [t0, t1]; meeting neighbours are merged and the form
// decided.  *status: 0; 1 the turning-point search failed (the building
// goes on); 2 a piece could not be fitted (left out).  Null for a missing
// pc, one of negative form or another dimension, when no piece was made or
// the heap fails (*status 2 unless already set).
KV_CURVE* kv_pcrv_on_srf_3d(KV_SPLINE* pc, KV_SURFACE* srf, double tol, double d, int* status);

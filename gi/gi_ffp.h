// gi_ffp.h - ffp: a face from three or four typed corner points, the
// bilinear patch through four, or the triangle (its fourth corner
// completing the parallelogram) trimmed along its three sides.
#pragma once

#include "kv/object/kv_types.h"

// Handler: 1 done, 0 cancelled or failed.
int ffp();

// The face of the triangle A, B, C on the surface made for the corners A,
// B, C, D (D = C + A - B): three edges A to B, B to C and C to A over the
// parameter rectangle's lines (umin, vmin) to (umax, vmin) to (umax, vmax)
// and back.  Takes the surface over (deleted on failure).  0 with the
// face; -1 with none.
int GI_FfpTriangleFace(const double* A, const double* B, const double* C, KV_SURFACE* srf,
                       KV_FACE** out);

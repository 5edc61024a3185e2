// kv_fil_data.h: the request of a rolling-ball fillet between two surfaces:
// the bases, their offsets by the ball's signed radius, the tolerances and
// the ring of pieces the worker fills.
#pragma once

#include "kv/construct/surface/kv_fil_piece.h"
#include "kv/object/kv_types.h"

struct KV_FIL_DATA {
    KV_SURFACE* srfA;  // the faces' surfaces (not owned)
    KV_SURFACE* srfB;
    KV_SURFACE* offA;  // their offsets by the signed radii (not owned)
    KV_SURFACE* offB;
    double tol;   // spine trace tolerance
    double ftol;  // fitting tolerance
    KV_FIL_PIECE* pieces;  // filled by the worker, owned by the caller
};

// Error-hook code of the middle-point search (sub-code 1: a fallback point
// was used, a warning; 2: no point, an error) and of a span that left the
// refinement out of tolerance (sub-code 1).
enum : int { KV_FIL_MID_PT_ERR = 3132 };

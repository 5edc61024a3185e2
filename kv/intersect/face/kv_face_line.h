// kv_face_line.h: a pick line against a face's surface (the trims do not
// limit a hit).
#pragma once

#include "kv/object/kv_types.h"

struct KV_PATCH_NODE;

// The line P + t D (a ray from P unless whole) clipped to the box of face
// (a KV_FACE or a KV_SURFACE) widened by tol, intersected with its surface
// to tol.  *line, when given, caches the line curve: made on the first call
// and rewritten in place afterwards (the caller frees it); *tree, when
// given, keeps the surface's patch tree likewise.  The option is accepted
// and ignored.  *ring (when given) receives the points, in line-parameter
// order (the caller frees them; otherwise they are freed here).  Returns
// their number: 0 when the line misses the box; *status non-zero when the
// line could not be made (-1) or the intersection failed (its status).
int kv_face_line_isect(const double* P, const double* D, KV_OB* face, int whole, double tol,
                       int option, KV_CURVE** line, KV_PATCH_NODE** tree, int* status,
                       KV_CSXD** ring);

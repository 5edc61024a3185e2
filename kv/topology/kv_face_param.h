// kv_face_param.h: a face reparametrised by the lengths of its surface's
// control net, its parameter-space curves mapped to match.
#pragma once

#include "kv/object/kv_types.h"

// The surface's domain becomes [0, Lu] x [0, Lv] (kv_srf_param_by_length)
// and every trimmed edge's p-curve is mapped by the same affine map of the
// parameter plane; a p-curve along a collapsed side of the domain is then
// reparametrised onto the span of its control points along that side.
// Loop boxes are refreshed.  0; -1 for a null face, one without surface or
// boundary, an empty domain, a net of zero length either way, or a p-curve
// that cannot be mapped: the face is then left as it was (every map is made
// on copies before anything changes).
int kv_face_param_by_length(KV_FACE* face);

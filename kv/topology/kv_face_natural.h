// kv_face_natural.h: the test for a face that is just its surface's
// parameter rectangle.
#pragma once

#include "kv/object/kv_types.h"

// 1 when the face has one boundary of four trimmed edges running around its
// surface's domain [u0, u1] x [v0, v1] counter-clockwise from the side
// v = v0: edge i has side code i (kv_pcrv_side_code: one polynomial
// degree-1 span along u or v, compared exactly) and its running coordinate
// starts and ends exactly at the domain's values (edge 1 from u0 to u1,
// edge 2 from v0 to v1, edge 3 from u1 to u0, edge 4 from v1 to v0); the
// constant coordinate is not compared with the domain.  -1 for such a face
// with flipnorm set; 0 for any other face and for null.
int kv_face_is_natural(KV_FACE* face);

// kv_access.h: walks from a trimmed edge to its curves, boundary, face and
// surface, and a control-point list made from an array.
#pragma once

#include "kv/object/kv_types.h"

KV_CURVE* kv_te_pedge(KV_TEDGE* te);
// The face owning the boundary owning the edge; null when a link is missing.
KV_FACE* kv_te_face(KV_TEDGE* te);
KV_SURFACE* kv_face_srf(KV_FACE* face);
// The edge's 3-D curve, or its twin's when it has none.
KV_OB* kv_te_edge(KV_TEDGE* te);
// The next (previous) edge around the boundary that has a 3-D curve, the
// walk reversed on a face with flipnorm set; null at a broken ring; the edge
// itself when no other qualifies.
KV_TEDGE* kv_te_next_3d(KV_TEDGE* te);
KV_TEDGE* kv_te_prev_3d(KV_TEDGE* te);

// 0 and a new list of count points of step coordinates, taken step doubles
// apart from src, with its box; -1 when out is null, count or step is not
// positive, src is null or the list cannot be made (out null then).
int kv_cp_list_from_array(int step, int count, const double* src, KV_CP_LIST** out);

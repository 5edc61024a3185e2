// kv_x_te_bnd.h: where a trimmed edge meets the boundary edges of a face:
// the edge's 3-D curve against the 3-D curve of every boundary edge, the
// raw curve-curve points cleaned up, refined on both edges and turned into
// trimmed-edge/face records (one hit on the boundary edge each), sorted
// along the edge with coincident records merged.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// The records where te (its 3-D curve or its twin's) meets the boundary
// edges of face within tol into *result (null when none), in ascending t.
// Records carry the refined point of te, its (u, v) on its own and twin
// faces; their hit lies on the boundary edge (bte, bte_t) with its (u, v),
// meeting classes against te's faces (11111 for an edge without a face,
// whose records keep the raw point) and side codes 4 where the curves run
// together on that side, else 100.  *status 0; 2 after an error: 4347
// through the error hook with the failing step as detail (1 face surface,
// 2 own face, 3 twin face, 4 curve-curve or refinement, also a heap
// failure, 5 the edge, 6 the boundary edge), *err the hook's code, nothing
// returned and nothing kept.  An edge without any 3-D curve leaves *result
// alone.
void kv_te_x_bnd(KV_TEDGE* te, KV_FACE* face, double tol, KV_TEFXD** result, int32_t* status,
                 int32_t* err);

// The (u, v) of side's p-curve read at the 3-D parameter t (-t on a
// reversed side) into uv when the surface there already lands on the 3-D
// point within 1e-12 relative: projecting the point would only find that
// (u, v) again.  False when it does not land or a read fails.
bool kv_x_te_bnd_pcrv_at(KV_TEDGE* side, double t, double* uv);

// Cleans the request's point ring: the two-straight-segment rules, merging
// of neighbours closer than 1e-6 in space and 1 % of each domain, end
// markers (-1) in from / to, and every unmarked point after the first
// dropped.
void kv_ccxd_clean(KV_XCC_HEADER* hdr);

// Sorts the ring by t and merges coincident records (points within 1e-6,
// t and the first hits' (u, v) within 1e-9); a merged record hands its
// hit's side codes 4 with their boundary edge on.  0; 1 when the heap
// failed for the index tables (the ring untouched).
int kv_tefxd_sort_merge(KV_TEFXD** ring);

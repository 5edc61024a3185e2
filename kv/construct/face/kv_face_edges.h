// kv_face_edges.h: rebuilding the 3-D edge curves of a lone face from its
// parameter-space curves after its surface was deformed, and the side code
// of a straight parameter-space segment.
//
// An edge whose parameter curve is a straight segment along u or v takes the
// surface's exact iso-curve (tolerances 0); any other gets a cubic fitted to
// the surface along its parameter curve within the given tolerance (its
// edge tolerance).  Every new curve is made before any is installed: a
// failure leaves the face, boundary or edge as it was.
#pragma once

#include "kv/object/kv_types.h"

// The direction of a parameter curve that is one polynomial degree-1 span
// from (a0, b0) to (a1, b1): 1 along increasing u (b0 = b1, a1 > a0), 2
// along increasing v (a0 = a1, b1 > b0), 3 along decreasing u, 4 along
// decreasing v; 0 for anything else, a single point included.  Compared
// exactly.
int kv_pcrv_side_code(KV_CURVE* pcrv);
// The start point a and end point b of such a one-span degree-1 parameter
// curve: 1; 0 (a and b untouched) for any other curve.
int kv_pcrv_ends(KV_CURVE* pcrv, double* a, double* b);

// Rebuilds every trimmed edge of every boundary of a face that lies in no
// shell: 0 done; -1 (nothing changed) for a face in a shell, without
// boundary, with an edge twinned to another face or an edge that cannot be
// rebuilt.
int kv_face_rebuild_edges(KV_FACE* face, double tol);
// The same for one boundary on srf: -1 for a boundary without edges.
int kv_bnd_rebuild_edges(KV_SURFACE* srf, KV_BOUNDARY* bnd, double tol);
// One edge: 0 without a 3-D curve (nothing to do) or once rebuilt; -1 for a
// null edge or surface, a parameter curve without domain, a fit that failed
// or the heap.  The new curve runs along the parameter curve over its domain
// [t0, t1]; the edge gets tolerance 0 (iso-segment) or tol, revedge 0 and
// gcon -1, its twin the same tolerance, revedge 1 and gcon -1.
int kv_te_rebuild_edge(KV_SURFACE* srf, KV_TEDGE* te, double tol);

// 1 when kv_face_rebuild_edges would find nothing it refuses on the face (a
// free face with boundaries, no edge twinned to another face), else 0.
int kv_face_edges_rebuildable(KV_FACE* face);

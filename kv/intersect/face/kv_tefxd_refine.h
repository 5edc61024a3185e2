// kv_tefxd_refine.h: the stages that make the points where a trimmed edge
// meets a face exact and unique: refinement on the edge's accurate
// representation and the face's surface, snapping to the ends of the edge
// and of boundary edges, fusion of coincident records and hits, and the
// boundary stage that adds where an edge on the surface meets the face's
// boundary.  They work on a group (te, recs in ascending t) the caller
// holds; freeing a group's first record moves `recs`.
#pragma once

#include "kv/object/kv_types.h"

// Every record (its first hit's face) refined: by the 3-D point kept for
// an edge of tolerance class 1, else by the edge-surface Newton searches
// (closest points where the edge crosses, closest and touching points
// where it runs tangent; a search that does not settle keeps the start).
// With an owner loop pt becomes the surface point and the p-curve
// parameters, (u, v) and meeting classes are filled; without, they are
// 1e11 and 11111.  te_end and bte become null.  *state 0; *err set by an
// evaluation that failed (the stage stops there).
void kv_tefxd_refine(KV_TEDGE* te, KV_TEFXD_GROUP* group, int* state, int* err);

// Records within 1e-7 in t and 1e-6 in space of an end of the edge's 3-D
// curve move onto it (p-curve parameters by the revedge rules), else hits
// on a boundary edge onto its end; then coincident neighbours are fused by
// which lies on the curve and on a boundary edge, the kept one taking the
// other's outer side code.  One walk around the ring.
void kv_tefxd_snap_ends(KV_TEFXD_GROUP* group, KV_TEDGE* te);

// Consecutive records within 1e-6 in space and in t fused: the larger id,
// the hits joined, the point of one at a boundary edge's end kept.
void kv_tefxd_merge_coincident(KV_TEFXD_GROUP* group);

// Hits of one record at one (u, v) fused, boundary edges and side codes 4
// and 3 kept.
void kv_tefxd_merge_hits(KV_TEFXD_GROUP* group);

// Adds where te meets face's boundary edges (kv_te_x_bnd within tol):
// snapped, then merged into group.  *state takes the boundary test's
// failure (nothing merged, *err its code); else as kv_tefxd_merge_bnd.
void kv_tefxd_bnd_stage(KV_TEDGE* te, KV_FACE* face, KV_TEFXD_GROUP* group, double tol, int* state,
                        int* err);

// Moves the records of bnd into group: matched to a record of group at
// the same t and (u, v) they replace its hit (id 2, then 1), else inserted
// by t; fusion; pairs within a tenth of the domain at one point reduced to
// the one on a boundary edge; stretches on the surface whose middle lies
// outside the face (tol) lose their side codes; the ends of an open edge
// get 0 outward.  bnd is empty afterwards.  *state 0; *err set by a failed
// evaluation.
void kv_tefxd_merge_bnd(KV_TEFXD_GROUP* bnd, KV_TEFXD_GROUP* group, double tol, int* state,
                        int* err);

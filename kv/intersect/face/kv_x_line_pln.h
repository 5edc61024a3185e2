// kv_x_line_pln.h: a straight trimmed edge (one degree-1 span) against a
// planar face, solved by the line-plane intersection with its own end and
// overlap rules; the records are those of the general route.
#pragma once

#include "kv/object/kv_types.h"

// 1 when it handled the edge (the records, ids 0, are in group->recs); 0
// when the edge's 3-D curve is not one degree-1 span or the face's surface
// not a PLANE or PLNQUAD, or when a stage failed (*err set, records made
// left in group->recs for the caller to free).  The edge's e_tol is
// restored on every path.
int kv_x_line_plnface(KV_TEDGE* tedge, KV_FACE* face, KV_TEFXD_GROUP* group, int* err);

// The curve's domain in s and its points at the two ends, as the
// evaluator gives them (a plain one-span line's read from its control
// points, the same bits); 0 when the domain or an evaluation fails.
int kv_line_end_pts(KV_OB* crv, double* A, double* B, double* s);

// Drops the points at the line's first and last knots (within the
// parametric tolerance), then keeps one of the rest: of two neighbours the
// one of smaller distance (the first on a tie).
void kv_xcs_trim_line_ends(KV_XCS_HEADER* xcs);

// The side codes of the straight route: one record crosses by the line's
// direction against the plane's normal (flipnorm negating); between
// records 3 where the middle lies on the plane inside the face, else 0;
// records at the line's end points snapped onto them; outward codes at the
// ends 0 unless they are +-1; 100 becomes 0.
void kv_tefxd_line_plane_sides(KV_TEFXD_GROUP* group);

// Frees every record whose first hit lies on a boundary edge.
void kv_tefxd_keep_off_bnd(KV_TEFXD_GROUP* group);

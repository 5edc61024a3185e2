// kv_segs_link.h: after the face pairs of two shells have been cut, the
// boundary edges are split where the cuts land and the ends of the cut
// lists are pointed at the parts: the split of one edge at a record, the
// snap of a split parameter onto a nearby knot, the walk over a holder's
// groups and the re-pointing of the TEDL ends.
//
// Errors go through kv_error_hook with class 904, severity 2.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// Moves the record's parameters onto a knot of the edge's curves when the
// record lies within a tenth of the knot's span (not past the first or last
// span of the member spline): unconditionally within the parametric
// tolerance, else when the curve points at both parameters lie within the
// tolerance.  The 3-D curve is tried first (tolerance e_tol, at least the
// distance tolerance); when it moves, t_pe and t_pe_twin take the knot
// (negated by their edges' revedge).  Otherwise the p-curve at t_pe and the
// twin's at t_pe_twin are tried (pe_tol, points compared on the faces'
// surfaces), each taking its own knot.  Which moved: 1 t, 2 t_pe, 4
// t_pe_twin (added); 0 for none.
int kv_segs_snap_knot(KV_TEFXD* rec, KV_TEDGE* te);

// Splits te at the record (p-curve parameters left unset, 1e11, as a
// boundary record has them, are first had from the 3-D point at rec->t):
// the new edge holds the 3-D part before rec->t
// with the matching p-curve part and is linked just before te in its loop
// (just after te when revedge is set, the p-curve then running the other
// way); te keeps the rest.  The twin's p-curve is split at t_pe_twin the
// same way and the new twin part twinned with the new edge.  The p-curve
// parts are mapped onto their 3-D parts' domains (negated with revedge).
// The vertex is made exact: the parts' joining control points become the
// record's point and (u, v) (the twin's (u, v) on the twin parts), and the
// gap between the point and the surface at (u, v), when not negligible,
// raised to at least the distance tolerance, is a lower bound for e_tol and
// pe_tol of all four parts.  The new edge, or null with te unchanged: 6098
// (sub-code 1) when a p-curve gives no part; nothing is reported when the
// 3-D curve gives no part or the heap fails (the caller reports 6096).
KV_TEDGE* kv_segs_split_edge(KV_TEDGE* te, KV_TEFXD* rec, int* status);

// Splits every edge of the holder at its inside records that carry an id
// (knots snapped first when the edge has a 3-D curve) and sets te_end of
// each such record: the new part before the point (te's previous edge, its
// next with revedge) for an inside record and for a start record pending
// before it; te itself for an end record and a start record left pending.
// A failed split reports 6096 (sub-code 1) after the split's own error and
// ends the walk; edges split so far stay split.
void kv_segs_link_edges(KV_TEFXD_HEAD* holder, int* status);

// Re-points ote0 and ote1 of every TEDL of every chain of the face records
// at te_end of the record of their edge's group that carries the TEDL's
// vertex id (V_id0, V_id1) nearest to t0 (t1), the first on ties; the
// twin of te_end when the old edge has no 3-D curve of its own but a twin.
// 6358: sub-code 2 no group for the edge, 1 no record with the id (or one
// without te_end); the walk ends there.
void kv_segs_chain(KV_TEFXD_HEAD* holder, KV_FACE_TEDLS** faceRecs, int* status);

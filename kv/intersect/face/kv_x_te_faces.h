// kv_x_te_faces.h: the edge/face pass that finds where the trimmed edges of
// one face or shell meet the faces of another, kept per edge in a holder,
// and the snapping of such points onto vertices.
#pragma once

#include "kv/object/kv_types.h"

// Intersects every trimmed edge of objA with every face of objB whose box
// comes within 2 distance tolerances, merging the records into holder.
// An edge uses its own 3-D curve, or with twinCurves its twin's when it
// has none and the twin lies on another face; a pole edge is tried when
// its pole comes near the face; other edges without a curve are left to
// their twins.  *status: -1 when objA or objB is neither a face nor a
// shell, 1 when the stop poll fired (the records so far stay), 2 when a box
// could not be had, else the first non-zero status or error of an
// intersection, which ends the pass.
void kv_x_te_faces(KV_OB* objA, KV_OB* objB, double tol, int twinCurves, KV_TEFXD_HEAD* holder,
                   int* status);

// Vertex snapping, holder1 against holder2 and back: where a record at an
// end of its edge lies on a hit's boundary edge within the distance
// tolerance (3-D) of that edge's end, the records of the other holder at
// that point move to the nearer end of their own edges, and their hits on
// the first record's faces that lie on a boundary edge move to the nearer
// end of that edge.
void kv_segs_sort_on_edge(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2);

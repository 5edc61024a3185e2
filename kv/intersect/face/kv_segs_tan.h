// kv_segs_tan.h: segment ends where a trimmed edge meets a face of the
// other shell at a point where the two surfaces touch (meeting class +1 or
// -1): the one or two directions of the intersection there, and which of
// their halves lie inside both faces.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// One edge or a vertex of the first shell's face (_a, records of holder1)
// or the second's (_b, holder2) touching the face of te1's record's first
// hit: te1 / rec1 arrive at the point, te2 / rec2 leave it (the same edge
// and record twice inside an edge); cls is the hit's meeting class on the
// edges' face.  rec1 and rec2 are the views handled (uv on the edges'
// face); id1 and id2 the records kept in self, which get the id.  0, or 1
// with *status set when a decider or the contact directions failed
// (nothing made for the point).
int kv_segs_te_tangent_a(int cls, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                         KV_TEFXD* id1, KV_TEFXD* id2, KV_TEFXD_HEAD* self, int* counter,
                         KV_FPSEG_SET** fpsegs, int* status);
int kv_segs_te_tangent_b(int cls, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                         KV_TEFXD* id1, KV_TEFXD* id2, KV_TEFXD_HEAD* self, int* counter,
                         KV_FPSEG_SET** fpsegs, int* status);

// A point where boundary edges of both faces meet, the surfaces touching:
// a1 / ra1 arrive at it and a2 / ra2 leave it on the first shell's face
// (views whose first hits lie on the second's face), b1 / rb1 and b2 / rb2
// likewise on the second's.  Both views are asked; a segment is made where
// they agree.  The id goes to every record at the point in both holders.
// 0, or 1 with *status set.
int kv_segs_te_te_tangent(int cls, KV_TEDGE* a1, KV_TEFXD* ra1, KV_TEDGE* a2, KV_TEFXD* ra2,
                          KV_TEDGE* b1, KV_TEFXD* rb1, KV_TEDGE* b2, KV_TEFXD* rb2,
                          KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                          KV_FPSEG_SET** fpsegs, int* status);

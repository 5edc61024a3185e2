// kv_segs_sing.h: segment ends at the poles of a surface, where a trimmed
// edge without a 3-D curve (a collapsed side) meets a face of the other
// shell and the branches of the intersection curve leave the pole.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// The segments of the group g of an edge without a 3-D curve, its records
// carrying the branch records at the pole: side +1 for the first shell's
// edges (holder1, the edge's face is face A), -1 for the second's (the
// mirror segment, the edge's face as face B).  holder is the holder of g.
// A branch seen twice (same points, parallel directions) is made once; a
// branch leaving the pole along a neighbouring edge of the face is tied to
// that edge's end, one running along it in the other sense makes nothing.
// 0, or the failed check: 2 a record without a branch, 3 a branch not to
// be used, 4 a hit on a boundary edge, 5 a hit that is not a crossing, 6
// the neighbour has no records, 7 its end record is not at the pole, 8
// the heap failed, 9 a branch without an orientation.
int kv_segs_te_singular(KV_TEFXD_GROUP* g, int side, KV_TEFXD_HEAD* holder, int* counter,
                        KV_FPSEG_SET** fpsegs);

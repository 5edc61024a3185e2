// kv_face_rev.h: turning a face over, and the edge parameter convention of
// its loops.
//
// The convention: every edge's 3-D curve starts at parameter 0; its
// parameter-space curve covers [0, L] when revedge is 0 and [-L, 0] when
// revedge is 1 (L its length in parameter), so that the p-curve parameter s
// and the 3-D parameter t meet as s = t or s = -t.
#pragma once

#include "kv/object/kv_types.h"

// Turns the face over by exchanging u and v of its surface (which reverses
// the surface normal while flipnorm stays): every loop runs the other way,
// each p-curve has its coordinates exchanged (reversed with revedge toggled
// when a 3-D curve serves the edge, else reversed keeping its start), every
// edge and twin gets gcon -1, and the edge parameters are chained again.
// 0 done; -1 for a face without surface; a positive status from the chaining.
int kv_face_reverse(KV_FACE* face);
// The face's p-curves split into monotone parts, then the convention
// restored: an untwinned edge with revedge set has its own 3-D curve
// reversed and revedge cleared; each 3-D curve starts at 0; each p-curve
// (and its twin's) is shifted to start at 0 or -L.  Stops on a status.
void kv_face_chain_edge_params(KV_FACE* face, int* status);

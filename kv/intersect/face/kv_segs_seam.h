// kv_segs_seam.h: cuts that reach the seam of a closed face at a point the
// seam only touches.
//
// A seam edge that touches the other shell there (a tangential contact, no
// crossing) gets a record without a vertex id and so no segment; a cut
// through that point is then chained across the seam as if the face were
// open and its loop does not close in the face's parameters.  Where such a
// cut ends at the touching point, the record takes the cut's vertex id and
// the cut's ends there take the seam side their (u, v) lies on, so that the
// seam is split and the cut spliced into it as at a crossing.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// For every seam edge of the holder (an edge whose twin lies in the same
// face) and every record of it without a vertex id: the ends without an
// edge of the cuts of that face (in recs) whose surface point lies within
// the edge's tolerance (at least the distance tolerance) of the record's
// point and whose vertex id is the first such end's take the edge (or its
// twin, whichever side's (u, v) at the record is nearer) and the record's
// t; the record takes the id.  The number of records given an id.
int kv_segs_seam_touches(KV_TEFXD_HEAD* holder, KV_FACE_TEDLS* recs);

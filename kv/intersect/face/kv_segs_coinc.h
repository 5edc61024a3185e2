// kv_segs_coinc.h: segment ends where the faces of a face pair coincide
// near a point of a face boundary (side 2): the stretches of the first
// face's boundary edges that lie on the other face.
//
// A face's corner at the point is the edge arriving there and the edge
// leaving it (the same edge twice inside an edge), each with its record as
// seen from that face: uv on the face, uv_twin on the face across the
// edge, the first hit on the other face.  Only cls 2 (the surfaces
// coincide with the same orientation) builds; any other class builds
// nothing.  An arriving edge that passes gives a +2 segment along its
// travel, a leaving one a -2 segment; teA is the edge, contA 1.  The id is
// the corner's (kv_tefxd_vtx_id) or a new one, given to every record of
// both holders at the point that has none.  0, or 1 with *status set by a
// failed side test or a failed heap (the segments made so far stay).
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// A vertex of the first shell's face (te1 / r1 arriving, te2 / r2 leaving)
// inside a face of the second: each edge whose direction passes the
// boundary side test against the other face.
int kv_segs_vtx_coincident(int cls, KV_TEDGE* te1, KV_TEFXD* r1, KV_TEDGE* te2, KV_TEFXD* r2,
                           KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                           KV_FPSEG_SET** fpsegs, int* status);

// A point where boundary edges of both faces meet: the first face's corner
// (a1 / ra1, a2 / ra2) and the second's (b1 / rb1, b2 / rb2).  An edge of
// the first face qualifies when it lies inside the second face's corner
// (sector test about the second face's normal) and its direction passes
// the boundary side test; the segment's teB is the second face's leaving
// edge for +2 and its arriving edge for -2, contB 0.
int kv_segs_te_te_coincident(int cls, KV_TEDGE* a1, KV_TEFXD* ra1, KV_TEDGE* a2, KV_TEFXD* ra2,
                             KV_TEDGE* b1, KV_TEFXD* rb1, KV_TEDGE* b2, KV_TEFXD* rb2,
                             KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                             KV_FPSEG_SET** fpsegs, int* status);

// Drops, in every set of the holder, the ends of stretches where the
// faces lie on each other with normals the same way and their boundary
// edges run along each other the same way round them (contA and contB,
// side 2): both faces end there on the same side, so a shell operation
// cuts neither along such a stretch.  The face pair alone still answers
// it as part of the two faces' common outline.
void kv_segs_drop_shared_ends(KV_FPSEG_SET** fpsegs);

// Where an edge of the first shell (holder1) runs along a boundary edge of
// a face G of the second from one record to the next, its face F crossing
// G while the face across it lies on the face across G's edge with
// opposite normals (the solids touch there): when the solids' wedges at
// the stretch leave each other room, F and G both bound the result and
// are joined along it, so a segment pair along the stretch is added for
// (F, G) (contA and contB 1, teA F's side of the edge, teB G's edge)
// unless the set has segments at its ends already; when the wedges
// overlap, neither face survives at the stretch and the set's crossing
// segments at its ends along it are dropped.  0, or 1 with *status set
// (2 the heap, or a direction that failed).
int kv_segs_touch_joins(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                        KV_FPSEG_SET** fpsegs, int* status);

// kv_fsplit_tedl.h: a face split along the cuts of a KV_TEDL ring, and
// along given 3-D and / or 2-D curves turned into such a ring first.  The
// cut ends are snapped together and onto the face's vertices, the boundary
// edges they land on are split (with their twins), and each cut becomes a
// cut loop L and its reversed twin R applied to the region holding it by
// the loop operations of kv_fsplit.h: a new face, a hole with its disc, a
// slit or a bridge.
//
// The regions of a split are the face and the faces the split linked after
// it in its ring (up to the face's successor on entry): faces of the same
// shell are never cut, counted or searched.  Every curve end moved here is
// moved exactly (snap distance 0 of kv_crv_snap_end).
#pragma once

#include "kv/object/kv_types.h"

// Splits face along the cuts of ring with the surfaces of split faces cut
// down to their outer loops' windows.  As kv_face_apply_tedls with shrink 1.
int kv_face_split_tedl(KV_FACE* face, double snap, KV_TEDL* ring, int* new_faces, int* slits,
                       int* err);
// Splits face along crv3d and / or pcrv (either may be null; a curve of
// form -1 stands for the list of its member splines, paired member by
// member with the other when both are lists of equal counts).  tol is the
// snap distance and the tolerance of the curves-on-face builder, pull its
// fifth flag.  The curves stay the caller's.  -1 with both counts 0 without
// curves, for lists of unequal counts and when no cut lies on the face;
// otherwise kv_face_apply_tedls's answer.
int kv_face_split_crvs(KV_FACE* face, KV_CURVE* crv3d, KV_CURVE* pcrv, int shrink, double tol,
                       int pull, int* new_faces, int* slits, int* err);
// The same with shrink 1.
int kv_face_split_crvs_1(KV_FACE* face, KV_CURVE* crv3d, KV_CURVE* pcrv, double tol, int pull,
                         int* new_faces, int* slits, int* err);

// The worker.  face must be a member of a face ring (its shell's, or a
// ring of one): new faces are linked after it.  Returns the number of new
// faces (also in *new_faces); -1 for a null ring, after a failed edge split
// (edges split before stay split), when the heap fails, and when nothing
// was cut and no slit made; -2 when a cut could not be split into monotone
// parts (*err the error hook's status; earlier entries' pieces stay).
// *slits: the cuts left as slits or bridges.  The face record keeps the
// side that carries a cut in its own direction.  The ring stays the
// caller's; its cut curves are snapped and its ote fields follow the split
// edges.
int kv_face_apply_tedls(KV_FACE* face, double snap, KV_TEDL* ring, int shrink, int* new_faces,
                        int* slits, int* err);

// The three snapping passes in order (onto boundary vertices, free ends
// together, ends on one edge): the number of ends moved.
int kv_tedl_snap(KV_TEDL* ring, double snap);
int kv_tedl_snap_to_otes(KV_TEDL* ring, double snap);
int kv_tedl_snap_free_ends(KV_TEDL* ring, double snap);
int kv_tedl_snap_on_otes(KV_TEDL* ring, double snap);

// Splits the boundary edge at end `end` of entry n (and its twin) where the
// cut lands, unless the end lies at one of its vertices; the ring's ends on
// the split edges move to the parts holding them.  0 (also when nothing was
// to split); 1 for an entry without both curves, an ote without p-curve or
// a failed split (the edges unchanged).
int kv_tedl_split_ote(KV_TEDL* ring, KV_TEDL* n, int end);

// The region of the faces from face up to (not including) stop holding
// the cut te: *code 1 inside, -1 on its boundary (boundary mode), 0 and
// null when none.
KV_FACE* kv_tedl_find_face(KV_FACE* face, KV_FACE* stop, KV_TEDGE* te, int* code);
// The edge of face whose p-curve ends where cut's p-curve starts (end 0) or
// ends (end 1), within the distance tolerance; of several, the first that
// passes kv_cut_in_corner when corner is set, else the first.  Null when
// none.
KV_TEDGE* kv_face_te_at_pt(KV_FACE* face, KV_CURVE* cut, int end, int corner);
// 1 when the cut leaving the vertex where E ends (its start, end 0; its
// end reversed, end 1) runs into the face's corner between E and E's
// successor; a slit tip (E's twin its successor, gcon -2) passes.  0
// otherwise and when a tangent fails.
int kv_cut_in_corner(KV_TEDGE* E, KV_CURVE* cut, int end);

// Exchanges the surfaces, boundary rings (owners relinked) and boxes.
void kv_face_swap_contents(KV_FACE* a, KV_FACE* b);
// Half the number of edges marked gcon -2 in the faces from face up to
// (not including) stop.
int kv_face_count_slits(KV_FACE* face, KV_FACE* stop);

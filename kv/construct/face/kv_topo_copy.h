// kv_topo_copy.h: deep copies of shells, faces, boundaries and trimmed edges
// with their twin links re-made among the copies.
//
// Every copy is new and free of the source: no pointer is shared, no twin
// leads back into the source.  When the heap fails the partial copy is
// deleted and null returned; the source is never changed.
#pragma once

#include "kv/object/kv_types.h"

// The shell with its faces (kv_face_copy_into), built with the source's
// owner and outer, its twin links re-made among the copies and its box
// copied.  An edge left without a twin (its partner lay outside the shell)
// gets gcon -1.
KV_SHELL* kv_shell_copy(KV_SHELL* shell);
// A new ring of copies of the faces of the ring from face0, in order.
KV_FACE* kv_faces_copy(KV_FACE* face0);
// A copy of the face (surface, boundaries with flag 0, box; no owner, no
// twins) put at the end of the ring *ring (its first member when *ring is
// null).  The copy, or null.
KV_FACE* kv_face_copy_into(KV_FACE* face, KV_FACE** ring);
// One free face: surface, boundaries (kv_bnds_copy with the flag) and box
// copied, the twin links inside the face re-made, every edge left without a
// twin given gcon -1.
KV_FACE* kv_face_copy(KV_FACE* face, int flag);
// A ring of copies of the boundaries of the ring from bnd0 for the face
// (their owner), each with its edges (kv_tedges_copy) and its 2-D box.
KV_BOUNDARY* kv_bnds_copy(KV_BOUNDARY* bnd0, KV_FACE* face, int flag);
// A ring of copies of the edges of the ring from te0, without twins or
// owner.  With the flag, an edge without a 3-D curve whose twin lies on
// another face gets a copy of the twin's curve.
KV_TEDGE* kv_tedges_copy(KV_TEDGE* te0, int flag);

// Twins between faces of a shell: for each source edge with a twin whose
// copy has no twin yet, the twin's place (face in the shell, boundary in the
// face, edge in the boundary) gives the copy to link with.  Twins outside
// the shell are left out.
void kv_shell_copy_twins(KV_SHELL* src, KV_SHELL* copy);
// The same for one source edge and its copy; 1 when a link was made.
int kv_copy_twin(KV_SHELL* src, KV_SHELL* copy, KV_TEDGE* te, KV_TEDGE* te_copy);
// Twins inside one face (seams), by boundary and edge place.
void kv_face_copy_twins(KV_FACE* src, KV_FACE* copy);
int kv_face_copy_twin(KV_FACE* src, KV_FACE* copy, KV_TEDGE* te, KV_TEDGE* te_copy);

// kv_tess.h: the crude tessellation of kernel objects, the first, coarse
// mesh that refinement (chord and length limits) starts from: polylines
// through the span breaks of one-parameter objects, the span grid of a
// surface (kv_sftri.h), the triangulation of faces and up (kv_shtri.h) and
// the joined meshes of a list's members.
//
// Vertices, edges and faces are labelled 1, 2, ... per mesh in creation
// order.  Every mesh is new and owned by the caller (kv_delete).
#pragma once

#include "kv/object/kv_types.h"

// The mesh of any tessellable object in *out: 0, -1 when a curve reported
// failures, a list's first member failed or no mesh came out, -2 for an
// object of another class, -3 for a null out, -4 for a null object (out
// untouched for -3 and -4, else null first).  After -1 *out may hold the
// part that was made.
int kv_tess_crude(KV_OB* ob, KV_MESH** out);

// Polyline through the span breaks of a one-parameter object in *out (null
// when the mesh cannot be made): the end vertex merges into the first when
// their points agree (closed); the first edge carries at_end0 = 1, the last
// at_end1 = 2.  0, -1 when the object has no span or the mesh cannot be
// made, else minus the points and edges that failed: an edge touching a
// point that could not be placed is left out and counted, and what was
// made stays.
int kv_tess_crv(KV_OB* ob, KV_MESH** out);

// The members' meshes joined in list order; null for a null or empty list.
// When the first member fails its mesh (usually none) is the result and no
// other member is meshed, with *first_failed 1 (optional); a later member
// that fails or gives no mesh is skipped.
KV_MESH* kv_tess_list(KV_LIST* list, int* first_failed = nullptr);

// kv_mtan.h: end tangents of mesh edges for smooth display.  Edges along
// a shared trimmed edge take them from its 3-D curve (both faces agree);
// every other edge from the first derivatives of its face's surface.
#pragma once

#include "kv/object/kv_types.h"

// Every edge's tangent0 and tangent1, each with the chord's size.  -1 for a
// null mesh or one without vertices; 0 when every vertex was prepared and
// every tangent set; 1 when something was left (a vertex on another kind
// of object, an edge whose ends lie on different objects, a failed
// evaluation).  Vertices on trimmed edges and faces end up on the face's
// surface.
int kv_mesh_tangents(KV_MESH* mesh);
// Pass 1 for one vertex: curve tangents along a shared trimmed edge, then
// the vertex re-attached to the face's surface at its (u, v).  0, or -1 for
// another object or a failed evaluation.
int kv_mvert_tan_prep(KV_MESHVERTEX* v);
// Chord-length tangents from the trimmed edge's curve for the vertex's
// on_tedge edges that do not end at an end of it here; on_tedge is cleared
// on every edge that gets them.  t is the vertex's parameter on te.
void kv_te_mesh_tangents(KV_MESHVERTEX* v, KV_TEDGE* te, double t);

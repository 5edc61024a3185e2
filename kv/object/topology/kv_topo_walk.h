// kv_topo_walk.h: walks over the trimmed edges of a face or a shell in the
// order the streams number them (faces from the shell's face0, boundaries
// from the face's ob, edges from each boundary's te0), and a lookup from an
// edge to its place in such a walk.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// The number of trimmed edges of the face, the first `cap` of them stored in
// out when given.  -1 when a ring breaks (a null next), does not close
// within the stream's count limit, or a boundary has no edges; 0 for a face
// without boundaries.
int kv_face_edge_walk(KV_FACE* face, KV_TEDGE** out, int cap);
// The same over every face of the shell; 0 for a shell without faces.
int kv_shell_edge_walk(KV_SHELL* shell, KV_TEDGE** out, int cap);

// An edge with its place (counting from 1) in a walk.
struct KV_EDGE_PLACE {
    KV_TEDGE* te;
    int32_t place;
};
// Fills places from the n edges of a walk and sorts them for lookups.
void kv_edge_places(KV_TEDGE* const* edges, int n, KV_EDGE_PLACE* places);
// The place of te among the n sorted places, or 0 when te is not there.
int kv_edge_place_of(const KV_EDGE_PLACE* places, int n, const KV_TEDGE* te);

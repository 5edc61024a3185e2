// kv_sftri.h: a whole surface as a triangle mesh on its span grid, every
// span cut into as many equal parts as the degree in that direction.
#pragma once

#include "kv/object/kv_types.h"

// The grid mesh of a surface.  A collapsed side gets one vertex (at the
// middle of the side, `singular` 1 bottom, 2 right, 3 top, 4 left) shared by
// its whole row or column, and the cells touching it become single
// triangles; vertices on the sides of a closed direction get `on_seam`.
// Null for a null surface, without spans or when a vertex, edge or face
// cannot be made (nothing is left behind).
KV_MESH* kv_tri_srf(KV_SURFACE* srf);

// Cuts each of the n intervals of t[0 .. n] into `parts` equal ones in
// place (t needs room for n parts + 1 values); the new interval count.
// Nothing changes for parts < 2.
int kv_params_subdivide(double* t, int n, int parts);

// The shorter diagonal of the cell a b c d (counter-clockwise) in 3-D, a -> c
// when they are equal, as a new edge (not in any mesh); *ac (optional) is
// 1 for a -> c, 0 for b -> d.  Null when the edge cannot be made.
KV_MESHEDGE* kv_quad_diagonal(KV_MESHVERTEX* a, KV_MESHVERTEX* b, KV_MESHVERTEX* c,
                              KV_MESHVERTEX* d, int* ac);

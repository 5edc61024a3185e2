// kv_pt_class.h: is a parameter point inside a face, on its boundary or
// outside, decided exactly in the parameter plane by counting the crossings
// of the ray towards increasing v; and a point well inside a face.
//
// Results: 1 inside, 0 outside, -1 on a loop (within the parametric
// tolerance).  The uncertainty flag rises when a crossing could not be
// decided cleanly; the count goes on without it.
#pragma once

#include "kv/object/kv_types.h"

// The point against one loop, given by its first trimmed edge; outer 1 for
// the outer loop, 0 for a hole.  A point outside the loop's box is decided
// without looking at a curve.  *flag is raised, never cleared.
int kv_pt_in_bnds(double u, double v, KV_TEDGE* te0, int outer, int* flag);
// The point against the loops of a face (bnd0 its first, outer, loop); a
// face without loops holds every point.  *flag is cleared first.
int kv_pt_in_face(double u, double v, KV_BOUNDARY* bnd0, int* flag);
int kv_face_pt_class(KV_FACE* face, double u, double v, int* flag);

// A parameter point well inside the face: on lines u = const across the
// outer loop (then lines v = const), the widest pair of consecutive
// crossings whose squared width reaches min_w2, split 0.48 : 0.52.  Lines
// whose crossing list is odd or uncertain are passed over; *flag is 1 when
// one was.  1 when a point was found, else 0.
int kv_face_inner_uv(KV_FACE* face, double* u, double* v, double min_w2, int* flag);
// The i-th fraction of the halving sequence (i >= 2): 1/2, 1/4, 3/4, 1/8,
// 3/8, ...; 0 for i < 2.
double kv_subdiv_fraction(int i);

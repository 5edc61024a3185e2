// kv_bnd_util.h: face, boundary and shell utilities shared by the face
// splitting, trimming and joining code: adding a face to a shell with edge
// twinning, joining two shells along naked edges, recycling and moving
// boundary loops between rings, loop containment, the natural loop of a
// face, span counts, side curves of loop edges, and the edge near a point.
#pragma once

#include "kv/object/kv_types.h"

// Twins the face's edges with the naked edges of the shell's faces within
// tol and links it at the end of the face ring; when nothing twins the face
// is flipped and tried once more, and flipped back and left out when still
// nothing twins (0).  An empty shell takes the face as its only face (-1).
// The number of edges twinned; the box and outer value are recomputed
// whenever the face was added.  *status is set to 0; a face that already
// belongs to a shell is refused with 0 and status 1 (a loose face linked
// with others is first taken out of their ring).  0 for null.
int kv_shell_add_face(KV_SHELL* shell, KV_FACE* face, double tol, int* status);
// Joins shell B into A along their naked edges within tol (at least
// kv_tol_dist): the number of edges twinned.  When anything twinned B's
// faces move to the end of A's ring and B is left without faces (it is not
// deleted); A's box and outer value are recomputed.  0 and nothing changed
// when nothing joined, for null and for A = B.  *status is set to 0.
int kv_sh_join_naked(KV_SHELL* a, KV_SHELL* b, double tol, int* status);
// Moves each face with a naked edge to the head of the shell's ring in
// turn, so that they run from *head to *tail; their number (0: both null).
int kv_sh_naked_faces_first(KV_SHELL* shell, KV_FACE** head, KV_FACE** tail);
// A boundary for the edge ring: the first spare of *spares (taken out of
// them as a ring of one) or a new one of type -1.  The edges get it as
// owner.  Null when the heap fails.
KV_BOUNDARY* kv_bnd_take(KV_BOUNDARY** spares, KV_TEDGE* te0);
// Takes the boundary out of its ring and puts it before the first member of
// *ring (at the ring's end), or makes it the ring when that is empty.
void kv_bnd_to_ring(KV_BOUNDARY* bnd, KV_BOUNDARY** ring);
// Takes the boundary out of ring, clears its edge ring (the edges are not
// deleted) and moves it to *target.  The member that followed it, null
// when it was alone or ring is null.
KV_BOUNDARY* kv_bnd_ring_move(KV_BOUNDARY* bnd, KV_BOUNDARY* ring, KV_BOUNDARY** target);
// Deletes every boundary of *ring after clearing its edge ring (the edges
// are not deleted); *ring becomes null.
void kv_bnd_ring_free(KV_BOUNDARY** ring);
// 1 when loop A lies inside loop B (a point just inside A, beside its first
// edge, classified against B by ray crossings), else 0.  The loops must be
// monotone: a loop with an edge whose mono is not 1 sets *status to 1 and
// gives 0.
int kv_bnd_inside_bnd(KV_BOUNDARY* a, KV_BOUNDARY* b, int* status);
// 1 (-1) when the loop is the four sides of its 2-D box run
// counter-clockwise (clockwise) by straight one-span polynomial p-curves,
// 2 (-2) the same with some non-zero pe_tol; 0 otherwise.
int kv_bnd_natural_sense(KV_BOUNDARY* bnd);
// Spans of non-zero length over every spline of every p-curve of the loop.
int kv_bnd_nspans(KV_BOUNDARY* bnd);
// The i-th edge of the loop (from te0) gets the surface's side i curve
// (0 v = vmin, 1 u = umax, 2 v = vmax, 3 u = umin) as its 3-D curve, with
// e_tol 0 and revedge 0.  0, or -1 (no such edge, a collapsed side).
int kv_bnd_set_side_edge(int i, KV_BOUNDARY* bnd, KV_SURFACE* srf);
// The first edge of the face (loops and edges in ring order) whose 3-D
// curve, or its twin's, passes within tol of P: 1 with the edge, the curve
// parameter and the nearest point (each output may be null); 0 when none.
int kv_face_edge_near_pt(const double* P, KV_FACE* face, double tol, KV_TEDGE** edge, double* t,
                         double* nearest);

// Naked edges: with their own 3-D curve, no twin and not along a collapsed
// side.  The number over the face's (shell's) edges; with first set, 1 as
// soon as one is found.  0 for null and for a face with an empty loop.
int kv_face_naked_edges(KV_FACE* face, int first);
int kv_shell_naked_edges(KV_SHELL* shell, int first);

// kv_face_query.h: questions asked of faces, loops and their edges: the
// turning sense of a loop, the edge through a point, which end of an edge a
// parameter is near, whether a face is just its surface's rectangle, a
// sample point of a shell and the side of the parameter rectangle a
// straight p-curve lies on.
#pragma once

#include "kv/object/kv_types.h"

// Turning sense of the loop in parameter space: 0 counter-clockwise, 1
// clockwise, -1 undecided (the crossing search failed, reported through the
// error hook with code 7760: detail 1 the search reported a status, 2 the
// extents shrank below the tolerance, 3 twenty tries without decision).
int kv_bnd_orient(KV_BOUNDARY* bnd);
// The same with the caller's status; -2 for null.
int kv_bnd_orient_st(KV_BOUNDARY* bnd, int* status);

// An edge and a parameter on its 3-D curve.
struct KV_TE_AT {
    KV_TEDGE* te;
    double t;
};
// The first edge (boundary by boundary, edge by edge) whose 3-D curve (own
// or twin's) passes within 1e-6 of P: 2 when t lies within 1e-10 of the
// curve's start or end (snapped to it), 1 inside, 0 when none.
int kv_face_edge_at_pt(const double* P, KV_FACE* face, KV_TE_AT* out, int* status);
int kv_bnd_edge_at_pt(const double* P, KV_BOUNDARY* bnd, KV_TE_AT* out, int* status);
// With d0, d1 the distances of t from the start and end of the edge's curve
// (3-D own or twin's, else its p-curve): 1 when d0 > d1 and the face's
// flipnorm equals revedge, or d0 <= d1 and they differ; 0 otherwise and
// without face or curve.
int kv_te_t_near_end(double t, KV_TEDGE* te);
// 1 when the face has one boundary, an outer one, and kv_bnd_is_natural
// holds for it.
int kv_face_has_natural_bnd(KV_FACE* face);
// 1 when the loop has at most four edges, each p-curve one straight
// one-span polynomial spline and each 3-D curve there (own or twin's, of
// the surface's dimension and one spline) running between corners of the
// surface (coordinates within 1e-6); on a surface without closed or
// periodic directions and without poles those corners are neighbours.
int kv_bnd_is_natural(KV_BOUNDARY* bnd, KV_SURFACE* srf);
// The start of the first edge's 3-D curve (own or twin's) of the first
// face's first boundary, or without one the surface point at its p-curve's
// start: 1, or 0 without face, boundary or edge.
int kv_shell_sample_pt(KV_SHELL* shell, double* out);
// The side of the rectangle a straight one-span polynomial p-curve lies on:
// 1 v = vmin, 2 u = umax, 3 v = vmax, 4 u = umin; 0 none.
int kv_pcrv_on_side(KV_CURVE* pcrv, double umin, double umax, double vmin, double vmax, double tolu,
                    double tolv);

// kv_x_pln_section.h: the cut of a surface by a bounded planar patch in
// closed form, for callers that cut the same kind of surface by many planes
// (one per station along a path) and would otherwise march each pair.  A
// plane meets a plane in a line and a full cylinder in an ellipse, a circle,
// two rulings, one touching ruling or nothing; the pieces are exact splines
// (lines, rational quadratic arcs).
#pragma once

#include "kv/object/kv_types.h"

// The pieces of srf cut by pln that lie on both bounded surfaces, each in
// a new curve in out[0 .. n - 1], oriented along unit(N_pln x N_srf) at its
// points (the surfaces' own normals), as the marching intersector orients
// srf (A) cut by pln (B); a touching ruling, where that is zero, runs along
// the cylinder's axis.  pln must be a degree-1 parallelogram plane; srf a
// plane of that kind or a rational cylinder whose circles are whole.
// Pieces shorter than tol are left out; arcs of one ellipse parted by less
// than tol (a side of the patch touching it) are one piece.  Returns n (0: they miss), -1 when
// the pair has no closed form here (other forms, parallel planes, more than
// max pieces; the caller marches), -2 when the heap failed (out empty).
int kv_x_pln_section(KV_SURFACE* srf, KV_SURFACE* pln, double tol, KV_CURVE** out, int max);

// The cut of srf by the whole plane through P with normal N (made unit):
// srf a rational cylinder whose circles are whole, bounded only by its end
// circles; pieces, orientation, tol and results as kv_x_pln_section's (-1
// also for a zero N).
int kv_x_plane_cut(KV_SURFACE* srf, const double* P, const double* N, double tol, KV_CURVE** out, int max);

// kv_plane_face.h: planar faces bounded by a closed planar curve, and the
// plane coordinates they are built in.
//
// The plane through O with normal N is spanned by U and V; all three are
// normalised on entry (a zero vector builds nothing), so that the plane
// coordinates of a point are its components along unit U and V in the
// frame (U, V, N).  The face's surface is the parallelogram patch over the
// boundary's box in those coordinates, its parameters being them.
#pragma once

#include "kv/object/kv_types.h"

// The 2-D curve of the 3-D curve's plane coordinates: one member per
// member, same knots, weights and forms; form 1 when an open curve's 2-D
// ends meet.  Null for a curve not 3-D, a singular frame or heap failure.
KV_CURVE* kv_crv_to_plane_coords(KV_CURVE* crv, const double* O, const double* N,
                                 const double* U, const double* V);
// The outer boundary (type 0) of the curve *crv: one trimmed edge per
// member in the curve's order, each with its member as 3-D curve and its
// plane-coordinate twin as p-curve (tolerances 0, continuity -1, monotone
// for a straight p-curve).  The boundary takes the curve over and clears
// *crv; null (the curve untouched) on failure.
KV_BOUNDARY* kv_bnd_from_planar_crv(KV_CURVE** crv, const double* O, const double* N,
                                    const double* U, const double* V);
// The planar face (face type 1, flipnorm 0) bounded by the closed curve
// *crv, which lies in the plane through O with normal N; the boundary runs
// counter-clockwise about N (the curve reversed when it runs the other
// way) and its edges are split where their p-curves turn.  The face takes
// the curve over and clears *crv; null (the curve untouched) on failure.
KV_FACE* kv_bld_planar_face(KV_CURVE** crv, const double* O, const double* N, const double* U,
                            const double* V);
KV_FACE* kv_bld_planar_face2(KV_CURVE** crv, const double* O, const double* N, const double* U,
                             const double* V);

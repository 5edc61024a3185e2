// kv_crv_on_face.h: curves lying on a face offset along it and extended
// along it up to its boundary.
//
// The offset is the face's surface cut by a half tube of the offset
// distance about the curve, kept where it lies inside the face; the
// extension is the face cut by a planar strip standing on the curve's end,
// the piece starting there joined on.
#pragma once

#include "kv/object/kv_types.h"

// The side of G (3-D) on face, whose p-curve g shares G's parameters, on
// which P lies: 0 left, 1 right, as seen along the face's own normal (the
// surface normal turned over when flipnorm is set) with the curve running
// forwards.  *dist (may be null) receives |G(t) - P| at G's point nearest
// P.  2 when the nearest point or an evaluation fails.
int kv_crv_side_on_face(KV_FACE* face, KV_CURVE* G, KV_CURVE* g, const double* P, double* dist);

// The curve on face at distance r (in space) from G on one side, lying on
// the face's surface and inside the face, parametrised like g (one rail
// parameter for both).  mode 0 or 1 is the side; 2 or more takes side and
// distance from P (kv_crv_side_on_face) and leaves r unused.  *status 1
// with a null result when the tube does not meet the surface, the side
// cannot be decided, the distance is not above the distance tolerance or a
// step fails (the heap, the boundary crossings); else 0, a null result then
// meaning that no offset part lies inside the face.  *xstatus (may be
// null) receives the surface-surface and boundary intersection statuses.
KV_CURVE* kv_crv_offset_on_face(KV_FACE* face, KV_CURVE* G, KV_CURVE* g, int mode, const double* P,
                                double r, double tol, int* status, int* xstatus);

// The intersection of srf with tube (a tube built on a rail in srf's
// parameters), traced along the rail: at each rail parameter the point
// where the tube's circle meets srf (Newton on the circle's angle and
// srf's parameters, started from the middle of the tube's angles),
// pieces halved until their middles lie within min(eps, ftol) of the true
// curve, in space and on srf.  The first run along the rail where the
// circle meets srf inside its domain: *crv (3-D) and *pcrv (on srf), cubic
// Hermite splines over the rail's own parameters.  0; 1 with both null
// when the circle meets srf nowhere, or a step fails (*status, may be
// null, then 1).
int kv_srf_tube_x(KV_SURFACE* srf, KV_SURFACE* tube, double eps, double ftol, KV_CURVE** crv,
                  KV_CURVE** pcrv, int* status);

// X's knots made full (Bezier spans) and each distinct knot value k
// replaced by the first coordinate of Y(k): each span of X then runs over
// the matching interval of Y's first coordinate.  0; 1 when Y cannot be
// evaluated at a knot or the new values do not increase strictly (X keeps
// its shape and parameters).
int kv_bs_knots_from_crv(KV_SPLINE* X, KV_CURVE* Y);

// Extends *crv at its start (end 0) or end (1) along face up to the face's
// boundary: the piece of the face cut by the strip standing on the end
// point (along the outward tangent, both ways along the surface normal)
// joined on, its parameters continuing the curve's.  *crv may be replaced
// by a new curve (the old holder is deleted).  0 when extended, or when
// the end point does not lie inside the face (nothing done); 1 with the
// curve unchanged when end is not 0 or 1, the end cannot be projected onto
// the surface, the face-face intersection fails or gives no curve starting
// or ending at the end point.  *ffstatus (may be null) receives the
// face-face status, 2 also when the strip, its face or an edge's copy
// could not be made (the heap).
int kv_crv_extend_on_face(KV_FACE* face, KV_CURVE** crv, int end, double tol, int* ffstatus);

// primitive.h - the exact NURBS surfaces of the round primitive records
// (torus, sphere, frustum), the filling of a torus record and the direct
// evaluation of a torus with its partial derivatives.
//
// The surfaces are built in the primitive's own coordinates (axis along z,
// base at the origin) and then placed by the record's transform.  Output
// records follow the builders of curve_srf.h: non-null arrays are kept, a
// failure may leave the record partly filled.
#pragma once

#include "gk/gk_types.h"

// Clears the record, sets the identity placement and the two radii (all
// angles 0: a full torus).  0 or GK_ILLEGAL_INPUT.
int GK_SetTorus(double min_radius, double maj_radius, GK_Torus* pTorus);

// u the revolution about z, v the tube (arc-length parameters).  0; 1 when
// the tube reaches or crosses the axis; -1 minor arc, -2 its domain, -3
// the revolution failed; GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.
int GK_NurbTorus(const GK_Torus* pTorus, GK_NURBSRF* pNurbSrf);

// u the longitude, v the meridian from the lower latitude to the higher
// one.  Equal latitudes give the whole meridian; a latitude within about
// 2.3e-8 of a pole becomes that pole.  0; -1, -2, -3 as for the torus;
// GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.
int GK_NurbSphere(const GK_Sphere* pSphere, GK_NURBSRF* pNurbSrf);

// The side surface: u about the axis, v up the side.  Circular ends are
// revolved between the record's angles; elliptic ends always make a full
// turn, each end with its own ratio of radii.  A cylinder (height > 0) may
// have its bottom and top cut by the planes of cut_normal.  0; 1 when the
// surface passes through the axis; -3 revolution, -4 swing failed;
// GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.
int GK_NurbFrustrum(const GK_Frustrum* pFrustrum, GK_NURBSRF* pNurbSrf);

// The point and all partials up to total order der_count of the full torus
// at (u, v): aOut[n(n+1)/2 + b] receives the partial with n - b
// u-derivatives and b v-derivatives (null entries skipped).  Points are
// placed by the record's transform, derivatives by its linear part; a zero
// placement means the record is already in place.  The angle fields are
// not used.  0 or GK_ILLEGAL_INPUT.
int GK_EvTorus(const GK_Torus* pTorus, double u, double v, int der_count, double** aOut);

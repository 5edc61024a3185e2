// kv_x_te_fac_sing.h: a trimmed edge collapsed to a pole (no 3-D curve,
// its p-curve along a side of the parameter box that the surface collapses
// to one point) against a face: one record per branch of the two faces'
// intersection that leaves the pole into the edge's own face.
#pragma once

#include "kv/object/kv_types.h"

// side 1 bottom, 2 right, 3 top, 4 left (sides 3 and 4 run reversed); pole
// the collapsed point.  *ring the records in ascending t, each owning its
// branch record (sing); *status 0, 91 the face has no surface, 92 the
// pole's projection or classification failed or was uncertain, 93 the
// branches could not be had: with a status no records.  A p-curve that is
// not one straight one-span segment laid out with its side reports 7396
// through the error hook into *err.  The pole off the face (beyond tol, or
// outside by the classification) gives none; a heap failure sets *err 2
// and leaves no records.
void kv_x_te_fac_sing(int side, const double* pole, KV_TEDGE* tedge, KV_FACE* face, double tol,
                      KV_TEFXD** ring, int* status, int* err);

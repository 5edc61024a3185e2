// kv_face_crvs.h: the tests that chain boundary curves for faces built
// from two or four curves: which end of a curve meets a point, and whether
// two curves run the same way.  Curves are any one-parameter objects
// (splines, curves, trimmed edges), three coordinates.
#pragma once

#include "kv/object/kv_types.h"

// 0 when the curve's start lies within squared distance tol2 of P (P then
// becomes the curve's end), 1 when its end does (P becomes its start), -1
// otherwise or when the curve cannot be evaluated (P unchanged).  The
// start is tried first.
int kv_crv_end_meet(double* P, KV_OB* crv, double tol2);

// 1 when A and B run the same way, 0 when opposite, 2 when undecided (the
// curves too near perpendicular), -1 when an evaluation fails.  Each
// curve's start, middle and end (from the left) with unit tangents; every
// point of one takes the nearest point of the other (the end first, then
// start and middle, only a strictly nearer one replacing it) and adds the
// dot product of their tangents; of the two sums the larger in magnitude
// (A's on a tie) decides when it reaches 3 x the sine of the angle
// tolerance.
int kv_crvs_same_dir(KV_OB* A, KV_OB* B);

// kv_srf_raise.h: degree elevation of a B-spline surface by one in u or in
// v, the shape kept.
//
// Method: each line of the net across the raised direction is a spline
// curve; its elevated control points are the elevated blossom (the mean of
// the p + 1 blossoms that leave out one argument) of the curve at p + 1
// consecutive knots of the elevated knot vector, in which every distinct
// knot has gained one multiplicity.  Rational nets are elevated in
// homogeneous coordinates.
#pragma once

#include "kv/object/kv_types.h"

// Elevates one line: U holds the n + 2p - 1 stored knots of a direction
// clamped at both ends, P its n + p points of np doubles (homogeneous when
// rational).  Writes the n + 2p - 1 + k elevated knots to Unew and the
// n + p + k - 1 elevated points to Q when they are not null.  Returns k, the
// number of runs of equal knots in U.
int kv_row_raise_degree(const double* U, int n, int p, const double* P, int np, double* Unew,
                        double* Q);
// A new surface of degree mu + 1 (mv + 1) with the same shape: nu becomes
// nu + k - 2 for the k runs of u knots, stype 0, pole flags, closed flags
// and box decided.  A direction not clamped at its ends is clamped first
// (on a copy; the surface is not changed).  Null for a null surface, a
// degree above 31, or heap failure.
KV_SURFACE* kv_srf_raise_degree_u(KV_SURFACE* srf);
KV_SURFACE* kv_srf_raise_degree_v(KV_SURFACE* srf);

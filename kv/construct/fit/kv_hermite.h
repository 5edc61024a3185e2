// kv_hermite.h: piecewise Hermite interpolation of odd degree and the
// least-squares fit of a spline's control points with fixed end rows.
#pragma once

#include "kv/object/kv_types.h"

// The spline of degree 2k + 1 that takes at each of the m sites t[0] <
// ... < t[m - 1] the point and the derivatives of orders 1 .. k given by the
// data grid (site i: sp1 then i steps along vnext; order r: r steps along
// unext from there): (k + 1)(m - 2) + 1 spans, interior knots of
// multiplicity k + 1, C^k joins.  Null for m < 2, k < 0, dim < 1, parameters
// not increasing, a grid smaller than m sites by k + 1 orders or of fewer
// coordinates, or heap failure.
KV_SPLINE* kv_bs_hermite(int m, int k, int dim, const double* t, KV_SP_ARRAY* data);

// Replaces the free control points of bs (all but the first nfix0 and the
// last nfix1) by the least-squares fit to the nd points pts[i] at params[i],
// knots and degree kept.  *err: 0; 1 a band half-width above 19 (degree 20
// or more); 2 the banded solve failed (a free control point without data);
// -1 bad arguments or heap failure.  On any error the spline is unchanged.
void kv_bs_lsq_fit(KV_SPLINE* bs, int nd, const double* params, const double* const* pts, int nfix0,
                   int nfix1, int* err);

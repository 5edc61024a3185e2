// kv_srf_proc_fit.h: bicubic surfaces through a surface known only by its
// evaluators: complete cubic interpolation of a grid of parameter lines
// (points inside, cross-boundary derivatives along the sides, twists at the
// corners), refined by mid lines only where the new points miss.
#pragma once

#include "kv/object/kv_types.h"

// The point, u-derivative (asked on u = umin, umax only) and v-derivative
// (on v = vmin, vmax only) callbacks: three doubles into out.
using KV_PROC_EVAL = void (*)(double u, double v, void* data, double* out);
// The twist Suv, asked at the four corners: 0, else a failure code.
using KV_PROC_TWIST = int (*)(double u, double v, void* data, double* out);

// The complete cubic spline through the m points of the chain pts (dim
// doubles each) at the strictly increasing parameters t: knots t[0] ..
// t[m - 1] (simple inside, clamped ends); the second control point is
// Q0 + (t1 - t0)/3 D0 and the next-to-last Qm-1 - (tm-1 - tm-2)/3 D1, each
// when its derivative is given (else the end point).  Into bs when it has
// that shape (degree 3, m - 1 spans, dim, polynomial), else a new spline.
// status: 0; 1 or 2 a degenerate system (the spline is still returned).
// Null (status -1) for m < 2, a missing point, parameters not increasing,
// a bs of another shape, or when the heap fails.
KV_SPLINE* kv_cub_interp_complete(KV_SPLINE* bs, const double* t, int m, KV_CPOINT* pts,
                                  const double* D0, const double* D1, int dim, int* status);

// A non-rational bicubic surface interpolating the callbacks on the grid of
// the u and v values (each at least two, strictly increasing; their ends
// are the box), refined while a mid point of two interpolated lines lies
// farther than tol from the surface and fewer than max_iter refinements
// were made: only the lines through or next to a missed point join the next
// interpolation.  iterations: the interpolations made.  status: 0; the
// twist callback's code (null); 4283 through kv_error_hook when the surface
// cannot be made (null); -1 bad arguments or a failed heap (null).  At
// max_iter the last surface is returned even where it misses.
KV_SURFACE* kv_srf_proc_fit(KV_PROC_EVAL pt, KV_PROC_EVAL du, KV_PROC_EVAL dv, KV_PROC_TWIST twist,
                            const double* u, int nu, const double* v, int nv, void* data,
                            double tol, int max_iter, int* iterations, int* status);

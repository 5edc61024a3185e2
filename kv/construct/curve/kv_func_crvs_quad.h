// kv_func_crvs_quad.h: the zero curves of the plane-section and horizon
// functions (kv_zero_srf_fn.h) on a whole sphere or cylinder in closed
// form.  On these surfaces both sets are the surface's cut by a plane: the
// section plane itself; for a horizon the plane through the sphere's
// centre square to the view (a great circle), the eye's polar plane (the
// circle the tangent cone touches), the plane through the cylinder's axis
// square to the view's part across it (two rulings), or the plane holding
// the two rulings the eye's tangent planes touch.  Marching the function
// finds the same curves within its fit tolerance; these are exact.
#pragma once

#include "kv/eval/surface/kv_zero_set.h"
#include "kv/object/kv_types.h"

// The zero curves of fn (kv_zd_plane_fn or kv_zd_horizon_fn with their
// data) on srf, each a new curve in out[0 .. n - 1], running as the marched
// curves do (along grad f x N, N the surface's own normal): a whole
// sphere's circle in one closed spline, a whole cylinder's pieces as
// kv_x_plane_cut gives them.  Returns n (0: the plane misses the surface);
// -1 when there is no closed form here, and the caller marches: another
// function or surface, a zero direction, a plane within tol of touching the
// surface, an eye within tol of the surface or inside it, a view along the
// cylinder's axis, more than max pieces; -2 when the heap failed (out
// empty).
int kv_func_crvs_quad(KV_SURFACE* srf, KV_ZD_PATCH_FN fn, const void* data, double tol,
                      KV_CURVE** out, int max);

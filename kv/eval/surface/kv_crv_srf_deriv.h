// kv_crv_srf_deriv.h: t-derivatives of curves that live on surfaces (a
// parameter curve mapped by a surface, the foot curve of an orthogonal
// projection, the intersection curve of two surfaces), derivatives of the
// inverse of a planar parameter map, a surface's height function in a given
// frame, and conversions between 3-D and parameter directions.
//
// Derivative grids and lists as in kv_srf_deriv.h and kv_fn_deriv.h: grid
// node (j right, i down) holds d^(i+j) / du^j dv^i; list node k the k-th
// t-derivative.  Nothing is reported through the kernel error hook.
#pragma once

#include "kv/eval/curve/kv_fn_deriv.h"
#include "kv/object/kv_types.h"

// C(t) = S(u(t), v(t)) and its derivatives to order n into out (n + 1
// nodes of dim coordinates) from uv (orders 0 .. min(n, 4), 2 coordinates)
// and the grid (all partials to min(n, 4)).  Orders above 4 are zero.
void kv_crv_on_srf_derivs(KV_DLIST* uv, KV_SPOINT* grid, KV_DLIST* out, int n, int dim);

// Derivatives (orders 1 .. n, n <= 3) of the foot parameters (u(t), v(t)) of
// the orthogonal projection of C (orders 0 .. n) onto the surface whose grid
// (orders to n + 1) is taken at the current foot point; of the foot curve F
// (orders 0 .. n) and of D = F - C (0 .. n).  Each output may be null; uv's
// node 0 is left alone.  0; 1 when a 2 x 2 system is singular (a point at a
// centre of curvature) or n is outside 0 .. 3, nothing written then.
int kv_proj_crv_derivs(KV_DLIST* C, KV_SPOINT* grid, KV_DLIST* uv, KV_DLIST* F, KV_DLIST* D, int n);

// Derivatives to order n of the intersection curve X of two surfaces at a
// common point, parametrised so that q . X' = 1; order 0 alone gives the
// midpoint of the two surface points, else X is surface 1's point.
// *status 0; 1 when the 4 x 4 system is singular (nothing written); 2 when
// n is outside 0 .. 2 (nothing written).
void kv_ssx_crv_derivs(KV_SPOINT* g1, KV_SPOINT* g2, KV_DLIST* out, const double* q, int n,
                       int* status);
// The same with q the edge list's first derivative, the result carried into
// edge by kv_dlist_foot_reparam (kind 1) against B.  *status 2 for n outside
// 0 .. 2, the intersection's status, or the re-parametrisation's.
void kv_ssx_crv_derivs_te(KV_SPOINT* g1, KV_SPOINT* g2, KV_DLIST* edge, KV_DLIST* B, int n,
                          int* status);

// First partials of the inverse of the planar map (x, y)(u, v) of grid: out's
// right node (u_x, v_x), down node (u_y, v_y).  1 when the Jacobian is
// exactly 0 (nothing written), else 0.
int kv_inv_map_d1(KV_SPOINT* grid, KV_SPOINT* out);
// With the second partials ((u, v)_xx into the uu node, _xy into uv, _yy
// into vv).  1 when the first order fails or a 3 x 3 system is singular.
int kv_inv_map_d2(KV_SPOINT* grid, KV_SPOINT* out);

// z_xx, z_xy, z_yy of the height z = (S - S0) . r over x = (S - S0) . p,
// y = (S - S0) . q (p, q spanning the tangent plane, r the normal) from a
// second-order grid: rows[2][0] = z_xx, rows[1][1] = z_xy, rows[0][2] =
// z_yy, rows[0][0], rows[0][1], rows[1][0] zero.  0; 1 when the map cannot
// be inverted (all six entries zero).
int kv_srf_local_quadric(KV_SPOINT* grid, const double* p, const double* q, const double* r,
                         double** rows);

// The unit (du, dv) whose image at (u, v) is parallel to d: 0 when d is
// normal to both partials (|d.Su| and |d.Sv| below kv_eps10), else 1 with
// kv_srf_dir_uv's status in *error.
int kv_srf_dir_uv_at(KV_SURFACE* srf, const double* d, double u, double v, double* duv,
                     int* error);
// The unit direction of du Su + dv Sv at (u, v): 1, or 0 when its length is
// below kv_eps10 (or the evaluation fails), out untouched.
int kv_srf_uv_to_dir(KV_SURFACE* srf, double u, double v, const double* duv, double* out);

// kv_srf_net.h: a surface's knot vectors and control net as plain arrays,
// a surface built back from such arrays, and the exchange of two surface
// records' contents.  The whole-surface edits (degree raising, joining,
// sub-surface copies) compute on arrays and build the result in one step,
// so that a failed allocation leaves their inputs as they were.
#pragma once

#include <vector>

#include "kv/object/kv_types.h"

// Doubles per stored control point: dim, plus the weight when either
// direction is rational.
int kv_srf_point_size(const KV_SURFACE* srf);
// The stored knots of u (in_u) or v from the grid's first line across:
// n + 2m - 1 values.  Empty for an incomplete grid.
std::vector<double> kv_srf_knot_array(KV_SURFACE* srf, bool in_u);
// The (nu + mu) x (nv + mv) control points from node0, u fastest, as
// stored.  Empty for an incomplete grid.
std::vector<double> kv_srf_net_array(KV_SURFACE* srf);
// A new surface of like's dimension and rational kinds with degrees mu, mv,
// span counts nu, nv, stored knots ku, kv (equal neighbours share a cell)
// and the net (u fastest, as stored); open, stype 0, pole flags, closed
// flags and box decided.  Null for knots the grid builder refuses or when
// the heap fails.
KV_SURFACE* kv_srf_from_net(const KV_SURFACE* like, int mu, int nu, const double* ku, int mv,
                            int nv, const double* kv, const double* net);
// dst takes src's content (grid, fields, box, property list) and src dst's
// old content, which is then deleted with src.  The object headers stay,
// so pointers to dst remain valid.  src is cleared.
void kv_srf_take_content(KV_SURFACE* dst, KV_SURFACE** src);
// Resets a BEZIER01 or POWER01 type (patches on [0, 1]) when the domain is
// no longer [0, 1] x [0, 1]; analytic types stay.
void kv_srf_check_unit_type(KV_SURFACE* srf);

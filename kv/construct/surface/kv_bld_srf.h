// kv_bld_srf.h: the builders every B-spline surface of the kernel comes from,
// and the release of a surface's node grid.
//
// Grid: (nu + 2 mu - 1) columns by (nv + 2 mv - 1) rows of KV_SNODEs, linked
// unext/uprev along a row and vnext/vprev along a column; the first mu - 1
// columns and mv - 1 rows carry knots only (Pw null), the rest carry
// (nu + mu) x (nv + mv) control points of dim doubles (dim + 1, weight last,
// when either direction is rational).  node0 is the node at column mu - 1,
// row mv - 1; noden lies nu columns right of and nv rows above it.  Every
// node of a column points to that column's u cell, every node of a row to
// the row's v cell; neighbouring columns (rows) with equal knots share one
// cell.
//
// The builders check their arguments and every allocation: on failure they
// release whatever they built and return null.
#pragma once

#include "kv/object/kv_types.h"

// A new surface with its full grid: every control array allocated (not
// filled), every knot pointer null, node = node0, an empty box of dim
// coordinates and no property list.  Null when dim < 1, a degree or span
// count < 1, a rational kind outside -1..1, a form outside 0..2, stype
// outside 0..255, a grid whose size overflows, or the heap fails.
KV_SURFACE* kv_bld_srf(int dim, int stype, int mu, int mv, int nu, int nv, int ratu, int ratv,
                       int formu, int formv);
// Deletes the surface through the kernel's generic delete; clears the
// pointer.  0.
int kv_free_srf(KV_SURFACE** srf);
// A surface whose u knots are copies of spline a's (degree, spans, rational
// kind and form too) and whose v knots are spline b's; runs of shared knots
// stay shared.  Control points unfilled, box empty, type 0.  Null for a
// missing or incomplete spline, or as kv_bld_srf.
KV_SURFACE* kv_bld_srf_kn_2bs(int dim, KV_SPLINE* a, KV_SPLINE* b);
// One span in each direction with clamped unit knots (0 on the first mu
// columns up to node0's, 1 on the rest; rows likewise).
KV_SURFACE* kv_bld_srf_bez(int dim, int stype, int mu, int mv, int ratu, int ratv, int formu,
                           int formv);
// A surface filled from arrays.  knots_u holds nu + 2 mu - 1 values (null:
// clamped 0 .. nu); knots_v likewise.  points (null: the integer grid, first
// coordinate the column, second the row) addressed points[row * stride_v +
// column * stride_u], dim doubles each plus the weight when rational; a
// stride below 1 takes its default (dim (+1), and that times mu + nu).
// Rational input is Euclidean (x .. , w) and is stored as given under kind 1.
// status: 0; -1 mu < 1, -4 mv < 1, -2 nu < 1, -5 nv < 1, -3 bad u knots,
// -6 bad v knots (tested in that order), -7 another bad argument (dim < 1,
// a weight not above 0, a missing status is not reported), -8 out of memory.
KV_SURFACE* kv_bld_srf_data(int mu, int nu, const double* knots_u, int mv, int nv,
                            const double* knots_v, int stride_u, int stride_v, const double* points,
                            int dim, int rational, int* status);

// The knot-vector test of kv_bld_srf_data: 1 when the n + 2m - 1 knots are
// non-decreasing within the knot tolerance, span a domain wider than the
// parametric tolerance, and no run is longer than m; else 0.
int kv_srf_knots_valid(const double* knots, int m, int n);

// Releases every node, control array and knot cell of the grid (each shared
// cell once) and clears node0, noden and node.  The grid is found from
// node0 (else noden, else node).
void kv_srf_grid_free(KV_SURFACE* srf);

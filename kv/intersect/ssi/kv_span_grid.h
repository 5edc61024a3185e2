// kv_span_grid.h: a surface cut into a grid of span cells (one per pair of
// distinct knot intervals), the walk of a 3-D curve lying on the surface
// from cell to cell through its crossings with the cells' sides, and the
// parameter curve built portion by portion on the cells' bi-Bezier patches.
//
// Side i of a cell is numbered as a surface's sides (0 first v, 1 last u,
// 2 last v, 3 first u); a side's crossings are computed once and handed to
// the neighbour across it (side_own 2 there), the cell that computed them
// owns the ring (side_own 1).
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

struct KV_SPAN_CELL {
    KV_SPAN_CELL* unext;  // next u interval, same v interval
    KV_SPAN_CELL* vnext;
    KV_SPAN_CELL* uprev;
    KV_SPAN_CELL* vprev;
    KV_SNODE* node;       // starts the cell's u and v intervals
    KV_SURFACE* patch;    // the cell's bi-Bezier patch, extracted on first use
    KV_SURFACE* patch2;   // a second slot for other users of the grid
    int32_t side_own[4];  // 0 not computed, 1 owned, 2 the neighbour's ring
    KV_CCXD* side_x[4];   // crossings: A the curve, B the side (forward over the cell)
};

// The first cell of a new grid over srf; null for a surface without a
// domain or when the heap fails (nothing left allocated).
KV_SPAN_CELL* kv_srf_span_tree(KV_SURFACE* srf);
// mode 0: patches, owned side rings and cells (the handle becomes null);
// 1: only the side rings (cells and patches kept for the next curve);
// 2: only the patches.  Any cell of the grid may be passed.
void kv_srf_span_tree_free(int mode, KV_SPAN_CELL** grid);

// The cell whose u and v intervals hold node's knots, walking from cell;
// null when the walk cannot reach it.
KV_SPAN_CELL* kv_span_cell_find(KV_SPAN_CELL* cell, KV_SNODE* node);
// The cell's parameter box {u0, u1, v0, v1}.
void kv_span_cell_box(const KV_SPAN_CELL* cell, double* box);
// Crossings of bs with each side not yet known; *error set by a failed
// patch extraction or intersection (that side stays unknown).
void kv_span_cell_sides(KV_SPLINE* bs, double tol, KV_SPAN_CELL* cell, KV_SURFACE* srf,
                        int* error);
// Where the curve leaves the cell after t (mode 1), or whether it enters
// across a side at t (mode 0): 1 with the curve parameter, the side
// parameter and the side, else 0.
int kv_span_cell_exit(double t, KV_SPAN_CELL* cell, int mode, double* t_out, double* s_out,
                      int* side_out);
// The cell that holds the curve at t (point (u, v) on the surface) going on
// from cell; *flag 1 when the answer is the current cell by default.  Null
// when the direction or normal cannot be had, or the curve runs off a side
// it is not tangent to.
KV_SPAN_CELL* kv_span_cell_next(KV_SURFACE* srf, KV_SPLINE* bs, double tol, double t, double u,
                                double v, KV_SPAN_CELL* cell, int* flag, int* error);
// As kv_span_cell_next, retrying at the other end of a closed direction;
// u and v receive the wrapped parameters of a successful retry.
KV_SPAN_CELL* kv_span_cell_next_seam(KV_SURFACE* srf, KV_SPLINE* bs, double tol, double t,
                                     double* u, double* v, KV_SPAN_CELL* cell, int* flag,
                                     int* error);
// a or b, whichever the curve runs through after t; null for neither.
// *on_side 1 when the curve runs along the side the two share.
KV_SPAN_CELL* kv_span_cell_choose(KV_SPLINE* bs, double t, KV_SURFACE* srf, KV_SPAN_CELL* a,
                                  KV_SPAN_CELL* b, double tol, int* on_side, int* error);

// The 2-D parameter curve of bs (3-D, lying on srf within tol) on the grid;
// *status 0 exact (a plane), 1 traced, -1 failure (null).  *error carries
// the error of a service called.  The side rings stay on the grid.
KV_SPLINE* kv_crv_on_srf_pieces(KV_SPLINE* bs, KV_SURFACE* srf, KV_SPAN_CELL* grid, double tol,
                                double ptol, int* status, int* error);
// kv_crv_on_srf_pieces on a grid of its own; null when *error is set or the
// curve could not be traced.
KV_SPLINE* kv_bs_to_pcrv(KV_SPLINE* bs, KV_SURFACE* srf, double tol, double ptol, int* error);

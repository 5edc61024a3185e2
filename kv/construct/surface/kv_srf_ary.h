// kv_srf_ary.h: making a rectangular array of B-spline surfaces compatible
// (equal degrees and rational kinds, domains laid end to end, merged knot
// vectors, matched weights, seams and speeds), the knot merges on their
// own, and the compatibility of two surfaces.
//
// The array is n rows of count surfaces: rows[j][i] is row j, column i.
// Column i + 1 continues column i in u; row j + 1 continues row j in v.
#pragma once

#include "kv/object/kv_types.h"

// Statuses of kv_srf_array_op besides 0.  The heap failures of operations
// 1, 3, 6 and 7 follow the numbering of the others.
enum : int {
    KV_SRFARY_BAD_INPUT = -1,     // null array or surface, no such operation
    KV_SRFARY_CLAMP_FAILED = 101, // a clamp could not be done
    KV_SRFARY_DEGREE_HIGH = 201,  // degrees differ and a largest one is above 31
    KV_SRFARY_RAISE_U = 202,      // a u elevation failed
    KV_SRFARY_RAISE_V = 203,      // a v elevation failed
    KV_SRFARY_RATIONAL = 301,     // heap failure making a surface rational
    KV_SRFARY_MERGE_U = 601,      // heap failure inserting u knots
    KV_SRFARY_MERGE_V = 701,      // heap failure inserting v knots
    KV_SRFARY_NOT_RATIONAL = 801, // weights matched on a polynomial surface
    KV_SRFARY_SPEED_U = 1001,     // u speeds at a seam vanish or differ by ~1e6
    KV_SRFARY_SPEED_V = 1101,
};

// Applies operation op (1 to 11) to the array, or for op = -k the
// operations 1 .. min(k, 11) in turn, stopping at the first that sets
// *status (0 on success).  Surfaces change in place (operation 2 swaps a
// raised copy's content into the surface's record, so pointers to it stay
// valid); a failing operation leaves what it changed before it failed.
//  1 clamp every surface at its own domain
//  2 raise all u (v) degrees to the largest u (v) degree, one step at a time
//  3 make every surface rational when some are and some are not
//  4 lay the columns end to end in u (mean start of column 0, mean lengths)
//  5 lay the rows end to end in v
//  6 merge the u knots within each column (row 0 collects, then gives)
//  7 merge the v knots within each row (column 0 collects, then gives)
//  8 scale each surface's weights to continue its neighbour's across the
//    seam, on average (the first surface's made positive)
//  9 make seam control points equal by averaging
// 10 match the u speed across column seams on the middle row
// 11 match the v speed across row seams on the middle column
void kv_srf_array_op(KV_SURFACE*** rows, int count, int n, int op, int* status);
// Inserts every distinct interior u (v) knot of src, with its multiplicity,
// into dst by kv_srf_ins_knot_u (v) with the tolerance: the number of knots
// inserted, or -1 when the heap failed (the knots inserted before stay).
int kv_srf_merge_u_knots(KV_SURFACE* src, KV_SURFACE* dst, double tol);
int kv_srf_merge_v_knots(KV_SURFACE* src, KV_SURFACE* dst, double tol);
// Makes the two surfaces compatible: operations -7 on the pair as two rows
// of one column, then as one row of two columns, then both boxes and srf2
// mapped linearly onto srf1's domain.  Works on copies whose contents
// replace the surfaces' only on success, so the caller's pointers stay
// valid and a failure leaves both as they were.  0 with *which 0; -1 with
// *which 1 when the first pass failed (or a surface is null or the heap
// fails), 2 when the second did.  0 at once for a null address.
int kv_srfs_make_compatible(KV_SURFACE** srf1, KV_SURFACE** srf2, int* which);

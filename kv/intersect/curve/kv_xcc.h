// kv_xcc.h: curve-curve intersection to a tolerance: the request header and
// its sorted point ring, the driver (direct routes for single splines, else
// subdivision trees down to span pairs solved as polynomial segments), the
// merging of points and their flags, and the overlap tests built on it.
#pragma once

#include <cstdint>

#include "kv/eval/curve/kv_ply.h"
#include "kv/intersect/curve/kv_bs_tree.h"
#include "kv/object/kv_types.h"

// A new header over the two curves (not owned) with eps and the ring from
// first (may be null); null when the heap fails.
KV_XCC_HEADER* kv_bld_xcc_header(KV_CURVE* crvA, KV_CURVE* crvB, double eps, KV_CCXD* first);
// Deletes the header and its ring; the pointer becomes null.
void kv_free_xcc_header(KV_XCC_HEADER** hdr);

// Fills ccxd0 with the points where crvA and crvB come within eps (raised
// to at least 1e-6): sorted by s, then t.  *status 0 ok, 1 a curve is not
// connected, 2 the direct route failed, 3 the subdivision failed, 4 the
// dimensions differ.  Nothing for a null header, one curve given twice or
// boxes apart.  A failure keeps the points found.
void kv_xcc_eps(KV_XCC_HEADER* hdr, int32_t* status);
// The subdivision route; *err 1 when a tree, split, pair or leaf step
// failed (trees and stack are released on every path).
void kv_xcc_subdivide(KV_XCC_HEADER* hdr, int32_t* err);
// Two leaves: their segments intersected and merged into hdr.  *err 1 the
// direct route failed, 2 the segment pair, 3 a segment could not be made.
void kv_xcc_leaf_pair(KV_XCC_HEADER* hdr, KV_BS_TREE* a, KV_BS_TREE* b, int dim, int32_t* err);
// The leaf's span as a segment; a provisional box is replaced by the
// Bezier's (*tightened 1).  Null when the span cannot be had.
KV_PLY* kv_xcc_leaf_ply(KV_BS_TREE* leaf, int dim, int* tightened);

// -1 when P sorts after N, 1 before, 0 the same point (1e-10 in s and t);
// two points at one parameter ordered by their knot marks -1 and 1, N's
// parameter then moved to the outer of the two.
int kv_ccxd_compare(KV_CCXD* N, KV_CCXD* P);
// Inserts *pt at its place, searching from *cursor (the head when null),
// or merges it into an equal point (freed, *pt null).  *cursor ends on it.
void kv_xcc_insert_pt(KV_XCC_HEADER* hdr, KV_CCXD** cursor, KV_CCXD** pt);
// Where pt goes from the cursor: *after and *before its neighbours (null
// when it goes first or last), both the equal node when equal.  1 equal.
int kv_xcc_locate_pt(KV_XCC_HEADER* hdr, KV_CCXD* cursor, KV_CCXD* pt, KV_CCXD** after,
                     KV_CCXD** before);
// Walks forward from node while pt sorts after it: the node reached (null
// past the last) and the last comparison.
KV_CCXD* kv_xcc_seek_fwd(KV_XCC_HEADER* hdr, KV_CCXD* node, KV_CCXD* pt, int* cmp);
// Walks back from node while pt sorts before it: the node reached (null
// before the head) and the last comparison.
KV_CCXD* kv_xcc_seek_back(KV_XCC_HEADER* hdr, KV_CCXD* node, KV_CCXD* pt, int* cmp);
// Unifies knot marks and side codes of points at one s (and of the two
// ends of a closed crvA) until nothing changes.
void kv_xcc_merge_flags(KV_XCC_HEADER* hdr);

// The driver on two splines taken out of their rings for the call (ctype
// cleared too when asked), each wrapped in a temporary curve: its ring to
// *ring, its status to *status.  Links and ctype are put back.  0, or -1
// when a wrapping curve could not be made (nothing run).
int kv_xcc_detached(KV_SPLINE* A, KV_SPLINE* B, double eps, int clear_ctype, KV_CCXD** ring,
                    int32_t* status);

// 1 when B covers A in the same direction within tol, -1 reversed, 0
// otherwise; *status the driver's.  The splines' links are kept.
int kv_bs_overlap(KV_SPLINE* A, KV_SPLINE* B, double tol, int32_t* status);
// The same with the largest deviation seen (0 first).
int kv_bs_overlap_dev(KV_SPLINE* A, KV_SPLINE* B, double tol, double* dev, int32_t* status);

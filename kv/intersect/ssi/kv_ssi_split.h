// kv_ssi_split.h: splitting a sub-patch of the marching resolution in two,
// dividing a sub-pair's trace points between the halves, and the trace
// points where the split line crosses the intersection.
//
// Surface index s: 0 srfA, 1 srfB; direction dir: 0 a split at u = t (the
// split line runs along v), 1 at v = t.  Half 1 takes the part below t and
// half 2 the part above.  Heap failures set the status to KV_BISP_HEAP.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_subpatch.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

// Splits sub-patch A (s 0) or B (s 1) at t in dir into h1 (lower part) and
// h2 (upper part), each with the split sub-patch's surface and span.  A
// rational surface splits through a homogeneous copy of the sub-patch's
// bez (its hom, made here when missing), each half getting its own hom and
// a rational bez from it.  Both halves' boxes are computed; h1 records the
// split (splits 1, last_dir dir), h2 keeps 0 and -1.  t must lie inside the
// sub-patch's box in dir by more than the parametric tolerance at both
// ends, else the error hook gets 5880 (1, 904, 2).  0, or the status (the
// halves then hold nothing and the sub-patch may hold its new hom).
int kv_ssi_split_subpatch(int s, int dir, double t, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B,
                          KV_SSI_SUBPATCH* h1, KV_SSI_SUBPATCH* h2, int* status);

// Empties *ring from its head: a point whose parameter (s, dir) lies below
// t by more than the parametric tolerance goes to the end of *ring1, above
// by more to *ring2, within it the point to *ring1 and a copy to *ring2.
// s or dir other than 0 or 1: the error hook gets 5878 with 1 (bad surface
// index) or 2 (bad direction), 904, 2, and the ring is left as it was.  A
// failed copy stops with the status; the points not yet taken stay in
// *ring.
int kv_ssi_divide_pts(int s, int dir, double t, KV_SSI_TPT** ring, KV_SSI_TPT** ring1,
                      KV_SSI_TPT** ring2, int* status);

// Trace points where the split line (h1's u- or v-maximum side) crosses the
// other sub-patch: the line's curve (typed LINE, CIRCLE or general) against
// the other sub-patch's patch at the distance tolerance.  A hit is used when
// it lies within 0.1 distance tolerances of both surfaces, more than 10
// distance tolerances from every touching common-normal point of *cnpts and
// *found, more than the distance tolerance from every point of *ring1 and
// *ring2, and more than the parametric tolerance inside the line and the
// other patch.  A used hit off the poles of both sub-patches gives two
// trace points with one new vertex number (++*counter), owner pair: one to
// *ring1 typed as a crossing of h1's side 1 (u split) or 2 (v split), one
// to *ring2 typed on h2's side 3 or 0, both judged at the split line.  For
// every used hit, and from the starts of kv_ssi_cnor_from_starts on each
// half with the other sub-patch, common normals found by Newton steps are
// appended to *found (new vertex numbers from *counter) for the caller to
// process and release.  0, or the status on a failure (what was made
// stays in the rings).
int kv_ssi_split_line_pts(int s, int dir, double t, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B,
                          KV_SSI_SUBPATCH* h1, KV_SSI_SUBPATCH* h2, KV_SSI_TPT** ring1,
                          KV_SSI_TPT** ring2, KV_SSI_CNPT** cnpts, KV_SSI_PAIR_NODE* pair,
                          int32_t* counter, KV_SSI_CNPT** found, int* status);

// kv_ccxd.h: ring nodes of the intersection records and the curve-curve
// points (KV_CCXD): making, freeing and flagging them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kv/object/kv_types.h"

// A new block of size bytes whose first two words are its next and prev
// links, linked into a ring: between prev and next when both are given,
// before next or after prev when only one is, a ring of one when neither
// is.  Its other bytes are the caller's; null when the heap fails.
void* kv_new_ring_node(void* next, void* prev, size_t size);
// A new point linked as kv_new_ring_node links it, with s, t, the points P1
// and P2 (dim coordinates, the rest 0) and dist; with exchange set s and t
// and the two points trade places.  Every flag 0; null when the heap fails.
KV_CCXD* kv_bld_ccxd_node(KV_CCXD* next, KV_CCXD* prev, double s, double t, const double* P1,
                          const double* P2, double dist, int exchange, int dim);
// Frees the ring and clears the pointer.
void kv_free_ccxd(KV_CCXD** ring);
// Unlinks the node (its neighbours joined), frees it and clears the pointer.
void kv_free_ccxd_node(KV_CCXD** node);
// Knot, perpendicularity and parallel flags of every point of the header's
// ring from the current member splines of crvA (at s) and crvB (at t).
// *status 1 when a first derivative vanished there (that point keeps its
// flags) or a curve has no current member, else 0.
void kv_xcc_set_pt_flags(KV_XCC_HEADER* hdr, int32_t* status);

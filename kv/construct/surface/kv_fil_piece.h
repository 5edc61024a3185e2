// kv_fil_piece.h: the pieces a face fillet's tracer finds, one per stretch
// of the rolling ball, linked in a ring that owns everything they hold.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

struct KV_FIL_PIECE {
    KV_FIL_PIECE* next;  // ring
    KV_FIL_PIECE* prev;
    KV_CPOINT* trace;    // ring of traced spine points (3-D), owned
    int32_t info[5];     // flags and counts of the tracer, stored unchanged
    int32_t spare[2];    // 0 when built
    KV_SPLINE* spine;    // path of the ball's centre
    KV_SPLINE* cA;       // contact curves on faces A and B
    KV_SPLINE* cB;
    KV_SPLINE* pcA;      // the contact curves in the faces' parameter planes
    KV_SPLINE* pcB;
    KV_SURFACE* srf;     // the fillet surface; null when built
};

// A new piece holding the given records (taken over), linked before ring
// (at the ring's end), or a ring of one when ring is null.  Null when the
// heap fails (nothing taken over then).
KV_FIL_PIECE* kv_bld_fil_piece(KV_FIL_PIECE* ring, KV_CPOINT* trace, int i0, int i1, int i2, int i3,
                               int i4, KV_SPLINE* spine, KV_SPLINE* cA, KV_SPLINE* cB,
                               KV_SPLINE* pcA, KV_SPLINE* pcB);
// Unlinks the piece from its ring and frees it with its trace, its five
// splines and its surface; *piece becomes null.
void kv_free_fil_piece(KV_FIL_PIECE** piece);
// Frees every piece of the ring; *ring becomes null.
void kv_fil_free_list(KV_FIL_PIECE** ring);

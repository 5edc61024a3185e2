// kv_fil_piece.h: the pieces a face fillet's tracer finds, one per stretch
// of the rolling ball, linked in a ring that owns everything they hold.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// One side of a fillet point: where the spine point sits on that side's
// offset, and the contact point and tangent on its base surface.
struct KV_FIL_PT_SIDE {
    KV_SNODE* patch;  // the offset's span holding uv
    double uv[2];
    double duv[2];
    double Q[3];   // the base surface at uv
    double QT[3];  // unit du Su + dv Sv of the base (as computed when shorter than 10 eps)
    int32_t pole, on_vside, on_uside, on_side;
    int32_t lhs, rhs;
};

// A fillet point, made from one trace point of the spine; rings link
// through next and prev.
struct KV_FIL_PT {
    KV_FIL_PT* next;
    KV_FIL_PT* prev;
    int32_t flag;
    int32_t V_id, tan, type;  // type > 0 ends a trace, < 0 starts one
    double P[3];  // spine point
    double T[3];  // spine tangent
    int32_t spare;
    KV_FIL_PT_SIDE sideA;
    KV_FIL_PT_SIDE sideB;
};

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
    KV_FIL_PT* first;    // the fillet tracer's points (ring, owned); null when built
};

// info[] of a piece made by the fillet tracer: the side codes of its traced
// segment.
enum : int { KV_FIL_LHSA = 0, KV_FIL_RHSA = 1, KV_FIL_LHSB = 2, KV_FIL_RHSB = 3 };

// The last fillet point of the piece's ring (null without one).
KV_FIL_PT* kv_fil_piece_last(const KV_FIL_PIECE* piece);
// Frees a ring (or chain) of fillet points; *ring becomes null.
void kv_fil_pt_free_ring(KV_FIL_PT** ring);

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

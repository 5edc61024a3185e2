// kv_ssi_pole.h: trace points where a surface-surface intersection runs
// through a pole, made from the branch records of kv_xss_sing.h, and the
// spans of a surface that hold a point.
//
// Sides and corners of a span as in kv_srf_span_side.h.  A trace point's
// tangent is unit(NB x NA).
#pragma once

#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

// Where (u, v) lies on node's span, within ten machine epsilons of its
// knots: *corner 0..3 at a corner, else *side 0..3 on a side, else both -1.
void kv_span_uv_where(const KV_SNODE* node, double u, double v, int* corner, int* side);
// The spans holding a point: nodes[0], us[0], vs[0] given; the neighbours
// across the sides (and the diagonal one at a corner) follow, each with the
// point's parameters there (the coordinate across a shared side becomes
// the neighbour's knot, so a seam wraps).  The count, 1 to 4 (arrays of 4).
int kv_span_cells_at(KV_SURFACE* srf, KV_SNODE** nodes, double* us, double* vs);

// 1 when trace point P repeats the branch: with D = (flag != 0) equal to
// (orient = +1), P enters (type < 0) when D, else leaves (type >= 1), and
// its tangent is within 0.5 degree of the branch's T (negated unless D).
int kv_ssi_branch_dup(const KV_XSS_SING_PT* branch, const KV_SSI_TPT* P, int flag);

// Trace points at the meeting of A's and B's poles, one per usable branch
// (code -2 for orient +1, else +2, the tangent and both directions turned
// to match), at the middle of the two pole points; key in V_id, no owner.
// The ring, or null (no branch, a failure).
KV_SSI_TPT* kv_ssi_pole_pole_pts(KV_SURFACE* A, KV_SURFACE* B, int sideA, int sideB,
                                 KV_SSI_PAIR_NODE* pair, int32_t key);
// Trace points through the pole on side `side` of A (flag 1) or B (flag 0)
// at the regular surface's point uv in span node: one per usable branch
// in each span around uv, the regular side in that span.  The ring, or
// null.
KV_SSI_TPT* kv_ssi_pole_pts(int flag, KV_SURFACE* A, KV_SURFACE* B, KV_SNODE* node, int side,
                            const double* uv, KV_SSI_PAIR_NODE* pair, int32_t key);

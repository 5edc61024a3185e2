// kv_ssi_pseg.h: trace points joined into psegs, the re-anchoring of a trace
// point to a pair of sub-patches, and the small operations on trace points
// the marching stages share.
//
// A trace point's type code: -1 entry, +1 exit (following T), -2/+2 at the
// surface's own side or a singular point, +3 at an end of a side curve
// (read as an exit), 4 undecided, 0 interior.  Its V_id is the key of the
// record it was made from; a non-zero `tan` keeps it from being joined to
// other chains.  Side codes of a side record: on_side is its direction code.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

// +1 for types 1 to 3, -1 for -3 to -1, else 0.
int kv_ssi_code_sign(const KV_SSI_TPT* P);
// side 0 is P's sideA, 1 its sideB.  With set 0 nothing changes and the
// result is 0; otherwise the direction code becomes +-1 by the sign of du
// when |du| > |dv| (-1 when du <= 0), else +-2 by the sign of dv (-2 when
// dv <= 0); it is stored and returned.
int kv_ssi_dir_code(KV_SSI_TPT* P, int side, int set);
// flag 0 the point's uv, 1 its duv, on A (surface 0) or B (1); coordinate
// 0 the u component, 1 the v component.
double kv_ssi_pt_param(int flag, int coordinate, int surface, const KV_SSI_TPT* P);
// 1 when u lies in [node's u - tol, unext's u + tol] and v in [node's v -
// tol, vnext's v + tol], else 0.
int kv_uv_in_span(double u, double v, const KV_SNODE* node, double tol);

// Side codes of a chain: the first point in chain order whose tan or type
// is 0 gives its sideA lhs and rhs, its sideB lhs and rhs; all 0 when none.
// (The coincident-region stage has its own kv_ssi_side_codes with surface
// arguments.)
void kv_ssi_side_codes(const KV_SSI_TPT* chain, int* lhsA, int* lhsB, int* rhsA, int* rhsB);

// Joins the chain (a ring from its first point S to its last T) into the
// psegs: after a pseg whose last point is an exit (+1, tan 0) matching S
// (an entry, -1, tan 0) by key or, nearest first, by place and tangent;
// before a pseg whose first point is an entry matching T (an exit) the same
// way; bridging two psegs, or closing a loop.  Ends with different keys
// that are not a -2 .. +2 run are searched; otherwise, and without a match,
// the chain becomes a new pseg.  0; -1 when the heap fails making a pseg
// (the chain is still the caller's ring, *psegs unchanged).
int kv_ssi_add_pseg_piece(KV_XSS_PSEG** psegs, KV_SSI_TPT* chain);
// Cuts first .. last out of *ring and joins it into the psegs: 1; 0 when
// the heap fails (the chain is put back at the end of *ring).
int kv_ssi_add_chain(KV_SSI_TPT** ring, KV_SSI_TPT* first, KV_SSI_TPT* last,
                     KV_XSS_PSEG** psegs);
// The first pseg in ring order holding an entry keyed k1 and, after that
// entry up to the end of its chain, an exit keyed k2: 1 with the pseg, the
// first such entry and exit; else 0 with *pseg null (the others unset).
int kv_ssi_find_link(KV_XSS_PSEG* psegs, int32_t k1, int32_t k2, KV_XSS_PSEG** pseg,
                     KV_SSI_TPT** entry, KV_SSI_TPT** exit);

// Re-anchors P to the pair of sub-patches PA (of A) and PB (of B), one-span
// surfaces on their surfaces' knots: P's owner becomes pair, and on
// surfaces closed in u or v a (u, v) outside its sub-patch is brought onto
// it: through the branches of the pole (kv_xss_sing, the other surface's
// (u, v) taken across its seam onto its sub-patch when it lies beyond) when
// P is marked at a pole there, the branch along P's tangent by orientation
// and score, else by projection within tol.  Then T = unit(NB x NA) of the
// sub-patches and the duv of each side off a pole are recomputed (a pole
// side keeps its own), and each side's span follows its new (u, v).
// 1 when placed; 0 without a pole side, a qualifying branch or a near
// enough point, and 0 with *error set when evaluation, projection or the
// branch search fails (the owner stays set).
int kv_ssi_pole_step(KV_SURFACE* A, KV_SURFACE* B, KV_SURFACE* PA, KV_SURFACE* PB, KV_SSI_TPT* P,
                     KV_SSI_PAIR_NODE* pair, double tol, int* error);

// Copies every field of src but the links into dst, which becomes a ring
// of one.
void kv_ssi_tpt_copy(const KV_SSI_TPT* src, KV_SSI_TPT* dst);
// A new trace point with P's contents, a ring of one; null when the heap
// fails.
KV_SSI_TPT* kv_ssi_tpt_dup(const KV_SSI_TPT* P);
// Cuts P out of *ring1 and Q out of *ring2 and links them as one ring of
// two, P first; returns P.
KV_SSI_TPT* kv_ssi_pair_pts(KV_SSI_TPT** ring1, KV_SSI_TPT** ring2, KV_SSI_TPT* P, KV_SSI_TPT* Q);
// Moves every point of *ring1 without an owner to the end of *ring2,
// walking ring 1 once from its head to its last node.
void kv_ssi_take_unowned_pts(KV_SSI_TPT** ring1, KV_SSI_TPT** ring2);

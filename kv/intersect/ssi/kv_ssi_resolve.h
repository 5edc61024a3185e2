// kv_ssi_resolve.h: the resolution stage of the marching surface-surface
// intersection: every leaf pair's trace points joined into psegs, the
// sub-patches split recursively until a leaf solver connects each sub-pair.
//
// The vertex counter holds the last vertex number given out; new vertices
// take the next numbers.  Statuses: 0, -1 when the progress tick asks to
// stop, else the code of the routine that failed (KV_BISP_HEAP when the heap
// fails).
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_subpatch.h"
#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// Result codes of kv_ssi_resolve_pair.
enum {
    KV_SSI_RESOLVED = 0,
    KV_SSI_HALF_OPEN = 1,  // a half stayed unresolved
    KV_SSI_NO_SPLIT = 2,   // no split could be chosen
    KV_SSI_TOO_DEEP = 6,   // the depth limit was reached
};

// The depth budget of the recursion for two surfaces: twice the larger
// degree of either (5 for a procedural surface), plus 1 when either is
// rational.  Bicubics 6; a rational biquadratic against a bicubic 7.
int kv_ssi_resolve_budget(KV_SURFACE* srfA, KV_SURFACE* srfB);

// Resolves every pair of leaves (treeA's leaves in tree order, each leaf's
// partners in list order; the tick polled once per pair): sub-patches on the
// leaves' Bezier forms, kv_ssi_resolve_pair at depth 0, the pair's points
// left unresolved moved to work->pts; then the loose points are linked and
// the psegs tidied.  After an interrupt (-1) or an error it returns at once,
// the psegs made so far staying in result->pseg0, neither linking nor
// tidying.
void kv_ssi_resolve(KV_SSI_WORK* work, KV_XSS_HEADER* result, double eps, int32_t* counter,
                    int* status);

// One sub-pair at depth + 1 against the budget max_depth (capped at 16):
// the leaf solver, else a split (a separated common normal raising the
// budget of both halves by 1), the ring divided, the split line's trace
// points and contacts made, both halves resolved in turn.  *code: 0
// resolved, 1 a half unresolved (its points moved to work->pts as pool
// points, owner null), 2 no split found, 6 too deep; the ring of a pair
// answering 2 or 6 is left to the caller.  After an error the borrowed
// points of a refusing leaf solver go back to work->pts and the recursion
// unwinds, freeing halves and the rings left.
void kv_ssi_resolve_pair(int depth, int max_depth, KV_SSI_WORK* work, KV_XSS_HEADER* result,
                         KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT** ring, double eps,
                         KV_SSI_CNPT** cnpts, KV_XSS_PSEG** psegs, KV_SSI_PAIR_NODE* pair,
                         int32_t* counter, int* code, int* status);

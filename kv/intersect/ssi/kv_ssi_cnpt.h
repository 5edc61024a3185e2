// kv_ssi_cnpt.h: filing a common-normal point of the marching intersection
// as copies in every patch pair whose spans hold it.
//
// The point is first located on the leaves of its spans (every leaf that
// has a patch): at a corner when a corner point of the leaf's patch lies
// within ten distance tolerances of the point on that surface (its
// parameters become the corner's knots), on a side when the point lies
// that close to the side's section (the side's point at the found
// parameter), else inside (its own parameters).  The located parameters go
// to sA and sB.  A point at a corner that lies on a pole side of its
// surface is filed along every span of that side.  Sides and corners as in
// kv_srf_span_side.h.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"

// Positions of kv_ssi_cnpt_locate.
enum : int { KV_CNPT_CORNER = 0, KV_CNPT_SIDE = 1, KV_CNPT_INSIDE = 2 };

// Files the located point: along the pole sides (kv_ssi_cnpt_spread_pole_a,
// _b, _pole_pole) when at a corner on a pole, else in the pairs of the
// spans around its parameters (kv_ssi_cnpt_spread_plain).  0, or -1 with
// *status KV_BISP_HEAP when the heap fails (copies made so far stay).
int kv_ssi_cnpt_spread(KV_SSI_WORK* work, KV_SSI_CNPT* pt, int* status);
// Gives the point its boxes, finds the spans of pVa and pVb (into *spanA,
// *spanB) and the positions on them (KV_CNPT_*), setting sA and sB.  0, or
// -1 with *status KV_BISP_HEAP when the heap fails.
int kv_ssi_cnpt_locate(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SNODE** spanA, KV_SNODE** spanB,
                       int* posA, int* posB, int* status);

// The spreads: a copy of the point in the pair node of each span pair, the
// heap's failure answering -1.  Plain: every span of A holding sA (from
// spanA) with every span of B holding sB (from spanB), the copy's pVa,
// pVb and their boxes the point's parameters in those spans.
int kv_ssi_cnpt_spread_plain(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SNODE* spanA, KV_SNODE* spanB);
// A on the pole sides flagged in polesA[4]: for each, every span of B
// holding sB and every span of A along the side, the copy's sA the middle
// of the span's side and sB the point's parameters in B's span.
int kv_ssi_cnpt_spread_pole_a(KV_SSI_WORK* work, KV_SSI_CNPT* pt, const int* polesA,
                              KV_SNODE* spanB);
// The same with the surfaces' roles exchanged.
int kv_ssi_cnpt_spread_pole_b(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SNODE* spanA,
                              const int* polesB);
// Both on poles: every span along every flagged side of A with every span
// along every flagged side of B, sA and sB the middles of those sides.
int kv_ssi_cnpt_spread_pole_pole(KV_SSI_WORK* work, KV_SSI_CNPT* pt, const int* polesA,
                                 const int* polesB);

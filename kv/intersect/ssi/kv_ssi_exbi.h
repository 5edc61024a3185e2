// kv_ssi_exbi.h: the patch-side stage of the marching surface-surface
// intersection.  The side hits the boundary stage left in the leaves'
// partner entries become boundary points (hits at corners, knots and
// tangent touches, filed in every patch pair that holds them) and trace
// points (ordinary crossings, filed in the pair nodes of the one or two
// span pairs they border; a crossing at a boundary point goes to the work
// record's loose ring instead).
//
// Sides and corners of a span as in kv_srf_span_side.h.  Errors (the heap)
// set the status word to KV_BISP_HEAP; the stage then stops.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"

// A new boundary point in the pair's bpts ring: dist |Va - Vb|, poleA and
// poleB from the parameters (kv_srf_uv_on_poles); null when the heap fails.
KV_SSI_BPT* kv_ssi_bld_bpt(KV_SSI_WORK* work, int32_t vid, const double* Va, const double* Vb,
                           const double* pVa, const double* pVb, int cornerA, int sideA,
                           int cornerB, int sideB, int kind, KV_SSI_PAIR_NODE* pair);

// The whole stage: class passes over A's then B's leaves, start pass over
// A's leaves, and over B's while the status is 0.  eps is not used.
void kv_ssi_exbi(KV_SSI_WORK* work, double eps, int32_t* counter, int* status);
void kv_ssi_exbi_classes_a(KV_SSI_WORK* work, int32_t* counter, int* status);
void kv_ssi_exbi_classes_b(KV_SSI_WORK* work, int32_t* counter, int* status);
void kv_ssi_exbi_starts_a(KV_SSI_WORK* work, int32_t* counter, int* status);
void kv_ssi_exbi_starts_b(KV_SSI_WORK* work, int32_t* counter, int* status);

// The hits of one side of leaf (of A when flag is 1) on the partner's patch
// that are of class cls and closer than the distance tolerance: each is
// skipped when the pair holds a boundary point of kind 1..cls within the
// distance tolerance or a touching common-normal point within ten, else
// gets the next vertex number and is spread.
void kv_ssi_exbi_side_class(KV_SSI_WORK* work, int32_t* counter, int flag, int side, int cls,
                            KV_SSI_PAIR_NODE* pair, KV_SBX_NODE* leaf, KV_SBX_PARTNER* partner,
                            int* status);

// Files the hit as boundary points of kind ref->cls in every pair of spans
// holding it, along pole sides where it lies on a pole.  0, or -1 when the
// heap fails.
int kv_ssi_exbi_spread(KV_SSI_WORK* work, const KV_SSI_HITREF* ref, int32_t vid);
// The point at uvA in span nodeA of A and uvB in nodeB of B: a boundary
// point in the pair of every span of A and of B holding it.
int kv_ssi_spread_plain(KV_SSI_WORK* work, const double* Va, const double* Vb, KV_SNODE* nodeA,
                        const double* uvA, KV_SNODE* nodeB, const double* uvB, int kind,
                        int32_t vid);
// A's point lies on the pole sides flagged in polesA[4]: for each, every
// span of B holding uvB and every span of A along that side, a boundary
// point at the middle of the span's side (corner -1, side i).
int kv_ssi_spread_pole_a(KV_SSI_WORK* work, const double* Va, const double* Vb, const int* polesA,
                         KV_SNODE* nodeB, const double* uvB, int kind, int32_t vid);
// The same with the surfaces' roles exchanged.
int kv_ssi_spread_pole_b(KV_SSI_WORK* work, const double* Va, const double* Vb, KV_SNODE* nodeA,
                         const double* uvA, const int* polesB, int kind, int32_t vid);
// Both on poles: every span along every flagged side of A with every span
// along every flagged side of B, at the two side middles, kind 1.
int kv_ssi_spread_pole_pole(KV_SSI_WORK* work, const double* Va, const double* Vb,
                            const int* polesA, const int* polesB, int32_t vid);

// One converged hit of the start pass in the pair (see the stage notes in
// kv_ssi_exbi.cpp).
void kv_ssi_exbi_start(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, const KV_SSI_HITREF* ref,
                       int32_t* counter, int* status);

// The middle of side 0..3 of node's span.
void kv_span_side_mid(const KV_SNODE* node, int side, double* u, double* v);
// The knot values of corner 0..3 of node's span.
void kv_span_corner_uv(const KV_SNODE* node, int corner, double* u, double* v);

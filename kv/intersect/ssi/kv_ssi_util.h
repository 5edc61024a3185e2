// kv_ssi_util.h: operations the marching surface-surface stages share:
// the register of patch pairs, trace points at side hits with their
// boundary codes, the span combinations of a side hit, and nearest-record
// searches.
//
// Sides and corners of a span as in kv_srf_span_side.h.  A trace point's
// tangent is unit(NB x NA): code -1 enters the span whose side is crossed,
// +1 leaves it.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"

// The pair node of span nodeA of srfA and span nodeB of srfB, made when new:
// groups (KV_SSI_PATCH_NODE) in work->patches and pairs in a group are kept
// sorted by their span's (u, v) corner, u first; a new node goes before the
// first with a larger corner, so equal corners keep their creation order.
// 0 with *pair set; -1 when the heap fails (nothing added).
int kv_ssi_pair(KV_SSI_WORK* work, KV_SNODE* nodeA, KV_SNODE* nodeB, KV_SSI_PAIR_NODE** pair);
// Appends the trace point (or the ring it heads) at the end of the pair's
// trace points.
void kv_ssi_pair_add_pt(KV_SSI_TPT* pt, KV_SSI_PAIR_NODE* pair);
// Frees the groups and pairs of the register with every record their rings
// hold; clears the head.
void kv_ssi_patches_free(KV_SSI_PATCH_NODE** patches);
// Frees a ring of trace points; clears the head.
void kv_ssi_tpts_free(KV_SSI_TPT** ring);

// Corner of node's span nearest uv: 1 (u start, v start), 2 (u end, v
// start), 3 (u end, v end), 4 (u start, v end); ties go to the ends.
int kv_ssi_uv_quadrant(const KV_SNODE* node, const double* uv);

// A new trace point at a point known on X (span nodeX, uvX) and Y: owner
// pair, V_id key, mark 0; X's view goes to sideA unless flag is 0 (X is
// then srfB).  P is the middle of the two surface points, T = unit(NB x NA)
// from the normals of both spans (a first partial shorter than the distance
// tolerance replaced by its pure second partial), duv from T.  type 4 when
// flag is -1, else kv_ssi_bnd_code.  Null when a partial stays too short
// or the normals are parallel (*err 0), or when the heap fails (*err 1).
KV_SSI_TPT* kv_ssi_bnd_trace_pt(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY,
                                int flag, int side, const KV_CSXD* hit, const double* uvX,
                                const double* uvY, KV_SSI_PAIR_NODE* pair, int32_t key, int* err);
// Type code of a side hit on side `side` of X's span (X is srfA when flag is
// 1): 3 at an end of the side or where the side's direction (counter-
// clockwise: +Su, +Sv, -Su, -Sv) is shorter than the distance tolerance;
// else by the other surface's normal at the hit against that direction: -1
// entering X's span, +1 leaving it, 4 within sqrt(machine epsilon).
int kv_ssi_bnd_code(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY, int flag,
                    int side, const KV_CSXD* hit);
// The same judged at uvX on X (uvY on Y) for a crossing of a line through
// uvX running as side `side` of a span does (a split line inside a span):
// 3 where that direction is shorter than the distance tolerance or X cannot
// be evaluated, else -1 entering, +1 leaving, 4 within sqrt(machine
// epsilon) or when Y cannot be evaluated.
int kv_ssi_side_code_at(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY, int flag,
                        int side, const double* uvX, const double* uvY);
// -1 and +1 become -2 and +2 when the span's side is a side of X itself.
int kv_ssi_bnd_code_adjust(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY,
                           int flag, int side, int code);

void kv_ssi_hitref_set(KV_SSI_HITREF* ref, int flag, KV_SBX_NODE* leaf, KV_SBX_PARTNER* partner,
                       int side, KV_CSXD* hit, int cls);
// The span pairs a side hit borders: its leaf's span with the partner's,
// then, when kv_srf_span_across finds one, the neighbour across the side
// with the partner's.  For each k: nodesA[k], nodesB[k], (u, v) at uvA + 2k
// and uvB + 2k, sides[k] the side of X's span (the entry side for the
// neighbour).  PA and PB receive the hit's points on A and B.  1 or 2.
int kv_ssi_hit_nodes(KV_SSI_WORK* work, const KV_SSI_HITREF* ref, KV_SNODE** nodesA,
                     KV_SNODE** nodesB, double* uvA, double* uvB, double* PA, double* PB,
                     int* sides);
// 1 when the hit's side is a side of its surface itself.
int kv_ssi_hit_on_srf_bnd(KV_SSI_WORK* work, const KV_SSI_HITREF* ref);

// Nearest records to the middle of a side hit's two points (the first of
// smallest distance, null for an empty ring; the distance into *dist):
// edge points of class 1..limit (from the middle of their two points),
// common-normal points whose gap is below 1e-6 (from the middle of theirs),
// trace points.
KV_SSI_BPT* kv_ssi_nearest_edgept(KV_SSI_BPT* ring, int limit, const KV_SSI_HITREF* ref,
                                  double* dist);
KV_SSI_CNPT* kv_ssi_nearest_contact(KV_SSI_CNPT* ring, const KV_CSXD* hit, double* dist);
KV_SSI_TPT* kv_ssi_nearest_trace_pt(KV_SSI_TPT* ring, const KV_CSXD* hit, double* dist);
// 1 when a trace point of the ring has the key.
int kv_ssi_ring_has_key(KV_SSI_TPT* ring, int32_t key);
// Moves the points with the key (all, or the first only when all is 0)
// from *ring to the end of *out in ring order; the number moved.
int kv_ssi_take_by_key(int32_t key, int all, KV_SSI_TPT** ring, KV_SSI_TPT** out);

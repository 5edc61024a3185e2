// kv_ssi_bnd.h: the boundary stage of the marching surface-surface
// intersection.  For every leaf pair of the two subdivision trees each
// boundary section a leaf owns is intersected with the partner's patch;
// the points go into the partner entry's hits for that side.  What several
// leaf pairs share (a side against a side, a corner against a side or a
// patch) is computed once and kept in the work record's cache, keyed by the
// knot cells that name the elements.
//
// Sides and corners of a leaf as in kv_srf_span_side.h.  Statuses: 0; -1
// the progress tick asked to stop; 1 the heap failed or a solver reported
// an error.  Hits already stored stay in the trees on every path.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"

struct KV_PT_SRF_REC;
struct KV_PTCRV;

// Element kinds of a cache key.
enum : int { KV_SSI_CORNER = 0, KV_SSI_SIDE = 1, KV_SSI_SPAN = 2 };

// Makes an empty cache in work->stack (an old one is released first), runs
// the pass over treeA's leaves and then, with the status still 0, the pass
// over treeB's.  Returns *status.
int kv_ssi_get(KV_SSI_WORK* work, double eps, int* status);
// One pass: b 0 takes the leaves of treeA against srfB, b 1 those of treeB
// against srfA (side pairs only looked up).  work->stack must exist.
int kv_ssi_get_pass(KV_SSI_WORK* work, double eps, int b, int* status);

// Sets stack->cur to the entry of the four keys of (A element, B element).
// With lookup 0 missing levels and the entry are made; with lookup 1 a
// missing entry leaves cur null.  0, or -1 when the heap fails (cur null).
int kv_ssi_memo_find(int lookup, KV_SSI_STACK* stack, KV_SURFACE* srfA, KV_SURFACE* srfB,
                     KV_SBX_NODE* leafA, int idxA, int kindA, KV_SBX_NODE* leafB, int idxB,
                     int kindB);
// The two knot cells that key element idx of the kind at the leaf's span:
// a closed direction's last entry becomes its first, and on a surface with
// poles every element on a pole side takes one key.
void kv_ssi_elem_keys(KV_SURFACE* srf, const KV_SBX_NODE* leaf, int idx, int kind,
                      const double** k0, const double** k1);

// The curve-curve ring of A leaf L's side i with B leaf P's side j, owned
// by the cache (null when empty).  When a leaf across P's side j comes
// before P in L's partner list the result belongs to that pair and is
// only looked up.  Empty results are not cached.
KV_CCXD* kv_ssi_side_x_side(KV_SSI_WORK* work, double eps, KV_SBX_NODE* L, int i, KV_SBX_NODE* P,
                            int j, int* status);
// The B pass's view of the same pair (B leaf L's side i, A leaf P's side
// j): the cached ring with its two curves exchanged, moved to the B slot on
// first use.  Never solves; null without an entry.
KV_CCXD* kv_ssi_side_x_side_b(KV_SSI_WORK* work, KV_SBX_NODE* L, int i, KV_SBX_NODE* P, int j,
                              int* status);
// A corner of leaf C against the side section of leaf S (a_corner 1: C is
// the A leaf).  The cached point-curve record, or null when the corner is
// not within eps of the section.
KV_PTCRV* kv_ssi_corner_on_sec(KV_SSI_WORK* work, double eps, KV_SBX_NODE* C, int corner,
                               KV_SBX_NODE* S, int side, int a_corner, int* status);
// A corner of A leaf L on B leaf P's patch; the _b form places a corner of
// B leaf L on A leaf P's patch.  The cached record, or null when the
// corner is neither on the patch nor on one of the surface's knot lines
// within eps.
KV_PT_SRF_REC* kv_ssi_corner_on_patch(KV_SSI_WORK* work, double eps, KV_SBX_NODE* L, int corner,
                                      KV_SBX_NODE* P, int* status);
KV_PT_SRF_REC* kv_ssi_corner_on_patch_b(KV_SSI_WORK* work, double eps, KV_SBX_NODE* L, int corner,
                                        KV_SBX_NODE* P, int* status);

// Test hook: called with (A section, B section) before each side-side
// solve; null by default.
typedef void (*KV_SSI_SOLVE_FN)(const KV_PLY* a, const KV_PLY* b);
extern KV_SSI_SOLVE_FN kv_ssi_solve_hook;

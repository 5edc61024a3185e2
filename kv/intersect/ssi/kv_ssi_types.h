// kv_ssi_types.h: the working records of the marching surface-surface
// intersection: trace points, the register of patch pairs, common-normal
// and boundary points, the subdivision-tree leaves the stages read, and the
// reference to a side hit in hand.  All rings link through their first two
// words and are held by their first node.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

struct KV_BISP;
struct KV_PLY;
struct KV_PTCRV;
struct KV_PT_SRF_REC;
struct KV_SSI_PATCH_NODE;
struct KV_SSI_PAIR_NODE;
struct KV_SBX_PARTNER;
struct KV_SSI_STACK;
struct KV_SSI_CNLIST;

// A trace point seen on one surface.
struct KV_SSI_TPT_SIDE {
    KV_SNODE* patch;  // the span holding uv
    double uv[2];
    double duv[2];     // the curve's direction in the surface's parameters
    int32_t pole;      // 1 on a side collapsed to a pole
    int32_t on_vside;  // on side 0 or 2
    int32_t on_uside;  // on side 1 or 3
    int32_t on_side;
    int32_t lhs, rhs;
};

// A trace point.  V_id is also the key of the record it was made from;
// tan 0 lets the point join other chains (a non-zero tan stops it).
struct KV_SSI_TPT {
    KV_SSI_TPT* next;
    KV_SSI_TPT* prev;
    KV_SSI_PAIR_NODE* owner;
    int32_t V_id;
    int32_t tan;
    int32_t type;  // -1 entry, +1 exit, -2/+2 at a surface side or pole, 3 side end, 4 undecided
    double P[3];
    double T[3];  // unit(NB x NA)
    int32_t mark;
    KV_SSI_TPT_SIDE sideA;
    KV_SSI_TPT_SIDE sideB;
};

// A common-normal point.
struct KV_SSI_CNPT {
    KV_SSI_CNPT* next;
    KV_SSI_CNPT* prev;
    int32_t state;
    int32_t V_id;
    double Va[3], Vb[3];
    double nA[3], nB[3];
    double pVa[2], pVb[2];
    double sA[2], sB[2];
    KV_BOX* boxA;
    KV_BOX* boxB;
    int32_t same_dir;
    double dist;  // (Vb - Va) . nA
};

// A boundary (edge) point of a patch pair.
struct KV_SSI_BPT {
    KV_SSI_BPT* next;
    KV_SSI_BPT* prev;
    KV_SSI_PAIR_NODE* owner;
    int32_t V_id;
    double Va[3], Vb[3];
    double pVa[2], pVb[2];
    double dist;
    int32_t cornerA, sideA;
    int32_t cornerB, sideB;
    int32_t poleA, poleB;
    int32_t kind;  // class 1..5 of the side hit it came from
};

// A node of a ring nobody fills; released by freeing each node.
struct KV_SSI_LINK {
    KV_SSI_LINK* next;
    KV_SSI_LINK* prev;
};

// One patch of srfB paired with a patch of srfA.  All five rings are
// released with the node.
struct KV_SSI_PAIR_NODE {
    KV_SSI_PAIR_NODE* next;
    KV_SSI_PAIR_NODE* prev;
    KV_SSI_PATCH_NODE* owner;
    KV_SNODE* patch;
    void* spare;  // not set
    KV_SSI_TPT* pts;
    KV_SSI_CNPT* cnpts;
    KV_SSI_LINK* reserved1;  // stays empty
    KV_SSI_BPT* bpts;
    KV_SSI_LINK* reserved2;  // stays empty
};

struct KV_SSI_WORK;

// One patch of srfA with results.
struct KV_SSI_PATCH_NODE {
    KV_SSI_PATCH_NODE* next;
    KV_SSI_PATCH_NODE* prev;
    KV_SSI_WORK* work;
    KV_SNODE* patch;
    void* spare;  // null
    KV_SSI_PAIR_NODE* pairs;
};

// The analytic common-normal candidates: state -1 no special handling for
// the pair of forms (or the closed forms found a continuum), 0 not made
// yet, 1 made (cnpts filled).
struct KV_SSI_CNLIST {
    int32_t state;
    KV_SSI_CNPT* cnpts;
};

// The boundary stage's cache.  Levels 1 to 3 are rings (through prev and
// next) sorted by key, a knot cell's address; `down` is the ring of the
// next level, levels 1 and 2 holding KV_SSI_LEVEL rings and level 3 rings
// of KV_SSI_MEMO.  `up` is the entry above (the holder for level 1).
struct KV_SSI_LEVEL {
    void* up;
    KV_SSI_LEVEL* prev;
    KV_SSI_LEVEL* next;
    const double* key;
    void* down;
};

// Level 4: the results kept for one (A element, B element) pair; `done`
// has a bit per slot computed.  Every pointer is owned.
struct KV_SSI_MEMO {
    void* up;
    KV_SSI_MEMO* prev;
    KV_SSI_MEMO* next;
    const double* key;
    int32_t done;
    KV_PT_SRF_REC* cAonB;     // bit 1
    KV_PT_SRF_REC* cBonA;     // bit 2
    KV_PTCRV* cAonSideB[2];   // bits 4, 8: even, odd B side
    KV_PTCRV* sideAonCB[2];   // bits 16, 32: even, odd A side
    KV_CCXD* xx[4];           // bits 64 << (2 x A odd + B odd)
    KV_CCXD* xxB[4];          // bits 1024 << (A odd + 2 x B odd)
};

struct KV_SSI_STACK {
    KV_SSI_LEVEL* top;  // level 1
    KV_SSI_MEMO* cur;   // found by the last lookup
};

// A node of a surface's subdivision tree.  A leaf covers one span (nu =
// nv = 1); side k of a leaf runs between corners as in kv_srf_span_side.h.
// A surface's plane within the distance tolerance as the box test finds
// it (kv_srf_is_planar), kept for a patch tested against many others:
// `srf` is the surface it was found for (null when none was), `planar` 1
// with the plane's point P and normal N, else 0.
struct KV_XSS_PLANE {
    const KV_SURFACE* srf;
    int32_t planar;
    double P[3], N[3];
};

struct KV_SBX_NODE {
    int32_t nu, nv;    // non-degenerate spans covered
    int32_t iu0, iv0;  // index of the first, counting non-degenerate spans
    KV_SNODE* span;    // at the lower-left corner of the covered range
    int32_t id;        // creation number in the tree, the root 1
    int32_t mark;      // seed stage only: near a leaf of the other tree
    KV_SBX_NODE* parent;
    KV_SBX_NODE* child0;  // the first part of the range
    KV_SBX_NODE* child1;
    KV_BOX* box;     // 3-D, owned
    KV_BISP* patch;  // marked leaves only, owned
    KV_PLY* side[4];     // boundary sections, shared with the leaf across
    int32_t own[4];      // 1 when this leaf made (and frees) side[k]
    double* corner[4];   // the patch's corner control points, into its net
    KV_SBX_PARTNER* partners;
    KV_XSS_PLANE plane;  // the box test's plane of patch, once found
};

// An entry of a leaf's partner list (null-terminated, prev of the first
// null): a leaf of the other tree it may meet, and for each side of this
// leaf the hits of that side's section on the partner's patch.
struct KV_SBX_PARTNER {
    KV_SBX_PARTNER* next;
    KV_SBX_PARTNER* prev;
    KV_SBX_NODE* leaf;
    KV_CSXD* hits[4];
};

// The working record of one marching run.
struct KV_SSI_WORK {
    KV_SURFACE* srfA;
    KV_SURFACE* srfB;
    double eps;
    double ftol;
    KV_SSI_PATCH_NODE* patches;
    KV_SBX_NODE* treeA;
    KV_SBX_NODE* treeB;
    KV_SSI_STACK* stack;
    KV_SSI_CNLIST* cnlist;
    KV_SSI_TPT* pts;
};

// A side hit in hand: flag 1 when the side is a side of srfA's leaf (the
// hit's C on srfA, S on srfB), 0 for the reverse.
struct KV_SSI_HITREF {
    int32_t flag;
    KV_SBX_NODE* leaf;
    KV_SBX_PARTNER* partner;
    int32_t side;
    KV_CSXD* hit;
    int32_t cls;
};

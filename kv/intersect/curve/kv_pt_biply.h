// kv_pt_biply.h: whether a point lies on one polynomial patch (a patch
// record) within a tolerance, with its foot point (u, v) and signed
// distance.  The interior search walks the record's cached quadtree of
// bound slabs and runs a Newton foot iteration on sub-patches flat enough
// for a good start; a caller that already knows the point lies on some of
// the patch's sides starts the iteration from there instead.
#pragma once

#include <cstdint>

#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/kv_types.h"

struct KV_BISP;
struct KV_BISP_NODE;

// Callers copy whole records of this layout.
struct KV_PT_PATCH {
    int32_t uside;  // the point was reported on a side u = const
    double u;
    KV_PTCRV urec;  // its record against that side (parameter runs in v)
    int32_t vside;  // the point was reported on a side v = const
    double v;
    KV_PTCRV vrec;  // parameter runs in u
    int32_t on;     // the search found the point within the tolerance
    double uv[2];   // foot parameters (the last iterate on a miss)
    double foot[3];
    double dist;  // negative below the patch (against Pu x Pv)
};

// The recursive search stops splitting at this depth (a miss): at a pole or
// cusp a sub-patch may never turn flat.
constexpr int KV_PT_BIP_DEPTH = 20;

// kv_pt_on_bip_sides without side records.
int kv_pt_on_bip(const double* P, KV_BISP* rec, double tol, KV_PT_PATCH* out, int* err);
// Side records bottom (v = v0), right (u = u1), top (v = v1), left (u = u0),
// each may be null.  With no side: the tree search, returning out->on.
// With a side: a Newton foot iteration from the sides' parameters, always
// returning 1 (out->on tells whether the foot lies within tol).  0 with *err
// (a KV_BISP_ error) when a form or the tree cannot be built.
int kv_pt_on_bip_sides(const double* P, KV_BISP* rec, double tol, const KV_PTCRV* bottom,
                       const KV_PTCRV* right, const KV_PTCRV* top, const KV_PTCRV* left,
                       KV_PT_PATCH* out, int* err);
// Copies side record s (side 0 bottom, 1 right, 2 top, 3 left) into out with
// the side's fixed parameter, read from the patch's corner node and its
// right or upper neighbour.  A null s is ignored.
void kv_pt_patch_set_side(const KV_PTCRV* s, const KV_SNODE* corner, int side, KV_PT_PATCH* out);
// 0 at once when P is farther than tol from the patch's box; otherwise the
// search from the tree's root (built on first use).  uv holds the start
// and receives the last iterate.
int kv_pt_on_bip_tree(KV_BISP* rec, const double* P, double tol, double* uv, double* foot,
                      double* dist, int* err);
// 1 when a Newton foot point inside the node converged.  Nodes split here
// stay cached under the node; splitting stops at KV_PT_BIP_DEPTH levels.
int kv_pt_on_bip_node(KV_BISP* rec, KV_BISP_NODE* node, const double* P, double tol, double* uv,
                      double* foot, double* dist, int* err);
// Perpendicular foot of P from uv: 1 converged, 2 iteration limit, 0 the last
// step was clamped at the patch's boundary or its system was singular, -1 no
// usable step or the offset is not along the normal.  uv receives the last
// iterate; foot and the signed distance are written when evaluated.
int kv_bip_newton_foot(KV_BISP* rec, const double* P, double* uv, double* foot, double* dist);

// kv_x_cs_sub.h: curve-surface intersection by subdivision.  A curve tree
// is walked against a patch tree down to pairs of one curve span and one
// surface span; each such leaf pair collects the segment's crossings with
// the patch's four sides, its ends lying on the patch and the interior
// points of a capsule tree against the patch's slab quadtree, ending in
// Newton solves.  Leaf points carry weak side codes (3, -3 above and
// below, 4 within, -4 at a segment end; 99 undecided) until the driver's
// clean-up.  Every worker takes an error flag: once set, every level
// returns without further work.
#pragma once

#include "kv/object/kv_types.h"

struct KV_PLY;
struct KV_BISP;
struct KV_BS_TREE;
struct KV_PATCH_NODE;
struct KV_CAPTREE;
struct KV_BISP_NODE;
struct KV_CAPSULE;
struct KV_PATCH_BOUND;
struct KV_PT_PATCH;

// One leaf pair.  srf, the surface the patch was cut from, may be null.
struct KV_XCS_WORK {
    double eps;       // the header's eps plus the distance tolerance
    KV_PLY* seg;      // the curve span (Bezier form)
    KV_BISP* patch;   // the surface span
    KV_CSXD* csxd0;   // the leaf's points, owned until merged
    KV_SURFACE* srf;  // for the pole fix of (u, v)
};

// The route's entry: the trees from the slots or built (a slot keeps its
// tree when its keep flag is 1 and is cleared otherwise), walked from the
// roots.  Nothing when the boxes lie farther than eps + kv_tol_dist apart.
// On an error (*error 1) the points merged so far stay; every node made is
// freed unless kept, kept trees stay whole.
void kv_x_cs_trees(KV_XCS_HEADER* hdr, KV_BS_TREE** crv_tree, KV_PATCH_NODE** srf_tree,
                   int keep_crv, int keep_srf, int* error);
// A node pair: dropped when apart, a leaf pair intersected, else split and
// recursed.  A curve node inside the patch node's box keeps whole while the
// patch splits, and conversely.  Nodes not kept are freed on the way out.
void kv_x_cs_tree_rec(KV_BS_TREE* crv_node, KV_PATCH_NODE* srf_node, int keep_crv, int keep_srf,
                      KV_XCS_HEADER* hdr, int* error);
// One leaf pair into work's ring; the leaves' boxes become the exact Bezier
// boxes.
void kv_x_cs_leaf(KV_BS_TREE* crv_node, KV_PATCH_NODE* srf_node, KV_SURFACE* srf,
                  KV_XCS_WORK* work, int* error);

// 0 when seg, a non-rational straight segment, passes farther than d
// (at least kv_tol_dist) from the hull of the other object's control
// points; 1 otherwise (also for any other segment or a procedural object).
int kv_line_bip_hull_test(KV_SPLINE* seg, KV_SURFACE* patch, double d);
int kv_line_crv_hull_test(KV_SPLINE* seg, KV_SPLINE* other, double d);

// The leaf intersection: the four side rings and the end records, then
// kv_x_ply_bip_pts.  Returns 0.
int kv_x_ply_bip(KV_XCS_WORK* work, int* error);
// Points from the side rings (side 0 v-minimum, 1 u-maximum, 2 v-maximum,
// 3 u-minimum; each may be null, all freed here) and the end records (on
// set: the end lies on the patch), the interior (analytic: the closed
// forms of the patch's surface instead of the general solve; 2 besides
// leaves out the crossings of the patch's edges, which the caller
// discards), weak side codes, pruning.  Returns 0.
int kv_x_ply_bip_pts(KV_XCS_WORK* work, KV_PT_PATCH* start_rec, KV_PT_PATCH* end_rec,
                     KV_CCXD** side0, KV_CCXD** side1, KV_CCXD** side2, KV_CCXD** side3,
                     int analytic, int* error);
// The curve-curve ring of the segment with one side's boundary curve (null
// when the side is degenerate or out of reach).
void kv_x_ply_bip_side(KV_XCS_WORK* work, int side, KV_CCXD** ring, int* error);
// Records from one side ring, an end record, or a solution (t, u, v) into
// the work ring (merged ones freed).  1 when a record could not be built.
int kv_xcs_side_pts(KV_CCXD* ring, int side, KV_XCS_WORK* work);
int kv_xcs_end_pt(const KV_PT_PATCH* rec, double t, KV_XCS_WORK* work);
// A record at t on the segment and (u, v) on the patch, snapped to their
// ends and corners (knot flags set), side codes 99; null when evaluation
// or the heap fails.
KV_CSXD* kv_bld_csxd_ply(double t, double u, double v, KV_XCS_WORK* work);

// The interior solve: capsule tree against slab quadtree.
void kv_x_ply_bip_gen(KV_XCS_WORK* work, int* error);
// 1 when the ring holds at least two points and the curve lies on the
// patch within 2 eps (L1) at the thirds between ring neighbours.
int kv_xcs_on_patch_between(KV_XCS_WORK* work);
// Nothing beyond KV_XCS_DEPTH; solves there instead of splitting.
void kv_x_ply_bip_rec(KV_XCS_WORK* work, KV_CAPTREE* cnode, KV_BISP_NODE* pnode, int depth,
                      int* error);
// 0 apart or degenerate, 1 split, 2 transverse (Newton), 3 flat (touch).
int kv_captree_bip_class(const KV_CAPSULE* cap, const KV_PATCH_BOUND* slab, double eps);
void kv_x_ply_bip_newton(KV_XCS_WORK* work, KV_CAPTREE* cnode, KV_BISP_NODE* pnode, int* error);
void kv_x_ply_bip_flat(KV_XCS_WORK* work, KV_CAPTREE* cnode, KV_BISP_NODE* pnode, int* error);

constexpr int KV_XCS_DEPTH = 16;

// Weak side codes of the work ring: before the first and after the last
// group of equal t from the curve beside them (-4 at a segment end), 0, 1
// or -1 between groups from their midpoint.
void kv_xcs_ply_sides(KV_XCS_WORK* work);
// The last point of the group of p (points of equal t following it in the
// ring that starts at head).
KV_CSXD* kv_xcs_same_t_last(KV_CSXD* p, KV_CSXD* head);
// from (to_side 0) or to (to_side 1) of every point from first to last.
void kv_xcs_set_code_run(KV_CSXD* first, KV_CSXD* last, int to_side, int code);

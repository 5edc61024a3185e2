// kv_bisp.h: patch records (one surface span as a bi-Bezier patch whose
// homogeneous and power-basis forms and bounding quadtree are made on first
// request and kept), the quadtree itself, and the Newton iterations between
// a one-span curve and a one-span patch.
//
// Forms are pooled bi-Bezier patches (kv_bibez_free releases them).  The
// power form of a rational patch holds homogeneous coefficients and is
// flagged homogeneous (ratu, ratv -1).
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

struct KV_PATCH_BOUND;
struct KV_CAPTREE;

// A quadtree node over the parameter rectangle [ua, ub] x [va, vb].
// Children run counter-clockwise from the start corner: 0 [ua, um] x
// [va, vm], 1 [um, ub] x [va, vm], 2 [um, ub] x [vm, vb], 3 [ua, um] x
// [vm, vb].  A node with a non-zero hold or with a parent is never freed.
struct KV_BISP_NODE {
    double ua, ub, va, vb;
    int32_t hold;  // use count of the holders
    KV_BISP_NODE* parent;
    KV_BISP_NODE* child[4];
    KV_PATCH_BOUND* slab;  // owned; unfilled for a root made without a patch
};

struct KV_BISP {
    KV_SURFACE* bez;  // the patch in its own storage (Euclidean when rational)
    KV_SURFACE* hom;  // homogeneous; bez itself when not rational
    KV_SURFACE* pow;  // power basis
    KV_BISP_NODE* tree;
    int32_t keep;  // references the cached tree holds for the record
};

// Errors of the record and tree builders.
enum : int {
    KV_BISP_OK = 0,
    KV_BISP_NO_SPAN = 1,  // the span could not be extracted (kv_srf_span_to_bibez)
    KV_BISP_PRC = 2,      // a procedural record could not be copied
    KV_BISP_HEAP = 3,     // the heap failed
    KV_BISP_SLAB = 4,     // a bounding slab could not be built
};

// A record with no forms, no tree and keep 1; null when the heap fails.
KV_BISP* kv_bisp_new();
// A new record in *rec whose bez is the patch of the surface's current span
// (srf->node) with the span's knots as its corners.  *err from the
// extraction (the record is returned without forms then), KV_BISP_HEAP
// with a null record when the heap fails.  Returns *rec.
KV_BISP* kv_bisp_from_span(KV_SURFACE* srf, KV_BISP** rec, int* err);
// Frees the forms (hom only when distinct from bez), lowers the cached
// tree's hold by keep (not below 0) and frees it unless still held; frees
// the record and clears the pointer.
void kv_bisp_free(KV_BISP** rec);

// The getters are named after their sources, not their results: a caller
// that needs the homogeneous form calls kv_bisp_get_bez.
//
// bez; made from hom (Euclidean copy when rational, else hom itself), or
// from pow through hom.  Null for a null record or when nothing can be made.
KV_SURFACE* kv_bisp_get_bez_hom(KV_BISP* rec);
// hom; made from bez (homogeneous copy when rational, else bez itself), or
// from pow.
KV_SURFACE* kv_bisp_get_bez(KV_BISP* rec);
// pow; made from hom (made first when absent).
KV_SURFACE* kv_bisp_get_pow(KV_BISP* rec);
// The root of the patch's quadtree.  A cached root is returned, and
// forgotten by the record when keep is 0 (the caller owns it then).
// Otherwise a new root is built from bez; with keep non-zero its hold is
// set to keep and it is cached.  Null (with *err) when it cannot be built.
KV_BISP_NODE* kv_bisp_get_box(KV_BISP* rec, int* err);

// A root over the patch's domain with the patch's slab, or over [0, 1] x
// [0, 1] with an unfilled slab when patch is null.  Null with *err
// (KV_BISP_HEAP, KV_BISP_SLAB) on failure.
KV_BISP_NODE* kv_bisp_tree_new(KV_SURFACE* patch, int* err);
// A pooled copy of the one-span patch cut to [ua, ub] x [va, vb] by de
// Casteljau splits, in homogeneous storage when rational; null when the
// heap fails.
KV_SURFACE* kv_bisp_cut(KV_SURFACE* patch, double ua, double ub, double va, double vb);
// Makes the node's four children, their slabs from the quarters of the
// patch cut to the node's rectangle (cut in homogeneous form).  1 split;
// 0 when the node already has children; -1 with *err when a child or slab
// could not be made: the node is then left without children and every
// temporary patch is back in its pool.
int kv_bisp_tree_split(KV_BISP_NODE* node, KV_SURFACE* patch, int* err);
// Frees the node and its subtree unless the node is held or has a parent;
// children are detached first, so held children survive as roots.  The
// pointer is cleared only when the node was freed.
void kv_free_bisp_tree(KV_BISP_NODE** node);

// A span request of the patch-record maker: the span's first node, and a
// flag asking for the patch's box (cleared once the box is copied).
struct KV_BISP_SPAN_REQ {
    KV_SNODE* node;
    int32_t want_box;
    double box_min[3];
    double box_max[3];
};

// A new patch record in *rec for the span at req->node of srf (the
// surface's span cache is set to it), its patch typed BEZIER with the
// span's knots.  1 when the patch's box was also copied into the request,
// else 0; *err as kv_bisp_from_span.
int kv_bisp_span_patch(KV_BISP_SPAN_REQ* req, KV_SURFACE* srf, KV_BISP** rec, int* err);

// Starting parameters of a curve node against a patch node: the point at
// fraction x of the node's capsule axis is located in the patch slab's
// oblique frame (clamped to it, x following the clamped point).  A negative
// x starts where the axis meets the slab's mid-plane (clamped to [0, 1]), or
// at 0.5 when the axis is parallel to it.
void kv_crv_patch_start(const KV_CAPTREE* cnode, const KV_BISP_NODE* pnode, double x, double* t,
                        double* u, double* v);

// Closest points of the one-span curve and the one-span patch by Newton
// steps on (t, u, v) kept in the ranges tr, ur, vr (two doubles each).
// 1 converged with |C - S| <= tol, 0 not converged or farther apart, -1
// stuck on the rectangle's boundary.  S (when given) receives the patch
// point.
int kv_crv_patch_newton(KV_SPLINE* crv, KV_SURFACE* patch, double tol, int iters, const double* tr,
                        const double* ur, const double* vr, double* t, double* u, double* v,
                        double* S);
// Alternating projections: a Newton step on t, then one on (u, v).  The
// final parameters into to, uo, vo, the patch point into S (when given).
// 1, or 0 when the (u, v) system is singular.
int kv_crv_patch_project(KV_SPLINE* crv, KV_SURFACE* patch, int iters, const double* tr,
                         const double* ur, const double* vr, double t, double u, double v,
                         double* to, double* uo, double* vo, double* S);
// Tangential contact: the curve tangent lies in the patch's tangent plane
// at the foot of the curve point.  1 at a contact within tol, 0 otherwise,
// -1 stuck on the boundary.  A singular step falls back to five projection
// steps.
int kv_crv_patch_touch(KV_SPLINE* crv, KV_SURFACE* patch, double tol, int iters, const double* tr,
                       const double* ur, const double* vr, double* t, double* u, double* v,
                       double* S);

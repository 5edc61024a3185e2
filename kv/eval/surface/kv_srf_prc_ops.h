// kv_srf_prc_ops.h: building a procedural-surface record and the
// operations that go through it: boxes, poles, the bounding slab of a
// patch, freezing the control net onto the procedure and splitting a
// procedural patch.
//
// A record made by the builder is its own master and the sole owner of its
// data; the caller attaches it under key 38 (kv_prop_set mode 1).
#pragma once

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/object/kv_types.h"

// A new zero-filled record with eval, bound and free set (the other slots
// null); master is the record itself when null.  Null when the heap fails.
KV_SRF_PRC*
kv_bld_srf_prc(KV_SURFACE* owner, double param, int option, KV_SRF_PRC* master, void* data,
               int (*eval)(double u, double v, int nu, int nv, KV_SURFACE* srf, double** out),
               int (*bound)(KV_SURFACE* srf, int mode, KV_BOX* box),
               void (*free_fn)(KV_SRF_PRC** record));

// The box of the whole surface (mode 0) or of the current span (mode 1):
// the procedure's bound result, else kv_srf_prc_box_default.  1 when the
// surface is not procedural.
int kv_srf_prc_box(KV_SURFACE* srf, int mode, KV_BOX* box);
// The sampled box of every span (tolerance kv_tol_dist), or of the current
// span in mode 1, united into box (surfaces of at most three coordinates).
// 0; 1 when no box can be made (a dimension above 3, an incomplete grid, an
// evaluation that failed).
int kv_srf_prc_box_default(KV_SURFACE* srf, int mode, KV_BOX* box);

// Sets poleu and polev from the procedure: a side whose ten samples all
// stay within the tolerance (10 kv_tol_dist, or the box's largest extent
// times kv_tol_dist when that extent exceeds 10) of its first corner is a
// pole.  0; -1 for a surface that is not procedural (flags unchanged).
int kv_srf_prc_set_poles(KV_SURFACE* srf);

// Every control point becomes the procedure's point at its node's knots
// (times the weight for a homogeneous net); then closed forms, box (the
// procedural box) and poles are recomputed and stype becomes 0.  The record
// stays attached; other cached data is dropped.  0; -1 for a surface that
// is not procedural (nothing changed) or when the procedure failed at a
// node (that point kept).
int kv_srf_prc_freeze(KV_SURFACE* srf);

// Splits a procedural one-patch surface at t in v (dir non-zero) or u by
// kv_srf_bez_split_u / _v with the record detached; second gets a copy of
// the record first (its own list freed); both are then frozen.  0; 1 when
// srf is not procedural; -1 when second is null or srf, the record cannot
// be copied or the nets do not fit (srf unchanged); -2 when the procedure
// failed at a node of either half while freezing (both are split, those
// nodes keep the subdivided net's points).
int kv_srf_prc_split(KV_SURFACE* srf, int dir, double t, KV_SURFACE* second);

// The slab of the patch between node0's and noden's knots: the procedure's
// patch_bound result when it has one; else an oblique frame at the centre,
// the sampled box of the oblique coordinates and the normal cone, whose
// bend is 1.0 once a normal leaves the cone n.N >= sqrt(3)/2.  0; 2 for a
// degenerate frame or a failed sampling; -1 for a surface that is not
// procedural or a null bound.
int kv_srf_prc_patch_slab(KV_SURFACE* srf, KV_PATCH_BOUND* bound);

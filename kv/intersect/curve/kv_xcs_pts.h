// kv_xcs_pts.h: the curve-surface intersection request and its ring of
// KV_CSXD points: building and freeing, insertion with merging, pruning of
// redundant neighbours and the tidying of a finished ring.  Rings are kept
// in ascending curve parameter; at one parameter a point coming from
// outside the surface's domain (from 2) follows the others, and one leaving
// it (to 2) precedes the point that comes back.
#pragma once

#include "kv/object/kv_types.h"

// A new header (class 22) with the four fields; it takes the ring over.
// Null when the class is not registered or the heap fails.
KV_XCS_HEADER* kv_bld_xcs_header(KV_OB* crv, KV_SURFACE* srf, double eps, KV_CSXD* csxd0);
// kv_delete of the header (its ring with it); the pointer is cleared.
void kv_free_xcs_header(KV_XCS_HEADER** hdr);
// Frees every record of the ring and clears the head; nothing for null.
void kv_free_xcs_pts(KV_CSXD** ring);
// Unlinks one record from its ring, frees it and clears p.  A header whose
// head it was still points at it: the caller moves the head first.
void kv_free_xcs_pt(KV_CSXD** p);

// Inserts pt (a ring of one) into hdr's ring, or merges it into an equal
// point there: 1 inserted, 0 merged (pt stays the caller's to free).
int kv_xcs_add_pt(KV_CSXD* pt, KV_XCS_HEADER* hdr);
// Moves every record of *ring into hdr by kv_xcs_add_pt, freeing the merged
// ones; *ring ends null.
void kv_xcs_merge_pts(KV_XCS_HEADER* hdr, KV_CSXD** ring);
// Removes redundant neighbours found on one span of the curve (two passes);
// *ring is updated.
void kv_xcs_prune_pts(KV_OB* span, KV_SURFACE* srf, KV_CSXD** ring, double eps);
// Reduces coincident points, drops the interior points of overlap runs and
// repairs the outside codes on closed surfaces.
void kv_xcs_tidy_pts(KV_XCS_HEADER* hdr);
// Insertion into a subdivision leaf's work ring: 1 inserted, 0 merged.
int kv_xcs_work_add_pt(KV_CSXD* pt, KV_CSXD** work);

// The parameter step that moves a curve of speed |C'| by kv_tol_dist; 0
// where the curve stalls (a cusp), leaving the parametric tolerance alone.
double kv_xcs_tol_step(double speed);

// 1 when a carries every flag b carries (at_t_knot, at_u_knot, at_v_knot,
// md_S_to_C, md_C_to_su, md_C_to_sv, parallel).
int kv_csxd_has_flags(const KV_CSXD* a, const KV_CSXD* b);
// 1 when x lies between a and b (either order, ends included) and a and b
// are not of opposite signs.
int kv_between(double x, double a, double b);

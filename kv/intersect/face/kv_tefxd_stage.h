// kv_tefxd_stage.h: the stages that turn the points where a trimmed edge
// meets a face into KV_TEFXD records: building them from curve-surface
// points, the check whether the edge runs on the surface, classification
// against the face and pruning.  They work on a group (te, recs) that the
// caller holds; removing a group's first record moves `recs`.
#pragma once

#include "kv/object/kv_types.h"

// Appends to group->recs a record per point of xcs (id -999, unset doubles
// 1e11, one hit on face with bte the unset marker).  Side codes from the
// point's from / to: +-1 copied, doubled when parallel, negated on a face
// with flipnorm; 0 gives 3; others 0.  0, or 1 when the heap failed (the
// records of this call freed, group->recs as it was).
int kv_tefxd_from_xcs(KV_FACE* face, KV_XCS_HEADER* xcs, KV_TEFXD_GROUP* group);

// When no record's first hit crosses (side codes all in {0, 3, 4}): each
// point moves to its foot on the edge (at most 10 passes) and its first
// hit's dist becomes its signed distance from the face (flipnorm
// negating); neighbours along the edge get side codes 2 s (3 within 1e-6).
// *state 1 every point lies on the surface, 2 all off it on one side, else
// 0.  *err is the edge evaluation's (-1 a vanishing tangent).
void kv_tefxd_on_srf_check(KV_TEDGE* te, KV_TEFXD_GROUP* group, int* state, int* err);

// Classifies every hit's (u, v) against its face (kv_act_fac_pt with tol):
// dist, and bte / bte_t for codes +-1 (null otherwise); raises each record's
// id to the largest code minus 4; in a record with several hits of which
// some lie on boundary edges the others are freed.  *err 0.
void kv_tefxd_classify(KV_TEFXD_GROUP* group, double tol, int* err);
// Frees every record whose id is below limit.
void kv_tefxd_drop_below(KV_TEFXD_GROUP* group, int limit);
// 1 when some point of the ring has a from or to code of 0 (the curve runs
// on the surface next to it), else 0.
int kv_xcs_has_on_srf(KV_XCS_HEADER* xcs);
// Every side code 100 of every hit becomes 3.
void kv_tefxd_sides_unset_to_on(KV_TEFXD* ring);
// Every record's id becomes 0.
void kv_tefxd_clear_cls(KV_TEFXD_GROUP* group);

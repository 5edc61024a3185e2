// kv_tefxd.h: the records of where trimmed edges meet faces (KV_TEFXD with
// its ring of KV_TEFXD_HIT, grouped per edge in KV_TEFXD_GROUP under one
// KV_TEFXD_HEAD per operation): building, release, and the merge of a new
// ring of records into an edge's group.
//
// Builders insert the new node before `ring` (at its end) or make a ring of
// one; they give null when the heap fails, the ring unchanged.  Release
// routines take the address of the pointer, accept null and clear it.
#pragma once

#include "kv/object/kv_types.h"

// The unset `bte` of a hit between record building and refinement: a fixed
// address that is no trimmed edge.
KV_TEDGE* kv_tefxd_bte_unset();

KV_TEFXD_HEAD* kv_bld_tefxd_head(KV_TEFXD_GROUP* ring);
// Frees every group (the others first, the first one last) and the holder.
// 0.
int kv_free_tefxd(KV_TEFXD_HEAD** head);

KV_TEFXD_GROUP* kv_bld_tefxd_group(KV_TEFXD_GROUP* ring, KV_TEDGE* te, KV_TEFXD* recs);
// Frees the group's records, unlinks and frees the group.  0.
int kv_free_tefxd_group(KV_TEFXD_GROUP** group);

// pt three doubles, uvs four (uv, then uv_twin); a null array gives 1e20 in
// each.  sing null; V0, K, V2 zero.
KV_TEFXD* kv_bld_tefxd(KV_TEFXD* ring, int id, const double* pt, const double* uvs, double t,
                       double t_pe, double t_pe_twin, KV_TEDGE* te_end, KV_TEFXD_HIT* hits);
// Frees the branch record and every hit, unlinks and frees the record.
// Null.
KV_TEFXD* kv_free_tefxd_rec(KV_TEFXD** rec);
// Frees every record of the ring, the first one last.  0.
int kv_free_tefxd_ring(KV_TEFXD** ring);

// uv two doubles; tan two ints (tan_own, tan_twin), side two ints (side0,
// side1).  dist 0; N zero.
KV_TEFXD_HIT* kv_bld_tefxd_hit(KV_TEFXD_HIT* ring, KV_FACE* face, const double* uv, const int* tan,
                               const int* side, KV_TEDGE* bte, double bte_t);
// Unlinks and frees the hit.  Null.
KV_TEFXD_HIT* kv_free_tefxd_hit(KV_TEFXD_HIT** hit);

// Merges *ring (ascending t) into the group of te (of its twin when te has
// no 3-D curve), made when missing; records within 1e-7 in t are fused (the
// new record's hits move to the old one).  *ring is null afterwards.  When
// no group can be had the error hook gets 6896 (detail 1) and *ring stays
// the caller's.
void kv_tefxd_insert(KV_TEDGE* te, KV_TEFXD** ring, KV_TEFXD_HEAD* holder, int* status);
// The group of te, made and put in its place by address when missing; null
// for a null holder or edge, or when the heap fails.
KV_TEFXD_GROUP* kv_tefxd_group_get(KV_TEDGE* te, KV_TEFXD_HEAD* holder);
// The group of te, or of its twin when te has no 3-D curve; null when
// missing.
KV_TEFXD_GROUP* kv_tefxd_group_find(KV_TEDGE* te, KV_TEFXD_HEAD* holder);

// -1 when t is within the parametric tolerance above the start of the
// curve's domain (or below it), 1 likewise at the end, 0 between; 2 for a
// null curve.
int kv_crv_param_cmp(double t, KV_OB* curve);
// The same on the edge's 3-D curve (its twin's when it has none), else on
// its p-curve; 2 for a null edge.
int kv_te_param_cmp(double t, KV_TEDGE* te);

// kv_cpoint.h: point chains (KV_CPOINT) and control-point lists
// (KV_CP_LIST) as the fitting, intersection and construction code uses them.
#pragma once

#include "kv/object/kv_types.h"

// A new node with room for dim coordinates (set to zero), linked between
// prev and next (either may be null); null when the heap fails.
KV_CPOINT* kv_bld_cpoint(KV_CPOINT* next, KV_CPOINT* prev, int dim);
// Inserts count new nodes between prev and next and returns the node after
// prev; for count <= 0 links prev and next and returns null.  Null also when
// the heap fails (nothing is inserted then).
KV_CPOINT* kv_cpt_insert(KV_CPOINT* next, KV_CPOINT* prev, int count, int dim);
// A new KV_CP_LIST linked between the given lists, with a chain of n points
// of dim coordinates (to be filled by the caller; zero until then) and no
// box; null when the heap fails or n < 0 or dim < 0.
KV_CP_LIST* kv_bld_cp_list(KV_CP_LIST* next, KV_CP_LIST* prev, int n, int dim);
// Appends a copy of the point (dim coordinates) after cpn; the box is not
// touched.  0, or -1 with the list unchanged for a null list or when the
// heap fails.
int kv_cp_list_append(KV_CP_LIST* list, const double* point, int dim);
// Deletes the list (and its chain) and clears the pointer.
void kv_cp_list_free(KV_CP_LIST** list);
// Unlinks one node, frees it and its coordinates, clears the pointer.
void kv_cpoint_free(KV_CPOINT** node, int dim);
// Frees the whole chain (or ring) through the node; clears the pointer.
void kv_cpt_list_free(KV_CPOINT** node, int dim);
// Removes each point within sqrt(kv_tol_tiny) of the last kept one; returns
// how many were removed.
int kv_cp_list_remove_dups(KV_CP_LIST* list);
// Of the consecutive pairs (1-2, 3-4, ...) of an even list, the widest: its
// coordinate arrays in *a and *b and 1 when its squared length reaches bound.
int kv_cp_list_widest_pair(KV_CP_LIST* list, double** a, double** b, double bound);

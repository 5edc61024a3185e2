// kv_ssi_recs.h: builders and releases of the marching run's working
// records: common-normal points and their holder, trace-point rings, the
// boundary stage's cache and the working record itself.  Ring rules as in
// kv_xss_recs.h.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"

// A new empty common-normal point linked between next and prev (either may
// be null, as kv_new_ring_node links): state 0, V_id -1, vectors zero, no
// boxes, same_dir 0, dist -1.0.  Null when the heap fails.
KV_SSI_CNPT* kv_ssi_cnpt_new(KV_SSI_CNPT* next, KV_SSI_CNPT* prev);
// An empty point appended to the holder's ring (made when empty); null
// when the heap fails or list is null.
KV_SSI_CNPT* kv_ssi_cnlist_add(KV_SSI_CNLIST* list);
// The same for a plain ring head (the head is set when the ring was empty).
KV_SSI_CNPT* kv_ssi_cnpt_add(KV_SSI_CNPT** head);
// A filled point appended to ring: no boxes, dist = (Vb - Va) . nA,
// same_dir 1 when nA . nB > 0.
KV_SSI_CNPT* kv_bld_ssi_cnpt(KV_SSI_CNPT* ring, int state, int V_id, const double* Va,
                             const double* Vb, const double* nA, const double* nB,
                             const double* pVa, const double* pVb, const double* sA,
                             const double* sB);
// Gives the point its missing boxA and boxB: the degenerate 2-D boxes at
// pVa and pVb.  0, or -1 when the heap fails (boxes made so far stay).
int kv_ssi_cnpt_boxes(KV_SSI_CNPT* pt);
// Copies the values of src into dst (not state, not the links), gives both
// their missing boxes and copies src's box corners into dst's.  0, or -1
// when a box cannot be made (the values are copied by then).
int kv_ssi_cnpt_copy(KV_SSI_CNPT* src, KV_SSI_CNPT* dst);
// Makes work->cnlist unless it exists: an empty ring, state 0 when the two
// surface forms have a special common-normal solution, else -1.  0, or -1
// when the heap fails.
int kv_ssi_cnlist_init(KV_SSI_WORK* work);
// Frees the holder's ring whatever its state (a ring filled part-way before
// a failure still holds records), then the holder; clears the pointer.
void kv_free_ssi_cnlist(KV_SSI_CNLIST** list);
// Frees every point with its boxes.
void kv_free_ssi_cnpt_ring(KV_SSI_CNPT** head);
void kv_free_ssi_pt_ring(KV_SSI_TPT** head);
// Frees the cache level by level: every entry with the ring below it, every
// memo with its two point-surface records, four point-curve records and
// eight curve-curve rings; then the holder.
void kv_free_ssi_stack(KV_SSI_STACK** stack);
// Frees what the record holds, in this order: patches (pair nodes and their
// five rings), treeA, treeB, stack, pts, cnlist; every pointer is cleared.
// The surfaces are not touched.
void kv_free_ssi_work(KV_SSI_WORK* work);

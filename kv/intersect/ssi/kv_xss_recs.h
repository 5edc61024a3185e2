// kv_xss_recs.h: the surface-surface result records hung from a
// KV_XSS_HEADER (traced point segments, fitted curve segments, reference
// points): their builders and releases, and the box test every surface
// pair passes before any intersection work.
//
// Rings link through their first two words and are held by their first
// node.  A builder appends the new node before the head (given null, it
// makes a ring of one) and returns it, or null when the heap fails (the
// ring unchanged, the curves of a cseg still the caller's).  A release
// takes the address of its head or node, accepts null and clears it.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// A new header object (class 24, kv_new) with the seven fields; it owns the
// three rings from then on.  Null when the class is missing or the heap
// fails.
KV_XSS_HEADER* kv_bld_xss_header(KV_SURFACE* srfA, KV_SURFACE* srfB, double eps, double ftol,
                                 KV_XSS_PSEG* pseg0, KV_XSS_CSEG* cseg0, KV_XSS_REFPT* refpt0);

// first heads the segment's trace-point ring, which the segment owns.
KV_XSS_PSEG* kv_bld_xss_pseg(KV_XSS_PSEG* ring, KV_SSI_TPT* first, KV_SSI_TPT* last, int lhsA,
                             int rhsA, int lhsB, int rhsB);
void kv_free_xss_pseg_list(KV_XSS_PSEG** head);
// Unlinks the node (its neighbours joined), frees its trace points and it.
void kv_free_xss_pseg(KV_XSS_PSEG** node);

// The three curves pass into the segment's ownership on success.
KV_XSS_CSEG* kv_bld_xss_cseg(KV_XSS_CSEG* ring, int V_id0, int V_id1, KV_CURVE* crv,
                             KV_CURVE* pcrvA, KV_CURVE* pcrvB, int tan0, int tan1, int lhsA,
                             int rhsA, int lhsB, int rhsB);
void kv_free_xss_cseg_list(KV_XSS_CSEG** head);
void kv_free_xss_cseg(KV_XSS_CSEG** node);

// Copies three coordinates of Va and Vb, two of pVa and pVb.
KV_XSS_REFPT* kv_bld_xss_refpt(KV_XSS_REFPT* ring, int V_id, const double* Va, const double* Vb,
                               const double* pVa, const double* pVb, double dist, int ptype);
void kv_free_xss_refpt_list(KV_XSS_REFPT** head);
void kv_free_xss_refpt(KV_XSS_REFPT** node);

// 1 when the surfaces may meet within t: their boxes overlap within t, and
// a surface planar within the distance tolerance has the other's box
// within t + the distance tolerance of its plane; else 0.
int kv_xss_box_test(KV_SURFACE* srfA, KV_SURFACE* srfB, double t);

// kv_xss_box_test with each surface's plane read from its record when the
// record was found for that surface, else found and kept there; a null
// record is found afresh.  Answers as kv_xss_box_test.
int kv_xss_box_test_kept(KV_SURFACE* srfA, KV_XSS_PLANE* planeA, KV_SURFACE* srfB,
                         KV_XSS_PLANE* planeB, double t);

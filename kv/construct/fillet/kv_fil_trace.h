// kv_fil_trace.h: the spine of a rolling-ball fillet traced where the two
// offset surfaces meet (the marching surface-surface stages), and its
// segments turned into fillet points and fillet pieces, split where two
// traces meet at a sharp turn.
#pragma once

#include "kv/construct/fillet/kv_fil_data.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

// Traces the spine of data's offsets and appends its pieces to
// data->pieces.  eps = max(data->tol, kv_tol_dist).  work and header live
// on the caller's stack; the caller releases them (kv_free_ssi_work,
// kv_free_xss_lists) whatever the outcome.  flag 1 lets the stages' stop
// poll interrupt the trace (an interrupt is an error, -1); 0 hides the
// installed poll during the stages.  Offsets that cannot meet add nothing.
// The first stage error ends the trace with *error set (the pieces made
// so far stay); heap failure making pieces sets *error to -1.
void kv_fil_trace_spine(KV_FIL_DATA* data, int flag, KV_SSI_WORK* work, KV_XSS_HEADER* header,
                        int* error);

// Fills p from the trace point (its links untouched): the copied codes and
// data; each side's Q is the base surface at the offset's (u, v) and QT
// the unit du Su + dv Sv of the base (left as computed below 10 eps).  0;
// -1 when a base cannot be evaluated.
int kv_fil_pt_fill(KV_SURFACE* srfA, KV_SURFACE* srfB, const KV_SSI_TPT* tp, int flag,
                   KV_FIL_PT* p);
// A new fillet point (a ring of one) filled from tp; null when the heap
// fails or a base cannot be evaluated.
KV_FIL_PT* kv_bld_fil_pt(KV_SURFACE* srfA, KV_SURFACE* srfB, const KV_SSI_TPT* tp, int flag);
// Links p at the end of *ring (p becomes the ring when it is empty).
void kv_fil_pt_append(KV_FIL_PT** ring, KV_FIL_PT* p);
// 0 at a joint between p and its successor q: the same V_id, p's type at
// least 1, q's negative, and the spine tangents, or the contact tangents on
// A, or those on B, of p and q meeting at an angle above the kernel's
// angle tolerance (dot below its cosine); else 1.
int kv_fil_pt_joint(const KV_FIL_PT* p, const KV_FIL_PT* q);
// The first point from first up to, not including, last that is followed
// by a joint; null when there is none.
KV_FIL_PT* kv_fil_pt_find_break(KV_FIL_PT* first, KV_FIL_PT* last);
// Cuts the ring *ring before q: *ring keeps its head up to q's
// predecessor, and the result is the ring from q to the old last point.
KV_FIL_PT* kv_ring_split(KV_FIL_PT** ring, KV_FIL_PT* q);
// The pieces of one traced segment (a ring; null for a segment without
// points, or with *error -1 when the heap fails, nothing left behind).
KV_FIL_PIECE* kv_fil_pieces_from_seg(KV_SURFACE* srfA, KV_SURFACE* srfB, const KV_XSS_PSEG* pseg,
                                     int* error);

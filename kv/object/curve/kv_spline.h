// kv_spline.h: the B-spline curve class KV_SPLINE (type 11, parent KV_POB1).
//
// This file holds the class record with its messages and the slots that
// building, copying, boxing and freeing splines rely on: create, copy,
// delete, the ring links, the component counts, the memory size, the four
// box slots and the dimension.  The record's other slots are defined in
// kv_spline_chk.h, kv_spline_io.h and kv_spline_geo.h.
#pragma once

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

KV_CLASS** kv_register_spline(KV_CLASS** table);

// An empty spline record (zero fields, a ring of one) cut from a node
// block, or from the heap when blk is null or full, as kv_new makes it:
// deleted like any spline, its block freed with its last item.  Null, as
// from kv_new, before kv_init has registered the class.
KV_SPLINE* kv_spline_new_in(KV_BLOCK* blk);

// True when a routine may walk bs's node list: both end nodes carry knots,
// degree, span count and dimension are at least 1 and the point storage is
// one of the three forms.  The one test every spline routine makes on its
// input before use (false for null); kv_check goes further.
inline bool kv_bs_has_frame(const KV_SPLINE* bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->m >= 1 &&
           bs->n >= 1 && bs->dim >= 1 && bs->rat >= -1 && bs->rat <= 1;
}

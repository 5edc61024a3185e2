// kv_srf_span_count.h: how many spans of a surface a parameter box covers.
#pragma once

#include "kv/object/kv_types.h"

// Spans of non-zero length in u that overlap [box min u, box max u] (open
// overlap: a span that only touches the box does not count) times those in
// v; box holds (u, v).  0 for a null surface or box, or a box outside the
// domain.
int kv_srf_span_count(KV_SURFACE* srf, const KV_BOX* box);

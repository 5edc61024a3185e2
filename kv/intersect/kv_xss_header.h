// kv_xss_header.h: the two surface-surface intersection header classes:
// KV_XSS_HEADER (the marching results: point segments, curve segments and
// reference points, all owned) and KV_XSS_3D_HEADER (the final curves and
// points, owned lists).  The surfaces are never owned.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_xss_header(KV_CLASS** table);
KV_CLASS** kv_register_xss_3d_header(KV_CLASS** table);

// Frees the three result rings of a working header (point segments with
// their trace points, curve segments with their curves, reference points)
// and clears them; 0 (also for a null header).
int kv_free_xss_lists(KV_XSS_HEADER* hdr);

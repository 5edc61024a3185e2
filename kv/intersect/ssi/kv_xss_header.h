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

// A new 3-D result header holding the given surfaces and lists (the lists
// become the header's); an empty curve list is made for each curve list
// not given and an empty point list, of dimension max(dimA, dimB) or 3
// when a surface is null, when x_pts is not given.  Null when the heap
// fails (what was made here is freed, the given lists are left alone).
KV_XSS_3D_HEADER* kv_bld_xss3d(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_CRVS_LIST* x_crvs,
                               KV_CP_LIST* x_pts, KV_CRVS_LIST* x_crvs_ov, double ftol);
// Deletes the header with its lists and clears the pointer; kv_delete's
// result.
int kv_free_xss3d(KV_XSS_3D_HEADER** hdr);

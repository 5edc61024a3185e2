// kv_srf_bez_split.h: splitting a one-patch (Bezier) surface in two at a
// parameter by de Casteljau subdivision of every row (column) of its net.
#pragma once

#include "kv/object/kv_types.h"

// Splits the patch at t in u: srf keeps [s, umax], second receives [umin, s]
// (s = t, or umin + t (umax - umin) for a BEZIER01 patch, where t is a
// fraction).  second must be a one-span patch of the same degrees and point
// size (normally a pooled one); it takes srf's rational flags, dimension,
// type, v domain and the pole flag of the start side.  Euclidean rational
// nets are subdivided through their homogeneous form, so the halves
// reproduce the surface exactly.  Both halves drop their cached property
// lists, mark their boxes stale and become open in u; a BEZIER01 or POWER01
// half whose domain is no longer [0, 1] becomes type 0.  A procedural
// surface goes to kv_srf_prc_split (halves frozen).  1 split; 0 for a null
// or identical surface, a surface that is not one span each way, a net in
// power form, a second surface of another shape, or a failed procedural
// split (srf then unchanged).
int kv_srf_bez_split_u(KV_SURFACE* srf, double t, KV_SURFACE* second);
// The same in v.
int kv_srf_bez_split_v(KV_SURFACE* srf, double t, KV_SURFACE* second);

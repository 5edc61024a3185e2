// kv_x_cs_eps.h: the last passes of a curve-surface intersection over the
// header's ring: side codes of the finders turned final, and the curve's
// end marks.
#pragma once

#include "kv/object/kv_types.h"

// from -2 on every point within 1e-10 of the curve's start parameter, to -2
// on every point within it of its end parameter.
void kv_xcs_mark_crv_ends(KV_XCS_HEADER* hdr);
// Weak codes 3, -3, 4, -4 become 1, -1, 0, -2; a tangential point on the
// surface's domain edge gets from 2 where the curve enters the domain and
// to 2 where it leaves, unless that code is 1 or -1.
void kv_xcs_fix_sides(KV_XCS_HEADER* hdr);

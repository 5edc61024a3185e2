// kv_srf_split.h: splitting a surface in two at a parameter value.
#pragma once

#include "kv/object/kv_types.h"

// Splits *srf at t in u (index 1) or v (index 2): the part below t stays in
// *srf, the part above goes to *out.  t within the relative tolerance
// (kv_tol_rel times the direction's length when that is at least 1) of the
// start hands the whole surface to *out (*srf becomes null); of the end
// leaves *out null.  The pole flag of the direction is divided: the low
// part keeps the start pole, the high part the end pole.
// 0; -1 for another index, a domain that cannot be had or heap failure;
// -2 for a null srf or out pointer; -3 when *srf is null or not a surface.
int kv_srf_split(double t, int index, KV_SURFACE** srf, KV_SURFACE** out);

// kv_te_pedge.h: for a parameter of a trimmed edge's 3-D curve, the
// parameters on the edge's own p-curve and on its twin's p-curve that
// describe the same point.
#pragma once

#include "kv/object/kv_types.h"

// 0, or -1.  Either output may be null.  The 3-D point at t is projected
// onto each face's surface (a local search from the p-curve's point at t,
// or -t for a reversed edge, then a global one when the foot lies far off)
// and the p-curve's parameter nearest that (u, v) is taken (local, then
// global when the surface point there misses the 3-D point by more than
// the edge's tolerances).  Without any 3-D curve: *t_own = t, *t_twin = -t
// and -1 when the twin's parameter is asked.  -1 leaves what was written.
int kv_te_pedge_param(KV_TEDGE* te, double t, double* t_own, double* t_twin);

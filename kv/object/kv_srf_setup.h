// kv_srf_setup.h: the derived fields of a surface that builders and editors
// refresh after changing a control net: its box, the pole flags of sides
// that collapse to a point, the closed flags of each direction and the
// plane type of a flat bilinear patch.
#pragma once

#include "kv/object/kv_types.h"

// The box (made when missing) over the first dim stored coordinates of every
// control point; drops the property list.  Nothing for a null surface.
void kv_srf_set_box(KV_SURFACE* srf);
// Clears both pole flags, then sets poleu = 2 (side 1 collapses) + (side 3
// collapses) and polev = 2 (side 2) + (side 0) from the control points.
// 0; -1 for a null surface.
int kv_srf_set_poles(KV_SURFACE* srf);
// Closed flags of a 3-D surface from its corner and mid-side points (a
// direction already periodic in u is kept), then kv_srf_classify_plane;
// returns that result.  0 for other dimensions, a null surface, or both
// directions periodic.
int kv_srf_set_forms(KV_SURFACE* srf);
// A general (stype 0), open, non-rational, one-span bilinear surface with
// coplanar corners becomes PLANE (1) when its corners form a parallelogram,
// else PLNQUAD (21): 1 when a type was set, else 0.
int kv_srf_classify_plane(KV_SURFACE* srf);

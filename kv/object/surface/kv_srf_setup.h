// kv_srf_setup.h: the derived fields of a surface that builders and editors
// refresh after changing a control net: its box, the pole flags of sides
// that collapse to a point, the closed flags of each direction and the
// plane type of a flat bilinear patch.
#pragma once

#include "kv/object/kv_types.h"

// The box (made when missing) over every control point (homogeneous points
// divided by their weights); drops the property list.  Nothing for a null surface.
void kv_srf_set_box(KV_SURFACE* srf);
// Clears both pole flags, then sets poleu = 2 (side 1 collapses) + (side 3
// collapses) and polev = 2 (side 2) + (side 0) from the control points.
// 0; -1 for a null surface.
int kv_srf_set_poles(KV_SURFACE* srf);
// Closed flags of a 3-D surface from its corner and mid-side points (a
// direction already periodic, in u or in v, is kept), then kv_srf_classify_plane;
// returns that result.  0 for other dimensions, a null surface, or both
// directions periodic.
int kv_srf_set_forms(KV_SURFACE* srf);
// A general (stype 0), open, non-rational, one-span bilinear surface with
// coplanar corners becomes PLANE (1) when its corners form a parallelogram,
// else PLNQUAD (21): 1 when a type was set, else 0.
int kv_srf_classify_plane(KV_SURFACE* srf);
// The box of the (mu + 1) x (mv + 1) control points of the patch whose
// corner is the cursor node, into box (a new one of dim coordinates when
// null).  Returns the box; box unchanged for a surface without a cursor.
KV_BOX* kv_srf_patch_box(KV_SURFACE* srf, KV_BOX* box);
// Sides 0, 3, 1, 2 in turn: a side whose consecutive control points all lie
// within tol of each other becomes one point, their average.  Then the box,
// the closed flags and the pole flags are recomputed.  The last side changed
// plus 1, or 0 when none changed.
int kv_srf_snap_poles(KV_SURFACE* srf, double tol);

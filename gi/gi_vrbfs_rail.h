// gi_vrbfs_rail.h - a variable-radius sweep's rail made to span its face:
// ends inside the face carried straight to the surface's parameter border,
// and the rail cut back at the face's outer loop around its middle.
#pragma once

#include "kv/object/kv_types.h"

// Each end of *rail (a 2-D spline in face's parameters) that lies inside
// the face is extended by a straight segment along its end tangent to the
// border of the surface's parameter domain; the rail becomes one merged
// spline.  An end on or outside the boundary, and a closed rail, stay as
// they are.  0; -1 when an end cannot be evaluated or a join or merge
// fails (the rail is then unchanged).
int GI_ExtendRail(KV_SPLINE** rail, KV_FACE* face);

// Keeps the stretch of *rail around its middle parameter between the
// nearest crossings of the face's outer loop on either side; a side
// without a crossing keeps its end, and a closed rail is left whole.  0;
// -1 when a crossing search or a cut fails (the rail is then unchanged).
int GI_TrimRail(KV_SPLINE** rail, KV_FACE* face);

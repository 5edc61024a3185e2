// xform.h - the transform framework: a point map applied to every selected
// object through its class, the sources replaced or kept, and the drag-move
// that the selection click starts on a selected object.
//
// A map kind goes with every map to the classes: 0 a free-form deformation
// (shells and spotlights refused), 1 a similarity (everything maps), 2 an
// affine map that is not one (spotlights refused).  mirrored is 1 when the
// map turns orientation over; the classes then reverse curves and faces and
// swap mesh windings so that normals keep pointing out.
//
// Nothing here prints: an object its class refuses, or one whose copy could
// not be made or mapped, stays as it was.
#pragma once

#include "core/frames.h"
#include "core/view_types.h"

// The translation by the three doubles data points at.
void XformTranslate(const double* p, double* out, void* data);

// Replaces every selected object that its class accepts by a mapped copy
// (same layer, attributes and selected flag): the source goes to the running
// command's deleted list and the copy to its created list.  A source whose
// copy fails or is refused by Transform is left in place and the copy freed.
void XformSelectedObjects(POINTMAPFN map, void* data, int kind, int mirrored);
// XformSelectedObjects with the viewports brought up to date: the previews
// erased, the moved objects rebuilt and drawn, the windows refreshed.
void XformSelectedAndRedraw(POINTMAPFN map, void* data, int kind, int mirrored);
// Adds a mapped copy of every selected object its class accepts, drawn at
// once; the sources stay selected, the copies are unselected unless their
// source shows its control points.
void CopyXformSelected(POINTMAPFN map, void* data, int kind, int mirrored);

// The drag of the selection from a press at the window pixel of vp: the
// start snapped to the persistent snap (within 50 pixels) or to the
// construction plane and grid, the release point the target.  One undo step
// of its own; "Command: " shown afterwards either way.
void DragMoveObjects(VIEWPORT* vp, const double* screenpt);

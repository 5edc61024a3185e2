// kvpoints.h - the control points of a wrapped kernel curve or face shown as
// markers that can be picked and dragged: a curve's control points (mode 1)
// or its edit points at the Greville abscissae (mode 2), a face's surface
// control net (mode 1 only).
//
// The shown points live in the point fields of the object's display node
// (DISPLAYOBJ: pointmode, npoints, cvptrs, points, pointflags, editinfo,
// nurb).  A curve is edited through a GK edit record over a NURBS copy of
// the whole curve (nurb): cvptrs are the record's points, and moving them
// and recomputing the copy gives the new curve.  A face's points are the
// control points of its surface, point i along u and j along v having the
// selection byte i + (mu + nu) j.
//
// Screen positions are back-buffer pixels of the viewport's projection, as
// the kernel-object class's picking uses.
#pragma once

#include "document/object.h"
#include "kv/object/kv_types.h"

// Clears whatever points the curve or face shows, then shows them in the
// mode (0 none, 1 control points, 2 Greville edit points; faces refuse 2).
// Only curves and faces with a display node; anything else is left alone.
// Mode 0 clears the object's selected bit; modes 1 and 2 take the
// highlight off its nodes.  A curve that cannot be turned into a NURBS
// record shows the message box "Error" for mode 1 and nothing for mode 2;
// nothing is shown then, nor when memory runs out.
void SetKvPointsMode(KV_OB* kvobj, int mode);
// The shown mode of a curve or face; 0 for anything else.
int GetKvPointsMode(KV_OB* kvobj);
// The source's mode; when it is not 0 the target shows the same mode and
// its document object is regenerated and selected.
int CopyKvPointsMode(KV_OB* source, KV_OB* target);

// The positions of the shown points written into the node's points array
// (three doubles each) from the kernel object: the number of points.
int RefreshKvPoints(KV_OB* kvobj);

// The markers into the viewport's back buffer: the unselected points in the
// object's colour, then the selected ones in the highlight colour.
void DrawKvPoints(KV_OB* kvobj, VIEWPORT* vp);
// Every shown point whose projection lies in the rectangle (two opposite
// corners, bounds included) becomes selected: 1 when any did.
int SelectKvPointsInRect(KV_OB* kvobj, VIEWPORT* vp, const double* min, const double* max);
// Every shown point within radius pixels of the point becomes selected; with
// first set the first hit answers at once.  1 when any was hit.
int PickKvPoint(KV_OB* kvobj, VIEWPORT* vp, const double* point, double radius, int first);

// A face showing its control net: every point of u index column and every
// point of v index row (either -1 for none) becomes selected; 1 when any did.
int SelectKvNetLines(KV_OB* kvobj, int column, int row);
// No shown point of the object stays selected.
void ClearKvPointSelection(KV_OB* kvobj);

// The drag preview on the viewport's window: the selected points through
// the map and the object as it would become (a face from a copy with its
// edges rebuilt, a curve from its NURBS copy); the object itself and its
// shown points stay as they are.  0 without shown points or when the face
// drawing was interrupted; 1 otherwise (at once when none is selected).
int DrawKvPointsTransformed(KV_OB* kvobj, VIEWPORT* vp, POINTMAPFN map, void* data,
                            INTERRUPTFN interrupt);
// Moves the selected points through the map and rebuilds the object from
// them (a face's surface data, box and edge curves; a curve made anew from
// its NURBS copy, split at its kinks, in place of the old one).  1 when
// moved or when there is nothing to move (no map, no shown or selected
// point); 0 when the face's edges or the new curve could not be made, the
// object and its points then as they were.
int TransformKvPoints(KV_OB* kvobj, POINTMAPFN map, void* data);
// A face with a display node gets its 3-D edge curves rebuilt from their
// parameter curves (tolerance 0.01): 1, or 0 when they were left as they
// were.
int RebuildFaceEdges(KV_FACE* face);

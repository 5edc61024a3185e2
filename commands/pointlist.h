// pointlist.h - the point-list input shared by Polyline, Lines, InterpCrv,
// Curve and InterpCrvSrf: points picked one at a time with "Close" and
// "Undo", the typed switch "noclose" (and "sharp" for the curves), repeats
// ignored, a snap onto the first point from the third point on, and the
// picked points kept on the back buffers through regenerations.
//
// A point on the first point again closes the list once it holds more than
// three points; "Close" with three or more appends a copy of the first.
// With a face the points are asked on it (mode 7) and their (u, v) kept
// beside them; repeats are then judged on the (u, v).
#pragma once

#include "core/list.h"
#include "kv/object/kv_types.h"
#include "view/getpoint.h"

struct POINTLIST {
    LIST uv;      // (u, v) pairs, face input only
    LIST points;  // 3-D points
    int noclose;  // 1: no snap onto the first point
    int sharp;    // 1: a closed list stays open (curves only)
    KV_OB* face;  // the points lie on this face, or null
    void* track;  // the face-tracking record every request shares, or null (not owned)
    int polyline; // the segments are part of the fixed picture; no "sharp"
    // Preview of every request from the second point on; its request's
    // userdata is the POINTLIST, which the caller may embed first in a
    // larger record.
    GPDRAWCALLBACK preview;
};

// Lists empty, switches off.
void InitPointList(POINTLIST* list, KV_OB* face, int polyline, GPDRAWCALLBACK preview);
// 1 when the input ended by Enter, a right click, "Close" or closing on the
// first point; 0 when cancelled (the lists are then freed).
int GetPointList(POINTLIST* list);
void FreePointList(POINTLIST* list);

inline int PointCount(const POINTLIST* list)
{
    return list->points.count;
}
inline const double* PointListData(const POINTLIST* list)
{
    return static_cast<const double*>(list->points.data);
}

// gi_pick.h - the inputs of the commands that build through a sequence of
// sections: picking an ordered run of points, picking an ordered run of
// shape curves with their orientation and seams, and turning the shapes
// into GK curves of one degree and one knot vector.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

#include <cstdint>

// One heap block: the header, then max points.
struct GI_POINTLIST {
    int32_t min;
    int32_t max;
    int32_t count;  // picked
    double (*points)[3];
};

// One heap block, zeroed: the header, then the per-shape arrays (each on a
// multiple of 8 bytes).  The option fields are the caller's; the picker
// fills count, the two point flags and the arrays.
struct GI_SHAPELIST {
    int32_t min;
    int32_t max;
    int32_t count;
    KV_OB** objects;  // null for a point shape
    int32_t start_is_point;
    int32_t end_is_point;
    double (*ends)[2][3];  // start and end; a closed curve's both at its seam
    int32_t* reverse;
    int32_t* closed;
    double* seam;       // where a closed curve starts (else its domain start)
    double smooth_tol;  // 0: no smoothing
    const char* label;  // names a shape in prompts; null: "curve"
    int32_t mixed_ok;
    int32_t no_closed;
    int32_t no_open;
    int32_t no_point;
    int32_t no_kinks;
    int32_t no_smooth;
    int32_t no_orient;
    int32_t no_compat;
};

// The picked shapes as GK curves; the records belong to it until freed with
// GK_FreeNurbArray.
struct pInput {
    int32_t count;
    GK_NURB** apNurb;
    int32_t kinks;  // match kinks across the curves
    int32_t mode;   // 0 as converted, 1 or 2 fit to fit_tol, 3 compatible
    double knot_tol;
    double fit_tol;
    double cos_angle;
    int32_t start_is_point;
    int32_t end_is_point;
    double start_point[3];
    double end_point[3];
};

// 0, or -1 for min < 1, max < min, a null output or no memory.
int GI_AllocPointList(int min, int max, GI_POINTLIST** out);
// Frees and clears; -1 when there is none.
int GI_FreePointList(GI_POINTLIST** list);
int GI_AllocShapeList(int min, int max, GI_SHAPELIST** out);
int GI_FreeShapeList(GI_SHAPELIST** list);

// 0 with count set, or the answer of the input step that ended it.
int GI_PickPoints(GI_POINTLIST* list);
// 0 with count and the arrays set; -1 for a bad record or a pick that ended
// without a shape; -2 cancelled.
int GI_PickShapeCurves(GI_SHAPELIST* list);

// Converts the picked shapes (closed ones started at their seams, reversed
// ones reversed): 0, or -1 with nothing left in *out.
int GI_MakeNurbList(const GI_SHAPELIST* list, pInput* out);
// Smooths the curves and makes them compatible in place, then gives the
// point shapes degenerate copies of their neighbours: 0 or a negative code.
int GI_ProcessNurbList(pInput* in);

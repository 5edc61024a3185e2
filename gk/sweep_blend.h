// sweep_blend.h - the sections of a sweep between its shapes: scalar blend
// functions of the sweep parameter, one per shape, their sharpening and
// normalisation, and the carrying of a shape from the frame at its own rail
// position into a section's frame with a uniform scale.
#pragma once

#include "gk/gk_types.h"

// The work record of one GK_MakeSweepBlend call: the record and all its
// arrays are one heap block (`block`), freed at the end of the call.
struct GK_SWEEP_BLEND {
    double power;          // the weight exponent p = 2^e, e clamped to -5 .. 5
    void* block;           // the single allocation
    double* shape_param;   // the shapes' sweep parameters c0 < c1 < ...
    double** function_cv;  // one CV array per shape (one double per CV)
    int closed;            // the sweep is closed
    int count;             // number of shapes N
    int squared;           // apply the squared normalisation after evaluation
    GK_NURB curve;         // dim 1, not rational; cv points at one function
};

// The 4x4 transform carrying a point X of a shape placed in frame `from`
// (scale a) into the frame `to` (scale x): (x/a) M^T R (X - P) + Q with the
// weight row (0, 0, 0, a); R and M have the frames' axes as rows, P and Q
// are their origins.  A zero scale counts as 1.  mirrored != 0 reverses the
// y axis of `from` first.
void GK_GetSweepShapeXform(const GK_RAIL_FRAME* from, double a, const GK_RAIL_FRAME* to, double x,
                           int mirrored, GK_XFORM T);

// Carries count CVs (3 doubles, or homogeneous 4 when is_rat) by T, adding
// them times `weight` to out (weight 1 into a cleared array copies).  A
// rational CV's weight becomes a*w.
void GK_AddCarriedShape(const GK_XFORM T, int is_rat, int count, const double* cv, double weight,
                        double* out);

// Fills rows cv0 .. cv0 + n - 1 of a new CV grid of cv_count[0] x
// cv_count[1] CVs (3 + is_rat doubles; dim becomes 3): row cv0 + j is the
// blend of all shapes at sweep parameter gt[j], each carried from
// shape_frame[i] into section_frame[j] with scales shape_scale[i] (null: 1)
// and section_scale[j] (null: 1).  Each shape has cv_count[1] CVs;
// last_shape (may be null) replaces shape_cv[shape_count - 1].
// blend_option 0: Hermite blend functions that add up to 1; 1:
// interpolating cubic ones (exactly 1 at their own shape).  The other rows
// are zero.  The new grid replaces (and frees) any grid the record held.
// GK_SUCCESS; GK_OUT_OF_MEMORY with the record untouched; GK_ILLEGAL_INPUT
// (null arrays, shape parameters that do not increase, rows outside the
// grid); or the blend function solver's failure.
int GK_MakeSweepBlend(GK_NURBSRF* pNurbSrf, double blend_exponent, int blend_option, int closed,
                      int cv0, int n, const double* gt, const double* section_scale,
                      const GK_RAIL_FRAME* section_frame, int shape_count,
                      const double* shape_param, const double* shape_scale,
                      const GK_RAIL_FRAME* shape_frame, const double* const* shape_cv,
                      const double* last_shape);

// sweep.h - sweep surfaces: cross-section shapes carried along one rail or
// between two rails.  The surface is cubic in the sweep direction
// (direction 0), whose knots come from the arc length of the refit rails;
// in direction 1 it has the shapes' order, CV count and knots.  Row i of
// the grid is interpolated so that the surface passes through the blended
// section at the i-th Greville abscissa.  The blended sections are only C1
// at the shapes, so with a tolerance above 0 the sweep spans are halved
// where the surface misses the section at an interior shape or half way
// between rows by more than the tolerance (six rounds at most).
#pragma once

#include "gk/gk_types.h"

struct GK_SWEEP_INPUT {
    int shape_count;         // >= 2
    int shape_is_rat;        // 0 or 1
    int shape_order;         // 2 .. shape_cv_count
    int shape_cv_count;      // CVs of every shape
    double* shape_knot;      // the shapes' common knot vector
    double** shape_cv;       // one CV array per shape (3-D, homogeneous when rational);
                             // the last may be null when copy_last_shape or is_closed
    int is_closed;           // the rails' parameters span the rails; shape 0 ends the sweep
    int copy_last_shape;     // open sweeps: the last shape is the one before it, carried
    double tolerance;        // rail refits use half of it
    GK_NURB* apRail[2];      // the second is null for one rail
    double* aRailParameter[2];  // per rail, strictly increasing, shape_count values
    double plane_normal[3];  // planar frames; all zero: least-squares plane of the rail CVs
    int frame_type;          // one rail: 1 planar, else rotation-minimising
    int blend_option;        // 0 or 1
    double blend_exponent;   // clamped to -5 .. 5
};

// Called once per section row before the final interpolation; section is
// a view of the row (its CVs may be changed in place).  The result is not
// used.
typedef int (*GK_SWEEP_SECTION_FUNC)(void* user, double rail0_t, double rail1_t,
                                     GK_NURB* section);

// The surface gets its own knot vectors and CV grid (the record is cleared
// first; what it held is not freed).  On any failure it is left cleared
// and holds nothing.  GK_SUCCESS; GK_ILLEGAL_INPUT; -1 rail not evaluable
// at the first shape; -2 no planar frame normal; -3 the sweep knots or
// their abscissae failed; -4 the frames failed; -5 the final interpolation
// failed; GK_OUT_OF_MEMORY.
int GK_1RailSweep(const GK_SWEEP_INPUT* pInput, GK_NURBSRF* pNurbSrf);

// As GK_1RailSweep with two rails: the shapes scale with the half distance
// of the rails.  GK_SUCCESS; GK_ILLEGAL_INPUT; -2 the sweep knots or their
// abscissae failed; -4 the frames or the final interpolation failed;
// GK_OUT_OF_MEMORY.
int GK_2RailSweep(const GK_SWEEP_INPUT* pInput, void* user, GK_SWEEP_SECTION_FUNC section_callback,
                  GK_NURBSRF* pNurbSrf);

// GK_SUCCESS or GK_ILLEGAL_INPUT (reported).
int CheckSweepInput(int rail_count, const GK_SWEEP_INPUT* pInput);

// The sweep knots (order[0] must be 4) into a new pNurbSrf->knot[0] and
// cv_count[0], and each shape's sweep parameter into shape_param.  rail1
// and t1 are null for one rail; tolerance is the refits' own.  0; -1 a
// refit failed; -2 a closed sweep without periodic knots; GK_OUT_OF_MEMORY.
// On failure knot[0] is null.
int GetSweepKnots(const GK_NURB* rail0, const GK_NURB* rail1, int count, const double* t0,
                  const double* t1, double tolerance, int closed, GK_NURBSRF* pNurbSrf,
                  double* shape_param);

// The Greville abscissae of all cv_count[0] rows into gt and the rows
// cv0 .. cv1 to interpolate.  0 or -1.
int GK_GetSweepGrevAb(const GK_NURBSRF* pNurbSrf, int closed, int* cv0, int* cv1, double* gt);

// The rail parameters p0 (and p1, when rail1 is given) of the n increasing
// abscissae gt, by arc length within each shape segment.  0, or
// GK_ILLEGAL_INPUT when an abscissa lies outside the shapes' parameters.
int GetSweepFrameAb(const GK_NURB* rail0, const GK_NURB* rail1, int count, const double* t0,
                    const double* t1, int n, const double* gt, const double* shape_param,
                    double* p0, double* p1);

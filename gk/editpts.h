// editpts.h - interactive editing of NURBS curves and surfaces: dragging
// control points directly, dragging edit points (curve points at chosen
// parameters) while the CVs follow by a least-squares solve prepared once,
// and editing a surface through its iso-curves at the Greville abscissae of
// one direction.
//
// A curve edit shares the curve's knot and CV arrays: the curve must stay
// alive and unresized until the record is freed.
#pragma once

#include "gk/gk_types.h"

struct edit_info {
    int dim, is_rat, order, cv_count;  // the curve's
    double* knot;                      // the curve's own arrays
    double* cv;
    int is_closed;      // 0 open, 1 closed, 2 periodic
    int t_count;        // edit points (control points)
    double** cp;        // the points the caller moves
    const double* t;    // edit point parameters
    double* t_owned;    // parameters owned by the record, or null
    int cv0, cv1;       // CVs the solve moves
    double** M;         // (cv1 - cv0 + 1) x t_count pseudo-inverse
    int (*M_range)[2];  // per row of M: first and last nonzero column
    double** fixed;     // t_count x dim: minus the unmoved CVs' part, or null
};

// Control-point editing: the points are the distinct CVs, Euclidean.
// 0 or GK_ILLEGAL_INPUT (GK_OUT_OF_MEMORY).
int GK_NewEditInfo(GK_NURB* pNurb, int is_closed, edit_info** edit_info_addr, int* cp_count_addr,
                   double*** cp_addr);
// Writes the points back into the CVs (weights kept).
int GK_SetNurbCVsFromEditInfo(edit_info* ei);
// Frees a record of GK_NewEditInfo; *edit_info_addr becomes null.
void GK_FreeEditPoints(edit_info** edit_info_addr);

// Edit-point editing of CVs cv0..cv1 at the t_count parameters t (kept by
// reference).  point_factor (optional) scales each edit point's matrix
// entries; tension and stiffness must not be negative and have no other
// effect.  A rational curve is solved with its weights held: the unknowns
// are the Euclidean CVs, each basis term scaled by its CV's weight, and the
// moved points are scaled by the curve's weight at their parameters.  0; -2
// zero weight at an edit point; -3 SVD failed (also fewer than two edit
// points or moved CVs); -4 all singular values zero; GK_ILLEGAL_INPUT;
// GK_OUT_OF_MEMORY.  On failure nothing is handed out.
int GK_EditNurbPointsBegin(GK_NURB* pNurb, int is_closed, int cv0, int cv1, int t_count,
                           const double* t, const double* point_factor, double tension,
                           double stiffness, edit_info** edit_info_addr, double*** cp_addr);
// Moves the CVs after the points in cp, then puts in cp where the curve
// actually is.  0 or GK_ILLEGAL_INPUT.
int GK_EditNurbPoints(edit_info* ei);
// Edit points at the Greville abscissae of the distinct CVs.  0; -5 the
// periodic abscissae leave the domain; GK_EditNurbPointsBegin's codes.
int GK_GetNurbEditPoints(GK_NURB* pNurb, int is_closed, edit_info** edit_info_addr,
                         int* ep_count_addr, double*** ep_addr);
// Frees a record of GK_EditNurbPointsBegin or GK_GetNurbEditPoints.  0 or
// GK_ILLEGAL_INPUT.
int GK_FreeEditInfo(edit_info** edit_info_addr);

// Surface editing along one direction (odd: the second, handled
// transposed): one iso-curve per Greville abscissa of that direction.  A
// direction that is periodic gets one iso-curve per distinct row, those
// whose abscissae lie in the domain, and stays periodic: the wrapped rows
// follow the ones they repeat.
struct GK_NURBSRF_EDIT {
    GK_NURBSRF* pNurbSrf;  // the surface edited
    int swapped;           // editing along the second direction
    GK_NURBSRF srf;        // its description (exchanged when swapped), cv = grid
    double* grid;          // owned copy of the CV grid (transposed when swapped)
    int iso_count;
    GK_NURB* iso;          // iso-curves: own CVs, the surface's other knots
    double* gt;            // Greville abscissae of all rows of the edited direction
    int periodic;          // the edited direction is periodic
    int row0;              // the grid row of iso-curve 0
};

// Clears rec and fills it.  0; GK_ILLEGAL_INPUT; GK_OUT_OF_MEMORY (rec
// then holds nothing).
int GK_EditNurbSrfBegin(GK_NURBSRF* pNurbSrf, int direction, GK_NURBSRF_EDIT* rec);
// Re-interpolates the grid so that the surface passes through the
// iso-curves at their abscissae; the interpolation's result.
int GK_EditNurbSrf(GK_NURBSRF_EDIT* rec);
// Copies the grid into the surface and frees the record's arrays.  0.
int GK_EditNurbSrfEnd(GK_NURBSRF_EDIT* rec);

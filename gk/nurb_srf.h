// nurb_srf.h - whole-surface operations that reduce to curve operations on
// rows or columns of control vertices: iso-curve CVs, exchanging or
// reversing directions, extending a side, domains, closedness, collapsed
// sides; and the control-polygon lengths of Beziers and curves.
//
// Two side numberings are in use, each kept by its callers:
//  GK_ExtendNurbSrf:         1 = v-min, 2 = u-max, 3 = v-max, 4 = u-min;
//  GK_IsNurbSrfSideSingular: 1 = u-max, 2 = v-max, 3 = u-min, 4 = v-min.
#pragma once

#include "gk/gk_types.h"

// The CVs cv0..cv1 along direction dir of the iso-curve at parameter t of
// the other direction (homogeneous, cvdim doubles each) into CVs.  0,
// GK_OUT_OF_MEMORY or GK_ILLEGAL_INPUT.
int GK_GetNurbSrfIsoCVs(const GK_NURBSRF* pNurbSrf, int dir, double t, int cv0, int cv1,
                        double* CVs);
// Exchanges u and v in place.
int GK_TransposeNurbSrf(GK_NURBSRF* pNurbSrf);
// Reverses one direction in place; its domain [a, b] becomes [-b, -a].
int GK_ReverseNurbSrf(int direction, GK_NURBSRF* pNurbSrf);
// Extends the surface across one side by distance (method 0 extrapolates
// the end spans, 1 adds a straight span; see GK_ExtendNurb).  The result of
// the curve extension; the surface holds whatever it produced.
int GK_ExtendNurbSrf(int method, double distance, int side, int realloc_cv, int realloc_knot,
                     GK_NURBSRF* pNurbSrf);
// The domain of one direction (either pointer may be null).  0 or -1.
int GK_GetNurbSrfDomain(const GK_NURBSRF* pNurbSrf, int direction, double* t0, double* t1);
// Maps one direction's knots linearly onto [t0, t1].  0 or -1.
int GK_SetNurbSrfDomain(int direction, double t0, double t1, GK_NURBSRF* pNurbSrf);
// 0 open, 1 closed, 2 periodic in the direction.
int GK_IsNurbSrfClosed(const GK_NURBSRF* pNurbSrf, int direction);
// 1 when the side is clamped and collapses to a point, 0 when not, -1 when
// a weight on it is zero.
int GK_IsNurbSrfSideSingular(const GK_NURBSRF* pNurbSrf, int side);
// Control-polygon lengths.  0 or -1 (GK_ILLEGAL_INPUT for bad records).
int GK_LengthBezierPolygon(const GK_BEZIER* pBezier, double* length);
int GK_LengthNurbPolygon(const GK_NURB* pNurb, double* length);

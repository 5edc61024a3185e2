// bez_clp.h - the parameter of the point of a Bezier span or a NURBS curve
// nearest a given point, within a parameter interval.
//
// The squared distance and its derivative are minimised in one dimension
// (bracketing, then Brent's method with derivatives, minimize.h); a search
// over the curve's Bezier tree (tree.h) covers curves whose distance has
// several minima.  Methods: 0 local descent from the start value, span by
// span; 1 global search over a Bezier tree built for the call; 2 global
// search over a tree the caller built.
#pragma once

#include "gk/gk_types.h"

// Context of GK_BezierDistanceEval: a Bezier span whose control points are
// already shifted by the target point P (P*w subtracted from each CV), so
// that it evaluates to C(t) - P.
struct GK_BEZIER_DISTANCE {
    int dim;
    int is_rat;
    int order;
    const double* cv;  // shifted CVs
    double stop2;      // the stop distance squared
    double* point;     // scratch of dim doubles
    double* der;       // scratch of dim doubles
};
// f = |B(t)|^2, df = 2 B(t).B'(t); 1 when f <= stop2, -1 when B fails.
int GK_BezierDistanceEval(void* context, double t, double* f, double* df);

// Context of GK_CubicBezierDistanceEval: a non-rational cubic and P.
struct GK_CUBIC_DISTANCE {
    int dim;
    const double* P0;
    const double* P1;
    const double* P2;
    const double* P3;
    const double* P;
    double stop2;
    double* point;  // scratch of dim doubles
    double* der;    // scratch of dim doubles
};
int GK_CubicBezierDistanceEval(void* context, double t, double* f, double* df);

// The record of a tree search.
struct GK_TREE_SEARCH {
    double t0, t1;  // the query interval
    double best_t;  // the best parameter so far
    double best_d;  // its distance
    int dim, is_rat, order;
    double P[3];           // the target point (padded with zeros)
    const GK_NURB* nurb;   // the curve, for NURBS trees
    const double* bez_cv;  // the whole Bezier (parameter [0, 1]), or null
    int found;
    int depth;  // how many local descents gave way to a tree above this search
};

// Non-rational cubic, [t0, t1] within [0, 1], start *t strictly inside.
// 0 found, 1 stopped early (within the stop distance), -1 failure.
int GK_EvCubicBezierClosestPoint(int dim, const double* P0, const double* P1, const double* P2,
                                 const double* P3, double t0, double t1, const double* P,
                                 double stop_distance, double tolerance, int max_iterations,
                                 double* t);
// Local minimisation of the distance of a shifted Bezier span on [t0, t1]
// from the start *t.  0; 2 no convergence; 3 stopped early, not settled;
// -1 failure.
int GK_MinimizeBezierDistance(int dim, int is_rat, int order, const double* cv, double t0,
                              double t1, double stop_distance, double tolerance, double* t);
// Closest point of a Bezier span (pBez: its CVs, or for method 2 its
// GK_BEZIER_TREE) on [t0, t1] within [0, 1].  0 or an error; a NaN or
// infinite interval or point is GK_ILLEGAL_INPUT.
int GK_EvBezierClosestPoint(int method, int dim, int is_rat, int order, const void* pBez, double t0,
                            double t1, const double* P, double* t);
// Recursive tree search below node; updates the record.
int GK_SearchBezierTreeClosestPoint(GK_TREE_SEARCH* search, GK_TREE_BOX* node);
// Maps the query [t0, t1] onto the node interval [a, b] as s0, s1 in
// [0, 1]: -1 disjoint, 1 the answer s is fixed, 0 search needed (s is the
// middle).
int GK_ClipTreeInterval(double a, double b, double t0, double t1, double* s0, double* s1,
                        double* s);
// Closest point of a NURBS curve (pNurb: a GK_NURB, or for method 2 a
// GK_NURB_TREE) on [t0, t1]; *t is the start value in, the answer out.
// GK_ILLEGAL_INPUT for a NaN or infinite interval or point and for knots that are not
// finite and non-decreasing (GK_AreKnotsFinite).
int GK_EvNurbClosestPoint(int method, const void* pNurb, double t0, double t1, const double* pPoint,
                          double* t);
// The same; `control` is reserved (GK_EvNurbClosestPoint passes 0).
int GK_EvNurbTreeClosestPoint(int method, const void* pNurb, double t0, double t1,
                              const double* pPoint, double* t, int control);

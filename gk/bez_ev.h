// bez_ev.h - the evaluators underneath everything: Bezier curves with
// derivatives (rational or not, the removable zero-weight case resolved),
// one B-spline span through its basis functions, the basis functions and
// their derivatives, single basis functions, polynomials in power form, the
// cubic Bezier shortcut, and boxes of Bezier and NURBS curves.
//
// Outputs are arrays of pointers, one per derivative order (point, first
// derivative, ...), each receiving dim doubles; null pointers are skipped.
#pragma once

#include "gk/gk_types.h"

// Point and der_count derivatives of the Bezier whose parameter runs over
// [t0, t1].  0; -1 the rational point is at infinity; -2 a zero weight that
// cannot be divided out; GK_OUT_OF_MEMORY.
int GK_EvBezier(int dim, int is_rat, int order, const double* cv, double t0, double t1, double t,
                int der_count, double** aOut);
int GK_EvBezierPoint(const GK_BEZIER* pBezier, double t, double* Point);
int GK_EvBezier2Der(const GK_BEZIER* pBezier, double t, double* Point, double* Der1, double* Der2);
// Point and unit tangent on [0, 1]; -3 (reported) for a zero derivative.
int GK_EvBezierUnitTangent(const GK_BEZIER* pBezier, double t, double* Point, double* UnitTangent);

// Point and derivatives of one B-spline span (order CVs, 2*order - 2
// knots).  0, -1 for a zero rational weight, GK_ILLEGAL_INPUT for an order
// above GK_MAX_ORDER.
int GK_EvNurbSpan(int dim, int is_rat, int order, const double* cv, const double* knot, double t,
                  int der_count, double** aOut);

// The order x order basis table of the span at t: row r holds the order
// r + 1 functions that are nonzero on the span, right-aligned (column c is
// the function of CV c of the span); the last row the full-order ones.  An
// empty span gives a zero table.  0, or GK_ILLEGAL_INPUT above GK_MAX_ORDER.
int GK_EvBasisFunctions(int order, const double* knot, double t, double* aBasis);
// Overwrites the table: row d becomes the d-th derivatives of the
// full-order functions, d = 0 .. der_count (<= order - 1).
int GK_EvBasisDerivatives(int order, const double* knot, int der_count, double* aBasis);
// Library-internal, for the span evaluators: rows[d*order + i] is the d-th
// derivative at t of the basis function of CV i of the (non-empty) span,
// d = 0 .. der_count (<= order - 1, order <= GK_MAX_ORDER).  The same
// recurrences as the two functions above, without the full table.
void gk_ev_basis_rows(int order, const double* knot, double t, int der_count, double* rows);

// The degree-`degree` basis function with support
// [knot[index-degree], knot[index+1]) at t.
double GK_EvBSplineBasis(int degree, int index, const double* knot, double t);

// Polynomials in power form: order coefficient vectors of dim + is_rat.
int GK_EvPolynomialPoint(int dim, int is_rat, int order, const double* cv, double t, double* Point);
int GK_EvPolynomial1Der(int dim, int is_rat, int order, const double* cv, double t, double* Point,
                        double* Der1);
// Bezier CVs to power-form coefficients, in place.
int GK_BezierToPolynomial(int cvdim, int order, double* cv);
// Non-rational cubic Bezier; Point or Der1 may be null.
void GK_EvCubicBezier(int dim, const double* P0, const double* P1, const double* P2,
                      const double* P3, double t, double* Point, double* Der1);

// A box containing the Bezier on [0, 1].  0 or -1.
int GK_GetBezierBox(int dim, int is_rat, int order, const double* cv, double* min, double* max);
// A box containing the NURBS curve.  0 or -1.
int GK_GetNurbBox(int dim, int is_rat, int order, int cv_count, const double* cv,
                  const double* knot, double* min, double* max);

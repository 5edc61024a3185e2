// bez.h - operations on Bezier CV arrays (dimension, rational form, degree
// elevation, splitting, re-weighting, scaling by powers) and the quadratic
// and cubic Bezier constructors with the one-span cubic fit.
//
// A Bezier CV array holds `order` CVs of cvdim = dim + is_rat doubles,
// homogeneous when rational; its parameter runs over [0, 1].
#pragma once

#include "gk/gk_types.h"

// Changes the dimension of cv_count CVs in place (the array must already
// hold cv_count * (new_dim + is_rat) doubles when growing); new coordinates
// are 0, dropped ones the trailing ones; the weight stays last.
int GK_ChangeBezierDim(int dim, int is_rat, int cv_count, double* cv, int new_dim);
// Spreads cv_count CVs of dim doubles to dim + 1, each with weight 1.0.
int GK_MakeBezierRational(int dim, int cv_count, double* cv);
// The order + 1 CVs of the same curve one degree higher; new_cv may be cv
// when the array has room for the extra CV.
int GK_IncreaseBezierDegree(int cvdim, int order, const double* cv, double* new_cv);
// de Casteljau split at t into the CVs of [0, t] (left, which may be cv)
// and [t, 1] (right).
int GK_SplitBezier(int cvdim, int order, const double* cv, double t, double* left, double* right);
// Multiplies CV k (weight included) by x^k.
int GK_ScaleBezierByPowers(double x, int cvdim, int order, double* cv);
// Reparametrises a rational Bezier so that CV i0 gets weight w0 and CV i1
// weight w1, keeping its shape.  0, -2 (no positive factor) or
// GK_ILLEGAL_INPUT.
int GK_ReweightBezier(int cvdim, int order, double* cv, int i0, double w0, int i1, double w1);

// Non-rational constructors, dim doubles per point.
// The middle CV of the quadratic from P0 to P2 through M.
int GK_QuadraticBezierThrough3Points(int dim, const double* P0, const double* M, const double* P2,
                                     double* C1);
// The inner CVs of the cubic from P0 to P3 through Q1 and Q2.
int GK_CubicBezierThrough4Points(int dim, const double* P0, const double* Q1, const double* Q2,
                                 const double* P3, double* C1, double* C2);
// Inner CVs from end points and unit end tangents; 1 when P0 = P3.
int GK_CubicBezierFromEndTangents(int dim, const double* P0, const double* T0, const double* P3,
                                  const double* T3, double* C1, double* C2);
// A cubic from end points and unit tangents passing within tolerance of M
// where it can.  0; -1 tangent construction failed; 1 opposite tangents;
// 2 the ends are within tolerance.
int GK_CubicBezierFit(int dim, const double* P0, const double* T0, const double* P3,
                      const double* T3, const double* M, double tolerance, double* C1, double* C2);
// The factor scaling both tangent legs that brings the cubic's point at s
// closest to M (least squares).  0, or -1 when the legs give no direction.
int GK_GetCubicTangentScale(int dim, const double* P0, const double* C1, const double* C2,
                            const double* P3, double s, const double* M, double* pScale);

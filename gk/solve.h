// solve.h - dense and banded linear solvers and the point, line and plane
// geometry built on them: small systems by complete pivoting, tridiagonal
// and (cyclic) banded Gauss-Jordan, singular value decomposition with the
// pseudo-inverse of its values, normals, centroids, least-squares planes,
// collinearity, distances and closest points on lines, perpendiculars.
//
// The pivot ratio reported by the small solvers is the smallest pivot
// magnitude over the largest: a measure of how well conditioned the system
// was.  Matrices for the decomposition and the banded solver are arrays of
// row pointers (GK matrices will do).
#pragma once

#include "gk/gk_types.h"

// a x + b y = r0, c x + d y = r1.  0; -1 all coefficients 0; -2 singular.
int GK_Solve2x2System(double a, double b, double c, double d, double r0, double r1, double* x,
                      double* y, double* ratio);
// Rows R0, R1, R2 with right-hand sides r0..r2.  0; -1, -2, -3 when the
// first, second or third pivot is 0.
int GK_Solve3x3System(const double* R0, const double* R1, const double* R2, double r0, double r1,
                      double r2, double* x, double* y, double* z, double* ratio);
// a A + b B = T for 3-vectors, two equations exactly and the third's
// leftover in residual.  0; -1 A and B zero; -2 parallel.
int GK_Solve3x2System(const double* A, const double* B, const double* T, double* a, double* b,
                      double* residual, double* ratio);
// Row i: sub[i-1] x[i-1] + diag[i] x[i] + super[i] x[i+1] = rhs[i], for m
// right-hand sides at once (rhs and x: n rows of m).  super is overwritten.
// 0; -1 bad arguments; -2 a zero pivot.
int GK_SolveTridiagonal(int m, int n, const double* sub, const double* diag, double* super,
                        const double* rhs, double* x);
// Gauss-Jordan without pivoting on a banded (cyclic: plus the wrap-around
// block) n x n matrix of row pointers, in place: the matrix becomes the
// identity and the right-hand sides (n rows of stride doubles, m used) the
// solution.  Entries left off the identity are listed through the print
// routine.  0, or GK_ILLEGAL_INPUT for a zero pivot.
int GK_SolveBandedSystem(int m, int stride, int n, int band, int cyclic, double** rows,
                         double* rhs);
// a (m x n) = U diag(w) V^T: a becomes U, w the singular values (>= 0, not
// sorted), v the n x n V.  0; -1 m < 2 or n < 2; -2 no convergence.
int GK_NRsvd(int max_iterations, int m, int n, double** a, double* w, double** v);
// w_i >= 1.49e-8 max|w| becomes 1/w_i, the others 0; the number inverted.
int GK_InvertSingularValues(int n, double* w);

// Unit normal of the plane through three points (right-hand order).  0;
// 1 nearly collinear; -1 collinear or coincident (N zero).
int GK_NormalTo3Points(const double* P0, const double* P1, const double* P2, double* N);
int GK_GetCentroid(int dim, int is_rat, int count, const double* points, double* centroid);
// Least-squares hyperplane {a, b, ..., d} (dim + 1 values, a unit vector).
// 0; 1 the plane is too far from the origin to use; -2 decomposition
// failed; GK_ILLEGAL_INPUT.
int GK_GetPlaneEquation(int dim, int is_rat, int count, const double* pPoints, double* pEquation);
// 1 when all 3-D points lie within tolerance of their plane, 0 when not,
// -1 when no plane.  Origin and Normal may be null.
int GK_ArePointsPlanar(int is_rat, int count, const double* points, double tolerance,
                       double* Origin, double* Normal);
// 1 when every point lies within tolerance of the line P0-P1, 0 when not,
// -1 for zero weights or P0 = P1.  max_distance may be null.
int GK_ArePointsOnLine(int dim, int is_rat, int count, const double* points, const double* P0,
                       const double* P1, double tolerance, double* max_distance);
// Distance from Q to the line P + s D (D of unit length).
int GK_DistanceToLine(const double* P, const double* D, int dim, int is_rat, const double* Q,
                      double* distance);
// Parameter of the point of line P0-P1 nearest Q; -1 (t = 0.5) degenerate.
int GK_ClosestPointOnLine(int dim, const double* P0, const double* P1, const double* Q, double* t);
int GK_ClosestPointOnSegment(int dim, const double* P0, const double* P1, const double* Q,
                             double* t);
// Closest points P0 + s D0 and P1 + t D1 of two 3-D lines and their
// midpoint M (each output may be null).  0; 1 nearly parallel; negative
// (the 2x2 solver's code) parallel.
int GK_LineLineClosestPoints(const double* P0, const double* D0, const double* P1, const double* D1,
                             double* s, double* t, double* M);
// A unit vector perpendicular to V; -1 when V is zero.
int GK_PerpendicularVector(const double* V, double* P);
// P and Q with V, P, Q mutually perpendicular; -1 when V is zero.
int GK_GetPerpendicularVectors(const double* V, double* P, double* Q);

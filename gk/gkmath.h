// gkmath.h - the library's small numeric toolbox: heap matrices, vector
// arithmetic of any dimension with overflow-safe lengths, tolerance tests,
// boxes, polygon length, Greville abscissae, curvature, Bezier CVs from end
// derivatives and the rewrite of a curve's end CVs.
//
// Points and vectors are arrays of dim doubles.  Unless said otherwise the
// functions check nothing and dim >= 1.
#pragma once

#include <cmath>

#include "gk/gk_types.h"

// ------------------------------------------------------------ matrices
// A GK matrix is one heap block: row_count + 1 row pointers (the last points
// just past the data), then row_count x column_count doubles row by row.
// Null on failure (reported).  Free with GK_FreeMatrix.
double** GK_AllocateMatrix(int row_count, int column_count);
// Frees the block and sets *matrix_addr to null.
void GK_FreeMatrix(double*** matrix_addr);
// n x n doubles row by row set to the identity; nothing for n <= 0 or null M.
void GK_IdentityMatrix(int n, double* M);
// The 4x4 (row stride 4) matrix taking power-basis coefficients of a
// polynomial on [0, 1] to its Bezier CVs, degree 1 to 3.  0 or
// GK_ILLEGAL_INPUT.
int GK_GetPowerToBezierMatrix(int degree, double* M);

// The length of a 3-D vector, scaled by its largest component so that no
// square overflows or underflows; inline for the per-facet normals of the
// mesh writers.  GK_VectorLength gives the same bits for dim 3.
inline double GK_VectorLength3(const double* a)
{
    const double x = std::fabs(a[0]), y = std::fabs(a[1]), z = std::fabs(a[2]);
    if (x == y && y == z) return x * 1.7320508075688772;  // sqrt(3)
    double m, p, q;
    if (x >= y && x >= z) {
        m = x;
        p = y;
        q = z;
    } else if (y >= z) {
        m = y;
        p = x;
        q = z;
    } else {
        m = z;
        p = x;
        q = y;
    }
    p /= m;
    q /= m;
    return m * std::sqrt(1.0 + p * p + q * q);
}

// ----------------------------------------------------- lengths, products
double GK_LengthSquared(int dim, const double* V);
double GK_DistanceSquared(int dim, const double* P, const double* Q);
// Euclidean length without overflow or underflow for dim 1 to 3.
double GK_VectorLength(int dim, const double* V);
double GK_Distance(int dim, const double* P, const double* Q);
// |P - (A + B)/2|.
double GK_DistanceToMidpoint(int dim, const double* P, const double* A, const double* B);
double GK_DotProduct(int dim, const double* P, const double* Q);
// (A - B) . V
double GK_DotProductOfDifference(int dim, const double* V, const double* A, const double* B);
// AxB = A x B (3-D; AxB may be A or B); sin (may be null) = |unit A x unit B|.
// 0, or 1 (A zero), 2 (B zero), 3 (both) with AxB and sin zeroed.
int GK_CrossProduct(const double* A, const double* B, double* AxB, double* sin);
// R = |P|^2 Q; 0.
int GK_ScaleVectorByLengthSquared(int dim, const double* P, const double* Q, double* R);
// U = V/|V| (U may be V).  -1 and a warning for a zero vector, U untouched.
int GK_UnitVector(int dim, const double* V, double* U);
void GK_MinPoint(int count, const double* A, const double* B, double* Out);
void GK_MaxPoint(int count, const double* A, const double* B, double* Out);
// Reverses count items of step doubles in place; -1 for bad arguments.
int GK_ReverseArray(int step, int count, double* items);
double GK_DegreesToRadians(double angle);
double GK_GradiansToRadians(double angle);

// ------------------------------------------------------ tolerance tests
// 1 when sum (P_i - Q_i)^2 <= tolerance_squared, else 0.
int GK_PointsWithinTolerance(int count, const double* P, const double* Q, double tolerance_squared);
// 1 when A and B agree within the relative tolerance of their magnitude.
int GK_IsEqualPoint(int count, const double* A, const double* B);
// From |A|^2, A.B and |B|^2: 1 when A and B are parallel (or one is
// negligible beside the other).  cross_squared (may be null) = AA*BB - AB^2.
int GK_IsParallel(double AA, double AB, double BB, double* cross_squared);
// Where Q lies on segment P0-P1: 1 inside, 2 at P0, 3 at P1, 0 off it; the
// parameter of the nearest point goes to t (may be null).
int GK_IsPointOnSegment(int dim, const double* P0, const double* P1, const double* Q,
                        double tolerance_squared, double* t);

// --------------------------------------------------------------- boxes
// Box of count packed points (stride dim + is_rat, rational points divided
// by their weights).  init != 0 starts the box from the first point (result
// 0); init == 0 grows the given box (result 1 grown, 0 not).  -2 for a zero
// weight or a negative weight after a positive first one.
int GK_GetBoundingBox(int dim, int is_rat, int count, const double* points, int init, double* min,
                      double* max);
// Smallest and largest (corner - P).V over the eight corners of a 3-D box.
void GK_GetBoxExtentsAlongVector(const double* P, const double* V, const double* min,
                                 const double* max, double* low, double* high);
// Distances from P to the nearest point and to the farthest corner of the
// box (either output may be null).  2 P outside, 1 P a corner, else 0.
int GK_DistanceToBox(int dim, const double* P, const double* min, const double* max,
                     double* near_distance, double* far_distance);
// Out = P projected onto the plane {a, b, c, d}; null P is the origin; Out
// may be P.  GK_ILLEGAL_INPUT (unreported) for a zero normal.
int GK_ProjectPointToPlane(const double* PlaneEqn, const double* P, double* Out);

// ------------------------------------------- polygons, knots, curvature
// Length of the polyline through count points (stride 0: dim + is_rat).
int GK_LengthPolygon(int dim, int is_rat, int count, const double* P, int stride, double* length);
// Greville abscissae of CVs cv0..cv1 into g[0 .. cv1 - cv0].
int GK_GetGrevAb(int order, int cv_count, const double* knot, int cv0, int cv1, double* g);
// Unit tangent T and curvature vector K from the first two derivatives
// (T, K may be null; D2 may be null).  0; -1 D1 and D2 zero; -2 D1 zero and
// T taken from D2.
int GK_EvCurvature(int dim, const double* D1, const double* D2, double* T, double* K);
// Normal curvature vector of a 3-D surface in the tangent direction T.
int GK_EvNormalCurvature(const double* Su, const double* Sv, const double* Suu, const double* Suv,
                         const double* Svv, const double* N, const double* T, double* K);
// Unit normal from the partials, looking into the quadrant at degenerate
// points.  0 ordinary, 1 degenerate, -1 no normal.
int GK_EvSrfNormal(int quadrant, const double* Su, const double* Sv, const double* Suu,
                   const double* Suv, const double* Svv, double* N);

// ------------------------------- Bezier CVs from end derivatives (order k)
void GK_Get2ndBezCVFrom1rstDer(int dim, int k, const double* P0, const double* D1, double* P1);
void GK_Get3rdBezCVFrom2ndDer(int dim, int k, const double* P0, const double* P1, const double* D2,
                              double* P2);
int GK_Get3rdBezCVFromCurvature(int dim, int k, const double* P0, const double* P1, const double* K,
                                double* P2);
// Moves the three CVs at one end (end > 0: the domain end, else its start)
// so that the curve's point and first two derivatives there become P, D1,
// D2.  0, -1 when the system is singular (curve unchanged), or
// GK_ILLEGAL_INPUT (null arguments, order < 3).
int GK_SetNurbEndDerivatives(const double* P, const double* D1, const double* D2, int end,
                             GK_NURB* pNurb);

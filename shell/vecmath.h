// vecmath.h - the application's coordinate arithmetic: 3-D and 2-D vectors
// and points on plain arrays of doubles, plane equations, lines and box
// corners, with the fixed tolerances every caller relies on.
//
// Conventions: a point or vector is double[3] (2-D: double[2]); outputs may
// alias inputs unless a line says otherwise; nothing allocates; tests return
// 1 or 0.  Per-coordinate tests pass when the difference is strictly below
// the tolerance.  The kernel has vector helpers of its own and does not use
// these.
#pragma once

// a x + b y + c z + d = 0, built from a unit normal so that its value at a
// point is the signed distance.
struct PLANEEQN {
    double a, b, c, d;
};

// A point and a direction (not normalised).
struct LINE {
    double point[3];
    double dir[3];
};

// valid is 1 when the box holds anything.
struct BBOX {
    int valid;
    double min[3];
    double max[3];
};

// Tolerances (see the banner).
constexpr double kZeroCoordinate = 1e-10;   // a zero vector, coincident points
constexpr double kNearlyEqual = 1e-4;       // practically the same point
constexpr double kOnPlane = 1e-6;           // |plane value| of a point on it
constexpr double kNormalisable = 1e-23;     // squared length
constexpr double kMeasurableLength = 1e-15; // squared length
constexpr double kParallelToPlane = 1e-15;  // |normal . direction|
constexpr double kParallel2dLines = 1e-5;   // |determinant|
constexpr double kSnapToZero = 1e-8;

// Scalars
int RoundToInt(double x);                  // halves away from zero
double SnapToStep(double step, double x);  // nearest multiple; a tie takes the larger
double SafeReciprocal(double x);           // 0 for exactly 0

// 3-D vectors and points
void VectorBetween(const double* a, const double* b, double* out); // b - a
void AddVectors(const double* a, const double* b, double* out);
void NegateVector(double* v);
void ScaleVector(double* v, double s);
void CrossProduct(const double* a, const double* b, double* out); // out must not alias a or b
double DotClamped(const double* a, const double* b);
double VectorLength(const double* v);
// 0 with v unchanged and a console message when the squared length is below
// 1e-23; else v becomes unit and 1.
int NormalizeVector(double* v);
int NormalizeOrZero(double* v);
void PointAlongVector(const double* p, const double* v, double t, double* out);
double PointDistance(const double* a, const double* b);
int IsZeroVector(const double* v);
int PointsEqual(const double* a, const double* b);
int PointsNearlyEqual(const double* a, const double* b);

// 2-D
// Intersection of the infinite lines through s = (p0, p1) and t = (q0, q1),
// each given as four doubles x0, y0, x1, y1; 0 when nearly parallel.
int LinesIntersection2d(const double* s, const double* t, double* out);

// Planes and lines
void PlaneEqnFromPointNormal(const double* p, const double* n, PLANEEQN* out);
double PlaneEqnValue(const double* q, const PLANEEQN* e);
void LineFromPoints(const double* a, const double* b, LINE* out);
// 0 and the crossing; -1 and (0, 0, 0) when the line is parallel.
int IntersectLinePlane(const PLANEEQN* e, const LINE* line, double* out);
// As IntersectLinePlane for hits at t >= 0; -2 and (0, 0, 0) behind.
int IntersectRayPlane(const PLANEEQN* e, const LINE* line, double* out);

// Boxes: the eight corners, (min.x, min.y, min.z), (max.x, min.y, min.z),
// (max.x, min.y, max.z), (min.x, min.y, max.z), then the same with y = max.y.
void BoxCorners(const BBOX* box, double out[8][3]);

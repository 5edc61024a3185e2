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

struct DLINE;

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
constexpr double kZeroCoordinate = 1e-10;    // a zero vector, coincident points
constexpr double kSmallCoordinate = 1e-6;    // a negligibly short vector
constexpr double kNearlyEqual = 1e-4;        // practically the same point
constexpr double kOnPlane = 1e-6;            // |plane value| of a point on it
constexpr double kNormalisable = 1e-23;      // squared length
constexpr double kMeasurableLength = 1e-15;  // squared length
constexpr double kParallelToPlane = 1e-15;   // |normal . direction|
constexpr double kParallel2dLines = 1e-5;    // |determinant|
constexpr double kSnapToZero = 1e-8;
constexpr double kDegenerateLine = 1e-6;     // squared direction length
constexpr double kDegenerateScreen = 1e-15;  // squared pixel segment length

// Scalars
int RoundToInt(double x);                  // halves away from zero
double SnapToStep(double step, double x);  // nearest multiple; a tie takes the larger
double SafeReciprocal(double x);           // 0 for exactly 0

// 3-D vectors and points
void VectorBetween(const double* a, const double* b, double* out);  // b - a
void AddVectors(const double* a, const double* b, double* out);
void SumOfThreePoints(const double* a, const double* b, const double* c, double* out);
void NegateVector(double* v);
void ScaleVector(double* v, double s);
void CrossProduct(const double* a, const double* b, double* out);  // out must not alias a or b
double DotClamped(const double* a, const double* b);
double VectorLength(const double* v);
// 0 with v unchanged and a console message when the squared length is below
// 1e-23; else v becomes unit and 1.
int NormalizeVector(double* v);
int NormalizeOrZero(double* v);
void PointAlongVector(const double* p, const double* v, double t, double* out);
// p + s u + t v, and p + a u + b v + c w.
void PointAlong2Vectors(const double* p, const double* u, double s, const double* v, double t,
                        double* out);
void PointAlong3Vectors(const double* p, const double* u, double a, const double* v, double b,
                        const double* w, double c, double* out);
double PointDistance(const double* a, const double* b);
int IsZeroVector(const double* v);
int IsSmallVector(const double* v);
int PointsEqual(const double* a, const double* b);
int PointsNearlyEqual(const double* a, const double* b);

// 2-D: points and vectors are double[2]; segments, lines and rectangles are
// four doubles (x0, y0, x1, y1 / a point and a direction / xmin, ymin,
// xmax, ymax).
void VectorBetween2d(const double* a, const double* b, double* out);
void ScaleVector2d(double* v, double s);
void Perpendicular2d(double* v);  // turned +90 degrees
void Rotate2d(double* v, double angle);
double DotClamped2d(const double* a, const double* b);
double VectorLength2d(const double* v);
// Unchanged, silently, when too short to normalise.
void NormalizeVector2d(double* v);
double PointDistance2d(const double* a, const double* b);
double PointDistanceSquared2d(const double* a, const double* b);
int IsZeroVector2d(const double* v);
int IsSmallVector2d(const double* v);
int PointsEqual2d(const double* a, const double* b);
int PointsNearlyEqual2d(const double* a, const double* b);
void LineFromPoints2d(const double* a, const double* b, double* out);
// 1 when the segments meet (touching ends included); 0 when nearly parallel.
int SegmentsCross2d(const double* s, const double* t);
// Intersection of the infinite lines through s = (p0, p1) and t = (q0, q1);
// 0 when nearly parallel.
int LinesIntersection2d(const double* s, const double* t, double* out);
// q becomes its foot on the line through s (p0 when s is degenerate).
void ClosestPointOnLine2d(const double* s, double* q);
// 1 when r lies inside s, borders included.
int RectInRect(const double* r, const double* s);

// Planes and lines
void PlaneEqnFromPointNormal(const double* p, const double* n, PLANEEQN* out);
double PlaneEqnValue(const double* q, const PLANEEQN* e);
// The plane value of q for the plane through p with normal n.
double DistanceToPlaneThrough(const double* q, const double* p, const double* n);
// 1 when every point is within 1e-6 of the plane.
int PointsOnPlane(const double (*points)[3], int count, const PLANEEQN* e);
// 1 when q is on the positive side of, or on, the plane through p with normal n.
int PointAbovePlane(const double* p, const double* n, const double* q);
// q mirrored onto the positive side when it lies on the negative one.
void MirrorToPositiveSide(const double* p, const double* n, double* q);
void LineFromPoints(const double* a, const double* b, LINE* out);
// 1 and the line's parameter at the plane; 0 when parallel.
int LinePlaneParameter(const PLANEEQN* e, const LINE* line, double* t);
// 0 and the crossing; -1 and (0, 0, 0) when the line is parallel.
int IntersectLinePlane(const PLANEEQN* e, const LINE* line, double* out);
// As IntersectLinePlane for hits at t >= 0; -2 and (0, 0, 0) behind.
int IntersectRayPlane(const PLANEEQN* e, const LINE* line, double* out);
// q becomes its foot on the line (unchanged for a degenerate line).
void ClosestPointOnLine(double* q, const LINE* line);
// The same for the line through a segment's two end points (six doubles).
void ClosestPointOnSegmentLine(double* q, const double* segment);
// Removes from q - a its component along the segment a-b: 1, or 0 with q
// unchanged when a and b coincide, q is at a or q is on the line.
int PerpendicularFoot(const double* segment, double* q);

// Screen segments: 16-bit pixel end points, points as two doubles.
// Parameter of q's foot on the segment's line, not clamped (0 when degenerate).
double ScreenSegmentParam(const DLINE* seg, const double* q);
// Distance from q to the segment (the foot clamped to its ends).
double ScreenSegmentDistance(const DLINE* seg, const double* q);

// Boxes: the eight corners, (min.x, min.y, min.z), (max.x, min.y, min.z),
// (max.x, min.y, max.z), (min.x, min.y, max.z), then the same with y = max.y.
void BoxCorners(const BBOX* box, double out[8][3]);
// The twelve edges as 24 end points, corners numbered as in BoxCorners:
// 0-1, 1-2, 2-3, 3-0, 4-5, 5-6, 6-7, 7-4, 0-4, 1-5, 2-6, 3-7.
void BoxEdges(const BBOX* box, double out[24][3]);

// vecmath.cpp - vectors, planes and lines of the application side.
#include "core/vecmath.h"

#include "core/console.h"
#include "core/view_types.h"

#include <cmath>

// Computes with 3-D and 2-D coordinates held in plain double arrays: rounding, vector arithmetic,
// tolerance tests, crossings and projections. Small helpers feed larger ones: segment pairs go
// through one determinant solver, and plane tests go through PlaneEqnFromPointNormal and
// PlaneEqnValue, so those two fix the sign of a distance. Line-plane crossings share one
// parameter, which the callers turn into a point or a status. Nothing is kept between calls;
// results go to the return value or the caller's arrays. Where input is degenerate the tolerance
// is tested before the division.
int RoundToInt(double x)
{
    // The cast truncates toward zero, so the negative branch rounds the magnitude and restores the
    // sign: 2.5 gives 3 and -2.5 gives -3. The rounded value must fit an int.
    return x > 0 ? (int)(x + 0.5) : -(int)(0.5 - x);
}

// Brackets x between two neighbouring multiples and picks the closer. step must be positive; a
// step of 0 makes the products NaN.
double SnapToStep(double step, double x)
{
    if (fabs(x) < kSnapToZero) return 0.0;
    double n = trunc(x / step);
    double lower, upper;
    // trunc cuts toward zero, so n * step lies below a positive x but above a negative one. With
    // step 5, x = 7 is bracketed by 5 and 10, x = -7 by -10 and -5.
    if (x > 0) {
        lower = n * step;
        upper = n * step + step;
    } else {
        upper = n * step;
        lower = n * step - step;
    }
    // The strict comparison sends a tie upward: with step 5, 7.5 becomes 10 and -7.5 becomes -5.
    return (upper - x) > (x - lower) ? lower : upper;
}

double SafeReciprocal(double x)
{
    // An exact test, not a tolerance: 1e-9 still yields 1e9.
    return x == 0.0 ? 0.0 : 1.0 / x;
}

void VectorBetween(const double* a, const double* b, double* out)
{
    out[0] = b[0] - a[0];
    out[1] = b[1] - a[1];
    out[2] = b[2] - a[2];
}

void AddVectors(const double* a, const double* b, double* out)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

void SumOfThreePoints(const double* a, const double* b, const double* c, double* out)
{
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i] + c[i];
}

void NegateVector(double* v)
{
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

void ScaleVector(double* v, double s)
{
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

void CrossProduct(const double* a, const double* b, double* out)
{
    // out[0] is stored before a[0] and b[0] are read for the other two components, which is why
    // out has to be separate storage.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Meant for unit vectors, where rounding can push the sum just past 1 and make acos return NaN.
// For longer vectors the clamp hides the real product: (2,0,0) with itself gives 1, not 4.
double DotClamped(const double* a, const double* b)
{
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return d > 1.0 ? 1.0 : d < -1.0 ? -1.0 : d;
}

double VectorLength(const double* v)
{
    double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The limit applies to the squared length, so vectors shorter than about 3.2e-8 measure as
    // exactly 0, although NormalizeVector still accepts them down to about 3.2e-12.
    return s < kMeasurableLength ? 0.0 : sqrt(s);
}

int NormalizeVector(double* v)
{
    double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (s < kNormalisable) {
        ConsolePrintf("normalize failure 1 - dist = %g x %g y %g z %g", s, v[0], v[1], v[2]);
        return 0;
    }
    double len = sqrt(s);
    if (len < kNormalisable) ConsolePrintf("normalize failure 2");
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
    return 1;
}

int NormalizeOrZero(double* v)
{
    // A vector that passes this test has a coordinate of at least 1e-10, hence a squared length of
    // at least 1e-20, well above the 1e-23 at which NormalizeVector refuses. Returning 1 without
    // checking its result depends on that gap.
    if (IsZeroVector(v)) {
        v[0] = v[1] = v[2] = 0.0;
        return 0;
    }
    NormalizeVector(v);
    return 1;
}

// A coordinate is finished before the next is read, so out may be p itself; MirrorToPositiveSide
// relies on this.
void PointAlongVector(const double* p, const double* v, double t, double* out)
{
    out[0] = p[0] + t * v[0];
    out[1] = p[1] + t * v[1];
    out[2] = p[2] + t * v[2];
}

void PointAlong2Vectors(const double* p, const double* u, double s, const double* v, double t,
                        double* out)
{
    for (int i = 0; i < 3; ++i) out[i] = p[i] + s * u[i] + t * v[i];
}

void PointAlong3Vectors(const double* p, const double* u, double a, const double* v, double b,
                        const double* w, double c, double* out)
{
    for (int i = 0; i < 3; ++i) out[i] = p[i] + a * u[i] + b * v[i] + c * w[i];
}

double PointDistance(const double* a, const double* b)
{
    double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    double s = dx * dx + dy * dy + dz * dz;
    // Unlike VectorLength there is no lower cutoff, so tiny separations keep their value.
    return s > 0.0 ? sqrt(s) : 0.0;
}

int IsZeroVector(const double* v)
{
    return fabs(v[0]) < kZeroCoordinate && fabs(v[1]) < kZeroCoordinate &&
           fabs(v[2]) < kZeroCoordinate;
}

int IsSmallVector(const double* v)
{
    return fabs(v[0]) < kSmallCoordinate && fabs(v[1]) < kSmallCoordinate &&
           fabs(v[2]) < kSmallCoordinate;
}

// Compares axis by axis, so the accepted region is a cube, not a sphere. Closeness does not chain:
// a near b and b near c does not make a equal c.
int PointsEqual(const double* a, const double* b)
{
    return fabs(a[0] - b[0]) < kZeroCoordinate && fabs(a[1] - b[1]) < kZeroCoordinate &&
           fabs(a[2] - b[2]) < kZeroCoordinate;
}

int PointsNearlyEqual(const double* a, const double* b)
{
    return fabs(a[0] - b[0]) < kNearlyEqual && fabs(a[1] - b[1]) < kNearlyEqual &&
           fabs(a[2] - b[2]) < kNearlyEqual;
}

void VectorBetween2d(const double* a, const double* b, double* out)
{
    out[0] = b[0] - a[0];
    out[1] = b[1] - a[1];
}

void ScaleVector2d(double* v, double s)
{
    v[0] *= s;
    v[1] *= s;
}

void Perpendicular2d(double* v)
{
    // The old x is saved because v[0] is overwritten before v[1] needs it; (3, 1) becomes (-1, 3).
    double x = v[0];
    v[0] = -v[1];
    v[1] = x;
}

void Rotate2d(double* v, double angle)
{
    double c = cos(angle), s = sin(angle);
    // Both results are formed from the old pair before either is stored. The angle is in radians,
    // and positive turns x toward y.
    double x = c * v[0] - s * v[1], y = s * v[0] + c * v[1];
    v[0] = x;
    v[1] = y;
}

double DotClamped2d(const double* a, const double* b)
{
    double d = a[0] * b[0] + a[1] * b[1];
    return d > 1.0 ? 1.0 : d < -1.0 ? -1.0 : d;
}

double VectorLength2d(const double* v)
{
    double s = v[0] * v[0] + v[1] * v[1];
    return s < kMeasurableLength ? 0.0 : sqrt(s);
}

void NormalizeVector2d(double* v)
{
    double s = v[0] * v[0] + v[1] * v[1];
    if (s < kNormalisable) return;
    double len = sqrt(s);
    if (len < kNormalisable) return;
    v[0] /= len;
    v[1] /= len;
}

double PointDistanceSquared2d(const double* a, const double* b)
{
    double dx = b[0] - a[0], dy = b[1] - a[1];
    return dx * dx + dy * dy;
}

double PointDistance2d(const double* a, const double* b)
{
    double s = PointDistanceSquared2d(a, b);
    return s > 0.0 ? sqrt(s) : 0.0;
}

int IsZeroVector2d(const double* v)
{
    return fabs(v[0]) < kZeroCoordinate && fabs(v[1]) < kZeroCoordinate;
}

int IsSmallVector2d(const double* v)
{
    return fabs(v[0]) < kSmallCoordinate && fabs(v[1]) < kSmallCoordinate;
}

int PointsEqual2d(const double* a, const double* b)
{
    return fabs(a[0] - b[0]) < kZeroCoordinate && fabs(a[1] - b[1]) < kZeroCoordinate;
}

int PointsNearlyEqual2d(const double* a, const double* b)
{
    return fabs(a[0] - b[0]) < kNearlyEqual && fabs(a[1] - b[1]) < kNearlyEqual;
}

void LineFromPoints2d(const double* a, const double* b, double* out)
{
    // The direction is taken before out is written, so a segment's four doubles can be converted
    // in place into point and direction.
    double d[2] = {b[0] - a[0], b[1] - a[1]};
    out[0] = a[0];
    out[1] = a[1];
    out[2] = d[0];
    out[3] = d[1];
}

// Where the lines through segments s and t meet: s[0..1] + a (s[2..3] -
// s[0..1]) = t[0..1] + b (t[2..3] - t[0..1]); false for parallel lines.
static bool LineParameters2d(const double* s, const double* t, double* a, double* b)
{
    double px = s[2] - s[0], py = s[3] - s[1];  // p1 - p0
    double qx = t[2] - t[0], qy = t[3] - t[1];  // q1 - q0
    // The magnitude is the product of both segment lengths and the sine of the angle between them,
    // so a zero-length segment is rejected along with parallel ones. Example: s from (0,0) to
    // (4,0) and t from (1,-1) to (1,3) give det -16 and a = b = 0.25, the point (1,0).
    double det = qx * py - px * qy;
    if (fabs(det) < kParallel2dLines) return false;
    double wx = t[0] - s[0], wy = t[1] - s[1];  // q0 - p0
    *a = (qx * wy - qy * wx) / det;
    *b = (px * wy - py * wx) / det;
    return true;
}

int SegmentsCross2d(const double* s, const double* t)
{
    double a, b;
    if (!LineParameters2d(s, t, &a, &b)) return 0;
    // Parameters 0 and 1 are a segment's ends. Collinear segments that overlap never get here,
    // since the solver reports them as parallel.
    return a >= 0.0 && a <= 1.0 && b >= 0.0 && b <= 1.0;
}

int LinesIntersection2d(const double* s, const double* t, double* out)
{
    double e, f;
    // out is left untouched on failure, so callers must check the result before reading it.
    if (!LineParameters2d(s, t, &e, &f)) return 0;
    out[0] = s[0] + e * (s[2] - s[0]);
    out[1] = s[1] + e * (s[3] - s[1]);
    return 1;
}

void ClosestPointOnLine2d(const double* s, double* q)
{
    double dx = s[2] - s[0], dy = s[3] - s[1];
    double len2 = dx * dx + dy * dy;
    // Squared length, so a segment shorter than 0.001 collapses to its first point.
    // ClosestPointOnLine leaves q alone in the same case.
    if (len2 < kDegenerateLine) {
        q[0] = s[0];
        q[1] = s[1];
        return;
    }
    // t must be complete before q is overwritten. For s from (0,0) to (10,0) and q = (3,4), t is
    // 0.3 and q becomes (3,0).
    double t = ((q[0] - s[0]) * dx + (q[1] - s[1]) * dy) / len2;
    q[0] = s[0] + t * dx;
    q[1] = s[1] + t * dy;
}

int RectInRect(const double* r, const double* s)
{
    return s[0] <= r[0] && s[1] <= r[1] && r[2] <= s[2] && r[3] <= s[3];
}

void PlaneEqnFromPointNormal(const double* p, const double* n, PLANEEQN* out)
{
    out->a = n[0];
    out->b = n[1];
    out->c = n[2];
    // Chosen so that p itself evaluates to 0. With n = (0,1,0) and p = (0,3,0), d is -3 and a
    // point at y = 7 evaluates to 4.
    out->d = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
}

double PlaneEqnValue(const double* q, const PLANEEQN* e)
{
    return e->a * q[0] + e->b * q[1] + e->c * q[2] + e->d;
}

// The result is a true distance only for a unit n; otherwise it is scaled by n's length, though
// the sign still holds.
double DistanceToPlaneThrough(const double* q, const double* p, const double* n)
{
    PLANEEQN e;
    PlaneEqnFromPointNormal(p, n, &e);
    return PlaneEqnValue(q, &e);
}

int PointsOnPlane(const double (*points)[3], int count, const PLANEEQN* e)
{
    // An empty set of points counts as lying on the plane.
    for (int i = 0; i < count; ++i)
        if (fabs(PlaneEqnValue(points[i], e)) > kOnPlane) return 0;
    return 1;
}

int PointAbovePlane(const double* p, const double* n, const double* q)
{
    return DistanceToPlaneThrough(q, p, n) >= 0.0;
}

void MirrorToPositiveSide(const double* p, const double* n, double* q)
{
    double v = DistanceToPlaneThrough(q, p, n);
    // Moving by twice the depth along n lands at the same distance on the other side: a value of
    // -3 shifts q by 6 to +3. This needs a unit n.
    if (v < 0.0) PointAlongVector(q, n, -2.0 * v, q);
}

void LineFromPoints(const double* a, const double* b, LINE* out)
{
    for (int i = 0; i < 3; ++i) {
        out->point[i] = a[i];
        out->dir[i] = b[i] - a[i];
    }
}

// t of the crossing, or false when the line is parallel to the plane.
static bool CrossingParameter(const PLANEEQN* e, const LINE* line, double* t)
{
    // The rate at which the plane value changes per unit of t. For the plane y = 3, a line
    // starting at y = 7 with dir y = -2 has value 4 and rate -2, so t = 2. t counts lengths of
    // dir, not world units.
    double nd = e->a * line->dir[0] + e->b * line->dir[1] + e->c * line->dir[2];
    if (fabs(nd) < kParallelToPlane) return false;
    *t = -(PlaneEqnValue(line->point, e)) / nd;
    return true;
}

int LinePlaneParameter(const PLANEEQN* e, const LINE* line, double* t)
{
    return CrossingParameter(e, line, t) ? 1 : 0;
}

// Success is 0 here, the reverse of LinePlaneParameter, so the result must not be used as a plain
// true/false.
int IntersectLinePlane(const PLANEEQN* e, const LINE* line, double* out)
{
    double t;
    if (!CrossingParameter(e, line, &t)) {
        out[0] = out[1] = out[2] = 0.0;
        return -1;
    }
    PointAlongVector(line->point, line->dir, t, out);
    return 0;
}

int IntersectRayPlane(const PLANEEQN* e, const LINE* line, double* out)
{
    double t;
    if (!CrossingParameter(e, line, &t)) {
        out[0] = out[1] = out[2] = 0.0;
        return -1;
    }
    // A start point lying on the plane gives t = 0 and counts as a hit.
    if (t < 0) {
        out[0] = out[1] = out[2] = 0.0;
        return -2;
    }
    PointAlongVector(line->point, line->dir, t, out);
    return 0;
}

void ClosestPointOnLine(double* q, const LINE* line)
{
    const double* d = line->dir;
    double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (len2 < kDegenerateLine) return;
    // Dividing by the squared length makes up for dir not being normalised.
    double t = (d[0] * (q[0] - line->point[0]) + d[1] * (q[1] - line->point[1]) +
                d[2] * (q[2] - line->point[2])) /
               len2;
    PointAlongVector(line->point, d, t, q);
}

void ClosestPointOnSegmentLine(double* q, const double* segment)
{
    LINE line;
    LineFromPoints(segment, segment + 3, &line);
    ClosestPointOnLine(q, &line);
}

int PerpendicularFoot(const double* segment, double* q)
{
    const double* a = segment;
    double u[3], w[3];
    VectorBetween(a, segment + 3, u);
    // Past this check u has a coordinate of at least 1e-10, so the NormalizeVector call below
    // cannot refuse it.
    if (IsZeroVector(u)) return 0;
    VectorBetween(a, q, w);
    if (IsZeroVector(w)) return 0;
    NormalizeVector(u);
    double along = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
    // What remains of w once its part along the segment is removed. With a at the origin, b =
    // (10,0,0) and q = (3,4,0), along is 3, r is (0,4,0) and q becomes (0,4,0): offset from a, not
    // from q's foot (3,0,0).
    double r[3] = {w[0] - along * u[0], w[1] - along * u[1], w[2] - along * u[2]};
    if (IsZeroVector(r)) return 0;
    AddVectors(a, r, q);
    return 1;
}

double ScreenSegmentParam(const DLINE* seg, const double* q)
{
    // The 16-bit ends are widened to int before subtracting, so the difference cannot wrap.
    double dx = seg->x2 - seg->x1, dy = seg->y2 - seg->y1;
    double len2 = dx * dx + dy * dy;
    if (len2 < kDegenerateLine) return 0.0;
    return ((q[0] - seg->x1) * dx + (q[1] - seg->y1) * dy) / len2;
}

double ScreenSegmentDistance(const DLINE* seg, const double* q)
{
    double x1 = seg->x1, y1 = seg->y1;
    double dx = seg->x2 - x1, dy = seg->y2 - y1;
    double len2 = dx * dx + dy * dy;
    double t = 0.0;
    // With whole-pixel ends this fails just when both coincide; t then stays 0 and the result is
    // the distance to that point.
    if (len2 >= kDegenerateScreen) {
        t = ((q[0] - x1) * dx + (q[1] - y1) * dy) / len2;
        // Clamping keeps the foot between the ends, so beyond an end the distance is measured to
        // that end.
        t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    }
    double fx = x1 + t * dx - q[0], fy = y1 + t * dy - q[1];
    return sqrt(fx * fx + fy * fy);
}

void BoxCorners(const BBOX* box, double out[8][3])
{
    const double* lo = box->min;
    const double* hi = box->max;
    for (int k = 0; k < 2; ++k) {
        double y = k ? hi[1] : lo[1];
        // k = 0 fills corners 0 to 3 at the lower y, k = 1 corners 4 to 7 at the upper y, so
        // corner i + 4 sits directly across from corner i. BoxEdges depends on this order. The
        // box's valid flag is not consulted.
        double(*c)[3] = out + 4 * k;
        c[0][0] = lo[0], c[0][1] = y, c[0][2] = lo[2];
        c[1][0] = hi[0], c[1][1] = y, c[1][2] = lo[2];
        c[2][0] = hi[0], c[2][1] = y, c[2][2] = hi[2];
        c[3][0] = lo[0], c[3][1] = y, c[3][2] = hi[2];
    }
}

void BoxEdges(const BBOX* box, double out[24][3])
{
    // Four edges around the lower y face, four around the upper, then four joining them. Edge e
    // fills out[2 * e] and out[2 * e + 1]: edge 8 puts corners 0 and 4 in out[16] and out[17].
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    double c[8][3];
    BoxCorners(box, c);
    for (int e = 0; e < 12; ++e)
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i) out[2 * e + k][i] = c[kEdges[e][k]][i];
}

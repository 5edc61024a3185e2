// vecmath.cpp - vectors, planes and lines of the application side.
#include "shell/vecmath.h"

#include "shell/console.h"

#include <cmath>

// Plain arithmetic on points, vectors, planes, lines and boxes held in caller-owned storage; no
// state is kept, and the one side effect is a console message when a vector cannot be normalised.
// Both plane intersections take the same path: a shared helper finds the parameter t along the
// line, and PointAlongVector turns it into a point. On failure they write the origin, which is
// also a possible hit, so callers must test the returned code and not the point.
int RoundToInt(double x) { return x > 0 ? (int)(x + 0.5) : -(int)(0.5 - x); }

// Brackets x between two neighbouring multiples and returns the closer; step must be positive.
// With step 5, -7.2 truncates to n = -1, giving the bracket -10 to -5 and the result -5; 7.5 is a
// tie and gives 10.
double SnapToStep(double step, double x)
{
    if (fabs(x) < kSnapToZero) return 0.0;
    double n = trunc(x / step);
    double lower, upper;
    // trunc cuts towards zero, so n * step is the lower end for positive x but the upper end for
    // negative x.
    if (x > 0) {
        lower = n * step;
        upper = n * step + step;
    } else {
        upper = n * step;
        lower = n * step - step;
    }
    return (upper - x) > (x - lower) ? lower : upper;
}

double SafeReciprocal(double x) { return x == 0.0 ? 0.0 : 1.0 / x; }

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
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Meant for unit vectors, where rounding can push the sum just past 1 and acos would then give
// NaN. Longer vectors are clamped too: (2,0,0) with (3,0,0) gives 1, not 6.
double DotClamped(const double* a, const double* b)
{
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return d > 1.0 ? 1.0 : d < -1.0 ? -1.0 : d;
}

double VectorLength(const double* v)
{
    double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The limit applies to the square, so lengths below about 3.2e-8 come back as exactly 0.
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
    if (IsZeroVector(v)) {
        v[0] = v[1] = v[2] = 0.0;
        return 0;
    }
    // The result can be ignored: some coordinate is at least 1e-10, so the squared length is at
    // least 1e-20, well above the 1e-23 limit.
    NormalizeVector(v);
    return 1;
}

void PointAlongVector(const double* p, const double* v, double t, double* out)
{
    out[0] = p[0] + t * v[0];
    out[1] = p[1] + t * v[1];
    out[2] = p[2] + t * v[2];
}

// Unlike VectorLength this has no tolerance, so very small separations are still reported.
double PointDistance(const double* a, const double* b)
{
    double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    double s = dx * dx + dy * dy + dz * dz;
    return s > 0.0 ? sqrt(s) : 0.0;
}

int IsZeroVector(const double* v)
{
    return fabs(v[0]) < kZeroCoordinate && fabs(v[1]) < kZeroCoordinate && fabs(v[2]) < kZeroCoordinate;
}

int PointsEqual(const double* a, const double* b)
{
    return fabs(a[0] - b[0]) < kZeroCoordinate && fabs(a[1] - b[1]) < kZeroCoordinate &&
           fabs(a[2] - b[2]) < kZeroCoordinate;
}

int PointsNearlyEqual(const double* a, const double* b)
{
    return fabs(a[0] - b[0]) < kNearlyEqual && fabs(a[1] - b[1]) < kNearlyEqual && fabs(a[2] - b[2]) < kNearlyEqual;
}

int LinesIntersection2d(const double* s, const double* t, double* out)
{
    double px = s[2] - s[0], py = s[3] - s[1]; // p1 - p0
    double qx = t[2] - t[0], qy = t[3] - t[1]; // q1 - q0
    // Crossing both sides of p0 + e p = q0 + f q with q removes f and leaves e. For (0,0)-(2,2)
    // and (0,2)-(2,0), det is 8, e is 4/8 and the crossing is (1,1).
    double det = py * qx - px * qy;
    // det grows with both segment lengths as well as the angle: perpendicular segments 0.001 long
    // give 1e-6 and count as parallel. out is left untouched then.
    if (fabs(det) < kParallel2dLines) return 0;
    double wx = t[0] - s[0], wy = t[1] - s[1]; // q0 - p0
    double e = (wy * qx - wx * qy) / det;
    out[0] = s[0] + e * px;
    out[1] = s[1] + e * py;
    return 1;
}

void PlaneEqnFromPointNormal(const double* p, const double* n, PLANEEQN* out)
{
    out->a = n[0];
    out->b = n[1];
    out->c = n[2];
    // Chosen so that the value at p is 0. With normal (0,0,1) through (0,0,5), d is -5 and a point
    // at z = 7 gives 2.
    out->d = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
}

double PlaneEqnValue(const double* q, const PLANEEQN* e) { return e->a * q[0] + e->b * q[1] + e->c * q[2] + e->d; }

void LineFromPoints(const double* a, const double* b, LINE* out)
{
    for (int i = 0; i < 3; ++i) {
        out->point[i] = a[i];
        // With the unscaled difference as direction, t = 0 is a and t = 1 is b.
        out->dir[i] = b[i] - a[i];
    }
}

// t of the crossing, or false when the line is parallel to the plane.
static bool CrossingParameter(const PLANEEQN* e, const LINE* line, double* t)
{
    // The plane value changes by nd per unit of t, so it reaches zero at minus the starting value
    // over nd.
    double nd = e->a * line->dir[0] + e->b * line->dir[1] + e->c * line->dir[2];
    if (fabs(nd) < kParallelToPlane) return false;
    *t = -(PlaneEqnValue(line->point, e)) / nd;
    return true;
}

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
    // A start at z = 5 heading up from the plane z = 0 gives t = -5 and is refused; a start on the
    // plane gives t = 0 and is a hit.
    if (t < 0) {
        out[0] = out[1] = out[2] = 0.0;
        return -2;
    }
    PointAlongVector(line->point, line->dir, t, out);
    return 0;
}

void BoxCorners(const BBOX* box, double out[8][3])
{
    const double* lo = box->min;
    const double* hi = box->max;
    for (int k = 0; k < 2; ++k) {
        double y = k ? hi[1] : lo[1];
        // Each group of four goes round one y face, so neighbouring indices share an edge and
        // corner i joins corner i + 4 along y. box->valid is not consulted.
        double(*c)[3] = out + 4 * k;
        c[0][0] = lo[0], c[0][1] = y, c[0][2] = lo[2];
        c[1][0] = hi[0], c[1][1] = y, c[1][2] = lo[2];
        c[2][0] = hi[0], c[2][1] = y, c[2][2] = hi[2];
        c[3][0] = lo[0], c[3][1] = y, c[3][2] = hi[2];
    }
}

// osnap.h - object snaps: the snap numbers and their words, the persistent
// snap, and the snap computations point input asks for.
//
// Snap numbers: 0 none, 1 end, 2 midpoint, 3 knot, 4 point, 5 intersection,
// 6 near, 7 center, 8 tangent to, 9 perpendicular to (both need a base
// point), and the one-shot-only 10 on surface, 11 along, 12 tangent from,
// 13 perpendicular from.
#pragma once

struct GETPOINT;
struct KV_OB;
struct VIEWPORT;

// Pixels within which a snap candidate counts.
constexpr double kOsnapTolerance = 50.0;

// 1 and the number when the word is a snap word (letter case ignored).
int ParseOsnapName(const char* word, int* number);
// "nosnap" for numbers outside 0..13.
const char* OsnapName(int number);
int IsOneShotOnlyOsnap(int number);
int GetPersistentOsnap();
// Stores the number (0 for a one-shot-only one); the previous value.
int SetPersistentOsnap(int number);
// When on, a snapped point of the free mode is projected onto the plane.
extern int OsnapProjection;

// Index of the candidate nearest the window pixel within the tolerance, or
// -1; the distance of the winner into *distance when given.
int NearestScreenPoint(const double* screenpt, double tolerance, const VIEWPORT* vp,
                       const double (*points)[3], int n, double* distance);
// The snaps 1 to 7 at a window pixel of the viewport within tolerance
// pixels, without a request: 1 with the point.
int OsnapAt(VIEWPORT* vp, const double* screenpt, double tolerance, int number, double* point);
// The knot of the curve nearest the parameter: the splines in ring order,
// each one's knots in order; a knot within 1e-10 is taken at once, else at
// the first knot above the parameter the nearer (in space) of it and the
// knot before it (the one before on a tie).  1 with the knot.
int NearestKnotParam(KV_OB* curve, double t, double* knot);
// The points where two kernel curves meet, in a new array of *count points
// (free): 1, or 0 with none for missing curves or a failed intersection.
int CurveIntersectionPoints(void* a, void* b, double** points, int* count);
// The free snaps for a request (its osnap, screenpt, viewport, base): 1
// with point set, 0 when nothing was found.
int OsnapPoint(GETPOINT* request);
// The snaps along the curve of mode 7: 1 with point and curveparam.
int OsnapOnCurve(GETPOINT* request);
// The free snap, then the face point nearest it.
int OsnapOnFace(GETPOINT* request);
// The nearest curve end within the 3-D distance: 1 with the point.
int NearestCurveEnd3d(const double* point, double distance, double* out, void** curve);

// Commands: the persistent snap by name ("none" clears it), cleared, and the
// projection switch toggled.
int OsnapCommand();
int NosnapCommand();
int ProjectOsnapCommand();

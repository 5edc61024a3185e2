// clip.cpp - segment clipping by outcodes and parameters (Liang-Barsky in
// its outcode form), and the window planes built from pick lines.
#include "render/clip.h"

#include "core/view_types.h"
#include "view/projection.h"

#include <cmath>

namespace {

constexpr int kLeft = 1, kRight = 2, kBelow = 4, kAbove = 8;
constexpr double kNoCrossing = 1e-8;

// A coordinate that does not compare (NaN) counts as below the minimum.
int Outcode(double v, double lo, double hi, int below, int above)
{
    if (!(v >= lo)) return below;
    return v > hi ? above : 0;
}

// The common clip: bits selects which sides take part (kLeft | kRight for
// the x sides, kBelow | kAbove for the y sides).
int Clip(const double* s, const double* lim, int bits, double* t0, double* t1)
{
    // lim: xmin, ymin, xmax, ymax
    int o[2] = {0, 0};
    for (int e = 0; e < 2; ++e) {
        if (bits & kLeft) o[e] |= Outcode(s[2 * e], lim[0], lim[2], kLeft, kRight);
        if (bits & kBelow) o[e] |= Outcode(s[2 * e + 1], lim[1], lim[3], kBelow, kAbove);
    }
    if (o[0] & o[1]) return 0;
    if (!o[0] && !o[1]) {
        *t0 = 0;
        *t1 = 1;
        return 1;
    }
    double d[2] = {s[2] - s[0], s[3] - s[1]};
    double lo = 0, hi = 1;
    // Sides in the order xmin, xmax, ymin, ymax.
    const struct {
        int bit, axis;
        double value;
    } sides[4] = {
        {kLeft, 0, lim[0]}, {kRight, 0, lim[2]}, {kBelow, 1, lim[1]}, {kAbove, 1, lim[3]}};
    for (const auto& side : sides) {
        if (!((o[0] | o[1]) & side.bit)) continue;
        double diff = d[side.axis];
        // Also refuses a NaN difference, whose parameter would compare with
        // nothing and leave the segment uncut.
        if (!(std::fabs(diff) >= kNoCrossing)) return 0;
        double t = (side.value - s[side.axis]) / diff;
        if (o[0] & side.bit) {
            if (t > lo) lo = t;
        } else if (t < hi) {
            hi = t;
        }
    }
    if (!(hi > lo)) return 0;
    *t0 = lo;
    *t1 = hi;
    return 1;
}

}  // namespace

int ClipSegmentToRect(const double* segment, double xmin, double ymin, double xmax, double ymax,
                      double* t0, double* t1)
{
    const double lim[4] = {xmin, ymin, xmax, ymax};
    return Clip(segment, lim, kLeft | kRight | kBelow | kAbove, t0, t1);
}

int ClipSegmentX(const double* segment, double xmin, double xmax, double* t0, double* t1)
{
    const double lim[4] = {xmin, 0, xmax, 0};
    return Clip(segment, lim, kLeft | kRight, t0, t1);
}

int ClipSegmentY(const double* segment, double ymin, double ymax, double* t0, double* t1)
{
    const double lim[4] = {0, ymin, 0, ymax};
    return Clip(segment, lim, kBelow | kAbove, t0, t1);
}

int ClipSegmentToPlane(double* segment, const PLANEEQN* plane)
{
    double* a = segment;
    double* b = segment + 3;
    bool behind_a = PlaneEqnValue(a, plane) < 0, behind_b = PlaneEqnValue(b, plane) < 0;
    if (behind_a && behind_b) return 0;
    if (!behind_a && !behind_b) return 1;
    LINE line;
    LineFromPoints(a, b, &line);
    double at[3];
    if (IntersectLinePlane(plane, &line, at) != 0) return 0;
    double* moved = behind_a ? a : b;
    for (int k = 0; k < 3; ++k) moved[k] = at[k];
    return 1;
}

int WindowClipPlanes(const VIEWPORT* vp, const double* a, const double* b, PLANEEQN planes[4])
{
    // Corners A upper left, B upper right, C lower left, D lower right.
    const double corner[4][2] = {{a[0], a[1]}, {b[0], a[1]}, {a[0], b[1]}, {b[0], b[1]}};
    LINE line[4];
    for (int i = 0; i < 4; ++i) {
        ScreenPointToLine(corner[i], vp, &line[i]);
        NormalizeOrZero(line[i].dir);
    }
    const LINE &A = line[0], &B = line[1], &C = line[2], &D = line[3];
    if (vp->projection != 2) {
        double x[3], y[3], nx[3], ny[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = vp->vxaxis[k];
            y[k] = vp->vyaxis[k];
            nx[k] = -x[k];
            ny[k] = -y[k];
        }
        PlaneEqnFromPointNormal(C.point, x, &planes[0]);
        PlaneEqnFromPointNormal(B.point, nx, &planes[1]);
        PlaneEqnFromPointNormal(C.point, y, &planes[2]);
        PlaneEqnFromPointNormal(B.point, ny, &planes[3]);
        return 1;
    }
    const LINE* pairs[4][2] = {{&C, &A}, {&B, &D}, {&D, &C}, {&A, &B}};
    for (int i = 0; i < 4; ++i) {
        double n[3];
        CrossProduct(pairs[i][0]->dir, pairs[i][1]->dir, n);
        if (IsZeroVector(n)) return 0;
        NormalizeOrZero(n);
        PlaneEqnFromPointNormal(vp->camera, n, &planes[i]);
    }
    return 1;
}

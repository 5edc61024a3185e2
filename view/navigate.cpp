// navigate.cpp - zoom, pan, dolly, lens, rotate and roll of a viewport's
// view, views from frames, document boxes and depth-buffer reads.
#include "view/navigate.h"

#include "core/frames.h"
#include "core/rects.h"
#include "core/settings.h"
#include "document/layer.h"
#include "document/object.h"
#include "view/projection.h"
#include "view/viewport.h"
#include "view/viewstack.h"

#include "platform/win.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// Changes a viewport's view and reads world points back from its depth buffer. The view operations
// check their arguments, push the old view for undo, then alter target, distance, viewplane size
// or angles; SetViewFromFrame pushes nothing, so its callers here push first. Turning about the
// view's own axes goes through TurnViewFrame, which rotates the view as a plane and has
// SetViewFromFrame solve it back into angles. Code that reads the view's axes or planes calls
// ComputeViewFrame beforehand. The depth functions turn a window rectangle into buffer pixels and
// those into points.
constexpr double kTwoPi = 2 * M_PI;
constexpr uint16_t kEmptyDepth = 0xFFFF;

// The half extents hx, hy fitted to the window's shape: the viewplane size
// is half the visible extent across the smaller side.
double FitSize(const VIEWPORT* vp, double hx, double hy)
{
    // With xoff 400, yoff 300, hx 10 and hy 5 the width decides: 10 * 300 / 400 = 7.5 beats 5, so
    // the full width still fits when the size is measured across the height.
    if (vp->xoff > vp->yoff) return std::fmax(hx * vp->yoff / vp->xoff, hy);
    return std::fmax(hy * vp->xoff / vp->yoff, hx);
}

// Brings an angle into [0, 2 pi] by adding or subtracting one turn.
double Wrap(double a)
{
    // One turn is enough while the steps stay below a turn: -0.1 becomes about 6.18. Exactly 2 pi
    // is left as it is.
    if (a < 0) return a + kTwoPi;
    if (a > kTwoPi) return a - kTwoPi;
    return a;
}

void SwapKeys(int& key, int a, int b)
{
    if (key == a)
        key = b;
    else if (key == b)
        key = a;
}

bool IsArrow(int key)
{
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

// Adapter with the signature XformFrame calls; data must point to the CPLANEPAIR that
// TurnViewFrame built.
void RotateMap(const double* p, double* out, void* data)
{
    RotatePointWithCplanes(p, out, (const CPLANEPAIR*)data);
}

// The view frame (target, X, Y) turned about the axis through the target
// along `axis`, and the view set from it.
void TurnViewFrame(VIEWPORT* vp, const double* axis, double angle)
{
    CPLANE frame;
    for (int k = 0; k < 3; ++k) {
        frame.origin[k] = vp->target[k];
        frame.xaxis[k] = vp->vxaxis[k];
        frame.yaxis[k] = vp->vyaxis[k];
    }
    double end[3];
    // The rotation is defined by two points on its axis, the target and the target plus the axis
    // vector, so the target itself stays put.
    AddVectors(vp->target, axis, end);
    CPLANEPAIR pair;
    if (!AxisRotationCplanes(vp->target, end, angle, &pair)) return;
    XformFrame(&frame, RotateMap, &pair, 0);
    SetViewFromFrame(vp, &frame);
}

int BoxOfObjects(BBOX* box, bool selected_only)
{
    box->valid = 0;
    if (!ObjectClasses) return 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // Selected objects are taken by their flag alone, the others by visibility; a selected
        // object is not tested for being visible.
        if (selected_only ? !(h->flags & kHeaderSelected) : !IsObjectVisible(h)) continue;
        BBOX b = {};
        OBJCLASS* c = ClassOf(h);
        if (!c->GetBox || !c->GetBox(h, &b) || !b.valid) continue;
        // Growing by the two opposite corners is enough, since the boxes are aligned with the
        // axes.
        GrowBox(box, b.min);
        GrowBox(box, b.max);
    }
    return box->valid;
}

// The window rectangle a-b as buffer pixels, rounded and clamped:
// x0 <= x1, y0 <= y1.  0 when it lies off the buffer.
int BufferRect(const VIEWPORT* vp, const double* a, const double* b, int r[4])
{
    if (!vp->zbuffer || vp->Width <= 0 || vp->zheight <= 0) return 0;
    // Window y grows downward and buffer y upward, so y is mirrored: with yoff 300, window row 100
    // is buffer row 500.
    double ya = 2 * vp->yoff - a[1], yb = 2 * vp->yoff - b[1];
    double x0 = std::fmin(a[0], b[0]), x1 = std::fmax(a[0], b[0]);
    double y0 = std::fmin(ya, yb), y1 = std::fmax(ya, yb);
    int w = std::min(vp->Width, vp->zwidth), h = vp->zheight;
    // The overlap test comes before the clamping; without it a rectangle beside the buffer would
    // be clamped to inverted limits. With w 640, x from -20 to 700 becomes 0 to 639.
    if (!(x1 >= 0 && y1 >= 0 && x0 <= w - 1 && y0 <= h - 1)) return 0;
    r[0] = std::max(0, (int)std::lround(x0));
    r[1] = std::max(0, (int)std::lround(y0));
    r[2] = std::min(w - 1, (int)std::lround(x1));
    r[3] = std::min(h - 1, (int)std::lround(y1));
    return 1;
}

// The point under buffer pixel (x, y) at depth d.
void PointAtDepth(const VIEWPORT* vp, int x, int y, double d, double* out)
{
    // Offsets count from the window centre. With invscale 0.01 and xoff 320, pixel 420 gives 1.0;
    // in perspective that is the offset at depth 1, so at depth 5 it becomes 5.0.
    double u = vp->invscale * (x - vp->xoff), w = vp->invscale * (y - vp->yoff);
    if (vp->projection == 2) {
        u *= d;
        w *= d;
    }
    PointAlong3Vectors(vp->camera, vp->vxaxis, u, vp->vyaxis, w, vp->vzaxis, d, out);
}

int DepthAt(const VIEWPORT* vp, int x, int y, double* d)
{
    if (!vp->zbuffer || x < 0 || y < 0 || x >= vp->zwidth || x >= vp->Width || y >= vp->zheight)
        return 0;
    // zrowbytes is in bytes and the entries are 16 bits wide, hence the halving. The row stride
    // may exceed the visible width, so it must not be replaced by Width.
    uint16_t v = vp->zbuffer[(size_t)y * (size_t)(vp->zrowbytes / 2) + (size_t)x];
    if (v == kEmptyDepth) return 0;
    *d = v / vp->depthscale + vp->depthoffset;
    return 1;
}

}  // namespace

int ZoomInOut(VIEWPORT* vp, double f)
{
    // Written as a negated comparison so that a NaN factor is refused as well, before anything is
    // pushed.
    if (!vp || !(std::fabs(f) >= 1e-7)) return 0;
    PushViewUndo(vp);
    if (vp->projection == 2)
        vp->distance *= f;
    else
        vp->viewplanesize *= f;
    return 1;
}

int ZoomToBox(VIEWPORT* vp, const BBOX* box)
{
    if (!vp || !box || !box->valid) return 0;
    PushViewUndo(vp);
    for (int k = 0; k < 3; ++k) vp->target[k] = 0.5 * (box->min[k] + box->max[k]);
    bool extent = false;
    // A box that is a single point only recentres the view; fitting to it would bring the size
    // down to zero.
    for (int k = 0; k < 3; ++k)
        if (box->max[k] - box->min[k] >= 1e-6) extent = true;
    if (extent) {
        // The frame is recomputed after the target moved because the fit below reads PX, PY and
        // the view axes.
        ComputeViewFrame(vp);
        double corner[8][3];
        BoxCorners(box, corner);
        if (vp->projection != 2) {
            double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
            for (const double* c : corner) {
                double xy[2] = {PlaneEqnValue(c, &vp->PX), PlaneEqnValue(c, &vp->PY)};
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::fmin(lo[k], xy[k]);
                    hi[k] = std::fmax(hi[k], xy[k]);
                }
            }
            // Half the projected range in each direction is the half extent, because the target
            // already sits at the box centre.
            double size = FitSize(vp, (hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2);
            if (ExtentsBorder != 0) size *= ExtentsBorder;
            vp->viewplanesize = size;
        } else {
            double hx = 0, hy = 0, minz = DBL_MAX;
            for (const double* c : corner) {
                hx = std::fmax(hx, std::fabs(DistanceToPlaneThrough(c, vp->target, vp->vxaxis)));
                hy = std::fmax(hy, std::fabs(DistanceToPlaneThrough(c, vp->target, vp->vyaxis)));
                // vzaxis points from the camera into the scene, so the smallest value belongs to
                // the corner nearest the camera.
                minz = std::fmin(minz, DistanceToPlaneThrough(c, vp->target, vp->vzaxis));
            }
            double needed = FitSize(vp, hx, hy);
            if (needed > 1e-6) {
                // The viewplane size is the half extent at depth 1. For needed 3, size 0.5 and
                // minz -2 the distance is 3 / 0.5 + 2 = 8; the nearest corner then lies at depth
                // 6, where the half extent is 3.
                vp->distance = needed / vp->viewplanesize + std::fabs(minz);
                if (PerspectiveExtentsBorder != 0) vp->distance *= PerspectiveExtentsBorder;
            }
        }
    }
    RegenViewport(vp);
    return 1;
}

int ViewDocumentBox(BBOX* box)
{
    return BoxOfObjects(box, false);
}

int SelectedDocumentBox(BBOX* box)
{
    return BoxOfObjects(box, true);
}

double PanStep(const VIEWPORT* vp)
{
    if (PanAbsolute) return AbsolutePanStep;
    double step = vp->viewplanesize * RelativePanFactor;
    // In perspective the viewplane size holds per unit of depth, so multiplying by the distance
    // gives the step at the target: 0.5 * 0.1 * 20 = 1.
    return vp->projection == 2 ? step * vp->distance : step;
}

double RotateStep()
{
    if (RotateAbsolute) return AbsoluteRotateStep;
    // 60 divisions give a step of 6 degrees.
    return RotateDivisions >= 1 ? kTwoPi / RotateDivisions : 0;
}

int PanKey(VIEWPORT* vp, int key)
{
    if (!vp || !IsArrow(key)) return 0;
    PushViewUndo(vp);
    ComputeViewFrame(vp);
    // Exchanging the key up front lets the choice of axis and sign below stay the same for both
    // settings.
    if (ReversePan) {
        SwapKeys(key, VK_LEFT, VK_RIGHT);
        SwapKeys(key, VK_UP, VK_DOWN);
    }
    double step = PanStep(vp);
    const double* axis = key == VK_LEFT || key == VK_RIGHT ? vp->vxaxis : vp->vyaxis;
    if (key == VK_LEFT || key == VK_DOWN) step = -step;
    // Target and camera move by the same vector, which keeps the view direction and distance.
    PointAlongVector(vp->target, axis, step, vp->target);
    PointAlongVector(vp->camera, axis, step, vp->camera);
    return 1;
}

int Dolly(VIEWPORT* vp, int forward)
{
    if (!vp) return 0;
    PushViewUndo(vp);
    ComputeViewFrame(vp);
    double d[3];
    VectorBetween(vp->camera, vp->target, d);
    // With the camera on the target there is no direction to move along, and the target stays.
    if (!NormalizeOrZero(d)) return 1;
    PointAlongVector(vp->target, d, forward ? PanStep(vp) : -PanStep(vp), vp->target);
    return 1;
}

int LensZoom(VIEWPORT* vp, int in)
{
    if (!vp || vp->projection != 2) return 0;
    PushViewUndo(vp);
    // The distance is kept, so unlike ZoomInOut this changes the perspective itself.
    vp->viewplanesize *= in ? ZoomInFactor : ZoomOutFactor;
    return 1;
}

int RotateKey(VIEWPORT* vp, int key)
{
    // Divisions below 1 would divide by zero or turn by more than a turn.
    if (!vp || !IsArrow(key) || (!RotateAbsolute && RotateDivisions < 1)) return 0;
    PushViewUndo(vp);
    if (ReverseRotate) {
        SwapKeys(key, VK_LEFT, VK_RIGHT);
        SwapKeys(key, VK_UP, VK_DOWN);
    }
    double step = RotateStep();
    bool negative = key == VK_LEFT || key == VK_UP;
    if (RotateRelativeToView) {
        ComputeViewFrame(vp);
        double axis[3];
        // Left and right turn about the view's y axis, up and down about its x axis.
        for (int k = 0; k < 3; ++k)
            axis[k] = key == VK_LEFT || key == VK_RIGHT ? vp->vyaxis[k] : vp->vxaxis[k];
        TurnViewFrame(vp, axis, negative ? -step : step);
    } else if (key == VK_LEFT || key == VK_RIGHT) {
        vp->Angle3 += negative ? -step : step;
    } else {
        vp->Angle2 += negative ? -step : step;
    }
    vp->Angle3 = Wrap(vp->Angle3);
    // The clamp has to come before Wrap. An Angle2 of -0.05 is held at 0 here; wrapped first it
    // would be about 6.23 and then be clamped to pi, throwing the view to the opposite pole.
    if (!RotateRelativeToView && StopAtPoles) {
        if (vp->Angle2 < 0) vp->Angle2 = 0;
        if (vp->Angle2 > M_PI) vp->Angle2 = M_PI;
    }
    vp->Angle2 = Wrap(vp->Angle2);
    return 1;
}

int RollKey(VIEWPORT* vp, int key)
{
    if (!vp || (key != VK_LEFT && key != VK_RIGHT) || (!RotateAbsolute && RotateDivisions < 1))
        return 0;
    PushViewUndo(vp);
    double step = key == VK_LEFT ? -RotateStep() : RotateStep();
    if (RotateRelativeToView) {
        ComputeViewFrame(vp);
        TurnViewFrame(vp, vp->vzaxis, step);
    } else {
        vp->Angle1 += step;
    }
    // Needed in both branches, since SetViewFromFrame can leave Angle1 negative, down to -pi.
    vp->Angle1 = Wrap(vp->Angle1);
    return 1;
}

void SetViewFromFrame(VIEWPORT* vp, const CPLANE* frame)
{
    double n[3];
    CrossProduct(frame->xaxis, frame->yaxis, n);
    NormalizeOrZero(n);
    for (int k = 0; k < 3; ++k) vp->target[k] = frame->origin[k];
    // Angle2 is the tilt of the normal from world z: 0 looking from above, pi / 2 from the side.
    // Clamping keeps a rounded 1.0000000002 from making acos return NaN.
    vp->Angle2 = std::acos(std::fmax(-1.0, std::fmin(1.0, n[2])));
    if (std::fabs(n[0]) >= 1e-15 || std::fabs(n[1]) >= 1e-15) {
        double q[2] = {n[0], n[1]};
        NormalizeVector2d(q);
        const double down[2] = {0, -1};
        // Angle3 is measured from -y: a normal along -y gives 0, along +x pi / 2 and along -x -pi
        // / 2. acos yields just the size, so the sign comes from q[0].
        vp->Angle3 = std::acos(DotClamped2d(q, down));
        if (q[0] < 0) vp->Angle3 = -vp->Angle3;
    } else {
        // A vertical normal has no heading; with Angle3 at 0 the roll found below takes up the
        // whole turn.
        vp->Angle3 = 0;
    }
    // The roll is cleared before the frame is computed, otherwise the old roll would enter the
    // measurement of the new one.
    vp->Angle1 = 0;
    ComputeViewFrame(vp);
    double r[3];
    AddVectors(frame->origin, frame->xaxis, r);
    // The tip of the frame's x axis, read in the unrolled view, shows how far it leans from screen
    // right; that angle becomes the roll.
    double q[2] = {PlaneEqnValue(r, &vp->PX), PlaneEqnValue(r, &vp->PY)};
    NormalizeVector2d(q);
    const double right[2] = {1, 0};
    vp->Angle1 = std::acos(DotClamped2d(q, right));
    if (q[1] < 0) vp->Angle1 = -vp->Angle1;
    // Computed a second time so that the view's axes include the roll just found.
    ComputeViewFrame(vp);
}

int DepthPointAt(const VIEWPORT* vp, int x, int y, double* out)
{
    double d;
    if (!vp || !DepthAt(vp, x, y, &d)) return 0;
    PointAtDepth(vp, x, y, d, out);
    return 1;
}

int DepthBox(const VIEWPORT* vp, const double* a, const double* b, BBOX* box)
{
    int r[4];
    if (!vp || !box || !BufferRect(vp, a, b, r)) return box ? box->valid : 0;
    // The box is never reset here, so what it held before is kept and further calls can go on
    // widening it.
    if (r[2] - r[0] < 1 || r[3] - r[1] < 1) return box->valid;
    for (int y = r[1]; y <= r[3]; ++y)
        for (int x = r[0]; x <= r[2]; ++x) {
            double p[3];
            if (DepthPointAt(vp, x, y, p)) GrowBox(box, p);
        }
    return box->valid;
}

int DepthSamples(const VIEWPORT* vp, const double* a, const double* b, int step, double** out,
                 int* columns, int* rows, int fill)
{
    *out = nullptr;
    *columns = *rows = 0;
    int r[4];
    // A step below 1 would divide by zero.
    if (!vp || step < 1 || !BufferRect(vp, a, b, r)) return 0;
    // Both edges can count: pixels 10 to 20 with step 4 give 10 / 4 + 1 = 3 samples, at 10, 14 and
    // 18.
    int nx = (r[2] - r[0]) / step + 1, ny = (r[3] - r[1]) / step + 1;
    auto* points = (double*)malloc(sizeof(double) * 3 * (size_t)nx * (size_t)ny);
    if (!points) return 0;
    bool found = false;
    double deepest = -DBL_MAX;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            double* p = points + 3 * ((size_t)j * nx + i);
            double d;
            if (DepthAt(vp, r[0] + i * step, r[1] + j * step, &d)) {
                PointAtDepth(vp, r[0] + i * step, r[1] + j * step, d, p);
                found = true;
                deepest = std::fmax(deepest, d);
            } else {
                // DBL_MAX in the first coordinate is also the mark by which the fill pass finds
                // the empty samples.
                p[0] = p[1] = p[2] = DBL_MAX;
            }
        }
    if (!found) {
        free(points);
        return 0;
    }
    // Filling needs its own pass, since the greatest depth is known once the whole grid has been
    // read.
    if (fill)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                double* p = points + 3 * ((size_t)j * nx + i);
                if (p[0] == DBL_MAX) PointAtDepth(vp, r[0] + i * step, r[1] + j * step, deepest, p);
            }
    *out = points;
    *columns = nx;
    *rows = ny;
    return 1;
}

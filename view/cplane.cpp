// cplane.cpp - the construction-plane commands.
#include "view/cplane.h"

#include "core/frames.h"
#include "core/vecmath.h"
#include "view/getpoint.h"
#include "view/grid.h"
#include "view/lineinput.h"
#include "view/rectinput.h"
#include "view/viewport.h"

#include <cstring>

namespace {

// The new plane of the active viewport, then its grid and picture.
int SetActiveCplane(const CPLANE& plane)
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    vp->cplane = plane;
    // The plane has to be stored first, since both calls receive only the viewport.
    BuildGrid(vp);
    RegenViewport(vp);
    return 1;
}

int WorldPlane(const double* x, const double* y)
{
    CPLANE p = {{0, 0, 0}, {x[0], x[1], x[2]}, {y[0], y[1], y[2]}};
    return SetActiveCplane(p);
}

void Copy3(double* to, const double* from)
{
    memcpy(to, from, 3 * sizeof(double));
}

void Negated(double* to, const double* from)
{
    for (int k = 0; k < 3; ++k) to[k] = -from[k];
}

// The quarter turns, by which axes take the normal or each other.
enum Turn { kTurnX, kTurnNegX, kTurnY, kTurnNegY, kTurnZ, kTurnNegZ };

// Turns the plane a quarter turn about one of its own axes; the origin stays. The normal n is x
// cross y. For the world plane n is (0, 0, 1), so kTurnX keeps x and makes y (0, 0, 1), while
// kTurnY makes x (0, 0, -1).
int RotateActiveCplane(Turn turn)
{
    if (!ActiveViewport) return 0;
    CPLANE p = ActiveViewport->cplane;
    double n[3];
    CrossProduct(p.xaxis, p.yaxis, n);
    NormalizeOrZero(n);
    // The turns about the normal swap the axes, so both are copied before either is overwritten.
    double x[3], y[3];
    Copy3(x, p.xaxis);
    Copy3(y, p.yaxis);
    switch (turn) {
    case kTurnX: Copy3(p.yaxis, n); break;
    case kTurnNegX: Negated(p.yaxis, n); break;
    case kTurnY: Negated(p.xaxis, n); break;
    case kTurnNegY: Copy3(p.xaxis, n); break;
    case kTurnZ:
        Copy3(p.xaxis, y);
        Negated(p.yaxis, x);
        break;
    case kTurnNegZ:
        Negated(p.xaxis, y);
        Copy3(p.yaxis, x);
        break;
    }
    return SetActiveCplane(p);
}

// The picked line's start and unit direction; 0 when cancelled or when
// the two points coincide.
int PickAxis(const char* prompt2, double* origin, double* direction)
{
    double line[6];
    if (!ActiveViewport || !GetLine(line, "Origin point", prompt2)) return 0;
    // The first three numbers of the line are its start and the last three its end.
    VectorBetween(line, line + 3, direction);
    if (!NormalizeOrZero(direction)) return 0;
    Copy3(origin, line);
    return 1;
}

int RectanglePlane(const RECTREC& r)
{
    return SetActiveCplane(r.frame);
}

}  // namespace

int CplaneTop()
{
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    return WorldPlane(x, y);
}

// Here x cross y is (0, -1, 0), so the plane's normal points along negative world y.
int CplaneFront()
{
    const double x[3] = {1, 0, 0}, y[3] = {0, 0, 1};
    return WorldPlane(x, y);
}

// The normal comes out as (1, 0, 0), along world x.
int CplaneRight()
{
    const double x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
    return WorldPlane(x, y);
}

// Lies parallel to the screen: the axes are the view's own and the origin is its target.
int CplaneView()
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return 0;
    CPLANE p;
    Copy3(p.origin, vp->target);
    Copy3(p.xaxis, vp->vxaxis);
    Copy3(p.yaxis, vp->vyaxis);
    return SetActiveCplane(p);
}

int CplaneOrigin()
{
    if (!ActiveViewport) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0 || !ActiveViewport) return 0;
    // Read only after the pick, so the plane moved is that of the viewport active by then. Its
    // axes are kept.
    CPLANE p = ActiveViewport->cplane;
    Copy3(p.origin, gp.point);
    return SetActiveCplane(p);
}

int RotateCplaneX()
{
    return RotateActiveCplane(kTurnX);
}
int RotateCplaneNegX()
{
    return RotateActiveCplane(kTurnNegX);
}
int RotateCplaneY()
{
    return RotateActiveCplane(kTurnY);
}
int RotateCplaneNegY()
{
    return RotateActiveCplane(kTurnNegY);
}
int RotateCplaneZ()
{
    return RotateActiveCplane(kTurnZ);
}
int RotateCplaneNegZ()
{
    return RotateActiveCplane(kTurnNegZ);
}

int CplaneZ()
{
    double origin[3], n[3];
    if (!PickAxis("Z axis direction", origin, n)) return 0;
    CPLANE p;
    // The two points fix only the normal; the helper chooses the axes within the plane.
    CplaneFromPointNormal(origin, n, &p);
    return SetActiveCplane(p);
}

int CplaneX()
{
    double origin[3], x[3];
    if (!PickAxis("X axis direction", origin, x)) return 0;
    // A helper plane whose normal is the picked x axis. Its own x axis is perpendicular to that
    // direction, so it can serve as the y axis of the new plane.
    CPLANE other;
    CplaneFromPointNormal(origin, x, &other);
    CPLANE p;
    Copy3(p.origin, origin);
    Copy3(p.xaxis, x);
    Copy3(p.yaxis, other.xaxis);
    return SetActiveCplane(p);
}

// The rectangle's frame becomes the plane; its size is not used.
int ThreeCplane()
{
    RECTREC r;
    if (!ActiveViewport || !Get3PtRect(&r)) return 0;
    return RectanglePlane(r);
}

int VCplane()
{
    RECTREC r;
    if (!ActiveViewport || !GetVerticalRect(&r)) return 0;
    return RectanglePlane(r);
}

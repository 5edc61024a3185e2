// frames.h - frames (construction planes) and the planar records the
// drawing commands exchange with the viewports.
//
// A frame is a CPLANE {origin, x axis, y axis} with unit perpendicular axes;
// its normal is unit(x axis x y axis), so frames are right-handed.  A
// point's frame coordinates are u = (p - origin) . x axis, v = ... . y axis,
// w = ... . normal.
#pragma once

#include "shell/vecmath.h"
#include "view/view_types.h"

// Planar records: each begins like a frame (for a circle, arc, polygon,
// cylinder or cone the origin is the centre).  The x axis of a circle
// points from the centre to its start point; an arc starts on the x axis
// and sweeps counter-clockwise about the normal.
struct CIRCLEREC {
    CPLANE frame;
    double radius;
};
struct ARCREC {
    CIRCLEREC circle;
    double sweep; // radians, 0 < sweep <= 2 pi
};
struct POLYGONREC {
    CPLANE frame;
    double radius; // circumradius; the first vertex lies on the x axis
    int sides;
};
struct RECTREC {
    CPLANE frame; // origin is a corner
    double width, height;
};
struct BOXREC {
    CPLANE frame; // origin is a corner
    double width, depth, height; // along x, y and the normal
};
// A cylinder or cone: a circle and the height along the normal.
struct CYLINDERREC {
    CIRCLEREC circle;
    double height;
};

void CplaneNormal(const CPLANE* frame, double* out);
void PlaneEqnFromCplane(const CPLANE* frame, PLANEEQN* out);
double DistanceToCplane(const double* p, const CPLANE* frame);
double CplaneXCoordinate(const double* p, const CPLANE* frame);
double CplaneYCoordinate(const double* p, const CPLANE* frame);
// Unit axes perpendicular to the unit normal n: the world axes for +z,
// (1, 0, 0) and (0, -1, 0) for -z, otherwise a horizontal x axis.
void CplaneAxesFromNormal(const double* n, double* xaxis, double* yaxis);
void CplaneFromPointNormal(const double* p, const double* n, CPLANE* frame);

// frames.cpp - frame operations.
#include "shell/frames.h"

#include <cmath>

// Measures points against construction planes and builds a plane's axes from its normal. The
// normal is not stored but computed from the two axes each time, so swapping them flips the sign
// of every distance. Distances and coordinates all go through DotFromOrigin and are true lengths
// only while the axes are unit vectors.
void CplaneNormal(const CPLANE* frame, double* out)
{
    CrossProduct(frame->xaxis, frame->yaxis, out);
    NormalizeVector(out);
}

void PlaneEqnFromCplane(const CPLANE* frame, PLANEEQN* out)
{
    double n[3];
    CplaneNormal(frame, n);
    PlaneEqnFromPointNormal(frame->origin, n, out);
}

static double DotFromOrigin(const double* p, const CPLANE* frame, const double* axis)
{
    return (p[0] - frame->origin[0]) * axis[0] + (p[1] - frame->origin[1]) * axis[1] +
           (p[2] - frame->origin[2]) * axis[2];
}

double DistanceToCplane(const double* p, const CPLANE* frame)
{
    double n[3];
    CplaneNormal(frame, n);
    return DotFromOrigin(p, frame, n);
}

double CplaneXCoordinate(const double* p, const CPLANE* frame) { return DotFromOrigin(p, frame, frame->xaxis); }
double CplaneYCoordinate(const double* p, const CPLANE* frame) { return DotFromOrigin(p, frame, frame->yaxis); }

void CplaneAxesFromNormal(const double* n, double* xaxis, double* yaxis)
{
    // Adding z to n leaves w x n equal to z x n, which is horizontal: n = (1, 0, 0) gives x = (0,
    // 1, 0) and then y = (0, 0, 1). The product vanishes when n is nearly vertical.
    const double w[3] = {n[0], n[1], n[2] + 1.0};
    double x[3];
    CrossProduct(w, n, x);
    if (fabs(x[0]) < 1e-6 && fabs(x[1]) < 1e-6 && fabs(x[2]) < 1e-6) {
        xaxis[0] = 1.0, xaxis[1] = 0.0, xaxis[2] = 0.0;
        yaxis[0] = 0.0, yaxis[1] = n[2] >= 0 ? 1.0 : -1.0, yaxis[2] = 0.0;
        return;
    }
    NormalizeVector(x);
    xaxis[0] = x[0], xaxis[1] = x[1], xaxis[2] = x[2];
    CrossProduct(n, xaxis, yaxis);
    NormalizeVector(yaxis);
}

void CplaneFromPointNormal(const double* p, const double* n, CPLANE* frame)
{
    for (int i = 0; i < 3; ++i) frame->origin[i] = p[i];
    CplaneAxesFromNormal(n, frame->xaxis, frame->yaxis);
}

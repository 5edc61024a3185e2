// coniccmds.h - Conic and PConic: a conic arc of one rational quadratic
// span from its start A, shoulder B and end E, shaped by a typed rho or by
// a point it passes through.  Both answer 1 with the conic added and 0
// with nothing added.
#pragma once

#include "kv/object/kv_types.h"

// Three free points, each after the first with the previous one as base:
// 1, or 0 when cancelled.
int GetConicPoints(double* A, double* B, double* E);
// A on a curve, B on the curve's perpendicular there, E on the line
// through B perpendicular to both the curve's tangent and B - A: 1, or 0.
int GetPConicPoints(double* A, double* B, double* E);
// The conic of the triple through Q, the triple's copies folded into Q's
// quadrant about B (and the shoulder moved to A + E - B beyond the chord);
// null outside the parallelogram.
KV_SPLINE* ConicThroughPoint(const double* A, const double* B, const double* E, const double* Q);
// The shaping request: a typed rho in (0, 1) or a point; the new conic or
// null.
KV_SPLINE* GetConicShape(const double* A, const double* B, const double* E);

int ConicCommand();
int PConicCommand();

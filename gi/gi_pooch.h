// gi_pooch.h - ss: a face's surface reshaped near one parameter boundary,
// the tangent legs with which its parameter lines leave the boundary
// scaled over a range by a smooth bump while the curvature there is kept.
#pragma once

#include "kv/object/kv_types.h"

// Handler: 0 when a surface was added, -1 or the GK code otherwise.
int ss();

// 1 + (p - 1)(1 - cos(2 pi (x - a) / (b - a))) / 2.
double GI_PoochFactorAt(double x, double a, double b, double p);

// The picks: the range [a, b] in u (sides 0 v-minimum, 1 v-maximum) or v
// (2 u-minimum, 3 u-maximum), the factor and the face's surface.  0, or -1
// when the command is to end.
int GI_PoochPick(double* range, int* side, double* factor, KV_SURFACE** srf);

// The range and side of two picked (u, v) on a surface of domain d
// (umin, vmin, umax, vmax): along u when the u spread is the larger part
// of its domain length (ties: v), at the boundary nearer the mean of the
// cross parameters (the domain's middle decides; at it, the maximum).
void GI_PoochRange(const double* A, const double* B, const double* d, double* range, int* side);

// The worker: picks, reshapes and adds.  0 added; -1 or the GK code.
int GI_PoochSurface();

// The reshaping on its own: a new surface in *out, srf untouched.  0, -1
// for bad arguments, or the failing conversion or edit step's code.
int GI_PoochReshape(KV_SURFACE* srf, const double* range, int side, double factor,
                    KV_SURFACE** out);

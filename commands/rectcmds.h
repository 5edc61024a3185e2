// rectcmds.h - rectangles with plain or rounded corners, and planar
// rectangles: Plane, VPlane, 3plane, Rectangle, VRectangle, 3Rectangle.
//
// Rounded outlines are built on a normalised rectangle (both sides
// positive); every one that cannot be made falls back to the plain outline,
// silently.  Commands answer 1 when the input was complete (also when the
// kernel made nothing to add) and 0 when it was cancelled or degenerate.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"

// The corner shape of rounded rectangles: 0 circular, 1 conic.  Stored after
// every rounded rectangle made; not kept in the settings file.
extern int RoundedCornerMode;

// Circular corners of radius r (capped at half the shorter side); r below
// 1e-6 gives the plain outline.
KV_OB* RoundedRectCircular(const RECTREC* rect, double r);
// Circular corners whose arc passes through q (folded into the top-right
// quarter); a q outside the corner square gives the plain outline, one on
// the sides' extensions the largest radius.
KV_OB* RoundedRectByPoint(const RECTREC* rect, const double* q);
// Conic corners from side midpoint to side midpoint through q (folded as
// above, beyond the chord), or with shape rho in (0, 1) when q is null.
KV_OB* RoundedRectConic(const RECTREC* rect, const double* q, double rho);
// "Choose a point in the corner to define roundness" with the corner mode's
// other word as option: the rounded outline, or null when cancelled.
KV_OB* GetRoundedRectangle(const RECTREC* rect);

int PlaneCommand();
int VPlaneCommand();
int ThreePtPlaneCommand();
int RectangleCommand();
int VRectangleCommand();
int ThreePtRectangleCommand();

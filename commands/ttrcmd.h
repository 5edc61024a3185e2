// ttrcmd.h - CircleTTR and ArcTTR: the circle of a given radius tangent to
// two coplanar curves near the picks, whole or as two complementary arcs.
#pragma once

// The radii of the next CircleTTR and ArcTTR (1.0 at start-up, never
// written to the settings file); each answer is kept.
extern double CircleTTRRadius;
extern double ArcTTRRadius;
void InitTtrSettings();

// The unit direction u from the centre c of the circle of radius r through
// the tangency points T1 and T2 to the middle of the arc between them
// (the middle point is c + r u): along (T1 + T2) / 2 - c, or along
// n x (T2 - c) when that midpoint lies within 0.01 r of c (the tangency
// points nearly opposite).  1, or 0 when u cannot be had.
int TtrMiddleDirection(const double* T1, const double* T2, const double* c, const double* n,
                       double r, double* u);

// "First curve", "Second curve" (curves), then "Radius"; curves not in one
// plane: "Curves are not coplanar.\n".  1 when the circle was added.
int CircleTTRCommand();
// The same, adding the two arcs that make up the circle: from T1 through
// M to T2 and from T1 through the opposite point to T2.
int ArcTTRCommand();

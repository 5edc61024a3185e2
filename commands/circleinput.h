// circleinput.h - the circle and arc input steps shared by the circle, arc,
// cylinder, cone, sphere, torus, helix and spiral commands.
//
// Each step asks one fresh request per prompt, previews its candidate with
// the routine that makes the answer, and returns 1 with its record filled,
// or 0 when cancelled or when the input is degenerate (coincident or
// collinear points, a radius or sweep below 1e-6).  Null prompts take the
// defaults given with each step.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"

// The radius about a given centre ("Radius"): a point gives its distance and
// the axes of the plane it was tracked in; a typed number gives the radius
// as typed and the active viewport's construction-plane axes.  Without
// allowzero a radius below 1e-6 (negative ones included) fails.
int GetCircleRadius(const double* centre, CIRCLEREC* circle, const char* prompt, int allowzero);
// "Center of circle" (free), then GetCircleRadius.
int GetCircleCenterRadius(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt,
                          int allowzero);
// "Center of circle", then "Radius Point": the circle stands on the
// construction plane of the viewport the radius point was picked in, its x
// axis towards that point and its y axis along the plane's normal.
int GetVerticalCircle(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt);
// The circle about the curve point nearest `point`, in the curve's normal
// plane there; the radius ("Radius") is a point in that plane or a typed
// number (its absolute value).
int GetCircleAroundCurve(KV_OB* curve, const double* point, CIRCLEREC* circle, const char* prompt,
                         int allowzero);
// The centre snapped onto a curve ("near" unless a persistent snap is set),
// then GetCircleAroundCurve.  "Didn't find a curve there.\n" when the point
// is on no curve.
int GetCircleOnCurve(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt,
                     int allowzero);
// "Center of circle" with "Vertical" and "OnCurve".
int GetCircle(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt, int allowzero);
// "First point" (option "Vertical"), "Second point": the two points end a
// diameter.
int Get2PtCircle(CIRCLEREC* circle);
// "First point", "Second point", "Third point": the circle through them.
int Get3PtCircle(CIRCLEREC* circle);
// Two radii about one centre in one frame: the first as GetCircleRadius
// with allowzero, the second ("Second radius") in the first circle's
// plane.  Typed radii count by their absolute value.
int GetTwoRadii(const double* centre, CIRCLEREC* second, CIRCLEREC* first, const char* prompt1,
                const char* prompt2);
int GetCenterTwoRadii(CIRCLEREC* second, CIRCLEREC* first, const char* centreprompt,
                      const char* prompt1, const char* prompt2);

// The sweep state of GetArcEnd: the quadrant of the cursor about the centre
// in the axes (start direction, perpendicular) and the turning sense.
struct ARCSENSE {
    int quadrant;  // 0 before the first move
    int sense;     // +1 counter-clockwise, -1 clockwise, 0 before the first move
};
// 0 on the positive side of both axes, 1 of the perpendicular only, 2 of
// neither, 3 of the start direction only.
int ArcQuadrant(const double* centre, const double* d, const double* p, const double* q);
// The sense after a cursor move into quadrant q.
void UpdateArcSense(ARCSENSE* state, int q);

// "End point or angle" about centre from start in the plane: a point ends
// the arc where the cursor's sense says, a number is the sweep in degrees
// (negated when the cursor first went clockwise).
int GetArcEnd(const double* centre, const double* start, const CPLANE* plane, ARCREC* arc);
// "Center point", "Start of arc", then GetArcEnd.
int GetArcCenterStartEnd(ARCREC* arc);
// "First point", "Second point", "Third point": the arc from the first
// through the second to the third.
int Get3PtArc(ARCREC* arc);
// "Start point", "End point", "Direction": the arc leaving the start
// towards the direction point and ending at the end point; its record starts
// at the end point.
int GetDirArc(ARCREC* arc);

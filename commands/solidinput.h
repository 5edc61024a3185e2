// solidinput.h - the input steps of the primitive solids: cylinders, cones,
// truncated cones and tubes (from a base point with an axis end, or
// standing on the construction plane), spheres, tori and boxes.
//
// Each step returns 1 with its record filled, or 0 when cancelled or when
// the input is degenerate.  A step ending in a negative height makes it
// positive and negates the frame's x axis, so that the solid still grows
// from the base towards the picked point.
#pragma once

#include "core/frames.h"
#include "view/draw.h"

// Axis by point: the radii about the base point, then the axis end
// ("Choose a point"); the frame's normal runs from the base to that end.
int GetCylinderFromBase(const double* base, CYLINDERREC* cylinder);
int GetConeFromBase(const double* base, CYLINDERREC* cone);
// "Radius" (zero allowed), "Second radius": the second is the bottom one.
// Both below 1e-6 fail.
int GetTruncatedConeFromBase(const double* base, TCONEREC* cone);
// r1 the smaller radius, r2 the larger, whatever the order of entry.
int GetTubeFromBase(const double* base, TUBEREC* tube);

// Standing on the construction plane: the base circle ("Base point"), then
// the height along its normal; heights below 1e-6 fail.
int GetVerticalCylinder(CYLINDERREC* cylinder);
int GetVerticalCone(CYLINDERREC* cone);
// "Bottom radius", then "Top radius".
int GetVerticalTruncatedCone(TCONEREC* cone);
int GetVerticalTube(TUBEREC* tube);

// "Base point" with the option "Vertical".
int GetCylinderInput(CYLINDERREC* cylinder);
int GetConeInput(CYLINDERREC* cone);
int GetTruncatedConeInput(TCONEREC* cone);
int GetTubeInput(TUBEREC* tube);

// "Center point", "Radius" (a point or a number of at least 1e-6).
int GetSphereInput(CIRCLEREC* sphere);
// Two points ending a diameter.
int Get2PtSphere(CIRCLEREC* sphere);
// The sphere of the circle through three points.
int Get3PtSphere(CIRCLEREC* sphere);
// The major circle (GetCircle with "Center point", "First radius"), then
// "Second radius": a point gives its distance from the major circle, a
// number its absolute value.  A minor radius not inside (0, major) fails:
// the torus would cross itself or collapse.
int GetTorusInput(TORUSREC* torus);

// The base rectangle (GetCornerRect or Get3PtRect), then the height from
// its far corner along the normal; the record normalised to positive
// extents with the origin moved to the lowest corner.
int GetBoxInput(BOXREC* box);
int Get3PtBox(BOXREC* box);

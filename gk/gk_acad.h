// gk_acad.h - what the DXF and DWG exchange needs of the AutoCAD formats:
// the colour index palette (255 colours, 0 standing for black), the
// arbitrary-axis rule that turns an extrusion direction into an object
// coordinate system, and the transforms of that system and of a block
// insert.
#pragma once

#include "gk/gk_types.h"

// The nearest palette index of a colour (components clamped to 0..255);
// ties keep the lower index, black (0) first.  0, or GK_ILLEGAL_INPUT for a
// null output.
int GK_ACAD_GetColorIndex(int red, int green, int blue, int* AutoCADcolor);
// The palette colour of an index; white outside 0..255, black for 0.
// Every output may be null.
void GK_ACAD_GetColorRGB(int index, int* red, int* green, int* blue);
// The object system's x and y axes of the extrusion N (used as given).
// Either output may be null.
void GK_ACAD_ArbitraryAxis(const double* N, double* Ax, double* Ay);
// Object to world coordinates for the extrusion N (columns Ax, Ay, N).
void GK_ACAD_GetOCSXform(const double* N, GK_XFORM xform);
// T * Rz * S: scale (null: none), turn about z by angle, move to point
// (null: stay).
void GK_ACAD_GetInsertXform(const double* point, const double* scale, double angle,
                            GK_XFORM xform);

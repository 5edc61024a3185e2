// linecmds.h - the commands that draw one straight line, and the pieces
// they share with the arc commands: the outward end of a picked curve and
// the last point of a line taken along a direction (with "BothSides").
//
// Every command answers 1 when it added its line and 0 otherwise (cancel,
// coincident points, a zero direction, a line the kernel refuses).
#pragma once

#include "core/view_types.h"
#include "kv/object/kv_types.h"

// The curve end nearer the pick: its point, the unit tangent pointing away
// from the curve, and the end's parameter.  1, or 0 when the curve cannot
// be evaluated there.
int CurveEndDirection(KV_OB* curve, const double* pick, double* point, double* tangent,
                      double* param);
// The last point of a line from origin along the unit direction (mode 3):
// line[0..5] from origin to the answer, or with *bothsides the segment
// centred on origin of length 2 |d|.  "BothSides" is offered while the
// switch is off and turns it on.  1, or 0 when cancelled.
int GetLineAlong(const double* origin, const double* direction, const char* prompt, int* bothsides,
                 double* line);
// PerpLine's and TanLine's direction at the curve point nearest p: the
// in-plane perpendicular (n the plane's normal) or the tangent.  1, or 0
// when the curve has no nearest point or the perpendicular is zero.
int PerpDirection(KV_OB* curve, const double* p, const double* n, double* out);
int TanDirection(KV_OB* curve, const double* p, double* out);
// The unit bisector of the directions from o to a and to b: 1, or 0 when
// either is zero or they are opposite.
int BisectorDirection(const double* o, const double* a, const double* b, double* out);

int LineCommand();
int CLineCommand();
int PerpLineCommand();
int TanLineCommand();
int VlineCommand();
int NormalCommand();
int BisectorCommand();
int LineTTCommand();
int LinePPCommand();

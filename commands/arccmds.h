// arccmds.h - the commands that draw circles and circular arcs.  Each
// answers 1 when it added its curve and 0 otherwise (cancel, degenerate
// input, a curve the kernel refuses).
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"

// TestCircle's curve for the circle record: a periodic rational cubic of 11
// control points on uniform knots 0 to 12 that lies near the circle, not on
// it; 1 with the record filled (the caller frees it with FreeNurb), or 0.
int TestCircleNurb(const CIRCLEREC* circle, struct GK_NURB* nurb);

int CircleCommand();
int TwoPtCircleCommand();
int ThreePtCircleCommand();
int CircleTTTCommand();
int TestCircleCommand();
int ArcCommand();
int ThreePtArcCommand();
int DirArcCommand();
int CArcCommand();
int CArcPtCommand();

// gi_xtra.h - xtra, dup and the curve test tools: faces taken out of a
// shell (the shell replaced by a copy without them), a copy of an object
// or of a sub-object picked inside one, the closest point on a stored GK
// curve, and knot insertion with growing multiplicities.
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int xtra();
int dup();
int testcp();
int testaddkn();

// Frees testcp's stored curve and its tree (the next testcp picks again).
void GI_FreeTestCurve();

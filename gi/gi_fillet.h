// gi_fillet.h - the rolling-ball fillet commands: fltf between a first
// face and each further face, flte along creased mated edges, and the
// radius prompt with option words they share.
#pragma once

#include "kv/object/kv_types.h"

// The radius answered last: 0 when the program starts, offered as the
// default while it is above twice the fitting tolerance.
extern double GI_FilletRadius;

// Asks "Radius" with the option words Trim (when trim_offered), Extend
// (when extend_offered), Tolerance, Angletolerance and "?"; an offered
// word always switches the current state ("noTrim" once trim is on).
// Trim and Extend exclude each other.  Tolerance and angle tolerance start
// at the kernel's coarse and angle tolerance (degrees).  0 with every
// output set when a radius was accepted (it becomes GI_FilletRadius);
// otherwise the prompt's or a sub-prompt's non-zero result (1 Enter
// without a default, -2 cancelled), the outputs then undefined.
int GI_AskFilletOptions(int count, int trim_offered, int extend_offered, double* radius,
                        int* trim, int* extend, double* tol, double* angle);

// 1 when the edge lies on a crease between two faces: both it and its twin
// sit in boundaries of faces, and the continuity across them, recomputed
// (the cached value reset first) and stored on both, is 0.  *edge then
// becomes the one of the pair that holds the 3-D curve.  0 otherwise
// (*edge unchanged), also for a null pointer.
int GI_IsCreasedEdge(KV_TEDGE** edge);

// Handlers: 1 done (also when single fillets failed), 0 cancelled.  fltf
// fillets the first picked face against each further one (2 to 16
// faces), trimming lone faces on request (the trimmed copies replace
// them); flte fillets picked creased edges (up to 64), or every creased
// edge of a picked shell (the first 64), each fillet an object of its own.
int fltf();
int flte();

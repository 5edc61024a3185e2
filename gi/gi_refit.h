// gi_refit.h - improve, smooth, beaut and updeg: the B-splines of picked
// objects rebuilt without meaning to change their shape (reparametrised,
// refitted as smooth cubics, made compatible, raised in degree), and the
// knot smoothing smooth's "C2" runs on its refits.
#pragma once

#include "kv/object/kv_types.h"

// Makes the refit R smoother at its runs of equal interior knots: one knot
// halfway between each run and the knot before it, then one copy of every
// run removed whatever the shape moves.  Worked on a copy: 0 with *R
// replaced (the old spline deleted); -1 for a null spline or when memory
// runs out, *R then as it was.
int GI_SmoothKnotsC2(KV_SPLINE** R);

// beaut's kink removal: B refitted stretch by stretch between the interior
// knots of at least its degree's multiplicity where the tangents from
// either side turn by more than the larger of the kernel's angle tolerance
// and 5 degrees (depth 5, then the knots removable within tol taken out),
// the refits joined in order into a new curve.  0 with *out; -1 for
// null input or when a stretch gave no refit (nothing left behind).
int GI_RefitBetweenKinks(KV_SPLINE* B, double tol, KV_CURVE** out);

// Handlers: 1 done, 0 cancelled or failed.
int improve();
int smooth();
int beaut();
int updeg();

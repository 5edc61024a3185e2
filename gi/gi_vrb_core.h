// gi_vrb_core.h - the variable-radius blend core: two half tubes of the
// law's radius about a spine on surface A, each approximated by a bicubic
// surface and intersected with its own surface to give a rail there (a
// curve in that surface's parameters carrying the spine's parameter), the
// rails trimmed to their common range, and either the rails or the cubic
// blend surface between them handed out.
#pragma once

#include "kv/object/kv_types.h"

// The blend core.  spine: a 2-D spline in A's parameters; law: the radius
// law (re-parametrised onto the spine's domain in place; both stay the
// caller's).  Each tube turns about the spine on A, over the angles [angle,
// angle + pi] in the frame (T x N, N) of A's normal N; flags go to the
// blend surface builder (normalised to 0 or 1).  eps: the intersection
// tolerance; tol, angtol: fitting tolerances (angtol in radians).  Every
// output is optional and cleared first; with surface given the blend
// surface comes back there, otherwise the rails come back through railA
// and railB.  0 (also when nothing could be built: the outputs stay null);
// -1 tube A not built, -2 tube B not built, -3 no rail on A, -4 no rail on
// B.  The debug word (gi_vrb.h) adds the tubes and rails to the document.
int GI_VrbBlend(KV_SURFACE* A, KV_SURFACE* B, int flagA, int flagB, double angleA,
                double angleB, double eps, double tol, double angtol, KV_SPLINE* spine,
                KV_SPLINE* law, KV_SPLINE** railA, KV_SPLINE** railB, KV_SURFACE** surface);

// The rail cut on surface by tube (a bicubic approximation of a half tube
// whose first parameter is the spine's): the intersection segment longest
// along the tube, run with the spine, merged into one spline and
// re-parametrised by the spine.  0 with *rail (the caller's); -1 without
// (no intersection or segment, a curve that is not connected, or knots that
// would run backward where the radius exceeds the spine's curvature radius).
int GI_TubeRail(KV_SURFACE* surface, KV_SURFACE* tube, double eps, double tol, KV_SPLINE** rail);

// pipecmds.h - Pipe, ClosePoint and Extrude, and the nearest-point search
// over a face list that ClosePoint runs.
#pragma once

#include "core/frames.h"
#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

int PipeCommand();
// Pipe's radii, cap and thick settings to their initial values (no
// default radius, cap on, thin); they then last for the program run.
void InitPipeSettings();
int ClosePointCommand();
int ExtrudeCommand();

// The point of the faces nearest P: faces are visited by the distance of
// P from their boxes, and a face's exact nearest point is only computed
// while its box lies nearer than the best point so far (the faces whose
// box holds P first).  1 with the point in Q (and the face in *face when
// given), 0 when no face gave a point.
int NearestPointOnFaces(KV_FACE* const* faces, int n, const double* P, double* Q, KV_FACE** face);

// The pipe along the rail: one circle swept the whole rail (closed when
// the rail is), or the beginning circle at the rail's domain start turning
// into the end circle at its end.  A circle of radius 0 is a point section.
// One face, or when the swept surface is creased (a point section's) the
// shell of its smooth faces; null when the sweep fails, a lone circle has
// radius 0, or the result would fail the kernel's check.
KV_OB* PipeSurface(const CIRCLEREC* begin, const CIRCLEREC* end, const GK_NURB* rail);
// The section curve record of a circle: the rational circle, or for radius
// 0 the unit circle's knots with every control point at the centre,
// weight 1.  The GK code; the caller frees the record (FreeNurb).
int PipeSectionNurb(const CIRCLEREC* circle, GK_NURB* out);

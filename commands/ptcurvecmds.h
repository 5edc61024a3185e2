// ptcurvecmds.h - curves from picked points: InterpCrv (a cubic through
// them), Curve (them as control points) and InterpCrvSrf (a curve through
// points on a face, fitted in the face's parameters and laid onto its
// surface).  Each answers 1 with its curve added and 0 with nothing added.
#pragma once

#include "kv/object/kv_types.h"

// InterpCrvSrf's curve: the 2-D line or cubic through the (u, v) pairs
// traced on the surface (tolerance 0.01, depth 6), periodic when closed
// is set and the list is closed; null when none.  With report set a 2-D
// curve without a domain is reported.
KV_SPLINE* SurfaceCurveFromUv(const double* uv, int count, int closed, KV_SURFACE* srf,
                              int report);

int InterpCrvCommand();
int CurveCommand();
int InterpCrvSrfCommand();

// blendcmds.h - curvature-continuous blends: CurveBlend joins the picked
// ends of two open curves with a quintic Bezier; SrfBlend joins two
// surfaces along edges on sides of their domains with a surface that is
// quintic across them.  Both answer 1 with the blend added, 0 otherwise;
// the inputs stay in the document.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// The blend's six control points P0, Q0, R0, R1, Q1, P1 from the end
// points, the unit tangents pointing out of the curves and the curvature
// vectors there: 1, or 0 when the ends are closer than 1e-6.
int CurveBlendPoints(const double* P0, const double* T0, const double* K0, const double* P1,
                     const double* T1, const double* K1, double (*cv)[3]);

// Where a trimmed edge's parameter curve lies on its surface's domain: 0
// not along a constant parameter; 1 constant u inside, 2 u min, 3 u max; 4
// constant v inside, 5 v min, 6 v max (tested within 1e-6).  -1 when the
// edge has no parameter curve or a box cannot be read.
int EdgeSideCode(const KV_TEDGE* edge, KV_SURFACE* srf);
// The surface turned so that the edge of the side code lies at v = vmin,
// then its u reversed when pick is nearer the point at (umax, vmin) than
// at (umin, vmin).  The GK code.
int TurnSrfToEdge(GK_NURBSRF* srf, int side, const double* pick);
// The blend between two turned surfaces (domains made equal in place):
// 1 with *out allocated, 0 when the rows cannot be made compatible
// ("Couldn't make knots compatible.\n") or memory runs out.
int BuildSrfBlend(GK_NURBSRF* first, GK_NURBSRF* second, GK_NURBSRF* out);

int CurveBlendCommand();
int SrfBlendCommand();

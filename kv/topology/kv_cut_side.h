// kv_cut_side.h: whether a stretch of a cutting curve runs along a side of
// its surface that is no cut: a pole line or a seam.
#pragma once

#include "kv/object/kv_types.h"

// 1 when every sample of the stretch lies on one side of srf's domain of
// the kinds asked for (which: 1 a side that collapses to a point, a pole
// or apex; 2 a side across which the surface is closed, a seam; 3 either);
// such a stretch is boundary already, or lies on none of a face.  The
// p-curve, when given, is judged by its parameters (within 1e-9 of the
// domain's extent); else the 3-D curve by the distance (within tol) of each
// sample from the side's curve on the surface.  0 otherwise, also for
// missing curves or a failed evaluation.
int kv_cut_along_srf_side(KV_SURFACE* srf, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol, int which);
// The same for the p-curve's stretch [t0, t1].
int kv_cut_along_srf_stretch(KV_SURFACE* srf, KV_CURVE* pcrv, double t0, double t1, int which);

// A curve leaving a pole of srf along T (unit, from the pole into the
// curve): uv (on the pole's side, within 1e-9 of the domain's extent)
// takes the parameter along the pole line of the meridian it leaves on,
// kept on uv's side of a seam.  1 when uv was changed, 0 when it lies on no
// pole or the direction cannot be read.
int kv_pole_param_leaving(KV_SURFACE* srf, const double* T, double* uv);

// 1 when the surface points of the p-curve lie within tol of the 3-D
// curve: 65 samples at equal steps of both curves' domains, each judged
// at the matching point or else at its closest point on the curve.
int kv_pcrv_traces(KV_SURFACE* srf, KV_OB* pcrv, KV_OB* crv3d, double tol);

// The unit (du, dv) of crv at t, where it leaves or reaches a pole at uv,
// towards increasing t: from the feet of two points of the curve a
// thousandth and two thousandths of the way towards t_other (Richardson),
// on uv's side of a seam.  The surface's partials cannot give it there.
// 1, or 0 when a point or foot fails.
int kv_pole_uv_tangent(KV_SURFACE* srf, KV_OB* crv, double t, double t_other, const double* uv, double* duv);

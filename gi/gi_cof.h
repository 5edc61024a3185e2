// gi_cof.h - curves lying exactly on a face: through picked face points
// with given end directions (cof), offset along the face by a distance
// measured on it (cofoff), and the face's iso-parameter curves through a
// point cut to the trimmed face (flowline); and the kernel paths behind
// them.
#pragma once

#include "kv/object/kv_types.h"

// The most parameter pairs cof takes: the From point and 63 more.
constexpr int kGiCofMaxPairs = 64;

// The unit parameter-plane direction d at (u, v) of srf along the 3-D
// direction D.  0; -1 when the derivatives fail or the direction vanishes
// there.
int GI_FaceDirToUv(KV_SURFACE* srf, const double* uv, const double* D, double* d);

// The 3-D curve on srf that follows the cubic through the count (>= 2)
// parameter pairs uv (u0 v0 u1 v1 ...), leaving P0 along D0 and arriving
// at Q along D1 (the directions mapped to the parameter plane at the first
// and last pairs).  0 with *out; -1 with *out null when a direction cannot
// be mapped, the points do not make a cubic (two in a row coincide) or the
// fit onto the surface fails (a chord standing in for a failed fit is
// refused).  Nothing else is left behind.
int GI_CurveOnFaceThrough(KV_SURFACE* srf, int count, const double* uv, const double* P0,
                          const double* D0, const double* Q, const double* D1, double tol,
                          KV_OB** out);

// The curve's image in the parameter plane of face's surface (*pcrv) and
// its rebuild on the surface over the image's parameters (*base), both
// within tol.  0; -1 with both null when either fit fails or the image
// lies wholly outside the face's loops.
int GI_FaceCurveBase(KV_FACE* face, KV_OB* curve, double tol, KV_CURVE** base, KV_CURVE** pcrv);

// 1 when curve is the 3-D curve of a trimmed edge of face, or of the twin
// of one, with *te that trimmed edge of face's own; else 0.
int GI_CurveIsFaceEdge(KV_FACE* face, KV_OB* curve, KV_TEDGE** te);

// The pieces of face's iso-curves u = uv[0] and v = uv[1] inside the face:
// the two results whole when they hold fewer than three members between
// them, else every result of two or more members broken into one curve per
// member, U's first.  0 with *count curves in a new array *out (free());
// else nothing is left behind and the answer names the failing step: 1 the
// u extraction, 2 the v extraction (*status its code), -1 the heap.
int GI_FlowlineCurves(KV_FACE* face, const double* uv, int* count, KV_OB*** out, int* status);

// Handlers: 1 done, 0 cancelled or failed.
int cof();
int cofoff();
int flowline();

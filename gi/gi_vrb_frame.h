// gi_vrb_frame.h - the geometry vrbe, vrbf and vrbfs prepare for the blend
// core: the frame across the spine on surface A, the angle of surface B's
// reversed normal in it, the start angles of the two half tubes, and the
// curve where two surfaces meet.
#pragma once

#include "kv/object/kv_types.h"

// The frame at spine parameter t (spine: a 2-D spline in A's parameters):
// P the point of A there, E1 = unit(T x N) across the spine in A's tangent
// plane (T the unit 3-D tangent of the spine's image), N A's unit normal.
// 0; -1 the spine cannot be evaluated; -2 no normal on A; -3 a zero
// tangent; -4 T parallel to N.  Outputs are written only on 0.
int GI_EdgeFrameAt(KV_SPLINE* spine, KV_SURFACE* A, double t, double* P, double* E1, double* N);

// The angle of B's reversed unit normal at uv in the frame (E1, E2):
// atan2(-N . E2, -N . E1) in (-pi, pi].  0, or -1 without a normal.
int GI_NormalAngleInFrame(const double* E1, const double* E2, KV_SURFACE* B, const double* uv,
                          double* angle);

// The half tubes' start angles before the commands' side corrections:
// *angleA = pi/2, *angleB the mean of the angles of B's reversed normal at
// the spine's two ends (uvB[0] at its start, uvB[1] at its end), the end
// angle first brought within pi of the start one.  0, or -1 when a frame
// or a normal fails (outputs untouched).
int GI_VrbStartAngles(KV_SPLINE* spine, KV_SURFACE* A, KV_SURFACE* B, const double uvB[2][2],
                      double* angleA, double* angleB);

// The curve where surfaces A and B meet, with its parameter curves on A
// and on B, all three taken out of the intersection (the caller's).  Of
// several segments (32 looked at) "Select edge to blend." and the object
// chooser decide.  0, or -1 with the outputs null (nothing found, or the
// chooser cancelled).
int GI_FaceIntersectionCurve(KV_SURFACE* A, KV_SURFACE* B, double eps, double ftol,
                             KV_CURVE** pcrvA, KV_CURVE** pcrvB, KV_CURVE** curve);

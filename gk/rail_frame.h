// rail_frame.h - coordinate frames along sweep rails: rotation-minimising
// frames along one rail, planar frames whose x axis stays in a plane, and
// two-rail frames whose x axis runs from one rail to the other.
//
// Frames are GK_RAIL_FRAME records in caller-supplied arrays, one per
// parameter.  Rail parameters must lie in the rail's domain and must not
// decrease (repeats are allowed); points and derivatives are taken from the
// right.
#pragma once

#include "gk/gk_types.h"

// Rotation-minimising frames of the 3-D rail: z the unit tangent, x carried
// along without turning about it.  UnitFrameX0 (optional) is the first x
// axis; without it a curved rail starts with its principal normal and a
// straight one with GK_PerpendicularVector of its tangent.  0; -1 first
// evaluation failed; -2 zero first derivative at t[0]; -3 no initial x
// axis; -4 a point and tangent evaluation failed; GK_ILLEGAL_INPUT (also
// for a UnitFrameX0 off unit length by more than 1e-4 or with a component
// along the tangent above 0.001).  Failed integrations are reported and
// the frame completed by projection.
int GK_Get1RailFrames(const double* UnitFrameX0, const GK_NURB* rail, int t_count, const double* t,
                      GK_RAIL_FRAME* frame);

// Frames of a 3-D rail whose x axis is N x tangent (N the unit plane
// normal).  0; -1 rail evaluation failed; -2 a frame failed (its frame is
// still filled); GK_ILLEGAL_INPUT.
int GK_GetPlanarRailFrames(const double* plane_normal, const GK_NURB* rail, int t_count,
                           const double* t, GK_RAIL_FRAME* frame);
// One planar frame from the rail derivative D and the unit normal N; the
// axes are always filled.  0; -1 D is zero; -2 N is parallel to D.
int GK_GetPlanarRailFrame(const double* D, const double* N, double* X, double* Y, double* Z);

// Frames at the parameter pairs (t0[i], t1[i]) of two rails (2-D or 3-D)
// and the half distances of the rail points.  When the rails meet at the
// first pair, that frame's x and y axes are reversed.  0; -1, -2 rail 0 or
// rail 1 evaluation failed; -3 a frame failed; GK_ILLEGAL_INPUT.
int GK_Get2RailFrames(const GK_NURB* rail0, const GK_NURB* rail1, int t_count, const double* t0,
                      const double* t1, double* half_width, GK_RAIL_FRAME* frame);
// One two-rail frame from the rail points and derivatives (3-D);
// half_width and origin may be null.  0; 1 the rails meet (frame from the
// tangents alone, half width 0); -1 across parallel to forward; -2 rails
// together without a forward direction; -3 rails together and (anti)
// parallel.  The axes are always filled.
int GK_Get2RailFrame(const double* P0, const double* D0, const double* P1, const double* D1,
                     double* half_width, double* origin, double* X, double* Y, double* Z);

// kv_gcon.h: the continuity of two faces across a shared edge, cached in
// the trimmed edge's gcon (-1 unknown, 0 the faces meet at an angle, 1
// tangent-continuous; -2, stored on a seam twinned with its own reversed
// copy, is kept), the foot of a point on a surface by Newton steps, and the
// meeting point of a spline's end tangents.
#pragma once

#include "kv/object/kv_types.h"

// The edge's stored gcon when it is not -1, otherwise kv_te_gcon_compute.
// -1 for a null edge.  status is for reports through the error hook; the
// continuity test reports nothing and leaves it alone.
int kv_te_gcon(KV_TEDGE* te, int* status);
// Computes the continuity across the edge, stores it on the edge and its
// twin and returns it: -1 when it cannot be decided (no twin, no 3-D curve,
// a face without surface, an evaluation or a foot that fails) or for a null
// edge; a stored -2 is returned unchanged.
int kv_te_gcon_compute(KV_TEDGE* te, int* status);
// Mode null: every edge of the face and its twin get gcon -1; any other
// mode: only the edges without twin.  Returns mode.
void* kv_face_reset_gcon(KV_FACE* face, void* mode);
// kv_face_reset_gcon for every face of the shell.  Returns mode.
void* kv_shell_reset_gcon(KV_SHELL* shell, void* mode);
// Refines uv so that the point of the 3-D surface there is the foot of P:
// at most 17 Newton steps in the tangent plane, each clamped into the
// domain.  1 when a step became shorter than 1e-8, 0 when the partials are
// (nearly) parallel, an evaluation fails or the steps do not converge.
int kv_srf_foot_newton(const double* P, double* uv, KV_SURFACE* srf);
// For a one-span spline its second control point; otherwise where the line
// through the first control point along the first leg meets the line
// through the last control point along the last leg reversed: 1 with the
// point in out (dim coordinates, 2 or 3).  0 when a leg has zero length,
// the lines do not meet, or for a null spline or output.
int kv_bs_tangents_meet(KV_SPLINE* bs, double* out);

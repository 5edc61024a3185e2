// kv_f_sph_cne.h: the face pair of a spherical face (A) and a conical face
// (B) whose sphere rests in the cone, touching it along a circle, under the
// handler contract of kv_xff_circle.h.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// Answered only when the sphere rests in the cone: its centre within the
// distance tolerance of the cone's axis line and |d sin(alpha) - R| below
// 1e-8 (d the centre's distance from the apex, alpha the half-angle);
// otherwise declined (0).  The contact circle is cut at the angles (about
// the axis) where it crosses both surfaces' knot lines and at its crossing
// records; every piece whose middle lies on both surfaces within 1e-7
// and inside both faces is fitted within ftol (3-D curve and both p-curves,
// pe_tol ftol), its ends take the ids of the records there or fresh ones,
// side codes 0 along the touching circle; pieces meeting end to end are
// joined.  Edges run along the first record's tangent (with rising angle
// without records).  1 when answered; an error is left in *err.
int kv_f_sph_cne(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);

// kv_srf_revolve.h: a profile turned about an axis between two angles, with
// the turn in u and the profile in v (the rev command's surface).  Unlike
// kv_bld_srf_rev_arc the angles are degrees, a sweep within the angle
// tolerance of none or of a full turn gives the full turn, and the result
// is parametrised by the lengths of its control net.
#pragma once

#include "kv/object/kv_types.h"

// The axis of a turn: a point and a unit direction.
struct KV_REVOLVE_REC {
    double O[3];
    double A[3];
};

// X turned about the axis (right-handed) by the angle of cosine c and
// sine s, cs = (c, s): F + c R + s (A x R), F the foot of X on the axis
// and R = X - F.  0.
int kv_revolve_pt(const KV_REVOLVE_REC* rec, const double* cs, const double* X, double* out);

// The profile (a 3-D spline) turned about the axis through O along A from
// a0 to a1 degrees, always in the positive sense about A (350 to 10 turns
// 20 degrees through 0).  tol > 0: the arc refitted without weights within
// tol (of the unit circle); else exact and rational.  0 with the surface in
// *out (null when the tensor product cannot be made); -1 for a missing
// argument or out, a zero A, or an arc (or refit) that cannot be made.
int kv_srf_revolve(KV_SPLINE* profile, const double* O, const double* A, double a0, double a1,
                   double tol, KV_SURFACE** out);

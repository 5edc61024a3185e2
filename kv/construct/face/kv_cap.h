// kv_cap.h: closing open shells by capping the loops of their naked edges
// with planar faces, and the in-plane frame the caps are built in.  A pair
// of coplanar naked loops, one inside the other, or of two open curves gets
// one cap (kv_cap2.h).
#pragma once

#include "kv/object/kv_types.h"

// In-plane frame of the unit normal N: with a the index of N's largest
// component and i of the second largest, U[a] = -N[i], U[i] = N[a], 0
// elsewhere, normalised; V = unit(N x U).  0, or -1 when N[a] is zero or V
// cannot be normalised.
int kv_plane_frame(const double* N, double* U, double* V);
// The connected curves the shell's naked edges form, or null when it has
// none (or the heap fails).  A naked edge running against its 3-D curve
// contributes a reversed copy (domains negated), so that every curve runs
// the way its loop does; the shell is not changed.
KV_CRVS_LIST* kv_shell_naked_crvl(KV_SHELL* shell);
// The planar face bounded by a copy of the closed 3-D curve, its normal the
// one about which the curve runs counter-clockwise.  *status_out: 0; 6 (null)
// the curve has no member or is not 3-D; 7 (null) it is not planar.  Null
// also when no in-plane frame exists, and with *status 1 when building the
// face failed; *status is 0 otherwise (either pointer may be null).
KV_FACE* kv_cap_face(KV_CURVE* crv, int* status_out, int* status);
// Caps every naked loop of the shell that is planar and adds the cap with
// tolerance t1 (t2 is the tolerance of the two-loop cap).  The number of
// caps that twinned at least one edge (their box and outer value then
// updated); -1 when building or adding a cap raised a status (the caps
// added before it stay).  Exactly two coplanar naked curves, both open or
// one loop inside the other, get one cap by kv_cap_face2 (either curve
// first); two loops side by side are capped each on its own.  A shell left
// without naked edges whose outer value the ray test could not decide gets
// the sign of the volume its faces enclose.  *status is set to 0.
int kv_shell_cap_holes(KV_SHELL* shell, double t1, double t2, int* status);
// Interface entry point: a new closed shell of the object with its holes
// capped (both tolerances the coarse one).  0 with *out; -1 out null; -2 a
// null object; -3 the object does not convert to a shell; -4 nothing was
// capped (the shell deleted); -99 check mode found the shell invalid.
int kv_shell_close(KV_OB* ob, KV_SHELL** out);

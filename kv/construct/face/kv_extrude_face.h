// kv_extrude_face.h: a face (or surface) swept along a vector into a
// closed shell: the base face pointing against the sweep, its translate and
// one side face per edge, every edge twinned.
#pragma once

#include "kv/object/kv_types.h"

// The closed shell of F (a surface or a face, not changed) swept along D:
// 0 with the shell in *out; -1 out null; -2 F null or of another class;
// -3 D of length exactly 0; -4 F's normal at the centre of its domain
// cannot be evaluated; -5 that normal perpendicular to D (dot product
// exactly 0); -6 the shell could not be built; -99 the shell failed its
// check in check mode (deleted).
int kv_extrude_face(KV_OB* F, const double* D, KV_SHELL** out);
// The worker on the face in *rec (taken over, the slot cleared): the base
// face B, its translate by D with flipnorm toggled, and per loop one side
// face on each edge with its own 3-D curve (the extrusion of that curve,
// its natural loop twinned with the base edge, the top edge, and the
// neighbouring side faces in a ring); outer -1 when B's oriented normal
// points along D, else +1.  Null (the face left in *rec) when B has an
// owner, is linked into a ring, has a twinned edge, when |D| is not above
// twice the smallest edge tolerance (at most 1e-6), when a loop has no
// edge with a 3-D curve, or when building fails.
KV_SHELL* kv_face_extrude_shell(KV_FACE** rec, const double* D);

// kv_x_te_fac.h: a trimmed edge intersected with a face in one call.  The
// meeting points come back as a ring of KV_TEFXD records in ascending edge
// parameter, each with the hits that say where the point lies on the face
// and how the edge passes there.  An edge collapsed to a pole and a straight
// edge against a planar face take their own routes (kv_x_te_fac_sing.h,
// kv_x_line_pln.h); every other edge goes through the curve-surface
// intersection and the record stages.
#pragma once

#include "kv/object/kv_types.h"

// *ring: the records (null when none), owned by the caller; *status 0, 1
// for a null edge or face, 91-93 from the pole route; *err the code of a
// failed stage (then *ring is null and nothing is left allocated).  tol
// below the distance tolerance 1e-6 is raised to it.  On the records: side
// codes at the ends of the edge are 0 outward (within the parametric
// tolerance of an end all of them, else those 100 and those of magnitude 3
// or more on a boundary edge), crossing codes +-1 are doubled where the
// edge's own face is tangent to the face, and every id is 0.  Any output
// pointer may be null.
void kv_x_te_fac(KV_TEDGE* tedge, KV_FACE* face, double tol, KV_TEFXD** ring, int* status,
                 int* err);

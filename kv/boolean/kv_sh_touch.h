// kv_sh_touch.h: whether a shell lying inside another comes within a
// tolerance of the other's boundary.  A void that touches the outer
// boundary (a cylinder inside a box tangent to its side, a ball touching
// a face) is no solid of two shells: the Booleans refuse such a hollow.
#pragma once

#include "kv/object/kv_types.h"

// 1 when some face of inner has a point within tol of a point of some face
// of outer (P, when given, receives the point on inner), else 0 (also for
// null shells or faces without surfaces).  Each pair of faces whose boxes
// come within tol is searched from a 17 x 17 grid of the inner face's
// surface: the three samples nearest the outer face's surface whose feet
// lie on that face start a pattern search down the distance, and a point
// counts only with both it and its foot in (or on the loops of) their
// faces.  A contact outside every start's reach is missed: the answer is
// 0 then, as for shells apart.
int kv_shell_touches(KV_SHELL* inner, KV_SHELL* outer, double tol, double* P);

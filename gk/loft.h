// loft.h - surfaces through a row of compatible section curves: the cubic
// loft (passes through every section, cubic across them) and the ruled
// loft (order 2 across them).  Direction 0 runs across the sections,
// direction 1 along them; row i of the CV grid is built from section i,
// and a whole row counts as one interpolation point (interp.h's layout).
#pragma once

#include "gk/gk_types.h"

// Every section must be present and share dim, is_rat, order, cv_count and
// knots (within the knot tolerance), else GK_ILLEGAL_INPUT.  The input's
// aCV and aKnot arrays pass to the surface (fields set null); arrays placed
// in the output stay there for the caller on failure.  Rows are copied only
// where source and destination differ, so a grid given in aCV may already
// hold the sections in place.
// Cubic: GK_SUCCESS, GK_ILLEGAL_INPUT, GK_OUT_OF_MEMORY or the solve's code.
int GK_LoftNurbs(GK_LOFT_INPUT* pInput, GK_NURBSRF* pNurbSrf);
// Ruled (a periodic loft behaves as closed): GK_SUCCESS, GK_ILLEGAL_INPUT,
// GK_OUT_OF_MEMORY.
int GK_RuledLoftNurbs(GK_LOFT_INPUT* pInput, GK_NURBSRF* pNurbSrf);

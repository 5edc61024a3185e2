// kv_sphere_shell.h: the closed sphere of two congruent trimmed faces laid
// out like the two pieces of a baseball's leather, sharing one seam of
// eight circular arcs, so neither face has a pole or a degenerate edge.
#pragma once

#include "kv/object/kv_types.h"

// The sphere about centre (null: the origin) of radius |r|; r of +0 or -0
// gives sqrt 2, a negative r the shell turned inside out (flipped faces,
// outer -1).  Built for radius sqrt 2 about the origin, then scaled and
// moved.  Null only when the heap fails (nothing is left allocated).
KV_SHELL* kv_sphere_shell(const double* centre, double r);

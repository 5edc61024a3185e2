// kv_xff_conic.h: face pairs of a cylinder with a plane or another
// cylinder, trimmed in closed form: conic edges (the circle or ellipse a
// plane cuts from a cylinder) and straight edges along common rulings,
// under the handler contract of kv_xff_circle.h.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// A cylinder face, B a plane (PLANE or PLNQUAD).  Always handled; nothing
// without crossing records.  A perpendicular plane gives circles (straight
// p-curves on the cylinder), an oblique one ellipses (the cylinder's circle
// moved along its axis onto the plane); a plane along the axis gives its
// two lines (codes +-1) or the touching line (+-2).
int kv_f_cyl_pln(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
// Two cylinder faces: parallel cylinders cutting each other give two lines
// (+-1), touching ones their line (+-2 by the faces' orientations and
// radii); crossed cylinders are declined (0).
int kv_f_cyl_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);

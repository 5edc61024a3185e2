// kv_xff_conic.h: face pairs of a cylinder or cone with a plane, and of
// two cylinders, trimmed in closed form: conic edges (the circle or ellipse a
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
// A cone face, B a plane (PLANE or PLNQUAD).  Always handled; nothing
// without crossing records.  A plane perpendicular to the axis gives circles
// (straight p-curves on the cone), an oblique one ellipses, parabolas or
// hyperbolas (the cone's wide end circle carried along the rulings onto the
// plane); a plane through the apex gives its two rulings (codes +-1) or the
// touching ruling (+-2).
int kv_f_cne_pln(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
// Two cylinder faces: parallel cylinders cutting each other give two lines
// (+-1), touching ones their line (+-2 by the faces' orientations and
// radii); crossed cylinders are declined (0).
int kv_f_cyl_cyl(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
// A cylinder face, B a cone: their common ruling (rulings between
// neighbouring crossing records, midpoints inside both faces, side codes 0
// where the faces only touch).  Declined (0) when they share no ruling and
// when a record lies on the cone's collapsed side.
int kv_f_cyl_cne(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);
// Two cone faces sharing their apex or a ruling through both apexes: the
// ruling edges, joined end to end.  Declined otherwise.
int kv_f_cne_cne(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err);

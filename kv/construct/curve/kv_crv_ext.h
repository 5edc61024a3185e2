// kv_crv_ext.h: extending open curves beyond an end by a length (straight,
// along the end's circle of curvature, or carrying the end span on), up to
// a boundary object or along a face, and extruding a curve into a surface.
// Every extension is a new spline or curve holding the added part alone,
// its parameters continuing the curve's at that end; the caller joins it.
#pragma once

#include "kv/object/kv_types.h"

// End flags: 0 the start of the curve, 1 its end.  Types of kv_crv_extend:
// 0 line, 1 arc, 2 smooth.

// The straight line tangent at the end, length d, on [t1, t1 + d] (end) or
// [t0 - d, t0] (start).  0; -1 no out; -2 null curve; -3 d <= 0; -4 no
// domain; -5 no end point or tangent; -6 no line; -99 check mode.
int kv_crv_ext_line(KV_OB* crv, double d, int end, KV_SPLINE** out);
// The arc of the end's curvature, length L, parameter advancing by arc
// length; a straight line where the curvature vanishes.  0; -1; -2 no curve
// or L = 0; -3 L not above 1e-10; -4 no domain or end frame; -6 no arc; -7
// no line; -8 the arc would turn through 2 pi or more; -99.
int kv_crv_extend_arc(KV_OB* crv, double L, int end, KV_SPLINE** out);
// The end span's polynomial carried on by the parameter step L / |Q'(t)|.
// 0; -1; -2 no curve; -3 L not above 1e-10; -4 no domain; -5 no end
// derivative; -6 a vanishing end derivative; -7 (-8) the end (start) span
// cannot be carried on; -9 no extension; -99.
int kv_crv_extend_smooth(KV_OB* crv, double L, int end, KV_SPLINE** out);
// The extension of the type by d at the end.  0; -1 no out; -2 null curve
// or d = 0; -3 d < 0; -4 a type outside 0 .. 2; -5 not open; -6 / -7 / -8
// the line / arc / smooth extension failed; -99.
int kv_crv_extend(KV_OB* crv, int type, double d, int end, KV_SPLINE** out);
// The extension of the type from the curve's end up to the nearest crossing
// with bnd beyond it.  Where bnd cannot be intersected and dir is given,
// bnd extruded along dir stands in for it.  0; -1 no out; -2 null curve or
// boundary; -3 not open; -4 no curve; -5 the extension failed; -6 the
// extension does not meet the boundary; -99.
int kv_crv_extend_to(KV_OB* crv, KV_OB* bnd, int type, int end, const double* dir,
                     KV_CURVE** out);
// The curve extended along the face up to its boundary at the start (ends
// 0), end (1) or both (2, or any other value).  0 (an end that could not be
// extended stays as it was); -1; -2 null curve or face; -3 not open; -4 no
// curve; -5 not a face; -6 both ends asked for and both failed, or a
// face-face run or the heap failed at either end; -99.
int Kv_extend_crv_face_bnd(KV_OB* crv, KV_OB* face, int ends, KV_CURVE** out);
// The 3-D curve swept by x along unit V, v domain [0, max(|x|, 10 coarse
// tolerances)]: a surface when tangent-continuous, else a one-face shell.
// 0; -1; -2 no curve or direction, or not 3-D; -3 |x| not above 1e-6 or a
// zero direction; -4 not one spline; -5 no surface; -99.
int kv_crv_extrude_dir(KV_OB* crv, const double* V, double x, KV_OB** out);

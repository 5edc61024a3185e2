// kv_convert.h: conversions of kernel objects into the one class a caller
// needs (a single spline, a curve, a face, a shell, a surface).  The input
// is never changed; the result is a new object owned by the caller.  0, or
// a negative code with *out null: -1 a missing output, -3 an object of a
// class that does not convert, -99 the result failed its check in check
// mode.
#pragma once

#include "kv/object/kv_types.h"

// One spline: a copy of a spline, a curve's members joined into one, a
// trimmed edge's 3-D curve (own or twin's) joined and reversed when the
// edge runs against it, anything else through kv_convert_to_crv.  -3 when
// no spline results.  In check mode a spline whose only fault is message
// 31 (not tangent-continuous, degree 2 or more) is kept and 1 returned.
int kv_convert_to_bs(KV_OB* ob, KV_SPLINE** out);
// One curve: a spline's copy as a curve's only member; a copy of a curve;
// a trimmed edge's 3-D curve (member ring reversed when revedge is 1); a
// boundary's edges in loop order (seams inside the loop and edges along
// collapsed sides passed over); the members of a list of objects or of
// curves joined end to end, each next member reversed, the result so far
// reversed or both as their ends meet (squared distance 1e-12 at every
// pairing), the first member open and of dimension 2 to 10.  Its form
// decided again and its members split at kinks.  -3 unsuitable or not
// joinable, -5 an edge of a boundary gave no curve, -9 the members do not
// connect.
int kv_convert_to_crv(KV_OB* ob, KV_OB** out);
// As kv_convert_to_crv for a spline, the spline itself made the curve's
// member rather than a copy: *bs is cleared once taken (deleted with the
// curve on failure), left to the caller when it is not a spline or no
// curve could be made for it (-3).
int kv_convert_spline_to_crv(KV_SPLINE** bs, KV_OB** out);
// One face: a surface's copy with its natural boundary, a copy of a face;
// a list, surface list, shell, part or assembly of exactly one component
// gives that component converted.  -3 for other classes; -99 in check mode
// when the result fails its check (it is deleted).
int kv_convert_to_face(KV_OB* ob, KV_FACE** out);
// One shell: a copy of a shell; a list, surface list, part or assembly of
// exactly one component gives that component converted; anything else
// (a face, a surface, ...) through kv_convert_to_face and
// kv_shell_from_faces.  -3 when no face or no shell results; -99 as above.
int kv_convert_to_shell(KV_OB* ob, KV_SHELL** out);
// One surface: a copy of a surface or of a face's surface; a list or
// surface list of exactly one member gives that member converted.
int kv_convert_to_srf(KV_OB* ob, KV_SURFACE** out);

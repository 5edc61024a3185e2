// kv_convert.h: conversions of kernel objects into the one class a caller
// needs (a single spline, a curve, a face, a shell).  The input is never changed;
// the result is a new object owned by the caller.  0, or a negative code
// with *out null: -1 a missing output, -3 an object of a class that does
// not convert.
//
// So far the classes the document wraps convert: splines and curves to
// splines and curves, surfaces and faces to faces, faces and shells to
// shells, and containers of one such component.  Trimmed edges, boundaries
// and surfaces to shells come with the rest of the conversions.
#pragma once

#include "kv/object/kv_types.h"

// One spline equal to the object: a copy of a spline, a curve's members
// joined into one.  -3 when no spline results.
int kv_convert_to_bs(KV_OB* ob, KV_SPLINE** out);
// One curve: a spline's copy as a curve's only member, a copy of a curve;
// its form decided again and its members split at kinks.  -3 unsuitable,
// -9 the members do not connect.
int kv_convert_to_crv(KV_OB* ob, KV_OB** out);
// One face: a surface's copy with its natural boundary, a copy of a face;
// a list, surface list, shell, part or assembly of exactly one component
// gives that component converted.  -3 for other classes; -99 in check mode
// when the result fails its check (it is deleted).
int kv_convert_to_face(KV_OB* ob, KV_FACE** out);
// One shell: a copy of a shell; a list, surface list, part or assembly of
// exactly one component gives that component converted; a face's copy
// becomes a one-face shell.  -3 for other classes; -99 as above.
int kv_convert_to_shell(KV_OB* ob, KV_SHELL** out);

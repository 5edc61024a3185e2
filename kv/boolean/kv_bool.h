// kv_bool.h: booleans of any two kernel objects that make shells: union,
// intersection, difference and the boolean trim (the first cut by the
// second, the parts of it outside the second kept).
//
// Both operands are converted to shell copies and never changed; the
// copies not returned are deleted on every path.  When no face of one
// meets the other, containment decides (kv_shell_in_shell at twice the
// fine tolerance).  The result is a new object for the caller: a shell, or
// for the difference and the trim of a shell wholly inside the first a
// part of two shells (the first outward, the second reversed as a void).
//
// Codes: 0 the boolean made the result; 1 nothing was cut and B lies
// inside A; 2 nothing was cut and A lies inside B (union and intersection);
// -1 no result pointer; -2 an operand is null; -3 the operands are equal
// (kv_compare); -4 / -5 the first / second operand makes no shell; -6 the
// shell operation failed; -7 union or intersection: apart or undecided,
// difference or trim: A lies inside B; -8 difference or trim: apart or
// undecided, or B inside A touching A's boundary (kv_shell_touches: the
// void would touch the outer shell), union or intersection: no result
// object; -9 difference or trim: no result object; -99 check mode on and
// the result failed its check.  The result pointer is null except on 0, 1
// and 2.
#pragma once

#include "kv/object/kv_types.h"

int kv_bool_union(KV_OB* a, KV_OB* b, KV_OB** result);
int kv_bool_intersect(KV_OB* a, KV_OB* b, KV_OB** result);
int kv_bool_difference(KV_OB* a, KV_OB* b, KV_OB** result);
int kv_bool_trim(KV_OB* a, KV_OB* b, KV_OB** result);

// The test every Boolean puts a cut shell result to before returning it:
// 1 when r holds what op (0 union, 1 intersection, 2 difference) of a and b
// keeps, tried both ways at tolerance tol; 0 when r is found wrong; -1 for
// another op or a missing argument.  r is taken to be made of pieces of a's
// and b's faces, as a Boolean's result is: a face of r whose box keeps clear
// of one operand is judged as the other's.  Open to rows that hand it a
// wrong result, which no Boolean makes on purpose.
int kv_bool_result_holds(int op, KV_SHELL* r, KV_OB* a, KV_OB* b, double tol);

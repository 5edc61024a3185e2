// kv_sh_bool.h: union, intersection and difference of two closed shells,
// worked on the caller's shells themselves.
//
// Only the union is computed: the trimmed edges of each shell are cut by
// the faces of the other, the face pairs intersected, the boundary edges
// split where the cuts land, the cuts chained into loops and spliced into
// their faces, and the parts outside the other shell joined into one new
// shell.  Intersection and difference reverse operands (inside and
// outside change places), unite, and reverse the result.
//
// The status is the caller's word, 0 on entry; it is never cleared, so a
// word already set makes the union fail at its first test.  Failures go
// through kv_error_hook as 6189 with the stage (1 edge/face pass, 2
// segment build, 3 face pairs, 4 edge splitting, 5 chaining, 6 end
// linking, 7 cutting and joining), class 904, severity 2.  The stop poll
// of the progress hook runs under owner 6188 (12 steps) and counts as a
// failure of the stage it ends.
#pragma once

#include "kv/object/kv_types.h"

// The union of closed shells a and b at the face-pair tolerance tol.
// A new shell (no owner): a and b are left without faces, for the caller
// to delete.  Null with *status untouched when a or b is null, or the
// boxes lie more than 2 distance tolerances apart; null with *status still
// 0 when nothing was cut (a and b keep their faces).  Null with *status
// set: failure, a and b possibly changed and only fit for deletion.
KV_SHELL* kv_sh_union(KV_SHELL* a, KV_SHELL* b, double tol, int* status);
// a and b reversed and united, the result reversed.  On success a and b
// stay reversed and empty; null without error turns them back; on failure
// they stay reversed.
KV_SHELL* kv_sh_intersect(KV_SHELL* a, KV_SHELL* b, double tol, int* status);
// a minus b: a reversed and united with b, the result reversed.  Null
// without error turns a back; on failure a stays reversed.
KV_SHELL* kv_sh_difference(KV_SHELL* a, KV_SHELL* b, double tol, int* status);

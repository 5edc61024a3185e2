// kv_sh_join.h: the object joins of shells: two shells joined along their
// naked edges, and a face added to a shell.  Both work on converted copies
// of their inputs: 0 with the new shell in *out, -1 bad input, -2 nothing
// joined, -99 the result failed its check in check mode (it is deleted).
#pragma once

#include "kv/object/kv_types.h"

// Joins copies of a and b (anything that converts to a shell) within twice
// the coarse tolerance, trying b reversed when nothing twins.  -1 for a
// null out, a null object, a = b, one owning the other, or an object that
// does not convert.
int kv_sh_join_sh(KV_OB* a, KV_OB* b, KV_SHELL** out);
// Adds a copy of the face object to a copy of the shell object within
// twice the coarse tolerance, trying the face flipped when nothing twins.
// -1 as above, also for a shell without faces.
int kv_sh_join_face(KV_OB* face, KV_OB* shell, KV_SHELL** out);

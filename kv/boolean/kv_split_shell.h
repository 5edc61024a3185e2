// kv_split_shell.h: a shell (or anything that converts to one) split by a
// cutting surface, face or shell into the parts on either side, each the
// shell section of a fresh copy of the object, the second against the
// cutter reversed.
#pragma once

#include "kv/object/kv_types.h"

// *result: a new list owning two open shells, the object's part on one
// side of the cutter, then on the other.  0 with the list; 0 with no list
// when the cutter is a curve, trimmed edge or boundary (converted, no
// portions made), of another class, or when the cutter cuts nothing.
// -1 no result place; -2 a null object or cutter; -3 the object (or a
// curve-like cutter) does not convert; -4 the cutter does not convert to
// a shell; -6 the object does not convert a second time; -99 a section
// failed (error status, a heap failure, or a part failing the check in
// check mode).  The inputs never change; on failure nothing is left.
int kv_split_shell(KV_OB* ob, KV_OB* cutter, KV_LIST** result);

// kv_shell_outer.h: the outer value of a shell, which way its closed
// surface faces (+1 normals out, -1 in, 0 open or not decided).
#pragma once

#include "kv/object/kv_types.h"

// A shell without faces or with a naked edge (an edge with its own 3-D
// curve, no twin, not on a collapsed side) gets 0; a decided value stays.
// An undecided closed shell is left at 0 until the ray test can decide it.
void kv_shell_set_outer(KV_SHELL* shell);

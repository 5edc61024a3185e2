// kv_shell_outer.h: deciding a shell's outer value (closed or open, and for
// a closed shell the orientation of its faces).
#pragma once

#include "kv/object/kv_types.h"

// A shell without faces, or with a naked edge (a trimmed edge with its own
// 3-D curve, no twin, not along a collapsed side of its surface), gets
// outer 0; a non-zero outer is kept.  The orientation of a closed shell
// whose outer is 0 is found by a ray through the shell, which needs the
// trimmed-edge/face intersection; until that is available such a shell
// keeps outer 0.  Returns the shell's outer value (0 for null).
int kv_shell_set_outer(KV_SHELL* shell);

// kv_shell.h: the upper topology classes, all with parent KV_GOB: the shell
// KV_SHELL (type 28, a ring of faces), the part KV_PART (type 29, a ring of
// shells) and the assembly KV_ASSEMBLY (type 30, a ring of parts).
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_shell(KV_CLASS** table);
KV_CLASS** kv_register_part(KV_CLASS** table);
KV_CLASS** kv_register_assembly(KV_CLASS** table);

// The shell's box becomes the union of its faces' stored boxes (3
// coordinates, made when missing), starting from the first face's; the
// faces' boxes are not refreshed.  Nothing for a shell without faces.
void kv_shell_box(KV_SHELL* shell);
// The assembly's box becomes the union of the boxes (kv_obj_box) of each
// part's first shell, starting from the first part's (made when missing).
void kv_asm_box(KV_ASSEMBLY* asy);

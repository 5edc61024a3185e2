// kv_shell.h: the shell class KV_SHELL (type 28) and the part class KV_PART
// (type 29), both with parent KV_GOB.  A shell holds a ring of faces, a part
// a ring of shells.
//
// The records so far hold the life cycle (create, the shell's copy, delete
// with rings and owners), the links and components; the checks, compares,
// dumps, streams, boxes and transforms come with the rest of the topology
// classes.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_shell(KV_CLASS** table);
KV_CLASS** kv_register_part(KV_CLASS** table);

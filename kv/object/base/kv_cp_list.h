// kv_cp_list.h: the control-point list class KV_CP_LIST (type 8, parent
// KV_GOB): a chain of n points of dim coordinates with an optional box.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_cp_list(KV_CLASS** table);

// Empties the list's box when it has one and rebuilds it; nothing for null.
void kv_cp_list_set_box(KV_CP_LIST* list);

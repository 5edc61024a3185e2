// kv_cp_sorted.h: ascending lists of single values held as one-dimensional
// control-point lists (KV_CP_LIST of dimension 1), as the crossing lists of
// the parameter-line cuts keep them.
#pragma once

#include "kv/object/kv_types.h"

// Inserts the value into the ascending list *plist, making an empty list of
// dimension 1 first when *plist is null; nothing when plist is null.
// 0; -1 when the heap fails (the list is left as it was).
int kv_cp_list_add_sorted(double value, KV_CP_LIST** plist);
// The insertion itself: before the first node whose value is at least the
// new one, else at the end; the count grows by one.  0; -1 for a null list
// or when the heap fails.
int kv_cp_list_insert_value(double value, KV_CP_LIST* list);

// kv_cpl_list.h: the KV_CPL_LIST class (type 9, parent KV_GOB): a chain of
// control-point lists, linked through the members' own next and prev, with
// a 3-D box that goes stale when a member is added.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_cpl_list(KV_CLASS** table);

// Appends cp after cpln (cp becomes cpln; the only member of an empty
// list), n grows and the box is marked stale.  Nothing when either is null.
void kv_cpl_list_add(KV_CPL_LIST* list, KV_CP_LIST* cp);

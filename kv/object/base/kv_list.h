// kv_list.h: the KV_LIST class, a ring of links to objects of any class,
// each link saying whether the list owns (and so deletes) its object.
//
// Iteration: the ring has no end; callers take `length` steps from link0
// (kv_list_next_ob moves the current link on).
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_list(KV_CLASS** table);

// Adds a link to ob (owned when `owned` is odd) right after the current
// link, or after the last one when none is current; the new link becomes
// current.  The list's dimension rises to ob's when that is larger.
// Nothing for a null list.
void kv_list_add(KV_LIST* list, KV_OB* ob, int owned);

// Removes the current link (deleting an owned member); the link after it
// becomes current.  0; -1 when the member's delete failed, or when a
// non-empty list has no current link.
int kv_list_remove(KV_LIST* list);

// The member at the current link, moving the current link on; null for a
// null or empty list or without a current link.
KV_OB* kv_list_next_ob(KV_LIST* list);

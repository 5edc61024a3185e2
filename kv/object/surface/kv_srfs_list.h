// kv_srfs_list.h: the KV_SRFS_LIST class, a chain of nodes each owning one
// surface.  srfs is a cursor for callers (null or one of the n nodes); the
// chain has no ring: srfs0->prev and the last node's next are null.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_srfs_list(KV_CLASS** table);

// A new node holding srf, linked between next and prev (either may be
// null); null when the heap fails.
KV_SRFS* kv_bld_srfl_node(KV_SRFS* next, KV_SRFS* prev, KV_SURFACE* srf);
// Appends a node holding srf after the last node; n grows; srfs0 and srfs
// are set when the list was empty.  Nothing when either is null or the heap
// fails (n then stays as it was and srf stays the caller's).
void kv_srfl_add(KV_SRFS_LIST* list, KV_SURFACE* srf);

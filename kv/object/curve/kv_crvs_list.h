// kv_crvs_list.h: the KV_CRVS_LIST class, a chain of nodes each owning one
// curve, and its builders.  crvs is a cursor for callers (null or one of the
// n nodes); the chain has no ring: crvs0->prev and the last node's next are
// null.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_crvs_list(KV_CLASS** table);

// A new list: with a curve, n = 1 and one node holding it (crvs0 = crvs);
// otherwise empty.  Null when the heap fails.
KV_CRVS_LIST* kv_bld_crvl(KV_CURVE* crv);
// A new node holding crv, linked between next and prev (either may be null).
KV_CRVS* kv_bld_crvl_node(KV_CRVS* next, KV_CRVS* prev, KV_CURVE* crv);
// Appends a node holding crv after the last node; n grows; crvs0 and crvs
// are set when the list was empty.  Nothing when either is null.
void kv_crvl_add(KV_CRVS_LIST* list, KV_CURVE* crv);
// Generic delete; the pointer is cleared.
void kv_crvl_free(KV_CRVS_LIST** list);
// Deletes each node's curve and frees the node along next, until the chain
// ends, comes back to the first node or reaches a node linked to itself;
// the pointer is cleared.
void kv_crvl_nodes_free(KV_CRVS** node);

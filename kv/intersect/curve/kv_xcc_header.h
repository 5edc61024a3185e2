// kv_xcc_header.h: the KV_XCC_HEADER class, a curve-curve intersection
// request with its ring of KV_CCXD points (owned); the two curves are not.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_xcc_header(KV_CLASS** table);

// Frees every point of the ring and clears the head; nothing for null.
void kv_free_xcc_pts(KV_CCXD** ring);

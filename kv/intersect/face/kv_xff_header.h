// kv_xff_header.h: the KV_XFF_HEADER class, a face-face intersection
// request with its two rings of new trimmed edges (owned, each record with
// its te); the faces are not owned.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_xff_header(KV_CLASS** table);

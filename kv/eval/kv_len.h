// kv_len.h: the cached-length record of a spline (property key 21).
#pragma once

#include "kv/object/kv_types.h"

// Frees the ring of span records and the record; clears the pointer.
void kv_len_prop_free(KV_LEN_PROP** record);

// kv_tedl.h: release of KV_TEDL records, the new trimmed edges a face-face
// intersection cuts into a face.  A record owns its `te`.
#pragma once

#include "kv/object/kv_types.h"

// Unlinks the record from its ring, deletes its te, frees it and clears
// the pointer; 0 (also for null).
int kv_free_tedl(KV_TEDL** node);
// Frees every record of the ring from the head with kv_free_tedl.  The
// caller's head is left as it was and must not be used afterwards.
void kv_free_tedl_list(KV_TEDL** head);

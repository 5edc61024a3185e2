// kv_prop.h: property lists, small keyed lists of records attached to
// splines and surfaces (cached derived data and procedure records).  The
// newest entry is at the front; each entry owns its data, released by key.
#pragma once

#include "kv/object/kv_types.h"

// Data of the first entry with the key, or null.
void* kv_prop_get(KV_PROP** head, int key);
// Detaches the first entry with the key and returns its data (not freed).
void* kv_prop_take(KV_PROP** head, int key);
// Pushes an entry: 1 pushed; 0 when mode 1 found the key (the caller keeps
// the data) or the entry could not be allocated (likewise).  Modes 0 and 2
// release the data of an existing entry with the key first; modes 3 and
// above push without searching.
int kv_prop_set(KV_PROP** head, void* data, int key, int size, int mode);
// Releases one entry's data by its key and clears the pointer.
void kv_prop_free_data(void** data, int key, int size);
// Releases every entry and its data; the head becomes null.
void kv_prop_free_all(KV_PROP** head);

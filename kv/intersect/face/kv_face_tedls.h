// kv_face_tedls.h: release of the per-face records of the shell operations
// (KV_FACE_TEDLS with their KV_TEDL_CHAIN runs).  The trimmed edges of the
// runs survive unless the delete flag is set: on the success path they have
// been built into faces.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// Frees the ring: every chain of every record, then the record; *ring
// becomes null.  With del set each TEDL's trimmed edge is deleted too.
void kv_free_face_tedls(KV_FACE_TEDLS** ring, int del);
// Unlinks the chain record from its list (the caller moves a head that
// pointed at it), frees its TEDLs from first to last (a closed run is
// opened first) with their trimmed edges when del is set, frees the record
// and nulls the pointer.
void kv_free_tedl_chain(KV_TEDL_CHAIN** chain, int del);

// kv_xff_header.h: the KV_XFF_HEADER class, a face-face intersection
// request with its two rings of new trimmed edges (owned, each record with
// its te); the faces are not owned.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_xff_header(KV_CLASS** table);

// A new header (kv_new) with these fields; callers pass null rings and let
// the face-face driver fill them.  Null when the heap fails (the rings are
// then still the caller's).
KV_XFF_HEADER* kv_bld_xff_header(KV_FACE* fA, KV_FACE* fB, KV_TEDL* nteAdp, KV_TEDL* nteBdp,
                                 double ftol);
// Deletes the header with both rings and their trimmed edges; the faces are
// left alone; the pointer becomes null.
void kv_free_xff_header(KV_XFF_HEADER** h);

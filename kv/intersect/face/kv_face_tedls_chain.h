// kv_face_tedls_chain.h: gathering the pieces a shell's face pairs cut into
// one face (KV_FACE_TEDLS records) and stringing each face's pieces into
// runs that go end to start (KV_TEDL_CHAIN), ready to become parts of
// boundary loops.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// The record of face in *ring; a missing one is made and placed so that
// the ring stays ascending by record address, the lowest at the head.
// Null for a null ring pointer or face, or when the heap fails.
KV_FACE_TEDLS* kv_face_tedls_get(KV_FACE_TEDLS** ring, KV_FACE* face);

// Moves the entries of ring, in ring order, to the front of rec's pending
// list (each detached from its ring, its trimmed edge from its own links),
// so the pending list runs in reverse order of arrival.  0; -1 with the ring
// untouched when the pending record cannot be made or rec is null.
int kv_face_tedls_collect(KV_FACE_TEDLS* rec, KV_TEDL* ring);

// Whether end (0 start, 1 end) of e is met by at most one other end: its own
// other end when e is closed, the open ends of the chains, the ends of the
// pending entries (null-terminated from pending).  Ends of either kind
// count, so that a vertex of three or more ends is never chained.
int kv_tedl_end_unique(KV_TEDL* e, int end, KV_TEDL_CHAIN* chains, KV_TEDL* pending);

// Replaces rec's pending record by the chains of its entries.  0; -1 when
// a chain record cannot be made: the entries not yet chained then stay in
// one record at the end of the list, so that every entry is still reachable
// for kv_free_face_tedls.
int kv_face_tedls_chain_all(KV_FACE_TEDLS* rec);

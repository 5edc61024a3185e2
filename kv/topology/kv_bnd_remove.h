// kv_bnd_remove.h: taking a boundary out of its face, the untrim of one
// loop.
#pragma once

#include "kv/object/kv_types.h"

// Detaches bnd from its face and leaves it to the caller (owner, next and
// prev cleared).  An inner boundary is unlinked from the face's ring; the
// outer one is replaced, in its place and as the face's first boundary, by
// the natural boundary of the face's surface.  Every mated edge of bnd must
// have its twin in bnd itself.  0; -1 null; -2 no face; -3 an outer
// boundary that is not the face's first; -4 an inner boundary that is; -5 a
// null link in the edge ring; -6 a twin without boundary; -7 a twin in
// another boundary; -8 the natural boundary cannot be made; -12 an inner
// boundary alone in its ring.  Nothing changes on a negative result.
int kv_bnd_remove(KV_BOUNDARY* bnd);

// kv_tedge.h: the trimmed-edge class KV_TEDGE (type 25, parent KV_POB1).
//
// A trimmed edge is parametrised by its pedge (a 2-D KV_CURVE in the face's
// parameter plane); its 3-D point at t is edge(t), or edge(-t) when revedge
// is 1.  Of a twin pair only one member holds the 3-D curve; an edge along a
// collapsed side of the surface has no 3-D curve and no twin (singular).
#pragma once

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

KV_CLASS** kv_register_tedge(KV_CLASS** table);

// An empty trimmed edge (gcon -1, no links) cut from a node block, or from
// the heap when blk is null or full, as kv_new makes it (null, as from
// kv_new, before kv_init has registered the class).
KV_TEDGE* kv_te_new_in(KV_BLOCK* blk);

// The revedge value a writer stores: revedge itself when it is 0 or 1.  An
// unset edge (-1) without a 3-D curve of its own or its twin's gives 0; one
// with a curve gives what its geometry shows: 1 when the surface point at the
// pedge's start lies nearer the curve's end than its start (without a face,
// when the curve's domain matches the negated pedge domain better).  -1 for
// any other value, which no writer accepts.
int kv_te_revedge_to_write(KV_TEDGE* te);

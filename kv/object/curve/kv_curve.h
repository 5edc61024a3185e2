// kv_curve.h: the KV_CURVE class, a curve made of a ring of splines
// parametrised one after the other.
//
// Invariants (checked by kv_check): the ring from bs0 holds exactly nbs
// splines of the curve's dimension; bs, when set, is one of them; when the
// curve is connected (form >= 0) each member starts where the previous one
// ends, within 1e-10 of the domain length.  The curve owns its members and
// its box.
#pragma once

#include <cstddef>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

KV_CLASS** kv_register_curve(KV_CLASS** table);

// A copy of src (kv_copy's) with its record, box and members cut from a
// node block (the heap for what does not fit, or all of it when blk is
// null); null for a curve without members or when the heap fails.
// kv_curve_copy_bytes is the room that takes (0 for such a curve).
KV_CURVE* kv_curve_copy_in(KV_BLOCK* blk, KV_CURVE* src);
size_t kv_curve_copy_bytes(const KV_CURVE* src);

// The curve's domain tolerance: |t1 - t0| kv_tol_rel for its domain [t0, t1].
double kv_crv_ctol(KV_CURVE* crv);

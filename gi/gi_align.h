// gi_align.h - one curve's placement and extent: align (a copy moved,
// turned and scaled onto two new ends), flatten (a stretch replaced by its
// chord), cxtnd (an end extended by a length or up to an object, as a
// line, an arc or a smooth continuation) and xtndb (extended along a face
// to its boundary).
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int align();
int flatten();
int cxtnd();
int xtndb();

// The curve with its stretch between t1 and t2 (either order) replaced by
// the straight segment between their points: 0 with a new curve in
// *result; -1 conversion or evaluation failure, -2 an empty parameter
// range, -3 a failed split, -4 the two points coincide.
int GI_FlattenCurve(KV_OB* curve, double t1, double t2, KV_OB** result);

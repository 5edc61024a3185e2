// kv_curve.h: the curve class KV_CURVE (type 12, parent KV_POB1): a ring of
// KV_SPLINE members parametrised one after the other.
//
// This file holds the class record with its messages and the slots that
// building, checking, boxing, evaluating and freeing curves rely on: create,
// delete, owner, components, memory size, check, the box slots, dimension,
// domain, parameter position, evaluation and spans.  Compare, copy, print,
// the stream body, draw, the transforms, closest point, point-on and split
// join the record with the curve-ring operations.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_curve(KV_CLASS** table);

// kv_spline.h: the B-spline curve class KV_SPLINE (type 11, parent KV_POB1).
//
// This file holds the class record with its messages and the slots that
// building, copying, boxing and freeing splines rely on: create, copy,
// delete, the ring links, the component counts, the memory size, the four
// box slots and the dimension.  The record's other slots are defined in
// kv_spline_chk.h, kv_spline_io.h and kv_spline_geo.h.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_spline(KV_CLASS** table);

// kv_pob2_draw.h: drawing two-parameter objects as iso-curves.
#pragma once

#include "kv/object/kv_types.h"

// Iso-curves inside each span at the iso-curve density (none at the first
// or last break of a direction; a direction of one span is skipped at
// density 0), each made through the object's iso-curve slot, drawn and
// deleted.  Nothing below density 0.  A natural face (kv_face_is_natural)
// draws its surface's iso-curves.  0, or -1 when a span query, an
// iso-curve or a draw failed (the first failure stops the drawing).
int kv_draw_isos(KV_OB* ob);
// kv_draw_isos, then the four boundary iso-curves at u0, v0, u1 and v1.
// -1 when the domain cannot be had or a boundary curve's draw fails, else
// the first step's result.
int kv_pob2_draw_bounds(KV_OB* ob);

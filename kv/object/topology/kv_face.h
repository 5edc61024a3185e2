// kv_face.h: the face class KV_FACE (type 27, parent KV_POB2): a surface
// trimmed by a ring of boundaries, the first the outer one.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_face(KV_CLASS** table);

// The face's default draw: every boundary once, then the iso-curves
// (kv_draw_isos).  -1 when anything failed.
int kv_face_draw_default(KV_OB* face);

// Copies the surface's box into the face's box (made when missing); nothing
// without a surface or a surface box.
void kv_face_box_from_srf(KV_FACE* face);

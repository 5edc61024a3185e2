// kv_point.h: the point class KV_POINT (type 7, parent KV_GOB).  A point is
// its own box: the box record, made on request, refers to the coordinates.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_point(KV_CLASS** table);

// The point-draw hook: takes a homogeneous point (x, y, z, w).  Null at
// start; the application may install one.
extern int (*kv_point_draw_hook)(const double* xyzw);
// Installs the hook (null removes it).
void kv_set_point_draw_hook(int (*hook)(const double* xyzw));

// Draws the point through the hook: -1 without a hook, for dim <= 0 or
// without coordinates; else the hook's result.
int kv_point_draw(KV_POINT* pt);

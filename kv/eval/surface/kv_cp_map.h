// kv_cp_map.h: maps of a surface's control points by a point function (the
// homogeneous transforms among them) and of a box's corners.
#pragma once

#include "kv/object/kv_types.h"

// A map applied in place: to a 3-vector of a point, or (as a box function)
// to a box record.  Returns 0 on success.
typedef int (*KV_MAP_FN)(void* item, void* data);

// The data of kv_pt_xform_cb: the point's n coordinates and a homogeneous
// (n + 1) x (n + 1) matrix as row pointers.
struct KV_XFORM_DATA {
    int n;
    double** rows;
};

// Drops the surface's property list, calls fn(p, data) on every control
// point, rows in v and along u within a row, with p the point's first
// coordinates as a 3-vector (0 beyond a 2-D surface's two; homogeneous
// points divided by their weight), and stores the first min(dim, 3)
// coordinates back; weights are not passed and stay.  Then the box: without
// box_fn, or when box_fn is fn (mapped corners of a rotated box would not
// bound the surface), it is recomputed from the control points and the
// result is 0; otherwise box_fn(box record, data) gives the result (0
// without a box).  0 for a null surface or function.
int kv_srf_map_cps(KV_SURFACE* srf, KV_MAP_FN fn, void* data, KV_MAP_FN box_fn);
// fn on the box's maximum corner, then on its minimum corner (corners of at
// least 3 coordinates); the second call's result, 0 for a null box.
int kv_box_apply(KV_BOX* box, KV_MAP_FN fn, void* data);
// Applies the homogeneous (dim + 1) x (dim + 1) matrix to every control
// point of a surface of dimension 1 to 3 and recomputes the box; nothing
// for a null surface or matrix.
void kv_srf_xform_cps(KV_SURFACE* srf, double** rows);
// point (n doubles) = M (point, 1) divided by the value the last row gives;
// when that value is 0 the undivided product.  data is a KV_XFORM_DATA.  0.
int kv_pt_xform_cb(void* point, void* data);

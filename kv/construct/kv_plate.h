// kv_plate.h: the KV_PLATE class: a flat plate of constant thickness
// bounded by planar loops of line and arc segments, with an optional NURBS
// representation it owns.
//
// Loop points are lengths along the frame's unit axes: (x, y) is the point
// P00 + x U/|U| + y V/|V| of the reference plane, U = P10 - P00 and
// V = P01 - P00.  The top face lies at P00 - shift n (n = unit(U x V)), the
// bottom one thickness further along -n.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// One loop: nseg segment codes (1 line, 2 arc; a final 0 marks an open
// loop) and npts points (x, y pairs).  A line adds its end point, an arc
// its centre and end point; the last segment of a closed loop ends at
// point 0.
struct KV_PLATE_BND {
    int32_t nseg;
    int32_t npts;  // points held in pt (every walker stays within them)
    unsigned char* code;
    double* pt;
};

KV_CLASS** kv_register_plate(KV_CLASS** table);

// A new loop of the codes and points (copied); null for nseg < 1, a null
// array or a failed allocation.  Its point count is that of the codes.
KV_PLATE_BND* kv_plate_bnd_new(int nseg, const unsigned char* code, const double* pt);
// 0 with the unit normal; -1 and a zero vector for a null plate or a
// degenerate or parallel U and V.
int kv_plate_normal(const KV_PLATE* plate, double* n);
// Moves the frame by a n and adds a to shift: the plate stays put.  0, or
// -1 when the normal cannot be formed.
int kv_plate_move_ref(double a, KV_PLATE* plate);
int kv_plate_get_frame(const KV_PLATE* plate, double* P00, double* P10, double* P01);
int kv_plate_bnd_count(const KV_PLATE* plate);
KV_PLATE_BND* kv_plate_bnd_get(const KV_PLATE* plate, int i);
// The point count the codes call for (a final 0 adds one); 0 for none.
int kv_plate_bnd_npts(const KV_PLATE_BND* bnd);
void kv_plate_bnd_free(KV_PLATE_BND** bnd);
// The 3-D curve of loop i: one spline per segment on [i, i + 1] (an arc
// whose points are collinear becomes two lines, shifting the rest), form 1
// unless the last code is 0.  Null on failure.
KV_CURVE* kv_plate_bnd_crv(const KV_PLATE* plate, int i);

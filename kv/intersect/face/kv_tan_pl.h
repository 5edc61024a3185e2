// kv_tan_pl.h: small tests in the common tangent plane of two surfaces
// touching at a point of a face boundary.
#pragma once

#include "kv/object/kv_types.h"

// Which way dir runs along the edge at t: +1 with the edge's travel around
// its face (the derivative of its 3-D curve, own or twin's, negated when
// revedge differs from the face's flipnorm), else -1.  0 after error
// 6858/1 (no face, no 3-D curve, or no derivative there).
int kv_te_dir_along(const double* dir, double t, KV_TEDGE* te, int* status);

// 1 when b, a and c follow each other counter-clockwise about normal: b
// turns into a counter-clockwise (else 0) and a into c.  A turn whose
// triple product is below sqrt(machine epsilon) is settled instead by b . a
// (or c . a) being positive.
int kv_vec_between(const double* a, const double* b, const double* c, const double* normal);

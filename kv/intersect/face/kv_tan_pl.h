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

// The one direction dir (curvature codes cPlus along it, cMinus along its
// reverse) of two surfaces touching where te1 (rec1) arrives at a point of
// a face boundary and te2 (rec2) leaves it (the same edge and record twice
// inside an edge): which of the segments along dir (outPlus) and against
// it (outMinus) lie inside both faces.  Each out is a triple {sign,
// attach, cont}: sign +1 along dir, -1 against it, 0 none; attach 1 ties
// the segment to the edge being handled; cont the contact value on the
// edge's side.  normalA / geomA belong to the edges' face, normalB / geomB
// to the face of rec1's first hit; mode goes to the side tests.  Both
// triples are cleared first; after error 6869 (*status set: 1 a record
// without a hit, 2 the turn failed, 3 a side test failed, 4 a direction
// along a boundary edge failed) what was written stays.
void kv_tan_pl_dirs(int mode, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                    const double* dir, int cPlus, int cMinus, const double* normalA,
                    const double* normalB, KV_SPOINT* geomA, KV_SPOINT* geomB, int* outPlus,
                    int* outMinus, int* status);

// The same for two directions d1, d2: out1 holds triples 1a and 1b (six
// ints) for d1, out2 triples 2a and 2b for d2; a triple with a non-zero
// sign asks for a segment along sign times its direction.  Error 6870
// (sub-codes as above; 1 also for a side code of 0 that stays 0).
void kv_tan_pl_segs(int mode, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                    const double* d1, const double* d2, const double* normalA,
                    const double* normalB, KV_SPOINT* geomA, KV_SPOINT* geomB, int* out1,
                    int* out2, int* status);

// kv_x_cross.h: small tests at one point of a face-face meeting, in the
// common tangent plane there: the normalised cross product of two normals,
// a 3-D tangent as a direction in a surface's parameters, the sector test
// of three curves through a point, and the side of a direction against the
// boundary edge a hit lies on.
#pragma once

#include "kv/object/kv_types.h"

// out = unit(a x b): 0; out zeroed and 2 when a or b is negligible against
// the other; out zeroed and +1 (same sense) or -1 when they are parallel.
int kv_nrm_cross(const double* a, const double* b, double* out);

// The direction (du, dv) of the 3-D tangent tan on the surface of partials
// Su, Sv (negated with negate): 1 written, 0 nothing written (both
// partials vanish, or the solved direction does).  *flag is set to 0.
int kv_tan_to_uv_dir(int negate, const double* tan, const double* Su, const double* Sv, double* out,
                     int* flag);

// Whether the tangent of crv1 at t1 lies in the sector from crv2's tangent
// at t2 to crv3's at t3 about normal (null: (0, 0, 1)): 1 inside, 0
// outside, -1 on failure with *code 1 the dimensions differ, 2 below 2, 3
// above 3, 11 / 21 / 31 a tangent failed, 15 / 25 / 35 a 3-D tangent leaves
// the normal's plane by more than min(sin 0.5 degree, 0.01), 113 no
// decision.  Otherwise *code is the decision 0-4: 2 ties with crv2 (*tie2
// set), 3 with crv3 (*tie3), 4 with both; ties are cleared otherwise.
// Reports no error itself.
int kv_tan_sector_test(int flip, const double* normal, int rev1, double t1, KV_OB* crv1, int rev2,
                       double t2, KV_OB* crv2, int rev3, double t3, KV_OB* crv3, int* tie2, int* tie3,
                       int* code);

// +1 or -1: the side of dir against the boundary edge of face that hit lies
// on (along the edge's travel around the face, +1); 2 the edge has no 3-D
// curve (nor its twin), 3 it is not an edge of face, 4 its tangent failed,
// 5 dir is exactly perpendicular to it.
int kv_te_hit_side(const double* dir, KV_FACE* face, const KV_TEFXD_HIT* hit);

// One half of the intersection curve at a classified point: make 1 when the
// half lies inside both faces near the point, attach 1 when its segment is
// tied to the edge being handled, cont +-1 when the neighbour across the
// edge decided it (0 when the side codes alone did).
struct KV_XCROSS_OUT {
    int make;
    int attach;
    int cont;
};

// Which halves of the intersection curve through a point of a face's
// boundary lie inside both faces.  te1 / rec1 arrive at the point, te2 /
// rec2 leave it (the same edge and record twice inside an edge); the other
// face is that of rec1's first hit.  normalOwn and normalOther are the
// faces' oriented normals there.  outPlus is the half along
// normalOwn x normalOther, outMinus the half along d = normalOther x
// normalOwn (the direction the table's tests use).  0 when decided; non-zero
// after error 6866 (*status set: 1 parallel or zero normals, 2 turn out of
// range, 3 / 5 / 7 / 8 a tangent failed, 10 side code out of range, 13 / 14
// an edge without a 3-D curve), or when the side against the other face's
// boundary edge cannot be told (no error: no halves).
int kv_x_cross_class(int mode, KV_TEDGE* te1, KV_TEFXD* rec1, KV_TEDGE* te2, KV_TEFXD* rec2,
                     const double* normalOwn, const double* normalOther, KV_XCROSS_OUT* outPlus,
                     KV_XCROSS_OUT* outMinus, int* status);

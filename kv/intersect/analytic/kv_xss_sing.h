// kv_xss_sing.h: branches of a surface-surface intersection through a pole
// (a side collapsed to a point: a cone's apex, a revolved tip).
//
// The direction curve of a pole side, D(t) = P1(t) - P0 on the side's knots
// (P1 the next row in), gives at each side parameter t the direction (up to
// a positive factor) in which the iso-line through t leaves the pole.  A
// branch is a side parameter whose iso-line is tangent to the other surface
// (one pole) or shared with the other pole's iso-lines (two poles).
//
// Sides 0 v minimum, 1 u maximum, 2 v maximum, 3 u minimum; a side runs
// along u for sides 0 and 2.  Position codes: -2 at the surface's first
// knot, -1 at its span's first knot, 0 inside, 1 at the span's last knot,
// 2 at the surface's last knot.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// One branch: a node of a chain linked through next and prev (null ends).
struct KV_XSS_SING_PT {
    double T[3];    // unit tangent leaving the pole on A
    double uvA[2];  // A's pole knot and the branch's side parameter
    double uvB[2];
    double duvA[2];  // unit direction in A's parameters leaving the side
    double duvB[2];
    double K[3];  // unit(T x Suv) of A, sign by side
    double N[3];  // B's unit normal (one pole) or B's twist direction (two)
    KV_XSS_SING_PT* next;
    KV_XSS_SING_PT* prev;
    int32_t orient;  // -1, 0, +1
    int32_t kind;    // 1 a usable branch; anything else is not to be used
    int32_t degen;   // 1 where A's cross derivative vanishes
    int32_t mult;
    int32_t reserved;
    int32_t after_a, before_a;
    int32_t after_b, before_b;
    int32_t posA_u, posA_v;
    int32_t posB_u, posB_v;
};

// A zeroed record linked between prev and next (either may be null); null
// when they are not neighbours or the heap fails.
KV_XSS_SING_PT* kv_bld_sing_pt(KV_XSS_SING_PT* prev, KV_XSS_SING_PT* next);
// Unlinks and frees the record, nulls the pointer: 0, or 1 for null.
int kv_free_sing_pt(KV_XSS_SING_PT** pt);
// Frees the whole chain from its first record, nulls the pointer: 0, or 1
// when empty.
int kv_free_sing_pts(KV_XSS_SING_PT** chain);

// The direction curve of a pole side (a new polynomial spline with its
// box); null for a bad side or a failure.  Unequal weights on the two rows
// give the quotient rule's numerator W0 (H1 - H0) - (w1 - w0) H0.
KV_SPLINE* kv_srf_pole_dir_crv(KV_SURFACE* srf, int side);
// The homogeneous spline of one dimension less whose weight is coordinate
// i (signs turned so the first weight is not negative): the curve's
// central projection onto the plane x_i = 1.  Null for a bad index,
// dimension 1 or the heap.
KV_SPLINE* kv_bs_drop_coord(KV_SPLINE* bs, int i);
// From a surface's derivatives at a pole point in row order {P, Pu, Puu,
// Pv, Puv, Pvv}: T the derivative across the side (negated for sides 1 and
// 2), W = unit(T x Suv) (negated for sides 0 and 2), X = ((T x Suv) x T) /
// |T|^4, Y = ((T x S2) x T) / |T|^4 with S2 the second derivative across.
// 0; 1 (outputs zero) when T vanishes.
int kv_pole_dir_frame(int side, double** d, double* T, double* W, double* X, double* Y);
// Three unit directions of the curve: at its start, middle and end, or the
// quarter point for the end; 0 when they make a proper triangle, 1 when
// not or a direction has squared length at most 1e-12.
int kv_dir_crv_plane(KV_SPLINE* crv, double* dirs);
// Common directions of two direction curves without a coordinate chart:
// the circle through A's unit directions cut by the plane through B's.
// The parameters on A and on B of each common direction (at most two)
// into sA, sB; *n their number.  0, or 1 when a curve's directions do not
// span a plane, -1 when the heap or a curve intersection fails.
int kv_pole_dir_common(KV_SPLINE* DA, KV_SPLINE* DB, double* sA, double* sB, int* n);

// Branches through the pole on A's side against B at (u, v) in B's cached
// span: the chain, or null.  *status 0; 5 (u, v) outside B's cached span,
// 1 the side is not a pole, 3 B's normal vanishes, -1 the heap.  A's span
// cache is restored.
KV_XSS_SING_PT* kv_xss_sing(KV_SURFACE* A, int sideA, KV_SURFACE* B, double u, double v,
                            int* status);
// Branches where A's pole and B's pole meet: the chain, or null.  *status
// 0 (also when the poles share no direction); 1 A's side is not a pole, 2
// B's, 3 the common directions cannot be found, -1 the heap.  Records are
// usable (kind 1).  Both span caches are left on the last record's spans.
KV_XSS_SING_PT* kv_xss_sing_pole_pole(KV_SURFACE* A, int sideA, KV_SURFACE* B, int sideB,
                                      int* status);

// kv_ply2_solve.h: the general route of a segment pair: both capsule trees
// searched pair by pair, surviving pairs solved by a damped Newton method
// on the squared distance, with a cubic-model step near tangency.
#pragma once

#include <cstdint>

#include "kv/eval/curve/kv_capsule.h"
#include "kv/intersect/curve/kv_ply2.h"

// Builds both trees, searches them and releases them.  *err 1 a tree could
// not be built, 2 the search reported an error.
void kv_ply2_captree_x(KV_PLY2_X* rec, int32_t* err);
// *err 1 a crossing solve failed, 2 a near-miss solve, 3 a split; an error
// in one pair does not stop the others.
void kv_ply2_cap_pair(KV_PLY2_X* rec, KV_CAPTREE* nodeA, KV_CAPTREE* nodeB, int32_t* err);
// 0 apart (or too short to matter), 1 split further, 2 clearly crossing
// within the distance tolerance, 3 solve as a near miss.
int kv_ply2_cap_class(const KV_CAPSULE* capA, const KV_CAPSULE* capB, double eps, int dim);
// One capsule pair solved and its points added; the last Newton result.
// *err 1 Newton failed (or, crossing, a capsule shorter than machine
// epsilon), 2 making a point failed.
int kv_ply2_cross(KV_PLY2_X* rec, KV_CAPTREE* nodeA, KV_CAPTREE* nodeB, int32_t* err);
int kv_ply2_near(KV_PLY2_X* rec, KV_CAPTREE* nodeA, KV_CAPTREE* nodeB, int32_t* err);
// Damped Newton for a stationary point of |B(t) - A(s)|^2 / 2 in the box,
// on power forms.  1 when the last evaluation was stationary; *s, *t the
// parameters reached, *conv 1 when those points lay within eps, *tol_s and
// *tol_t the merge tolerances; *err 1 when the near-tangent step failed.
// Every output is set on every path.
int kv_ply2_newton(KV_SPLINE* powA, KV_SPLINE* powB, int N, double s_lo, double s_hi, double t_lo,
                   double t_hi, double s_start, double t_start, double* s, double* t, double eps,
                   int32_t* conv, double* tol_s, double* tol_t, int32_t* err);
// The near-tangent step from cubic models of both curves about their
// common tangent; listB and listA hold point and deg (3) derivatives.
void kv_ply2_cubic_step(KV_CPOINT* listB, KV_CPOINT* listA, int dim, int deg, double lo, double hi,
                        double* dt, double* ds, int32_t* err);

// kv_te_util.h: small operations on the 3-D curve of a trimmed edge (a
// KV_SPLINE or a KV_CURVE) shared by the sewing code: reversal by negated
// parameters, linear reparametrisation, and reading or moving an end point.
#pragma once

#include "kv/object/kv_types.h"

// Reverses the curve in place with its domain [a, b] becoming [-b, -a]
// (members reversed and their order turned round).  Nothing for other
// classes.
void kv_te_crv_negate(KV_OB* crv);
// Linear map of the curve's domain onto [a, b]; spline or curve.
void kv_te_crv_reparam(KV_OB* crv, double a, double b);
// The coordinates of the first (which 0) or last (1) control point of the
// curve (its first or last member), homogeneous when the spline stores
// them so; dim set to the Euclidean dimension.  Null when there is none.
double* kv_te_crv_end_cp(KV_OB* crv, int which, int* dim, KV_SPLINE** member);
// Sets that control point to the Euclidean point P (the weight kept) and
// refreshes the boxes of the member and the curve: 0, or -1.
int kv_te_crv_set_end(KV_OB* crv, int which, const double* P);
// The curve's point at the start (0) or end (1) of its domain: 0 or -1.
int kv_te_crv_end_pt(KV_OB* crv, int which, double* P);
// The distance of two 3-D points.
double kv_te_dist3(const double* a, const double* b);

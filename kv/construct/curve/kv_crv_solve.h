// kv_crv_solve.h: points on two or three curves found together by the
// damped Newton driver: the line tangent to two coplanar curves, the circle
// tangent to three curves and the common perpendicular of two curves.
//
// Curves are KV_SPLINEs or KV_CURVEs of dimension 2 or 3 (both or all three
// of one dimension).  Parameters are in and out: the starting values, then
// the final ones.  Closed curves let their parameters cross the seam.
#pragma once

#include "kv/eval/locate/kv_iter.h"
#include "kv/object/kv_types.h"

// The driver callbacks of the tangent line (it->data is the driver's
// problem record): the residual evaluates both curves with two
// derivatives, forms the tangency conditions in the plane and the Newton
// step, and keeps the trial pair; the update hands the trial pair to the
// driver as its targets.  A singular step or a degenerate point pair sets
// it->err, which ends the solve.
void kv_line_tt_residual(KV_ITER* it);
void kv_line_tt_update(KV_ITER* it);

// The line touching A at *tA and B at *tB; plane is the curves' common
// plane normal (3 doubles; unused for 2-D curves, required for 3-D).  PA and
// PB (dim doubles each, may be null) receive the touching points.  The
// driver's code: 0 converged, 1 not converged, -1 failed (a singular step,
// a failed evaluation); -2 bad arguments.  *tA and *tB hold the final
// parameters whenever the driver ran.
int kv_line_tan_tan(KV_OB* A, double* tA, KV_OB* B, double* tB, const double* plane, double* PA,
                    double* PB);

// The circle tangent to three curves, from the parameters t1, t2, t3 (in
// and out: the tangency points on success); plane is the circle's plane
// normal (3 doubles, required for 3-D curves).  0 with *radius and centre
// (dim doubles) set; non-zero on failure (nothing written then).
int kv_circle_ttt(KV_OB* c1, double* t1, KV_OB* c2, double* t2, KV_OB* c3, double* t3,
                  const double* plane, double* radius, double* centre);

// The segment perpendicular to both curves at its ends, from s on c1 and t
// on c2 (in and out).  0 with the foot points F1 and F2 (dim doubles each,
// may be null); non-zero on failure (outputs untouched).
int kv_crv_common_perp(KV_OB* c1, double* s, KV_OB* c2, double* t, double* F1, double* F2);

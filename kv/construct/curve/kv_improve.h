// kv_improve.h: changes of parametrisation that keep the shape: improving
// B-splines and curves (length parametrisation, matched speeds at Bezier
// joints, removal of knots that change nothing), control-polygon lengths,
// surfaces parametrised by the lengths of their nets, and parameter
// windows widened to suit a sub-surface cut.
#pragma once

#include "kv/object/kv_types.h"

// Runs the steps whose flags are set, in order, then marks the form for
// re-decision and tidies the spline (kv_bs_tidy):
//  1 the domain becomes [0, L], L the control polygon's length; with L = 0
//    the call ends there (no other step, no tidying);
//  2 at each knot of multiplicity at least the degree, with left and right
//    first derivatives l and r, every later knot becomes t + f (knot - t)
//    for f = |l| / |r| (skipped when a derivative fails or vanishes, or
//    when the end would move by at most 1e-10); the domain is mapped back
//    afterwards;
//  3 every interior knot, in order, removed as often as its multiplicity
//    while the shape moves by at most tol; the step stops at the first
//    refusal.
// Nothing for a null spline or one without nodes.
void kv_bs_improve(KV_SPLINE* bs, int step1, int step2, int step3, double tol);
// The steps applied to every member (step 1 to all, then step 2, then 3);
// after step 1 a connected curve's members are laid end to end from the
// first one's start.  A curve of one member takes its form.
void kv_crv_improve(KV_CURVE* crv, int step1, int step2, int step3, double tol);
// The sum of the distances between consecutive control points over the
// first dim stored coordinates; 0 for null, no nodes or dim < 1.
double kv_bs_poly_length(KV_SPLINE* bs);
// Domain [0, Lu] x [0, Lv]: Lu the largest length of a row of the control
// net (Euclidean points), Lv of a column.  0; -1 for a null surface, an
// empty domain, or a net of zero length in a direction (unchanged).
int kv_srf_param_by_length(KV_SURFACE* srf);
// Widens the window to span positions that suit a cut: limits are clamped
// to the domain, then a lower limit inside a span [A, B] moves to A (in the
// first quarter), to 1/8 of the span below it (up to 7/8) or to 3/4 of the
// span; an upper limit moves to 1/4 of the span (in the first eighth), to
// 1/8 above it (below 3/4) or to B.  Limits on knots stay.  0; -1 when the
// clamped window is empty in u or v (the limits are left clamped).
int kv_srf_adjust_window(KV_SURFACE* srf, double* umin, double* umax, double* vmin, double* vmax);

// kv_reparam.h: linear and rational (Moebius) reparametrisation of splines
// and curves, and the insertion of one knot into a spline or curve.
//
// Knot changes visit every distinct knot double once, so multiplicities are
// kept, and write the exact domain ends last.  None of these changes the
// curve's shape.
#pragma once

#include "kv/object/kv_types.h"

// Linear map of [t0, t1] onto [a, b]: 0, or -1 for an incomplete spline or
// an empty domain.
int kv_bs_reparam(KV_SPLINE* bs, double a, double b);
// The same for a curve (its domain from bs0's start to the last member's
// end); nothing for null.
void kv_crv_reparam(KV_CURVE* crv, double a, double b);
// Onto [0, 1] (a domain shorter than machine epsilon is only shifted to 0).
int kv_bs_domain01(KV_SPLINE* bs);
// From [0, 1] onto [a, b].
int kv_bs_domain_from01(KV_SPLINE* bs, double a, double b);

// Rational reparametrisation u -> u / (x + (1 - x) u) of a spline on [0, 1]
// with factor x > 0: the spline becomes rational (kept homogeneous when it
// was) with weights multiplied by the B-spline form of 1, x, ..., x^m on the
// new knots.  1 done; 0 and the spline unchanged on failure (x not positive,
// knot counts that do not agree, heap exhausted).
int kv_bs_mobius01(KV_SPLINE* bs, double x);
// The same keeping the domain: mapped onto [0, 1] and back.
int kv_bs_mobius(KV_SPLINE* bs, double x);
// First weight w0 and last weight w1 with the same shape: 1 (also when
// nothing had to change), 0 when the reparametrisation failed.
int kv_bs_set_end_weights(KV_SPLINE* bs, double w0, double w1);
// Moebius reparametrisation on the kept domain [d, c] that moves the point
// at a to the parameter b.
int kv_bs_mobius_map(KV_SPLINE* bs, double a, double b);

// Inserts the knot t once into the spline, or into the member of the curve
// that holds t: 0; -1 null address; -2 neither spline nor curve; -3 no member
// holds t; -4 nothing inserted (t already a knot, or at a domain end).
int kv_ob_insert_knot(KV_OB** ob, double t);

// kv_xcs_analytic.h: a line or a chain of circular arcs against a plane,
// sphere, cylinder (lines only) or torus (lines only), and a polynomial
// spline (degree 2 to 5) against a plane or sphere, in closed form.
//
// These are the pairs a boolean meets most.  The surface's implicit
// function along the curve is a polynomial in the line's parameter, or
// A + B cos(a) + C sin(a) in an arc's angle a, a polynomial in each Bezier
// span's parameter for the splines; its roots are the crossings
// and its stationary points the nearest and farthest approaches.  The
// answer is taken only when it is plainly the span-by-span route's: every
// crossing clean (not at a tangency, not near a knot line or the domain's
// edge, not close to another crossing) and the curve away from the surface
// at every stationary point, arc joint and end.  Anything else is left to
// that route.
#pragma once

#include "kv/object/kv_types.h"

// 1 when hdr (an empty ring, a one-member curve or a lone spline) was
// answered here: the crossings are in hdr's ring with their side codes,
// as the span-by-span route gives them.  0 leaves hdr as it was.
int kv_x_cs_closed(KV_XCS_HEADER* hdr);

// The point and partials at uv of a surface of the given form and record
// (kv_srf_form, kv_srf_form_rec) read from the net's own closed form: a
// plane that is one polynomial bilinear span, a sphere or a torus.  0 for
// another form or net, or a parameter no record arc holds (nothing
// written then).
int kv_xcs_form_d1(KV_SURFACE* srf, int form, const void* rec, const double* uv, double* S,
                   double* Su, double* Sv);

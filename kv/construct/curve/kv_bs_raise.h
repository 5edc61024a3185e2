// kv_bs_raise.h: degree elevation, Bezier knots and compatible pairs of
// splines (same degree, rational kind, domain and knots), all without
// changing the curves.
#pragma once

#include "kv/object/kv_types.h"

// A new spline of degree m + 1 describing the same curve (S unchanged): the
// ends are clamped on a copy and every distinct knot gains one copy.  Null
// for null, when the ends cannot be clamped or the heap fails.
KV_SPLINE* kv_bs_raise_degree1(KV_SPLINE* S);

// Raises S in place to degree m: 2 for null S; -1 when m is below S's
// degree or above KV_MAX_STREAM_DEGREE (S unchanged); 0 at once when equal; 1 when the ends cannot be clamped (closed or
// unsuitable knots; S unchanged); else 0 after raising and tidying.  -1 also
// when the heap fails midway (S is then a valid spline of an intermediate
// degree).
int kv_bs_raise_degree(KV_SPLINE* S, int m);

// Raises a chain of Bezier segments (clamped ends, every interior knot of
// multiplicity m) in place by one degree, segment by segment; any other
// spline is raised by kv_bs_raise_degree1.  0, or -1 (S unchanged) for null
// or when the heap fails.
int kv_bs_raise_degree_bez(KV_SPLINE* S);

// Scales a rational spline so that its weights average 1 in magnitude (the
// factor (n + m) / sum |w|); a homogeneous spline has its whole points
// scaled, so that the curve stays.  0.
int kv_bs_norm_weights(KV_SPLINE* S);

// Moves knots of A and B that lie closer than a + b to one common value
// g + (f - g) b / (a + b) (f of A, g of B); nothing when a + b is not above
// kv_eps.
void kv_bs_snap_knots(KV_SPLINE* A, double a, KV_SPLINE* B, double b);

// For every pair of interior knots of A and B within x of each other, the
// lower multiplicity is raised to the higher, but not above that spline's
// degree.  0, or 1 for a null spline or when memory runs out.
int kv_bs_match_mults(KV_SPLINE* A, KV_SPLINE* B, double x);

// Clamps S to its own domain and raises every distinct interior knot to
// multiplicity m, so that each span is a Bezier segment; box recomputed.
// 0, or -1 for null, a spline that cannot be trimmed or when memory runs out.
int kv_bs_to_bezier_knots(KV_SPLINE* S);

// Makes A and B compatible in place: same degree, both rational (end
// weights 1) or both not, one common domain and the same knots; knots of the
// two closer than the factors a and b (scaled with the domains) are first
// moved together.  1 when either is null, a degree raise fails or a step runs out of memory (the pair is then left part-way), else 0.
// Insertions refused near the domain ends can leave the knots apart:
// callers compare the two knot vectors afterwards.
int kv_bs_make_compatible(KV_SPLINE* A, double a, KV_SPLINE* B, double b);
// kv_bs_make_compatible with both factors 1e-10.
int kv_bs_compatible(KV_SPLINE* A, KV_SPLINE* B);

// Gives A every distinct interior knot of B and B every one of A (values
// within x count as one), after mapping both onto [0, 1] when their domains
// differ.  1 for a null spline, a negative x, an empty domain or when memory
// runs out, else 0.
int kv_bs_union_knots(KV_SPLINE* A, KV_SPLINE* B, double x);

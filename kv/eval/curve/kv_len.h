// kv_len.h: arc length of curves and splines to a tolerance, span by span,
// and the cached-length record a spline keeps under property key 21.
#pragma once

#include "kv/object/kv_types.h"

// The length of the curve: the tolerance (raised to kv_tol_dist) is shared
// out among the member splines.  *failures counts the members of which
// some span's integration did not converge (a non-zero count means no
// length).  0 for a null curve.
double kv_crv_length(KV_CURVE* crv, double tol, int* failures);
// The length of the spline, from its key-21 record when one was made at a
// tolerance no more than kv_tol_dist looser than tol.  *failures counts the
// spans whose integration did not converge in this call; such a length is
// not cached.  Leaves the spline's current node at its last measured span.
double kv_bs_length(KV_SPLINE* bs, double tol, int* failures);
// The length of the span starting at bs->node: the chord at degree 1, the
// arc through three points of a CIRCLE span, else by integration.
double kv_bs_span_length(KV_SPLINE* bs, double tol, int* failed);
// Romberg integral of the speed over [t0, t1] in the current span; 0 with
// *failed 1 when it did not converge.
double kv_bs_span_length_integ(KV_SPLINE* bs, double t0, double t1, double tol, int* failed);

// The integrand's data: a point list of the point and first derivative, and
// the spline.
struct KV_LEN_SPEED {
    KV_CPOINT* list;
    KV_SPLINE* bs;
};
// |C'(t)| of the spline in data (a KV_LEN_SPEED); 0 when evaluation fails.
double kv_bs_speed(double t, void* data);

// The length of the circular arc from P through Q to R (dim coordinates);
// collinear points give the polyline, or pi |P - Q| when Q lies outside.
double kv_arc_length_3pt(const double* P, const double* Q, const double* R, int dim);

// A record of length 0 with no spans; null when the heap fails.
KV_LEN_PROP* kv_len_prop_new(double tol);
// Frees the ring of span records and the record; clears the pointer.
void kv_len_prop_free(KV_LEN_PROP** record);
// A span record linked after prev (a ring of one for null); null when the
// heap fails.
KV_LEN_SPAN* kv_len_span_new(KV_LEN_SPAN* prev, KV_NODE* node);

// kv_closest_pt.h: the nearest-candidate search on curves and splines, and
// the perpendicular-foot polynomial of a span in power form.
//
// The search visits members and spans nearest box first and prunes by the
// best squared distance found so far; each span visited is taken to power
// form on [0, 1] and asked for candidate parameters, by default its ends
// and the feet of the perpendiculars from the point.
#pragma once

#include "kv/object/kv_types.h"

// Candidates of one span (a power-form one-span curve on [0, 1]): sets
// *cands to its array of local parameters and returns their count, or -1
// for the default candidates.
typedef int (*KV_PT_CAND_FN)(KV_SPLINE* bez, void* data, double** cands);

// The search on a curve.  *best2 is the best squared distance, in and out;
// below -1 means none yet (only candidates nearer than a given best are
// taken).  1 when a nearer point was found, with its parameter in *t; the
// curve's bs and that member's node then point at it.  *flag (may be null)
// is set to 1 when a span could not be taken to power form and was skipped.
int kv_crv_pt_search(KV_CURVE* crv, KV_PT_CAND_FN cb, void* data, const double* p, double* best2,
                     double* t, int* flag);
// The same on one spline.
int kv_bs_pt_search(KV_SPLINE* bs, KV_PT_CAND_FN cb, void* data, const double* p, double* best2,
                    double* t, int* flag);

// The parameter of the point nearest p: 1 found, 0 not; *status 0.
int kv_crv_closest_pt(KV_CURVE* crv, const double* p, double* t, int* status);
int kv_bs_closest_pt(KV_SPLINE* bs, const double* p, double* t, int* status);

// Parameters in [r0, r1] of the power-form span (POWER01: local parameters;
// POWER: the span's own domain) where (B(t) - P) . B'(t) = 0, ascending, in
// params (room for 3 m + 1 values); -1 when the equation vanishes
// identically (also for a span that is not in power form).  A procedural
// curve asks its procedure for the feet over the range (at most 3 m + 1
// kept).
int kv_bez_perp_params(const double* P, KV_SPLINE* bez, double r0, double r1, double* params);
// The same for a 2-D span with the tangent condition (B(t) - P) x B'(t) = 0:
// the parameters where the tangent line passes through P.
int kv_bez_tan_params(const double* P, KV_SPLINE* bez, double r0, double r1, double* params);

// The parameter of the point of a one-span curve (Bezier or power form)
// nearest p, over the curve's domain: 1 found, 0 not (null arguments, or a
// curve that cannot be taken to power form).  A procedural curve takes the
// one foot its procedure gives, if any.  The curve is left as it was given.
int kv_bez_closest_param(KV_SPLINE* bez, const double* p, double* t);

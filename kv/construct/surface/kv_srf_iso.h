// kv_srf_iso.h: the exact curves of constant parameter on a surface (iso
// B-splines and their curves, iso-curves of one-patch power surfaces), the
// four boundary curves in model space and in the parameter plane, and the
// slot routines that evaluate a row of control points by de Boor.
//
// Direction code of kv_srf_iso_bs: 0 fixes u (the curve runs in v), 1 fixes
// v.  A spline passed in is refilled in place: it must have the running
// direction's degree, span count, knots and point size (an earlier result
// for the same surface); null is returned when its shape does not fit.
// Iso-curves of a homogeneous (kind -1) surface combine the stored values
// linearly and are of kind -1 themselves.
#pragma once

#include "kv/object/kv_types.h"

// The iso B-spline at u (running in v): a value within kv_tol_rel outside
// the domain snaps to its end; closed and periodic directions fold the value
// into the domain first; null farther out or for a null surface.
KV_SPLINE* kv_srf_iso_bs_u(double u, KV_SURFACE* srf, KV_SPLINE* bs);
KV_SPLINE* kv_srf_iso_bs_v(double v, KV_SURFACE* srf, KV_SPLINE* bs);
KV_SPLINE* kv_srf_iso_bs(int dir, double t, KV_SURFACE* srf, KV_SPLINE* bs);
// The same wrapped into a new curve.
KV_CURVE* kv_srf_iso_crv_u(double u, KV_SURFACE* srf, KV_SPLINE* bs);
KV_CURVE* kv_srf_iso_crv_v(double v, KV_SURFACE* srf, KV_SPLINE* bs);

// Ratio of the knot cells a, b at x: 1 when a and b are one cell; else
// (x - a) / (b - a) for the left factor, (b - x) / (b - a) for the right,
// and for distinct cells of equal value 1 (left) or 0 (right).
double kv_knot_ratio(const double* a, const double* b, double x, int left);
// The p + 1 values at t of the degree-p basis functions that live on the
// span [K[p-1], K[p]] of the window of 2p knot cells K.
void kv_iso_coeffs(const double* const* K, int p, double t, double* c);
// Q = sum c_i P_i over count points of np doubles (P_i at P[i * stride]);
// with `weighted` the points are Euclidean with the weight at index dim and
// are combined through their weights (Q's weight the weight sum; a zero sum
// leaves Q undivided).
void kv_iso_combine(const double* c, const double* const* P, int count, int np, int dim,
                    int weighted, double* Q);

// Iso-curve at fixed u (v) of a one-patch surface held in power form
// (POWER: the value on the domain; POWER01: on [0, 1]); the result of
// ctype POWER or POWER01 over [vmin, vmax] ([umin, umax]).  A procedural
// surface gives its procedural iso-curve (kv_srf_prc_iso_crv; a POWER01
// value mapped onto the domain first), typed POWER01 for a POWER01 surface,
// else POWER.
KV_SPLINE* kv_ply_srf_iso_u(double u, KV_SURFACE* srf, KV_SPLINE* bs);
KV_SPLINE* kv_ply_srf_iso_v(double v, KV_SURFACE* srf, KV_SPLINE* bs);

// The side (0 v = vmin, 1 u = umax, 2 v = vmax, 3 u = umin) of the
// parameter rectangle as a two-dimensional degree-1 spline running
// counter-clockwise; null for a null surface or another side.
KV_SPLINE* kv_srf_side_uvbs(KV_SURFACE* srf, int side);
KV_CURVE* kv_srf_side_uvcrv(KV_SURFACE* srf, int side);
// The model-space curve of the side with increasing parameters over the
// side's domain (sides 2 and 3 run against the surface's direction); null
// for a collapsed side.  Degree 1 is a LINE, a degree-2 curve whose every
// span is a circular arc a CIRCLE, anything else as the spline rule says.
KV_SPLINE* kv_srf_side_bs(KV_SURFACE* srf, int side);
KV_CURVE* kv_srf_side_crv(KV_SURFACE* srf, int side);
// The side (0..3) that a two-dimensional one-span LINE covers in its own
// direction, compared exactly; -1 otherwise.
int kv_uvline_side(KV_SPLINE* bs, KV_SURFACE* srf);

// Copies last + 1 control points from node along u (along_u) or v into
// slots of four doubles: slots 0, 1, ... (forward) or last, last - 1, ...;
// homogeneous stores (w x, w y, w z, w), else the coordinates.  0, or -1
// for a dimension above 3, a missing node or point, or a null argument.
int kv_srf_cps_to_slots(int last, KV_SNODE* node, int forward, int homogeneous, int along_u,
                        double* slots, int dim);
// de Boor on slots first .. last (slot i at slots + 4 i) at x: level r
// replaces slot j by (1 - a) slot j + a slot j+1, a = (x - knots[j + r]) /
// (knots[j + p + 1] - knots[j + r]) (1 for equal knots), p = last - first.
// The point into out (divided by its weight when rational, a zero weight
// counting as 1; the weight copied).  0, or -1 for a dimension above 3 or
// a null argument.
int kv_slots_deboor(double x, int first, const double* knots, double* slots, int last, int rational,
                    double* out, int dim);

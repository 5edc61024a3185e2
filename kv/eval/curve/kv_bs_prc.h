// kv_bs_prc.h: the procedural-curve record of a spline (property key 23):
// building, querying, evaluating, copying and releasing it, and the sampled
// bound that serves procedures without a bound operation of their own.
//
// A procedural spline's control polygon only approximates the curve; its
// evaluation and bounds go through the record's methods.  A record made by
// the builder is its own master; copies share its `data`, and the data is
// released when the last record sharing it is freed, whichever that is.
#pragma once

#include "kv/eval/curve/kv_capsule.h"
#include "kv/object/kv_types.h"

// A new record with `eval` and `free` set (the other methods null); master
// is the record itself when null, and a master holding the same data shares
// it with the new record.  Null when the heap fails.  The caller attaches it
// under key 23.
KV_BS_PRC* kv_bld_bs_prc(KV_SPLINE* owner, double param, int option, KV_BS_PRC* master, void* data,
                         int (*eval)(double t, int nd, KV_SPLINE* bs, double** out),
                         void (*free_fn)(KV_BS_PRC* record));
// 1 when the spline's property list holds a key-23 record, else 0.
int kv_bs_is_prc(KV_SPLINE* bs);
// The procedure's eval result, or 2 when the spline is not procedural.
int kv_bs_prc_eval(double t, int nd, KV_SPLINE* bs, double** out);
// Calls the procedure's free routine when no other record shares the data,
// then frees the method table and the record; clears the pointer.
void kv_bs_prc_free(KV_BS_PRC** record);
// 1 when the source is not procedural; else the copy operation's result, or
// the generic copy (a record sharing the data, its master the source's
// record, its own method table, attached to dst with kv_prop_set mode 2): 0,
// or -1 when the heap fails.
int kv_bs_prc_copy(KV_SPLINE* src, KV_SPLINE* dst, int flag);
// The box of a procedural spline over all spans (mode 0) or the current
// span (mode 1): the procedure's bound operation, or the sampled bound of
// every span (curves of at most three coordinates).  0, or 1 when the spline
// is not procedural or no bound can be made.
int kv_bs_prc_box(KV_SPLINE* bs, int mode, KV_BOX* box);

// An n-valued function of t along a curve: 0 with out filled, else failure.
typedef int (*KV_CRV_FN)(double t, KV_SPLINE* bs, void* data, double* out);
// The adaptive sampled box of fn (the curve point when null, evaluated in
// the span of `start`) over [t0, t1]: levels of 2, 3, 5, 9 and 17 values,
// widened by the growth of the last levels (tolerance tau).  With `limit`
// set, a coordinate passing a checked limit stops the sampling with 1.  0
// done; -1 when an evaluation failed or n is outside 1 .. 16.
int kv_crv_sample_box(KV_SPLINE* bs, KV_NODE* start, double t0, double t1, int n, KV_CRV_FN fn,
                      void* data, double tau, KV_BOX* box, int limit, const int* min_check,
                      const int* max_check, const double* lower, const double* upper);

// A scalar function of t along a curve (out[0]), as KV_CRV_FN with one value.
// kv_crv_fn_roots: roots of fn (the curve's first coordinate when null) in
// [t0, t1], increasing: max clamped to 5 .. 10 equal sample intervals, in
// each at most one root, located by two halvings and the bracketing search
// to kv_sqrt_eps; a root on a shared sample point is counted once.  The
// count (at most max), or -1 when an evaluation failed.
int kv_crv_fn_roots(KV_SPLINE* bs, KV_CRV_FN fn, void* data, double t0, double t1, int max,
                    double* out);
// Parameters in [t0, t1] of the feet of P on any spline, (X - P).X' = 0:
// the procedure's foot operation, else kv_crv_fn_roots.  Count, or -1.
int kv_bs_perp_params(const double* P, KV_SPLINE* bs, double t0, double t1, double* out, int max);
// Parameters of the domain where a procedural spline crosses the plane
// through p with normal q, (X - p).q = 0: the procedure's plane operation,
// else kv_crv_fn_roots.  0 for a spline that is not procedural; -1 when an
// evaluation failed.
int kv_bs_plane_params(const double* p, const double* q, KV_SPLINE* bs, double* out, int max);
// The side of the plane (p, q) holding a procedural spline: the sign of
// (X - p).q at the middle of the domain (-1 when not positive), or 0 when the
// curve crosses the plane.  Up to five crossings are looked for; a single
// one within kv_tol_rel (of the domain length) of the start with end -1, or
// of the end with end 1, is a touch, not a crossing.  0 also when the spline
// is not procedural or an evaluation failed.
int kv_bs_prc_plane_side(const double* p, const double* q, KV_SPLINE* bs, int end);
// Moves every control point from node0 to the last node onto the curve at
// its node's knot (evaluated through the procedure).  0; 1 when the spline
// is not procedural; -1 when an evaluation failed (earlier nodes moved).
int kv_bs_prc_pts_at_knots(KV_SPLINE* bs);
// Fills cap for the arc [t0, t1] (clamped to the domain) of a procedural
// spline of 2 or 3 coordinates: start X(t0), the unit chord towards X(t1) as
// axis, the chord length, the largest sampled distance of the arc from the
// chord segment as radius, and as bend the largest sampled 1 - (T.d)^2 of the
// unit tangent T against the chord.  The procedure's chord operation when it
// has one.  0; 1 when not procedural, the chord is shorter than kv_tol_dist
// or an evaluation failed.
int kv_bs_prc_chord_bound(KV_SPLINE* bs, double t0, double t1, KV_CAPSULE* cap);

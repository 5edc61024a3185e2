// kv_bs_prc.h: the procedural-curve record of a spline (property key 23):
// building, querying, evaluating, copying and releasing it, and the sampled
// bound that serves procedures without a bound operation of their own.
//
// A procedural spline's control polygon only approximates the curve; its
// evaluation and bounds go through the record's methods.  A record made by
// the builder is its own master and owns `data`; copies share the data and
// never release it.
#pragma once

#include "kv/object/kv_types.h"

// A new record with `eval` and `free` set (the other methods null); master
// is the record itself when null.  Null when the heap fails.  The caller
// attaches it under key 23.
KV_BS_PRC* kv_bld_bs_prc(KV_SPLINE* owner, double param, int option, KV_BS_PRC* master, void* data,
                         int (*eval)(double t, int nd, KV_SPLINE* bs, double** out),
                         void (*free_fn)(KV_BS_PRC* record));
// 1 when the spline's property list holds a key-23 record, else 0.
int kv_bs_is_prc(KV_SPLINE* bs);
// The procedure's eval result, or 2 when the spline is not procedural.
int kv_bs_prc_eval(double t, int nd, KV_SPLINE* bs, double** out);
// Calls the procedure's free routine when the record is its own master,
// then frees the method table and the record; clears the pointer.
void kv_bs_prc_free(KV_BS_PRC** record);
// 1 when the source is not procedural; else the copy operation's result, or
// the generic copy (a record sharing the data, its master the source's
// record, its own method table, attached to dst): 0, or -1 when the heap
// fails.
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

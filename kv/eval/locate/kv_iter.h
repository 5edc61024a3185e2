// kv_iter.h: damped Newton iteration over parameters on splines and curves.
//
// The caller lays out a KV_ITER (its own data may follow it), fills in the
// unknowns and two callbacks: `step` writes Newton targets for the current
// parameters, `eval` writes the residual `resid` (at most 1.0 counts as
// converged).  The driver takes damped steps, halving the factor while the
// residual grows, and moves each parameter span by span: a parameter first
// stops on its span's border and crosses into the neighbouring span only on
// a later trial, so every evaluation happens inside a known span.  Closed
// objects (form 1 or more) wrap round; open ones stop at their ends.
#pragma once

#include "kv/object/kv_types.h"

struct KV_ITER {
    double resid;  // written by eval
    int err;       // set non-zero by a callback to abort
    int nbs;       // parameters on splines
    int ncrv;      // parameters on curves
    KV_SPLINE** bs;
    KV_CURVE** crv;
    int* bs_form;  // 1 or more: closed or periodic
    int* crv_form;
    double* bs_t;  // current parameters
    double* crv_t;
    double* bs_goal;  // Newton targets, written by step
    double* crv_goal;
    void (*step)(KV_ITER*);
    void (*eval)(KV_ITER*);
    void* data;  // for the callbacks
    int maxit;   // Newton steps allowed
    int budget;  // trials allowed once the residual is below 1.0
};

// 0 when the final residual is at most 1.0, 1 when larger, -1 when a
// callback set err (or the heap failed: err is then -1).  The parameters end
// at the best residual seen, which is never above the starting one.
int kv_it_solve(KV_ITER* it);
// Spans of non-zero length: whether the span from x is one; the first and
// the last of the spline (node0 when it has none).
bool kv_it_span_nonempty(const KV_NODE* x);
KV_NODE* kv_it_first_span(KV_SPLINE* bs);
KV_NODE* kv_it_last_span(KV_SPLINE* bs);
// Moves bs->node to the span holding *t; *t outside the domain becomes the
// nearer end.  *side -1 within 1e-10 of the span start, 1 beyond its end
// minus 1e-10, else 0.
void kv_it_locate(KV_SPLINE* bs, double* t, int* side);
// The first step factor: at most 1.0, cut so that no parameter leaves its
// current span by more than a thousandth of the span's length.
double kv_it_factor(KV_ITER* it);
void kv_it_factor_limit(double* f, const double* t, const double* goal, const double* a,
                        const double* b);
// Moves parameter i (spline) or j (curve) by the factor towards its target.
void kv_it_move_bs(KV_ITER* it, double f, int* side, int i);
void kv_it_move_crv(KV_ITER* it, double f, int* side, int j);

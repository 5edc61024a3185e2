// kv_gen_iter.h: a generic damped Newton iteration over parameters on
// B-splines, on trimmed edges (through their parameter curves) and (u, v)
// pairs on surfaces.
//
// The caller fills a KV_ITER_CTX (its own data may follow it in a larger
// record) with its variables and two callbacks: `eval` writes the scaled
// error (at most 1 within tolerance), `step` writes a Newton target for
// every variable.  Each variable moves span by span: it stops on its span's
// end first and crosses one knot per accepted move; closed or periodic
// objects (form 1 or more) wrap round, open ones stop at their ends.  A step
// whose error does not fall is halved while the factor is above 0.1.  The
// variables and the objects' span cursors end at the best state passed.
#pragma once

#include "kv/object/kv_types.h"

struct KV_ITER_CTX {
    double error;  // written by eval
    int failed;    // set non-zero by a callback to abort
    int n_crv;
    int n_edge;
    int n_srf;
    KV_SPLINE** crv;
    KV_TEDGE** edge;  // the parameter curve (pedge) carries the variable
    KV_SURFACE** srf;
    int* crv_closed;
    int* edge_closed;
    int* srf_u_closed;
    int* srf_v_closed;
    double* crv_t;
    double* edge_t;
    double* srf_u;
    double* srf_v;
    double* crv_target;
    double* edge_target;
    double* srf_u_target;
    double* srf_v_target;
    void (*step)(KV_ITER_CTX* ctx);
    void (*eval)(KV_ITER_CTX* ctx);
    int max_iter;  // steps allowed
    int polish;    // evaluations allowed once the best error is below 1
};

// 0 when the best error is at most 1 in magnitude, 1 when larger, -1 when
// a callback set failed (variables as they were then) or the heap failed
// (failed = -1).
int kv_gen_iter(KV_ITER_CTX* ctx);

// Places *t in the span of curve (a KV_SPLINE or a KV_CURVE) that holds it,
// clamping to the domain: *pos -1 at (within kv_tol_rel of) the span's
// start, 1 at its end, else 0.
void kv_gen_iter_locate_t(KV_OB* curve, double* t, int* pos);
// The same for surface variable i in u and v.
void kv_gen_iter_locate_uv(KV_ITER_CTX* ctx, int* pos_u, int* pos_v, int i);
// The first step factor: 1, lowered so that no variable goes more than a
// thousandth of its span's length beyond the span's end.
double kv_gen_iter_factor(KV_ITER_CTX* ctx);
void kv_gen_iter_factor_one(double* x, double value, double target, double start, double end);
// Move variable i by the factor x; pos holds the position codes of the
// variables of that kind (u and v codes of surface i at pos[i]).
void kv_gen_iter_move_crv(KV_ITER_CTX* ctx, double x, int* pos, int i);
void kv_gen_iter_move_edge(KV_ITER_CTX* ctx, double x, int* pos, int i);
void kv_gen_iter_move_u(KV_ITER_CTX* ctx, double x, int* pos, int i);
void kv_gen_iter_move_v(KV_ITER_CTX* ctx, double x, int* pos, int i);

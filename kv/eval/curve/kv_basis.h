// kv_basis.h: B-spline basis functions of one span and their derivatives,
// tensor products of two such sets, and the derivatives of the rational
// basis functions w N / W of curves and surfaces (the rows of collocation
// matrices for fitting).
//
// Knot window: t points at the span's start knot inside a knot array; the
// routines read t[1 - m] .. t[m] (span [t[0], t[1]]).  A basis row holds the
// m + 1 functions that are non-zero on the span, in order.  Coincident
// knots inside the window are not guarded: callers pass non-empty spans.
#pragma once

#include "kv/object/kv_types.h"

// A basis-row buffer: b + 1 rows of a + 1 doubles and a scratch of 2a
// doubles; capacities -1 when empty.
struct KV_BASIS_ROWS {
    int a;
    int b;
    double** rows;
    double* scratch;
    double* mid;  // scratch + a - 1
};

// A table of tensor products: T[i][j] (i <= n, j <= c) is an array of a + 1
// pointers to rows of b + 1 doubles; a spare of a + 1 rows of b + 1 and
// scratch arrays of 2a and 2b doubles.  Capacities -1 when empty.
struct KV_BASIS_TABLE {
    int a, n, b, c;
    double**** T;
    double** spare;
    double* su;
    double* sv;
};

// The r-th derivatives (r = 0: values) of the m + 1 degree-m functions at x
// into out[0 .. m]; all zero when r > m.
void kv_basis_funs(const double* t, int m, double x, double* out, int r);
// rows[0 .. n] receive the derivatives 0 .. n (rows above m zero).  0, or
// -1 for bad arguments.
int kv_basis_ders(const double* t, int m, double x, double** rows, int n);
// out[r][k]: the r-th derivative of w_k N_k / W (W = sum w_k N_k) from the
// basis rows 0 .. n and the m + 1 weights.  0, or 1 when W = 0.
int kv_rat_basis_ders(int m, double** rows, int n, const double* w, double** out);

// T[i][j][k][l] = N_k^(i)(u) M_l^(j)(v), i <= nu, j <= nv (null T[i][j]
// skipped).  0; -1 when already running; mu = 0 releases the buffers and
// gives -2.
int kv_basis_products(const double* tu, const double* tv, int mu, int mv, double u, double v,
                      double**** T, int nu, int nv);
// R[i][j][k][l]: derivatives of w_kl N_k M_l / W from the products T and the
// weight net w (mu + 1 rows of mv + 1); R may be T.  0, or 1 when W = 0
// (R then holds only the weighted values).
int kv_rat_basis_products(double**** T, double** w, double**** R, int mu, int mv, int nu, int nv);
// The (ku, kv) partial of every rational basis function of the span at
// (u, v): out[k] (k = 0 .. mu) receives mv + 1 doubles.  0; -1 when already
// running or on bad degrees; mu = 0 releases the table and gives 1.
int kv_srf_rat_basis(const double* tu, const double* tv, double** w, int mu, int mv, double u,
                     double v, double** out, int ku, int kv);

// Buffers (grown to exactly the requested capacities when too small).
KV_BASIS_ROWS* kv_basis_rows_new();
// 0 ready; -1 a < 0 or b < 0; -2 after releasing the buffer's arrays (a = 0).
int kv_basis_rows_reserve(KV_BASIS_ROWS* buffer, int a, int b);
void kv_basis_rows_free(KV_BASIS_ROWS** buffer);
KV_BASIS_TABLE* kv_basis_table_new();
// 0 ready; -1 for a < 0, n < 0, b < 1 or c < 0; -2 after a release (a = 0).
int kv_basis_table_reserve(KV_BASIS_TABLE* table, int a, int n, int b, int c);
void kv_basis_table_free(KV_BASIS_TABLE** table);
void kv_basis_products_cleanup();
void kv_srf_rat_basis_cleanup();

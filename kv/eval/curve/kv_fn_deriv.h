// kv_fn_deriv.h: higher derivatives of quantities composed from curves:
// Leibniz products, quotients, cross products, squared lengths and square
// roots of derivative sequences, derivatives of an inverse function and of
// a composition (Faa di Bruno), a curve's height along one direction as a
// function of its position along another, and a curve's derivatives carried
// through the perpendicular-foot relation to a second curve.
//
// A derivative list is a chain of curve-point nodes, node k holding the
// k-th derivative (dimension given per call); scalar sequences are plain
// arrays, index k for the k-th derivative.  Binomials from kv_binomial.
#pragma once

#include "kv/object/kv_types.h"

typedef KV_CPOINT KV_DLIST;

// *node = the node k steps along list, stopping at the last node.
void kv_dlist_at(KV_DLIST* list, KV_DLIST** node, int k);
// out_k = sum_i binom(k, i) g_i F_(k-i), k = 0 .. n; out may be F.
void kv_dlist_scale_prod(const double* g, KV_DLIST* F, KV_DLIST* out, int n, int dim);
// Q = F / g and its derivatives to order n; out may be F.
void kv_dlist_quotient(const double* g, KV_DLIST* F, KV_DLIST* out, int n, int dim);
// out_k = sum_i binom(k, i) A_i x B_(k-i) (3-D); out may be A or B.
void kv_dlist_cross(KV_DLIST* A, KV_DLIST* B, KV_DLIST* out, int n);
// out_k = the k-th derivative of A . A.
void kv_dlist_dot_self(KV_DLIST* A, int dim, double* out, int n);
// out = sqrt(q) with its derivatives (q_0 > 0 is the caller's business);
// out may be q.
void kv_dlist_sqrt(const double* q, double* out, int n);
// Derivatives g of the inverse of a function with derivatives q (g_0 =
// q_0, g_1 = 1 / q_1, ...), n <= 4 (higher entries are not written).
void kv_inverse_derivs(const double* q, double* g, int n);
// The k-th derivative (k <= 9) of g(t(s)) from g's derivatives in t and
// t's derivatives in s (t[0] unread).  File statics: one call at a time.
double kv_faa_di_bruno(const double* g, const double* t, int k);
// The partition sum behind kv_faa_di_bruno: parts of size m and below
// making up j, offset parts already taken.
double kv_faa_di_bruno_sum(int m, int j, int offset);
// With q_k = C_k . D1 and h_k = C_k . D2 (q_0, h_0 taken from P), out_k
// (k <= n <= 4) = the k-th derivative of the curve's height along D2 as a
// function of its position along D1.  scratch: 3 (n + 1) doubles, or null.
void kv_graph_derivs(KV_DLIST* C, int n, const double* P, const double* D1, const double* D2,
                     double* out, double* scratch, int dim);
// A (orders 0 .. n) re-parametrised by the arc s of B (orders 0 .. n + 1)
// through (A(t) - B(s)) . B'(s) = 0: out_k = d^k A(t(s)) / ds^k, n <= 2,
// mode 1 only.  *status 1 (out_0 only written) when A' . B' = 0, else 0.
void kv_dlist_foot_reparam(KV_DLIST* A, KV_DLIST* B, KV_DLIST* out, int n, int dim, int mode,
                           int* status);

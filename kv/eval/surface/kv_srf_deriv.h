// kv_srf_deriv.h: partial derivatives of quantities derived from surfaces
// (Su x Sv, its length, the unit normal, the offset point) by the product
// rule in two variables.
//
// A derivative grid is a KV_SPOINT grid whose node j steps right and i
// steps down holds d^(i+j) / du^j dv^i of the quantity; a grid of orders
// (nu, nv) holds j <= nu, i <= nv, i + j <= max(nu, nv), orders at most 4.
// A scalar series is w[j][i] (rows by u order) through row pointers.
// Failures go through the kernel error hook into *status.
#pragma once

#include "kv/object/kv_types.h"

constexpr int KV_SPTD_MAX = 4;

// table[i + 5 j] = the vector of node (j, i); entries outside the orders null.
void kv_sptd_table(KV_SPOINT* grid, double** table, int nu, int nv);
// R = P + s Q node by node; R may be P or Q.
void kv_sptd_add_scaled(KV_SPOINT* P, double s, KV_SPOINT* Q, KV_SPOINT* R, int nu, int nv,
                        int dim);
// X = A x B (3-D); X may be A or B.
void kv_sptd_cross(KV_SPOINT* A, KV_SPOINT* B, KV_SPOINT* X, int nu, int nv);
// s = A . A with its partials.
void kv_sptd_dot_self(KV_SPOINT* A, double** s, int nu, int nv, int dim);
// r = sqrt(s) with its partials; r may be s.  Error 4195 (r unwritten) when
// s_00 is not above kv_eps times the largest first-order partial of s (a
// zero of s, whatever the scale of the model).
void kv_sptd_sqrt(double** s, double** r, int nu, int nv, int* status);
// G = F / w; G may be F.  Error 4191, G untouched, when |w_00| is below
// kv_eps (|F_00|_1 + kv_eps).
void kv_sptd_div(KV_SPOINT* F, double** w, KV_SPOINT* G, int nu, int nv, int dim, int* status);
// U = A / |A| with its partials; U may be A.  Stops at the first failing
// step with its status.
void kv_sptd_unit(KV_SPOINT* A, KV_SPOINT* U, int nu, int nv, int dim, int* status);
// S: a grid of orders (nu + 1, nv + 1).  O = S + d n, n the unit normal of
// Su x Sv (d negated when flip is set), orders (nu, nv).  On a status O
// holds the partials of Su x Sv, not normalised, and no offset.
void kv_sptd_offset(KV_SPOINT* S, double d, int flip, KV_SPOINT* O, int nu, int nv, int* status);

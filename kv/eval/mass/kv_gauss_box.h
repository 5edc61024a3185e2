// kv_gauss_box.h: adaptive tensor Gauss-Legendre integration of up to
// KV_ROMBERG_MAX_FNS integrands over a two-parameter box, the rule the
// mass properties run on the rectangles of one knot cell (smooth there).
//
// Each box is integrated by the tensor rules of KV_GAUSS_LOW and
// KV_GAUSS_HIGH points a side; the higher one's value is kept and the
// difference of the two is its error estimate (the lower rule's error,
// far above the higher one's on a smooth integrand).  When that misses
// the tolerances, the rule of KV_GAUSS_TOP points a side is tried, judged
// against the higher one (each component keeps the pair with the smaller
// difference); a box missing still is quartered, each quarter with a
// quarter of the absolute tolerances, at most KV_GAUSS_DEPTH times deep;
// a box still missing there adds its value and error all the same.
#pragma once

#include "kv/eval/numeric/kv_romberg.h"

enum {
    KV_GAUSS_LOW = 3,   // points a side of the lower rule
    KV_GAUSS_HIGH = 6,  // and of the higher one
    KV_GAUSS_TOP = 10,  // of the one tried before a box is quartered
    KV_GAUSS_DEPTH = 7  // quarterings of a box that misses, at most
};

// The m integrals of fn over [lo, hi] (two parameters) into value, their
// error estimates into error.  0 when every component of every box met
// error <= abs_tol[i] or error <= rel_tol[i] |value| (each box against its
// share and its own value); 1 when some box missed at the last depth; -1
// writes nothing: null arguments, m outside 1..KV_ROMBERG_MAX_FNS.
// max_depth (clamped to 0..KV_GAUSS_DEPTH) bounds the quarterings: 0
// integrates the box once.
int kv_gauss_box(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int m,
                 const double* abs_tol, const double* rel_tol, int max_depth, double* value,
                 double* error);

// The m integrals of fn over [lo, hi] by the tensor rule of n points a
// side alone (n in 1..KV_GAUSS_MAX_POINTS): 0, or -1 (nothing written).
int kv_gauss_tensor(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int m, int n,
                    double* value);

// The n nodes (ascending) and weights of the Gauss-Legendre rule on
// [-1, 1], n in 1..KV_GAUSS_MAX_POINTS; 0, or -1 for another n (nothing
// written).
enum { KV_GAUSS_MAX_POINTS = 16 };
int kv_gauss_rule(int n, double* x, double* w);

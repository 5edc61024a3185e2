// kv_zero_fit.h: the chains of a resolved zero set (kv_zero_set.h) fitted
// with rational cubic spans, one per cell crossing, refined against the
// zero curve when asked, and joined into one 3-D curve per chain.
#pragma once

#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/eval/surface/kv_zero_set.h"
#include "kv/object/kv_types.h"

// Empties the header's curve ring, then fits every chain of its segment
// ring in order, appending a curve segment per curve made.  The number of
// curves; a status set by a step (the error hook's 7626, a heap failure)
// ends the loop with the count so far.
int kv_zero_fit(KV_XSS_HEADER* hdr, int verify, int* status);

// The curve of one chain (one span per entry-to-exit link, the spans joined
// where they meet, its form decided), or null when no span was made.
KV_CURVE* kv_zero_fit_chain(KV_XSS_HEADER* hdr, double ftol, KV_XSS_PSEG* chain, int verify,
                            int* status);

// The spline of the link from entry record a to exit record b on the
// surface, refined at depth 0 when verify is set; null on failure, the
// status always set then (7626 detail 2 through the error hook when the
// span or its refinement failed without one: no mid point, or the
// refinement's depth bound).
KV_SPLINE* kv_zero_fit_run(KV_SURFACE* srf, KV_ZD_ROOT* a, KV_ZD_ROOT* b, double ftol, int verify,
                           int* status);

// One stretch's view of the function and the surface: the function patch
// of its cell, read once into the flat table that the searches sum, and
// the (homogeneous) surface.
struct KV_ZF_CTX {
    KV_SURFACE* fpatch;
    KV_SURFACE* srf;
    KV_ZD_BEZ bez;
};
void kv_zero_fit_ctx(KV_ZF_CTX* c, KV_SURFACE* fpatch, KV_SURFACE* srf);

// Called for every span the fit keeps, in curve order, with bs's cursor at
// the span's start: the span and its halves with their points of the zero
// curve (both null when the span was not checked).  0 goes on; anything
// else fails the stretch.
typedef int (*KV_ZF_LEAF)(void* data, KV_SPLINE* bs, const KV_FIT_SSX* sp, const KV_FIT_SSX* h1,
                          const KV_FIT_SSX* h2);

// kv_zero_fit_run on a context, the leaf called for each span kept (leaf
// may be null).
KV_SPLINE* kv_zero_fit_stretch(KV_ZF_CTX* c, KV_ZD_ROOT* a, KV_ZD_ROOT* b, double ftol, int verify,
                               KV_ZF_LEAF leaf, void* data, int* status);

// The span's point of the zero curve in the splitting plane through Q
// across the unit N (Newton's method on the function and the plane from
// the parameter plane's interpolated mid point, to a step below 10
// kv_tol_dist and that step), else by kv_zero_fit_mid_pt: 1 with sp's S,
// Tm, tm and mid (u, v) data set, 0 when neither finds one.  Surfaces
// with poles take kv_zero_fit_mid_pt alone.
int kv_zero_fit_mid(const double* Q, const double* N, KV_ZF_CTX* c, KV_FIT_SSX* sp, int* status);

// The point of the zero curve between the span's ends on a function patch
// and the surface: 1 with S, Tm, tm and the mid (u, v) data in sp's first
// parameter slots; 0 when four fractions failed (no status), or after the
// error hook (7626) for a degenerate search direction or tangent.
int kv_zero_fit_mid_pt(KV_SURFACE* fpatch, KV_SURFACE* srf, KV_FIT_SSX* sp, int* status);

// The fraction seed of the mid-point search (0 or 1), for tests.
double kv_zero_fit_seed();
void kv_zero_fit_set_seed(double s);

// Newton along the unit direction d from uv (written back) on the
// function patch until |f| < tol: the evaluations used (1..17), or 0.
int kv_zero_newton_dir(KV_SURFACE* fpatch, double* uv, const double* d, double tol);

// One further Newton step along d from a point the search above accepted,
// taken only when it lowers |f| (from there Newton's step squares the
// error, and near rounding it may not help): the search's tolerance is in
// the function's units, and where the function grows slowly across the
// curve (a normalised horizon patch) |f| < kv_tol_dist still leaves the
// point a fit tolerance away.  f, fu, fv at the final uv; 0, or -1 when the
// patch cannot be evaluated at uv.
int kv_zero_polish_dir(KV_SURFACE* fpatch, double* uv, const double* d, double* f, double* fu, double* fv);

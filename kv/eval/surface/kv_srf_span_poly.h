// kv_srf_span_poly.h: point and first-partial evaluation of B-spline
// surfaces through a per-span cache of Bezier patches.
//
// Each non-empty span pair's Bezier net (homogeneous when rational) is
// computed the first time a parameter pair falls in it and kept on the
// surface's property list with the other cached data (dropped on every
// geometric change; the record also checks the surface's degrees, span
// counts, end nodes and rational kind on each call), together with a copy
// of the span index's tables.  The span is found as kv_srf_find_span finds
// it and left in srf->node, so the span cache keeps its meaning for every
// caller; a pair in the span of the last call costs four comparisons,
// another one a guess (or bisection) over the span start knots.  Nothing is
// allocated per call once the record exists; a surface whose index cannot
// be had (irregular grid, heap refused) is left to de Boor until its next
// edit.
//
// A span's net depends only on the surface, so one (span, parameters) gives
// the same bits whatever was evaluated before; they differ in the last
// places from the de Boor evaluation of kv_eval_srf_span, which keeps its
// method.  Like the span cache in srf->node, the record is written by
// evaluation: one surface must not be evaluated by two threads at once.
#pragma once

#include "kv/object/kv_types.h"

// The point, and with d1 the first partials, of the surface at (u, v)
// (closed and periodic directions wrapped first; null outputs skipped): 1
// when the pair lies in the closed domain.  -2
// when this path does not serve the call (outside the domain, a procedural
// or irregular surface, more than 4 doubles per point or degree above 15, a
// record too large, a zero weight, or the heap refused): the caller then
// evaluates by de Boor; srf->node may have moved to the pair's span.
int kv_srf_poly_eval(double u, double v, KV_SURFACE* srf, int d1, double* P, double* Pu,
                     double* Pv);

// The point and the partials Su, Sv, Suu, Suv, Svv of a surface of three
// coordinates at (u, v) into D[0 .. 5] through the same cache: 1, or -2
// as kv_srf_poly_eval (also for another dimension).
int kv_srf_poly_eval_d2(double u, double v, KV_SURFACE* srf, double (*D)[3]);

// kv_srf_poly_eval_d2 with the unit parameters got by the span widths'
// kept reciprocals instead of divisions: no division per call for a
// polynomial net; the bits differ from kv_srf_poly_eval_d2's in the last
// places.  For the trimmed-edge evaluation's common calls, which leave
// every other caller's bits as they were.
int kv_srf_poly_eval_d2_recip(double u, double v, KV_SURFACE* srf, double (*D)[3]);

// Test hook: 0 keeps kv_srf_poly_eval_d2 on its two-lane sums even where
// the processor has 256-bit vectors; 1 (the default) lets bicubic patches
// use them there.  The two give the same bits.  Returns the previous
// setting.
int kv_srf_poly_wide(int on);

// The cached Bezier net of the span holding (u, v), computed on first use
// and kept until the surface changes: homogeneous points (dim coordinates,
// then the weight when rational), node (k, l) (k along u) at
// net + (k (mv + 1) + l) np.  srf->node is left at the span.  Null when
// the cache does not serve the surface or the pair.
const double* kv_srf_poly_net(KV_SURFACE* srf, double u, double v);

// Drops the surface's patch cache (after an edit of its net or knots).
// Freeing the whole property list drops it too.
void kv_srf_poly_drop(KV_SURFACE* srf);

// Bernstein values of degree m at s into B[0 .. m]; with D1, their
// derivatives (in s) into dB too; with B2 (m of 2 or more), the values of
// degree m - 2 met on the way into B2[0 .. m - 2].  M is m when fixed
// (0: m).
template <int M, bool D1>
inline void kv_bernstein(int m_rt, double s, double* B, double* dB, double* B2 = nullptr)
{
    const int m = M > 0 ? M : m_rt;
    const double t = 1.0 - s;
    B[0] = 1.0;
    for (int j = 1; j <= m; ++j) {
        if (B2 && j == m - 1)
            for (int k = 0; k <= m - 2; ++k) B2[k] = B[k];
        // The degree m - 1 values, before the last raise, give the derivatives.
        if (D1 && j == m) {
            dB[0] = -m * B[0];
            for (int k = 1; k < m; ++k) dB[k] = m * (B[k - 1] - B[k]);
            dB[m] = m * B[m - 1];
        }
        double saved = 0.0;
        for (int k = 0; k < j; ++k) {
            const double x = B[k];
            B[k] = saved + t * x;
            saved = s * x;
        }
        B[j] = saved;
    }
}

// kv_zero_face_fn.h: the zero curves of a function over a face's surface
// (kv_zero_set.h, callbacks in kv_zero_srf_fn.h) as pairs of curves: a 3-D
// curve of rational cubic spans and a parameter curve of rational conic
// spans over the same range, a parameter span for each 3-D span (split
// further where it alone misses the curve), so that the parameter curve
// can trim the face and the 3-D curve stands for it in space.
#pragma once

#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/eval/surface/kv_zero_set.h"
#include "kv/object/kv_types.h"

// The zero curves of the callback's function over hdr's srfB with hdr's
// eps and ftol: one cseg per curve pair appended to hdr's cseg ring (the
// 3-D curve, the parameter curve in the first parameter-curve slot).  The
// header's rings are emptied first; srfA and srfB are back on every path.
// A missing surface sets *status -1, a heap failure of the working copy
// -2; a status from the run stops the fit with the csegs made so far.  A
// null header does nothing.
void kv_zero_face_fn(KV_XSS_HEADER* hdr, KV_ZD_PATCH_FN callback, void* data, int refine,
                     int* status);

// The run on a working header (srfA the function record, srfB the
// homogeneous surface): grid, resolution, curve pairs, release.  The number
// of csegs made, or -1 when the grid or the resolution failed.
int kv_zero_face_run(KV_XSS_HEADER* hdr, int refine, int* status);

// A cseg for every chain of the segment ring whose curve pair was made; a
// set status stops the loop.  The number made.
int kv_zero_face_csegs(KV_XSS_HEADER* hdr, int refine, int* status);

// The curve pair of one chain: 1 with both curves (equal member counts),
// 0 with none.  A stretch counts only when both of its spans were made.
int kv_zero_seg_crv_pair(KV_XSS_HEADER* hdr, double ftol, KV_CURVE** crv, KV_CURVE** pcrv,
                         KV_XSS_PSEG* seg, int refine, int* status);

// The spans of the stretch from entry record a to exit record b: the 3-D
// spline fitted and refined as the surfaces' zero curves are
// (kv_zero_fit_stretch), then a parameter span over each of its spans,
// checked against the points the 3-D check found and refined alone where
// it misses them.  1 with both splines (boxes set), 0 with neither.
int kv_zero_stretch(KV_SURFACE* srf, KV_ZD_ROOT* a, KV_ZD_ROOT* b, double ftol, int refine,
                    KV_SPLINE** bs, KV_SPLINE** pbs, int* status);

// The span's end slots from two chain points; the mid slots cleared.
void kv_zero_span_ends(const KV_ZD_ROOT* a, const KV_ZD_ROOT* b, KV_FIT_SSX* sp);

// The point of the zero curve between the span's ends, from the fractions
// 0.5, 0.25, 0.125, 0.0625 of its range: the search starts on the
// parameter spline q at tm and runs across it, or without q from the
// interpolated (u, v) along the function's gradient.  1 with S, Tm, tm,
// uvm, duvm set; 0 when no fraction gave a point apart from both ends.  A
// zero search direction goes through the error hook (4812, 1, 904, 2).
int kv_zero_mid_pt(KV_SURFACE* fpatch, KV_SURFACE* srf, KV_FIT_SSX* sp, KV_SPLINE* q,
                   int* status);

// The parameter span of a span record: a rational quadratic over the
// span's range from its ends through its mid point, a line where the span
// is straight in the parameter plane; null for a zero chord.
KV_SPLINE* kv_zero_first_span_uv(const KV_FIT_SSX* sp, int* status);

// The two halves of a span at its mid point, ready for their own search.
void kv_zero_halve_span(const KV_FIT_SSX* sp, KV_FIT_SSX* h1, KV_FIT_SSX* h2);

// Refines the parameter span at pbs's cursor, whose 3-D twin the fit kept,
// until it passes the zero curve's points at the halves of every part (the
// points found along the parameter curve, or from the function's gradient
// where that misses): 1, or 0 when a mid point was not found or the depth
// reached 17.
int kv_zero_refine(int depth, KV_SPLINE* pbs, KV_SURFACE* fpatch, KV_SURFACE* srf, double ftol,
                   KV_FIT_SSX* sp, int* status);

// The parameter span at pbs's cursor: kept (1) only when its 3-D twin was
// (kept3 1), its first half is not of the general parameter class, and at
// both halves' mid points the span's point across the curve in the
// parameter plane lies on the surface within ftol / 2 of the mid point;
// else split at the halves' knot (two nodes, 0); -1 on a degenerate half.
int kv_zero_check_halves_uv(KV_SPLINE* pbs, int kept3, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2,
                            KV_SURFACE* srf, double ftol, int* status);

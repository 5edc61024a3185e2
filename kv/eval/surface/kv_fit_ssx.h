// kv_fit_ssx.h: the span records and small formulas of fitting a traced
// surface-surface intersection chain by a rational cubic, span by span:
// the parameter-space start point of a mid-point search, the span's
// parameter lengths and its straight, chord and conic classes.
#pragma once

#include "kv/eval/curve/kv_conic_span.h"

// Parameter-space data of a span on one surface: the (u, v) and unit
// parameter-space direction at the start, the end and the mid point.
struct KV_FIT_SSX_UV {
    double uv0[2], duv0[2];
    double uv1[2], duv1[2];
    double uvm[2], duvm[2];
};

// One chain interval under work (or one half of it): ends with unit
// tangents, the point S on the true curve between them with its unit
// tangent Tm, their parameters and the data on surfaces A and B.
struct KV_FIT_SSX {
    int cls;                // 0 general, 1 straight, 2 or 3 conic-like
    double P0[3], T0[3];
    double P1[3], T1[3];
    double S[3], Tm[3];
    double t0, tm, t1;
    KV_FIT_SSX_UV a, b;
};

// Start (u, v) for a Newton step at fraction f between uv0 and uv1: the
// point at f of the cubic Bezier uv0, uv0 + L duv0, uv1 - L duv1, uv1 with
// L a third of the chord; the straight blend when L is below kv_tol_dist.
void kv_fit_uv_interp(double f, const double* uv0, const double* duv0, const double* uv1,
                      const double* duv1, double* out);

// t0 = 0, t1 = |P0 S| + |S P1|, tm = t1 / 2; the twin on the general
// span record sets t0, ts, t1 the same way (and its lengths l0, l1).
void kv_fit_span_reparam(KV_FIT_SSX* sp);
void kv_fit_span_reparam_b(KV_FIT_SPAN* sp);

// 1 when S lies within tol of both end tangent lines and both ends within
// tol of the tangent line at S; the twin reads the general span record.
int kv_fit_span_is_line(const KV_FIT_SSX* sp, double tol);
int kv_fit_span_is_line_b(const KV_FIT_SPAN* sp, double tol);

// 1 when S lies ahead of P0 along T0, behind P1 along T1 and between the
// ends along the chord, within tol of all three lines (or when the three
// points coincide).
int kv_fit_span_is_chord(const KV_FIT_SSX* sp, double tol);

// sp->cls: 1 when the span is a chord; else apex code + 1 when the code is
// positive and conic values were found; else 0.
void kv_fit_span_class_c(int code, int found, KV_FIT_SSX* sp, double tol);

// Class of the 2-D span Q0 .. Q1 through M with unit end directions D0, D1:
// 1 nearly straight, 2 M inside the triangle of the chord and the end
// tangents, 0 otherwise.  A zero chord sets *status to -1 and leaves *cls.
void kv_fit_mid_class_2d(const double* Q0, const double* M, const double* Q1, const double* D0,
                         const double* D1, int* cls, int* status);

// The span's ends from two traced points, each laid out as 3-D point, unit
// tangent, (u, v) and direction on A, (u, v) and direction on B (14
// doubles).
void kv_fit_set_span_ends(const double* rec0, const double* rec1, KV_FIT_SSX* sp);

// The span's mid slots from a work record laid out as a traced point: S,
// Tm, then uvm and duvm on A and on B (14 doubles); tm is left.
void kv_fit_set_span_work(const double* work, KV_FIT_SSX* sp);
// The general span's sample S with its unit tangent Ts at ts, and the
// lengths l0 = |P0 S|, l1 = |S P1|.
void kv_fit_set_span_work_b(const double* S, const double* Ts, double ts, KV_FIT_SPAN* sp);
// Readies the span for a mid-point search: S, Tm, uvm and duvm on both
// surfaces zero, tm the middle of [t0, t1], class 0.
void kv_fit_set_span_work_c(KV_FIT_SSX* sp);
// kv_fit_set_span_work_c on both halves of a span.
void kv_fit_set_half_work(KV_FIT_SSX* h1, KV_FIT_SSX* h2);
// sp->mode of the general span record: apex code + 1 when the code is
// positive and conic values were found, else 1 when kv_fit_span_is_line_b
// holds, else 0.
void kv_fit_span_class_b(int code, int found, KV_FIT_SPAN* sp, double tol);

// The halves (P0, T0, S, Tm) over [t0, tm] and (S, Tm, P1, T1) over
// [tm, t1], each with its tm in the middle of its range and the surface data
// split the same way; class 0.
void kv_fit_ssx_halve_span(const KV_FIT_SSX* sp, KV_FIT_SSX* h1, KV_FIT_SSX* h2);

struct KV_SRF_EVAL;

// The point S on surfaces A and B and in the splitting plane (Q, unit N),
// searched from the fractions 0.5, 0.45, 0.55, 0.4, 0.6, 0.25, 0.75, 0.125,
// 0.875 of the span's parameter-space curves: 1 with S, Tm, uvm, duvm on
// both surfaces and tm set; 0 with *status untouched when no fraction
// converged.  A degenerate normal of A or B or parallel normals at the
// point found go through the error hook (5289, codes 1, 2, 3) and give 0;
// a direction error gives 0 with kv_srf_dir_uv's status.  Only A's and B's
// surfaces, parameter boxes and caches are read.
int kv_fit_ssx_mid_pt(const double* Q, const double* N, const KV_SRF_EVAL* A,
                      const KV_SRF_EVAL* B, KV_FIT_SSX* sp, int* status);
// The same from the fractions 0.5, 0.25, 0.125 and 0.0625; degenerate or
// parallel normals give 0 without the error hook.
int kv_fit_ssx_mid_pt_halving(const double* Q, const double* N, const KV_SRF_EVAL* A,
                              const KV_SRF_EVAL* B, KV_FIT_SSX* sp, int* status);

struct KV_SPLINE;

// The first chain interval as a one-span rational cubic: apex, splitting
// plane, mid point, lengths |P0 S| + |S P1|, conic values, class and inner
// points; null with *status 0 when no mid point was found or the span
// cannot be built, null with the hook's status for degenerate normals and
// with KV_BISP_HEAP (kv_bisp.h) when the heap fails (here and in the
// appending, refining and splitting below).
KV_SPLINE* kv_fit_ssx_first_span(const KV_SRF_EVAL* A, const KV_SRF_EVAL* B, KV_FIT_SSX* sp,
                                 double tol, int* status);
// A further interval appended to bs (a rational cubic): three nodes sharing
// the knot of the span's end, the span's range moved to start at the
// curve's end, the cursor at the span's start node.  1, or 0 when bs is not
// a rational cubic or the span cannot be fitted.
int kv_fit_ssx_next_span(KV_SPLINE* bs, const KV_SRF_EVAL* A, const KV_SRF_EVAL* B,
                         KV_FIT_SSX* sp, double tol, int* status);
// Refines the span whose start node is bs's cursor until both halves of
// every part lie within tol of the curve: 1, or 0 on failure (a mid point
// not found, the heap, or depth 17 reached).
int kv_fit_ssx_refine(int depth, KV_SPLINE* bs, const KV_SRF_EVAL* A, const KV_SRF_EVAL* B,
                      double tol, KV_FIT_SSX* sp, int* status);
// Fits both halves of the span at bs's cursor: 1 kept (or made straight),
// 0 split in two at the halves' common end, -1 failure.
int kv_fit_ssx_check_halves(KV_SPLINE* bs, int cls, KV_FIT_SSX* h1, KV_FIT_SSX* h2,
                            const KV_SRF_EVAL* A, const KV_SRF_EVAL* B, double tol, int* status);

// The span steps above with another mid-point finder: from the splitting
// plane (Q, unit N) it sets sp's S, Tm, tm and mid parameter-space data and
// answers 1, or 0 when it finds none (*status set for errors it reports).
// conic_first: the span's class comes from its conic values first and
// then the straight test (kv_fit_span_is_line), else as
// kv_fit_span_class_c.
typedef int (*KV_FIT_MID_FN)(const double* Q, const double* N, void* data, KV_FIT_SSX* sp,
                             int* status);
// A finder's second say, after the span's inner points are made: it may
// replace them (A, B with weights w1, w2) given the span with its mid point
// and class, the apex code and the apex points A0, A1 of the end tangents.
typedef void (*KV_FIT_SHAPE_FN)(void* data, const KV_FIT_SSX* sp, int code, const double* A0,
                                const double* A1, double* A, double* B, double* w1, double* w2);
KV_SPLINE* kv_fit_first_span_by(KV_FIT_MID_FN mid, void* data, int conic_first, KV_FIT_SSX* sp,
                                double tol, int* status, KV_FIT_SHAPE_FN shape = nullptr);
int kv_fit_next_span_by(KV_SPLINE* bs, KV_FIT_MID_FN mid, void* data, int conic_first,
                        KV_FIT_SSX* sp, double tol, int* status);
// Fits both halves of the span at bs's cursor with the finder (classes as
// kv_fit_span_class_c): 1 when keep says the span stays, 0 when it was
// split in two at the halves' common end, -1 failure.
int kv_fit_halves_by(KV_SPLINE* bs, KV_FIT_MID_FN mid, void* data, KV_FIT_SSX* h1, KV_FIT_SSX* h2,
                     double tol, int* status,
                     int (*keep)(KV_SPLINE* bs, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2,
                                 double tol),
                     KV_FIT_SHAPE_FN shape = nullptr);

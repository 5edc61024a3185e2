// kv_xss_fit.h: fitting the traced chains of a marching surface-surface
// intersection into 3-D rational cubic curves, one fitted segment per chain.
//
// A chain is a pseg of the header: its trace points from `first` to `last`
// along next.  Each point gives the span fit its 3-D point and tangent and
// its (u, v) and direction on both surfaces; its `patch` fields on A and B
// are its patch keys; the sign of its `type` is its kind: 0 an ordinary
// point, +1 a point followed by its twin of kind -1 (the same point met
// again in the next patch pair, across a seam with other parameters).  The
// chain's end vertices and tangency codes are the `V_id` and `tan` of its
// first and last points, its side codes the pseg's four.
//
// The span fit's mid-point tangent is the unit cross product of its first
// surface's normal with its second's, while a trace point's tangent is
// unit(NB x NA): the span fit therefore gets surface B first and A second,
// so that every span runs with the chain.
//
// Statuses: the span fit's (the error hook's routine number for degenerate
// normals, a direction status) and KV_BISP_HEAP (kv_bisp.h) when the heap
// fails.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

struct KV_FIT_SSX;

// -1, 0 or +1: the kind of a trace point within its chain.
int kv_xss_tpt_kind(const KV_SSI_TPT* p);

// The span record's ends from the trace points p and q (class, mid point
// and parameters cleared), laid out for the fit's surface order B, A.
void kv_xss_span_ends(const KV_SSI_TPT* p, const KV_SSI_TPT* q, KV_FIT_SSX* sp);

// Replaces the header's fitted segments by one per pseg that gives a curve
// (3-D curve only, no parameter curves), in pseg order; returns their
// number.  0 at once when the header has no psegs.  Periodic directions of
// both surfaces count as closed while fitting and get their forms back on
// every way out.  A status stops the fit: the segments made before it stay.
int kv_xss_fit_chains(KV_SSI_WORK* work, KV_XSS_HEADER* hdr, int refine, int* err);

// The curve of one chain: its runs (consecutive points on one pair of
// patches, each run ending at the first point of the next) fitted on the
// two surfaces, or, when that gives nothing, on the two leaf patches that
// hold the run; the fitted runs in chain order as one curve, members that
// meet joined, its form decided.  Null for a chain of fewer than two points,
// when no run could be fitted, or with *err set.
KV_CURVE* kv_xss_fit_chain(KV_SSI_WORK* work, double ftol, KV_XSS_PSEG* chain, int refine,
                           int* err);

// One run first .. last as a rational cubic through every point: a span
// between consecutive points, none between a point and its twin (a run that
// starts at a point whose twin follows starts at the twin); each new span
// refined when refine is set.  On the whole surfaces A and B, or with
// use_patches on the patches pA and pB (one-span surfaces in the surfaces'
// parameters).  Null when first is null or equals last, when a span cannot
// be fitted, when a kind-1 point is not followed by a kind -1 twin or a span
// ends at a point of kind -1, or with *err set.
KV_SPLINE* kv_xss_fit_run(KV_SURFACE* A, KV_SURFACE* B, KV_SURFACE* pA, KV_SURFACE* pB,
                          KV_SSI_TPT* first, KV_SSI_TPT* last, double ftol, int refine,
                          int use_patches, int* err);

// kv_cos_pts.h: samples of a curve lying on a face where it meets the
// face's trimmed edges: the sample ring, the meetings with one edge (3-D
// and parameter-plane intersections tidied and merged), the merge of rings
// sorted along the p-curve, snapping at vertices and the inside / outside
// marks of the spans between samples.
//
// Span codes in `before` / `after`: 0 the curve runs along the edge there
// (an overlap stretch), 1 an ordinary span (inside once classified), -1
// outside (and the open ends of an intersection ring), +-2 the curve ends
// / starts at the sample, +-3 a sample at the curve's end / start, 5 the
// sample lies at the curve's start (before) or end (after), -4 / 4 at the
// edge curve's start / end, -6 / 6 the same for a sample that also had 5.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// 99999.0 marks an edge or twin parameter that does not exist.
constexpr double KV_COS_NONE = 99999.0;

struct KV_COS_PT {
    KV_COS_PT* next;
    KV_COS_PT* prev;
    KV_FACE* face;
    KV_TEDGE* tedge;    // null for the caller's end samples
    double t_crv;       // on the 3-D curve
    double P_crv[3];
    double t_pcrv;      // on the p-curve; rings are sorted by it
    double uv_pcrv[2];
    double t_edge;      // on the edge's 3-D curve
    double P_edge[3];
    double t_pedge;     // on the edge's p-curve
    double uv_pedge[2];
    double t_twin;      // on the twin edge's p-curve
    double uv_twin[2];
    double dist;        // |P_crv - P_edge|
    double uv_dist;     // |uv_pcrv - uv_pedge|
    int32_t after;      // code of the span after the sample
    int32_t before;     // code of the span before it
    int32_t from_uv;    // 1 from the parameter-plane intersection, 0 from 3-D
    int32_t mark;       // free for the callers that reconcile two rings
};

// A new sample linked at the end of *ring (its head when empty); a null
// point or (u, v) stores zeros.  Null when the heap fails (ring unchanged).
KV_COS_PT* kv_bld_cos_pt(KV_COS_PT** ring, KV_FACE* face, KV_TEDGE* tedge, double t_crv,
                         const double* P_crv, double t_pcrv, const double* uv_pcrv, double t_edge,
                         const double* P_edge, double t_pedge, const double* uv_pedge,
                         double t_twin, const double* uv_twin, double dist, double uv_dist,
                         int before, int after, int from_uv);
// Frees every sample of the ring; *ring becomes null.
void kv_free_cos_pts(KV_COS_PT** ring);

// Parameter tolerance of a 2-D curve on the surface: tol over the largest
// sqrt(|Su|^2 + |Sv|^2) of eleven samples, never below sqrt(eps); the
// tolerance itself with *flag 1 when that speed is below sqrt(eps) or the
// curve is not 2-D.
double kv_cos_param_tol(KV_CURVE* pcurve, KV_SURFACE* srf, double tol, int* flag);
// The p-curve parameter window at t: tol / |u' Su + v' Sv|, never more
// than a thousandth of the p-curve's domain (a curve standing still in
// space gets that).
double kv_cos_pt_tol(double t, double tol, KV_CURVE* pcurve, KV_SURFACE* srf);
// 1 when A(s) lies within tol of B near t (both parameters within sqrt(eps)
// of their domains), else 0.
int kv_crvs_meet_at(double s, KV_OB* A, double t, KV_OB* B, double tol);

// The samples where the curve (p-curve, 3-D curve or both, one parameter)
// meets the trimmed edge; null when there is none, a box test misses or the
// edge lacks its p-curve, loop, face or surface.
KV_COS_PT* kv_cos_x_tedge(KV_CURVE* pcurve, KV_CURVE* curve, KV_TEDGE* tedge, double tol);
// As kv_cos_x_tedge; *failed becomes 1 when a curve-curve intersection
// could not be worked out (the heap or the intersection failed), so that a
// failed search is not taken for an edge the curve does not meet.
KV_COS_PT* kv_cos_x_tedge_chk(KV_CURVE* pcurve, KV_CURVE* curve, KV_TEDGE* tedge, double tol,
                              int* failed);

// Tidies the points of a curve-curve ring (A the curve, B the edge's):
// seam copies (direction +-1), end codes 5 and +-4 / +-6, overlap codes,
// runs at the ends, and coincident neighbours merged.
void kv_cos_tidy_xcc(KV_XCC_HEADER* hdr, int direction);
// The samples of the two tidied rings (either header may be null): the
// parameter-plane ring with the 3-D ring's overlap stretches and end
// samples merged in.  *failed (when given) becomes 1 when a sample could
// not be made: null then is not "no samples".
KV_COS_PT* kv_cos_from_xcc(KV_CURVE* curve, KV_XCC_HEADER* X3, KV_CURVE* pcurve,
                           KV_XCC_HEADER* X2, KV_TEDGE* tedge, int* failed = nullptr);
// One sample from one intersection point, appended to *ring: mode 0 a 3-D
// point (A the curve, B the edge curve), 1 a parameter-plane point (A the
// p-curve, B the edge's p-curve).  Null when a search failed or the 3-D
// and p-curve parameters disagree about lying at an end: the point is
// dropped.
KV_COS_PT* kv_cos_pt_from_ccxd(KV_COS_PT** ring, KV_CCXD* pt, KV_CURVE* curve, KV_CURVE* pcurve,
                               KV_TEDGE* tedge, int mode, double tol);

// Inserts one free sample into the ring sorted by t_pcrv; samples within x
// coincide and the one with the smaller uv_dist stays (the ring's on a
// tie), the other freed.  A sample inside an overlap stretch is freed.
void kv_cos_insert(KV_COS_PT* sample, KV_COS_PT** ring, double x);
// Merges the overlap stretch *pair (its first sample a, last b) into the
// ring: the ring's samples inside the stretch are dropped, a neighbour
// within xa of a (xb of b) is settled against that end, and a stretch end
// where an overlap already runs on is dropped.  *pair ends null.
void kv_cos_merge_stretch(KV_COS_PT** pair, KV_COS_PT** ring, double xa, double xb);
// Moves every sample of *source into *target; *source ends null.
void kv_cos_merge(KV_COS_PT** source, KV_COS_PT** target, KV_CURVE* pcurve, KV_SURFACE* srf,
                  double tol);
// Snaps a sample lying at its edge's start or end vertex onto it.
void kv_cos_snap_ends(KV_COS_PT* sample, double tol);
// Marks each span between consecutive samples (not wrapping) inside (1) or
// outside (-1) the face, overlap spans left alone: 0; -1 for a ring of
// fewer than two samples; -2 when some span was left undecided (marked
// outside).
int kv_cos_classify_spans(KV_COS_PT* ring, KV_CURVE* pcurve, KV_FACE* face);

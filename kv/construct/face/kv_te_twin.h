// kv_te_twin.h: twinning two trimmed edges that run along each other over
// part of their length: each is split at the ends of the overlap and the
// coincident parts become twins sharing one 3-D curve.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// One part of an edge between split points, in a ring in edge order.
struct KV_OVERLAP_SEG {
    KV_OVERLAP_SEG* next;
    KV_OVERLAP_SEG* prev;
    int32_t partner;  // 1-based index of the coincident part of the other edge, 0 none
    double dev;       // largest distance found between the partners
    double p0, p1;    // on the edge's p-curve
    double t0, t1;    // on its 3-D curve
    double uv0[2], uv1[2], duv0[2], duv1[2];
    double P0[3], P1[3], T0[3], T1[3];  // unit tangents, both along the p-curve
    KV_TEDGE* te;     // the (copied) edge holding the part and its 3-D curve
};

// Splits A and B where an end of one lies inside the other (|TA . TB| >
// 0.5, the foot within tol), pairs the parts that coincide within tol and
// makes every pair twins.  Works on copies of both edges and installs them
// only when every pair is made: on any failure (*status non-zero) A and B
// are unchanged.  Edges already twinned, or without a 3-D curve of their
// own, make no pair.  The number of pairs made.
int kv_te_twin_overlap(KV_TEDGE* A, KV_TEDGE* B, double tol, int32_t* status);

// A split point of an edge: its parameters on the 3-D curve and on the
// p-curve, the point on the surface with its (u, v), and the tangent
// directions there (the 3-D one along the 3-D curve, the (u, v) one along
// the p-curve).
struct KV_SPLIT_PT {
    double t, p;
    double uv[2], duv[2];
    double P[3], T[3];
};

// The split points of A (from the ends of B) and of B (from the ends of A)
// in edge order.  The ends of a closed curve, ends that meet ends and
// crossings with |TA . TB| <= 0.5 give none.  0, or -1 when an edge cannot
// be evaluated.
int kv_te_overlap_find(KV_TEDGE* A, KV_TEDGE* B, double tol, KV_SPLIT_PT splits_a[2], int* na,
                       KV_SPLIT_PT splits_b[2], int* nb);

// Where P lies on te: 1 when the foot on the 3-D curve is within tol (a
// proper foot, strictly inside both domains), the nearest surface point S
// found from the p-curve's (u, v) at the foot lies within sqrt(2) t of P
// (t the larger of te's e_tol and tol), and the p-curve's point nearest S
// lies on the surface within sqrt(2) r of S (r the larger of pe_tol and
// tol) or within sqrt(2 t^2 + 2 r^2) of P.  sp then holds S and its
// parameters, and the tangents from T (the other edge's, turned along te's
// curve; te's own when null).  0 otherwise.
int kv_te_overlap_pt(KV_TEDGE* te, const double* P, const double* T, double tol, KV_SPLIT_PT* sp);

// The ring of parts of the edges from te along next, count of them; null
// when an evaluation or an allocation fails.  Free with kv_overlap_segs_free.
KV_OVERLAP_SEG* kv_overlap_segs(KV_TEDGE* te, int count);
void kv_overlap_segs_free(KV_OVERLAP_SEG** ring);

// Splits te (not twinned, with a 3-D curve of its own) at p on its p-curve
// and t on its 3-D curve: both curves are made to pass through uv and P
// with the tangent directions duv and T on both sides, the 3-D knots near
// t moved so that the split falls at p (-p for a reversed edge) on both,
// and both parts' p-curves split into monotone members.  te keeps the
// first part of its p-curve, the new edge after it (returned) the rest.
// Null with *status non-zero on failure, te unchanged.
KV_TEDGE* kv_te_split_pt(KV_TEDGE* te, double p, double t, const double* uv, const double* duv,
                         const double* P, const double* T, int32_t* status);

// Makes the coincident edges A and B twins: the giving edge (the one with a
// non-zero tolerance when only one has, else the one whose first 3-D spline
// has more nodes, B on a tie) widens its tolerances by dev and the other's,
// takes the other's curve onto its p-curve and frees its own.  0, or -1 with
// *status non-zero and nothing changed.
int kv_te_make_twins(KV_TEDGE* A, KV_TEDGE* B, double dev, int32_t* status);

// Reparametrises giver's p-curve onto keeper's 3-D curve (negated when
// giver's new revedge rev is 1): cut into Bezier pieces, every interior
// knot takes the parameter where its point on giver's own 3-D curve lies on
// the kept curve, the pieces mapped linearly between; when a point is not
// found within tol (or the parameters do not increase), the p-curve is
// mapped linearly onto the kept domain.  0, or -1 when an evaluation or an
// allocation fails (the p-curve unchanged).
int kv_te_pcrv_to_twin(KV_TEDGE* giver, KV_TEDGE* keeper, int rev, double tol);

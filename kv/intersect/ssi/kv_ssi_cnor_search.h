// kv_ssi_cnor_search.h: the common-normal points of one leaf pair of the
// marching surface-surface intersection.  A contact point has parallel
// normals on both patches with the segment between its two points along
// them: touching points and the tops of closed intersection loops.
//
// Special analytic pairs pick the points computed once for the whole run;
// every other pair searches them by Newton steps from the side hits of the
// boundary stage, the patch centres and, when one patch is planar, the
// interior control points of the other that are extreme in their distance
// to the plane.  Sides and corners of a leaf as in kv_srf_span_side.h.
#pragma once

#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

// Room of each start array.
constexpr int KV_SSI_NSTARTS = 1024;

// Copies into a new ring *out every common-normal point of the run's
// special list (work->cnlist, state 1) whose (u, v) on A lies in the closed
// range of the pair's A span and whose (u, v) on B lies in the closed range
// of its B span: a point on a shared span border is copied for both pairs.
// The number copied; 0 with *err KV_BISP_HEAP when the heap fails (the
// copies made so far stay in *out).  The list must have been made.
int kv_xss_cnorm_spec(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, KV_SSI_CNPT** out, int* ids,
                      int* err);

// The Newton search of the leaf pair: starts from the side hits of A's
// leaf, then of B's, then the centres and the plane-grid starts.  Points
// are appended to *out with ids from *ids.  The number found; 0 with *err
// when a bounding record, the plane location or the heap fails (the
// points found so far stay in *out).
int kv_ssi_cnor_general(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, KV_SSI_CNPT** out, int* ids,
                        int* err);

// The side-hit list of side `side` of `leaf` (the leaf of the pair's A
// node for which 0, of its B node for 1) against the pair's other node.
// When the leaf did not make that side's section the leaf across the side
// is asked for its entry side instead.  Null when there is none.
KV_CSXD* kv_ssi_side_hits(KV_SSI_WORK* work, KV_SSI_PAIR_NODE* pair, int which, int side,
                          KV_SBX_NODE* leaf);
// Newton starts from every hit of the list of `side` of A's span (which 0)
// or B's (which 1).  The number of points added to *ring; -1 when the heap
// fails.
int kv_ssi_side_hit_starts(KV_SURFACE* A, KV_SURFACE* B, const KV_SNODE* nodeA,
                           const KV_SNODE* nodeB, KV_CSXD* hits, int which, int side,
                           KV_SSI_CNPT** ring, int* ids);
// The hit after cur in the list from head (cur null: head); null after the
// last record.
KV_CSXD* kv_ssi_hit_iter(KV_CSXD* head, KV_CSXD* cur);
// The starts of a hit on side `side` of A's span (which 0): on B the hit's
// (u, v), on A the side's point at the hit's t; for which 1 the roles
// exchange.
void kv_ssi_hit_start_uv(const KV_CSXD* hit, int which, int side, const KV_SNODE* nodeA,
                         const KV_SNODE* nodeB, double* sA, double* sB);

// One common-normal point by Newton steps from the starts (each (u, v)
// kept in its patch).  1 when a new point was appended to *ring with id
// ++*ids; 0 when the iteration leaves no common normal (normals not
// parallel within 1 - 0.01 sqrt(eps), or the points apart by more than
// 1e-8 off the normal line) or the point is known; -1 when the heap fails.
int kv_ssi_cnor_newton_pt(KV_SURFACE* A, KV_SURFACE* B, const double* sA, const double* sB,
                          KV_SSI_CNPT** ring, int* ids);

// Start pairs into st[0..3] (u and v on A, u and v on B, KV_SSI_NSTARTS
// each): entry 0 the patch centres; with a planar patch (form PLANE or
// PLNQUAD, A first) the plane-grid starts follow.  The count; 0 with *err
// when the plane location fails.
int kv_ssi_cnor_plane_starts(KV_SURFACE* A, KV_SURFACE* B, double** st, int* err);
// Newton starts from every start pair of kv_ssi_cnor_plane_starts on the
// patches A and B (lent the types of their surfaces srfA and srfB for the
// plane test).  The number of points added to *out; 0 with *err set when
// the plane location or the heap fails.
int kv_ssi_cnor_from_starts(KV_SURFACE* A, KV_SURFACE* B, const KV_SURFACE* srfA,
                            const KV_SURFACE* srfB, KV_SSI_CNPT** out, int* ids, int* err);
// Adds to the start arrays from entry n, until they are full, one start
// pair per interior control point of F extreme in its distance to the
// plane (O, N) within 1e-8: on F where the line through the point along N
// meets F, on the planar patch P where the point's projection lies (P's
// centre when off P).  fu, fv are F's arrays, pu, pv P's.  The new count;
// 0 with *err when the plane location fails.
int kv_ssi_cnor_plane_grid(KV_SURFACE* F, KV_SURFACE* P, const double* O, const double* N,
                           double* fu, double* fv, double* pu, double* pv, int n, int* err);

// 1 when the normals of the two patches can be parallel by their bounding
// records: 2 (spread A + spread B) + (NA . NB)^2 >= 1; else 0; -1 with
// *err when a record cannot be built.
int kv_bisp_normals_can_align(KV_BISP* A, KV_BISP* B, int* err);

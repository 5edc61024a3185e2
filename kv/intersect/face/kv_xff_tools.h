// kv_xff_tools.h: what the analytic face-pair handlers and the face-face
// driver share: a crossing record's tolerance, point lists with their
// duplicates folded, the side codes of a new edge, a temporary list of
// edges merged end to end and turned into twin trimmed edges in the two
// result rings, angle thinning, ordering and
// sorting of crossing records, the wrap of end parameters across a seam
// and the pruning of the crossing records after the pass.
//
// Point arrays are filled by index with a running count; every filler takes
// the array's capacity and stops (returning -1) rather than write past it.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// The largest of the distance tolerance and the e_tol and pe_tol of the
// record's trimmed edges; the distance tolerance for a null record.
double kv_xff_seg_tol(const KV_TE_SEG* seg);
// Unit normal of srf at uv, negated when flip is set and the evaluation
// succeeded; the evaluator's status (negative on failure).
int kv_xff_srf_normal(const double* uv, KV_SURFACE* srf, int flip, double* N);

// The analytic record of srf when its type is form (its record built and
// cached on first use); null for another type, and null with *err set
// (-1 when no status came back) when the record could not be had, the heap
// included.
const void* kv_xff_form_rec(KV_SURFACE* srf, int form, int* err);

// A curve given by a callback: point and first derivative at t; negative
// on failure.
typedef int (*KV_XFF_CRV_FN)(double t, void* data, double* P, double* T);

// Codes of the edge t0 .. t1 of the curve between faces A and B.  End codes
// 1 / -1 where the surfaces' normals (without flip) agree / oppose within
// 1e-7, else 0.  At the middle: tangent surfaces set *tang and return 0
// leaving the side codes alone; else *lhs, *rhs = +1, -1 when NA . (NB x T)
// > 0 and -1, +1 otherwise, and 1.  A point inversion or evaluation error
// returns 0 with *err set (-1 for an evaluation that failed).
int kv_xff_side_codes_eval(double t0, double t1, KV_XFF_CRV_FN f, void* data, KV_FACE* fa,
                           KV_FACE* fb, int* c0, int* c1, int* lhs, int* rhs, int* tang, int* err);
// The same for a spline between its first and last knot.
int kv_xff_side_codes_crv(KV_SPLINE* bs, KV_FACE* fa, KV_FACE* fb, int* c0, int* c1, int* lhs,
                          int* rhs, int* tang, int* err);

// 1 when pts[count] lies farther than 1e-6 from every pts[0 .. count-1].
int kv_xff_pt_is_new(const double* pts, int count);
// The first index below count whose point lies within 1e-6 of pts[count];
// count when none.
int kv_xff_pt_index(const double* pts, int count);
// Appends the point of each crossing record of the set that is not listed
// yet; the new count, or -1 when the array (cap points) is full.
int kv_xff_seg_pts(const KV_FPSEG_SET* set, double* pts, int* count, int cap);
// From count 0: each record's point, tangent (negated when the faces' flip
// flags differ) and V_idA at index count; count grows only for a new point.
// The count, or -1 when the arrays are full.
int kv_xff_seg_pts_tans(const KV_FPSEG_SET* set, double* pts, double* tans, int* ids, int* count,
                        int cap);
// 1 when seed count differs from every earlier one: for each, the squared
// distances of the points and of both (u, v) pairs add up to 1e-12 or more.
int kv_xff_seed_is_new(const double* pts, const double* uvA, const double* uvB, int count);
// Seed points of the face pair: where the knot iso-curves of A (u lines,
// then v lines) meet B at the distance tolerance, then those of B meet A;
// pole lines are passed over.  A hit is kept (point, (u, v) on A and on
// B, the iso-curve's own surface inverted at 1e-7) when it is not outside
// the intersected surface's face and new.  The count; -1 when the arrays
// (cap entries) are full; on an error (*err set) the count so far.
int kv_xff_knot_seeds(KV_SURFACE* sa, KV_SURFACE* sb, double* pts, double* uvA, double* uvB,
                      KV_FPSEG_SET* set, int cap, int* err);
// Vertex ids of the ends of the edge t0 .. t1: an end at a listed point
// takes that point's id; otherwise the counter grows, the end takes the new
// id and is listed (point, tangent negated when t1 < t0).  1, 0 when an
// evaluation failed, -1 when the arrays are full.
int kv_xff_edge_end_ids(double t0, double t1, KV_XFF_CRV_FN f, void* data, double* pts,
                        double* tans, int* ids, int* count, int cap, int* counter, int* id0,
                        int* id1);

// Keeps the first value and every one exceeding the last kept by more than
// 1e-7 (ascending input).
void kv_thin_sorted(double* a, int* n);
// *first, *second = r1, r2 when (X2 - X1) . T1 > 0 (the product negated
// when flag is 0), else r2, r1.
void kv_xff_order_pair(int flag, KV_TE_SEG* r1, KV_TE_SEG* r2, KV_TE_SEG** first,
                       KV_TE_SEG** second);
typedef double (*KV_XFF_KEY_FN)(void* data, const double* P);
// Sorts the records ascending by the key of their points (heap sort, not
// stable; not reentrant).
void kv_xff_sort_by_key(KV_TE_SEG** recs, KV_XFF_KEY_FN key, void* data, int n);
// Start and end (u, v) of an edge on a surface closed in that direction,
// moved across the seam by exact equality with the domain ends: a start at
// the domain start heading down (end heading up) goes to the domain end, a
// start at the domain end heading up (end heading down) to its start.
void kv_srf_wrap_uv_seam(KV_SURFACE* srf, double* uv0, const double* d0, double* uv1,
                         const double* d1);
// Removes every record with a link word set whose type is not +-3; a set
// left empty is freed, the holder emptied with the last.
void kv_xff_prune_segs(KV_FPSEG_SET** holder);

// A temporary edge: 3-D spline, p-curves on A and B, ends, codes.  Owned
// splines.
struct KV_XFF_TMP_EDGE {
    KV_XFF_TMP_EDGE* next;
    KV_SPLINE* crv;
    KV_SPLINE* pcA;
    KV_SPLINE* pcB;
    int32_t V_id0, V_id1;
    int32_t ff_tan0, ff_tan1;
    int32_t lhs, rhs;
    int32_t gcon;
    double e_tol;
    double pe_tolA;
    double pe_tolB;
};

// Pushes a new entry at the front of *head, taking the splines: 1, or 0
// when the heap fails (the splines stay the caller's).
int kv_xff_tmp_edge_new(KV_SPLINE* crv, KV_SPLINE* pcA, KV_SPLINE* pcB, int id0, int id1,
                        int ft0, int ft1, int lhs, int rhs, int gcon, double e_tol,
                        double pe_tolA, double pe_tolB, KV_XFF_TMP_EDGE** head);
// 1 when b continues a: a's end id is b's start id, no tangency flag at the
// joint, the splines alike (degree, rational kind) and each p-curve's end
// within 1e-10 of the next one's start.
int kv_xff_tmp_edges_meet(const KV_XFF_TMP_EDGE* a, const KV_XFF_TMP_EDGE* b);
// The list with entries joined end to end (from the back: each entry is
// merged into the merged rest, and ends it).
KV_XFF_TMP_EDGE* kv_xff_tmp_edges_merge(KV_XFF_TMP_EDGE* list);
// Each entry in list order becomes twin trimmed edges (A's with the 3-D
// curve) and a KV_TEDL at the head of each ring; entries are freed.  0, or
// -1 when the heap failed (the rest of the list freed, the rings whole).
int kv_xff_tmp_edges_to_rings(KV_XFF_TMP_EDGE** list, KV_TEDL** ringA, KV_TEDL** ringB);
void kv_xff_tmp_edges_free(KV_XFF_TMP_EDGE** list);

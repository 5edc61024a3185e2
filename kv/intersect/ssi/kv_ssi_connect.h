// kv_ssi_connect.h: joining the trace points of one sub-patch pair into
// chains, handed to the psegs, at every level of the resolution.
//
// An entry is a trace point of code sign -1, an exit one of +1.  The pool
// is work->pts, the points no chain holds yet; a pool point has no owner
// (null pair), so after a refusal every borrowed point can go back.  Every
// routine answers 1 when it connected the sub-pair and 0 when not (the
// caller then subdivides); an evaluation, projection or heap failure sets
// *error and answers 0, leaving borrowed points in the ring for the caller
// to return.
#pragma once

#include "kv/intersect/ssi/kv_ssi_subpatch.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

struct KV_BISP;

// What one connection call works on: the recursion depth and its budget,
// the work record (surfaces and pool), the two sub-patches, the sub-pair's
// trace-point ring, the box test's tolerance, the pair node, the psegs of
// the result and the error word.
struct KV_SSI_CONNECT {
    int depth;
    int max_depth;
    KV_SSI_WORK* work;
    KV_SSI_SUBPATCH* X;
    KV_SSI_SUBPATCH* Y;
    KV_SSI_TPT** ring;
    double eps;
    KV_SSI_PAIR_NODE* pair;
    KV_XSS_PSEG** psegs;
    int* error;
};

// Moves every point of *ring without an owner to the end of *pool.
void kv_ssi_return_borrowed(KV_SSI_TPT** ring, KV_SSI_TPT** pool);
// u (coordinate 0) or v (1) of the boundary point on A (surface 0) or B.
double kv_ssi_edgept_param(const KV_SSI_BPT* e, int surface, int coordinate);

// The ring holds P then Q, one entry and one exit: chained from the entry
// to the exit when they are one place (10 distance tolerances) with
// tangents within 0.99999, or on one iso-line of the sub-patches in the
// right sense, or when the chord's cosines can be formed (and, strict,
// both exceed 0.25).
int kv_ssi_connect_two(KV_SSI_CONNECT* c, int strict);
// Pairs k entries with k exits of the ring (k 2 or 4) by the cosines of
// their chords, the dominance margin 0.015348661697284327 removing ties;
// strict (threshold 0.25, only pairs where exactly one point is stopped)
// or loose (0.71, chords at least the distance tolerance long and apart by
// more than a quarter of their mean length).  Each chain goes to the
// psegs; points without owner are re-anchored to the pair.
int kv_ssi_match_pts(KV_SSI_CONNECT* c, int k, int strict);
// The pool point opposite in sign to P keyed by the pair's only boundary
// point in both sub-patches, when exactly one; else null.
KV_SSI_TPT* kv_ssi_pool_edge_partner(KV_SSI_CONNECT* c, KV_SSI_TPT* P);
// The nearest pool partner of P ahead of it when its key is a common-
// normal point of the pair in both sub-patches (class 3 or 4); else null.
KV_SSI_TPT* kv_ssi_pool_contact_partner(KV_SSI_CONNECT* c, KV_SSI_TPT* P);
// Both points of the ring with their contact partners from the pool,
// matched strictly; the partners go back on failure.
int kv_ssi_connect_2_contact(KV_SSI_CONNECT* c);

// Closes a loop through the boundary points of one side of A's or B's
// leaf patch: the side that holds every boundary point of its surface
// (more than one on A, at least one on B; a lone point at the side's end
// corner or at a pole not counted), whose first and last boundary points
// along the side key an exit and an entry of the pool that lie on one
// iso-line.  1 when chained (the pool points of the side's other boundary
// points are freed); -1 when a pseg already runs from the one to the
// other with a direction code; 0 otherwise.
int kv_ssi_connect_on_side(KV_SSI_CONNECT* c);
// A sub-pair without trace points: 1 when nothing can be traced in it.
int kv_ssi_connect_0(KV_SSI_CONNECT* c, const int* counts);
// The cases by the number of trace points; counts are those of
// kv_ssi_count_subpatch_pts (trace points, contacts, boundary points).
int kv_ssi_connect_1(KV_SSI_CONNECT* c, const int* counts);
int kv_ssi_connect_2(KV_SSI_CONNECT* c, const int* counts);
int kv_ssi_connect_3(KV_SSI_CONNECT* c, const int* counts);
int kv_ssi_connect_4(KV_SSI_CONNECT* c, const int* counts);
// The sub-pair's connection: none, or after the split check (a separated
// common normal scoring above 0.001 answers 0) by the number of trace
// points; more than four answer 0.
int kv_ssi_connect_pts(KV_SSI_CONNECT* c);

// kv_ssi_split_choice.h: which sub-patch of a pair the marching resolution
// splits, in which parameter direction and where.
//
// A split is (surface 0 for A or 1 for B, direction 0 u or 1 v,
// parameter).  The parameter of a point in direction d on surface s is
// that of kv_ssi_pt_param for a trace point and pVa/pVb for a common-normal
// or boundary point.  The counts are those of kv_ssi_count_subpatch_pts:
// trace points of the ring, touching common-normal points inside both
// sub-patches, boundary points inside both.  Nothing here allocates.
#pragma once

#include "kv/intersect/ssi/kv_ssi_subpatch.h"

// The split of the pair, by the first rule that gives one:
//  1. a separated common normal that may enclose a loop, scoring above
//     0.001 (kv_ssi_best_split_cnpt): its best line; answer 2;
//  2. nothing in the pair and a surface not analytic: a common point of the
//     two patches (kv_ssi_find_common_pt from the box middles, distance
//     tolerance, 20 iterations): A in u through a stationary-distance or
//     common-normal point, A in the dominant parameter direction of the
//     intersection through an intersection point; answer 1;
//  3. the proposals of both surfaces (kv_ssi_split_on_srf); against a plane
//     a curved surface's positive ratio becomes the plane's plus 1; B when
//     its ratio is at least A's; answer 1; 0 when both ratios are 0.
// 0 with *status set when an evaluation fails.
int kv_ssi_choose_split(KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_PAIR_NODE* pair,
                        KV_SSI_TPT* ring, int* surface, int* dir, double* param, int* status);

// The proposal for surface s (0 A, 1 B) from the counts: nothing in the pair
// splits the longer side at its middle (ratio long / short); one trace
// point splits halfway towards the side its curve heads for (ratio 1 plus
// that fraction of the side); two trace points split across their chord
// through the Hermite curve between them (ratio the curve's deviation or
// crossing measure, 0 for the fallback through the chord's middle); any
// other case takes the better of kv_ssi_split_value in u and v by the
// sub-patch's recorded split (ratio the quality).
void kv_ssi_split_on_srf(int s, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                         KV_SSI_PAIR_NODE* pair, const int* counts, int* dir, double* ratio,
                         double* param);

// The split parameter of surface s in direction dir among the parameters of
// the ring's trace points and the pair's touching common-normal and
// boundary points inside the sub-patches: the widest-weighted gap between
// consecutive parameters (0.501 of its upper end plus 0.499 of its lower
// end), with the quality its weight; between two trace points and one
// boundary point apart from both, halfway between the boundary point and
// the nearer trace point; points closer together than the small-span rule
// split the larger free end in half (quality 0); no points the middle
// (quality 0).
void kv_ssi_split_value(int s, KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                        KV_SSI_PAIR_NODE* pair, int dir, double* quality, double* param);

// The cubic Hermite segment from P0 (tangent T0) at t = 0 to P1 (tangent T1)
// at t = 1, at t, in n coordinates.
void kv_hermite_eval(int n, double t, const double* P0, const double* T0, const double* P1,
                     const double* T1, double* out);
// The smallest and largest of n > 0 values.
void kv_min_max(int n, const double* values, double* mn, double* mx);

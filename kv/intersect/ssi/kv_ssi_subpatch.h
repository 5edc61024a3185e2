// kv_ssi_subpatch.h: the sub-patches of the marching resolution, the
// counts of a sub-pair's points, and the choice of a separated common
// normal as a split point.
//
// A sub-patch's parameter box is its bez patch's box.  The parameter of a
// point in direction d (0 u, 1 v) on surface s (0 A, 1 B): the uv of sideA
// or sideB of a trace point, pVa or pVb of a common-normal or boundary
// point.  A common-normal point is touching when |dist| is below the
// distance tolerance, separated otherwise.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"

// One sub-patch under subdivision: the split recorded on it (0 and -1 when
// made), its whole surface, the span node of its leaf patch, its one-span
// patch and, for a rational surface once split, its homogeneous copy; the
// box test's plane of bez once found (its pair is tested at every level of
// the other side's splits).
struct KV_SSI_SUBPATCH {
    int32_t splits;
    int32_t last_dir;
    KV_SURFACE* srf;
    KV_SNODE* span;
    KV_SURFACE* bez;
    KV_SURFACE* hom;
    KV_XSS_PLANE plane;
};

// splits 0, last_dir -1, no patches, no plane found.
void kv_ssi_subpatch_init(KV_SSI_SUBPATCH* sp, KV_SURFACE* srf, KV_SNODE* span);
// Frees bez and hom and forgets the plane.  A root sub-patch borrows bez
// from its leaf's patch record: the caller sets it null first.
void kv_ssi_subpatch_free(KV_SSI_SUBPATCH* sp);

// pVa[0], pVa[1], pVb[0] or pVb[1] by surface and direction.
double kv_ssi_cnpt_param(const KV_SSI_CNPT* pt, int surface, int dir);
// 1 when pVa lies in A's box and pVb in B's, each widened by the
// parametric tolerance.
int kv_ssi_bpt_in_subpatches(const KV_SSI_BPT* pt, KV_SURFACE* patchA, KV_SURFACE* patchB);
// Where a common-normal point lies against a pair of patches (a leaf
// pair's or a sub-pair's), by its pVa and pVb against their parameter
// boxes: 0 outside both, 1 inside A's only, 2 inside B's only, 3 inside
// both with a parameter on a border (within the parametric tolerance), 4
// strictly inside both.
int kv_ssi_cnpt_in_pair(const KV_SSI_CNPT* pt, KV_SURFACE* patchA, KV_SURFACE* patchB);
// counts[0] trace points of the ring, counts[1] touching common-normal
// points of the pair of class 3 or 4, counts[2] boundary points of the
// pair in both sub-patches.
void kv_ssi_count_subpatch_pts(KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                               KV_SSI_PAIR_NODE* pair, int* counts);

// Whether the split line at parameter t in direction dir of surface s
// keeps clear (by the larger of 0.0001 times the sub-patch's extent in dir
// and ten parametric tolerances) of every trace point of the ring, every
// touching common-normal point and every boundary point of the pair: 1
// clear, 0 not.
int kv_ssi_split_line_clear(int s, int dir, double t, KV_SSI_PAIR_NODE* pair, KV_SSI_TPT* ring,
                            KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B);
// The score of a separated common-normal point as a split point (0 for a
// touching point, one outside the sub-patches, or one at a corner of A's
// patch): per line (A u, A v, B u, B v) the centrality of the point's
// parameter in the patch (1 - 2 |x - mid| / length), plus 1 when the
// other parameter is not interior; a plane is not split against a curved
// surface; a line not clear scores 0.  The best line (first on ties) gives
// *s and *dir, its score above 1 reduced by 1.
double kv_ssi_cnpt_split_score(const KV_SSI_CNPT* pt, KV_SSI_PAIR_NODE* pair, KV_SSI_TPT* ring,
                               KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, int* s, int* dir);
// kv_quad_dirs with the tolerance five machine epsilons.
int kv_quad_dirs_eps5(double a, double b, double c, double* d1, double* d2);
// Whether the intersection may close in a loop around the separated
// common normal: the relative curvature of the patches (their height
// Hessians over A's tangent frame at pVa, pVb) is definite, towards the
// gap h = (Vb - Va) . n, and the gap fits it within 100 S^2 (S the sum of
// both patches' box extents).  1 passes, 0 fails; 0 with *status set when
// an evaluation fails.
int kv_ssi_loop_test(KV_SURFACE* patchA, KV_SURFACE* patchB, const KV_SSI_CNPT* pt, int* status);
// The pair's common-normal point of largest non-zero score that passes the
// loop test (an earlier one kept on ties), with its surface, direction and
// score; null when none (or with *status set).
KV_SSI_CNPT* kv_ssi_best_split_cnpt(KV_SSI_PAIR_NODE* pair, KV_SSI_TPT* ring, KV_SSI_SUBPATCH* A,
                                    KV_SSI_SUBPATCH* B, int* s, int* dir, double* score,
                                    int* status);

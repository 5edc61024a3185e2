// kv_ssi_cnor.h: the common-normal stage of the marching intersection.
// Every leaf pair's common-normal points (a point on each surface with
// parallel normals and the segment between them along the normals) are
// classified: separated (|dist| not below the distance tolerance, dist the
// signed gap (Vb - Va) . nA), an isolated touching point (a reference point
// of the result), or a touching point the intersection leaves along one or
// two tangent directions (a reference point and four branch trace points).
// Each is then filed as a copy in every patch pair holding it
// (kv_ssi_cnpt.h).
//
// Statuses: KV_BISP_HEAP when the heap fails, the finders' codes, 1 when
// an evaluation or a normalisation fails.
#pragma once

#include <cstdint>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// The stage over every leaf of treeA and every partner entry of it, in tree
// and list order: the pair's points from the analytic list
// (kv_xss_cnorm_spec) when work->cnlist (made here) has a special solution,
// else (no special handling, or the closed forms found a continuum) by the
// Newton search (kv_ssi_cnor_general), with vertex numbers from *counter;
// then processed with the larger of work->eps and the distance tolerance.
// eps is not used.  The first non-zero status ends the stage.
void kv_ssi_cnor(KV_SSI_WORK* work, KV_XSS_HEADER* result, double eps, int32_t* counter,
                 int* status);
// For each point of the ring in ring order: skipped when pair->cnpts
// already holds it (kv_ssi_cnpt_known with tol); else classified, a
// reference point appended to result->refpt0 for answers 1 and 2 (ptype +1
// with same_dir, else -1) and the branch points to the end of work->pts for
// answer 2; and filed (kv_ssi_cnpt_spread) whatever the answer.  The ring
// stays the caller's (sA and sB of its points are located on the way).
void kv_ssi_cnpt_process(KV_SSI_CNPT* ring, KV_SSI_PAIR_NODE* pair, KV_SSI_WORK* work,
                         KV_XSS_HEADER* result, double tol, int* status);
// 0 separated, or touching in the whole tangent plane to second order, or
// touching with tangent directions but |dist| at least a tenth of the
// distance tolerance; 1 an isolated touching point; 2 a touching point with
// one or two tangent directions, its four branch trace points in *branches.
// *pseg is always set null.
int kv_ssi_cnpt_branches(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SSI_TPT** branches,
                         KV_XSS_PSEG** pseg, int* status);
// The four branch trace points at a touching point, in this order: along d1
// and -d1 (type +2), along d2 and -d2 (type -2); each with owner null, V_id
// vid, tan 1, P the middle of the grids' points, T the unit direction, on
// each surface its span, parameters and unit parameter direction.  Null
// with *status set when a direction cannot be made unit (nothing kept), or
// KV_BISP_HEAP when the heap fails.
KV_SSI_TPT* kv_ssi_branch_tpts(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_SPOINT* gridA,
                               KV_SPOINT* gridB, const double* pVa, const double* pVb,
                               const double* d1, const double* d2, int32_t vid, int* status);
// (du, dv) with du Su + dv Sv = vec for a vector in the tangent plane of
// Su, Sv (N = Su x Sv): dv = vec . (Su x N) / Sv . (Su x N), du = vec .
// (Sv x N) / Su . (Sv x N); a component whose divisor is 0 is 0.
void kv_v_tangent_uv(const double* vec, const double* Su, const double* Sv, double* duv);
// kv_v_tangent_uv with the grid's Su and Sv, made unit when normalise is
// set (a zero result then sets *status to 1).
void kv_v_uv_dir(KV_SPOINT* grid, const double* vec, double* duv, int normalise, int* status);

// 1 when the two points lie at the same parameters on A or on B (their
// degenerate parameter boxes meet within the parametric tolerance, 1e-10
// in each coordinate).
int kv_ssi_cnpt_same_uv(const KV_SSI_CNPT* p, const KV_SSI_CNPT* q);

// 1 when a point of the ring lies at pt's parameters on A or on B
// (kv_ssi_cnpt_same_uv) or has both Va and Vb within tol of pt's; else 0
// (also for an empty ring).
int kv_ssi_cnpt_known(const KV_SSI_CNPT* pt, const KV_SSI_CNPT* ring, double tol);

// The tangent directions of the intersection at a point where two surfaces
// touch, from their second-order grids (P, Pu, Pv, Puu, Puv, Pvv): the
// zero directions of the difference of the surfaces' height Hessians over
// A's tangent frame.  2 (ordered by the relative curvature's sign against
// the normals' orientation), 1 (also when two lie within the angle
// tolerance: their midpoint), 0 none, -1 every direction (second-order
// agreement); d1 and d2 are 3-D unit vectors, zero for 0 and -1.  A
// tangent plane that cannot be framed, or a zero tangent, sets *status and
// gives 0.
int kv_xss_sing_tangents(KV_SPOINT* gridA, KV_SPOINT* gridB, double* d1, double* d2, int* status);
// The second-order grid of srf at uv for the contact analysis above; where
// the parametrisation collapses there (a pole), the grid of a point a
// little inside the domain, whose tangent plane and curvatures stand for
// the pole's.  < 0 when the evaluation fails.
int kv_eval_srf_spt_regular(const double* uv, KV_SURFACE* srf, KV_SPOINT* grid);

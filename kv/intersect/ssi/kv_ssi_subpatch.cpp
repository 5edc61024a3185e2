// kv_ssi_subpatch.cpp: sub-patches, sub-pair counts and separated
// common-normal split points.
#include "kv/intersect/ssi/kv_ssi_subpatch.h"

#include <cmath>

#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_crv_srf_deriv.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_quad_dirs.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// This splits common-normal points into two roles: touching ones are counted and block nearby
// split lines, while separated ones are the candidates to split at.
bool touching_ssi_subpatch(const KV_SSI_CNPT* c) { return std::fabs(c->dist) < kv_tol_dist; }

// Within [lo - tol, hi + tol] of the box (u0, v0, u1, v1).
bool in_box(const double* uv, const double* box)
{
    for (int k = 0; k < 2; ++k)
        if (uv[k] < box[k] - kv_tol_rel || uv[k] > box[k + 2] + kv_tol_rel) return false;
    return true;
}

// A parameter exactly one tolerance inside a border passes in_box but fails here, so a border
// point falls in class 3 and not 4.
bool strictly_in_box(const double* uv, const double* box)
{
    for (int k = 0; k < 2; ++k)
        if (uv[k] - box[k] <= kv_tol_rel || box[k + 2] - uv[k] <= kv_tol_rel) return false;
    return true;
}

bool is_plane_ssi_subpatch(KV_SURFACE* srf)
{
    const int f = kv_srf_form(srf);
    return f == 1 || f == 21;
}

// Scores of the lines u and v through uv of one patch; false at a corner.
bool line_scores(const double* uv, const double* box, double* su, double* sv)
{
    bool in[2];
    double c[2];
    for (int k = 0; k < 2; ++k) {
        const double lo = box[k], hi = box[k + 2];
        in[k] = uv[k] - lo >= kv_tol_rel && hi - uv[k] >= kv_tol_rel;
        // Centrality is 1 at the middle of the range and 0 at its ends: 1 in [0, 4] gives 1 - 2 *
        // 1 / 4 = 0.5. The range must have non-zero length.
        c[k] = 1 - 2 * std::fabs(uv[k] - 0.5 * (lo + hi)) / (hi - lo);
    }
    *su = *sv = 0;
    // With one parameter on a border, only the line through the interior one is offered. Its extra
    // 1 lifts it above the lines of a patch where both are interior, which reach at most 1: u = 1
    // in [0, 4] with v on a border gives su = 1.5, sv = 0.
    if (in[0] && in[1]) {
        *su = c[0];
        *sv = c[1];
    } else if (in[0]) {
        *su = c[0] + 1;
    } else if (in[1]) {
        *sv = c[1] + 1;
    } else {
        return false;
    }
    return true;
}

double box_extent_sum(const KV_SURFACE* srf)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += srf->box->max[k] - srf->box->min[k];
    return s;
}

}  // namespace

void kv_ssi_subpatch_init(KV_SSI_SUBPATCH* sp, KV_SURFACE* srf, KV_SNODE* span)
{
    sp->splits = 0;
    sp->last_dir = -1;
    sp->srf = srf;
    sp->span = span;
    sp->bez = nullptr;
    sp->hom = nullptr;
    sp->plane.srf = nullptr;
}

void kv_ssi_subpatch_free(KV_SSI_SUBPATCH* sp)
{
    if (sp->bez) kv_bibez_free(&sp->bez);
    if (sp->hom) kv_bibez_free(&sp->hom);
    // Cleared so that a second call finds nothing to free.
    sp->bez = sp->hom = nullptr;
    sp->plane.srf = nullptr;
}

double kv_ssi_cnpt_param(const KV_SSI_CNPT* pt, int surface, int dir)
{
    return surface == 0 ? pt->pVa[dir] : pt->pVb[dir];
}

int kv_ssi_bpt_in_subpatches(const KV_SSI_BPT* pt, KV_SURFACE* patchA, KV_SURFACE* patchB)
{
    double a[4], b[4];
    kv_srf_uv_box(patchA, a);
    kv_srf_uv_box(patchB, b);
    return in_box(pt->pVa, a) && in_box(pt->pVb, b) ? 1 : 0;
}

int kv_ssi_cnpt_in_pair(const KV_SSI_CNPT* pt, KV_SURFACE* patchA, KV_SURFACE* patchB)
{
    double a[4], b[4];
    kv_srf_uv_box(patchA, a);
    kv_srf_uv_box(patchB, b);
    const bool ia = in_box(pt->pVa, a), ib = in_box(pt->pVb, b);
    if (ia && ib) return strictly_in_box(pt->pVa, a) && strictly_in_box(pt->pVb, b) ? 4 : 3;
    return ia ? 1 : ib ? 2 : 0;
}

void kv_ssi_count_subpatch_pts(KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, KV_SSI_TPT* ring,
                               KV_SSI_PAIR_NODE* pair, int* counts)
{
    counts[0] = counts[1] = counts[2] = 0;
    // Each walk turns the link back to the head into null, so it makes one lap, and none for a
    // null head. Trace points are counted without a box test, so the ring must hold just this
    // sub-pair's points.
    for (KV_SSI_TPT* p = ring; p; p = p->next == ring ? nullptr : p->next) ++counts[0];
    for (KV_SSI_CNPT* c = pair->cnpts; c; c = c->next == pair->cnpts ? nullptr : c->next)
        if (touching_ssi_subpatch(c) && kv_ssi_cnpt_in_pair(c, A->bez, B->bez) >= 3) ++counts[1];
    for (KV_SSI_BPT* e = pair->bpts; e; e = e->next == pair->bpts ? nullptr : e->next)
        if (kv_ssi_bpt_in_subpatches(e, A->bez, B->bez)) ++counts[2];
}

int kv_ssi_split_line_clear(int s, int dir, double t, KV_SSI_PAIR_NODE* pair, KV_SSI_TPT* ring,
                            KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B)
{
    double box[4];
    kv_srf_uv_box(s == 0 ? A->bez : B->bez, box);
    // For an extent of 2 the relative part is 0.0002; the tolerance part takes over on very short
    // sub-patches.
    const double gap = std::fmax(1e-4 * (box[dir + 2] - box[dir]), 10 * kv_tol_rel);
    for (KV_SSI_TPT* p = ring; p; p = p->next == ring ? nullptr : p->next)
        if (std::fabs(kv_ssi_pt_param(0, dir, s, p) - t) <= gap) return 0;
    // Separated points must not block: the line being tested runs through one of them, at distance
    // 0. Blocking points are compared in direction dir alone, even when they lie outside the
    // sub-patches.
    for (KV_SSI_CNPT* c = pair->cnpts; c; c = c->next == pair->cnpts ? nullptr : c->next)
        if (touching_ssi_subpatch(c) && std::fabs(kv_ssi_cnpt_param(c, s, dir) - t) <= gap) return 0;
    for (KV_SSI_BPT* e = pair->bpts; e; e = e->next == pair->bpts ? nullptr : e->next)
        if (std::fabs((s == 0 ? e->pVa : e->pVb)[dir] - t) <= gap) return 0;
    return 1;
}

double kv_ssi_cnpt_split_score(const KV_SSI_CNPT* pt, KV_SSI_PAIR_NODE* pair, KV_SSI_TPT* ring,
                               KV_SSI_SUBPATCH* A, KV_SSI_SUBPATCH* B, int* s, int* dir)
{
    *s = *dir = 0;
    if (touching_ssi_subpatch(pt)) return 0;
    double a[4], b[4];
    kv_srf_uv_box(A->bez, a);
    kv_srf_uv_box(B->bez, b);
    for (int k = 0; k < 2; ++k) {
        // Written as a negated "inside" test so that a NaN parameter is rejected too.
        if (!(pt->pVa[k] > a[k] - kv_tol_rel && pt->pVa[k] < a[k + 2] + kv_tol_rel)) return 0;
        if (!(pt->pVb[k] > b[k] - kv_tol_rel && pt->pVb[k] < b[k + 2] + kv_tol_rel)) return 0;
    }
    const bool planeA = is_plane_ssi_subpatch(A->srf), planeB = is_plane_ssi_subpatch(B->srf);
    double sc[4] = {0, 0, 0, 0};
    if (!line_scores(pt->pVa, a, &sc[0], &sc[1])) return 0;
    if (planeA && !planeB) sc[0] = sc[1] = 0;
    // A corner on B drops just B's two lines, so a line of A can still win, whereas a corner on A
    // has already ended the call. Two planes keep all their lines.
    if (!line_scores(pt->pVb, b, &sc[2], &sc[3]) || (planeB && !planeA)) sc[2] = sc[3] = 0;
    int best = 0;
    for (int k = 0; k < 4; ++k) {
        // Index k packs the line as surface k / 2 and direction k % 2, so 3 is B in v. An unclear
        // line is zeroed before the comparison, so it cannot become the best.
        if (sc[k] > 0 &&
            !kv_ssi_split_line_clear(k / 2, k % 2, kv_ssi_cnpt_param(pt, k / 2, k % 2), pair, ring,
                                     A, B))
            sc[k] = 0;
        if (sc[k] > sc[best]) best = k;
    }
    if (sc[best] <= 0) return 0;
    *s = best / 2;
    *dir = best % 2;
    // The extra 1 matters just for choosing among this point's lines. Taking it off makes points
    // comparable by centrality: 1.5 becomes 0.5 and loses to another point's 0.8.
    return sc[best] > 1 ? sc[best] - 1 : sc[best];
}

int kv_quad_dirs_eps5(double a, double b, double c, double* d1, double* d2)
{
    return kv_quad_dirs(a, b, c, 5 * kv_eps, d1, d2);
}

int kv_ssi_loop_test(KV_SURFACE* patchA, KV_SURFACE* patchB, const KV_SSI_CNPT* pt, int* status)
{
    KV_SPT_GRID2 ga, gb;
    KV_SPOINT* a = kv_init_spt_d2(&ga);
    KV_SPOINT* b = kv_init_spt_d2(&gb);
    // *status is set on failure but not cleared on success, so the caller must zero it beforehand.
    if (kv_eval_srf_spt(pt->pVa[0], pt->pVa[1], 2, 2, patchA, a) < 0 ||
        kv_eval_srf_spt(pt->pVb[0], pt->pVb[1], 2, 2, patchB, b) < 0) {
        *status = 1;
        return 0;
    }
    double nA[3], n[3], e1[3], e2[3];
    kv_v_cross(a->right->P, a->down->P, nA);
    // Both patches are measured over this one frame of A, which is what allows their coefficients
    // to be subtracted below.
    kv_v_perp_frame(nA, n, e2, e1);
    double ra0[3], ra1[2], ra2[1], rb0[3], rb1[2], rb2[1];
    double* rowsA[3] = {ra0, ra1, ra2};
    double* rowsB[3] = {rb0, rb1, rb2};
    if (kv_srf_local_quadric(a, e1, e2, n, rowsA) != 0 ||
        kv_srf_local_quadric(b, e1, e2, n, rowsB) != 0)
        return 0;
    double d11 = ra2[0] - rb2[0], d12 = 2 * (ra1[1] - rb1[1]), d22 = ra0[2] - rb0[2];
    double q1[2], q2[2];
    if (kv_quad_dirs_eps5(d11, d12, d22, q1, q2) != 0) return 0;
    double gap[3];
    kv_v_diff(b->P, a->P, gap, 3);
    double h = kv_v_dot(gap, n, 3);
    d11 *= 0.5, d12 *= 0.5, d22 *= 0.5;
    // Height and curvature change sign together, which leaves the zero set unchanged. From here a
    // positive curvature means the patches bend towards each other across the gap.
    if (h < 0) h = -h, d11 = -d11, d12 = -d12, d22 = -d22;
    const double S = box_extent_sum(patchA) + box_extent_sum(patchB);
    const double Q = 100 * S * S;
    const double tr = d11 + d22;
    if (tr <= kv_eps) return 0;
    // tr + r and tr - r are the eigenvalues of the relative form before halving: coefficients 4,
    // 0, 2 become 2, 0, 1, so tr = 3, r = 1 and the eigenvalues are 4 and 2.
    const double r = std::sqrt((d11 - d22) * (d11 - d22) + d12 * d12);
    const double e = tr - r;
    if (e < kv_eps) return 0;
    // To second order the patches meet on the ellipse whose half-axes are sqrt(2h / eigenvalue).
    // The smaller eigenvalue e gives the longest one, which must not exceed 10 S: h = 1 and e = 2
    // give a half-axis of 1.
    return Q * e >= 2 * h && 2 * h <= Q * (tr + r) ? 1 : 0;
}

KV_SSI_CNPT* kv_ssi_best_split_cnpt(KV_SSI_PAIR_NODE* pair, KV_SSI_TPT* ring, KV_SSI_SUBPATCH* A,
                                    KV_SSI_SUBPATCH* B, int* s, int* dir, double* score,
                                    int* status)
{
    KV_SSI_CNPT* best = nullptr;
    *score = 0;
    for (KV_SSI_CNPT* c = pair->cnpts; c; c = c->next == pair->cnpts ? nullptr : c->next) {
        int cs = 0, cd = 0;
        const double sc = kv_ssi_cnpt_split_score(c, pair, ring, A, B, &cs, &cd);
        // The score is checked first so that the surface evaluations of the loop test run just for
        // a point that would replace the current best.
        if (sc <= 0 || sc <= *score) continue;
        const int pass = kv_ssi_loop_test(A->bez, B->bez, c, status);
        // A status already set on entry also ends the search here. *score may still hold an
        // earlier candidate's value, so callers should go by the null result and *status.
        if (*status) return nullptr;
        if (!pass) continue;
        best = c;
        *score = sc;
        *s = cs;
        *dir = cd;
    }
    return best;
}

// kv_ssi_cnor.cpp: the common-normal stage: finding, classifying and
// filing the common-normal points of every leaf pair, with the branch
// directions at touching points.
#include "kv/intersect/ssi/kv_ssi_cnor.h"

#include <cmath>

#include "kv/eval/surface/kv_crv_srf_deriv.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_quad_dirs.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"
#include "kv/intersect/ssi/kv_ssi_cnpt.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"
#include "kv/intersect/ssi/kv_srf_pole.h"

namespace {

bool same_uv(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) <= kv_tol_rel && std::fabs(a[1] - b[1]) <= kv_tol_rel;
}

// One side of a branch point: the span, the parameters and the unit
// parameter direction of T on the surface of the grid.
bool branch_side(KV_SSI_TPT_SIDE* sd, KV_SNODE* span, const double* uv, KV_SPOINT* grid,
                 const double* T, int* status)
{
    sd->patch = span;
    sd->uv[0] = uv[0];
    sd->uv[1] = uv[1];
    // The result is unit in the (u, v) plane, not in space. kv_v_uv_dir sets *status on failure
    // and otherwise leaves it alone, so it must come in as 0.
    kv_v_uv_dir(grid, T, sd->duv, 1, status);
    return *status == 0;
}

// z_xx, z_xy, z_yy of the grid's surface over the frame; false when the
// frame cannot be used.
bool hessian(KV_SPOINT* grid, const double* e1, const double* e2, const double* n, double* h)
{
    // The rows form a triangle, indexed by the order in x and then in y, so row i needs 3 - i
    // entries. That puts xx at r2[0], xy at r1[1] and yy at r0[2].
    double r0[3], r1[2], r2[1];
    double* rows[3] = {r0, r1, r2};
    if (kv_srf_local_quadric(grid, e1, e2, n, rows) != 0) return false;
    h[0] = r2[0];
    h[1] = r1[1];
    h[2] = r0[2];
    return true;
}

}  // namespace

int kv_ssi_cnpt_same_uv(const KV_SSI_CNPT* p, const KV_SSI_CNPT* q)
{
    return same_uv(p->pVa, q->pVa) || same_uv(p->pVb, q->pVb) ? 1 : 0;
}

int kv_ssi_cnpt_known(const KV_SSI_CNPT* pt, const KV_SSI_CNPT* ring, double tol)
{
    const KV_SSI_CNPT* q = ring;
    if (!q) return 0;
    do {
        if (kv_ssi_cnpt_same_uv(q, pt)) return 1;
        // Here both 3-D points must agree. This catches a point met again at other parameters,
        // such as across the seam of a closed surface.
        if (kv_v_dist(q->Va, pt->Va, 3) <= tol && kv_v_dist(q->Vb, pt->Vb, 3) <= tol) return 1;
        q = q->next;
    } while (q && q != ring);
    return 0;
}

int kv_eval_srf_spt_regular(const double* uv, KV_SURFACE* srf, KV_SPOINT* grid)
{
    if (kv_eval_srf_spt(uv[0], uv[1], 2, 2, srf, grid) < 0) return -1;
    double N[3];
    kv_v_cross(grid->right->P, grid->down->P, N);
    const double scale = kv_v_len(grid->right->P, 3) + kv_v_len(grid->down->P, 3);
    // Both sides grow with the square of the derivative lengths, so the test does not depend on
    // the size of the surface. A zero Su or Sv makes N zero and fails it, also when both vanish.
    if (kv_v_len(N, 3) > kv_eps10 * scale * scale) return 0;
    // A step of 1e-4 of each range towards the middle: far enough for the
    // partials to be well conditioned, near enough for the shape.
    double box[4];
    if (kv_srf_uv_box(srf, box) != 0) return 0;
    double at[2];
    for (int i = 0; i < 2; ++i) {
        // kv_srf_uv_box gives both lower bounds first, then both upper ones. On a range of 0 to 2
        // the step is 2e-4, so 0 moves to 0.0002 and 2 to 1.9998, and the point stays in the
        // domain.
        const double lo = box[i], hi = box[i + 2], step = 1e-4 * (hi - lo);
        at[i] = uv[i] < 0.5 * (lo + hi) ? uv[i] + step : uv[i] - step;
    }
    return kv_eval_srf_spt(at[0], at[1], 2, 2, srf, grid) < 0 ? -1 : 0;
}

// Both surfaces are written as heights over A's tangent plane; the intersection can leave the
// point where their second-order difference is zero. With A flat and B of height (x² - y²)/2 the
// difference is (-1, 0, 1), which vanishes along x = y and x = -y.
int kv_xss_sing_tangents(KV_SPOINT* gridA, KV_SPOINT* gridB, double* d1, double* d2, int* status)
{
    kv_v_zero(d1, 3);
    kv_v_zero(d2, 3);
    double nA[3], nB[3], n[3], e1[3], e2[3];
    kv_v_cross(gridA->right->P, gridA->down->P, nA);
    kv_v_cross(gridB->right->P, gridB->down->P, nB);
    kv_v_perp_frame(nA, n, e2, e1);
    const double c = kv_v_dot(nA, nB, 3);
    double ha[3], hb[3];
    if (!hessian(gridA, e1, e2, n, ha) || !hessian(gridB, e1, e2, n, hb)) {
        *status = 1;
        return 0;
    }
    double d[3] = {ha[0] - hb[0], 2 * (ha[1] - hb[1]), ha[2] - hb[2]};
    // Rounding noise becomes an exact zero, so surfaces that agree to second order give three
    // zeros rather than a chance direction.
    for (double& x : d)
        if (std::fabs(x) < 100 * kv_eps) x = 0.0;
    double q1[2], q2[2];
    const int k = kv_quad_dirs(d[0], d[1], d[2], kv_sqrt_eps, q1, q2);
    if (k <= 0) return k;
    double t1[3], t2[3];
    int f1 = 0, f2 = 0;
    kv_v_comb2(q1[0], e1, q1[1], e2, t1, 3);
    kv_v_comb2(q2[0], e1, q2[1], e2, t2, 3);
    if (!kv_v_unit_or_axis(t1, t1, 3, &f1) || !kv_v_unit_or_axis(t2, t2, 3, &f2)) {
        *status = 1;
        return 0;
    }
    if (k == 1) {
        kv_v_copy(t1, d1, 3);
        kv_v_copy(t1, d2, 3);
        return 1;
    }
    // s is the rate at which the form changes as q1 turns from e2 towards e1. Its sign is opposite
    // at the two zero directions, so the swap gives one order whichever the solver returned first.
    // For (-1, 0, 1) and q1 = (0.707, 0.707), s is -2 and t1 stays first; opposed normals (c < 0)
    // flip the sign and swap them.
    double s = 2 * (d[0] - d[2]) * q1[0] * q1[1] + (q1[1] * q1[1] - q1[0] * q1[0]) * d[1];
    if (c < 0) s = -s;
    if (s >= 0) kv_v_swap(t1, t2, 3);
    if (kv_v_dist(t1, t2, 3) < kv_sin_angle_tol) {
        kv_v_mid(t1, t2, d1, 3);
        kv_v_copy(d1, d2, 3);
        return 1;
    }
    kv_v_copy(t1, d1, 3);
    kv_v_copy(t2, d2, 3);
    return 2;
}

void kv_v_tangent_uv(const double* vec, const double* Su, const double* Sv, double* duv)
{
    // a is at right angles to Su, so vec . a drops the Su part and leaves dv; b does the same for
    // du. For Su (2, 0, 0), Sv (0, 1, 0) and vec (2, 3, 0) the quotients are du = 4/4 = 1 and dv =
    // -12/-4 = 3.
    double N[3], a[3], b[3];
    kv_v_cross(Su, Sv, N);
    kv_v_cross(Su, N, a);
    kv_v_cross(Sv, N, b);
    const double dv = kv_v_dot(Sv, a, 3), du = kv_v_dot(Su, b, 3);
    duv[0] = du != 0.0 ? kv_v_dot(vec, b, 3) / du : 0.0;
    duv[1] = dv != 0.0 ? kv_v_dot(vec, a, 3) / dv : 0.0;
}

void kv_v_uv_dir(KV_SPOINT* grid, const double* vec, double* duv, int normalise, int* status)
{
    kv_v_tangent_uv(vec, grid->right->P, grid->down->P, duv);
    int flag = 0;
    if (normalise && !kv_v_unit_or_axis(duv, duv, 2, &flag)) *status = 1;
}

KV_SSI_TPT* kv_ssi_branch_tpts(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_SPOINT* gridA,
                               KV_SPOINT* gridB, const double* pVa, const double* pVb,
                               const double* d1, const double* d2, int32_t vid, int* status)
{
    *status = 0;
    kv_srf_find_span(pVa[0], pVa[1], srfA);
    // The search leaves its answer in srf->node. It is read before the search on srfB, which would
    // overwrite it if both arguments were the same surface.
    KV_SNODE* spanA = srfA->node;
    kv_srf_find_span(pVb[0], pVb[1], srfB);
    KV_SNODE* spanB = srfB->node;
    KV_SSI_TPT* ring = nullptr;
    for (int k = 0; k < 4; ++k) {
        double T[3];
        kv_v_scale(k % 2 ? -1.0 : 1.0, k < 2 ? d1 : d2, T, 3);
        int flag = 0;
        if (!kv_v_unit_or_axis(T, T, 3, &flag)) *status = 1;
        auto* t =
            *status ? nullptr : static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
        if (!t && !*status) *status = KV_BISP_HEAP;
        if (t) {
            t->next = t->prev = t;
            t->V_id = vid;
            t->tan = 1;
            t->type = k < 2 ? 2 : -2;
            kv_v_mid(gridA->P, gridB->P, t->P, 3);
            kv_v_copy(T, t->T, 3);
            // The point joins the ring before its sides are filled, so that a failure in
            // branch_side frees it together with the earlier ones.
            kv_ring_append(&ring, t);
            if (branch_side(&t->sideA, spanA, pVa, gridA, T, status))
                branch_side(&t->sideB, spanB, pVb, gridB, T, status);
        }
        if (*status) {
            kv_free_ssi_pt_ring(&ring);
            return nullptr;
        }
    }
    return ring;
}

int kv_ssi_cnpt_branches(KV_SSI_WORK* work, KV_SSI_CNPT* pt, KV_SSI_TPT** branches,
                         KV_XSS_PSEG** pseg, int* status)
{
    *status = 0;
    *branches = nullptr;
    if (pseg) *pseg = nullptr;
    const double tol = kv_tol_dist;
    // The negated less-than also turns away a NaN distance as separated.
    if (!(std::fabs(pt->dist) < tol)) return 0;
    KV_SPT_GRID2 ga, gb;
    KV_SPOINT* a = kv_init_spt_d2(&ga);
    KV_SPOINT* b = kv_init_spt_d2(&gb);
    if (kv_eval_srf_spt_regular(pt->pVa, work->srfA, a) < 0 ||
        kv_eval_srf_spt_regular(pt->pVb, work->srfB, b) < 0) {
        *status = 1;
        return 0;
    }
    double d1[3], d2[3];
    const int k = kv_xss_sing_tangents(a, b, d1, d2, status);
    if (*status || k < 0) return 0;
    if (k == 0) return 1;
    // This tighter limit concerns points with tangent directions alone, since an isolated one has
    // already returned at the full tolerance. A gap of half of tol therefore gives 1 when isolated
    // but 0 here.
    if (std::fabs(pt->dist) >= 0.1 * tol) return 0;
    *branches = kv_ssi_branch_tpts(work->srfA, work->srfB, a, b, pt->pVa, pt->pVb, d1, d2, pt->V_id,
                                   status);
    return *status ? 0 : 2;
}

void kv_ssi_cnpt_process(KV_SSI_CNPT* ring, KV_SSI_PAIR_NODE* pair, KV_SSI_WORK* work,
                         KV_XSS_HEADER* result, double tol, int* status)
{
    *status = 0;
    kv_ring_each(ring, [&](KV_SSI_CNPT* p) {
        // kv_ssi_cnpt_spread below files copies in the pairs that share a point, so one on a
        // common edge stops here when a neighbour finds it again and gets no second reference
        // point.
        if (kv_ssi_cnpt_known(p, pair->cnpts, tol)) return 0;
        KV_SSI_TPT* branches = nullptr;
        KV_XSS_PSEG* pseg = nullptr;
        const int answer = kv_ssi_cnpt_branches(work, p, &branches, &pseg, status);
        if (*status) return 1;
        if (answer == 1 || answer == 2) {
            KV_XSS_REFPT* r = kv_bld_xss_refpt(result->refpt0, p->V_id, p->Va, p->Vb, p->pVa,
                                               p->pVb, p->dist, p->same_dir ? 1 : -1);
            if (!r) {
                // Until they are appended to work->pts the branch points belong to this function,
                // so this exit has to free them.
                kv_free_ssi_pt_ring(&branches);
                *status = KV_BISP_HEAP;
                return 1;
            }
            if (!result->refpt0) result->refpt0 = r;
            kv_ring_append(&work->pts, branches);
        }
        kv_ssi_cnpt_spread(work, p, status);
        return *status;
    });
}

void kv_ssi_cnor(KV_SSI_WORK* work, KV_XSS_HEADER* result, double, int32_t* counter, int* status)
{
    *status = 0;
    if (kv_ssi_cnlist_init(work) != 0) {
        *status = KV_BISP_HEAP;
        return;
    }
    const double tol = std::fmax(work->eps, kv_tol_dist);
    for (KV_SBX_NODE* L = kv_sbx_first_leaf(work->treeA); L && *status == 0;
         L = kv_sbx_next_leaf(L))
        for (KV_SBX_PARTNER* E = L->partners; E && *status == 0; E = E->next) {
            KV_SSI_PAIR_NODE* pair = nullptr;
            if (kv_ssi_pair(work, L->span, E->leaf->span, &pair) != 0) {
                *status = KV_BISP_HEAP;
                return;
            }
            // This ring is owned here. Processing files copies, so the ring is freed at the end of
            // the turn, after an error too; the return above comes before it holds anything.
            KV_SSI_CNPT* found = nullptr;
            int err = 0;
            // The closed forms, made by the first pair, may leave the pair
            // of surfaces to the general search (state -1) from then on.
            if (work->cnlist->state != -1) kv_xss_cnorm_spec(work, pair, &found, counter, &err);
            // This is a second test and not an else: the call above may have just set the state to
            // -1, and the same pair must then still get its general search.
            if (!err && work->cnlist->state == -1)
                kv_ssi_cnor_general(work, pair, &found, counter, &err);
            if (err)
                *status = err;
            else
                kv_ssi_cnpt_process(found, pair, work, result, tol, status);
            kv_free_ssi_cnpt_ring(&found);
        }
}

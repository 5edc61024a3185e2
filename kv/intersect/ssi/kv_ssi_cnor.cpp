// kv_ssi_cnor.cpp: duplicate test and contact directions of common-normal
// points.
#include "kv/intersect/ssi/kv_ssi_cnor.h"

#include <cmath>

#include "kv/eval/kv_crv_srf_deriv.h"
#include "kv/eval/kv_quad_dirs.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_vec.h"

namespace {

bool same_uv(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) <= kv_tol_rel && std::fabs(a[1] - b[1]) <= kv_tol_rel;
}

// z_xx, z_xy, z_yy of the grid's surface over the frame; false when the
// frame cannot be used.
bool hessian(KV_SPOINT* grid, const double* e1, const double* e2, const double* n, double* h)
{
    double r0[3], r1[2], r2[1];
    double* rows[3] = {r0, r1, r2};
    if (kv_srf_local_quadric(grid, e1, e2, n, rows) != 0) return false;
    h[0] = r2[0];
    h[1] = r1[1];
    h[2] = r0[2];
    return true;
}

}  // namespace

int kv_ssi_cnpt_known(const KV_SSI_CNPT* pt, const KV_SSI_CNPT* ring, double tol)
{
    const KV_SSI_CNPT* q = ring;
    if (!q) return 0;
    do {
        if (same_uv(q->pVa, pt->pVa) || same_uv(q->pVb, pt->pVb)) return 1;
        if (kv_v_dist(q->Va, pt->Va, 3) <= tol && kv_v_dist(q->Vb, pt->Vb, 3) <= tol) return 1;
        q = q->next;
    } while (q && q != ring);
    return 0;
}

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

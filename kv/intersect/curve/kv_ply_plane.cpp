// kv_ply_plane.cpp: control-point arrays, forward differences, segment and
// plane crossings, plane and line meetings.
#include "kv/intersect/curve/kv_ply_plane.h"

#include <cmath>
#include <vector>

#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

// Supplies the coefficient and plane algebra used in curve intersection. Plane crossings of a
// segment are reduced to the roots of one polynomial on 0 to 1 and mapped back to the segment's
// knots. The functions keep no shared state, and the meeting of two planes is built on the meeting
// of a line and a plane.
void kv_bs_get_cv4(KV_SPLINE* bs, double* out)
{
    if (!bs || !out) return;
    const int np = bs->dim + (bs->rat ? 1 : 0);
    KV_NODE* x = bs->node0;
    for (int i = 0; i <= bs->m && x; ++i, x = x->next)
        for (int k = 0; k < np && k < 4; ++k) out[4 * i + k] = x->Pw[k];
}

void kv_fwd_diff(double* c, int n)
{
    // Running k downwards keeps c[k - 1] from the previous round. With n = 2, the Bernstein values
    // 1, 2, 4 become differences 1, 1, 1 and then power coefficients 1, 2, 1.
    for (int j = 1; j <= n; ++j)
        for (int k = n; k >= j; --k) c[k] -= c[k - 1];
    for (int k = 1; k <= n; ++k) c[k] *= kv_binom(n, k);
}

int kv_ply_plane_roots(KV_SPLINE* seg, const double* P, const double* D, double* roots)
{
    if (!seg || !P || !D || !roots || !seg->node0) return 0;
    const int n = seg->m, d = seg->dim < 3 ? seg->dim : 3;
    std::vector<double> f(static_cast<size_t>(n) + 1);
    KV_NODE* x = seg->node0;
    for (int k = 0; k <= n; ++k, x = x->next) {
        // An unweighted form has the constant weight 1, whose power coefficients are 1, 0, 0 and
        // so on.
        const double w = seg->rat ? x->Pw[seg->dim] : (k == 0 ? 1.0 : 0.0);
        double s = 0.0;
        for (int c = 0; c < d; ++c) s += (x->Pw[c] - w * P[c]) * D[c];
        f[k] = s;
    }
    const int count = kv_poly_roots(f.data(), n, 0.0, 1, 1.0, 1, roots);
    if (count <= 0) return count;
    const double t0 = *seg->node0->t, t1 = *seg->noden->t;
    // On knots 2 to 4 a root of 0.25 becomes 2.5.
    for (int i = 0; i < count; ++i) roots[i] = t0 + roots[i] * (t1 - t0);
    return count;
}

int kv_line_pln_pt(const double* P, const double* D, const double* Q, const double* N, double* X,
                   int n)
{
    double den = 0.0, num = 0.0;
    for (int c = 0; c < n; ++c) {
        den += D[c] * N[c];
        num += (Q[c] - P[c]) * N[c];
    }
    const double e = kv_tol_dist;
    // A line parallel to the plane gives 0 when off it and -1 when in it; X is then left
    // unwritten.
    if (std::fabs(den) < e) return std::fabs(num) >= e ? 0 : -1;
    const double lambda = std::fabs(num) >= e ? num / den : 0.0;
    for (int c = 0; c < n; ++c) X[c] = P[c] + lambda * D[c];
    return 1;
}

int kv_pln_pln_meet(const double* P1, const double* N1, const double* P2, const double* N2,
                    double* Q, double* L)
{
    kv_v_cross(N1, N2, L);
    if (std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]) < kv_sqrt_eps) return 0;
    double W[3];
    // W lies in the first plane, perpendicular to L, so following it from P1 to the second plane
    // reaches a point of both.
    kv_v_cross(N1, L, W);
    const int r = kv_line_pln_pt(P1, W, P2, N2, Q, 3);
    return r == 1 ? 1 : 0;
}

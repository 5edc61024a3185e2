// kv_crv_srf_deriv.cpp: chain rules for curves on surfaces, the foot-point
// and intersection relations differentiated, and parameter-map inverses.
#include "kv/eval/surface/kv_crv_srf_deriv.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_deriv.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

namespace {

// Differentiates curves tied to surfaces by putting the known derivatives into the defining
// relation and solving a small linear system for the unknown ones. The chain rule in
// kv_crv_on_srf_derivs is the base: the projection runs it on the grid and on the grids rooted one
// node right and one node down, which hold the partials of Su and Sv. The intersection solves its
// 4 x 4 systems directly, and its edge variant passes the result on to be re-parametrised. The
// planar inverse serves the local quadric in the same way. Flattened grids are addressed as T[i +
// N * j], with j the u order and i the v order.
constexpr int N = KV_SPTD_MAX + 1;

double dot3_crv_srf_deriv(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out = sum of c_k V_k over dim coordinates.
void combine(double* out, int dim, std::initializer_list<std::pair<double, const double*>> terms)
{
    for (int c = 0; c < dim; ++c) {
        double s = 0.0;
        for (const auto& t : terms) s += t.first * t.second[c];
        out[c] = s;
    }
}

// Local derivative lists of up to N nodes.
struct LIST {
    // The nodes refer to rows of v inside the same object: code below writes p.v[k] and then reads
    // the value through p.head. A copied LIST would therefore keep a head that leads to the
    // source's storage, so use it in place.
    KV_CPOINT nodes[N];
    double v[N][3] = {};
    KV_DLIST* head;
    LIST() { head = kv_set_cpt_array(nodes, &v[0][0], N - 1, 3); }
};

}  // namespace

void kv_crv_on_srf_derivs(KV_DLIST* uv, KV_SPOINT* grid, KV_DLIST* out, int n, int dim)
{
    if (!uv || !grid || !out || n < 0 || dim < 1) return;
    const int top = n < 4 ? n : 4;
    double* T[N * N];
    kv_sptd_table(grid, T, top, top);
    auto S = [&T](int j, int i) -> const double* { return T[i + N * j]; };
    // Orders that uv does not supply stay 0, so a short list acts as a parameter curve whose
    // higher derivatives vanish.
    double u[N] = {}, v[N] = {};
    KV_DLIST* x = uv;
    for (int k = 0; k <= top && x; ++k, x = x->next) {
        u[k] = x->P[0];
        v[k] = x->P[1];
    }
    KV_DLIST* o = out;
    for (int k = 0; k <= n && o; ++k, o = o->next) {
        double* C = o->P;
        switch (k) {
        case 0:
            std::memcpy(C, S(0, 0), dim * sizeof(double));
            break;
        case 1:
            combine(C, dim, {{u[1], S(1, 0)}, {v[1], S(0, 1)}});
            break;
        // Worked case: S = u v with u = t, v = t^2 at t = 1 has u' = 1, v' = 2, v'' = 2 and Su =
        // Sv = Suv = 1. The terms give 2 from v'' Sv and 2 * 1 * 2 = 4 from the mixed term, 6 in
        // total, the second derivative of t^3.
        case 2:
            combine(C, dim,
                    {{u[2], S(1, 0)}, {v[2], S(0, 1)}, {u[1] * u[1], S(2, 0)},
                     {2 * u[1] * v[1], S(1, 1)}, {v[1] * v[1], S(0, 2)}});
            break;
        case 3:
            combine(C, dim,
                    {{u[3], S(1, 0)},
                     {v[3], S(0, 1)},
                     {u[1] * u[1] * u[1], S(3, 0)},
                     {3 * u[1] * u[1] * v[1], S(2, 1)},
                     {3 * u[1] * v[1] * v[1], S(1, 2)},
                     {v[1] * v[1] * v[1], S(0, 3)},
                     {3 * u[1] * u[2], S(2, 0)},
                     {3 * (u[2] * v[1] + u[1] * v[2]), S(1, 1)},
                     {3 * v[1] * v[2], S(0, 2)}});
            break;
        // The factors count the ways to split four differentiations into groups, one group per
        // parameter derivative. For example u' u' u'' with S(3, 0) gets 6, the number of ways to
        // choose the pair that forms u''.
        case 4: {
            const double a = u[1], b = v[1];
            combine(C, dim,
                    {{u[4], S(1, 0)},
                     {v[4], S(0, 1)},
                     {a * a * a * a, S(4, 0)},
                     {4 * a * a * a * b, S(3, 1)},
                     {6 * a * a * b * b, S(2, 2)},
                     {4 * a * b * b * b, S(1, 3)},
                     {b * b * b * b, S(0, 4)},
                     {6 * a * a * u[2], S(3, 0)},
                     {6 * a * a * v[2] + 12 * a * u[2] * b, S(2, 1)},
                     {6 * b * b * u[2] + 12 * a * b * v[2], S(1, 2)},
                     {6 * b * b * v[2], S(0, 3)},
                     {4 * a * u[3] + 3 * u[2] * u[2], S(2, 0)},
                     {4 * (a * v[3] + u[3] * b) + 6 * u[2] * v[2], S(1, 1)},
                     {4 * b * v[3] + 3 * v[2] * v[2], S(0, 2)}});
            break;
        }
        default:
            for (int c = 0; c < dim; ++c) C[c] = 0.0;
        }
    }
}

int kv_proj_crv_derivs(KV_DLIST* C, KV_SPOINT* grid, KV_DLIST* uv, KV_DLIST* F, KV_DLIST* D, int n)
{
    // The right and down nodes are needed even for n = 0, since they are the roots of the Su and
    // Sv grids. Those shifted grids are read to order n, which is why the full grid must reach n +
    // 1.
    if (!C || !grid || n < 0 || n > 3 || !grid->right || !grid->down) return 1;
    // The foot relation D . Su = D . Sv = 0 differentiated k times is linear
    // in (u^(k), v^(k)): evaluate it with those set to 0, then solve.
    LIST p, f, fu, fv;
    double c[N][3] = {}, d[N][3] = {};
    KV_DLIST* x = C;
    for (int k = 0; k <= n && x; ++k, x = x->next) std::memcpy(c[k], x->P, sizeof c[k]);
    double* T[N * N];
    kv_sptd_table(grid, T, n + 1, n + 1);
    const double* Su = T[N];
    const double* Sv = T[1];
    const double* Suu = T[2 * N];
    const double* Suv = T[1 + N];
    const double* Svv = T[2];
    kv_crv_on_srf_derivs(p.head, grid, f.head, 0, 3);
    for (int i = 0; i < 3; ++i) d[0][i] = f.v[0][i] - c[0][i];
    // The system's matrix needs second partials, which a grid tabulated for
    // the foot alone (n = 0) does not hold.
    double a11 = 0.0, a12 = 0.0, a22 = 0.0;
    if (n > 0) {
        // These are the u and v partials of D . Su and D . Sv. On a cylinder of radius 2 with
        // unit-speed u and the point on the axis, Su . Su = 1 and D . Suu = 2 * (-1/2) = -1, so
        // a11 is 0 and the system has no unique solution.
        a11 = dot3_crv_srf_deriv(Su, Su) + dot3_crv_srf_deriv(d[0], Suu);
        a12 = dot3_crv_srf_deriv(Su, Sv) + dot3_crv_srf_deriv(d[0], Suv);
        a22 = dot3_crv_srf_deriv(Sv, Sv) + dot3_crv_srf_deriv(d[0], Svv);
    }
    for (int k = 1; k <= n; ++k) {
        p.v[k][0] = p.v[k][1] = 0.0;
        // The lists are rebuilt from order 0 on each pass. The previous pass computed order k - 1
        // before u^(k-1) and v^(k-1) were solved, and the sums below need the completed values.
        kv_crv_on_srf_derivs(p.head, grid, f.head, k, 3);
        kv_crv_on_srf_derivs(p.head, grid->right, fu.head, k, 3);
        kv_crv_on_srf_derivs(p.head, grid->down, fv.head, k, 3);
        for (int i = 0; i < 3; ++i) d[k][i] = f.v[k][i] - c[k][i];
        // Leibniz sums for the k-th derivatives of D . Su and D . Sv. Both d[k] and the k-th
        // entries of fu and fv still lack their u^(k), v^(k) parts; those missing parts, dotted
        // with Su, Sv and D, are exactly what the matrix carries.
        double ru = 0.0, rv = 0.0;
        for (int m = 0; m <= k; ++m) {
            const double b = static_cast<double>(kv_binomial[k][m]);
            ru += b * dot3_crv_srf_deriv(d[m], fu.v[k - m]);
            rv += b * dot3_crv_srf_deriv(d[m], fv.v[k - m]);
        }
        double s[2];
        if (!kv_solve2(s, a11, a12, -ru, a12, a22, -rv)) return 1;
        p.v[k][0] = s[0];
        p.v[k][1] = s[1];
        // Adds the part of D^(k) left out while u^(k) and v^(k) were 0, so that later passes and
        // the outputs use the full vector.
        for (int i = 0; i < 3; ++i) d[k][i] += s[0] * Su[i] + s[1] * Sv[i];
    }
    KV_DLIST* ou = uv ? uv->next : nullptr;
    for (int k = 1; k <= n && ou; ++k, ou = ou->next) {
        ou->P[0] = p.v[k][0];
        ou->P[1] = p.v[k][1];
    }
    KV_DLIST* of = F;
    KV_DLIST* od = D;
    for (int k = 0; k <= n; ++k) {
        if (of) {
            // F is recovered as C + D, because f.v[k] was computed before the solve and lacks the
            // last two terms.
            for (int i = 0; i < 3; ++i) of->P[i] = c[k][i] + d[k][i];
            of = of->next;
        }
        if (od) {
            std::memcpy(od->P, d[k], sizeof d[k]);
            od = od->next;
        }
    }
    return 0;
}

void kv_ssx_crv_derivs(KV_SPOINT* g1, KV_SPOINT* g2, KV_DLIST* out, const double* q, int n,
                       int* status)
{
    int st = 0;
    if (!g1 || !g2 || !out || !q || n < 0 || n > 2) {
        if (status) *status = 2;
        return;
    }
    if (n == 0) {
        for (int i = 0; i < 3; ++i) out->P[i] = 0.5 * (g1->P[i] + g2->P[i]);
        if (status) *status = 0;
        return;
    }
    double* A[N * N];
    double* B[N * N];
    kv_sptd_table(g1, A, n, n);
    kv_sptd_table(g2, B, n, n);
    const double *Su1 = A[N], *Sv1 = A[1], *Su2 = B[N], *Sv2 = B[1];
    // Columns (Su1, q.Su1), (Sv1, q.Sv1), (-Su2, 0), (-Sv2, 0).
    auto solve = [&](const double* rhs, double* x) {
        // Matrix and right side are set up afresh for each call, so the second-order solve does
        // not depend on what the first elimination left behind.
        double m[4][4], r[4];
        for (int i = 0; i < 3; ++i) {
            m[i][0] = Su1[i];
            m[i][1] = Sv1[i];
            m[i][2] = -Su2[i];
            m[i][3] = -Sv2[i];
        }
        // The last equation fixes the speed of the curve through q . X', with X' written in
        // surface 1's partials; surface 2's unknowns therefore get zeros here.
        m[3][0] = dot3_crv_srf_deriv(q, Su1);
        m[3][1] = dot3_crv_srf_deriv(q, Sv1);
        m[3][2] = m[3][3] = 0.0;
        std::memcpy(r, rhs, sizeof r);
        double* rows[4] = {m[0], m[1], m[2], m[3]};
        return kv_gauss_solve(rows, r, x, 4) == 1;
    };
    double x1[4], x2[4] = {};
    // The first three equations make the tangents on both surfaces equal, the last sets q . X' =
    // 1. For the planes z = 0 and y = 0, each with unit partials along its axes, and q = (2, 0,
    // 0), the u rates are 0.5, the v rates 0 and X' = (0.5, 0, 0).
    const double e4[4] = {0.0, 0.0, 0.0, 1.0};
    if (!solve(e4, x1)) st = 1;
    double Q1[3] = {}, r2[4] = {};
    if (!st && n >= 2) {
        const double *Suu1 = A[2 * N], *Suv1 = A[1 + N], *Svv1 = A[2];
        const double *Suu2 = B[2 * N], *Suv2 = B[1 + N], *Svv2 = B[2];
        for (int i = 0; i < 3; ++i) {
            // Q1 and Q2 are the parts of X'' that follow from first-order rates alone. Equating
            // X'' on both surfaces leaves Q2 - Q1 on the right, and q . X'' = 0 (q held constant)
            // leaves -q . Q1 in the last row.
            Q1[i] = x1[0] * x1[0] * Suu1[i] + 2 * x1[0] * x1[1] * Suv1[i] + x1[1] * x1[1] * Svv1[i];
            const double Q2 =
                x1[2] * x1[2] * Suu2[i] + 2 * x1[2] * x1[3] * Suv2[i] + x1[3] * x1[3] * Svv2[i];
            r2[i] = Q2 - Q1[i];
        }
        r2[3] = -dot3_crv_srf_deriv(q, Q1);
        if (!solve(r2, x2)) st = 1;
    }
    if (status) *status = st;
    // Both solves finish before out is touched, so a singular second order also withholds the
    // first-order result.
    if (st) return;
    std::memcpy(out->P, g1->P, 3 * sizeof(double));
    KV_DLIST* o1 = out->next;
    if (o1)
        for (int i = 0; i < 3; ++i) o1->P[i] = x1[0] * Su1[i] + x1[1] * Sv1[i];
    KV_DLIST* o2 = o1 ? o1->next : nullptr;
    if (n >= 2 && o2)
        for (int i = 0; i < 3; ++i) o2->P[i] = x2[0] * Su1[i] + x2[1] * Sv1[i] + Q1[i];
}

void kv_ssx_crv_derivs_te(KV_SPOINT* g1, KV_SPOINT* g2, KV_DLIST* edge, KV_DLIST* B, int n,
                          int* status)
{
    int st = 2;
    if (g1 && g2 && edge && B && n >= 0 && n <= 2) {
        LIST x;
        // An edge list with a single node has no tangent; the null q then makes the intersection
        // routine answer status 2.
        const double* q = edge->next ? edge->next->P : nullptr;
        kv_ssx_crv_derivs(g1, g2, x.head, q, n, &st);
        if (st == 0) kv_dlist_foot_reparam(x.head, B, edge, n, 3, 1, &st);
    }
    if (status) *status = st;
}

int kv_inv_map_d1(KV_SPOINT* grid, KV_SPOINT* out)
{
    if (!grid || !out || !grid->right || !grid->down || !out->right || !out->down) return 1;
    const double* Pu = grid->right->P;
    const double* Pv = grid->down->P;
    // Inverts the 2 x 2 Jacobian by cofactors. For x = 2u, y = 4v, det is 8, u_x = 4/8 = 0.5 and
    // v_y = 2/8 = 0.25. The test is for exact 0, so a nearly singular map still divides and gives
    // large values.
    const double det = Pu[0] * Pv[1] - Pv[0] * Pu[1];
    if (det == 0.0) return 1;
    out->right->P[0] = Pv[1] / det;  // u_x
    out->right->P[1] = -Pu[1] / det;  // v_x
    out->down->P[0] = -Pv[0] / det;  // u_y
    out->down->P[1] = Pu[0] / det;  // v_y
    return 0;
}

int kv_inv_map_d2(KV_SPOINT* grid, KV_SPOINT* out)
{
    if (!grid || !out || !grid->right || !grid->down || !grid->right->right ||
        !grid->right->down || !grid->down->down || !out->right || !out->down ||
        !out->right->right || !out->right->down || !out->down->down)
        return 1;
    double gx[2], gy[2];
    {
        const double* Pu = grid->right->P;
        const double* Pv = grid->down->P;
        const double det = Pu[0] * Pv[1] - Pv[0] * Pu[1];
        if (det == 0.0) return 1;
        gx[0] = Pv[1] / det, gx[1] = -Pu[1] / det;
        gy[0] = -Pv[0] / det, gy[1] = Pu[0] / det;
    }
    const double* Pu = grid->right->P;
    const double* Pv = grid->down->P;
    const double* Puu = grid->right->right->P;
    const double* Puv = grid->right->down->P;
    const double* Pvv = grid->down->down->P;
    const double xu = Pu[0], yu = Pu[1], xv = Pv[0], yv = Pv[1];
    // Differentiating u(x(u, v), y(u, v)) = u twice gives three equations, for uu, uv and vv, in
    // the unknowns u_xx, u_xy, u_yy. c1, c2, c3 are the columns of those unknowns and serve v as
    // well. For x = u + u^2, y = v at u = 0, the uu row reads u_xx = -2.
    const double c1[3] = {xu * xu, xu * xv, xv * xv};
    const double c2[3] = {2 * xu * yu, xu * yv + xv * yu, 2 * xv * yv};
    const double c3[3] = {yu * yu, yu * yv, yv * yv};
    double s[2][3];
    for (int g = 0; g < 2; ++g) {
        const double rhs[3] = {-(gx[g] * Puu[0] + gy[g] * Puu[1]), -(gx[g] * Puv[0] + gy[g] * Puv[1]),
                               -(gx[g] * Pvv[0] + gy[g] * Pvv[1])};
        if (kv_solve3(c1, c2, c3, rhs, s[g], nullptr) != 0) return 1;
    }
    // Writing starts after both solves have succeeded, so out is unchanged when 1 is returned.
    out->right->P[0] = gx[0], out->right->P[1] = gx[1];
    out->down->P[0] = gy[0], out->down->P[1] = gy[1];
    out->right->right->P[0] = s[0][0], out->right->right->P[1] = s[1][0];
    out->right->down->P[0] = s[0][1], out->right->down->P[1] = s[1][1];
    out->down->down->P[0] = s[0][2], out->down->down->P[1] = s[1][2];
    return 0;
}

int kv_srf_local_quadric(KV_SPOINT* grid, const double* p, const double* q, const double* r,
                         double** rows)
{
    // The six entries are cleared before the grid is checked, so a failure leaves zeros; rows
    // itself must be valid.
    rows[0][0] = rows[0][1] = rows[0][2] = 0.0;
    rows[1][0] = rows[1][1] = 0.0;
    rows[2][0] = 0.0;
    if (!grid || !grid->right || !grid->down || !grid->right->right || !grid->right->down ||
        !grid->down->down)
        return 1;
    KV_SPT_GRID2 m{}, inv{};
    KV_SPOINT* M = kv_init_spt_d2(&m);
    KV_SPOINT* I = kv_init_spt_d2(&inv);
    const double* Su = grid->right->P;
    const double* Sv = grid->down->P;
    const double* Suu = grid->right->right->P;
    const double* Suv = grid->right->down->P;
    const double* Svv = grid->down->down->P;
    const double* src[5] = {Su, Sv, Suu, Suv, Svv};
    KV_SPOINT* dst[5] = {M->right, M->down, M->right->right, M->right->down, M->down->down};
    for (int k = 0; k < 5; ++k) {
        dst[k]->P[0] = dot3_crv_srf_deriv(src[k], p);
        dst[k]->P[1] = dot3_crv_srf_deriv(src[k], q);
        dst[k]->P[2] = dot3_crv_srf_deriv(src[k], r);
    }
    if (kv_inv_map_d2(M, I) != 0) return 1;
    // b, c are u_x, v_x and e, f are u_y, v_y of the inverse of the projected map.
    const double b = I->right->P[0], c = I->right->P[1];
    const double e = I->down->P[0], f = I->down->P[1];
    const double huu = dot3_crv_srf_deriv(Suu, r), huv = dot3_crv_srf_deriv(Suv, r), hvv = dot3_crv_srf_deriv(Svv, r);
    // Chain rule for the height. The terms with u_xx and the like multiply Su . r and Sv . r,
    // which are 0 for a normal r, so r must be perpendicular to both partials. With Su = 2p, Sv =
    // q and Suu . r = 4, b is 0.5, c is 0 and z_xx = 1.
    rows[2][0] = b * b * huu + 2 * b * c * huv + c * c * hvv;
    rows[1][1] = b * e * huu + (b * f + c * e) * huv + c * f * hvv;
    rows[0][2] = e * e * huu + 2 * e * f * huv + f * f * hvv;
    return 0;
}

int kv_srf_dir_uv_at(KV_SURFACE* srf, const double* d, double u, double v, double* duv,
                     int* error)
{
    double P[3], Su[3], Sv[3];
    if (!srf || !d || !duv || kv_eval2_1(u, v, (KV_OB*)srf, P, Su, Sv) < 0) return 0;
    if (std::fabs(dot3_crv_srf_deriv(d, Su)) < kv_eps10 && std::fabs(dot3_crv_srf_deriv(d, Sv)) < kv_eps10) return 0;
    int st = 0;
    kv_srf_dir_uv(d, Su, Sv, duv, &st);
    if (error) *error = st;
    return 1;
}

int kv_srf_uv_to_dir(KV_SURFACE* srf, double u, double v, const double* duv, double* out)
{
    double P[3], Su[3], Sv[3], T[3];
    if (!srf || !duv || !out || kv_eval2_1(u, v, (KV_OB*)srf, P, Su, Sv) < 0) return 0;
    for (int i = 0; i < 3; ++i) T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    const double l = std::sqrt(dot3_crv_srf_deriv(T, T));
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(l >= kv_eps10)) return 0;
    for (int i = 0; i < 3; ++i) out[i] = T[i] / l;
    return 1;
}

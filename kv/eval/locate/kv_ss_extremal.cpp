// kv_ss_extremal.cpp: Newton steps towards a pair of extreme-distance points.
#include "kv/eval/locate/kv_ss_extremal.h"

#include "kv/construct/kv_vtol.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_vec.h"

namespace {

// P, Pu, Pv, Puu, Puv, Pvv at uv, written by the span evaluation straight
// into g (its entries come in rows of equal v order: P, Pu, Puu, Pv, Puv,
// Pvv).
void eval2(KV_SURFACE* s, const double* uv, double g[6][3])
{
    if (!s) return;
    double u = uv[0], v = uv[1];
    // The search gets copies of the parameters, so the caller's uv stays as it was.
    kv_srf_locate(s, &u, &v);
    if (!s->node) return;
    // Entry 2 of the evaluation is Puu and entry 3 is Pv, so these two change places to give the
    // order that kv_ss_extremal_system indexes.
    double* rows[6] = {g[0], g[1], g[3], g[2], g[4], g[5]};
    kv_eval_srf_span(u, v, 2, 2, s, rows);
}

// kv_v_dot of two 3-vectors with its sums in the same order and width.
inline double dot3(const double* a, const double* b)
{
    long double s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<long double>(a[i]) * b[i];
    return static_cast<double>(s);
}

// Adds d to the pair and clamps it into bounds; true when clamped.
bool advance(double* uv, const double* d, const double* bounds)
{
    bool clamped = false;
    for (int k = 0; k < 2; ++k) {
        const double x = uv[k] + d[k];
        uv[k] = kv_clamp(x, bounds[2 * k], bounds[2 * k + 1]);
        // Landing exactly on a bound does not count: in [0, 1], 0.9 + 0.3 is cut to 1 and flagged,
        // 0.75 + 0.25 is not.
        clamped = clamped || uv[k] != x;
    }
    return clamped;
}

}  // namespace

int kv_ss_extremal_system(const double a[6][3], const double b[6][3], double* d)
{
    enum { P, U, V, UU, UV, VV };
    double D[3], N[3], Nu[3], Nv[3], t1[3], t2[3];
    for (int c = 0; c < 3; ++c) D[c] = a[P][c] - b[P][c];
    kv_v_cross(a[U], a[V], N);
    // N is left unscaled, so its derivatives are plain product rules: Nu = Puu x Pv + Pu x Puv,
    // and Nv likewise.
    kv_v_cross(a[UU], a[V], t1);
    kv_v_cross(a[U], a[UV], t2);
    for (int c = 0; c < 3; ++c) Nu[c] = t1[c] + t2[c];
    kv_v_cross(a[U], a[VV], t1);
    kv_v_cross(a[UV], a[V], t2);
    for (int c = 0; c < 3; ++c) Nv[c] = t1[c] + t2[c];
    // One row for each equation, one column for each of du_A, dv_A, du_B, dv_B. D falls as P_B
    // moves, which is where the subtracted products in the last two columns of the first two rows
    // come from.
    double m[4][4] = {
        {dot3(a[U], b[U]), dot3(a[V], b[U]), dot3(D, b[UU]) - dot3(b[U], b[U]),
         dot3(D, b[UV]) - dot3(b[V], b[U])},
        {dot3(a[U], b[V]), dot3(a[V], b[V]), dot3(D, b[UV]) - dot3(b[U], b[V]),
         dot3(D, b[VV]) - dot3(b[V], b[V])},
        {dot3(Nu, b[U]), dot3(Nv, b[U]), dot3(N, b[UU]), dot3(N, b[UV])},
        {dot3(Nu, b[V]), dot3(Nv, b[V]), dot3(N, b[UV]), dot3(N, b[VV])},
    };
    double rhs[4] = {-dot3(D, b[U]), -dot3(D, b[V]), -dot3(N, b[U]), -dot3(N, b[V])};
    double* rows[4] = {m[0], m[1], m[2], m[3]};
    if (kv_gauss_solve(rows, rhs, d, 4)) return 1;
    d[0] = d[1] = d[2] = d[3] = 0.0;
    return 0;
}

int kv_ss_extremal_step(KV_SURFACE* A, double* uvA, const double* boundsA, KV_SURFACE* B,
                        double* uvB, const double* boundsB, double* PA, double* PB)
{
    double a[6][3], b[6][3], d[4];
    eval2(A, uvA, a);
    eval2(B, uvB, b);
    // These are the points before the step, so on return they lag one step behind uvA and uvB.
    for (int c = 0; c < 3; ++c) PA[c] = a[0][c], PB[c] = b[0][c];
    if (!kv_ss_extremal_system(a, b, d)) return 2;
    // Both calls are made before their results are joined; inside the || a clamp on A would skip
    // the move of B.
    const bool ca = advance(uvA, d, boundsA);
    const bool cb = advance(uvB, d + 2, boundsB);
    return ca || cb ? 1 : 0;
}

int kv_ss_extremal_iter(KV_SURFACE* A, double* uvA, const double* boundsA, KV_SURFACE* B,
                        double* uvB, const double* boundsB, double ptol, double partol, int n)
{
    double PA[3], PB[3];
    // This step supplies the first points to compare with. Its clamping is not counted, and a
    // singular system gives -2 here but merely counts as a clamped step later.
    if (kv_ss_extremal_step(A, uvA, boundsA, B, uvB, boundsB, PA, PB) == 2) return -2;
    int clamped = 0;
    for (int j = 1; j <= n; ++j) {
        const double pa[3] = {PA[0], PA[1], PA[2]}, pb[3] = {PB[0], PB[1], PB[2]};
        const double ua[2] = {uvA[0], uvA[1]}, ub[2] = {uvB[0], uvB[1]};
        const int st = kv_ss_extremal_step(A, uvA, boundsA, B, uvB, boundsB, PA, PB);
        // One free step resets the count, so a pair that touches its bounds and leaves again may
        // go on.
        clamped = st != 0 ? clamped + 1 : 0;
        if (clamped >= 2) return -1;
        if (kv_v_same_coord(pa, PA, ptol, 3) && kv_v_same_coord(pb, PB, ptol, 3) &&
            kv_v_same_coord(ua, uvA, partol, 2) && kv_v_same_coord(ub, uvB, partol, 2)) {
            // The closing step's status is ignored and it is not counted in j.
            kv_ss_extremal_step(A, uvA, boundsA, B, uvB, boundsB, PA, PB);
            return j;
        }
    }
    // Settling on the last permitted step also returns n, so this value alone does not tell the
    // two cases apart.
    return n;
}

int kv_ss_extremal_pts(KV_SURFACE* A, double* uvA, KV_SURFACE* B, double* uvB, double ptol,
                       double partol, int n)
{
    if (!A || !B || !A->node0 || !B->node0) return -2;
    // The whole domain serves as the rectangle. A periodic direction is therefore clamped at its
    // seam, not folded round it.
    const double bA[4] = {*A->node0->u, *A->noden->u, *A->node0->v, *A->noden->v};
    const double bB[4] = {*B->node0->u, *B->noden->u, *B->node0->v, *B->noden->v};
    return kv_ss_extremal_iter(A, uvA, bA, B, uvB, bB, ptol, partol, n);
}

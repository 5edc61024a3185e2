// kv_normal_curv.cpp: normal curvature and its comparison across a contact.
#include "kv/eval/surface/kv_normal_curv.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Measures how a surface bends across a 3-D direction and compares two surfaces there. The
// comparison asks the directional routine for one curvature per surface. That routine evaluates a
// second-order grid, turns the 3-D direction into (du, dv), moves to the span the direction enters
// and passes grid and direction to the curvature formula. Finding that span can move the surface's
// node cursor, which is not put back afterwards.
int fail(int detail, double* k, int* status)
{
    int local = 0;
    int* st = status ? status : &local;
    kv_error_hook(4245, detail, 904, 2, st);
    *st = detail;
    *k = 0.0;
    return detail;
}

// d = N x vec (vec x N with flip), negated for turn 1, as (du, dv).
bool direction(KV_SPOINT* g, const double* vec, int turn, int flip, double* duv)
{
    // With flip the normal is -N, and -N x vec equals vec x N, so d turns with the same normal
    // that signs the curvature. For N = (0, 0, 1) and vec = (1, 0, 0), d is (0, 1, 0); flip or
    // turn 1 alone makes it (0, -1, 0), and both together cancel.
    double N[3], d[3];
    kv_v_cross(g->right->P, g->down->P, N);
    if (!kv_v_unit(N, 3)) return false;
    if (flip)
        kv_v_cross(vec, N, d);
    else
        kv_v_cross(N, vec, d);
    if (turn == 1) kv_v_neg(d, d, 3);
    int st = 0;
    kv_srf_dir_uv(d, g->right->P, g->down->P, duv, &st);
    return st == 0;
}

bool on_border(KV_SURFACE* s, const double* uv)
{
    // The outer knots do not count as borders, because no second span lies beyond them to evaluate
    // from.
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    for (KV_SNODE* x = s->node0; x && x->u && x != s->noden; x = x->unext)
        if (*x->u > u0 && *x->u < u1 && std::fabs(uv[0] - *x->u) <= kv_tol_rel) return true;
    for (KV_SNODE* x = s->node0; x && x->v && x != s->noden; x = x->vnext)
        if (*x->v > v0 && *x->v < v1 && std::fabs(uv[1] - *x->v) <= kv_tol_rel) return true;
    return false;
}

int classify(double e, int same)
{
    if (std::fabs(e) >= kv_tol_dist) return e <= 0.0 ? 2 : -2;
    return same < 1 ? -3 : 3;
}

}  // namespace

int kv_normal_curv(double du, double dv, int flip, KV_SPOINT* grid, double* k, int* status)
{
    if (status) *status = 0;
    *k = 0.0;
    const double* Pu = grid->right->P;
    const double* Pv = grid->down->P;
    const double* Puu = grid->right->right->P;
    const double* Puv = grid->right->down->P;
    const double* Pvv = grid->down->down->P;
    double N[3];
    kv_v_cross(Pu, Pv, N);
    const double E = kv_v_dot(Pu, Pu, 3), F = kv_v_dot(Pu, Pv, 3), G = kv_v_dot(Pv, Pv, 3);
    const double n = kv_v_len(N, 3);
    // n / sqrt(E * G) is the sine of the angle between Pu and Pv, so the parameter scale drops
    // out. The negated comparison also catches NaN, and n == 0 catches a zero partial, for which 0
    // >= 0 would pass.
    if (!(n >= kv_eps * std::sqrt(E * G)) || n == 0.0) return fail(1, k, status);
    kv_v_scale((flip ? -1.0 : 1.0) / n, N, N, 3);
    const double I = E * du * du + 2 * F * du * dv + G * dv * dv;
    if (!(std::fabs(I) >= kv_eps * std::fmax(E, G) * (du * du + dv * dv)) || I == 0.0)
        return fail(2, k, status);
    const double L = kv_v_dot(N, Puu, 3), M = kv_v_dot(N, Puv, 3), Nn = kv_v_dot(N, Pvv, 3);
    *k = (L * du * du + 2 * M * du * dv + Nn * dv * dv) / I;
    return 0;
}

int kv_srf_normal_curv_dir(const double* uv, const double* vec, int turn, int flip, KV_SURFACE* srf,
                           double* k, int* status)
{
    int local = 0;
    int& st = status ? *status : local;
    *k = 0.0;
    if (!srf || !uv || !vec || srf->dim != 3) return st = 1;
    KV_SPT_GRID2 g;
    KV_SPOINT* grid = kv_init_spt_d2(&g);
    const int inside = kv_eval_srf_spt(uv[0], uv[1], 2, 2, srf, grid);
    if (inside < 0) return st = 1;
    double duv[2];
    if (!direction(grid, vec, turn, flip, duv)) return st = 1;
    // Second derivatives can jump at a knot, so when the direction leads into another span the
    // grid and (du, dv) are both taken again from there.
    if (inside == 1) {
        KV_SNODE* before = srf->node;
        kv_srf_find_span_dir(uv[0], uv[1], duv[0], duv[1], srf);
        if (srf->node != before) {
            kv_eval_srf_spt_in_span(uv[0], uv[1], 2, 2, srf, grid);
            if (!direction(grid, vec, turn, flip, duv)) return st = 1;
        }
    }
    // kv_normal_curv clears the status it is given, so it gets a local one; st would otherwise
    // lose the caller's value on success.
    int cs = 0;
    if (kv_normal_curv(duv[0], duv[1], flip, grid, k, &cs) != 0) return st = 2;
    return 0;
}

void kv_srfs_curv_compare(const double* vec, int same, int flip1, const double* uv1,
                          KV_SURFACE* srf1, int flip2, const double* uv2, KV_SURFACE* srf2,
                          int* code1, int* code2, int* failed)
{
    *code1 = *code2 = *failed = 0;
    double k1 = 0.0, k2 = 0.0;
    int st = 0;
    if (kv_srf_normal_curv_dir(uv1, vec, 0, flip1, srf1, &k1, &st) != 0) {
        *failed = 1;
        return;
    }
    // For same < 1 the second surface is measured in the opposite direction and the curvatures are
    // added: 0.5 and -0.5 cancel and classify as -3. For same 1 the same pair gives -0.5 - 0.5 =
    // -1, which is 2 if beyond the tolerance.
    const int turn2 = same < 1 ? 1 : 0;
    if (kv_srf_normal_curv_dir(uv2, vec, turn2, flip2, srf2, &k2, &st) != 0) {
        *failed = 2;
        return;
    }
    auto diff = [&]() { return same < 1 ? k2 + k1 : k2 - k1; };
    *code1 = classify(diff(), same);
    // Reversing the direction leaves the normal curvature formula unchanged, so the turn serves to
    // select the span on the other side of the knot. Off a border the first value stays, and a
    // failure here leaves code1 set and code2 zero.
    if (on_border(srf1, uv1) && kv_srf_normal_curv_dir(uv1, vec, 1, flip1, srf1, &k1, &st) != 0) {
        *failed = 1;
        return;
    }
    if (on_border(srf2, uv2) &&
        kv_srf_normal_curv_dir(uv2, vec, 1 - turn2, flip2, srf2, &k2, &st) != 0) {
        *failed = 2;
        return;
    }
    *code2 = classify(diff(), same);
}

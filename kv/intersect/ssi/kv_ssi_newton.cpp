// kv_ssi_newton.cpp: the common-point search of two patches.
#include "kv/intersect/ssi/kv_ssi_newton.h"

#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

using kv_v_dot_fn = double (*)(const double*, const double*, int);

double dot(const double* a, const double* b)
{
    return kv_v_dot(a, b, 3);
}

// rows x = rhs for 4 unknowns split into dA, dB; zeros when singular.
int solve4(double m[4][4], double* rhs, double* dA, double* dB)
{
    double* rows[4] = {m[0], m[1], m[2], m[3]};
    double x[4] = {0, 0, 0, 0};
    // The unknowns are ordered duA, dvA, duB, dvB, and the rows of each system below must keep
    // that order. The values are also tested for being finite, so that no infinity or NaN can
    // reach the parameters.
    const int ok = kv_gauss_solve(rows, rhs, x, 4);
    if (!ok || !std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]) ||
        !std::isfinite(x[3])) {
        dA[0] = dA[1] = dB[0] = dB[1] = 0.0;
        return 0;
    }
    dA[0] = x[0], dA[1] = x[1], dB[0] = x[2], dB[1] = x[3];
    return 1;
}

// The two rows that keep D = PA - PB normal to B's tangent plane.
void foot_rows(const KV_SSI_DGRID* a, const KV_SSI_DGRID* b, const double* D, double m[4][4],
               double* rhs)
{
    // Linearises D . b->Su = 0 and D . b->Sv = 0. Moving on a changes only D, which gives plain
    // dot products; moving on b changes D with a minus sign and the partial as well, hence D . Suu
    // - Su . Su in column 2. The right sides are the negated residuals.
    m[0][0] = dot(a->Su, b->Su);
    m[0][1] = dot(a->Sv, b->Su);
    m[0][2] = dot(D, b->Suu) - dot(b->Su, b->Su);
    m[0][3] = dot(D, b->Suv) - dot(b->Sv, b->Su);
    m[1][0] = dot(a->Su, b->Sv);
    m[1][1] = dot(a->Sv, b->Sv);
    m[1][2] = dot(D, b->Suv) - dot(b->Su, b->Sv);
    m[1][3] = dot(D, b->Svv) - dot(b->Sv, b->Sv);
    rhs[0] = -dot(D, b->Su);
    rhs[1] = -dot(D, b->Sv);
}

bool inside(const double* uv, const double* lo, const double* hi, KV_SURFACE* s)
{
    // The margin is the smaller of a share of the domain and a tenth of the box, so a narrow box
    // keeps an interior. With domain 0 to 1 and box 0.25 to 0.5 it is min(0.00001, 0.025) =
    // 0.00001, and a parameter clamped to 0.25 is refused.
    const double w[2] = {*s->noden->u - *s->node0->u, *s->noden->v - *s->node0->v};
    for (int k = 0; k < 2; ++k) {
        const double m = std::fmin(1e-5 * std::fabs(w[k]), 0.1 * (hi[k] - lo[k]));
        // Written as a negated test so that a NaN parameter counts as outside.
        if (!(uv[k] >= lo[k] + m && uv[k] <= hi[k] - m)) return false;
    }
    return true;
}

bool same_coord(const double* a, const double* b, double tol)
{
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(a[k] - b[k]) <= tol)) return false;
    return true;
}

int eval_grid(KV_SURFACE* s, const double* uv, KV_SSI_DGRID* g, bool second)
{
    // A surface of degree 1 leaves its second partials unwritten.
    *g = KV_SSI_DGRID{};
    // The first-order call leaves the second partials at the zeros set above, so only a system
    // that reads none of them may ask for it.
    if (second)
        return kv_eval_srf_d2(uv[0], uv[1], s, g->P, g->Su, g->Sv, g->Suu, g->Suv, g->Svv);
    return kv_eval_srf_d1(uv[0], uv[1], s, g->P, g->Su, g->Sv);
}

// Adds the change d, limited to +-lim, and clamps to the box: true when the
// box clamped.
bool move(double* uv, const double* d, const double* lim, const double* lo, const double* hi)
{
    bool clamped = false;
    for (int k = 0; k < 2; ++k) {
        // Only the box counts as a clamp, not the limit. From 0.9 with d = 0.5, lim = 0.15 and box
        // 0 to 1, x becomes 1.05, is cut to 1 and the answer is true; from 0.5 it becomes 0.65 and
        // the answer is false.
        const double s = std::fmax(-lim[k], std::fmin(lim[k], d[k]));
        double x = uv[k] + s;
        if (x < lo[k]) x = lo[k], clamped = true;
        if (x > hi[k]) x = hi[k], clamped = true;
        uv[k] = x;
    }
    return clamped;
}

}  // namespace

int kv_ssi_newton_sys_dist(const KV_SSI_DGRID* gA, const KV_SSI_DGRID* gB, double* dA, double* dB)
{
    double D[3], m[4][4], rhs[4];
    kv_v_diff(gA->P, gB->P, D, 3);
    foot_rows(gA, gB, D, m, rhs);
    // Rows 2 and 3 ask that D be normal to A's partials too. The solution is then a crossing,
    // where D is zero, or a pair at stationary distance with a gap left between the surfaces.
    m[2][0] = dot(gA->Su, gA->Su) + dot(D, gA->Suu);
    m[2][1] = dot(gA->Sv, gA->Su) + dot(D, gA->Suv);
    m[2][2] = -dot(gB->Su, gA->Su);
    m[2][3] = -dot(gB->Sv, gA->Su);
    m[3][0] = dot(gA->Su, gA->Sv) + dot(D, gA->Suv);
    m[3][1] = dot(gA->Sv, gA->Sv) + dot(D, gA->Svv);
    m[3][2] = -dot(gB->Su, gA->Sv);
    m[3][3] = -dot(gB->Sv, gA->Sv);
    rhs[2] = -dot(D, gA->Su);
    rhs[3] = -dot(D, gA->Sv);
    return solve4(m, rhs, dA, dB);
}

int kv_ssi_newton_sys_cnor(const KV_SSI_DGRID* gA, const KV_SSI_DGRID* gB, double* dA, double* dB)
{
    double D[3], m[4][4], rhs[4], N[3], Nu[3], Nv[3], t[3];
    kv_v_diff(gA->P, gB->P, D, 3);
    foot_rows(gA, gB, D, m, rhs);
    // Nu and Nv are the partials of A's normal by the product rule: Nu = Suu x Sv + Su x Suv, Nv =
    // Suv x Sv + Su x Svv. N stays unscaled because only its right angle to B's partials matters.
    kv_v_cross(gA->Su, gA->Sv, N);
    kv_v_cross(gA->Suu, gA->Sv, Nu);
    kv_v_cross(gA->Su, gA->Suv, t);
    kv_v_add_scaled(Nu, 1.0, t, Nu, 3);
    kv_v_cross(gA->Suv, gA->Sv, Nv);
    kv_v_cross(gA->Su, gA->Svv, t);
    kv_v_add_scaled(Nv, 1.0, t, Nv, 3);
    // Drives N . Su and N . Sv of B to zero, which makes the normals parallel; as the foot rows
    // put D along B's normal, both points end on one normal line.
    m[2][0] = dot(Nu, gB->Su);
    m[2][1] = dot(Nv, gB->Su);
    m[2][2] = dot(N, gB->Suu);
    m[2][3] = dot(N, gB->Suv);
    m[3][0] = dot(Nu, gB->Sv);
    m[3][1] = dot(Nv, gB->Sv);
    m[3][2] = dot(N, gB->Suv);
    m[3][3] = dot(N, gB->Svv);
    rhs[2] = -dot(N, gB->Su);
    rhs[3] = -dot(N, gB->Sv);
    return solve4(m, rhs, dA, dB);
}

int kv_ssi_newton_sys_isect(const KV_SSI_DGRID* gA, const KV_SSI_DGRID* gB, double* dA, double* dB)
{
    double NA[3], NB[3], t[3], D[3], m[4][4], rhs[4];
    // Cleared here because the early returns below do not pass through solve4.
    dA[0] = dA[1] = dB[0] = dB[1] = 0.0;
    kv_v_cross(gA->Su, gA->Sv, NA);
    kv_v_cross(gB->Su, gB->Sv, NB);
    const double la = kv_v_len(NA, 3), lb = kv_v_len(NB, 3);
    if (!(la >= kv_sqrt_eps) || !(lb >= kv_sqrt_eps)) return 0;
    kv_v_scale(1.0 / la, NA, NA, 3);
    kv_v_scale(1.0 / lb, NB, NB, 3);
    kv_v_cross(NA, NB, t);
    const double lt = kv_v_len(t, 3);
    // Nearly parallel normals give no intersection direction, so surfaces touching tangentially
    // are answered as singular.
    if (!(lt >= kv_sqrt_eps)) return 0;
    kv_v_scale(1.0 / lt, t, t, 3);
    kv_v_diff(gA->P, gB->P, D, 3);
    // Three rows set the linearised points equal, PA + dPA = PB + dPB. Both tangent planes contain
    // t, so sliding along it would stay undetermined; the fourth row makes the two movements along
    // t add up to zero.
    for (int k = 0; k < 3; ++k) {
        m[k][0] = gA->Su[k];
        m[k][1] = gA->Sv[k];
        m[k][2] = -gB->Su[k];
        m[k][3] = -gB->Sv[k];
        rhs[k] = -D[k];
    }
    m[3][0] = dot(gA->Su, t);
    m[3][1] = dot(gA->Sv, t);
    m[3][2] = dot(gB->Su, t);
    m[3][3] = dot(gB->Sv, t);
    rhs[3] = 0.0;
    return solve4(m, rhs, dA, dB);
}

int kv_ssi_newton_step(KV_SURFACE* A, double* uvA, const double* loA, const double* hiA, double fracA,
                       KV_SSI_DGRID* gA, KV_SURFACE* B, double* uvB, const double* loB,
                       const double* hiB, double fracB, KV_SSI_DGRID* gB, double* dist, int sys)
{
    const bool second = sys != 2;
    if (eval_grid(A, uvA, gA, second) < 0 || eval_grid(B, uvB, gB, second) < 0) {
        // The huge distance keeps a failed evaluation from displacing an earlier best iterate in
        // kv_ssi_newton_run.
        if (dist) *dist = 1e300;
        return 2;
    }
    if (dist) *dist = kv_v_dist(gA->P, gB->P, 3);
    double dA[2], dB[2];
    int ok = 0;
    if (sys == 0)
        ok = kv_ssi_newton_sys_dist(gA, gB, dA, dB);
    else if (sys == 1)
        ok = kv_ssi_newton_sys_cnor(gA, gB, dA, dB);
    else
        ok = kv_ssi_newton_sys_isect(gA, gB, dA, dB);
    if (!ok) return 2;
    const double limA[2] = {fracA * (hiA[0] - loA[0]), fracA * (hiA[1] - loA[1])};
    const double limB[2] = {fracB * (hiB[0] - loB[0]), fracB * (hiB[1] - loB[1])};
    // Both moves are made before their answers are combined; written inside the || a clamp on A
    // would skip B's move.
    const bool ca = move(uvA, dA, limA, loA, hiA);
    const bool cb = move(uvB, dB, limB, loB, hiB);
    return (ca || cb) ? 1 : 0;
}

int kv_ssi_newton_run(KV_SURFACE* A, double* uvA, const double* loA, const double* hiA, double* bestA,
                      KV_SURFACE* B, double* uvB, const double* loB, const double* hiB, double* bestB,
                      double tol, int iters, double* best_dist, int sys, int* code)
{
    KV_SSI_DGRID gA, gB;
    double dist = 0.0;
    kv_v_copy(uvA, bestA, 2);
    kv_v_copy(uvB, bestB, 2);
    const int first = kv_ssi_newton_step(A, uvA, loA, hiA, 0.15, &gA, B, uvB, loB, hiB, 0.15, &gB,
                                         &dist, sys);
    *best_dist = dist;
    if (first == 2) {
        *code = -1;
        return 1;
    }
    int clamps = first == 1 ? 1 : 0;
    double prevPA[3], prevPB[3], prevStepA = 0.0, prevStepB = 0.0;
    kv_v_copy(gA.P, prevPA, 3);
    kv_v_copy(gB.P, prevPB, 3);
    int made = 1;
    for (int i = 1; i <= iters; ++i) {
        // Together with the 0.15 of the first step, the limit opens over 0.25 and 0.5 to the full
        // extent, which keeps early steps from leaping across the patch.
        const double frac = i == 1 ? 0.25 : (i == 2 ? 0.5 : 1.0);
        double oldA[2], oldB[2];
        kv_v_copy(uvA, oldA, 2);
        kv_v_copy(uvB, oldB, 2);
        const int r = kv_ssi_newton_step(A, uvA, loA, hiA, frac, &gA, B, uvB, loB, hiB, frac, &gB,
                                         &dist, sys);
        ++made;
        // dist belongs to the place the step started from, hence the old parameters are stored
        // with it. This precedes the singular exit so that the last point evaluated still
        // competes.
        if (dist <= *best_dist) {
            *best_dist = dist;
            kv_v_copy(oldA, bestA, 2);
            kv_v_copy(oldB, bestB, 2);
        }
        if (r == 2) {
            *code = -1;
            return made;
        }
        clamps = r == 1 ? clamps + 1 : 0;
        if (clamps > 1) {
            *code = 1;
            return made;
        }
        const double stepA = std::fabs(uvA[0] - oldA[0]) + std::fabs(uvA[1] - oldA[1]);
        const double stepB = std::fabs(uvB[0] - oldB[0]) + std::fabs(uvB[1] - oldB[1]);
        // Small steps alone do not end the run: neither may be below half its predecessor, so a
        // search still gaining accuracy goes on. After 4e-9 a step of 1e-9 continues and one of
        // 3e-9 stops; two zero steps pass. From i = 4 both steps compared had the full limit.
        if (i >= 4 && same_coord(gA.P, prevPA, tol) && same_coord(gB.P, prevPB, tol) &&
            stepA <= 1e-7 && stepB <= 1e-7 && stepA >= 0.5 * prevStepA &&
            stepB >= 0.5 * prevStepB) {
            *code = 0;
            return made;
        }
        kv_v_copy(gA.P, prevPA, 3);
        kv_v_copy(gB.P, prevPB, 3);
        prevStepA = stepA;
        prevStepB = stepB;
    }
    *code = 2;
    return made;
}

int kv_ssi_find_common_pt(KV_SURFACE* A, double* uvA, const double* loA, const double* hiA,
                          KV_SURFACE* B, double* uvB, const double* loB, const double* hiB, double tol,
                          int iters)
{
    if (!A || !B || !uvA || !uvB || !loA || !hiA || !loB || !hiB) return 0;
    int answer = 0, left = 0;
    for (int sys = 0; sys < 3 && !answer; ++sys) {
        double bestA[2], bestB[2], best = 0.0;
        int code = 2;
        kv_ssi_newton_run(A, uvA, loA, hiA, bestA, B, uvB, loB, hiB, bestB, tol, iters, &best, sys,
                          &code);
        if (code == 0) {
            answer = 3 - sys;
        } else {
            // The next system starts from the closest iterate of this run, not from where it
            // strayed. A converged run skips this, as the pair already holds its result.
            kv_v_copy(bestA, uvA, 2);
            kv_v_copy(bestB, uvB, 2);
            if (code == 1) ++left;
        }
    }
    // Codes 1, -1, 1 give left = 2 and the answer 3; three runs that all left the patch keep 0.
    if (!answer && left < 3) answer = 3;
    // Applies to the fallback as well. The pairs stay changed when the answer becomes 0.
    if (answer && (!inside(uvA, loA, hiA, A) || !inside(uvB, loB, hiB, B))) answer = 0;
    return answer;
}

// kv_srf_newton.cpp: surface Newton iterations, the parameter step and the
// analytic distances.
#include "kv/eval/locate/kv_srf_newton.h"

#include <cmath>
#include <utility>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Cap shared by both Newton loops below. They return the pass they stopped on, so a successful
// result lies between 1 and this value.
constexpr int kPasses = 17;

bool power_form(const KV_SURFACE* srf)
{
    return srf->stype == KV_BS_POWER || srf->stype == KV_BS_POWER01;
}

// Point, partials and unit normal at rec->uv.
bool eval_normal(KV_SRFPT* rec)
{
    KV_SURFACE* srf = rec->srf;
    if (power_form(srf)) {
        kv_eval_bibez(rec->uv[0], rec->uv[1], 1, 1, srf, rec->spt);
        kv_v_cross(rec->Pu, rec->Pv, rec->N);
        // |Pu x Pv|^2 against |Pu|^2 |Pv|^2: the angle, not the size.
        const double n2 = kv_v_len2(rec->N, 3);
        // Written as a negated >= so that a NaN from the evaluation also fails. The separate test
        // for zero catches a vanishing partial: with Pv = 0 both sides are 0, and 0 >= 0 would let
        // it through to the division by sqrt(n2).
        if (!(n2 >= kv_eps * kv_v_len2(rec->Pu, 3) * kv_v_len2(rec->Pv, 3)) || n2 == 0.0)
            return false;
        kv_v_scale(1.0 / std::sqrt(n2), rec->N, rec->N, 3);
        return true;
    }
    return kv_srf_normal_partials(rec->uv[0], rec->uv[1], (KV_OB*)srf, 1, rec->P, rec->Pu, rec->Pv,
                                  rec->N) >= 0;
}

void eval_d1(KV_SRFPT* rec)
{
    if (power_form(rec->srf))
        kv_eval_bibez(rec->uv[0], rec->uv[1], 1, 1, rec->srf, rec->spt);
    else
        kv_eval_srf_spt(rec->uv[0], rec->uv[1], 1, 1, rec->srf, rec->spt);
}

// x folded into [a, b] by whole periods when outside it.
double fold(double x, double a, double b)
{
    const double p = b - a;
    // Both ends count as inside, so x = b is not turned into a. An empty or reversed interval
    // leaves x as it is.
    if (!(p > 0.0) || (x >= a && x <= b)) return x;
    // With [0, 1], x = 2 gives r = 0, raised to 1, so the result is 1; x = -0.25 gives r = -0.25,
    // raised to 0.75. A multiple coming from below, such as x = -1, lands on a instead.
    double r = std::fmod(x - a, p);
    if (x > b) {
        if (r <= 0.0) r += p;  // a multiple of the period lands on b
    } else if (r < 0.0) {
        r += p;
    }
    return a + r;
}

double clamp(double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

}  // namespace

void kv_srf_uv_step(double* uv, const double* step, void* box, KV_SURFACE* srf)
{
    if (!uv || !step || !srf || !srf->node0 || !srf->noden) return;
    if (!std::isfinite(step[0]) || !std::isfinite(step[1])) return;
    double u = uv[0] + step[0], v = uv[1] + step[1];
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    // Folding comes before the clamp, since a step across the seam would otherwise be pinned to
    // the edge of the domain instead of going on round.
    if (srf->formu == 2) u = fold(u, u0, u1);
    if (srf->formv == 2) v = fold(v, v0, v1);
    if (box) {
        // The box is read as two pointers to (u, v) pairs, not as four numbers in a row, and its
        // limits get no widening.
        double** corners = static_cast<double**>(box);
        u = clamp(u, corners[0][0], corners[1][0]);
        v = clamp(v, corners[0][1], corners[1][1]);
    } else {
        u = clamp(u, u0 - kv_tol_rel, u1 + kv_tol_rel);
        v = clamp(v, v0 - kv_tol_rel, v1 + kv_tol_rel);
    }
    uv[0] = u;
    uv[1] = v;
}

int kv_srf_newton_proj(const double* P, KV_SRFPT* rec, double* q, double x)
{
    if (!P || !rec || !rec->srf || !rec->uv || !q) return 0;
    // The sign of x picks the mode, and its size is limited in opposite senses: a positive x is
    // raised to at least kv_tol_dist, a negative one is cut to at most that size. x = 0 leaves x2
    // = 0.
    if (x > 0.0)
        x = std::fmax(x, kv_tol_dist);
    else
        x = std::fmax(x, -kv_tol_dist);
    const double x2 = x * x;
    double prev = 1e10, d2 = 0.0;
    bool done = false;
    int pass = 0;
    while (pass < kPasses) {
        ++pass;
        if (!eval_normal(rec)) return 0;
        const double* S = rec->P;
        double D[3];
        kv_v_diff(P, S, D, 3);
        // q is P dropped along the unit normal onto the tangent plane: for S = (0, 0, 0), N = (0,
        // 0, 1) and P = (3, 4, 5) it is (3, 4, 0), and d2 = 25 tells how far the foot still lies
        // from S.
        kv_v_sub_scaled(P, kv_v_dot(D, rec->N, 3), rec->N, q, 3);
        d2 = kv_v_dist2(S, q, 3);
        // Close enough that no step is taken, so uv, P, Pu and Pv already agree and the evaluation
        // at the end is not needed.
        if (d2 <= 1e-5 * x2) return pass;
        double ab[2];
        if (!kv_plane_coords(q, S, rec->Pu, rec->Pv, ab)) return 0;
        const double bound = (kv_v_len(S, 3) + 1.0) * kv_eps10;
        // The step is taken before d2 is judged, so uv is then one step newer than the S from
        // which d2 was measured.
        kv_srf_uv_step(rec->uv, ab, rec->extra, rec->srf);
        if (x > 0.0) {
            if (d2 <= x2) {
                done = true;
                break;
            }
        } else if (d2 < prev * 0.25) {
            // Still converging quadratically: one more pass.
            prev = d2;
        } else if (d2 <= x2 || d2 <= bound) {
            done = true;
            break;
        } else {
            prev = d2;
        }
    }
    // When the passes run out, the last d2 may still be accepted against a bound that grows with
    // the point's distance from the origin, as rounding in its coordinates does.
    if (!done && !(d2 <= (kv_v_len(rec->P, 3) + 1.0) * kv_eps10)) return 0;
    eval_d1(rec);
    return pass;
}

int kv_ssx_newton_pt(const double* P, KV_SRFPT* A, KV_SRFPT* B, double* q, double x)
{
    if (!P || !A || !B || !q || !A->srf || !B->srf) return 0;
    const bool refine = x <= 0.0;
    if (refine) x = kv_tol_dist;
    const double x2 = x * x;
    double prev = 100.0;
    for (int pass = 1; pass <= kPasses; ++pass) {
        if (kv_eval_srf_spt(A->uv[0], A->uv[1], 1, 1, A->srf, A->spt) < 0 ||
            kv_eval_srf_spt(B->uv[0], B->uv[1], 1, 1, B->srf, B->spt) < 0)
            return 0;
        kv_v_cross(A->Pu, A->Pv, A->N);
        kv_v_cross(B->Pu, B->Pv, B->N);
        // Unit normals: M.NB is then -sin^2 of the angle between the
        // tangent planes, whatever the size of the model.
        double na[3], nb[3], L[3], M[3];
        const double la = kv_v_len(A->N, 3), lb = kv_v_len(B->N, 3);
        if (!(la > 0.0) || !(lb > 0.0)) return 0;
        kv_v_scale(1.0 / la, A->N, na, 3);
        kv_v_scale(1.0 / lb, B->N, nb, 3);
        // L runs along the line where the two tangent planes meet. M lies in A's plane at right
        // angles to L, so it leads from SA to that line.
        kv_v_cross(nb, na, L);
        kv_v_cross(L, na, M);
        const double mn = kv_v_dot(M, nb, 3);
        // |mn| equals |L|^2 here, so this one test guards both divisions below.
        if (!(std::fabs(mn) >= kv_sqrt_eps)) return 0;
        const double* SA = A->P;
        const double* SB = B->P;
        double X0[3], D[3];
        kv_v_diff(SB, SA, D, 3);
        // For plane z = 0 with SA at the origin and plane x = 2 with SB = (2, 0, 0), M = (-1, 0,
        // 0) and mn = -1, so X0 = (2, 0, 0). P = (5, 7, 9) then slides along L to q = (2, 7, 0).
        kv_v_add_scaled(SA, kv_v_dot(D, nb, 3) / mn, M, X0, 3);
        kv_v_diff(P, X0, D, 3);
        kv_v_add_scaled(X0, kv_v_dot(D, L, 3) / kv_v_len2(L, 3), L, q, 3);
        double ab[2], cd[2];
        if (!kv_plane_coords(q, SA, A->Pu, A->Pv, ab) || !kv_plane_coords(q, SB, B->Pu, B->Pv, cd))
            return 0;
        const double dA = kv_v_dist2(q, SA, 3), dB = kv_v_dist2(q, SB, 3);
        kv_srf_uv_step(A->uv, ab, A->extra, A->srf);
        kv_srf_uv_step(B->uv, cd, B->extra, B->srf);
        if (dA <= x2 && dB <= x2) {
            const double sum = 4.0 * (std::sqrt(dA) + std::sqrt(dB));
            // Refinement goes on while the distances keep shrinking fast;
            // a pass limit reached while converged is still a success.
            if (refine && sum < prev && pass < kPasses) {
                prev = sum;
                continue;
            }
            return pass;
        }
    }
    return 0;
}

double kv_pt_torus_core_dist(const double* P, const double* centre, const double* axis, double R,
                             int dim)
{
    if (dim == 2) return std::fabs(kv_v_dist(P, centre, 2) - R);
    double D[3];
    kv_v_diff(P, centre, D, 3);
    const double dd = kv_v_len2(D, 3);
    const double h = kv_v_dot(D, axis, 3);
    // Distance from the axis; rounding can push the difference just below zero when P is on the
    // axis, hence the fabs.
    const double rho = std::sqrt(std::fabs(dd - h * h));
    // This is (rho - R)^2 + h^2 multiplied out. With R = 3 and P 6 from the axis at height 4: dd =
    // 52, 52 + 3 * (3 - 12) = 25, distance 5.
    return std::sqrt(std::fabs(dd + R * (R - 2.0 * rho)));
}

namespace {

double cone_dist(const double* P, const KV_CNE_PROP* c)
{
    double r1 = c->r1, r2 = c->r2, B[3], A[3];
    const double len = c->length;
    // Turns the cone so that the radius does not shrink along A from B, which makes the slope k
    // zero or positive below.
    if (r2 > r1) {
        kv_v_copy(c->c1, B, 3);
        kv_v_copy(c->axis, A, 3);
    } else {
        std::swap(r1, r2);
        kv_v_copy(c->c2, B, 3);
        kv_v_neg(c->axis, A, 3);
    }
    const double k = (r2 - r1) / len;
    double D[3], F[3], G[3];
    kv_v_diff(P, B, D, 3);
    const double cpos = kv_v_dot(D, A, 3);
    kv_v_add_scaled(B, cpos, A, F, 3);
    const double d = kv_v_dist(P, F, 3);
    const double rho = ((len - cpos) * r1 + cpos * r2) / len;
    // G is where the normal of the cone's side through P meets the axis: d * k further towards the
    // wide end, or the other way when P lies beyond the apex, where rho is not positive.
    if (d < kv_eps)
        kv_v_copy(F, G, 3);
    else if (rho <= 0.0)
        kv_v_sub_scaled(F, d * k, A, G, 3);
    else
        kv_v_add_scaled(F, d * k, A, G, 3);
    kv_v_diff(G, B, D, 3);
    const double h = kv_v_dot(D, A, 3);
    // The radius at G over sqrt(k^2 + 1) is the distance from G to the side, so the difference is
    // negative inside. With radius equal to height (k = 1) and P 3 from the axis at height 1, G is
    // at height 4 and the result is 4.243 - 2.828 = 1.414.
    return kv_v_dist(P, G, 3) - std::fabs(((len - h) * r1 + h * r2) / len) / std::sqrt(k * k + 1.0);
}

}  // namespace

double kv_pt_anl_srf_dist(const double* P, KV_SURFACE* srf, int* status)
{
    const int form = P ? kv_srf_form(srf) : 0;
    int dummy = 0;
    // The record is looked up for the supported forms alone; a null one makes kv_pt_anl_form_dist
    // report status 1.
    void* rec = (form == 1 || form == 21 || (form >= 2 && form <= 5)) ? kv_srf_form_rec(srf, &dummy)
                                                                      : nullptr;
    return kv_pt_anl_form_dist(P, form, rec, status);
}

double kv_pt_anl_form_dist(const double* P, int form, const void* rec, int* status)
{
    int st = 1;
    double result = 0.0;
    if (P && rec) {
        st = 0;
        double D[3], F[3];
        switch (form) {
        case 1:
        case 21: {
            const auto* p = static_cast<const KV_PLN_PROP*>(rec);
            // Measured along the plane's own N, so no orient factor is applied as in the curved
            // forms.
            result = kv_v_difdot(P, p->origin, p->N, 3);
            break;
        }
        case 2: {
            const auto* c = static_cast<const KV_CYL_PROP*>(rec);
            kv_v_diff(P, c->start, D, 3);
            kv_v_add_scaled(c->start, kv_v_dot(D, c->axis, 3), c->axis, F, 3);
            result = c->orient * (kv_v_dist(P, F, 3) - c->radius);
            break;
        }
        case 3: {
            const auto* c = static_cast<const KV_CNE_PROP*>(rec);
            result = c->orient * cone_dist(P, c);
            break;
        }
        case 4: {
            const auto* s = static_cast<const KV_SPH_PROP*>(rec);
            result = s->orient * (kv_v_dist(P, s->centre, 3) - s->radius);
            break;
        }
        case 5: {
            const auto* t = static_cast<const KV_TOR_PROP*>(rec);
            result = t->orient * (kv_pt_torus_core_dist(P, t->centre, t->axis, t->R, 3) - t->r);
            break;
        }
        default: st = 1; break;
        }
    }
    if (status) *status = st;
    return result;
}

// kv_crv_patch.cpp: starting guesses and Newton iterations between a
// one-span curve and a one-span patch.
#include <cmath>

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/curve/kv_cap_util.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/object/base/kv_vec.h"

namespace {

// stuck() uses it times 100, so parameter changes adding up to less than 1e-8 count as no step.
constexpr double kParTol = 1e-10;
constexpr double kMove2 = 1e-14;  // squared: points that moved less than 1e-7

double clamp01(double x)
{
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}

// x clamped into r; code -1 at the start, +1 at the end, else 0.
int clamp_code(double* x, const double* r)
{
    // Landing exactly on an end counts as clamped too, so a parameter resting there keeps its
    // code.
    if (*x <= r[0]) {
        *x = r[0];
        return -1;
    }
    if (*x >= r[1]) {
        *x = r[1];
        return 1;
    }
    return 0;
}

struct CP_EVAL {
    double C[3], C1[3], C2[3];
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
};

void eval_all(KV_SPLINE* crv, KV_SURFACE* patch, double t, double u, double v, bool second,
              CP_EVAL* e)
{
    // Cleared first so that, without second derivatives, the terms holding them vanish and the
    // callers can use one set of formulas for both cases.
    kv_v_zero(e->C2, 3);
    kv_v_zero(e->Suu, 3);
    kv_v_zero(e->Suv, 3);
    kv_v_zero(e->Svv, 3);
    if (second) {
        kv_eval_crv_d2(t, (KV_OB*)crv, e->C, e->C1, e->C2);
        kv_eval_srf_d2(u, v, patch, e->S, e->Su, e->Sv, e->Suu, e->Suv, e->Svv);
    } else {
        kv_eval_crv_d1(t, (KV_OB*)crv, e->C, e->C1);
        kv_eval_srf_d1(u, v, patch, e->S, e->Su, e->Sv);
    }
}

double dot(const double* a, const double* b)
{
    return kv_v_dot(a, b, 3);
}

double trip(const double* a, const double* b, const double* c)
{
    double x[3];
    kv_v_cross(b, c, x);
    return dot(a, x);
}

// The clamp and stall bookkeeping the Newton iterations share.
struct STEPPER {
    // The ranges and the parameters themselves are held by pointer, so move() writes straight into
    // the caller's t, u and v.
    const double* r[3];
    double* p[3];
    int codes[3] = {0, 0, 0};
    int prev_codes[3] = {0, 0, 0};
    double step = 0, prev_step = 0;

    // p += f d, clamped; the step is the sum of the parameter changes.
    void move(const double* d, double f)
    {
        prev_step = step;
        step = 0;
        for (int i = 0; i < 3; ++i) {
            prev_codes[i] = codes[i];
            const double old = *p[i];
            *p[i] += f * d[i];
            codes[i] = clamp_code(p[i], r[i]);
            // Measured after clamping: 0.9 moved by 0.3 in a range ending at 1 counts as 0.1, so
            // pushing against an end shows up as a step near 0.
            step += std::fabs(*p[i] - old);
        }
    }
    bool clamped() const { return codes[0] || codes[1] || codes[2]; }
    // Clamped again at the same ends by a step too small to leave.
    bool stuck() const
    {
        return clamped() && step < 100 * kParTol && codes[0] == prev_codes[0] &&
               codes[1] == prev_codes[1] && codes[2] == prev_codes[2];
    }
};

}  // namespace

// Makes a guess from the bounds alone, without evaluating curve or patch. x is the fraction along
// the capsule axis to start from; a negative x asks for one to be chosen.
void kv_crv_patch_start(const KV_CAPTREE* cnode, const KV_BISP_NODE* pnode, double x, double* t,
                        double* u, double* v)
{
    const KV_CAPSULE* cap = cnode->capsule;
    const KV_PATCH_BOUND* b = pnode->slab;
    const double* O = cap->start;
    const double* d = cap->axis_dir;
    const double L = cap->axis_len;
    if (x < 0) {
        // Where the axis meets the slab's mid-plane, or its middle when parallel.
        const double dn = dot(d, b->normal);
        double w[3];
        kv_v_diff(b->origin, O, w, 3);
        // With a distance of 2 along the normal, dn 0.5 and L 8, the plane is met 4 along the
        // axis, so x is 0.5.
        x = std::fabs(dn) > 1e-12 && L > 0 ? clamp01(dot(w, b->normal) / dn / L) : 0.5;
    }
    double Q[3], w[3];
    kv_v_comb2(1, O, L * x, d, Q, 3);
    kv_v_diff(Q, b->origin, w, 3);
    // udir and vdir may be oblique, so a, their cosine as unit vectors, enters the solution for
    // the two coordinates. With a 0 they reduce to wu / ulen and wv / vlen.
    const double a = dot(b->udir, b->vdir);
    const double den = 1 - a * a;
    const double wu = dot(w, b->udir), wv = dot(w, b->vdir);
    double s = den > 0 && b->ulen > 0 ? (wu - wv * a) / (b->ulen * den) : 0.5;
    double r = den > 0 && b->vlen > 0 ? (wv - wu * a) / (den * b->vlen) : 0.5;
    // A foot outside the slab is pulled to its edge, and x is then taken again from the nearest
    // axis point to that edge point, so that t matches the new u and v. A foot inside leaves x
    // alone.
    if (s < 0 || s > 1 || r < 0 || r > 1) {
        s = clamp01(s);
        r = clamp01(r);
        double P[3];
        kv_v_comb2(b->ulen * s, b->udir, r * b->vlen, b->vdir, P, 3);
        kv_v_add_scaled(b->origin, 1, P, P, 3);
        double e[3];
        kv_v_diff(P, O, e, 3);
        x = L > 0 ? clamp01(dot(e, d) / L) : x;
    }
    *t = (1 - x) * cnode->t0 + x * cnode->t1;
    *u = (1 - s) * pnode->ua + s * pnode->ub;
    *v = (1 - r) * pnode->va + r * pnode->vb;
}

// Seeks the closest approach of curve and patch: the parameters where the difference D is
// perpendicular to C1, Su and Sv. Returns 1 when settled within tol, -1 when stalled against the
// ends of the ranges, and 0 otherwise. t, u and v are updated in place whatever the result.
int kv_crv_patch_newton(KV_SPLINE* crv, KV_SURFACE* patch, double tol, int iters, const double* tr,
                        const double* ur, const double* vr, double* t, double* u, double* v,
                        double* S)
{
    STEPPER st{{tr, ur, vr}, {t, u, v}};
    CP_EVAL e{};
    double prevC[3] = {0, 0, 0}, prevS[3] = {0, 0, 0};
    bool moved_little = false;
    // Reads moved_little and e as they stand at the call, so both must be current. A settled
    // closest approach farther apart than tol still gives 0.
    auto result = [&](double d2) {
        if (S) kv_v_copy(e.S, S, 3);
        return moved_little && d2 <= tol * tol ? 1 : 0;
    };
    for (int it = 0; it < iters; ++it) {
        // The first five passes leave out second derivatives; full Newton starts with pass 5.
        const bool second = it > 4;
        eval_all(crv, patch, *t, *u, *v, second, &e);
        moved_little = it > 0 && kv_v_dist2(e.C, prevC, 3) < kMove2 &&
                       kv_v_dist2(e.S, prevS, 3) < kMove2;
        // Stops once the points have settled and the step no longer shrinks to under a quarter.
        // After a step of 8e-9, one of 1e-9 goes on, while one of 3e-9 ends the loop.
        if (it >= 2 && !st.clamped() && moved_little && 4 * st.step >= st.prev_step)
            return result(kv_v_dist2(e.C, e.S, 3));
        kv_v_copy(e.C, prevC, 3);
        kv_v_copy(e.S, prevS, 3);
        double D[3];
        kv_v_diff(e.C, e.S, D, 3);
        // Columns of the system: the derivatives of D.C1, D.Su and D.Sv by t here, by u in c2 and
        // by v in c3. A changed sign of D would have to change in all of them.
        const double c1[3] = {dot(e.C1, e.C1) + dot(D, e.C2), dot(e.C1, e.Su), dot(e.C1, e.Sv)};
        const double c2[3] = {-dot(e.C1, e.Su), dot(D, e.Suu) - dot(e.Su, e.Su),
                              dot(D, e.Suv) - dot(e.Su, e.Sv)};
        const double c3[3] = {-dot(e.C1, e.Sv), dot(D, e.Suv) - dot(e.Su, e.Sv),
                              dot(D, e.Svv) - dot(e.Sv, e.Sv)};
        const double rhs[3] = {-dot(D, e.C1), -dot(D, e.Su), -dot(D, e.Sv)};
        double dx[3];
        if (kv_solve3(c1, c2, c3, rhs, dx, nullptr) != 0) {
            if (it == 0) continue;
            if (S) kv_v_copy(e.S, S, 3);
            return 0;
        }
        // Half steps at the start and at the switch to second derivatives, full steps in between
        // and after.
        st.move(dx, it == 0 || it == 5 ? 0.5 : 1.0);
        if (it >= 3 && st.stuck()) {
            // S was evaluated before the last move, which changed the parameters by less than 1e-8
            // in sum.
            if (S) kv_v_copy(e.S, S, 3);
            return -1;
        }
    }
    // The last move was made after the last evaluation, so the points and moved_little are brought
    // up to date before judging the result.
    eval_all(crv, patch, *t, *u, *v, false, &e);
    moved_little = kv_v_dist2(e.C, prevC, 3) < kMove2 && kv_v_dist2(e.S, prevS, 3) < kMove2;
    return result(kv_v_dist2(e.C, e.S, 3));
}

// Alternates between the two objects: one Newton step of t towards the patch point, then one of u
// and v towards the new curve point. The outputs are written only on success, so a result of 0
// leaves them alone.
int kv_crv_patch_project(KV_SPLINE* crv, KV_SURFACE* patch, int iters, const double* tr,
                         const double* ur, const double* vr, double t, double u, double v,
                         double* to, double* uo, double* vo, double* S)
{
    CP_EVAL e{};
    eval_all(crv, patch, t, u, v, true, &e);
    for (int it = 0; it < iters; ++it) {
        double D[3];
        kv_v_diff(e.S, e.C, D, 3);
        // The derivative of D.C1 by t, with D here running from curve to patch, opposite to
        // kv_crv_patch_newton. If it is 0, t stays and only u and v move.
        const double den = dot(D, e.C2) - dot(e.C1, e.C1);
        if (den != 0) {
            t -= dot(D, e.C1) / den;
            clamp_code(&t, tr);
        }
        // The patch step must aim at the curve point of the new t.
        eval_all(crv, patch, t, u, v, true, &e);
        kv_v_diff(e.S, e.C, D, 3);
        const double a = dot(e.Su, e.Su) + dot(e.Suu, D);
        const double b = dot(e.Su, e.Sv) + dot(e.Suv, D);
        const double c = dot(e.Sv, e.Sv) + dot(e.Svv, D);
        const double gu = -dot(e.Su, D), gv = -dot(e.Sv, D);
        // The step for u and v is a two by two system solved by determinants; a nearly singular
        // one ends the projection.
        const double det = c * a - b * b;
        if (std::fabs(det) < 1e-24) return 0;
        u += (c * gu - b * gv) / det;
        v += (a * gv - b * gu) / det;
        clamp_code(&u, ur);
        clamp_code(&v, vr);
        eval_all(crv, patch, t, u, v, true, &e);
    }
    *to = t;
    *uo = u;
    *vo = v;
    if (S) kv_v_copy(e.S, S, 3);
    return 1;
}

// Solves for a contact instead of a closest approach: C1 perpendicular to the patch normal, and D
// perpendicular to Su and Sv. Second derivatives are needed from the first pass, since the
// derivatives of the first condition consist of them.
int kv_crv_patch_touch(KV_SPLINE* crv, KV_SURFACE* patch, double tol, int iters, const double* tr,
                       const double* ur, const double* vr, double* t, double* u, double* v,
                       double* S)
{
    STEPPER st{{tr, ur, vr}, {t, u, v}};
    CP_EVAL e{};
    double prevC[3] = {0, 0, 0}, prevS[3] = {0, 0, 0};
    for (int it = 0; it < iters; ++it) {
        eval_all(crv, patch, *t, *u, *v, true, &e);
        const bool moved_little = it > 0 && kv_v_dist2(e.C, prevC, 3) < 1e-12 &&
                                  kv_v_dist2(e.S, prevS, 3) < 1e-12;
        kv_v_copy(e.C, prevC, 3);
        kv_v_copy(e.S, prevS, 3);
        double D[3];
        kv_v_diff(e.C, e.S, D, 3);
        const double c1[3] = {trip(e.C2, e.Su, e.Sv), dot(e.C1, e.Su), dot(e.C1, e.Sv)};
        const double c2[3] = {trip(e.C1, e.Suu, e.Sv) + trip(e.C1, e.Su, e.Suv),
                              dot(D, e.Suu) - dot(e.Su, e.Su), dot(D, e.Suv) - dot(e.Su, e.Sv)};
        const double c3[3] = {trip(e.C1, e.Suv, e.Sv) + trip(e.C1, e.Su, e.Svv),
                              dot(D, e.Suv) - dot(e.Su, e.Sv), dot(D, e.Svv) - dot(e.Sv, e.Sv)};
        const double rhs[3] = {-trip(e.C1, e.Su, e.Sv), -dot(D, e.Su), -dot(D, e.Sv)};
        double dx[3];
        if (kv_solve3(c1, c2, c3, rhs, dx, nullptr) != 0) {
            double p[3];
            if (!kv_crv_patch_project(crv, patch, 5, tr, ur, vr, *t, *u, *v, &p[0], &p[1], &p[2],
                                      nullptr))
                return 0;
            // The projected parameters are turned into a step from the present ones, so clamping
            // and the stall test apply to them as well.
            dx[0] = p[0] - *t;
            dx[1] = p[1] - *u;
            dx[2] = p[2] - *v;
        }
        st.move(dx, 1.0);
        if (it >= 3 && st.stuck()) return -1;
        // Tested after the move, so t, u and v are newer than e and everything is evaluated again
        // below.
        if (it >= 2 && !st.clamped() && moved_little && 4 * st.step >= st.prev_step) break;
    }
    double C[3], Su[3], Sv[3], C1[3], Sp[3];
    kv_eval_crv_d1(*t, (KV_OB*)crv, C, C1);
    kv_eval_srf_d1(*u, *v, patch, Sp, Su, Sv);
    if (S) kv_v_copy(Sp, S, 3);
    // Running out of passes is no failure in itself; the distance and tangency tests decide for
    // every way out of the loop but the early returns.
    if (kv_v_dist2(C, Sp, 3) > tol * tol) return 0;
    // A fallback projection lands on transversal crossings as well: only a
    // tangent lying in the tangent plane is a contact.
    double N[3];
    kv_v_cross(Su, Sv, N);
    const double scale = kv_v_len(C1, 3) * kv_v_len(N, 3);
    // Divided by scale this is the sine of the angle between tangent and tangent plane, so up to
    // about 1e-6 radians counts as touching.
    return std::fabs(dot(C1, N)) <= 1e-6 * scale ? 1 : 0;
}

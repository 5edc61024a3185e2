// kv_prj_crv_srf.cpp: stretch-by-stretch normal projection of a curve onto
// a surface.
#include "kv/intersect/ssi/kv_prj_crv_srf.h"

#include <cmath>

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"

namespace {

// The half box and the wrapped point of a side code; false for an unknown
// code.
bool half_box_prj(const double* uv, const double* box, int side, double* hb, double* w)
{
    for (int i = 0; i < 4; ++i) hb[i] = box[i];
    w[0] = uv[0];
    w[1] = uv[1];
    // half[d]: -1 none, 0 lower, 1 upper half of direction d.
    int half[2] = {-1, -1};
    switch (side) {
    case 0: break;
    case 1: half[0] = 0; break;
    case 2: half[0] = 1; break;
    case 3: half[1] = 0; break;
    case 4: half[1] = 1; break;
    case -1: half[0] = 0, half[1] = 0; break;
    case -2: half[0] = 1, half[1] = 0; break;
    case -3: half[0] = 1, half[1] = 1; break;
    case -4: half[0] = 0, half[1] = 1; break;
    default: return false;
    }
    for (int d = 0; d < 2; ++d) {
        if (half[d] < 0) continue;
        const double x0 = box[d], x1 = box[d + 2], xm = 0.5 * (x0 + x1), per = x1 - x0;
        if (half[d] == 0) {
            hb[d + 2] = xm;
            if (std::fabs(w[d] - x1) < std::fabs(w[d] - xm)) w[d] -= per;
        } else {
            hb[d] = xm;
            if (std::fabs(w[d] - x0) < std::fabs(w[d] - xm)) w[d] += per;
        }
    }
    return true;
}

int coord_class_prj(double x, double x0, double x1, double ptol)
{
    if (x0 + ptol < x && x < x1 - ptol) return 1;
    if (std::fabs(x - x0) <= ptol || std::fabs(x - x1) <= ptol) return 0;
    return -1;
}

// Surface point and unit normal at uv with the forms opened for the call:
// from the cached patches where the partials span a plane, else by the
// surface's own normal routine (poles, creases).
// With Su and Sv given, the partials too.
int open_pt_normal_prj(KV_SURFACE* srf, const double* uv, double* S, double* N, double* Su_out = nullptr,
                       double* Sv_out = nullptr)
{
    const int fu = srf->formu, fv = srf->formv;
    srf->formu = srf->formv = 0;
    double Su_own[3], Sv_own[3];
    double* Su = Su_out ? Su_out : Su_own;
    double* Sv = Sv_out ? Sv_out : Sv_own;
    if (kv_srf_poly_eval(uv[0], uv[1], srf, 1, S, Su, Sv) == 1) {
        kv_v_cross(Su, Sv, N);
        const double n = kv_v_len(N, 3);
        if (n > kv_sqrt_eps * kv_v_len(Su, 3) * kv_v_len(Sv, 3)) {
            for (int i = 0; i < 3; ++i) N[i] /= n;
            srf->formu = fu;
            srf->formv = fv;
            return 0;
        }
    }
    const int r = Su_out ? kv_srf_normal_partials(uv[0], uv[1], srf, 1, S, Su, Sv, N)
                         : kv_srf_pt_normal(uv[0], uv[1], srf, 1, S, N);
    srf->formu = fu;
    srf->formv = fv;
    return r;
}

bool srf_box_prj(KV_SURFACE* srf, double* box)
{
    return srf && kv_domain(srf, box) == 0;
}

// The foot of Q on the surface by Newton's method on the squared distance
// (second partials included, so a point far above a strongly curved
// surface converges too) from uv, kept in the parameter box: an open side
// whose gradient points out holds its coordinate there, a closed direction
// is crossed at its seam.  False when it does not settle within 20 steps,
// meets a maximum or saddle or comes near a collapsed side: the caller's
// search decides then.
// x brought into [lo, hi] by the period hi - lo.
double wrap_prj(double x, double lo, double hi)
{
    const double per = hi - lo;
    if (x < lo) return std::fmin(x + per, hi);
    if (x > hi) return std::fmax(x - per, lo);
    return x;
}

// The foot of Q on a typed cylinder in closed form: the point of the
// circle through Q's axial station in the direction of Q away from the
// axis, the station held to the patch's length.  It is the nearest point
// of the patch and the only local one, so a seed has nothing to add.
// False on another surface, on the axis, or when the direction misses a
// partial circle's arcs: the general searches decide then.
bool cyl_foot_prj(KV_SURFACE* srf, const double* Q, double* uv)
{
    if (srf->stype != 2) return false;
    auto* c = static_cast<KV_CYL_PROP*>(kv_srf_form_rec(srf, nullptr));
    double box[4];
    if (!c || !(c->length > 0) || !(c->radius > 0) || kv_domain(srf, box) != 0) return false;
    double D[3], R[3];
    kv_v_diff(Q, c->start, D, 3);
    const double h = kv_v_dot(D, c->axis, 3);
    kv_v_sub_scaled(D, h, c->axis, R, 3);
    const double rho = kv_v_len(R, 3);
    if (!(rho > kv_sqrt_eps * c->radius)) return false;
    double X[3];
    kv_v_add_scaled(c->start, c->radius / rho, R, X, 3);
    const int ci = c->pdir == 1 ? 1 : 0, ax = 1 - ci;
    double t = 0;
    if (!kv_pt_on_arcs(c->arcs, c->narcs, X, &t, kv_tol_dist)) return false;
    const double s = std::fmin(std::fmax(h / c->length, 0.0), 1.0);
    uv[ax] = box[ax] + s * (box[ax + 2] - box[ax]);
    uv[ci] = t;
    return true;
}

// The foot of Q on a typed sphere or torus in closed form: the radial point
// of the sphere, or of the tube's circle in Q's meridian half-plane, named
// by the record's circle tests.  It is the nearest point of the whole
// surface and its only local one, so of the patch when it lies on it.
// False on another surface, at the centre, on the torus's axis or core
// circle (every direction is as near), or when the foot lies off a partial
// patch: the general searches decide then.
bool round_foot_prj(KV_SURFACE* srf, const double* Q, double* uv, int* pole_dir = nullptr)
{
    if (pole_dir) *pole_dir = -1;
    if (srf->stype != 4 && srf->stype != 5) return false;
    const int form = kv_srf_form(srf);
    void* rec = form == 4 || form == 5 ? kv_srf_form_rec(srf, nullptr) : nullptr;
    if (!rec) return false;
    double D[3], F[3];
    if (form == 4) {
        const auto* s = static_cast<const KV_SPH_PROP*>(rec);
        kv_v_diff(Q, s->centre, D, 3);
        const double rho = kv_v_len(D, 3);
        if (!(rho > kv_sqrt_eps * s->radius)) return false;
        kv_v_add_scaled(s->centre, s->radius / rho, D, F, 3);
        // At a pole (the circle tests' own: within kv_sqrt_eps of the axis)
        // every parameter around the axis names the foot.
        const double h = kv_v_dot(D, s->axis, 3) / rho;
        if (pole_dir && s->radius * std::sqrt(std::fmax(0.0, 1.0 - h * h)) < kv_sqrt_eps)
            *pole_dir = s->pdir == 1 ? 0 : 1;
    } else {
        const auto* t = static_cast<const KV_TOR_PROP*>(rec);
        double E[3], M[3], G[3];
        kv_v_diff(Q, t->centre, D, 3);
        kv_v_sub_scaled(D, kv_v_dot(D, t->axis, 3), t->axis, E, 3);
        const double le = kv_v_len(E, 3);
        if (!(le > kv_sqrt_eps * t->R)) return false;
        kv_v_add_scaled(t->centre, t->R / le, E, M, 3);
        kv_v_diff(Q, M, G, 3);
        const double lg = kv_v_len(G, 3);
        if (!(lg > kv_sqrt_eps * t->r)) return false;
        kv_v_add_scaled(M, t->r / lg, G, F, 3);
    }
    double u = 0, v = 0;
    if (!kv_pt_on_form_rec(srf, form, rec, F, &u, &v, kv_tol_dist)) return false;
    uv[0] = u;
    uv[1] = v;
    return true;
}

// The closed-form foot of a typed cylinder, sphere or torus.
bool typed_foot_prj(KV_SURFACE* srf, const double* Q, double* uv)
{
    return cyl_foot_prj(srf, Q, uv) || round_foot_prj(srf, Q, uv);
}

// A closed-form foot near the seed: on a closed direction's seam the end
// of the period the seed lies nearer, at a sphere's pole the seed's own
// parameter around the axis (the walk goes on from there).
bool seeded_round_foot_prj(KV_SURFACE* srf, const double* Q, double* uv)
{
    double foot[2], box[4];
    int pole = -1;
    if (!round_foot_prj(srf, Q, foot, &pole) || !srf_box_prj(srf, box)) return false;
    const int closed[2] = {srf->formu, srf->formv};
    for (int k = 0; k < 2; ++k) {
        const double lo = box[k], hi = box[k + 2];
        if (k == pole) {
            foot[k] = std::fmin(std::fmax(uv[k], lo), hi);
        } else if (closed[k] != 0) {
            const bool nearer_hi = std::fabs(uv[k] - hi) < std::fabs(uv[k] - lo);
            if (foot[k] == lo && nearer_hi) foot[k] = hi;
            if (foot[k] == hi && !nearer_hi) foot[k] = lo;
        }
    }
    uv[0] = foot[0];
    uv[1] = foot[1];
    return true;
}

bool local_foot_prj(KV_SURFACE* srf, const double* Q, double* uv)
{
    if (cyl_foot_prj(srf, Q, uv) || seeded_round_foot_prj(srf, Q, uv)) return true;
    double box[4];
    if (!srf_box_prj(srf, box)) return false;
    const bool closed_u = srf->formu != 0, closed_v = srf->formv != 0;
    double u = std::fmin(std::fmax(uv[0], box[0]), box[2]);
    double v = std::fmin(std::fmax(uv[1], box[1]), box[3]);
    const double reach_u = 0.25 * (box[2] - box[0]), reach_v = 0.25 * (box[3] - box[1]);
    const int fu = srf->formu, fv = srf->formv;
    srf->formu = srf->formv = 0;
    bool ok = false;
    for (int it = 0; it < 20 && !ok; ++it) {
        double S[6][3];
        if (kv_srf_poly_eval_d2(u, v, srf, S) != 1 &&
            kv_eval_srf_d2(u, v, srf, S[0], S[1], S[2], S[3], S[4], S[5]) < 0)
            break;
        const double d[3] = {S[0][0] - Q[0], S[0][1] - Q[1], S[0][2] - Q[2]};
        auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        // Near a collapsed side the u or v speed vanishes and the foot is
        // ill-determined: the caller's search knows the poles.
        const double su = dot(S[1], S[1]), sv = dot(S[2], S[2]);
        if (!(su > 1e-6 * sv && sv > 1e-6 * su)) break;
        const double gu = dot(d, S[1]), gv = dot(d, S[2]);
        const double a = su + dot(d, S[3]);
        const double b = dot(S[1], S[2]) + dot(d, S[4]);
        const double c = sv + dot(d, S[5]);
        const bool fix_u = !closed_u && ((u <= box[0] && gu > 0) || (u >= box[2] && gu < 0));
        const bool fix_v = !closed_v && ((v <= box[1] && gv > 0) || (v >= box[3] && gv < 0));
        double du = 0, dv = 0;
        if (!fix_u && !fix_v) {
            const double det = a * c - b * b;
            if (!(a > 0 && det > 0)) break;
            du = -(c * gu - b * gv) / det;
            dv = -(a * gv - b * gu) / det;
        } else if (!fix_u) {
            if (!(a > 0)) break;
            du = -gu / a;
        } else if (!fix_v) {
            if (!(c > 0)) break;
            dv = -gv / c;
        }
        // A step longer than a quarter of the box is shortened: the foot
        // sought is the one near the seed.
        const double f = std::fmin(1.0, std::fmin(reach_u / std::fmax(std::fabs(du), 1e-300),
                                                 reach_v / std::fmax(std::fabs(dv), 1e-300)));
        const double nu = std::fmin(std::fmax(u + f * du, box[0]), box[2]);
        const double nv = std::fmin(std::fmax(v + f * dv, box[1]), box[3]);
        double step[3];
        for (int i = 0; i < 3; ++i)
            step[i] = (closed_u ? f * du : nu - u) * S[1][i] + (closed_v ? f * dv : nv - v) * S[2][i];
        u = closed_u ? wrap_prj(u + f * du, box[0], box[2]) : nu;
        v = closed_v ? wrap_prj(v + f * dv, box[1], box[3]) : nv;
        const double lim = 1e-3 * kv_tol_dist;
        ok = f == 1.0 && dot(step, step) <= lim * lim;
    }
    srf->formu = fu;
    srf->formv = fv;
    if (ok) uv[0] = u, uv[1] = v;
    return ok;
}

}  // namespace

int kv_prj_side_code(KV_SURFACE* srf, const double* uv)
{
    double box[4];
    if (!srf_box_prj(srf, box)) return 0;
    const bool cu = srf->formu != 0, cv = srf->formv != 0;
    const bool lu = uv[0] < 0.5 * (box[0] + box[2]), lv = uv[1] < 0.5 * (box[1] + box[3]);
    if (cu && cv) {
        if (lu) return lv ? -1 : -4;
        return lv ? -2 : -3;
    }
    if (cu) return lu ? 1 : 2;
    if (cv) return lv ? 3 : 4;
    return 0;
}

int kv_prj_uv_class(const double* uv, const double* box, int side, double* out)
{
    double hb[4], p[2];
    if (!half_box_prj(uv, box, side, hb, p)) return -99;
    const double ptol = kv_tol_rel;
    const int w = coord_class_prj(p[0], hb[0], hb[2], ptol);
    const int a = coord_class_prj(p[1], hb[1], hb[3], ptol);
    const double du0 = std::fabs(p[0] - hb[0]), du1 = std::fabs(p[0] - hb[2]);
    const double dv0 = std::fabs(p[1] - hb[1]), dv1 = std::fabs(p[1] - hb[3]);
    const double du = du0 < du1 ? du0 : du1, ub = du0 < du1 ? hb[0] : hb[2];
    const double dv = dv0 < dv1 ? dv0 : dv1, vb = dv0 < dv1 ? hb[1] : hb[3];
    if (w < 0 || a < 0) {
        out[0] = w < 1 ? ub : p[0];
        out[1] = a < 1 ? vb : p[1];
        return -1;
    }
    // A tie snaps u: snapping neither would hand back the point itself as
    // its own nearest boundary point.
    out[0] = (w == 0 || dv >= du) ? ub : p[0];
    out[1] = (a != 0 && dv >= du) ? p[1] : vb;
    return (w == 1 && a == 1) ? 1 : 0;
}

int kv_prj_pt_class(KV_SPLINE* bs, KV_SURFACE* srf, int side, double t, int local, double* uv,
                    double tol)
{
    double box[4], Q[3], foot[2] = {uv[0], uv[1]}, b[2], S[3], N[3];
    if (!bs || !srf_box_prj(srf, box)) return -2;
    if (kv_eval1_0(t, bs, Q) < 0) return -2;
    if (!(local ? local_foot_prj(srf, Q, foot) : typed_foot_prj(srf, Q, foot)) &&
        kv_srf_closest_param(srf, Q, local ? 20 : 0, foot) < 0)
        return -2;
    const int g = kv_prj_uv_class(foot, box, side, b);
    if (g == -99) return -2;
    if (open_pt_normal_prj(srf, b, S, N) < 0) return -2;
    double d[3];
    kv_v_diff(Q, S, d, 3);
    const double dd = kv_v_len2(d, 3), dn = kv_v_dot(d, N, 3);
    double h = 0;
    if (std::sqrt(dd) > tol) {
        const double s = 1 - dn * dn / dd;
        h = s <= kv_eps ? 0 : std::sqrt(dd) * std::sqrt(s);
    }
    if (h <= tol) {
        if (kv_srf_pole_side(srf, b[0], b[1]) >= 0) {
            uv[0] = foot[0];
            uv[1] = foot[1];
        } else {
            uv[0] = b[0];
            uv[1] = b[1];
        }
        return 0;
    }
    if (g == 1) {
        uv[0] = foot[0];
        uv[1] = foot[1];
        return 1;
    }
    uv[0] = b[0];
    uv[1] = b[1];
    return -1;
}

namespace {

// The classification of the curve point at t, from the seed when one is
// given (a local search first, the global one only when it fails), else
// by the global search.  The seed follows the answer.
int seeded_class_prj(KV_SPLINE* bs, KV_SURFACE* srf, int side, double t, double* seed, double* uv,
                     double tol)
{
    if (!seed) return kv_prj_pt_class(bs, srf, side, t, 0, uv, tol);
    uv[0] = seed[0];
    uv[1] = seed[1];
    const int c = kv_prj_pt_class(bs, srf, side, t, 1, uv, tol);
    if (c > -2) seed[0] = uv[0], seed[1] = uv[1];
    return c;
}

double exit_step_prj(KV_SPLINE* bs, KV_SURFACE* srf, int side, int direction, double A, double B,
                     int* converged, const double* seed)
{
    *converged = 0;
    const double L = B - A;
    const double o = direction < 1 ? A : B, other = direction < 1 ? B : A;
    double Q[3], D[3];
    const int ev = kv_eval1_1(o, bs, Q, D);
    const double speed = ev < 0 ? 0 : kv_v_len(D, 3);
    if (ev < 0 || speed <= 0.01 * kv_sqrt_eps) {
        *converged = 100 * kv_sqrt_eps > L;
        return L / 2;
    }
    if (10 * kv_tol_dist >= speed * L) {
        double R[3];
        if (kv_eval1_0(other, bs, R) < 0 || kv_v_dist(Q, R, 3) <= kv_tol_dist) {
            *converged = 1;
            return L / 2;
        }
    }
    double box[4], uv[2] = {0, 0}, b[2];
    int err = 0;
    if (seed) uv[0] = seed[0], uv[1] = seed[1];
    const bool near = srf_box_prj(srf, box) &&
                      (seed ? local_foot_prj(srf, Q, uv) || kv_srf_closest_param(srf, Q, 20, uv) >= 0
                            : typed_foot_prj(srf, Q, uv) || kv_srf_closest_pt(srf, Q, uv, &err) == 1);
    if (!near) {
        *converged = 100 * kv_sqrt_eps > L;
        return L / 2;
    }
    if (kv_prj_uv_class(uv, box, side, b) == -99) return L / 2;
    double hb[4], wrapped[2];
    half_box_prj(uv, box, side, hb, wrapped);
    const double ptol = kv_tol_rel;
    const bool on_u0 = std::fabs(b[0] - hb[0]) <= ptol, on_u1 = std::fabs(b[0] - hb[2]) <= ptol;
    const bool on_v0 = std::fabs(b[1] - hb[1]) <= ptol, on_v1 = std::fabs(b[1] - hb[3]) <= ptol;
    const bool on_u = on_u0 || on_u1, on_v = on_v0 || on_v1;
    if (on_u && on_v) {
        double S[3], N[3], d[3], r[3];
        if (open_pt_normal_prj(srf, b, S, N) < 0) return L / 2;
        kv_v_diff(Q, S, d, 3);
        kv_v_sub_scaled(d, kv_v_dot(d, N, 3), N, r, 3);
        return kv_v_len(r, 3) / speed;
    }
    double S[3], Su[3], Sv[3], N[3], e[3];
    if (open_pt_normal_prj(srf, b, S, N, Su, Sv) < 0) return L / 2;
    // Along a u = const edge the edge runs in v, else in u.
    if (kv_v_cross_classify(on_u ? Sv : Su, N, e) != 0) return L / 2;
    if (!kv_v_unit(e, 3)) return L / 2;
    const double f = kv_v_dot(D, e, 3);
    if (std::fabs(f) >= kv_sqrt_eps) {
        const double x = std::fabs(kv_v_difdot(S, Q, e, 3) / f);
        if (!(x < 10 * kv_eps * L)) return x;
    }
    return L / 2;
}

void rebracket_prj(KV_SPLINE* bs, KV_SURFACE* srf, int side, int* direction, double* A, double* B,
                   double tol, double* seed)
{
    if (*direction != 1 && *direction != -1 && *direction != 0) {
        *direction = 0;
        return;
    }
    const int n = 3 * bs->m;
    const double g = (*B - *A) / (n + 1);
    double uv[2] = {0, 0};
    bool found = false;
    double at = 0;
    for (int k = 1; k <= n && !found; ++k) {
        at = *direction == 1 ? *B - k * g : *A + k * g;
        found = seeded_class_prj(bs, srf, side, at, seed, uv, tol) >= 0;
    }
    if (*direction == 1) {
        if (found) *A = at;
        *B = *A + g;
    } else if (*direction == -1) {
        if (found) *B = at;
        *A = *B - g;
    } else if (found) {
        *B = at;
        *A = at - g;
        *direction = -1;
    }
}

// seed: null, or a (u, v) near the crossing that each search starts from.
int refine_exit_prj(KV_SPLINE* bs, KV_SURFACE* srf, int side, int* direction, double* A, double* B,
                    double tol, double* uv, double* seed)
{
    double box[4];
    if (!srf_box_prj(srf, box)) return 0;
    for (int pass = 0; pass < 6; ++pass) {
        double* o = *direction == 1 ? B : A;
        uv[0] = uv[1] = 0;
        int converged = 0;
        const double x = exit_step_prj(bs, srf, side, *direction, *A, *B, &converged, seed);
        if (converged) {
            if (seeded_class_prj(bs, srf, side, *o, seed, uv, tol) == 1) {
                double b[2];
                kv_prj_uv_class(uv, box, side, b);
                uv[0] = b[0];
                uv[1] = b[1];
            }
            return std::abs(*direction);
        }
        if (*B - *A > x) {
            const double p = *direction == 1 ? *o - x : *o + x;
            const int c = seeded_class_prj(bs, srf, side, p, seed, uv, tol);
            if (c < 0) {
                *o = p;
            } else if (c == 0) {
                *o = p;
                return 1;
            } else if (*direction == 1) {
                *A = p;
            } else {
                *B = p;
                *direction = -1;
            }
        } else {
            if (*direction == 0) return 0;
            seeded_class_prj(bs, srf, side, *o, seed, uv, tol);
        }
        rebracket_prj(bs, srf, side, direction, A, B, tol, seed);
        if (*direction == 0) return 0;
    }
    double b[2];
    kv_prj_uv_class(uv, box, side, b);
    uv[0] = b[0];
    uv[1] = b[1];
    return std::abs(*direction);
}

}  // namespace

double kv_prj_exit_step(KV_SPLINE* bs, KV_SURFACE* srf, int side, int direction, double A,
                        double B, int* converged)
{
    return exit_step_prj(bs, srf, side, direction, A, B, converged, nullptr);
}

void kv_prj_rebracket(KV_SPLINE* bs, KV_SURFACE* srf, int side, int* direction, double* A,
                      double* B, double tol)
{
    rebracket_prj(bs, srf, side, direction, A, B, tol, nullptr);
}

int kv_prj_refine_exit(KV_SPLINE* bs, KV_SURFACE* srf, int side, int* direction, double* A,
                       double* B, double tol, double* uv)
{
    return refine_exit_prj(bs, srf, side, direction, A, B, tol, uv, nullptr);
}

int kv_prj_span_step(KV_SPLINE* bs, KV_SURFACE* srf, double a, double b, KV_PRJ_WALK* w)
{
    const double tol = kv_tol_dist;
    const int n = 3 * bs->m;
    double box[4];
    if (n < 1 || !srf_box_prj(srf, box)) return 0;
    // A stretch that closes on itself (a touch) is dropped and the walk goes
    // on after it; each restart moves a forward.
    for (int restart = 0; restart < 8 * n; ++restart) {
        const double step = (b - a) / n;
        double P[3], D[3];
        double delta = step / 2;
        if (kv_eval1_1(a, bs, P, D) >= 0) {
            const double s = kv_v_len(D, 3);
            if (s > kv_sqrt_eps && 0.99 * step > 100 * tol / s) delta = 100 * tol / s;
        }
        // An open stretch reached a with uv_end: the searches start there.
        double uv[2] = {0, 0}, seed[2] = {w->uv_end[0], w->uv_end[1]};
        const int probe = seeded_class_prj(bs, srf, w->side, a + delta, w->open ? seed : nullptr, uv, tol);
        if (probe < 0 && w->open) return 0;
        double r = a + delta;
        if (probe < 0) {
            double t = a, found_t = b;
            bool found = false;
            for (int k = 1; k <= n && !found; ++k) {
                t = a + k * step;
                found = kv_prj_pt_class(bs, srf, w->side, t, 1, uv, tol) >= 0;
            }
            if (found) {
                found_t = t;
                w->side = kv_prj_side_code(srf, uv);
            }
            int dir = found ? -1 : 0;
            double A = a + delta, B = found_t;
            seed[0] = uv[0];
            seed[1] = uv[1];
            if (refine_exit_prj(bs, srf, w->side, &dir, &A, &B, tol, w->uv_start, seed) == 0) {
                w->side = 0;
                return 0;
            }
            w->t_start = A;
            w->open = 1;
            r = B;
            uv[0] = w->uv_start[0];
            uv[1] = w->uv_start[1];
            if (!found) {
                // The refinement met the inside point: its half of a closed
                // direction is the stretch's.
                if (kv_prj_pt_class(bs, srf, 0, B, 1, uv, tol) >= 0)
                    w->side = kv_prj_side_code(srf, uv);
            }
        } else if (!w->open) {
            w->t_start = a;
            w->side = kv_prj_side_code(srf, uv);
            // On a side's normal line a is its own boundary point; the
            // probe's lies a whole first step further on.
            double ua[2] = {uv[0], uv[1]};
            if (kv_prj_pt_class(bs, srf, w->side, a, 1, ua, tol) >= 0) {
                w->uv_start[0] = ua[0];
                w->uv_start[1] = ua[1];
            } else {
                kv_prj_uv_class(uv, box, w->side, w->uv_start);
            }
            w->open = 1;
        }
        // March from r, which counts as inside, to b.
        const double h = (b - r) / n;
        double last = r, last_uv[2] = {uv[0], uv[1]};
        bool left = false;
        double out_t = b;
        for (int k = 1; k <= n; ++k) {
            const double t = k == n ? b : r + k * h;
            double q[2] = {last_uv[0], last_uv[1]};
            if (kv_prj_pt_class(bs, srf, w->side, t, 1, q, tol) < 0) {
                left = true;
                out_t = t;
                break;
            }
            last = t;
            last_uv[0] = q[0];
            last_uv[1] = q[1];
        }
        if (!left) {
            w->t_end = b;
            w->uv_end[0] = last_uv[0];
            w->uv_end[1] = last_uv[1];
            return 2;
        }
        int dir = 1;
        double A = last, B = out_t;
        seed[0] = last_uv[0];
        seed[1] = last_uv[1];
        refine_exit_prj(bs, srf, w->side, &dir, &A, &B, tol, w->uv_end, seed);
        w->t_end = B;
        if (w->t_end > w->t_start) return std::fabs(w->t_end - b) >= kv_tol_rel ? 1 : 2;
        // Nothing of length: look again past it.
        w->open = 0;
        w->side = 0;
        if (!(B > a) || B >= b) return 0;
        a = B;
    }
    return 0;
}

int kv_prj_crv_srf_step(KV_CURVE* crv, KV_SURFACE* srf, double tol, double* t_start,
                        double* t_end, double* uv_start, double* uv_end)
{
    double box[4];
    if (!crv || !crv->bs0 || !srf_box_prj(srf, box)) return 0;
    KV_PRJ_WALK w = {0, 0, 0, 0, {0, 0}, {0, 0}};
    const bool open_srf = srf->formu == 0 && srf->formv == 0;
    KV_SPLINE* bs = crv->bs0;
    const int nbs = crv->nbs > 0 ? crv->nbs : 1;
    int found = 0;
    for (int i = 0; i < nbs && bs && !found; ++i, bs = bs->next) {
        double dom[2];
        if (kv_domain(bs, dom) != 0) continue;
        if (open_srf) {
            // The 12 samples decide only when the walk's own points agree:
            // a curve can leave and come back between two samples.
            bool inside = true;
            double uv0[2] = {0, 0}, uv[2] = {0, 0};
            for (int k = 0; k < 12 && inside; ++k) {
                const double t = dom[0] + k * (dom[1] - dom[0]) / 11;
                inside = kv_prj_pt_class(bs, srf, 0, t, k > 0 ? 1 : 0, uv, tol) >= 0;
                if (k == 0) uv0[0] = uv[0], uv0[1] = uv[1];
            }
            double wuv[2] = {uv0[0], uv0[1]};
            for (KV_NODE* nd = bs->node0; inside && nd && nd != bs->noden; nd = nd->next) {
                const double a = *nd->t, b = *nd->next->t;
                if (!(b > a)) continue;
                const int n = 3 * bs->m;
                for (int k = 1; k <= n && inside; ++k)
                    inside = kv_prj_pt_class(bs, srf, 0, a + k * (b - a) / n, 1, wuv, tol) >= 0;
            }
            if (inside) {
                w.t_end = dom[1];
                w.uv_end[0] = uv[0];
                w.uv_end[1] = uv[1];
                if (!w.open) {
                    w.t_start = dom[0];
                    w.uv_start[0] = uv0[0];
                    w.uv_start[1] = uv0[1];
                    w.open = 1;
                }
                continue;
            }
        }
        for (KV_NODE* nd = bs->node0; nd && nd != bs->noden && !found; nd = nd->next) {
            const double a = *nd->t, b = *nd->next->t;
            if (!(b > a)) continue;
            const int r = kv_prj_span_step(bs, srf, a, b, &w);
            if (r == 1 || (r == 0 && w.open)) found = 1;
        }
    }
    if (!w.open) return 0;
    *t_start = w.t_start;
    *t_end = w.t_end;
    uv_start[0] = w.uv_start[0];
    uv_start[1] = w.uv_start[1];
    uv_end[0] = w.uv_end[0];
    uv_end[1] = w.uv_end[1];
    return 1;
}

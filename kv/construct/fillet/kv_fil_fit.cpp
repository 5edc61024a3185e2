// kv_fil_fit.cpp: fitting a fillet piece's points span by span.  The trace
// points are first moved onto both offsets, so a span's end places are
// exact fillet points like its middle.  A span's curves come from its end
// places alone (third-of-chord cubics towards the tangent apexes, conic
// p-curves through the middle (u, v), shoulders from the cross-sections at
// the ends); the check compares them at the middles of the span's halves
// with exact fillet points found there.
#include "kv/construct/fillet/kv_fil_fit.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_conic_span.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_query.h"

namespace {

// Three-vector forms of kv_vec's routines, computed exactly as those are
// (sums of products in long double, rounded once): the span fitting calls
// them in its innermost loops, where the calls cost more than the sums.
using ext = long double;

inline double dot3(const double* a, const double* b)
{
    ext s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<ext>(a[i]) * b[i];
    return static_cast<double>(s);
}

inline double dist3(const double* a, const double* b)
{
    ext s = 0;
    for (int i = 0; i < 3; ++i) {
        const ext d = static_cast<ext>(a[i]) - b[i];
        s += d * d;
    }
    return std::sqrt(static_cast<double>(s));
}

inline double len3(const double* a)
{
    return std::sqrt(dot3(a, a));
}

inline int unit3(double* p)
{
    const double l2 = dot3(p, p);
    if (!(l2 >= kv_eps_sq)) {
        p[0] = p[1] = p[2] = 0.0;
        return 0;
    }
    const double f = 1.0 / std::sqrt(l2);
    for (int i = 0; i < 3; ++i) p[i] *= f;
    return 1;
}

inline void cross3(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

inline void diff3(const double* a, const double* b, double* r)
{
    for (int i = 0; i < 3; ++i) r[i] = a[i] - b[i];
}

// Element-wise forms of kv_vec's copies and combinations (the same
// operations in the same order), inline for the same reason.
inline void copy_fit(const double* a, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a[i];
}

inline void add_scaled_fit(const double* p, double s, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = p[i] + s * q[i];
}

inline void sub_scaled_fit(const double* p, double s, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = p[i] - s * q[i];
}

inline void mid_fit(const double* p, const double* q, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = 0.5 * (p[i] + q[i]);
}

inline void sum_fit(const double* a, const double* b, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a[i] + b[i];
}

inline void diff_fit(const double* a, const double* b, double* r, int n)
{
    for (int i = 0; i < n; ++i) r[i] = a[i] - b[i];
}

constexpr int kMaxNewton = 17;
constexpr int kMaxDepth = 10;

// Base surface point, unit tangent of direction duv, at uv; the partials'
// cross product in N, *n_ok 1 when kv_srf_normal would take its direction.
bool contact(KV_SURFACE* base, const double* uv, const double* duv, double* Q, double* QT,
             double min_len, double* N, int* n_ok)
{
    double Su[3], Sv[3], T[3];
    *n_ok = 0;
    if (kv_eval_srf_d1(uv[0], uv[1], base, Q, Su, Sv) < 0) return false;
    *n_ok = kv_v_cross_classify(Su, Sv, N) == 0 ? 1 : 0;
    kv_v_comb2(duv[0], Su, duv[1], Sv, T, 3);
    return kv_v_unit_min(T, QT, 3, min_len) != 0;
}

// The base's normal at a solved place's (u, v): the one its contact was
// found with, else evaluated.  -1 when there is none.
int base_normal(KV_SURFACE* base, const double* uv, const double* N, int n_ok, double* out)
{
    if (n_ok) {
        copy_fit(N, out, 3);
        return 0;
    }
    return kv_srf_normal(uv[0], uv[1], base, 0, out);
}

// Offset point and unit normal (partials' cross product) at uv.
bool off_pt(KV_SURFACE* off, const double* uv, double* X, double* Xu, double* Xv, double* n)
{
    if (kv_eval_srf_d1(uv[0], uv[1], off, X, Xu, Xv) < 0) return false;
    cross3(Xu, Xv, n);
    return unit3(n) != 0;
}

// Newton from the place's (u, v) on both offsets for the point where they
// meet in the plane through M with normal N: 1 converged, -1 out of steps,
// 0 degenerate.  On 1 the place's points, tangents and directions are
// filled; its (u, v) are left wherever the steps took them.
int place_newton(const KV_FIL_DATA* d, KV_FIL_SPT& m, const double* M, const double* N)
{
    const double tol = kv_tol_dist;
    double XA[3], Au[3], Av[3], nA[3], XB[3], Bu[3], Bv[3], nB[3];
    for (int it = 0; it < kMaxNewton; ++it) {
        if (!off_pt(d->offA, m.uvA, XA, Au, Av, nA) || !off_pt(d->offB, m.uvB, XB, Bu, Bv, nB))
            return 0;
        double dir[3], dxa[3], diff[3];
        cross3(nB, nA, dir);
        cross3(dir, nA, dxa);
        const double mm = dot3(dxa, nB);
        if (std::fabs(mm) < kv_sqrt_eps) return 0;
        diff3(XB, XA, diff);
        double X0[3], X[3];
        add_scaled_fit(XA, dot3(diff, nB) / mm, dxa, X0, 3);
        const double w = dot3(dir, N);
        if (std::fabs(w) < kv_sqrt_eps) return 0;
        diff3(M, X0, diff);
        add_scaled_fit(X0, dot3(diff, N) / w, dir, X, 3);
        copy_fit(X, m.P, 3);
        const bool done = dist3(X, XA) <= tol && dist3(X, XB) <= tol;
        double ab[2];
        if (!kv_plane_coords(X, XA, Au, Av, ab)) return 0;
        kv_srf_uv_step(m.uvA, ab, nullptr, d->offA);
        if (!kv_plane_coords(X, XB, Bu, Bv, ab)) return 0;
        kv_srf_uv_step(m.uvB, ab, nullptr, d->offB);
        if (done) {
            if (!off_pt(d->offA, m.uvA, XA, Au, Av, nA) ||
                !off_pt(d->offB, m.uvB, XB, Bu, Bv, nB))
                return 0;
            cross3(nB, nA, m.T);
            if (!unit3(m.T)) return 0;
            int st = 0;
            kv_srf_dir_uv(m.T, Au, Av, m.duvA, &st);
            if (st) return 0;
            kv_srf_dir_uv(m.T, Bu, Bv, m.duvB, &st);
            if (st) return 0;
            if (!contact(d->srfA, m.uvA, m.duvA, m.QA, m.QTA, kv_sqrt_eps, m.NA, &m.nA_ok) ||
                !contact(d->srfB, m.uvB, m.duvB, m.QB, m.QTB, kv_sqrt_eps, m.NB, &m.nB_ok))
                return 0;
            return 1;
        }
    }
    return -1;
}

// The offsets' normals fix a solved place's tangents up to their sense:
// turn them to run with dir, the way the trace runs, so that the apexes
// and directions of a span's ends and middle agree.
void run_with(KV_FIL_SPT& m, const double* dir)
{
    if (dot3(m.T, dir) >= 0) return;
    kv_v_neg(m.T, m.T, 3);
    kv_v_neg(m.QTA, m.QTA, 3);
    kv_v_neg(m.QTB, m.QTB, 3);
    kv_v_neg(m.duvA, m.duvA, 2);
    kv_v_neg(m.duvB, m.duvB, 2);
}

// One Newton run from the span's start values at fraction s: 1 converged,
// -1 out of steps, 0 degenerate.  On 1 the middle place is filled.
int mid_pt_newton(const KV_FIL_DATA* d, KV_FIL_SPAN* sp, const double* M, const double* N,
                  double s)
{
    KV_FIL_SPT& m = sp->sm;
    kv_fit_uv_interp(s, sp->s0.uvA, sp->s0.duvA, sp->s1.uvA, sp->s1.duvA, m.uvA);
    kv_fit_uv_interp(s, sp->s0.uvB, sp->s0.duvB, sp->s1.uvB, sp->s1.duvB, m.uvB);
    m.t = sp->s0.t + s * (sp->s1.t - sp->s0.t);
    const int r = place_newton(d, m, M, N);
    if (r == 1) {
        double dir[3];
        sum_fit(sp->s0.T, sp->s1.T, dir, 3);
        run_with(m, dir);
    }
    return r;
}

// The fallback middle place: the offsets' midpoint at the interpolated
// (u, v) of the parameter middle.
bool mid_fallback(const KV_FIL_DATA* d, KV_FIL_SPAN* sp)
{
    KV_FIL_SPT& m = sp->sm;
    m.t = 0.5 * (sp->s0.t + sp->s1.t);
    kv_fit_uv_interp(0.5, sp->s0.uvA, sp->s0.duvA, sp->s1.uvA, sp->s1.duvA, m.uvA);
    kv_fit_uv_interp(0.5, sp->s0.uvB, sp->s0.duvB, sp->s1.uvB, sp->s1.duvB, m.uvB);
    double XA[3], XB[3], Xu[3], Xv[3], nA[3], nB[3];
    if (!off_pt(d->offA, m.uvA, XA, Xu, Xv, nA) || !off_pt(d->offB, m.uvB, XB, Xu, Xv, nB))
        return false;
    mid_fit(XA, XB, m.P, 3);
    cross3(nB, nA, m.T);
    if (!unit3(m.T)) return false;
    diff_fit(sp->s1.uvA, sp->s0.uvA, m.duvA, 2);
    diff_fit(sp->s1.uvB, sp->s0.uvB, m.duvB, 2);
    return contact(d->srfA, m.uvA, m.duvA, m.QA, m.QTA, 0.0, m.NA, &m.nA_ok) &&
           contact(d->srfB, m.uvB, m.duvB, m.QB, m.QTB, 0.0, m.NB, &m.nB_ok);
}

// Rational-free Bezier cubic point and first derivative (in t) at s.
void cubic_eval(const double (*c)[3], double s, double* P, double* D, double len)
{
    const double r = 1 - s;
    const double b[4] = {r * r * r, 3 * s * r * r, 3 * s * s * r, s * s * s};
    const double db[3] = {r * r, 2 * s * r, s * s};
    for (int k = 0; k < 3; ++k) {
        P[k] = b[0] * c[0][k] + b[1] * c[1][k] + b[2] * c[2][k] + b[3] * c[3][k];
        if (D)
            D[k] = 3 * (db[0] * (c[1][k] - c[0][k]) + db[1] * (c[2][k] - c[1][k]) +
                        db[2] * (c[3][k] - c[2][k])) / len;
    }
}

// Rational quadratic (weights 1, w, 1) in 2-D at s.
void conic_eval(const double (*c)[2], double w, double s, double* uv)
{
    const double r = 1 - s;
    const double b0 = r * r, b1 = 2 * s * r * w, b2 = s * s;
    const double W = b0 + b1 + b2;
    for (int k = 0; k < 2; ++k) uv[k] = (b0 * c[0][k] + b1 * c[1][k] + b2 * c[2][k]) / W;
}

// Normal of the span's surface at (s, v) for v 0 or 1 (unnormalised).
void srf_edge_normal(const KV_FIL_SPAN_CPS& c, double s, int v_end, double* n)
{
    // Homogeneous rows at s, and their u derivatives: the edge row's and
    // the one next to it, the only rows the normal there depends on.
    double H[3][4], Hu[3][4];
    const double r = 1 - s;
    const double b[4] = {r * r * r, 3 * s * r * r, 3 * s * s * r, s * s * s};
    const double db[4] = {-3 * r * r, 3 * r * r - 6 * s * r, 6 * s * r - 3 * s * s, 3 * s * s};
    const int e = v_end ? 2 : 0;     // edge row
    const int o = 1;                 // the row next to it
    for (const int row : {e, o})
        for (int k = 0; k < 4; ++k) {
            H[row][k] = Hu[row][k] = 0;
            for (int j = 0; j < 4; ++j) {
                const double* p = c.srf[j][row];
                const double x = k < 3 ? p[k] * p[3] : p[3];
                H[row][k] += b[j] * x;
                Hu[row][k] += db[j] * x;
            }
        }
    double P[3], Pu[3], Pv[3];
    for (int k = 0; k < 3; ++k) {
        P[k] = H[e][k] / H[e][3];
        Pu[k] = (Hu[e][k] - P[k] * Hu[e][3]) / H[e][3];
        // d/dv of the quadratic at its end: 2 (w1 / w_e) (P1 - P_e), sign by end.
        const double P1 = H[o][k] / H[o][3];
        Pv[k] = (v_end ? -2.0 : 2.0) * (H[o][3] / H[e][3]) * (P1 - P[k]);
    }
    cross3(Pu, Pv, n);
}

bool span_is_point(const KV_FIL_SPAN& s)
{
    const KV_FIL_SPT* p[3] = {&s.s0, &s.sm, &s.s1};
    auto same = [&](const double* a, const double* b, const double* c) {
        return kv_v_dist2(a, b, 3) < 1e-12 && kv_v_dist2(b, c, 3) < 1e-12 &&
               kv_v_dist2(a, c, 3) < 1e-12;
    };
    return same(p[0]->P, p[1]->P, p[2]->P) && same(p[0]->QA, p[1]->QA, p[2]->QA) &&
           same(p[0]->QB, p[1]->QB, p[2]->QB);
}

// Middle place of the span through its splitting plane; the result of
// kv_fil_mid_pt.
int span_mid(const KV_FIL_DATA* d, KV_FIL_SPAN* sp, int* error)
{
    double M[3], N[3];
    const double *A0 = sp->A0, *A1 = sp->A1;
    const int a = kv_fil_apex(sp->s0.P, sp->s0.T, sp->s1.P, sp->s1.T, sp->A0, sp->A1);
    sp->apex_set = 1;
    if (!kv_fit_mid_plane(sp->s0.P, A0, A1, sp->s1.P, a, M, N)) {
        mid_fit(sp->s0.P, sp->s1.P, M, 3);
        copy_fit(sp->s0.T, N, 3);
    }
    return kv_fil_mid_pt(d, sp, M, N, error);
}

// 1 when the span's curves and surface pass the checks at both halves'
// middles.
bool check_span(const KV_FIL_DATA* d, const KV_FIL_SPAN_CPS& c, const KV_FIL_SPAN* h,
                double angle_sine)
{
    const double lim = 0.8 * d->ftol;
    const double len = c.t1 - c.t0;
    for (int i = 0; i < 2; ++i) {
        const KV_FIL_SPT& m = h[i].sm;
        const double s = (m.t - c.t0) / len;
        double X[3], uv[2];
        cubic_eval(c.spine, s, X, nullptr, len);
        if (dist3(X, m.P) > lim) return false;
        cubic_eval(c.cA, s, X, nullptr, len);
        if (dist3(X, m.QA) > lim) return false;
        cubic_eval(c.cB, s, X, nullptr, len);
        if (dist3(X, m.QB) > lim) return false;
        conic_eval(c.pcA, c.wA, s, uv);
        if (kv_v_dist(uv, m.uvA, 2) > lim) return false;
        conic_eval(c.pcB, c.wB, s, uv);
        if (kv_v_dist(uv, m.uvB, 2) > lim) return false;
        double n[3], nb[3];
        srf_edge_normal(c, s, 0, n);
        if (base_normal(d->srfA, m.uvA, m.NA, m.nA_ok, nb) < 0 ||
            kv_fil_normal_sin(n, nb) > 0.8 * angle_sine)
            return false;
        srf_edge_normal(c, s, 1, n);
        if (base_normal(d->srfB, m.uvB, m.NB, m.nB_ok, nb) < 0 ||
            kv_fil_normal_sin(n, nb) > 0.8 * angle_sine)
            return false;
    }
    return true;
}

void halves(const KV_FIL_SPAN& s, KV_FIL_SPAN* h)
{
    h[0] = s;
    h[0].s1 = s.sm;
    h[1] = s;
    h[1].s0 = s.sm;
    for (int i = 0; i < 2; ++i) {
        h[i].sm.t = 0.5 * (h[i].s0.t + h[i].s1.t);
        h[i].apex_set = 0;
    }
}

int refine_span(int depth, const KV_FIL_DATA* d, std::vector<KV_FIL_SPAN_CPS>& out,
                const KV_FIL_SPAN& sp, const KV_FIL_SPAN_CPS& cps, double angle_sine, int* error)
{
    // Only a span whose 3-D curves are single points passes unchecked:
    // a circular span of kind 1 is exactly what the checks must see.
    if (span_is_point(sp)) return 1;
    KV_FIL_SPAN h[2];
    halves(sp, h);
    for (auto& half : h) {
        if (span_mid(d, &half, error) == 0 || *error) return 0;
        // A retry from another fraction still lands in the half's middle plane.
        half.sm.t = 0.5 * (half.s0.t + half.s1.t);
    }
    const bool ok = check_span(d, cps, h, angle_sine);
    if (ok || depth > kMaxDepth) {
        if (!ok) {  // kept out of tolerance: never silently
            kv_error_hook(KV_FIL_MID_PT_ERR, 1, 909, 1, error);
            *error = 0;
        }
        out.push_back(cps);
        return 1;
    }
    for (auto& half : h) {
        KV_FIL_SPAN_CPS hc;
        if (kv_fil_span_cps(&half, &hc, error) != 0) return 0;
        if (!refine_span(depth + 1, d, out, half, hc, angle_sine, error)) return 0;
    }
    return 1;
}

void place_from_pt(const KV_FIL_PT* p, KV_FIL_SPT* s)
{
    copy_fit(p->P, s->P, 3);
    copy_fit(p->T, s->T, 3);
    copy_fit(p->sideA.Q, s->QA, 3);
    copy_fit(p->sideB.Q, s->QB, 3);
    copy_fit(p->sideA.QT, s->QTA, 3);
    copy_fit(p->sideB.QT, s->QTB, 3);
    copy_fit(p->sideA.uv, s->uvA, 2);
    copy_fit(p->sideB.uv, s->uvB, 2);
    copy_fit(p->sideA.duv, s->duvA, 2);
    copy_fit(p->sideB.duv, s->duvB, 2);
    // The middle's start values take unit directions (a third of the chord
    // along each).
    kv_v_unit(s->duvA, 2);
    kv_v_unit(s->duvB, 2);
}

// The place of a trace point.  The marching leaves its points only near
// where the offsets meet, and the spans' curves pass through their end
// places, so the place is moved onto both offsets as the middles are: in
// the plane through the point across its tangent, from its own (u, v).
// When that fails the traced place stays.
void end_place(const KV_FIL_DATA* d, const KV_FIL_PT* p, KV_FIL_SPT* s)
{
    place_from_pt(p, s);
    KV_FIL_SPT e = *s;
    if (place_newton(d, e, p->P, p->T) != 1) return;
    run_with(e, p->T);
    kv_v_unit(e.duvA, 2);
    kv_v_unit(e.duvB, 2);
    *s = e;
}

// One span between the places a and b starting at parameter t0: its
// middle, parameters, control points and refinement.  0 on failure.
int fit_span(const KV_FIL_DATA* d, const KV_FIL_SPT& a, const KV_FIL_SPT& b, double t0, int check,
             double angle_sine, std::vector<KV_FIL_SPAN_CPS>& out, int* error)
{
    KV_FIL_SPAN sp{};
    sp.s0 = a;
    sp.s1 = b;
    sp.s0.t = t0;
    sp.s1.t = t0 + 1;  // provisional, for the middle's start values
    if (span_mid(d, &sp, error) == 0 || *error) return 0;
    sp.s1.t = t0 + dist3(sp.s0.P, sp.sm.P) + dist3(sp.sm.P, sp.s1.P);
    sp.sm.t = 0.5 * (sp.s0.t + sp.s1.t);
    if (span_is_point(sp)) return 1;
    KV_FIL_SPAN_CPS cps;
    if (kv_fil_span_cps(&sp, &cps, error) != 0) return 0;
    if (!check) {
        out.push_back(cps);
        return 1;
    }
    return refine_span(1, d, out, sp, cps, angle_sine, error);
}

// The splines of the fitted spans.
KV_SPLINE* cubic_chain(const std::vector<KV_FIL_SPAN_CPS>& sp, int which, int form)
{
    const int k = static_cast<int>(sp.size());
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, KV_BS_GENERAL, 3, 3 * k - 2, 1, form);
    if (!bs) return nullptr;
    auto cp = [&](int i) -> const double(*)[3] {
        return which == 0 ? sp[i].spine : which == 1 ? sp[i].cA : sp[i].cB;
    };
    kv_set_node_first(bs, sp[0].t0, cp(0)[0], 1.0);
    for (int i = 0; i < k; ++i) {
        kv_set_node_next(bs, &sp[i].t1, cp(i)[1], 1.0);
        kv_set_node_next(bs, nullptr, cp(i)[2], 1.0);
        kv_set_node_next(bs, nullptr, cp(i)[3], 1.0);
    }
    bs->node = bs->node0;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
        if (!nd->t) {
            kv_bs_free(&bs);
            return nullptr;
        }
    kv_bs_set_box(bs);
    return bs;
}

KV_SPLINE* conic_chain(const std::vector<KV_FIL_SPAN_CPS>& sp, int which, int form)
{
    const int k = static_cast<int>(sp.size());
    std::vector<double> pts(3 * (2 * k + 1), 0.0), w(k), knots(k);
    auto* P = reinterpret_cast<double(*)[3]>(pts.data());
    for (int i = 0; i < k; ++i) {
        const double(*c)[2] = which == 0 ? sp[i].pcA : sp[i].pcB;
        if (i == 0) copy_fit(c[0], P[0], 2);
        copy_fit(c[1], P[2 * i + 1], 2);
        copy_fit(c[2], P[2 * i + 2], 2);
        w[i] = which == 0 ? sp[i].wA : sp[i].wB;
        knots[i] = sp[i].t1;
    }
    return kv_bs_conic_chain(k, P, w.data(), sp[0].t0, knots.data(), 2, KV_BS_GENERAL, form);
}

KV_SURFACE* srf_of_spans(const std::vector<KV_FIL_SPAN_CPS>& sp, int formu)
{
    const int k = static_cast<int>(sp.size());
    const int cols = 3 * k + 1;
    std::vector<double> ku, pts(static_cast<size_t>(4 * cols * 3));
    for (int r = 0; r < 3; ++r) ku.push_back(sp[0].t0);
    for (int i = 0; i < k; ++i)
        for (int r = 0; r < 3; ++r) ku.push_back(sp[i].t1);
    const double kvv[4] = {0, 0, 1, 1};
    for (int i = 0; i < k; ++i)
        for (int j = i == 0 ? 0 : 1; j < 4; ++j)
            for (int row = 0; row < 3; ++row)
                copy_fit(sp[i].srf[j][row], &pts[static_cast<size_t>(4 * (row * cols + 3 * i + j))],
                          4);
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, 3 * k - 2, ku.data(), 2, 1, kvv, 4, 4 * cols, pts.data(), 3,
                                    1, &st);
    if (s) s->formu = formu;
    return s;
}

void free_curves(KV_FIL_PIECE* p)
{
    for (KV_SPLINE** bs : {&p->spine, &p->cA, &p->cB, &p->pcA, &p->pcB})
        if (*bs) kv_bs_free(bs);
    if (p->srf) kv_free_srf(&p->srf);
}

}  // namespace

int kv_fil_apex(const double* P0, const double* T0, const double* P1, const double* T1, double* A0,
                double* A1)
{
    const int a = kv_tangent_apex(P0, T0, P1, T1, A0, A1);
    double d0[3], d1[3];
    diff3(A0, P0, d0);
    diff3(P1, A1, d1);
    const double al = dot3(d0, T0), be = dot3(d1, T1);
    const double f = al + be != 0 ? al / (al + be) : -1;
    if (!(f >= 0.1 && f <= 0.9)) {
        mid_fit(P0, P1, A0, 3);
        copy_fit(A0, A1, 3);
    }
    return a;
}

int kv_fil_mid_pt(const KV_FIL_DATA* data, KV_FIL_SPAN* span, const double* M, const double* N,
                  int* error)
{
    double s = 0.5;
    for (int tries = 0; tries < 4; ++tries, s *= 0.5) {
        const int r = mid_pt_newton(data, span, M, N, s);
        if (r == 1) return 1;
        if (r == -1) {
            kv_error_hook(KV_FIL_MID_PT_ERR, 1, 909, 1, error);
            *error = 0;
            if (!mid_fallback(data, span)) break;
            return -1;
        }
    }
    kv_error_hook(KV_FIL_MID_PT_ERR, 2, 909, 2, error);
    return 0;
}

void kv_fil_shoulder(const double* QA, const double* QAd, const double* P, const double* Pd,
                     const double* QB, const double* QBd, double* weight, double* S, double* Sd)
{
    double rA[3], rB[3], rAd[3], rBd[3], o[3], od[3];
    diff3(QA, P, rA);
    diff3(QB, P, rB);
    diff3(QAd, Pd, rAd);
    diff3(QBd, Pd, rBd);
    const double f = dot3(rA, rA), e = dot3(rB, rB), g = dot3(rA, rB);
    const double h = e * f - g * g;
    if (std::fabs(h) > g * g * kv_eps && g <= f && g <= e) {
        const double al = (f - g) * e / h, be = (e - g) * f / h;
        kv_v_comb2(al, rA, be, rB, o, 3);
        const double m = dot3(rA, rAd), n = dot3(rB, rBd);
        const double x = dot3(rAd, rB), y = dot3(rA, rBd);
        const double hd = 2 * (e * m - g * (x + y) + f * n);
        const double ald = (e * (2 * m - x - y) + 2 * (f - g) * n) / h - (f - g) * e * hd / (h * h);
        const double bed = (f * (2 * n - x - y) + 2 * (e - g) * m) / h - (e - g) * f * hd / (h * h);
        for (int k = 0; k < 3; ++k) od[k] = ald * rA[k] + al * rAd[k] + bed * rB[k] + be * rBd[k];
        const double C = 2 * (2 * dot3(o, o) - e - f);
        const double F = 2 * std::fabs(C);
        if (F > 1e-6) {
            const double G = 4 * (dot3(o, rB) - e - f + dot3(o, rA));
            *weight = (std::sqrt(std::max(0.0, -4 * (2 * g - e - f) * C + G * G)) +
                       4 * (f + e - dot3(o, rA) - dot3(o, rB))) / F;
        } else {
            *weight = 1;
        }
    } else {
        kv_v_comb2(0.5, rA, 0.5, rB, o, 3);
        kv_v_comb2(0.5, rAd, 0.5, rBd, od, 3);
        *weight = 1;
    }
    sum_fit(P, o, S, 3);
    sum_fit(Pd, od, Sd, 3);
}

void kv_fil_cubic_span(const double* P0, const double* T0, const double* A0, const double* A1,
                       const double* T1, const double* P1, double (*cps)[3])
{
    const double c = dist3(P0, P1) / 3;
    double u0[3], u1[3];
    diff3(A0, P0, u0);
    if (!unit3(u0)) copy_fit(T0, u0, 3);
    diff3(A1, P1, u1);
    if (!unit3(u1)) kv_v_neg(T1, u1, 3);
    copy_fit(P0, cps[0], 3);
    add_scaled_fit(P0, c, u0, cps[1], 3);
    add_scaled_fit(P1, c, u1, cps[2], 3);
    copy_fit(P1, cps[3], 3);
}

int kv_fil_pcrv_kind(const double* uv0, const double* d0, const double* uvm, const double* uv1,
                     const double* d1, int* error)
{
    double c[2], n[2], e0[2], e1[2];
    diff_fit(uv1, uv0, c, 2);
    const double L = kv_v_len(c, 2);
    if (!(L > 0)) {
        *error = 1;
        return 0;
    }
    kv_v_scale(1 / L, c, c, 2);
    n[0] = -c[1];
    n[1] = c[0];
    double r[2];
    diff_fit(uvm, uv0, r, 2);
    const double hm = kv_v_dot(r, n, 2), fm = kv_v_dot(r, c, 2);
    copy_fit(d0, e0, 2);
    copy_fit(d1, e1, 2);
    if (!kv_v_unit(e0, 2) || !kv_v_unit(e1, 2)) return 0;
    const double a0 = kv_v_dot(n, e0, 2), a1 = kv_v_dot(n, e1, 2);
    if (std::fabs(1 - a0 * a0) <= kv_sqrt_eps || std::fabs(1 - a1 * a1) <= kv_sqrt_eps) return 0;
    // Where the end direction lines cross the perpendicular through the
    // middle's foot: heights over the chord.
    const double hs = fm / kv_v_dot(e0, c, 2) * a0;
    const double he = (fm - L) / kv_v_dot(e1, c, 2) * a1;
    if (std::fabs(hs) < 1e-4 && std::fabs(he) < 1e-4 && std::fabs(hm) < 1e-4) return 1;
    const double t = kv_tol_dist;
    if (hs > 1e-5 && he > 1e-5 && hm > t && hm < std::min(hs, he) - t) return 2;
    if (hs < -1e-5 && he < -1e-5 && hm < -t && hm > std::max(hs, he) + t) return 2;
    return 0;
}

int kv_fil_pcrv_span(const double* uv0, const double* d0, const double* uvm, const double* uv1,
                     const double* d1, double* mid, double* w, int* error)
{
    const int kind = kv_fil_pcrv_kind(uv0, d0, uvm, uv1, d1, error);
    *w = 1;
    if (kind == 1 && kv_lines_coincide(uv0, d0, uv1, uv1, d1, 0.1 * kv_tol_dist, 2)) {
        mid_fit(uv0, uv1, mid, 2);
        return kind;
    }
    if (kind == 2) {
        int st = 0;
        double apex[2];
        if (kv_conic_weight_2d(uv0, d0, uvm, uv1, d1, apex, w, &st) && st == 0 && *w > 0) {
            copy_fit(apex, mid, 2);
            return kind;
        }
        *w = 1;
    }
    copy_fit(uvm, mid, 2);
    return kind;
}

int kv_fil_span_curved(const double* P0, const double* T0, const double* P1, const double* T1,
                       const double* Pm, double tol)
{
    if (kv_v_dist2(P0, Pm, 3) < 1e-12 && kv_v_dist2(Pm, P1, 3) < 1e-12 &&
        kv_v_dist2(P0, P1, 3) < 1e-12)
        return 1;
    double d0[3], d1[3], x[3];
    diff3(Pm, P0, d0);
    diff3(P1, Pm, d1);
    if (dot3(d0, T0) < tol || dot3(d1, T1) < tol) return 0;
    cross3(d0, T0, x);
    if (len3(x) <= tol) return 0;
    cross3(d1, T1, x);
    if (len3(x) <= tol) return 0;
    double c[3];
    diff3(P1, P0, c);
    const double L = len3(c);
    if (L > tol) {
        kv_v_scale(1 / L, c, c, 3);
        const double f = dot3(d0, c);
        if (f <= tol || f >= L - tol) return 0;
        cross3(d0, c, x);
        if (len3(x) <= tol) return 0;
    }
    return 1;
}

int kv_fil_span_kind(const double* P0, const double* T0, const double* Pm, const double* P1,
                     const double* T1, double tol)
{
    if (kv_fil_span_curved(P0, T0, P1, T1, Pm, tol)) return 1;
    double A0[3], A1[3], R[3], al, be;
    const int a = kv_tangent_apex(P0, T0, P1, T1, A0, A1);
    mid_fit(P0, P1, R, 3);
    if (a > 0 && kv_fit_split_params(A0, A1, a, R, Pm, tol, &al, &be)) return a + 1;
    return 0;
}

double kv_fil_normal_sin(const double* n1, const double* n2)
{
    double a[3], b[3], x[3];
    copy_fit(n1, a, 3);
    copy_fit(n2, b, 3);
    if (!unit3(a) || !unit3(b)) return 0;
    cross3(a, b, x);
    return len3(x);
}

void kv_fil_cubic_at(const double (*cps)[3], double t0, double t1, double t, double* P)
{
    cubic_eval(cps, (t - t0) / (t1 - t0), P, nullptr, t1 - t0);
}

int kv_fil_span_cps(const KV_FIL_SPAN* sp, KV_FIL_SPAN_CPS* c, int* error)
{
    c->t0 = sp->s0.t;
    c->t1 = sp->s1.t;
    const KV_FIL_SPT &a = sp->s0, &b = sp->s1;
    double A0[3], A1[3];
    if (sp->apex_set) {
        copy_fit(sp->A0, A0, 3);
        copy_fit(sp->A1, A1, 3);
    } else {
        kv_fil_apex(a.P, a.T, b.P, b.T, A0, A1);
    }
    kv_fil_cubic_span(a.P, a.T, A0, A1, b.T, b.P, c->spine);
    kv_fil_apex(a.QA, a.QTA, b.QA, b.QTA, A0, A1);
    kv_fil_cubic_span(a.QA, a.QTA, A0, A1, b.QTA, b.QA, c->cA);
    kv_fil_apex(a.QB, a.QTB, b.QB, b.QTB, A0, A1);
    kv_fil_cubic_span(a.QB, a.QTB, A0, A1, b.QTB, b.QB, c->cB);
    int err = 0;
    copy_fit(a.uvA, c->pcA[0], 2);
    copy_fit(b.uvA, c->pcA[2], 2);
    kv_fil_pcrv_span(a.uvA, a.duvA, sp->sm.uvA, b.uvA, b.duvA, c->pcA[1], &c->wA, &err);
    copy_fit(a.uvB, c->pcB[0], 2);
    copy_fit(b.uvB, c->pcB[2], 2);
    kv_fil_pcrv_span(a.uvB, a.duvB, sp->sm.uvB, b.uvB, b.duvB, c->pcB[1], &c->wB, &err);
    if (err) {
        *error = err;
        return -1;
    }
    const double len = c->t1 - c->t0, del = len / 3;
    // Shoulders from right derivatives at t0 and left ones at t1.
    double S[2][3], Sd[2][3], w[2];
    for (int e = 0; e < 2; ++e) {
        const double s = e;
        double P[3], Pd[3], QA[3], QAd[3], QB[3], QBd[3];
        cubic_eval(c->spine, s, P, Pd, len);
        cubic_eval(c->cA, s, QA, QAd, len);
        cubic_eval(c->cB, s, QB, QBd, len);
        kv_fil_shoulder(QA, QAd, P, Pd, QB, QBd, &w[e], S[e], Sd[e]);
    }
    for (int j = 0; j < 4; ++j) {
        copy_fit(c->cA[j], c->srf[j][0], 3);
        copy_fit(c->cB[j], c->srf[j][2], 3);
        c->srf[j][0][3] = c->srf[j][2][3] = 1;
    }
    copy_fit(S[0], c->srf[0][1], 3);
    add_scaled_fit(S[0], del, Sd[0], c->srf[1][1], 3);
    sub_scaled_fit(S[1], del, Sd[1], c->srf[2][1], 3);
    copy_fit(S[1], c->srf[3][1], 3);
    c->srf[0][1][3] = c->srf[1][1][3] = w[0];
    c->srf[2][1][3] = c->srf[3][1][3] = w[1];
    return 0;
}

int kv_fil_close_piece(double ftol, KV_SURFACE* srfA, KV_SURFACE* srfB,
                       std::vector<KV_FIL_SPAN_CPS>& sp)
{
    if (sp.empty()) return 0;
    KV_FIL_SPAN_CPS& f = sp.front();
    KV_FIL_SPAN_CPS& l = sp.back();
    const double tm = 0.5 * (f.t0 + l.t1);
    size_t im = 0;
    while (im + 1 < sp.size() && sp[im].t1 < tm) ++im;
    for (int which = 0; which < 3; ++which) {
        auto cps = [&](KV_FIL_SPAN_CPS& s) { return which == 0 ? s.spine : which == 1 ? s.cA : s.cB; };
        double M[3];
        kv_fil_cubic_at(cps(sp[im]), sp[im].t0, sp[im].t1, tm, M);
        const double* a = cps(f)[0];
        const double* b = cps(l)[3];
        if (dist3(a, b) > ftol || dist3(M, a) <= 10 * ftol ||
            dist3(M, b) <= 10 * ftol)
            return 0;
    }
    for (int which = 0; which < 3; ++which) {
        double(*a)[3] = which == 0 ? f.spine : which == 1 ? f.cA : f.cB;
        double(*b)[3] = which == 0 ? l.spine : which == 1 ? l.cA : l.cB;
        mid_fit(a[0], b[3], a[0], 3);
        copy_fit(a[0], b[3], 3);
    }
    for (int side = 0; side < 2; ++side) {
        double dom[4];
        if (kv_domain(side == 0 ? srfA : srfB, dom) != 0) continue;
        double* a = side == 0 ? f.pcA[0] : f.pcB[0];
        double* b = side == 0 ? l.pcA[2] : l.pcB[2];
        for (int k = 0; k < 2; ++k) {
            const double lo = dom[k], hi = dom[k + 2], band = 0.1 * (hi - lo);
            if (std::fabs(a[k] - b[k]) >= band) {  // across a seam
                for (double* x : {a, b}) {
                    if (std::fabs(x[k] - lo) <= band) x[k] = lo;
                    else if (std::fabs(x[k] - hi) <= band) x[k] = hi;
                }
            } else {
                a[k] = b[k] = 0.5 * (a[k] + b[k]);
            }
        }
    }
    for (int row = 0; row < 3; ++row) {
        double* a = f.srf[0][row];
        double* b = l.srf[3][row];
        mid_fit(a, b, a, 3);
        copy_fit(a, b, 3);
    }
    return 1;
}

int kv_fil_piece_from_spans(const KV_FIL_DATA* data, KV_FIL_PIECE* piece,
                            std::vector<KV_FIL_SPAN_CPS>& spans)
{
    free_curves(piece);
    if (spans.empty()) return 0;
    const int closed = kv_fil_close_piece(data->ftol, data->srfA, data->srfB, spans);
    // A p-curve is closed when both its ends met within the domain (no seam).
    auto pc_closed = [&](int side) {
        const double* a = side == 0 ? spans.front().pcA[0] : spans.front().pcB[0];
        const double* b = side == 0 ? spans.back().pcA[2] : spans.back().pcB[2];
        return closed && a[0] == b[0] && a[1] == b[1] ? 1 : 0;
    };
    piece->spine = cubic_chain(spans, 0, closed);
    piece->cA = cubic_chain(spans, 1, closed);
    piece->cB = cubic_chain(spans, 2, closed);
    piece->pcA = conic_chain(spans, 0, pc_closed(0));
    piece->pcB = conic_chain(spans, 1, pc_closed(1));
    piece->srf = srf_of_spans(spans, closed);
    if (!piece->spine || !piece->cA || !piece->cB || !piece->pcA || !piece->pcB || !piece->srf) {
        free_curves(piece);
        return -1;
    }
    return 0;
}

int kv_fil_fit_piece(KV_FIL_DATA* data, KV_FIL_PIECE* piece, int check, double angle_sine,
                     int* error)
{
    std::vector<KV_FIL_SPAN_CPS> spans;
    KV_FIL_PT* last = kv_fil_piece_last(piece);
    KV_FIL_PT* p = piece->first;
    int ok = 1;
    // Neighbouring spans share the place of their common point: found once.
    KV_FIL_SPT a{}, b{};
    const KV_FIL_PT* b_of = nullptr;
    while (p && p != last) {
        if (p->type > 0) {  // a trace ends here: the next span starts with the next trace
            p = p->next;
            continue;
        }
        const double t0 = spans.empty() ? 0.0 : spans.back().t1;
        if (p == b_of) a = b;
        else end_place(data, p, &a);
        end_place(data, p->next, &b);
        b_of = p->next;
        if (!fit_span(data, a, b, t0, check, angle_sine, spans, error)) {
            ok = 0;
            break;
        }
        p = p->next;
    }
    if (kv_fil_piece_from_spans(data, piece, spans) != 0) {
        if (!*error) *error = -1;
        return 0;
    }
    return ok;
}

void kv_fil_fit(KV_FIL_DATA* data, int check, double angle_sine, int* error)
{
    KV_FIL_PIECE* p = data->pieces;
    if (!p) return;
    do {
        if (p->first) kv_fil_fit_piece(data, p, check, angle_sine, error);
        if (*error) return;
        p = p->next;
    } while (p != data->pieces);
}

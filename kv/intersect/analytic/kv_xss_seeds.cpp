// kv_xss_seeds.cpp: the knot iso-curve seeds of two quadric forms in
// closed form, with the general curve-surface route where the closed form
// cannot tell.
#include "kv/intersect/analytic/kv_xss_seeds.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kTwoPiXssSeeds = 6.283185307179586;
constexpr double kBand = kv_xss_seed_band;
constexpr double kClosed = 1e-9;  // ends this close: a closed curve

using Quadric = KV_XSS_QUADRIC;

double q_val(const Quadric& q, const double* X)
{
    double v = q.d;
    for (int i = 0; i < 3; ++i) {
        v += 2.0 * q.b[i] * X[i];
        for (int j = 0; j < 3; ++j) v += X[i] * q.M[i][j] * X[j];
    }
    return v;
}

void q_grad(const Quadric& q, const double* X, double* G)
{
    for (int i = 0; i < 3; ++i) {
        G[i] = 2.0 * q.b[i];
        for (int j = 0; j < 3; ++j) G[i] += 2.0 * q.M[i][j] * X[j];
    }
}

// x^T M y.
double q_bil(const Quadric& q, const double* x, const double* y)
{
    double v = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v += x[i] * q.M[i][j] * y[j];
    return v;
}

// Q(X) close enough to 0 that X may lie within the band of the surface.
bool q_near(const Quadric& q, const double* X)
{
    double G[3];
    q_grad(q, X, G);
    return std::fabs(q_val(q, X)) < kBand * kv_v_len(G, 3) + kBand * kBand;
}

// 1 inside the domain by more than the band, 0 outside by more, -1 near
// its edge.
int q_domain(const Quadric& q, const double* X)
{
    if (q.kind == 4) return 1;
    double m;
    double d[3];
    if (q.kind == 1) {
        kv_v_diff(X, q.o, d, 3);
        const double uu = kv_v_dot(q.U, q.U, 3), vv = kv_v_dot(q.V, q.V, 3), uv = kv_v_dot(q.U, q.V, 3);
        const double du = kv_v_dot(d, q.U, 3), dv = kv_v_dot(d, q.V, 3), den = uu * vv - uv * uv;
        const double a = (du * vv - dv * uv) / den, c = (dv * uu - du * uv) / den;
        m = std::min(std::min(a * q.hU, (1.0 - a) * q.hU), std::min(c * q.hV, (1.0 - c) * q.hV));
    } else {
        kv_v_diff(X, q.base, d, 3);
        const double h = kv_v_dot(d, q.axis, 3);
        m = std::min(h, q.len - h);
    }
    return m > kBand ? 1 : m < -kBand ? 0 : -1;
}

void uv_of(int dir, double k, double r, double* uv)
{
    uv[dir] = k;
    uv[1 - dir] = r;
}

// Whether the direction closes on itself: its two ends meet halfway
// along the other direction.
bool closed_dir(KV_SURFACE* s, int dir)
{
    double st0[2] = {0.5, 0.5}, st1[2] = {0.5, 0.5}, uv0[2], uv1[2], P0[3], P1[3];
    st0[dir] = 0.0;
    st1[dir] = 1.0;
    kv_srf_uv_from_unit(st0, s, uv0);
    kv_srf_uv_from_unit(st1, s, uv1);
    if (kv_eval_srf_pt(uv0[0], uv0[1], s, P0) < 0 || kv_eval_srf_pt(uv1[0], uv1[1], s, P1) < 0) return false;
    return kv_v_dist(P0, P1, 3) <= kClosed;
}

// M = I - f a a^T, b = -M p, d = p^T M p - rr: the cylinder (f 1) or cone
// (f 1 + k^2, rr 0) about the line through p along the unit axis a.
void set_axial(Quadric* q, const double* p, const double* a, double f, double rr)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q->M[i][j] = (i == j ? 1.0 : 0.0) - f * a[i] * a[j];
    double Mp[3];
    for (int i = 0; i < 3; ++i) Mp[i] = q->M[i][0] * p[0] + q->M[i][1] * p[1] + q->M[i][2] * p[2];
    kv_v_neg(Mp, q->b, 3);
    q->d = kv_v_dot(p, Mp, 3) - rr;
}

}  // namespace

KV_XSS_QUADRIC kv_xss_quadric(KV_SURFACE* s)
{
    Quadric q;
    const int form = kv_srf_form(s);
    if (form == KV_SRF_PLANE) {
        const auto* p = static_cast<const KV_PLN_PROP*>(kv_xss_form_rec(s, form, nullptr));
        if (!p || !p->flag || s->stype == 21) return q;
        double w[3];
        kv_v_cross(p->U, p->V, w);
        const double lw = kv_v_len(w, 3), lu = kv_v_len(p->U, 3), lv = kv_v_len(p->V, 3);
        if (lu == 0.0 || lv == 0.0 || lw <= kv_eps10 * lu * lv) return q;
        kv_v_copy(p->origin, q.o, 3);
        kv_v_copy(p->U, q.U, 3);
        kv_v_copy(p->V, q.V, 3);
        q.hU = lw / lv;
        q.hV = lw / lu;
        for (int i = 0; i < 3; ++i) q.b[i] = 0.5 * p->N[i];
        q.d = -kv_v_dot(p->N, p->origin, 3);
        q.kind = 1;
    } else if (form == KV_SRF_CYLINDER || form == KV_SRF_CONE) {
        const int around = s->mu == 2 && s->mv == 1 ? 0 : s->mv == 2 && s->mu == 1 ? 1 : -1;
        if (around < 0 || !closed_dir(s, around)) return q;
        if (form == KV_SRF_CYLINDER) {
            const auto* c = static_cast<const KV_CYL_PROP*>(kv_xss_form_rec(s, form, nullptr));
            if (!c) return q;
            set_axial(&q, c->start, c->axis, 1.0, c->radius * c->radius);
            q.r0 = c->radius;
            kv_v_copy(c->start, q.base, 3);
            kv_v_copy(c->axis, q.axis, 3);
            q.len = c->length;
        } else {
            const auto* c = static_cast<const KV_CNE_PROP*>(kv_xss_form_rec(s, form, nullptr));
            if (!c || !(c->r2 - c->r1 > 1e-12)) return q;
            const double k = (c->r2 - c->r1) / c->length, H = c->r2 / k;
            double apex[3];
            kv_v_add_scaled(c->c2, -H, c->axis, apex, 3);
            set_axial(&q, apex, c->axis, 1.0 + k * k, 0.0);
            q.r0 = c->r1;
            q.slope = k;
            kv_v_copy(c->c1, q.base, 3);
            kv_v_copy(c->axis, q.axis, 3);
            q.len = c->length;
        }
        q.kind = form == KV_SRF_CYLINDER ? 2 : 3;
    } else if (form == KV_SRF_SPHERE) {
        const auto* c = static_cast<const KV_SPH_PROP*>(kv_xss_form_rec(s, form, nullptr));
        if (!c || !((s->poleu == 3 && closed_dir(s, 1)) || (s->polev == 3 && closed_dir(s, 0)))) return q;
        set_axial(&q, c->centre, c->axis, 0.0, c->radius * c->radius);
        kv_v_copy(c->centre, q.base, 3);
        kv_v_copy(c->axis, q.axis, 3);
        q.r0 = c->radius;
        q.kind = 4;
    }
    return q;
}

int kv_xss_quadric_on(const KV_XSS_QUADRIC* q, const double* P, double tol)
{
    double dist, d[3];
    if (q->kind == 1) {
        dist = std::fabs(q_val(*q, P));
    } else if (q->kind == 2 || q->kind == 3) {
        kv_v_diff(P, q->base, d, 3);
        const double h = kv_v_dot(d, q->axis, 3);
        kv_v_sub_scaled(d, h, q->axis, d, 3);
        dist = std::fabs(kv_v_len(d, 3) - (q->r0 + q->slope * h)) / std::sqrt(1.0 + q->slope * q->slope);
    } else if (q->kind == 4) {
        dist = std::fabs(kv_v_dist(P, q->base, 3) - q->r0);
    } else {
        return -1;
    }
    if (dist > 2.0 * tol) return 0;
    if (dist > 0.5 * tol) return -1;
    const int dom = q_domain(*q, P);
    return dom < 0 ? -1 : dom;
}

namespace {

// Points of one iso-curve, kept apart until the whole curve is settled.
struct Found {
    KV_XSS_PTS p;
    ~Found() { kv_xss_pts_free(&p); }
    bool add(const double* X)
    {
        if (!kv_xss_pts_room(&p)) return false;
        kv_v_copy(X, p.p + 3 * p.n, 3);
        ++p.n;
        return true;
    }
};

// Results of the span solvers: the points are found, the general route
// must decide, or the heap failed.
enum { kDone = 1, kUnclear = 0, kHeap = -1 };

// A crossing at X along the unit tangent t: clear, or not.
bool crossing_clear(const Quadric& q, const double* X, const double* t)
{
    double G[3];
    q_grad(q, X, G);
    return std::fabs(kv_v_dot(G, t, 3)) >= kv_xss_seed_angle * kv_v_len(G, 3);
}

// The segment P0 P1 against the quadric; end0 / end1 mark the ends of the
// iso-curve.
int seg_roots(const Quadric& q, const double* P0, const double* P1, bool end0, bool end1, Found* out)
{
    double u[3];
    kv_v_diff(P1, P0, u, 3);
    const double L = kv_v_len(u, 3);
    if (L < kBand) return kUnclear;
    kv_v_scale(1.0 / L, u, u, 3);
    // f(s) = a s^2 + 2 bb s + c along the arc length s.
    const double a = q_bil(q, u, u), bb = q_bil(q, u, P0) + kv_v_dot(q.b, u, 3), c = q_val(q, P0);
    double s[2];
    int n = 0;
    const bool quad = std::fabs(a) > 1e-12;
    if (quad) {
        const double g = bb * bb - a * c;
        if (g >= 0.0) {
            const double t = -(bb + std::copysign(std::sqrt(g), bb));
            if (t != 0.0) s[n++] = c / t;
            s[n++] = t / a;
        }
    } else if (bb != 0.0) {
        s[n++] = -c / (2.0 * bb);
    }
    if (n == 2 && s[1] < s[0]) std::swap(s[0], s[1]);
    // Passes near the surface: the stationary point of f and the curve's ends.
    auto near_edge = [&](double t) {
        double X[3];
        kv_v_add_scaled(P0, t, u, X, 3);
        return q_near(q, X) && q_domain(q, X) != 0;
    };
    if (quad) {
        const double t = -bb / a;
        if (t > -kBand && t < L + kBand && near_edge(std::clamp(t, 0.0, L))) return kUnclear;
    } else if (bb == 0.0 && near_edge(0.5 * L)) {
        return kUnclear;  // f constant
    }
    if ((end0 && near_edge(0.0)) || (end1 && near_edge(L))) return kUnclear;
    for (int i = 0; i < n; ++i) {
        if (s[i] < -kBand || s[i] > L + kBand) continue;
        double X[3];
        kv_v_add_scaled(P0, s[i], u, X, 3);
        const int dom = q_domain(q, X);
        if (dom == 0) continue;
        if (dom < 0 || (end0 && s[i] < kBand) || (end1 && s[i] > L - kBand) || !crossing_clear(q, X, u))
            return kUnclear;
        if (!out->add(X)) return kHeap;
    }
    return kDone;
}

// f(t) = K + a1 cos t + b1 sin t + a2 cos 2t + b2 sin 2t with its first
// two derivatives.
struct TrigXssSeeds {
    double K, a1, b1, a2, b2;
    void at(double t, double* f) const
    {
        const double s = std::sin(t), c = std::cos(t), s2 = 2.0 * s * c, c2 = c * c - s * s;
        f[0] = K + a1 * c + b1 * s + a2 * c2 + b2 * s2;
        f[1] = -a1 * s + b1 * c - 2.0 * a2 * s2 + 2.0 * b2 * c2;
        f[2] = -a1 * c - b1 * s - 4.0 * a2 * c2 - 4.0 * b2 * s2;
    }
};

// The root of derivative d of f between lo and hi, where it changes sign
// (flo and fhi its values there): Newton's method kept inside a shrinking
// bracket, from the secant's root; done when the Newton step is below
// rounding.
double bracket_root(const TrigXssSeeds& tp, int d, double lo, double hi, double flo, double fhi)
{
    const bool neg_lo = flo < 0.0;
    double x = lo - flo * (hi - lo) / (fhi - flo);
    if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
    double v[3];
    for (int it = 0; it < 100; ++it) {
        tp.at(x, v);
        if (v[d] == 0.0) return x;
        if ((v[d] < 0.0) == neg_lo)
            lo = x;
        else
            hi = x;
        const double step = v[d + 1] != 0.0 ? v[d] / v[d + 1] : 0.0;
        if (v[d + 1] != 0.0 && std::fabs(step) <= 1e-15 * (1.0 + std::fabs(x))) return x - step;
        double y = v[d + 1] != 0.0 ? x - step : lo;
        if (!(y > lo && y < hi)) y = 0.5 * (lo + hi);
        if (hi - lo <= 1e-15 * (1.0 + std::fabs(x))) return y;
        x = y;
    }
    return x;
}

// Roots and stationary points of f on an interval, cut into pieces until f
// or its derivative is monotone on each (k2 and k3 bound the second and
// third derivatives): false when a piece cannot be settled.
struct TrigSolve {
    const TrigXssSeeds& tp;
    double k2, k3;
    double roots[16], crit[20];
    int nr = 0, nc = 0;

    TrigSolve(const TrigXssSeeds& t, double d2, double d3) : tp(t), k2(d2), k3(d3) {}

    bool sign_change(int d, double a, double b, double* at_zero) const
    {
        double va[3], vb[3];
        tp.at(a, va);
        tp.at(b, vb);
        if (va[d] == 0.0) return *at_zero = a, true;
        if ((va[d] < 0.0) == (vb[d] < 0.0)) return false;
        *at_zero = bracket_root(tp, d, a, b, va[d], vb[d]);
        return true;
    }
    bool monotone(double a, double b)
    {
        double t;
        if (!sign_change(0, a, b, &t)) return true;
        if (nr == 16) return false;
        roots[nr++] = t;
        return true;
    }
    bool piece(double a, double b, int depth)
    {
        const double h = b - a, m = 0.5 * (a + b);
        double v[3];
        tp.at(m, v);
        if (std::fabs(v[1]) > 0.5 * k2 * h) return monotone(a, b);
        if (std::fabs(v[2]) > 0.5 * k3 * h) {
            double tc;
            if (!sign_change(1, a, b, &tc)) return monotone(a, b);
            if (nc == 16) return false;
            crit[nc++] = tc;
            return monotone(a, tc) && monotone(tc, b);
        }
        if (depth > 40) return false;
        return piece(a, m, depth + 1) && piece(m, b, depth + 1);
    }
};

// The arc from Ps through Pm to Pe (one rational quadratic span of a
// circle; Pc a fourth point of it, checked) against the quadric.
int arc_roots(const Quadric& q, const double* const* P, bool end0, bool end1, Found* out)
{
    const double *Ps = P[0], *Pm = P[1], *Pe = P[2], *Pc = P[3];
    double a[3], b[3], w[3], x[3], y[3], cr[3], C[3];
    kv_v_diff(Pm, Ps, a, 3);
    kv_v_diff(Pe, Ps, b, 3);
    kv_v_cross(a, b, w);
    const double ww = kv_v_dot(w, w, 3), aa = kv_v_dot(a, a, 3), bb2 = kv_v_dot(b, b, 3);
    if (ww <= 1e-16 * aa * bb2) return kUnclear;
    kv_v_scale(aa, b, x, 3);
    kv_v_sub_scaled(x, bb2, a, x, 3);
    kv_v_cross(x, w, cr);
    kv_v_add_scaled(Ps, 0.5 / ww, cr, C, 3);
    const double r = kv_v_dist(Ps, C, 3);
    double n[3], e1[3], e2[3];
    kv_v_scale(1.0 / std::sqrt(ww), w, n, 3);
    kv_v_diff(Ps, C, e1, 3);
    kv_v_scale(1.0 / r, e1, e1, 3);
    kv_v_cross(n, e1, e2);
    kv_v_diff(Pc, C, y, 3);
    if (std::fabs(kv_v_len(y, 3) - r) > 1e-9 * (1.0 + r) || std::fabs(kv_v_dot(y, n, 3)) > 1e-9 * (1.0 + r))
        return kUnclear;
    kv_v_diff(Pe, C, y, 3);
    double te = std::atan2(kv_v_dot(y, e2, 3), kv_v_dot(y, e1, 3));
    if (te <= 0.0) te += kTwoPiXssSeeds;
    // Q(C + r cos t e1 + r sin t e2).
    const double g1 = q_bil(q, e1, C) + kv_v_dot(q.b, e1, 3), g2 = q_bil(q, e2, C) + kv_v_dot(q.b, e2, 3);
    const double m11 = q_bil(q, e1, e1), m12 = q_bil(q, e1, e2), m22 = q_bil(q, e2, e2);
    const TrigXssSeeds tp{q_val(q, C) + 0.5 * r * r * (m11 + m22), 2 * r * g1, 2 * r * g2, 0.5 * r * r * (m11 - m22),
                  r * r * m12};
    auto at = [&](double t, double* X, double* T) {
        const double c = std::cos(t), s = std::sin(t);
        for (int i = 0; i < 3; ++i) {
            X[i] = C[i] + r * (c * e1[i] + s * e2[i]);
            T[i] = -s * e1[i] + c * e2[i];
        }
    };
    const double R1 = std::hypot(tp.a1, tp.b1), R2 = std::hypot(tp.a2, tp.b2), tb = kBand / r;
    double X[3], T[3], v[3];
    {
        // Far from the surface along the whole arc: |f'| <= R1 + 2 R2, and
        // |grad Q| <= gb there.
        double mf = 0.0, G[3];
        for (const auto& row : q.M)
            for (double e : row) mf += e * e;
        q_grad(q, C, G);
        const double gb = kv_v_len(G, 3) + 2.0 * std::sqrt(mf) * r;
        tp.at(0.5 * te, v);
        if (std::fabs(v[0]) - (R1 + 2.0 * R2) * (0.5 * te + tb) > kBand * gb + kBand * kBand) return kDone;
    }
    TrigSolve sol(tp, R1 + 4.0 * R2, R1 + 8.0 * R2);
    const int np = static_cast<int>(std::ceil((te + 2.0 * tb) / (0.25 * M_PI)));
    for (int i = 0; i < np; ++i) {
        const double t0 = -tb + (te + 2.0 * tb) * i / np, t1 = -tb + (te + 2.0 * tb) * (i + 1) / np;
        if (!sol.piece(t0, t1, 0)) return kUnclear;
    }
    // Passes near the surface: stationary points of f and the curve's ends.
    if (R1 + R2 == 0.0) sol.crit[sol.nc++] = 0.5 * te;  // f constant
    if (end0) sol.crit[sol.nc++] = 0.0;
    if (end1) sol.crit[sol.nc++] = te;
    for (int i = 0; i < sol.nc; ++i) {
        at(sol.crit[i], X, T);
        if (q_near(q, X) && q_domain(q, X) != 0) return kUnclear;
    }
    std::sort(sol.roots, sol.roots + sol.nr);
    for (int i = 0; i < sol.nr; ++i) {
        const double t = sol.roots[i];
        at(t, X, T);
        const int dom = q_domain(q, X);
        if (dom == 0) continue;
        if (dom < 0 || (end0 && r * std::fabs(t) < kBand) || (end1 && r * std::fabs(t - te) < kBand) ||
            !crossing_clear(q, X, T))
            return kUnclear;
        if (!out->add(X)) return kHeap;
    }
    return kDone;
}

// The closed form of the iso-curve at k of s (dir 0: constant u) against
// the quadric, over the running direction's breaks r[0 .. nr-1].
int iso_closed_form(const Quadric& q, KV_SURFACE* s, bool circles, int dir, double k, const double* r, int nr,
                    Found* out)
{
    if (q.kind == 0 || nr < 2) return kUnclear;
    const int deg = dir == 0 ? s->mv : s->mu;
    if (deg != 1 && !(deg == 2 && circles)) return kUnclear;
    double uv[2], first[3], last[3];
    uv_of(dir, k, r[0], uv);
    if (kv_eval_srf_pt(uv[0], uv[1], s, first) < 0) return kUnclear;
    uv_of(dir, k, r[nr - 1], uv);
    if (kv_eval_srf_pt(uv[0], uv[1], s, last) < 0) return kUnclear;
    const bool closed = kv_v_dist(first, last, 3) <= kClosed;
    double Pj[3], Pn[3];
    kv_v_copy(first, Pj, 3);
    for (int j = 0; j + 1 < nr; ++j) {
        uv_of(dir, k, r[j + 1], uv);
        if (kv_eval_srf_pt(uv[0], uv[1], s, Pn) < 0) return kUnclear;
        const bool e0 = !closed && j == 0, e1 = !closed && j + 2 == nr;
        int res;
        if (deg == 1) {
            res = seg_roots(q, Pj, Pn, e0, e1, out);
        } else {
            double Pm[3], Pc[3];
            uv_of(dir, k, 0.5 * (r[j] + r[j + 1]), uv);
            if (kv_eval_srf_pt(uv[0], uv[1], s, Pm) < 0) return kUnclear;
            uv_of(dir, k, 0.75 * r[j] + 0.25 * r[j + 1], uv);
            if (kv_eval_srf_pt(uv[0], uv[1], s, Pc) < 0) return kUnclear;
            const double* P[4] = {Pj, Pm, Pn, Pc};
            res = arc_roots(q, P, e0, e1, out);
        }
        if (res != kDone) return res;
        kv_v_copy(Pn, Pj, 3);
    }
    return kDone;
}

// The general route for one iso-curve, as kv_xss_knot_iso_pts takes it.
int iso_general(KV_XCS_HEADER** hdr, KV_SURFACE* other, KV_SURFACE* s, int dir, double k, KV_XSS_PTS* pts,
                int* status)
{
    if (!*hdr && !(*hdr = kv_bld_xcs_header(nullptr, other, kv_tol_dist, nullptr))) return *status = -1, 0;
    KV_CURVE* crv = dir == 0 ? kv_srf_iso_crv_u(k, s, nullptr) : kv_srf_iso_crv_v(k, s, nullptr);
    if (!crv) return *status = -1, 0;
    (*hdr)->crv = crv;
    kv_free_xcs_pts(&(*hdr)->csxd0);
    int f = 0;
    kv_x_cs_eps_iso(*hdr, &f, nullptr, nullptr, 0);
    const int ok = kv_xcs_collect_pts(*hdr, pts);
    (*hdr)->crv = nullptr;
    kv_crv_free(&crv);
    if (f || !ok) return *status = f ? 1 : -1, 0;
    return 1;
}

// The iso-curves of s at its knots, both directions, against other.
int iso_pass_xss_seeds(KV_SURFACE* s, KV_SURFACE* other, KV_XSS_PTS* pts, int* status, KV_XSS_SEED_ROUTES* routes)
{
    const Quadric q = kv_xss_quadric(other);
    const int form = kv_srf_form(s);
    const bool circles = form == KV_SRF_CYLINDER || form == KV_SRF_CONE || form == KV_SRF_SPHERE;
    KV_XCS_HEADER* hdr = nullptr;
    KV_CPOINT* ks[2] = {kv_srf_u_breaks(s), kv_srf_v_breaks(s)};
    double* r = nullptr;
    int nr[2] = {0, 0};
    bool ok = ks[0] && ks[1];
    if (!ok) *status = -1;
    for (int d = 0; ok && d < 2; ++d)
        for (KV_CPOINT* k = ks[d]; k; k = k->next) ++nr[d];
    if (ok && !(r = static_cast<double*>(kv_alloc_array(static_cast<size_t>(nr[0] + nr[1]), sizeof(double)))))
        ok = false, *status = -1;
    for (int d = 0, i = 0; ok && d < 2; ++d)
        for (KV_CPOINT* k = ks[d]; k; k = k->next) r[i++] = k->P[0];
    for (int dir = 0; ok && dir < 2; ++dir) {
        const int pole = dir == 0 ? s->poleu : s->polev;
        const double* run = dir == 0 ? r + nr[0] : r;
        const int nrun = dir == 0 ? nr[1] : nr[0];
        for (KV_CPOINT* k = ks[dir]; ok && k; k = k->next) {
            if ((k == ks[dir] && (pole & 1)) || (!k->next && (pole & 2))) continue;
            Found f;
            const int res = iso_closed_form(q, s, circles, dir, k->P[0], run, nrun, &f);
            if (res == kHeap) {
                *status = -1;
                ok = false;
            } else if (res == kDone) {
                if (routes) ++routes->closed;
                for (int i = 0; ok && i < f.p.n; ++i) {
                    if (!kv_xss_pts_room(pts)) {
                        *status = -1;
                        ok = false;
                        break;
                    }
                    kv_v_copy(f.p.p + 3 * i, pts->p + 3 * pts->n, 3);
                    if (kv_pt_is_new(pts->p, pts->n)) ++pts->n;
                }
            } else {
                if (routes) ++routes->general;
                ok = iso_general(&hdr, other, s, dir, k->P[0], pts, status) != 0;
            }
        }
    }
    kv_free(&r, 0);
    for (KV_CPOINT*& k : ks)
        if (k) kv_cpt_list_free(&k, 1);
    if (hdr) kv_free_xcs_header(&hdr);
    return ok ? 1 : 0;
}

}  // namespace

int kv_xss_knot_iso_pts_quad(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_XSS_PTS* pts, int* status,
                             KV_XSS_SEED_ROUTES* routes)
{
    *status = 0;
    const int n0 = pts->n;
    const bool ok = iso_pass_xss_seeds(srfB, srfA, pts, status, routes) && iso_pass_xss_seeds(srfA, srfB, pts, status, routes);
    return ok ? pts->n - n0 : 0;
}

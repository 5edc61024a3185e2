// kv_xcs_analytic.cpp: lines and circular arcs against analytic surfaces
// in closed form.
#include "kv/intersect/curve/kv_xcs_analytic.h"

#include <algorithm>
#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Events along the curve: crossings (roots of the implicit function) and
// the places whose distance decides the crossings' side codes (stationary
// points, arc joints, curve ends).
struct CfEvent {
    double t;
    double G;  // the side of the surface, 1 or -1; 0 for a crossing
    double X[3];
    double T[3];    // a crossing's curve derivative in t, from the line or arc
    KV_NODE* span;  // where the spline's evaluator is to look
    bool cross;
};

constexpr int kMaxArcs = 16;
constexpr int kMaxEvents = 6 * kMaxArcs + 12;

struct CfEvents {
    int n = 0;
    bool full = false;
    CfEvent e[kMaxEvents];
    // The event added, or null when the list is full.
    CfEvent* add(double t, const double* X, KV_NODE* span, bool cross)
    {
        if (n == kMaxEvents) {
            full = true;
            return nullptr;
        }
        CfEvent& v = e[n++];
        v.t = t;
        v.G = 0.0;
        v.cross = cross;
        v.span = span;
        for (int k = 0; k < 3; ++k) v.X[k] = X[k];
        return &v;
    }
};

// The square root as the processor takes it.  Every argument here is a
// sum of squares or tested first, so the library's error path (a call made
// for the error flag) has nothing to do, yet the compiler keeps calls to it
// on the hot paths.
inline double sqrt_cf(double x)
{
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
#else
    return std::sqrt(x);
#endif
}

// Plain lengths: the points here are of modest size, and these run for
// every event.
double dot3_cf(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// (p - q) . r
double difdot3_cf(const double* p, const double* q, const double* r)
{
    return (p[0] - q[0]) * r[0] + (p[1] - q[1]) * r[1] + (p[2] - q[2]) * r[2];
}

double len3_cf(const double* a)
{
    return sqrt_cf(dot3_cf(a, a));
}

double dist2_cf(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return dot3_cf(d, d);
}

double dist3_cf(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return len3_cf(d);
}

double horner_cf(const double* c, int n, double s)
{
    double f = c[n];
    for (int i = n - 1; i >= 0; --i) f = f * s + c[i];
    return f;
}

// Stationary points need no more than this (relative): the distance there
// is flat, only its sign and size against the margin count, and a crossing
// that close to one is a touch the margin turns away.
constexpr double kStatRelCf = 1e-7;

// The root of c (degree n, 2 to 4) in [a, b] where the values fa and fb
// at the ends differ in sign: Newton steps kept inside the shrinking
// bracket, halving otherwise, from the chord's root (the piece is
// monotone).  It ends once the root is known to rel (relative; at least a
// few units in the last place): a step that small, or a Newton step dx
// whose successor |f''| dx^2 / (2 |f'|) would be below a quarter of it.
double bracketed_root_cf(const double* c, int n, double a, double b, double fa, double fb,
                         double rel)
{
    // The derivatives' coefficients, for Horner's rule.
    double d1[4], d2[3];
    for (int i = 1; i <= n; ++i) d1[i - 1] = i * c[i];
    for (int i = 2; i <= n; ++i) d2[i - 2] = i * (i - 1) * c[i];
    const double tol = std::fmax(rel, 4.0 * kv_eps);
    double x = a - fa * (b - a) / (fb - fa);
    if (!(x > a && x < b)) x = 0.5 * (a + b);
    for (int it = 0; it < 200; ++it) {
        const double f = horner_cf(c, n, x);
        if (f == 0.0) return x;
        if ((f < 0.0) == (fa < 0.0))
            a = x;
        else
            b = x;
        const double d = horner_cf(d1, n - 1, x);
        double y = d != 0.0 ? x - f / d : a;
        const bool newton = y > a && y < b;
        if (!newton) y = 0.5 * (a + b);
        // Newton near the root stalls between neighbouring doubles rather
        // than landing on a fixed point: a step of a few units in the last
        // place ends it as surely as a bracket that small.
        const double close = tol * std::fmax(1.0, std::fabs(x)), dx = y - x;
        if (std::fabs(dx) <= close || b - a <= close) return y;
        // Where Newton converges (quadratically), the step after this one
        // is f'' dx^2 / (2 f'): no need to take it when that is small.
        if (newton && std::fabs(horner_cf(d2, n - 2, x)) * dx * dx <= 0.5 * close * std::fabs(d))
            return y;
        x = y;
    }
    return x;
}

// Roots of the power-form polynomial c (degree n, at most 4) in [a, b],
// ascending: the ends of the monotone pieces between the roots of its
// derivative (found to kStatRelCf) are bracketed; rel as for
// bracketed_root_cf.  When crit is given and the derivative's roots
// were found on the way (degree 3 and up), they go there and *ncrit is
// their count; else *ncrit is -1.
int poly_roots_cf(const double* c, int n, double a, double b, double* out,
                  double* crit_out = nullptr, int* ncrit = nullptr, double rel = 0.0)
{
    if (ncrit) *ncrit = -1;
    while (n > 0 && c[n] == 0.0) --n;
    if (n <= 0) return 0;
    if (n == 1) {
        const double r = -c[0] / c[1];
        if (!(r >= a && r <= b)) return 0;
        out[0] = r;
        return 1;
    }
    if (n == 2) {
        // The quadratic formula without cancellation.
        const double disc = c[1] * c[1] - 4.0 * c[2] * c[0];
        if (disc < 0.0) return 0;
        const double q = -0.5 * (c[1] + std::copysign(sqrt_cf(disc), c[1]));
        double r[2] = {q / c[2], q != 0.0 ? c[0] / q : q / c[2]};
        if (r[1] < r[0]) std::swap(r[0], r[1]);
        int count = 0;
        for (int i = 0; i < 2; ++i)
            if (r[i] >= a && r[i] <= b && (count == 0 || r[i] > out[count - 1])) out[count++] = r[i];
        return count;
    }
    double d[4], crit[4];
    for (int i = 0; i < n; ++i) d[i] = (i + 1) * c[i + 1];
    const int nc = poly_roots_cf(d, n - 1, a, b, crit, nullptr, nullptr, kStatRelCf);
    if (crit_out && n >= 3) {
        for (int i = 0; i < nc; ++i) crit_out[i] = crit[i];
        *ncrit = nc;
    }
    double ends[6];
    int ne = 0;
    ends[ne++] = a;
    for (int i = 0; i < nc; ++i)
        if (crit[i] > ends[ne - 1]) ends[ne++] = crit[i];
    if (b > ends[ne - 1]) ends[ne++] = b;
    int count = 0;
    double f0 = horner_cf(c, n, ends[0]);
    for (int i = 0; i + 1 < ne; ++i) {
        const double f1 = horner_cf(c, n, ends[i + 1]);
        if (f0 == 0.0) {
            if (count == 0 || out[count - 1] < ends[i]) out[count++] = ends[i];
        } else if (f1 != 0.0 && (f0 < 0.0) != (f1 < 0.0)) {
            out[count++] = bracketed_root_cf(c, n, ends[i], ends[i + 1], f0, f1, rel);
        }
        f0 = f1;
    }
    if (f0 == 0.0 && (count == 0 || out[count - 1] < ends[ne - 1])) out[count++] = ends[ne - 1];
    return count;
}

constexpr int kMaxKnotsCf = 24;

// The analytic surface: its form and record.  A plane whose net is one
// polynomial bilinear patch is evaluated from its four corners (its own
// parametrisation, whatever the record's tolerances let through).
struct CfForm {
    int form = 0;
    const void* rec = nullptr;
    int bilinear = -1;  // 1 such a plane, 0 not, -1 not yet asked (at the first crossing)
    // 1 a plane whose record's corners form a parallelogram (the foot
    // solved in place, pid its 1 / det), 0 not, -1 not yet asked.
    int pgram = -1;
    double pid = 0.0;
    double P00[3], Eu[3], Ev[3], Q[3];  // S = P00 + s Eu + t Ev + s t Q
    double iu = 0.0, iv = 0.0;         // 1 / the domain's lengths
    double ua = 0.0, va = 0.0;
    // Each direction's distinct knots, read from the net at the first
    // crossing: the later crossings' knot gaps scan them flat instead of
    // chasing the net's links again.  -1 not yet read, -2 more than
    // kMaxKnotsCf (the net is walked then).
    int nknots[2] = {-1, -1};
    double knots[2][kMaxKnotsCf];
};

// The corners of a plane's net when it is one polynomial bilinear span.
bool bilinear_plane_cf(KV_SURFACE* srf, CfForm* f)
{
    const KV_SNODE* n0 = srf->node0;
    if (srf->dim != 3 || srf->mu != 1 || srf->mv != 1 || srf->ratu != 0 || srf->ratv != 0 ||
        !n0->unext || !n0->vnext || !n0->unext->vnext || !n0->u || !n0->v || !n0->unext->u ||
        !n0->vnext->v || !srf->noden->v || *n0->unext->u != *srf->noden->u ||
        *n0->vnext->v != *srf->noden->v || !(*srf->noden->u > *n0->u) ||
        !(*srf->noden->v > *n0->v))
        return false;
    // Polynomial: the corners are stored as they are.
    const double* P10 = n0->unext->Pw;
    const double* P01 = n0->vnext->Pw;
    const double* P11 = n0->unext->vnext->Pw;
    if (!n0->Pw || !P10 || !P01 || !P11) return false;
    for (int k = 0; k < 3; ++k) {
        f->P00[k] = n0->Pw[k];
        f->Eu[k] = P10[k] - f->P00[k];
        f->Ev[k] = P01[k] - f->P00[k];
        f->Q[k] = (P11[k] - P01[k]) - f->Eu[k];
    }
    f->ua = *n0->u;
    f->va = *n0->v;
    f->iu = 1.0 / (*srf->noden->u - f->ua);
    f->iv = 1.0 / (*srf->noden->v - f->va);
    return true;
}

// The bilinear plane's point and partials at (u, v).  Inline: every
// crossing on a plane asks it.
inline __attribute__((always_inline)) void bilinear_plane_d1_cf(const CfForm& f, const double* uv, double* S, double* Su, double* Sv)
{
    const double s = (uv[0] - f.ua) * f.iu, t = (uv[1] - f.va) * f.iv;
    for (int k = 0; k < 3; ++k) {
        S[k] = f.P00[k] + s * f.Eu[k] + t * (f.Ev[k] + s * f.Q[k]);
        Su[k] = (f.Eu[k] + t * f.Q[k]) * f.iu;
        Sv[k] = (f.Ev[k] + s * f.Q[k]) * f.iv;
    }
}

// Point and derivative (in the knot parameter x) of the rational quadratic
// span among arcs[0..count) holding x; false when none holds it or its
// weights are not positive.
bool arc_d1_cf(const KV_CONIC_PROP* arcs, int count, double x, double* C, double* D)
{
    for (int i = 0; i < count; ++i) {
        const KV_CONIC_PROP& a = arcs[i];
        if (!(x >= a.t0 && x <= a.t1)) continue;
        if (a.dim != 3 || !(a.t1 > a.t0) || !(a.w0 > 0.0) || !(a.w1 > 0.0) || !(a.w2 > 0.0))
            return false;
        const double it = 1.0 / (a.t1 - a.t0), s = (x - a.t0) * it, r = 1.0 - s;
        const double b0 = a.w0 * r * r, b1 = a.w1 * 2.0 * s * r, b2 = a.w2 * s * s;
        const double d0 = -2.0 * a.w0 * r, d1 = a.w1 * (2.0 - 4.0 * s), d2 = 2.0 * a.w2 * s;
        const double W = b0 + b1 + b2, dW = d0 + d1 + d2, iW = 1.0 / W;
        for (int k = 0; k < 3; ++k) {
            C[k] = (b0 * a.P0[k] + b1 * a.P1[k] + b2 * a.P2[k]) * iW;
            D[k] = (d0 * a.P0[k] + d1 * a.P1[k] + d2 * a.P2[k] - dW * C[k]) * iW * it;
        }
        return true;
    }
    return false;
}

// A sphere's or torus's net is its profile (a row or column of the net, in
// the half-plane of the record's ref) turned about the axis by the control
// row's arcs, weights multiplying: S = O + h axis + rad c, (h, rad) the
// profile's point over the axis and c the unit radial direction of the
// control row at the turning parameter.  The record's arcs are those
// lines of the net, so this is the net's own parametrisation, as the feet
// read it.  False where an arc does not hold the parameter.
template <class REC>
bool revolved_d1_cf(const REC* r, const double* O, const double* uv, double* S, double* Su,
                    double* Sv)
{
    const bool p1 = r->pdir == 1;
    const double a = p1 ? uv[0] : uv[1], b = p1 ? uv[1] : uv[0];
    const KV_CONIC_PROP* turn = p1 ? r->uarcs : r->varcs;
    const KV_CONIC_PROP* prof = p1 ? r->varcs : r->uarcs;
    const double* ct = p1 ? r->cu : r->cv;
    const double rt = p1 ? r->ru : r->rv;
    double Ca[3], Da[3], Cb[3], Db[3];
    if (!(rt > 0.0) || !arc_d1_cf(turn, p1 ? r->nuarcs : r->nvarcs, a, Ca, Da) ||
        !arc_d1_cf(prof, p1 ? r->nvarcs : r->nuarcs, b, Cb, Db))
        return false;
    const double h = difdot3_cf(Cb, O, r->axis), rad = difdot3_cf(Cb, O, r->ref);
    const double dh = dot3_cf(Db, r->axis), drad = dot3_cf(Db, r->ref);
    const double irt = 1.0 / rt, k = rad * irt;
    double* Sa = p1 ? Su : Sv;
    double* Sb = p1 ? Sv : Su;
    for (int i = 0; i < 3; ++i) {
        const double c = (Ca[i] - ct[i]) * irt;
        S[i] = O[i] + h * r->axis[i] + rad * c;
        Sa[i] = k * Da[i];
        Sb[i] = dh * r->axis[i] + drad * c;
    }
    return true;
}

// The sphere's or torus's point and partials (false for another form).
bool revolved_form_d1_cf(int form, const void* rec, const double* uv, double* S, double* Su,
                         double* Sv)
{
    if (form == 4) {
        const auto* r = static_cast<const KV_SPH_PROP*>(rec);
        return revolved_d1_cf(r, r->centre, uv, S, Su, Sv);
    }
    if (form == 5) {
        const auto* r = static_cast<const KV_TOR_PROP*>(rec);
        return revolved_d1_cf(r, r->centre, uv, S, Su, Sv);
    }
    return false;
}

// One-span polynomial line: P0 + s D, t = t0 + s (t1 - t0).
bool as_line_cf(KV_SPLINE* bs, double* P0, double* D, double* t0, double* t1)
{
    if (bs->m != 1 || bs->rat != 0 || bs->dim != 3) return false;
    const KV_NODE* a = bs->node0;
    const KV_NODE* b = bs->noden;
    if (!a || !b || a->next != b || !a->Pw || !b->Pw || !a->t || !b->t || !(*b->t > *a->t))
        return false;
    for (int k = 0; k < 3; ++k) {
        P0[k] = a->Pw[k];
        D[k] = b->Pw[k] - a->Pw[k];
    }
    *t0 = *a->t;
    *t1 = *b->t;
    return true;
}

// The line's implicit function g(s) (power form, degree returned; -1 for
// a form without one here).
int line_poly_cf(const CfForm& f, const double* P0, const double* D, double* c)
{
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        c[0] = difdot3_cf(P0, r->origin, r->N);
        c[1] = dot3_cf(D, r->N);
        return 1;
    }
    case 2: {
        const auto* r = static_cast<const KV_CYL_PROP*>(f.rec);
        double p[3], w[3], e[3];
        for (int k = 0; k < 3; ++k) p[k] = P0[k] - r->start[k];
        const double pa = dot3_cf(p, r->axis), da = dot3_cf(D, r->axis);
        for (int k = 0; k < 3; ++k) {
            w[k] = p[k] - pa * r->axis[k];
            e[k] = D[k] - da * r->axis[k];
        }
        c[0] = dot3_cf(w, w) - r->radius * r->radius;
        c[1] = 2.0 * dot3_cf(w, e);
        c[2] = dot3_cf(e, e);
        return 2;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = P0[k] - r->centre[k];
        c[0] = dot3_cf(p, p) - r->radius * r->radius;
        c[1] = 2.0 * dot3_cf(p, D);
        c[2] = dot3_cf(D, D);
        return 2;
    }
    case 5: {
        // (S - R^2 - r^2)^2 + 4 R^2 (Z^2 - r^2), S the squared distance from
        // the centre and Z the height over the equator.
        const auto* r = static_cast<const KV_TOR_PROP*>(f.rec);
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = P0[k] - r->centre[k];
        const double s0 = dot3_cf(p, p), s1 = 2.0 * dot3_cf(p, D), s2 = dot3_cf(D, D);
        const double z0 = dot3_cf(p, r->axis), z1 = dot3_cf(D, r->axis);
        const double R2 = r->R * r->R, r2 = r->r * r->r, k = R2 + r2;
        c[0] = s0 * s0 - 2.0 * k * s0 + 4.0 * R2 * z0 * z0 + (R2 - r2) * (R2 - r2);
        c[1] = 2.0 * s0 * s1 - 2.0 * k * s1 + 8.0 * R2 * z0 * z1;
        c[2] = s1 * s1 + 2.0 * s0 * s2 - 2.0 * k * s2 + 4.0 * R2 * z1 * z1;
        c[3] = 2.0 * s1 * s2;
        c[4] = s2 * s2;
        return 4;
    }
    default: return -1;
    }
}

// The segment P0 + s D (s in [0, 1]) keeps farther than margin from the
// torus's tube: where it runs within r + margin of the equator's plane it
// stays inside the hole's or outside the rim's cylinder by margin (its
// squared distance from the axis is a convex quadratic there).
bool line_clear_of_torus_cf(const KV_TOR_PROP* r, const double* P0, const double* D,
                            double margin)
{
    double p[3], w0[3], w1[3];
    for (int k = 0; k < 3; ++k) p[k] = P0[k] - r->centre[k];
    const double z0 = dot3_cf(p, r->axis), z1 = dot3_cf(D, r->axis), H = r->r + margin;
    double sa = 0.0, sb = 1.0;
    if (z1 != 0.0) {
        const double s1 = (-H - z0) / z1, s2 = (H - z0) / z1;
        sa = std::fmax(sa, std::fmin(s1, s2));
        sb = std::fmin(sb, std::fmax(s1, s2));
        if (!(sa <= sb)) return true;
    } else if (std::fabs(z0) > H) {
        return true;
    }
    for (int k = 0; k < 3; ++k) {
        w0[k] = p[k] - z0 * r->axis[k];
        w1[k] = D[k] - z1 * r->axis[k];
    }
    const double q0 = dot3_cf(w0, w0), q1 = 2.0 * dot3_cf(w0, w1), q2 = dot3_cf(w1, w1);
    auto rho2 = [&](double s) { return q0 + s * (q1 + s * q2); };
    const double hole = r->R - H, rim = r->R + H;
    if (hole > 0.0 && std::fmax(rho2(sa), rho2(sb)) < hole * hole) return true;
    double sm = q2 > 0.0 ? -q1 / (2.0 * q2) : sa;
    sm = std::fmin(std::fmax(sm, sa), sb);
    return std::fmin(rho2(sm), std::fmin(rho2(sa), rho2(sb))) > rim * rim;
}

bool line_events_cf(const CfForm& f, KV_SPLINE* bs, double margin, CfEvents* ev)
{
    double P0[3], D[3], t0, t1, c[5];
    if (!as_line_cf(bs, P0, D, &t0, &t1)) return false;
    if (f.form == 5 && line_clear_of_torus_cf(static_cast<const KV_TOR_PROP*>(f.rec), P0, D, margin)) {
        // Neither crossings nor places near the surface: the ends alone.
        double P1[3];
        for (int k = 0; k < 3; ++k) P1[k] = P0[k] + D[k];
        ev->add(t0, P0, bs->node0, false);
        ev->add(t0 + (t1 - t0), P1, bs->node0, false);
        return true;
    }
    const int n = line_poly_cf(f, P0, D, c);
    if (n < 0) return false;
    double roots[4], stat[4], d[4], X[3];
    int ns = -1;
    const int nr = poly_roots_cf(c, n, 0.0, 1.0, roots, stat, &ns);
    // The stationary points are the derivative's roots; the quartic's
    // search found them already.
    if (ns < 0) {
        for (int i = 0; i < n; ++i) d[i] = (i + 1) * c[i + 1];
        ns = poly_roots_cf(d, n - 1, 0.0, 1.0, stat, nullptr, nullptr, kStatRelCf);
    }
    const double it = 1.0 / (t1 - t0);
    auto at = [&](double s, bool cross) {
        for (int k = 0; k < 3; ++k) X[k] = P0[k] + s * D[k];
        CfEvent* v = ev->add(t0 + s * (t1 - t0), X, bs->node0, cross);
        if (v && cross)
            for (int k = 0; k < 3; ++k) v->T[k] = D[k] * it;
    };
    at(0.0, false);
    at(1.0, false);
    for (int i = 0; i < nr; ++i) at(roots[i], true);
    for (int i = 0; i < ns; ++i) at(stat[i], false);
    return true;
}

// One circular segment of a rational quadratic chain, angle a in
// [-alpha, alpha] from the segment's middle: c + r (cos a X + sin a Y).
struct CfArc {
    double c[3], X[3], Y[3], r, cos_alpha, tau, itau, t0, t1;
    double E0[3], E2[3];
    KV_NODE* span;
};

// The segment from node n of a rational quadratic chain: its three points
// (Euclidean), their weights and the knots of n's window (the knot before
// n's and the three from n on).  False when a link is missing.
bool load_arc_cf(const KV_SPLINE* bs, KV_NODE* n, double (*E)[3], double* w, double* K)
{
    const KV_NODE* nodes[3] = {n, n->next, n->next ? n->next->next : nullptr};
    if (!n->prev || !n->prev->t || !nodes[2] || !nodes[2]->t) return false;
    K[0] = *n->prev->t;
    K[1] = *n->t;
    K[2] = *n->next->t;
    K[3] = *nodes[2]->t;
    for (int i = 0; i < 3; ++i) {
        const double* Pw = nodes[i]->Pw;
        if (!Pw) return false;
        w[i] = Pw[3];
        // Stored Euclidean (rat 1) or weighted (rat -1).
        const double f = bs->rat == 1 || w[i] == 1.0 ? 1.0 : 1.0 / w[i];
        for (int k = 0; k < 3; ++k) E[i][k] = Pw[k] * f;
    }
    return true;
}

// a agrees with b (b >= 0; b < 0 holds nothing) to rounding: their square
// roots and quotients differ in the last places only.
bool same_cf(double a, double b)
{
    return std::fabs(a - b) <= 1e-14 * b;
}

// The roots and quotients of a segment's frame, kept from the last segment
// of the chain that made them with the squares they came from.  The
// segments of one circle have one shape (the shoulder's leg, the chord and
// the shoulder's height over it) and one radius, so a whole circle takes
// its roots once.
struct CfArcShape {
    double L0sq = -1.0, clsq = -1.0, lsq = -1.0, r2 = -1.0;
    double il = 0.0, icl = 0.0, k = 0.0, cos_alpha = 0.0, tau = 0.0, itau = 0.0, r = 0.0;
};

// The shape's roots and quotients for the squares sq (leg, chord, height),
// taken again only when these are not the kept ones.
void shape_cf(const double* sq, CfArcShape* sh)
{
    if (!same_cf(sq[0], sh->L0sq) || !same_cf(sq[1], sh->clsq) || !same_cf(sq[2], sh->lsq)) {
        const double L0 = sqrt_cf(sq[0]), cl = sqrt_cf(sq[1]), l = sqrt_cf(sq[2]), h = 0.5 * cl;
        const double il = 1.0 / l;
        sh->L0sq = sq[0];
        sh->clsq = sq[1];
        sh->lsq = sq[2];
        sh->il = il;
        sh->icl = 1.0 / cl;
        sh->k = h * h * il * il;
        // cos alpha and tan(alpha / 2) of the half opening alpha.
        sh->cos_alpha = h / L0;
        sh->tau = l / (L0 + h);
        sh->itau = (L0 + h) * il;
    }
}

// The frame of a segment is_arc_cf has passed; sq holds what it measured
// (the squares of leg, chord and height, the shoulder's offset from the
// chord's middle, the chord).
void as_arc_cf(const double (*E)[3], const double* K, const double* sq, CfArcShape* sh, CfArc* arc)
{
    double M[3];
    const double* MP = sq + 3;
    const double* chord = sq + 6;
    for (int k = 0; k < 3; ++k) {
        arc->E0[k] = E[0][k];
        arc->E2[k] = E[2][k];
        M[k] = 0.5 * (arc->E0[k] + arc->E2[k]);
    }
    shape_cf(sq, sh);
    for (int i = 0; i < 3; ++i) {
        arc->c[i] = M[i] - sh->k * MP[i];
        arc->X[i] = MP[i] * sh->il;
        arc->Y[i] = chord[i] * sh->icl;
    }
    const double r2 = dist2_cf(arc->E0, arc->c);
    if (!same_cf(r2, sh->r2)) {
        sh->r2 = r2;
        sh->r = sqrt_cf(r2);
    }
    arc->r = sh->r;
    arc->cos_alpha = sh->cos_alpha;
    arc->tau = sh->tau;
    arc->itau = sh->itau;
    arc->t0 = K[1];
    arc->t1 = K[2];
}

// g(a) = A + B cos a + C sin a along the arc; false for another form.
bool arc_trig_cf(const CfForm& f, const CfArc& a, double* A, double* B, double* C)
{
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        *A = difdot3_cf(a.c, r->origin, r->N);
        *B = a.r * dot3_cf(a.X, r->N);
        *C = a.r * dot3_cf(a.Y, r->N);
        return true;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        const double q[3] = {a.c[0] - r->centre[0], a.c[1] - r->centre[1], a.c[2] - r->centre[2]};
        *A = dot3_cf(q, q) + a.r * a.r - r->radius * r->radius;
        *B = 2.0 * a.r * dot3_cf(q, a.X);
        *C = 2.0 * a.r * dot3_cf(q, a.Y);
        return true;
    }
    default: return false;
    }
}

// The event at the angle whose cosine and sine are x / len and y / len
// (len > 0), when it lies inside (-alpha, alpha) (alpha below a right
// angle): the segment's ends are events of their own.  The segment's
// parameter runs with tan(angle / 2).  Most candidates fall outside, and
// that test needs no division.
void arc_event_cf(const CfArc& a, double x, double y, double len, bool cross, CfEvents* ev)
{
    if (!(x > a.cos_alpha * len)) return;
    // tan(angle / 2) = y / (len + x) = tau (2 s - 1), len + x > 0 here: s
    // in (0, 1) is |y| < tau (len + x), again without division.
    const double lx = len + x;
    if (!(std::fabs(y) < a.tau * lx)) return;
    const double q = y / lx, s = 0.5 * (q * a.itau + 1.0);
    if (!(s > 0.0 && s < 1.0)) return;
    const double inv = 1.0 / len, co = x * inv, si = y * inv;
    double X[3];
    for (int k = 0; k < 3; ++k) X[k] = a.c[k] + a.r * (co * a.X[k] + si * a.Y[k]);
    CfEvent* v = ev->add(a.t0 + s * (a.t1 - a.t0), X, a.span, cross);
    if (!v || !cross) return;
    // d angle / d s = 4 tau / (1 + tan^2(angle / 2)).
    const double w = a.r * 4.0 * a.tau / ((1.0 + q * q) * (a.t1 - a.t0));
    for (int k = 0; k < 3; ++k) v->T[k] = w * (co * a.Y[k] - si * a.X[k]);
}

// A circular segment: end weights 1, the shoulder's weight the cosine of
// the half opening, the shoulder over the chord's middle, each span a
// Bezier span.  Tested on squares: no frame is made and no root taken.
// sq (9) gets the squares of the shoulder's leg, the chord and the
// shoulder's height over the chord's middle, then that height's vector
// and the chord's, for the frame.
bool is_arc_cf(const double (*E)[3], const double* w, const double* K, double* sq)
{
    const double w0 = w[0], w1 = w[1], w2 = w[2];
    if (std::fabs(w0 - 1.0) > 1e-12 || std::fabs(w2 - 1.0) > 1e-12 || !(w1 > 1e-3)) return false;
    if (K[0] != K[1] || K[2] != K[3] || !(K[2] > K[1])) return false;
    // Written out by coordinate: in a loop the five sums go through the
    // stack, one dependent add after another, for every segment.
    const double* P0 = E[0];
    const double* P1 = E[1];
    const double* P2 = E[2];
    const double ax = P1[0] - P0[0], ay = P1[1] - P0[1], az = P1[2] - P0[2];
    const double bx = P1[0] - P2[0], by = P1[1] - P2[1], bz = P1[2] - P2[2];
    const double cx = P2[0] - P0[0], cy = P2[1] - P0[1], cz = P2[2] - P0[2];
    const double mx = P1[0] - 0.5 * (P0[0] + P2[0]), my = P1[1] - 0.5 * (P0[1] + P2[1]),
                 mz = P1[2] - 0.5 * (P0[2] + P2[2]);
    const double L0sq = ax * ax + ay * ay + az * az, L2sq = bx * bx + by * by + bz * bz;
    const double clsq = cx * cx + cy * cy + cz * cz, lsq = mx * mx + my * my + mz * mz;
    const double mc = mx * cx + my * cy + mz * cz;
    if (!(clsq > 1e-18 * L0sq) || !(lsq > 1e-18 * L0sq) || std::fabs(L0sq - L2sq) > 2e-9 * L0sq)
        return false;
    if (mc * mc > 1e-18 * lsq * clsq) return false;
    sq[0] = L0sq;
    sq[1] = clsq;
    sq[2] = lsq;
    sq[3] = mx;
    sq[4] = my;
    sq[5] = mz;
    sq[6] = cx;
    sq[7] = cy;
    sq[8] = cz;
    // |cl / (2 L0) - w1| against 1e-9, times 2 L0 (cl / (2 L0) + w1).
    return !(std::fabs(clsq - 4.0 * w1 * w1 * L0sq) > 8e-9 * w1 * L0sq);
}

// The circular segment of control points E (weights positive) lies
// farther than margin from the surface, on one side: its convex hull does.
// Then it holds neither a crossing nor a place near the surface, and only
// its ends are events.  For the plane and the sphere; false otherwise.
bool arc_far_cf(const CfForm& f, const double (*E)[3], const double* sq, CfArcShape* sh,
                double margin)
{
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        const double g0 = difdot3_cf(E[0], r->origin, r->N), g1 = difdot3_cf(E[1], r->origin, r->N),
                     g2 = difdot3_cf(E[2], r->origin, r->N);
        return (g0 > margin && g1 > margin && g2 > margin) ||
               (g0 < -margin && g1 < -margin && g2 < -margin);
    }
    case 4: {
        // On the segment's circle (centre c, radius rc) the sphere's
        // |X - O|^2 - R^2 is affine in X: rc^2 + |c - O|^2 - R^2
        // + 2 (X - c) . (c - O).  Its hull bounds hold there; the ends are
        // on the circle already.
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        double M[3], MP[3];
        for (int k = 0; k < 3; ++k) {
            M[k] = 0.5 * (E[0][k] + E[2][k]);
            MP[k] = E[1][k] - M[k];
        }
        shape_cf(sq, sh);
        const double kc = sh->k;
        double c[3], cO[3], E0c[3], E1c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = M[k] - kc * MP[k];
            cO[k] = c[k] - r->centre[k];
            E0c[k] = E[0][k] - c[k];
            E1c[k] = E[1][k] - c[k];
        }
        const double R2 = r->radius * r->radius;
        double ends[2];
        for (int i = 0; i < 2; ++i) {
            const double q[3] = {E[2 * i][0] - r->centre[0], E[2 * i][1] - r->centre[1],
                                 E[2 * i][2] - r->centre[2]};
            ends[i] = dot3_cf(q, q) - R2;
        }
        const double mid = dot3_cf(E0c, E0c) + dot3_cf(cO, cO) - R2 + 2.0 * dot3_cf(E1c, cO);
        // |X - O| - R beyond +-margin, squared out.
        const double hi = margin * (2.0 * r->radius + margin);
        if (ends[0] > hi && ends[1] > hi && mid > hi) return true;
        if (!(r->radius > margin)) return false;
        const double lo = -margin * (2.0 * r->radius - margin);
        return ends[0] < lo && ends[1] < lo && mid < lo;
    }
    default: return false;
    }
}

bool arc_events_cf(const CfForm& f, KV_SPLINE* bs, double margin, CfEvents* ev)
{
    if (bs->m != 2 || bs->rat == 0 || bs->dim != 3 || !bs->node0 || !bs->noden) return false;
    int arcs = 0;
    CfArcShape shape;
    // rho^2 and (rho - A) (rho + A) with their roots, as the shape: one
    // circle against a plane or sphere has them once.
    double rho2_kept = -1.0, rho_kept = 0.0, d_kept = -1.0, sq_kept = 0.0;
    for (KV_NODE* n = bs->node0; n != bs->noden; n = n->next) {
        if (!n || !n->next || !n->t || !n->next->t) return false;
        if (!(*n->next->t > *n->t)) continue;
        double E[3][3], w[3], K[4], sq[9];
        if (++arcs > kMaxArcs || !load_arc_cf(bs, n, E, w, K) || !is_arc_cf(E, w, K, sq))
            return false;
        if (arc_far_cf(f, E, sq, &shape, margin)) {
            if (arcs == 1) ev->add(K[1], E[0], n, false);
            ev->add(K[2], E[2], n, false);
            continue;
        }
        CfArc a;
        double A, B, C;
        as_arc_cf(E, K, sq, &shape, &a);
        if (!arc_trig_cf(f, a, &A, &B, &C)) return false;
        a.span = n;
        // A joint is one event: the segment before gave it.
        if (arcs == 1) ev->add(a.t0, a.E0, n, false);
        ev->add(a.t1, a.E2, n, false);
        const double rho2 = B * B + C * C;
        if (!same_cf(rho2, rho2_kept)) {
            rho2_kept = rho2;
            rho_kept = sqrt_cf(rho2);
        }
        const double rho = rho_kept;
        if (!(rho > 0.0)) continue;
        // g = A + rho cos(angle - phi), (cos phi, sin phi) = (B, C) / rho:
        // stationary at phi and phi + pi, zero at phi -+ delta with
        // cos delta = -A / rho (directions of length rho^2 below).
        arc_event_cf(a, B, C, rho, false, ev);
        arc_event_cf(a, -B, -C, rho, false, ev);
        if (std::fabs(A) < rho) {
            const double d = (rho - A) * (rho + A);
            if (!same_cf(d, d_kept)) {
                d_kept = d;
                sq_kept = sqrt_cf(d);
            }
            const double s = sq_kept;
            arc_event_cf(a, C * s - A * B, -A * C - B * s, rho2, true, ev);
            arc_event_cf(a, -A * B - C * s, B * s - A * C, rho2, true, ev);
        }
    }
    return arcs > 0;
}

// The part of X - o across the unit axis a; returns the part along it.
double across_axis_cf(const double* X, const double* o, const double* a, double* w)
{
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = X[k] - o[k];
    const double h = dot3_cf(p, a);
    for (int k = 0; k < 3; ++k) w[k] = p[k] - h * a[k];
    return h;
}

// The squared distance of X from the torus's centre circle.
double tube_d2_cf(const KV_TOR_PROP* r, const double* X)
{
    double w[3];
    const double z = across_axis_cf(X, r->centre, r->axis, w);
    const double q = len3_cf(w) - r->R;
    return q * q + z * z;
}

// The side of X farther than margin from the surface: 1 off the plane's
// normal side and outside the quadrics and the torus, -1 on the other
// side, 0 within margin.  The distances are compared squared where a root
// would be taken.
int side_cf(const CfForm& f, const double* X, double margin)
{
    double G;
    double rad = 0.0, d2 = 0.0;
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        G = difdot3_cf(X, r->origin, r->N);
        return G > margin ? 1 : (G < -margin ? -1 : 0);
    }
    case 2: {
        const auto* r = static_cast<const KV_CYL_PROP*>(f.rec);
        double w[3];
        across_axis_cf(X, r->start, r->axis, w);
        d2 = dot3_cf(w, w);
        rad = r->radius;
        break;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        const double p[3] = {X[0] - r->centre[0], X[1] - r->centre[1], X[2] - r->centre[2]};
        d2 = dot3_cf(p, p);
        rad = r->radius;
        break;
    }
    default: {
        const auto* r = static_cast<const KV_TOR_PROP*>(f.rec);
        d2 = tube_d2_cf(r, X);
        rad = r->r;
        break;
    }
    }
    // sqrt(d2) - rad beyond +-margin.
    const double out = rad + margin, in = rad - margin;
    if (d2 > out * out) return 1;
    return in > 0.0 && d2 < in * in ? -1 : 0;
}

// The sign the record's orientation gives the form's distance (the
// plane's normal is its record's own); 0 for none.
int orient_cf(const CfForm& f)
{
    int o = 0;
    switch (f.form) {
    case 1:
    case 21: return 1;
    case 2: o = static_cast<const KV_CYL_PROP*>(f.rec)->orient; break;
    case 4: o = static_cast<const KV_SPH_PROP*>(f.rec)->orient; break;
    case 5: o = static_cast<const KV_TOR_PROP*>(f.rec)->orient; break;
    default: break;
    }
    return o > 0 ? 1 : (o < 0 ? -1 : 0);
}

// The distance of a point on the surface from it, to rounding: the
// unsigned distance from the plane, the quadric or the torus.
double on_dist_cf(const CfForm& f, const double* X)
{
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        return std::fabs(difdot3_cf(X, r->origin, r->N));
    }
    case 2: {
        const auto* r = static_cast<const KV_CYL_PROP*>(f.rec);
        double w[3];
        across_axis_cf(X, r->start, r->axis, w);
        return std::fabs(len3_cf(w) - r->radius);
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        return std::fabs(dist3_cf(X, r->centre) - r->radius);
    }
    default: {
        const auto* r = static_cast<const KV_TOR_PROP*>(f.rec);
        return std::fabs(sqrt_cf(tube_d2_cf(r, X)) - r->r);
    }
    }
}

double box_size_cf(KV_SURFACE* srf)
{
    // The surface's kept box read in place when it is current (the box
    // slot's own test); else through the slot, which makes it.
    const KV_BOX* b = srf->box;
    if (srf->rec == KV_SURFACE_ID && srf->dim == 3 && b && b->min && b->max &&
        !(b->max[0] < b->min[0]))
        return (b->max[0] - b->min[0]) + (b->max[1] - b->min[1]) + (b->max[2] - b->min[2]);
    double lo[3], hi[3];
    if (kv_get_box(srf, lo, hi) != 0) return 0.0;
    return (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
}

// Smallest |x - k| over the distinct knots k of one direction, ends
// included.
double knot_gap_cf(KV_SURFACE* srf, int dir, double x)
{
    const double end = dir == 0 ? *srf->noden->u : *srf->noden->v;
    double best = std::fabs(x - end);
    for (KV_SNODE* n = srf->node0; n; n = dir == 0 ? n->unext : n->vnext) {
        const double* k = dir == 0 ? n->u : n->v;
        if (!k || *k > end) break;
        best = std::min(best, std::fabs(x - *k));
    }
    return best;
}

// The knots knot_gap_cf reads, into out (the domain's end first, then as
// the net holds them up to it, repeats and the end dropped); their count, or -2 when
// they do not fit.
int read_knots_cf(KV_SURFACE* srf, int dir, double* out)
{
    const double end = dir == 0 ? *srf->noden->u : *srf->noden->v;
    int n = 0;
    out[n++] = end;
    for (KV_SNODE* p = srf->node0; p; p = dir == 0 ? p->unext : p->vnext) {
        const double* k = dir == 0 ? p->u : p->v;
        if (!k || *k > end) break;
        if (*k == out[n - 1] || *k == end) continue;
        if (n == kMaxKnotsCf) return -2;
        out[n++] = *k;
    }
    return n;
}

// knot_gap_cf from the knots read once per pair.  Inline: asked twice a
// crossing, mostly of a handful of knots.
inline __attribute__((always_inline)) double knot_gap_read_cf(CfForm& f, KV_SURFACE* srf, int dir, double x)
{
    if (f.nknots[dir] == -1) f.nknots[dir] = read_knots_cf(srf, dir, f.knots[dir]);
    const int n = f.nknots[dir];
    if (n < 0) return knot_gap_cf(srf, dir, x);
    const double* k = f.knots[dir];
    double best = std::fabs(x - k[0]);
    // One span (the domain's two ends) is the common case: no loop.
    if (n == 2) return std::min(best, std::fabs(x - k[1]));
    for (int i = 1; i < n; ++i) best = std::min(best, std::fabs(x - k[i]));
    return best;
}

// Parameters within this of a knot sit on it (the records' knot flags).
constexpr double kKnotTolCf = 1e-10;

// x (>= 0) is small against the scale whose square is scale2 (or against
// 1 when the scale is below 1).
bool small2_cf(double x, double s, double scale2)
{
    return x < s || x * x < s * s * scale2;
}

// x moved onto the domain end lo or hi within kKnotTolCf.
double snap_cf(double x, double lo, double hi)
{
    if (std::fabs(x - lo) < kKnotTolCf) x = lo;
    if (std::fabs(x - hi) < kKnotTolCf) x = hi;
    return x;
}

// Polynomial splines (degree 2 up to kMaxPolyCf) against a plane or a
// sphere.  On each Bezier span the implicit function is a polynomial in
// the span's unit parameter: the signed distance from the plane (the
// span's degree) or |C - centre|^2 - r^2 (twice the degree).  Its roots are
// the crossings, the roots of its derivative the nearest and farthest
// approaches, and the knots between spans are events of their own (the
// function is monotone between the events, so their signs decide every
// crossing).
constexpr int kMaxPolyCf = 5;
constexpr int kMaxPolyDegCf = 2 * kMaxPolyCf;

// Bernstein coefficients b (degree n) on [0, 1] kept with their binomial
// factors, c_i = C(n, i) b_i, so that a value is one Horner pass.
struct BernCf {
    int n;
    double c[kMaxPolyDegCf + 1];
};

BernCf bern_scaled_cf(const double* b, int n)
{
    BernCf p;
    p.n = n;
    double binom = 1.0;
    for (int i = 0; i <= n; ++i) {
        p.c[i] = binom * b[i];
        binom = binom * (n - i) / (i + 1);
    }
    return p;
}

// The value at s in [0, 1]: Horner in s / (1 - s), or in (1 - s) / s past
// the middle, so that the ratio stays at most 1.
double bern_at_cf(const BernCf& p, double s)
{
    const int n = p.n;
    const bool low = s <= 0.5;
    const double big = low ? 1.0 - s : s, r = (low ? s : 1.0 - s) / big;
    double acc = low ? p.c[n] : p.c[0];
    for (int j = 1; j <= n; ++j) acc = acc * r + (low ? p.c[n - j] : p.c[j]);
    double pw = 1.0;
    for (int i = 0; i < n; ++i) pw *= big;
    return acc * pw;
}

// The value at s in [0, 1] and its derivative (*d; degree 2 and up) in one
// Horner pass of the same ratio as bern_at_cf: with f = (1 - s)^n A(r),
// r = s / (1 - s), f' = (1 - s)^(n - 2) (A'(r) - n (1 - s) A(r)), and the
// mirror past the middle.
double bern_at_d1_cf(const BernCf& p, double s, double* d)
{
    const int n = p.n;
    const bool low = s <= 0.5;
    const double big = low ? 1.0 - s : s, r = (low ? s : 1.0 - s) / big;
    double acc = low ? p.c[n] : p.c[0], dacc = 0.0;
    for (int j = 1; j <= n; ++j) {
        dacc = dacc * r + acc;
        acc = acc * r + (low ? p.c[n - j] : p.c[j]);
    }
    // dacc is the derivative of A in r (low) or of B in q (high), where
    // f = s^n B(q) past the middle: f' = s^(n - 2) (n s B - B').
    double pw = 1.0;
    for (int i = 2; i < n; ++i) pw *= big;
    *d = low ? pw * (dacc - n * big * acc) : pw * (n * big * acc - dacc);
    return acc * pw * big * big;
}

// The root of p in [a, b] where its values fa and fb at the ends differ in
// sign and its derivative keeps one sign: Newton steps kept inside the
// shrinking bracket, halving otherwise, until a step or the bracket is
// below rel (relative; at least a few units in the last place).
double bern_bracketed_cf(const BernCf& p, double a, double b, double fa, double fb, double rel)
{
    double x = a - fa * (b - a) / (fb - fa);
    if (!(x > a && x < b)) x = 0.5 * (a + b);
    for (int it = 0; it < 200; ++it) {
        double d = 0.0;
        const double f = bern_at_d1_cf(p, x, &d);
        if (f == 0.0) return x;
        if ((f < 0.0) == (fa < 0.0))
            a = x;
        else
            b = x;
        const double close = std::fmax(rel, 4.0 * kv_eps) * std::fmax(1.0, std::fabs(x));
        double y = d != 0.0 ? x - f / d : a;
        // Newton comes at a convex piece's root from one side, the
        // bracket's far end staying where it was: a step that small ends
        // it before the bracket turns it into halvings.
        if (std::fabs(y - x) <= close) return y > a && y < b ? y : x;
        if (!(y > a && y < b)) y = 0.5 * (a + b);
        if (b - a <= close) return y;
        x = y;
    }
    return x;
}

// Whether the coefficients change sign (zeros count as a change): the
// polynomial keeps its sign on [0, 1] when they do not.
bool bern_sign_change_cf(const double* b, int n)
{
    for (int i = 0; i <= n; ++i)
        if (!(b[i] > 0.0) != !(b[0] > 0.0) || b[i] == 0.0) return true;
    return false;
}

// Roots inside (0, 1) of the Bernstein polynomial b (degree n up to
// kMaxPolyDegCf), ascending: the monotone pieces between the roots of its
// derivative (found to kStatRelCf, recursively) are bracketed.  Roots at 0
// and 1 are left out: there a span ends, and a function vanishing at a
// span's end is the span-by-span route's.  When crit is given the
// derivative's roots go there and *ncrit is their count.
int bern_roots_cf(const double* b, int n, double* out, double rel, double* crit_out = nullptr,
                  int* ncrit = nullptr)
{
    if (ncrit) *ncrit = 0;
    if (n < 1 || (!crit_out && !bern_sign_change_cf(b, n))) return 0;
    if (n == 1) {
        // A line: its root in closed form.
        if (b[0] == 0.0 || b[1] == 0.0 || (b[0] < 0.0) == (b[1] < 0.0)) return 0;
        out[0] = b[0] / (b[0] - b[1]);
        return 1;
    }
    if (n == 2 && !crit_out) {
        // A parabola: the quadratic formula without cancellation, every
        // root inside (a double one too: it only ends a monotone piece of
        // the polynomial above).
        const double A = b[0] - 2.0 * b[1] + b[2], B = 2.0 * (b[1] - b[0]), C = b[0];
        double r[2];
        int nr = 0;
        if (A == 0.0) {
            if (B != 0.0) r[nr++] = -C / B;
        } else {
            const double disc = B * B - 4.0 * A * C;
            if (disc < 0.0) return 0;
            const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
            r[nr++] = q / A;
            if (q != 0.0) r[nr++] = C / q;
        }
        if (nr == 2 && r[1] < r[0]) std::swap(r[0], r[1]);
        int count = 0;
        for (int i = 0; i < nr; ++i)
            if (r[i] > 0.0 && r[i] < 1.0) out[count++] = r[i];
        return count;
    }
    double d[kMaxPolyDegCf], crit[kMaxPolyDegCf];
    for (int i = 0; i < n; ++i) d[i] = n * (b[i + 1] - b[i]);
    const int nc = bern_roots_cf(d, n - 1, crit, kStatRelCf);
    if (crit_out) {
        for (int i = 0; i < nc; ++i) crit_out[i] = crit[i];
        *ncrit = nc;
    }
    const BernCf p = bern_scaled_cf(b, n);
    double ends[kMaxPolyDegCf + 2];
    int ne = 0;
    ends[ne++] = 0.0;
    for (int i = 0; i < nc; ++i)
        if (crit[i] > ends[ne - 1] && crit[i] < 1.0) ends[ne++] = crit[i];
    ends[ne++] = 1.0;
    int count = 0;
    double f0 = b[0];
    for (int i = 0; i + 1 < ne; ++i) {
        const double f1 = i + 2 == ne ? b[n] : bern_at_cf(p, ends[i + 1]);
        if (i > 0 && f0 == 0.0)
            out[count++] = ends[i];  // on the axis at a stationary point
        else if (f0 != 0.0 && f1 != 0.0 && (f0 < 0.0) != (f1 < 0.0))
            out[count++] = bern_bracketed_cf(p, ends[i], ends[i + 1], f0, f1, rel);
        f0 = f1;
    }
    return count;
}

// Point and derivative (in the unit parameter) of the Bezier P (degree m,
// three coordinates a point) at s.
void bez_d1_cf(const double (*P)[3], int m, double s, double* C, double* D)
{
    double H[kMaxPolyCf + 1][3];
    for (int i = 0; i <= m; ++i)
        for (int k = 0; k < 3; ++k) H[i][k] = P[i][k];
    const double r = 1.0 - s;
    for (int level = m; level > 1; --level)
        for (int i = 0; i < level; ++i)
            for (int k = 0; k < 3; ++k) H[i][k] = r * H[i][k] + s * H[i + 1][k];
    for (int k = 0; k < 3; ++k) {
        C[k] = r * H[0][k] + s * H[1][k];
        D[k] = m * (H[1][k] - H[0][k]);
    }
}

// The span of bs starting at node n as a Bezier (its m + 1 points).
bool poly_span_cf(const KV_SPLINE* bs, KV_NODE* n, double (*P)[3])
{
    const int m = bs->m;
    double K[2 * kMaxPolyCf];
    if (!kv_bs_load_window(bs, n, &P[0][0], K, false)) return false;
    const double a = K[m - 1], b = K[m];
    if (K[2 * m - 1] != b) kv_bs_knot_shift_end(&P[0][0], K, b, m, 3);
    if (K[0] != a) kv_bs_knot_shift(&P[0][0], K, a, m, 3);
    return true;
}

// The implicit function on the Bezier P (degree m) in Bernstein form into
// b: the plane's signed distance, or the sphere's |C - centre|^2 - r^2.
// Its degree, or -1 for another form.
int poly_bern_cf(const CfForm& f, const double (*P)[3], int m, double* b)
{
    if (f.form == 1 || f.form == 21) {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        for (int i = 0; i <= m; ++i) b[i] = difdot3_cf(P[i], r->origin, r->N);
        return m;
    }
    if (f.form != 4) return -1;
    const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
    double Q[kMaxPolyCf + 1][3], binom[kMaxPolyCf + 1];
    double bc = 1.0;
    for (int i = 0; i <= m; ++i) {
        for (int k = 0; k < 3; ++k) Q[i][k] = P[i][k] - r->centre[k];
        binom[i] = bc;
        bc = bc * (m - i) / (i + 1);
    }
    // The product of two degree-m Bernstein forms: sum over i + j = k of
    // C(m, i) C(m, j) / C(2m, k) Q_i . Q_j.
    const double r2 = r->radius * r->radius;
    double bk = 1.0;
    for (int k = 0; k <= 2 * m; ++k) {
        double s = 0.0;
        for (int i = std::max(0, k - m); i <= std::min(m, k); ++i)
            s += binom[i] * binom[k - i] * dot3_cf(Q[i], Q[k - i]);
        b[k] = s / bk - r2;
        bk = bk * (2 * m - k) / (k + 1);
    }
    return 2 * m;
}

// margin: the distance the caller demands of every event but a crossing.
bool poly_events_cf(const CfForm& f, KV_SPLINE* bs, double margin, CfEvents* ev)
{
    // The margin in the function's units: the plane's is the distance d,
    // the sphere's d (d + 2r), at least the margin's on either side when
    // |d| passes it.
    double gmargin = margin;
    if (f.form == 4)
        gmargin *= 2.0 * std::fabs(static_cast<const KV_SPH_PROP*>(f.rec)->radius) + margin;
    const int m = bs->m;
    if (m < 2 || m > kMaxPolyCf || bs->rat != 0 || bs->dim != 3 || !bs->node0 || !bs->noden)
        return false;
    bool first = true;
    for (KV_NODE* n = bs->node0; n != bs->noden; n = n->next) {
        if (!n || !n->next || !n->t || !n->next->t) return false;
        const double t0 = *n->t, t1 = *n->next->t;
        if (!(t1 > t0)) continue;
        double P[kMaxPolyCf + 1][3], b[kMaxPolyDegCf + 1];
        if (!poly_span_cf(bs, n, P)) return false;
        const int deg = poly_bern_cf(f, P, m, b);
        if (deg < 0) return false;
        // The span's start is the curve's start or the joint the span
        // before gave.
        if (first) ev->add(t0, P[0], n, false);
        first = false;
        ev->add(t1, P[m], n, false);
        // A span whose coefficients all lie beyond the margin (the hull
        // holds the function) neither crosses nor comes near: its ends
        // stand for it.
        bool near = false;
        for (int i = 0; i <= deg && !near; ++i) near = !(std::fabs(b[i]) > gmargin);
        if (!near && !bern_sign_change_cf(b, deg)) continue;
        double roots[kMaxPolyDegCf], stat[kMaxPolyDegCf];
        int ns = 0;
        const int nr = bern_roots_cf(b, deg, roots, 0.0, stat, &ns);
        const double dt = t1 - t0, it = 1.0 / dt;
        double X[3], D[3];
        for (int i = 0; i < ns; ++i) {
            bez_d1_cf(P, m, stat[i], X, D);
            ev->add(t0 + stat[i] * dt, X, n, false);
        }
        for (int i = 0; i < nr; ++i) {
            // A crossing on a knot is the span-by-span route's (one record
            // for the two spans meeting there).
            const double t = t0 + roots[i] * dt;
            if (!(t - t0 > kKnotTolCf && t1 - t > kKnotTolCf)) return false;
            bez_d1_cf(P, m, roots[i], X, D);
            CfEvent* v = ev->add(t, X, n, true);
            if (v)
                for (int k = 0; k < 3; ++k) v->T[k] = D[k] * it;
        }
    }
    return !first;
}

// The crossing's parameters on the surface, read from the record.
bool foot_cf(const CfForm& f, KV_SURFACE* srf, const double* X, double* uv)
{
    double P[3] = {X[0], X[1], X[2]};
    void* rec = const_cast<void*>(f.rec);
    return f.form == 21 ? kv_pt_on_plnquad(srf, P, &uv[0], &uv[1], kv_tol_dist)
                        : kv_pt_on_form_rec(srf, f.form, rec, P, &uv[0], &uv[1], kv_tol_dist);
}

// Two crossings of a polynomial spline near enough in space for the
// span-by-span route's pruning to weigh them as one touch: that route
// keeps both when the curve at their middle parameter stands off the
// surface point at their middle (u, v), along its normal, by more than
// eps; asked here with room to spare.  A line's close crossings are a
// near tangency and are not weighed.  An arc's are weighed only on one
// segment: that route weighs a pair it joins across a joint on the later
// segment alone.  Rarely asked: kept out of the caller's body.
__attribute__((noinline)) bool kept_apart_cf(const CfForm& f, KV_SPLINE* bs, KV_SURFACE* srf,
                                             const CfEvent& a, const CfEvent& b, double eps)
{
    double uva[2], uvb[2], S[3], N[3], C[3];
    if (bs->m < 2 || (bs->rat != 0 && a.span != b.span) || !foot_cf(f, srf, a.X, uva) ||
        !foot_cf(f, srf, b.X, uvb))
        return false;
    const double u = 0.5 * (uva[0] + uvb[0]), v = 0.5 * (uva[1] + uvb[1]);
    if (kv_eval_srf_pt_normal(u, v, srf, S, N) < 0 ||
        kv_eval1_0(0.5 * (a.t + b.t), reinterpret_cast<KV_OB*>(bs), C) < 0)
        return false;
    return std::fabs(difdot3_cf(C, S, N)) > 2.0 * (eps + kv_tol_dist);
}

// The record of a clean crossing at t (near X), or null when it is not
// plainly clean: its foot off the domain, the curve nearly tangent there,
// or a knot line (the domain's edges among them) near enough for the
// knot-line crossings to find it.  The record is the one the span-by-span
// route makes at that point; its tests are settled before the record is
// allocated, and the surface's span is known from the knot gaps.
KV_CSXD* clean_crossing_cf(CfForm& f, KV_SPLINE* bs, const CfEvent& e, KV_SURFACE* srf,
                           double eps, KV_BLOCK* blk)
{
    // The crossing is on the surface to rounding (a root of its own
    // implicit function): its parameters are read straight from the
    // record, with no projection onto the surface first.
    double u = 0.0, v = 0.0;
    const auto* pln = static_cast<const KV_PLN_PROP*>(f.rec);
    if (f.pgram < 0) {
        f.pgram = f.form == 1 && pln->flag == 1 && pln->det != 0.0 && srf->dim == 3;
        if (f.pgram) f.pid = 1.0 / pln->det;
    }
    if (f.pgram) {
        // A parallelogram's record, solved in place (the answer of the
        // generic test below, without its checks and dispatch).
        if (!kv_pt_on_pgram_rec(pln, f.pid, e.X, *srf->node0->u, *srf->noden->u,
                                *srf->node0->v, *srf->noden->v, kv_tol_dist, &u, &v))
            return nullptr;
    } else {
        void* rec = const_cast<void*>(f.rec);
        double X[3] = {e.X[0], e.X[1], e.X[2]};
        if (!(f.form == 21 ? kv_pt_on_plnquad(srf, X, &u, &v, kv_tol_dist)
                           : kv_pt_on_form_rec(srf, f.form, rec, X, &u, &v, kv_tol_dist)))
            return nullptr;
    }
    KV_NODE* span = e.span;
    const double t0 = *span->t, t1 = *span->next->t;
    double t = e.t;
    int at_t = 0;
    if (std::fabs(t - t0) < kKnotTolCf) t = t0, at_t = 1;
    if (std::fabs(t - t1) < kKnotTolCf) t = t1, at_t = 1;
    if (t < t0 || t > t1) return nullptr;
    const double ua = *srf->node0->u, ub = *srf->noden->u, va = *srf->node0->v, vb = *srf->noden->v;
    const double uv[2] = {snap_cf(u, ua, ub), snap_cf(v, va, vb)};
    if (uv[0] < ua || uv[0] > ub || uv[1] < va || uv[1] > vb) return nullptr;
    double C[3], T[3], S[3], Su[3], Sv[3];
    if (at_t) {
        // Moved onto the knot: the span alone, as the span-by-span route
        // sees it, evaluated as a Bezier there.
        KV_SPLINE one = *bs;
        one.next = one.prev = &one;
        one.node0 = one.node = span;
        one.noden = span->next;
        one.n = 1;
        one.box = nullptr;
        one.props = nullptr;
        if (!kv_xcs_bez_d1(&one, t, C, T) && kv_eval_bs_d1(t, &one, C, T) < 0) return nullptr;
    } else {
        for (int k = 0; k < 3; ++k) {
            C[k] = e.X[k];
            T[k] = e.T[k];
        }
    }
    if (f.bilinear < 0) f.bilinear = (f.form == 1 || f.form == 21) && bilinear_plane_cf(srf, &f);
    if (f.bilinear)
        bilinear_plane_d1_cf(f, uv, S, Su, Sv);
    else if (!revolved_form_d1_cf(f.form, f.rec, uv, S, Su, Sv) &&
             kv_eval_srf_d1(uv[0], uv[1], srf, S, Su, Sv) < 0)
        return nullptr;
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double z = kv_eps10;
    // Lengths squared, and no quotients: these tests run for every
    // crossing.
    const double nl2 = dot3_cf(N, N), tl2 = dot3_cf(T, T), lu2 = dot3_cf(Su, Su),
                 lv2 = dot3_cf(Sv, Sv), z2 = z * z, nt2 = nl2 * tl2;
    // A normal that vanishes (a pole) is never a clean crossing's.
    if (!(nl2 >= z2)) return nullptr;
    // The sine of the curve's angle with the surface, TN / (|N| |T|), at
    // least 1e-3; each knot line farther (gap times the partial's length)
    // than 8 (eps + tol) / sine.
    const double TN = std::fabs(dot3_cf(T, N)), TN2 = TN * TN;
    if (!(tl2 > 0.0) || TN2 < 1e-6 * nt2) return nullptr;
    const double K = 8.0 * (eps + kv_tol_dist), need2 = K * K * nt2;
    const double gu = knot_gap_read_cf(f, srf, 0, u), gv = knot_gap_read_cf(f, srf, 1, v);
    if (gu * gu * TN2 * lu2 < need2 || gv * gv * TN2 * lv2 < need2) return nullptr;
    const double g = on_dist_cf(f, C);

    // Every field is written below.
    auto* p = static_cast<KV_CSXD*>(kv_block_alloc_raw(blk, sizeof(KV_CSXD)));
    if (!p) return nullptr;
    p->next = p->prev = p;
    p->t = t;
    p->uv[0] = uv[0];
    p->uv[1] = uv[1];
    double CS[3];
    for (int k = 0; k < 3; ++k) {
        p->C[k] = C[k];
        p->S[k] = S[k];
        CS[k] = C[k] - S[k];
    }
    p->dist = len3_cf(CS);
    p->at_t_knot = at_t;
    p->at_u_knot = gu < kKnotTolCf;
    p->at_v_knot = gv < kKnotTolCf;
    const double s = kv_sqrt_eps;
    p->parallel = nl2 > z2 && small2_cf(TN, s, nt2);
    p->md_S_to_C = tl2 > z2 && small2_cf(std::fabs(dot3_cf(CS, T)), s, tl2);
    if (p->dist < z + g) {
        p->md_C_to_su = p->md_C_to_sv = 1;
    } else {
        p->md_C_to_su = lu2 > z2 && small2_cf(std::fabs(dot3_cf(CS, Su)), s, lu2);
        p->md_C_to_sv = lv2 > z2 && small2_cf(std::fabs(dot3_cf(CS, Sv)), s, lv2);
    }
    p->from = p->to = -2;
    return p;
}

}  // namespace

int kv_xcs_form_d1(KV_SURFACE* srf, int form, const void* rec, const double* uv, double* S,
                   double* Su, double* Sv)
{
    if (!srf || !rec || !uv || !srf->node0 || !srf->noden) return 0;
    if (form == 1 || form == 21) {
        CfForm f;
        if (!bilinear_plane_cf(srf, &f)) return 0;
        bilinear_plane_d1_cf(f, uv, S, Su, Sv);
        return 1;
    }
    return revolved_form_d1_cf(form, rec, uv, S, Su, Sv) ? 1 : 0;
}

int kv_x_cs_closed(KV_XCS_HEADER* hdr)
{
    if (!hdr || !hdr->crv || !hdr->srf || hdr->csxd0) return 0;
    KV_SPLINE* bs = nullptr;
    if (hdr->crv->rec == KV_SPLINE_ID) {
        bs = reinterpret_cast<KV_SPLINE*>(hdr->crv);
    } else if (hdr->crv->rec == KV_CURVE_ID) {
        auto* crv = reinterpret_cast<KV_CURVE*>(hdr->crv);
        if (crv->nbs != 1) return 0;
        bs = crv->bs0;
    }
    if (!bs || bs->next != bs || (bs->props && kv_bs_is_prc(bs))) return 0;
    KV_SURFACE* srf = hdr->srf;
    // The form is the surface's type once its record is found (one look-up).
    if (kv_srf_is_prc(srf)) return 0;
    CfForm f;
    int st = 0;
    f.rec = kv_srf_form_rec(srf, &st);
    f.form = f.rec ? srf->stype : 0;
    if (f.form != 1 && f.form != 21 && f.form != 2 && f.form != 4 && f.form != 5) return 0;
    if (!f.rec || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u) return 0;

    CfEvents ev;
    // Near the surface anywhere but at a crossing, the span-by-span route
    // makes points or side codes of its own.
    const double e = hdr->eps, margin = 4.0 * (e + kv_tol_dist);
    const bool listed = bs->m == 1    ? line_events_cf(f, bs, margin, &ev)
                        : bs->rat == 0 ? poly_events_cf(f, bs, margin, &ev)
                                       : arc_events_cf(f, bs, margin, &ev);
    if (!listed || ev.full) return 0;
    // The surface's own side: its normal may point either way.
    const int orient = orient_cf(f);
    if (orient == 0) return 0;
    for (int i = 0; i < ev.n; ++i) {
        if (ev.e[i].cross) continue;
        const int side = side_cf(f, ev.e[i].X, margin);
        if (side == 0) return 0;
        ev.e[i].G = side * orient;
    }
    // The events in order along the curve (pointers: the events are large).
    const CfEvent* o[kMaxEvents];
    for (int i = 0; i < ev.n; ++i) o[i] = &ev.e[i];
    std::sort(o, o + ev.n, [](const CfEvent* a, const CfEvent* b) { return a->t < b->t; });
    double space = -1.0;  // read at the second crossing
    const CfEvent* last_cross = nullptr;
    int ncross = 0;
    for (int i = 0; i < ev.n; ++i) {
        if (!o[i]->cross) continue;
        ++ncross;
        // Rolle puts a stationary point between two crossings; without one
        // the roots are not to be trusted.  Close crossings the pruning
        // could join are left to the route that prunes.
        if (i == 0 || i + 1 == ev.n || o[i - 1]->cross || o[i + 1]->cross ||
            (o[i - 1]->G < 0.0) == (o[i + 1]->G < 0.0))
            return 0;
        if (last_cross) {
            if (space < 0.0) space = e + 0.05 * box_size_cf(srf);
            if (dist2_cf(last_cross->X, o[i]->X) <= space * space &&
                !kept_apart_cf(f, bs, srf, *last_cross, *o[i], e))
                return 0;
        }
        last_cross = o[i];
    }
    KV_CSXD* ring = nullptr;
    // Several crossings come from one block (one heap call; the ring's
    // free counts them off it); a lone one from the heap.  Without its
    // block the header stays as it was, as for a failed record.
    KV_BLOCK* blk = nullptr;
    if (ncross > 1 && !(blk = kv_block_new(kv_block_bytes(ncross, sizeof(KV_CSXD))))) return 0;
    for (int i = 0; i < ev.n; ++i) {
        if (!o[i]->cross) continue;
        KV_CSXD* p = clean_crossing_cf(f, bs, *o[i], srf, e, blk);
        if (!p) {
            kv_free_xcs_pts(&ring);
            kv_block_done(&blk);
            return 0;
        }
        p->from = o[i - 1]->G < 0.0 ? -1 : 1;
        p->to = o[i + 1]->G < 0.0 ? -1 : 1;
        // Ascending and far apart: the crossings join the ring as they come.
        if (ring) {
            KV_CSXD* last = ring->prev;
            p->prev = last;
            p->next = ring;
            last->next = p;
            ring->prev = p;
        } else {
            ring = p;
        }
    }
    kv_block_done(&blk);
    hdr->csxd0 = ring;
    return 1;
}

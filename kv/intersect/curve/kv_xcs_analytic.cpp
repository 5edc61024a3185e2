// kv_xcs_analytic.cpp: lines and circular arcs against analytic surfaces
// in closed form.
#include "kv/intersect/curve/kv_xcs_analytic.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_srf_ep.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Events along the curve: crossings (roots of the implicit function) and
// the places whose distance decides the crossings' side codes (stationary
// points, arc joints, curve ends).
struct CfEvent {
    double t;
    double G;  // signed distance from the surface; 0 for a crossing
    double X[3];
    KV_NODE* span;  // where the spline's evaluator is to look
    bool cross;
};

constexpr int kMaxArcs = 16;
constexpr int kMaxEvents = 6 * kMaxArcs + 12;

struct CfEvents {
    int n = 0;
    bool full = false;
    CfEvent e[kMaxEvents];
    void add(double t, const double* X, KV_NODE* span, bool cross)
    {
        if (n == kMaxEvents) {
            full = true;
            return;
        }
        CfEvent& v = e[n++];
        v.t = t;
        v.G = 0.0;
        v.cross = cross;
        v.span = span;
        for (int k = 0; k < 3; ++k) v.X[k] = X[k];
    }
};

// Plain lengths: the points here are of modest size, and these run for
// every event.
double len3_cf(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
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

// The root of c (degree n) in [a, b] where the values fa and fb at the ends
// differ in sign: Newton steps kept inside the shrinking bracket, halving
// otherwise, from the chord's root (the piece is monotone).
double bracketed_root_cf(const double* c, int n, double a, double b, double fa, double fb)
{
    double x = a - fa * (b - a) / (fb - fa);
    if (!(x > a && x < b)) x = 0.5 * (a + b);
    for (int it = 0; it < 200; ++it) {
        const double f = horner_cf(c, n, x);
        if (f == 0.0) return x;
        if ((f < 0.0) == (fa < 0.0))
            a = x;
        else
            b = x;
        double d = 0.0;
        for (int i = n; i >= 1; --i) d = d * x + i * c[i];
        double y = d != 0.0 ? x - f / d : a;
        if (!(y > a && y < b)) y = 0.5 * (a + b);
        // Newton near the root stalls between neighbouring doubles rather
        // than landing on a fixed point: a step of a few units in the last
        // place ends it as surely as a bracket that small.
        const double close = 4.0 * kv_eps * std::fmax(1.0, std::fabs(x));
        if (std::fabs(y - x) <= close || b - a <= close) return y;
        x = y;
    }
    return x;
}

// Roots of the power-form polynomial c (degree n, at most 4) in [a, b],
// ascending: the ends of the monotone pieces between the roots of its
// derivative are bracketed.  When crit is given and the derivative's roots
// were found on the way (degree 3 and up), they go there and *ncrit is
// their count; else *ncrit is -1.
int poly_roots_cf(const double* c, int n, double a, double b, double* out,
                  double* crit_out = nullptr, int* ncrit = nullptr)
{
    if (ncrit) *ncrit = -1;
    while (n > 0 && c[n] == 0.0) --n;
    if (n <= 0) return 0;
    if (n == 2) {
        // The quadratic formula without cancellation.
        const double disc = c[1] * c[1] - 4.0 * c[2] * c[0];
        if (disc < 0.0) return 0;
        const double q = -0.5 * (c[1] + std::copysign(std::sqrt(disc), c[1]));
        double r[2] = {q / c[2], q != 0.0 ? c[0] / q : q / c[2]};
        if (r[1] < r[0]) std::swap(r[0], r[1]);
        int count = 0;
        for (int i = 0; i < 2; ++i)
            if (r[i] >= a && r[i] <= b && (count == 0 || r[i] > out[count - 1])) out[count++] = r[i];
        return count;
    }
    double d[4], crit[4];
    for (int i = 0; i < n; ++i) d[i] = (i + 1) * c[i + 1];
    const int nc = poly_roots_cf(d, n - 1, a, b, crit);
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
            out[count++] = bracketed_root_cf(c, n, ends[i], ends[i + 1], f0, f1);
        }
        f0 = f1;
    }
    if (f0 == 0.0 && (count == 0 || out[count - 1] < ends[ne - 1])) out[count++] = ends[ne - 1];
    return count;
}

// The analytic surface: its form and record.
struct CfForm {
    int form = 0;
    const void* rec = nullptr;
};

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
        c[0] = kv_v_difdot(P0, r->origin, r->N, 3);
        c[1] = kv_v_dot(D, r->N, 3);
        return 1;
    }
    case 2: {
        const auto* r = static_cast<const KV_CYL_PROP*>(f.rec);
        double p[3], w[3], e[3];
        kv_v_diff(P0, r->start, p, 3);
        kv_v_sub_scaled(p, kv_v_dot(p, r->axis, 3), r->axis, w, 3);
        kv_v_sub_scaled(D, kv_v_dot(D, r->axis, 3), r->axis, e, 3);
        c[0] = kv_v_dot(w, w, 3) - r->radius * r->radius;
        c[1] = 2.0 * kv_v_dot(w, e, 3);
        c[2] = kv_v_dot(e, e, 3);
        return 2;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        double p[3];
        kv_v_diff(P0, r->centre, p, 3);
        c[0] = kv_v_dot(p, p, 3) - r->radius * r->radius;
        c[1] = 2.0 * kv_v_dot(p, D, 3);
        c[2] = kv_v_dot(D, D, 3);
        return 2;
    }
    case 5: {
        // (S - R^2 - r^2)^2 + 4 R^2 (Z^2 - r^2), S the squared distance from
        // the centre and Z the height over the equator.
        const auto* r = static_cast<const KV_TOR_PROP*>(f.rec);
        double p[3];
        kv_v_diff(P0, r->centre, p, 3);
        const double s0 = kv_v_dot(p, p, 3), s1 = 2.0 * kv_v_dot(p, D, 3), s2 = kv_v_dot(D, D, 3);
        const double z0 = kv_v_dot(p, r->axis, 3), z1 = kv_v_dot(D, r->axis, 3);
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

bool line_events_cf(const CfForm& f, KV_SPLINE* bs, CfEvents* ev)
{
    double P0[3], D[3], t0, t1, c[5];
    if (!as_line_cf(bs, P0, D, &t0, &t1)) return false;
    const int n = line_poly_cf(f, P0, D, c);
    if (n < 0) return false;
    double roots[4], stat[4], d[4], X[3];
    int ns = -1;
    const int nr = poly_roots_cf(c, n, 0.0, 1.0, roots, stat, &ns);
    // The stationary points are the derivative's roots; the quartic's
    // search found them already.
    if (ns < 0) {
        for (int i = 0; i < n; ++i) d[i] = (i + 1) * c[i + 1];
        ns = poly_roots_cf(d, n - 1, 0.0, 1.0, stat);
    }
    auto at = [&](double s, bool cross) {
        kv_v_add_scaled(P0, s, D, X, 3);
        ev->add(t0 + s * (t1 - t0), X, bs->node0, cross);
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
    double c[3], X[3], Y[3], r, cos_alpha, tau, t0, t1;
    double E0[3], E2[3];
    KV_NODE* span;
};

bool as_arc_cf(const double* P, const double* K, CfArc* arc)
{
    const double w0 = P[3], w1 = P[7], w2 = P[11];
    if (std::fabs(w0 - 1.0) > 1e-12 || std::fabs(w2 - 1.0) > 1e-12 || !(w1 > 1e-3)) return false;
    if (K[0] != K[1] || K[2] != K[3] || !(K[2] > K[1])) return false;
    double E1[3], M[3], MP[3], chord[3];
    const double i0 = 1.0 / w0, i1 = 1.0 / w1, i2 = 1.0 / w2;
    for (int k = 0; k < 3; ++k) {
        arc->E0[k] = P[k] * i0;
        E1[k] = P[4 + k] * i1;
        arc->E2[k] = P[8 + k] * i2;
        M[k] = 0.5 * (arc->E0[k] + arc->E2[k]);
        MP[k] = E1[k] - M[k];
        chord[k] = arc->E2[k] - arc->E0[k];
    }
    const double L0 = dist3_cf(E1, arc->E0), L2 = dist3_cf(E1, arc->E2);
    const double cl = len3_cf(chord), l = len3_cf(MP), h = 0.5 * cl;
    if (!(cl > 1e-9 * L0) || !(l > 1e-9 * L0) || std::fabs(L0 - L2) > 1e-9 * L0) return false;
    // A circular segment's shoulder weight is the cosine of its half opening.
    if (std::fabs(kv_v_dot(MP, chord, 3)) > 1e-9 * l * cl) return false;
    if (std::fabs(h / L0 - w1) > 1e-9) return false;
    const double k = h * h / (l * l);
    for (int i = 0; i < 3; ++i) {
        arc->c[i] = M[i] - k * MP[i];
        arc->X[i] = MP[i] / l;
        arc->Y[i] = chord[i] / cl;
    }
    arc->r = dist3_cf(arc->E0, arc->c);
    // cos alpha and tan(alpha / 2) of the half opening alpha.
    arc->cos_alpha = h / L0;
    arc->tau = l / (L0 + h);
    arc->t0 = K[1];
    arc->t1 = K[2];
    return true;
}

// g(a) = A + B cos a + C sin a along the arc; false for another form.
bool arc_trig_cf(const CfForm& f, const CfArc& a, double* A, double* B, double* C)
{
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        *A = kv_v_difdot(a.c, r->origin, r->N, 3);
        *B = a.r * kv_v_dot(a.X, r->N, 3);
        *C = a.r * kv_v_dot(a.Y, r->N, 3);
        return true;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        double q[3];
        kv_v_diff(a.c, r->centre, q, 3);
        *A = kv_v_dot(q, q, 3) + a.r * a.r - r->radius * r->radius;
        *B = 2.0 * a.r * kv_v_dot(q, a.X, 3);
        *C = 2.0 * a.r * kv_v_dot(q, a.Y, 3);
        return true;
    }
    default: return false;
    }
}

// The event at the angle of cosine co and sine si, when it lies inside
// (-alpha, alpha) (alpha below a right angle): the segment's ends are
// events of their own.  The segment's parameter runs with tan(angle / 2).
void arc_event_cf(const CfArc& a, double co, double si, bool cross, CfEvents* ev)
{
    if (!(co > a.cos_alpha)) return;
    const double s = 0.5 * (si / (1.0 + co) / a.tau + 1.0);
    if (!(s > 0.0 && s < 1.0)) return;
    double X[3];
    for (int k = 0; k < 3; ++k) X[k] = a.c[k] + a.r * (co * a.X[k] + si * a.Y[k]);
    ev->add(a.t0 + s * (a.t1 - a.t0), X, a.span, cross);
}

bool arc_events_cf(const CfForm& f, KV_SPLINE* bs, CfEvents* ev)
{
    if (bs->m != 2 || bs->rat == 0 || bs->dim != 3 || !bs->node0 || !bs->noden) return false;
    int arcs = 0;
    for (KV_NODE* n = bs->node0; n != bs->noden; n = n->next) {
        if (!n || !n->next || !n->t || !n->next->t) return false;
        if (!(*n->next->t > *n->t)) continue;
        double P[12], K[4];
        CfArc a;
        double A, B, C;
        if (++arcs > kMaxArcs || !kv_bs_load_window(bs, n, P, K, true) || !as_arc_cf(P, K, &a) ||
            !arc_trig_cf(f, a, &A, &B, &C))
            return false;
        a.span = n;
        // A joint is one event: the segment before gave it.
        if (arcs == 1) ev->add(a.t0, a.E0, n, false);
        ev->add(a.t1, a.E2, n, false);
        const double rho = std::sqrt(B * B + C * C);
        if (!(rho > 0.0)) continue;
        // g = A + rho cos(angle - phi): stationary at phi and phi + pi,
        // zero at phi -+ delta with cos delta = -A / rho.
        const double cp = B / rho, sp = C / rho;
        arc_event_cf(a, cp, sp, false, ev);
        arc_event_cf(a, -cp, -sp, false, ev);
        if (std::fabs(A) < rho) {
            const double cd = -A / rho, sd = std::sqrt((rho - A) * (rho + A)) / rho;
            arc_event_cf(a, cp * cd + sp * sd, sp * cd - cp * sd, true, ev);
            arc_event_cf(a, cp * cd - sp * sd, sp * cd + cp * sd, true, ev);
        }
    }
    return arcs > 0;
}

// Distance from the surface, positive off the plane's normal side and
// outside the quadrics and the torus.
double signed_dist_cf(const CfForm& f, const double* X)
{
    switch (f.form) {
    case 1:
    case 21: {
        const auto* r = static_cast<const KV_PLN_PROP*>(f.rec);
        return kv_v_difdot(X, r->origin, r->N, 3);
    }
    case 2: {
        const auto* r = static_cast<const KV_CYL_PROP*>(f.rec);
        double p[3], w[3];
        kv_v_diff(X, r->start, p, 3);
        kv_v_sub_scaled(p, kv_v_dot(p, r->axis, 3), r->axis, w, 3);
        return len3_cf(w) - r->radius;
    }
    case 4: {
        const auto* r = static_cast<const KV_SPH_PROP*>(f.rec);
        return dist3_cf(X, r->centre) - r->radius;
    }
    default: {
        const auto* r = static_cast<const KV_TOR_PROP*>(f.rec);
        double p[3], w[3];
        kv_v_diff(X, r->centre, p, 3);
        const double z = kv_v_dot(p, r->axis, 3);
        kv_v_sub_scaled(p, z, r->axis, w, 3);
        const double q = len3_cf(w) - r->R;
        return std::sqrt(q * q + z * z) - r->r;
    }
    }
}

double box_size_cf(KV_OB* ob)
{
    double lo[3], hi[3];
    if (!ob || kv_get_box(ob, lo, hi) != 0) return 0.0;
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

// The record of a clean crossing at t (near X), or null when it is not
// plainly clean: its foot off the domain, the curve nearly tangent there,
// or a knot line (the domain's edges among them) near enough for the
// knot-line crossings to find it.
KV_CSXD* clean_crossing_cf(const CfForm& f, KV_SPLINE* bs, KV_NODE* span, KV_SURFACE* srf, double t,
                           const double* X, double eps)
{
    // The span alone, as the span-by-span route sees it: its ends mark the
    // record's knot flag and it is evaluated as a Bezier.
    KV_SPLINE one = *bs;
    one.next = one.prev = &one;
    one.node0 = one.node = span;
    one.noden = span->next;
    one.n = 1;
    one.box = nullptr;
    one.props = nullptr;
    double u = 0.0, v = 0.0, d = 0.0;
    int err = 0;
    void* rec = const_cast<void*>(f.rec);
    if (!kv_pt_srf_ep_form(srf, f.form, rec, X, &u, &v, eps, &d, &err) || err) return nullptr;
    double T[3], Su[3], Sv[3], N[3];
    int e = 0;
    KV_CSXD* p = kv_bld_csxd_form(t, u, v, &one, srf, f.form, f.rec, &e, T, Su, Sv);
    if (!p || e) {
        if (p) kv_free_xcs_pt(&p);
        return nullptr;
    }
    kv_v_cross(Su, Sv, N);
    const double nl = len3_cf(N), tl = len3_cf(T);
    const double sine = nl > 0.0 && tl > 0.0 ? std::fabs(kv_v_dot(T, N, 3)) / (nl * tl) : 0.0;
    const double need = 8.0 * (eps + kv_tol_dist) / std::fmax(sine, 1e-3);
    if (sine < 1e-3 || knot_gap_cf(srf, 0, u) * len3_cf(Su) < need ||
        knot_gap_cf(srf, 1, v) * len3_cf(Sv) < need)
        kv_free_xcs_pt(&p);
    return p;
}

}  // namespace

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
    CfForm f;
    f.form = kv_srf_form(srf);
    if (f.form != 1 && f.form != 21 && f.form != 2 && f.form != 4 && f.form != 5) return 0;
    int st = 0;
    f.rec = kv_srf_form_rec(srf, &st);
    if (!f.rec || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u) return 0;

    CfEvents ev;
    if (!(bs->m == 1 ? line_events_cf(f, bs, &ev) : arc_events_cf(f, bs, &ev)) || ev.full) return 0;
    // Near the surface anywhere but at a crossing, the span-by-span route
    // makes points or side codes of its own.
    const double e = hdr->eps, margin = 4.0 * (e + kv_tol_dist);
    double orient = 0.0;
    for (int i = 0; i < ev.n; ++i) {
        if (ev.e[i].cross) continue;
        ev.e[i].G = signed_dist_cf(f, ev.e[i].X);
        if (!(std::fabs(ev.e[i].G) > margin)) return 0;
        if (orient == 0.0) {
            // The surface's own side: its normal may point either way.
            const double G = kv_pt_anl_form_dist(ev.e[i].X, f.form, f.rec, &st);
            if (st || !(std::fabs(G) > margin)) return 0;
            orient = (G < 0.0) == (ev.e[i].G < 0.0) ? 1.0 : -1.0;
        }
        ev.e[i].G *= orient;
    }
    // The events in order along the curve (pointers: the events are large).
    const CfEvent* o[kMaxEvents];
    for (int i = 0; i < ev.n; ++i) o[i] = &ev.e[i];
    std::sort(o, o + ev.n, [](const CfEvent* a, const CfEvent* b) { return a->t < b->t; });
    const double space = e + 0.05 * box_size_cf(srf);
    const CfEvent* last_cross = nullptr;
    for (int i = 0; i < ev.n; ++i) {
        if (!o[i]->cross) continue;
        // Rolle puts a stationary point between two crossings; without one
        // the roots are not to be trusted.  Close crossings the pruning
        // could join are left to the route that prunes.
        if (i == 0 || i + 1 == ev.n || o[i - 1]->cross || o[i + 1]->cross ||
            (o[i - 1]->G < 0.0) == (o[i + 1]->G < 0.0))
            return 0;
        if (last_cross && dist3_cf(last_cross->X, o[i]->X) <= space) return 0;
        last_cross = o[i];
    }
    KV_CSXD* ring = nullptr;
    for (int i = 0; i < ev.n; ++i) {
        if (!o[i]->cross) continue;
        KV_CSXD* p = clean_crossing_cf(f, bs, o[i]->span, srf, o[i]->t, o[i]->X, e);
        if (!p) {
            kv_free_xcs_pts(&ring);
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
    hdr->csxd0 = ring;
    return 1;
}

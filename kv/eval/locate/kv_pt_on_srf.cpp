// kv_pt_on_srf.cpp: point-on-surface tests.
#include "kv/eval/locate/kv_pt_on_srf.h"

#include <cmath>

#include "kv/construct/kv_vtol.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/locate/kv_pt_on_crv.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kParTol = 1e-10;
constexpr double kSqrtEps = 1.4901161193847656e-8;
constexpr double kTenEps = 2.220446049250313e-15;

// x snapped to lo or hi within e; false when outside [lo, hi] then.
bool snap_in(double* x, double lo, double hi, double e)
{
    if (std::fabs(*x - lo) <= e)
        *x = lo;
    else if (std::fabs(*x - hi) <= e)
        *x = hi;
    return *x >= lo && *x <= hi;
}

void domain(KV_SURFACE* s, double* ua, double* ub, double* va, double* vb)
{
    *ua = *s->node0->u, *ub = *s->noden->u, *va = *s->node0->v, *vb = *s->noden->v;
}

// Euclidean point of a control node.
void cp(const KV_SURFACE* s, const KV_SNODE* x, double* out)
{
    const bool homog = s->ratu == -1 || s->ratv == -1;
    const double w = homog ? x->Pw[s->dim] : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = x->Pw[c] / (w != 0.0 ? w : 1.0);
}

bool usable(KV_SURFACE* s, const double* P, const double* u, const double* v)
{
    return s && P && u && v && s->dim == 3 && s->node0 && s->noden && s->node0->u && s->noden->u;
}

template <class T> T* record(KV_SURFACE* srf, int form, int* status)
{
    int local = 0;
    if (kv_srf_form(srf) != form) return nullptr;
    return static_cast<T*>(kv_srf_form_rec(srf, status ? status : &local));
}

}  // namespace

void kv_weight_casteljau(double w0, double w1, double w2, double s, double* m01, double* W,
                         double* m12)
{
    *m01 = (1 - s) * w0 + s * w1;
    *m12 = (1 - s) * w1 + s * w2;
    *W = (1 - s) * *m01 + s * *m12;
}

int kv_conic_end_param(int n, const double* X, const double* E, const double* M, const double* F,
                       const double* EM, double wE, double wM, double wF, double* h, double* e,
                       double* B)
{
    (void)E;
    const double L = kv_v_dot(EM, EM, n);
    if (L < 1e-12) return 3;
    const double g = kv_v_difdot(X, M, EM, n) / L;
    *h = 1.0 - g;
    if (*h < kParTol) {
        *h = *e = *B = 0.0;
        return 1;
    }
    if (*h > 1.0 - kParTol) {
        *h = *e = *B = 1.0;
        return 2;
    }
    const double hh = *h;
    *e = hh * wE / (hh * wE + (1.0 - hh) * wM);
    const double g2 = kv_v_difdot(X, F, EM, n) / L;
    const double A = 2.0 * wM * wM * (1.0 - hh) + hh * wE * wF * g2;
    if (std::fabs(A) < kTenEps) return 3;
    double b = ((1.0 - hh * hh) * wM * wM + hh * hh * wE * wF) / A;
    *B = b < 0.0 ? 0.0 : (b > 1.0 ? 1.0 : b);
    return 0;
}

int kv_pt_on_conic_span(KV_CONIC_PROP* r, const double* X, double* t, double tol)
{
    if (!r || !X || !t || r->disc == 0.0 || r->dim < 2 || r->dim > 3) return 0;
    const int n = r->dim;
    double D[3];
    kv_v_diff(X, r->P1, D, n);
    const double da = kv_v_dot(D, r->a, n), db = kv_v_dot(D, r->b, n);
    double l0 = (db * r->ab - da * r->bb) / r->disc;
    double l2 = (da * r->ab - db * r->aa) / r->disc;
    // A point within tol of the span near one of its ends may fall just
    // outside the control triangle, by about tol over the shorter leg: such
    // coordinates count as 0, and the foot's distance decides below.
    const double band = std::fmax(1e-7, 4.0 * tol / std::sqrt(std::fmin(r->aa, r->bb)));
    if (l0 > -band && l0 < 0.0) l0 = 0.0;
    if (l2 > -band && l2 < 0.0) l2 = 0.0;
    double l1 = 1.0 - l0 - l2;
    if (l1 > -band && l1 < 0.0) l1 = 0.0;
    if (l0 < 0.0 || l1 < 0.0 || l2 < 0.0) return 0;
    // The implicit value is dimensionless: it only filters, scaled by the
    // span's size; the distance of the span's point decides at the end.
    const double size = std::sqrt(std::fmax(r->aa, r->bb));
    if (std::fabs(l0 * l2 - l1 * l1 * r->k) > 16.0 * (1.0 + r->k) * tol / size) return 0;
    if (l0 + l2 < kTenEps) return 0;
    const double rho = l2 / (l0 + l2);
    const double w0 = r->w0, w1 = r->w1, w2 = r->w2;
    auto closed = [&]() {
        const double a = std::sqrt(l0 * w2), b = std::sqrt(l2 * w0);
        if (l0 >= 0.5) return l2 == 0.0 ? 0.0 : b / (a + b);
        return l0 != 0.0 ? 1.0 - a / (a + b) : 1.0;
    };
    double tau = 0.0, h = 0.0, e = 0.0, B = 0.0, m01, W, m12;
    if (rho > 0.99) {
        const int k = kv_conic_end_param(n, X, r->P2, r->P1, r->P0, r->b, w2, w1, w0, &h, &e, &B);
        if (k == 1) {
            tau = 1.0;
        } else if (k == 0 && h < 0.25) {
            kv_weight_casteljau(w2, w1, w0, e, &m01, &W, &m12);
            const double p = std::sqrt(B * w2), q = std::sqrt((1.0 - B) * W);
            tau = 1.0 - e * p / (p + q);
        } else {
            tau = closed();
        }
    } else if (rho < 0.01) {
        const int k = kv_conic_end_param(n, X, r->P0, r->P1, r->P2, r->a, w0, w1, w2, &h, &e, &B);
        if (k == 1) {
            tau = 0.0;
        } else if (k == 0 && h < 0.25) {
            kv_weight_casteljau(w0, w1, w2, e, &m01, &W, &m12);
            const double p = std::sqrt(B * w0), q = std::sqrt((1.0 - B) * W);
            tau = e * p / (p + q);
        } else {
            tau = closed();
        }
    } else {
        tau = closed();
    }
    // The closed form is exact on the arc; off it, the foot decides.
    double Q[3];
    tau = kv_conic_span_foot(r, X, tau);
    kv_conic_span_point(r, tau, Q);
    if (kv_v_dist2(Q, X, n) > tol * tol) return 0;
    double x = r->t0 + (r->t1 - r->t0) * tau;
    snap_in(&x, r->t0, r->t1, kParTol);
    *t = x;
    return 1;
}

int kv_pt_on_arcs(KV_CONIC_PROP* arcs, int count, const double* X, double* t, double tol)
{
    if (!arcs || !X || !t) return 0;
    for (int i = 0; i < count; ++i)
        if (kv_pt_on_conic_span(&arcs[i], X, t, tol)) return 1;
    return 0;
}

namespace {

int on_pln_rec(KV_SURFACE* srf, const KV_PLN_PROP* r, const double* P, double* u, double* v,
               double tol)
{
    if (!r || r->det == 0.0) return 0;
    if (r->flag == 1) {
        double ua, ub, va, vb;
        domain(srf, &ua, &ub, &va, &vb);
        return kv_pt_on_pgram_rec(r, 1.0 / r->det, P, ua, ub, va, vb, tol, u, v);
    }
    // Plain double sums (as the circle tests below): every crossing a
    // curve-surface intersection places on a plane comes here, and the
    // tolerance is far above their rounding.
    const double D[3] = {P[0] - r->origin[0], P[1] - r->origin[1], P[2] - r->origin[2]};
    if (std::fabs(D[0] * r->N[0] + D[1] * r->N[1] + D[2] * r->N[2]) > tol) return 0;
    // Corners that are no parallelogram: the net is bilinear, not affine,
    // and only the quad's own solution gives (u, v).
    double Q[3] = {P[0], P[1], P[2]};
    const int q = kv_pt_on_plnquad(srf, Q, u, v, tol);
    return q ? 1 : 0;
}

int on_cyl_rec(KV_SURFACE* srf, KV_CYL_PROP* r, const double* P, double* u, double* v, double tol)
{
    if (!r || !(r->length > 0.0)) return 0;
    double ua, ub, va, vb;
    domain(srf, &ua, &ub, &va, &vb);
    double D[3], X[3];
    kv_v_diff(P, r->start, D, 3);
    const double h = kv_v_dot(D, r->axis, 3), s = h / r->length;
    double* ax = r->pdir == 1 ? u : v;
    double* ci = r->pdir == 1 ? v : u;
    const double lo = r->pdir == 1 ? ua : va, hi = r->pdir == 1 ? ub : vb;
    *ax = lo + s * (hi - lo);
    if (!snap_in(ax, lo, hi, (hi - lo) * kParTol)) return 0;
    kv_v_sub_scaled(D, h, r->axis, X, 3);
    kv_v_sum(r->start, X, X, 3);
    return kv_pt_on_arcs(r->arcs, r->narcs, X, ci, tol);
}

int on_cone_rec(KV_SURFACE* srf, KV_CNE_PROP* r, const double* P, double* u, double* v, double tol)
{
    if (!r || r->length == 0.0) return 0;
    double ua, ub, va, vb;
    domain(srf, &ua, &ub, &va, &vb);
    double A[3], B[3], D[3];
    cp(srf, srf->node0, A);
    cp(srf, srf->noden, B);
    const double h0 = kv_v_difdot(A, r->c1, r->axis, 3), hn = kv_v_difdot(B, r->c1, r->axis, 3);
    kv_v_diff(P, r->c1, D, 3);
    const double f = kv_v_dot(D, r->axis, 3);
    const bool line_v = r->kind == 0 || r->kind == 2;
    double* ln = line_v ? v : u;
    double* ci = line_v ? u : v;
    const double lo = line_v ? va : ua, hi = line_v ? vb : ub;
    *ln = h0 >= hn ? hi + f * (lo - hi) / r->length : lo + f * (hi - lo) / r->length;
    const double e = (hi - lo) * kParTol;
    // Off a slanted end circle along the normal, a point within tol of the
    // cone lies beyond the end by up to tol along the axis.
    if (!snap_in(ln, lo, hi, std::fmax(e, (hi - lo) * tol / r->length))) return 0;
    double R[3];
    kv_v_sub_scaled(D, f, r->axis, R, 3);
    const double J = kv_v_len(R, 3);
    // The distance from the cone is the radial deviation times the cosine
    // of the half angle.
    const double dev = J - ((r->length - f) * r->r1 + f * r->r2) / r->length;
    const double dr = r->r2 - r->r1;
    const double cosa = r->length / std::sqrt(r->length * r->length + dr * dr);
    if (std::fabs(dev) * cosa > tol) return 0;
    if (J >= e) {
        double X[3];
        if (r->r1 <= r->r2)
            kv_v_add_scaled(r->c2, r->r2 / J, R, X, 3);
        else
            kv_v_add_scaled(r->c1, r->r1 / J, R, X, 3);
        return kv_pt_on_arcs(r->arcs, r->narcs, X, ci, tol);
    }
    if (r->r1 >= e) return 0;
    // The apex: any circular parameter names it.
    *ci = line_v ? ua : va;
    return 1;
}

// Plain double arithmetic on 3-vectors for the circle tests: they run for
// every crossing a curve-surface intersection places, and their tolerances
// are far above the rounding the general vector routines' extended sums
// avoid.
inline double dot3_on(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double dist3_on(const double* a, const double* b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3_on(d, d));
}

// on_circle_arcs: X on count consecutive spans of one circle (centre C,
// radius rad), *t its parameter.  The foot is X's central projection F; on a circular span from
// P0 to P2 with end weights w0, w2, F's parameter tau has
// tau / (1 - tau) = sqrt(w0 / w2) |F - P0| / |P2 - F| (the half chords are
// the sines of the half angles), exact near the ends where Newton's start
// would be poor.  F lies on the span whose middle control point is on F's
// side of the chord; first hit wins, as with the general arcs.  Off every
// span (a domain short of the whole circle), the nearest span end within
// tol.  -1 when a span has no positive weights or X is the centre (the
// general arcs decide).

// The span search of on_circle_arcs for F already on the circle: 1 with
// *t set, 0 off every span, -1 for a span without positive weights.
int on_circle_spans(const KV_CONIC_PROP* arcs, int count, const double* F, double* t)
{
    for (int i = 0; i < count; ++i) {
        const KV_CONIC_PROP& a = arcs[i];
        if (a.dim != 3 || !(a.w0 > 0.0) || !(a.w1 > 0.0) || !(a.w2 > 0.0)) return -1;
        // (F - M) . (P1 - M), M the chord's middle.
        double side = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double m = 0.5 * (a.P0[c] + a.P2[c]);
            side += (F[c] - m) * (a.P1[c] - m);
        }
        // Rounding at a span's end may put F a hair outside: the end then.
        if (side < -1e-12 * (a.aa + a.bb)) continue;
        const double c0 = dist3_on(F, a.P0), c2 = dist3_on(a.P2, F);
        // Equal end weights (the usual circle) cancel.
        const bool even = a.w0 == a.w2;
        const double p = even ? c0 : std::sqrt(a.w0) * c0, q = even ? c2 : std::sqrt(a.w2) * c2;
        double tau = side < 0.0 ? (c0 <= c2 ? 0.0 : 1.0) : p / (p + q);
        if (!(tau >= 0.0 && tau <= 1.0)) tau = c0 <= c2 ? 0.0 : 1.0;
        double x = a.t0 + (a.t1 - a.t0) * tau;
        snap_in(&x, a.t0, a.t1, kParTol);
        *t = x;
        return 1;
    }
    return 0;
}

// The nearest span end to X within tol.
int on_circle_ends(const KV_CONIC_PROP* arcs, int count, const double* X, double* t, double tol)
{
    double best = tol * tol;
    int hit = 0;
    for (int i = 0; i < count; ++i) {
        const double d0 = kv_v_dist2(X, arcs[i].P0, 3), d2 = kv_v_dist2(X, arcs[i].P2, 3);
        if (d0 <= best) best = d0, *t = arcs[i].t0, hit = 1;
        if (d2 <= best) best = d2, *t = arcs[i].t1, hit = 1;
    }
    return hit;
}

int on_circle_arcs(const KV_CONIC_PROP* arcs, int count, const double* C, double rad,
                   const double* X, double* t, double tol)
{
    const double D[3] = {X[0] - C[0], X[1] - C[1], X[2] - C[2]};
    const double len = std::sqrt(dot3_on(D, D));
    if (!(len > 0.0)) return -1;
    if (std::fabs(len - rad) > tol) return 0;
    const double k = rad / len;
    const double F[3] = {C[0] + k * D[0], C[1] + k * D[1], C[2] + k * D[2]};
    const int hit = on_circle_spans(arcs, count, F, t);
    return hit != 0 ? hit : on_circle_ends(arcs, count, X, t, tol);
}

// The circle test when it decides, else the general arcs.
int on_circle_or_arcs(KV_CONIC_PROP* arcs, int count, const double* C, double rad,
                      const double* X, double* t, double tol)
{
    const int k = on_circle_arcs(arcs, count, C, rad, X, t, tol);
    return k >= 0 ? k : kv_pt_on_arcs(arcs, count, X, t, tol);
}

// As on_circle_or_arcs for X placed on the circle by the caller (its
// radius scaled to rad): no distance to measure or foot to take.
int on_circle_or_arcs_at(KV_CONIC_PROP* arcs, int count, const double* X, double* t, double tol)
{
    const int hit = on_circle_spans(arcs, count, X, t);
    if (hit > 0) return 1;
    return hit == 0 ? on_circle_ends(arcs, count, X, t, tol) : kv_pt_on_arcs(arcs, count, X, t, tol);
}

// P's offset from the axis through O (unit A): its height h along the axis
// and the radial part R, |R| = e.
void axial_split(const double* P, const double* O, const double* A, double* h, double* R,
                 double* e)
{
    const double D[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
    *h = dot3_on(D, A);
    for (int c = 0; c < 3; ++c) R[c] = D[c] - *h * A[c];
    *e = std::sqrt(dot3_on(R, R));
}

// circle_span_at: the parameter of the direction G (from the centre of a
// circle of radius rho, |G| = g > 0) on the spans of that circle.  On a span
// with equal end weights, m = P1 - C has length rho w0 / w1 and e = P2 - P0;
// G lies on the span when its angle psi from m is within the half sweep a,
// G.m >= rho g, and the span's parameter is the half-angle tangent's linear
// map, tau = 1/2 + tan(psi/2) / (2 tan(a/2)); in the record's terms
// tau = 1/2 + rho^2 (w0 + w1) G.e / (|e|^2 (rho w0 g + w1 G.m)), no square
// root.  False when G is on no span or a span's weights are not those of
// a circle's (the chord route decides).
bool circle_span_at(const KV_CONIC_PROP* arcs, int count, const double* C, double rho,
                    const double* G, double g, double* t)
{
    const double r2 = rho * rho;
    for (int i = 0; i < count; ++i) {
        const KV_CONIC_PROP& a = arcs[i];
        if (a.dim != 3 || !(a.w0 > 0.0) || !(a.w1 > 0.0) || a.w0 != a.w2) return false;
        const double m[3] = {a.P1[0] - C[0], a.P1[1] - C[1], a.P1[2] - C[2]};
        const double Gm = dot3_on(G, m), rg = rho * g;
        // Rounding at a span's end may put G a hair outside: the end then.
        if (Gm < rg * (1.0 - 1e-12)) continue;
        const double e[3] = {a.P2[0] - a.P0[0], a.P2[1] - a.P0[1], a.P2[2] - a.P0[2]};
        const double den = a.s * (a.w0 * rg + a.w1 * Gm);
        if (!(den > 0.0)) return false;
        double tau = 0.5 + r2 * (a.w0 + a.w1) * dot3_on(G, e) / den;
        tau = tau < 0.0 ? 0.0 : (tau > 1.0 ? 1.0 : tau);
        double x = a.t0 + (a.t1 - a.t0) * tau;
        snap_in(&x, a.t0, a.t1, kParTol);
        *t = x;
        return true;
    }
    return false;
}

// The sphere's (u, v) from P's frame: the meridian through P and the
// parallel through it, each read by circle_span_at.  -1 when that cannot
// decide (the chord route then does).
int on_sph_frame(KV_SPH_PROP* r, const double* P, double* u, double* v, double tol)
{
    const double D[3] = {P[0] - r->centre[0], P[1] - r->centre[1], P[2] - r->centre[2]};
    const double h = dot3_on(D, r->axis);
    const double R[3] = {D[0] - h * r->axis[0], D[1] - h * r->axis[1], D[2] - h * r->axis[2]};
    const double f2 = dot3_on(R, R), f = std::sqrt(f2), len = std::sqrt(f2 + h * h);
    if (!(len > 0.0)) return -1;
    if (std::fabs(len - r->radius) > tol) return 0;
    const bool p1 = r->pdir == 1;
    // The meridian in the reference half-plane, about the centre.
    const double G[3] = {f * r->ref[0] + h * r->axis[0], f * r->ref[1] + h * r->axis[1],
                         f * r->ref[2] + h * r->axis[2]};
    double mer = 0.0, par = 0.0;
    if (!circle_span_at(p1 ? r->varcs : r->uarcs, p1 ? r->nvarcs : r->nuarcs, r->centre, r->radius,
                        G, len, &mer))
        return -1;
    if (f < kSqrtEps) {
        par = p1 ? r->uarcs[0].t0 : r->varcs[0].t0;
    } else if (!circle_span_at(p1 ? r->uarcs : r->varcs, p1 ? r->nuarcs : r->nvarcs,
                               p1 ? r->cu : r->cv, p1 ? r->ru : r->rv, R, f, &par)) {
        return -1;
    }
    *(p1 ? v : u) = mer;
    *(p1 ? u : v) = par;
    return 1;
}

int on_sph_rec(KV_SPH_PROP* r, const double* P, double* u, double* v, double tol)
{
    if (!r) return 0;
    const int direct = on_sph_frame(r, P, u, v, tol);
    if (direct >= 0) return direct;
    double R[3], X[3], e, f;
    axial_split(P, r->centre, r->axis, &e, R, &f);
    for (int c = 0; c < 3; ++c) X[c] = r->centre[c] + f * r->ref[c] + e * r->axis[c];
    const bool p1 = r->pdir == 1;
    // Meridian parameter first, then the one around the axis: both arcs
    // are circles (the meridian about the centre, the parallel a control
    // row about its own centre on the axis).
    if (!on_circle_or_arcs(p1 ? r->varcs : r->uarcs, p1 ? r->nvarcs : r->nuarcs, r->centre,
                           r->radius, X, p1 ? v : u, tol))
        return 0;
    if (f < kSqrtEps) {
        *(p1 ? u : v) = p1 ? r->uarcs[0].t0 : r->varcs[0].t0;
        return 1;
    }
    // X on the parallel by construction: R has length f.
    const double* cp = p1 ? r->cu : r->cv;
    const double k = (p1 ? r->ru : r->rv) / f;
    for (int c = 0; c < 3; ++c) X[c] = cp[c] + k * R[c];
    return on_circle_or_arcs_at(p1 ? r->uarcs : r->varcs, p1 ? r->nuarcs : r->nvarcs, X,
                                p1 ? u : v, tol);
}

// As the sphere: P turned into the reference half-plane meets the tube's
// circle there (the record's minor circle, centred R off the axis), then
// its radial direction meets the parallel of the control row.
int on_tor_rec(KV_TOR_PROP* r, const double* P, double* u, double* v, double tol)
{
    if (!r) return 0;
    double R[3], X[3], h, e;
    axial_split(P, r->centre, r->axis, &h, R, &e);
    if (e == 0.0) return 0;
    for (int c = 0; c < 3; ++c) X[c] = r->centre[c] + e * r->ref[c] + h * r->axis[c];
    const bool p1 = r->pdir == 1;
    if (!on_circle_or_arcs(p1 ? r->varcs : r->uarcs, p1 ? r->nvarcs : r->nuarcs, p1 ? r->cv : r->cu,
                           p1 ? r->rv : r->ru, X, p1 ? v : u, tol))
        return 0;
    // X on the parallel by construction: R has length e.
    const double* cp = p1 ? r->cu : r->cv;
    const double k = (p1 ? r->ru : r->rv) / e;
    for (int c = 0; c < 3; ++c) X[c] = cp[c] + k * R[c];
    return on_circle_or_arcs_at(p1 ? r->uarcs : r->varcs, p1 ? r->nuarcs : r->nvarcs, X,
                                p1 ? u : v, tol);
}

}  // namespace

int kv_pt_on_pln(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    return on_pln_rec(srf, record<KV_PLN_PROP>(srf, 1, status), P, u, v, tol);
}

int kv_pt_on_cyl(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    return on_cyl_rec(srf, record<KV_CYL_PROP>(srf, 2, status), P, u, v, tol);
}

int kv_pt_on_cone(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    return on_cone_rec(srf, record<KV_CNE_PROP>(srf, 3, status), P, u, v, tol);
}

int kv_pt_on_sph(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    return on_sph_rec(record<KV_SPH_PROP>(srf, 4, status), P, u, v, tol);
}

int kv_pt_on_tor(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    return on_tor_rec(record<KV_TOR_PROP>(srf, 5, status), P, u, v, tol);
}

int kv_pt_on_form_rec(KV_SURFACE* srf, int form, void* rec, const double* P, double* u, double* v,
                      double tol)
{
    if (!usable(srf, P, u, v) || !rec) return 0;
    switch (form) {
    case 1: return on_pln_rec(srf, static_cast<KV_PLN_PROP*>(rec), P, u, v, tol);
    case 2: return on_cyl_rec(srf, static_cast<KV_CYL_PROP*>(rec), P, u, v, tol);
    case 3: return on_cone_rec(srf, static_cast<KV_CNE_PROP*>(rec), P, u, v, tol);
    case 4: return on_sph_rec(static_cast<KV_SPH_PROP*>(rec), P, u, v, tol);
    case 5: return on_tor_rec(static_cast<KV_TOR_PROP*>(rec), P, u, v, tol);
    default: return 0;
    }
}

int kv_pt_on_rev(KV_SURFACE* srf, const double* P, double* u, double* v, KV_REV_PROP* r, double tol,
                 int* status)
{
    if (!usable(srf, P, u, v) || !r) return 0;
    if (r->srf != srf) {
        kv_rev_prop_release(r);
        if (!kv_bld_rev_prop(srf, r)) return 0;
    }
    double D[3], R[3], X[3];
    kv_v_diff(P, r->axpt, D, 3);
    const double h = kv_v_dot(D, r->axis, 3);
    kv_v_sub_scaled(D, h, r->axis, R, 3);
    const double d = kv_v_len(R, 3);
    kv_v_comb3(1.0, r->axpt, d, r->ref, h, r->axis, X, 3);
    const bool k1 = r->kind == 1;
    int local = 0;
    if (!kv_bs_pt_on(k1 ? &r->vline.bs : &r->uline.bs, X, k1 ? v : u, tol,
                     status ? status : &local))
        return 0;
    double* around = k1 ? u : v;
    if (d < kSqrtEps) {
        *around = k1 ? r->arcs[0].t0 : r->arcs[0].t1;
        return 1;
    }
    kv_v_add_scaled(r->axpt, r->radius / d, R, X, 3);
    return kv_pt_on_arcs(r->arcs, r->narcs, X, around, tol);
}

namespace {

// x . (y x N)
double trip(const double* x, const double* y, const double* N)
{
    double c[3];
    kv_v_cross(y, N, c);
    return kv_v_dot(x, c, 3);
}

// The unit coordinate along one direction: 0 unsolved, 1 one value, 2 two
// (the first choice in *s, the alternative in *alt).
int quad_coord(double qa, double qb, double qc, double* s, double* alt)
{
    if (std::fabs(qa) > kTenEps * std::fabs(qb)) {
        double roots[2];
        const int n = kv_quad_roots(1.0, qb / qa, qc / qa, roots);
        if (n == 1) {
            *s = roots[0];
            return 1;
        }
        if (n == 2) {
            auto in = [](double x) { return x >= 0.0 && x <= 1.0; };
            auto gap = [](double x) { return x < 0.0 ? -x : (x > 1.0 ? x - 1.0 : 0.0); };
            int pick = 1;
            if (in(roots[0]))
                pick = 0;
            else if (in(roots[1]))
                pick = 1;
            else
                pick = gap(roots[0]) < gap(roots[1]) ? 0 : 1;
            *s = roots[pick];
            *alt = roots[1 - pick];
            return 2;
        }
        *s = -qb / (2.0 * qa);
        return 1;
    }
    if (kTenEps * std::fabs(qc) >= std::fabs(qb)) return 0;
    *s = -qc / qb;
    return 1;
}

}  // namespace

int kv_pt_on_plnquad(KV_SURFACE* srf, double* P, double* u, double* v, double tol)
{
    if (!usable(srf, P, u, v)) return 0;
    *u = *v = 1e15;
    KV_SNODE* S = srf->nu == 1 && srf->nv == 1 ? srf->node0 : (srf->node ? srf->node : srf->node0);
    if (!S || !S->unext || !S->vnext || !S->unext->vnext || !S->Pw || !S->unext->Pw ||
        !S->vnext->Pw || !S->unext->vnext->Pw)
        return 0;
    srf->node = S;
    double M[3], N[3];
    if (kv_eval_srf_mid_normal(srf, M, N) < 0) return 0;
    srf->node = S;
    double P00[3], P10[3], P11[3], P01[3];
    cp(srf, S, P00);
    cp(srf, S->unext, P10);
    cp(srf, S->unext->vnext, P11);
    cp(srf, S->vnext, P01);
    int code = 0;
    const double* pole = nullptr;
    if (kv_v_same_rel(P00, P10, 3))
        code = 2, pole = P00;
    else if (kv_v_same_rel(P10, P11, 3))
        code = 3, pole = P10;
    if (kv_v_same_rel(P11, P01, 3))
        code = 4, pole = P11;
    else if (kv_v_same_rel(P01, P00, 3))
        code = 5, pole = P01;
    double Dm[3];
    kv_v_diff(P, M, Dm, 3);
    const double delta = kv_v_dot(Dm, N, 3);
    if (kv_v_len(P, 3) * 2.220446049250313e-16 < std::fabs(delta))
        kv_v_sub_scaled(P, delta, N, P, 3);
    const double su0 = *S->u, su1 = *S->unext->u, sv0 = *S->v, sv1 = *S->vnext->v;
    double s = 1e15, t = 1e15, sa = 0.0, ta = 0.0;
    int result = 0, ns = 0, nt = 0;
    if (code && kv_v_same_rel(P, pole, 3)) {
        s = code == 3 ? 1.0 : 0.0;
        t = code == 4 ? 1.0 : 0.0;
        result = code;
    } else {
        double a[3], b[3], c[3], d[3], e[3], f[3], g[3];
        kv_v_diff(P10, P00, a, 3);  // P10 - P00
        kv_v_diff(P11, P01, b, 3);  // P11 - P01
        kv_v_diff(P01, P, c, 3);    // P01 - P
        kv_v_diff(P00, P, d, 3);    // P00 - P
        kv_v_diff(P01, P00, e, 3);  // P01 - P00
        kv_v_diff(P11, P10, f, 3);  // P11 - P10
        kv_v_diff(P10, P, g, 3);    // P10 - P
        ns = quad_coord(trip(a, b, N), trip(a, c, N) + trip(d, b, N), trip(d, c, N), &s, &sa);
        nt = quad_coord(trip(e, f, N), trip(e, g, N) + trip(d, f, N), trip(d, g, N), &t, &ta);
        result = ns && nt ? 1 : 0;
    }
    auto map = [](double x, double a, double b) { return x == 1e15 ? x : (1 - x) * a + x * b; };
    *u = map(s, su0, su1);
    *v = map(t, sv0, sv1);
    if (result == 1 && (ns == 2 || nt == 2)) {
        double Q[3];
        kv_eval_srf_pt(*u, *v, srf, Q);
        if (kv_v_dist(P, Q, 3) > tol) {
            const double ss[2] = {s, ns == 2 ? sa : s}, tt[2] = {t, nt == 2 ? ta : t};
            double best = kv_v_dist2(P, Q, 3);
            double bu = *u, bv = *v;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) {
                    if (i == 0 && j == 0) continue;
                    const double cu = map(ss[i], su0, su1), cv = map(tt[j], sv0, sv1);
                    kv_eval_srf_pt(cu, cv, srf, Q);
                    const double e2 = kv_v_dist2(P, Q, 3);
                    if (e2 < best) best = e2, bu = cu, bv = cv;
                }
            *u = bu, *v = bv;
        }
    }
    if (std::fabs(delta) > tol) result = 0;
    double ua, ub, va, vb;
    domain(srf, &ua, &ub, &va, &vb);
    const bool in_u = snap_in(u, ua, ub, kParTol);
    const bool in_v = snap_in(v, va, vb, kParTol);
    return in_u && in_v ? result : 0;
}

int kv_pt_on_srf(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    switch (kv_srf_form(srf)) {
    case 1: return kv_pt_on_pln(srf, P, u, v, tol, status);
    case 2: return kv_pt_on_cyl(srf, P, u, v, tol, status);
    case 3: return kv_pt_on_cone(srf, P, u, v, tol, status);
    case 4: return kv_pt_on_sph(srf, P, u, v, tol, status);
    case 5: return kv_pt_on_tor(srf, P, u, v, tol, status);
    case 21: {
        // The caller's point stays where it is.
        double Q[3] = {P[0], P[1], P[2]};
        return kv_pt_on_plnquad(srf, Q, u, v, tol);
    }
    case 6: {
        KV_ANL_FORM form;
        if (kv_srf_form_fill(srf, &form)) {
            const int r = kv_pt_on_rev(srf, P, u, v, &form.rev, tol, status);
            kv_rev_prop_release(&form.rev);
            if (r) return r;
        }
        break;
    }
    default: break;
    }
    double uv[2], bound = -2.0;
    if (!kv_srf_global_closest(srf, kv_srf_patch_closest, nullptr, P, uv, &bound, status)) return 0;
    *u = uv[0];
    *v = uv[1];
    return bound <= tol * tol ? 1 : 0;
}

int kv_pt_on_srf_near(KV_SURFACE* srf, double* P, double* u, double* v, double tol, int* status)
{
    if (!usable(srf, P, u, v)) return 0;
    const int form = kv_srf_form(srf);
    if ((form >= 1 && form <= 6) || form == 21) return kv_pt_on_srf(srf, P, u, v, tol, status);
    double foot[3];
    const int r = kv_srf_project_newton(srf, P, u, v, foot, tol);
    if (!r || kv_v_dist2(foot, P, srf->dim) > tol * tol) return 0;
    kv_v_copy(foot, P, srf->dim);
    return r;
}

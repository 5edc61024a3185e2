// kv_mass_sphere_arcs.cpp: sphere faces bounded by circular arcs (see
// kv_mass_sphere_arcs.h).
#include "kv/eval/mass/kv_mass_sphere_arcs.h"

#include <cmath>
#include <initializer_list>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_span_poly.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr double kArcPi = 3.14159265358979323846;
constexpr int kArcI = 10;
// Arcs an edge may hold, at most.
constexpr int kArcMax = 64;
// Points on the unit sphere, and curves meeting or tangent, within this.
constexpr double kArcOn = 1e-9;
// A corner's vertices, and an edge's ends against its p-curve's, within
// this (unit sphere): the model's edges meet within their tolerances.
constexpr double kArcJoin = 1e-7;
// A p-curve's samples within this of their edge's arcs (unit sphere).
constexpr double kArcDev = 1e-6;
// A turn within this of a half turn is a cusp: its sign is unknown.
constexpr double kArcCusp = 1e-6;
// Solid angles within this of 0 or 4 pi are left to the other paths.
constexpr double kArcWhole = 1e-6;
// Rounding on the closed forms, per unit of their terms.
constexpr double kArcRound = 1e-14;

// One arc on the unit sphere: x(phi) = d m + rho (cos phi a + sin phi b),
// phi from 0 to psi > 0, counter-clockwise about m.
struct SphArc {
    double x0[3], x1[3];  // ends
    double t0[3], t1[3];  // unit tangents there, along the run
    double m[3], a[3], b[3];
    double d, rho, psi;
    double cpsi, spsi;  // cos psi, sin psi
};

double arc_dist3(const double* p, const double* q)
{
    const double e[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return kv_v_len(e, 3);
}

// The arc through x0, xm, x1 (unit sphere) with tangents T0, T1 at its
// ends: false unless the circle through the three points has those
// tangents (a conic of degree 2 with its ends, end tangents and one more
// point on a circle is that circle).
bool arc_make(const double* x0, const double* xm, const double* x1, const double* T0,
              const double* T1, SphArc* arc)
{
    for (const double* x : {x0, xm, x1})
        if (std::fabs(kv_v_len(x, 3) - 1) > kArcOn) return false;
    const double p[3] = {x1[0] - xm[0], x1[1] - xm[1], x1[2] - xm[2]};
    const double q[3] = {x0[0] - xm[0], x0[1] - xm[1], x0[2] - xm[2]};
    kv_v_cross(p, q, arc->m);
    const double lm = kv_v_len(arc->m, 3);
    // Three points nearly on one line: a sliver of an arc, its plane
    // unknown.
    if (!(lm > 1e-10)) return false;
    for (double& c : arc->m) c /= lm;
    arc->d = kv_v_dot(arc->m, x0, 3);
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = x0[k] - arc->d * arc->m[k];
    arc->rho = kv_v_len(r, 3);
    if (!(arc->rho > 1e-8)) return false;
    for (int k = 0; k < 3; ++k) arc->a[k] = r[k] / arc->rho;
    kv_v_cross(arc->m, arc->a, arc->b);
    auto angle = [arc](const double* x) {
        double s[3];
        for (int k = 0; k < 3; ++k) s[k] = x[k] - arc->d * arc->m[k];
        const double phi = std::atan2(kv_v_dot(s, arc->b, 3), kv_v_dot(s, arc->a, 3));
        return phi > 0 ? phi : phi + 2 * kArcPi;
    };
    arc->psi = angle(x1);
    if (!(angle(xm) < arc->psi)) return false;
    const double c = std::cos(arc->psi), s = std::sin(arc->psi);
    arc->cpsi = c;
    arc->spsi = s;
    double e1[3];
    for (int k = 0; k < 3; ++k) e1[k] = -s * arc->a[k] + c * arc->b[k];
    const double* want[2] = {arc->b, e1};
    const double* got[2] = {T0, T1};
    double* keep[2] = {arc->t0, arc->t1};
    for (int i = 0; i < 2; ++i) {
        const double l = kv_v_len(got[i], 3);
        if (!(l > 0)) return false;
        double u[3], x[3];
        for (int k = 0; k < 3; ++k) u[k] = got[i][k] / l;
        kv_v_cross(u, want[i], x);
        if (kv_v_len(x, 3) > 1e3 * kArcOn || kv_v_dot(u, want[i], 3) <= 0) return false;
        for (int k = 0; k < 3; ++k) keep[i][k] = want[i][k];
    }
    for (int k = 0; k < 3; ++k) {
        arc->x0[k] = x0[k];
        arc->x1[k] = x1[k];
    }
    return true;
}

// The arcs of a 3-D curve (a spline or a curve's members), in its own
// order, into arcs; their count, or -1 when one span is no arc on the
// sphere about C of radius R.
int arcs_of(KV_OB* crv, const double* C, double R, SphArc* arcs)
{
    KV_SPLINE* first = nullptr;
    int members = 1;
    if (kv_type(crv) == KV_SPLINE_ID) {
        first = static_cast<KV_SPLINE*>(crv);
    } else if (kv_type(crv) == KV_CURVE_ID) {
        auto* c = static_cast<KV_CURVE*>(crv);
        first = c->bs0;
        members = c->nbs;
    }
    if (!first || members < 1) return -1;
    int count = 0;
    KV_SPLINE* bs = first;
    for (int j = 0; j < members; ++j, bs = bs->next) {
        if (!bs || bs->dim != 3 || bs->m != 2 || !bs->node0 || !bs->noden) return -1;
        long steps = 0;
        for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) {
            if (!x || !x->next || !x->t || !x->next->t || ++steps > bs->n) return -1;
            const double t0 = *x->t, t1 = *x->next->t;
            if (!(t1 > t0)) continue;
            if (count == kArcMax) return -1;
            double P[3][3], T[2][3];
            const double ts[3] = {t0, 0.5 * (t0 + t1), t1};
            for (int i = 0; i < 3; ++i) {
                double* PD[2] = {P[i], i == 1 ? nullptr : T[i / 2]};
                if (kv_eval1(ts[i], bs, i == 2 ? -1 : 1, i == 1 ? 0 : 1, PD) < 0) return -1;
                for (int k = 0; k < 3; ++k) P[i][k] = (P[i][k] - C[k]) / R;
            }
            if (!arc_make(P[0], P[1], P[2], T[0], T[1], arcs + count)) return -1;
            ++count;
        }
    }
    return count;
}

// The same arcs run the other way: each about -m from the other end.
void arcs_reverse(SphArc* arcs, int count)
{
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        const SphArc t = arcs[i];
        arcs[i] = arcs[j];
        arcs[j] = t;
    }
    for (int i = 0; i < count; ++i) {
        SphArc& g = arcs[i];
        double x[3], t[3], a[3];
        // The old end is the new start: its radial direction the new a.
        for (int k = 0; k < 3; ++k) {
            x[k] = g.x0[k];
            t[k] = g.t0[k];
            g.x0[k] = g.x1[k];
            g.t0[k] = -g.t1[k];
            g.x1[k] = x[k];
            g.t1[k] = -t[k];
            g.m[k] = -g.m[k];
            a[k] = (g.x0[k] + g.d * g.m[k]) / g.rho;
        }
        g.d = -g.d;
        for (int k = 0; k < 3; ++k) g.a[k] = a[k];
        kv_v_cross(g.m, g.a, g.b);
    }
}

// How far x lies from the nearest of the arcs (huge when beside them all).
// The arc *hint (the last sample's nearest) is tried first: its small
// distance lets the plane test pass over the others at once; the answer
// is the same in any order.
double arcs_dist(const SphArc* arcs, int count, const double* x, int* hint)
{
    double best = 1e300;
    const int first = *hint >= 0 && *hint < count ? *hint : 0;
    for (int j = 0; j < count; ++j) {
        const int i = j == 0 ? first : j <= first ? j - 1 : j;
        const SphArc& g = arcs[i];
        const double r = std::fabs(g.m[0] * x[0] + g.m[1] * x[1] + g.m[2] * x[2] - g.d);
        if (!(r < best)) continue;
        double s[3];
        for (int k = 0; k < 3; ++k) s[k] = x[k] - g.d * g.m[k];
        // In the plane: s at angle th from a, |s| cos th, |s| sin th, and
        // |s| sin(psi - th); th within [0, psi] told by signs alone.
        const double c = s[0] * g.a[0] + s[1] * g.a[1] + s[2] * g.a[2];
        const double sn = s[0] * g.b[0] + s[1] * g.b[1] + s[2] * g.b[2];
        const double q = g.spsi * c - g.cpsi * sn;
        const double len = std::sqrt(c * c + sn * sn);
        const double slack = -kArcJoin * len;
        const bool in = g.psi <= kArcPi ? sn >= slack && q >= slack : sn >= slack || q >= slack;
        if (!in) continue;
        const double dist = std::fmax(r, std::fabs(len - g.rho));
        if (dist < best) {
            best = dist;
            *hint = i;
        }
    }
    return best;
}

// One arc's share of the sums: sum d psi into *kg, of 1/2 x cross dx into
// I1, of (nu x^T + x nu^T) ds into Q (11, 22, 33, 12, 13, 23).
void arc_add(const SphArc& g, double* kg, double* I1, double* Q)
{
    const double d = g.d, rho = g.rho, psi = g.psi;
    const double s = std::sin(psi), c = std::cos(psi), s2 = std::sin(2 * psi);
    *kg += d * psi;
    double U[3];
    for (int k = 0; k < 3; ++k) U[k] = s * g.a[k] + (1 - c) * g.b[k];
    const double cc = 0.5 * psi + 0.25 * s2, ss = 0.5 * psi - 0.25 * s2, cs = 0.5 * s * s;
    for (int k = 0; k < 3; ++k) I1[k] += 0.5 * (rho * rho * psi * g.m[k] - rho * d * U[k]);
    static const int kI[6] = {0, 1, 2, 0, 0, 1};
    static const int kJ[6] = {0, 1, 2, 1, 2, 2};
    for (int e = 0; e < 6; ++e) {
        const int i = kI[e], j = kJ[e];
        const double W = cc * g.a[i] * g.a[j] + ss * g.b[i] * g.b[j] +
                         cs * (g.a[i] * g.b[j] + g.b[i] * g.a[j]);
        Q[e] += rho * ((d * d - rho * rho) * (U[i] * g.m[j] + g.m[i] * U[j]) + 2 * d * rho * W -
                       2 * rho * d * psi * g.m[i] * g.m[j]);
    }
}

// The walk over one loop: each edge's arcs checked against its p-curve and
// summed, the turns between consecutive arcs.
struct ArcWalk {
    KV_SURFACE* srf;
    const double* C;
    double R;
    double kg = 0, turns = 0, length = 0, dev = 0, terms = 0;
    double I1[3] = {0, 0, 0}, Q[6] = {0, 0, 0, 0, 0, 0};
    double best2 = 0;  // |Su x Sv|^2 of the sample that set sgn
    int sgn = 0;
    // Turns back at a pole: the loop runs up a seam, round the pole along
    // a degenerate edge spanning the period, and down the seam's twin.
    long pole_turns = 0;
    bool pole = false, pole_first = false;  // a pole edge since the last arc, before the first
    bool have_prev = false, have_first = false;
    double first_x[3], first_t[3], prev_x[3], prev_t[3];
    SphArc arcs[kArcMax];
};

// The surface's point at the parameters K (unit sphere) into x and,
// unless T is null, the tangent along the parameter direction D there;
// with `sense`, the surface's sense at the point kept where it is least
// degenerate.
bool surface_point(ArcWalk* w, const double* K, const double* D, double* x, double* T, bool sense)
{
    const bool d1 = T || sense;
    double P[3], Su[3], Sv[3], N[3];
    double* S[3] = {P, Su, Sv};
    if (kv_srf_poly_eval(K[0], K[1], w->srf, d1 ? 1 : 0, P, d1 ? Su : nullptr, d1 ? Sv : nullptr) != 1 &&
        kv_eval2(K[0], K[1], w->srf, 1, d1 ? 1 : 0, S) < 0)
        return false;
    for (int k = 0; k < 3; ++k) x[k] = (P[k] - w->C[k]) / w->R;
    if (T)
        for (int k = 0; k < 3; ++k) T[k] = Su[k] * D[0] + Sv[k] * D[1];
    if (!sense) return true;
    kv_v_cross(Su, Sv, N);
    const double len2 = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
    if (len2 > w->best2) {
        w->best2 = len2;
        w->sgn = N[0] * x[0] + N[1] * x[1] + N[2] * x[2] >= 0 ? 1 : -1;
    }
    return true;
}

// The p-curve's point at t (unit sphere) and, unless T is null, its
// tangent there; the surface's sense kept as surface_point keeps it.
bool pcurve_point(ArcWalk* w, KV_SPLINE* bs, double t, int side, double* x, double* T)
{
    double K[2], D[2];
    double* KD[2] = {K, D};
    if (kv_eval1(t, bs, side, T ? 1 : 0, KD) < 0) return false;
    return surface_point(w, K, D, x, T, true);
}

// Spans of a p-curve member whose samples are evaluated together.
constexpr int kArcBatch = 32;

// The samples of one p-curve member against the edge's count arcs, their
// largest distance kept in w->dev.  A fitted p-curve meets its target at
// the ends and middles of its spans: it strays most between, at about a
// quarter from either end.  The parameters of up to kArcBatch spans go to
// the spline's batch evaluator at once, which keeps each span's power form
// for the next walk (kv_eval1 one by one where its cache cannot be had,
// and for a procedural curve, whose net only approximates it); the sense
// from the first sample of each span (one a span is plenty).
bool member_samples(ArcWalk* w, KV_SPLINE* bs, int count, int* hint)
{
    const bool batch = !kv_bs_is_prc(bs);
    double t[2 * kArcBatch], K[4 * kArcBatch];
    int k = 0;
    long steps = 0;
    for (KV_NODE* x = bs->node0;; x = x->next) {
        const bool end = x == bs->noden;
        if (!end) {
            if (!x || !x->next || !x->t || !x->next->t || ++steps > bs->n) return false;
            const double t0 = *x->t, t1 = *x->next->t;
            if (t1 > t0) {
                t[k++] = t0 + 0.25 * (t1 - t0);
                t[k++] = t0 + 0.75 * (t1 - t0);
            }
        }
        if (k == 2 * kArcBatch || (end && k > 0)) {
            if (!batch || kv_bs_eval_pts(bs, k, t, K) != 0)
                for (int i = 0; i < k; ++i) {
                    double* KD[1] = {K + 2 * i};
                    if (kv_eval1(t[i], bs, 1, 0, KD) < 0) return false;
                }
            for (int i = 0; i < k; ++i) {
                double p[3];
                if (!surface_point(w, K + 2 * i, nullptr, p, nullptr, i % 2 == 0)) return false;
                w->dev = std::fmax(w->dev, arcs_dist(w->arcs, count, p, hint));
            }
            k = 0;
        }
        if (end) return true;
    }
}

// A turn onto the arc starting at x with unit tangent t.
bool arc_join(ArcWalk* w, const double* x, const double* t)
{
    if (!w->have_prev) {
        for (int k = 0; k < 3; ++k) {
            w->first_x[k] = x[k];
            w->first_t[k] = t[k];
        }
        w->have_first = true;
        w->pole_first = w->pole;
        w->pole = false;
        return true;
    }
    if (arc_dist3(w->prev_x, x) > kArcJoin) return false;
    const bool pole = w->pole;
    w->pole = false;
    double cr[3];
    kv_v_cross(w->prev_t, t, cr);
    const double turn = std::atan2(kv_v_dot(cr, x, 3), kv_v_dot(w->prev_t, t, 3));
    if (std::fabs(turn) > kArcPi - kArcCusp) {
        // Round a pole the region holds (or, seen from the other side,
        // lacks): its sign waits for the surface's sense.  Any other cusp
        // is a sliver whose side is unknown.
        if (!pole) return false;
        ++w->pole_turns;
        return true;
    }
    w->turns += turn;
    return true;
}

// One edge of the loop.
bool arc_edge(ArcWalk* w, KV_TEDGE* te)
{
    KV_CURVE* pc = te->pedge;
    if (!pc || !pc->bs0 || pc->nbs < 1) return false;
    KV_OB* crv = te->edge;
    int rev = te->revedge;
    // A twin runs the other way along the curve it holds.
    if (!crv && te->twin && te->twin->edge) {
        crv = te->twin->edge;
        rev = te->twin->revedge ? 0 : 1;
    }
    // The p-curve's members: their starts and middles, its end.
    double xs[3], ts[3];
    KV_SPLINE* bs = pc->bs0;
    if (!bs->node0 || !bs->node0->t || !pcurve_point(w, bs, *bs->node0->t, 1, xs, ts))
        return false;
    if (!crv) {
        // No curve: a degenerate edge (a pole), one point throughout.
        for (int j = 0; j < pc->nbs; ++j, bs = bs->next) {
            if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return false;
            double x[3];
            if (!pcurve_point(w, bs, 0.5 * (*bs->node0->t + *bs->noden->t), 1, x, nullptr) ||
                arc_dist3(x, xs) > kArcJoin)
                return false;
        }
        w->pole = true;
        return true;
    }
    const int count = arcs_of(crv, w->C, w->R, w->arcs);
    if (count < 1) return false;
    if (rev) arcs_reverse(w->arcs, count);
    double tu[3];
    for (int k = 0; k < 3; ++k) tu[k] = ts[k];
    if (arc_dist3(xs, w->arcs[0].x0) > kArcJoin || kv_v_unit(tu, 3) != 1 ||
        kv_v_dot(tu, w->arcs[0].t0, 3) <= 0)
        return false;
    int hint = 0;
    for (int j = 0; j < pc->nbs; ++j, bs = bs->next)
        if (!bs || !bs->node0 || !bs->noden || !member_samples(w, bs, count, &hint)) return false;
    if (!(w->dev <= kArcDev)) return false;
    for (int i = 0; i < count; ++i) {
        const SphArc& g = w->arcs[i];
        if (!arc_join(w, g.x0, g.t0)) return false;
        arc_add(g, &w->kg, w->I1, w->Q);
        w->length += g.rho * g.psi;
        w->terms += g.psi + 1;
        for (int k = 0; k < 3; ++k) {
            w->prev_x[k] = g.x1[k];
            w->prev_t[k] = g.t1[k];
        }
        w->have_prev = true;
    }
    return true;
}

}  // namespace

int kv_sphere_arc_regions(KV_FACE* face, const double* C, double R, double* I, double* err,
                          int* sgn)
{
    if (!face || !face->srf || !face->ob || !C || !(R > 0) || !I || !err || !sgn) return -1;
    ArcWalk w;
    w.srf = face->srf;
    w.C = C;
    w.R = R;
    long loops = 0;
    KV_BOUNDARY* b = face->ob;
    do {
        if (++loops > 1000 || !b->te0) return -1;
        w.have_prev = w.have_first = w.pole = w.pole_first = false;
        KV_TEDGE* te = b->te0;
        long edges = 0;
        do {
            if (++edges > 100000 || !arc_edge(&w, te)) return -1;
            te = te->next;
        } while (te && te != b->te0);
        // Closed: the last arc's end turns onto the first's start.
        w.pole = w.pole || w.pole_first;
        if (!te || !w.have_first || !arc_join(&w, w.first_x, w.first_t)) return -1;
        b = b->next;
    } while (b && b != face->ob);
    if (!b || w.sgn == 0) return -1;
    // Round a pole the left side turns by -pi when it holds the pole (the
    // surface's normal outward), else by +pi.
    const double I0 = 2 * kArcPi * static_cast<double>(2 - loops) - w.kg - w.turns +
                      kArcPi * w.sgn * static_cast<double>(w.pole_turns);
    if (!(I0 > kArcWhole && I0 < 4 * kArcPi - kArcWhole)) return -1;
    // The region left of the loops seen from outside; seen along Su x Sv
    // pointing inward, its complement.
    const double f = w.sgn;
    I[0] = f > 0 ? I0 : 4 * kArcPi - I0;
    for (int k = 0; k < 3; ++k) I[1 + k] = f * w.I1[k];
    for (int e = 0; e < 6; ++e) {
        const double diag = e < 3 ? 2 * I0 : 0;
        const double left = (diag - w.Q[e]) / 6;
        I[4 + e] = f > 0 ? left : (e < 3 ? 4 * kArcPi / 3 : 0) - left;
    }
    // Rounding, and the p-curves' distance from the arcs over their length
    // (twice the largest seen: the samples may miss the peaks).
    const double e0 =
        kArcRound * (4 * kArcPi + w.terms + std::fabs(w.turns)) + 2 * w.dev * w.length;
    for (int i = 0; i < kArcI; ++i) err[i] = e0;
    *sgn = w.sgn;
    return 0;
}

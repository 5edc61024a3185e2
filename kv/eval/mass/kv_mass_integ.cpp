// kv_mass_integ.cpp: the integration levels over parts, shells, faces,
// loops and surfaces, one engine for the scalar (one component) and the
// vector (four component) forms.
#include "kv/eval/mass/kv_mass_integ.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/mass/kv_gauss_box.h"
#include "kv/eval/mass/kv_mass_plane.h"
#include "kv/eval/mass/kv_mass_sphere.h"
#include "kv/eval/mass/kv_mass_torus.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_util.h"

namespace {

// What every level hands down: the integrand, its component count, and
// whether rectangles are only probed (one low rule, no error) for the
// loop's magnitude.
struct MASS_LEVEL {
    KV_SRF_INTEGRAND fn;
    void* data;
    int n;
    bool probe;
};

// The knot lines a fan ray from q0 crosses over one stretch of a p-curve
// span: nu lines u = at[i] (i < nu), then v = at[i], each run ordered
// outwards from q0.  The ray's pieces between them are integrated apart
// (piece 0 from q0 to the first line), each over a box of its own: across
// a knot line the integrand is only C1 (or C0) and Romberg crawls.
struct FAN_LINES {
    const double* at;
    int nu, nv;
    int piece;
};

// One parameter rectangle: a surface span (bs null), or a fan piece over
// one span [t_lo, t_hi] of a p-curve member bs, from q0.
struct MASS_RECT {
    const MASS_LEVEL* lv;
    KV_SURFACE* srf;
    KV_SPLINE* bs;
    double q0[2];
    double t_hi;
    bool failed;
    const FAN_LINES* lines;
    // The knot cell evaluated in, (u0, v0, u1, v1): a span rectangle's
    // own, or the one a fan piece crosses at its stretch's middle (a ray
    // along a knot line at the stretch's end stays on the piece's side).
    double cell[4];
    // The p-curve and the piece at the last t evaluated: a tensor rule
    // walks each t through all its ray points.  Valid within one
    // rectangle's integration.
    bool at_valid;
    double at_t, at_K[2], at_D[2], at_b0, at_b1;
};

// The quadrant (kv_eval2) that evaluates (u, v) from inside the knot cell
// c: on a knot line, and within the evaluator's snapping distance of one,
// the surface is otherwise taken from the span above, which across a
// break where the parametrisation is not C1 has another area element.
int cell_quadrant(double u, double v, const double* c)
{
    const bool um = c[2] - u < u - c[0], vm = c[3] - v < v - c[1];
    return vm ? (um ? 3 : 4) : (um ? 2 : 1);
}

// The knot interval of the breaks br (nb of them) holding x, into lo, hi
// (unbounded beyond the outer ones).
void cell_of(const double* br, int nb, double x, double* lo, double* hi)
{
    *lo = -HUGE_VAL;
    *hi = HUGE_VAL;
    for (int i = 0; i < nb; ++i) {
        if (br[i] <= x) *lo = br[i];
        else {
            *hi = br[i];
            break;
        }
    }
}

void zero_mass(double* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = 0.0;
}

bool mass_met(const double* v, const double* e, const double* a, const double* r, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(e[i] <= a[i] || e[i] <= r[i] * std::fabs(v[i]))) return false;
    return true;
}

// An absolute tolerance above 0 shared out among count children.
void mass_share(const double* a, int n, long count, double* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] > 0.0 && count > 0 ? a[i] / static_cast<double>(count) : a[i];
}

void mass_add(double* v, double* e, const double* cv, const double* ce, int n)
{
    for (int i = 0; i < n; ++i) {
        v[i] += cv[i];
        e[i] += std::fabs(ce[i]);
    }
}

// Where the ray from q0 to K crosses the line of coordinate k at value
// c, as a fraction of the ray, kept in [0, 1].
double ray_cross(const double* q0, const double* K, int k, double c)
{
    const double d = K[k] - q0[k];
    if (d == 0.0) return 1.0;
    const double s = (c - q0[k]) / d;
    return s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
}

// The ray's fractions [b0, b1] of the fan piece fl->piece: the crossings
// of both runs merged in order.
void fan_piece(const FAN_LINES* fl, const double* q0, const double* K, double* b0, double* b1)
{
    int iu = 0, iv = 0;
    double lo = 0.0, hi = 1.0;
    for (int j = 0; j <= fl->piece && (iu < fl->nu || iv < fl->nv); ++j) {
        const double su = iu < fl->nu ? ray_cross(q0, K, 0, fl->at[iu]) : 2.0;
        const double sv = iv < fl->nv ? ray_cross(q0, K, 1, fl->at[fl->nu + iv]) : 2.0;
        const double next = su <= sv ? su : sv;
        if (su <= sv) ++iu;
        else ++iv;
        if (j < fl->piece) lo = next < lo ? lo : next;
        else hi = next < lo ? lo : next;
    }
    *b0 = lo;
    *b1 = hi;
}

void rect_eval(const double* x, void* d, double* out)
{
    auto* r = static_cast<MASS_RECT*>(d);
    const int n = r->lv->n;
    zero_mass(out, n);
    if (r->failed) return;
    if (!r->bs) {
        const int q = cell_quadrant(x[0], x[1], r->cell);
        if (r->lv->fn(x[0], x[1], q, r->srf, r->lv->data, out) < 0) {
            r->failed = true;
            zero_mass(out, n);
        }
        return;
    }
    if (!r->at_valid || x[0] != r->at_t) {
        double* P[2] = {r->at_K, r->at_D};
        // The span's upper end is evaluated from inside the span: a
        // p-curve may turn a corner there.
        const int side = x[0] >= r->t_hi ? -1 : 1;
        if (kv_eval1(x[0], r->bs, side, 1, P) < 0) {
            r->failed = true;
            return;
        }
        r->at_b0 = 0;
        r->at_b1 = 1;
        if (r->lines) fan_piece(r->lines, r->q0, r->at_K, &r->at_b0, &r->at_b1);
        r->at_t = x[0];
        r->at_valid = true;
    }
    const double* K = r->at_K;
    const double* D = r->at_D;
    const double b0 = r->at_b0, b1 = r->at_b1;
    const double du = K[0] - r->q0[0], dv = K[1] - r->q0[1];
    const double s = b0 + x[1] * (b1 - b0);
    const double w = s * (b1 - b0) * (du * D[1] - dv * D[0]);
    // No area swept (s = 0, or the edge runs through q0): the surface is
    // not evaluated, so a collapsed point there cannot fail the fan.
    if (w == 0.0) return;
    const double u = r->q0[0] + s * du, v = r->q0[1] + s * dv;
    if (r->lv->fn(u, v, cell_quadrant(u, v, r->cell), r->srf, r->lv->data, out) < 0) {
        r->failed = true;
        zero_mass(out, n);
        return;
    }
    for (int i = 0; i < n; ++i) out[i] *= w;
}

// Points a side of the probing rule.
constexpr int kProbePoints = 2;

int rect_integ(MASS_RECT* rd, const double* lo, const double* hi, const double* a,
               const double* r, double* v, double* e)
{
    rd->at_valid = false;
    if (rd->lv->probe) {
        zero_mass(e, rd->lv->n);
        const int rc = kv_gauss_tensor(rect_eval, rd, lo, hi, rd->lv->n, kProbePoints, v);
        return rc < 0 || rd->failed ? 2 : 0;
    }
    const int rc = kv_gauss_box(rect_eval, rd, lo, hi, rd->lv->n, a, r, KV_GAUSS_DEPTH, v, e);
    if (rc < 0 || rd->failed) return 2;
    return rc;
}

// The surface's interior knot lines, and room for the lines one fan
// stretch crosses and for the cuts of one p-curve span.
struct FAN_GRID {
    double* buf;
    size_t count;
    double* ub;
    double* vb;
    int nu, nv;
    double* lines;
    double* cuts;
};

// Samples of a p-curve span searched for knot-line crossings.
constexpr int kFanSamples = 8;

// Whether the first or second partial across the knot line of coordinate
// k at c differs from side to side somewhere along it (the surface not C2
// there); d is the domain.  Across a C2 line the integrand stays smooth
// enough, and splitting at it would only cut the fans into pieces whose
// order along a ray keeps changing.
bool line_kinked(KV_SURFACE* srf, int k, double c, const double* d)
{
    for (int i = 0; i <= 4; ++i) {
        const double w = d[1 - k] + (d[3 - k] - d[1 - k]) * (0.1 + 0.2 * i);
        const double u = k == 0 ? c : w, v = k == 0 ? w : c;
        double E[2][6][3];
        for (int side = 0; side < 2; ++side) {
            double* D[6] = {E[side][0], E[side][1], E[side][2], E[side][3], E[side][4], E[side][5]};
            // Quadrant 1 against 2 (u-) or 4 (v-).
            if (kv_eval2(u, v, srf, side == 0 ? 1 : k == 0 ? 2 : 4, 2, D) < 0) return true;
        }
        // Su and Suu across a u line, Sv and Svv across a v line.
        const int parts[2] = {k == 0 ? 1 : 2, k == 0 ? 3 : 5};
        for (const int j : parts) {
            const double* a = E[0][j];
            const double* b = E[1][j];
            const double diff = std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
            const double size = std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]) + std::fabs(b[0]) +
                                std::fabs(b[1]) + std::fabs(b[2]);
            if (diff > 1e-9 * size) return true;
        }
    }
    return false;
}

// The kinked lines strictly inside [br[0], br[nb]] of coordinate k,
// distinct, moved to the front; their count.
int inner_breaks(KV_SURFACE* srf, int k, const double* d, double* br, int nb)
{
    int m = 0;
    for (int i = 1; i < nb; ++i)
        if (br[i] > br[0] && br[i] < br[nb] && (m == 0 || br[i] > br[m - 1]) &&
            line_kinked(srf, k, br[i], d))
            br[m++] = br[i];
    return m;
}

bool fan_grid_make(KV_SURFACE* srf, FAN_GRID* g)
{
    int nu = 0, nv = 0;
    if (kv_q_spans2(srf, &nu, &nv) < 0 || nu < 0 || nv < 0) return false;
    const size_t lines = static_cast<size_t>(nu) + static_cast<size_t>(nv);
    // The cuts: one a sample interval for each line and each corner.
    const size_t corners = static_cast<size_t>(nu) * static_cast<size_t>(nv);
    g->count = 2 * lines + 2 + (lines + corners) * kFanSamples + 2;
    g->buf = static_cast<double*>(kv_alloc_array(g->count, sizeof(double)));
    if (!g->buf) return false;
    double* ub = g->buf;
    double* vb = ub + nu + 1;
    if (kv_q_breaks2(srf, ub, vb) < 0) {
        kv_free(&g->buf, g->count * sizeof(double));
        return false;
    }
    double d[4];
    if (kv_domain(srf, d) != 0) {
        kv_free(&g->buf, g->count * sizeof(double));
        return false;
    }
    g->ub = ub;
    g->vb = vb;
    g->nu = inner_breaks(srf, 0, d, ub, nu);
    g->nv = inner_breaks(srf, 1, d, vb, nv);
    g->lines = vb + nv + 1;
    g->cuts = g->lines + lines;
    return true;
}

void fan_grid_free(FAN_GRID* g)
{
    kv_free(&g->buf, g->count * sizeof(double));
}

// K(t) of the span [., t_hi], its upper end taken from inside.
bool pcrv_at(KV_SPLINE* bs, double t, double t_hi, double* K)
{
    double D[2];
    double* P[2] = {K, D};
    return kv_eval1(t, bs, t >= t_hi ? -1 : 1, 1, P) >= 0;
}

// The lines the ray from q0 to K crosses, each run ordered outwards from
// q0, into g->lines and fl.
void fan_lines(const FAN_GRID* g, const double* q0, const double* K, FAN_LINES* fl)
{
    int m = 0;
    for (int k = 0; k < 2; ++k) {
        const double* br = k ? g->vb : g->ub;
        const int nb = k ? g->nv : g->nu;
        const int first = m;
        for (int i = 0; i < nb; ++i) {
            const int at = K[k] > q0[k] ? i : nb - 1 - i;
            const double c = br[at];
            if ((c > q0[k] && c < K[k]) || (c < q0[k] && c > K[k])) g->lines[m++] = c;
        }
        (k ? fl->nv : fl->nu) = m - first;
    }
    fl->at = g->lines;
    fl->piece = 0;
}

// (K - q0) x c: its sign tells on which side of the ray from q0 along c
// the point K lies.
double ray_side(const double* q0, const double* K, const double* c)
{
    return (K[0] - q0[0]) * c[1] - (K[1] - q0[1]) * c[0];
}

// The parameters of [t0, t1] where the span crosses an interior knot
// line, and where the ray from q0 to it passes through a corner of two
// lines (there the order in which the ray crosses them swaps, and the ends
// of its pieces turn a corner), each bisected from sign changes between
// samples; with both ends, ascending into g->cuts.  Their count, 0 when
// the curve cannot be had.
int fan_cuts(KV_SPLINE* bs, double t0, double t1, const double* q0, const FAN_GRID* g)
{
    double T[kFanSamples + 1], P[kFanSamples + 1][2];
    for (int i = 0; i <= kFanSamples; ++i) {
        T[i] = i == kFanSamples ? t1 : t0 + (t1 - t0) * i / kFanSamples;
        if (!pcrv_at(bs, T[i], t1, P[i])) return 0;
    }
    double* c = g->cuts;
    int m = 0;
    c[m++] = t0;
    for (int k = 0; k < 2; ++k) {
        const double* br = k ? g->vb : g->ub;
        const int nb = k ? g->nv : g->nu;
        for (int l = 0; l < nb; ++l)
            for (int i = 0; i < kFanSamples; ++i) {
                double a = T[i], b = T[i + 1];
                const double fa = P[i][k] - br[l], fb = P[i + 1][k] - br[l];
                // A sample on the line is a crossing the signs on either
                // side of it do not show.
                if (fa == 0 && i > 0) {
                    c[m++] = T[i];
                    continue;
                }
                if (!((fa < 0 && fb > 0) || (fa > 0 && fb < 0))) continue;
                for (int it = 0; it < 60 && b - a > 4e-16 * (std::fabs(a) + std::fabs(b)); ++it) {
                    const double mid = 0.5 * (a + b);
                    double K[2];
                    if (!pcrv_at(bs, mid, t1, K)) return 0;
                    if ((K[k] - br[l] < 0) == (fa < 0)) a = mid;
                    else b = mid;
                }
                c[m++] = 0.5 * (a + b);
            }
    }
    for (int iu = 0; iu < g->nu; ++iu)
        for (int iv = 0; iv < g->nv; ++iv) {
            const double dc[2] = {g->ub[iu] - q0[0], g->vb[iv] - q0[1]};
            for (int i = 0; i < kFanSamples; ++i) {
                double a = T[i], b = T[i + 1];
                const double fa = ray_side(q0, P[i], dc), fb = ray_side(q0, P[i + 1], dc);
                double at = 0;
                if (fa == 0 && i > 0) {
                    at = a;
                } else if ((fa < 0 && fb > 0) || (fa > 0 && fb < 0)) {
                    for (int it = 0; it < 60 && b - a > 4e-16 * (std::fabs(a) + std::fabs(b)); ++it) {
                        const double mid = 0.5 * (a + b);
                        double K[2];
                        if (!pcrv_at(bs, mid, t1, K)) return 0;
                        if ((ray_side(q0, K, dc) < 0) == (fa < 0)) a = mid;
                        else b = mid;
                    }
                    at = 0.5 * (a + b);
                } else {
                    continue;
                }
                // Only a corner between q0 and the curve turns the pieces.
                double K[2];
                if (!pcrv_at(bs, at, t1, K)) return 0;
                const double along = (K[0] - q0[0]) * dc[0] + (K[1] - q0[1]) * dc[1];
                const double far = (K[0] - q0[0]) * (K[0] - q0[0]) + (K[1] - q0[1]) * (K[1] - q0[1]);
                if (along > 0 && dc[0] * dc[0] + dc[1] * dc[1] < far) c[m++] = at;
            }
        }
    c[m++] = t1;
    // Insertion sort: few cuts.
    for (int i = 1; i < m; ++i)
        for (int j = i; j > 0 && c[j] < c[j - 1]; --j) {
            const double t = c[j];
            c[j] = c[j - 1];
            c[j - 1] = t;
        }
    return m;
}

// One p-curve span's fan: cut where the curve crosses knot lines, each
// stretch's rays cut where they cross them; the span's tolerance shared by
// the pieces.
int fan_span(MASS_RECT* rd, FAN_GRID* g, double t0, double t1, const double* share,
             const double* r, double* v, double* e)
{
    const int n = rd->lv->n;
    rd->t_hi = t1;
    const int m = fan_cuts(rd->bs, t0, t1, rd->q0, g);
    if (m < 2) return 2;
    long boxes = 0;
    for (int i = 0; i + 1 < m; ++i) {
        double K[2];
        FAN_LINES fl;
        if (!pcrv_at(rd->bs, 0.5 * (g->cuts[i] + g->cuts[i + 1]), t1, K)) return 2;
        fan_lines(g, rd->q0, K, &fl);
        if (g->cuts[i + 1] > g->cuts[i]) boxes += fl.nu + fl.nv + 1;
    }
    double part[KV_MASS_COMPONENTS];
    mass_share(share, n, boxes, part);
    for (int i = 0; i + 1 < m; ++i) {
        const double lo[2] = {g->cuts[i], 0.0}, hi[2] = {g->cuts[i + 1], 1.0};
        if (!(hi[0] > lo[0])) continue;
        double K[2];
        FAN_LINES fl;
        if (!pcrv_at(rd->bs, 0.5 * (lo[0] + hi[0]), t1, K)) return 2;
        fan_lines(g, rd->q0, K, &fl);
        rd->lines = &fl;
        for (fl.piece = 0; fl.piece <= fl.nu + fl.nv; ++fl.piece) {
            double b0 = 0, b1 = 1;
            fan_piece(&fl, rd->q0, K, &b0, &b1);
            const double mid = 0.5 * (b0 + b1);
            cell_of(g->ub, g->nu, rd->q0[0] + mid * (K[0] - rd->q0[0]), &rd->cell[0], &rd->cell[2]);
            cell_of(g->vb, g->nv, rd->q0[1] + mid * (K[1] - rd->q0[1]), &rd->cell[1], &rd->cell[3]);
            double cv[KV_MASS_COMPONENTS], ce[KV_MASS_COMPONENTS];
            const int c = rect_integ(rd, lo, hi, part, r, cv, ce);
            if (c == 2) {
                rd->lines = nullptr;
                return 2;
            }
            mass_add(v, e, cv, ce, n);
        }
        rd->lines = nullptr;
    }
    return 0;
}

int srf_sweep(KV_SURFACE* srf, const MASS_LEVEL* lv, const double* a, const double* r, double* v,
              double* e)
{
    const int n = lv->n;
    zero_mass(v, n);
    zero_mass(e, n);
    int nu = 0, nv = 0;
    if (!srf || kv_q_spans2(srf, &nu, &nv) < 0 || nu < 0 || nv < 0) return 2;
    if (nu == 0 || nv == 0) return 0;
    const size_t count = static_cast<size_t>(nu) + static_cast<size_t>(nv) + 2;
    auto* br = static_cast<double*>(kv_alloc_array(count, sizeof(double)));
    if (!br) return 2;
    double* ub = br;
    double* vb = br + nu + 1;
    int rc = kv_q_breaks2(srf, ub, vb) < 0 ? 2 : 0;
    double share[KV_MASS_COMPONENTS];
    mass_share(a, n, static_cast<long>(nu) * nv, share);
    MASS_RECT rd = {lv, srf, nullptr, {0, 0}, 0, false, nullptr, {0, 0, 0, 0}, false, 0, {0, 0}, {0, 0}, 0, 0};
    for (int i = 0; i < nu && rc != 2; ++i)
        for (int j = 0; j < nv && rc != 2; ++j) {
            if (!(ub[i + 1] > ub[i]) || !(vb[j + 1] > vb[j])) continue;
            const double lo[2] = {ub[i], vb[j]}, hi[2] = {ub[i + 1], vb[j + 1]};
            rd.cell[0] = lo[0];
            rd.cell[1] = lo[1];
            rd.cell[2] = hi[0];
            rd.cell[3] = hi[1];
            double cv[KV_MASS_COMPONENTS], ce[KV_MASS_COMPONENTS];
            const int c = rect_integ(&rd, lo, hi, share, r, cv, ce);
            if (c == 2) {
                rc = 2;
                break;
            }
            if (c == 1) rc = 1;
            mass_add(v, e, cv, ce, n);
        }
    kv_free(&br, count * sizeof(double));
    return rc;
}

// Below this relative tolerance a rectangle only chases rounding.
constexpr double kMassRelFloor = 2.22e-15;

// A loop's (or a domain's) tolerance as one budget over its rectangles:
// a probe by a low rule finds the loop's magnitude, and the relative
// tolerance times half of it (at least the absolute tolerance) is shared
// out as the rectangles' absolute tolerances, so that a rectangle is
// refined only as far as the whole needs, not as far as its own value
// would ask.  Half: the probe's value may be off by that much before the
// budget overshoots.  The answer is judged by the tolerances as given.
template <typename SWEEP>
int budgeted(const MASS_LEVEL* lv, const double* a, const double* r, double* v, double* e,
             SWEEP sweep)
{
    const int n = lv->n;
    MASS_LEVEL probe = *lv;
    probe.probe = true;
    if (sweep(&probe, a, r, v, e) == 2) return 2;
    double budget[KV_MASS_COMPONENTS] = {}, floor[KV_MASS_COMPONENTS] = {};
    for (int i = 0; i < n; ++i) {
        const double rel = 0.5 * r[i] * std::fabs(v[i]);
        budget[i] = a[i] > rel ? a[i] : rel;
        floor[i] = kMassRelFloor;
    }
    if (sweep(lv, budget, floor, v, e) == 2) return 2;
    return mass_met(v, e, a, r, n) ? 0 : 1;
}

int srf_level(KV_SURFACE* srf, const MASS_LEVEL* lv, const double* a, const double* r, double* v,
              double* e)
{
    return budgeted(lv, a, r, v, e,
                    [srf](const MASS_LEVEL* l, const double* a2, const double* r2, double* v2,
                          double* e2) { return srf_sweep(srf, l, a2, r2, v2, e2); });
}

// The corners of a loop of four one-span lines, against the surface's
// domain.
bool loop_is_domain(KV_BOUNDARY* bnd, KV_SURFACE* srf)
{
    double d[4];
    if (!srf || kv_domain(srf, d) != 0) return false;
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    KV_TEDGE* te = bnd->te0;
    for (int i = 0; i < 4; ++i, te = te->next) {
        double p[2];
        if (!te->pedge || kv_bs_end_pt(te->pedge->bs0, 0, p) != 0) return false;
        for (int k = 0; k < 2; ++k) {
            if (i == 0 || p[k] < lo[k]) lo[k] = p[k];
            if (i == 0 || p[k] > hi[k]) hi[k] = p[k];
        }
    }
    for (int k = 0; k < 2; ++k) {
        const double tol = 100 * kv_eps * (std::fabs(d[k]) + std::fabs(d[k + 2])) +
                           kv_tol_rel * std::fabs(d[k + 2] - d[k]);
        if (std::fabs(lo[k] - d[k]) > tol || std::fabs(hi[k] - d[k + 2]) > tol) return false;
    }
    return true;
}

// The fan of a loop that is not its surface's domain.
int fan_sweep(KV_BOUNDARY* bnd, KV_SURFACE* srf, const MASS_LEVEL* lv, const double* a,
              const double* r, double* v, double* e)
{
    const int n = lv->n;
    zero_mass(v, n);
    zero_mass(e, n);
    MASS_RECT rd = {lv, srf, nullptr, {0, 0}, 0, false, nullptr, {0, 0, 0, 0}, false, 0, {0, 0}, {0, 0}, 0, 0};
    if (!bnd->te0->pedge || kv_bs_end_pt(bnd->te0->pedge->bs0, 0, rd.q0) != 0) return 2;
    double share[KV_MASS_COMPONENTS];
    mass_share(a, n, kv_bnd_nspans(bnd), share);
    FAN_GRID g;
    if (!fan_grid_make(srf, &g)) return 2;
    int rc = 0;
    KV_TEDGE* te = bnd->te0;
    for (int k = 0; k < KV_MAX_STREAM_COUNT && rc == 0; ++k) {
        KV_CURVE* pc = te ? te->pedge : nullptr;
        if (!pc || !pc->bs0) {
            rc = 2;
            break;
        }
        KV_SPLINE* bs = pc->bs0;
        for (int j = 0; j < pc->nbs && rc == 0; ++j, bs = bs->next) {
            if (!bs || bs->dim != 2 || !bs->node0 || !bs->noden) {
                rc = 2;
                break;
            }
            rd.bs = bs;
            for (KV_NODE* x = bs->node0; x != bs->noden && rc == 0; x = x->next) {
                if (!x || !x->next || !x->t || !x->next->t) {
                    rc = 2;
                    break;
                }
                const double t0 = *x->t, t1 = *x->next->t;
                if (!(t1 > t0)) continue;
                rc = fan_span(&rd, &g, t0, t1, share, r, v, e);
            }
        }
        te = te->next;
        if (te == bnd->te0) break;
    }
    fan_grid_free(&g);
    return rc == 2 ? 2 : 0;
}

int bnd_level(KV_BOUNDARY* bnd, KV_SURFACE* srf, const MASS_LEVEL* lv, const double* a,
              const double* r, double* v, double* e)
{
    const int n = lv->n;
    zero_mass(v, n);
    zero_mass(e, n);
    if (!bnd || !srf) return 2;
    if (!bnd->te0) return 0;
    const int nat = kv_bnd_natural_sense(bnd);
    if (nat != 0 && loop_is_domain(bnd, srf)) {
        const int rc = srf_level(srf, lv, a, r, v, e);
        if (nat < 0)
            for (int i = 0; i < n; ++i) v[i] = -v[i];
        return rc;
    }
    return budgeted(lv, a, r, v, e,
                    [bnd, srf](const MASS_LEVEL* l, const double* a2, const double* r2, double* v2,
                               double* e2) { return fan_sweep(bnd, srf, l, a2, r2, v2, e2); });
}

int face_level(KV_FACE* face, const MASS_LEVEL* lv, const double* a, const double* r, int sign,
               double* v, double* e)
{
    const int n = lv->n;
    zero_mass(v, n);
    zero_mass(e, n);
    if (!face) return 2;
    long loops = 0;
    if (KV_BOUNDARY* b = face->ob) do {
            if (++loops > KV_MAX_STREAM_COUNT) return 2;
            b = b->next;
        } while (b && b != face->ob);
    if (loops == 0) return 0;
    // A whole torus, sphere or cylinder domain in the surface's own
    // coordinates, a sphere's or a bilinear span's face by its boundary
    // alone.
    if (!lv->probe) {
        int rc = kv_plane_face_integ(face, lv->fn, lv->data, n, a, r, v, e);
        if (rc < 0) rc = kv_torus_face_integ(face, lv->fn, lv->data, n, a, r, v, e);
        if (rc < 0) rc = kv_cylinder_face_integ(face, lv->fn, lv->data, n, a, r, v, e);
        if (rc < 0) rc = kv_sphere_face_integ(face, lv->fn, lv->data, n, a, r, v, e);
        if (rc == 2) return 2;
        if (rc >= 0) {
            if (sign && face->flipnorm == 1)
                for (int i = 0; i < n; ++i) v[i] = -v[i];
            return rc;
        }
    }
    double share[KV_MASS_COMPONENTS];
    mass_share(a, n, loops, share);
    KV_BOUNDARY* b = face->ob;
    for (long i = 0; i < loops; ++i, b = b->next) {
        double cv[KV_MASS_COMPONENTS], ce[KV_MASS_COMPONENTS];
        if (!b || bnd_level(b, face->srf, lv, share, r, cv, ce) == 2) return 2;
        mass_add(v, e, cv, ce, n);
    }
    if (sign && face->flipnorm == 1)
        for (int i = 0; i < n; ++i) v[i] = -v[i];
    return mass_met(v, e, a, r, n) ? 0 : 1;
}

int shell_level(KV_SHELL* shell, const MASS_LEVEL* lv, const double* a, const double* r, int sign,
                double* v, double* e)
{
    const int n = lv->n;
    zero_mass(v, n);
    zero_mass(e, n);
    if (!shell) return 2;
    long faces = 0;
    if (KV_FACE* f = shell->face0) do {
            if (++faces > KV_MAX_STREAM_COUNT) return 2;
            f = f->next;
        } while (f && f != shell->face0);
    if (faces == 0) return 0;
    double share[KV_MASS_COMPONENTS];
    mass_share(a, n, faces, share);
    KV_FACE* f = shell->face0;
    for (long i = 0; i < faces; ++i, f = f->next) {
        double cv[KV_MASS_COMPONENTS], ce[KV_MASS_COMPONENTS];
        if (!f || face_level(f, lv, share, r, sign, cv, ce) == 2) return 2;
        mass_add(v, e, cv, ce, n);
    }
    return mass_met(v, e, a, r, n) ? 0 : 1;
}

int part_level(KV_PART* part, const MASS_LEVEL* lv, const double* a, const double* r, int sign,
               double* v, double* e)
{
    const int n = lv->n;
    zero_mass(v, n);
    zero_mass(e, n);
    if (!part) return 2;
    long shells = 0;
    if (KV_SHELL* s = part->oshell) do {
            if (++shells > KV_MAX_STREAM_COUNT) return 2;
            s = s->next;
        } while (s && s != part->oshell);
    if (shells == 0) return 0;
    double share[KV_MASS_COMPONENTS];
    mass_share(a, n, shells, share);
    KV_SHELL* s = part->oshell;
    for (long i = 0; i < shells; ++i, s = s->next) {
        double cv[KV_MASS_COMPONENTS], ce[KV_MASS_COMPONENTS];
        if (!s || shell_level(s, lv, share, r, sign, cv, ce) == 2) return 2;
        mass_add(v, e, cv, ce, n);
    }
    return mass_met(v, e, a, r, n) ? 0 : 1;
}

// The outputs of a level that failed stay as the level left them (zero
// or partial sums); the callers read them only on 0 or 1.
bool mass_args(KV_SRF_INTEGRAND fn, const void* v, const void* e)
{
    return fn && v && e;
}

}  // namespace

int kv_area_elem(double u, double v, int quadrant, KV_SURFACE* srf, void*, double* out)
{
    double P[3], Su[3], Sv[3], N[3];
    double* D[3] = {P, Su, Sv};
    if (kv_eval2(u, v, srf, quadrant, 1, D) < 0) return -1;
    kv_v_cross(Su, Sv, N);
    out[0] = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    return 0;
}

int kv_moment_elem(double u, double v, int quadrant, KV_SURFACE* srf, void* data, double* out)
{
    const auto* c = static_cast<const double*>(data);
    double P[3], Su[3], Sv[3], N[3];
    double* D[3] = {P, Su, Sv};
    if (!c || kv_eval2(u, v, srf, quadrant, 1, D) < 0) return -1;
    kv_v_cross(Su, Sv, N);
    const double d[3] = {P[0] - c[0], P[1] - c[1], P[2] - c[2]};
    const double j = d[0] * N[0] + d[1] * N[1] + d[2] * N[2];
    out[0] = j * d[0];
    out[1] = j * d[1];
    out[2] = j * d[2];
    out[3] = j;
    return 0;
}

int kv_bnd_domain_sense(KV_BOUNDARY* bnd)
{
    const int nat = kv_bnd_natural_sense(bnd);
    if (nat == 0 || !bnd->owner || !loop_is_domain(bnd, bnd->owner->srf)) return 0;
    return nat > 0 ? 1 : -1;
}

int kv_shell_integ(KV_SHELL* shell, KV_SRF_INTEGRAND fn, void* data, double abs_tol,
                   double rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1, false};
    return shell_level(shell, &lv, &abs_tol, &rel_tol, sign, value, error);
}

int kv_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, double abs_tol, double rel_tol,
                  int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1, false};
    return face_level(face, &lv, &abs_tol, &rel_tol, sign, value, error);
}

int kv_bnd_integ(KV_BOUNDARY* bnd, KV_SRF_INTEGRAND fn, void* data, double abs_tol,
                 double rel_tol, double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1, false};
    KV_SURFACE* srf = bnd && bnd->owner ? bnd->owner->srf : nullptr;
    return bnd_level(bnd, srf, &lv, &abs_tol, &rel_tol, value, error);
}

int kv_srf_integ(KV_SURFACE* srf, KV_SRF_INTEGRAND fn, void* data, double abs_tol, double rel_tol,
                 double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1, false};
    return srf_level(srf, &lv, &abs_tol, &rel_tol, value, error);
}

int kv_part_integ_v(KV_PART* part, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                    const double* rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS, false};
    return part_level(part, &lv, abs_tol, rel_tol, sign, value, error);
}

int kv_shell_integ_v(KV_SHELL* shell, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                     const double* rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS, false};
    return shell_level(shell, &lv, abs_tol, rel_tol, sign, value, error);
}

int kv_face_integ_v(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                    const double* rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS, false};
    return face_level(face, &lv, abs_tol, rel_tol, sign, value, error);
}

int kv_bnd_integ_v(KV_BOUNDARY* bnd, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                   const double* rel_tol, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS, false};
    KV_SURFACE* srf = bnd && bnd->owner ? bnd->owner->srf : nullptr;
    return bnd_level(bnd, srf, &lv, abs_tol, rel_tol, value, error);
}

int kv_srf_integ_v(KV_SURFACE* srf, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                   const double* rel_tol, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS, false};
    return srf_level(srf, &lv, abs_tol, rel_tol, value, error);
}

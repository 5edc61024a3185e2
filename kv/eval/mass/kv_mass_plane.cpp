// kv_mass_plane.cpp: faces on one bilinear span integrated along their
// boundaries (see kv_mass_plane.h).
#include "kv/eval/mass/kv_mass_plane.h"

#include <cmath>

#include "kv/eval/mass/kv_gauss_box.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Points of the rule kept and of the one it is judged against.
constexpr int kPlnHigh = 12;
constexpr int kPlnLow = 8;
// Halvings of every span, at most, before the path gives up.
constexpr int kPlnLevels = 6;
// Rounding on the sums, as a share of the sum of the terms' magnitudes.
constexpr double kPlnRound = 1e-14;
// The net's evaluation against the surface's own, as a share of its size.
constexpr double kPlnMatch = 1e-12;
// Monomials a^i b^j, i and j below this.
constexpr int kPlnDeg = 4;

struct PlnWork {
    double u0, v0, du, dv;
    int n;
    // Each output's polynomial in (a, b): coefficient of a^i b^j.
    double C[KV_MASS_COMPONENTS][kPlnDeg][kPlnDeg];
    // Its terms that are not zero (a flat parallelogram has few): output,
    // i, j and the coefficient.
    int nt;
    int tk[KV_MASS_COMPONENTS * kPlnDeg * kPlnDeg], ti[KV_MASS_COMPONENTS * kPlnDeg * kPlnDeg],
        tj[KV_MASS_COMPONENTS * kPlnDeg * kPlnDeg];
    double tc[KV_MASS_COMPONENTS * kPlnDeg * kPlnDeg];
    double xh[KV_GAUSS_MAX_POINTS], wh[KV_GAUSS_MAX_POINTS];
    double xl[KV_GAUSS_MAX_POINTS], wl[KV_GAUSS_MAX_POINTS];
};

// The boundary integrand at t of the p-curve span [., t_hi]: each output's
// a^(i+1) / (i+1) b^j db/dt summed with its coefficients into out, the
// terms' magnitudes into mag.  False when the p-curve cannot be had.
bool pln_at(const PlnWork* w, KV_SPLINE* bs, double t, double t_hi, double* out, double* mag)
{
    double K[2], D[2];
    double* P[2] = {K, D};
    if (kv_eval1(t, bs, t >= t_hi ? -1 : 1, 1, P) < 0) return false;
    const double a = (K[0] - w->u0) / w->du, b = (K[1] - w->v0) / w->dv, db = D[1] / w->dv;
    double ap[kPlnDeg], bp[kPlnDeg];
    ap[0] = a;
    bp[0] = db;
    for (int i = 1; i < kPlnDeg; ++i) {
        ap[i] = ap[i - 1] * a * i / (i + 1);
        bp[i] = bp[i - 1] * b;
    }
    for (int k = 0; k < w->n; ++k) out[k] = mag[k] = 0;
    for (int t = 0; t < w->nt; ++t) {
        const double term = w->tc[t] * ap[w->ti[t]] * bp[w->tj[t]];
        out[w->tk[t]] += term;
        mag[w->tk[t]] += std::fabs(term);
    }
    return true;
}

// One stretch [t0, t1] of a p-curve span by both rules: the higher one's
// values added to v, the rules' differences and the rounding to e.
bool pln_stretch(const PlnWork* w, KV_SPLINE* bs, double t0, double t1, double t_hi, double* v,
                 double* e)
{
    const double h = 0.5 * (t1 - t0), mid = 0.5 * (t0 + t1);
    double hi[KV_MASS_COMPONENTS] = {}, lo[KV_MASS_COMPONENTS] = {}, mag[KV_MASS_COMPONENTS] = {};
    double f[KV_MASS_COMPONENTS], m[KV_MASS_COMPONENTS];
    for (int p = 0; p < kPlnHigh; ++p) {
        if (!pln_at(w, bs, mid + h * w->xh[p], t_hi, f, m)) return false;
        for (int k = 0; k < w->n; ++k) {
            hi[k] += w->wh[p] * f[k];
            mag[k] += w->wh[p] * m[k];
        }
    }
    for (int p = 0; p < kPlnLow; ++p) {
        if (!pln_at(w, bs, mid + h * w->xl[p], t_hi, f, m)) return false;
        for (int k = 0; k < w->n; ++k) lo[k] += w->wl[p] * f[k];
    }
    for (int k = 0; k < w->n; ++k) {
        v[k] += h * hi[k];
        e[k] += std::fabs(h * (hi[k] - lo[k])) + kPlnRound * std::fabs(h) * mag[k];
    }
    return true;
}

// Every loop of the face, each p-curve span cut into `pieces`: sums into
// v and e.  -1 for a loop this path cannot walk, 0 else.
int pln_loops(const PlnWork* w, KV_FACE* face, int pieces, double* v, double* e)
{
    for (int k = 0; k < w->n; ++k) v[k] = e[k] = 0;
    long loops = 0;
    KV_BOUNDARY* b = face->ob;
    do {
        if (++loops > KV_MAX_STREAM_COUNT || !b->te0) return -1;
        KV_TEDGE* te = b->te0;
        long edges = 0;
        do {
            if (++edges > KV_MAX_STREAM_COUNT) return -1;
            KV_CURVE* pc = te->pedge;
            if (!pc || !pc->bs0 || pc->nbs < 1) return -1;
            KV_SPLINE* bs = pc->bs0;
            for (int j = 0; j < pc->nbs; ++j, bs = bs->next) {
                if (!bs || bs->dim != 2 || !bs->node0 || !bs->noden) return -1;
                long steps = 0;
                for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) {
                    if (!x || !x->next || !x->t || !x->next->t || ++steps > bs->n) return -1;
                    const double t0 = *x->t, t1 = *x->next->t;
                    if (!(t1 > t0)) continue;
                    for (int p = 0; p < pieces; ++p) {
                        const double s0 = t0 + (t1 - t0) * p / pieces;
                        const double s1 = p + 1 == pieces ? t1 : t0 + (t1 - t0) * (p + 1) / pieces;
                        if (!pln_stretch(w, bs, s0, s1, t1, v, e)) return -1;
                    }
                }
            }
            te = te->next;
        } while (te && te != b->te0);
        if (!te) return -1;
        b = b->next;
    } while (b && b != face->ob);
    return b ? 0 : -1;
}

// The bilinear net of a non-rational span of degree 1 by 1 (corners P00,
// P10 along u, P01, P11) and its parameter box, checked against the
// surface's own evaluation at two points.
bool pln_net(KV_SURFACE* srf, double (*P)[3], PlnWork* w)
{
    if (srf->dim != 3 || srf->nu != 1 || srf->nv != 1 || srf->mu != 1 || srf->mv != 1 ||
        srf->ratu || srf->ratv || !srf->node0 || kv_srf_is_prc(srf))
        return false;
    KV_SNODE* n0 = srf->node0;
    if (!n0->unext || !n0->vnext || !kv_srf_ctl_pt(srf, n0, P[0]) ||
        !kv_srf_ctl_pt(srf, n0->unext, P[1]) || !kv_srf_ctl_pt(srf, n0->vnext, P[2]) ||
        !kv_srf_ctl_pt(srf, n0->unext->vnext, P[3]))
        return false;
    int nu = 0, nv = 0;
    double ub[2], vb[2];
    if (kv_q_spans2(srf, &nu, &nv) < 0 || nu != 1 || nv != 1 || kv_q_breaks2(srf, ub, vb) < 0 ||
        !(ub[1] > ub[0]) || !(vb[1] > vb[0]))
        return false;
    w->u0 = ub[0];
    w->v0 = vb[0];
    w->du = ub[1] - ub[0];
    w->dv = vb[1] - vb[0];
    double size = 0;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) size = std::fmax(size, std::fabs(P[i][k] - P[0][k]));
    if (!(size > 0)) return false;
    const double at[2][2] = {{0.29, 0.61}, {0.83, 0.17}};
    for (const auto& ab : at) {
        double S[3];
        double* D[1] = {S};
        if (kv_eval2(w->u0 + ab[0] * w->du, w->v0 + ab[1] * w->dv, srf, 1, 0, D) < 0) return false;
        for (int k = 0; k < 3; ++k) {
            const double m = (1 - ab[0]) * (1 - ab[1]) * P[0][k] + ab[0] * (1 - ab[1]) * P[1][k] +
                             (1 - ab[0]) * ab[1] * P[2][k] + ab[0] * ab[1] * P[3][k];
            if (!(std::fabs(m - S[k]) <= kPlnMatch * size)) return false;
        }
    }
    return true;
}

}  // namespace

int kv_plane_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                        const double* abs_tol, const double* rel_tol, double* value,
                        double* error)
{
    const bool area = fn == kv_area_elem && n == 1;
    const bool moment = fn == kv_moment_elem && n == KV_MASS_COMPONENTS && data;
    if (!face || !face->srf || !face->ob || !value || !error || !abs_tol || !rel_tol ||
        (!area && !moment))
        return -1;
    PlnWork w{};
    w.n = n;
    double P[4][3];
    if (!pln_net(face->srf, P, &w)) return -1;
    // S = P00 + a U + b V + a b W; d = S - c has the coefficients Dc of
    // 1, a, b, a b; Sa x Sb those of 1, a, b (Nc[3], a b, is W x W = 0).
    double Dc[4][3], Nc[4][3];
    const double* c = moment ? static_cast<const double*>(data) : P[0];
    for (int k = 0; k < 3; ++k) {
        Dc[0][k] = P[0][k] - c[k];
        Dc[1][k] = P[1][k] - P[0][k];
        Dc[2][k] = P[2][k] - P[0][k];
        Dc[3][k] = P[3][k] - P[1][k] - P[2][k] + P[0][k];
        Nc[3][k] = 0;
    }
    kv_v_cross(Dc[1], Dc[2], Nc[0]);
    kv_v_cross(Dc[1], Dc[3], Nc[1]);
    kv_v_cross(Dc[3], Dc[2], Nc[2]);
    // Exponents (of a, of b) of the four terms 1, a, b, a b.
    static const int kEa[4] = {0, 1, 0, 1}, kEb[4] = {0, 0, 1, 1};
    double warp = 0;  // |Sa x Sb| over the linear form, at most, as a share of the form
    if (area) {
        double nrm[3];
        for (int k = 0; k < 3; ++k) nrm[k] = Nc[0][k] + 0.5 * (Nc[1][k] + Nc[2][k]);
        if (kv_v_unit(nrm, 3) != 1) return -1;
        double s[3], off = 0;
        for (int t = 0; t < 3; ++t) {
            s[t] = kv_v_dot(nrm, Nc[t], 3);
            double q[3];
            for (int k = 0; k < 3; ++k) q[k] = Nc[t][k] - s[t] * nrm[k];
            off += kv_v_len(q, 3);
        }
        // The linear form's least value on the span's corners; positive
        // there, positive over the span.
        const double least = std::fmin(std::fmin(s[0], s[0] + s[1]), std::fmin(s[0] + s[2], s[0] + s[1] + s[2]));
        if (!(least > 0)) return -1;
        // sqrt(s^2 + q^2) - s <= q^2 / (2 s) <= s q^2 / (2 least^2).
        warp = off * off / (2 * least * least);
        for (int t = 0; t < 3; ++t) w.C[0][kEa[t]][kEb[t]] = s[t];
    } else {
        double J[3][3] = {};  // j = d . (Sa x Sb): coefficients of a^i b^j
        for (int p = 0; p < 4; ++p)
            for (int q = 0; q < 3; ++q)
                J[kEa[p] + kEa[q]][kEb[p] + kEb[q]] += kv_v_dot(Dc[p], Nc[q], 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (J[i][j] == 0) continue;
                for (int p = 0; p < 4; ++p)
                    for (int k = 0; k < 3; ++k) w.C[k][i + kEa[p]][j + kEb[p]] += J[i][j] * Dc[p][k];
                w.C[3][i][j] += J[i][j];
            }
    }
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < kPlnDeg; ++i)
            for (int j = 0; j < kPlnDeg; ++j)
                if (w.C[k][i][j] != 0) {
                    w.tk[w.nt] = k;
                    w.ti[w.nt] = i;
                    w.tj[w.nt] = j;
                    w.tc[w.nt++] = w.C[k][i][j];
                }
    if (kv_gauss_rule(kPlnHigh, w.xh, w.wh) != 0 || kv_gauss_rule(kPlnLow, w.xl, w.wl) != 0) return -1;
    double v[KV_MASS_COMPONENTS], e[KV_MASS_COMPONENTS];
    for (int level = 0, pieces = 1; level <= kPlnLevels; ++level, pieces *= 2) {
        if (pln_loops(&w, face, pieces, v, e) != 0) return -1;
        if (area) e[0] += warp * std::fabs(v[0]);
        bool met = true;
        for (int k = 0; k < n; ++k) met = met && (e[k] <= abs_tol[k] || e[k] <= rel_tol[k] * std::fabs(v[k]));
        if (met) {
            for (int k = 0; k < n; ++k) {
                value[k] = v[k];
                error[k] = e[k];
            }
            return 0;
        }
    }
    return -1;
}

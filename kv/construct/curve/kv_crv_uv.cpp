// kv_crv_uv.cpp: 3-D curves to parameter curves and back by the GK cubic
// fitter, split at kinks.
#include "kv/construct/curve/kv_crv_uv.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "gk/fitter.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/curve/kv_span_poly.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

constexpr double kParTol = 1e-10;
constexpr double kDegenerate = 1.49e-8;
const double kCosKink = std::cos(3.0 * M_PI / 180.0);

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Scaled by the largest component so that tiny and huge vectors keep
// their direction.
bool unit2(double* d)
{
    const double s = std::max(std::fabs(d[0]), std::fabs(d[1]));
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    const double a = d[0] / s, b = d[1] / s, l = std::sqrt(a * a + b * b);
    d[0] = a / l;
    d[1] = b / l;
    return true;
}

bool unit3(double* d)
{
    const double s = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    double l = 0.0;
    for (int i = 0; i < 3; ++i) l += (d[i] / s) * (d[i] / s);
    l = s * std::sqrt(l);
    for (int i = 0; i < 3; ++i) d[i] /= l;
    return true;
}

// Whether every quadrant's one-sided span search keeps the span the first
// quadrant's evaluation of srf found, so that one evaluation serves all
// four.  That search has already stepped on past a span end within the
// search tolerance of (u, v) where a next span exists; only a step back,
// from within the tolerance of the span's start, depends on the quadrant.
// Procedural surfaces are left to evaluate each quadrant.
bool inside_found_span(KV_SURFACE* srf, double u, double v)
{
    if (kv_type((KV_OB*)srf) != KV_SURFACE_ID || kv_srf_is_prc(srf)) return false;
    const KV_SNODE* s = srf->node;
    if (!s || !s->u || !s->v) return false;
    const double t = kv_tol_rel;
    return u >= *s->u + t && v >= *s->v + t;
}

bool degenerate_partials(const double* Su, const double* Sv)
{
    const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
    return DBL_EPSILON * c >= a || c <= DBL_EPSILON * a ||
           std::fabs(a * c - b * b) <= kDegenerate * std::max(a * c, b * b);
}

// Derivative of the unit normal along one parameter (Weingarten): from
// N = Su x Sv of length l and its derivative Nd.
void unit_normal_deriv(const double* N, double l, const double* Nd, double* out)
{
    const double f = dot3(N, Nd) / (l * l);
    for (int i = 0; i < 3; ++i) out[i] = (Nd[i] - f * N[i]) / l;
}

// Tangent of a spline from one side at t: false when it cannot be had.
bool side_tangent(KV_OB* ob, double t, int side, double* T)
{
    double P[3];
    return kv_eval1_tan_curv(t, ob, side, P, T, nullptr) >= 0;
}

bool is_kink(KV_OB* left, double tl, KV_OB* right, double tr)
{
    double L[16], R[16];
    const int d = kv_dim(left);
    if (d < 1 || d > 16 || kv_dim(right) != d) return false;
    if (!side_tangent(left, tl, -1, L) || !side_tangent(right, tr, 1, R)) return false;
    double dd = 0.0;
    for (int i = 0; i < d; ++i) dd += L[i] * R[i];
    return dd < kCosKink;
}

double knot_start(KV_SPLINE* bs)
{
    return *bs->node0->t;
}
double knot_end(KV_SPLINE* bs)
{
    return *bs->noden->t;
}

// Every kink of a spline in (t0, t1), increasing: interior knots of full
// multiplicity.
void spline_kinks(KV_SPLINE* bs, double t0, double t1, std::vector<double>* out)
{
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return;
    for (KV_NODE* x = bs->node0->next; x && x->t != bs->noden->t; x = x->next) {
        if (x->t == x->prev->t || x->t == bs->node0->t) continue;
        const double k = *x->t;
        if (!(k > t0 && k < t1) || kv_node_mult(x) < bs->m) continue;
        if (is_kink((KV_OB*)bs, k, (KV_OB*)bs, k)) out->push_back(k);
    }
}

void all_kinks(KV_OB* ob, double t0, double t1, std::vector<double>* out)
{
    if (!ob) return;
    if (kv_type(ob) == KV_SPLINE_ID) {
        spline_kinks((KV_SPLINE*)ob, t0, t1, out);
        return;
    }
    if (kv_type(ob) != KV_CURVE_ID) return;
    KV_CURVE* crv = (KV_CURVE*)ob;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
        if (!bs->node0 || !bs->noden) return;
        const double a = knot_start(bs), b = knot_end(bs);
        if (b > t0 && a < t1) spline_kinks(bs, t0, t1, out);
        if (i + 1 < crv->nbs && b > t0 && b < t1 && bs->next && bs->next->node0 &&
            is_kink((KV_OB*)bs, b, (KV_OB*)bs->next, knot_start(bs->next)))
            out->push_back(b);
    }
}

// The kinks in (t0, t1) in increasing order, without repeats.
std::vector<double> kinks_in(KV_OB* ob, double t0, double t1)
{
    std::vector<double> k;
    all_kinks(ob, t0, t1, &k);
    std::sort(k.begin(), k.end());
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
}

// Break values of the source with the midpoints between them: 2n + 1.
std::vector<double> extra_checks(KV_OB* ob)
{
    std::vector<double> out;
    const int n = kv_span_count(ob);
    if (n < 1) return out;
    std::vector<double> b(static_cast<size_t>(n) + 1);
    if (kv_span_breaks(ob, b.data()) != n + 1) return out;
    for (int i = 0; i <= n; ++i) {
        if (i > 0) out.push_back(0.5 * (b[i - 1] + b[i]));
        out.push_back(b[i]);
    }
    return out;
}

// The fit record's nine parameters over [t0, t1].
void fill_params(GK_FIT* fit, double t0, double t1)
{
    for (int k = 0; k <= 8; ++k) fit->t[k] = t0 + k * (t1 - t0) / 8.0;
    fit->t[8] = t1;
}

// The fitter's result as a kernel spline (null on failure); the record's
// arrays are freed.
KV_SPLINE* take_result(GK_FIT* fit)
{
    KV_SPLINE* bs = nullptr;
    if (fit->cv_count > 0) {
        GK_NURB nurb{fit->dim, 0, 4, fit->cv_count, fit->cv, fit->knot};
        if (GK_ConvertNurbToKV_SPLINE(&nurb, &bs) != 0) bs = nullptr;
    }
    gk_free(fit->cv);
    gk_free(fit->knot);
    fit->cv = fit->knot = nullptr;
    fit->cv_count = fit->capacity = 0;
    return bs;
}

// Knots that change nothing removed, a straight result made a line.
KV_SPLINE* tidy_result(KV_SPLINE* bs, double remove_tol, double line_tol)
{
    kv_bs_improve(bs, 0, 0, 1, remove_tol);
    if (bs->m > 1 && kv_bs_is_line(bs, line_tol) == 1) {
        const int d = bs->dim;
        double P0[3], P1[3];
        KV_NODE* last = bs->node0;
        for (int i = 0; i < bs->n + bs->m - 1; ++i) last = last->next;
        for (int i = 0; i < d; ++i) {
            P0[i] = bs->node0->Pw[i];
            P1[i] = last->Pw[i];
        }
        KV_SPLINE* line = kv_bs_line_t(knot_start(bs), knot_end(bs), P0, P1, d);
        if (line) {
            kv_delete((KV_OB**)&bs);
            return line;
        }
    }
    return bs;
}

// The last control point of a spline (Euclidean; the fits are polynomial).
void end_point(KV_SPLINE* bs, double* P)
{
    KV_NODE* last = bs->node0;
    for (int i = 0; i < bs->n + bs->m - 1; ++i) last = last->next;
    for (int i = 0; i < bs->dim; ++i) P[i] = last->Pw[i];
}

// One piece of a mapping: the data at its ends, where given.
struct END_DATA {
    const double* P0;
    const double* D0;
    const double* P1;
    const double* D1;
};

using PIECE_FN = int (*)(void* job, double t0, double t1, const END_DATA& ends, KV_SPLINE** out);

// Fits [t0, t1] piece by piece between the kinks, each piece starting at
// the previous result's end point, then joins the results at one degree.
// The last piece's code, or -1 with nothing made.
int fit_pieces(KV_OB* src, void* job, PIECE_FN piece, double t0, double t1, const END_DATA& ends,
               KV_SPLINE** out)
{
    const std::vector<double> k = kinks_in(src, t0, t1);
    std::vector<KV_SPLINE*> parts;
    auto drop = [&parts] {
        for (KV_SPLINE*& p : parts) kv_delete((KV_OB**)&p);
        return -1;
    };
    double start[3];
    int code = 0;
    for (size_t i = 0; i <= k.size(); ++i) {
        const double a = i == 0 ? t0 : k[i - 1];
        const double b = i == k.size() ? t1 : k[i];
        END_DATA e{nullptr, nullptr, nullptr, nullptr};
        if (i == 0) {
            e.P0 = ends.P0;
            e.D0 = ends.D0;
        } else {
            end_point(parts.back(), start);
            e.P0 = start;
        }
        if (i == k.size()) {
            e.P1 = ends.P1;
            e.D1 = ends.D1;
        }
        KV_SPLINE* r = nullptr;
        code = piece(job, a, b, e, &r);
        // A piece that yields no curve ends the mapping.
        if (!r) return drop();
        parts.push_back(r);
    }
    if (parts.size() == 1) {
        *out = parts[0];
        return code;
    }
    int m = 1;
    for (KV_SPLINE* p : parts) m = std::max(m, static_cast<int>(p->m));
    for (KV_SPLINE* p : parts)
        if (p->m < m && kv_bs_raise_degree(p, m) != 0) return drop();
    KV_SPLINE* joined = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        if (kv_bs_join(joined, &parts[i]) < 0) {
            parts[0] = joined;
            return drop();
        }
    }
    *out = joined;
    return code;
}

// --- 3-D curve to parameter curve -------------------------------------------

// What every piece of one mapping shares: crv the source curve.
struct JOB {
    KV_SURFACE* srf;
    KV_OB* crv;
    double tol;
    int max_depth;
    const std::vector<double>* checks;
};

// Runs the fitter over [t0, t1] from the samples P, D (dim values each, at
// t0, the middle and t1) and makes the piece: the fitted spline, tidied on
// success (knots within remove_tol removed, a line when straight within
// line_tol), or the segment between the end samples when the fitter made
// nothing.  The fitter's code, or -1 with nothing made.
int fit_piece_crv_uv(int dim, GK_FIT_EVAL eval, KV_UV_FIT_CTX* ctx, double (*P)[3], double (*D)[3],
              double t0, double t1, const JOB& job, double remove_tol, double line_tol,
              KV_SPLINE** out)
{
    GK_FIT fit{};
    ctx->fit = &fit;
    fit.dim = dim;
    fit.eval = eval;
    fit.user_data = ctx;
    fill_params(&fit, t0, t1);
    for (int i = 0; i < 3; ++i) {
        fit.P[i] = P[i];
        fit.D[i] = D[i];
    }
    fit.tolerance = job.tol;
    fit.check_count = static_cast<int>(job.checks->size());
    fit.check_t = job.checks->data();
    const int code = GK_CubicNurbFitter(&fit, 0, job.max_depth);
    const bool made = fit.cv_count > 0;
    KV_SPLINE* bs = take_result(&fit);
    if (made && !bs) return -1;
    if (bs) {
        if (code == 0) bs = tidy_result(bs, remove_tol, line_tol);
    } else {
        bs = kv_bs_line_t(t0, t1, P[0], P[2], dim);
        if (!bs) return -1;
    }
    *out = bs;
    return code;
}

// The (u, v) and unit (du, dv) of the curve at t from one side; uv given
// (used as the projection's result) or null (global projection).
int map_sample(KV_SURFACE* srf, KV_OB* crv, double t, int side, const double* uv_given,
               double* uv, double* duv)
{
    double P[3], T[3];
    if (kv_eval1_tan_curv(t, crv, side, P, T, nullptr) < 0) return -1;
    int steps = 0;
    if (uv_given) {
        uv[0] = uv_given[0];
        uv[1] = uv_given[1];
        steps = -1;
    }
    return kv_srf_uv_tangent(P, T, srf, steps, uv, duv) < 0 ? -1 : 0;
}

int end_sample(KV_SURFACE* srf, KV_OB* crv, double t, int side, const double* uv_given,
               const double* duv_given, double* uv, double* duv)
{
    if (uv_given && duv_given) {
        uv[0] = uv_given[0], uv[1] = uv_given[1];
        duv[0] = duv_given[0], duv[1] = duv_given[1];
        return 0;
    }
    if (map_sample(srf, crv, t, side, uv_given, uv, duv) != 0) return -1;
    if (duv_given) duv[0] = duv_given[0], duv[1] = duv_given[1];
    return 0;
}

int face_piece(void* job_, double t0, double t1, const END_DATA& e, KV_SPLINE** out)
{
    const JOB& job = *static_cast<JOB*>(job_);
    double P[3][3], D[3][3];
    if (end_sample(job.srf, job.crv, t0, 1, e.P0, e.D0, P[0], D[0]) != 0 ||
        end_sample(job.srf, job.crv, t1, -1, e.P1, e.D1, P[2], D[2]) != 0 ||
        map_sample(job.srf, job.crv, 0.5 * (t0 + t1), 1, nullptr, P[1], D[1]) != 0)
        return -1;
    KV_UV_FIT_CTX ctx{job.srf, job.crv, nullptr, {P[1][0], P[1][1]}};
    return fit_piece_crv_uv(2, kv_uv_fit_eval, &ctx, P, D, t0, t1, job, kParTol, 2.0 * kParTol, out);
}

// --- parameter curve to 3-D curve ---------------------------------------------

int quadrant_of(const double* duv)
{
    if (duv[0] >= 0.0) return duv[1] >= 0.0 ? 1 : 4;
    return duv[1] >= 0.0 ? 2 : 3;
}

// Point and partials of srf at (u, v) from quadrant q.  Strictly inside a
// span every quadrant gives the same partials, and the surface's cached
// Bezier patch gives them for a fraction of de Boor's work; on a knot line,
// outside the domain, or where the cache declines, the quadrant's own
// evaluation.
int srf_d1(KV_SURFACE* srf, double u, double v, int q, double* P, double* Su, double* Sv)
{
    if (kv_srf_poly_eval(u, v, srf, 1, P, Su, Sv) == 1) {
        const KV_SNODE* S = srf->node;
        if (S && S->u && S->v && S->unext && S->unext->u && S->vnext && S->vnext->v &&
            u > *S->u && u < *S->unext->u && v > *S->v && v < *S->vnext->v)
            return 0;
    }
    double* E[3] = {P, Su, Sv};
    return kv_eval2(u, v, (KV_OB*)srf, q, 1, E);
}

// The foot of X by Newton from the seed uv, in uv when it can stand for
// the nearest point, so that a sample next to one already mapped is spared
// the global search.  Refused: no convergence; a foot on a domain end,
// where seams, poles and the feet of points beyond the boundary lie and a
// local search may settle on the wrong side; a foot farther from X than
// the seed's own point, which then is nearer; a foot where the distance is
// not at a minimum (Newton settles on the far side of a tube as readily as
// on the near one); and a (u, v) step whose image under the partials at
// either end is over twice the chord between the two points, the step of a
// search gone round a closed surface or over a fold onto another sheet.
bool local_foot(KV_SURFACE* srf, const double* X, double* uv)
{
    if (!srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u) return false;
    const double lo[2] = {*srf->node0->u, *srf->node0->v};
    const double hi[2] = {*srf->noden->u, *srf->noden->v};
    double S0[3], Su0[3], Sv0[3], Q[3];
    const double seed[2] = {std::clamp(uv[0], lo[0], hi[0]), std::clamp(uv[1], lo[1], hi[1])};
    if (srf_d1(srf, seed[0], seed[1], 1, S0, Su0, Sv0) < 0) return false;
    double f[2] = {seed[0], seed[1]};
    const int fu = srf->formu, fv = srf->formv;
    srf->formu = srf->formv = 0;
    // Run to a thousandth of the distance tolerance: the foot stands in for
    // the global search's, and parameter curves fitted to 1e-9 read it (at
    // the tolerance itself such a fit could not close).
    const int found = kv_srf_project_newton(srf, X, &f[0], &f[1], Q, -1e-3 * kv_tol_dist);
    srf->formu = fu;
    srf->formv = fv;
    if (!found) return false;
    for (int k = 0; k < 2; ++k) {
        const double e = kParTol * std::max(1.0, hi[k] - lo[k]);
        if (!(f[k] > lo[k] + e && f[k] < hi[k] - e)) return false;
    }
    double S1[3], Su1[3], Sv1[3], Suu[3], Suv[3], Svv[3];
    double* E[6] = {S1, Su1, Sv1, Suu, Suv, Svv};
    if (kv_eval2(f[0], f[1], (KV_OB*)srf, 1, 2, E) < 0) return false;
    double dq = 0.0, ds = 0.0, chord = 0.0, i0 = 0.0, i1 = 0.0;
    double h11 = 0.0, h12 = 0.0, h22 = 0.0;
    const double du = f[0] - seed[0], dv = f[1] - seed[1];
    for (int i = 0; i < 3; ++i) {
        const double r = X[i] - S1[i];
        dq += r * r;
        ds += (X[i] - S0[i]) * (X[i] - S0[i]);
        chord += (S1[i] - S0[i]) * (S1[i] - S0[i]);
        i0 += (du * Su0[i] + dv * Sv0[i]) * (du * Su0[i] + dv * Sv0[i]);
        i1 += (du * Su1[i] + dv * Sv1[i]) * (du * Su1[i] + dv * Sv1[i]);
        // The Hessian of half the squared distance in (u, v).
        h11 += Su1[i] * Su1[i] - r * Suu[i];
        h12 += Su1[i] * Sv1[i] - r * Suv[i];
        h22 += Sv1[i] * Sv1[i] - r * Svv[i];
    }
    if (std::sqrt(dq) > std::sqrt(ds) + kv_tol_dist) return false;
    if (!(h11 > 0.0 && h11 * h22 - h12 * h12 > 0.0)) return false;
    if (std::sqrt(std::min(i0, i1)) > 2.0 * std::sqrt(chord) + kv_tol_dist) return false;
    uv[0] = f[0];
    uv[1] = f[1];
    return true;
}

// Surface point and unit tangent of the 2-D curve at t from one side.
int xyz_sample(KV_SURFACE* srf, KV_OB* pcrv, double t, int side, double* P, double* T)
{
    double uv[2], duv[2], Su[3], Sv[3];
    // From the right a spline's cached span form gives the derivative,
    // whose direction is all that is used; a zero one takes the general
    // route, which looks at higher derivatives.
    const bool fast = side > 0 && kv_type(pcrv) == KV_SPLINE_ID &&
                      kv_bs_eval_pt_d1((KV_SPLINE*)pcrv, t, uv, duv) == 0 &&
                      (duv[0] != 0.0 || duv[1] != 0.0);
    if (!fast && kv_eval1_tan_curv(t, pcrv, side, uv, duv, nullptr) < 0) return -1;
    if (duv[0] == 0.0 && duv[1] == 0.0) return -1;
    if (srf_d1(srf, uv[0], uv[1], quadrant_of(duv), P, Su, Sv) < 0) return -1;
    for (int i = 0; i < 3; ++i) T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    return unit3(T) ? 0 : -1;
}

int srf_piece(void* job_, double t0, double t1, const END_DATA& e, KV_SPLINE** out)
{
    const JOB& job = *static_cast<JOB*>(job_);
    double P[3][3], D[3][3];
    if (xyz_sample(job.srf, job.crv, t0, 1, P[0], D[0]) != 0 ||
        xyz_sample(job.srf, job.crv, t1, -1, P[2], D[2]) != 0 ||
        xyz_sample(job.srf, job.crv, 0.5 * (t0 + t1), 1, P[1], D[1]) != 0)
        return -1;
    const double* given[2][2] = {{e.P0, e.D0}, {e.P1, e.D1}};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 3; ++i) {
            if (given[s][0]) P[2 * s][i] = given[s][0][i];
            if (given[s][1]) D[2 * s][i] = given[s][1][i];
        }
    KV_UV_FIT_CTX ctx{job.srf, job.crv, nullptr, {0.0, 0.0}};
    return fit_piece_crv_uv(3, kv_xyz_fit_eval, &ctx, P, D, t0, t1, job, job.tol, job.tol, out);
}

// The exact 3-D curve of an iso-line: pcrv a polynomial two-point segment
// with one coordinate equal at both ends, on a surface evaluated from its
// net, of degree at most 3 along the line, the segment's ends over [t0, t1]
// inside the domain (no wrapping across a seam).  The surface's iso-curve
// between the two running values, turned the way the segment runs, put on
// [t0, t1] (the segment's parametrisation is linear, so S(pcrv(t)) is the
// result at t itself), raised to degree 3 and tidied as a fit is; only
// where the fitter's end and middle samples map.  1 with
// *out, 0 where this does not apply (the fitter serves), -1 when the heap
// fails (nothing made).
int iso_line_curve(KV_OB* pcrv, KV_SURFACE* srf, double t0, double t1, double tol, KV_SPLINE** out)
{
    if (kv_type(pcrv) != KV_SPLINE_ID) return 0;
    KV_SPLINE* pc = (KV_SPLINE*)pcrv;
    if (pc->m != 1 || pc->n != 1 || pc->rat != 0 || pc->dim != 2 || !pc->node0 || !pc->node0->next)
        return 0;
    if (kv_prop_get(&srf->props, KV_PROP_SRF_PRC)) return 0;
    const double* A = pc->node0->Pw;
    const double* B = pc->node0->next->Pw;
    int fixed;  // 0: u is fixed (the curve runs in v), 1: v is fixed
    if (A[0] == B[0] && A[1] != B[1])
        fixed = 0;
    else if (A[1] == B[1] && A[0] != B[0])
        fixed = 1;
    else
        return 0;
    if ((fixed == 0 ? srf->mv : srf->mu) > 3) return 0;
    double a[2], b[2], dom[4];
    if (kv_eval1_0(t0, pcrv, a) < 0 || kv_eval1_0(t1, pcrv, b) < 0 || kv_domain((KV_OB*)srf, dom) != 0)
        return 0;
    for (const double* p : {a, b})
        if (!(p[0] >= dom[0] && p[0] <= dom[2] && p[1] >= dom[1] && p[1] <= dom[3])) return 0;
    const int run = 1 - fixed;
    const double lo = std::min(a[run], b[run]), hi = std::max(a[run], b[run]);
    if (!(lo < hi)) return 0;
    // Taken only where the fitter's end and middle samples map.
    double P[3], T[3];
    if (xyz_sample(srf, pcrv, t0, 1, P, T) != 0 || xyz_sample(srf, pcrv, t1, -1, P, T) != 0 ||
        xyz_sample(srf, pcrv, 0.5 * (t0 + t1), 1, P, T) != 0)
        return 0;
    // Inside the domain every step below fails only when the heap does.
    KV_SPLINE* iso = kv_srf_iso_bs(fixed, A[fixed], srf, nullptr);
    if (!iso) return -1;
    KV_SPLINE* bs = kv_bs_sub(lo, hi, iso);
    kv_delete((KV_OB**)&iso);
    if (!bs) return -1;
    if (a[run] > b[run]) kv_bs_reverse(bs);
    if (bs->m == 1 && bs->n == 1) {
        // One straight span (rational or not): the line between its ends,
        // which is what the raised span tidies into.
        const double w0 = bs->rat == -1 ? bs->node0->Pw[3] : 1.0;
        const double w1 = bs->rat == -1 ? bs->node0->next->Pw[3] : 1.0;
        double P0[3], P1[3];
        for (int i = 0; i < 3; ++i) P0[i] = bs->node0->Pw[i] / w0, P1[i] = bs->node0->next->Pw[i] / w1;
        kv_delete((KV_OB**)&bs);
        *out = kv_bs_line_t(t0, t1, P0, P1, 3);
        return *out ? 1 : -1;
    }
    int raised = 0;
    if (bs->m < 3 && kv_bs_clamped(bs)) {
        // Raised a degree at a time: a chain of Bezier pieces (the arcs of
        // a surface of revolution) piece by piece, without copies.
        while (raised == 0 && bs->m < 3) raised = kv_bs_raise_degree_bez(bs) == 0 ? 0 : -1;
        if (raised == 0) kv_bs_tidy(bs);
    } else if (bs->m < 3) {
        raised = kv_bs_raise_degree(bs, 3);
    }
    if (raised != 0 || kv_bs_reparam(bs, t0, t1) != 0) {
        kv_delete((KV_OB**)&bs);
        return raised == 1 ? 0 : -1;
    }
    *out = tidy_result(bs, tol, tol);
    return 1;
}

bool one_param_3d(KV_OB* ob, int dim)
{
    return ob && kv_is_a(kv_type(ob), KV_POB1_ID) && kv_dim(ob) == dim;
}

}  // namespace

int kv_crv_find_kink(KV_OB* ob, double t0, double t1, double* t)
{
    std::vector<double> k;
    all_kinks(ob, t0, t1, &k);
    if (k.empty()) {
        if (t) *t = t1;
        return 0;
    }
    if (t) *t = *std::min_element(k.begin(), k.end());
    return 1;
}

int kv_bs_is_line(KV_SPLINE* bs, double tol)
{
    if (!bs || bs->dim < 1 || bs->dim > 16 || !bs->node0) return -1;
    const int d = bs->dim, count = bs->n + bs->m;
    double pts[2][16];
    auto point = [bs, d](KV_NODE* x, double* P) {
        const double w = bs->rat == -1 ? x->Pw[d] : 1.0;
        for (int i = 0; i < d; ++i) P[i] = x->Pw[i] / w;
    };
    KV_NODE* last = bs->node0;
    for (int i = 1; i < count && last; ++i) last = last->next;
    if (!last) return -1;
    point(bs->node0, pts[0]);
    point(last, pts[1]);
    double U[16], M[16], L2 = 0.0;
    for (int i = 0; i < d; ++i) {
        U[i] = pts[1][i] - pts[0][i];
        M[i] = 0.5 * (pts[0][i] + pts[1][i]);
        L2 += U[i] * U[i];
    }
    const double L = std::sqrt(L2);
    KV_NODE* x = bs->node0;
    for (int k = 0; k < count; ++k, x = x->next) {
        double P[16], s = 0.0, dm = 0.0;
        point(x, P);
        for (int i = 0; i < d; ++i) {
            s += (P[i] - pts[0][i]) * U[i];
            dm += (P[i] - M[i]) * (P[i] - M[i]);
        }
        double off = 0.0;
        for (int i = 0; i < d; ++i) {
            const double c = P[i] - pts[0][i] - (L2 > 0.0 ? s / L2 : 0.0) * U[i];
            off += c * c;
        }
        if (std::sqrt(off) > tol || std::sqrt(dm) > 0.5 * L + tol) return 0;
    }
    return 1;
}

int kv_srf_dir_to_uv(const double* T, double h, const double* Su_in, const double* Sv_in,
                     const double* const* D2, double* duv)
{
    double Su[3] = {Su_in[0], Su_in[1], Su_in[2]}, Sv[3] = {Sv_in[0], Sv_in[1], Sv_in[2]};
    bool degenerate = degenerate_partials(Su, Sv);
    if (h != 0.0 && !degenerate) {
        double N[3];
        cross3(Su, Sv, N);
        const double l = std::sqrt(dot3(N, N));
        if (D2 && D2[0] && D2[1] && D2[2] && l > 0.0) {
            double A[3], B[3], Nu[3], Nv[3];
            cross3(D2[0], Sv, A);  // Suu x Sv + Su x Suv
            cross3(Su, D2[1], B);
            for (int i = 0; i < 3; ++i) A[i] += B[i];
            unit_normal_deriv(N, l, A, Nu);
            cross3(D2[1], Sv, A);  // Suv x Sv + Su x Svv
            cross3(Su, D2[2], B);
            for (int i = 0; i < 3; ++i) A[i] += B[i];
            unit_normal_deriv(N, l, A, Nv);
            for (int i = 0; i < 3; ++i) {
                Su[i] += h * Nu[i];
                Sv[i] += h * Nv[i];
            }
        } else {
            degenerate = true;
        }
    }
    const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
    const double uT = dot3(Su, T), vT = dot3(Sv, T);
    const double det = a * c - b * b;
    if ((a + c) * kDegenerate >= det) {
        degenerate = true;
        if (std::fabs(uT) >= std::fabs(vT)) {
            duv[0] = uT;
            duv[1] = 0.0;
        } else {
            duv[0] = 0.0;
            duv[1] = vT;
        }
    } else {
        duv[0] = (c * uT - b * vT) / det;
        duv[1] = (a * vT - b * uT) / det;
    }
    if (!unit2(duv)) return -1;
    return degenerate ? 1 : 0;
}

int kv_srf_uv_tangent(const double* P, const double* T, KV_SURFACE* srf, int steps, double* uv,
                      double* duv)
{
    if (!P || !T || !srf || !uv || !duv) return -1;
    double dom[4];
    if (kv_domain((KV_OB*)srf, dom) != 0) return -1;
    int code = 0;
    if (steps >= 0) {
        code = kv_srf_closest_param(srf, P, steps, uv);
        if (code < 0) return -1;
    } else {
        if ((srf->poleu & 1) && std::fabs(uv[0] - dom[0]) <= kParTol)
            code = 1;
        else if ((srf->polev & 2) && std::fabs(uv[1] - dom[3]) <= kParTol)
            code = 2;
        else if ((srf->poleu & 2) && std::fabs(uv[0] - dom[2]) <= kParTol)
            code = 3;
        else if ((srf->polev & 1) && std::fabs(uv[1] - dom[1]) <= kParTol)
            code = 4;
    }
    const double tu = kParTol * std::max(1.0, dom[2] - dom[0]);
    const double tv = kParTol * std::max(1.0, dom[3] - dom[1]);
    const bool outside = uv[0] < dom[0] - tu || uv[0] > dom[2] + tu || uv[1] < dom[1] - tv ||
                         uv[1] > dom[3] + tv;
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    double* E[6] = {S, Su, Sv, Suu, Suv, Svv};
    bool same_span = false;
    for (int q = 1; q <= 4; ++q) {
        if (!same_span) {
            const int fu = srf->formu, fv = srf->formv;
            srf->formu = srf->formv = 0;
            const int r = kv_eval2(uv[0], uv[1], (KV_OB*)srf, q, 2, E);
            srf->formu = fu;
            srf->formv = fv;
            if (r < 0) return -2;
            same_span = q == 1 && inside_found_span(srf, uv[0], uv[1]);
        }
        const double su = q == 1 || q == 4 ? 1.0 : -1.0;
        const double sv = q == 1 || q == 2 ? 1.0 : -1.0;
        double N[3];
        if (degenerate_partials(Su, Sv)) {
            double A[3], B[3];
            for (int i = 0; i < 3; ++i) {
                A[i] = Su[i] + su * Suu[i] + sv * Suv[i];
                B[i] = Sv[i] + su * Suv[i] + sv * Svv[i];
            }
            cross3(A, B, N);
        } else {
            cross3(Su, Sv, N);
        }
        double h = 0.0;
        if (unit3(N)) {
            const double D[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
            h = dot3(D, N);
        }
        const double* D2[3] = {Suu, Suv, Svv};
        double d[2];
        const int m = kv_srf_dir_to_uv(T, h, Su, Sv, D2, d);
        if (outside) {
            if (m < 0) return -3;
            duv[0] = d[0];
            duv[1] = d[1];
            return code == 0 && m == 1 ? 5 : code;
        }
        if (m < 0) continue;
        // Along an iso-direction rounding leaves the other component a
        // few ulps either side of 0 in every quadrant: count it as 0.
        const double du = std::fabs(d[0]) <= kParTol ? 0.0 : d[0];
        const double dv = std::fabs(d[1]) <= kParTol ? 0.0 : d[1];
        const bool fits = q == 1   ? du >= 0.0 && dv >= 0.0
                          : q == 2 ? du <= 0.0 && dv >= 0.0
                          : q == 3 ? du <= 0.0 && dv <= 0.0
                                   : du >= 0.0 && dv <= 0.0;
        if (fits) {
            duv[0] = d[0];
            duv[1] = d[1];
            return code == 0 && m == 1 ? 5 : code;
        }
    }
    return -3;
}

int kv_srf_uv_tangent_inside(const double* P, const double* T, KV_SURFACE* srf, const double* uv,
                             double* duv)
{
    if (!P || !T || !srf || !uv || !duv) return -2;
    if (kv_type((KV_OB*)srf) != KV_SURFACE_ID || srf->poleu || srf->polev) return -2;
    double E[6][3];
    if (kv_srf_poly_eval_d2(uv[0], uv[1], srf, E) < 0) return -2;
    // The cache left srf->node at the pair's span.
    const KV_SNODE* s = srf->node;
    if (!s || !s->u || !s->v || !s->unext || !s->vnext || !s->unext->u || !s->vnext->v) return -2;
    const double t = kv_tol_rel;
    if (!(uv[0] >= *s->u + t && uv[0] <= *s->unext->u - t && uv[1] >= *s->v + t &&
          uv[1] <= *s->vnext->v - t))
        return -2;
    const double *S = E[0], *Su = E[1], *Sv = E[2];
    if (degenerate_partials(Su, Sv)) return -2;
    double N[3];
    cross3(Su, Sv, N);
    double h = 0.0;
    if (unit3(N)) {
        const double D[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        h = dot3(D, N);
    }
    const double* D2[3] = {E[3], E[4], E[5]};
    double d[2];
    if (kv_srf_dir_to_uv(T, h, Su, Sv, D2, d) != 0) return -2;
    duv[0] = d[0];
    duv[1] = d[1];
    return 0;
}

int kv_uv_fit_eval(void* ctx_, double t, double* P, double* D)
{
    KV_UV_FIT_CTX* ctx = static_cast<KV_UV_FIT_CTX*>(ctx_);
    double X[3], T[3];
    if (kv_eval1_tan_curv(t, ctx->crv, 1, X, T, nullptr) < 0) return -1;
    int steps = ctx->fit && ctx->fit->depth > 4 ? 40 : 0;
    double uv[2] = {ctx->uv[0], ctx->uv[1]};
    // The seed is the previous sample's (u, v); the middle sample that
    // starts a piece came from the global search.
    if (steps == 0 && local_foot(ctx->srf, X, uv)) steps = -1;
    if (D) {
        if (kv_srf_uv_tangent(X, T, ctx->srf, steps, uv, D) < 0) return -1;
    } else if (steps >= 0 && kv_srf_closest_param(ctx->srf, X, steps, uv) < 0) {
        return -1;
    }
    P[0] = ctx->uv[0] = uv[0];
    P[1] = ctx->uv[1] = uv[1];
    return 0;
}

int kv_xyz_fit_eval(void* ctx_, double t, double* P, double* D)
{
    KV_UV_FIT_CTX* ctx = static_cast<KV_UV_FIT_CTX*>(ctx_);
    if (D) return xyz_sample(ctx->srf, ctx->crv, t, 1, P, D);
    double uv[2];
    // Points are continuous: a spline's cached span polynomials serve.
    const bool spline = kv_type(ctx->crv) == KV_SPLINE_ID;
    if (!(spline && kv_bs_eval_pts((KV_SPLINE*)ctx->crv, 1, &t, uv) == 0) &&
        kv_eval1_0(t, ctx->crv, uv) < 0)
        return -1;
    if (kv_srf_poly_eval(uv[0], uv[1], ctx->srf, 0, P, nullptr, nullptr) == 1) return 0;
    return kv_eval2_0(uv[0], uv[1], (KV_OB*)ctx->srf, P) < 0 ? -1 : 0;
}

int kv_crv_to_face_uv(KV_OB* ob, KV_OB* crv, double t0, const double* uv0, const double* duv0,
                      double t1, const double* uv1, const double* duv1, double tol, int max_depth,
                      KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!ob) return -1;
    KV_SURFACE* srf = nullptr;
    if (kv_type(ob) == KV_SURFACE_ID)
        srf = (KV_SURFACE*)ob;
    else if (kv_type(ob) == KV_FACE_ID)
        srf = ((KV_FACE*)ob)->srf;
    if (!srf || srf->dim != 3 || !one_param_3d(crv, 3)) return -1;
    double dom[2];
    if (kv_domain(crv, dom) != 0) return -1;
    t0 = std::max(t0, dom[0]);
    t1 = std::min(t1, dom[1]);
    if (!(t0 < t1)) return -1;
    const std::vector<double> checks = extra_checks(crv);
    JOB job{srf, crv, tol, max_depth, &checks};
    return fit_pieces(crv, &job, face_piece, t0, t1, END_DATA{uv0, duv0, uv1, duv1}, out);
}

int kv_crv_to_srf_uv(KV_OB* pcrv, KV_SURFACE* srf, double t0, const double* P0, const double* T0,
                     double t1, const double* P1, const double* T1, double tol, int max_depth,
                     KV_SPLINE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!srf || kv_type((KV_OB*)srf) != KV_SURFACE_ID || srf->dim != 3 || !one_param_3d(pcrv, 2))
        return -1;
    double dom[2];
    if (kv_domain(pcrv, dom) != 0) return -1;
    if (!(t0 >= dom[0] && t1 <= dom[1] && t0 < t1)) return -1;
    if (!P0 && !T0 && !P1 && !T1) {
        // An iso-line is the surface's iso-curve, exactly.
        const int iso = iso_line_curve(pcrv, srf, t0, t1, tol, out);
        if (iso != 0) return iso > 0 ? 0 : -1;
    }
    const std::vector<double> checks = extra_checks(pcrv);
    JOB job{srf, pcrv, tol, max_depth, &checks};
    return fit_pieces(pcrv, &job, srf_piece, t0, t1, END_DATA{P0, T0, P1, T1}, out);
}

int kv_pcrv_closest_param(const double* P, KV_SURFACE* srf, KV_OB* pcrv, int steps, double* t)
{
    if (!P || !srf || !pcrv || !t) return -1;
    double uv[2] = {0.0, 0.0};
    if (steps > 0) {
        steps = std::max(steps, 20);
        if (kv_eval1_0(*t, pcrv, uv) < 0) return -1;
    } else {
        steps = 0;
    }
    if (kv_srf_closest_param(srf, P, steps, uv) < 0) return -2;
    const int r = kv_crv_closest_param(pcrv, uv, steps, t);
    if (r < 0) return -3;
    return r > 0 ? 1 : 0;
}

KV_SPLINE* kv_bs_face_pcrv(KV_FACE* face, KV_SPLINE* bs, double tol, int* status)
{
    KV_SPLINE* out = nullptr;
    int code = -1;
    if (face && bs && bs->node0 && bs->noden)
        code = kv_crv_to_face_uv((KV_OB*)face, (KV_OB*)bs, knot_start(bs), nullptr, nullptr,
                                 knot_end(bs), nullptr, nullptr, tol, 8, &out);
    if (code < 0 && out) kv_delete((KV_OB**)&out);
    if (status) *status = out ? 1 : -1;
    return out;
}

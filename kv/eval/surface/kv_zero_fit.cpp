// kv_zero_fit.cpp: rational cubic spans through the chains of a zero set.
#include "kv/eval/surface/kv_zero_fit.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/locate/kv_x_pln.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_zero_face_fn.h"
#include "kv/eval/surface/kv_zero_set.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"

namespace {

constexpr int kZfMaxDepth = 161;
double zf_seed = 0.0;

int zf_fn_d1(const KV_ZF_CTX* c, double u, double v, double* f, double* fu, double* fv)
{
    double o[3];
    if (c->bez.mu == 0) return kv_zero_fn_d1(c->fpatch, u, v, f, fu, fv);
    if (kv_zero_bez_eval(&c->bez, u, v, 0, o) != 0) return -1;
    *f = o[0];
    *fu = o[1];
    *fv = o[2];
    return 0;
}

// The span's mid point at uv on the surface (S, Su, Sv there), its
// parameter direction duv (unit) and curve parameter tm; false when the
// direction has no tangent on the surface.
bool zf_store_mid(KV_FIT_SSX* sp, const double* S, const double* Su, const double* Sv, const double* uv,
                  const double* duv, double tm)
{
    double T[3];
    for (int i = 0; i < 3; ++i) T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    const double tl = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (!(tl > 0.0)) return false;
    for (int i = 0; i < 3; ++i) {
        sp->S[i] = S[i];
        sp->Tm[i] = T[i] / tl;
    }
    sp->a.uvm[0] = uv[0];
    sp->a.uvm[1] = uv[1];
    sp->a.duvm[0] = duv[0];
    sp->a.duvm[1] = duv[1];
    sp->tm = tm;
    return true;
}

double zf_dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double zf_dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

int zf_hook(int* status)
{
    kv_error_hook(7626, 1, 904, 2, status);
    return 0;
}

// The zero point in the plane through Q across N, by Newton's method on
// (f, (S - Q) . N) from the parameter plane's interpolated mid point.  The
// span's conic or cubic is shaped through its point in this splitting
// plane: a point found elsewhere (halfway along the parameter plane) gives
// inner points whose error falls only as the span's length squared, and
// the refinement then cuts many more spans.  The point is taken once
// Newton's next step would move it by less than 0.001 kv_tol_dist: a test
// of |f| in the function's units left points up to a quarter fit tolerance
// off the curve, and the halves' checks then split spans for the search's
// error rather than the fit's.  A step below 10 kv_tol_dist is the last:
// from there Newton's method leaves an error of the step's square, so the
// point moves by it and the surface point by its first-order change, the
// partials (which only orient the tangent) staying where they were.  0
// when Newton's method does not settle near the span.
int zf_plane_mid(const double* Q, const double* N, KV_ZF_CTX* c, KV_FIT_SSX* sp)
{
    const KV_FIT_SSX_UV& a = sp->a;
    const double chord = std::hypot(a.uv1[0] - a.uv0[0], a.uv1[1] - a.uv0[1]);
    if (!(chord > 0.0)) return 0;
    double P[2];
    kv_fit_uv_interp(0.5, a.uv0, a.duv0, a.uv1, a.duv1, P);
    double uv[2] = {P[0], P[1]};
    double f = 0, fu = 0, fv = 0, S[3], Su[3], Sv[3];
    bool done = false;
    for (int n = 0; n < 12 && !done; ++n) {
        if (zf_fn_d1(c, uv[0], uv[1], &f, &fu, &fv) != 0) return 0;
        if (kv_eval_srf_d1(uv[0], uv[1], c->srf, S, Su, Sv) < 0) return 0;
        const double g = (S[0] - Q[0]) * N[0] + (S[1] - Q[1]) * N[1] + (S[2] - Q[2]) * N[2];
        const double gu = zf_dot(Su, N), gv = zf_dot(Sv, N);
        const double det = fu * gv - fv * gu;
        if (!(std::fabs(det) > 0.0)) return 0;
        const double su = (f * gv - fv * g) / det, sv = (fu * g - f * gu) / det;
        const double step[3] = {Su[0] * su + Sv[0] * sv, Su[1] * su + Sv[1] * sv,
                                Su[2] * su + Sv[2] * sv};
        uv[0] -= su;
        uv[1] -= sv;
        const double away[2] = {uv[0] - P[0], uv[1] - P[1]};
        if (!(away[0] * away[0] + away[1] * away[1] < 0.04 * chord * chord)) return 0;
        if (std::sqrt(zf_dot(step, step)) < 10.0 * kv_tol_dist) {
            for (int i = 0; i < 3; ++i) S[i] -= step[i];
            done = true;
        }
    }
    if (!done) return 0;
    double duv[2] = {fv, -fu};
    const double dl = std::hypot(duv[0], duv[1]);
    if (!(dl > 0.0)) return 0;
    duv[0] /= dl;
    duv[1] /= dl;
    return zf_store_mid(sp, S, Su, Sv, uv, duv, 0.5 * (sp->t0 + sp->t1)) ? 1 : 0;
}

// The polynomial cubic through the span's ends along their tangents that
// passes through S: inner points P0 + a T0 and P1 - b T1 with a and b by
// least squares, met at the parameter u where the cubic's part off the
// plane of the two tangents is S's (1/2 when that part is too small to
// tell).  Where the zero curve twists, the end tangents pass each other
// and the cubic built from their closest points matches the curve to the
// third order in the span's length only (a span a quarter as long, an
// eighth of the error); this one to the fifth.  false when the tangents
// are near parallel or the answer is no plausible span (a or b not
// positive or above the chord's length, u away from the middle).
bool zf_hermite(const KV_FIT_SSX* sp, double* A, double* B)
{
    const double *P0 = sp->P0, *P1 = sp->P1, *T0 = sp->T0, *T1 = sp->T1, *S = sp->S;
    const double n[3] = {T0[1] * T1[2] - T0[2] * T1[1], T0[2] * T1[0] - T0[0] * T1[2],
                         T0[0] * T1[1] - T0[1] * T1[0]};
    const double det = zf_dot(n, n);
    if (!(det > 1e-8)) return false;
    const double nl = std::sqrt(det);
    const double D[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double E[3] = {S[0] - P0[0], S[1] - P0[1], S[2] - P0[2]};
    const double nd = zf_dot(n, D) / nl, ne = zf_dot(n, E) / nl;
    double u = 0.5;
    // S is known to about 0.001 kv_tol_dist: below this the ratio is noise.
    if (std::fabs(nd) > 0.1 * kv_tol_dist) {
        // u^2 (3 - 2 u) = r, rising on [0, 1] with its inflection at 1/2:
        // Newton's method from 1/2 settles monotonically on [0.2, 0.8].
        const double r = ne / nd;
        if (!(r > 0.104 && r < 0.896)) return false;
        for (int it = 0; it < 8; ++it) u -= (u * u * (3.0 - 2.0 * u) - r) / (6.0 * u * (1.0 - u));
    }
    const double h0 = (1.0 - u) * (1.0 - u) * (1.0 + 2.0 * u), h1 = u * u * (3.0 - 2.0 * u);
    const double c0 = 3.0 * u * (1.0 - u) * (1.0 - u), c1 = 3.0 * u * u * (1.0 - u);
    double R[3];
    for (int i = 0; i < 3; ++i) R[i] = S[i] - h0 * P0[i] - h1 * P1[i];
    // R = x T0 + y T1 in least squares; T0 and T1 are unit.
    const double k = zf_dot(T0, T1), r0 = zf_dot(T0, R), r1 = zf_dot(T1, R);
    const double x = (r0 - k * r1) / det, y = (r1 - k * r0) / det;
    const double al = x / c0, be = -y / c1, len = std::sqrt(zf_dot(D, D));
    if (!(al > 0.0 && be > 0.0 && al < len && be < len)) return false;
    for (int i = 0; i < 3; ++i) {
        A[i] = P0[i] + al * T0[i];
        B[i] = P1[i] - be * T1[i];
    }
    return true;
}

// The zero curves' spans keep the conic where the end tangents meet (it
// holds sections of quadrics exactly); where they pass each other by more
// than a hundredth of the tolerance, or have no usable apex, the cubic of
// zf_hermite replaces the fit when it makes one.  Straight spans stay.
struct ZfShape {
    KV_ZF_CTX* ctx;
    double tol;
};

void zf_shape(void* data, const KV_FIT_SSX* sp, int code, const double* A0, const double* A1,
              double* A, double* B, double* w1, double* w2)
{
    const double tol = static_cast<ZfShape*>(data)->tol;
    if (sp->cls == 1 || (code == 1 && zf_dist(A0, A1) <= 0.01 * tol)) return;
    double X[3], Y[3];
    if (!zf_hermite(sp, X, Y)) return;
    for (int i = 0; i < 3; ++i) {
        A[i] = X[i];
        B[i] = Y[i];
    }
    *w1 = *w2 = 1.0;
}

int zf_shape_mid(const double* Q, const double* N, void* data, KV_FIT_SSX* sp, int* status)
{
    return kv_zero_fit_mid(Q, N, static_cast<ZfShape*>(data)->ctx, sp, status);
}

// The point where the one-span rational cubic starting at node `start`
// crosses the plane through S across N, by Newton's method in the span
// from t; false when it does not settle.
bool zf_span_x_plane(const KV_NODE* start, double t, const double* S, const double* N, double* X)
{
    const KV_NODE* nd[4] = {start, start->next, start->next->next, start->next->next->next};
    double H[4][4];
    for (int k = 0; k < 4; ++k) {
        const double* p = nd[k]->Pw;
        const double w = p[3];
        H[k][0] = w * p[0], H[k][1] = w * p[1], H[k][2] = w * p[2], H[k][3] = w;
    }
    const double t0 = *start->t, t1 = *nd[1]->t;
    if (!(t1 > t0)) return false;
    double s = (t - t0) / (t1 - t0);
    for (int it = 0; it < 12; ++it) {
        const double r = 1.0 - s;
        const double b[4] = {r * r * r, 3.0 * s * r * r, 3.0 * s * s * r, s * s * s};
        const double d[4] = {-3.0 * r * r, 3.0 * r * (r - 2.0 * s), 3.0 * s * (2.0 * r - s),
                             3.0 * s * s};
        double P[4] = {0, 0, 0, 0}, dP[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i) {
                P[i] += b[k] * H[k][i];
                dP[i] += d[k] * H[k][i];
            }
        if (!(P[3] != 0.0)) return false;
        double D[3];
        for (int i = 0; i < 3; ++i) {
            X[i] = P[i] / P[3];
            D[i] = (dP[i] - X[i] * dP[3]) / P[3];
        }
        const double g = (X[0] - S[0]) * N[0] + (X[1] - S[1]) * N[1] + (X[2] - S[2]) * N[2];
        if (std::fabs(g) < 0.01 * kv_tol_dist) return true;
        const double dg = zf_dot(D, N);
        if (!(std::fabs(dg) > 0.0)) return false;
        s -= g / dg;
        if (!(s > -0.5 && s < 1.5)) return false;
    }
    return false;
}

// The span stays when the spline crosses the plane through each of the
// halves' mid points and the span's own, across the curve's tangent there,
// within 0.4 tol of that point.  A distance from the curve rather than a
// point at a parameter: the halves' mid points are found halfway along the
// parameter plane, and where the surface's parameters crowd (near a pole)
// that point is far from the spline's point at the same parameter although
// it lies on the spline's path, so comparing at the parameter split the
// span down to tiny pieces.  The curve is tested at these points only and
// strays further between them: the 0.4 keeps the whole curve within tol.
int zf_keep(KV_SPLINE* bs, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2, double tol)
{
    const double t[3] = {h1->tm, h1->t1, h2->tm};
    const double* S[3] = {h1->S, h1->P1, h2->S};
    const double* T[3] = {h1->Tm, h1->T1, h2->Tm};
    for (int k = 0; k < 3; ++k) {
        double X[3];
        if (!zf_span_x_plane(bs->node, t[k], S[k], T[k], X) || !(zf_dist(X, S[k]) <= 0.4 * tol))
            return 0;
    }
    return 1;
}

struct ZfRun {
    ZfShape shape;
    KV_ZF_LEAF leaf;
    void* data;
};

int zf_refine(int depth, KV_SPLINE* bs, ZfRun* run, double ftol, KV_FIT_SSX* sp, int* status)
{
    if (depth >= kZfMaxDepth) return 0;
    KV_FIT_SSX h1, h2;
    kv_fit_ssx_halve_span(sp, &h1, &h2);
    KV_NODE* start = bs->node;
    const int r =
        kv_fit_halves_by(bs, zf_shape_mid, &run->shape, &h1, &h2, ftol, status, zf_keep, zf_shape);
    if (r < 0) return 0;
    if (r > 0) {
        bs->node = start;
        return !run->leaf || run->leaf(run->data, bs, sp, &h1, &h2) == 0;
    }
    KV_NODE* mid = start->next->next->next;
    bs->node = start;
    if (!zf_refine(depth + 1, bs, run, ftol, &h1, status)) return 0;
    bs->node = mid;
    return zf_refine(depth + 1, bs, run, ftol, &h2, status);
}

}  // namespace

double kv_zero_fit_seed()
{
    return zf_seed;
}

void kv_zero_fit_set_seed(double s)
{
    zf_seed = s;
}

int kv_zero_newton_dir(KV_SURFACE* fpatch, double* uv, const double* d, double tol)
{
    for (int n = 1; n <= 17; ++n) {
        double f, fu, fv;
        if (kv_zero_fn_d1(fpatch, uv[0], uv[1], &f, &fu, &fv) != 0) return 0;
        if (std::fabs(f) < tol) return n;
        const double g = fu * d[0] + fv * d[1];
        const double step = std::fabs(g) >= kv_sqrt_eps ? f / g : 0.1 * std::hypot(d[0], d[1]);
        uv[0] -= step * d[0];
        uv[1] -= step * d[1];
    }
    return 0;
}

int kv_zero_polish_dir(KV_SURFACE* fpatch, double* uv, const double* d, double* f, double* fu, double* fv)
{
    if (kv_zero_fn_d1(fpatch, uv[0], uv[1], f, fu, fv) != 0) return -1;
    const double g = *fu * d[0] + *fv * d[1];
    if (*f == 0.0 || !(std::fabs(g) >= kv_sqrt_eps)) return 0;
    const double step = *f / g;
    const double t[2] = {uv[0] - step * d[0], uv[1] - step * d[1]};
    double ft, fut, fvt;
    if (kv_zero_fn_d1(fpatch, t[0], t[1], &ft, &fut, &fvt) != 0 || !(std::fabs(ft) < std::fabs(*f))) return 0;
    uv[0] = t[0];
    uv[1] = t[1];
    *f = ft;
    *fu = fut;
    *fv = fvt;
    return 0;
}

int kv_zero_fit_mid_pt(KV_SURFACE* fpatch, KV_SURFACE* srf, KV_FIT_SSX* sp, int* status)
{
    zf_seed = 1.0 - zf_seed;
    const double s = zf_seed;
    const KV_FIT_SSX_UV& a = sp->a;
    const double chord = std::hypot(a.uv1[0] - a.uv0[0], a.uv1[1] - a.uv0[1]);
    double f = 0.5;
    for (int attempt = 0; attempt < 4; ++attempt, f = 0.25 * s + 0.75 * f) {
        const double tm = sp->t0 + (sp->t1 - sp->t0) * f;
        double P[2];
        kv_fit_uv_interp(f, a.uv0, a.duv0, a.uv1, a.duv1, P);
        const double C[2] = {(1 - f) * a.uv0[0] + f * a.uv1[0], (1 - f) * a.uv0[1] + f * a.uv1[1]};
        double d[2] = {P[0] - C[0], P[1] - C[1]};
        double len = std::hypot(d[0], d[1]);
        if (!(len > 0.0)) {
            // A straight path in the parameter plane: search along the
            // function's gradient at P instead.
            double fv0, fu, fv;
            if (kv_zero_fn_d1(fpatch, P[0], P[1], &fv0, &fu, &fv) != 0) return zf_hook(status);
            d[0] = fu;
            d[1] = fv;
            len = std::hypot(fu, fv);
            if (!(len > 0.0)) return zf_hook(status);
        }
        d[0] /= len;
        d[1] /= len;
        double uv[2] = {P[0], P[1]};
        if (kv_zero_newton_dir(fpatch, uv, d, kv_tol_dist) == 0) continue;
        double fm, fu, fv;
        if (kv_zero_polish_dir(fpatch, uv, d, &fm, &fu, &fv) != 0) return zf_hook(status);
        if (!(chord > 0.0) || !(std::hypot(uv[0] - P[0], uv[1] - P[1]) / chord < 0.2)) continue;
        double duv[2] = {fv, -fu};
        const double dl = std::hypot(duv[0], duv[1]);
        if (!(dl > 0.0)) return zf_hook(status);
        duv[0] /= dl;
        duv[1] /= dl;
        double S[3], Su[3], Sv[3];
        if (kv_eval_srf_d1(uv[0], uv[1], srf, S, Su, Sv) < 0) return zf_hook(status);
        if (!zf_store_mid(sp, S, Su, Sv, uv, duv, tm)) return zf_hook(status);
        return 1;
    }
    return 0;
}

void kv_zero_fit_ctx(KV_ZF_CTX* c, KV_SURFACE* fpatch, KV_SURFACE* srf)
{
    c->fpatch = fpatch;
    c->srf = srf;
    kv_zero_bez_load(fpatch, &c->bez);
}

int kv_zero_fit_mid(const double* Q, const double* N, KV_ZF_CTX* c, KV_FIT_SSX* sp, int* status)
{
    // Near a collapsed side (a pole) the parameters crowd and the plane's
    // point may lie far along the curve from the span's middle: surfaces
    // with poles keep the parameter plane's search.
    if (!c->srf->poleu && !c->srf->polev && zf_plane_mid(Q, N, c, sp)) return 1;
    return kv_zero_fit_mid_pt(c->fpatch, c->srf, sp, status);
}

KV_SPLINE* kv_zero_fit_stretch(KV_ZF_CTX* c, KV_ZD_ROOT* a, KV_ZD_ROOT* b, double ftol, int verify,
                               KV_ZF_LEAF leaf, void* data, int* status)
{
    if (!c || !a || !b) return nullptr;
    KV_FIT_SSX sp;
    kv_zero_span_ends(a, b, &sp);
    ZfRun run{{c, ftol}, leaf, data};
    KV_SPLINE* bs = kv_fit_first_span_by(zf_shape_mid, &run.shape, 1, &sp, ftol, status, zf_shape);
    if (!bs || *status != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    const bool ok = verify ? zf_refine(0, bs, &run, ftol, &sp, status) != 0
                           : !leaf || leaf(data, bs, &sp, nullptr, nullptr) == 0;
    if (!ok || *status != 0) {
        kv_bs_free(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    kv_bs_set_box(bs);
    return bs;
}

KV_SPLINE* kv_zero_fit_run(KV_SURFACE* srf, KV_ZD_ROOT* a, KV_ZD_ROOT* b, double ftol, int verify,
                           int* status)
{
    if (!a || !b || !a->patch) return nullptr;
    KV_ZF_CTX c;
    kv_zero_fit_ctx(&c, a->patch, srf);
    // A link that cannot be fitted (no mid point found, or the refinement
    // at its depth bound) is a failure of the run: left silent, the chain
    // would lose it and the run answer a curve with a gap, or none.
    KV_SPLINE* bs = kv_zero_fit_stretch(&c, a, b, ftol, verify, nullptr, nullptr, status);
    if (!bs && *status == 0) kv_error_hook(7626, 2, 904, 2, status);
    return bs;
}

KV_CURVE* kv_zero_fit_chain(KV_XSS_HEADER* hdr, double ftol, KV_XSS_PSEG* chain, int verify,
                            int* status)
{
    KV_ZD_ROOT* first = kv_zero_chain_first(chain);
    if (!hdr || !first) return nullptr;
    KV_CURVE* crv = nullptr;
    KV_ZD_ROOT* q = first;
    do {
        KV_ZD_ROOT* n = q->next;
        if (n == first) break;
        if (q->sign < 0 && n->sign > 0) {
            KV_SPLINE* bs = kv_zero_fit_run(hdr->srfB, q, n, ftol, verify, status);
            if (*status != 0) {
                kv_bs_free(&bs);
                break;
            }
            if (bs) {
                if (!crv) crv = kv_crv_new(3);
                if (!crv) {
                    kv_bs_free(&bs);
                    *status = KV_BISP_HEAP;
                    break;
                }
                kv_crv_add_bs(crv, bs);
            }
            q = n->next;
        } else {
            q = n;
        }
    } while (q != first);
    if (crv && *status != 0) {
        KV_OB* ob = crv;
        kv_delete(&ob);
        return nullptr;
    }
    if (!crv) return nullptr;
    double dom[2] = {0, 0};
    if (crv->bs0 && crv->bs0->node0) dom[0] = *crv->bs0->node0->t;
    kv_crv_join_bs(dom[0], crv);
    kv_crv_set_form(crv);
    kv_set_box(crv);
    return crv;
}

int kv_zero_fit(KV_XSS_HEADER* hdr, int verify, int* status)
{
    if (!hdr || !status) return 0;
    kv_free_xss_cseg_list(&hdr->cseg0);
    KV_XSS_PSEG* head = hdr->pseg0;
    if (!head) return 0;
    int count = 0;
    KV_XSS_PSEG* c = head;
    do {
        KV_CURVE* crv = kv_zero_fit_chain(hdr, hdr->ftol, c, verify, status);
        if (*status != 0) {
            if (crv) {
                KV_OB* ob = crv;
                kv_delete(&ob);
            }
            return count;
        }
        if (crv) {
            KV_ZD_ROOT* f = kv_zero_chain_first(c);
            KV_ZD_ROOT* l = kv_zero_chain_last(c);
            KV_XSS_CSEG* s = kv_bld_xss_cseg(hdr->cseg0, 0, 0, crv, nullptr, nullptr, f ? f->spare[0] : 0,
                                             l ? l->spare[0] : 0, c->lhsA, c->rhsA, c->lhsB, c->rhsB);
            if (!s) {
                KV_OB* ob = crv;
                kv_delete(&ob);
                *status = KV_BISP_HEAP;
                return count;
            }
            if (!hdr->cseg0) hdr->cseg0 = s;
            ++count;
        }
        c = c->next;
    } while (c && c != head);
    return count;
}

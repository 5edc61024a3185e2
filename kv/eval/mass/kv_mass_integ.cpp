// kv_mass_integ.cpp: the integration levels over parts, shells, faces,
// loops and surfaces, one engine for the scalar (one component) and the
// vector (four component) forms.
#include "kv/eval/mass/kv_mass_integ.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/mass/kv_romberg_box.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_util.h"

namespace {

// What every level hands down: the integrand and its component count.
struct MASS_LEVEL {
    KV_SRF_INTEGRAND fn;
    void* data;
    int n;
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
};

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

void rect_eval(const double* x, void* d, double* out)
{
    auto* r = static_cast<MASS_RECT*>(d);
    const int n = r->lv->n;
    zero_mass(out, n);
    if (r->failed) return;
    if (!r->bs) {
        if (r->lv->fn(x[0], x[1], r->srf, r->lv->data, out) < 0) {
            r->failed = true;
            zero_mass(out, n);
        }
        return;
    }
    double K[2], D[2];
    double* P[2] = {K, D};
    // The span's upper end is evaluated from inside the span: a p-curve
    // may turn a corner there.
    const int side = x[0] >= r->t_hi ? -1 : 1;
    if (kv_eval1(x[0], r->bs, side, 1, P) < 0) {
        r->failed = true;
        return;
    }
    const double s = x[1];
    const double du = K[0] - r->q0[0], dv = K[1] - r->q0[1];
    const double w = s * (du * D[1] - dv * D[0]);
    // No area swept (s = 0, or the edge runs through q0): the surface is
    // not evaluated, so a collapsed point there cannot fail the fan.
    if (w == 0.0) return;
    if (r->lv->fn(r->q0[0] + s * du, r->q0[1] + s * dv, r->srf, r->lv->data, out) < 0) {
        r->failed = true;
        zero_mass(out, n);
        return;
    }
    for (int i = 0; i < n; ++i) out[i] *= w;
}

double rect_eval_scalar(const double* x, void* d)
{
    double out[KV_MASS_COMPONENTS];
    rect_eval(x, d, out);
    return out[0];
}

int rect_integ(MASS_RECT* rd, const double* lo, const double* hi, const double* a,
               const double* r, double* v, double* e)
{
    const int n = rd->lv->n;
    const int rc = n == 1 ? kv_romberg_box_bounded(rect_eval_scalar, rd, lo, hi, 2, a[0], r[0], v, e)
                          : kv_romberg_nd_bounded(rect_eval, rd, lo, hi, 2, n, a, r, v, e);
    if (rc < 0 || rd->failed) return 2;
    return rc;
}

int srf_level(KV_SURFACE* srf, const MASS_LEVEL* lv, const double* a, const double* r, double* v,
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
    MASS_RECT rd = {lv, srf, nullptr, {0, 0}, 0, false};
    for (int i = 0; i < nu && rc != 2; ++i)
        for (int j = 0; j < nv && rc != 2; ++j) {
            if (!(ub[i + 1] > ub[i]) || !(vb[j + 1] > vb[j])) continue;
            const double lo[2] = {ub[i], vb[j]}, hi[2] = {ub[i + 1], vb[j + 1]};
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
    MASS_RECT rd = {lv, srf, nullptr, {0, 0}, 0, false};
    if (!bnd->te0->pedge || kv_bs_end_pt(bnd->te0->pedge->bs0, 0, rd.q0) != 0) return 2;
    double share[KV_MASS_COMPONENTS];
    mass_share(a, n, kv_bnd_nspans(bnd), share);
    KV_TEDGE* te = bnd->te0;
    for (int k = 0; k < KV_MAX_STREAM_COUNT; ++k) {
        KV_CURVE* pc = te ? te->pedge : nullptr;
        if (!pc || !pc->bs0) return 2;
        KV_SPLINE* bs = pc->bs0;
        for (int j = 0; j < pc->nbs; ++j, bs = bs->next) {
            if (!bs || bs->dim != 2 || !bs->node0 || !bs->noden) return 2;
            rd.bs = bs;
            for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) {
                if (!x || !x->next || !x->t || !x->next->t) return 2;
                const double t0 = *x->t, t1 = *x->next->t;
                if (!(t1 > t0)) continue;
                const double lo[2] = {t0, 0.0}, hi[2] = {t1, 1.0};
                rd.t_hi = t1;
                double cv[KV_MASS_COMPONENTS], ce[KV_MASS_COMPONENTS];
                if (rect_integ(&rd, lo, hi, share, r, cv, ce) == 2) return 2;
                mass_add(v, e, cv, ce, n);
            }
        }
        te = te->next;
        if (te == bnd->te0) break;
    }
    return mass_met(v, e, a, r, n) ? 0 : 1;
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

int kv_area_elem(double u, double v, KV_SURFACE* srf, void*, double* out)
{
    double P[3], Su[3], Sv[3], N[3];
    if (kv_eval2_1(u, v, srf, P, Su, Sv) < 0) return -1;
    kv_v_cross(Su, Sv, N);
    out[0] = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    return 0;
}

int kv_moment_elem(double u, double v, KV_SURFACE* srf, void* data, double* out)
{
    const auto* c = static_cast<const double*>(data);
    double P[3], Su[3], Sv[3], N[3];
    if (!c || kv_eval2_1(u, v, srf, P, Su, Sv) < 0) return -1;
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
    const MASS_LEVEL lv = {fn, data, 1};
    return shell_level(shell, &lv, &abs_tol, &rel_tol, sign, value, error);
}

int kv_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, double abs_tol, double rel_tol,
                  int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1};
    return face_level(face, &lv, &abs_tol, &rel_tol, sign, value, error);
}

int kv_bnd_integ(KV_BOUNDARY* bnd, KV_SRF_INTEGRAND fn, void* data, double abs_tol,
                 double rel_tol, double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1};
    KV_SURFACE* srf = bnd && bnd->owner ? bnd->owner->srf : nullptr;
    return bnd_level(bnd, srf, &lv, &abs_tol, &rel_tol, value, error);
}

int kv_srf_integ(KV_SURFACE* srf, KV_SRF_INTEGRAND fn, void* data, double abs_tol, double rel_tol,
                 double* value, double* error)
{
    if (!mass_args(fn, value, error)) return 2;
    const MASS_LEVEL lv = {fn, data, 1};
    return srf_level(srf, &lv, &abs_tol, &rel_tol, value, error);
}

int kv_part_integ_v(KV_PART* part, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                    const double* rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS};
    return part_level(part, &lv, abs_tol, rel_tol, sign, value, error);
}

int kv_shell_integ_v(KV_SHELL* shell, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                     const double* rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS};
    return shell_level(shell, &lv, abs_tol, rel_tol, sign, value, error);
}

int kv_face_integ_v(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                    const double* rel_tol, int sign, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS};
    return face_level(face, &lv, abs_tol, rel_tol, sign, value, error);
}

int kv_bnd_integ_v(KV_BOUNDARY* bnd, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                   const double* rel_tol, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS};
    KV_SURFACE* srf = bnd && bnd->owner ? bnd->owner->srf : nullptr;
    return bnd_level(bnd, srf, &lv, abs_tol, rel_tol, value, error);
}

int kv_srf_integ_v(KV_SURFACE* srf, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                   const double* rel_tol, double* value, double* error)
{
    if (!mass_args(fn, value, error) || !abs_tol || !rel_tol) return 2;
    const MASS_LEVEL lv = {fn, data, KV_MASS_COMPONENTS};
    return srf_level(srf, &lv, abs_tol, rel_tol, value, error);
}

// kv_mass_torus.cpp: whole-domain torus and sphere faces integrated in
// their own angles (see kv_mass_torus.h).
#include "kv/eval/mass/kv_mass_torus.h"

#include <cmath>

#include "kv/eval/mass/kv_gauss_box.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_util.h"

namespace {

constexpr double kTorPi = 3.14159265358979323846;
// Points a side of the rule kept and of the one it is judged against.
constexpr int kTorHigh = 16;
constexpr int kTorLow = 14;
// Samples a knot span on the lines that measure the sweeps: each span of
// a circle is an arc under a half turn, so the steps between samples
// unwrap the angle; the middle one shows the sweep runs one way.
constexpr int kTorSteps = 2;
// Sweeps measured on two lines of the other parameter must agree within
// this share of a turn, or the angle is not a function of its parameter.
constexpr double kTorAgree = 1e-9;
// Rounding on the sums, as a share of the sum of the terms' magnitudes.
constexpr double kTorRound = 1e-14;

struct TorWork {
    KV_SURFACE* srf;
    double C[3], E[3][3];  // centre; rows: ref, axis x ref, axis
    double R, r;
    int around;  // the parameter (0 u, 1 v) that runs about the axis
};

// The angle about the axis (which 0) or around the tube (1) of a point,
// or its height along the axis (2: a cylinder's).
double tor_angle(const TorWork* w, const double* P, int which)
{
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = kv_v_dot(w->E[i], P, 3) - kv_v_dot(w->E[i], w->C, 3);
    if (which == 0) return std::atan2(x[1], x[0]);
    if (which == 2) return x[2];
    return std::atan2(x[2], std::hypot(x[0], x[1]) - w->R);
}

// The sweep of the angle (or height) `which` along parameter dir (0 u, 1 v) with the
// other parameter at `at`: its start into *a0, the signed sweep into
// *sweep.  False when an evaluation fails, the line has no extent, or the
// angle turns back or stands still on a span.
bool tor_sweep(const TorWork* w, int which, int dir, double at, const double* br, int nb,
               double* a0, double* sweep)
{
    double prev = 0, total = 0;
    int sense = 0;
    for (int i = 0; i < nb; ++i) {
        for (int k = i == 0 ? 0 : 1; k <= kTorSteps; ++k) {
            if (i == nb - 1 && k > 0) break;
            const double t = k == 0 || i == nb - 1
                                 ? br[i]
                                 : br[i] + (br[i + 1] - br[i]) * k / kTorSteps;
            const double uv[2] = {dir == 0 ? t : at, dir == 0 ? at : t};
            double P[3];
            double* D[1] = {P};
            if (kv_eval2(uv[0], uv[1], w->srf, 1, 0, D) < 0) return false;
            const double a = tor_angle(w, P, which);
            if (i == 0 && k == 0) {
                *a0 = a;
                prev = a;
                continue;
            }
            const double step = which == 2 ? a - prev : std::remainder(a - prev, 2 * kTorPi);
            const int s = step > 0 ? 1 : step < 0 ? -1 : 0;
            if (s == 0 || (sense != 0 && s != sense)) return false;
            sense = s;
            total += step;
            prev = a;
        }
    }
    *sweep = total;
    return sense != 0;
}

// The surface's knot breaks along u and along v in one heap block.
struct TorBreaks {
    double* block;
    size_t count;
    double* at[2];  // nb[0] breaks in u, nb[1] in v
    int nb[2];
};

void tor_breaks_free(TorBreaks* b)
{
    kv_free(&b->block, b->count * sizeof(double));
}

// The breaks of a surface of nu x nv spans into b: 0; 2 when the heap
// refuses; -1 when the surface does not give them (nothing kept).
int tor_breaks(KV_SURFACE* srf, int nu, int nv, TorBreaks* b)
{
    b->count = static_cast<size_t>(nu) + static_cast<size_t>(nv) + 2;
    b->block = static_cast<double*>(kv_alloc_array(b->count, sizeof(double)));
    if (!b->block) return 2;
    b->at[0] = b->block;
    b->at[1] = b->block + nu + 1;
    b->nb[0] = nu + 1;
    b->nb[1] = nv + 1;
    if (kv_q_breaks2(srf, b->at[0], b->at[1]) >= 0) return 0;
    tor_breaks_free(b);
    return -1;
}

// The integrals by the tensor rule of np points a side over the sweeps
// (a0 + [0, sw0]) x (b0 + [0, sw1]) (phi, theta) into v; the sums of the
// terms' magnitudes into mag.
void tor_rule(const TorWork* w, int np, const double* a0, const double* sw, int n,
              const double* c, double* v, double* mag)
{
    double x[KV_GAUSS_MAX_POINTS], wt[KV_GAUSS_MAX_POINTS];
    kv_gauss_rule(np, x, wt);
    for (int i = 0; i < n; ++i) v[i] = mag[i] = 0;
    double d0[3] = {0, 0, 0};  // the centre from c, in the local frame
    if (c)
        for (int i = 0; i < 3; ++i) d0[i] = kv_v_dot(w->E[i], w->C, 3) - kv_v_dot(w->E[i], c, 3);
    const double h0 = 0.5 * sw[0], h1 = 0.5 * sw[1];
    // u about the tube: Su x Sv is the other way round.
    const double orient = w->around == 0 ? 1.0 : -1.0;
    for (int p = 0; p < np; ++p) {
        const double phi = a0[0] + h0 * (1 + x[p]);
        const double cp = std::cos(phi), sp = std::sin(phi);
        for (int q = 0; q < np; ++q) {
            const double th = a0[1] + h1 * (1 + x[q]);
            const double ct = std::cos(th), st = std::sin(th);
            const double rho = w->R + w->r * ct;
            const double dA = wt[p] * wt[q] * w->r * rho;
            if (n == 1) {
                const double t = dA * std::fabs(h0 * h1);
                v[0] += t;
                mag[0] += std::fabs(t);
                continue;
            }
            // Local frame: n = (ct cp, ct sp, st), d = d0 + rho e + r st a.
            const double nl[3] = {ct * cp, ct * sp, st};
            const double d[3] = {d0[0] + rho * cp, d0[1] + rho * sp, d0[2] + w->r * st};
            const double j = (d[0] * nl[0] + d[1] * nl[1] + d[2] * nl[2]) * dA * orient * h0 * h1;
            double dg[3];
            for (int k = 0; k < 3; ++k)
                dg[k] = w->E[0][k] * d[0] + w->E[1][k] * d[1] + w->E[2][k] * d[2];
            for (int k = 0; k < 3; ++k) {
                v[k] += j * dg[k];
                mag[k] += std::fabs(j * dg[k]);
            }
            v[3] += j;
            mag[3] += std::fabs(j);
        }
    }
}

}  // namespace

int kv_torus_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                        const double* abs_tol, const double* rel_tol, double* value,
                        double* error)
{
    const bool area = fn == kv_area_elem && n == 1;
    const bool moment = fn == kv_moment_elem && n == KV_MASS_COMPONENTS && data;
    if (!face || !face->srf || !face->ob || !value || !error || (!area && !moment)) return -1;
    KV_BOUNDARY* loop = face->ob;
    if (loop->next != loop && loop->next != nullptr) return -1;
    const int form = kv_srf_form(face->srf);
    if (form != 4 && form != 5) return -1;
    int st = 0;
    TorWork w{};
    w.srf = face->srf;
    const double* axis = nullptr;
    const double* ref = nullptr;
    int pdir = 0;
    if (form == 4) {
        const auto* s = static_cast<const KV_SPH_PROP*>(kv_srf_form_rec(face->srf, &st));
        if (!s || !(s->radius > 0)) return -1;
        kv_v_copy(s->centre, w.C, 3);
        axis = s->axis;
        ref = s->ref;
        w.R = 0;
        w.r = s->radius;
        pdir = s->pdir;
    } else {
        const auto* t = static_cast<const KV_TOR_PROP*>(kv_srf_form_rec(face->srf, &st));
        // A tube reaching the axis passes through itself: rho changes sign.
        if (!t || !(t->r > 0) || !(t->R > t->r)) return -1;
        kv_v_copy(t->centre, w.C, 3);
        axis = t->axis;
        ref = t->ref;
        w.R = t->R;
        w.r = t->r;
        pdir = t->pdir;
    }
    if (pdir != 1 && pdir != 2) return -1;
    w.around = pdir - 1;
    const int nat = kv_bnd_domain_sense(loop);
    if (nat == 0) return -1;
    kv_v_copy(ref, w.E[0], 3);
    kv_v_cross(axis, ref, w.E[1]);
    kv_v_copy(axis, w.E[2], 3);
    int nu = 0, nv = 0;
    double dom[4];
    if (kv_q_spans2(w.srf, &nu, &nv) < 0 || nu < 1 || nv < 1 || kv_domain(w.srf, dom) != 0)
        return -1;
    TorBreaks b;
    if (const int got = tor_breaks(w.srf, nu, nv, &b)) return got;
    bool ok = true;
    // Each angle along its own parameter, on two lines of the other.
    double a0[2] = {0, 0}, sw[2] = {0, 0};
    for (int which = 0; which < 2 && ok; ++which) {
        const int dir = which == 0 ? w.around : 1 - w.around;
        const int other = 1 - dir;
        const double lo = dom[other], hi = dom[other + 2];
        double b0 = 0, s0 = 0, b1 = 0, s1 = 0;
        ok = tor_sweep(&w, which, dir, lo + 0.5 * (hi - lo), b.at[dir], b.nb[dir], &b0, &s0) &&
             tor_sweep(&w, which, dir, lo + 0.25 * (hi - lo), b.at[dir], b.nb[dir], &b1, &s1) &&
             std::fabs(s0 - s1) <= kTorAgree * 2 * kTorPi &&
             std::fabs(std::remainder(b0 - b1, 2 * kTorPi)) <= kTorAgree * 2 * kTorPi &&
             std::fabs(s0) <= 2 * kTorPi * (1 + kTorAgree);
        a0[which] = b0;
        sw[which] = s0;
    }
    tor_breaks_free(&b);
    if (!ok) return -1;
    const double* c = moment ? static_cast<const double*>(data) : nullptr;
    double hi[KV_MASS_COMPONENTS], lo[KV_MASS_COMPONENTS], mh[KV_MASS_COMPONENTS],
        ml[KV_MASS_COMPONENTS], e[KV_MASS_COMPONENTS];
    tor_rule(&w, kTorHigh, a0, sw, n, c, hi, mh);
    tor_rule(&w, kTorLow, a0, sw, n, c, lo, ml);
    for (int i = 0; i < n; ++i) {
        e[i] = std::fabs(hi[i] - lo[i]) + kTorRound * mh[i];
        if (!(e[i] <= abs_tol[i] || e[i] <= rel_tol[i] * std::fabs(hi[i]))) return -1;
    }
    for (int i = 0; i < n; ++i) {
        value[i] = nat < 0 ? -hi[i] : hi[i];
        error[i] = e[i];
    }
    return 0;
}

int kv_cylinder_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                           const double* abs_tol, const double* rel_tol, double* value,
                           double* error)
{
    const bool area = fn == kv_area_elem && n == 1;
    const bool moment = fn == kv_moment_elem && n == KV_MASS_COMPONENTS && data;
    if (!face || !face->srf || !face->ob || !value || !error || (!area && !moment)) return -1;
    KV_BOUNDARY* loop = face->ob;
    if (loop->next != loop && loop->next != nullptr) return -1;
    if (kv_srf_form(face->srf) != 2) return -1;
    int st = 0;
    const auto* cy = static_cast<const KV_CYL_PROP*>(kv_srf_form_rec(face->srf, &st));
    if (!cy || !(cy->radius > 0) || (cy->pdir != 1 && cy->pdir != 2)) return -1;
    const int nat = kv_bnd_domain_sense(loop);
    if (nat == 0) return -1;
    TorWork w{};
    w.srf = face->srf;
    w.r = cy->radius;
    // Circles in v (pdir 1) or in u.
    w.around = cy->pdir == 1 ? 1 : 0;
    kv_v_copy(cy->start, w.C, 3);
    kv_v_copy(cy->axis, w.E[2], 3);
    int nu = 0, nv = 0;
    double dom[4];
    if (kv_q_spans2(w.srf, &nu, &nv) < 0 || nu < 1 || nv < 1 || kv_domain(w.srf, dom) != 0)
        return -1;
    // The reference direction: the domain's first corner off the axis.
    {
        double P[3];
        double* D[1] = {P};
        if (kv_eval2(dom[0], dom[1], w.srf, 1, 0, D) < 0) return -1;
        double d[3];
        kv_v_diff(P, w.C, d, 3);
        kv_v_sub_scaled(d, kv_v_dot(d, w.E[2], 3), w.E[2], w.E[0], 3);
        if (kv_v_unit(w.E[0], 3) != 1) return -1;
        kv_v_cross(w.E[2], w.E[0], w.E[1]);
    }
    TorBreaks b;
    if (const int got = tor_breaks(w.srf, nu, nv, &b)) return got;
    bool ok = true;
    // The angle along the circles and the height along the rulings, each
    // on two lines of the other parameter.
    double a0[2] = {0, 0}, sw[2] = {0, 0};
    for (int k = 0; k < 2 && ok; ++k) {
        const int which = k == 0 ? 0 : 2;
        const int dir = k == 0 ? w.around : 1 - w.around;
        const int other = 1 - dir;
        const double lo = dom[other], hi = dom[other + 2];
        double b0 = 0, s0 = 0, b1 = 0, s1 = 0;
        const double size = k == 0 ? 2 * kTorPi : cy->length;
        ok = tor_sweep(&w, which, dir, lo + 0.5 * (hi - lo), b.at[dir], b.nb[dir], &b0, &s0) &&
             tor_sweep(&w, which, dir, lo + 0.25 * (hi - lo), b.at[dir], b.nb[dir], &b1, &s1) &&
             std::fabs(s0 - s1) <= kTorAgree * size &&
             std::fabs(k == 0 ? std::remainder(b0 - b1, 2 * kTorPi) : b0 - b1) <= kTorAgree * size &&
             (k == 1 || std::fabs(s0) <= 2 * kTorPi * (1 + kTorAgree));
        a0[k] = b0;
        sw[k] = s0;
    }
    tor_breaks_free(&b);
    if (!ok) return -1;
    // S = C + r e(phi) + z a, S_phi x S_z = r e(phi): over phi in
    // p0 + [0, sw0] and z in z0 + [0, sw1] every integrand is r times
    // 1, cos, sin and their products (j does not depend on z), in closed
    // form.  u about the axis maps (u, v) to (phi, z) keeping the sense.
    const double p0 = a0[0], p1 = a0[0] + sw[0], z0 = a0[1], z1 = a0[1] + sw[1];
    const double I1 = sw[0], Ic = std::sin(p1) - std::sin(p0), Is = std::cos(p0) - std::cos(p1);
    const double Icc = 0.5 * sw[0] + 0.25 * (std::sin(2 * p1) - std::sin(2 * p0));
    const double Iss = 0.5 * sw[0] - 0.25 * (std::sin(2 * p1) - std::sin(2 * p0));
    const double Ics = 0.5 * (std::sin(p1) * std::sin(p1) - std::sin(p0) * std::sin(p0));
    const double L = sw[1], Z = 0.5 * (z1 * z1 - z0 * z0);
    const double orient = (w.around == 0 ? 1.0 : -1.0) * (nat < 0 ? -1.0 : 1.0);
    const double r = w.r;
    double v[KV_MASS_COMPONENTS], mag[KV_MASS_COMPONENTS];
    if (area) {
        v[0] = r * std::fabs(L * I1) * (nat < 0 ? -1.0 : 1.0);
        mag[0] = std::fabs(v[0]);
    } else {
        const auto* c = static_cast<const double*>(data);
        double D0[3], dl[3];
        kv_v_diff(w.C, c, D0, 3);
        for (int k = 0; k < 3; ++k) dl[k] = kv_v_dot(D0, w.E[k], 3);
        // In the frame: the integrals of j, j cos, j sin over the box, and
        // of j z.
        const double j1 = r * L * (dl[0] * Ic + dl[1] * Is + r * I1);
        const double jc = r * L * (dl[0] * Icc + dl[1] * Ics + r * Ic);
        const double js = r * L * (dl[0] * Ics + dl[1] * Iss + r * Is);
        const double jz = r * Z * (dl[0] * Ic + dl[1] * Is + r * I1);
        // The same with every term's magnitude, for the rounding.
        const double a0m = std::fabs(dl[0]), a1m = std::fabs(dl[1]);
        const double j1m = r * std::fabs(L) * (a0m * std::fabs(Ic) + a1m * std::fabs(Is) + r * std::fabs(I1));
        const double jcm = r * std::fabs(L) * (a0m * std::fabs(Icc) + a1m * std::fabs(Ics) + r * std::fabs(Ic));
        const double jsm = r * std::fabs(L) * (a0m * std::fabs(Ics) + a1m * std::fabs(Iss) + r * std::fabs(Is));
        const double jzm = r * std::fabs(Z) * (a0m * std::fabs(Ic) + a1m * std::fabs(Is) + r * std::fabs(I1)) +
                           r * std::fabs(z0 * z1) * (a0m + a1m + r) * std::fabs(I1);
        for (int k = 0; k < 3; ++k) {
            v[k] = orient * (D0[k] * j1 + r * w.E[0][k] * jc + r * w.E[1][k] * js + w.E[2][k] * jz);
            mag[k] = std::fabs(D0[k]) * j1m + r * (jcm + jsm) + jzm;
        }
        v[3] = orient * j1;
        mag[3] = j1m;
    }
    double e[KV_MASS_COMPONENTS];
    for (int i = 0; i < n; ++i) {
        e[i] = kTorRound * mag[i];
        if (!(e[i] <= abs_tol[i] || e[i] <= rel_tol[i] * std::fabs(v[i]))) return -1;
    }
    for (int i = 0; i < n; ++i) {
        value[i] = v[i];
        error[i] = e[i];
    }
    return 0;
}

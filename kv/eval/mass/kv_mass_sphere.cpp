// kv_mass_sphere.cpp: sphere faces integrated along their boundaries (see
// kv_mass_sphere.h).
#include "kv/eval/mass/kv_mass_sphere.h"

#include <cmath>

#include "kv/eval/mass/kv_mass_sphere_arcs.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The region integrals over the unit sphere: 1, n_1 .. n_3, then n_i n_j
// as 11, 22, 33, 12, 13, 23.
constexpr int kSphI = 10;
constexpr double kSphPi = 3.14159265358979323846;
// On a p-curve span the integrands are smooth (analytic within the
// span): the 7-point Kronrod rule (exact to degree 11) gives the value and
// the 3-point Gauss rule embedded in it (exact to degree 5) the error
// estimate, its own error and far above the Kronrod rule's, from seven
// evaluations.  Nodes from the middle out; the Gauss rule's are the first
// and the third.
constexpr int kSphNodes = 4;
constexpr double kSphX[kSphNodes] = {0.0, 0.4342437493468025580, 0.7745966692414833770,
                                     0.9604912687080202834};
constexpr double kSphK[kSphNodes] = {0.4509165386584741424, 0.4013974147759622229,
                                     0.2684880898683334407, 0.1046562260264672652};
constexpr double kSphG[kSphNodes] = {8.0 / 9, 0, 5.0 / 9, 0};
// Boundary samples for the axis, about.
constexpr long kSphSamples = 32;
// Halvings of a span that misses its share, at most.
constexpr int kSphDepth = 10;
// The poles' least distance from the boundary samples, as 1 - |cos|:
// nearer, the angle's derivative grows without bound and the rule with it.
constexpr double kSphPoleGap = 0.02;
// Solid angles below this (or as near 4 pi) are left to the general path.
constexpr double kSphWhole = 1e-6;

struct SphWork {
    KV_SURFACE* srf;
    double C[3];
    double R;
    double E[3][3];  // rows: the local frame's axes, the third the poles'
    bool failed;
};

// The surface and its first partials at K: through the surface's cached
// Bezier patches (the boundary walks the same few spans over and over),
// else by de Boor.
bool sph_surface(KV_SURFACE* srf, const double* K, double* P, double* Su, double* Sv)
{
    if (kv_srf_poly_eval(K[0], K[1], srf, 1, P, Su, Sv) == 1) return true;
    double* S[3] = {P, Su, Sv};
    return kv_eval2(K[0], K[1], srf, 1, 1, S) >= 0;
}

// The boundary point and its derivative at t of the p-curve span ending
// at t_hi: P and dP/dt on the surface.
bool sph_point(SphWork* w, KV_SPLINE* bs, double t, double t_hi, double* P, double* dP)
{
    double K[2], D[2];
    double* KD[2] = {K, D};
    if (kv_eval1(t, bs, t >= t_hi ? -1 : 1, 1, KD) < 0) return false;
    double Su[3], Sv[3];
    if (!sph_surface(w->srf, K, P, Su, Sv)) return false;
    for (int k = 0; k < 3; ++k) dP[k] = Su[k] * D[0] + Sv[k] * D[1];
    return true;
}

// The boundary integrands at t: each G(theta, phi) times dphi/dt in the
// local frame.
void sph_integrand_at(const double* P, const double* dP, SphWork* w, double* out);

void sph_integrand(SphWork* w, KV_SPLINE* bs, double t, double t_hi, double* out)
{
    for (int i = 0; i < kSphI; ++i) out[i] = 0;
    double P[3], dP[3];
    if (!sph_point(w, bs, t, t_hi, P, dP)) {
        w->failed = true;
        return;
    }
    sph_integrand_at(P, dP, w, out);
}

// The same from the boundary point P and its derivative dP.
void sph_integrand_at(const double* P, const double* dP, SphWork* w, double* out)
{
    for (int i = 0; i < kSphI; ++i) out[i] = 0;
    double n[3], dn[3];
    for (int i = 0; i < 3; ++i) {
        n[i] = 0;
        dn[i] = 0;
        for (int k = 0; k < 3; ++k) {
            n[i] += w->E[i][k] * (P[k] - w->C[k]) / w->R;
            dn[i] += w->E[i][k] * dP[k] / w->R;
        }
    }
    const double rho2 = n[0] * n[0] + n[1] * n[1];
    if (!(rho2 > 0)) {
        w->failed = true;
        return;
    }
    const double dphi = (n[0] * dn[1] - n[1] * dn[0]) / rho2;
    const double rho = std::sqrt(rho2);
    const double c = n[0] / rho, s = n[1] / rho;
    const double z = std::fmax(-1.0, std::fmin(1.0, n[2]));
    const double theta = std::acos(z);
    const double g1 = 0.5 * theta - 0.5 * rho * z;
    const double h = 2.0 / 3 - z + z * z * z / 3;
    const double r3 = rho2 * rho / 3;
    const double G[kSphI] = {1 - z,     c * g1,    s * g1,    0.5 * rho2,      c * c * h,
                             s * s * h, (1 - z * z * z) / 3, c * s * h, c * r3, s * r3};
    for (int i = 0; i < kSphI; ++i) out[i] = G[i] * dphi;
}

// The n outputs of the region integrals I (outward, about the sphere's
// centre, in the local frame): the area R^2 I_0, or the moment element's
// four integrals about c, each times sgn.  With abs the absolute values of
// the coefficients (an error bound from the integrals' errors).
void sph_outputs(const SphWork* w, int n, const double* c, int sgn, const double* I, bool abs,
                 double* out)
{
    auto f = [abs](double x) { return abs ? std::fabs(x) : x; };
    const double R = w->R, R2 = R * R;
    if (n == 1) {
        out[0] = R2 * f(I[0]);
        return;
    }
    // delta = C - c in the local frame.
    double d[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = 0;
        for (int k = 0; k < 3; ++k) d[i] += w->E[i][k] * (w->C[k] - c[k]);
    }
    const double I2[3][3] = {{I[4], I[7], I[8]}, {I[7], I[5], I[9]}, {I[8], I[9], I[6]}};
    // j integrated: R^2 (delta . I1 + R I0); the moments in the local frame
    // R^2 (delta_k (delta . I1 + R I0) + R (I2 delta)_k + R^2 I1_k).
    double base = f(R) * I[0];
    for (int i = 0; i < 3; ++i) base += f(d[i]) * I[1 + i];
    double ml[3];
    for (int k = 0; k < 3; ++k) {
        ml[k] = f(d[k]) * base + f(R2) * I[1 + k];
        for (int i = 0; i < 3; ++i) ml[k] += f(R * d[i]) * I2[k][i];
    }
    for (int k = 0; k < 3; ++k) {
        double g = 0;
        for (int i = 0; i < 3; ++i) g += f(w->E[i][k]) * ml[i];
        out[k] = f(sgn) * R2 * g;
    }
    out[3] = f(sgn) * R2 * base;
}

// The integrals of one span [t0, t1] by both rules: the Kronrod value
// into v, its difference from the Gauss one into e.  mid, when given,
// holds the point and its derivative at the span's middle, already
// evaluated.
void sph_span_rules(SphWork* w, KV_SPLINE* bs, double t0, double t1, double t_hi, double* v,
                    double* e, const double* mid = nullptr)
{
    double lo[kSphI] = {0}, hi[kSphI] = {0}, g[kSphI];
    const double m = 0.5 * (t0 + t1), hw = 0.5 * (t1 - t0);
    for (int p = 0; p < kSphNodes; ++p)
        for (int side = p == 0 ? 1 : -1; side <= 1; side += 2) {
            if (p == 0 && mid) sph_integrand_at(mid, mid + 3, w, g);
            else sph_integrand(w, bs, m + side * hw * kSphX[p], t_hi, g);
            for (int i = 0; i < kSphI; ++i) {
                hi[i] += hw * kSphK[p] * g[i];
                lo[i] += hw * kSphG[p] * g[i];
            }
        }
    for (int i = 0; i < kSphI; ++i) {
        v[i] = hi[i];
        e[i] = std::fabs(hi[i] - lo[i]);
    }
}

void sph_span(SphWork* w, KV_SPLINE* bs, double t0, double t1, double t_hi, int n,
              const double* c, const double* tgt, int depth, double* v, double* e, bool* missed);

// One span whose rules gave sv and se, halved where its error in the
// outputs misses tgt (depth halvings at most); values and errors added
// into v and e.
void sph_span_judged(SphWork* w, KV_SPLINE* bs, double t0, double t1, double t_hi, int n,
                     const double* c, const double* tgt, int depth, const double* sv,
                     const double* se, double* v, double* e, bool* missed)
{
    double oe[KV_MASS_COMPONENTS];
    sph_outputs(w, n, c, 1, se, true, oe);
    bool ok = true;
    for (int i = 0; i < n; ++i) ok = ok && oe[i] <= tgt[i];
    if (!ok && depth < kSphDepth) {
        double half[KV_MASS_COMPONENTS];
        for (int i = 0; i < n; ++i) half[i] = 0.5 * tgt[i];
        const double mid = 0.5 * (t0 + t1);
        sph_span(w, bs, t0, mid, t_hi, n, c, half, depth + 1, v, e, missed);
        sph_span(w, bs, mid, t1, t_hi, n, c, half, depth + 1, v, e, missed);
        return;
    }
    if (!ok) *missed = true;
    for (int i = 0; i < kSphI; ++i) {
        v[i] += sv[i];
        e[i] += se[i];
    }
}

// One span by the rules, then judged.
void sph_span(SphWork* w, KV_SPLINE* bs, double t0, double t1, double t_hi, int n,
              const double* c, const double* tgt, int depth, double* v, double* e, bool* missed)
{
    double sv[kSphI], se[kSphI];
    sph_span_rules(w, bs, t0, t1, t_hi, sv, se);
    if (w->failed) return;
    sph_span_judged(w, bs, t0, t1, t_hi, n, c, tgt, depth, sv, se, v, e, missed);
}

// Every p-curve span of every loop of the face in turn: fn(bs, t0, t1)
// (t1 the span's upper end); false when a loop has no usable p-curve.
template <class F>
bool sph_each_span(KV_FACE* face, F fn)
{
    KV_BOUNDARY* b = face->ob;
    if (!b) return false;
    for (long l = 0; l < KV_MAX_STREAM_COUNT; ++l) {
        KV_TEDGE* te = b->te0;
        if (!te) return false;
        for (long k = 0; k < KV_MAX_STREAM_COUNT; ++k) {
            KV_CURVE* pc = te ? te->pedge : nullptr;
            if (!pc || !pc->bs0) return false;
            KV_SPLINE* bs = pc->bs0;
            for (int j = 0; j < pc->nbs; ++j, bs = bs->next) {
                if (!bs || bs->dim != 2 || !bs->node0 || !bs->noden) return false;
                for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) {
                    if (!x || !x->next || !x->t || !x->next->t) return false;
                    const double t0 = *x->t, t1 = *x->next->t;
                    if (t1 > t0) fn(bs, t0, t1);
                }
            }
            te = te->next;
            if (te == b->te0) break;
        }
        b = b->next;
        if (!b || b == face->ob) break;
    }
    return true;
}

// The axis among a fixed set of directions whose poles lie farthest from
// the samples; its distance as 1 - |cos| into *gap.
void sph_axis(const double* samples, int count, double* axis, double* gap)
{
    static const double kDirs[13][3] = {
        {1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 0},   {1, -1, 0},  {1, 0, 1},  {1, 0, -1},
        {0, 1, 1},  {0, 1, -1}, {1, 1, 1},  {1, 1, -1},  {1, -1, 1},  {-1, 1, 1}};
    *gap = -1;
    for (const auto& dv : kDirs) {
        const double l = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
        double worst = 1;
        for (int i = 0; i < count; ++i) {
            const double* s = samples + 3 * i;
            const double cs = (s[0] * dv[0] + s[1] * dv[1] + s[2] * dv[2]) / l;
            worst = std::fmin(worst, 1 - std::fabs(cs));
        }
        if (worst > *gap) {
            *gap = worst;
            for (int k = 0; k < 3; ++k) axis[k] = dv[k] / l;
        }
    }
}

}  // namespace

int kv_sphere_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, int n,
                         const double* abs_tol, const double* rel_tol, double* value,
                         double* error)
{
    const bool area = fn == kv_area_elem && n == 1;
    const bool moment = fn == kv_moment_elem && n == KV_MASS_COMPONENTS && data;
    if (!face || !face->srf || !face->ob || !value || !error || (!area && !moment)) return -1;
    if (kv_srf_form(face->srf) != 4) return -1;
    int st = 0;
    const auto* sph = static_cast<const KV_SPH_PROP*>(kv_srf_form_rec(face->srf, &st));
    if (!sph || !(sph->radius > 0)) return -1;
    SphWork w{face->srf, {sph->centre[0], sph->centre[1], sph->centre[2]}, sph->radius, {}, false};
    const double* c = moment ? static_cast<const double*>(data) : nullptr;
    // Loops of circular arcs: closed forms, no quadrature.
    {
        double I[kSphI], IE[kSphI];
        int sg = 0;
        if (kv_sphere_arc_regions(face, w.C, w.R, I, IE, &sg) == 0) {
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) w.E[i][k] = i == k ? 1 : 0;
            double v[KV_MASS_COMPONENTS], e[KV_MASS_COMPONENTS];
            sph_outputs(&w, n, c, sg, I, false, v);
            sph_outputs(&w, n, c, 1, IE, true, e);
            bool met = true;
            for (int i = 0; i < n; ++i)
                met = met && (e[i] <= abs_tol[i] || e[i] <= rel_tol[i] * std::fabs(v[i]));
            if (met) {
                for (int i = 0; i < n; ++i) {
                    value[i] = v[i];
                    error[i] = e[i];
                }
                return 0;
            }
        }
    }
    // Samples of the loops (unit directions from the centre) for the axis,
    // and the surface's sense against the outward normal where its
    // parametrisation is least degenerate.
    // About kSphSamples in all, at least one a span: the pole gap is only
    // the axis's choice (a pole nearer than the samples tell makes the
    // spans by it miss, and the general path answers).
    long spans = 0;
    if (!sph_each_span(face, [&](KV_SPLINE*, double, double) { ++spans; }) || spans == 0)
        return -1;
    const int per_span = spans >= kSphSamples ? 1 : static_cast<int>((kSphSamples + spans - 1) / spans);
    // Per span: the rules' values and errors, then (one sample a span) the
    // point and its derivative at its middle, the Kronrod rule's middle
    // node.
    constexpr int kSlot = 2 * kSphI + 6;
    const size_t kept = static_cast<size_t>(spans) * kSlot;
    auto* rules = static_cast<double*>(kv_alloc_array(kept, sizeof(double)));
    if (!rules) return 2;
    double buf[3 * 256];
    int count = 0;
    double best = 0;
    int sgn = 0;
    bool bad = false;
    long at = 0;
    const bool walked = sph_each_span(face, [&](KV_SPLINE* bs, double t0, double t1) {
        double* slot = at < spans ? rules + kSlot * at++ : nullptr;
        for (int i = 0; i < per_span && !bad; ++i) {
            const double t = per_span == 1 ? 0.5 * (t0 + t1) : t0 + (i + 0.5) / per_span * (t1 - t0);
            double K[2], D[2];
            double* KD[2] = {K, D};
            double P[3], Su[3], Sv[3], N[3];
            if (kv_eval1(t, bs, 1, 1, KD) < 0 || !sph_surface(w.srf, K, P, Su, Sv)) {
                bad = true;
                return;
            }
            if (per_span == 1 && slot) {
                for (int k = 0; k < 3; ++k) {
                    slot[2 * kSphI + k] = P[k];
                    slot[2 * kSphI + 3 + k] = Su[k] * D[0] + Sv[k] * D[1];
                }
            }
            kv_v_cross(Su, Sv, N);
            const double d[3] = {P[0] - w.C[0], P[1] - w.C[1], P[2] - w.C[2]};
            const double len = kv_v_len(N, 3);
            if (len > best) {
                best = len;
                sgn = kv_v_dot(N, d, 3) >= 0 ? 1 : -1;
            }
            if (count < 256) {
                for (int k = 0; k < 3; ++k) buf[3 * count + k] = d[k] / w.R;
                ++count;
            }
        }
    });
    double axis[3], gap = 0;
    if (walked && !bad && sgn != 0) sph_axis(buf, count, axis, &gap);
    if (!walked || bad || sgn == 0 || gap < kSphPoleGap) {
        kv_free(&rules, kept * sizeof(double));
        return -1;
    }
    // The local frame: e3 the axis, e1 across it, e2 = e3 x e1.
    const double* e3 = axis;
    double e1[3] = {0, 0, 0};
    e1[std::fabs(e3[0]) < 0.6 ? 0 : 1] = 1;
    const double dd = kv_v_dot(e1, e3, 3);
    for (int k = 0; k < 3; ++k) e1[k] -= dd * e3[k];
    const double l1 = kv_v_len(e1, 3);
    for (int k = 0; k < 3; ++k) e1[k] /= l1;
    double e2[3];
    kv_v_cross(e3, e1, e2);
    for (int k = 0; k < 3; ++k) {
        w.E[0][k] = e1[k];
        w.E[1][k] = e2[k];
        w.E[2][k] = e3[k];
    }
    // A quick pass for the magnitudes, each span's rules kept; then each
    // span against its share of the tolerances, only those missing it
    // integrated again (halved).
    double I[kSphI] = {0}, IE[kSphI] = {0};
    double tgt[KV_MASS_COMPONENTS];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kSphI; ++i) I[i] = IE[i] = 0;
        bool missed = false;
        long k = 0;
        sph_each_span(face, [&](KV_SPLINE* bs, double t0, double t1) {
            if (w.failed || k >= spans) return;
            double* sv = rules + kSlot * k++;
            double* se = sv + kSphI;
            if (pass == 0) {
                sph_span_rules(&w, bs, t0, t1, t1, sv, se, per_span == 1 ? se + kSphI : nullptr);
                for (int i = 0; i < kSphI; ++i) {
                    I[i] += sv[i];
                    IE[i] += se[i];
                }
            } else {
                sph_span_judged(&w, bs, t0, t1, t1, n, c, tgt, 0, sv, se, I, IE, &missed);
            }
        });
        if (pass == 1 || w.failed || missed) kv_free(&rules, kept * sizeof(double));
        if (w.failed) return 2;
        // A span that still misses after its halvings has a boundary the
        // rule cannot follow (a trimming curve turning hard by a pole of
        // the parametrisation): the general path answers for the face.
        if (missed) return -1;
        // Outward: the loops run counter-clockwise about Su x Sv.
        double Io[kSphI];
        for (int i = 0; i < kSphI; ++i) Io[i] = sgn * I[i];
        // A solid angle of about 0 is no face or the whole sphere (a closed
        // loop's boundary integral vanishes): the boundary cannot tell.
        if (pass == 0 && std::fabs(Io[0]) < kSphWhole) {
            kv_free(&rules, kept * sizeof(double));
            return -1;
        }
        // A negative solid angle: the far pole lies inside, and the whole
        // sphere's integrals are missing.
        if (Io[0] < 0) {
            Io[0] += 4 * kSphPi;
            for (int i = 4; i < 7; ++i) Io[i] += 4 * kSphPi / 3;
        }
        sph_outputs(&w, n, c, sgn, Io, false, value);
        sph_outputs(&w, n, c, 1, IE, true, error);
        bool met = true;
        for (int i = 0; i < n; ++i)
            met = met && (error[i] <= abs_tol[i] || error[i] <= rel_tol[i] * std::fabs(value[i]));
        if (met) {
            if (rules) kv_free(&rules, kept * sizeof(double));
            return 0;
        }
        if (pass == 1) return 1;
        for (int i = 0; i < n; ++i)
            tgt[i] = std::fmax(abs_tol[i], rel_tol[i] * std::fabs(value[i])) / spans;
    }
    return 1;
}

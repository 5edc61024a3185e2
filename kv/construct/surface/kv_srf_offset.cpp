// kv_srf_offset.cpp: exact offsets of analytic surfaces and the fitted
// offsets of the rest.
#include "kv/construct/surface/kv_srf_offset.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_srf_approx.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_proc_fit.h"
#include "kv/construct/surface/kv_srf_xtd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_deriv.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

double odot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The Euclidean control point of a node and its write-back (homogeneous
// nets store w P).
bool ctl_get(const KV_SURFACE* s, const KV_SNODE* x, double* P)
{
    return kv_srf_ctl_pt(s, x, P) != 0;
}

void ctl_set(const KV_SURFACE* s, KV_SNODE* x, const double* P)
{
    // A homogeneous net stores w P, so P is multiplied by the weight again while the weight itself
    // stays: w = 2 and P = (1, 0, 3) are stored as 2, 0, 6.
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    const double w = homogeneous ? x->Pw[s->dim] : 1.0;
    for (int c = 0; c < 3; ++c) x->Pw[c] = w * P[c];
}

// Every control point of the copy through fn (row by row from node0).
void map_points(KV_SURFACE* s, const std::function<void(double*)>& fn)
{
    for (KV_SNODE* row = s->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) {
            double P[3];
            if (!x->Pw || !ctl_get(s, x, P)) continue;
            fn(P);
            ctl_set(s, x, P);
        }
}

// A copy of srf with the surface's record cached, or null (*status 1 when
// the record fails).
void* form_record(KV_SURFACE* srf, int stype, int stype2, int* status)
{
    *status = 0;
    // Null with *status 0 means only that this exact form does not apply, and kv_srf_offset_fit
    // then goes on to a fit.
    if (!srf || (srf->stype != stype && srf->stype != stype2) || srf->dim != 3) return nullptr;
    int st = 0;
    // The offset functions read this record without freeing it.
    void* rec = kv_srf_form_rec(srf, &st);
    if (!rec) *status = 1;
    return rec;
}

// A copy of srf; null with *status -1 when it cannot be made.
KV_SURFACE* copy_or_fail(KV_SURFACE* srf, int* status)
{
    KV_SURFACE* c = kv_srf_copy(srf, nullptr);
    if (!c) *status = -1;
    return c;
}

// A copy of srf with every control point moved by fn and its box refreshed.
KV_SURFACE* copy_mapped(KV_SURFACE* srf, int* status, const std::function<void(double*)>& fn)
{
    KV_SURFACE* c = copy_or_fail(srf, status);
    if (!c) return nullptr;
    map_points(c, fn);
    kv_srf_set_box(c);
    return c;
}

void free_srf(KV_SURFACE** s)
{
    if (*s) kv_delete(reinterpret_cast<KV_OB**>(s));
    *s = nullptr;
}

}  // namespace

// Translates every control point by d along the unit normal, which translates the surface by the
// same vector whatever the weights. N need not be unit, and a zero N gives null with *status 0.
KV_SURFACE* kv_srf_offset_plane(KV_SURFACE* srf, double d, int* status)
{
    const KV_PLN_PROP* r = static_cast<KV_PLN_PROP*>(form_record(srf, 1, 21, status));
    if (!r) return nullptr;
    double n[3] = {r->N[0], r->N[1], r->N[2]};
    const double l = std::sqrt(odot(n, n));
    if (l <= 0) return nullptr;
    return copy_mapped(srf, status, [&](double* P) {
        for (int k = 0; k < 3; ++k) P[k] += d * n[k] / l;
    });
}

// Scales the control net across the axis by k = new / old radius. The map is affine, so moving the
// control points moves the surface exactly. Radius 5, orient -1 and d = 2 give a new radius of 3
// and k = 0.6. A new radius under 1e-8 is refused with *status 0.
KV_SURFACE* kv_srf_offset_cyl(KV_SURFACE* srf, double d, int* status)
{
    const KV_CYL_PROP* r = static_cast<KV_CYL_PROP*>(form_record(srf, 2, 2, status));
    if (!r) return nullptr;
    const double r2 = r->radius + r->orient * d;
    if (r2 < 1e-8) return nullptr;
    const double k = r2 / r->radius;
    return copy_mapped(srf, status, [&](double* P) {
        const double D[3] = {P[0] - r->start[0], P[1] - r->start[1], P[2] - r->start[2]};
        const double t = odot(D, r->axis);
        for (int i = 0; i < 3; ++i) {
            // F is the foot of P on the axis, provided that axis has unit length.
            const double F = r->start[i] + t * r->axis[i];
            P[i] = F + k * (P[i] - F);
        }
    });
}

// Shifts each generator parallel to itself instead of scaling, since the offset of a cone keeps
// its opening angle. A straight generator has one normal along its whole length, so a single shift
// serves all of its control points.
KV_SURFACE* kv_srf_offset_cone(KV_SURFACE* srf, double d, int* status)
{
    const KV_CNE_PROP* r = static_cast<KV_CNE_PROP*>(form_record(srf, 3, 3, status));
    if (!r) return nullptr;
    // B, R: the larger rim; a the unit axis towards it; V where the normals
    // from that rim meet the axis.
    double a[3] = {r->c2[0] - r->c1[0], r->c2[1] - r->c1[1], r->c2[2] - r->c1[2]};
    const double h = std::sqrt(odot(a, a));
    if (h <= 0 || (srf->mu != 1 && srf->mv != 1)) return nullptr;
    for (double& x : a) x /= h;
    const double R = r->r2, dR = r->r2 - r->r1;
    double V[3];
    for (int i = 0; i < 3; ++i) V[i] = r->c2[i] + R * (dR / h) * a[i];
    // |Q - V| is R sqrt(dR^2 + h^2) / h on the larger rim, so the shift there has length |d|. With
    // r1 = 1, r2 = 4, h = 4, orient 1 and d = 1, V lies 3 beyond c2 and k = 1/5: the shift is 0.8
    // outwards and 0.6 back along the axis.
    const double k = r->orient * d / (R * std::sqrt(dR * dR + h * h) / h);
    KV_SURFACE* c = copy_or_fail(srf, status);
    if (!c) return nullptr;
    // Generators run in the degree-1 direction; each moves by k (Q - V), Q
    // its end on the larger rim (the end level with B along the axis).
    const bool gen_in_u = c->mu == 1;
    for (KV_SNODE* line = c->node0; line; line = gen_in_u ? line->vnext : line->unext) {
        if (!line->Pw) continue;
        KV_SNODE* last = line;
        while (gen_in_u ? last->unext : last->vnext) last = gen_in_u ? last->unext : last->vnext;
        double P0[3], P1[3];
        if (!ctl_get(c, line, P0) || !ctl_get(c, last, P1)) continue;
        const double D0[3] = {P0[0] - r->c2[0], P0[1] - r->c2[1], P0[2] - r->c2[2]},
                     D1[3] = {P1[0] - r->c2[0], P1[1] - r->c2[1], P1[2] - r->c2[2]};
        // The net may start at either rim, so the end closer in height to c2 is taken. The shift
        // is linear in Q, so a corner control point outside the rim circle gets the longer shift
        // that its place in the net needs.
        const double* Q = std::fabs(odot(D0, a)) <= std::fabs(odot(D1, a)) ? P0 : P1;
        const double shift[3] = {k * (Q[0] - V[0]), k * (Q[1] - V[1]), k * (Q[2] - V[2])};
        for (KV_SNODE* x = line; x; x = gen_in_u ? x->unext : x->vnext) {
            double P[3];
            if (!x->Pw || !ctl_get(c, x, P)) continue;
            for (int i = 0; i < 3; ++i) P[i] += shift[i];
            ctl_set(c, x, P);
        }
    }
    if (kv_srf_snap_poles(c, kv_tol_dist) == 0) {
        kv_srf_set_box(c);
        kv_srf_set_forms(c);
    }
    return c;
}

// Scales the net uniformly about the centre, which is affine and so exact: radius 10, orient 1 and
// d = -4 give k = 0.6.
KV_SURFACE* kv_srf_offset_sph(KV_SURFACE* srf, double d, int* status)
{
    const KV_SPH_PROP* r = static_cast<KV_SPH_PROP*>(form_record(srf, 4, 4, status));
    if (!r) return nullptr;
    const double r2 = r->radius + r->orient * d;
    if (r2 < 1e-8) return nullptr;
    const double k = r2 / r->radius;
    return copy_mapped(srf, status, [&](double* P) {
        for (int i = 0; i < 3; ++i) P[i] = r->centre[i] + k * (P[i] - r->centre[i]);
    });
}

// Gives the offset as one affine map instead of a new surface: columns 0 to 2 of rows are the
// linear part, column 3 the translation. Cone and torus return 0, because their points move per
// generator or per tube circle. When 0 is returned for non-null arguments, rows is the identity
// and *stretch is 1.
int kv_srf_offset_affine(KV_SURFACE* srf, double d, double rows[3][4], double* stretch)
{
    if (!srf || !rows || !stretch) return 0;
    int st = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) rows[i][j] = i == j ? 1.0 : 0.0;
    *stretch = 1;
    switch (srf->stype) {
    case 1:
    case 21: {
        const auto* r = static_cast<KV_PLN_PROP*>(form_record(srf, 1, 21, &st));
        if (!r) return 0;
        const double l = std::sqrt(odot(r->N, r->N));
        if (l <= 0) return 0;
        for (int i = 0; i < 3; ++i) rows[i][3] = d * r->N[i] / l;
        return 1;
    }
    case 2: {
        const auto* r = static_cast<KV_CYL_PROP*>(form_record(srf, 2, 2, &st));
        if (!r) return 0;
        const double r2 = r->radius + r->orient * d;
        if (r2 < 1e-8) return 0;
        // F + k (P - F) with F = S + ((P - S).a) a: k across the axis, 1
        // along it.
        const double k = r2 / r->radius;
        const double* a = r->axis;
        for (int i = 0; i < 3; ++i) {
            // The linear part is k I + (1 - k) a a^T: for a along z and k = 0.6 its diagonal is
            // 0.6, 0.6, 1. The translation below keeps the axis fixed.
            for (int j = 0; j < 3; ++j) rows[i][j] = (i == j ? k : 0.0) + (1 - k) * a[i] * a[j];
            rows[i][3] = (1 - k) * (r->start[i] - a[i] * odot(r->start, a));
        }
        *stretch = k;
        return 1;
    }
    case 4: {
        const auto* r = static_cast<KV_SPH_PROP*>(form_record(srf, 4, 4, &st));
        if (!r) return 0;
        const double r2 = r->radius + r->orient * d;
        if (r2 < 1e-8) return 0;
        const double k = r2 / r->radius;
        for (int i = 0; i < 3; ++i) {
            rows[i][i] = k;
            rows[i][3] = (1 - k) * r->centre[i];
        }
        *stretch = k;
        return 1;
    }
    default: return 0;
    }
}

// Keeps the major radius and scales each tube circle about its own centre. Tube radius 2, orient 1
// and d = 1 give 3, so k = 1.5. A new tube radius under 1e-6 is refused with *status 0.
KV_SURFACE* kv_srf_offset_tor(KV_SURFACE* srf, double d, int* status)
{
    const KV_TOR_PROP* r = static_cast<KV_TOR_PROP*>(form_record(srf, 5, 5, status));
    if (!r) return nullptr;
    const double r2 = r->r + r->orient * d;
    if (r2 < 1e-6) return nullptr;
    KV_SURFACE* c = copy_or_fail(srf, status);
    if (!c) return nullptr;
    const double k = r2 / r->r;
    // Tube circles run across the major circles.  Each line is the tube
    // circle of the meridian plane through it, stretched about the axis by
    // the major line's control-point factor: its centre lies at that factor
    // times R from the axis, the factor read off the first control points
    // (the first line lies on the torus).
    const bool tubes_in_v = r->pdir == 1;
    // Returns the distance of P from the axis and sets dir to the unit direction away from it, or
    // to zero for a point on the axis.
    auto radial = [&](const double* P, double* dir) {
        const double D[3] = {P[0] - r->centre[0], P[1] - r->centre[1], P[2] - r->centre[2]};
        const double h = odot(D, r->axis);
        double l = 0;
        for (int i = 0; i < 3; ++i) {
            dir[i] = D[i] - h * r->axis[i];
            l += dir[i] * dir[i];
        }
        l = std::sqrt(l);
        for (int i = 0; i < 3; ++i) dir[i] = l > 0 ? dir[i] / l : 0;
        return l;
    };
    double P0[3], dir[3];
    if (!ctl_get(c, c->node0, P0)) {
        free_srf(&c);
        return nullptr;
    }
    const double rho0 = radial(P0, dir);
    for (KV_SNODE* line = c->node0; line; line = tubes_in_v ? line->unext : line->vnext) {
        double F[3];
        if (!line->Pw || !ctl_get(c, line, F)) continue;
        // A line whose first point is sqrt(2) times as far out as that of the first line, as at
        // the corner of a quarter arc, gets s = 1.414; with R = 10 its centre lies 14.14 from the
        // axis.
        const double s = rho0 > 0 ? radial(F, dir) / rho0 : 1.0;
        double C[3];
        for (int i = 0; i < 3; ++i) C[i] = r->centre[i] + s * r->R * dir[i];
        for (KV_SNODE* x = line; x; x = tubes_in_v ? x->vnext : x->unext) {
            double P[3];
            if (!x->Pw || !ctl_get(c, x, P)) continue;
            for (int i = 0; i < 3; ++i) P[i] = C[i] + k * (P[i] - C[i]);
            ctl_set(c, x, P);
        }
    }
    kv_srf_set_box(c);
    return c;
}

// Returns the domain's knots without repeats, in increasing order. The m - 1 values stored before
// the domain start and those past its end are skipped: m = 3, n = 2 and knots 0 0 0 0.5 1 1 1 use
// indices 2 to 4 and give 0, 0.5, 1. An incomplete grid gives an empty result.
std::vector<double> kv_srf_distinct_knots(KV_SURFACE* srf, bool in_u)
{
    const std::vector<double> k = kv_srf_knot_array(srf, in_u);
    const int m = in_u ? srf->mu : srf->mv, n = in_u ? srf->nu : srf->nv;
    std::vector<double> out;
    if (k.size() < static_cast<size_t>(m + n)) return out;
    for (int i = m - 1; i <= m - 1 + n; ++i) {
        const double t = k[static_cast<size_t>(i)];
        if (out.empty() || t > out.back()) out.push_back(t);
    }
    return out;
}

namespace {

constexpr double kMachEps = 2.2e-16;

void cross3(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Su + d (|N|^2 Nu - (N . Nu) N) / |N|^3 for the u derivative (in_u), with
// Nu = Suu x Sv + Su x Suv; the v derivative with Nv = Suv x Sv + Su x Svv.
void offset_deriv(double u, double v, void* data, double* out, bool in_u)
{
    KV_SRF_OFF_EVAL* e = static_cast<KV_SRF_OFF_EVAL*>(data);
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    // The derivative callbacks return nothing, so a failure travels through the shared failed
    // flag, which kv_srf_offset_fit reads after the fit; out is not written here.
    if (kv_eval_srf_d2(u, v, e->srf, S, Su, Sv, Suu, Suv, Svv) < 0) {
        e->failed = 1;
        return;
    }
    double N[3], a[3], b[3], Nd[3];
    cross3(Su, Sv, N);
    cross3(in_u ? Suu : Suv, Sv, a);
    cross3(Su, in_u ? Suv : Svv, b);
    for (int k = 0; k < 3; ++k) Nd[k] = a[k] + b[k];
    const double L2 = odot(N, N), L3 = L2 * std::sqrt(L2), NNd = odot(N, Nd);
    // The bracket below over |N|^3 is the derivative of the unit normal. For a tiny |N|^3 the
    // division is left out to avoid dividing by zero; with N = 0 the bracket is zero and out is
    // the base's own partial.
    const double f = L3 < kMachEps ? e->d : e->d / L3;
    const double* D = in_u ? Su : Sv;
    for (int k = 0; k < 3; ++k) out[k] = D[k] + f * (L2 * Nd[k] - NNd * N[k]);
}

}  // namespace

// The evaluator writes the base point straight into out, and the normal term is added to it. Where
// Su x Sv is shorter than kMachEps there is no usable normal, and out stays the base point.
void kv_srf_offset_pt(double u, double v, void* data, double* out)
{
    KV_SRF_OFF_EVAL* e = static_cast<KV_SRF_OFF_EVAL*>(data);
    double Su[3], Sv[3], N[3];
    if (kv_eval_srf_d1(u, v, e->srf, out, Su, Sv) < 0) {
        e->failed = 1;
        return;
    }
    cross3(Su, Sv, N);
    const double L = std::sqrt(odot(N, N));
    if (L < kMachEps) return;
    for (int k = 0; k < 3; ++k) out[k] += e->d * N[k] / L;
}

void kv_srf_offset_du(double u, double v, void* data, double* out)
{
    offset_deriv(u, v, data, out, true);
}

void kv_srf_offset_dv(double u, double v, void* data, double* out)
{
    offset_deriv(u, v, data, out, false);
}

int kv_srf_offset_twist(double u, double v, void* data, double* out)
{
    KV_SRF_OFF_EVAL* e = static_cast<KV_SRF_OFF_EVAL*>(data);
    KV_SPT_GRID3 base;
    KV_SPT_GRID2 off;
    KV_SPOINT* S = kv_init_spt_d3(&base);
    KV_SPOINT* O = kv_init_spt_d2(&off);
    // The normal already contains first partials of the base, so the base is evaluated one order
    // higher (3) than the offset grid built from it (2).
    if (kv_eval_srf_spt(u, v, 3, 3, e->srf, S) < 0) {
        e->failed = 1;
        return -1;
    }
    int st = 0;
    kv_sptd_offset(S, e->d, 0, O, 2, 2, &st);
    if (st != 0) return st;
    for (int k = 0; k < 3; ++k) out[k] = O->right->down->P[k];
    return 0;
}

// Tries the exact offset for the type first, then a fit: kv_srf_proc_fit for option >= 1,
// kv_srf_approx_offset otherwise. *status is -1 for a failed copy, 1 for a failed record, 2 or 3
// when the respective fit fails. A failed record still goes on to the fit, so 1 can accompany a
// surface.
KV_SURFACE* kv_srf_offset_fit(KV_SURFACE* srf, double d, double tol, int option, int* status)
{
    *status = 0;
    if (!srf) return nullptr;
    KV_SURFACE* out = nullptr;
    int st = 0;
    switch (srf->stype) {
    case 1:
    case 21: out = kv_srf_offset_plane(srf, d, &st); break;
    case 2: out = kv_srf_offset_cyl(srf, d, &st); break;
    case 3: out = kv_srf_offset_cone(srf, d, &st); break;
    case 4: out = kv_srf_offset_sph(srf, d, &st); break;
    case 5: out = kv_srf_offset_tor(srf, d, &st); break;
    default: break;
    }
    if (st < 0) {
        // the copy failed: no fit stands in for a heap failure
        *status = -1;
        return nullptr;
    }
    if (st != 0) *status = 1;
    if (out) return out;
    if (option >= 1) {
        const std::vector<double> ku = kv_srf_distinct_knots(srf, true),
                                  kv = kv_srf_distinct_knots(srf, false);
        // The callbacks reach srf, d and the failed flag through this object, so it must outlive
        // the fit call.
        KV_SRF_OFF_EVAL data{srf, d, 0};
        int iters = 0, fst = 0;
        out =
            kv_srf_proc_fit(kv_srf_offset_pt, kv_srf_offset_du, kv_srf_offset_dv,
                            kv_srf_offset_twist, ku.data(), static_cast<int>(ku.size()), kv.data(),
                            static_cast<int>(kv.size()), &data, tol, option, &iters, &fst);
        // a failed base evaluation leaves points that are not the offset's
        if (out && data.failed) free_srf(&out);
        if (!out) {
            *status = 2;
            return nullptr;
        }
        kv_srf_snap_poles(out, std::max(kv_tol_dist, 0.1 * tol));
        return out;
    }
    double mx = 0, mean = 0;
    int count = 0, ast = 0;
    out = kv_srf_approx_offset(srf, nullptr, nullptr, d, 0, 0, tol, &mx, &mean, &count, &ast);
    if (!out || ast != 0) {
        free_srf(&out);
        *status = 3;
    }
    return out;
}

namespace {

// Marks a side that was not cut. It is only stored and compared, so exact comparison is enough.
constexpr double kNotCut = -2134.5734231534234;

// 0.9 x the end knot + 0.1 x the next distinct knot inwards.
double cut_value(KV_SURFACE* s, bool in_u, bool at_end)
{
    // Domain knots 0, 0.5, 1 give 0.05 at the start and 0.95 at the end, a tenth of the outer
    // span. The searches look for a strictly different value, so repeated end knots are stepped
    // over.
    const std::vector<double> k = kv_srf_knot_array(s, in_u);
    const int m = in_u ? s->mu : s->mv, n = in_u ? s->nu : s->nv;
    const double e = at_end ? k[static_cast<size_t>(m - 1 + n)] : k[static_cast<size_t>(m - 1)];
    double next = e;
    if (at_end) {
        for (int i = m - 1 + n; i >= m - 1; --i)
            if (k[static_cast<size_t>(i)] < e) {
                next = k[static_cast<size_t>(i)];
                break;
            }
    } else {
        for (int i = m - 1; i <= m - 1 + n; ++i)
            if (k[static_cast<size_t>(i)] > e) {
                next = k[static_cast<size_t>(i)];
                break;
            }
    }
    return 0.9 * e + 0.1 * next;
}

}  // namespace

// At a pole side Su x Sv vanishes, and the normal with it. Unless option is 0, a copy is therefore
// cut back slightly at its pole sides, offset, and the result extended to the old domain ends.
// Type 4 goes straight to kv_srf_offset_fit, as scaling about the centre needs no normals.
KV_SURFACE* kv_srf_offset(KV_SURFACE* srf, double d, double tol, int option, int* status)
{
    *status = 0;
    if (!srf) return nullptr;
    if (srf->stype == 4) return kv_srf_offset_fit(srf, d, tol, option, status);
    if (option == 0) {
        KV_SURFACE* out = kv_srf_offset_fit(srf, d, tol, option, status);
        if (out) kv_srf_set_poles(out);
        return out;
    }
    KV_SURFACE* cut = copy_or_fail(srf, status);
    if (!cut) return nullptr;
    kv_srf_set_poles(cut);
    // sides 0 (v start), 1 (u end), 2 (v end), 3 (u start)
    const bool pole[4] = {(cut->polev & 1) != 0, (cut->poleu & 2) != 0, (cut->polev & 2) != 0,
                          (cut->poleu & 1) != 0};
    double ends[4] = {kNotCut, kNotCut, kNotCut, kNotCut};
    double dom[4];
    // Read before the first cut, so that ends receives the original limits; dom holds u start, v
    // start, u end, v end.
    kv_domain((KV_OB*)cut, dom);
    for (int side = 0; side < 4; ++side) {
        if (!pole[side]) continue;
        const bool in_u = side == 1 || side == 3, at_end = side == 1 || side == 2;
        const double t = cut_value(cut, in_u, at_end);
        if (!kv_srf_end_sweep(cut, in_u, at_end ? 1 : 0, t)) {
            free_srf(&cut);
            *status = -1;
            return nullptr;
        }
        ends[side] = in_u ? (at_end ? dom[2] : dom[0]) : (at_end ? dom[3] : dom[1]);
    }
    // The cuts have changed the copy, so its box and pole flags are renewed before it is offset.
    kv_srf_set_box(cut);
    kv_srf_set_poles(cut);
    KV_SURFACE* out = kv_srf_offset_fit(cut, d, tol, option, status);
    free_srf(&cut);
    if (!out) return nullptr;
    // Only cut sides are extended. For a single v span from 0 to 1 with a pole at its start, the
    // cut is at 0.1 and the end restored here is 0.
    if (ends[0] != kNotCut) kv_srf_xtd_vmin(out, ends[0]);
    if (ends[1] != kNotCut) kv_srf_xtd_umax(out, ends[1]);
    if (ends[2] != kNotCut) kv_srf_xtd_vmax(out, ends[2]);
    if (ends[3] != kNotCut) kv_srf_xtd_umin(out, ends[3]);
    kv_srf_set_poles(out);
    return out;
}

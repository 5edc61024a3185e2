// kv_crv_face_iso.cpp: iso-curves cut to a face.
//
// The surface's exact iso-spline at the parameter (control points from the
// de Boor triangle across the fixed direction, or copied from a column of
// full multiplicity; the running direction's knots kept) is cut into the
// stretches between consecutive crossings of the parameter line with the
// face's loops.
#include "kv/construct/face/kv_crv_face_iso.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/intersect/face/kv_x_bnd_line.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

constexpr double kSnap = 1e-10;

// The value moved onto the nearest of the sorted breaks within kSnap.
double snap(double t, const std::vector<double>& breaks)
{
    double best = t, gap = kSnap;
    for (double b : breaks) {
        const double d = std::fabs(t - b);
        if (d < gap) best = b, gap = d;
    }
    return best;
}

// fixed_u: the line u = t (the crossings are v values), else v = t.
KV_CURVE* face_iso(int fixed_u, double t, KV_SURFACE* srf, KV_BOUNDARY* bnds, int* status)
{
    int ignored = 0;
    if (!status) status = &ignored;
    *status = 0;
    double dom[4];
    if (!srf || !bnds || kv_domain(srf, dom) != 0) return nullptr;
    const int fx = fixed_u ? 0 : 1;  // index of the fixed parameter
    const int rn = 1 - fx;           // index of the running one
    if (t < dom[fx] - kSnap || t > dom[fx + 2] + kSnap) return nullptr;

    // The fixed parameter onto a knot within 1e-10 of it.
    int nu = 0, nv = 0;
    if (kv_q_spans2(srf, &nu, &nv) != 0 || nu < 1 || nv < 1) {
        *status = -3;
        return nullptr;
    }
    std::vector<double> ub((size_t)nu + 1), vb((size_t)nv + 1);
    if (kv_q_breaks2(srf, ub.data(), vb.data()) < 0) {
        *status = -3;
        return nullptr;
    }
    t = snap(t, fixed_u ? ub : vb);
    if (t < dom[fx]) t = dom[fx];
    if (t > dom[fx + 2]) t = dom[fx + 2];
    const std::vector<double>& run = fixed_u ? vb : ub;

    KV_CP_LIST* cross = nullptr;
    int flag = 0;
    const int found = fixed_u ? kv_x_bnd_uline(t, bnds, &cross, nullptr, &flag)
                              : kv_x_bnd_vline(t, bnds, &cross, nullptr, &flag);
    if (found != 0 || flag) {
        kv_cp_list_free(&cross);
        *status = -1;
        return nullptr;
    }
    if (!cross || cross->n < 2) {
        kv_cp_list_free(&cross);
        return nullptr;
    }
    if (cross->n % 2 != 0) {
        kv_cp_list_free(&cross);
        *status = -2;
        return nullptr;
    }
    std::vector<double> at;
    for (KV_CPOINT* c = cross->cp1; c; c = c == cross->cpn ? nullptr : c->next) {
        double x = c->P ? c->P[0] : dom[rn];
        if (x < dom[rn]) x = dom[rn];
        if (x > dom[rn + 2]) x = dom[rn + 2];
        at.push_back(snap(x, run));
    }
    kv_cp_list_free(&cross);
    if (at.size() % 2 != 0) {
        *status = -2;
        return nullptr;
    }

    KV_SPLINE* iso = fixed_u ? kv_srf_iso_bs_u(t, srf, nullptr) : kv_srf_iso_bs_v(t, srf, nullptr);
    if (!iso) {
        *status = -3;
        return nullptr;
    }
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) {
        kv_bs_free(&iso);
        *status = -3;
        return nullptr;
    }
    int pieces = 0;
    for (size_t i = 0; i + 1 < at.size(); i += 2) {
        const double a = at[i], b = at[i + 1];
        if (b - a < kSnap) continue;
        KV_SPLINE* piece = nullptr;
        if (at.size() == 2 && a <= dom[rn] && b >= dom[rn + 2]) {
            piece = iso;  // the whole line lies inside
            iso = nullptr;
        } else {
            piece = kv_bs_sub(a, b, iso);
        }
        if (!piece) {
            kv_bs_free(&iso);
            kv_crv_free(&crv);
            *status = -3;
            return nullptr;
        }
        kv_bs_set_form(piece);
        kv_bs_set_box(piece);
        kv_crv_ring_append(crv, piece);
        ++pieces;
    }
    kv_bs_free(&iso);
    if (pieces == 0) {
        kv_crv_free(&crv);
        return nullptr;
    }
    crv->nbs = pieces;
    crv->bs = crv->bs0;
    kv_crv_set_form(crv);
    if (kv_set_box(crv) != 0) {
        kv_crv_free(&crv);
        *status = -3;
        return nullptr;
    }
    return crv;
}

}  // namespace

KV_CURVE* kv_crv_uface(double u, KV_SURFACE* srf, KV_BOUNDARY* bnds, int* status)
{
    return face_iso(1, u, srf, bnds, status);
}

KV_CURVE* kv_crv_vface(double v, KV_SURFACE* srf, KV_BOUNDARY* bnds, int* status)
{
    return face_iso(0, v, srf, bnds, status);
}

// kv_bez_patch_uv.cpp: curve pieces inverted onto a patch's parameters.
#include "kv/eval/locate/kv_bez_patch_uv.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/fit/kv_fit_eval.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

constexpr int kBezPatchUvDepth = 14;

struct BezPatchUvCtx {
    KV_SPLINE* bs;
    KV_SURFACE* srf;
    double box[4];
    double dom[4];
    double tol2;
    bool bad;
};

// (u, v) and unit (du, dv) of the curve point at t.
int bez_patch_uv_at(BezPatchUvCtx* c, double t, double* uv, double* duv)
{
    double X[3], D[3];
    if (kv_eval1_1(t, c->bs, X, D) < 0 || !kv_v_unit(D, 3)) return -1;
    int st = 0;
    uv[0] = 0.5 * (c->box[0] + c->box[2]);
    uv[1] = 0.5 * (c->box[1] + c->box[3]);
    kv_pt_on_srf(c->srf, X, &uv[0], &uv[1], kv_tol_dist, &st);
    if (st) return -1;
    const int closed[2] = {c->srf->formu != 0, c->srf->formv != 0};
    for (int k = 0; k < 2; ++k) {
        const double per = c->dom[k + 2] - c->dom[k];
        if (!closed[k] || !(per > 0)) continue;
        const double slack = 1e-9 * per;
        if (uv[k] < c->box[k] - slack) uv[k] += per;
        if (uv[k] > c->box[k + 2] + slack) uv[k] -= per;
    }
    double P[3], Su[3], Sv[3];
    if (kv_eval_srf_d1(uv[0], uv[1], c->srf, P, Su, Sv) < 0) return -1;
    if (kv_v_dist2(P, X, 3) > 100 * c->tol2 + 1e-12) return -1;
    // Least squares of du Su + dv Sv = D.
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), d = kv_v_dot(Sv, Sv, 3);
    const double p = kv_v_dot(Su, D, 3), q = kv_v_dot(Sv, D, 3);
    const double det = a * d - b * b;
    if (!(std::fabs(det) > kv_eps * (a * d + b * b))) return -1;
    duv[0] = (d * p - b * q) / det;
    duv[1] = (a * q - b * p) / det;
    return kv_v_unit(duv, 2) ? 0 : -1;
}

int bez_patch_uv_eval(int, int, void* data, int, const int*, const KV_FIT_PT* s, const KV_FIT_PT* e,
                      double* tm, double* Pm, double* Dm)
{
    auto* c = static_cast<BezPatchUvCtx*>(data);
    tm[0] = 0.5 * (s->t[0] + e->t[0]);
    if (bez_patch_uv_at(c, tm[0], Pm, Dm) < 0) {
        c->bad = true;
        return -1;
    }
    return 0;
}

int bez_patch_uv_test(int, int, void* data, int, const int*, const double* sample, const double* seg)
{
    auto* c = static_cast<BezPatchUvCtx*>(data);
    double X[3], Y[3];
    if (kv_eval_srf_pt(sample[0], sample[1], c->srf, X) < 0 ||
        kv_eval_srf_pt(seg[0], seg[1], c->srf, Y) < 0)
        return 1;
    return kv_v_dist2(X, Y, 3) > c->tol2 ? 1 : 0;
}

}  // namespace

KV_SPLINE* kv_bez_to_patch_uv(KV_SPLINE* bs, KV_SURFACE* srf, const double* box, double tol,
                              int* err)
{
    double d[2];
    BezPatchUvCtx c{};
    if (!bs || !srf || !box || bs->dim != 3 || kv_domain(bs, d) != 0 || !(d[1] > d[0]) ||
        kv_domain(srf, c.dom) != 0) {
        if (err) *err = -1;
        return nullptr;
    }
    c.bs = bs;
    c.srf = srf;
    kv_v_copy(box, c.box, 4);
    tol = std::fmax(tol, kv_tol_dist);
    c.tol2 = tol * tol;
    double t[3] = {d[0], 0.5 * (d[0] + d[1]), d[1]};
    double P[3][2], D[3][2];
    for (int i = 0; i < 3; ++i)
        if (bez_patch_uv_at(&c, t[i], P[i], D[i]) < 0) {
            if (err) *err = -1;
            return nullptr;
        }
    KV_FIT_PT s{&t[0], P[0], D[0]}, m{&t[1], P[1], D[1]}, e{&t[2], P[2], D[2]};
    const int dims[1] = {2};
    KV_SPLINE* out[1] = {nullptr};
    const int r = kv_fit_crv_evaluator(bez_patch_uv_test, bez_patch_uv_eval, &c, 1, dims, nullptr,
                                       nullptr, &s, &m, &e, kBezPatchUvDepth, 0, out);
    if (c.bad || r < 0 || !out[0]) {
        if (out[0]) {
            KV_OB* o = out[0];
            kv_delete(&o);
        }
        if (err) *err = c.bad ? -1 : 1;
        return nullptr;
    }
    return out[0];
}

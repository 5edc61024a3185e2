// kv_bez_patch_uv.cpp: curve pieces inverted onto a patch's parameters.
#include "kv/eval/locate/kv_bez_patch_uv.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/curve/kv_bs_join.h"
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
};

// Least squares of du Su + dv Sv = V (V - P when P is given).
bool bez_patch_uv_solve(const double* Su, const double* Sv, const double* V, const double* P,
                        double* duv)
{
    double R[3];
    if (P)
        kv_v_diff(V, P, R, 3);
    else
        kv_v_copy(V, R, 3);
    const double a = kv_v_dot(Su, Su, 3), b = kv_v_dot(Su, Sv, 3), d = kv_v_dot(Sv, Sv, 3);
    const double p = kv_v_dot(Su, R, 3), q = kv_v_dot(Sv, R, 3);
    const double det = a * d - b * b;
    if (!(std::fabs(det) > kv_eps * (a * d + b * b))) return false;
    duv[0] = (d * p - b * q) / det;
    duv[1] = (a * q - b * p) / det;
    return true;
}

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
        // The representative nearest the patch (a piece may run past the
        // patch's knot lines, never half a turn).
        const double mid = 0.5 * (c->box[k] + c->box[k + 2]);
        while (uv[k] - mid > 0.5 * per) uv[k] -= per;
        while (mid - uv[k] > 0.5 * per) uv[k] += per;
    }
    double P[3], Su[3], Sv[3];
    // The inversion answers within the point tolerance (it snaps to knot
    // lines); Gauss-Newton steps take (u, v) to the foot point.
    for (int it = 0;; ++it) {
        if (kv_eval_srf_d1(uv[0], uv[1], c->srf, P, Su, Sv) < 0) return -1;
        if (!bez_patch_uv_solve(Su, Sv, X, P, duv)) return -1;
        if (it == 3) break;
        uv[0] += duv[0];
        uv[1] += duv[1];
    }
    if (kv_v_dist2(P, X, 3) > 100 * c->tol2 + 1e-12) return -1;
    return bez_patch_uv_solve(Su, Sv, D, nullptr, duv) && kv_v_unit(duv, 2) ? 0 : -1;
}

// The parameter derivative of the image: duv (unit) rescaled so that its
// image has the length of the curve's derivative.
bool bez_patch_uv_rate(BezPatchUvCtx* c, double t, double* uv, double* rate)
{
    double duv[2], X[3], D[3], P[3], Su[3], Sv[3];
    if (bez_patch_uv_at(c, t, uv, duv) < 0) return false;
    if (kv_eval1_1(t, c->bs, X, D) < 0 || kv_eval_srf_d1(uv[0], uv[1], c->srf, P, Su, Sv) < 0)
        return false;
    return bez_patch_uv_solve(Su, Sv, D, nullptr, rate);
}

// One accepted cubic segment over [t0, t1]: its four control points.
struct BezPatchUvSeg {
    double t0, t1;
    double P[4][2];
};

// Hermite segments with the curve's own parameter, halved until the image
// of each stays within the tolerance of the curve at the same parameter.
bool bez_patch_uv_fit(BezPatchUvCtx* c, double t0, double t1, std::vector<BezPatchUvSeg>* out)
{
    struct Job {
        double t0, t1, a[2], da[2], b[2], db[2];
        int depth;
    };
    std::vector<Job> stack;
    Job first{t0, t1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0};
    if (!bez_patch_uv_rate(c, t0, first.a, first.da) || !bez_patch_uv_rate(c, t1, first.b, first.db))
        return false;
    stack.push_back(first);
    while (!stack.empty()) {
        const Job j = stack.back();
        stack.pop_back();
        const double h = j.t1 - j.t0;
        BezPatchUvSeg g{j.t0, j.t1, {}};
        for (int k = 0; k < 2; ++k) {
            g.P[0][k] = j.a[k];
            g.P[1][k] = j.a[k] + h / 3 * j.da[k];
            g.P[2][k] = j.b[k] - h / 3 * j.db[k];
            g.P[3][k] = j.b[k];
        }
        bool ok = true;
        for (int i = 1; i < 8 && ok; ++i) {
            const double s = i / 8.0, r = 1 - s;
            double q[2], Y[3], X[3];
            for (int k = 0; k < 2; ++k)
                q[k] = r * r * r * g.P[0][k] + 3 * r * r * s * g.P[1][k] + 3 * r * s * s * g.P[2][k] +
                       s * s * s * g.P[3][k];
            if (kv_eval1_0(j.t0 + s * h, c->bs, X) < 0 || kv_eval_srf_pt(q[0], q[1], c->srf, Y) < 0)
                return false;
            ok = kv_v_dist2(X, Y, 3) <= c->tol2;
        }
        if (ok || j.depth >= kBezPatchUvDepth) {
            out->push_back(g);
            continue;
        }
        const double tm = 0.5 * (j.t0 + j.t1);
        double m[2], dm[2];
        if (!bez_patch_uv_rate(c, tm, m, dm)) return false;
        Job right{tm, j.t1, {m[0], m[1]}, {dm[0], dm[1]}, {j.b[0], j.b[1]}, {j.db[0], j.db[1]}, j.depth + 1};
        Job left{j.t0, tm, {j.a[0], j.a[1]}, {j.da[0], j.da[1]}, {m[0], m[1]}, {dm[0], dm[1]}, j.depth + 1};
        stack.push_back(right);
        stack.push_back(left);
    }
    return true;
}

// The segments as one spline (each a full Bezier span); null when the heap
// fails.
KV_SPLINE* bez_patch_uv_spline(const std::vector<BezPatchUvSeg>& segs)
{
    KV_SPLINE* out = nullptr;
    for (const BezPatchUvSeg& g : segs) {
        KV_SPLINE* b = kv_bld_bs_knots(2, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 0, 0, 1);
        if (!b) {
            kv_bs_free(&out);
            return nullptr;
        }
        *b->node0->t = g.t0;
        *b->noden->t = g.t1;
        KV_NODE* nd = b->node0;
        for (int i = 0; i < 4; ++i, nd = nd->next) kv_v_copy(g.P[i], nd->Pw, 2);
        if (kv_bs_set_box(b) != 0) {
            kv_bs_free(&b);
            kv_bs_free(&out);
            return nullptr;
        }
        if (!out)
            out = b;
        else
            kv_bs_join(out, &b);
    }
    return out;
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
    if (!(tol > 0)) tol = kv_tol_dist;
    // Half the tolerance at the samples keeps the segments within it
    // between them.
    c.tol2 = 0.25 * tol * tol;
    std::vector<BezPatchUvSeg> segs;
    if (!bez_patch_uv_fit(&c, d[0], d[1], &segs)) {
        if (err) *err = -1;
        return nullptr;
    }
    KV_SPLINE* out = bez_patch_uv_spline(segs);
    if (!out && err) *err = 1;
    return out;
}

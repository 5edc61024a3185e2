// kv_srf_cloud_fit.cpp: the start square as its closed-form bicubic net and
// the least-squares fit over the kv_mvs solver.
#include "kv/construct/surface/kv_srf_cloud_fit.h"

#include <algorithm>

#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/eval/numeric/kv_mvs.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

constexpr int kFitMaxSpans = 40;

// A clamped cubic direction of n uniform spans on [a, b]: its n + 5
// record knots and the n + 3 Greville abscissae on [0, 1].
void fit_knots(int n, double a, double b, double* K, double* g)
{
    int t[kFitMaxSpans + 5];
    for (int i = 0; i < n + 5; ++i) t[i] = std::clamp(i - 2, 0, n);
    for (int i = 0; i < n + 3; ++i) g[i] = (t[i] + t[i + 1] + t[i + 2]) / (3.0 * n);
    for (int i = 0; i < n + 5; ++i) {
        const double d = static_cast<double>(t[i]) / n;
        K[i] = t[i] == 0 ? a : t[i] == n ? b : a * (1.0 - d) + b * d;
    }
}

const int kOrdU[2] = {1, 0}, kOrdV[2] = {0, 1};

// The solver's status for a row lost to the heap.
constexpr int kFitHeapLost = 4;

// Su . N = 0 and Sv . N = 0 for every normal of the set, weighted w or
// exact.  A row the solver refuses is skipped; false when one was lost to
// the heap.
bool fit_add_normals(KV_MVS* mvs, KSM_FIT_SET set, double w, bool exact)
{
    for (int i = 0; i < set.n; ++i) {
        const int* ords[2] = {kOrdU, kOrdV};
        for (const int* ord : ords) {
            int st = 0;
            kv_mvs_add_dot(mvs, 1.0, set.vec + 3 * i, 0, set.uv + 2 * i, ord, &st);
            if (st == 0) {
                if (exact)
                    kv_mvs_commit_exact(mvs, &st);
                else
                    kv_mvs_commit_fit(mvs, w, &st);
            }
            if (st == kFitHeapLost) return false;
        }
    }
    return true;
}

// The fairing rows at one sample point, up to the first refused row; its
// status (0 when all were taken).
int fit_fair_at(KV_MVS* mvs, const double* uv, int mu, int mv, double a, double b, double c)
{
    struct Row {
        int ou, ov;
        double w;
    } rows[6];
    int n = 0;
    if (a > 0) {
        if (mu > 1) rows[n++] = {2, 0, a / (mu * (mu - 1))};
        rows[n++] = {1, 1, a / (mu * mv)};
        if (mv >= 2) rows[n++] = {0, 2, a / (mv * (mv - 1))};
    }
    if (b > 0) {
        if (mu > 2) rows[n++] = {3, 0, b};
        if (mv >= 3) rows[n++] = {0, 3, b};
    }
    if (c > 0) rows[n++] = {1, 1, c / (mu * mv)};
    const double zero[3] = {0, 0, 0};
    for (int r = 0; r < n; ++r) {
        const int ord[2] = {rows[r].ou, rows[r].ov};
        int st = 0;
        kv_mvs_add_fit_pt(mvs, 1.0, 0, uv, ord, &st, zero, rows[r].w);
        if (st != 0) return st;
    }
    return 0;
}

// The exact point rows of a set; false when one was lost to the heap.
bool fit_add_hard_points(KV_MVS* mvs, KSM_FIT_SET set)
{
    for (int i = 0; i < set.n; ++i) {
        int st = 0;
        kv_mvs_add_exact_pt(mvs, 1.0, 0, set.uv + 2 * i, nullptr, &st, set.vec + 3 * i);
        if (st == kFitHeapLost) return false;
    }
    return true;
}

// The fairing rows at every sample point of the solver's cell grid; false
// when the walk or a row was lost to the heap.
bool fit_add_fairing(KV_MVS* mvs, KV_SURFACE* srf, double a, double b, double c)
{
    if (!(a > 0 || b > 0 || c > 0)) return true;
    KV_MVS_GRID walk;
    if (kv_mvs_grid_begin(srf, 0, 0, &walk) != 0) return false;
    while (kv_mvs_grid_next(&walk) != 0) {
        const double uv[2] = {walk.u, walk.v};
        if (fit_fair_at(mvs, uv, srf->mu, srf->mv, a, b, c) == kFitHeapLost) {
            kv_mvs_grid_end(&walk);
            return false;
        }
    }
    return true;
}

}  // namespace

KV_SURFACE* kv_srf_fit_start(int k, int l, double u0, double u1, double v0, double v1)
{
    if (!(u1 > u0) || !(v1 > v0) || k < 1 || l < 1) return nullptr;
    k = std::min(k, kFitMaxSpans);
    l = std::min(l, kFitMaxSpans);
    // The bilinear map of the square is its own bicubic net: points at the
    // Greville abscissae of the uniform knots (the straight edges' own),
    // the knots 0 .. k mapped linearly onto the box as a reparametrisation
    // maps them.
    double ku[kFitMaxSpans + 5], kv[kFitMaxSpans + 5], gu[kFitMaxSpans + 3], gv[kFitMaxSpans + 3];
    fit_knots(k, u0, u1, ku, gu);
    fit_knots(l, v0, v1, kv, gv);
    double cv[(kFitMaxSpans + 3) * (kFitMaxSpans + 3) * 3];
    double* p = cv;
    for (int i = 0; i < k + 3; ++i)
        for (int j = 0; j < l + 3; ++j, p += 3) p[0] = gu[i], p[1] = gv[j], p[2] = 0;
    const GK_NURBSRF rec = {3, 0, {4, 4}, {k + 3, l + 3}, {ku, kv}, cv};
    KV_SURFACE* srf = nullptr;
    if (GK_ConvertNurbSrfToKV_SURFACE(&rec, &srf) != 0) return nullptr;
    return srf;
}

int ksm_srf_fit_points_and_normals(KV_SURFACE* srf, const int* held, KSM_FIT_SET soft_pts,
                                   KSM_FIT_SET hard_pts, KSM_FIT_SET soft_nrm,
                                   KSM_FIT_SET hard_nrm, double a, double b, double c, double wp,
                                   double wn)
{
    const bool no_normals = soft_nrm.n <= 0 && hard_nrm.n <= 0;
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(reinterpret_cast<KV_OB*>(srf), no_normals ? 1 : 0, &st);
    if (!mvs) return -1;
    int code = 0;
    if (held && (held[0] > 0 || held[1] > 0 || held[2] > 0 || held[3] > 0)) {
        kv_mvs_fix_border(mvs, 0, held[0], held[1], held[2], held[3], &st);
        if (st != 0) code = -2;
    }
    if (code == 0) {
        kv_mvs_prepare(mvs, &st);
        if (st != 0) code = -3;
    }
    // A row lost to the heap would quietly change the fit: fail instead.
    // Soft points together: a grid of them folds as one.
    if (code == 0 && soft_pts.n > 0) {
        kv_mvs_add_fit_pts(mvs, 0, soft_pts.n, soft_pts.uv, soft_pts.vec, &wp, 0, &st);
        if (st == kFitHeapLost) code = -4;
    }
    if (code == 0 && !(fit_add_hard_points(mvs, hard_pts) &&
                       fit_add_normals(mvs, soft_nrm, wn, false) &&
                       fit_add_normals(mvs, hard_nrm, 0, true) &&
                       fit_add_fairing(mvs, srf, a, b, c)))
        code = -4;
    if (code == 0) {
        kv_mvs_solve(mvs, &st);
        if (st == 3)
            code = -5;
        else if (st != 0)
            code = -4;
    }
    int fst = 0;
    kv_mvs_free(&mvs, &fst);
    if (code != 0) return code;
    // The solve boxed the new net; the flags below leave the net as it is.
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
    return 0;
}

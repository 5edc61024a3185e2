// kv_side_test.cpp: side tests of directions against a neighbour face.
#include "kv/intersect/face/kv_side_test.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/surface/kv_normal_curv.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Error context of one test: code is the number that test reports to the hook, status the caller's
// pointer, which may be null.
struct SideCtx {
    int code;
    int* status;
    // Returns 0 so a test can leave with its result directly. A failure therefore has the same
    // return value as the answer 0, and only the status can tell them apart.
    int fail(int sub)
    {
        int local = 0;
        kv_error_hook(code, sub, 904, 2, status ? status : &local);
        return 0;
    }
};

// Normal curvature of the face at uv across vec (its orientation applied).
bool face_curv(KV_FACE* f, const double* uv, const double* vec, double* k)
{
    int st = 0;
    // Missing input counts as a failed curvature, so the tests accept a null F1 or F2 until a tie
    // needs its curvature.
    if (!f || !f->srf || !uv) return false;
    return kv_srf_normal_curv_dir(uv, vec, 0, f->flipnorm, f->srf, k, &st) == 0 && st == 0;
}

// Curvature of a face from its grid along the parameter direction of W.
// 0 done, 2 curvature failed, 3 no parameter direction.
int grid_curv(KV_FACE* f, KV_SPOINT* grid, const double* W, double* k)
{
    if (!f || !grid) return 3;
    double duv[2];
    int st = 0;
    // W is turned into a parameter direction against the vectors held by the right and down
    // neighbours of the grid point.
    kv_srf_dir_uv(W, grid->right->P, grid->down->P, duv, &st);
    if (st != 0) return 3;
    if (kv_normal_curv(duv[0], duv[1], f->flipnorm, grid, k, &st) != 0) return 2;
    return 0;
}

}  // namespace

// Decides by the signs of e and g, the products of n x N3 with d2 and d1. Curvatures are consulted
// only where one of them is within tau of zero. Without F3 the answer is 1.
int kv_nbr_side_test(int mode, const double* n, const double* d1, const double* d2, KV_FACE* F1,
                     KV_FACE* F2, KV_FACE* F3, const double* uv1, const double* uv2,
                     const double* uv3, int* status)
{
    SideCtx ctx{6877, status};
    if (status) *status = 0;
    if (!F3) return 1;
    const double tau = kv_sqrt_eps;
    const struct {
        KV_FACE* f;
        const double* uv;
    } own[2] = {{F1, uv1}, {F2, uv2}};
    // Only F1 and F2 are checked for poles, and one without a surface or uv is skipped.
    for (const auto& o : own)
        if (o.f && o.f->srf && o.uv && kv_srf_pole_code(o.f->srf, o.uv[0], o.uv[1]) != 0)
            return ctx.fail(3);
    double P3[3], N3[3];
    if (!uv3 || kv_face_pt_nrm(uv3[0], uv3[1], F3, P3, N3) < 0) return ctx.fail(1);
    double c1[3], c3[3], mn[3];
    kv_v_cross(n, d1, c1);
    kv_v_cross(n, N3, c3);
    kv_v_neg(n, mn, 3);
    // With n = (0,0,1) and N3 = (0,1,0), c3 is (-1,0,0): d2 = (1,0,0) gives e = -1, while d2 =
    // (0,1,0) gives e = 0 with up true.
    const double e = kv_v_dot(c3, d2, 3);
    const double g = kv_v_dot(c3, d1, 3);
    // T1: F1 against F3 across n; T2: F2 and F3 curving apart.
    auto t1 = [&]() {
        double k1, k3;
        if (!face_curv(F1, uv1, mn, &k1) || !face_curv(F3, uv3, mn, &k3)) return ctx.fail(2);
        // A nonzero mode turns a tie within tau into 1: equal curvatures give 0 in mode 0 and 1
        // otherwise.
        return k1 - k3 > tau || (mode && k1 - k3 > -tau) ? 1 : 0;
    };
    auto t2 = [&]() {
        double k2, k3;
        if (!face_curv(F2, uv2, n, &k2) || !face_curv(F3, uv3, mn, &k3)) return ctx.fail(2);
        return k2 + k3 > 0 ? 1 : 0;
    };
    const bool up = kv_v_dot(d2, N3, 3) > 0;
    // Here d2 lies less than half a turn from d1, counterclockwise about n, and one clearly
    // negative product is enough for 1.
    if (kv_v_dot(c1, d2, 3) > 0) {
        if (e < -tau) return 1;
        if (e <= tau) return up ? 1 : t2();
        if (g < -tau) return 1;
        if (g > tau) return 0;
        return t1();
    }
    // In the remaining case, parallel directions included, one clearly positive product is enough
    // for 0: e = -0.5 with g = 0.5 gives 0 here but 1 above.
    if (e > tau) return 0;
    if (e >= -tau) return up ? 0 : t2();
    if (g > tau) return 0;
    if (g < -tau) return 1;
    return t1();
}

// The one-direction form: the sign of (n x N3) . d decides, and a tie goes to F1 or F2 depending
// on whether d points along N3 or against it.
int kv_bnd_side_test(int mode, const double* n, const double* d, KV_FACE* F1, KV_FACE* F2,
                     KV_FACE* F3, const double* uv1, const double* uv2, const double* uv3,
                     int* status)
{
    SideCtx ctx{6878, status};
    if (status) *status = 0;
    if (!F3) return 1;
    const double tau = kv_sqrt_eps;
    double P3[3], N3[3];
    if (!uv3 || kv_face_pt_nrm(uv3[0], uv3[1], F3, P3, N3) < 0) return ctx.fail(1);
    double c3[3], mn[3];
    kv_v_cross(n, N3, c3);
    kv_v_neg(n, mn, 3);
    const double f = kv_v_dot(c3, d, 3);
    if (f < -tau) return 1;
    if (f > tau) return 0;
    double k3;
    if (kv_v_dot(d, N3, 3) > 0) {
        double k1;
        if (!face_curv(F1, uv1, mn, &k1) || !face_curv(F3, uv3, mn, &k3)) return ctx.fail(2);
        return k1 - k3 > tau || (mode && k1 - k3 > -tau) ? 1 : 0;
    }
    double k2;
    if (!face_curv(F2, uv2, n, &k2) || !face_curv(F3, uv3, mn, &k3)) return ctx.fail(2);
    return k2 + k3 > 0 ? 1 : 0;
}

int kv_tp_side_test(int mode, const double* n, const double* d1, const double* d2, KV_FACE* E1,
                    KV_SPOINT* grid1, KV_FACE* E2, KV_SPOINT* grid2, KV_FACE* F3,
                    const double* uv3, int* status)
{
    SideCtx ctx{6879, status};
    if (status) *status = 0;
    if (!F3) return 1;
    const double tau = kv_sqrt_eps;
    double P3[3], N3[3];
    if (!uv3 || kv_face_pt_nrm(uv3[0], uv3[1], F3, P3, N3) < 0) return ctx.fail(1);
    double c3[3], mn[3], w1[3], w2[3];
    kv_v_cross(n, N3, c3);
    kv_v_neg(n, mn, 3);
    kv_v_cross(n, d1, w1);
    kv_v_cross(d2, n, w2);
    // The curvatures, each taken once and only when a rule needs it.
    double k1 = 0, k2 = 0, k3 = 0;
    bool h1 = false, h2 = false, h3 = false;
    int err = 0;
    auto K1 = [&]() {
        // After the first failure no further curvature is computed; the values stay usable as
        // numbers, and the answer built from them is dropped at the end.
        if (!h1 && !err) {
            err = grid_curv(E1, grid1, w1, &k1);
            h1 = true;
        }
        return k1;
    };
    auto K2 = [&]() {
        if (!h2 && !err) {
            err = grid_curv(E2, grid2, w2, &k2);
            h2 = true;
        }
        return k2;
    };
    auto K3 = [&]() {
        if (!h3 && !err) {
            err = face_curv(F3, uv3, mn, &k3) ? 0 : 2;
            h3 = true;
        }
        return k3;
    };
    auto t1 = [&]() {
        const double a = K1(), c = K3();
        return a - c > tau || (mode && a - c > -tau) ? 1 : 0;
    };
    int answer;
    if (kv_v_dot(d1, d2, 3) > 0) {
        const double m = kv_v_dot(c3, d1, 3);
        // A clear sign returns before any curvature is taken, so the grids are not needed on these
        // paths.
        if (m < -tau)
            return 1;
        else if (m > tau)
            return 0;
        else if (kv_v_dot(d1, N3, 3) > 0)
            answer = t1();
        else
            answer = K2() + K3() > 0 ? 1 : 0;
    } else {
        const double s12 = K1() + K2();
        const double q = kv_v_dot(c3, d2, 3);
        if (std::fabs(q) > tau || kv_v_dot(N3, d2, 3) > 0) {
            answer = s12 < 0 ? 1 : 0;
        } else {
            // The difference k1 - k3 equals s12 - s23, so t1 settles the cases where both sums
            // have the same sign: s12 = 0.3 and s23 = 0.1 leave 0.2, which gives 1 when above tau.
            const double s23 = K2() + K3();
            if (s23 >= 0 && s12 <= 0)
                answer = 1;
            else if (s23 < 0 && s12 >= 0)
                answer = 0;
            else
                answer = t1();
        }
    }
    // The error is checked last because the lambdas can only record it; err becomes the sub-code,
    // 2 or 3.
    return err ? ctx.fail(err) : answer;
}

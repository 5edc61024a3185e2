// gi_vrb_frame.cpp - frames, tube start angles and the intersection curve
// of the variable-radius blends.  The half tubes turn in the
// frame (T x N, N) of surface A across the spine; tube A starts at pi/2 and
// so reaches A's tangent plane at pi, on the side of -E1 = N x T, which for
// an edge running with its face's loop is the face's own side.  Tube B
// starts where B's reversed normal points, averaged over the spine's ends
// so that a twisting crease keeps one tube.
#include "gi/gi_vrb_frame.h"

#include "gi/gi_ball.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

#include <cmath>

namespace {

constexpr double kPiVrbFrame = 3.14159265358979323846;

}  // namespace

int GI_EdgeFrameAt(KV_SPLINE* spine, KV_SURFACE* A, double t, double* P, double* E1, double* N)
{
    double uv[2], duv[2];
    if (!spine || !A || kv_eval1_0(t, spine, uv) < 0) return -1;
    double S[3], Su[3], Sv[3], n[3];
    if (kv_srf_normal_partials(uv[0], uv[1], A, 1, S, Su, Sv, n) < 0) return -2;
    // The unit parameter tangent (also where the derivative vanishes at a
    // clamped end) carried onto the surface.
    if (kv_eval1_tan(t, spine, nullptr, duv) < 0) return -3;
    double T[3], e[3];
    kv_v_comb2(duv[0], Su, duv[1], Sv, T, 3);
    if (!kv_v_unit(T, 3)) return -3;
    kv_v_cross(T, n, e);
    if (!kv_v_unit(e, 3)) return -4;
    kv_v_copy(S, P, 3);
    kv_v_copy(e, E1, 3);
    kv_v_copy(n, N, 3);
    return 0;
}

int GI_NormalAngleInFrame(const double* E1, const double* E2, KV_SURFACE* B, const double* uv,
                          double* angle)
{
    double N[3];
    if (!B || kv_srf_normal(uv[0], uv[1], B, 1, N) < 0) return -1;
    *angle = std::atan2(-kv_v_dot(N, E2, 3), -kv_v_dot(N, E1, 3));
    return 0;
}

int GI_VrbStartAngles(KV_SPLINE* spine, KV_SURFACE* A, KV_SURFACE* B, const double uvB[2][2],
                      double* angleA, double* angleB)
{
    double d[2];
    if (!spine || kv_domain(spine, d) != 0) return -1;
    double a[2];
    for (int k = 0; k < 2; ++k) {
        double P[3], E1[3], N[3];
        if (GI_EdgeFrameAt(spine, A, d[k], P, E1, N) != 0) return -1;
        if (GI_NormalAngleInFrame(E1, N, B, uvB[k], &a[k]) != 0) return -1;
    }
    while (a[1] - a[0] > kPiVrbFrame) a[1] -= 2 * kPiVrbFrame;
    while (a[1] - a[0] < -kPiVrbFrame) a[1] += 2 * kPiVrbFrame;
    *angleA = 0.5 * kPiVrbFrame;
    *angleB = 0.5 * (a[0] + a[1]);
    return 0;
}

int GI_FaceIntersectionCurve(KV_SURFACE* A, KV_SURFACE* B, double eps, double ftol,
                             KV_CURVE** pcrvA, KV_CURVE** pcrvB, KV_CURVE** curve)
{
    // The rolling-ball blend takes its spine the same way.
    return GI_BallSpineFromFaces(A, B, eps, ftol, curve, pcrvA, pcrvB);
}

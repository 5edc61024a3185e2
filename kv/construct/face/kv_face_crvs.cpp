// kv_face_crvs.cpp: end meeting and direction of boundary curves.
#include "kv/construct/face/kv_face_crvs.h"

#include <cmath>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

namespace {

double dist2_fcrv(const double* a, const double* b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// Start, middle and end (from the left) with unit tangents; false when an
// evaluation fails.
bool samples_fcrv(KV_OB* c, double P[3][4], double T[3][4])
{
    double d[2];
    if (!c || kv_domain(c, d) < 0) return false;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) P[i][k] = T[i][k] = 0.0;
    return kv_eval1_tan(d[0], c, P[0], T[0]) >= 0 && kv_eval1_tan(0.5 * (d[0] + d[1]), c, P[1], T[1]) >= 0 &&
           kv_eval1_tan_left(d[1], c, P[2], T[2]) >= 0;
}

// Sum over a's points of the tangent products with b's nearest points.
double sum_fcrv(double Pa[3][4], double Ta[3][4], double Pb[3][4], double Tb[3][4])
{
    static const int order[3] = {2, 0, 1};  // the end first, then the earlier
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        int best = order[0];
        double dbest = dist2_fcrv(Pa[i], Pb[best]);
        for (int j = 1; j < 3; ++j) {
            const double dj = dist2_fcrv(Pa[i], Pb[order[j]]);
            if (dj < dbest) {
                dbest = dj;
                best = order[j];
            }
        }
        for (int k = 0; k < 3; ++k) s += Ta[i][k] * Tb[best][k];
    }
    return s;
}

}  // namespace

int kv_crv_end_meet(double* P, KV_OB* crv, double tol2)
{
    double d[2], S[4] = {0, 0, 0, 0}, E[4] = {0, 0, 0, 0};
    if (!P || !crv || kv_domain(crv, d) < 0 || kv_eval1_0(d[0], crv, S) < 0 ||
        kv_eval1_0_left(d[1], crv, E) < 0)
        return -1;
    if (dist2_fcrv(P, S) <= tol2) {
        for (int k = 0; k < 3; ++k) P[k] = E[k];
        return 0;
    }
    if (dist2_fcrv(P, E) <= tol2) {
        for (int k = 0; k < 3; ++k) P[k] = S[k];
        return 1;
    }
    return -1;
}

int kv_crvs_same_dir(KV_OB* A, KV_OB* B)
{
    double Pa[3][4], Ta[3][4], Pb[3][4], Tb[3][4];
    if (!samples_fcrv(A, Pa, Ta) || !samples_fcrv(B, Pb, Tb)) return -1;
    const double sa = sum_fcrv(Pa, Ta, Pb, Tb), sb = sum_fcrv(Pb, Tb, Pa, Ta);
    const double s = std::fabs(sa) >= std::fabs(sb) ? sa : sb;
    if (std::fabs(s) < 3 * kv_sin_angle_tol) return 2;
    return s < 0 ? 0 : 1;
}

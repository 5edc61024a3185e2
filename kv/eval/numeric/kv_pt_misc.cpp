// kv_pt_misc.cpp: plane fit by principal axes of the centred moments.
#include "kv/eval/numeric/kv_pt_misc.h"

#include <cmath>

#include "kv/eval/numeric/kv_ccrv_prop.h"
#include "kv/object/base/kv_init.h"

double kv_pts_fit_plane(int n, const double* const* pts, double* centroid, double* normal,
                        int* flag)
{
    if (n < 1 || !pts) {
        *flag = -1;
        return 0.0;
    }
    double c[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) c[k] += pts[i][k];
    for (int k = 0; k < 3; ++k) c[k] /= n;
    // m, Sx, Sy, Sz, Sxx, Syy, Szz, Syz, Sxz, Sxy of the centred points.
    double mom[10] = {static_cast<double>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double x = pts[i][0] - c[0], y = pts[i][1] - c[1], z = pts[i][2] - c[2];
        mom[4] += x * x;
        mom[5] += y * y;
        mom[6] += z * z;
        mom[7] += y * z;
        mom[8] += x * z;
        mom[9] += x * y;
    }
    const double zero[3] = {0, 0, 0};
    double V[3][3], lam[3];
    int err = 0;
    kv_principal_axes(mom, zero, zero, kv_eps, V[0], V[1], V[2], &lam[0], &lam[1], &lam[2], &err);
    if (err) {
        *flag = -1;
        return 0.0;
    }
    // Inertia moments to twice the sums of squares along each axis.
    double e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = std::fabs(lam[(i + 1) % 3] + lam[(i + 2) % 3] - lam[i]);
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; ++i) {
        if (e[i] < e[lo]) lo = i;
        if (e[i] > e[hi]) hi = i;
    }
    if (lo == hi) hi = (lo + 1) % 3;
    const int mid = 3 - lo - hi;
    for (int k = 0; k < 3; ++k) {
        centroid[k] = c[k];
        normal[k] = V[lo][k];
    }
    *flag = e[mid] * e[mid] <= e[lo] * e[hi] ? 1 : 0;
    return std::sqrt(e[lo] / n / 2.0);
}

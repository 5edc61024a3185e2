// kv_ccrv_prop.cpp: principal axes of a point cloud's moments.
#include "kv/eval/numeric/kv_ccrv_prop.h"

#include "kv/eval/numeric/kv_mat.h"

void kv_principal_axes(const double* moments, const double* p, const double* q, double tol,
                       double* axis0, double* axis1, double* axis2, double* m0, double* m1,
                       double* m2, int* err)
{
    const double m = moments[0];
    const double* S1 = moments + 1;  // Sx, Sy, Sz
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    double S[3][3];
    for (int i = 0; i < 3; ++i) S[i][i] = moments[4 + i] - 2.0 * d[i] * S1[i] + m * d[i] * d[i];
    // Mixed moments stored as Syz, Sxz, Sxy: the one missing index i.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const double v = moments[7 + i] - d[j] * S1[k] - d[k] * S1[j] + m * d[j] * d[k];
        S[j][k] = S[k][j] = v;
    }
    double A[3][3] = {{S[1][1] + S[2][2], -S[0][1], -S[0][2]},
                      {-S[0][1], S[0][0] + S[2][2], -S[1][2]},
                      {-S[0][2], -S[1][2], S[0][0] + S[1][1]}};
    double V[3][3];
    double* Ar[3] = {A[0], A[1], A[2]};
    double* Vr[3] = {V[0], V[1], V[2]};
    int status = 0;
    kv_jacobi_eigen(Ar, Vr, 3, 100, tol, &status);
    if (err) *err = status;
    // Make the eigenvector frame right-handed, then place each vector where
    // the nearest signed permutation of the axes puts it.
    const double det = V[0][0] * (V[1][1] * V[2][2] - V[1][2] * V[2][1]) -
                       V[0][1] * (V[1][0] * V[2][2] - V[1][2] * V[2][0]) +
                       V[0][2] * (V[1][0] * V[2][1] - V[1][1] * V[2][0]);
    if (det < 0.0)
        for (int r = 0; r < 3; ++r) V[r][2] = -V[r][2];
    int perm[3], signs[3];
    kv_mat3_axes_perm(Vr, perm, signs);
    double* axes[3] = {axis0, axis1, axis2};
    double* vals[3] = {m0, m1, m2};
    for (int c = 0; c < 3; ++c) {
        double* out = axes[perm[c]];
        for (int r = 0; r < 3; ++r) out[r] = signs[c] * V[r][c];
        *vals[perm[c]] = A[c][c];
    }
}

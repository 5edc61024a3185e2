// kv_mat.cpp: point transforms and rotation matrices on row-pointer matrices.
#include "kv/eval/kv_mat.h"

#include <cmath>

#include "kv/object/kv_alloc.h"

// Applies a row-pointer matrix to a point and fills 4 by 4 rotation matrices of the same layout,
// where the bottom row (0, 0, 0, 1) gives weight 1. The transform reads m + 1 rows of n + 1
// entries. The rotation about a point reuses the rotation about the origin and adds only a
// translation.
int kv_mat_xform_pt(double** rows, const double* x, double* y, int n, int m)
{
    if (!rows || !x || !y || n < 0 || m < 0)
        return -1;
    double w = rows[m][n];
    for (int j = 0; j < n; ++j)
        w += rows[m][j] * x[j];
    // The input may be the output: build the result aside first.
    double small[16];
    double* tmp = m <= 16 ? small : static_cast<double*>(kv_alloc_array(static_cast<size_t>(m), sizeof(double)));
    if (!tmp)
        return -1;
    for (int i = 0; i < m; ++i) {
        double s = rows[i][n];
        for (int j = 0; j < n; ++j)
            s += rows[i][j] * x[j];
        tmp[i] = s;
    }
    int result = 0;
    if (w == 0.0) {
        for (int i = 0; i < m; ++i)
            y[i] = tmp[i];
        result = -1;
    } else {
        for (int i = 0; i < m; ++i)
            y[i] = tmp[i] / w;
    }
    if (tmp != small)
        kv_free(&tmp, sizeof(double) * static_cast<size_t>(m));
    return result;
}

void kv_mat_rot_axis(const double* a, double theta, double** M)
{
    // Rodrigues' formula: c I + k a aT + s [a]x. The axis is not normalised here, so a non-unit a
    // gives no rotation.
    const double c = std::cos(theta), s = std::sin(theta), k = 1.0 - c;
    const double x = a[0], y = a[1], z = a[2];
    M[0][0] = c + k * x * x;     M[0][1] = k * x * y - s * z; M[0][2] = k * x * z + s * y; M[0][3] = 0.0;
    M[1][0] = k * y * x + s * z; M[1][1] = c + k * y * y;     M[1][2] = k * y * z - s * x; M[1][3] = 0.0;
    M[2][0] = k * z * x - s * y; M[2][1] = k * z * y + s * x; M[2][2] = c + k * z * z;     M[2][3] = 0.0;
    M[3][0] = 0.0;               M[3][1] = 0.0;               M[3][2] = 0.0;               M[3][3] = 1.0;
}

void kv_mat_rot_about(const double* P, const double* a, double theta, double** M)
{
    double r[4][4];
    double* R[4] = {r[0], r[1], r[2], r[3]};
    kv_mat_rot_axis(a, theta, R);
    // T(P) R T(-P): the linear block stays, the translation is P - R P.
    for (int i = 0; i < 3; ++i) {
        // With P = (1, 0, 0) and a quarter turn about z, R P is (0, 1, 0) and the translation (1,
        // -1, 0), so P maps to itself.
        double rp = r[i][0] * P[0] + r[i][1] * P[1] + r[i][2] * P[2];
        M[i][0] = r[i][0];
        M[i][1] = r[i][1];
        M[i][2] = r[i][2];
        M[i][3] = P[i] - rp;
    }
    M[3][0] = 0.0;
    M[3][1] = 0.0;
    M[3][2] = 0.0;
    M[3][3] = 1.0;
}

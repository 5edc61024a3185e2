// kv_ccrv_prop.h: principal axes of a point cloud's moments.
#pragma once

// moments: m, Sx, Sy, Sz, Sxx, Syy, Szz, Syz, Sxz, Sxy about the point p.
// The second moments are moved to q, the inertia tensor diagonalised (at
// most 100 rotations, off-diagonal tolerance tol; *err 1 when that was not
// enough) and its eigenvectors ordered and signed as the right-handed frame
// nearest the coordinate axes: axis0..axis2 with their moments m0..m2.
void kv_principal_axes(const double* moments, const double* p, const double* q, double tol,
                       double* axis0, double* axis1, double* axis2, double* m0, double* m1,
                       double* m2, int* err);

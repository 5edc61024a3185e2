// kv_mat.h: small dense matrices given as arrays of row pointers.
#pragma once

// y = (rows[0..m-1] applied to (x, 1)) / w, w = rows[m][0..n-1] . x + rows[m][n].
// x has n coordinates, y receives m.  -1 when w is exactly zero (y then holds
// the undivided affine part), else 0.  y may be x.
int kv_mat_xform_pt(double** rows, const double* x, double* y, int n, int m);

// M (4 rows of 4) = rotation by theta radians about the unit axis a through
// the origin (right-handed), zero translation, last row (0, 0, 0, 1).
void kv_mat_rot_axis(const double* a, double theta, double** M);

// M = T(P) R T(-P): the rotation about the axis through P.
void kv_mat_rot_about(const double* P, const double* a, double theta, double** M);

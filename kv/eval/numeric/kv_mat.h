// kv_mat.h: small dense matrices given as arrays of row pointers (entry
// (i, j) is rows[i][j]); the caller allocates the rows.  Outputs must not
// share rows with inputs unless a routine says so.  Point transforms,
// rotation matrices, products, transposition, inversion by Gauss-Jordan
// elimination, the Jacobi eigen-solver for symmetric matrices, and the
// signed axis permutation nearest to a rotation.
#pragma once

// Every row zeroed with 1 on the diagonal.  0, or -1 for a null array, n <= 0
// or a null row (the rows before it are already set).
int kv_mat_identity(double** rows, int n);

// C = A B for A of m x n and B of n x p (C entries 0 when n < 1).
void kv_mat_mul(double** A, double** B, double** C, int m, int n, int p);

// y_i = rows[i] . x over n coordinates, for i < m.
void kv_mat_vec(double** rows, const double* x, double* y, int n, int m);
// The same with the row count first.
void kv_mat_vec_rows(double** rows, const double* x, double* y, int m, int n);

// y_i = rows[i][0..n-1] . x + rows[i][n] for i < m; y may be x.
void kv_mat_affine_pt(double** rows, const double* x, double* y, int n, int m);

// y = (rows[0..m-1] applied to (x, 1)) / w, w = rows[m][0..n-1] . x + rows[m][n].
// x has n coordinates, y receives m.  -1 when w is exactly zero (y then holds
// the undivided affine part), else 0.  y may be x.
int kv_mat_xform_pt(double** rows, const double* x, double* y, int n, int m);

// M (4 rows of 4) = rotation by theta radians about the unit axis a through
// the origin (right-handed), zero translation, last row (0, 0, 0, 1).
void kv_mat_rot_axis(const double* a, double theta, double** M);

// M = T(P) R T(-P): the rotation about the axis through P.
void kv_mat_rot_about(const double* P, const double* a, double theta, double** M);

// out (m x n) = the transpose of rows (n x m); out may be rows when the
// matrix is square (the pairs are swapped in place).  Returns n.
int kv_mat_transpose(double** rows, int n, int m, double** out);

// Inv = A^-1 by Gauss-Jordan elimination with partial pivoting and column
// scaling; A is destroyed.  0, with *scalar the product of the pivots over
// the row scalings (the determinant up to sign); 1 when A is singular
// (*scalar 0, Inv unusable).
int kv_mat_invert(double** A, int n, double** Inv, double* scalar);

// One Jacobi rotation zeroing A(p, q) of the symmetric n x n A; columns p
// and q of V rotated alike.
void kv_jacobi_rot(double** V, double** A, int p, int q, int n);

// Diagonalises the symmetric A in place (eigenvalues on the diagonal) and
// sets V to the eigenvectors as columns, rotating away the largest
// off-diagonal entry until none exceeds tol.  *status 1 when more than
// max_rot rotations would be needed (A and V hold the last state), else 0.
void kv_jacobi_eigen(double** A, double** V, int n, int max_rot, double tol, int* status);

// The signed permutation of the axes nearest to the 3 x 3 M, with the
// handedness of M: column c of the permutation matrix has signs[c] in row
// perm[c].
void kv_mat3_axes_perm(double** M, int* perm, int* signs);

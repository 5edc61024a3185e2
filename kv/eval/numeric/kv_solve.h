// kv_solve.h: small linear systems: 2 x 2 and 3 x 3 by Cramer's rule, dense
// n x n by Gaussian elimination, banded n x n without pivoting, and the
// coordinates of a point in a plane frame.
#pragma once

// a x0 + b x1 = c, d x0 + e x1 = f.  1 with x written when both numerators
// are below 1e10 times |determinant|; else 0 with x = (0, 0).
int kv_solve2(double* x, double a, double b, double c, double d, double e, double f);

// x0 c1 + x1 c2 + x2 c3 = rhs for 3-vectors; *det (when det is not null)
// receives the determinant.  0 solved; 1 when it is exactly 0 (x zeroed).
int kv_solve3(const double* c1, const double* c2, const double* c3, const double* rhs, double* x,
              double* det);

// rows (n row pointers of n entries) x = rhs with row equilibration and
// partial pivoting; rows and rhs are overwritten.  1 solved, 0 singular.
int kv_gauss_solve(double** rows, double* rhs, double* x, int n);

// Banded n x n system solved in place, without pivoting.  diagonals holds
// lower + 1 + upper arrays: the sub-diagonals from the outermost, the main
// diagonal at index lower, then the super-diagonals; diagonal d (from -lower
// to upper) is indexed by row r and holds A[r][r + d].  rhs holds n vectors
// of dim doubles and receives the solution.  *err = 1 when a pivot is below
// kv_eps in magnitude (the work stops there), else 0.  The diagonals are
// overwritten by the elimination.
void kv_band_solve(int n, double** diagonals, int lower, int upper, double** rhs, int dim,
                   int* err);

// (a, b) minimising |P - O - a U - b V| (3-D) in ab.  When the normal
// equations are singular: 0 (ab untouched) when U and V are both negligible,
// else the projection onto the longer vector alone.  1 when ab was written.
int kv_plane_coords(const double* P, const double* O, const double* U, const double* V, double* ab);

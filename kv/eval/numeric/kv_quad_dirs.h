// kv_quad_dirs.h: the real directions of a homogeneous quadratic.
#pragma once

// The unit directions (x, y) with a x^2 + b x y + c y^2 = 0, the
// coefficients first scaled by their absolute sum and compared with tol
// (raised to machine epsilon): -1 when the sum is below 4.93e-32 (every
// direction); 2 with (1, 0) and (0, 1) when only b is above tol; 1 with
// (0, 1) when only a is, (1, 0) when only c is; 0 when the discriminant is
// below -tol; 1 for a double root (|discriminant| <= tol); else 2, ordered
// by their second component.  d1 and d2 are zeroed for -1 and 0; with one
// direction both hold it.
int kv_quad_dirs(double a, double b, double c, double tol, double* d1, double* d2);

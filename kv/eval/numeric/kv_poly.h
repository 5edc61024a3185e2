// kv_poly.h: real roots of polynomials in power form and of quadratics.
//
// A polynomial is c[0] + c[1] t + ... + c[n] t^n (lowest coefficient first).
// Root lists are ascending and need room for n + 1 entries.  A homogeneous
// root is a unit pair (x, w) with x >= 0 standing for t = x / w (w = 0 is a
// root at infinity).
#pragma once

// The record handed to kv_poly_eval_cb.
struct KV_POLY_REC {
    const double* c;
    int n;
};

double kv_poly_eval(const double* c, int n, double t);  // Horner's rule
void kv_poly_deriv(const double* c, int n, double* d);  // d[k - 1] = k c[k]
// out = c / sum |c[k]| over count coefficients; 1 (out untouched) when the
// sum is below 1e-20, else 0.
int kv_poly_normalize(const double* c, double* out, int count);
// 1 above tol, -1 below -tol, else 0.
int kv_sign_tol(double value, double tol);

// The real roots in the interval t0 .. t1, each end belonging to it when its
// flag is non-zero; the count, or -1 when every coefficient is negligible
// against (|t0| + |t1|) (n + 1) kv_eps times their sum, or -2 when scratch
// memory could not be had.  Critical points (roots of the derivative, found
// the same way) split the interval into monotone pieces; a piece with a sign
// change holds one root, a critical point with a negligible value is a
// multiple root.
int kv_poly_roots(const double* c, int n, double t0, int closed0, double t1, int closed1,
                  double* roots);
// The same contract, built on the whole chain of derivatives with absolute
// sign tolerances; -1 when the coefficients sum below 1e-20, -2 no memory.
int kv_poly_roots2(const double* c, int n, double t0, int closed0, double t1, int closed1,
                   double* roots);
// 1 when the polynomial has a root within kv_tol_rel of x.
int kv_poly_has_root_near(const double* c, int n, double x);

// A root in [a, b] by kv_zeroin with tolerance 0 (the ends must bracket one).
double kv_poly_zeroin(const double* c, int n, double a, double b);
// Callbacks: the polynomial of the running kv_poly_zeroin, and a KV_POLY_REC.
double kv_poly_zeroin_cb(double t, void* unused);
double kv_poly_eval_cb(double t, void* data);

// Real roots of a t^2 + b t + c: 2 (ascending), 1 (a double root, or the
// root of a linear equation), 0, or -1 when a, b and c are all negligible.
int kv_quad_roots(double a, double b, double c, double* roots);
// The roots as homogeneous pairs r1 = (x1, w1), r2 with w1 <= w2: -1 all
// coefficients negligible, 0 no real root (pairs zeroed), 1 a double root
// (r2 = r1), 2 two roots.  tol (at least kv_eps) decides negligible terms.
int kv_quad_roots_homog(double a, double b, double c, double tol, double* r1, double* r2);
int kv_quad_roots_homog_eps(double a, double b, double c, double* r1, double* r2);

// kv_vtol.h: tolerance predicates on n-vectors and plane normals.
//
// The comparisons are exact as written: "does not exceed" is <=, running
// sums are compared after every coordinate and stop at the first that
// passes the bound.  Moving a <= to a < moves every tolerance boundary of
// the kernel.  All return 1 (true) or 0 unless stated.
#pragma once

int kv_v_same_dist(const double* a, const double* b, double x, int n);   // |b - a| <= x
int kv_v_same_dist2(const double* a, const double* b, double x, int n);  // |b - a|^2 <= x
int kv_v_same_coord(const double* a, const double* b, double x, int n);  // sum |b_i - a_i| <= x
// |a - b|^2 <= kv_eps max(|a|^2 + |b|^2, n^2)
int kv_v_same_rel(const double* a, const double* b, int n);
int kv_v_zero_tol(const double* v, double x, int n);   // |v| <= x
int kv_v_zero_tol2(const double* v, double x, int n);  // |v|^2 <= x
int kv_v_zero_l1(const double* v, double x, int n);    // sum |v_i| <= x

// 3 p zero relative to q (also both zero), 2 q zero relative to p, 1
// parallel (cosine >= 1 - x), -1 antiparallel (cosine <= x - 1), else 0.
int kv_v_angle_class(const double* p, const double* q, double x, int n);
int kv_v_angle_class_tol(const double* p, const double* q, int n);

// Unit normal N (three doubles) of the plane through A, B, C (dimension n =
// 2 or 3): 0 when they span a plane, 1 when collinear or coincident (N is a
// unit vector perpendicular to their line, or (0, 0, 1)).
int kv_normal_3pt(const double* A, const double* B, const double* C, int n, double* N);
int kv_normal_3pt3(const double* A, const double* B, const double* C, double* N);

// 0 when the two parallelograms are certainly farther apart than x, 1 when
// they may come within x.
int kv_pgram_pgram_near(const double* P, const double* U, const double* V, double a, double b,
                        const double* M, const double* Q, const double* S, const double* T,
                        double c, double d, const double* K, double x);

// kv_init.h: kernel start-up and shutdown, the global tolerances, the
// binomial table and check mode.  All of it is process-wide state, filled
// once by kv_init and read directly by the kernel's algorithms.
#pragma once

#include <cstdint>

// Tolerances (values after start-up in the comments).
extern double kv_tol_dist;        // 1e-6: points closer than this are one point
extern double kv_tol_rel;         // 1e-10: scaled by a domain length or box size
extern double kv_tol_tiny;        // 1e-12: coincidence of joined or closed ends
extern double kv_tol_small;       // the double just below 1e-5
extern double kv_tol_zero;        // 1e-20: a weight, determinant or square that counts as 0
extern double kv_eps;             // 2^-52
extern double kv_eps10;           // 10 kv_eps
extern double kv_eps_sq;          // kv_eps squared
extern double kv_sqrt_eps;        // 2^-26
extern double kv_angle_tol;       // 0.5 degrees
extern double kv_cos_angle_tol;   // cos of the angle tolerance
extern double kv_sin_angle_tol;   // sin of the angle tolerance
extern double kv_sin2_angle_tol;  // its square
extern double kv_tol_coarse;      // 0.01
extern double kv_tol_fine;        // 0.001
extern int kv_check_on;           // 1: check mode
extern int kv_flag2;              // cleared by the application, read by nobody

// Rows 0 to 65 of Pascal's triangle; row i holds i + 1 values.  64-bit:
// every entry of these rows fits (the largest, C(65, 32), is below 2^62).
constexpr int KV_BINOMIAL_ROWS = 66;
extern int64_t* kv_binomial[KV_BINOMIAL_ROWS];

// Kernel start-up: globals, base classes, the concrete classes in type
// order, the default stream and print callbacks.  Returns 0.
int kv_init();

// Builds kv_binomial and sets the global numbers (not kv_angle_tol itself).
void kv_init_globals();

// 0; -1 when degrees exceeds 5 (+ kv_eps), -2 below 0.1 (- kv_eps) or not a
// number.  On success also the cosine, sine and squared sine.
int kv_set_angle_tol(double degrees);
int kv_get_angle_tol(double* out);
int kv_get_tol_coarse(double* out);
int kv_get_tol_fine(double* out);

void kv_check_mode_on();
void kv_check_mode_off();
int kv_check_mode();
void kv_clear_flag2();

// Functions that free static work arrays, run by kv_cleanup in the order
// they were added.  0, or -1 when the node cannot be allocated.
int kv_add_cleanup(void (*function)());
void kv_cleanup();

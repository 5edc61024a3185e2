// kv_ss_extremal.h: a pair of points on two surfaces at a locally extreme
// distance (parallel normals, the joining segment along them), by Newton
// steps on the four equations D . S_Bu = D . S_Bv = 0 and N_A . S_Bu =
// N_A . S_Bv = 0 (D = P_A - P_B, N_A = S_Au x S_Av).
#pragma once

#include "kv/object/kv_types.h"

// Bounds are (u0, u1, v0, v1) rectangles.  Steps until both points and all
// four parameters settle (point tolerance on the coordinate sums, parameter
// tolerance likewise), then one more: the step count j; n when they never
// settle; -2 when the first step meets a singular system; -1 after two
// clamped (or singular) steps in a row.  uvA and uvB hold the last values.
int kv_ss_extremal_pts(KV_SURFACE* A, double* uvA, KV_SURFACE* B, double* uvB, double ptol,
                       double partol, int n);
int kv_ss_extremal_iter(KV_SURFACE* A, double* uvA, const double* boundsA, KV_SURFACE* B,
                        double* uvB, const double* boundsB, double ptol, double partol, int n);
// One step from the current pairs; PA and PB receive the points evaluated
// there.  0, 1 when a parameter was clamped, 2 for a singular system.
int kv_ss_extremal_step(KV_SURFACE* A, double* uvA, const double* boundsA, KV_SURFACE* B,
                        double* uvB, const double* boundsB, double* PA, double* PB);
// The linearised system at second-order grids a and b (P, Pu, Pv, Puu,
// Puv, Pvv of each): 1 with the increments (du_A, dv_A, du_B, dv_B), 0
// (increments zero) when singular.
int kv_ss_extremal_system(const double a[6][3], const double b[6][3], double* d);

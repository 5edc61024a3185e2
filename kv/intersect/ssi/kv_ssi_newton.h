// kv_ssi_newton.h: a damped Newton search for a point common to two patches
// of a sub-patch pair, by three systems in turn: stationary distance,
// common normal and intersection.  Nothing here allocates.
#pragma once

#include "kv/object/kv_types.h"

// A patch's point and partials to second order at one (u, v).
struct KV_SSI_DGRID {
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
};

// The search from (uA, vA) and (uB, vB) inside the boxes lo..hi of the two
// patches: 3 system 0 (stationary distance) converged, 2 system 1 (common
// normal), 1 system 2 (intersection), 0 nothing usable.  When no system
// converges but not every run left its patch, the last run's best iterate
// is answered as 3.  Any answer needs both pairs inside their boxes by a
// margin of 1e-5 times the surface's domain width, at most a tenth of the
// box's extent.  The pairs hold the final iterate.
int kv_ssi_find_common_pt(KV_SURFACE* A, double* uvA, const double* loA, const double* hiA,
                          KV_SURFACE* B, double* uvB, const double* loB, const double* hiB, double tol,
                          int iters);

// One system's run: returns the iterations made; *code 0 converged, 1 left
// the patch (two clamped steps in a row), 2 iterations exhausted, -1
// singular.  bestA/bestB/best_dist receive the iterate of least distance.
int kv_ssi_newton_run(KV_SURFACE* A, double* uvA, const double* loA, const double* hiA, double* bestA,
                      KV_SURFACE* B, double* uvB, const double* loB, const double* hiB, double* bestB,
                      double tol, int iters, double* best_dist, int sys, int* code);

// One step of system sys with the changes limited to frac times each
// patch's extent: 0 moved freely, 1 a parameter was clamped to its box, 2
// singular (nothing moved).  gA/gB receive the evaluation at the start
// and *dist the distance |PA - PB| there.
int kv_ssi_newton_step(KV_SURFACE* A, double* uvA, const double* loA, const double* hiA, double fracA,
                       KV_SSI_DGRID* gA, KV_SURFACE* B, double* uvB, const double* loB,
                       const double* hiB, double fracB, KV_SSI_DGRID* gB, double* dist, int sys);

// The three 4 x 4 systems in (duA, dvA, duB, dvB): 1 solved, 0 singular
// (both outputs zeroed).
int kv_ssi_newton_sys_dist(const KV_SSI_DGRID* gA, const KV_SSI_DGRID* gB, double* dA, double* dB);
int kv_ssi_newton_sys_cnor(const KV_SSI_DGRID* gA, const KV_SSI_DGRID* gB, double* dA, double* dB);
int kv_ssi_newton_sys_isect(const KV_SSI_DGRID* gA, const KV_SSI_DGRID* gB, double* dA, double* dB);

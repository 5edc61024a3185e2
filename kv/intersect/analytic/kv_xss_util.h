// kv_xss_util.h: small services of the analytic surface pairs: angle roots
// of trigonometric polynomials, and the growing arrays of 3-D seed points
// that keep no repeats.
#pragma once

#include "kv/object/kv_types.h"

// The angles t in [0, 2 pi), ascending, where A(cos t) = +-sin t B(cos t)
// (A of degree at most 4, B at most 3, power basis; out holds 16): their
// count, -1 when A^2 - (1 - c^2) B^2 vanishes identically, -2 when the
// heap fails.
int kv_trig_poly_roots(const double* A, int a, const double* B, int b, double* out);

// 1 when point n of pts (3 doubles each) lies farther than 1e-6 from each
// of points 0 .. n-1, else 0.
int kv_pt_is_new(const double* pts, int n);

// 3-D points grown from the kernel heap as needed; owned by one call.
struct KV_XSS_PTS {
    double* p = nullptr;
    int n = 0;
    int cap = 0;
};
// Room for one more point at p + 3 n: 1, or 0 when the heap fails.
int kv_xss_pts_room(KV_XSS_PTS* pts);
void kv_xss_pts_free(KV_XSS_PTS* pts);

// Appends the curve points of the header's result ring that are new to
// pts, then frees the ring: 1, or 0 when the heap fails (the ring freed,
// the points taken so far kept).
int kv_xcs_collect_pts(KV_XCS_HEADER* hdr, KV_XSS_PTS* pts);

// The distinct points where the iso-curves at every knot of each surface
// (boundaries included, pole sides skipped) meet the other surface,
// appended to pts: their number, or 0 with *status set when an
// intersection failed (1) or the heap did (-1); points already stored stay.
int kv_xss_knot_iso_pts(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_XSS_PTS* pts, int* status);

// The contact directions of two surfaces touching at uvA on srfA and uvB
// on srfB: kv_xss_sing_tangents of their second-order derivatives there
// (directions dropped), or -1 when *status is set afterwards (2 when a
// surface is missing or cannot be evaluated there).
int kv_xss_contact_dirs(const double* uvA, KV_SURFACE* srfA, const double* uvB, KV_SURFACE* srfB,
                        int* status);

// Whether two surfaces touching at uvA on srfA and uvB on srfB coincide
// there: when both are analytic, their analytic coincidence within tol
// (1 or 0); else 1 when both are planar within tol on srfA's plane; else
// -1 when they agree to second order in every direction, 0 otherwise.
// *status is set to 0 on entry; a failure of either test gives 0 with
// *status set.
int kv_xss_local_overlap(const double* uvA, KV_SURFACE* srfA, const double* uvB, KV_SURFACE* srfB,
                         double tol, int* status);

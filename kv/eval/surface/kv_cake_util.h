// kv_cake_util.h: patch bounds: the flat slab (a parallelogram thickened
// along its normal) that holds every control point of a polynomial patch,
// with a flatness measure, and the distances of points, capsules and other
// slabs to it.
#pragma once

#include "kv/eval/curve/kv_capsule.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/kv_types.h"

// The parallelogram {origin + s udir + t vdir : 0 <= s <= ulen,
// 0 <= t <= vlen} lies in the slab's mid-plane; every control point lies
// within thick of it along normal.
struct KV_PATCH_BOUND {
    double origin[3];
    double udir[3];    // unit, the patch's u direction at its centre
    double vdir[3];    // unit, not necessarily perpendicular to udir
    double normal[3];  // unit, udir x vdir direction
    double ulen;
    double vlen;
    double thick;  // half the thickness
    double bend;   // 0 planar net .. 1.0 degenerate or folded net
};

// A new unfilled record; null when the heap fails.
KV_PATCH_BOUND* kv_patch_bound_new();
// Frees *bound and clears the pointer (null is allowed).
void kv_patch_bound_free(KV_PATCH_BOUND** bound);

// Fills bound from the one-span patch (2 or 3 coordinates; Euclidean or
// homogeneous rational storage read alike).  0; *error is not written.
// A procedural surface answers kv_srf_prc_patch_slab's result (its slab is
// its procedure's).  -1 leaves bound unfilled: a null or unusable patch, or
// a failed evaluation.
int kv_bld_patch_bound(KV_SURFACE* patch, KV_PATCH_BOUND* bound, int* error);

// Test hook: 0 keeps kv_bld_patch_bound on its two-lane path even where the
// processor has 256-bit vectors; 1 (the default) lets it use them there.
// The two paths give the same bits.  Returns the previous setting.
int kv_patch_bound_wide(int on);

// 1 when point lies within thick + tol of the parallelogram, else 0; st
// receives the oblique coordinates of the parallelogram point nearest to it.
inline int kv_pt_near_patch_bound(const KV_PATCH_BOUND* bound, const double* point, double tol,
                                  double* st)
{
    // Inline and without division for a point over the parallelogram (its
    // distance is its height: the common case of the tree searches); the
    // rest, and a frame with parallel sides, take the general distance.
    const double* O = bound->origin;
    const double r0 = point[0] - O[0], r1 = point[1] - O[1], r2 = point[2] - O[2];
    const double* U = bound->udir;
    const double* V = bound->vdir;
    const double* N = bound->normal;
    const double ru = r0 * U[0] + r1 * U[1] + r2 * U[2];
    const double rv = r0 * V[0] + r1 * V[1] + r2 * V[2];
    const double h = r0 * N[0] + r1 * N[1] + r2 * N[2];
    const double c = U[0] * V[0] + U[1] * V[1] + U[2] * V[2];
    const double D = 1 - c * c;
    const double S = ru - c * rv, T = rv - c * ru;
    if (D > 0 && S >= 0 && T >= 0 && S <= bound->ulen * D && T <= bound->vlen * D) {
        // The quotients may round a hair past the far sides.
        const double iD = 1 / D, s = S * iD, t = T * iD;
        st[0] = s < bound->ulen ? s : bound->ulen;
        st[1] = t < bound->vlen ? t : bound->vlen;
        const double r = bound->thick + tol;
        return h * h <= r * r ? 1 : 0;
    }
    const double d2 = kv_dist2_pt_pgram(bound->origin, bound->udir, bound->vdir, bound->normal,
                                        bound->ulen, bound->vlen, point, st);
    const double r = bound->thick + tol;
    return d2 <= r * r ? 1 : 0;
}

// Distance between the capsule's axis segment and the parallelogram less
// radius + thick; 0 when that is not positive.
double kv_capsule_patch_gap(const KV_CAPSULE* capsule, const KV_PATCH_BOUND* bound);

// 0 when the two slabs, each thickened further by the margin x, are
// certainly apart; 1 when they may touch or either is null.  The margin
// summed with both half-thicknesses is at least kv_tol_dist.
int kv_patch_bounds_near(const KV_PATCH_BOUND* a, const KV_PATCH_BOUND* b, double x);

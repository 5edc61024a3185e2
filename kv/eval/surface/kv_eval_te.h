// kv_eval_te.h: a trimmed edge evaluated with derivatives from whichever of
// its representations is accurate (its 3-D curve, its own p-curve on its
// face's surface, the twin's p-curve on the twin's surface, the 3-D curve
// projected onto either surface, or the intersection of both surfaces),
// with the matching parameters and (u, v) on both faces.
#pragma once

#include "kv/object/kv_types.h"

// kind: +-1 the 3-D curve; +-2 the own p-curve on the own surface; +-3 the
// twin's p-curve on the twin surface; +-4 (+-5) the 3-D curve projected
// onto the own (twin) surface; +-6 the intersection of both surfaces; 0 the
// negated tolerance class of the edge.  A positive kind 1 .. 3 takes t on
// that representation; otherwise t is the 3-D curve's parameter and every
// other representation is matched to it (kinds 4 .. 6 always).
//
// out: a chain of at least n + 1 nodes of three doubles for the point and
// its derivatives 1 .. n; null: the point alone into a local node (n = 0).
// uv_own, uv_twin, t_own, t_twin: filled when given (and the side has a
// p-curve).  *status: 0; 1 (kinds -2, -3) the composed tangent is
// perpendicular to the 3-D tangent; 2 n is above 3 (above 2 for kinds -2,
// -3) for a kind other than +-1; 3 a kind outside -6 .. 6 (nothing written).
// *err: 0, or -1 when the 3-D curve's first derivative vanishes where a
// path needs the edge tangent (return at once, outputs partly filled).
// Kind 6 that cannot compose its derivatives (order above 2, a singular
// system) gives kind -4's derivatives, its (u, v) and parameters standing;
// on the way it sets the edge's gcon to 0.  Nothing is allocated.
// Returns *status.
int kv_eval_te(double t, int n, KV_TEDGE* te, int kind, KV_CPOINT* out, double* uv_own,
               double* uv_twin, double* t_own, double* t_twin, int* status, int* err);

// Refines uv_own on the own surface and uv_twin on the twin surface (in
// place) to the point where both surfaces meet in the plane through P
// normal to the unit direction D, within each surface's domain.  The
// two-surface iteration's result (k >= 1 converged).
int kv_te_srf_srf_refine(KV_SURFACE* own, KV_SURFACE* twin, double* uv_own, double* uv_twin,
                         const double* P, const double* D, double tol);

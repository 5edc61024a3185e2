// kv_srf_offset.h: surfaces offset along their unit normal: exact for the
// analytic forms (their control points moved or scaled), approximated to a
// tolerance otherwise, with pole sides cut back before and extended after.
#pragma once

#include <vector>

#include "kv/object/kv_types.h"

// A new surface at distance d from srf along its normal, or null; the base
// is unchanged.  A sphere goes straight to kv_srf_offset_fit.  With option
// non-zero each pole side is cut back on a copy to 0.9 x its knot + 0.1 x
// the next knot inwards, offset, and the result extended back to the base's
// end.  status: as kv_srf_offset_fit sets it; -1 also when the cut copy
// cannot be made.
KV_SURFACE* kv_srf_offset(KV_SURFACE* srf, double d, double tol, int option, int* status);

// The worker: the exact offset of a plane (1, 21), cylinder (2), cone (3), sphere
// (4) or torus (5) when its record is built and the radius is not refused;
// else with option below 1 kv_srf_approx_offset to tol; with option 1 or
// more kv_srf_proc_fit of the exact offset's evaluators from the base's
// distinct knots, at most option refinements, its nearly degenerate sides
// snapped to poles at max(kv_tol_dist, 0.1 tol).  status: 0; 1 an analytic
// record failed (kept though a fit follows); 2 the evaluator fit failed
// (null); 3 the approximation failed (null); -1 the copy of an exact
// offset failed (null).
KV_SURFACE* kv_srf_offset_fit(KV_SURFACE* srf, double d, double tol, int option, int* status);

// The exact offsets, on a copy: null when srf is not of that form, when the
// offset radius r + o d is refused (below 1e-8 for cylinder and sphere,
// 1e-6 for a torus's tube; not a failure) or when the heap fails.  status
// 1 when the analytic record cannot be built, -1 when the copy fails, else 0.
KV_SURFACE* kv_srf_offset_plane(KV_SURFACE* srf, double d, int* status);
KV_SURFACE* kv_srf_offset_cyl(KV_SURFACE* srf, double d, int* status);
KV_SURFACE* kv_srf_offset_sph(KV_SURFACE* srf, double d, int* status);
// Never refused: every generator moves by d along the normal at its end on
// the larger rim (the normals of a generator are parallel); sides that
// collapse are snapped to poles.
KV_SURFACE* kv_srf_offset_cone(KV_SURFACE* srf, double d, int* status);
KV_SURFACE* kv_srf_offset_tor(KV_SURFACE* srf, double d, int* status);

// When the exact offset of srf by d that kv_srf_offset_plane, _cyl or _sph
// makes is srf carried by one affine map of space (the plane moved along
// its normal, the cylinder stretched away from its axis, the sphere about
// its centre): 1 with the map P -> M P in rows (three rows of four, the
// last column the move) and its largest stretch in *stretch, so that
// anything lying on srf at (u, v) lands on the offset at (u, v).  0 for
// other forms, a record that cannot be built or a refused radius.
int kv_srf_offset_affine(KV_SURFACE* srf, double d, double rows[3][4], double* stretch);

// The exact offset S + d n (n the unit normal of Su x Sv) for kv_srf_proc_fit:
// data is a KV_SRF_OFF_EVAL.  Where |Su x Sv| is below 2.2e-16 the point is
// S; where its cube is, the derivatives' normal term is not divided by it.
// The twist is the mixed partial of the offset's derivative grid
// (kv_sptd_offset): 0, or that grid's status.  A base evaluation that fails
// sets failed (the outputs are then unspecified).
struct KV_SRF_OFF_EVAL {
    KV_SURFACE* srf;
    double d;
    int failed;
};
void kv_srf_offset_pt(double u, double v, void* data, double* out);
void kv_srf_offset_du(double u, double v, void* data, double* out);
void kv_srf_offset_dv(double u, double v, void* data, double* out);
int kv_srf_offset_twist(double u, double v, void* data, double* out);

// The distinct knots of srf's domain in u (in_u) or v, rising.
std::vector<double> kv_srf_distinct_knots(KV_SURFACE* srf, bool in_u);

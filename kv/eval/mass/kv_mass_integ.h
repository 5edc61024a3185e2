// kv_mass_integ.h: integrals of a function of the surface point over
// trimmed faces, shells and parts, in each face's parameter plane: the
// scalar levels (one component: areas) and the vector levels
// (KV_MASS_COMPONENTS components: volume and first moments).
//
// A loop that is its surface's whole domain run counter-clockwise (or
// clockwise) is integrated span by span over the domain (negated when
// clockwise).  Any other loop is integrated as a fan from q0, the start of
// its first edge's parameter-space curve: over [t_i, t_i+1] x [0, 1] for
// each span of each member spline of each edge's p-curve, the integrand at
// Q = (1 - s) q0 + s K(t) times s ((K - q0) x K'(t)).  Green's theorem in
// polar form: counter-clockwise loops count positively, clockwise ones
// (holes) negatively.  Where the surface is not C2 across a knot line the
// integrand kinks (or jumps, on a G1 patch): a span is cut where its
// p-curve crosses such a line and where its ray passes through a corner
// of two of them, and each ray into the pieces between the lines it
// crosses, each integrated over a box of its own; every point is
// evaluated from the side of its knot cell.
//
// Tolerances: an absolute tolerance above 0 is shared out evenly (a part
// over its shells, a shell over its faces, a face over its loops); a loop
// (or a domain) turns its tolerances into one absolute budget, the larger
// of its absolute tolerance and its relative one times half the magnitude
// a low-order probe finds, shared out evenly (a fan over its spans and a
// span over its pieces, a domain over its u x v span rectangles).  Each
// level sums its children's values and (absolute) error estimates and
// answers by its own tolerances.
//
// Results: 0 converged (every component's error at most its absolute
// tolerance or its relative tolerance times |value|), 1 computed but not
// converged, 2 failed (no result; an integrand failed, a record is broken
// or the heap refused).  A level without children answers 0 with value 0.
// Rectangles lie in one knot cell each, where the integrand is smooth, and
// are integrated by kv_gauss_box.
#pragma once

#include "kv/object/kv_types.h"

enum { KV_MASS_COMPONENTS = 4 };

// The integrand at (u, v) of the surface into out (1 value for the scalar
// levels, KV_MASS_COMPONENTS for the vector ones): 0, or -1 when it cannot
// be had there.  quadrant (as kv_eval2's) is the side of the knot cell
// being integrated: on a knot line where the surface is only G1 the first
// partials differ from side to side.
typedef int (*KV_SRF_INTEGRAND)(double u, double v, int quadrant, KV_SURFACE* srf, void* data,
                                double* out);

// The area element |Su x Sv|; data unused.
int kv_area_elem(double u, double v, int quadrant, KV_SURFACE* srf, void* data, double* out);
// The moment element about the centre c (data, three doubles): with
// d = S - c and j = d . (Su x Sv), (j d_x, j d_y, j d_z, j).
int kv_moment_elem(double u, double v, int quadrant, KV_SURFACE* srf, void* data, double* out);

// Scalar levels.  sign 1 negates the value of a face whose flipnorm is set
// (volumes); the area passes 0.
int kv_shell_integ(KV_SHELL* shell, KV_SRF_INTEGRAND fn, void* data, double abs_tol,
                   double rel_tol, int sign, double* value, double* error);
int kv_face_integ(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, double abs_tol, double rel_tol,
                  int sign, double* value, double* error);
// The loop on its owner face's surface.
int kv_bnd_integ(KV_BOUNDARY* bnd, KV_SRF_INTEGRAND fn, void* data, double abs_tol,
                 double rel_tol, double* value, double* error);
// The surface's whole domain.
int kv_srf_integ(KV_SURFACE* srf, KV_SRF_INTEGRAND fn, void* data, double abs_tol, double rel_tol,
                 double* value, double* error);

// Vector levels: KV_MASS_COMPONENTS tolerances, values and errors.
int kv_part_integ_v(KV_PART* part, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                    const double* rel_tol, int sign, double* value, double* error);
int kv_shell_integ_v(KV_SHELL* shell, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                     const double* rel_tol, int sign, double* value, double* error);
int kv_face_integ_v(KV_FACE* face, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                    const double* rel_tol, int sign, double* value, double* error);
int kv_bnd_integ_v(KV_BOUNDARY* bnd, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                   const double* rel_tol, double* value, double* error);
int kv_srf_integ_v(KV_SURFACE* srf, KV_SRF_INTEGRAND fn, void* data, const double* abs_tol,
                   const double* rel_tol, double* value, double* error);

// The loop is its face's surface's whole domain: 1 (-1) when
// kv_bnd_natural_sense finds the four sides run counter-clockwise
// (clockwise) and their corners are the domain's; 0 otherwise.
int kv_bnd_domain_sense(KV_BOUNDARY* bnd);

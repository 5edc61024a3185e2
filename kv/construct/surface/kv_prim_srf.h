// kv_prim_srf.h: the primitive surfaces and solids: planar patches on three
// corners, bilinear patches on four, cylinders, cones, spheres, tori,
// revolved tube and cup profiles, and the closed box shell.
//
// A tolerance of 0 (or less) builds the exact rational surface and types it
// by its analytic form; a positive one approximates the generating curve
// and the revolution within it (the type is then the revolution's own).
#pragma once

#include "kv/object/kv_types.h"

// Surface types set here.
enum : int32_t {
    KV_SRF_PLANE = 1,
    KV_SRF_CYLINDER = 2,
    KV_SRF_CONE = 3,
    KV_SRF_SPHERE = 4,
    KV_SRF_TORUS = 5,
    KV_SRF_REV = 6,
    KV_SRF_PLNQUAD = 21,
};

// The parallelogram P0, P1, P1 + P2 - P0, P2 (degree 1 x 1, one span, type
// PLANE) on [0, |P1 - P0|] x [0, |P2 - P0|], u from P0 to P1.  Null when a
// point is missing or a side is shorter than kv_tol_tiny.
KV_SURFACE* kv_srf_plane_3pt(const double* P0, const double* P1, const double* P2);
// Interface entry point: that surface once the triangle p, q, r is proper
// (kv_tri_shape with the angle and distance tolerances).  0 with *out; -1
// out null; -2 a point null; -3 points too close together; -4 collinear;
// -5 the surface could not be built; -99 check mode found it invalid.
int kv_plane_3pt(const double* p, const double* q, const double* r, KV_SURFACE** out);

// 1 when P00, P10, P11 are collinear (|(P00 - P10) x (P11 - P10)| not above
// machine epsilon) or P01 lies within 1e-6 of their plane.
int kv_quad_planar(const double* P00, const double* P10, const double* P11, const double* P01);
// 1 when the unit normals at the four corners (each from its two sides)
// exist and consecutive ones agree within the angle tolerance, else 0; a
// corner on a collapsed side is passed over.
int kv_quad_convex(const double* P00, const double* P10, const double* P11, const double* P01);
// The bilinear patch on [0, lu] x [0, lv] with P00 (0, 0), P10 (lu, 0), P11
// (lu, lv), P01 (0, lv): type PLNQUAD when the corners are coplanar and
// convex, 0 when not coplanar; null when coplanar but not convex, a point
// is missing or a length is not above 0.
KV_SURFACE* kv_srf_bilinear_4pt_kn(const double* P00, const double* P10, const double* P11,
                                   const double* P01, double lu, double lv);
// The same with lu the longer of the two u sides and lv of the v sides; the
// pole flags set (a side whose corners coincide).
KV_SURFACE* kv_srf_bilinear_4pt(const double* P00, const double* P10, const double* P11,
                                const double* P01);

// The segment P + r0 U to Q + r1 U (U perpendicular to the axis P to Q)
// revolved about the axis: u along the axis, v around it.  Exact and typed
// CYLINDER (|r0 - r1| < 1e-6) or CONE when tol is 0.  Null with *status 0
// when P, Q and r0, r1 both agree within 1e-6; otherwise the revolution's
// status is passed on.
KV_SURFACE* kv_srf_cone_tol(const double* P, const double* Q, double r0, double r1, double tol,
                            int* status);
KV_SURFACE* kv_srf_cone(const double* P, const double* Q, double r0, double r1, int* status);
KV_SURFACE* kv_srf_cylinder(const double* P, const double* Q, double r, int* status);
// The half circle C - r X, C + r Y, C + r X revolved about the x axis
// through C.  *status: 0; 1 r below machine epsilon; 2 the arc failed; 3 its
// refit or the revolution failed.  Null with status 0 when the three points
// are collinear within 1e-6.
KV_SURFACE* kv_srf_sphere_tol(const double* C, double r, double tol, int* status);
KV_SURFACE* kv_srf_sphere(const double* C, double r, int* status);
// The circle of radius b about M = C + a U in the plane of N and U revolved
// about the axis through C along N; formu 1.  *status: 1 a or b below
// machine epsilon; 2 N cannot be normalised; 3 the circle failed; 4 its
// refit failed; 5 the revolution failed.
KV_SURFACE* kv_srf_torus_tol(const double* C, const double* N, double a, double b, double tol,
                             int* status);
KV_SURFACE* kv_srf_torus(const double* C, const double* N, double a, double b, int* status);
// A closed profile polyline revolved about the line through P along
// W = unit(P - Q): kind 0 the tube of radii e and e + f between Q and P; 1
// a cup with its bottom (thickness f) at Q; 2 a cup with its bottom at P;
// any other kind the tube.  The cups keep a hole of radius 0.01 f about the
// axis.  *status: 1 e or f below machine epsilon; 2 P - Q cannot be
// normalised; 3 the revolution failed.
KV_SURFACE* kv_srf_rev_profile(const double* P, const double* Q, double e, double f, int kind,
                               double tol, int* status);
// The closed shell (outer +1) of the axis-parallel box spanned by P and
// P + D (negative components accepted): six planar faces, bottom, top,
// front, back, right, left, every box edge a twin pair.  Null when a side
// is shorter than kv_tol_tiny or the heap fails.
KV_SHELL* kv_bld_box_shell(const double* P, const double* D);

// Interface entry point: the exact torus about C with axis N of major
// radius a + b and minor radius b (a is the hole's radius).  0 with *out;
// -1 out null; -2 C or N null, or a or b zero; -3 |N| below 1e-6; -4 the
// builder failed; -99 check mode found it invalid.
int kv_torus(const double* C, const double* N, double a, double b, KV_SURFACE** out);
// Interface entry point: the closed shell of the exact revolved profile (a
// kind outside 0..2 taken as 0).  0 with *out; -1; -2 P or Q null, or e or
// f zero; -3 the surface failed; -4 no shell; -99.
int kv_rev_profile_shell(const double* P, const double* Q, double e, double f, int kind,
                         KV_SHELL** out);

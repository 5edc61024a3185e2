// kv_x_ss_sweep.h: the pairs solved by sweeping the rulings of a cylinder
// or cone (kv_xss_sweep.h) under the contract of kv_x_ss_anl.h.  The
// rulings' traces are cut at the angles of the seed points (where the
// surfaces' knot iso-curves meet the other surface), of double roots and
// of the apex, and fitted interval by interval: conic arcs for the plane
// pairs, cubic B-splines within the header's ftol for the others.  Branch
// +1 runs with increasing angle, -1 with decreasing angle, whatever the
// swap.  Configurations made of rulings give straight segments between
// seed points.  Touching points go to x_pts.
#pragma once

#include "kv/object/kv_types.h"

struct KV_SWEEP_REC;

// Cylinder and plane (form PLANE only); the plane is srfA when swap is 1.
int kv_x_cyl_pln(KV_XSS_3D_HEADER* h, int swap, int* err);
// Cone and plane (form PLANE only).
int kv_x_cne_pln(KV_XSS_3D_HEADER* h, int swap, int* err);
// Sphere and cone; the sphere is srfB when swap is 1.  A sphere through the
// cone's apex traces only the branch leaving the apex.
int kv_x_sph_cne(KV_XSS_3D_HEADER* h, int swap, int* err);
// Cylinder and cone; the cylinder is srfB when swap is 1.
int kv_x_cyl_cne(KV_XSS_3D_HEADER* h, int swap, int* err);
// Cone A (srfA) and cone B.  Declined when cone A reaches its apex and the
// apex lies on cone B.
int kv_x_cne_cne(KV_XSS_3D_HEADER* h, int* err);

// The sphere-cone record of branch +1 (the frame at the cone's apex, w
// along the axis turned towards it; the sphere's centre in the frame): 1,
// or 0 for a cone without an apex (equal radii).
int kv_sph_cne_sweep_rec(const KV_CNE_PROP* cne, const KV_SPH_PROP* sph, KV_SWEEP_REC* r);
// The angle of X about the record's swept axis: 1, or 0 for a point within
// axis_tol of the axis (*th then atan2 of what is left).
int kv_sweep_angle(const KV_SWEEP_REC* r, const double* X, double axis_tol, double* th);

// Whether the cylinder and the cone share a ruling: their axes meet, the
// apex lies on the cylinder and the cone's half-angle matches the axes'
// angle.
int kv_cyl_cne_ruling(const KV_CYL_PROP* cyl, const KV_CNE_PROP* cne);

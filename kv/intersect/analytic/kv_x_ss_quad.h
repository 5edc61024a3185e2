// kv_x_ss_quad.h: sphere and cylinder pairs in closed form (circles, lines,
// tangent points) under the contract of kv_x_ss_anl.h.  Configurations
// whose intersection is a general space curve are declined (0) and left to
// the marching method; coincident pairs are declined too.
#pragma once

#include "kv/object/kv_types.h"

// C + R (P - C) / |P - C|: 1, or 0 when P lies within the distance
// tolerance of the centre.
int kv_sph_project(const double* P, const KV_SPH_PROP* sph, double* out);
// F + r (P - F) / |P - F|, F the foot of P on the axis line: 1, or 0 when P
// lies within the distance tolerance of the axis.
int kv_cyl_project(const double* P, const KV_CYL_PROP* cyl, double* out);

// Two spheres: a circle about the line of centres, or a tangent point.
int kv_x_sph_sph(KV_XSS_3D_HEADER* h, int* err);
// A sphere and a cylinder (the cylinder is srfA when swap is 1): circles
// of a sphere centred on the axis, or a tangent point; a sphere off the
// axis that cuts the cylinder is declined.
int kv_x_sph_cyl(KV_XSS_3D_HEADER* h, int swap, int* err);
// Two cylinders: lines of parallel cylinders (dropped whole when an end
// leaves either domain), or a tangent point of skew ones; skew cylinders
// that cut each other are declined.
int kv_x_cyl_cyl(KV_XSS_3D_HEADER* h, int* err);

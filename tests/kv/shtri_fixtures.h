// shtri_fixtures.h: faces for the triangulation tests and sweep rows.
#pragma once

#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

// A face on the plane S(u, v) = (u, v, 0) over [0, W] x [0, H] bounded by
// the outer polygon (counter-clockwise) and hole polygons (clockwise),
// every side a straight trimmed edge with its 3-D line.
KV_FACE* plane_face(double W, double H, const std::vector<double>& outer,
                    const std::vector<std::vector<double>>& holes);
// The unit square face whose bottom side is a straight trimmed edge of
// `spans` one-degree spans (its other sides one span each).
KV_FACE* many_span_face(int spans);
// A face on srf bounded by the outer polygon and hole polygons in (u, v),
// every side a straight p-curve with its exact 3-D image (srf a bicubic
// Bezier patch).
KV_FACE* trimmed_face(KV_SURFACE* srf, const std::vector<double>& outer,
                      const std::vector<std::vector<double>>& holes);
// A bicubic Bezier patch over [0, 1]^2 with a bulge in z.
KV_SURFACE* bicubic_patch();
// The closed shells for the crack tests: the cylinder of radius 1 from z 0
// to 2 with its caps, the whole torus of major radius 2 and minor radius
// 1 about the z axis, the two-face unit sphere.
KV_SHELL* capped_cylinder_shell();
KV_SHELL* torus_shell();
// The whole torus of major radius 2 and minor radius r about the z axis.
KV_SHELL* torus_shell_minor(double r);
KV_SHELL* two_face_sphere_shell();
// The signed area of a polygon given as (u, v) pairs.
double polygon_area(const std::vector<double>& uv);

}  // namespace kvtest

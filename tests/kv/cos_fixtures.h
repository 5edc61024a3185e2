// cos_fixtures.h: faces and curves for the curve-on-face sample tests: a
// plane square with a round hole whose edges carry 3-D curves, natural
// faces on a cylinder (seam twinned inside the face) and on a sphere (both
// poles collapsed edges), and straight curves in the plane and in space.
#pragma once

#include "kv/object/kv_types.h"

namespace kvtest {

// S(u, v) = (u, v, 0) over [0, 4]^2; outer loop of four straight edges
// counter-clockwise from (0, 0); a hole about (2, 2) of radius 1 of four
// rational quarter arcs, clockwise from angle 0.  Every edge has its 3-D
// curve (z = 0).
KV_FACE* cos_holed_plane();
// The natural face of the unit cylinder 0 <= z <= 1 (u around over [0, 4],
// u = 0 on the x axis).
KV_FACE* cos_cylinder_face();
// The natural face of the unit sphere about the origin (u around over
// [0, 4], v from the south pole 0 to the north pole 2), pole flags set.
KV_FACE* cos_sphere_face();
// The rational quarter arc of radius r about (cx, cy) from angle q0 * 90
// degrees to (q0 + dir) * 90 over [0, 1], in the plane (dim 2) or lifted
// to z = 0 (dim 3).
KV_SPLINE* cos_quarter(int dim, double cx, double cy, double r, int q0, int dir);
// Straight curves over [0, 1].
KV_CURVE* cos_line2(double u0, double v0, double u1, double v1);
KV_CURVE* cos_line3(double x0, double y0, double z0, double x1, double y1, double z1);
// The edges of the face's loops in order, outer loop first.
KV_TEDGE* cos_edge(KV_FACE* face, int loop, int index);

}  // namespace kvtest

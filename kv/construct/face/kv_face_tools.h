// kv_face_tools.h: small face-level services: a planar triangle face, prism
// sides and a wedge shell on points, the sides two surfaces share, and
// whether a face or shell closes on itself.
#pragma once

#include "kv/object/kv_types.h"

// The planar triangle face p0, p1, p2 on the parallelogram through them and
// p0 + p2 - p1, edges running p0 to p1 to p2 to p0; no shell.  Null for a
// missing point, two points within the coarse tolerance of each other or a
// surface that cannot be built.
KV_FACE* kv_face_triangle(const double* p0, const double* p1, const double* p2);
// The outer boundary (no owner) of three edges on srf's domain: (u0, v0) to
// (u1, v0) to (u1, v1) and back to (u0, v0), straight p-curves without 3-D
// curves, tolerances 0, revedge 0, gcon -1, mono 1.  Null on failure.
KV_BOUNDARY* kv_bnd_triangle_uv(KV_SURFACE* srf);
// An open shell (outer 0) of the n side faces of the prism with the given
// base and top polygons: face i on base[i], base[i + 1], top[i + 1], top[i]
// (u along the base, v up), all with v domain [0, h], each face's u = u1
// edge twinned with the next face's u = 0 edge.  Null for n < 2, a missing
// point or a side that cannot be built.
KV_SHELL* kv_shell_prism_sides(int n, const double* const* base, const double* const* top);
// The closed shell of the wedge on base b0, b1, b2 and top t0, t1, t2 (pts
// in that order): the three prism sides and two triangular caps twinned to
// them, the bottom one flipped; outer the sign of the volume the faces
// enclose as oriented (+1 for a base counter-clockwise seen from the top).
// Null for a missing point or a face that cannot be built.
KV_SHELL* kv_shell_wedge(const double* const* pts);

// n >= 2 points along side 1 (v = v0), 2 (u = u1), 3 (v = v1) or 4 (u = u0)
// of srf's domain, the running coordinate increasing; dim values each.  0,
// or -1 for bad arguments or a failed evaluation.
int kv_srf_side_pts(KV_SURFACE* srf, int side, int n, double* out);
// The first side a of A and side b of B (in that order) whose 9 samples
// match within tol: 1 with *orient +1 (same direction) or -1 (opposite);
// 0 none; -1 tol < 0 or a null argument.  Outputs are cleared first.
int kv_srf_common_side(KV_SURFACE* A, KV_SURFACE* B, double tol, int* side_a, int* side_b,
                       int* orient);

// 1 when the face closes on itself (every edge a seam twinned within the
// face or a collapsed side without 3-D curve) or the shell is closed (its
// outer cleared and decided again, a side effect); 0 otherwise.
int kv_ob_is_closed(KV_OB* ob);

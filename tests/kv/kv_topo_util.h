// kv_topo_util.h: topology fixtures for the kernel tests: planar and curved
// faces with natural boundaries, straight trimmed edges on the plane z = 0,
// and walks over rings.
#pragma once

#include <array>
#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

// The bilinear patch S(u, v) = (u, v, 0) over [u0, u1] x [v0, v1].
KV_SURFACE* plane_srf(double u0, double u1, double v0, double v1);
// A free face on the surface (owned) bounded by its natural boundary, with
// or without 3-D edges.
KV_FACE* natural_face(KV_SURFACE* srf, int with_edges);
// A straight trimmed edge from a to b over [t0, t1]: pedge a -> b and, for a
// face on the plane z = 0, its 3-D line; linked before `next` (ring of one
// when null).
KV_TEDGE* line_edge(const double* a, const double* b, KV_TEDGE* next, double t0 = 0, double t1 = 1);
// A boundary of straight edges through the points (closed back to the
// first), owned by face (appended to its ring when given).
KV_BOUNDARY* polygon_bnd(const std::vector<double>& uv, int btype, KV_FACE* face);
// An open shell of two faces on the plane z = 0 (surface (u, v, 0) over
// [-10, 10]^2), each bounded by a polygon of straight edges; the second
// face gets flipnorm flip_b.
KV_SHELL* plane_pair_shell(const std::vector<double>& uv_a, const std::vector<double>& uv_b,
                           int flip_b = 0);
// The edges of a boundary's ring in order; the boundaries of a face.
std::vector<KV_TEDGE*> edges_of(KV_BOUNDARY* bnd);
std::vector<KV_BOUNDARY*> bnds_of(KV_FACE* face);
// The faces of a ring in order (a broken ring stops at 50), and the ring
// deleted face by face.
std::vector<KV_FACE*> face_ring(KV_FACE* f);
void free_face_ring(KV_FACE* f);
// Every check of the face's boundaries and their edges is 0.
bool face_checks(KV_FACE* face, std::vector<int>* codes = nullptr);

// Parameter-plane loops: a boundary's p-curves sampled densely in loop order
// (n points per edge), the polygon's signed area, and the inside test by
// crossings of the ray towards +u (odd inside).
using Loop = std::vector<std::array<double, 2>>;
Loop sample_loop(KV_BOUNDARY* b, int n = 400);
double loop_area(const Loop& p);
bool in_loop(const Loop& p, double u, double v);
// The face's area in the parameter plane: its loops' signed areas summed.
double face_uv_area(KV_FACE* f);

}  // namespace kvtest

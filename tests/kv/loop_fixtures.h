// loop_fixtures.h: faces on the plane trimmed by loops of lines, rational
// quarter arcs and monotone cubics (member splines grouped into trimmed
// edges), and an oracle written without the kernel's classification: each
// loop sampled densely into a polygon, with its winding number, its
// distance to a point and its cuts with lines of constant parameter.
#pragma once

#include <array>
#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

// A straight member from a to b over [0, 1].
KV_SPLINE* seg2(double au, double av, double bu, double bv);
// The rational quarter arc about (cu, cv) of radius r from angle q0 * 90
// degrees to (q0 + dir) * 90 (dir +1 or -1), over [0, 1].
KV_SPLINE* quarter(double cu, double cv, double r, int q0, int dir);
// A 2-D spline of degree m over the knots (as kvtest::make_spline) with the
// given control points.
KV_SPLINE* spl2(int m, const std::vector<double>& knots, const std::vector<double>& pts);
// A Bezier member of degree m over [0, 1].
KV_SPLINE* bez2(int m, const std::vector<double>& pts);
// Exchanges u and v in every control point.
void transpose(KV_SPLINE* bs);

// A loop of trimmed edges (each a curve of the given members, mono 1, no
// 3-D curve) owned by face and appended to its ring; its box set.
KV_BOUNDARY* spline_loop(const std::vector<std::vector<KV_SPLINE*>>& edges, int btype,
                         KV_FACE* face);
// A face without loops on the plane patch over the given domain.
KV_FACE* bare_face(double u0, double u1, double v0, double v1);

// The test face: an outer loop of lines, a cubic, a quarter arc and a
// three-span cubic (with a vertical run), a circular hole of four quarter
// arcs and a triangular hole; on the domain [-2, 8] x [-2, 8].  With
// transposed set, u and v are exchanged throughout.
KV_FACE* mixed_face(int transposed = 0);

// The oracle.
using Poly = std::vector<std::array<double, 2>>;
std::vector<Poly> sample_loops(KV_FACE* face, int per_member = 2000);
int winding(const Poly& p, double u, double v);
double poly_dist(const Poly& p, double u, double v);
// 1 inside, 0 outside: inside the first polygon and no other one.
int oracle_class(const std::vector<Poly>& loops, double u, double v);
// The values where the line x[ax] = c cuts the polygons, ascending.
std::vector<double> oracle_cuts(const std::vector<Poly>& loops, int ax, double c);
// The same from the member splines themselves: sign changes of x[ax] - c
// over `samples` parameters of each member, each bisected to the end on
// the independent evaluation.
std::vector<double> member_cuts(KV_FACE* face, int ax, double c, int samples = 400);
// The end points of every member spline of the face's loops.
std::vector<std::array<double, 2>> vertices_of(KV_FACE* face);
// The values of a one-dimensional list.
std::vector<double> values_of(KV_CP_LIST* list);

}  // namespace kvtest

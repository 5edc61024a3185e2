// kv_srf_util.h: surface fixtures for the kernel tests: surfaces made from
// plain knot vectors and control nets, an evaluator written independently of
// the kernel (a tensor-product sum of Cox-de Boor basis functions with the
// quotient rule solved entry by entry), and Richardson differences.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

namespace kvtest {

// A surface description in plain arrays.  knots hold n + 2m - 1 values per
// direction; pts hold (nu + mu) x (nv + mv) points, u fastest, dim values
// each, plus the weight when rat != 0 (Euclidean (x, w) for rat 1, (w x, w)
// for rat -1).
struct SrfData {
    int dim = 3;
    int mu = 1, mv = 1, nu = 1, nv = 1;
    std::vector<double> ku, kv;
    std::vector<double> pts;
    int rat = 0;
    int formu = 0, formv = 0;
};

// The kernel surface of the description (through kv_bld_srf_data, made
// homogeneous for rat -1; non-zero forms of the description replace the
// builder's).
KV_SURFACE* make_srf(const SrfData& d);

// D(j, i) of the surface by the tensor-product sum, the basis functions of
// u taken from side su (+1: spans [t_k, t_k+1), -1: (t_k, t_k+1]) and of v
// from sv; at the domain ends the sums run inside.  Returns dim values.
std::vector<double> srf_sum(const SrfData& d, double u, double v, int su, int sv, int j, int i);

// The point of the kernel surface at (u, v), by kv_eval_srf_pt.
std::vector<double> srf_point(KV_SURFACE* srf, double u, double v);

// A rational sphere (degree 2 by 2, radius r about c): u around the axis
// over [0, 4], v from the south pole to the north pole over [0, 2];
// Euclidean storage.
SrfData sphere_data(double r, const double* c);
// A rational cylinder of radius r and height h about the z axis, degree 2
// around by degree 1 along.
SrfData cylinder_data(double r, double h);
// A torus about the z axis (major radius R, minor r) as a rational
// biquadratic of 4 x 4 spans.
SrfData torus_data(double R, double r);
// A bicubic by biquadratic test surface with an interior double knot in u,
// a full-multiplicity interior knot in v and wavy heights; rat 0, 1 or -1
// (weights 0.7 .. 1.6).
SrfData wavy_data(int rat);
// Two crossing bicubic nets: a wave z = 0.3 sin(i + 2j) over 3 x 2 spans on
// [0, 3] x [0, 1.2]-ish, and a wall across it (x along u, z along v, y
// wavering near 1) over 2 x 2 spans.
SrfData wave_data();
SrfData wall_data();
// The knots of a description of degree 3 over n unit spans on [0, n].
std::vector<double> cubic_knots(int n);
// A bicubic description over nu x nv unit spans, its points still to add.
SrfData cubic_data(int nu, int nv);
// The same two nets widened to n x n spans (uniform knots 0 .. n).
SrfData wave_net(int n);
SrfData wall_net(int n);

// Makes srf procedural: a record owned by the surface whose evaluator is
// eval (the other methods null).  The record, or null when the heap fails.
KV_SRF_PRC* attach_srf_prc(KV_SURFACE* srf,
                           int (*eval)(double u, double v, int nu, int nv, KV_SURFACE* srf,
                                       double** out));

// Two bicubic sheets of 2 x 2 spans meeting at a corner of four spans of
// each (control points at the Greville abscissae, so the maps are exact):
// A (b false) is z = 0.3 (x - 1) + 0.1 (x - 1)(y - 1) over (u, v) = (x, y)
// in [0, 2] x [0, 2]; B the vertical plane through (1, 1, 0) along
// (cos 30, sin 30, 0), (u, v) in [-1, 1] x [-1, 1] with (0, 0) at that
// point.
SrfData corner_sheet(bool b);

// Sets up a marching run on a and b: seeds with eps, then the boundary
// stage; the boundary cache is released unless keep_cache.  0 with both
// trees made, else the first status (1 when a tree is missing).
int seed_ssi_work(KV_SSI_WORK* w, KV_SURFACE* a, KV_SURFACE* b, double eps,
                  bool keep_cache = false);

// A bicubic over nu x nv unit spans on [0, nu] x [0, nv] whose control point
// (i, j) is f(x_i, y_j, i, j), x and y at the Greville abscissae: a map
// bilinear in (x, y) is reproduced exactly.
SrfData greville_bicubic(int nu, int nv,
                         const std::function<std::array<double, 3>(double, double, int, int)>& f);

}  // namespace kvtest

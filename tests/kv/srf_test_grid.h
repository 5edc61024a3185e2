// srf_test_grid.h: helpers of the surface editing tests: dense samples of a
// surface to compare an edit against, the knot values and pointer runs of a
// direction, and small fixtures (a periodic surface, an unclamped one).
#pragma once

#include <functional>
#include <vector>

#include "kv/object/kv_types.h"
#include "kv_srf_util.h"

namespace kvtest {

struct SrfSamples {
    std::vector<double> uv;
    std::vector<std::vector<double>> P;
};
// n x n points over [u0, u1] x [v0, v1] (the domain when the range is empty).
SrfSamples srf_samples(KV_SURFACE* srf, int n = 21, double u0 = 0, double u1 = 0, double v0 = 0,
                       double v1 = 0);
// The largest distance from the samples, relative to max(1, |P|).
double srf_deviation(KV_SURFACE* srf, const SrfSamples& ref);
// Knot values of u (in_u) or v from the grid's first line, and the lengths
// of the runs of shared cells.
std::vector<double> srf_knots(KV_SURFACE* srf, bool in_u);
std::vector<int> srf_runs(KV_SURFACE* srf, bool in_u);
// Runs by equal value of the knot values.
std::vector<int> value_runs(const std::vector<double>& k);
// The node on node0's line along the direction whose knot is t (the last of
// its run); null when none.
KV_SNODE* srf_knot_node(KV_SURFACE* srf, bool in_u, double t);
// kv_check passes, or fails only for a tangent break (surface message 55,
// spline message 31), which the C0 fixtures have on purpose.
bool check_ok(KV_OB* ob);
// A map of parameter points: (u, v) -> uv[0], uv[1].
using UvMap = std::function<void(double u, double v, double* uv)>;
// The largest distance, relative to max(1, |P|), between the description's
// point at (u, v) (by srf_sum) and the surface's at map(u, v), over an n x n
// grid of [u0, u1] x [v0, v1] (the description's domain when u0 == u1).
double sum_deviation(const SrfData& d, KV_SURFACE* s, const UvMap& map, double u0 = 0,
                     double u1 = 0, double v0 = 0, double v1 = 0, int n = 23);
// Degree 2 by 1 surface, periodic in u over [0, 4] (uniform knots -1 .. 5,
// the last two columns repeating the first two), one span in v.
SrfData periodic_data();
// Bicubic by biquadratic on uniform unclamped knots (domain [0, 3] x [0, 2]).
SrfData unclamped_data();
// Bicubic one-span patch on [0, 1]^2 with wavy heights (rat 0 or 1).
SrfData patch_data(int rat);
// patch_data(0) with its side u = umin collapsed to the first corner.
SrfData collapsed_umin_patch_data();

}  // namespace kvtest

// kv_curve_util.h: oracles for curve tests, written without the kernel's
// own evaluation: points of curves of splines, the nearest point of a curve
// by brute-force sampling refined by golden-section search, and the domain.
#pragma once

#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

using Pt = std::vector<double>;

double t0_of(KV_SPLINE* bs);
double t1_of(KV_SPLINE* bs);
double dist(const Pt& a, const Pt& b);

// The point of the curve at t: the member whose domain holds t (the first
// one at a joint).
Pt crv_eval(KV_CURVE* crv, double t);

// The parameter of the point of the spline nearest p, over [from, to]
// (the whole domain when from >= to): the best of `samples` samples, then
// a golden-section search between its neighbours.  *d receives the distance.
double nearest_t(KV_SPLINE* bs, const Pt& p, double* d, double from = 0, double to = 0,
                 int samples = 4001);
// The same over a curve's members.
double crv_nearest_t(KV_CURVE* crv, const Pt& p, double* d, int samples = 4001);

// Splits a spline of the test's own making into a new curve of one member.
KV_CURVE* curve_of(KV_SPLINE* bs, int form = 0);

}  // namespace kvtest

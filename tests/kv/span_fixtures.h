// span_fixtures.h: one-span curves for the capsule, segment and candidate
// tests, and their points by the test's own de Casteljau evaluation.
#pragma once

#include <random>
#include <vector>

#include "kv/object/kv_types.h"

namespace kvtest {

// A span's data: dim Euclidean coordinates per control point, weights (all
// 1 when not rational), domain [a, b].
struct SpanData {
    int dim = 3;
    int m = 3;
    bool rat = false;
    std::vector<double> pts;
    std::vector<double> w;
    double a = 0.0, b = 1.0;
};

// The data of m + 1 points (weights when w is not empty) on [a, b].
SpanData span_of(int m, const std::vector<double>& pts, const std::vector<double>& w = {},
                 double a = 0, double b = 1, int dim = 3);
// A pooled one-span curve of the data (Euclidean storage when rational;
// homogeneous with homog set).  Free with kv_bez_free.
KV_SPLINE* make_bez(const SpanData& d, bool homog = false);
// The Euclidean point at t in [a, b] by de Casteljau's construction on the
// homogeneous points, 3 coordinates (zero beyond dim).
std::vector<double> span_point(const SpanData& d, double t);
// A random span of degree m: points in [-1, 1]^dim, weights in [0.5, 2].
SpanData random_span(std::mt19937& rng, int dim, int m, bool rat);
// The parameter and distance of the span point nearest P: dense samples
// refined by golden-section search.
double span_nearest(const SpanData& d, const double* P, double* dist, int samples = 2001);

}  // namespace kvtest

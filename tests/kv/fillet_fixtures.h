// fillet_fixtures.h: free-form faces for the face fillet tests.
#pragma once

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/kv_types.h"

namespace filtest {

// A bicubic bump over [-3, 3]^2 (n x n spans) rising from z = -0.5 at its
// rim to about 1.5, cutting the plane z = 0 in a closed oval.
inline KV_SURFACE* bump(int n)
{
    std::vector<double> k = {-3, -3, -3};
    for (int i = 1; i < n; ++i) k.push_back(-3 + 6.0 * i / n);
    k.insert(k.end(), {3, 3, 3});
    std::vector<double> pts;
    const int m = n + 3;
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) {
            const double x = -3 + 6.0 * c / (m - 1), y = -3 + 6.0 * r / (m - 1);
            pts.insert(pts.end(), {x, y, 2.0 * std::exp(-0.4 * (x * x + 1.3 * y * y)) - 0.5});
        }
    int st = 0;
    return kv_bld_srf_data(3, n, k.data(), 3, n, k.data(), 0, 0, pts.data(), 3, 0, &st);
}

}  // namespace filtest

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
// The signed area of a polygon given as (u, v) pairs.
double polygon_area(const std::vector<double>& uv);

}  // namespace kvtest

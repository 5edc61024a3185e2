// shtri_fixtures.cpp: faces for the triangulation tests.
#include "shtri_fixtures.h"

#include "kv/construct/kv_line.h"
#include "kv/construct/kv_topo_bld.h"
#include "kv/object/kv_ob.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace kvtest {

KV_FACE* plane_face(double W, double H, const std::vector<double>& outer,
                    const std::vector<std::vector<double>>& holes)
{
    KV_BOUNDARY* ob = polygon_bnd(outer, 0, nullptr);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, W, 0, H), 0, 0, ob);
    for (const auto& h : holes) polygon_bnd(h, 1, face);
    return face;
}

KV_FACE* many_span_face(int spans)
{
    std::vector<double> knots, pts;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(static_cast<double>(i) / spans);
        pts.insert(pts.end(), {static_cast<double>(i) / spans, 0.0, 0.0});
    }
    KV_SPLINE* e = make_spline(3, 1, knots, pts);
    kv_obj_box(e);
    const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {1, 1}, d[2] = {0, 1};
    KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
    kv_obj_box(p);
    KV_TEDGE* bottom = kv_bld_tedge(nullptr, nullptr, nullptr, e, 0, 0, -1, 1, p, 0, nullptr);
    line_edge(b, c, bottom);
    line_edge(c, d, bottom);
    line_edge(d, a, bottom);
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, bottom);
    kv_update_box(bnd);
    return kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 1, 0, 1), 0, 0, bnd);
}

double polygon_area(const std::vector<double>& uv)
{
    const size_t n = uv.size() / 2;
    double a = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        a += uv[2 * i] * uv[2 * j + 1] - uv[2 * j] * uv[2 * i + 1];
    }
    return 0.5 * a;
}

}  // namespace kvtest

// cos_fixtures.cpp: the curve-on-face fixtures.
#include "cos_fixtures.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace kvtest {

// Builds exact, hand-checkable geometry for the curve-on-face tests. Quarter arcs and straight
// lines are made over [0, 1], and the holed plane pairs a 2-D and a 3-D arc in each hole edge, so
// one parameter gives the same point on both. The middle control point is the sum of the two end
// directions, (1, 1) for the quarter from 0 to 90 degrees, with weight sqrt(0.5).
KV_SPLINE* cos_quarter(int dim, double cx, double cy, double r, int q0, int dir)
{
    const double pi2 = std::acos(-1.0) / 2;
    const double a0 = q0 * pi2, a1 = (q0 + dir) * pi2;
    const double w = std::sqrt(0.5);
    const double P[3][2] = {{cx + r * std::cos(a0), cy + r * std::sin(a0)},
                            {cx + r * (std::cos(a0) + std::cos(a1)),
                             cy + r * (std::sin(a0) + std::sin(a1))},
                            {cx + r * std::cos(a1), cy + r * std::sin(a1)}};
    const double wt[3] = {1, w, 1};
    std::vector<double> pts;
    for (int i = 0; i < 3; ++i) {
        pts.push_back(P[i][0]);
        pts.push_back(P[i][1]);
        if (dim == 3) pts.push_back(0);
        pts.push_back(wt[i]);
    }
    return make_spline(dim, 2, {0, 0, 1, 1}, pts, 1);
}

KV_CURVE* cos_line2(double u0, double v0, double u1, double v1)
{
    const double a[2] = {u0, v0}, b[2] = {u1, v1};
    KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 2);
    kv_obj_box(c);
    return c;
}

KV_CURVE* cos_line3(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 3);
    kv_obj_box(c);
    return c;
}

KV_FACE* cos_holed_plane()
{
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 4, 0, 4), 0, 0, nullptr);
    polygon_bnd({0, 0, 4, 0, 4, 4, 0, 4}, 0, face);
    KV_TEDGE* first = nullptr;
    // Start angles 0, -90, -180 and -270 degrees, each arc turning by -90, so each ends where the
    // next begins. Edge 3 is therefore the upper right quarter.
    for (int q = 0; q < 4; ++q) {
        KV_CURVE* p = kv_crv_from_bs(cos_quarter(2, 2, 2, 1, -q, -1));
        KV_CURVE* e = kv_crv_from_bs(cos_quarter(3, 2, 2, 1, -q, -1));
        kv_obj_box(p);
        kv_obj_box(e);
        // The first edge starts the ring; later ones are linked into it through first.
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, 0, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, 1, first);
    kv_update_box(bnd);
    return face;
}

KV_FACE* cos_cylinder_face()
{
    return natural_face(make_srf(cylinder_data(1, 1)), 1);
}

KV_FACE* cos_sphere_face()
{
    const double c[3] = {0, 0, 0};
    // Set before the face is built from the surface.
    KV_SURFACE* srf = make_srf(sphere_data(1, c));
    srf->polev = 3;
    return natural_face(srf, 1);
}

// Both rings are circular, so an index past the end wraps round to the start.
KV_TEDGE* cos_edge(KV_FACE* face, int loop, int index)
{
    KV_BOUNDARY* b = face->ob;
    for (int i = 0; i < loop; ++i) b = b->next;
    KV_TEDGE* te = b->te0;
    for (int i = 0; i < index; ++i) te = te->next;
    return te;
}

}  // namespace kvtest

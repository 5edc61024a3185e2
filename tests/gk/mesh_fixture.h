// mesh_fixture.h - surfaces and helpers shared by the mesher tests and the
// allocation sweep: the exact primitives (sphere, cylinder, torus), a
// bilinear patch, and a regular-grid mesh made from a surface.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gk/gk_alloc.h"
#include "gk/mesh.h"
#include "gk/mesh_tree.h"
#include "gk/meshin.h"
#include "gk/primitive.h"
#include "gk/transfrm.h"

namespace meshtest {

struct Srf {
    GK_NURBSRF s{};
    Srf() = default;
    Srf(const Srf&) = delete;
    Srf& operator=(const Srf&) = delete;
    ~Srf()
    {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
    }
};

// Whole sphere of radius r about the origin: u the longitude (closed), v
// south pole to north pole (both sides singular).
inline std::unique_ptr<Srf> sphere(double r)
{
    auto out = std::make_unique<Srf>();
    GK_Sphere sp{};
    GK_IdentityXform(sp.xform);
    sp.radius = r;
    GK_NurbSphere(&sp, &out->s);
    return out;
}

// Cylinder of radius r about z from 0 to h: u around (closed), v up.
inline std::unique_ptr<Srf> cylinder(double r, double h)
{
    auto out = std::make_unique<Srf>();
    GK_Frustrum f{};
    GK_IdentityXform(f.xform);
    f.height = h;
    f.rx[0] = f.rx[1] = f.ry[0] = f.ry[1] = r;
    GK_NurbFrustrum(&f, &out->s);
    return out;
}

// Torus about z: tube radius r, centre circle radius R.
inline std::unique_ptr<Srf> torus(double r, double R)
{
    auto out = std::make_unique<Srf>();
    GK_Torus t{};
    GK_SetTorus(r, R, &t);
    GK_NurbTorus(&t, &out->s);
    return out;
}

// A bilinear patch with the four corners given (u then v fastest:
// (0,0), (0,1), (1,0), (1,1)) over [0, a] x [0, b].
inline std::unique_ptr<Srf> bilinear(const std::vector<double>& corners, double a = 1.0,
                                     double b = 1.0)
{
    auto out = std::make_unique<Srf>();
    GK_NURBSRF& s = out->s;
    s.dim = 3;
    s.order[0] = s.order[1] = 2;
    s.cv_count[0] = s.cv_count[1] = 2;
    s.cv = static_cast<double*>(std::malloc(12 * sizeof(double)));
    for (int i = 0; i < 12; ++i) s.cv[i] = corners[i];
    s.knot[0] = static_cast<double*>(std::malloc(2 * sizeof(double)));
    s.knot[1] = static_cast<double*>(std::malloc(2 * sizeof(double)));
    s.knot[0][0] = s.knot[1][0] = 0.0;
    s.knot[0][1] = a;
    s.knot[1][1] = b;
    return out;
}

// A bicubic over [0, 3] x [0, 3] with waves in z.
inline std::unique_ptr<Srf> freeform()
{
    auto out = std::make_unique<Srf>();
    GK_NURBSRF& s = out->s;
    s.dim = 3;
    s.order[0] = s.order[1] = 4;
    s.cv_count[0] = s.cv_count[1] = 6;
    s.cv = static_cast<double*>(std::malloc(36 * 3 * sizeof(double)));
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double* c = s.cv + (i * 6 + j) * 3;
            c[0] = i, c[1] = j + 0.2 * i, c[2] = std::sin(1.3 * i) * std::cos(0.9 * j);
        }
    for (int d = 0; d < 2; ++d) {
        s.knot[d] = static_cast<double*>(std::malloc(8 * sizeof(double)));
        const double k[8] = {0, 0, 0, 1, 2, 3, 3, 3};
        std::copy(k, k + 8, s.knot[d]);
    }
    return out;
}

// Parameters of a regular grid with at least min_quads top quads.
inline GK_MESH_PARAMS grid_params(int min_quads)
{
    GK_MESH_PARAMS p{};
    p.max_aspect = 0.0;
    p.min_quads = min_quads;
    p.regular_grid = 1;
    p.angle_unit = 1;
    p.angle = 20.0;
    return p;
}

// Prepares the input and makes the mesh; the input is freed.  0 or the
// first failure (the mesh pointer then untouched).
inline int make_mesh(const GK_NURBSRF* s, const GK_MESH_PARAMS& p, GK_MESH** m)
{
    GK_MESH_INPUT* in = nullptr;
    int rc = GK_PrepareMeshInput(s, 0, 0, 0, 0, &p, &in);
    if (rc != GK_SUCCESS) return rc;
    rc = GK_NewMesh(in, m);
    gk_free(in);
    return rc;
}

// The reader rule of a finished mesh: triangles by vertex index, a
// quadrilateral split by its kind, triangles without three distinct
// points skipped.
inline std::vector<std::vector<int>> triangles(const GK_MESH* m)
{
    std::vector<std::vector<int>> out;
    for (int k = 1; k < m->faces.count; ++k) {
        const GK_MESH_FACE* f = &m->faces.a[k];
        int c[4] = {};
        for (int i = 0; i < mesh_face_corner_count(f); ++i) c[i] = mesh_face_corner(m, f, i);
        std::vector<std::vector<int>> t;
        if (mesh_face_kind(f) == GK_MESH_TRIANGLE)
            t = {{c[0], c[1], c[2]}};
        else if (mesh_face_kind(f) == GK_MESH_QUAD_02)
            t = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
        else
            t = {{c[1], c[2], c[3]}, {c[0], c[1], c[3]}};
        for (const auto& x : t) {
            const int p0 = m->vertices.a[x[0]].point, p1 = m->vertices.a[x[1]].point,
                      p2 = m->vertices.a[x[2]].point;
            if (p0 && p1 && p2 && p0 != p1 && p1 != p2 && p0 != p2) out.push_back(x);
        }
    }
    return out;
}

}  // namespace meshtest

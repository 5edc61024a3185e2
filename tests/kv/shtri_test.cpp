// Face, shell, part and assembly triangulation and mesh edge tangents,
// checked by invariants that do not restate the code: every triangle
// counter-clockwise in (u, v), the triangles' (u, v) area equal to the
// boundary polygon's, every edge used once on the boundary and twice
// inside, every vertex on its surface by closed form, twins with the same
// vertices, closed shells without cracks and with outward normals (volume
// by the divergence theorem).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/mesh/kv_mfill.h"
#include "kv/eval/mesh/kv_mtan.h"
#include "kv/eval/mesh/kv_shtri.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "shtri_fixtures.h"

namespace shtri_test {

using namespace kvtest;

namespace {

struct MeshHolder {
    KV_MESH* m = nullptr;
    explicit MeshHolder(KV_MESH* mesh) : m(mesh) {}
    ~MeshHolder()
    {
        KV_OB* ob = m;
        if (ob) kv_delete(&ob);
    }
};

template <class T> void drop(T*& p)
{
    KV_OB* ob = p;
    if (ob) kv_delete(&ob);
    p = nullptr;
}

// (u, v) of a vertex on its face: through the p-curve for a trimmed-edge
// vertex, its parameters for a surface vertex.
std::array<double, 2> uv_of(KV_MESHVERTEX* v)
{
    if (v->type == 1 && v->object->rec == KV_TEDGE_ID) {
        double uv[2] = {0, 0};
        kv_eval1_0(v->parameter[1], static_cast<KV_TEDGE*>(v->object)->pedge, uv);
        return {uv[0], uv[1]};
    }
    return {v->parameter[0], v->parameter[1]};
}

std::array<KV_MESHVERTEX*, 3> corners(KV_MESHFACE* f)
{
    KV_MESHVERTEX* k[3] = {nullptr, nullptr, nullptr};
    kv_mface_vertices(f, &k[0], &k[1], &k[2]);
    return {k[0], k[1], k[2]};
}

double tri_area(const std::array<double, 2>& a, const std::array<double, 2>& b,
                const std::array<double, 2>& c)
{
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
}

// The oriented (u, v) area of the boundary polygon: its edges, labelled
// and never made by the fill, summed by the shoelace rule.
double boundary_area(KV_MESH* mesh)
{
    double a = 0.0;
    for (KV_MESHEDGE* e : ring(mesh->edges)) {
        if (e->label == 0) continue;
        const auto p = uv_of(e->vertex[0]), q = uv_of(e->vertex[1]);
        a += 0.5 * (p[0] * q[1] - q[0] * p[1]);
    }
    return a;
}

using SurfaceTest = double (*)(const double* P);  // distance from the surface

// Invariants of one face's mesh; the triangles' total (u, v) area.
double check_face_mesh(KV_MESH* mesh, KV_FACE* face, SurfaceTest off, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(kv_check(mesh), 0);
    double area = 0.0;
    std::map<std::pair<KV_MESHVERTEX*, KV_MESHVERTEX*>, int> directed;
    for (KV_MESHFACE* f : ring(mesh->faces)) {
        const auto k = corners(f);
        const double a = tri_area(uv_of(k[0]), uv_of(k[1]), uv_of(k[2]));
        EXPECT_GT(face->flipnorm ? -a : a, 0.0);
        area += std::fabs(a);
        for (int i = 0; i < 3; ++i) ++directed[{k[i], k[(i + 1) % 3]}];
    }
    // Inside edges twice (once each way), boundary edges once, in the
    // boundary's own direction unless the faces were flipped.
    for (KV_MESHEDGE* e : ring(mesh->edges)) {
        const int fwd = directed[{e->vertex[0], e->vertex[1]}];
        const int back = directed[{e->vertex[1], e->vertex[0]}];
        if (e->label != 0) {
            EXPECT_EQ(fwd + back, 1) << "boundary edge " << e->label;
            EXPECT_EQ(face->flipnorm ? back : fwd, 1);
        } else {
            EXPECT_EQ(fwd, 1);
            EXPECT_EQ(back, 1);
        }
        EXPECT_EQ(static_cast<int>(e->facecnt), fwd + back);
    }
    for (KV_MESHVERTEX* v : ring(mesh->vertices)) {
        EXPECT_GT(v->edgecnt, 0u);
        EXPECT_LT(off(v->coordinates), 1e-10) << v->coordinates[0] << " " << v->coordinates[1] << " "
                                              << v->coordinates[2];
        // The (u, v) of an edge vertex maps to the same point of the surface.
        const auto uv = uv_of(v);
        double S[3];
        kv_eval2_0(uv[0], uv[1], face->srf, S);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(S[c], v->coordinates[c], 1e-10);
    }
    EXPECT_NEAR(area, std::fabs(boundary_area(mesh)), 1e-9 * area);
    return area;
}

double off_plane(const double* P)
{
    return std::fabs(P[2]);
}
double off_cylinder(const double* P)  // radius 1, z in [0, 2]
{
    const double r = std::hypot(P[0], P[1]);
    return std::fabs(r - 1.0) + std::fmax(0.0, -P[2]) + std::fmax(0.0, P[2] - 2.0);
}
double off_sphere(const double* P)
{
    return std::fabs(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 1.0);
}
double off_torus(const double* P)  // major 2, minor 1 about the z axis
{
    return std::fabs(std::hypot(std::hypot(P[0], P[1]) - 2.0, P[2]) - 1.0);
}
double off_thin_torus(const double* P)  // major 2, minor 0.5
{
    return std::fabs(std::hypot(std::hypot(P[0], P[1]) - 2.0, P[2]) - 0.5);
}
double off_thinner_torus(const double* P)  // major 2, minor 0.25
{
    return std::fabs(std::hypot(std::hypot(P[0], P[1]) - 2.0, P[2]) - 0.25);
}
double off_capped_cylinder(const double* P)  // off_cylinder closed by its caps
{
    const double out = std::fmax(0.0, std::hypot(P[0], P[1]) - 1.0);
    return std::fmin(off_cylinder(P), std::fmin(std::fabs(P[2]), std::fabs(P[2] - 2.0)) + out);
}
double off_nothing(const double*)
{
    return 0.0;
}

const std::vector<double> kSquare4 = {0, 0, 4, 0, 4, 3, 0, 3};

}  // namespace

// ---------------------------------------------------------------------------
// Faces.

TEST(TriFace, PlaneWithHolesFillsTheTrimmedRegion)
{
    struct Case {
        const char* name;
        std::vector<double> outer;
        std::vector<std::vector<double>> holes;
        int flipnorm;
    };
    const Case cases[] = {
        {"rectangle", kSquare4, {}, 0},
        {"rectangle, flipnorm", kSquare4, {}, 1},
        {"two square holes", kSquare4, {{1, 1, 1, 2, 2, 2, 2, 1}, {2.6, 1, 2.6, 2, 3.4, 2, 3.4, 1}}, 0},
        {"triangle hole", kSquare4, {{1, 1, 2, 2.5, 3, 1}}, 1},
        {"L-shape", {0, 0, 4, 0, 4, 1, 1, 1, 1, 3, 0, 3}, {}, 0},
    };
    for (const Case& c : cases) {
        KV_FACE* face = plane_face(4, 3, c.outer, c.holes);
        face->flipnorm = c.flipnorm;
        double exact = polygon_area(c.outer);
        for (const auto& h : c.holes) exact += polygon_area(h);
        MeshHolder mesh(kv_tri_face(face));
        ASSERT_NE(mesh.m, nullptr) << c.name;
        const double area = check_face_mesh(mesh.m, face, off_plane, c.name);
        EXPECT_NEAR(area, exact, 1e-9 * exact) << c.name;
        drop(face);
    }
}

TEST(TriFace, CurvedFacesStayOnTheirSurfaces)
{
    const double c0[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    int status = 0;
    struct Case {
        const char* name;
        KV_SURFACE* srf;
        SurfaceTest off;
    };
    // The torus face runs along both of its seams, the u seam and the v
    // seam meeting at one corner point.
    const Case cases[] = {
        {"cylinder", make_srf(cylinder_data(1, 2)), off_cylinder},
        {"sphere with poles", make_srf(sphere_data(1, c0)), off_sphere},
        {"torus", kv_srf_torus(c0, z, 2.0, 1.0, &status), off_torus},
        {"freeform", make_srf(wavy_data(0)), off_nothing},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.srf, nullptr) << c.name;
        KV_FACE* face = natural_face(c.srf, 1);
        ASSERT_NE(face, nullptr) << c.name;
        MeshHolder mesh(kv_tri_face(face));
        ASSERT_NE(mesh.m, nullptr) << c.name;
        EXPECT_GT(kv_mesh_count(mesh.m, 2), 2) << c.name;
        check_face_mesh(mesh.m, face, c.off, c.name);
        drop(face);
    }
}

TEST(TriFace, TrimmedBicubicFaceFillsItsLoops)
{
    struct Case {
        const char* name;
        std::vector<double> outer;
        std::vector<std::vector<double>> holes;
        int flipnorm;
    };
    // Loops well inside [0, 1]^2, so no side lies on the patch's boundary.
    const std::vector<double> pent = {0.2, 0.15, 0.85, 0.3, 0.8, 0.8, 0.45, 0.9, 0.1, 0.6};
    const Case cases[] = {
        {"pentagon", pent, {}, 0},
        {"pentagon, flipnorm", pent, {}, 1},
        {"pentagon with a hole", pent, {{0.4, 0.4, 0.45, 0.6, 0.6, 0.55, 0.55, 0.35}}, 0},
    };
    for (const Case& c : cases) {
        KV_FACE* face = trimmed_face(bicubic_patch(), c.outer, c.holes);
        face->flipnorm = c.flipnorm;
        double exact = polygon_area(c.outer);
        for (const auto& h : c.holes) exact += polygon_area(h);
        MeshHolder mesh(kv_tri_face(face));
        ASSERT_NE(mesh.m, nullptr) << c.name;
        EXPECT_GT(kv_mesh_count(mesh.m, 2), static_cast<int>(c.outer.size() / 2)) << c.name;
        const double area = check_face_mesh(mesh.m, face, off_nothing, c.name);
        EXPECT_NEAR(area, exact, 1e-9 * exact) << c.name;
        drop(face);
    }
}

TEST(TriFace, SphereVerticesAtTheCollapsedSidesStandForThePoles)
{
    const double c0[3] = {0, 0, 0};
    KV_FACE* face = natural_face(make_srf(sphere_data(1, c0)), 1);
    MeshHolder poly(kv_tri_bnd_polygon(face, 0));
    ASSERT_NE(poly.m, nullptr);
    std::vector<int> codes;
    for (KV_MESHVERTEX* v : ring(poly.m->vertices)) {
        if (!v->singular) continue;
        codes.push_back(static_cast<int>(v->singular));
        // South pole at the bottom side, north pole at the top.
        EXPECT_NEAR(v->coordinates[2], v->singular == 1 ? -1.0 : 1.0, 1e-12);
        EXPECT_NEAR(std::hypot(v->coordinates[0], v->coordinates[1]), 0.0, 1e-12);
        EXPECT_TRUE(kv_te_is_degen(static_cast<KV_TEDGE*>(v->object)));
        // It sits at the middle of the collapsed side's domain: u 2 of [0, 4].
        const auto uv = uv_of(v);
        EXPECT_NEAR(uv[0], 2.0, 1e-12);
        EXPECT_NEAR(uv[1], v->singular == 1 ? 0.0 : 2.0, 1e-12);
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 3}));
    // The seam is twinned inside the face: every polygon vertex may double.
    for (KV_MESHVERTEX* v : ring(poly.m->vertices)) EXPECT_EQ(v->on_seam, 1u);
    drop(face);
}

TEST(TriFace, BoundaryVertexCountsPerTrimmedEdge)
{
    // Axis-parallel one-span edges: start and midpoint; a diagonal one:
    // start and the two third points.
    KV_FACE* rect = plane_face(4, 3, kSquare4, {});
    MeshHolder a(kv_tri_bnd_polygon(rect, 0));
    ASSERT_NE(a.m, nullptr);
    EXPECT_EQ(kv_mesh_count(a.m, 0), 8);
    EXPECT_EQ(kv_mesh_count(a.m, 1), 8);
    EXPECT_EQ(kv_mesh_count(a.m, 2), 0);
    for (KV_MESHEDGE* e : ring(a.m->edges)) {
        EXPECT_TRUE(e->flag && e->on_tedge);
        // Every other edge ends at the end of a trimmed edge.
        EXPECT_EQ(e->at_end1, e->label % 2 == 0 ? 2u : 0u);
        EXPECT_EQ(e->at_end0, e->label % 2 == 0 ? 0u : 1u) << e->label;
    }
    // A bilinear rectangle gets no interior points.
    EXPECT_EQ(kv_tri_interior_pts(a.m, rect, 0), 0);
    EXPECT_EQ(kv_mesh_count(a.m, 0), 8);

    // A boundary of collapsed trimmed edges only contributes nothing.
    const double p0[2] = {2, 1}, p1[2] = {2, 1.5};
    KV_TEDGE* dot = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1,
                                 kv_crv_line_t(0, 1, p0, p1, 2), 0, nullptr);
    kv_bld_boundary(rect->ob, nullptr, rect, 1, dot);
    MeshHolder c(kv_tri_bnd_polygon(rect, 0));
    ASSERT_NE(c.m, nullptr);
    EXPECT_EQ(kv_mesh_count(c.m, 0), 8);

    KV_FACE* tri = plane_face(4, 3, {0, 0, 4, 0, 0, 3}, {});
    MeshHolder b(kv_tri_bnd_polygon(tri, 0));
    ASSERT_NE(b.m, nullptr);
    EXPECT_EQ(kv_mesh_count(b.m, 0), 7);
    std::vector<double> diag;
    for (KV_MESHVERTEX* v : ring(b.m->vertices))
        if (v->object == edges_of(tri->ob)[1]) diag.push_back(v->parameter[0]);
    ASSERT_EQ(diag.size(), 3u);
    EXPECT_NEAR(diag[1], 1.0 / 3, 1e-15);
    EXPECT_NEAR(diag[2], 2.0 / 3, 1e-15);
    drop(rect);
    drop(tri);
}

TEST(TriFace, LabelsCountBoundaryOnly)
{
    KV_FACE* face = plane_face(4, 3, kSquare4, {{1, 1, 1, 2, 2, 2, 2, 1}});
    MeshHolder mesh(kv_tri_face(face));
    ASSERT_NE(mesh.m, nullptr);
    // The fill reorders the vertex ring: the boundary labels are 1 .. n.
    std::vector<int> labels;
    for (KV_MESHVERTEX* v : ring(mesh.m->vertices)) {
        if (v->type == 1)
            labels.push_back(v->label);
        else
            EXPECT_EQ(v->label, 0);
    }
    std::sort(labels.begin(), labels.end());
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i], static_cast<int>(i) + 1);
    EXPECT_EQ(labels.size(), 16u);
    for (KV_MESHFACE* f : ring(mesh.m->faces)) EXPECT_EQ(f->label, 0);
    for (KV_MESHEDGE* e : ring(mesh.m->edges)) EXPECT_EQ(e->label != 0, e->on_tedge == 1);
    drop(face);
}

// ---------------------------------------------------------------------------
// Trimmed-edge subdivision.

namespace {

// A trimmed edge on the spline (3-D) with a straight p-curve over its
// domain; optionally the reversed twin of `twin`.
KV_TEDGE* spline_edge(KV_SPLINE* bs, KV_TEDGE* twin)
{
    double d[2];
    kv_domain(bs, d);
    const double a[2] = {0, 0}, b[2] = {1, 0};
    KV_CURVE* p = twin ? kv_crv_line_t(-d[1], -d[0], b, a, 2) : kv_crv_line_t(d[0], d[1], a, b, 2);
    return kv_bld_tedge(nullptr, nullptr, nullptr, twin ? nullptr : bs, 0, twin ? 1 : 0, 0, 1, p, 0,
                        twin);
}

// A degree-1 spline through the points (x_i, y_i, 0), knots 0 .. n.
KV_SPLINE* polyline(const std::vector<double>& xy)
{
    const int n = static_cast<int>(xy.size() / 2) - 1;
    std::vector<double> knots, pts;
    for (int i = 0; i <= n; ++i) {
        knots.push_back(i);
        pts.insert(pts.end(), {xy[2 * i], xy[2 * i + 1], 0.0});
    }
    return make_spline(3, 1, knots, pts);
}

std::vector<double> tri_params(KV_TEDGE* te)
{
    const int n = kv_span_count(te);
    std::vector<double> t(3 * n + 3);
    kv_span_breaks(te, t.data());
    const int m = kv_te_tri_params(te, t.data(), n);
    t.resize(m + 1);
    return t;
}

// Distance of P from the chord line a-b over the chord's length.
double rel_dev(const double* P, const double* a, const double* b)
{
    const double cx = b[0] - a[0], cy = b[1] - a[1];
    const double L = std::hypot(cx, cy);
    return std::fabs((P[0] - a[0]) * cy - (P[1] - a[1]) * cx) / (L * L);
}

}  // namespace

TEST(TriParams, CoarseningKeepsEveryBreakNearItsChord)
{
    struct Case {
        const char* name;
        std::vector<double> xy;
        size_t count;  // parameters kept, 0: not checked
    };
    std::vector<double> straight, kinked, wavy;
    for (int i = 0; i <= 12; ++i) straight.insert(straight.end(), {double(i), 0.0});
    // Flat at first, then a bend: an early group loses parameters and the
    // later cuts shift down.
    for (int i = 0; i <= 14; ++i) kinked.insert(kinked.end(), {double(i), i < 7 ? 0.0 : 0.6 * (i - 7)});
    for (int i = 0; i <= 20; ++i) wavy.insert(wavy.end(), {double(i), 0.3 * std::sin(0.5 * i)});
    const Case cases[] = {{"twelve straight spans", straight, 3},
                          {"flat then bent", kinked, 0},
                          {"wavy", wavy, 0}};
    for (const Case& c : cases) {
        KV_SPLINE* bs = polyline(c.xy);
        KV_TEDGE* te = spline_edge(bs, nullptr);
        const std::vector<double> t = tri_params(te);
        const int n = static_cast<int>(c.xy.size() / 2) - 1;
        ASSERT_GE(t.size(), 3u) << c.name;
        EXPECT_EQ(t.front(), 0.0) << c.name;
        EXPECT_EQ(t.back(), double(n)) << c.name;
        if (c.count) {
            EXPECT_EQ(t.size(), c.count) << c.name;
        }
        for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]) << c.name;
        // Every polyline corner within 0.1 of its interval's chord (a
        // kept flat run deviates at most 0.025 of its chord; refined spans
        // are thirds of spans already found curved).
        for (int k = 0; k <= n; ++k) {
            auto hi = std::lower_bound(t.begin(), t.end(), double(k));
            if (hi == t.end() || *hi == k) continue;
            double a[3], b[3], P[3];
            kv_eval1_0(*(hi - 1), te, a);
            kv_eval1_0(*hi, te, b);
            kv_eval1_0(k, te, P);
            EXPECT_LE(rel_dev(P, a, b), 0.1) << c.name << " corner " << k;
        }
        drop(te);
    }
}

TEST(TriParams, OneCurvedSpanNeedsThreeMoreThanItsThirds)
{
    // A parabola of one span bending by 90 degrees: thirds, then both end
    // thirds halved:
    // five intervals, six values in an array of 3n + 3.
    KV_TEDGE* te = spline_edge(make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 2, 2, 0, 0, 4, 0}), nullptr);
    const std::vector<double> t = tri_params(te);
    const double want[6] = {0, 1.0 / 6, 1.0 / 3, 2.0 / 3, 5.0 / 6, 1};
    ASSERT_EQ(t.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t[i], want[i], 1e-15);
    drop(te);
}

TEST(TriParams, ReversedTwinGetsTheSameParameters)
{
    for (int spans : {12, 13, 17, 26}) {
        std::vector<double> xy;
        for (int i = 0; i <= spans; ++i) xy.insert(xy.end(), {double(i), i % 5 == 0 ? 0.05 : 0.0});
        KV_TEDGE* te = spline_edge(polyline(xy), nullptr);
        KV_TEDGE* tw = spline_edge(nullptr, te);
        // The twin reads te's curve backwards through the negated domain.
        static_cast<void>(tw);
        const std::vector<double> a = tri_params(te);
        std::vector<double> b = tri_params(tw);
        std::reverse(b.begin(), b.end());
        for (double& x : b) x = -x;
        EXPECT_EQ(a, b) << spans << " spans";
        te->twin = nullptr;
        tw->twin = nullptr;
        drop(tw);
        drop(te);
    }
}

// ---------------------------------------------------------------------------
// Interior points.

TEST(TriInterior, HolePointsKeepClearOfOtherHoles)
{
    // Hole A's right-side points fall into B's grown box and B's left-side
    // points into A's: five points each.  The grid's cells, 5 by 2, are cut
    // to within twice as long as wide: lines u = 2.5, 5, 7.5 and v = 2; the
    // inner point (2.5, 2) lies in A's grown box, (5, 2) and (7.5, 2) clear
    // of both.
    KV_FACE* face = plane_face(10, 4, {0, 0, 10, 0, 10, 4, 0, 4},
                               {{2, 1, 2, 2, 3, 2, 3, 1}, {3.4, 1, 3.4, 2, 4.4, 2, 4.4, 1}});
    MeshHolder mesh(kv_tri_bnd_polygon(face, 0));
    ASSERT_NE(mesh.m, nullptr);
    const int before = kv_mesh_count(mesh.m, 0);
    EXPECT_EQ(kv_tri_interior_pts(mesh.m, face, 0), 0);
    std::vector<std::array<double, 2>> pts;
    for (KV_MESHVERTEX* v : ring(mesh.m->vertices))
        if (v->type == 2) pts.push_back({v->parameter[0], v->parameter[1]});
    EXPECT_EQ(kv_mesh_count(mesh.m, 0) - before, 12);
    ASSERT_EQ(pts.size(), 12u);
    const double g = 0.250203;
    for (const auto& p : pts) {
        EXPECT_FALSE(std::fabs(p[0] - (3 + g)) < 1e-12) << "A's right side";
        EXPECT_FALSE(std::fabs(p[0] - (3.4 - g)) < 1e-12) << "B's left side";
    }
    EXPECT_NE(std::find(pts.begin(), pts.end(), std::array<double, 2>{5, 2}), pts.end());
    EXPECT_NE(std::find(pts.begin(), pts.end(), std::array<double, 2>{7.5, 2}), pts.end());
    EXPECT_EQ(std::find(pts.begin(), pts.end(), std::array<double, 2>{2.5, 2}), pts.end());
    drop(face);
}

TEST(TriInterior, MoreThan32BoundariesGetNoPoints)
{
    std::vector<std::vector<double>> holes;
    for (int i = 0; i < 32; ++i) {
        const double u = 0.5 + 1.5 * (i % 8), v = 0.5 + 1.5 * (i / 8);
        holes.push_back({u, v, u, v + 0.5, u + 0.5, v + 0.5, u + 0.5, v});
    }
    KV_FACE* face = plane_face(12, 6.5, {0, 0, 12, 0, 12, 6.5, 0, 6.5}, holes);
    MeshHolder mesh(kv_tri_bnd_polygon(face, 0));
    ASSERT_NE(mesh.m, nullptr);
    const int before = kv_mesh_count(mesh.m, 0);
    EXPECT_EQ(kv_tri_interior_pts(mesh.m, face, 0), 0);
    EXPECT_EQ(kv_mesh_count(mesh.m, 0), before);
    // Still filled completely.
    EXPECT_EQ(kv_tri_face_fill(mesh.m, face), 0);
    check_face_mesh(mesh.m, face, off_plane, "33 boundaries");
    drop(face);
}

TEST(TriInterior, BreakListsClipAndBand)
{
    struct Case {
        std::vector<double> x;
        double lo, hi;
        std::vector<double> clipped;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, 0.5, 2.5, {0.5, 1, 2, 2.5}},
        {{0, 1, 2, 3, 4}, 1, 3, {1, 2, 3}},
        {{0, 1, 2, 3, 4}, 1 + 1e-11, 4, {1 + 1e-11, 2, 3, 4}},
        {{0, 1, 2}, 5, 6, {0}},  // nothing reaches the range
    };
    for (const Case& c : cases) {
        std::vector<double> x = c.x;
        const int n = kv_tri_clip_breaks(x.data(), static_cast<int>(x.size()) - 1, c.lo, c.hi);
        x.resize(n + 1);
        EXPECT_EQ(x, c.clipped);
    }
    // Ten intervals over [0, 8]: every band holds an inner value.
    std::vector<double> x = {0, 0.8, 1.6, 2.4, 3.2, 4, 4.8, 5.6, 6.4, 7.2, 8};
    EXPECT_EQ(kv_tri_band_breaks(x.data(), 10), 6);
    x.resize(7);
    EXPECT_EQ(x, (std::vector<double>{0, 1, 2, 4, 6, 7, 8}));
    // Values only near the ends: the middle bands stay empty.
    std::vector<double> y = {0, 0.1, 0.2, 0.3, 7.7, 7.9, 8};
    EXPECT_EQ(kv_tri_band_breaks(y.data(), 6), 3);
    y.resize(4);
    EXPECT_EQ(y, (std::vector<double>{0, 1, 7, 8}));
    // A value at exactly 1/8 belongs to the first band.
    std::vector<double> z = {0, 1, 4.2, 4.4, 4.6, 4.8, 8};
    EXPECT_EQ(kv_tri_band_breaks(z.data(), 6), 3);
    z.resize(4);
    EXPECT_EQ(z, (std::vector<double>{0, 1, 4, 8}));
}

// ---------------------------------------------------------------------------
// The third vertex.

namespace {

// A bare mesh of free vertices at the points, all active.
struct Plane2 {
    KV_MESH* mesh = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    std::vector<KV_MESHVERTEX*> v;
    explicit Plane2(const std::vector<double>& xy)
    {
        for (size_t i = 0; i < xy.size(); i += 2) {
            const double P[3] = {xy[i], xy[i + 1], 0};
            KV_MESHVERTEX* x = kv_bld_mvert(P);
            x->flag = 1;
            kv_mesh_add_vertex(x, 0, mesh);
            v.push_back(x);
        }
    }
    KV_MESHEDGE* edge(int a, int b)
    {
        KV_MESHEDGE* e = kv_bld_medge(v[a], v[b]);
        e->flag = 1;
        kv_mesh_add_edge(e, 0, mesh);
        return e;
    }
    ~Plane2()
    {
        KV_OB* ob = mesh;
        kv_delete(&ob);
    }
};

}  // namespace

TEST(MFill, NeighbourRuleClosesATriangleWithoutScanning)
{
    Plane2 p({0, 0, 1, 0, 0.3, 1});
    KV_MESHEDGE* q = p.edge(0, 1);
    p.edge(1, 2);
    p.edge(2, 0);
    // The third vertex is not in the active run at all.
    p.v[2]->flag = 0;
    EXPECT_EQ(kv_mfill_vertex(q, p.v[0], p.v[1], p.v[0], 1e-4), p.v[2]);
}

TEST(MFill, CandidatesOnTheFrontLineAreNeverChosen)
{
    // (0.5, 1e-6) lies within D = |AB| tol of the line of A -> B.
    Plane2 p({0, 0, 1, 0, 0.5, 1e-6, 0.5, -1});
    KV_MESHEDGE* q = p.edge(0, 1);
    EXPECT_EQ(kv_mfill_vertex(q, p.v[0], p.v[1], p.v[2], 1e-4), nullptr);
    // Closer to the line than the tolerance but beyond it with a smaller one.
    EXPECT_EQ(kv_mfill_vertex(q, p.v[0], p.v[1], p.v[2], 1e-7), p.v[2]);
}

TEST(MFill, FirstOfEqualScoresWinsAndCrossingsAreRefused)
{
    // (0, 1) and (1, 1) see A -> B under 45 degrees each.
    Plane2 p({0, 0, 1, 0, 0, 1, 1, 1});
    KV_MESHEDGE* q = p.edge(0, 1);
    EXPECT_EQ(kv_mfill_vertex(q, p.v[0], p.v[1], p.v[2], 1e-4), p.v[2]);
    EXPECT_EQ(kv_mfill_vertex(q, p.v[0], p.v[1], p.v[3], 1e-4), p.v[3]);
    // A front edge across S - B rules (0, 1) out.
    Plane2 c({0, 0, 1, 0, 0.5, 3, 0.2, 0.5, 0.9, 0.9});
    KV_MESHEDGE* qc = c.edge(0, 1);
    c.edge(3, 4);
    EXPECT_EQ(kv_mfill_no_cross(c.v[2], c.v[0], c.v[1], qc, 1e-4), 0);
    EXPECT_EQ(kv_mfill_vertex(qc, c.v[0], c.v[1], c.v[2], 1e-4), c.v[3]);
}

namespace {

// The plain ring scan: a candidate replaces the result when its score
// beats the best so far and its sides cross nothing.
KV_MESHVERTEX* ring_scan(KV_MESHEDGE* q, KV_MESHVERTEX* A, KV_MESHVERTEX* B, KV_MESHVERTEX* r,
                         double tol)
{
    double M[2], n[2];
    kv_mfill_mid_normal(A, B, M, n);
    const double D = std::hypot(n[0], n[1]) * tol;
    KV_MESHVERTEX* P = kv_mfill_front_nbr(A, 1, M, n, D);
    KV_MESHVERTEX* N = kv_mfill_front_nbr(B, 0, M, n, D);
    if (P && N && P == N) return P;
    double Mp[2], np[2], Mn[2], nn[2];
    if (P) kv_mfill_mid_normal(P, A, Mp, np);
    if (N) kv_mfill_mid_normal(B, N, Mn, nn);
    auto beyond = [D](const double* s, const double* m, const double* k) {
        return (s[0] - m[0]) * k[0] + (s[1] - m[1]) * k[1] > D;
    };
    KV_MESHVERTEX* result = nullptr;
    double best = -1.0;
    KV_MESHVERTEX* S = r;
    do {
        if (!S->flag) break;
        const double* s = S->coordinates;
        if (S != A && S != B && beyond(s, M, n) && (!P || S == P || beyond(s, Mp, np)) &&
            (!N || S == N || beyond(s, Mn, nn))) {
            const double score = kv_mfill_angle_score(S, A, B);
            if (score > best && kv_mfill_no_cross(S, A, B, q, tol)) {
                result = S;
                best = score;
            }
        }
        S = S->next;
    } while (S != r);
    return result;
}

}  // namespace

TEST(MFill, SortedSearchPicksTheRingScansVertex)
{
    // Cocircular boundaries (ties everywhere), a star with interior points
    // and a square with a hole: every front edge from every start of the
    // candidate run.
    struct Case {
        const char* name;
        std::vector<double> outer;
        std::vector<std::vector<double>> holes;
    };
    std::vector<double> circle, star;
    for (int i = 0; i < 24; ++i) {
        const double a = 2 * M_PI * i / 24;
        circle.insert(circle.end(), {2 + std::cos(a), 1.5 + std::sin(a)});
        const double r = i % 2 ? 0.6 : 1.4;
        star.insert(star.end(), {2 + r * std::cos(a), 1.5 + r * std::sin(a)});
    }
    const Case cases[] = {{"circle", circle, {}},
                          {"star", star, {}},
                          {"holed square", kSquare4, {{1, 1, 1.5, 2.2, 2.5, 2, 3, 1}}}};
    for (const Case& c : cases) {
        KV_FACE* face = plane_face(4, 3, c.outer, c.holes);
        MeshHolder mesh(kv_tri_bnd_polygon(face, 0));
        ASSERT_NE(mesh.m, nullptr);
        kv_tri_interior_pts(mesh.m, face, 0);
        kv_mesh_to_uv(mesh.m);
        int checked = 0;
        for (KV_MESHEDGE* q : ring(mesh.m->edges))
            for (KV_MESHVERTEX* r : ring(mesh.m->vertices)) {
                EXPECT_EQ(kv_mfill_vertex(q, q->vertex[0], q->vertex[1], r, 1e-4),
                          ring_scan(q, q->vertex[0], q->vertex[1], r, 1e-4))
                    << c.name;
                ++checked;
            }
        EXPECT_GT(checked, 100) << c.name;
        drop(face);
    }
}

TEST(MFill, FrontToleranceFollowsTheScaledPlane)
{
    // The same square face at scales 1000 and 0.001 per parameter unit:
    // both fill completely.
    for (double s : {1000.0, 0.001}) {
        SrfData d;
        d.ku = {0, 1};
        d.kv = {0, 1};
        d.pts = {0, 0, 0, s, 0, 0, 0, s, 0, s, s, 0};
        KV_SURFACE* srf = make_srf(d);
        KV_BOUNDARY* ob = polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, nullptr);
        // The p-curves' 3-D lines lie on the unit square; put them on the
        // scaled one.
        for (KV_TEDGE* te : edges_of(ob)) kv_scale(te, std::array<double, 3>{0, 0, 0}.data(), s);
        KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ob);
        polygon_bnd({0.4, 0.4, 0.4, 0.6, 0.6, 0.6, 0.6, 0.4}, 1, face);
        for (KV_TEDGE* te : edges_of(face->ob->next)) kv_scale(te, std::array<double, 3>{0, 0, 0}.data(), s);
        MeshHolder mesh(kv_tri_bnd_polygon(face, 0));
        ASSERT_NE(mesh.m, nullptr);
        EXPECT_EQ(kv_tri_face_fill(mesh.m, face), 0) << s;
        check_face_mesh(mesh.m, face, off_plane, "scaled");
        drop(face);
    }
}

TEST(TriScale, ParameterPlaneFollowsTheControlPolygon)
{
    // A 10 x 2 rectangle over [1, 2] x [0, 0.5]: 10 and 4 per parameter unit.
    SrfData d;
    d.ku = {1, 2};
    d.kv = {0, 0.5};
    d.pts = {0, 0, 0, 10, 0, 0, 0, 2, 0, 10, 2, 0};
    KV_FACE* face = natural_face(make_srf(d), 1);
    MeshHolder mesh(static_cast<KV_MESH*>(kv_new(KV_MESH_ID)));
    const double P[3] = {1.5, 0.25, 0};
    KV_MESHVERTEX* v = kv_bld_mvert(P);
    kv_mesh_add_vertex(v, 0, mesh.m);
    EXPECT_EQ(kv_tri_scale_uv(face, mesh.m), 0);
    EXPECT_DOUBLE_EQ(v->coordinates[0], 5.0);
    EXPECT_DOUBLE_EQ(v->coordinates[1], 1.0);
    EXPECT_EQ(kv_tri_scale_uv(nullptr, mesh.m), -1);
    drop(face);
}

TEST(MFill, MeshWithoutEdgesComesBackUnchanged)
{
    KV_FACE* face = plane_face(4, 3, kSquare4, {});
    KV_MESH* empty = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    EXPECT_EQ(kv_tri_face_fill(empty, face), 0);
    EXPECT_EQ(kv_mesh_count(empty, 0), 0);
    EXPECT_EQ(kv_tri_face_fill(nullptr, face), -1);
    drop(empty);
    drop(face);
}

// ---------------------------------------------------------------------------
// Shells, parts and assemblies.

namespace {

// Merges vertices by position (1e-10) and checks the closed mesh: every
// undirected edge in exactly two triangles, once each way (consistent
// orientation); returns the enclosed volume (divergence theorem).
double closed_volume(KV_MESH* mesh, const char* what)
{
    SCOPED_TRACE(what);
    std::vector<std::array<double, 3>> pts;
    auto id = [&pts](const double* P) {
        for (size_t i = 0; i < pts.size(); ++i)
            if (std::fabs(pts[i][0] - P[0]) <= 1e-10 && std::fabs(pts[i][1] - P[1]) <= 1e-10 &&
                std::fabs(pts[i][2] - P[2]) <= 1e-10)
                return static_cast<int>(i);
        pts.push_back({P[0], P[1], P[2]});
        return static_cast<int>(pts.size() - 1);
    };
    std::map<std::pair<int, int>, int> directed;
    double vol = 0.0;
    for (KV_MESHFACE* f : ring(mesh->faces)) {
        const auto k = corners(f);
        int ids[3];
        for (int i = 0; i < 3; ++i) ids[i] = id(k[i]->coordinates);
        if (ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2]) continue;  // at a pole
        for (int i = 0; i < 3; ++i) ++directed[{ids[i], ids[(i + 1) % 3]}];
        const double* a = k[0]->coordinates;
        const double* b = k[1]->coordinates;
        const double* c = k[2]->coordinates;
        vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                a[2] * (b[0] * c[1] - b[1] * c[0])) /
               6.0;
    }
    for (const auto& [e, n] : directed) {
        EXPECT_EQ(n, 1) << "edge " << e.first << "-" << e.second;
        const auto back = directed.find({e.second, e.first});
        EXPECT_TRUE(back != directed.end() && back->second == 1)
            << "crack at " << e.first << "-" << e.second;
    }
    return vol;
}

int tick_calls = 0;
int stop_at_once(int, int)
{
    return ++tick_calls > 1;  // begin reports first; the first tick stops
}

}  // namespace

TEST(TriShell, ClosedShellsHaveNoCracksAndOutwardNormals)
{
    struct Case {
        const char* name;
        KV_SHELL* (*make)();
        double volume, rel;  // closed form and the crude mesh's allowance
        SurfaceTest off;
        bool convex;
    };
    // Inside a face the crude mesh has points only on the span grid: the
    // torus's tube and axis circles are cut at their four quarter points,
    // which leaves some 0.45 of its volume.
    const Case cases[] = {
        {"cube", cube_shell, 1.0, 1e-12, off_nothing, true},
        {"sphere", sphere_shell, 4.0 * M_PI / 3.0, 0.5, off_sphere, true},
        {"sphere of two faces", two_face_sphere_shell, 4.0 * M_PI / 3.0, 0.5, off_sphere, true},
        {"capped cylinder", capped_cylinder_shell, 2.0 * M_PI, 0.5, off_capped_cylinder, true},
        {"torus", torus_shell, 2.0 * M_PI * M_PI * 2.0, 0.6, off_torus, false},
        // Thinner tubes: cells of the span grid far longer round the axis
        // than round the tube once folded the front's triangles.
        {"torus of minor radius 0.5", [] { return torus_shell_minor(0.5); },
         2.0 * M_PI * M_PI * 2.0 * 0.25, 0.6, off_thin_torus, false},
        {"torus of minor radius 0.25", [] { return torus_shell_minor(0.25); },
         2.0 * M_PI * M_PI * 2.0 * 0.0625, 0.6, off_thinner_torus, false},
    };
    for (const Case& c : cases) {
        KV_SHELL* sh = c.make();
        ASSERT_NE(sh, nullptr) << c.name;
        MeshHolder mesh(kv_tri_shell(sh));
        ASSERT_NE(mesh.m, nullptr) << c.name;
        EXPECT_EQ(kv_check(mesh.m), 0) << c.name;
        const double v = closed_volume(mesh.m, c.name);
        EXPECT_GT(v, 0.0) << c.name;
        EXPECT_NEAR(v, c.volume, c.rel * c.volume) << c.name;
        for (KV_MESHVERTEX* x : ring(mesh.m->vertices)) EXPECT_LT(c.off(x->coordinates), 1e-10) << c.name;
        if (c.convex) {
            EXPECT_LT(v, c.volume * (1 + 1e-12)) << c.name;  // inscribed
        }
        // Shell mode: every vertex of a twinned trimmed edge may double.
        for (KV_MESHVERTEX* x : ring(mesh.m->vertices))
            if (x->type == 1) {
                EXPECT_EQ(x->on_seam, 1u) << c.name;
            }
        drop(sh);
    }
}

// The crude grid of a torus: 4 spans each way over equal domains; the
// longest control polygon round the axis is the outer row's square, 8 (2 + r);
// round the tube the longest is a corner column of the net, whose points
// stand sqrt 2 further out, (4 + 4 sqrt 2) r.  So the cells are
// (2 + r) / ((1 + sqrt 2) r / 2) times longer round the axis, and that way
// is cut into ceil((2 + r) / ((1 + sqrt 2) r)) to bring them within twice:
// 3 lines round the tube by 4 ceil(...) - 1 round the axis, none on the
// domain's edge.  The cuts stop where the lines would pass the grid's 128
// breaks: at most 127 / 4 parts a gap (the tube of minor radius 0.01).
TEST(TriShell, ThinTubesGetAGridOfNearlySquareCells)
{
    for (double r : {1.0, 0.5, 0.25, 0.01}) {
        SCOPED_TRACE(r);
        KV_SHELL* sh = torus_shell_minor(r);
        ASSERT_NE(sh, nullptr);
        MeshHolder mesh(kv_tri_shell(sh));
        ASSERT_NE(mesh.m, nullptr);
        const int k = std::min(static_cast<int>(std::ceil((2 + r) / ((1 + std::sqrt(2.0)) * r))), 127 / 4);
        int inner = 0;
        double dom[4];
        ASSERT_EQ(kv_domain((KV_OB*)sh->face0->srf, dom), 0);
        for (KV_MESHVERTEX* x : ring(mesh.m->vertices)) {
            if (x->type != 2) continue;
            ++inner;
            // dom: u and v of the first corner, then of the last.
            EXPECT_GT(x->parameter[0], dom[0]);
            EXPECT_LT(x->parameter[0], dom[2]);
            EXPECT_GT(x->parameter[1], dom[1]);
            EXPECT_LT(x->parameter[1], dom[3]);
        }
        EXPECT_EQ(inner, 3 * (4 * k - 1));
        drop(sh);
    }
}

// A cube's edges fold by a right angle: each is a crease, unless either
// side says its faces meet tangentially (gcon 1), which is trusted without
// looking at the normals.  A torus's seams are smooth by their normals.
TEST(TriShell, CreaseUnlessEitherSideIsTangent)
{
    KV_SHELL* sh = cube_shell();
    ASSERT_NE(sh, nullptr);
    const int sides[][3] = {
        // gcon of the edge, of its twin; a crease
        {0, 0, 1}, {-1, -1, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {0, 2, 0},
    };
    int pairs = 0;
    for (KV_TEDGE* te : shell_edges(sh)) {
        if (!te->twin) continue;
        ++pairs;
        const int32_t keep[2] = {te->gcon, te->twin->gcon};
        for (const auto& c : sides) {
            SCOPED_TRACE(testing::Message() << "gcon " << c[0] << ", twin " << c[1]);
            te->gcon = c[0];
            te->twin->gcon = c[1];
            EXPECT_EQ(kv_te_crease(te), c[2]);
            EXPECT_EQ(kv_te_crease(te->twin), c[2]);
        }
        te->gcon = keep[0];
        te->twin->gcon = keep[1];
    }
    EXPECT_EQ(pairs, 24);
    EXPECT_EQ(kv_te_crease(nullptr), 0);
    // A side without its parameter curve cannot be looked at: no crease.
    for (KV_TEDGE* te : shell_edges(sh)) {
        if (!te->twin) continue;
        te->gcon = te->twin->gcon = 0;
        KV_CURVE* keep = te->twin->pedge;
        te->twin->pedge = nullptr;
        EXPECT_EQ(kv_te_crease(te), 0);
        te->twin->pedge = keep;
        EXPECT_EQ(kv_te_crease(te), 1);
        break;
    }
    drop(sh);

    // The sphere's seam runs from pole to pole inside one face: its two
    // sides are compared end against the same end, never across.
    KV_SHELL* sphere = sphere_shell();
    ASSERT_NE(sphere, nullptr);
    int sphere_seams = 0;
    for (KV_TEDGE* te : shell_edges(sphere)) {
        if (!te->twin) continue;
        ++sphere_seams;
        te->gcon = te->twin->gcon = 0;
        EXPECT_EQ(kv_te_crease(te), 0);
    }
    EXPECT_GT(sphere_seams, 0);
    drop(sphere);

    KV_SHELL* torus = torus_shell_minor(0.5);
    ASSERT_NE(torus, nullptr);
    int seams = 0;
    for (KV_TEDGE* te : shell_edges(torus)) {
        if (!te->twin) continue;
        ++seams;
        te->gcon = te->twin->gcon = 0;
        EXPECT_EQ(kv_te_crease(te), 0);
    }
    EXPECT_GT(seams, 0);
    drop(torus);
}

TEST(TriShell, TwinEdgesGetTheSameVertices)
{
    KV_SHELL* sh = cube_shell();
    MeshHolder mesh(kv_tri_shell(sh));
    ASSERT_NE(mesh.m, nullptr);
    std::map<KV_TEDGE*, std::set<std::array<double, 3>>> on;
    for (KV_MESHVERTEX* v : ring(mesh.m->vertices))
        if (v->type == 1) on[static_cast<KV_TEDGE*>(v->object)].insert(
            {v->coordinates[0], v->coordinates[1], v->coordinates[2]});
    int pairs = 0;
    for (KV_TEDGE* te : shell_edges(sh)) {
        if (!te->edge || !te->twin) continue;
        // A vertex set holds the edge's start; compare the inner points
        // and ends of both sides.
        std::set<std::array<double, 3>> a = on[te], b = on[te->twin];
        double d[2], P[3], Q[3];
        kv_domain(te->edge, d);
        kv_eval1_0(d[0], te->edge, P);
        kv_eval1_0_left(d[1], te->edge, Q);
        a.insert({Q[0], Q[1], Q[2]});
        b.insert({P[0], P[1], P[2]});
        EXPECT_EQ(a, b);
        ++pairs;
    }
    EXPECT_EQ(pairs, 12);
    drop(sh);
}

TEST(TriShell, FaceWithoutPolygonIsSkippedWhereverItStands)
{
    KV_SHELL* sh = cube_shell();
    std::vector<KV_FACE*> faces = faces_of(sh);
    for (size_t which : {size_t{0}, size_t{3}}) {
        KV_BOUNDARY* keep = faces[which]->ob;
        faces[which]->ob = nullptr;
        MeshHolder mesh(kv_tri_shell(sh));
        faces[which]->ob = keep;
        ASSERT_NE(mesh.m, nullptr) << which;
        MeshHolder one(kv_tri_face(faces[which]));
        MeshHolder all(kv_tri_shell(sh));
        EXPECT_EQ(kv_mesh_count(mesh.m, 2), kv_mesh_count(all.m, 2) - kv_mesh_count(one.m, 2));
    }
    // No face gives a polygon: no mesh.
    std::vector<KV_BOUNDARY*> keep;
    for (KV_FACE* f : faces) keep.push_back(f->ob), f->ob = nullptr;
    EXPECT_EQ(kv_tri_shell(sh), nullptr);
    for (size_t i = 0; i < faces.size(); ++i) faces[i]->ob = keep[i];
    drop(sh);
}

TEST(TriShell, StopAfterTheFirstFace)
{
    KV_SHELL* sh = cube_shell();
    tick_calls = 0;
    KV_TICK_FN old = kv_set_tick_callback(stop_at_once);
    EXPECT_EQ(kv_tri_shell(sh), nullptr);
    EXPECT_EQ(tick_calls, 3);  // begin, the tick after the first face, end
    kv_set_tick_callback(old);
    drop(sh);
}

TEST(TriShell, PartsAndAssembliesJoinTheirMembers)
{
    KV_SHELL* a = cube_shell();
    KV_SHELL* b = sphere_shell();
    MeshHolder ma(kv_tri_shell(a)), mb(kv_tri_shell(b));
    const int fa = kv_mesh_count(ma.m, 2), fb = kv_mesh_count(mb.m, 2);
    // The first part of the two shells, the second with a shell of no polygon.
    a->next = a->prev = b;
    b->next = b->prev = a;
    KV_PART* p1 = kv_bld_part(nullptr, nullptr, nullptr, a);
    KV_SHELL* bad = sheet_shell(0);
    KV_BOUNDARY* keep = bad->face0->ob;
    bad->face0->ob = nullptr;
    KV_PART* p2 = kv_bld_part(nullptr, nullptr, nullptr, bad);
    MeshHolder mp(kv_tri_part(p1));
    ASSERT_NE(mp.m, nullptr);
    EXPECT_EQ(kv_mesh_count(mp.m, 2), fa + fb);
    EXPECT_EQ(kv_check(mp.m), 0);
    EXPECT_EQ(kv_tri_part(p2), nullptr);
    // The assembly starts from the first part that yields a mesh.
    p2->next = p2->prev = p1;
    p1->next = p1->prev = p2;
    KV_ASSEMBLY* as = static_cast<KV_ASSEMBLY*>(kv_new(KV_ASSEMBLY_ID));
    as->part0 = p2;
    MeshHolder mas(kv_tri_assembly(as));
    ASSERT_NE(mas.m, nullptr);
    EXPECT_EQ(kv_mesh_count(mas.m, 2), fa + fb);
    bad->face0->ob = keep;
    as->part0 = nullptr;
    p1->next = p1->prev = p1;
    p2->next = p2->prev = p2;
    drop(as);
    drop(p1);
    drop(p2);
}

// ---------------------------------------------------------------------------
// Edge tangents.

TEST(MeshTangents, SharedEdgesTakeChordLengthCurveTangents)
{
    KV_SHELL* sh = cube_shell();
    MeshHolder mesh(kv_tri_shell(sh));
    ASSERT_NE(mesh.m, nullptr);
    std::vector<KV_MESHEDGE*> along;
    for (KV_MESHEDGE* e : ring(mesh.m->edges))
        if (e->on_tedge) along.push_back(e);
    EXPECT_EQ(kv_mesh_tangents(mesh.m), 0);
    for (KV_MESHEDGE* e : ring(mesh.m->edges)) {
        EXPECT_TRUE(e->tangent0 && e->tangent1);
        EXPECT_EQ(e->on_tedge, 0u);
    }
    for (KV_MESHEDGE* e : along) {
        const double* a = e->vertex[0]->coordinates;
        const double* b = e->vertex[1]->coordinates;
        // Straight cube edges: the tangents are the chord, either way.
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(e->tangent[0][c], b[c] - a[c], 1e-12);
            EXPECT_NEAR(e->tangent[1][c], a[c] - b[c], 1e-12);
        }
    }
    drop(sh);
}

TEST(MeshTangents, OpenBoundaryAndGridTakeSurfaceTangents)
{
    // On S(u, v) = (u, v, 0) the surface tangents are the chords.
    KV_SHELL* sh = sheet_shell(0);
    MeshHolder mesh(kv_tri_shell(sh));
    ASSERT_NE(mesh.m, nullptr);
    EXPECT_EQ(kv_mesh_tangents(mesh.m), 0);
    for (KV_MESHEDGE* e : ring(mesh.m->edges)) {
        const double* a = e->vertex[0]->coordinates;
        const double* b = e->vertex[1]->coordinates;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(e->tangent[0][c], b[c] - a[c], 1e-12);
            EXPECT_NEAR(e->tangent[1][c], a[c] - b[c], 1e-12);
        }
    }
    drop(sh);
    // A grid of surface vertices: 0.
    KV_SURFACE* srf = plane_srf(0, 1, 0, 1);
    KV_MESH* grid = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    KV_MESHVERTEX* v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = kv_bld_mvert_srf(srf, i % 2, i / 2);
        kv_mesh_add_vertex(v[i], 0, grid);
    }
    const int ends[5][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {0, 3}};
    for (const auto& e : ends) kv_mesh_add_edge(kv_bld_medge(v[e[0]], v[e[1]]), 0, grid);
    EXPECT_EQ(kv_mesh_tangents(grid), 0);
    for (KV_MESHEDGE* e : ring(grid->edges)) EXPECT_TRUE(e->tangent0 && e->tangent1);
    // A vertex on a plain curve: 1, its edge keeps no tangent at that end.
    const double a[3] = {0, 0, 1}, b[3] = {1, 0, 1};
    KV_CURVE* line = kv_crv_line_t(0, 1, a, b, 3);
    KV_MESHVERTEX* cv = kv_bld_mvert_crv(line, 0.5);
    kv_mesh_add_vertex(cv, 0, grid);
    KV_MESHEDGE* ce = kv_bld_medge(v[0], cv);
    kv_mesh_add_edge(ce, 0, grid);
    EXPECT_EQ(kv_mesh_tangents(grid), 1);
    EXPECT_FALSE(ce->tangent0);
    EXPECT_FALSE(ce->tangent1);
    EXPECT_EQ(kv_mesh_tangents(nullptr), -1);
    drop(grid);
    drop(line);
    drop(srf);
}

TEST(MeshTangents, PoleVerticesTakeTheOtherEndsU)
{
    const double c0[3] = {0, 0, 0};
    KV_FACE* face = natural_face(make_srf(sphere_data(1, c0)), 1);
    MeshHolder mesh(kv_tri_face(face));
    ASSERT_NE(mesh.m, nullptr);
    EXPECT_EQ(kv_mesh_tangents(mesh.m), 0);
    int seen = 0;
    for (KV_MESHVERTEX* v : ring(mesh.m->vertices)) {
        if (!v->singular) continue;
        for (unsigned i = 0; i < v->edgecnt; ++i) {
            KV_MESHEDGE* e = v->edge[i];
            const int here = e->vertex[0] == v ? 0 : 1;
            const double* T = e->tangent[here];
            const double* W = e->vertex[1 - here]->coordinates;
            // At a pole the surface's v tangent is horizontal and points
            // towards the meridian of the other end.
            EXPECT_NEAR(T[2], 0.0, 1e-9);
            if (std::hypot(W[0], W[1]) > 1e-9) {
                EXPECT_GT(T[0] * W[0] + T[1] * W[1], 0.0);
                EXPECT_NEAR(T[0] * W[1] - T[1] * W[0], 0.0, 1e-9);
            }
            ++seen;
        }
    }
    EXPECT_GT(seen, 2);
    drop(face);
}

}  // namespace shtri_test

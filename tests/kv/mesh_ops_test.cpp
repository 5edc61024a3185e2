// Kernel mesh building and queries: vertices on curves, surfaces, faces and
// trimmed edges against the plane S(u, v) = (u, v, 0) and straight lines
// (so parameters and points agree in closed form), corner labels, normals
// and orientation against the corners' coordinates, midpoints, ring
// numbering, and the refusals of full counts and failed allocations.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's record of heap blocks (its runtime's own calls).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv_srf_util.h"
#include "mesh_fixtures.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace mesh_ops_test {

using namespace kvtest;

namespace {

using Vec = std::array<double, 3>;

Vec coords(const KV_MESHVERTEX* v)
{
    return {v->coordinates[0], v->coordinates[1], v->coordinates[2]};
}

void del(KV_OB* ob)
{
    kv_delete(&ob);
}

// The bytes of the heap block holding the kernel allocation p, as the
// address sanitizer recorded them; 0 without it.  The block starts a small
// head before p.
size_t heap_block_bytes(const void* p)
{
#if defined(__SANITIZE_ADDRESS__)
    for (size_t head : {8, 16, 32})
        if (__sanitizer_get_ownership(static_cast<const char*>(p) - head))
            return __sanitizer_get_allocated_size(static_cast<const char*>(p) - head);
#else
    (void)p;
#endif
    return 0;
}

// A triangle on three vertices: edges K0 -> K1, K1 -> K2, K2 -> K0 as built
// (vertex[0] first), the face with K0 the start of edge[2].
struct Tri {
    KV_MESHVERTEX* k[3];
    KV_MESHEDGE* e[3];  // e[0] K1 -> K2, e[1] K2 -> K0, e[2] K0 -> K1
    KV_MESHFACE* f;
};

Tri tri(KV_MESHVERTEX* a, KV_MESHVERTEX* b, KV_MESHVERTEX* c)
{
    Tri t{{a, b, c}, {kv_bld_medge(b, c), kv_bld_medge(c, a), kv_bld_medge(a, b)}, nullptr};
    t.f = kv_bld_mface(t.e[0], 0, t.e[1], 0, t.e[2], 0);
    return t;
}

void free_tri(Tri& t)
{
    for (KV_MESHVERTEX* v : t.k) del(v);
}

// Vertices on the plane [0, 1]^2 (through the surface or a face on it).
Tri uv_tri(KV_OB* on, std::array<double, 6> uv)
{
    return tri(kv_bld_mvert_srf(on, uv[0], uv[1]), kv_bld_mvert_srf(on, uv[2], uv[3]),
               kv_bld_mvert_srf(on, uv[4], uv[5]));
}

// ---------------------------------------------------------------------------
// Vertices.

TEST(MeshVertex, OnCurvesAndSurfaces)
{
    const double A[3] = {1, 2, 3}, B[3] = {3, 2, -1};
    KV_CURVE* line = kv_crv_line_t(0, 2, A, B, 3);
    KV_MESHVERTEX* v = kv_bld_mvert_crv(line, 0.5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(coords(v), Vec({1.5, 2, 2}));
    EXPECT_EQ(v->type, 1u);
    EXPECT_EQ(v->flag, 0u);
    KV_OB* ob = nullptr;
    double p[2];
    EXPECT_EQ(kv_mvert_get_param(v, &ob, p), 0);
    EXPECT_EQ(ob, line);
    EXPECT_EQ(p[0], 0.5);
    EXPECT_EQ(p[1], 0.5);
    EXPECT_EQ(kv_check(v), 0);
    std::string text;
    {
        PrintCapture cap;
        kv_print(v, 1);
        text = cap.text();
    }
    EXPECT_NE(text.find("( KV_CURVE )  parameter: ( 0.5 )\n"), std::string::npos) << text;
    // Moving it flags it; a copy keeps the moved point and the flag.
    const double Q[3] = {9, 9, 9};
    EXPECT_EQ(kv_mvert_set_pt(Q, v), 0);
    EXPECT_EQ(v->flag, 1u);
    KV_OB* c = kv_copy(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kv_compare(v, c), 0);
    EXPECT_EQ(static_cast<KV_MESHVERTEX*>(c)->object, line);
    del(c);
    // Onto a surface: type 2, the point stays.
    KV_SURFACE* plane = plane_srf(0, 1, 0, 1);
    const double uv[2] = {0.25, 0.75};
    EXPECT_EQ(kv_mvert_set_param(plane, uv, v), 0);
    EXPECT_EQ(v->type, 2u);
    EXPECT_EQ(coords(v), Vec({9, 9, 9}));
    EXPECT_EQ(kv_mvert_get_param(v, nullptr, p), 0);
    EXPECT_EQ(p[1], 0.75);
    {
        PrintCapture cap;
        kv_print(v, 1);
        text = cap.text();
    }
    EXPECT_NE(text.find("( KV_SURFACE )  parameter: ( 0.25, 0.75 )\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" FLAG=1\n"), std::string::npos) << text;
    // Back onto the curve: both values the curve parameter.
    EXPECT_EQ(kv_mvert_set_param(line, uv, v), 0);
    EXPECT_EQ(v->type, 1u);
    EXPECT_EQ(v->parameter[1], 0.25);
    KV_POINT* pt = make_point({1, 2, 3});
    EXPECT_EQ(kv_mvert_set_param(pt, uv, v), -1);
    EXPECT_EQ(kv_mvert_set_param(nullptr, uv, v), -1);
    EXPECT_EQ(kv_mvert_set_param(line, nullptr, v), -1);
    KV_MESHVERTEX* s = kv_bld_mvert_srf(plane, 0.25, 0.5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(coords(s), Vec({0.25, 0.5, 0}));
    EXPECT_EQ(kv_check(s), 0);
    KV_MESHVERTEX* free_v = kv_bld_mvert(nullptr);
    EXPECT_EQ(coords(free_v), Vec({0, 0, 0}));
    EXPECT_EQ(kv_mvert_set_param(plane, uv, free_v), -1);
    EXPECT_EQ(kv_mvert_get_param(free_v, &ob, p), -1);
    EXPECT_EQ(kv_mvert_set_pt(A, free_v), 0);
    EXPECT_EQ(free_v->flag, 0u);
    EXPECT_EQ(kv_mvert_set_pt(nullptr, free_v), 0);
    EXPECT_EQ(coords(free_v), Vec({0, 0, 0}));
    EXPECT_EQ(kv_mvert_get_pt(free_v, nullptr), -1);
    EXPECT_EQ(kv_mvert_get_pt(nullptr, p), -1);
    EXPECT_EQ(kv_mvert_set_pt(A, nullptr), -1);
    // Nothing to evaluate: no vertex.
    EXPECT_EQ(kv_bld_mvert_crv(pt, 0.5), nullptr);
    EXPECT_EQ(kv_bld_mvert_srf(line, 0.5, 0.5), nullptr);
    EXPECT_EQ(kv_bld_mvert_crv(nullptr, 0.5), nullptr);
    for (KV_OB* o : {(KV_OB*)v, (KV_OB*)s, (KV_OB*)free_v, (KV_OB*)pt, (KV_OB*)plane, (KV_OB*)line}) del(o);
}

TEST(MeshVertex, SingularAndSeamChecksFollowTheSourceObject)
{
    const double C[3] = {0, 0, 0};
    KV_SURFACE* sphere = make_srf(sphere_data(1, C));
    KV_SURFACE* plane = plane_srf(0, 1, 0, 1);
    for (KV_SURFACE* srf : {sphere, plane}) {
        KV_MESHVERTEX* v = kv_bld_mvert_srf(srf, 0.5, 0.5);
        ASSERT_NE(v, nullptr);
        for (int s = 1; s <= 4; ++s) {
            v->singular = s;
            const bool collapsed = kv_srf_edge_singular(srf, s - 1) != 0;
            EXPECT_EQ(kv_check(v), collapsed ? 0 : 18 + s) << s;
        }
        v->singular = 0;
        v->on_seam = 2;
        EXPECT_EQ(kv_check(v), 0);
        del(v);
    }
    // A sphere has its two poles, a plane none.
    int poles = 0;
    for (int s = 0; s < 4; ++s) poles += kv_srf_edge_singular(sphere, s);
    EXPECT_EQ(poles, 2);
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    KV_CURVE* line = kv_crv_line_t(0, 1, A, B, 3);
    KV_MESHVERTEX* v = kv_bld_mvert_crv(line, 0.5);
    v->on_seam = 1;
    EXPECT_EQ(kv_check(v), 18);
    v->on_seam = 0;
    v->singular = 2;
    EXPECT_EQ(kv_check(v), 20);
    v->singular = 0;
    // A vertex tied to an object of the wrong kind.
    v->object = plane;
    EXPECT_EQ(kv_check(v), 13);
    v->type = 2;
    v->object = line;
    EXPECT_EQ(kv_check(v), 14);
    v->object = plane;
    EXPECT_EQ(kv_check(v), 0);
    for (KV_OB* o : {(KV_OB*)v, (KV_OB*)line, (KV_OB*)sphere, (KV_OB*)plane}) del(o);
}

TEST(MeshVertex, SingularParam)
{
    struct Row {
        int singular;
        std::array<double, 2> want;
    };
    for (Row r : {Row{1, {5, 2}}, Row{3, {5, 2}}, Row{2, {1, 6}}, Row{4, {1, 6}}, Row{0, {1, 2}},
                  Row{5, {1, 2}}}) {
        double uv[2] = {1, 2};
        const double other[2] = {5, 6};
        kv_mvert_singular_param(r.singular, uv, other);
        EXPECT_EQ(uv[0], r.want[0]) << r.singular;
        EXPECT_EQ(uv[1], r.want[1]) << r.singular;
    }
}

// ---------------------------------------------------------------------------
// Edges.

// Arrays that lose entries are cut to the size their count gives, needing
// no allocation that could fail (a failed one used to keep the larger
// array while the size went by the count): a hub of nine spokes losing
// one, and an edge of three faces losing one.  The block sizes are the
// address sanitizer's own record of each heap block.
TEST(MeshVertex, ArraysShrinkWithoutAllocating)
{
    KV_MESHVERTEX* hub = kv_bld_mvert(nullptr);
    std::vector<KV_MESHVERTEX*> rim;
    std::vector<KV_MESHEDGE*> spokes;
    for (int i = 0; i < 9; ++i) {
        const double P[3] = {std::cos(i), std::sin(i), 0};
        rim.push_back(kv_bld_mvert(P));
        spokes.push_back(kv_bld_medge(hub, rim.back()));
    }
    ASSERT_EQ(hub->edgecnt, 9u);
    const size_t size9 = kv_mem_size(hub);
    const size_t block9 = heap_block_bytes(hub->edge);
    kv_alloc_fail_at(1);
    del(spokes[8]);
    const long made = kv_alloc_count();
    kv_alloc_fail_at(0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(hub->edgecnt, 8u);
    EXPECT_EQ(size9 - kv_mem_size(hub), 8 * sizeof(KV_MESHEDGE*));
    if (block9 > 0) {
        EXPECT_EQ(block9 - heap_block_bytes(hub->edge), 8 * sizeof(KV_MESHEDGE*));
    }
    // An edge's faces: three fins on the first spoke, hub -> rim 0 -> rim k
    // -> hub, then one gone.
    KV_MESHEDGE* e = spokes[0];
    std::vector<KV_MESHFACE*> faces;
    std::vector<KV_MESHEDGE*> cross;
    for (int k = 1; k <= 3; ++k) {
        cross.push_back(kv_bld_medge(rim[0], rim[k]));
        faces.push_back(kv_bld_mface(e, 0, cross.back(), 0, spokes[k], 1));
        ASSERT_NE(faces.back(), nullptr);
    }
    ASSERT_EQ(e->facecnt, 3u);
    const size_t block3 = heap_block_bytes(e->face);
    kv_alloc_fail_at(1);
    del(faces[2]);
    const long made_f = kv_alloc_count();
    kv_alloc_fail_at(0);
    EXPECT_EQ(made_f, 0);
    EXPECT_EQ(e->facecnt, 2u);
    if (block3 > 0) {
        EXPECT_EQ(block3 - heap_block_bytes(e->face), 2 * sizeof(KV_MESHFACE*));
    }
    del(faces[1]);
    del(faces[0]);
    for (KV_MESHEDGE* c : cross) del(c);
    for (int i = 0; i < 8; ++i) del(spokes[i]);
    for (KV_MESHVERTEX* r : rim) del(r);
    del(hub);
}

TEST(MeshEdge, VerticesEndPointsAndTangents)
{
    const double A[3] = {0, 0, 0}, B[3] = {3, 6, 9};
    KV_MESHVERTEX* a = kv_bld_mvert(A);
    KV_MESHVERTEX* b = kv_bld_mvert(B);
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    KV_MESHVERTEX *x = nullptr, *y = nullptr;
    EXPECT_EQ(kv_medge_vertices(e, &x, &y), 0);
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
    double P0[3], P1[3], T0[3], T1[3];
    EXPECT_EQ(kv_medge_end_pts(e, P0, P1), 0);
    EXPECT_EQ(P1[2], 9.0);
    EXPECT_EQ(kv_medge_tangents(e, T0, T1), 0);
    EXPECT_EQ(Vec({T0[0], T0[1], T0[2]}), Vec({1, 2, 3}));
    EXPECT_EQ(Vec({T1[0], T1[1], T1[2]}), Vec({-1, -2, -3}));
    e->tangent1 = 1;
    e->tangent[1][0] = 7;
    EXPECT_EQ(kv_medge_tangents(e, nullptr, T1), 0);
    EXPECT_EQ(T1[0], 7.0);
    EXPECT_EQ(kv_medge_tangents(nullptr, T0, T1), -1);
    KV_OB* ob = nullptr;
    double p[2];
    EXPECT_EQ(kv_medge_params(e, &ob, p, &ob, p), -1);  // free ends
    e->vertex[1] = nullptr;
    EXPECT_EQ(kv_medge_vertices(e, &x, nullptr), 0);
    EXPECT_EQ(kv_medge_vertices(e, &x, &y), -1);
    EXPECT_EQ(kv_medge_end_pts(e, P0, P1), -1);
    e->vertex[1] = b;
    EXPECT_EQ(kv_medge_vertices(nullptr, &x, &y), -1);
    EXPECT_EQ(kv_bld_medge(a, nullptr), nullptr);
    EXPECT_EQ(a->edgecnt, 1u);
    del(a);
    del(b);
}

// Midpoints on the plane S(u, v) = (u, v, 0) and on straight lines.
TEST(MeshEdge, MidpointOnTheUnderlyingGeometry)
{
    KV_SURFACE* plane = plane_srf(0, 1, 0, 1);
    KV_SURFACE* other = plane_srf(0, 1, 0, 1);
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0}, C[3] = {0, 0, 4};
    KV_CURVE* x_axis = kv_crv_line_t(0, 2, A, B, 3);  // (t, 0, 0)
    KV_CURVE* z_axis = kv_crv_line_t(0, 1, A, C, 3);  // (0, 0, 4t)
    struct Row {
        const char* name;
        std::function<KV_MESHVERTEX*()> a, b;
        unsigned at0, at1;
        int result;
        Vec point;
        KV_OB* ob;
        std::array<double, 2> params;
    };
    const Row rows[] = {
        {"free and surface", [] { const double P[3] = {1, 1, 1}; return kv_bld_mvert(P); },
         [&] { return kv_bld_mvert_srf(plane, 0.5, 0.5); }, 0, 0, 0, {0.75, 0.75, 0.5}, nullptr, {0, 0}},
        {"surface ends", [&] { return kv_bld_mvert_srf(plane, 0.2, 0.4); },
         [&] { return kv_bld_mvert_srf(plane, 0.6, 0.8); }, 0, 0, 2, {0.4, 0.6, 0}, plane, {0.4, 0.6}},
        {"bottom singular end",
         [&] {
             KV_MESHVERTEX* v = kv_bld_mvert_srf(plane, 0.9, 0.0);
             v->singular = 1;
             return v;
         },
         [&] { return kv_bld_mvert_srf(plane, 0.3, 0.5); }, 0, 0, 2, {0.3, 0.25, 0}, plane, {0.3, 0.25}},
        {"left singular end",
         [&] { return kv_bld_mvert_srf(plane, 0.2, 0.2); },
         [&] {
             KV_MESHVERTEX* v = kv_bld_mvert_srf(plane, 0.0, 0.9);
             v->singular = 4;
             return v;
         },
         0, 0, 2, {0.1, 0.2, 0}, plane, {0.1, 0.2}},
        {"two surfaces", [&] { return kv_bld_mvert_srf(plane, 0.2, 0.4); },
         [&] { return kv_bld_mvert_srf(other, 0.6, 0.8); }, 0, 0, -1, {}, nullptr, {}},
        {"one curve", [&] { return kv_bld_mvert_crv(x_axis, 0.2); },
         [&] { return kv_bld_mvert_crv(x_axis, 1.0); }, 0, 0, 1, {0.6, 0, 0}, x_axis, {0.6, 0.6}},
        {"end at the curve's start", [&] { return kv_bld_mvert_crv(x_axis, 0.4); },
         [&] { return kv_bld_mvert_crv(x_axis, 1.0); }, 1, 0, 1, {0.5, 0, 0}, x_axis, {0.5, 0.5}},
        // The end vertex[1] lies at the end of the z axis, i.e. where the
        // x axis starts; it moves onto the x axis at its domain end 2.
        {"end moved onto the other curve", [&] { return kv_bld_mvert_crv(x_axis, 1.0); },
         [&] { return kv_bld_mvert_crv(z_axis, 0.0); }, 0, 2, 1, {1.5, 0, 0}, x_axis, {1.5, 1.5}},
        {"two curves, no end flag", [&] { return kv_bld_mvert_crv(x_axis, 1.0); },
         [&] { return kv_bld_mvert_crv(z_axis, 0.0); }, 0, 0, -1, {}, nullptr, {}},
        {"both end flags", [&] { return kv_bld_mvert_crv(x_axis, 1.0); },
         [&] { return kv_bld_mvert_crv(x_axis, 0.0); }, 2, 1, -1, {}, nullptr, {}},
        {"curve and surface", [&] { return kv_bld_mvert_crv(x_axis, 1.0); },
         [&] { return kv_bld_mvert_srf(plane, 0.6, 0.8); }, 0, 0, -1, {}, nullptr, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_MESHVERTEX* a = r.a();
        KV_MESHVERTEX* b = r.b();
        KV_MESHEDGE* e = kv_bld_medge(a, b);
        e->at_end0 = r.at0;
        e->at_end1 = r.at1;
        double P[3] = {-7, -7, -7}, params[2] = {-7, -7};
        KV_OB* ob = (KV_OB*)&P;
        EXPECT_EQ(kv_medge_midpoint(e, P, &ob, params), r.result);
        if (r.result >= 0) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(P[i], r.point[i], 1e-14) << i;
        }
        if (r.result > 0) {
            EXPECT_EQ(ob, r.ob);
            EXPECT_NEAR(params[0], r.params[0], 1e-14);
            EXPECT_NEAR(params[1], r.params[1], 1e-14);
        }
        // Without an object output the chord's midpoint.
        EXPECT_EQ(kv_medge_midpoint(e, P, nullptr, params), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(P[i], 0.5 * (a->coordinates[i] + b->coordinates[i]));
        del(a);
        del(b);
    }
    double out[3];
    EXPECT_EQ(kv_medge_midpoint(nullptr, out, nullptr, nullptr), -1);
    for (KV_OB* o : {(KV_OB*)plane, (KV_OB*)other, (KV_OB*)x_axis, (KV_OB*)z_axis}) del(o);
}

// Trimmed edges of a natural face on the plane: their points are (u, v, 0),
// so the p-curve's (u, v) of a vertex on one is its x and y.
TEST(MeshEdge, MidpointAcrossTrimmedEdgesAndTheirFace)
{
    KV_FACE* face = natural_face(plane_srf(0, 1, 0, 1), 1);
    ASSERT_NE(face, nullptr);
    std::vector<KV_TEDGE*> sides = edges_of(face->ob);
    ASSERT_EQ(sides.size(), 4u);
    const auto on_side = [](KV_TEDGE* te, double f) {
        double d[2];
        kv_domain(te, d);
        return kv_bld_mvert_crv(te, d[0] + f * (d[1] - d[0]));
    };
    // A trimmed-edge end and a face end.
    KV_MESHVERTEX* a = on_side(sides[0], 0.25);
    ASSERT_NE(a, nullptr);
    KV_MESHVERTEX* b = kv_bld_mvert_srf(face, 0.5, 0.5);
    ASSERT_NE(b, nullptr);
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    double P[3], params[2];
    KV_OB* ob = nullptr;
    EXPECT_EQ(kv_medge_midpoint(e, P, &ob, params), 2);
    EXPECT_EQ(ob, face);
    EXPECT_NEAR(params[0], 0.5 * (a->coordinates[0] + 0.5), 1e-9);
    EXPECT_NEAR(params[1], 0.5 * (a->coordinates[1] + 0.5), 1e-9);
    EXPECT_NEAR(P[0], params[0], 1e-9);
    EXPECT_NEAR(P[2], 0.0, 1e-12);
    // Ends on two sides, the edge across the face.
    KV_MESHVERTEX* c = on_side(sides[1], 0.5);
    KV_MESHEDGE* across = kv_bld_medge(a, c);
    EXPECT_EQ(kv_medge_midpoint(across, P, &ob, params), 2);
    EXPECT_EQ(ob, face);
    EXPECT_NEAR(params[0], 0.5 * (a->coordinates[0] + c->coordinates[0]), 1e-9);
    EXPECT_NEAR(params[1], 0.5 * (a->coordinates[1] + c->coordinates[1]), 1e-9);
    // Along one trimmed edge: the curve's point at the mean parameter.
    KV_MESHVERTEX* d = on_side(sides[0], 0.75);
    KV_MESHEDGE* along = kv_bld_medge(a, d);
    along->on_tedge = 1;
    EXPECT_EQ(kv_medge_midpoint(along, P, &ob, params), 1);
    EXPECT_EQ(ob, sides[0]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(P[i], 0.5 * (a->coordinates[i] + d->coordinates[i]), 1e-9);
    // The same ends with on_tedge clear are taken across the face.
    along->on_tedge = 0;
    EXPECT_EQ(kv_medge_midpoint(along, P, &ob, params), 2);
    EXPECT_EQ(ob, face);
    // Corners on trimmed edges give their (u, v) on the face.
    Tri t = tri(on_side(sides[0], 0.5), on_side(sides[1], 0.5), kv_bld_mvert_srf(face, 0.25, 0.5));
    KV_SURFACE* srf = nullptr;
    int flip = -1;
    double uv[3][2];
    EXPECT_EQ(ksm_get_meshface_uv(t.f, &srf, &flip, uv[0], uv[1], uv[2]), 0);
    EXPECT_EQ(srf, face->srf);
    EXPECT_EQ(flip, 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(uv[k][0], t.k[k]->coordinates[0], 1e-9);
        EXPECT_NEAR(uv[k][1], t.k[k]->coordinates[1], 1e-9);
    }
    EXPECT_EQ(uv[2][0], 0.25);
    EXPECT_EQ(uv[2][1], 0.5);
    // Counter-clockwise in (u, v) when it is so in (x, y).
    const double turn = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) -
                        (uv[1][1] - uv[0][1]) * (uv[2][0] - uv[0][0]);
    EXPECT_EQ(kv_mface_uv_orient(t.f), turn > 0 ? 0 : 1);
    face->flipnorm = 1;
    EXPECT_EQ(ksm_get_meshface_uv(t.f, &srf, &flip, uv[0], uv[1], uv[2]), 0);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(kv_mface_uv_orient(t.f), turn > 0 ? 1 : 0);
    free_tri(t);
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, (KV_OB*)c, (KV_OB*)d, (KV_OB*)face}) del(o);
}

// ---------------------------------------------------------------------------
// Faces.

TEST(MeshFace, CornersLabelsAndNormals)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0}, C[3] = {0, 3, 0}, D[3] = {0, 0, 1};
    KV_MESHVERTEX* v[4] = {kv_bld_mvert(A), kv_bld_mvert(B), kv_bld_mvert(C), kv_bld_mvert(D)};
    for (int i = 0; i < 4; ++i) v[i]->label = i + 1;
    Tri t = tri(v[0], v[1], v[2]);
    double P[3][3];
    ASSERT_EQ(kv_mface_points(t.f, P[0], P[1], P[2]), 0);
    EXPECT_EQ(P[1][0], 2.0);
    EXPECT_EQ(P[2][1], 3.0);
    // A flat counter-clockwise triangle: every corner normal is the cross
    // product of the chord thirds, here (2 x 3) / 9 along +z.
    double N[3][3];
    ASSERT_EQ(kv_get_meshface_normal(t.f, N[0], N[1], N[2]), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(N[c][0], 0, 1e-15);
        EXPECT_NEAR(N[c][1], 0, 1e-15);
        EXPECT_NEAR(N[c][2], 6.0 / 9.0, 1e-15) << c;
    }
    // A stored tangent replaces the chord third at its corner.
    t.e[2]->tangent0 = 1;  // leaves K0
    t.e[2]->tangent[0][0] = 1, t.e[2]->tangent[0][1] = 0, t.e[2]->tangent[0][2] = 1;
    ASSERT_EQ(kv_get_meshface_normal(t.f, N[0], nullptr, nullptr), 0);
    // (1, 0, 1) x (0, 1, 0): K0's arriving edge e[1] points back along C - A.
    EXPECT_EQ(Vec({N[0][0], N[0][1], N[0][2]}), Vec({-1, 0, 1}));
    t.e[2]->tangent0 = 0;
    // Labels: boundary edges keep them positive.
    int l[3];
    EXPECT_EQ(kv_mface_labels(t.f, &l[0], &l[1], &l[2]), 0);
    EXPECT_EQ(std::vector<int>(l, l + 3), (std::vector<int>{1, 2, 3}));
    // A second face on edge e[0] (B -> C, leaving K1) negates K1's label.
    KV_MESHEDGE* cd = kv_bld_medge(v[2], v[3]);
    KV_MESHEDGE* db = kv_bld_medge(v[3], v[1]);
    KV_MESHFACE* g = kv_bld_mface(cd, 0, db, 0, t.e[0], 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kv_check(g), 0);
    EXPECT_EQ(kv_mface_labels(t.f, &l[0], &l[1], &l[2]), 0);
    EXPECT_EQ(std::vector<int>(l, l + 3), (std::vector<int>{1, -2, 3}));
    // Zero labels: K2 reported before K1 before K0.
    struct Zero {
        std::array<int, 3> labels;
        int result;
    };
    for (Zero z : {Zero{{0, 0, 0}, -3}, Zero{{0, 0, 3}, -2}, Zero{{0, 2, 3}, -1}, Zero{{1, 0, 3}, -2}}) {
        for (int c = 0; c < 3; ++c) v[c]->label = z.labels[c];
        EXPECT_EQ(kv_mface_labels(t.f, &l[0], &l[1], nullptr), z.result);
    }
    EXPECT_EQ(kv_mface_labels(nullptr, &l[0], &l[1], &l[2]), -4);
    EXPECT_EQ(std::vector<int>(l, l + 3), (std::vector<int>{0, 0, 0}));
    // Flipping reverses the corner order K0, K2, K1 and the normals; twice
    // restores the face exactly.
    KV_MESHFACE before = *t.f;
    EXPECT_EQ(kv_mface_flip(t.f), 0);
    EXPECT_EQ(kv_check(t.f), 0);
    KV_MESHVERTEX* k[3];
    ASSERT_EQ(kv_mface_vertices(t.f, &k[0], &k[1], &k[2]), 0);
    EXPECT_EQ(k[0], v[0]);
    EXPECT_EQ(k[1], v[2]);
    EXPECT_EQ(k[2], v[1]);
    ASSERT_EQ(kv_get_meshface_normal(t.f, N[0], N[1], N[2]), 0);
    EXPECT_NEAR(N[1][2], -6.0 / 9.0, 1e-15);
    EXPECT_EQ(kv_mface_flip(t.f), 0);
    EXPECT_EQ(t.f->reverse0, before.reverse0);
    EXPECT_EQ(t.f->reverse1, before.reverse1);
    EXPECT_EQ(t.f->reverse2, before.reverse2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.f->edge[i], before.edge[i]);
    EXPECT_EQ(kv_mface_flip(nullptr), -1);
    // Corner queries without sides.
    KV_MESHFACE* bare = static_cast<KV_MESHFACE*>(kv_new(KV_MESHFACE_ID));
    EXPECT_EQ(kv_mface_vertices(bare, &k[0], nullptr, nullptr), -1);
    bare->edge[0] = t.e[0];
    EXPECT_EQ(kv_mface_vertices(bare, nullptr, &k[1], nullptr), 0);
    EXPECT_EQ(k[1], v[1]);
    EXPECT_EQ(kv_mface_vertices(bare, &k[0], nullptr, nullptr), -1);
    EXPECT_EQ(kv_get_meshface_normal(bare, N[0], N[1], N[2]), -1);
    bare->edge[0] = nullptr;
    del(bare);
    free_tri(t);
    del(v[3]);
}

// A thin triangle along an arc (a cap's rim): the arc's tangent at K0
// swings past the short edge K0 -> K2, which turned the tangents' cross
// product inward.  Table: the rim tangent's turn off the chord K0 -> K1,
// in degrees; the triangle's angle at K0 is about 2.9 degrees.
TEST(MeshFace, CornerNormalsKeepTheChordsSide)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {1, 0.05, 0};
    for (double turn : {-10.0, 0.0, 2.0, 10.0, 60.0}) {
        SCOPED_TRACE(turn);
        KV_MESHVERTEX* v[3] = {kv_bld_mvert(A), kv_bld_mvert(B), kv_bld_mvert(C)};
        Tri t = tri(v[0], v[1], v[2]);
        const double r = turn * M_PI / 180;
        t.e[2]->tangent0 = 1;  // leaves K0 along the rim
        t.e[2]->tangent[0][0] = std::cos(r), t.e[2]->tangent[0][1] = std::sin(r);
        t.e[2]->tangent[0][2] = 0;
        double N[3];
        ASSERT_EQ(kv_get_meshface_normal(t.f, N, nullptr, nullptr), 0);
        EXPECT_EQ(N[0], 0);
        EXPECT_EQ(N[1], 0);
        EXPECT_GT(N[2], 0) << "the side the corners run counter-clockwise from";
        free_tri(t);
    }
    // Tangents along one line give no normal of their own: the chords'.
    KV_MESHVERTEX* v[3] = {kv_bld_mvert(A), kv_bld_mvert(B), kv_bld_mvert(C)};
    Tri t = tri(v[0], v[1], v[2]);
    t.e[2]->tangent0 = 1;
    t.e[2]->tangent[0][0] = 1, t.e[2]->tangent[0][1] = 0.05 / 3, t.e[2]->tangent[0][2] = 0;
    t.e[1]->tangent1 = 1;  // arrives at K0, pointing back along K0 -> K2
    t.e[1]->tangent[1][0] = 2, t.e[1]->tangent[1][1] = 0.1 / 3, t.e[1]->tangent[1][2] = 0;
    double N[3];
    ASSERT_EQ(kv_get_meshface_normal(t.f, N, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<double>(N, N + 3), (std::vector<double>{0, 0, 0.05}));
    free_tri(t);
}

// The tetrahedron's corner normals point out of it, and flipping one face
// turns its three edges non-oriented.
TEST(MeshFace, ClosedMeshNormalsPointOutwards)
{
    KV_MESH* m = tetra_mesh();
    std::vector<KV_MESHFACE*> fs;
    for (KV_MESHFACE* f = m->faces; fs.size() < 4; f = f->next) fs.push_back(f);
    EXPECT_EQ(kv_check(m), 0);
    for (KV_MESHFACE* f : fs) {
        double N[3][3], K[3][3];
        ASSERT_EQ(kv_get_meshface_normal(f, N[0], N[1], N[2]), 0);
        ASSERT_EQ(kv_mface_points(f, K[0], K[1], K[2]), 0);
        for (int c = 0; c < 3; ++c) {
            double out = 0;
            for (int i = 0; i < 3; ++i) out += N[c][i] * ((K[0][i] + K[1][i] + K[2][i]) / 3 - 0.25);
            EXPECT_GT(out, 0.0);
        }
    }
    int l[3];
    EXPECT_EQ(kv_mface_labels(fs[3], &l[0], &l[1], &l[2]), 0);
    EXPECT_EQ(std::vector<int>(l, l + 3), (std::vector<int>{-2, -3, -4}));
    kv_mface_flip(fs[3]);
    EXPECT_EQ(kv_check(m), 0);
    PrintCapture cap;
    kv_print(m, 1);
    EXPECT_NE(cap.text().find("    3 oriented manifold interior edges (two faces)\n"
                              "    3 non-oriented manifold interior edges (two faces)\n"),
              std::string::npos)
        << cap.text();
    KV_OB* o = m;
    EXPECT_EQ(kv_delete(&o), 0);
}

// The orientation of a face's corners in the (u, v) plane of the plane
// S(u, v) = (u, v, 0): sides measured there, the 50x rule for long thin
// clockwise triangles.
TEST(MeshFace, UvOrientation)
{
    KV_SURFACE* plane = plane_srf(0, 1, 0, 1);
    // Sides 0.01, 0.505, 0.51 (1 : 50.5 : 51): the third corner from the
    // two circles about (0, 0) and (0.51, 0).
    const double x = (0.51 * 0.51 + 0.01 * 0.01 - 0.505 * 0.505) / (2 * 0.51);
    const double y = std::sqrt(0.01 * 0.01 - x * x);
    struct Row {
        const char* name;
        std::array<double, 6> uv;
        int result;
    };
    const Row rows[] = {
        {"counter-clockwise", {0.1, 0.1, 0.5, 0.1, 0.1, 0.5}, 0},
        {"clockwise 3-4-5", {0, 0, 0, 0.4, 0.3, 0}, 1},
        {"clockwise 1-50.5-51", {0, 0, x, y, 0.51, 0}, 3},
        {"counter-clockwise 1-50.5-51", {0, 0, 0.51, 0, x, y}, 0},
        {"a side of zero length", {0.2, 0.2, 0.2, 0.2, 0.5, 0.9}, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Tri t = uv_tri(plane, r.uv);
        ASSERT_NE(t.f, nullptr);
        EXPECT_EQ(kv_mface_uv_orient(t.f), r.result);
        KV_SURFACE* srf = nullptr;
        int flip = -1;
        double uv[3][2];
        EXPECT_EQ(ksm_get_meshface_uv(t.f, &srf, &flip, uv[0], uv[1], uv[2]), 0);
        EXPECT_EQ(srf, plane);
        EXPECT_EQ(flip, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(uv[c][0], r.uv[2 * c]);
            EXPECT_EQ(uv[c][1], r.uv[2 * c + 1]);
        }
        // Flipped faces run the other way.
        if (r.result == 0) {
            kv_mface_flip(t.f);
            EXPECT_NE(kv_mface_uv_orient(t.f), 0);
        }
        free_tri(t);
    }
    // A corner at a right singular point takes the mean v of the others.
    Tri s = uv_tri(plane, {0.2, 0.2, 1.0, 0.9, 0.4, 0.6});
    s.k[1]->singular = 2;
    double uv[3][2];
    KV_SURFACE* srf = nullptr;
    int flip = 0;
    EXPECT_EQ(ksm_get_meshface_uv(s.f, &srf, &flip, uv[0], uv[1], uv[2]), 0);
    EXPECT_DOUBLE_EQ(uv[1][1], 0.4);
    EXPECT_EQ(uv[1][0], 1.0);
    // With equal values at the others nothing changes.
    s.k[2]->parameter[1] = 0.2;
    EXPECT_EQ(ksm_get_meshface_uv(s.f, &srf, &flip, uv[0], uv[1], uv[2]), 0);
    EXPECT_EQ(uv[1][1], 0.9);
    free_tri(s);
    // Failures: a free corner c gives -1 - c, corners on different objects
    // -7, no corners -8, missing outputs -1, a curve and no surface -1.
    KV_SURFACE* other = plane_srf(0, 1, 0, 1);
    const double P[3] = {0, 0, 0};
    Tri f1 = tri(kv_bld_mvert_srf(plane, 0, 0), kv_bld_mvert(P), kv_bld_mvert_srf(plane, 1, 0));
    EXPECT_EQ(ksm_get_meshface_uv(f1.f, &srf, &flip, uv[0], uv[1], uv[2]), -2);
    EXPECT_EQ(kv_mface_uv_orient(f1.f), -2);
    EXPECT_EQ(srf, nullptr);
    Tri f2 = tri(kv_bld_mvert_srf(plane, 0, 0), kv_bld_mvert_srf(plane, 1, 0), kv_bld_mvert_srf(other, 0, 1));
    EXPECT_EQ(ksm_get_meshface_uv(f2.f, &srf, &flip, uv[0], uv[1], uv[2]), -7);
    EXPECT_EQ(ksm_get_meshface_uv(f2.f, nullptr, &flip, uv[0], uv[1], uv[2]), -1);
    EXPECT_EQ(ksm_get_meshface_uv(f2.f, &srf, nullptr, uv[0], uv[1], uv[2]), -1);
    KV_MESHFACE* bare = static_cast<KV_MESHFACE*>(kv_new(KV_MESHFACE_ID));
    EXPECT_EQ(ksm_get_meshface_uv(bare, &srf, &flip, uv[0], uv[1], uv[2]), -8);
    del(bare);
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    KV_CURVE* line = kv_crv_line_t(0, 1, A, B, 3);
    Tri f3 = tri(kv_bld_mvert_crv(line, 0), kv_bld_mvert_crv(line, 0.5), kv_bld_mvert_crv(line, 1));
    EXPECT_EQ(ksm_get_meshface_uv(f3.f, &srf, &flip, uv[0], uv[1], uv[2]), -1);
    for (Tri* t : {&f1, &f2, &f3}) free_tri(*t);
    for (KV_OB* o : {(KV_OB*)plane, (KV_OB*)other, (KV_OB*)line}) del(o);
}

// ---------------------------------------------------------------------------
// Rings.

TEST(MeshRings, AddCountAndLabel)
{
    KV_MESH* m = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    EXPECT_EQ(kv_mesh_count(m, 0), 0);
    std::vector<KV_MESHVERTEX*> v;
    for (int i = 0; i < 3; ++i) {
        v.push_back(kv_bld_mvert(nullptr));
        v.back()->label = 10 + i;
        EXPECT_EQ(kv_mesh_add_vertex(v.back(), i == 1 ? 0 : 20 + i, m), 0);
    }
    EXPECT_EQ(v[0]->label, 20);
    EXPECT_EQ(v[1]->label, 11);  // label 0 keeps the member's
    EXPECT_EQ(m->vertices, v[0]);
    EXPECT_EQ(v[0]->prev, v[2]);
    EXPECT_EQ(v[2]->next, v[0]);
    KV_MESHEDGE* e = kv_bld_medge(v[0], v[1]);
    EXPECT_EQ(kv_mesh_add_edge(e, 5, m), 0);
    EXPECT_EQ(kv_mesh_add_edge(nullptr, 5, m), -1);
    EXPECT_EQ(kv_mesh_add_vertex(v[0], 5, nullptr), -1);
    EXPECT_EQ(kv_mesh_add_face(nullptr, 0, m), -1);
    struct Count {
        int ring, n;
    };
    for (Count c : {Count{0, 3}, Count{1, 1}, Count{2, 0}, Count{3, 0}, Count{4, -1}, Count{-1, -1}})
        EXPECT_EQ(kv_mesh_count(m, c.ring), c.n) << c.ring;
    EXPECT_EQ(kv_mesh_count(nullptr, 0), -1);
    // Numbering: "vv" numbers once and reports the repeat.
    EXPECT_EQ(kv_mesh_label(m, "vv"), 1);
    EXPECT_EQ(std::vector<int>({v[0]->label, v[1]->label, v[2]->label}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(e->label, 5);
    EXPECT_EQ(kv_mesh_label(m, "ve"), 0);
    EXPECT_EQ(e->label, 1);
    e->label = 9;
    EXPECT_EQ(kv_mesh_label(m, "vx"), 2);
    EXPECT_EQ(e->label, 9);
    EXPECT_EQ(kv_mesh_label(m, "xvv"), 1);  // the last event decides
    EXPECT_EQ(kv_mesh_label(m, nullptr), 2);  // "vefr": r is no ring
    EXPECT_EQ(e->label, 1);
    EXPECT_EQ(kv_mesh_label(m, ""), 0);
    EXPECT_EQ(kv_mesh_label(nullptr, "v"), -1);
    // Components of the mesh: the ring heads.
    EXPECT_EQ(kv_get_component(m, 0), v[0]);
    EXPECT_EQ(kv_get_component(m, 1), e);
    EXPECT_EQ(kv_get_component(m, 2), nullptr);
    EXPECT_EQ(kv_num_components(m), 3);
    EXPECT_EQ(kv_get_component(v[0], -1), e);
    EXPECT_EQ(kv_get_component(e, 0), nullptr);
    EXPECT_EQ(kv_next(v[0]), v[1]);
    EXPECT_EQ(kv_prev(v[0]), v[2]);
    EXPECT_EQ(kv_owner(v[0]), nullptr);
    EXPECT_EQ(kv_dim(m), 3);
    KV_OB* o = m;
    EXPECT_EQ(kv_delete(&o), 0);
}

TEST(MeshRings, RoundUp)
{
    struct Row {
        int n, block, want;
    };
    for (Row r : {Row{0, 8, 0}, Row{1, 8, 8}, Row{8, 8, 8}, Row{9, 8, 16}, Row{3, 2, 4}, Row{4, 2, 4},
                  Row{5, 1, 5}})
        EXPECT_EQ(kv_round_up(r.n, r.block), r.want) << r.n << " " << r.block;
}

// ---------------------------------------------------------------------------
// Refusals: full 16-bit counts and failed allocations change nothing.

TEST(MeshBuild, FullCountsAreRefused)
{
    KV_MESHVERTEX* a = kv_bld_mvert(nullptr);
    KV_MESHVERTEX* b = kv_bld_mvert(nullptr);
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    KV_MESHEDGE** array = a->edge;
    // The count alone is raised; the array is never reached.
    a->edgecnt = KV_MESH_MAX_COUNT;
    EXPECT_EQ(kv_bld_medge(a, b), nullptr);
    EXPECT_EQ(kv_bld_medge(b, a), nullptr);
    EXPECT_EQ(b->edgecnt, 1u);
    EXPECT_EQ(a->edge, array);
    a->edgecnt = KV_MESH_MAX_COUNT - 1;
    EXPECT_EQ(kv_bld_medge(a, a), nullptr);  // a loop needs two entries
    a->edgecnt = 1;
    KV_MESHEDGE* f0 = kv_bld_medge(b, b);
    e->facecnt = KV_MESH_MAX_COUNT;
    EXPECT_EQ(kv_bld_mface(e, 0, f0, 0, f0, 0), nullptr);
    EXPECT_EQ(f0->facecnt, 0u);
    e->facecnt = 0;
    f0->facecnt = KV_MESH_MAX_COUNT - 1;  // one face names it twice
    EXPECT_EQ(kv_bld_mface(e, 0, f0, 0, f0, 0), nullptr);
    EXPECT_EQ(e->facecnt, 0u);
    f0->facecnt = 0;
    EXPECT_EQ(kv_bld_mface(e, 0, nullptr, 0, f0, 0), nullptr);
    // A count without its array is not grown from.
    KV_MESHEDGE** keep = b->edge;
    b->edge = nullptr;
    EXPECT_EQ(kv_bld_medge(a, b), nullptr);
    b->edge = keep;
    KV_MESHFACE* g = kv_bld_mface(f0, 0, f0, 0, f0, 0);
    KV_MESHFACE** faces = f0->face;
    f0->face = nullptr;
    EXPECT_EQ(kv_bld_mface(e, 0, f0, 0, f0, 0), nullptr);
    EXPECT_EQ(e->facecnt, 0u);
    f0->face = faces;
    del(g);
    del(a);
    del(b);
}

// The last count a vertex can hold is reached, not refused: a vertex
// standing at 65534 entries (null ones, in an array of full capacity) takes
// one more edge and then no further one.
TEST(MeshBuild, CountsFillUpToTheLastEntry)
{
    KV_MESHVERTEX* a = kv_bld_mvert(nullptr);
    KV_MESHVERTEX* b = kv_bld_mvert(nullptr);
    a->edge = static_cast<KV_MESHEDGE**>(kv_alloc_zero(KV_MESH_MAX_COUNT + 1, sizeof(KV_MESHEDGE*)));
    a->edgecnt = KV_MESH_MAX_COUNT - 1;
    KV_MESHEDGE* e = kv_bld_medge(a, b);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(a->edgecnt, KV_MESH_MAX_COUNT);
    EXPECT_EQ(a->edge[KV_MESH_MAX_COUNT - 1], e);
    EXPECT_EQ(kv_bld_medge(b, a), nullptr);
    EXPECT_EQ(b->edgecnt, 1u);
    del(e);
    EXPECT_EQ(a->edgecnt, KV_MESH_MAX_COUNT - 1);
    a->edgecnt = 0;
    kv_free(&a->edge, sizeof(KV_MESHEDGE*));
    del(a);
    del(b);
}

TEST(MeshBuild, FailedGrowthChangesNothing)
{
    KV_MESHVERTEX* hub = kv_bld_mvert(nullptr);
    std::vector<KV_MESHVERTEX*> rim;
    for (int i = 0; i < 8; ++i) {
        rim.push_back(kv_bld_mvert(nullptr));
        kv_bld_medge(hub, rim.back());
    }
    rim.push_back(kv_bld_mvert(nullptr));
    KV_MESHEDGE** array = hub->edge;
    // The rim vertex's first array, the hub's larger one, the edge record.
    for (long n = 1; n <= 3; ++n) {
        kv_alloc_fail_at(n);
        EXPECT_EQ(kv_bld_medge(rim[8], hub), nullptr) << n;
        kv_alloc_fail_at(0);
        EXPECT_EQ(hub->edgecnt, 8u);
        EXPECT_EQ(hub->edge, array);
        EXPECT_EQ(rim[8]->edgecnt, 0u);
        EXPECT_EQ(rim[8]->edge, nullptr);
    }
    KV_MESHEDGE* ninth = kv_bld_medge(hub, rim[8]);
    ASSERT_NE(ninth, nullptr);
    // Shrinking back to 8 entries needs no allocation: the array is cut in
    // place, its eight entries kept.
    const std::vector<KV_MESHEDGE*> first8(hub->edge, hub->edge + 8);
    kv_alloc_fail_at(1);
    KV_OB* o = ninth;
    EXPECT_EQ(kv_delete(&o), 0);
    kv_alloc_fail_at(0);
    EXPECT_EQ(hub->edgecnt, 8u);
    EXPECT_EQ(std::vector<KV_MESHEDGE*>(hub->edge, hub->edge + 8), first8);
    EXPECT_EQ(kv_check(hub), 0);
    // It still grows and takes a ninth edge.
    EXPECT_NE(kv_bld_medge(hub, rim[8]), nullptr);
    EXPECT_EQ(kv_check(hub), 0);
    // A face whose second edge's array cannot grow.
    KV_MESHEDGE* a = hub->edge[0];
    KV_MESHEDGE* b = hub->edge[1];
    kv_alloc_fail_at(2);
    EXPECT_EQ(kv_bld_mface(a, 0, b, 0, a, 0), nullptr);
    kv_alloc_fail_at(0);
    EXPECT_EQ(a->facecnt, 0u);
    EXPECT_EQ(a->face, nullptr);
    EXPECT_EQ(b->face, nullptr);
    o = hub;
    EXPECT_EQ(kv_delete(&o), 0);
    for (KV_MESHVERTEX* r : rim) del(r);
}

}  // namespace

}  // namespace mesh_ops_test
